// The response dispatcher: answers handed to it one by one (error statuses, HTML bodies, the body
// cap, follow-up requests, the result streak), and the session's frames against the fake game
// server (a 401 answer and the re-login, a dropped connection, the login road).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "game/EquipmentEditor.h"
#include "game/GameRequests.h"
#include "game/LoadedRequestRegistry.h"
#include "game/MyTeamRecord.h"
#include "game/RequestBody.h"
#include "game/SellData.h"
#include "game/TacticCard.h"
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
                                                     nullptr, GameRequests::Tag());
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

// The server's no by HTTP status: a 4xx, but a sign-in (401), a wait (408) and a slower pace (429)
// ask for another try; no other status is a no.
TEST(ResponseDispatcherRule, RefusalStatuses) {
    const std::pair<int, bool> cases[] = {
        {400, true},  {401, false}, {402, true},  {403, true},  {404, true},  {407, true},  {408, false},
        {409, true},  {410, true},  {428, true},  {429, false}, {430, true},  {499, true},  {0, false},
        {-2, false},  {200, false}, {301, false}, {399, false}, {500, false}, {503, false}, {599, false},
    };
    for (const auto& [status, refusal] : cases) EXPECT_EQ(ResponseDispatcher::IsRefusalStatus(status), refusal) << status;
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

// A sale's answer sells what its request named, though the screen's selection moved on meanwhile:
// a player (72), an item (73) and a tactic card (74), each of two; the other stays, and only the
// named one's price is credited.
TEST_F(ResponseDispatcherTest, ASaleSellsWhatItsRequestNamed) {
    GameData& data = *GameData::GetInstance();
    MyTeamRecord& team = *data.GetMyTeam();
    SellData& sell = *data.GetSellData();
    for (const auto& [numeric, id, price] : {std::tuple{21, "pa", 300}, std::tuple{22, "pb", 500}}) {
        auto player = std::make_unique<PlayerRecord>();
        player->SetNumericId(numeric);
        player->SetId(id);
        player->SetSlot(0);
        player->SetSalePrice(price);
        team.AddPlayer(std::move(player), false);
    }
    for (const auto& [id, price] : {std::pair{"ea", 30}, std::pair{"eb", 50}}) {
        auto item = std::make_shared<EquipmentRecord>();
        item->SetInventoryId(id);
        item->mSalePrice = int16_t(price);
        team.AddInventoryEquipment(item);
        auto card = std::make_unique<TacticCard>();
        card->SetInventoryId(id[1] == 'a' ? "ca" : "cb");
        card->mSalePrice = price / 10;
        data.AddTacticCard(std::move(card));
    }
    sell.Refresh();
    struct Case {
        int32_t id;
        const char* type;
        std::function<void(const char*)> select;
        std::function<bool(const char*)> held;
        int32_t price;
    };
    const Case cases[] = {
        {72, "2", [&](const char* id) { sell.SelectPlayer(id); }, [&](const char* id) { return team.FindPlayerById(id) != nullptr; }, 300},
        {73, "3", [&](const char* id) { sell.SelectEquipment(id); },
         [&](const char* id) { return team.FindInventoryEquipment(id) != nullptr; }, 30},
        {74, "8", [&](const char* id) { sell.SelectTactic(id); }, [&](const char* id) { return data.FindTacticCard(id) != nullptr; }, 3},
    };
    const char* named[] = {"pa", "ea", "ca"};
    const char* other[] = {"pb", "eb", "cb"};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.id);
        c.select(named[i]);
        c.select(other[i]);
        const int32_t coins = data.coins;
        const std::string path = std::string("/tq/games/store/game/100/action/4/store?type=") + c.type + "&inventory=" + named[i];
        EXPECT_TRUE(Dispatch(c.id, R"({"ServerResponse":{"status":0}})", path.c_str()));
        EXPECT_FALSE(c.held(named[i]));
        EXPECT_TRUE(c.held(other[i]));
        EXPECT_EQ(data.coins, coins + c.price);
        // The same answer again sells nothing more.
        EXPECT_TRUE(Dispatch(c.id, R"({"ServerResponse":{"status":0}})", path.c_str()));
        EXPECT_TRUE(c.held(other[i]));
        EXPECT_EQ(data.coins, coins + c.price);
    }
    EXPECT_EQ(sell.GetSelectedPlayer(), team.FindPlayerById("pb"));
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

