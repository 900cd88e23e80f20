/*
 * Drives a ChainedRequestManager on a virtual clock with a minimal chain that sends one
 * sub-request, takes one answer and ends with one event. The manager's timer does the sending and
 * the final delivery, while the tests hand in answers between ticks. Ticks come 0.15 s apart, so a
 * chain added at 0 and answered before its second tick sends at 150 ms and delivers at 300 ms.
 * What leaves the manager is recorded with its time, and the assertions compare that record.
 */
#include "social/core/ChainedRequestManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace QZ::Social;
using QZ::Platform::RunLoop;
using QZ::Platform::Foundation::Array;
using QZ::Platform::Foundation::Dictionary;
using QZ::Platform::Foundation::Value;

// kDone must differ from kFailed for the outcome to show, and kAnswer from kRequestTimedOut,
// because OneStepChain tells success from failure by the event alone.
constexpr SocialEvent kDone = SocialEvent(16);
constexpr SocialEvent kFailed = SocialEvent(17);
constexpr SocialEvent kAnswer = SocialEvent(3);

struct Delivered {
    SocialEvent event;
    int32_t requestId;
    Value data;
    int64_t atMs;  // since the test began
    // Comparing whole records means a delivery at the wrong millisecond fails as surely as one
    // with the wrong data.
    bool operator==(const Delivered&) const = default;
};

// One sub-request, then its answer (or a time-out), then the final event.
class OneStepChain : public ChainedRequest {
public:
    using ChainedRequest::ChainedRequest;
    enum class State { kSend, kWait, kDone };

    // mSub is not reset by the answer, so this list keeps naming the id after the chain is done.
    std::vector<int32_t> getSubRequestIds() const override { return mSub >= 0 ? std::vector<int32_t>{mSub} : std::vector<int32_t>{}; }
    bool isWaitingToSendNextRequest() const override { return mState == State::kSend; }
    void sendNextRequest(ChainedRequestManager& manager) override {
        // A fixed id lets a test make several chains wait for the same answer, or wait for another
        // chain's id; otherwise the registry gives a fresh one.
        mSub = mFixedSub >= 0 ? mFixedSub : manager.RequestIds().getNextRequestId();
        mState = State::kWait;
    }
    bool isWaitingForResponseFromRequestId(int32_t id, SocialEvent event) const override {
        // The time-out is accepted beside the awaited event, or a chain whose answer never came
        // would wait for good. The state check refuses a second answer once the first is in.
        return mState == State::kWait && id == mSub && (event == mAwaited || event == SocialEvent::kRequestTimedOut);
    }
    void handleResponseFromRequestId(int32_t, SocialEvent event, const Value& data) override {
        mResult = data;
        mOk = event == mAwaited;
        mState = State::kDone;
        // Runs last, with the state already kDone, so a hook that calls back into the manager
        // finds this chain complete and no longer waiting.
        if (mOnHandle) mOnHandle();
    }
    bool isComplete() const override { return mState == State::kDone; }
    void sendCompleteEvent(ChainedRequestManager& manager) override {
        // On failure the result gains the stage name: a null result becomes a dictionary whose
        // errorStages list holds "step".
        deliverCompleteEvent(manager, mOk ? m_OriginalSuccessEvent : m_OriginalErrorEvent,
                             mOk ? mResult : logErrorStageInResultDictionary(mResult, "step"));
    }

    State mState = State::kSend;
    int32_t mSub = -1;
    int32_t mFixedSub = -1;
    SocialEvent mAwaited = kAnswer;
    Value mResult;
    bool mOk = false;
    std::function<void()> mOnHandle;
};

struct Fixture {
    Fixture() { loop.UseVirtualClock(1767000000); }
    // Takes off the same start value the constructor sets, so the two must change together.
    // Doubles of this size step by about 0.0000002 s, hence the rounding: 0.15 s reads as 150, not
    // 149.
    int64_t NowMs() const { return std::llround((loop.GetClock().Now() - 1767000000) * 1000); }

    RunLoop loop;
    RequestIdRegistry ids;
    std::vector<Delivered> delivered;
    // Declared last because it refers to the loop and the ids and its callback fills delivered;
    // members die in reverse order, so the manager goes before what it uses.
    ChainedRequestManager manager{loop, ids, [this](SocialEvent event, int32_t id, const Value& data) {
                                      delivered.push_back({event, id, data, NowMs()});
                                  }};
};

