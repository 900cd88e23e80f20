// A scripted run of nested chains, delayed events, an ignored answer and cancels on the virtual
// clock, checked as a golden stream of (time, event, request id, data).

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/foundation/runloop/RunLoop.h"
#include "platform/foundation/value/ValueJson.h"
#include "social/core/ChainedRequestManager.h"
#include "social/core/CoreController.h"
#include "social/core/SocialContext.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace QZ::Social;
using QZ::Platform::RunLoop;
using QZ::Platform::Foundation::Value;
using QZ::Platform::Foundation::ValueToJson;

// Sends one sub-request (a fresh id), waits for its answer event, then completes; a cancel either
// stays quiet (base) or ends the chain with its error event.
class StepChain final : public ChainedRequest {
public:
    StepChain(SocialContext& context, int32_t id, SocialEvent awaited, bool ownCancel)
        : ChainedRequest(id, SocialEvent(16), SocialEvent(17)), mContext(context), mAwaited(awaited),
          mOwnCancel(ownCancel) {}
    std::vector<int32_t> getSubRequestIds() const override { return {mSub}; }
    bool isWaitingToSendNextRequest() const override { return mState == 0; }
    void sendNextRequest(ChainedRequestManager&) override {
        mSub = mContext.getNextRequestId();
        mState = 1;
    }
    bool isWaitingForResponseFromRequestId(int32_t id, SocialEvent event) const override {
        return mState == 1 && id == mSub && (event == mAwaited || event == SocialEvent::kRequestTimedOut);
    }
    void handleResponseFromRequestId(int32_t, SocialEvent event, const Value& data) override {
        mOk = event == mAwaited;
        mData = data;
        mState = 2;
    }
    bool cancel() override {
        ChainedRequest::cancel();
        if (!mOwnCancel) return false;
        mData = Value("cancelled");
        mState = 2;
        return true;
    }
    bool isComplete() const override { return mState == 2; }
    void sendCompleteEvent(ChainedRequestManager& manager) override {
        deliverCompleteEvent(manager, mOk ? m_OriginalSuccessEvent : m_OriginalErrorEvent,
                             mOk ? mData : logErrorStageInResultDictionary(mData, "step"));
    }

    SocialContext& mContext;
    SocialEvent mAwaited;
    bool mOwnCancel;
    int mState = 0;
    int32_t mSub = -1;
    bool mOk = false;
    Value mData;
};

TEST(ChainScenario, GoldenEventStream) {
    RunLoop loop;
    loop.UseVirtualClock(1767000000);
    SocialContext context(loop);
    std::string stream;
    auto listener = [&](const char* who) {
        return [&, who](SocialEvent event, int32_t id, const Value& data) {
            const auto json = ValueToJson(data);
            stream += std::to_string(std::llround((loop.GetClock().Now() - 1767000000) * 1000)) + "ms " + who +
                      " event " + std::to_string(int32_t(event)) + " id " + std::to_string(id) + " " +
                      (json.Ok() ? json.value : std::string("?")) + "\n";
        };
    };
    context.SetGameEventCallback(listener("game"));
    context.Listeners().VELD_RegisterListener(listener("data"), kListenerDataManager);
    auto& manager = context.GetChainedRequestManager();

    // An outer chain waits for the final event (16) of an inner chain run under its own sub id.
    const int32_t outerId = context.getNextRequestId();
    auto outer = std::make_shared<StepChain>(context, outerId, SocialEvent(16), false);
    manager.addChainedRequest(outer);
    // Two delayed answers in call order, one bound to the data manager.
    const int32_t refused = context.QueueDelayedError(SocialEvent(240), -21003);
    const int32_t cached = context.getNextRequestId();
    context.Listeners().VELD_MapRequestToListener(kListenerDataManager, cached);
    context.QueueDelayedEvent(SocialEvent(3), cached, Value("cached list"));
    loop.Advance(0.15);  // delayed answers delivered; outer sends its sub-request

    auto inner = std::make_shared<StepChain>(context, outer->mSub, SocialEvent(34), false);
    inner->removeRequestIdOnFinish(false);
    manager.addChainedRequest(inner);
    loop.Advance(0.15);  // inner sends
    EXPECT_EQ(manager.getParentRequestIdOfChildRequestId(inner->mSub), outerId);
    manager.handleResponseFromRequestId(inner->mSub, SocialEvent(34), Value("profile"));
    loop.Advance(0.15);  // inner completes into outer
    loop.Advance(0.15);  // outer completes to the game

    // A chain keeping the base cancel is silenced; one with its own cancel reports it; a request
    // whose answer nobody wants any more is swallowed, its time-out too.
    const int32_t quiet = context.getNextRequestId();
    auto silent = std::make_shared<StepChain>(context, quiet, SocialEvent(34), false);
    const int32_t loud = context.getNextRequestId();
    auto reporting = std::make_shared<StepChain>(context, loud, SocialEvent(34), true);
    manager.addChainedRequest(silent);
    manager.addChainedRequest(reporting);
    loop.Advance(0.15);
    context.CancelChainedRequest(quiet);
    context.CancelChainedRequest(loud);
    manager.handleResponseFromRequestId(silent->mSub, SocialEvent::kRequestTimedOut, Value());
    const int32_t unwanted = context.getNextRequestId();
    context.QueueIgnoreResponse(unwanted, SocialEvent(175), SocialEvent(176));
    manager.handleResponseFromRequestId(unwanted, SocialEvent::kRequestTimedOut, Value());
    context.VELD_QueueDelayedGameEvent(SocialEvent(89), refused, Value());
    loop.Advance(1);

    const auto golden = QZTest::ReadFileBytes(QZ_TEST_DATA_DIR "/social/chain_scenario.golden");
    EXPECT_EQ(stream, std::string(golden.begin(), golden.end())) << stream;
    EXPECT_EQ(manager.ChainCount(), 0u);
    EXPECT_FALSE(context.RequestIds().Contains(outerId));
    EXPECT_FALSE(context.RequestIds().Contains(quiet));
    EXPECT_FALSE(context.RequestIds().Contains(loud));
}

}  // namespace
