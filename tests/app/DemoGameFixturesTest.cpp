// The demo's game server against the requests the game builds: every request id of the game's
// request table, sent by its own sender through the HTTP manager to tools/fake_game_server.py
// serving tools/demobundle/game_routes.json, must come back as an answer that the game's own
// dispatcher reads for that id (no "GameError", "NetworkError" or other error event). A path no
// route answers gets a 404, which the dispatcher reports: a new or changed path without its route
// fails here, before a person sees the Error screen in the demo.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "game/FriendsLeague.h"
#include "game/GameConstants.h"
#include "game/GameData.h"
#include "game/GameRequests.h"
#include "game/GameSession.h"
#include "game/IGameUi.h"
#include "game/LeagueRecord.h"
#include "game/MarqueeLeague.h"
#include "game/ProLeagueState.h"
#include "game/ResponseDispatcher.h"
#include "net/game/HttpRequest.h"
#include "net/game/ServerRequestManager.h"
#include "tests/game/support/SessionFolders.h"
#include "tests/net/game/GameServerPeer.h"
#include "tests/net/game/TestCertificates.h"
#include "tests/support/TestSupport.h"

// A namespace of its own: the program tests compile in one batch.
namespace {
namespace demo_game_fixtures {

// The script functions the dispatcher calls for a failed or unread answer.
const std::set<std::string> kErrorEvents = {"GameError",        "NetworkError", "ConnectionError", "UserWasDisconnected",
                                            "OpenPopupCustomServerMessage", "BestTeamError"};

// Every script call of the game, by name with its arguments.
class UiCalls final : public IGameUi {
public:
    UiCalls() { SetGameUi(this); }
    ~UiCalls() override { SetGameUi(nullptr); }
    UiCalls(const UiCalls&) = delete;
    UiCalls& operator=(const UiCalls&) = delete;

