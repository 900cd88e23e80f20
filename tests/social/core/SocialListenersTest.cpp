#include "social/core/SocialListeners.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace QZ::Social;
using QZ::Platform::Foundation::Value;

struct SocialListenersHeard {
    int32_t listener;
    int32_t event;
    int32_t requestId;
    Value data;
    bool operator==(const SocialListenersHeard&) const = default;
};

struct SocialListenersFixture {
    SocialListener Listener(int32_t id) {
        return [this, id](SocialEvent event, int32_t requestId, const Value& data) {
            heard.push_back({id, int32_t(event), requestId, data});
        };
    }
    SocialListeners listeners;
    std::vector<SocialListenersHeard> heard;
    std::vector<int32_t> removedErrors;
};

TEST(SocialListeners, DeliveryByBinding) {
    SocialListenersFixture f;
    f.listeners.SetRemoveLoggedErrorHook([&](int32_t id) { f.removedErrors.push_back(id); });

    // Nobody registered: the event is dropped, the logged message still removed.
    EXPECT_FALSE(f.listeners.VELD_IsRequestMapped(7));
    f.listeners.VELD_DispatchEvent(SocialEvent(16), 7, Value());
    f.listeners.VELD_BroadcastEvent(SocialEvent(20), -1, Value());
    EXPECT_TRUE(f.heard.empty());
    EXPECT_EQ(f.removedErrors, (std::vector<int32_t>{7, -1}));

    f.listeners.VELD_RegisterListener(f.Listener(0), kListenerGame);
    f.listeners.VELD_RegisterListener(f.Listener(2), kListenerDataManager);
    f.listeners.VELD_RegisterListener(f.Listener(4), kListenerRegistration);
    f.listeners.VELD_MapRequestToListener(kListenerDataManager, 7);
    f.listeners.VELD_MapRequestToListener(kListenerRegistration, 7);
    EXPECT_TRUE(f.listeners.VELD_IsRequestMapped(7));

    // 3, 6, 11, 15 and 18 keep the binding; the next code reaches the listener once more and
    // drops it, so a later event goes to the game.
    for (int32_t code : {3, 6, 11, 15, 18, 19, 36})
        f.listeners.VELD_DispatchEvent(SocialEvent(code), 7, Value(code));
    // Unbound ids reach listener 0.
    f.listeners.VELD_DispatchEvent(SocialEvent(2), 8, Value("x"));
    EXPECT_EQ(f.heard, (std::vector<SocialListenersHeard>{{4, 3, 7, Value(3)},
                                           {4, 6, 7, Value(6)},
                                           {4, 11, 7, Value(11)},
                                           {4, 15, 7, Value(15)},
                                           {4, 18, 7, Value(18)},
                                           {4, 19, 7, Value(19)},
                                           {0, 36, 7, Value(36)},
                                           {0, 2, 8, Value("x")}}));
    EXPECT_FALSE(f.listeners.VELD_IsRequestMapped(7));

    // A request bound to the core's own listener 5, never registered: dropped, binding gone.
    f.heard.clear();
    f.listeners.VELD_MapRequestToListener(kListenerCore, 9);
    f.listeners.VELD_DispatchEvent(SocialEvent(36), 9, Value());
    EXPECT_TRUE(f.heard.empty());
    EXPECT_FALSE(f.listeners.VELD_IsRequestMapped(9));

    // Broadcast reaches everybody in id order; NotifyGame only the game; neither unbinds.
    f.listeners.VELD_MapRequestToListener(kListenerDataManager, 10);
    f.listeners.VELD_BroadcastEvent(SocialEvent(44), 10, Value());
    f.listeners.VELD_NotifyGame(SocialEvent(45), 10, Value());
    EXPECT_EQ(f.heard, (std::vector<SocialListenersHeard>{{0, 44, 10, Value()},
                                           {2, 44, 10, Value()},
                                           {4, 44, 10, Value()},
                                           {0, 45, 10, Value()}}));
    EXPECT_TRUE(f.listeners.VELD_IsRequestMapped(10));

    // Cancel reaches the response path and unbinds; an unregistered listener hears nothing.
    std::vector<int32_t> cancelled;
    f.listeners.SetCancelHook([&](int32_t id) { cancelled.push_back(id); });
    f.listeners.VELD_CancelRequest(10);
    EXPECT_EQ(cancelled, (std::vector<int32_t>{10}));
    EXPECT_FALSE(f.listeners.VELD_IsRequestMapped(10));
    f.heard.clear();
    f.listeners.VELD_UnregisterListener(kListenerGame);
    f.listeners.VELD_DispatchEvent(SocialEvent(16), 11, Value());
    EXPECT_TRUE(f.heard.empty());

    // A listener may unregister itself from inside its own call.
    f.listeners.VELD_RegisterListener(
        [&](SocialEvent, int32_t, const Value&) { f.listeners.VELD_UnregisterListener(kListenerGame); }, kListenerGame);
    f.listeners.VELD_DispatchEvent(SocialEvent(16), 12, Value());
    f.listeners.VELD_DispatchEvent(SocialEvent(16), 13, Value());
}

}  // namespace
