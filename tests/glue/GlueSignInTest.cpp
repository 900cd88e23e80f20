// The glue's start-up over a real social core against tools/fake_social_server.py
// (tests/data/glue/routes.json): the director names the services, the automatic sign-in runs
// and the game sees a signed-in user it can log in with.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime/NameHash.h"
#include "game/GameData.h"
#include "game/IAppGlue.h"
#include "game/screens/PlatformEvents.h"
#include "game/screens/ScreensContext.h"
#include "game/screens/glue/GlueContext.h"
#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "social/core/SocialContext.h"
#include "tests/social/support/InfoPlist.h"
#include "tests/support/SocialServer.h"
#include "tests/support/TestSupport.h"

namespace {

using QZ::Glue::GlueContext;
using QZ::Platform::RunLoop;
using QZ::Platform::Foundation::FoundationContext;
using QZ::Platform::Foundation::FoundationPaths;
using QZ::Social::SocialContext;

class GlueSignInTest : public CertScriptTest<QZTest::kSocialCertScript> {
protected:
    void SetUp() override {
        ASSERT_TRUE(sMade);
        mServer.emplace(mDir, *sDir / "local.pem", *sDir / "server.key", mRoutes);
        ASSERT_NE(mServer->Port(), 0);
        // The bundle names the director and the account service's friends and avatar hosts, as in
        // the program; the director's answer names the rest.
        const std::string base = "{\"live\": \"" + mServer->Url("") + "\"}";
        ASSERT_TRUE(QZTest::MakeTrustingBundle(
            mDir / "bundle", *sDir / "root.pem",
            R"({"CFBundleVersion": "1.2.0", "WebSiteURL": "https://zorb.example", "SocialDeployment": {"director": )" + base +
                ", \"friends\": " + base + ", \"avatar\": " + base + "}}"));
        mFoundation = std::make_unique<FoundationContext>(mLoop, FoundationPaths{mDir / "bundle", mDir.Path(), mDir.Path()});
        mFoundation->Log().SetSink([this](const std::string& line) { mLog += line + "\n"; });
        mSocial = std::make_unique<SocialContext>(*mFoundation);
        mGlue = std::make_unique<GlueContext>(*mSocial, *mFoundation);
        mGlue->SetPlatformEventSink([this](PlatformEvent kind, const PlatformEventData&) { mEvents.push_back(int32_t(kind)); });
    }
    void TearDown() override {
        mGlue.reset();
        mSocial.reset();
    }

    QZTest::TempDir mDir;
    // The social server's routes; a suite of its own may give others before SetUp.
    std::string mRoutes = QZ_TEST_DATA_DIR "/glue/routes.json";
    std::optional<QZTest::SocialServer> mServer;
    RunLoop mLoop;
    std::unique_ptr<FoundationContext> mFoundation;
    std::unique_ptr<SocialContext> mSocial;
    std::unique_ptr<GlueContext> mGlue;
    std::vector<int32_t> mEvents;
    std::string mLog;
};

// The start-up alone signs the device's user in: a movie polling IsUserLoggedIn gets past its
// loading screen and sends the game-server login with the account the sign-in gave.
TEST_F(GlueSignInTest, StartUpSignsInThroughTheDirectorsServices) {
    mGlue->AppInitPlatformServices(nullptr, nullptr);
    EXPECT_TRUE(mGlue->AppIsLoginInProgress());
    EXPECT_FALSE(mGlue->AppIsUserLoggedIn());
    ASSERT_TRUE(mLoop.RunUntil([&] { return mGlue->AppIsUserLoggedIn(); }, 30)) << mServer->Log();

    EXPECT_TRUE(mGlue->State().signedInAtLogin);
    EXPECT_FALSE(mGlue->State().socialSignInFailed);
    // The end of the login is the game's own game-server login.
    EXPECT_FALSE(mGlue->AppIsLoginEnded());
    GameAccountInfo account;
    mGlue->AppGetAccountInfo(&account);
    ASSERT_NE(account.mpKeystoneId, nullptr);
    EXPECT_STREQ(account.mpKeystoneId, "5001");
    EXPECT_STREQ(account.mpSocialUserId, "1001");
    EXPECT_STREQ(account.mpAuthToken, "auth-a");
    EXPECT_STREQ(account.mpBundleVersion, "1.2.0");

    // The director first, then the sign-in's requests at the services it named.
    const auto requests = mServer->Logged("REQUEST ");
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].rfind("REQUEST GET /director/api/iphone/getDirectionByBundle?", 0), 0u) << requests[0];
    size_t latest = 0;
    for (const std::string& line : requests) latest += line.find("/user/api/iphone/getLatestUid?") != std::string::npos;
    EXPECT_GE(latest, 1u);
    // A first start: platform event 17 once.
    EXPECT_EQ(std::count(mEvents.begin(), mEvents.end(), 17), 1);
    // No token reaches the log.
    for (const char* secret : {"enc-a2", "auth-a", "sk-a"}) EXPECT_EQ(mLog.find(secret), std::string::npos) << secret;
}

