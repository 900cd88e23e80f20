/*
 * Runs the ready-made completion chains through a manager whose callback feeds SocialListeners, so
 * each test sees which listener heard an event. A delayed chain holds its event until the
 * manager's next tick; the manager then offers it to a waiting parent chain before it goes out to
 * the listeners. The game event chain holds the listeners itself and skips that offer. The
 * ignoring chain is the reverse case, a waiter that takes an answer so that no listener hears it.
 */
#include "social/core/CompletionChains.h"

#include <gtest/gtest.h>

#include <vector>

#include "social/core/ChainedRequestManager.h"

namespace {

using namespace QZ::Social;
using QZ::Platform::RunLoop;
using QZ::Platform::Foundation::Value;

struct Heard {
    int32_t listener;
    int32_t event;
    int32_t requestId;
    Value data;
    bool operator==(const Heard&) const = default;
};

// The manager delivers through the listeners, as the module does.
struct CompletionChainsFixture {
    CompletionChainsFixture() {
        loop.UseVirtualClock(1767000000);
        // Listener 0 hears requests bound to nobody, listener 2 those mapped to it.
        for (int32_t id : {0, 2})
            listeners.VELD_RegisterListener(
                [this, id](SocialEvent event, int32_t requestId, const Value& data) {
                    heard.push_back({id, int32_t(event), requestId, data});
                },
                id);
    }
    RunLoop loop;
    RequestIdRegistry ids;
    SocialListeners listeners;
    std::vector<Heard> heard;
    // Declared after the listeners and the record its callback reaches, so it is destroyed before
    // them.
    ChainedRequestManager manager{loop, ids, [this](SocialEvent event, int32_t id, const Value& data) {
                                      listeners.VELD_DispatchEvent(event, id, data);
                                  }};
};

// A parent waiting for (id, event) of a delayed result.
class Parent final : public ChainedRequest {
public:
    Parent(int32_t child, SocialEvent event) : mChild(child), mEvent(event) {}
    bool isWaitingForResponseFromRequestId(int32_t id, SocialEvent event) const override {
        // mGot makes the parent take one event only; a repeat of the same id and event would go on
        // to the listeners.
        return !mGot && id == mChild && event == mEvent;
    }
    void handleResponseFromRequestId(int32_t, SocialEvent, const Value& data) override {
        mGot = true;
        mData = data;
    }
    int32_t mChild;
    SocialEvent mEvent;
    bool mGot = false;
    Value mData;
};

TEST(CompletionChains, DelayedEventsKeepCallOrderAndReachWaitingParents) {
    CompletionChainsFixture f;
    const int32_t a = f.ids.getNextRequestId();
    const int32_t b = f.ids.getNextRequestId();
    f.listeners.VELD_MapRequestToListener(2, b);
    f.manager.addChainedRequest(std::make_shared<CRDelayedCompleteEvent>(a, SocialEvent(240), Value("first")));
    f.manager.addChainedRequest(std::make_shared<CRDelayedCompleteEvent>(b, SocialEvent(88), Value("second")));
    EXPECT_TRUE(f.heard.empty());
    f.loop.Advance(0.149);
    EXPECT_TRUE(f.heard.empty());
    f.loop.Advance(0.001);
    // The order is that in which the chains were added, not that of the event numbers: 240 comes
    // before 88. Only b was mapped, so a falls to listener 0.
    EXPECT_EQ(f.heard, (std::vector<Heard>{{0, 240, a, Value("first")}, {2, 88, b, Value("second")}}));
    // The ids stay registered: the chains were told not to give them back.
    EXPECT_TRUE(f.ids.Contains(a));
    EXPECT_TRUE(f.ids.Contains(b));

    // A parent waiting for the id and event takes it; the game hears nothing.
    f.heard.clear();
    auto parent = std::make_shared<Parent>(a, SocialEvent(240));
    f.manager.addChainedRequest(parent);
    f.manager.addChainedRequest(std::make_shared<CRDelayedCompleteEvent>(a, SocialEvent(240), Value("refused")));
    f.loop.Advance(0.15);
    EXPECT_TRUE(parent->mGot);
    EXPECT_EQ(parent->mData, Value("refused"));
    EXPECT_TRUE(f.heard.empty());

    // The game event goes to listener 0 even for a bound id with a waiting parent.
    auto other = std::make_shared<Parent>(b, SocialEvent(89));
    f.manager.addChainedRequest(other);
    // Binding b again rules out that listener 0 hears the event merely because the id is unbound.
    f.listeners.VELD_MapRequestToListener(2, b);
    f.manager.addChainedRequest(std::make_shared<CRDelayedGameEvent>(f.listeners, b, SocialEvent(89), Value(1)));
    f.loop.Advance(0.15);
    EXPECT_FALSE(other->mGot);
    EXPECT_EQ(f.heard, (std::vector<Heard>{{0, 89, b, Value(1)}}));
    EXPECT_TRUE(f.listeners.VELD_IsRequestMapped(b));
}

TEST(CompletionChains, IgnoreResponseSwallowsItsAnswerAndFailures) {
    struct Case {
        int32_t event;
        bool swallowed;
    };
    // 175 and 176 are the two events given to the constructor; 36 and 110 are swallowed without
    // being named there, and 3 stands for an unrelated event.
    for (const Case& c : std::vector<Case>{{175, true}, {176, true}, {36, true}, {110, true}, {3, false}}) {
        CompletionChainsFixture f;
        const int32_t pending = f.ids.getNextRequestId();
        f.manager.addChainedRequest(std::make_shared<CRIgnoreResponse>(pending, SocialEvent(175), SocialEvent(176)));
        const bool waiting = f.manager.isChainedRequestWaitingforResponseFromRequestId(pending, SocialEvent(c.event));
        EXPECT_EQ(waiting, c.swallowed) << c.event;
        // Stands in for the dispatching side: ask whether a chain waits, then either hand the
        // answer over or tell the listeners.
        if (waiting) f.manager.handleResponseFromRequestId(pending, SocialEvent(c.event), Value());
        else f.listeners.VELD_DispatchEvent(SocialEvent(c.event), pending, Value());
        f.loop.Advance(0.15);
        EXPECT_EQ(f.heard.empty(), c.swallowed) << c.event;
        // A swallowed answer completes the chain, which the tick then removes; after event 3 it is
        // still there, waiting.
        EXPECT_EQ(f.manager.ChainCount(), c.swallowed ? 0u : 1u) << c.event;
        // An awaited event under a neighbouring id must not match.
        EXPECT_FALSE(f.manager.isChainedRequestWaitingforResponseFromRequestId(pending + 1, SocialEvent(175)));
    }
}

}  // namespace
