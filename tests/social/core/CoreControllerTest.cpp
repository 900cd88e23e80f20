// The controller's tick on a virtual clock: one send and one answer a tick, nothing in the
// background, the queue dropped without free space, the 40 s watch; the queue's identity
// rewrites; the Facebook login's id given back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/runloop/RunLoop.h"
#include "social/core/CoreController.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/IdentityRecords.h"
#include "social/core/MTX_Module.h"
#include "social/core/SocialContext.h"
#include "tests/social/support/FakeSocialSession.h"

namespace {

using namespace QZ::Social;
using QZ::Platform::RunLoop;
using QZ::Platform::Foundation::Dictionary;
using QZ::Platform::Foundation::Value;

struct CoreControllerFixture {
    CoreControllerFixture() {
        loop.UseVirtualClock(1767000000);
        auto user = std::make_shared<CoreUserInfo>();
        user->m_iHWID = 1234;
        context.SetCoreUserInfo(user);
        context.SetGameEventCallback([this](SocialEvent event, int32_t id, const Value& data) {
            heard.push_back(std::to_string(int(event)) + " " + std::to_string(id) + (data.IsNull() ? "" : " " + data.Describe()));
        });
        context.CheckMTXController();
        controller().requestsQ.clear();  // the start's director request
        controller().mFreeSpace = uint64_t(1) << 30;
        controller().SetResponseProcessor([this](const Dictionary& answer) {
            processed.push_back(answer.Get("requestId").String());
            return true;
        });
    }
    CoreController& controller() { return context.GetController(); }
    void Tick() { loop.Advance(CoreController::kTickSeconds); }
    // A URL as the queue holds it.
    void Queue(const std::string& url) {
        Dictionary record;
        record.Set("url", url);
        record.Set("requestId", std::to_string(10 + controller().requestsQ.size()));
        controller().requestsQ.push_back(record);
    }
    std::string Url(size_t index) { return controller().requestsQ.at(index).Get("url").String(); }

