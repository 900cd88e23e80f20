// The glue's start-up over a real social core against tools/fake_social_server.py
// (tests/data/glue/routes.json): the director names the services, the automatic sign-in runs
// and the game sees a signed-in user it can log in with.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/IAppGlue.h"
#include "game/screens/glue/GlueContext.h"
#include "platform/foundation/FoundationContext.h"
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
        ASSERT_NE(mServer.Port(), 0);
        // Only the director is named by the bundle, as in the program; its answer names the rest.
        ASSERT_TRUE(QZTest::MakeTrustingBundle(mDir / "bundle", *sDir / "root.pem",
                                               R"({"CFBundleVersion": "1.2.0", "WebSiteURL": "https://zorb.example", "SocialDeployment": {"director": {"live": ")" +
                                                   mServer.Url("") + "\"}}}"));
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
    QZTest::SocialServer mServer{mDir, *sDir / "local.pem", *sDir / "server.key", QZ_TEST_DATA_DIR "/glue/routes.json"};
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
    ASSERT_TRUE(mLoop.RunUntil([&] { return mGlue->AppIsUserLoggedIn(); }, 30)) << mServer.Log();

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
    const auto requests = mServer.Logged("REQUEST ");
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

// The achievements' stories of the signed-in user at the server: none before the sign-in; each
// with its template and token; of the completed objectives only the 1st and the 6th.
TEST_F(GlueSignInTest, NewsStoriesReachTheServer) {
    mGlue->AppInitPlatformServices(nullptr, nullptr);
    mGlue->AppPostNewsLevel("11");
    ASSERT_TRUE(mLoop.RunUntil([&] { return mGlue->AppIsUserLoggedIn(); }, 30)) << mServer.Log();
    mGlue->AppRefreshSocialUser();
    mGlue->AppTouchAppUser();
    mGlue->AppPostNewsLevel("12");
    mGlue->AppPostNewsSeasonCup("3");
    mGlue->AppPostNewsLeagueCompletion("Serie B");
    mGlue->AppPostNewsBestPlayerGold("Z\xc3\xa9");
    for (int i = 1; i <= 7; ++i) mGlue->AppPostNewsObjectiveComplete(("Objective " + std::to_string(i)).c_str());
    EXPECT_EQ(mGlue->CurrentAppUser()->objectivesCounter, 7);

    const auto posted = [&] { return mServer.Logged("REQUEST POST /z2e/api/core/postStory").size(); };
    ASSERT_TRUE(mLoop.RunUntil([&] { return posted() >= 6; }, 30)) << mServer.Log();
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

}  // namespace
