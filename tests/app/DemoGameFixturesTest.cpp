// The demo's game server against the requests the game builds: every request id of the game's
// request table, sent by its own sender through the HTTP manager to tools/fake_game_server.py
// serving tools/demobundle/game_routes.json, must come back as an answer that the game's own
// dispatcher reads for that id (no "GameError", "NetworkError" or other error event). A path no
// route answers gets a 404, which the dispatcher reports: a new or changed path without its route
// fails here, before a person sees the Error screen in the demo.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
#include "platform/foundation/value/ValueJson.h"
#include "tests/game/support/SessionFolders.h"
#include "tests/net/game/GameServerPeer.h"
#include "tests/net/game/TestCertificates.h"
#include "tests/net/lib/NetTestPeers.h"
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

// Each login opens a game session of the person it names, as a real server does: a key naming the
// person and new at each login, their own team and their own balance. The server's log names the
// session each request rode on and the one each login opened, so a run can tell whose session a
// credit went out on.
TEST_F(DemoGameFixturesTest, EachLoginOpensASessionOfItsPersonWithTheirOwnTeamAndBalance) {
    const auto login = [&](const char* uid) {
        GameRequests::SendLogin("udid-1", uid, "hw-1", "ks-1", "1.0", "token-1", "1001", 1000, false);
        return DispatchUntil(16) ? std::string(Data().GetSessionKey()) + " " + Data().GetUserId() : std::string();
    };
    const auto team = [&] {
        GameRequests::SendMyTeam(true);
        return DispatchUntil(13) && Data().GetMyTeam() ? std::string(Data().GetMyTeam()->GetName()) : std::string();
    };
    const auto buy = [&](const char* transaction) {
        GameRequests::SendPurchase(Body((std::string(R"({"transactionID":")") + transaction + R"(","sellid":"1","receipt":"r"})").c_str()));
        return DispatchUntil(62) ? Data().premiumCoins : -1;
    };
    EXPECT_EQ(login("1001"), "gs-1001-1 demo-user-1001");
    EXPECT_EQ(team(), "Zorb United");
    const int32_t before = Data().premiumCoins;
    EXPECT_EQ(login("1201"), "gs-1201-2 demo-user-1201");
    EXPECT_EQ(team(), "Kim Rovers");
    EXPECT_EQ(buy("t-kim"), before + 100);
    EXPECT_EQ(login("1101"), "gs-1101-3 demo-user-1101");
    EXPECT_EQ(team(), "Club 1101");
    EXPECT_EQ(Data().premiumCoins, before);
    // Ann again: a session of its own, her balance untouched by Kim's purchase.
    EXPECT_EQ(login("1001"), "gs-1001-4 demo-user-1001");
    EXPECT_EQ(Data().premiumCoins, before);
    EXPECT_TRUE(mErrors.empty());

    // The answer lines: the first login opened Ann's session and her team rode on it; Kim's purchase
    // rode on hers.
    const std::string log = NetTest::ReadText(mDir / "requests.log");
    const struct {
        const char* mStart;
        const char* mSession;
    } lines[] = {
        {"ANSWER 200 GET /tq/games/zorbmarquee/users?udid=udid-1&sid=1001&", " opens gs-1001-1"},
        {"ANSWER 200 GET /tq/games/zorbmarquee/action/myteam/teams/", " on gs-1001-1"},
        {"ANSWER 200 POST /tq/games/zorbmarquee/premium?requestid=", " on gs-1201-2"},
    };
    for (const auto& line : lines) {
        const size_t at = log.find(line.mStart);
        ASSERT_NE(at, std::string::npos) << line.mStart << "\n" << log;
        const std::string whole = log.substr(at, log.find('\n', at) - at);
        // A path holds no space: what follows the path is the session.
        EXPECT_EQ(whole.substr(whole.find(' ', whole.find(" /") + 1)), line.mSession) << whole;
    }
}

}  // namespace demo_game_fixtures
}  // namespace