// A premium credit of the transaction, as the glue sends one.
HttpRequest* SendCredit(const char* transaction) {
    RequestBody::Purchase purchase;
    purchase.mpTransactionId = transaction;
    purchase.mpSellId = "100";
    purchase.mpReceipt = "receipt";
    return GameRequests::SendPurchase(RequestBody::WritePurchase(purchase));
}

// The glue's system events of the premium credit's three ends (5, 7, 8), as "kind,transaction".
std::vector<std::string> CreditEnds(const CallList& glue) {
    std::vector<std::string> ends;
    for (const std::string& call : glue) {
        for (const char* kind : {"5,", "7,", "8,"}) {
            const std::string prefix = std::string("AppHandleSystemEvent(0,") + kind;
            if (call.rfind(prefix, 0) == 0) ends.push_back(call.substr(prefix.size() - 2, call.size() - prefix.size() + 1));
        }
    }
    return ends;
}

// The premium credit's rule as one table over the answer's HTTP status and body: every end tells
// the glue exactly one of credited (5), refused (7) and not answered (8), with its transaction, and
// the person one message. Only the game server's own readable no drops the paid receipt (refused):
// an HTTP 4xx but 401, 408 and 429, or an error status of its own with its message (but those that
// ask for another try); the server's words (or the HTTP status) are shown without a Retry. Anything else that credits nothing keeps the receipt pending (not answered), told with a
// Retry: no answer, a 5xx, a page or a body that cannot be read, an answer without the
// transaction's keys or naming another.
TEST_F(DispatcherRoadTest, EveryEndOfAPremiumCreditTellsTheGlueOnce) {
    struct Case {
        const char* route;
        const char* end;
        const char* error;  // the UI's one call, or null for none
    };
    const Case cases[] = {
        {R"({"echo": ["transactionID"], "body": "{\"ServerResponse\":{\"status\":0,\"sellid\":\"100\",\"amount\":25}}"})", "5",
         nullptr},
        // The game server's own error status with its message.
        {R"({"body": "{\"ServerResponse\":{\"status\":800,\"message\":\"Receipt refused by the game\"}}"})", "7",
         "GameError(Receipt refused by the game,false)"},
        {R"({"body": "{\"ServerResponse\":{\"status\":402,\"message\":\"Receipt already used.\"}}"})", "7",
         "GameError(Receipt already used.,false)"},
        {R"({"body": "{\"ServerResponse\":{\"status\":912,\"message\":\"Unknown product\"}}"})", "7",
         "GameError(Unknown product,false)"},
        // An error status without its message, or one asking for another try: kept.
        {R"({"body": "{\"ServerResponse\":{\"status\":800}}"})", "8", "GameError(izmv_client_unknown_err,true)"},
        {R"({"body": "{\"ServerResponse\":{\"status\":503}}"})", "8", "GameError(izmv_client_unknown_err,true)"},
        {R"({"body": "{\"ServerResponse\":{\"status\":503,\"message\":\"Down for a while\"}}"})", "8",
         "GameError(Down for a while,true)"},
        {R"({"body": "{\"ServerResponse\":{\"status\":429,\"message\":\"Slow down\"}}"})", "8", "GameError(Slow down,true)"},
        {R"({"body": "{\"ServerResponse\":{\"status\":510,\"message\":\"Signed in elsewhere\"}}"})", "8",
         "GameError(Signed in elsewhere,true)"},
        {R"({"body": "{\"ServerResponse\":{\"status\":700,\"message\":\"News\"}}"})", "8", "GameError(News,true)"},
        {R"({"body": "{\"ServerResponse\":{\"message\":\"No status\"}}"})", "8", "GameError(izmv_client_unknown_err,true)"},
        // A success that does not credit this transaction.
        {R"({"body": "{\"ServerResponse\":{\"status\":0}}"})", "8", "GameError(izmv_client_json_err62,true)"},
        {R"({"body": "{\"ServerResponse\":{\"status\":0,\"transactionID\":\"other\",\"sellid\":\"100\",\"amount\":25}}"})",
         "8", "GameError(izmv_client_json_err62,true)"},
        // Not the game server's answer: a page, a body that is not JSON, none.
        {R"({"html": true})", "8", "GameError(izmv_client_unknown_err,true)"},
        {R"({"html": true, "status": 403})", "7", "GameError(The game server answered with an error: HTTP 403,false)"},
        {R"({"body": "Receipt desk closed"})", "8", "GameError(izmv_client_json_err62,true)"},
        {R"({"body": ""})", "8", "GameError(izmv_client_unknown_err,true)"},
        {R"({"drop": true})", "8", "NetworkError(izmv_client_no_servercall,true)"},
        // HTTP statuses: a 4xx is the server's no whatever its body says, in the server's words
        // where its body gives them; 401, 408, 429 and a 5xx ask for another try.
        {R"({"status": 403, "echo": ["transactionID"], "body": "{\"ServerResponse\":{\"status\":0,\"sellid\":\"100\",\"amount\":25}}"})",
         "7", "GameError(The game server answered with an error: HTTP 403,false)"},
        {R"({"status": 403, "body": "{\"ServerResponse\":{\"status\":403,\"message\":\"Receipt forged\"}}"})", "7",
         "GameError(Receipt forged (HTTP 403),false)"},
        {R"({"status": 404})", "7", "GameError(The game server answered with an error: HTTP 404,false)"},
        {R"({"status": 409})", "7", "GameError(The game server answered with an error: HTTP 409,false)"},
        {R"({"status": 401})", "8", "GameError(The game server answered with an error: HTTP 401,true)"},
        {R"({"status": 408})", "8", "GameError(The game server answered with an error: HTTP 408,true)"},
        {R"({"status": 429})", "8", "GameError(The game server answered with an error: HTTP 429,true)"},
        {R"({"status": 500})", "8", "GameError(The game server answered with an error: HTTP 500,true)"},
        {R"({"status": 503, "body": "{\"ServerResponse\":{\"status\":503,\"message\":\"Back soon\"}}"})", "8",
         "GameError(The game server answered with an error: HTTP 503: Back soon,true)"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        const std::string transaction = "t-" + std::to_string(++n);
        mServer->SetRoutes(std::string(R"({"/tq/games/zorbmarquee/premium": )") + c.route + "}");
        mUi.mCalls.clear();
        mGlue.mCalls.clear();
        SendCredit(transaction.c_str());
        ASSERT_TRUE(FramesUntil([&] { return !CreditEnds(mGlue.mCalls).empty(); }));
        for (int i = 0; i < 20; ++i) mpSession->Update(10);
        EXPECT_EQ(CreditEnds(mGlue.mCalls), std::vector<std::string>{std::string(c.end) + "," + transaction});
        CallList errors;
        for (const std::string& call : mUi.mCalls)
            if (call.find("Error(") != std::string::npos) errors.push_back(call);
        EXPECT_EQ(errors, c.error ? CallList{c.error} : CallList{});
    }
}

