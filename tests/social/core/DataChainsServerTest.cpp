// The profile, avatar, report, feed, story, games and message chains end to end against tools/fake_social_server.py
// (tests/data/social/chains/routes.json) over TLS: the requests as the server logged them and the
// one event each chain ends with.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "social/core/Banner.h"
#include "social/core/ChainedRequestManager.h"
#include "social/core/CoreController.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/GameInfo.h"
#include "social/core/KappaAccount.h"
#include "social/core/SocialContext.h"
#include "social/data/QZMTX_KAPPAData.h"
#include "social/data/SocialUser.h"
#include "tests/social/support/InfoPlist.h"
#include "tests/social/support/ShowValue.h"
#include "tests/support/SocialServer.h"

namespace {

using namespace QZ::Social;
using QZ::Platform::RunLoop;
using QZ::Platform::Foundation::Array;
using QZ::Platform::Foundation::Dictionary;
using QZ::Platform::Foundation::FoundationContext;
using QZ::Platform::Foundation::Value;
using QZTest::Show;
using QZTest::SocialServer;

// Gives each test its own directory, server, loop and signed-in social context. The game event
// callback stores what it hears in mHeard as text, Await takes an event out by its request id, and
// Logged looks at the same exchange from the server's side.
class DataChainsServerTest : public CertScriptTest<QZTest::kSocialCertScript> {
protected:
    void SetUp() override {
        // Without the certificates or a listening port no chain could finish, so set-up stops
        // here.
        ASSERT_TRUE(sMade);
        ASSERT_NE(mServer.Port(), 0);
        const std::string base = mServer.Url("");
        // The friends and avatar addresses reach the code through the bundle's property list,
        // which must be written before the FoundationContext is built on that directory. The other
        // services get the same address directly, further down.
        ASSERT_TRUE(QZTest::MakeTrustingBundle(mDir / "bundle", *sDir / "root.pem",
                                               "{\"CFBundleVersion\": \"1.2.0\", \"SocialDeployment\": {\"friends\": {\"live\": \"" +
                                                   base + "\"}, \"avatar\": {\"live\": \"" + base + "\"}}}"));
        mFoundation = std::make_unique<FoundationContext>(
            mLoop, QZ::Platform::Foundation::FoundationPaths{mDir / "bundle", mDir.Path(), mDir.Path()});
        mFoundation->Log().SetSink([](const std::string&) {});
        mSocial = std::make_unique<SocialContext>(*mFoundation);
        auto user = std::make_shared<CoreUserInfo>();
        user->m_iHWID = 1234;
        user->m_iAppSellId = 77;
        user->m_QZUID = "u1";
        // The language becomes the first half of the "de_BR" locale that the gallery request is
        // checked for.
        user->m_LangCode = "de";
        mSocial->SetCoreUserInfo(user);
        mSocial->CheckMTXController();
        CoreController& c = mSocial->GetController();
        c.requestsQ.clear();  // the start's director request
        c.mFreeSpace = uint64_t(1) << 30;
        c.mBases.mUser = c.mBases.mZ2e = c.mBases.mCipgl = c.mBases.mDrm = c.mBases.mProduct = base;
        // Each event is kept as "event id data". The request id in the middle is what Await
        // searches by, so events of different requests cannot be confused.
        mSocial->SetGameEventCallback([this](SocialEvent event, int32_t id, const Value& data) {
            mHeard.push_back(std::to_string(int(event)) + " " + std::to_string(id) + " " + Show(data));
        });
        KappaAccount& a = mSocial->GetKappaAccount();
        a.KappaInit();
        a.SetSignedIn(true);
        a.KappaSetAuthToken(std::string("tok1"));
        // The signed-in user's own id, set on both the session and the current user; later checks
        // find it in the avatar mapping and in the visibility path.
        a.Session().mKeystoneId = 4242;
        a.KappaGetCurrentUser()->keystoneId = "4242";
        // User 21 is the only friend, which is why the expected texts show "friend 2" for 21 and
        // "friend 1" for the others.
        Cache().setCachedAllFriendsIds(std::vector<std::string>{"21"});
    }
    QZMTX_KAPPAData& Cache() { return *mSocial->GetKappaData(); }
    // The event heard for the request, as "event data"; "" when none came in time.
    std::string Await(int32_t requestId) {
        std::string found;
        // The condition stores the event as it tests for it, because taking it removes it from
        // mHeard. After 20 seconds without a match the result stays empty and the caller's
        // comparison fails.
        mLoop.RunUntil([&] { return !(found = QZTest::TakeHeard(mHeard, requestId)).empty(); }, 20);
        return found;
    }
    size_t Logged(const std::string& line) const { return mServer.Count(line); }

