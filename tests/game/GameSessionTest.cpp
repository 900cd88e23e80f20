// The game session against tools/fake_game_server.py over TLS (session headers travel only over
// TLS to the game server's host), with the UI and glue recorders and an injected clock.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/io/Volume.h"
#include "framework/locale/Localization.h"
#include "game/GameConstants.h"
#include "game/GameData.h"
#include "game/GameRequests.h"
#include "game/GameSession.h"
#include "game/LoadedRequestRegistry.h"
#include "game/ResponseDispatcher.h"
#include "net/game/DownloadTracker.h"
#include "net/game/GameServices.h"
#include "net/game/HttpMgr.h"
#include "net/game/HttpRequest.h"
#include "net/game/ServerRequestManager.h"
#include "tests/game/support/SessionServerTest.h"

namespace {

// The constants request as the server sees it, query included. Tests compare it whole and also
// register it under this text, so a change to the path or version has to be made here too.
const char kConstantsPath[] = "/tq/games/zorbmarquee/action/static/constants?ver=1.0";

// Free bytes reported to the session. It lives outside the fixture so that the query lambda can
// read it without a capture, and a test may change it between frames.
uint64_t gFreeSpace = 0;

class GameSessionTest : public QZTest::SessionServerTest {
protected:
    void SetUp() override {
        // The query and the disk flag are in place before the base set-up runs, so whatever that
        // starts reads this test's values.
        gFreeSpace = 0;
        GameServices::SetFreeSpaceQuery([] { return gFreeSpace; });
        GameServices::SetDiskOk(true);
        QZTest::SessionServerTest::SetUp();
        // A fatal assertion in the base set-up only leaves that function; going on would use a
        // server that may not exist.
        if (HasFatalFailure()) return;
        mBase = mServer->Base();
        // Signed out until a test signs in.
        GameData* data = GameData::GetInstance();
        data->SetLoggedIn(false);
        data->SetSessionKey(nullptr);
        data->SetUserId("");
    }
    void TearDown() override {
        // The base tears down first, while the free-space query can still be asked. The query and
        // the flag are static state that outlives the fixture, so both are then put back for later
        // tests.
        QZTest::SessionServerTest::TearDown();
        GameServices::SetFreeSpaceQuery(nullptr);
        GameServices::SetDiskOk(true);
    }
    // Writes the signed-in state straight into the game data, so no login request reaches the
    // server and upsets a test's request count.
    void LogIn() {
        GameData* data = GameData::GetInstance();
        data->SetUserId("u1");
        data->SetSessionKey("key-1");
        data->SetLoggedIn(true);
    }

