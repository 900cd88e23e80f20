// The friend profile on the real core against tools/fake_social_server.py: a fixture user's
// profile loads through the core's chains, and blocking him from the expanded row reaches the
// server once; the acknowledgement goes to the friends with the list forced.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/foundation/FoundationContext.h"
#include "platform/services/Services.h"
#include "platform/uikit/Application.h"
#include "social/core/CoreController.h"
#include "social/core/KappaAccount.h"
#include "social/core/SocialContext.h"
#include "social/ui/KAPPA_ProfileViewController.h"
#include "tests/social/support/InfoPlist.h"
#include "tests/social/support/KappaScreenHost.h"
#include "tests/support/SocialServer.h"

namespace {

using namespace QZ::Social;
namespace Fdn = QZ::Platform::Foundation;
namespace UI = QZ::Platform::UI;

struct Host final : QZTest::KappaScreenHost {
    Host() : KappaScreenHost(4) {}
    void goToFriendsWithForceToMyFriends(bool force) override { calls.push_back(force ? "friends forced" : "friends"); }
};

class ProfileOnCoreTest : public CertScriptTest<QZTest::kSocialCertScript> {
protected:
    void SetUp() override {
        ASSERT_TRUE(sMade);
        ASSERT_NE(mServer.Port(), 0);
        // The built bundle's nibs, images and texts, trusting the test authority, the friends
        // service at the fake server.
        const auto copied = QZTest::RunCommand({"cp", "-r", QZ_SOCIAL_BUNDLE_DIR, mDir / "bundle"});
        ASSERT_EQ(copied.mExitCode, 0) << copied.mOutput;
        const auto root = QZTest::ReadFileBytes(*sDir / "root.pem");
        ASSERT_TRUE(QZTest::WriteFileBytes(mDir / "bundle/cert.pem", root.data(), root.size()));
        const std::string base = mServer.Url("");
        QZTest::WriteInfoPlist(mDir / "bundle", "{\"CFBundleVersion\": \"1.2.0\", \"SocialDeployment\": {\"friends\": "
                                                "{\"live\": \"" + base + "\"}, \"avatar\": {\"live\": \"" + base + "\"}}}");

        mFoundation = std::make_unique<Fdn::FoundationContext>(mLoop, Fdn::FoundationPaths{mDir / "bundle", mDir.Path(), mDir.Path()});
        mFoundation->Log().SetSink([this](const std::string& line) { mLog += line + "\n"; });
        mApplication = std::make_unique<UI::Application>(*mFoundation);
        mServices = std::make_unique<QZ::Platform::Services::PlatformServices>(*mFoundation);
        mSocial = std::make_unique<SocialContext>(*mFoundation);
        mSocial->SetApplication(mApplication.get());
        mSocial->SetPlatformServices(mServices.get());
        auto user = std::make_shared<CoreUserInfo>();
        user->m_iHWID = 1234;
        user->m_iAppSellId = 77;
        user->m_QZUID = "3101";
        mSocial->SetCoreUserInfo(user);
        mSocial->CheckMTXController();
        CoreController& c = mSocial->GetController();
        c.requestsQ.clear();  // the start's director request
        c.mBases.mUser = c.mBases.mZ2e = c.mBases.mDrm = c.mBases.mProduct = c.mBases.mCipgl = base;
        // A signed-in account.
        KappaAccount& a = mSocial->GetKappaAccount();
        a.KappaInit();
        a.SetSignedIn(true);
        a.KappaSetAuthToken(std::string("auth-n"));
        a.Session().mKeystoneId = 6101;
        a.KappaGetCurrentUser()->keystoneId = "6101";

        mBroker = std::make_unique<KAPPA_DataManager>(*mSocial, *mFoundation, *mServices);
        mApplication->MakeKeyAndVisible(mHost.window);
        mPopups = std::make_unique<KAPPA_PopupMessageManager>(*mSocial, *mApplication, mHost);
    }
    void TearDown() override {
        mScreen.reset();
        mPopups.reset();
        mBroker.reset();
        mSocial.reset();
    }
    // As the root opens another user's profile.
    KAPPA_ProfileFriendViewController& OpenProfile(std::shared_ptr<SocialUser> user) {
        mScreen = std::make_unique<KAPPA_ProfileFriendViewController>(*mSocial, *mApplication, *mSocial, *mBroker,
                                                                       mPopups.get(), &mHost);
        EXPECT_NE(mScreen->GetView(), nullptr) << mScreen->LoadError();
        mScreen->GetView()->SetFrame(UI::Rect::Make(0, 44, 320, 387));
        mHost.window->AddSubview(mScreen->GetView());
        mScreen->setMCurrentUser(std::move(user));
        mScreen->ViewWillAppear(false);
        mScreen->openingView();
        return *mScreen;
    }