// A game answer of 200 with status 401 inside, again after its re-login: the game logs in again
// once, then tells the user, rather than log in again for as long as the server answers so. A
// premium credit refused so is sent once more after the re-login, however often the login's
// resubmission asks, and ends as not answered; its next round credits it once.
TEST_F(DispatcherRoadTest, ARequestRefusedAgainAfterItsReloginEndsInsteadOfLoggingInAgain) {
    const std::string unauthorised = R"({"body": "{\"ServerResponse\":{\"status\":401}}"})";
    mServer->SetRoutes(R"({"/tq/games/zorbmarquee/action/load/staff": )" + unauthorised +
                       R"(, "/tq/games/zorbmarquee/premium": )" + unauthorised +
                       R"(, "/tq/games/zorbmarquee/users*": {"fixture": "login.json"}})");
    const auto asked = [&](const char* prefix) {
        const std::vector<std::string> paths = Paths();
        return std::count_if(paths.begin(), paths.end(), [&](const std::string& p) { return p.rfind(prefix, 0) == 0; });
    };
    GameRequests::SendStaff(false);
    ASSERT_TRUE(FramesUntil([&] { return Count("UserWasDisconnected(izmv_client_user_disco)") == 1; }));
    for (int i = 0; i < 50; ++i) mpSession->Update(10);
    EXPECT_EQ(asked("/tq/games/zorbmarquee/users"), 1);
    EXPECT_EQ(asked("/tq/games/zorbmarquee/action/load/staff"), 2);

    // The glue resubmits the pending receipt at each login, as the program's does.
    mGlue.mOnSystemEvent = [](int event, const char*) {
        if (event == kSystemEventResubmitPurchases) SendCredit("t-1");
    };
    SendCredit("t-1");
    ASSERT_TRUE(FramesUntil([&] { return !CreditEnds(mGlue.mCalls).empty(); }));
    for (int i = 0; i < 50; ++i) mpSession->Update(10);
    // The round has had its re-login: the credit goes again with its session, not after another.
    EXPECT_EQ(asked("/tq/games/zorbmarquee/users"), 1);
    EXPECT_EQ(asked("/tq/games/zorbmarquee/premium"), 2);
    EXPECT_EQ(CreditEnds(mGlue.mCalls), std::vector<std::string>{"8,t-1"});
    EXPECT_EQ(Count("GameError(izmv_client_user_disco,true)"), 1u);
    EXPECT_EQ(Count("UserWasDisconnected(izmv_client_user_disco)"), 1u);

    // The server takes it at the next round: sent once however often it is asked, credited once.
    mGlue.mOnSystemEvent = nullptr;
    mGlue.mCalls.clear();
    mServer->SetRoutes(R"({"/tq/games/zorbmarquee/premium": {"echo": ["transactionID"],
        "body": "{\"ServerResponse\":{\"status\":0,\"sellid\":\"100\",\"amount\":25}}"}})");
    SendCredit("t-1");
    SendCredit("t-1");
    ASSERT_TRUE(FramesUntil([&] { return !CreditEnds(mGlue.mCalls).empty(); }));
    for (int i = 0; i < 50; ++i) mpSession->Update(10);
    EXPECT_EQ(asked("/tq/games/zorbmarquee/premium"), 3);
    EXPECT_EQ(CreditEnds(mGlue.mCalls), std::vector<std::string>{"5,t-1"});
}