    bool CallFunction(const char* name, const char*, char* result, size_t capacity, int count,
                      const char* const* arguments) override {
        std::string call = name;
        for (int i = 0; i < count; ++i) call += (i ? "," : "(") + std::string(arguments[i]);
        mCalls.emplace_back(name, call + (count ? ")" : ""));
        if (result && capacity) *result = '\0';
        return true;
    }
    std::vector<std::pair<std::string, std::string>> mCalls;  // name, whole call
};

// One request kind: its id and the game's sender, called as the game calls it.
struct Row {
    int32_t mId;
    std::function<void()> mSend;
};

GameData& Data() { return *GameData::GetInstance(); }

char* Body(const char* text) {
    char* body = new char[strlen(text) + 1];
    memcpy(body, text, strlen(text) + 1);
    return body;
}

// In the order the game sends them where one answer needs another's state: the login and the
// team before the rest, a league's teams before its opponent and match, the Marquee league
// before its match, the friends before a friend's match.
const std::vector<Row>& Rows() {
    using namespace GameRequests;
    static const std::vector<Row> rows = {
        {35, [] { SendConstants("1.0"); }},
        {16, [] { SendLogin("udid-1", "1001", "hw-1", "ks-1", "1.0", "token-1", "1001", 1000, false); }},
        {60, [] { SendLogin("udid-1", "1001", "hw-1", "ks-1", "1.0", "token-1", "1001", 2000, true); }},
        {13, [] { SendMyTeam(true); }},
        {11, [] { SendLeagues(); }},
        {14, [] { SendSubstitution("T100", Body("{\"subs\":[]}")); }},
        {18, [] { SendFinishManage("T100", Body("{}")); }},
        {20, [] {
             // The league screen: the constants' league selected.
             Data().SetSelectedLeague(GameConstants::GetInstance()->FindLeague(5));
             SendLeagueTeams(5);
         }},
        {32, [] {
             // Its current opponent viewed.
             ProLeagueState* state = Data().GetProLeague();
             if (state) state->SetViewedOpponentIndex(-1);
             const TeamRecord* team = state ? state->GetCurrentOpponentTeam() : nullptr;
             SendProLeagueOpponent(team ? team->GetTeamId() : "n1", 1, 5);
         }},
        {31, [] { SendProLeagueMatch(5, "T100", 1); }},
        {33, [] { SendClaimAndReset(5); }},
        {21, [] { SendTraining(false); }},
        {22, [] { SendStartTraining(7); }},
        {23, [] { SendCancelTraining(); }},
        {24, [] { SendClaimTraining(); }},
        {25, [] { SendInstantTraining(7, "premium"); }},
        {26, [] { SendPrivateTrainer(7, "coins"); }},
        {27, [] { SendDailyReward(); }},
        {29, [] { SendUseDailyBonus(); }},
        {30, [] { SendUseDailyBonusDouble(); }},
        {36, [] { SendMyEquipment(); }},
        {37, [] { SendEquipmentChanges(Body("{\"eq\":[]}")); }},
        {39, [] { SendRefreshUserStats(); }},
        {40, [] { SendStoreFront(); }},
        {41, [] { SendStoreLoad(); }},
        {42, [] { SendStoreCategory(9); }},
        {43, [] { SendStoreCategory(4); }},
        {44, [] { SendStoreCategory(13); }},
        {45, [] { SendStoreCategory(3); }},
        {47, [] { SendStoreCategory(8); }},
        {kUnknownCategoryRequest, [] { SendStoreCategory(12); }},
        {48, [] { SendTransfersPage(); }},
        {49, [] { SendBuy(401, "premium"); }},
        {51, [] { SendObjectives(false); }},
        {52, [] { SendObjectiveSeen("12"); }},
        {53, [] { SendFriendAdded(); }},
        {54, [] { SendMyTactics("T100", false); }},
        {55, [] { SendAssignTactic("T100", "inv-a"); }},
        {56, [] { SendClearTactic("T100"); }},
        {59, [] { SendResetPlayer(); }},
        {62, [] { SendPurchase(Body("{\"receipt\":\"r-1\",\"transactionID\":\"t-1\"}")); }},
        {63, [] { SendPromos(false); }},
        {64, [] { SendBuyPromoPack("pr1", "premium"); }},
        {65, [] { SendTooltips(); }},
        {66, [] { SendMarqueeLeague(); }},
        {67, [] { SendMarqueeSeason(1); }},
        {69, [] {
             // The Marquee screen: a fixture's opponent chosen.
             MarqueeSeason* season = Data().GetMarqueeLeague() ? Data().GetMarqueeLeague()->GetCurrentSeason() : nullptr;
             if (season) season->SelectFixtureByTeamId("t200");
             SendMarqueeOpponent("t200");
         }},
        {68, [] { SendMarqueeMatch("t200", 1, "T100", 1); }},
        {70, [] { SendBestTeam("T100", "44", Body("{}")); }},
        {72, [] { SendSellPlayer("p1"); }},
        {73, [] { SendSellEquipment("e-21"); }},
        {74, [] { SendSellTactic("inv-a"); }},
        {75, [] { SendStaff(false); }},
        {76, [] { SendActivateStaff("11"); }},
        {77, [] { SendInstantStaff("12", "premium"); }},
        {78, [] { SendCollectStaff("12"); }},
        {79, [] {
             // A friend of the social layer's table.
             if (!Data().GetFriendsLeague()) Data().SetFriendsLeague(std::make_unique<FriendsLeague>());
             Data().GetFriendsLeague()->AddOrMarkFriend("f100");
             SendFriends(Body("{\"friends\":[\"f100\"]}"));
         }},
        {85, [] {
             // The friend's team chosen.
             FriendsLeague& friends = *Data().GetFriendsLeague();
             friends.SetSelectedFriend(friends.FindFriend("f100"));
             const FriendRecord* selected = friends.GetSelectedFriend();
             SendFriendTeam(selected && selected->GetTeam() ? selected->GetTeam()->GetTeamId() : "t100");
         }},
        {84, [] { SendFriendMatch("T100", "t100", "f100"); }},
        {83, [] { SendCollectFriendReward("f100"); }},
        {86, [] { SendCollectLosingStreak(1); }},
        {87, [] { SendRoulette(); }},
        {88, [] { SendSpinRoulette("T100", "tk1"); }},
        {89, [] { SendSocialPrize("invite"); }},
        {90, [] { SendFreeItemAward("71"); }},
#ifdef QZ_DEVELOPER_REQUESTS
        {19, [] { SendTestMatch(); }},
        {61, [] { SendFreePremiumCurrency(5); }},
#endif
    };
    return rows;
}

class DemoGameFixturesTest : public GameCertTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(sMade);
        ASSERT_TRUE(QZTest::UseSessionFolders(*sDir / "bundle", mDir / "Documents", mDir / "Caches"));
        mServer = std::make_unique<QZTest::GameServerPeer>(
            mDir, *sDir / "local.pem", *sDir / "server.key",
            std::vector<std::string>{"--routes", QZTest::ToolPath("demobundle/game_routes.json"), "--fixtures",
                                     QZ_TEST_DATA_DIR "/game"});
        ASSERT_NE(mServer->Port(), 0);
        mpSession = GameSession::GetInstance();
        mpSession->SetFrameSteps(&mNoSteps);
        mpSession->SetUdid("udid-1");
        mpSession->Start();
        ServerRequestManager::Instance()->SetServer(mServer->Base("https", "localhost").c_str());
    }
    void TearDown() override {
        GameSession::Destroy();
        ServerRequestManager::Destroy();
        mServer.reset();
        QZTest::ResetSessionFolders();
    }