    RunLoop loop;
    SocialContext context{loop};
    std::vector<std::string> heard;
    std::vector<std::string> processed;
};

TEST(CoreController, OneSendAndOneAnswerATick) {
    CoreControllerFixture f;
    for (int32_t id = 1; id <= 3; ++id) f.controller().addState(CoreRequestKind::kLoopBack, id);
    ASSERT_EQ(f.controller().requestsQ.size(), 3u);
    EXPECT_TRUE(f.controller().IsTimerRunning());

    // The background flag holds everything.
    f.controller().mAppInBackground = true;
    for (int i = 0; i < 5; ++i) f.Tick();
    EXPECT_EQ(f.controller().requestsQ.size(), 3u);
    EXPECT_TRUE(f.controller().bProcessStarted);
    f.controller().mAppInBackground = false;

    f.Tick();
    EXPECT_EQ(f.controller().requestsQ.size(), 2u);
    EXPECT_EQ(f.processed, (std::vector<std::string>{"1"}));
    // An answer waits while one is being processed, a request while a serial one is out.
    f.controller().bResponseInPending = true;
    f.controller().bRequestInPending = true;
    f.Tick();
    EXPECT_EQ(f.controller().requestsQ.size(), 2u);
    f.controller().bRequestInPending = false;
    f.Tick();
    EXPECT_EQ(f.controller().requestsQ.size(), 1u);
    EXPECT_EQ(f.controller().responseQ.size(), 1u);
    f.controller().bResponseInPending = false;
    f.Tick();
    f.Tick();
    EXPECT_EQ(f.processed, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_TRUE(f.controller().requestsQ.empty());
    EXPECT_TRUE(f.controller().responseQ.empty());

    // Kind 7 stops the timer at the next tick.
    f.controller().addState(CoreRequestKind::kStopTimer, 0);
    EXPECT_TRUE(f.controller().requestsQ.empty());
    f.Tick();
    EXPECT_FALSE(f.controller().IsTimerRunning());
    f.controller().StartTimer();
    EXPECT_TRUE(f.controller().IsTimerRunning());
}

TEST(CoreController, NoFreeSpaceDropsTheQueue) {
    CoreControllerFixture f;
    const int32_t first = f.context.getNextRequestId();
    const int32_t second = f.context.getNextRequestId();
    f.controller().addState(CoreRequestKind::kGetProfile, first);
    f.controller().addState(CoreRequestKind::kGetBanners, second);
    f.controller().mFreeSpace = 0;
    f.Tick();
    EXPECT_EQ(f.heard, (std::vector<std::string>{"65 0 -8888"}));
    EXPECT_TRUE(f.controller().requestsQ.empty());
    // Each dropped request then ends as one whose transfer failed, one a tick (here the
    // fixture's processing stands in for the response path's).
    f.Tick();
    f.Tick();
    EXPECT_EQ(f.processed, (std::vector<std::string>{std::to_string(first), std::to_string(second)}));
    EXPECT_EQ(f.heard.size(), 1u);
}

// The watch speaks once for a transfer without an answer that the transport did not end by its
// own limit (40 s): a paused server's time-out is told once, by the transfer's failure, and the
// watch (10 s later) only for a transfer nothing ended.
TEST(CoreController, TheWatchSpeaksOnceForATransferItsLimitDidNotEnd) {
    CoreControllerFixture f;
    f.controller().iCurrState = int32_t(CoreRequestKind::kRequestSent);
    f.controller().requestStartTime = f.controller().Now();
    f.controller().bReceivedResponse = false;
    // Past the limit, while the transport's time-out (its checks a second apart) is still due.
    f.loop.Advance(41);
    EXPECT_TRUE(f.heard.empty());
    f.loop.Advance(9);
    EXPECT_TRUE(f.heard.empty());
    f.Tick();
    EXPECT_EQ(f.heard, (std::vector<std::string>{"36 0"}));
    f.loop.Advance(60);
    EXPECT_EQ(f.heard.size(), 1u);

    // Not while another kind is being built, nor in the background.
    f.controller().bReceivedResponse = false;
    f.controller().iCurrState = int32_t(CoreRequestKind::kGetProfile);
    f.loop.Advance(1);
    f.controller().iCurrState = 0;
    f.controller().mAppInBackground = true;
    f.loop.Advance(1);
    EXPECT_EQ(f.heard.size(), 1u);
    f.controller().mAppInBackground = false;
    f.Tick();
    EXPECT_EQ(f.heard.size(), 2u);
}

TEST(CoreController, TelemetryScheduleQueuesTheUpload) {
    CoreControllerFixture f;
    int32_t stored = 0;
    std::vector<std::string> inserted;
    f.controller().SetTelemetryHooks({[&] {
                                          auto& cached = f.context.GetCoreUserInfo()->m_TrackingData;
                                          if (!cached || cached->Empty()) return;
                                          inserted.push_back(Value(*cached).Describe());
                                          stored += int32_t(cached->Size());
                                          cached->Clear();
                                      },
                                      [&] { return stored; }, [] { return std::string("{}"); }});
    using Interfaces = std::vector<QZ::Platform::Foundation::Reachability::Interface>;
    f.context.GetReachability().InjectInterfaces(Interfaces{{"lo", true, true, true}, {"eth0", true, false, true}});
    ASSERT_TRUE(f.context.IsNetworkAccessAvailable());
    f.context.GetCoreUserInfo()->m_TrackingData.emplace().Set("e1", "x");

    // Not due: no interval, no start delay.
    f.loop.Advance(2);
    EXPECT_TRUE(inserted.empty());
    // A forced upload keeps the batch size.
    f.controller().mTelemetryBatchSize = 100;
    f.controller().bForcePostEventsData = true;
    f.Tick();
    EXPECT_EQ(inserted.size(), 1u);
    EXPECT_TRUE(f.context.GetCoreUserInfo()->m_TrackingData->Empty());
    EXPECT_EQ(f.controller().mTelemetryBatchSize, 100);
    ASSERT_EQ(f.controller().requestsQ.size(), 1u);
    EXPECT_EQ(f.controller().requestsQ[0].Get("currState").String(), "1");
    EXPECT_EQ(f.controller().requestsQ[0].Get("requestId").String(), "0");
    f.controller().requestsQ.clear();

    // The interval counts from the last upload; an unforced upload takes the batch size anew.
    f.controller().dTimeIntervalForEventsSending = 10;
    f.loop.Advance(10);
    EXPECT_TRUE(f.controller().requestsQ.empty());
    f.Tick();
    EXPECT_EQ(f.controller().requestsQ.size(), 1u);
    EXPECT_EQ(f.controller().mTelemetryBatchSize, 200);
    // Without free space nothing is queued.
    f.controller().requestsQ.clear();
    f.controller().bForcePostEventsData = true;
    f.controller().mFreeSpace = 0;
    f.Tick();
    EXPECT_TRUE(f.controller().requestsQ.empty());
}

TEST(CoreController, IdentityRewritesOfTheQueue) {
    CoreControllerFixture f;
    CoreUserInfo& user = *f.context.GetCoreUserInfo();
    f.Queue("https://a/x?uid=(null)&owner=uid=0");
    f.Queue("https://a/x?uid=0");
    f.Queue("https://a/x?hwId=9879&apiVer=1&hwId=0");
    f.Queue("https://a/x?hwId=0&masterSellId=0&sellId=0&itemSellId=05");
    f.Queue("https://old/z2e/api?hwId=-1&next=https://old/user/");
    f.Queue("https://old/user/api?uid=(null)");

    user.m_QZUID = "u 1&2";
    f.controller().replaceQZUIdInPendingRequests();
    EXPECT_EQ(f.Url(0), "https://a/x?uid=u%201%262&owner=uid=0");
    EXPECT_EQ(f.Url(1), "https://a/x?uid=u%201%262");

    user.m_iHWID = 777;
    f.controller().replaceHWIdInPendingRequests();
    EXPECT_EQ(f.Url(2), "https://a/x?hwId=777&apiVer=1&hwId=0");
    EXPECT_EQ(f.Url(4), "https://old/z2e/api?hwId=777&next=https://old/user/");

    user.m_iAppSellId = 88;
    f.controller().replaceAppSellIdInPendingRequests();
    EXPECT_EQ(f.Url(3), "https://a/x?hwId=777&masterSellId=88&sellId=88&itemSellId=05");

    f.controller().replaceServerURLInPendingRequests("https://old", "https://new", "/z2e/");
    EXPECT_EQ(f.Url(4), "https://new/z2e/api?hwId=777&next=https://new/user/");
    EXPECT_EQ(f.Url(5), "https://old/user/api?uid=u%201%262");

    f.controller().removeRequestFromQ(10);
    EXPECT_EQ(f.controller().requestsQ.size(), 5u);
    EXPECT_EQ(f.controller().requestsQ[0].Get("requestId").String(), "11");
}

// The events that end a Facebook login give its request id back.
TEST(CoreController, FacebookLoginEndsReleaseTheLoginId) {
    CoreControllerFixture f;
    QZTest::FakeSocialSession session;
    f.context.SetSocialSession(&session);
    for (const int event : {67, 68, 70, 69}) {
        session.mFbLoginRequestId = f.context.getNextRequestId();
        const int32_t other = f.context.getNextRequestId();
        f.context.SendEventToGame(SocialEvent(event), other, Value());
        EXPECT_EQ(f.context.RequestIds().Contains(session.mFbLoginRequestId), event == 69) << event;
        EXPECT_TRUE(f.context.RequestIds().Contains(other));
    }
}

TEST(CoreController, ModulesKeepTheirIds) {
    CoreControllerFixture f;
    struct Module final : MTX_Module {
        Dictionary CreateRequestDescriptor(int32_t, const Value&) override { return {}; }
        void HandleResponse(int32_t, int32_t, const Dictionary&) override {}
        void HandleFailure(int32_t, int32_t, const Value&) override {}
    } a, b, c;
    EXPECT_EQ(f.context.RegisterCoreModule(nullptr), 0);
    EXPECT_EQ(f.context.RegisterCoreModule(&a), 0x10000);
    EXPECT_EQ(f.context.RegisterCoreModule(&b), 0x10001);
    EXPECT_EQ(f.context.RegisterCoreModule(&a), 1);
    f.context.UnregisterCoreModule(&a);
    EXPECT_EQ(a.moduleId(), 0);
    EXPECT_EQ(f.context.GetCoreModule(0x10001), &b);
    EXPECT_EQ(f.context.GetCoreModule(0x10000), nullptr);
    EXPECT_EQ(f.context.GetCoreModule(1), nullptr);
    EXPECT_EQ(f.context.RegisterCoreModule(&c), 0x10000);
}

}  // namespace