// The fake servers' refusals on the wire: a route refused by configuration (--refuse PATH=ANSWER)
// answers each kind as its server's protocol writes a "no" (an HTTP error, a game error status
// with its message or a 401 inside a 200, a refusal by result code, a body that is not JSON), and a
// run's control file refuses or holds just the request it names, once, telling which it met.
// Every other request keeps its route's answer and its log line.
namespace {
namespace fake_server_refusals {

namespace Fdn = QZ::Platform::Foundation;

struct Answer {
    int mStatus = 0;
    std::string mBody;
    double mSeconds = 0;
};

// One plain HTTP/1.1 exchange on a connection of its own, read to its end.
Answer Exchange(int port, const std::string& method, const std::string& target, const std::string& body = "") {
    Answer answer;
    const auto started = std::chrono::steady_clock::now();
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) close(fd);
        return answer;
    }
    const std::string request = method + " " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n" +
                                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    if (send(fd, request.data(), request.size(), 0) != ssize_t(request.size())) {
        close(fd);
        return answer;
    }
    std::string whole;
    char buffer[4096];
    for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;) whole.append(buffer, size_t(got));
    close(fd);
    answer.mSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (whole.rfind("HTTP/1.1 ", 0) != 0) return answer;
    answer.mStatus = std::stoi(whole.substr(9, 3));
    const size_t end = whole.find("\r\n\r\n");
    if (end != std::string::npos) answer.mBody = whole.substr(end + 4);
    return answer;
}

// The JSON member at a path of names, as text ("" when the body is not JSON or lacks it).
std::string Member(const std::string& body, std::initializer_list<const char*> path) {
    const auto parsed = Fdn::ValueFromJson(body);
    if (!parsed.Ok()) return "";
    Fdn::Value value = parsed.value;
    for (const char* name : path) {
        if (!value.IsDictionary()) return "";
        const Fdn::Value next = value[name];
        value = next;
    }
    return value.IsNull() ? "" : value.Describe();
}

bool IsJson(const std::string& body) { return Fdn::ValueFromJson(body).Ok(); }

std::vector<std::string> Lines(const std::string& path, const std::string& prefix) {
    std::vector<std::string> lines;
    const std::string text = NetTest::ReadText(path);
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (text.compare(at, prefix.size(), prefix) == 0) lines.push_back(text.substr(at, end - at));
    }
    return lines;
}

constexpr char kPremium[] = "/tq/games/zorbmarquee/premium";
constexpr char kLeagues[] = "/tq/games/zorbmarquee/leagues/";

TEST(FakeServerRefusals, TheGameServerRefusesEachKindAsTheGameProtocolWritesIt) {
    QZTest::TempDir dir;
    QZTest::GameServerPeer server(
        dir, "", "",
        {"--routes", QZTest::ToolPath("demobundle/game_routes.json"), "--fixtures", QZ_TEST_DATA_DIR "/game", "--refuse",
         std::string(kPremium) + "=800", "--refuse", "/tq/games/zorbmarquee/dailyreward?use=*=401", "--refuse",
         "/tq/games/zorbmarquee/training/=403", "--refuse", "/tq/games/zorbmarquee/action/get/objectives=unreadable",
         "--refuse", "/tq/games/zorbmarquee/storeload=nokeys", "--refuse",
         "/tq/games/zorbmarquee/action/get/roulette=502:{\"ServerResponse\":{\"status\":502}}"});
    ASSERT_NE(server.Port(), 0);
    struct Case {
        const char* mMethod;
        const char* mTarget;
        int mHttp;
        const char* mStatus;   // the body's ServerResponse status, "" when the body is not JSON
        const char* mMessage;  // its message
    } cases[] = {
        {"POST", kPremium, 200, "800", "Refused by the server"},
        {"GET", "/tq/games/zorbmarquee/dailyreward?use=1&requestid=5", 200, "401", ""},
        {"GET", "/tq/games/zorbmarquee/training/", 403, "403", "Refused by the server"},
        {"GET", "/tq/games/zorbmarquee/action/get/objectives", 200, "", ""},
        {"GET", "/tq/games/zorbmarquee/storeload", 200, "0", ""},
        {"GET", "/tq/games/zorbmarquee/action/get/roulette", 502, "502", ""},
    };
    for (const Case& c : cases) {
        const Answer answer = Exchange(server.Port(), c.mMethod, c.mTarget, "{\"transactionID\":\"t-1\"}");
        EXPECT_EQ(answer.mStatus, c.mHttp) << c.mTarget;
        EXPECT_EQ(IsJson(answer.mBody), *c.mStatus != '\0') << c.mTarget << ": " << answer.mBody;
        EXPECT_EQ(Member(answer.mBody, {"ServerResponse", "status"}), c.mStatus) << c.mTarget;
        EXPECT_EQ(Member(answer.mBody, {"ServerResponse", "message"}), c.mMessage) << c.mTarget;
        // A refusal names no transaction, as a credit does.
        EXPECT_EQ(Member(answer.mBody, {"ServerResponse", "transactionID"}), "") << c.mTarget;
    }
    // A path refused only with the query its rule names, and a path of no rule, keep their routes.
    const Answer other = Exchange(server.Port(), "GET", "/tq/games/zorbmarquee/dailyreward?double=1");
    EXPECT_EQ(other.mStatus, 200);
    EXPECT_EQ(Member(other.mBody, {"ServerResponse", "status"}), "0") << other.mBody;
    EXPECT_EQ(Exchange(server.Port(), "GET", kLeagues).mStatus, 200);
    const auto answers = Lines(dir / "requests.log", "ANSWER ");
    ASSERT_EQ(answers.size(), std::size(cases) + 2);
    EXPECT_EQ(answers[0], std::string("ANSWER 200 POST ") + kPremium);
    EXPECT_EQ(answers[2], "ANSWER 403 GET /tq/games/zorbmarquee/training/");
    EXPECT_EQ(answers[5], "ANSWER 502 GET /tq/games/zorbmarquee/action/get/roulette");
}