    // Frames, dispatching every answer as the game does, until `id`'s answer was dispatched
    // (at most 20 seconds); each error event is noted with the id and path of its answer.
    bool DispatchUntil(int32_t id) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool seen = false;
        while (!seen) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            mpSession->Update(10);
            while (HttpRequest* request = ServerRequestManager::Instance()->PopResponse()) {
                const size_t before = mUi.mCalls.size();
                const std::string answer = std::to_string(request->GetType()) + " " + request->GetPath();
                seen |= request->GetType() == id;
                if (ResponseDispatcher::Dispatch(mpSession, request)) delete request;
                for (size_t i = before; i < mUi.mCalls.size(); ++i)
                    if (kErrorEvents.count(mUi.mCalls[i].first)) mErrors.push_back(answer + ": " + mUi.mCalls[i].second);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    QZTest::TempDir mDir;
    IGameFrameSteps mNoSteps;
    UiCalls mUi;
    std::unique_ptr<QZTest::GameServerPeer> mServer;
    GameSession* mpSession = nullptr;
    std::vector<std::string> mErrors;
};

// Each id of the game's request table has its row, and each row an id of the table: a new
// request kind cannot go unchecked.
TEST(DemoGameFixtures, EveryRequestIdOfTheGameHasItsRow) {
    std::set<int32_t> rows;
    for (const Row& row : Rows()) {
        EXPECT_NE(GameRequests::Find(row.mId), nullptr) << row.mId;
        EXPECT_TRUE(rows.insert(row.mId).second) << "twice: " << row.mId;
    }
    for (int32_t id = 0; id < 256; ++id) {
        if (!GameRequests::Find(id)) continue;
        EXPECT_TRUE(rows.count(id)) << "no row for request " << id;
    }
}

TEST_F(DemoGameFixturesTest, EveryRequestTheGameBuildsReadsAsItsAnswer) {
    for (const Row& row : Rows()) {
        row.mSend();
        EXPECT_TRUE(DispatchUntil(row.mId)) << "no answer to request " << row.mId;
    }
    EXPECT_TRUE(mErrors.empty()) << [&] {
        std::string all;
        for (const std::string& error : mErrors) all += error + "\n";
        return all;
    }();
}

// The premium purchase as the game sends it, and again after its Retry when the first answer
// never came: the demo's server credits a transaction once and answers its repeat with the
// balance as it stands; the next transaction is credited again.
TEST_F(DemoGameFixturesTest, APurchaseIsCreditedOnceHoweverOftenItsTransactionIsSent) {
    GameRequests::SendLogin("udid-1", "1001", "hw-1", "ks-1", "1.0", "token-1", "1001", 1000, false);
    ASSERT_TRUE(DispatchUntil(16));
    const auto buy = [&](const char* transaction) {
        GameRequests::SendPurchase(Body((std::string(R"({"transactionID":")") + transaction + R"(","sellid":"1","receipt":"r"})").c_str()));
        return DispatchUntil(62) ? Data().premiumCoins : -1;
    };
    const int32_t first = buy("t-1");
    ASSERT_GT(first, 0);
    EXPECT_EQ(buy("t-1"), first);
    EXPECT_EQ(buy("t-1"), first);
    EXPECT_EQ(buy("t-2"), first + 100);
    EXPECT_EQ(buy("t-1"), first + 100);
    EXPECT_TRUE(mErrors.empty());
}

// The balance as the purchases left it: the login and the HUD's refresh answer it, as they answer
// the 25 premium coins before any purchase (not a fixed 25 after the purchases' 125, 225...).
TEST_F(DemoGameFixturesTest, TheLoginAndTheRefreshAnswerTheBalanceThePurchasesLeft) {
    const auto login = [&] {
        GameRequests::SendLogin("udid-1", "1001", "hw-1", "ks-1", "1.0", "token-1", "1001", 1000, false);
        return DispatchUntil(16) ? Data().premiumCoins : -1;
    };
    const auto refresh = [&] {
        GameRequests::SendRefreshUserStats();
        return DispatchUntil(39) ? Data().premiumCoins : -1;
    };
    const auto buy = [&](const char* transaction) {
        GameRequests::SendPurchase(Body((std::string(R"({"transactionID":")") + transaction + R"(","sellid":"1","receipt":"r"})").c_str()));
        return DispatchUntil(62) ? Data().premiumCoins : -1;
    };
    const int32_t before = login();
    ASSERT_GT(before, 0);
    EXPECT_EQ(refresh(), before);
    const int32_t bought = buy("t-1");
    EXPECT_EQ(bought, before + 100);
    EXPECT_EQ(login(), bought);
    EXPECT_EQ(refresh(), bought);
    // A repeat of the transaction leaves the balance; the next purchase raises what both answer.
    EXPECT_EQ(buy("t-1"), bought);
    EXPECT_EQ(refresh(), bought);
    EXPECT_EQ(buy("t-2"), bought + 100);
    EXPECT_EQ(refresh(), bought + 100);
    EXPECT_EQ(login(), bought + 100);
    EXPECT_TRUE(mErrors.empty());
}

}  // namespace demo_game_fixtures
}  // namespace
