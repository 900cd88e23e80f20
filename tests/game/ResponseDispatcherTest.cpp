// The response dispatcher: answers handed to it one by one (error statuses, HTML bodies, the body
// cap, follow-up requests, the result streak), and the session's frames against the fake game
// server (a 401 answer and the re-login, a dropped connection, the login road).

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "game/EquipmentEditor.h"
#include "game/GameRequests.h"
#include "game/MyTeamRecord.h"
#include "game/SellData.h"
#include "game/ResponseDispatcher.h"
#include "game/RewardBundle.h"
#include "game/RouletteData.h"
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
    // An unreadable re-login is reported as an unreadable login is.
    for (const int32_t login : {16, 60}) {
        EXPECT_TRUE(Dispatch(login, R"({"ServerResponse":{"status":0}})"));
        const CallList calls = Calls();
        ASSERT_EQ(calls.size(), 1u) << login;
        EXPECT_NE(calls[0].find(std::to_string(login) + ",true)"), std::string::npos) << calls[0];
    }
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

// A spin's answer uses the selected ticket whether or not it brought a prize; a prize is queued
// for its screen and named in telemetry 1714.
TEST_F(ResponseDispatcherTest, ASpinUsesItsTicketWithOrWithoutAPrize) {
    struct Case {
        const char* body;
        CallList glue;
        const char* queued;  // the first bundle of the spins' queue afterwards
    };
    const Case cases[] = {
        {R"({"ServerResponse":{"status":0}})", {}, nullptr},
        {R"({"ServerResponse":{"status":0,"data":[]}})", {}, nullptr},
        {R"({"ServerResponse":{"status":0,"data":[{"name":"Lucky boots","matchCredits":2},{"name":"More"}]}})",
         {"AppTrackEvent1(1714,15,Lucky boots)"}, "Lucky boots"},
    };
    GameData* data = GameData::GetInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        data->ClearRewardBundles(1);
        data->SetRoulette(std::make_unique<RouletteData>());
        RouletteData& roulette = *data->GetRoulette();
        roulette.SetPaidSpinCount(1);
        auto ticket = std::make_unique<RouletteTicket>();
        ticket->SetId("tk1");
        ticket->SetType(2);
        RouletteTicket* spent = ticket.get();
        roulette.AddTicket(std::move(ticket));
        roulette.SetSelectedTicket(spent);
        mGlue.mCalls.clear();

        EXPECT_TRUE(Dispatch(88, c.body));
        EXPECT_EQ(mGlue.mCalls, c.glue);
        EXPECT_TRUE(roulette.GetTickets().empty());
        EXPECT_EQ(roulette.GetSelectedTicket(), nullptr);
        EXPECT_EQ(roulette.GetPaidSpinCount(), 0);
        const RewardBundle* first = data->GetFirstRewardBundle(1);
        EXPECT_EQ(first ? std::string(first->GetName()) : std::string("none"), c.queued ? c.queued : "none");
    }
    data->ClearRewardBundles(1);
}

// The session's own frame steps against the fake game server.
class DispatcherRoadTest : public ResponseDispatcherTest {
protected:
    void SetUp() override {
        ResponseDispatcherTest::SetUp();
        mpSession->SetFrameSteps(nullptr);
        mGlue.mbUserLoggedIn = true;
        mGlue.mAccount.mpSocialUserId = "sid";
        mGlue.mAccount.mpLastHardwareId = "hw";
        mGlue.mAccount.mpKeystoneId = "k9";
        mGlue.mAccount.mpBundleVersion = "1.0";
        mGlue.mAccount.mpAuthToken = "token";
        mGlue.mAccount.mpSellId = "100";
    }
    size_t Count(const std::string& call) const { return size_t(std::count(mUi.mCalls.begin(), mUi.mCalls.end(), call)); }
    bool Saw(const std::string& prefix) const {
        const std::vector<std::string> paths = Paths();
        return std::any_of(paths.begin(), paths.end(), [&](const std::string& p) { return p.rfind(prefix, 0) == 0; });
    }
};