    // The fake server's base address. Tests give it to the glue, from which the session learns its
    // server, and to the HTTP manager to name the server to hold back.
    std::string mBase;
};

TEST_F(GameSessionTest, StartCreatesTheGameAndReleaseDestroysIt) {
    EXPECT_EQ(GameSession::Peek(), mpSession);
    ASSERT_NE(GameData::GetInstance(), nullptr);
    ASSERT_NE(GameConstants::GetInstance(), nullptr);
    EXPECT_EQ(GameConstants::GetInstance()->mMatchCreditLimit, -1);
    ASSERT_NE(mpSession->GetSoundEngine(), nullptr);
    EXPECT_EQ(GameServices::GetSession(), GameData::GetInstance());
    EXPECT_EQ(mpSession->GetSoundId("sound2.wav"), mpSession->GetSoundId("sound2.wav"));
    EXPECT_NE(mpSession->GetSoundId("sound2.wav"), mpSession->GetSoundId("sound3.wav"));
    mpSession->ReleaseGame();
    EXPECT_EQ(GameData::GetInstance(), nullptr);
    EXPECT_EQ(GameConstants::GetInstance(), nullptr);
    // The network services' session pointer has to go with the game data; left set, it would point
    // to a destroyed object.
    EXPECT_EQ(GameServices::GetSession(), nullptr);
}

TEST_F(GameSessionTest, LongFramesReachTheUiAs33Ms) {
    // The limit lies between 1999 and 2000: 1999 passes unchanged, while 2000 reaches the UI as
    // 33. The total still adds the true lengths, 6539 ms.
    for (int32_t ms : {40, 2500, 1999, 2000}) mpSession->Update(ms);
    EXPECT_EQ(mUi.mUpdates, (std::vector<int32_t>{40, 33, 1999, 33}));
    EXPECT_EQ(mpSession->mTotalElapsed, 40 + 2500 + 1999 + 2000);
    // The frame rate of the first window of just over a second: 2 frames in 2540 ms.
    EXPECT_EQ(mpSession->mFrameRate, 0);
    EXPECT_EQ(std::vector<std::string>(mUi.mFrames.begin(), mUi.mFrames.begin() + 4),
              (std::vector<std::string>{"BeginFrame()", "ResetDrawStatistics()", "Update(40)", "EndFrame()"}));
}

TEST_F(GameSessionTest, MatchCreditsCountDownOnlyBelowTheLimit) {
    GameData* data = GameData::GetInstance();
    data->msToNextCredit = 5000;
    data->matchCredits = 3;
    mpSession->Update(100);  // no constants yet: the limit is -1
    EXPECT_EQ(data->msToNextCredit, 5000);
    GameConstants::GetInstance()->mMatchCreditLimit = 4;
    mpSession->Update(100);
    EXPECT_EQ(data->msToNextCredit, 4900);
    // At the limit the countdown stops but keeps the 4900 ms it had reached.
    data->matchCredits = 4;
    mpSession->Update(100);
    EXPECT_EQ(data->msToNextCredit, 4900);
}

TEST_F(GameSessionTest, FriendsLeagueAndRouletteCountDown) {
    GameData* data = GameData::GetInstance();
    data->SetFriendsLeague(std::make_unique<FriendsLeague>());
    data->GetFriendsLeague()->SetSecondsToReset(2);
    data->SetRoulette(std::make_unique<RouletteData>());
    data->GetRoulette()->SetSecondsToReset(3);
    // The seconds read are rounded down: 2 s less 1500 ms leaves 500 ms, read as 0, and 3 s leaves
    // 1500 ms, read as 1.
    mpSession->Update(1500);
    EXPECT_EQ(data->GetFriendsLeague()->GetSecondsToReset(), 0);
    EXPECT_EQ(data->GetRoulette()->GetSecondsToReset(), 1);
    mpSession->Update(1500);
    EXPECT_EQ(data->GetRoulette()->GetSecondsToReset(), 0);
}

TEST_F(GameSessionTest, ConstantsGoOnceAfterTheGlueKnowsTheServer) {
    for (int i = 0; i < 3; ++i) mpSession->Update(10);
    EXPECT_FALSE(mpSession->mbConstantsRequested);
    mGlue.mTempestServer = mBase;
    ASSERT_TRUE(FramesUntil([&] { return mServer->Requests().size() == 1; }));
    // Twenty more frames give a repeated request time to arrive, so that comparing the whole list
    // can catch it.
    for (int i = 0; i < 20; ++i) mpSession->Update(10);
    EXPECT_EQ(Paths(), std::vector<std::string>{kConstantsPath});
    EXPECT_EQ(mServer->Requests()[0].Header("tq_session_key"), nullptr);
    EXPECT_STREQ(ServerRequestManager::Instance()->GetServer(), mBase.c_str());

    // A session whose registry holds the constants path sends nothing.
    GameSession::Destroy();
    // Destroying the session leaves the old pointer dangling, so mpSession must take the new
    // instance before it is used again.
    mpSession = GameSession::GetInstance();
    mpSession->Start();
    LoadedRequestRegistry::GetInstance()->Add(35, kConstantsPath);
    mpSession->Update(10);
    // The flag is set although nothing was sent: it says the request has been dealt with, not that
    // one is on its way.
    EXPECT_TRUE(mpSession->mbConstantsRequested);
    EXPECT_FALSE(HttpMgr::Instance()->IsPending(35, 1));
}

// The network layer knows no localisation: the session that made the HTTP manager hands it the
// localisation's language code, which every request carries ("en" without it).
TEST_F(GameSessionTest, RequestsCarryTheLocalisationsLanguage) {
    struct Host : ILocalizationHost {
        const char* GetDeviceLanguage() override { return "pt"; }
        ICoreAllocator* GetAllocator() override { return nullptr; }
    } host;
    Localization::SetHost(&host);
    mGlue.mTempestServer = mBase;
    const bool sent = FramesUntil([&] { return mServer->Requests().size() == 1; });
    // The host is a local object, so it is taken out before the first ASSERT. A failing ASSERT
    // returns at once and would leave Localization pointing to a dead object; this is why the
    // result waits in a variable.
    Localization::SetHost(nullptr);
    ASSERT_TRUE(sent);
    // The local copy keeps the request alive while the header pointer taken from it is in use.
    const auto requests = mServer->Requests();
    const std::string* language = requests[0].Header("ln");
    ASSERT_NE(language, nullptr);
    EXPECT_EQ(*language, "pt");
}

// Low disk goes to the abort screen only when something that needs room asked, once.
TEST_F(GameSessionTest, LowDiskRaisesOneAbortScreenWhenAsked) {
    gFreeSpace = 1 << 20;
    for (int i = 0; i < 250; ++i) mpSession->Update(100);  // 25 seconds, nobody asks
    EXPECT_EQ(std::count(mUi.mCalls.begin(), mUi.mCalls.end(), "GotoAbortScreen()"), 0);
    // Asking is what makes the difference: the same low space went unreported for 25 seconds, and
    // the screen comes in the frames after this call.
    EXPECT_FALSE(GameSession::HasFreeSpace());
    for (int i = 0; i < 50; ++i) mpSession->Update(100);
    EXPECT_EQ(std::count(mUi.mCalls.begin(), mUi.mCalls.end(), "GotoAbortScreen()"), 1);
    EXPECT_TRUE(GameServices::IsDiskOk());
    gFreeSpace = 100 << 20;
    EXPECT_TRUE(GameSession::HasFreeSpace());
    for (int i = 0; i < 100; ++i) mpSession->Update(100);
    EXPECT_EQ(std::count(mUi.mCalls.begin(), mUi.mCalls.end(), "GotoAbortScreen()"), 1);
}

TEST_F(GameSessionTest, HudRefreshStoreItemsAndLogoMessage) {
    GameData::GetInstance()->hudRefreshRequested = true;
    mpSession->mbStoreRefreshRequested = true;
    mpSession->ResetLogoMessageTimer();
    // The three frames below add up to 9000 + 999 + 1 = 10000 ms, so the message must still stand
    // at 9999 and go at 10000.
    mpSession->Update(9000);
    EXPECT_FALSE(GameData::GetInstance()->hudRefreshRequested);
    EXPECT_EQ(std::count(mUi.mCalls.begin(), mUi.mCalls.end(), "RefreshHud()"), 1);
    EXPECT_EQ(mGlue.mCalls, std::vector<std::string>{"AppRefreshStoreItems()"});
    mpSession->Update(999);
    EXPECT_EQ(mGlue.mCalls.size(), 1u);
    mpSession->Update(1);  // the countdown ends on 0 exactly
    EXPECT_EQ(mGlue.mCalls.back(), "AppDismissNimbusMessage()");
}

TEST_F(GameSessionTest, StartDataGoesOnceInOrderWithTheSession) {
    LogIn();
    // Set beforehand so that the check below can see the start data request clear it.
    GameData::GetInstance()->loginPending = true;
    mpSession->RequestStartData();
    GameData* data = GameData::GetInstance();
    EXPECT_TRUE(data->waitingForScreen);
    EXPECT_FALSE(data->loginPending);
    EXPECT_TRUE(data->startDataRequested);
    // Seven is the constants request plus the six tracked paths; the extra frames that follow
    // would bring out an eighth.
    ASSERT_TRUE(FramesUntil([&] { return mServer->Requests().size() >= 7; }));
    for (int i = 0; i < 20; ++i) mpSession->Update(10);

    // Three connections serve level 1, so the server may see them in another order.
    const std::vector<std::string> paths = Paths();
    ASSERT_EQ(paths.size(), 7u);
    EXPECT_EQ(std::count(paths.begin(), paths.end(), kConstantsPath), 1);
    const char* tracked[] = {
        "/tq/games/zorbmarquee/action/myteam/teams/", "/tq/games/zorbmarquee/dailyreward/",
        "/tq/games/zorbmarquee/action/get/objectives", "/tq/games/zorbmarquee/storeload",
        "/tq/games/zorbmarquee/action/load/staff",     "/tq/games/zorbmarquee/training/",
    };
    for (const char* path : tracked) EXPECT_EQ(std::count(paths.begin(), paths.end(), path), 1) << path;
    for (const auto& request : mServer->Requests()) {
        const bool constants = request.mPath.rfind(kConstantsPath, 0) == 0;
        const std::string* key = request.Header("tq_session_key");
        // The key must be there exactly when the request is not the constants one, which goes
        // without it even when signed in.
        EXPECT_EQ(key != nullptr, !constants) << request.mPath;
        if (key) {
            EXPECT_EQ(*key, "key-1");
        }
    }
}

TEST_F(GameSessionTest, ReloginCases) {
    // The space here and the plus, slash and ampersand in the token need escaping in the query.
    // Unescaped, the ampersand would end the token early; the login path checked below shows each
    // as its percent code.
    mGlue.mAccount.mpSocialUserId = "s 1";
    mGlue.mAccount.mpLastHardwareId = "hw";
    mGlue.mAccount.mpBundleVersion = "1.0";
    mGlue.mAccount.mpAuthToken = "a+b/c&d";
    mGlue.mAccount.mpSellId = "100";
    mGlue.mClockNs = 8.0e15;  // 8000000000 ms: beyond 32 bits
    mpSession->SetUdid("dev-1");

    // A social login running: the re-login waits.
    mGlue.mbLoginInProgress = true;
    mpSession->mbReloginRequested = true;
    mpSession->Update(10);
    // The flag stays set while the social login runs, so a later frame takes the re-login up again
    // without a new request for it.
    EXPECT_TRUE(mpSession->mbReloginRequested);

    // Signed in without a Keystone id: the login screen, no request.
    mGlue.mbLoginInProgress = false;
    mGlue.mbUserLoggedIn = true;
    mpSession->Update(10);
    EXPECT_FALSE(mpSession->mbReloginRequested);
    EXPECT_EQ(mGlue.mCalls, std::vector<std::string>{"AppForceLoginScreen()"});

    // With one: the login request, once while it is in flight, even with the server held back.
    mGlue.mCalls.clear();
    mGlue.mAccount.mpKeystoneId = "k9";
    HttpMgr::Instance()->SuspendServer(mBase.c_str());
    // The direct call sends the login and the flag then asks for another while it is in flight.
    // One user record call and one path on the server show that the second was dropped, and that a
    // login passes a suspended server.
    mpSession->Relogin();
    mpSession->mbReloginRequested = true;
    mpSession->Update(0);
    EXPECT_FALSE(mpSession->mbReloginRequested);
    EXPECT_EQ(mGlue.mCalls, std::vector<std::string>{"AppUpdateAppUserRecord(0)"});
    ASSERT_TRUE(FramesUntil([&] { return mServer->Requests().size() == 1; }));
    for (int i = 0; i < 20; ++i) mpSession->Update(10);
    EXPECT_EQ(Paths(), std::vector<std::string>{"/tq/games/zorbmarquee/users?udid=dev-1&sid=s%201&hid=hw&nid=k9&ver=1.0"
                                                "&token=a%2Bb%2Fc%26d&sellid=100&clienttime=8000000000"});

    // Signed out: every request dropped, the server resumed, a network error.
    mGlue.mbUserLoggedIn = false;
    // With the server suspended, request 77 cannot go out and finish by itself, so its absence
    // below means that the session dropped it.
    HttpMgr::Instance()->SuspendServer(mBase.c_str());
    HttpMgr::Instance()->Get("/tq/games/zorbmarquee/held", 77, ServerRequestManager::Instance(), 1, false, 1, false,
                             nullptr, 0);
    mpSession->mbReloginRequested = true;
    mpSession->Update(10);
    EXPECT_FALSE(mpSession->mbReloginRequested);
    EXPECT_FALSE(HttpMgr::Instance()->IsPending(77, 1));
    EXPECT_EQ(mUi.mCalls.back(), "NetworkError(izmv_client_no_connection,true)");
    // This check suspends the server again, so the next case starts with it held.
    EXPECT_EQ(HttpMgr::Instance()->SuspendServer(mBase.c_str()), 1);  // it was resumed

    // The account is another person's than this session's: no re-login on it, and what the session
    // still had out is dropped (the glue restarts the game for the new person).
    mGlue.mCalls.clear();
    mGlue.mbUserLoggedIn = true;
    HttpMgr::Instance()->SuspendServer(mBase.c_str());
    // The login sent earlier is still in the server's list, so the loop below looks only at
    // requests after this count.
    const size_t sent = mServer->Requests().size();
    HttpMgr::Instance()->Get("/tq/games/zorbmarquee/queued", 78, ServerRequestManager::Instance(), 1, false, 1, false,
                             nullptr, 0);
    mGlue.mAccount.mbOtherSession = true;
    mpSession->mbReloginRequested = true;
    mpSession->Update(10);
    EXPECT_FALSE(mpSession->mbReloginRequested);
    EXPECT_FALSE(HttpMgr::Instance()->IsPending(78, 1));
    EXPECT_FALSE(HttpMgr::Instance()->IsPending(GameSession::kReloginRequest, 1));
    for (int i = 0; i < 20; ++i) mpSession->Update(10);
    const auto requests = mServer->Requests();
    for (size_t i = sent; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].mPath.find("/tq/games/zorbmarquee/users"), std::string::npos) << requests[i].mPath;
    EXPECT_EQ(mGlue.mCalls, std::vector<std::string>{});
    mGlue.mAccount.mbOtherSession = false;
}