    // Declaration order matters: the server is built from the directory, the foundation from the
    // loop and the social context from the foundation. Destruction runs the other way, so the
    // context goes before what it refers to.
    QZTest::TempDir mDir;
    SocialServer mServer{mDir, *sDir / "local.pem", *sDir / "server.key", QZ_TEST_DATA_DIR "/social/chains/routes.json"};
    RunLoop mLoop;
    std::unique_ptr<FoundationContext> mFoundation;
    std::unique_ptr<SocialContext> mSocial;
    std::vector<std::string> mHeard;
};

TEST_F(DataChainsServerTest, ProfilesAvatarsReportsAndStories) {
    // User records: the cached one is not asked for, the answer covers all three.
    auto known = std::make_shared<SocialUser>();
    known->keystoneId = "11";
    known->displayname = "Ann";
    Cache().updateBasicUserInfoWithSocialUsers(Array{Value(known)});
    EXPECT_EQ(Await(mSocial->GetUserInfos({"11", "21", "22"}, {})),
              "166 {userInfo: [user(11 Ann nil friend 1), user(21 Dee nil friend 2), user(22 Eve nil friend 1)], resultCode: 0}");
    // The two users missing from the cache are fetched with one request, not one each.
    EXPECT_EQ(Logged("REQUEST POST /user/api/core/getUserInfo"), 1u);

    EXPECT_EQ(Await(mSocial->GetProfilePrivacy()), "179 {privacySetting: 4, resultCode: 0}");
    // A result of 0 from rfind with start 0 means the text begins with this prefix; the rest of
    // the event is left unchecked.
    EXPECT_EQ(Await(mSocial->GetAvatarsByUserIds({"21", "22"})).rfind("108 {userInfo: [", 0), 0u);
    // The avatar answer also fills the cache, so the mapping can be read without another request.
    EXPECT_EQ(Cache().getUserAvatarMapping("21"), 7);

    // The report asks where the reporter is; the gallery's locale then carries that country.
    EXPECT_EQ(Await(mSocial->ReportUser("22", 2, "rude")), "239 {resultCode: 0}");
    EXPECT_EQ(Logged("REQUEST GET /cipgl/api/core/getGeolocationFromRequest"), 1u);
    EXPECT_EQ(Logged("REQUEST POST /user/api/core/reportUser"), 1u);
    EXPECT_EQ(Await(mSocial->GetDefaultAvatarGallery()), "219 {gallery: gallery(5 gallery.name.kappamobile nil)}");
    // The line break in the searched text keeps a longer locale value from matching.
    EXPECT_EQ(Logged("H locale: de_BR\n"), 1u);
    EXPECT_EQ(Await(mSocial->SetUserAvatar(31)), "237 nil");
    // The event carries no data, so the change is checked in the cache, under the signed-in user's
    // id.
    EXPECT_EQ(Cache().getUserAvatarMapping("4242"), 31);

    EXPECT_EQ(Await(mSocial->DeleteStory("n1")), "47 {resultCode: 0}");
    // The second story is refused: failure arrives as a different event, 48 instead of 47, with
    // the error code in its data.
    EXPECT_EQ(Await(mSocial->DeleteStory("n2")), "48 {errorCode: -10004}");
    // A finished chain must leave the manager, whether it succeeded or failed.
    EXPECT_EQ(mSocial->GetChainedRequestManager().ChainCount(), 0u);
}

TEST_F(DataChainsServerTest, ProfilesFeedsGamesAndMessages) {
    // Loads the three users first; the profile events below show their names.
    ASSERT_EQ(Await(mSocial->GetUserInfos({"21", "22", "23"}, {})).rfind("166 ", 0), 0u);
    // Profile and visibility go out together; whichever answers first, the profile follows both.
    EXPECT_EQ(Await(mSocial->GetUserProfile("21")), "241 {userInfo: [user(21 Dee nil friend 2)], resultCode: 0}");
    EXPECT_EQ(Await(mSocial->GetUserProfile("22")), "241 {userInfo: [user(22 Eve nil friend 1)], resultCode: 0}");
    ASSERT_NE(Cache().getUserProfile("21"), nullptr);
    // A refused profile ends the chain; the visibility still answered later reaches nobody.
    EXPECT_EQ(Await(mSocial->GetUserProfile("23")),
              "242 {errorType: , errorField: , errorCode: -20001, errorReason: no profile, errorSeverity: }");
    // Waits until the server has logged the visibility request, so that the silence checked next
    // is not just a request that was never sent.
    mLoop.RunUntil([&] { return Logged("REQUEST GET /friends/user/4242/visibility/friend/23") == 1; }, 5);
    // A condition that is never true keeps the loop running for the full second, giving a stray
    // event time to arrive. mHeard must then be empty, since Await has already removed the
    // expected one.
    mLoop.RunUntil([] { return false; }, 1.0);
    EXPECT_TRUE(mHeard.empty()) << ::testing::PrintToString(mHeard);

    EXPECT_EQ(Await(mSocial->GetUserFeeds(std::string("2021"), std::nullopt, true, 0, 25, std::nullopt)).rfind("42 {", 0), 0u);
    ASSERT_EQ(Cache().getNewsFeeds().size(), 1u);
    EXPECT_EQ(Cache().getNewsFeeds()[0]->m_newsFeedId.value_or(""), "n7");
    // A challenge story and its push; the push's refusal is nobody's business.
    EXPECT_EQ(Await(mSocial->PostChallengeStory(std::string("2021"), std::string("t9"), std::string("push_t"),
                                                std::nullopt, std::nullopt)),
              "97 {resultCode: 0}");
    mLoop.RunUntil([&] { return Logged("REQUEST POST /z2e/api/iphone/sendPushNotificationTemplateByUid") == 1; }, 5);
    mLoop.RunUntil([] { return false; }, 0.5);
    EXPECT_TRUE(mHeard.empty()) << ::testing::PrintToString(mHeard);

    // The same id is passed twice, yet the ownership and game info requests are each logged once,
    // and the game appears under its sell id, 77.
    const std::string owned = Await(mSocial->GetGamesOwned(Array{Value("2021"), Value("2021")}));
    EXPECT_EQ(owned.rfind("175 {gamesData: {77: GameInfo sellId(77) ", 0), 0u) << owned;
    EXPECT_NE(owned.find("userInfo: [user(21 Dee"), std::string::npos) << owned;
    EXPECT_EQ(Logged("REQUEST GET /drm/api/core/getOwnedGamesById"), 1u);
    EXPECT_EQ(Logged("REQUEST POST /product/api/core/getGameInfo"), 1u);

    // The keys are the placeholders in the message text; the cached body must hold their values
    // instead, giving "Welcome Ann to Zorb".
    Dictionary tokens;
    tokens.Set("%DISPLAYNAME%", "Ann");
    tokens.Set("%GAMENAME%", "Zorb");
    ASSERT_EQ(Await(mSocial->GetLogoMessages("nimbus_logo_dynamic", tokens)).rfind("167 ", 0), 0u);
    auto message = Cache().getGlobalLogoMessages().Get("nimbus_logo_dynamic").As<LogoMessage>(LogoMessage::kClassName);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->m_body.value_or(""), "Welcome Ann to Zorb");

    // The event is checked by its prefix, and the message text itself is read from the cache.
    EXPECT_EQ(Await(mSocial->GetNimbusDisabledMessage()).rfind("291 {resultCode: 0, registrationMessagesData: [", 0), 0u);
    ASSERT_NE(Cache().getNimbusDisabledMessage(), nullptr);
    EXPECT_EQ(Cache().getNimbusDisabledMessage()->m_message.value_or(""), "Back soon");
    EXPECT_EQ(mSocial->GetChainedRequestManager().ChainCount(), 0u);
}

}  // namespace
