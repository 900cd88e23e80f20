/*
 * Routes events through two maps, one from listener ids to callbacks and one from request ids to
 * listener ids. A request without a binding falls back to the game, and most codes end a binding
 * once they are dispatched. Each kind of delivery drops the request's logged error only after the
 * callbacks have returned.
 */
#include "social/core/SocialListeners.h"

#include <vector>

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

void SocialListeners::VELD_RegisterListener(SocialListener callback, int32_t listenerId) {
    // Registering an empty callback is the same as unregistering, so no stored callback is empty
    // and the deliveries can call them untested.
    if (callback) mListeners[listenerId] = std::move(callback);
    else mListeners.erase(listenerId);
}

bool SocialListeners::KeepsBinding(SocialEvent event) {
    switch (int32_t(event)) {
        case 3:
        case 6:
        case 11:
        case 15:
        case 18: return true;
        default: return false;
    }
}

// Callbacks are copied before the call, so a listener may register, unregister or bind from
// inside its callback.
void SocialListeners::VELD_DispatchEvent(SocialEvent event, int32_t requestId, const Fdn::Value& data) {
    int32_t listenerId = kListenerGame;
    if (const auto bound = mBindings.find(requestId); bound != mBindings.end()) {
        listenerId = bound->second;
        // Erased before the callback runs, so a binding made inside it for the same id survives.
        if (!KeepsBinding(event)) mBindings.erase(bound);
    }
    // A bound listener that is not registered loses the event; it does not go to the game instead.
    if (const auto found = mListeners.find(listenerId); found != mListeners.end()) {
        const SocialListener callback = found->second;
        callback(event, requestId, data);
    }
    RemoveLoggedError(requestId);
}

void SocialListeners::VELD_BroadcastEvent(SocialEvent event, int32_t requestId, const Fdn::Value& data) {
    std::vector<SocialListener> callbacks;
    for (const auto& [id, callback] : mListeners) callbacks.push_back(callback);
    for (const auto& callback : callbacks) callback(event, requestId, data);
    RemoveLoggedError(requestId);
}

void SocialListeners::VELD_NotifyGame(SocialEvent event, int32_t requestId, const Fdn::Value& data) {
    if (const auto found = mListeners.find(kListenerGame); found != mListeners.end()) {
        const SocialListener callback = found->second;
        callback(event, requestId, data);
    }
    RemoveLoggedError(requestId);
}

void SocialListeners::VELD_CancelRequest(int32_t requestId) {
    // The hook runs while the binding still stands.
    if (mCancel) mCancel(requestId);
    mBindings.erase(requestId);
}

}  // namespace QZ::Social