// An answer's "Gs_url" may move the game to a host that no longer answers. The session's own
// re-login stays there, but a fresh login (the first, Retry's, a sign-in again) starts at the
// configured server again: otherwise Retry would send the login to the dead host for ever.
TEST_F(GameSessionTest, AFreshLoginGoesBackToTheConfiguredServer) {
    // Nothing is expected to answer here, so a login sent to this host never shows in the fake
    // server's list.
    const std::string dead = "https://localhost:1";
    mpSession->SetHomeServer(mBase.c_str());
    mServer->SetRoutes(R"({"/tq/games/zorbmarquee/action/load/staff":
        {"fixture": "staff.json", "headers": {"Gs_url": ")" + dead + R"("}}})");
    LogIn();
    GameRequests::SendStaff(false);
    HttpRequest* answer = nullptr;
    // Popping takes the answer off the manager's queue, so from here the test has to see to its
    // deletion.
    ASSERT_TRUE(FramesUntil([&] { return (answer = ServerRequestManager::Instance()->PopResponse()) != nullptr; }));
    // A true result leaves the answer with the caller to delete; on false the test must not touch
    // it.
    if (ResponseDispatcher::Dispatch(mpSession, answer)) delete answer;
    ASSERT_EQ(ServerRequestManager::Instance()->GetServer(), dead);

    // The arguments follow the order of the login query, up to the client time. The last one is
    // true for the session's own re-login, which keeps the current server, and false for a fresh
    // login, which goes back to the home server.
    GameRequests::SendLogin("dev-1", "s1", "hw", "k9", "1.0", "t", "100", 1, true);
    EXPECT_EQ(ServerRequestManager::Instance()->GetServer(), dead);
    GameRequests::SendLogin("dev-1", "s1", "hw", "k9", "1.0", "t", "100", 2, false);
    EXPECT_EQ(ServerRequestManager::Instance()->GetServer(), mBase);
    // Two, not three: the staff request and the fresh login. The re-login went to the other host.
    ASSERT_TRUE(FramesUntil([&] { return Paths().size() == 2; }));
    EXPECT_EQ(Paths()[1].rfind("/tq/games/zorbmarquee/users?udid=dev-1&", 0), 0u) << Paths()[1];
}

