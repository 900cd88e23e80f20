#pragma once
// The listener side of the module's function interface: listener callbacks by id, requests bound
// to listeners, and the delivery of each event to the bound listener (the game, listener 0, when
// none is bound), to every listener, or to the game alone.

#include <cstdint>
#include <functional>
#include <map>

#include "platform/foundation/value/Value.h"
#include "social/core/SocialEvents.h"

namespace QZ::Social {

using SocialListener = std::function<void(SocialEvent, int32_t, const QZ::Platform::Foundation::Value&)>;

// Listener ids in use.
enum SocialListenerId : int32_t {
    kListenerGame = 0,
    kListenerStoreScreens = 1,
    kListenerDataManager = 2,
    kListenerCatalogue = 3,
    kListenerRegistration = 4,
    kListenerCore = 5,  // never registered: its events are dropped
};

class SocialListeners {
public:
    void VELD_RegisterListener(SocialListener callback, int32_t listenerId);
    void VELD_UnregisterListener(int32_t listenerId) { mListeners.erase(listenerId); }
    // Binding an id again replaces its listener.
    void VELD_MapRequestToListener(int32_t listenerId, int32_t requestId) { mBindings[requestId] = listenerId; }
    bool VELD_IsRequestMapped(int32_t requestId) const { return mBindings.count(requestId) != 0; }
    // The listener the request's next event goes to.
    int32_t ListenerOf(int32_t requestId) const {
        const auto bound = mBindings.find(requestId);
        return bound != mBindings.end() ? bound->second : kListenerGame;
    }
    // To the bound listener (0 when unbound); the binding goes except after 3, 6, 11, 15 and 18.
    void VELD_DispatchEvent(SocialEvent event, int32_t requestId, const QZ::Platform::Foundation::Value& data);
    // To every listener, in id order; bindings untouched.
    void VELD_BroadcastEvent(SocialEvent event, int32_t requestId, const QZ::Platform::Foundation::Value& data);
    // To listener 0 alone; bindings untouched.
    void VELD_NotifyGame(SocialEvent event, int32_t requestId, const QZ::Platform::Foundation::Value& data);
    // Cancels the request through the response path's hook and drops its binding.
    void VELD_CancelRequest(int32_t requestId);

    // Hooks of the layers around: the response path's cancel, and the removal of a request's
    // logged error message, which follows every delivery.
    void SetCancelHook(std::function<void(int32_t)> cancel) { mCancel = std::move(cancel); }
    void SetRemoveLoggedErrorHook(std::function<void(int32_t)> remove) { mRemoveLoggedError = std::move(remove); }

    // True for the codes after which a request stays bound to its listener.
    static bool KeepsBinding(SocialEvent event);

private:
    void RemoveLoggedError(int32_t requestId) {
        if (mRemoveLoggedError) mRemoveLoggedError(requestId);
    }

    std::map<int32_t, SocialListener> mListeners;
    std::map<int32_t, int32_t> mBindings;
    std::function<void(int32_t)> mCancel;
    std::function<void(int32_t)> mRemoveLoggedError;
};

}  // namespace QZ::Social