TEST(ChainedRequestManager, SendsRoutesAndCompletesOnItsTimers) {
    Fixture f;
    const int32_t outer = f.ids.getNextRequestId();
    auto chain = std::make_shared<OneStepChain>(outer, kDone, kFailed);
    f.manager.addChainedRequest(chain);
    // One millisecond short of the first tick nothing is sent; the next advance completes 150 ms.
    f.loop.Advance(0.149);
    EXPECT_EQ(chain->mSub, -1);
    f.loop.Advance(0.001);
    ASSERT_EQ(chain->mSub, 2);
    EXPECT_EQ(f.manager.getParentRequestIdOfChildRequestId(2), outer);
    EXPECT_TRUE(f.manager.isChainedRequestWaitingforResponseFromRequestId(2, kAnswer));
    // The right id with an event the chain does not await is refused.
    EXPECT_FALSE(f.manager.isChainedRequestWaitingforResponseFromRequestId(2, kDone));

    f.manager.handleResponseFromRequestId(2, kAnswer, Value("ok"));
    EXPECT_EQ(f.manager.getParentRequestIdOfChildRequestId(2), -1);
    // The answer came at 150 ms and the clock now runs on to 1150 ms; the recorded 300 proves
    // delivery on the very next tick.
    f.loop.Advance(1);
    EXPECT_EQ(f.delivered, (std::vector<Delivered>{{kDone, outer, Value("ok"), 300}}));
    EXPECT_EQ(f.manager.ChainCount(), 0u);
    // Giving the outer id back is the default; the second chain below opts out and its id stays
    // registered.
    EXPECT_FALSE(f.ids.Contains(outer));
    EXPECT_EQ(f.loop.TimerCount(), 0u);

    // A time-out becomes the error event with its stage.
    const int32_t second = f.ids.getNextRequestId();
    auto failing = std::make_shared<OneStepChain>(second, kDone, kFailed);
    failing->removeRequestIdOnFinish(false);
    f.manager.addChainedRequest(failing);
    f.loop.Advance(0.15);
    f.manager.handleResponseFromRequestId(failing->mSub, SocialEvent::kRequestTimedOut, Value());
    f.loop.Advance(0.15);
    Dictionary stages;
    stages.Set("errorStages", Value(Array{Value("step")}));
    ASSERT_EQ(f.delivered.size(), 2u);
    EXPECT_EQ(f.delivered[1].event, kFailed);
    EXPECT_EQ(f.delivered[1].data, Value(stages));
    EXPECT_TRUE(f.ids.Contains(second));
}