// The friends who play, from the real core at the server into the game's friends league: two
// friends whose ids share one FNV-1 key stay two, the one who does not play stays out. The
// "friends" reward comes at the third invitation only.
TEST_F(GlueSignInTest, FriendsWhoPlayBecomeTheFriendsLeague) {
    ASSERT_EQ(QZ::NameHash("479599"), QZ::NameHash("662382"));
    GameData game;
    GameData::SetInstance(&game);
    ScreensContext screens;
    ScreensContext::Install(&screens);
    screens.SetGlue(mGlue.get());
    std::vector<std::string> raised;
    mGlue->SetPlatformEventSink([&](PlatformEvent kind, const PlatformEventData& data) {
        const auto* text = std::get_if<std::string>(&data);
        raised.push_back(std::to_string(int(kind)) + (text ? " " + *text : ""));
        // The game's own answers to the rest need its server.
        if (kind == PlatformEvent::kAvatarsReady || kind == PlatformEvent::kFriendRemoved) GameOnPlatformEvent(kind, data);
    });
    mGlue->AppInitPlatformServices(nullptr, nullptr);
    ASSERT_TRUE(mLoop.RunUntil([&] { return mGlue->AppIsUserLoggedIn(); }, 30)) << mServer->Log();
    mGlue->AppRefreshSocialUser();
    mGlue->AppTouchAppUser();
    raised.clear();

    mGlue->AppRefreshFriendList();
    ASSERT_TRUE(mLoop.RunUntil([&] { return !raised.empty() && raised.back() == "15"; }, 30)) << mServer->Log();
    EXPECT_EQ(raised, (std::vector<std::string>{"14", "23 https://cdn.test", "23 https://cdn.test", "15"}));
    EXPECT_TRUE(mGlue->AppAreAvatarsReady());
    ASSERT_NE(game.GetFriendsLeague(), nullptr);
    std::vector<std::string> league;
    for (const auto& [id, record] : game.GetFriendsLeague()->GetFriends())
        league.push_back(id + " " + record->GetName() + " " + record->GetAvatarUrl() + " " + std::to_string(record->GetAvatarVersion()));
    std::sort(league.begin(), league.end());
    EXPECT_EQ(league, (std::vector<std::string>{"479599 Ann /av/a7m.png 7", "662382 Bob /av/a8m.png 8"}));

    raised.clear();
    for (const char* friendId : {"21", "22", "23"}) {
        mSocial->VELD_InviteFriend(friendId, 1, "", {}, {}, 0);
        const size_t before = raised.size();
        ASSERT_TRUE(mLoop.RunUntil([&] { return raised.size() > before && raised.back() == "10"; }, 30)) << mServer->Log();
    }
    EXPECT_EQ(raised, (std::vector<std::string>{"10", "10", "16 friends", "10"}));
    EXPECT_EQ(mGlue->CurrentAppUser()->inviteCounter, 3);

    ScreensContext::Install(nullptr);
    GameData::SetInstance(nullptr);
}