// The start-up's answers as the login road has them, one path's route replaced by `path`'s `route`.
std::string StartupRoutes(const std::string& path, const std::string& route) {
    const std::pair<std::string, std::string> routes[] = {
        {"/tq/games/zorbmarquee/users*", R"({"fixture": "login.json"})"},
        {"/tq/games/zorbmarquee/action/static/constants*", R"({"fixture": "constants.json"})"},
        {"/tq/games/zorbmarquee/action/myteam/teams/", R"({"fixture": "newuser.json"})"},
        {"/tq/games/zorbmarquee/dailyreward/", R"({"fixture": "daily_rewards.json"})"},
        {"/tq/games/zorbmarquee/action/get/objectives", R"({"fixture": "objectives.json"})"},
        {"/tq/games/zorbmarquee/storeload", R"({"fixture": "store.json"})"},
        {"/tq/games/zorbmarquee/action/load/staff", R"({"fixture": "staff.json"})"},
        {"/tq/games/zorbmarquee/training/", R"({"fixture": "training_list.json"})"},
        {"/tq/games/store/game/100/action/3/store?category=10&screen=-1", R"({"fixture": "promos.json"})"},
        {"/tq/games/zorbmarquee/action/get/equipment/", R"({"fixture": "my_equipment.json"})"},
        {"/tq/games/zorbmarquee/action/mytactics/tactics?teamid=T100", R"({"fixture": "my_tactics.json"})"},
        {"/tq/games/store/game/100/action/3/store?category=9&screen=1", R"({"body": "{\"ServerResponse\":{\"status\":0,\"data\":[]}}"})"},
        {"/tq/games/zorbmarquee/premium", R"({"echo": ["transactionID"], "body": "{\"ServerResponse\":{\"status\":0,\"sellid\":\"100\",\"amount\":25}}"})"},
    };
    std::string json = "{";
    for (const auto& [p, r] : routes) json += (json.size() > 1 ? ", \"" : "\"") + p + "\": " + (p == path ? route : r);
    return json + "}";
}