TEST(FakeServerRefusals, AControlFileRefusesOrHoldsOnlyTheRequestItNamesAndOnce) {
    QZTest::TempDir dir;
    const std::string control = dir / "game.control";
    // The server's 3rd request whatever it is, the 2nd premium request once the entry is read, and
    // the next leagues request held a second; an entry of no known kind refuses nothing.
    ASSERT_TRUE(QZTest::WriteFileText(control, R"([{"id": "third", "at": 3, "refuse": "unreadable"},
        {"id": "credit", "path": "/tq/games/zorbmarquee/premium", "nth": 2, "refuse": "nokeys"},
        {"id": "slow", "path": "/tq/games/zorbmarquee/leagues/", "hold": 1},
        {"id": "odd", "path": "/tq/games/zorbmarquee/dailyreward/", "refuse": "teapot"}])"));
    QZTest::GameServerPeer server(dir, "", "",
                                  {"--routes", QZTest::ToolPath("demobundle/game_routes.json"), "--fixtures",
                                   QZ_TEST_DATA_DIR "/game", "--control", control});
    ASSERT_NE(server.Port(), 0);
    const std::string credit = R"({"transactionID":"t-1","sellid":"1","receipt":"r"})";
    struct Case {
        const char* mMethod;
        const char* mTarget;
        const char* mStatus;  // the body's ServerResponse status, "" when it is not JSON
        bool mCredited;       // the answer names the transaction
        bool mHeld;
    } cases[] = {
        {"POST", kPremium, "0", true, false},         // 1st premium: its route
        {"GET", "/tq/games/zorbmarquee/dailyreward/", "0", false, false},
        {"GET", kLeagues, "", false, false},          // the 3rd request: unreadable, not held (one entry a request)
        {"POST", kPremium, "0", false, false},        // 2nd premium: status 0 without the transaction
        {"POST", kPremium, "0", true, false},         // each entry acts once
        {"GET", kLeagues, "0", false, true},          // held, then its route
        {"GET", kLeagues, "0", false, false},
    };
    for (const Case& c : cases) {
        const Answer answer = Exchange(server.Port(), c.mMethod, c.mTarget, credit);
        EXPECT_EQ(answer.mStatus, 200) << c.mTarget;
        EXPECT_EQ(Member(answer.mBody, {"ServerResponse", "status"}), c.mStatus) << c.mTarget << ": " << answer.mBody;
        EXPECT_EQ(Member(answer.mBody, {"ServerResponse", "transactionID"}) == "t-1", c.mCredited) << c.mTarget;
        if (c.mHeld) {
            EXPECT_GE(answer.mSeconds, 0.9) << c.mTarget;
        }
    }
    // In the order they acted: the entry of no known kind at the first request for its path.
    const auto done = Lines(control + ".done", "{");
    ASSERT_EQ(done.size(), 4u) << NetTest::ReadText(control + ".done");
    const struct {
        const char* mId;
        const char* mNumber;
        const char* mRefuse;
    } acted[] = {{"odd", "2", ""}, {"third", "3", "unreadable"}, {"credit", "4", "nokeys"}, {"slow", "6", ""}};
    for (size_t i = 0; i < done.size(); ++i) {
        EXPECT_EQ(Member(done[i], {"id"}), acted[i].mId) << done[i];
        EXPECT_EQ(Member(done[i], {"number"}), acted[i].mNumber) << done[i];
        EXPECT_EQ(Member(done[i], {"refuse"}), acted[i].mRefuse) << done[i];
    }
    EXPECT_NE(Member(done[0], {"error"}), "");
    EXPECT_EQ(Member(done[2], {"request"}), std::string("POST ") + kPremium);
    EXPECT_EQ(Member(done[3], {"held"}), "1");
}