TEST_F(DispatcherRoadTest, AnUnauthorisedAnswerLogsInAgainAndSendsItsRequestAgain) {
    mServer->SetRoutes(R"({"/tq/games/zorbmarquee/action/load/staff": {"body": "{\"ServerResponse\":{\"status\":401}}"},
                           "/tq/games/zorbmarquee/users*": {"fixture": "login.json"}})");
    GameRequests::SendStaff(false);
    ASSERT_TRUE(FramesUntil([&] { return Saw("/tq/games/zorbmarquee/users"); }));
    mServer->SetRoutes(R"({"/tq/games/zorbmarquee/action/load/staff": {"fixture": "staff.json"},
                           "/tq/games/zorbmarquee/users*": {"fixture": "login.json"}})");
    ASSERT_TRUE(RequestsReach(3));
    const std::vector<std::string> paths = Paths();
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0], "/tq/games/zorbmarquee/action/load/staff");
    EXPECT_EQ(paths[1].rfind("/tq/games/zorbmarquee/users", 0), 0u);
    EXPECT_EQ(paths[2], "/tq/games/zorbmarquee/action/load/staff");
    for (const std::string& call : mUi.mCalls) EXPECT_EQ(call.find("Error"), std::string::npos) << call;
    EXPECT_TRUE(GameData::GetInstance()->IsLoggedIn());
}

