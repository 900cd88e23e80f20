// The social interface on the real core against tools/fake_social_server.py: the context is the
// core of the data broker and the root, makes its own social session, and the root opened during
// the automatic sign-in waits behind its loading popup and then takes its route; a banner, the
// application's pause and the shutdown follow, leaving nothing behind for LeakSanitizer.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "social/core/CoreController.h"
#include "social/core/KappaAccount.h"
#include "social/core/SocialContext.h"
#include "social/data/KAPPA_DataManager.h"
#include "social/data/QZMTX_KAPPAData.h"
#include "social/data/Social_Info.h"
#include "social/ui/KAPPAUIMainViewController.h"
#include "tests/social/support/CoreOnServer.h"
#include "tests/social/support/ShowValue.h"

namespace {

using namespace QZ::Social;
namespace Fdn = QZ::Platform::Foundation;
namespace UI = QZ::Platform::UI;
using Fdn::Value;

class RootOnCoreTest : public QZTest::CoreOnServerTest {
protected:
    void SetUp() override {
        // The sign-in's routes, the messaging service's and the friends service's.
        ASSERT_TRUE(Serve({QZ_TEST_DATA_DIR "/social/signin/routes.json", QZ_TEST_DATA_DIR "/social/promo/routes.json",
                           QZ_TEST_DATA_DIR "/social/ui/root_friends_routes.json"}));
        mSocial = &StartCore(QZTest::KnownDevice("DEV-A"));
        mSocial->SetGameEventCallback([this](SocialEvent event, int32_t id, const Value&) {
            mHeard.push_back(std::to_string(int(event)) + " " + std::to_string(id));
        });
        mBroker = std::make_unique<KAPPA_DataManager>(*mSocial, mCore->foundation, mCore->services);
        mSocial->SetDataManager(mBroker.get());
        InstallKappaUIRoot(*mSocial, *mSocial, *mBroker, mCore->application, mCore->services);
        mCore->application.MakeKeyAndVisible(mGameWindow);
        mSocial->SetNimbusGameWindow(mGameWindow);
    }
    // The root, opened on the news tab while an automatic sign-in runs, once it took its route.
    KAPPAUIMainViewController* OpenDuringSignIn() {
        const int32_t login = mSocial->StartAutoLogin();
        if (!mSocial->IsLoginInProgress() || !mSocial->ShowNimbusUI(1, 1, std::nullopt, true, std::nullopt, 0, 0)) return nullptr;
        auto* root = static_cast<KAPPAUIMainViewController*>(mSocial->GetKappaUIMainViewController());
        if (!root || !root->isKAPPAUIShowing() || !root->mAutoLoggingIn || root->mECurrentScreen != KAPPAUIMainViewController::kNone)
            return nullptr;
        if (!mLoop.RunUntil([&] { return Heard("118 " + std::to_string(login)); }, 30)) return nullptr;
        mLoop.RunUntil([&] { return root->mECurrentScreen != KAPPAUIMainViewController::kNone; }, 10);
        return root;
    }
    void TearDown() override {
        // The broker leaves the core's listeners first; the root goes with the context.
        mBroker.reset();
        mCore.reset();
    }
    bool Heard(const std::string& line) const { return std::find(mHeard.begin(), mHeard.end(), line) != mHeard.end(); }

    SocialContext* mSocial = nullptr;
    std::shared_ptr<UI::Window> mGameWindow = std::make_shared<UI::Window>(UI::Rect::Make(0, 0, 320, 480));
    std::unique_ptr<KAPPA_DataManager> mBroker;
    std::vector<std::string> mHeard;
};

TEST_F(RootOnCoreTest, TheRootOpenedDuringTheAutomaticSignInTakesItsRouteAfterIt) {
    ASSERT_NE(mSocial->GetSocialInfo(), nullptr);  // made by the start
    mSocial->GetKappaData()->setCachedAllFriendsIds(TextList{"1002"});
    KAPPAUIMainViewController* root = OpenDuringSignIn();
    ASSERT_NE(root, nullptr) << mLog;
    // The new account's cache holds no friend ids (the run's earlier ones went with the uid change),
    // so the root lands on adding friends rather than the news.
    EXPECT_FALSE(mSocial->HasCachedFriends());
    ASSERT_EQ(root->mECurrentScreen, KAPPAUIMainViewController::kFriends);
    EXPECT_FALSE(root->isRegUIShowing());
    EXPECT_FALSE(root->mAutoLoggingIn);
    EXPECT_TRUE(mSocial->IsNimbusUserSignedIn());

    // A banner through the broker's listener, then the pause and the module's shutdown.
    std::vector<std::string> brokerEvents;
    const int32_t banner = mSocial->VELD_GetBanners(1, KAPPA_DataManager::kListener);
    ASSERT_TRUE(mLoop.RunUntil([&] { return mServer->Logged("REQUEST GET /z2e/api/core/getBanner").size() == 1; }, 20));
    mLoop.RunUntil([&] { return !mSocial->GetController().HoldsRequestId(banner); }, 20);
    EXPECT_FALSE(Heard("21 " + std::to_string(banner)));  // the broker's, not the game's
    mSocial->PauseCoreMain();
    mSocial->HideNimbusUI();
    EXPECT_FALSE(root->isKAPPAUIShowing());
    EXPECT_EQ(mSocial->ShutdownMTXController(), 1);
}

// Once the friend list is known (fetched earlier in the run), the root opened during a later
// automatic sign-in lands on the news.
TEST_F(RootOnCoreTest, WithFriendsKnownTheRootOpenedDuringTheSignInLandsOnTheNews) {
    const int32_t login = mSocial->StartAutoLogin();
    ASSERT_TRUE(mLoop.RunUntil([&] { return Heard("118 " + std::to_string(login)); }, 30)) << mLog;
    const int32_t friends = mSocial->VELD_GetFriendList(true, kListenerGame);
    ASSERT_TRUE(mLoop.RunUntil([&] { return Heard("103 " + std::to_string(friends)); }, 30)) << mServer->Log();
    ASSERT_TRUE(mSocial->HasCachedFriends());

    KAPPAUIMainViewController* root = OpenDuringSignIn();
    ASSERT_NE(root, nullptr) << mLog;
    EXPECT_EQ(root->mECurrentScreen, KAPPAUIMainViewController::kNews);
    EXPECT_FALSE(root->mAutoLoggingIn);
    mSocial->HideNimbusUI();
    EXPECT_EQ(mSocial->ShutdownMTXController(), 1);
}

}  // namespace