// Only what Home cannot be shown without (the login, the constants, the team) holds the start-up:
// their failure offers a Retry. Any other request of the start-up that fails (a screen's data asked
// ahead, a kept receipt sent again at the login), refused or not answered, is told with OK (retry
// flag "false"), and Home can be shown without it; its screen asks for it again.
TEST_F(DispatcherRoadTest, OnlyTheLoginTheConstantsAndTheTeamHoldTheStartup) {
    const std::string refusal = R"({"status": 403})";
    const std::string message = R"({"body": "{\"ServerResponse\":{\"status\":800,\"message\":\"Not today\"}}"})";
    const std::string unauthorised = R"({"body": "{\"ServerResponse\":{\"status\":401}}"})";
    struct Case {
        const char* path;
        std::string route;
        bool holds;
    };
    const Case cases[] = {
        {"/tq/games/zorbmarquee/users*", message, true},
        {"/tq/games/zorbmarquee/action/static/constants*", refusal, true},
        {"/tq/games/zorbmarquee/action/myteam/teams/", R"({"status": 500})", true},
        {"/tq/games/zorbmarquee/dailyreward/", refusal, false},
        {"/tq/games/zorbmarquee/storeload", message, false},
        {"/tq/games/zorbmarquee/action/load/staff", R"({"status": 500})", false},
        {"/tq/games/zorbmarquee/training/", R"({"html": true})", false},
        {"/tq/games/zorbmarquee/action/get/objectives", R"({"drop": true})", false},
        {"/tq/games/zorbmarquee/action/get/equipment/", R"({"status": 429})", false},
        {"/tq/games/zorbmarquee/action/mytactics/tactics?teamid=T100", refusal, false},
        {"/tq/games/zorbmarquee/premium", R"({"status": 500})", false},
        {"/tq/games/zorbmarquee/premium", unauthorised, false},
    };
    mGlue.mTempestServer = mServer->Base();
    // The glue sends the kept receipt again at each login, as the program's does.
    mGlue.mOnSystemEvent = [](int event, const char*) {
        if (event == kSystemEventResubmitPurchases) SendCredit("t-kept");
    };
    const std::string constants = GameRequests::PathOf(GameSession::kConstantsRequest, {"1.0"});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.route);
        GameRequests::EndRound();
        delete GameData::GetInstance();
        GameData::SetInstance(new GameData());
        LoadedRequestRegistry::GetInstance()->Remove(constants.c_str());
        mServer->SetRoutes(StartupRoutes(c.path, c.route));
        mUi.mCalls.clear();
        const auto errors = [&] {
            CallList told;
            for (const std::string& call : mUi.mCalls)
                if (call.find("Error(") != std::string::npos || call.find("Disconnected(") != std::string::npos) told.push_back(call);
            return told;
        };
        GameRequests::SendLogin("dev", "sid", "hw", "k9", "1.0", "token", "100", 1, false);
        const GameData& data = *GameData::GetInstance();
        ASSERT_TRUE(FramesUntil([&] { return !errors().empty() && (c.holds || !data.startingUp); })) << ::testing::PrintToString(mUi.mCalls);
        for (int i = 0; i < 60; ++i) mpSession->Update(10);
        EXPECT_EQ(data.startingUp, c.holds);
        for (const std::string& call : errors()) EXPECT_TRUE(call.ends_with(c.holds ? ",true)" : ",false)")) << call;
    }
}