// Equipment changes made while an item waits to be sold: the changes (37) go first, and their
// answer sends the sale (73) once.
TEST_F(DispatcherRoadTest, AnEquipmentChangeWithASalePendingSellsOnce) {
    mServer->SetRoutes(R"({"/tq/games/*": {"body": "{\"ServerResponse\":{\"status\":0}}"}})");
    GameData& data = *GameData::GetInstance();
    MyTeamRecord& team = *data.GetMyTeam();
    team.SetTeamId("T1");
    auto player = std::make_unique<PlayerRecord>();
    player->SetNumericId(5);
    player->SetId("p5");
    player->SetSlot(2);
    team.AddPlayer(std::move(player), false);
    for (const char* id : {"wear", "sell"}) {
        auto item = std::make_shared<EquipmentRecord>();
        item->SetInventoryId(id);
        team.AddInventoryEquipment(item);
    }
    EquipmentEditor& editor = *data.GetEquipmentEditor();
    editor.TakeSnapshot();
    editor.SelectPlayer(5);
    editor.AssignToPlayer("wear");
    data.GetSellData()->SelectEquipment("sell");
    data.sellingEquipment = true;
    editor.CommitChanges();
    ASSERT_TRUE(FramesUntil([&] { return Saw("/tq/games/store/game/100/action/4/store"); }));
    ASSERT_TRUE(RequestsReach(2));
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/tq/games/zorbmarquee/action/add/equipment/",
                                                 "/tq/games/store/game/100/action/4/store?type=3&inventory=sell"}));
}

TEST_F(DispatcherRoadTest, ARefusedReloginDisconnectsInsteadOfLooping) {
    mServer->SetRoutes(R"({"/tq/games/zorbmarquee/action/load/staff": {"body": "{\"ServerResponse\":{\"status\":401}}"},
                           "/tq/games/zorbmarquee/users*": {"body": "{\"ServerResponse\":{\"status\":401}}"}})");
    GameRequests::SendStaff(false);
    ASSERT_TRUE(FramesUntil([&] { return Count("UserWasDisconnected(izmv_client_user_disco)") == 1; }));
    ASSERT_TRUE(RequestsReach(2));
    EXPECT_EQ(mServer->Requests().size(), 2u);
}

TEST_F(DispatcherRoadTest, ADroppedConnectionIsRetriedThenReported) {
    // The promotions go with two attempts.
    mServer->SetRoutes(R"({"/tq/games/store/game/100/action/3/store?category=10&screen=-1": {"drop": true}})");
    GameRequests::SendPromos(false);
    ASSERT_TRUE(FramesUntil([&] {
        return std::any_of(mUi.mCalls.begin(), mUi.mCalls.end(),
                           [](const std::string& c) { return c.rfind("NetworkError(", 0) == 0; });
    }));
    EXPECT_EQ(mServer->Requests().size(), 2u);
}

TEST_F(DispatcherRoadTest, TheLoginRoad) {
    GameData* data = GameData::GetInstance();
    data->SetUserId("");
    data->SetSessionKey(nullptr);
    data->SetLoggedIn(false);
    mGlue.mTempestServer = mServer->Base();
    mServer->SetRoutes(R"({"/tq/games/zorbmarquee/users*": {"fixture": "login.json"},
        "/tq/games/zorbmarquee/action/static/constants*": {"fixture": "constants.json"},
        "/tq/games/zorbmarquee/action/myteam/teams/": {"fixture": "newuser.json"},
        "/tq/games/zorbmarquee/dailyreward/": {"fixture": "daily_rewards.json"},
        "/tq/games/zorbmarquee/action/get/objectives": {"fixture": "objectives.json"},
        "/tq/games/zorbmarquee/storeload": {"fixture": "store.json"},
        "/tq/games/zorbmarquee/action/load/staff": {"fixture": "staff.json"},
        "/tq/games/zorbmarquee/training/": {"fixture": "training_list.json"},
        "/tq/games/store/game/100/action/3/store?category=10&screen=-1": {"fixture": "promos.json"},
        "/tq/games/zorbmarquee/action/get/equipment/": {"fixture": "my_equipment.json"},
        "/tq/games/zorbmarquee/action/mytactics/tactics?teamid=T100": {"fixture": "my_tactics.json"},
        "/tq/games/store/game/100/action/3/store?category=9&screen=1": {"body": "{\"ServerResponse\":{\"status\":0,\"data\":[]}}"}})");
    mpSession->Update(10);  // the constants, once the glue knows the server
    GameRequests::SendLogin("dev", "sid", "hw", "k9", "1.0", "token", "100", 1, false);
    ASSERT_TRUE(FramesUntil([&] { return Saw("/tq/games/store/game/100/action/3/store?category=9"); }));
    ASSERT_TRUE(RequestsReach(12));
    // Long enough for the popups' pauses: both server messages of the login are shown.
    for (int i = 0; i < 120; ++i) mpSession->Update(10);
    // After the team (13): promotions, equipment, the team's tactics and the transfer page.
    for (const char* path : {"/tq/games/store/game/100/action/3/store?category=10&screen=-1",
                             "/tq/games/zorbmarquee/action/get/equipment/",
                             "/tq/games/zorbmarquee/action/mytactics/tactics?teamid=T100",
                             "/tq/games/store/game/100/action/3/store?category=9&screen=1"})
        EXPECT_TRUE(Saw(path)) << path;

    std::vector<std::string> paths = Paths();
    std::vector<std::string> sorted = paths;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a path asked twice";
    EXPECT_EQ(paths.size(), 12u);
    // Session headers only after the login, and only on session requests.
    for (const auto& request : mServer->Requests()) {
        const bool session = request.Header("tq_session_key") != nullptr;
        const bool anonymous = request.mPath.rfind("/tq/games/zorbmarquee/users", 0) == 0 ||
                               request.mPath.rfind("/tq/games/zorbmarquee/action/static/constants", 0) == 0;
        EXPECT_EQ(session, !anonymous) << request.mPath;
        if (session) {
            EXPECT_EQ(*request.Header("tq_session_key"), "s3cr3t-session-key");
        }
    }
    EXPECT_EQ(Count("LoginDone()"), 1u);
    // One of the three ready events of the preload is owed to the screen that comes second; the
    // objective list is announced only when it comes after that one.
    EXPECT_LE(Count("ObjectiveListReady()"), 1u);
    EXPECT_EQ(Count("OnStaffReady()") + Count("OnEquipmentReady()") + Count("OnDailyBonusReady(true)") +
                  Count("OnDailyBonusReady(false)"),
              2u);
    for (const std::string& call : mUi.mCalls) EXPECT_EQ(call.find("Error"), std::string::npos) << call;
    // The answers arrive in any order: the events are compared sorted, without the handshakes.
    std::vector<std::string> events;
    for (const std::string& call : mUi.mCalls) {
        if (call != "OnStaffReady()" && call != "OnEquipmentReady()" && call.rfind("OnDailyBonusReady", 0) != 0 &&
            call != "ObjectiveListReady()")
            events.push_back("ui " + call);
    }
    for (const std::string& call : mGlue.mCalls) events.push_back("glue " + call);
    std::sort(events.begin(), events.end());
    std::string text;
    for (const std::string& event : events) text += event + "\n";
    QZTest::ExpectGolden("login_road_events.txt", text);

    data->Clear();
    EXPECT_TRUE(data->GetObjectives().empty());
    EXPECT_EQ(data->GetMyTeam(), nullptr);
}

}  // namespace
