#pragma once
// Named notifications on the main thread. Observers register with an owner token; removing by
// owner drops all of its observers. An observer added while a notification is being delivered
// does not receive that one; one removed meanwhile receives nothing more.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/value/Value.h"

namespace QZ::Platform::Foundation {

struct Notification {
    std::string mName;
    const void* mObject = nullptr;  // the sender, compared by address
    Value mUserInfo;
};

class NotificationCenter {
public:
    using Owner = const void*;
    using Handler = std::function<void(const Notification&)>;
    using ObserverId = uint64_t;

    // An empty name observes every notification; a non-null object only those it sends.
    ObserverId AddObserver(Owner owner, const std::string& name, Handler handler, const void* object = nullptr);
    void RemoveObserver(ObserverId id);
    // All of the owner's observers, or those of one name.
    void RemoveObservers(Owner owner);
    void RemoveObservers(Owner owner, const std::string& name);
    size_t ObserverCount() const { return mObservers.size(); }

    void Post(const std::string& name, const void* object = nullptr, Value userInfo = Value());

private:
    struct Observer {
        ObserverId mId;
        Owner mOwner;
        std::string mName;
        const void* mObject;
        Handler mHandler;
    };
    std::vector<Observer> mObservers;
    ObserverId mNextId = 1;
};

}  // namespace QZ::Platform::Foundation