// A round logs in again once, and asks nothing twice: two kept receipts answered 401 inside a 200
// at the start-up make one re-login, each receipt goes once more with its session, and the staff
// list already out when the 401 came (held by the server until the re-login was asked) is not
// asked again.
TEST_F(DispatcherRoadTest, ARoundLogsInAgainOnceAndAsksNothingTwice) {
    const std::string staff = "/tq/games/zorbmarquee/action/load/staff";
    std::string routes = StartupRoutes("/tq/games/zorbmarquee/premium", R"({"body": "{\"ServerResponse\":{\"status\":401}}"})");
    const std::string held = R"({"fixture": "staff.json", "hold": ")" + mServer->HoldFile("staff") + R"("})";
    routes.replace(routes.find(R"({"fixture": "staff.json"})"), std::string(R"({"fixture": "staff.json"})").size(), held);
    mServer->SetRoutes(routes);
    mGlue.mTempestServer = mServer->Base();
    mGlue.mOnSystemEvent = [](int event, const char*) {
        if (event != kSystemEventResubmitPurchases) return;
        SendCredit("t-1");
        SendCredit("t-2");
    };
    const auto asked = [&](const std::string& prefix) {
        const std::vector<std::string> paths = Paths();
        return std::count_if(paths.begin(), paths.end(), [&](const std::string& p) { return p.rfind(prefix, 0) == 0; });
    };
    mpSession->Update(10);
    GameRequests::SendLogin("dev", "sid", "hw", "k9", "1.0", "token", "100", 1, false);
    ASSERT_TRUE(FramesUntil([&] { return asked("/tq/games/zorbmarquee/users") == 2 && asked(staff) == 1; }));
    mServer->Release("staff");
    ASSERT_TRUE(FramesUntil([&] {
        return CreditEnds(mGlue.mCalls).size() == 2 && LoadedRequestRegistry::GetInstance()->Contains(staff.c_str());
    }));
    for (int i = 0; i < 60; ++i) mpSession->Update(10);
    EXPECT_EQ(asked("/tq/games/zorbmarquee/users"), 2);
    EXPECT_EQ(asked("/tq/games/zorbmarquee/premium"), 4);
    std::vector<std::string> paths = Paths();
    std::erase_if(paths, [](const std::string& p) { return p.starts_with("/tq/games/zorbmarquee/users") || p.starts_with("/tq/games/zorbmarquee/premium"); });
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(std::adjacent_find(paths.begin(), paths.end()), paths.end()) << "a path asked twice";
    std::vector<std::string> ends = CreditEnds(mGlue.mCalls);
    std::sort(ends.begin(), ends.end());
    EXPECT_EQ(ends, (std::vector<std::string>{"8,t-1", "8,t-2"}));
}