// The achievements' stories of the signed-in user at the server: none before the sign-in; each
// with its template and token; of the completed objectives only the 1st and the 6th.
TEST_F(GlueSignInTest, NewsStoriesReachTheServer) {
    mGlue->AppInitPlatformServices(nullptr, nullptr);
    mGlue->AppPostNewsLevel("11");
    ASSERT_TRUE(mLoop.RunUntil([&] { return mGlue->AppIsUserLoggedIn(); }, 30)) << mServer->Log();
    mGlue->AppRefreshSocialUser();
    mGlue->AppTouchAppUser();
    mGlue->AppPostNewsLevel("12");
    mGlue->AppPostNewsSeasonCup("3");
    mGlue->AppPostNewsLeagueCompletion("Serie B");
    mGlue->AppPostNewsBestPlayerGold("Z\xc3\xa9");
    for (int i = 1; i <= 7; ++i) mGlue->AppPostNewsObjectiveComplete(("Objective " + std::to_string(i)).c_str());
    EXPECT_EQ(mGlue->CurrentAppUser()->objectivesCounter, 7);

    const auto posted = [&] { return mServer->Logged("REQUEST POST /z2e/api/core/postStory").size(); };
    ASSERT_TRUE(mLoop.RunUntil([&] { return posted() >= 6; }, 30)) << mServer->Log();
    mLoop.RunUntil([] { return false; }, 1);  // and no more
    const auto read = QZTest::RunCommand(
        {QZTest::Python(), "-c",
         "import json, sys\n"
         "lines = open(sys.argv[1]).read().split('\\n')\n"
         "for i, line in enumerate(lines):\n"
         "    if not line.startswith('REQUEST POST /z2e/api/core/postStory'): continue\n"
         "    body = next(l for l in lines[i:] if l.startswith('B '))[2:]\n"
         "    s = json.loads(bytes.fromhex(body))\n"
         "    values = ' '.join('%s=%s' % (v['name'], v['value']) for v in s['overrideValues'])\n"
         "    print(s['owner'], s['category'], s['storyTemplateLabel'], values, s['actionLinks'][0]['link'], repr(s['metadata']))",
         mDir / "requests.log"});
    EXPECT_EQ(read.mOutput,
              "1001 nimbus_achievement zizedeveruzedizev_news_level USERNAME=Ann LEVELNUMBER=12 https://zorb.example ''\n"
              "1001 nimbus_achievement zizedeveruzedizev_news_seasoncup USERNAME=Ann SEASONNUMBER=3 https://zorb.example ''\n"
              "1001 nimbus_achievement zizedeveruzedizev_news_leagueCompletion USERNAME=Ann LEAGUENAME=Serie B https://zorb.example ''\n"
              "1001 nimbus_achievement zizedeveruzedizev_news_bestPlayerGold USERNAME=Ann PLAYERNAME=Z\xc3\xa9 https://zorb.example ''\n"
              "1001 nimbus_achievement zizedeveruzedizev_news_objectiveComplete USERNAME=Ann OBJECTIVENAME=Objective 1 https://zorb.example ''\n"
              "1001 nimbus_achievement zizedeveruzedizev_news_objectiveComplete USERNAME=Ann OBJECTIVENAME=Objective 6 https://zorb.example ''\n");
}