// tools/fake_social_server.py over plain HTTP with the routes file and options given.
int StartSocial(NetTest::Process& process, const QZTest::TempDir& dir, const std::string& name,
                const std::vector<std::string>& options) {
    std::vector<std::string> argv = {QZTest::Python(), QZTest::ToolPath("fake_social_server.py"), "serve", "--routes",
                                     dir / "routes.json", "--log", dir / (name + ".log"), "--port-file", dir / (name + ".port")};
    argv.insert(argv.end(), options.begin(), options.end());
    if (!process.Start(argv, dir / (name + ".err"))) return 0;
    return NetTest::WaitForPortFile(dir / (name + ".port"), process);
}

TEST(FakeServerRefusals, TheSocialServerRefusesEachKindAndKeepsItsState) {
    QZTest::TempDir dir;
    // A route that counts: each request it answers takes the next number of the server's state.
    ASSERT_TRUE(QZTest::WriteFileText(dir / "routes.json", R"({"routes": [
        {"path": "/count", "next": {"n": 1}, "fill": true, "headers": {"Content-Type": "application/json"},
         "body": "{\"resultCode\": 0, \"n\": \"{{n}}\"}"}]})"));
    NetTest::Process ruled;
    const int rules = StartSocial(ruled, dir, "ruled", {"--refuse", "/count=403", "--refuse", "/other*=404", "--refuse",
                                                          "/third=unreadable", "--refuse", "/fourth=code"});
    ASSERT_NE(rules, 0);
    struct Case {
        const char* mTarget;
        int mHttp;
        const char* mCode;  // resultCode, "" when the body is not JSON
    } cases[] = {
        {"/count", 403, "-1"}, {"/other/x?y=1", 404, "-1"}, {"/third", 200, ""}, {"/fourth", 200, "-2"},
    };
    for (const Case& c : cases) {
        const Answer answer = Exchange(rules, "GET", c.mTarget);
        EXPECT_EQ(answer.mStatus, c.mHttp) << c.mTarget;
        EXPECT_EQ(IsJson(answer.mBody), *c.mCode != '\0') << c.mTarget << ": " << answer.mBody;
        EXPECT_EQ(Member(answer.mBody, {"resultCode"}), c.mCode) << c.mTarget << ": " << answer.mBody;
        if (*c.mCode) {
            EXPECT_EQ(Member(answer.mBody, {"userMessage"}), "Refused by the server") << c.mTarget;
        }
    }
    EXPECT_EQ(Lines(dir / "ruled.log", "ANSWER ").size(), std::size(cases));

    // The control file's refusals leave the state: the count goes on from the last answered request.
    ASSERT_TRUE(QZTest::WriteFileText(dir / "social.control", R"([{"id": "a", "path": "/count", "nth": 2, "refuse": "code"},
        {"id": "b", "path": "/count", "nth": 3, "refuse": "500"}])"));
    NetTest::Process controlled;
    const int port = StartSocial(controlled, dir, "controlled", {"--control", dir / "social.control"});
    ASSERT_NE(port, 0);
    const char* counts[] = {"1", "", "", "2", "3"};
    const int statuses[] = {200, 200, 500, 200, 200};
    for (size_t i = 0; i < std::size(counts); ++i) {
        const Answer answer = Exchange(port, "GET", "/count");
        EXPECT_EQ(answer.mStatus, statuses[i]) << i;
        EXPECT_EQ(Member(answer.mBody, {"n"}), counts[i]) << i << ": " << answer.mBody;
    }
    EXPECT_EQ(Lines(dir / "controlled.log", "ANSWER 500 GET /count").size(), 1u);
}

}  // namespace fake_server_refusals
}  // namespace