// The game's session ends with a credit out (the game restarts for a sign-out, another person, or
// the same one logging in again): that credit's late answer is none of the next session's (no end,
// nothing told, nothing credited there), and the next session's login resubmits the receipt, sent
// once however often it is asked. Credits without a transaction id are each their own request:
// each goes, and each ends once.
TEST_F(DispatcherRoadTest, ACreditOfAnEndedSessionEndsUnseenAndTheNextSessionsGoesOnce) {
    const std::string first = mServer->HoldFile("first"), second = mServer->HoldFile("second");
    const auto held = [](const std::string& file) {
        return R"({"/tq/games/zorbmarquee/premium": {"hold": ")" + file +
               R"(", "echo": ["transactionID"], "body": "{\"ServerResponse\":{\"status\":0,\"sellid\":\"100\",\"amount\":25}}"}})";
    };
    const auto credits = [&] {
        const std::vector<std::string> paths = Paths();
        return size_t(std::count(paths.begin(), paths.end(), "/tq/games/zorbmarquee/premium"));
    };
    // The answers the server gave so far.
    const auto answered = [&] {
        std::ifstream log(mDir / "requests.log");
        size_t count = 0;
        for (std::string line; std::getline(log, line);) count += line.rfind("ANSWER ", 0) == 0;
        return count;
    };
    // The held credits wait on the test alone: no transfer limit ends them first on a loaded
    // machine.
    ASSERT_EQ(HttpMgr::Instance()->SetTimeouts(600, HttpMgr::kDefaultRetryTimeout), 0);
    mServer->SetRoutes(held(first));
    SendCredit("t-1");
    ASSERT_TRUE(FramesUntil([&] { return credits() == 1; }));

    // The restart's new session, logged in.
    delete GameData::GetInstance();
    GameData::SetInstance(new GameData());
    GameData::GetInstance()->SetUserId("u1");
    GameData::GetInstance()->SetSessionKey("k2");
    GameData::GetInstance()->SetLoggedIn(true);
    mServer->SetRoutes(held(second));
    SendCredit("t-1");
    ASSERT_TRUE(FramesUntil([&] { return credits() == 2; }));

    // The ended session's credit is answered: unseen. The receipt asked again meanwhile waits for
    // the one out.
    mUi.mCalls.clear();
    ASSERT_TRUE(QZTest::WriteFileText(first, ""));
    ASSERT_TRUE(FramesUntil([&] { return answered() == 1; })) << QZTest::ReadFileText(mDir / "requests.log");
    for (int i = 0; i < 50; ++i) {
        mpSession->Update(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(CreditEnds(mGlue.mCalls), std::vector<std::string>{});
    EXPECT_EQ(mUi.mCalls, CallList{});
    SendCredit("t-1");
    ASSERT_TRUE(QZTest::WriteFileText(second, ""));
    ASSERT_TRUE(FramesUntil([&] { return !CreditEnds(mGlue.mCalls).empty(); }));
    for (int i = 0; i < 50; ++i) mpSession->Update(10);
    EXPECT_EQ(credits(), 2u);
    EXPECT_EQ(CreditEnds(mGlue.mCalls), std::vector<std::string>{"5,t-1"});

    // Two credits without a transaction id: two requests, two ends.
    mGlue.mCalls.clear();
    mServer->SetRoutes(R"({"/tq/games/zorbmarquee/premium": {"drop": true}})");
    SendCredit("");
    SendCredit("");
    ASSERT_TRUE(FramesUntil([&] { return CreditEnds(mGlue.mCalls).size() == 2; }));
    for (int i = 0; i < 50; ++i) mpSession->Update(10);
    EXPECT_EQ(credits(), 4u);
    EXPECT_EQ(CreditEnds(mGlue.mCalls), (std::vector<std::string>{"8,", "8,"}));
}

// Constants answered without what they need are not taken as loaded: the next login asks for them
// again, and a readable answer is kept.
TEST_F(DispatcherRoadTest, UnreadConstantsAreAskedForAgainAtTheNextLogin) {
    const std::string path = GameRequests::PathOf(GameSession::kConstantsRequest, {"1.0"});
    const char* constants = "/tq/games/zorbmarquee/action/static/constants*";
    for (const char* unreadable : {R"({"body": "{\"ServerResponse\":{\"status\":0}}"})", R"({"body": "constants"})"}) {
        SCOPED_TRACE(unreadable);
        mServer->SetRoutes(std::string("{\"") + constants + "\": " + unreadable + "}");
        mGlue.mTempestServer = mServer->Base();
        const size_t asked = mServer->Requests().size();
        mpSession->mbConstantsRequested = false;
        ASSERT_TRUE(FramesUntil([&] { return mServer->Requests().size() > asked; }));
        ASSERT_TRUE(FramesUntil([&] {
            return std::any_of(mUi.mCalls.begin(), mUi.mCalls.end(), [](const std::string& c) { return c.rfind("GameError(", 0) == 0; });
        }));
        EXPECT_FALSE(LoadedRequestRegistry::GetInstance()->Contains(path.c_str()));
        mUi.mCalls.clear();
        // The login's start data asks for them again; now they are read and kept.
        mServer->SetRoutes(std::string("{\"") + constants + R"(": {"fixture": "constants.json"}})");
        mpSession->RequestStartData();
        ASSERT_TRUE(FramesUntil([&] { return LoadedRequestRegistry::GetInstance()->Contains(path.c_str()); }));
        for (const std::string& call : mUi.mCalls) EXPECT_EQ(call.find("json_err35"), std::string::npos) << call;
        LoadedRequestRegistry::GetInstance()->Remove(path.c_str());
    }
}

// An HTTP error status is an answer, not a silence: the game says the server answered with an
// error; a connection cut without an answer is told as before.
TEST_F(DispatcherRoadTest, AnHttpErrorIsToldAsTheServersAnswer) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"status": 500})", "GameError(The game server answered with an error: HTTP 500,true)"},
        {R"({"status": 401})", "GameError(The game server answered with an error: HTTP 401,true)"},
        {R"({"drop": true})", "NetworkError(izmv_client_no_servercall,true)"},
    };
    for (const auto& [route, call] : cases) {
        SCOPED_TRACE(route);
        mServer->SetRoutes(std::string(R"({"/tq/games/zorbmarquee/action/load/staff": )") + route + "}");
        mUi.mCalls.clear();
        GameRequests::SendStaff(false);
        ASSERT_TRUE(FramesUntil([&] { return !mUi.mCalls.empty(); }));
        EXPECT_EQ(mUi.mCalls, CallList{call});
    }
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