// The device's last user changes between two foregrounds (another person signed in on it): the
// automatic sign-in ends with the other identity, and the game, logged in under the first, ends
// its session and logs in again under the new one, once. A foreground that keeps the person
// restarts nothing.
class GlueIdentityTest : public GlueSignInTest {
protected:
    GlueIdentityTest() {
        std::string routes = QZTest::ReadFileText(mRoutes);
        const std::string json = "{\"Content-Type\": \"application/json\"}";
        const auto route = [&](const std::string& path, const std::string& query, const std::string& body,
                               const std::string& more = "") {
            return "{\"path\": \"" + path + "\", \"headers\": " + json + ", \"body\": \"" + body + "\"" +
                   (query.empty() ? "" : ", \"query\": " + query) + more + "},\n";
        };
        const std::string uid = "{\"uid\": \"1002\"}";
        const std::string other =
            "{\"path\": \"/hand/switch\", \"body\": \"\"},\n" +
            route("/user/api/iphone/getLatestUid", "",
                  R"({\"resultCode\":0,\"uid\":\"1002\",\"isAnon\":false,\"byPass\":false})", ", \"after\": \"/hand/switch\"") +
            route("/user/api/iphone/getEncryptedToken", uid, R"({\"resultCode\":0,\"encryptedToken\":\"enc-b\"})") +
            route("/user/api/iphone/authenticateUser", uid,
                  R"({\"resultCode\":0,\"user\":{\"keystoneId\":\"5002\",\"uid\":\"1002\",\"username\":\"bo\",\"displayName\":\"Bo\",\"email\":\"bo@x.test\"},\"encryptedToken\":\"enc-b2\"})") +
            route("/user/api/core/getAuthToken", uid, R"({\"resultCode\":0,\"authToken\":\"auth-b\",\"uid\":\"1002\"})") +
            R"({"path": "/tq/users", "headers": {"Content-Type": "application/xml"}, "body": "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Resources><URI>/users/t-b</URI></Resources>", "query": {"applicationUserId": "1002"}},
{"path": "/tq/users/t-b/token", "headers": {"Content-Type": "application/xml"}, "body": "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Token><sessionKey>sk-b</sessionKey><expirationDate>0:1:00:00</expirationDate></Token>"},
)";
        routes.insert(routes.find('[') + 1, "\n" + other);
        mRoutes = mDir / "routes.json";
        EXPECT_TRUE(QZTest::WriteFileText(mRoutes, routes));
    }
    // The window hidden and shown: the automatic sign-in runs again, to its end.
    void Foreground() {
        const auto answeredTokens = [&] { return mServer->Count(" /user/api/core/getAuthToken\n"); };
        const size_t tokens = answeredTokens();
        mGlue->AppFlushOnBackground();
        mGlue->AppOnBackground();
        mGlue->AppOnForeground();
        ASSERT_TRUE(mLoop.RunUntil(
            [&] {
                return answeredTokens() > tokens &&
                       !mGlue->AppIsLoginInProgress();
            },
            30))
            << mServer->Log();
    }
    // The game's login: the uid and keystone id it names.
    std::string Login() {
        GameAccountInfo account;
        mGlue->AppGetAccountInfo(&account);
        return account.mpKeystoneId ? std::string(account.mpSocialUserId) + "/" + account.mpKeystoneId : std::string("none");
    }
};

TEST_F(GlueIdentityTest, AnotherPersonAtTheForegroundRestartsTheGameUnderThatPerson) {
    mGlue->AppInitPlatformServices(nullptr, nullptr);
    ASSERT_TRUE(mLoop.RunUntil([&] { return mGlue->AppIsUserLoggedIn(); }, 30)) << mServer->Log();
    EXPECT_EQ(Login(), "1001/5001");
    mEvents.clear();

    Foreground();
    if (HasFatalFailure()) return;
    EXPECT_EQ(std::count(mEvents.begin(), mEvents.end(), 8), 0);
    EXPECT_EQ(Login(), "1001/5001");

    const auto switched = QZTest::RunCommand(
        {"curl", "-sf", "--max-time", "30", "--cacert", *sDir / "root.pem", mServer->Url("/hand/switch")});
    ASSERT_EQ(switched.mExitCode, 0) << switched.mOutput;
    Foreground();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(mLoop.RunUntil([&] { return mGlue->AppIsUserLoggedIn(); }, 30)) << mServer->Log();
    EXPECT_EQ(std::count(mEvents.begin(), mEvents.end(), 8), 1);
    EXPECT_EQ(Login(), "1002/5002");
}

}  // namespace
