/*
 * Delivers notifications synchronously: Post returns after the matching handlers have run, in
 * order of registration. Observers sit in one vector and are removed by id, by owner, or by owner
 * and name. Handlers may add, remove or post during a delivery, so Post works from a list of ids.
 */
#include "platform/foundation/runloop/NotificationCenter.h"

#include <algorithm>

namespace QZ::Platform::Foundation {

NotificationCenter::ObserverId NotificationCenter::AddObserver(Owner owner, const std::string& name, Handler handler,
                                                               const void* object) {
    // Ids count up and are not reused, so an id held by Post cannot come to mean a later observer.
    const ObserverId id = mNextId++;
    mObservers.push_back({id, owner, name, object, std::move(handler)});
    return id;
}

void NotificationCenter::RemoveObserver(ObserverId id) {
    std::erase_if(mObservers, [id](const Observer& observer) { return observer.mId == id; });
}

void NotificationCenter::RemoveObservers(Owner owner) {
    std::erase_if(mObservers, [owner](const Observer& observer) { return observer.mOwner == owner; });
}

void NotificationCenter::RemoveObservers(Owner owner, const std::string& name) {
    std::erase_if(mObservers,
                  [&](const Observer& observer) { return observer.mOwner == owner && observer.mName == name; });
}

void NotificationCenter::Post(const std::string& name, const void* object, Value userInfo) {
    const Notification notification{name, object, std::move(userInfo)};
    // Those registered now, looked up again before each call: a handler may remove any of them.
    std::vector<ObserverId> targets;
    for (const Observer& observer : mObservers) {
        // An observer bound to a sender gets nothing from a post without one, since null differs
        // from its object.
        if ((observer.mName.empty() || observer.mName == name) && (!observer.mObject || observer.mObject == object))
            targets.push_back(observer.mId);
    }
    for (const ObserverId id : targets) {
        // An earlier handler may have changed the vector, so an iterator or reference taken before
        // it ran could be invalid.
        const auto found =
            std::find_if(mObservers.begin(), mObservers.end(), [id](const Observer& o) { return o.mId == id; });
        if (found == mObservers.end()) continue;
        Handler handler = found->mHandler;  // the handler may remove its own observer
        handler(notification);
    }
}

}  // namespace QZ::Platform::Foundation