TEST_F(GameSessionTest, SimulationMessagesFillTheLineOnly) {
    // Group 0 holds a single line, so the message picked is certain; group 1 is empty to reach the
    // error text.
    mpSession->GetSimulationMessageGroups() = {{"#player1# to #player2#, #player1# shoots"}, {}};
    const SimulationPlayer ann{"Ann", "Smith"};
    const SimulationPlayer bob{"", "Brown"};
    // A name that is itself a placeholder: text put in for player 1 must not be scanned again, or
    // Brown would appear in its place.
    const SimulationPlayer tricky{"#player2#", ""};
    EXPECT_EQ(mpSession->GetSimulationMessage(0, &ann, &bob), "Ann to Brown, Ann shoots");
    // A null player is filled in as empty text, which leaves the leading space and the double
    // space. Ann shows the first name being used, and Brown above the last name when the first is
    // empty.
    EXPECT_EQ(mpSession->GetSimulationMessage(0, nullptr, &ann), " to Ann,  shoots");
    EXPECT_EQ(mpSession->GetSimulationMessage(0, &tricky, &bob), "#player2# to Brown, #player2# shoots");
    // An empty group and an index past the last group give the same error text instead of reading
    // out of range.
    EXPECT_EQ(mpSession->GetSimulationMessage(1, &ann, &bob), "GetSimulationMessage() error");
    EXPECT_EQ(mpSession->GetSimulationMessage(7, &ann, &bob), "GetSimulationMessage() error");
    EXPECT_EQ(GameSession::ReplaceFirst("a-b-c", "-", "+"), "a+b-c");
    EXPECT_EQ(GameSession::ReplaceFirst("abc", "x", "+"), "abc");
}

}  // namespace
