// The response dispatcher: answers handed to it one by one (error statuses, HTML bodies, the body
// cap, follow-up requests, the result streak), and the session's frames against the fake game
// server (a 401 answer and the re-login, a dropped connection, the login road).

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "game/GameRequests.h"
#include "game/ResponseDispatcher.h"
#include "net/game/HttpMgr.h"
#include "net/game/HttpRequest.h"
#include "net/game/ServerRequestManager.h"
#include "tests/game/support/GameAnswer.h"
#include "tests/game/support/GameDump.h"
#include "tests/game/support/SessionServerTest.h"

namespace {

using QZTest::GameAnswer;
using CallList = std::vector<std::string>;

class ResponseDispatcherTest : public QZTest::SessionServerTest {
protected:
    // A finished request of the id with the body, handed to the dispatcher.
    bool Dispatch(int32_t id, const std::string& body, const char* path = "/answer") {
        auto request = std::make_unique<HttpRequest>(HttpRequest::kKindGet, path, nullptr, id, nullptr, 1, true, 1, false,
                                                     nullptr, 0);
        request->SetBody(body.data(), body.size());
        const bool released = ResponseDispatcher::Dispatch(mpSession, request.get());
        if (!released) request.release();  // back in its queue
        return released;
    }
    CallList Calls() {
        CallList calls;
        calls.swap(mUi.mCalls);
        return calls;
    }
    static std::string Unknown() { return "izmv_client_unknown_err"; }
};

TEST_F(ResponseDispatcherTest, ErrorStatusesAndBodiesThatAreNotJson) {
    // An HTML page: one unknown error, no parser.
    EXPECT_TRUE(Dispatch(75, "<html><body>Bad gateway</body></html>"));
    ASSERT_EQ(mUi.mCalls.size(), 1u);
    EXPECT_EQ(mUi.mCalls[0].rfind("GameError(", 0), 0u);
    EXPECT_NE(mUi.mCalls[0].find(",true)"), std::string::npos);
    const std::string unknown = mUi.mCalls[0].substr(10, mUi.mCalls[0].size() - 16);
    Calls();

    struct Case {
        int32_t id;
        const char* body;
        CallList calls;
    };
    const Case cases[] = {
        {75, R"({"ServerResponse":{"status":402}})", {"GameError(" + unknown + ",false)", "BestTeamError()"}},
        {75, R"({"ServerResponse":{"status":700,"message":"Maintenance at noon"}})",
         {"OpenPopupCustomServerMessage(Maintenance at noon,1)"}},
        {75, R"({"ServerResponse":{"status":700}})", {"OpenPopupCustomServerMessage(" + unknown + ",1)"}},
        {75, R"({"ServerResponse":{"status":503,"message":"busy"}})", {"NetworkError(busy,true)"}},
        {75, R"({"ServerResponse":{"status":999}})", {"GameError(" + unknown + ",true)"}},
        {75, R"({"ServerResponse":{"status":998,"message":"odd"}})", {"GameError(odd,false)"}},
        // Errors of the settings and images never reach the user.
        {34, R"({"ServerResponse":{"status":500,"message":"x"}})", {}},
        {58, R"({"ServerResponse":{"status":500,"message":"x"}})", {}},
        // Ids without handling raise nothing.
        {255, R"({"ServerResponse":{"status":0}})", {}},
        {30, R"({"ServerResponse":{"status":0}})", {"DailyBonusReady()"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_TRUE(Dispatch(c.id, c.body));
        EXPECT_EQ(Calls(), c.calls);
    }
    EXPECT_EQ(GameData::GetInstance()->bestTeamNation, 0);

    // A parser that fails reports the id; a body above the cap is not parsed at all.
    EXPECT_TRUE(Dispatch(91, R"({"ServerResponse":{"status":0}})"));
    const CallList unread = Calls();
    ASSERT_EQ(unread.size(), 1u);
    EXPECT_NE(unread[0].find("91,true)"), std::string::npos);
    std::string huge = R"({"ServerResponse":{"status":0,"pad":")";
    huge.append(ResponseDispatcher::kMaxBodyBytes, 'x');
    huge += "\"}}";
    EXPECT_TRUE(Dispatch(255, huge));
    const CallList capped = Calls();
    ASSERT_EQ(capped.size(), 1u);
    EXPECT_NE(capped[0].find("255,true)"), std::string::npos);
}

TEST_F(ResponseDispatcherTest, MarqueeListAsksForItsTooltipsFirst) {
    GameData* data = GameData::GetInstance();
    mServer->SetRoutes(R"({"/tq/games/zorbmarquee/action/tooltips/constants/": {"fixture": "marquee_tooltips.json"}})");
    EXPECT_TRUE(Dispatch(66, GameAnswer::Fixture("marquee_league.json").Text()));
    EXPECT_TRUE(Calls().empty());
    ASSERT_NE(data->GetMarqueeLeague(), nullptr);
    HttpRequest* tooltips = nullptr;
    ASSERT_TRUE(FramesUntil([&] { return (tooltips = ServerRequestManager::Instance()->PopResponse()) != nullptr; }));
    EXPECT_EQ(tooltips->GetType(), 65);
    EXPECT_TRUE(ResponseDispatcher::Dispatch(mpSession, tooltips));
    delete tooltips;
    EXPECT_EQ(Calls(), CallList{"OnMarqueeLeagueReady()"});
}

TEST_F(ResponseDispatcherTest, TheFifthWinInARowAsksForARating) {
    GameData* data = GameData::GetInstance();
    mGlue.mbShouldAskForRating = true;
    data->GetMatchReport()->mHomeGoals = 2;
    data->GetMatchReport()->mAwayGoals = 1;
    for (int i = 0; i < 4; ++i) Dispatch(31, R"({"ServerResponse":{"status":0}})");
    EXPECT_EQ(mpSession->mWinStreak, 4);
    EXPECT_EQ(mpSession->mRatePromptReason, 0);
    data->GetMatchReport()->mHomeGoals = 6;
    data->GetMatchReport()->mAwayGoals = 0;
    Dispatch(31, R"({"ServerResponse":{"status":0}})");
    // Reason 2 even though the goal difference is also 5 or more.
    EXPECT_EQ(mpSession->mRatePromptReason, 2);
    EXPECT_EQ(mpSession->mWinStreak, 0);
    data->GetMatchReport()->mHomeGoals = 0;
    Dispatch(68, R"({"ServerResponse":{"status":0}})");
    EXPECT_EQ(mpSession->mWinStreak, 0);
    EXPECT_EQ(mpSession->mMatchesSinceForeground, 6);
}

}  // namespace