    QZTest::TempDir mDir;
    QZTest::SocialServer mServer{mDir, *sDir / "local.pem", *sDir / "server.key", QZ_TEST_DATA_DIR "/social/ui/profile_routes.json"};
    QZ::Platform::RunLoop mLoop;
    std::unique_ptr<Fdn::FoundationContext> mFoundation;
    std::unique_ptr<UI::Application> mApplication;
    std::unique_ptr<QZ::Platform::Services::PlatformServices> mServices;
    std::unique_ptr<SocialContext> mSocial;
    std::unique_ptr<KAPPA_DataManager> mBroker;
    Host mHost;
    std::unique_ptr<KAPPA_PopupMessageManager> mPopups;
    std::unique_ptr<KAPPA_ProfileFriendViewController> mScreen;
    std::string mLog;
};

TEST_F(ProfileOnCoreTest, BlockingAFixtureUserReachesTheServerOnce) {
    auto dee = std::make_shared<SocialUser>();
    dee->keystoneId = "21";
    dee->qzmobileUserId = "2021";
    dee->displayname = "Dee";
    dee->is_friend = 2;
    KAPPA_ProfileFriendViewController& screen = OpenProfile(dee);
    // The profile batch, then another user's banner: the user's rows with the banner below.
    ASSERT_TRUE(mLoop.RunUntil([&] { return screen.mProfileBanner != nullptr; }, 30)) << mServer.Log() << mLog;
    EXPECT_EQ(mServer.Logged("REQUEST GET /z2e/api/core/getBanner?").size(), 1u);
    EXPECT_FALSE(screen.mMainTableView->IsHidden());
    EXPECT_EQ(screen.mMainTableView->NumberOfRows(0), 3);
    EXPECT_EQ(mPopups->mPopupMessageViewController(), nullptr);
    EXPECT_EQ(screen.mCurrentUser->displayname, std::optional<std::string>("Dee"));

    screen.switchLayout();
    auto* row = static_cast<KAPPA_ProfileFriendInfoExpandedCell*>(screen.mMainTableView->CellForRow({0, 0}));
    ASSERT_NE(row, nullptr);
    ASSERT_STREQ(row->ClassName(), KAPPA_ProfileFriendInfoExpandedCell::kClassName);
    row->blockPressed();
    ASSERT_NE(row->popupBlockUserViewController, nullptr);
    row->popupBlockUserViewController->blockPressed();
    ASSERT_TRUE(mLoop.RunUntil([&] { return mPopups->current() != nullptr; }, 30)) << mServer.Log() << mLog;
    EXPECT_EQ(mServer.Logged("REQUEST GET /friends/blockUser").size(), 1u) << mServer.Log();
    EXPECT_EQ(mPopups->current()->getPopupTitle(), mSocial->sharedStringManager()->getStringWithKey(403));
    mPopups->current()->button1Pressed();
    EXPECT_EQ(mHost.calls, std::vector<std::string>{"friends forced"});
    mLoop.RunUntil([] { return false; }, 0.3);
    EXPECT_EQ(mServer.Logged("REQUEST GET /friends/blockUser").size(), 1u);
}

}  // namespace