TEST(ChainedRequestManager, EdgeList) {
    Fixture f;
    // Two chains waiting for one (id, event) both get it; a chain added from a handler joins
    // after the walk and is served by the next tick.
    auto first = std::make_shared<OneStepChain>(100, kDone, kFailed);
    auto second = std::make_shared<OneStepChain>(200, kDone, kFailed);
    first->mFixedSub = second->mFixedSub = 7;
    auto late = std::make_shared<OneStepChain>(300, kDone, kFailed);
    late->mFixedSub = 7;
    first->mOnHandle = [&] {
        f.manager.addChainedRequest(late);
        EXPECT_FALSE(late->isWaitingToSendNextRequest() && late->mSub >= 0);
    };
    f.manager.addChainedRequest(first);
    f.manager.addChainedRequest(second);
    f.loop.Advance(0.15);
    f.manager.handleResponseFromRequestId(7, kAnswer, Value(1));
    EXPECT_TRUE(first->isComplete());
    EXPECT_TRUE(second->isComplete());
    EXPECT_EQ(late->mSub, -1);
    // Answered chains stay in the manager until a tick delivers their final event, so both still
    // count beside the late one.
    EXPECT_EQ(f.manager.ChainCount(), 3u);
    f.loop.Advance(0.15);
    EXPECT_EQ(late->mSub, 7);
    ASSERT_EQ(f.delivered.size(), 2u);
    EXPECT_EQ(f.delivered[0].requestId, 100);
    EXPECT_EQ(f.delivered[1].requestId, 200);

    // Parents: none is -1, a grandchild's is the grandparent, a loop of mappings ends.
    f.manager.addParentChildRequestIdMapping(1, 2);
    f.manager.addParentChildRequestIdMapping(2, 3);
    EXPECT_EQ(f.manager.getParentRequestIdOfChildRequestId(3), 1);
    EXPECT_EQ(f.manager.getParentRequestIdOfChildRequestId(1), -1);
    // Closes the ring 1, 2, 3, 1. The lookup has to end and may not name 3 as its own parent;
    // which other id it gives is left open.
    f.manager.addParentChildRequestIdMapping(3, 1);
    EXPECT_NE(f.manager.getParentRequestIdOfChildRequestId(3), 3);
    // Removes only the mapping from 2 to 3, which leaves 3 at the top without a parent.
    f.manager.removeAllChildRequestMappingsWithParentId(2);
    EXPECT_EQ(f.manager.getParentRequestIdOfChildRequestId(3), -1);

    // Cancelling an unknown id changes nothing; a chain keeping the base cancel completes
    // without an event, and its id is released and forgotten.
    f.manager.cancelChainedRequest(4444);
    // The id 300 was picked by hand and never registered, so it is added here to make its release
    // visible below.
    f.ids.Add(300);
    f.manager.cancelChainedRequest(300);
    EXPECT_TRUE(f.manager.isChainedRequestCancelled(*late));
    EXPECT_TRUE(late->isCanceled());
    f.manager.handleResponseFromRequestId(7, kAnswer, Value());
    f.loop.Advance(0.15);
    EXPECT_EQ(f.delivered.size(), 2u);
    EXPECT_FALSE(f.manager.isChainedRequestCancelled(*late));
    EXPECT_FALSE(f.ids.Contains(300));
    EXPECT_EQ(f.manager.ChainCount(), 0u);

    // A chain added during a walk and cancelled before the walk ends is cancelled all the same.
    auto adding = std::make_shared<OneStepChain>(400, kDone, kFailed);
    adding->mFixedSub = 8;
    auto added = std::make_shared<OneStepChain>(500, kDone, kFailed);
    added->mFixedSub = 9;
    adding->mOnHandle = [&] {
        f.manager.addChainedRequest(added);
        f.manager.cancelChainedRequest(500);
    };
    f.manager.addChainedRequest(adding);
    f.loop.Advance(0.15);
    // This answer starts the walk whose hook adds and at once cancels chain 500.
    f.manager.handleResponseFromRequestId(8, kAnswer, Value());
    EXPECT_TRUE(added->isCanceled());
    f.loop.Advance(0.15);
    f.manager.handleResponseFromRequestId(9, kAnswer, Value());
    f.loop.Advance(0.3);
    // Two deliveries from before plus chain 400. Chain 500 had an answer offered for its id 9 and
    // still tells nothing.
    ASSERT_EQ(f.delivered.size(), 3u);
    EXPECT_EQ(f.delivered[2].requestId, 400);
    EXPECT_EQ(f.manager.ChainCount(), 0u);
}

// An outer chain runs an inner one under its own id and consumes its final event.
TEST(ChainedRequestManager, NestedChainsConsumeTheInnerEvent) {
    Fixture f;
    const int32_t outerId = f.ids.getNextRequestId();
    auto outer = std::make_shared<OneStepChain>(outerId, kDone, kFailed);
    // The outer chain's sub-request id is the inner chain's own id, and the event it awaits is the
    // inner one's success event, so the inner final event is exactly the outer's answer.
    outer->mFixedSub = 50;
    outer->mAwaited = SocialEvent(90);
    auto inner = std::make_shared<OneStepChain>(50, SocialEvent(90), SocialEvent(91));
    inner->removeRequestIdOnFinish(false);
    f.manager.addChainedRequest(outer);
    f.manager.addChainedRequest(inner);
    f.loop.Advance(0.15);
    f.manager.handleResponseFromRequestId(inner->mSub, kAnswer, Value("inner"));
    // Both chains sent at 150 ms; at 300 ms the inner event goes to the outer chain instead of the
    // callback, and at 450 ms the outer one delivers.
    f.loop.Advance(0.15);
    EXPECT_TRUE(f.delivered.empty());
    EXPECT_TRUE(outer->isComplete());
    f.loop.Advance(0.15);
    EXPECT_EQ(f.delivered, (std::vector<Delivered>{{kDone, outerId, Value("inner"), 450}}));

    // Destroying the manager drops running chains and their timers.
    {
        // The loop is not advanced in this block, so the chain never runs and the null callback is
        // not needed.
        ChainedRequestManager other(f.loop, f.ids, nullptr);
        other.addChainedRequest(std::make_shared<OneStepChain>(9, kDone, kFailed));
        EXPECT_EQ(f.loop.TimerCount(), 1u);
    }
    EXPECT_EQ(f.loop.TimerCount(), 0u);
}

}  // namespace
