// The profile screens on the real core against tools/fake_social_server.py: the fixture account's
// own profile shows the games it owns, installed ones first; a fixture user's profile loads with
// its banner, and blocking him from the expanded row reaches the server once.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "social/core/CoreController.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/SocialContext.h"
#include "social/data/KAPPA_StringManager.h"
#include "social/ui/KAPPA_ProfileViewController.h"
#include "tests/social/support/CoreOnServer.h"
#include "tests/social/support/KappaScreenHost.h"

namespace {

using namespace QZ::Social;
namespace Fdn = QZ::Platform::Foundation;
namespace UI = QZ::Platform::UI;

// Records each friends route as text, so a test can tell a forced visit ("friends forced") from a
// plain one ("friends") after the fact.
struct ProfileOnCoreHost final : QZTest::KappaScreenHost {
    ProfileOnCoreHost() : KappaScreenHost(4) {}
    void goToFriendsWithForceToMyFriends(bool force) override { calls.push_back(force ? "friends forced" : "friends"); }
};

class ProfileOnCoreTest : public QZTest::CoreOnServerTest {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body, yet TearDown still runs, so its resets must
        // cope with members that were never created.
        ASSERT_TRUE(Serve({QZ_TEST_DATA_DIR "/social/ui/profile_routes.json"}));
        auto user = std::make_shared<CoreUserInfo>();
        user->m_iHWID = 1234;
        user->m_iAppSellId = 77;
        user->m_QZUID = "3101";
        mSocial = &StartCore(user);
        // The product base has to point at the fake server before the sign-in, so that requests
        // built on it from then on stay local.
        mSocial->GetController().mBases.mProduct = mServer->Url("");
        mCore->SignIn(6101, "auth-n");
        mBroker = std::make_unique<KAPPA_DataManager>(*mSocial, mCore->foundation, mCore->services);
        mCore->application.MakeKeyAndVisible(mHost.window);
        mPopups = std::make_unique<KAPPA_PopupMessageManager>(*mSocial, mCore->application, mHost);
    }
    void TearDown() override {
        // The screens were built with references to the broker, the popups and the core, so they
        // go first and the core last. Leaving this to the members' own destructors would be too
        // late, as mCore is reset here already.
        mScreen.reset();
        mOwn.reset();
        mPopups.reset();
        mBroker.reset();
        mCore.reset();
    }
    // As the root opens a profile screen (another user's when one is given).
    template <class Screen>
    Screen& Open(std::unique_ptr<Screen>& screen, std::shared_ptr<SocialUser> user = nullptr) {
        // The caller's slot owns the screen. The returned reference is valid until that slot is
        // reset or opened again.
        screen = std::make_unique<Screen>(*mSocial, mCore->application, *mSocial, *mBroker, mPopups.get(), &mHost);
        EXPECT_NE(screen->GetView(), nullptr) << screen->LoadError();
        screen->GetView()->SetFrame(UI::Rect::Make(0, 44, 320, 387));
        mHost.window->AddSubview(screen->GetView());
        // The user is set before the screen appears and opens, so both steps already work on him.
        // Without one the screen shows the signed-in account.
        if (user) screen->setMCurrentUser(std::move(user));
        screen->ViewWillAppear(false);
        screen->openingView();
        return *screen;
    }

    // Not owned; set by SetUp from the started core.
    SocialContext* mSocial = nullptr;
    std::unique_ptr<KAPPA_DataManager> mBroker;
    ProfileOnCoreHost mHost;
    std::unique_ptr<KAPPA_PopupMessageManager> mPopups;
    std::unique_ptr<KAPPA_ProfileFriendViewController> mScreen;
    std::unique_ptr<KAPPA_ProfileViewController> mOwn;
};

TEST_F(ProfileOnCoreTest, TheAccountsProfileShowsItsOwnedGames) {
    // The game of sell id 88 is on the device: its scheme opens.
    mCore->application.InstallScheme("qz88");
    KAPPA_ProfileViewController& screen = Open(mOwn);
    ASSERT_TRUE(mLoop.RunUntil([&] { return screen.mGames.has_value(); }, 30)) << mServer->Log() << mLog;
    std::vector<int32_t> sellIds;
    for (const auto& game : *screen.mGames) sellIds.push_back(game->m_sellId);
    // 88 leads because its scheme is installed, 77 and 99 follow as games not on the device, and 1
    // is the more-games entry that the own profile appends.
    EXPECT_EQ(sellIds, (std::vector<int32_t>{88, 77, 99, 1}));
    EXPECT_EQ(mServer->Logged("REQUEST GET /drm/api/core/getOwnedGamesById?").size(), 1u) << mServer->Log();
    // Row 1 is the games row, under the info row. The table has no cell for a row outside its
    // visible part, hence the null check.
    auto* games = static_cast<KAPPA_ProfileGamesCell*>(screen.mMainTableView->CellForRow({0, 1}));
    ASSERT_NE(games, nullptr);
    // The count leaves out the more-games entry, while the tiles include it: 3 games, 4 tiles.
    EXPECT_EQ(games->mNumGames, 3);
    EXPECT_EQ(games->Tiles().size(), 4u);
}

TEST_F(ProfileOnCoreTest, BlockingAFixtureUserReachesTheServerOnce) {
    auto dee = std::make_shared<SocialUser>();
    dee->keystoneId = "21";
    dee->qzmobileUserId = "2021";
    dee->displayname = "Dee";
    // The value 2 marks a friend; it decides which expanded row class the cast below meets.
    dee->is_friend = 2;
    KAPPA_ProfileFriendViewController& screen = Open(mScreen, dee);
    // The profile batch, then another user's banner: the user's rows with the banner below.
    ASSERT_TRUE(mLoop.RunUntil([&] { return screen.mProfileBanner != nullptr; }, 30)) << mServer->Log() << mLog;
    EXPECT_EQ(mServer->Logged("REQUEST GET /z2e/api/core/getBanner?").size(), 1u);
    EXPECT_FALSE(screen.mMainTableView->IsHidden());
    // Info, games and banner; the terms row belongs to the own profile only.
    EXPECT_EQ(screen.mMainTableView->NumberOfRows(0), 3);
    EXPECT_EQ(mPopups->mPopupMessageViewController(), nullptr);
    // The loaded profile must not wipe the name, as the title checked after the block is built
    // from it.
    EXPECT_EQ(screen.mCurrentUser->displayname, std::optional<std::string>("Dee"));

    // The screen opens with the compact row. Switching replaces row 0, so the cell is fetched only
    // afterwards.
    screen.switchLayout();
    auto* row = static_cast<KAPPA_ProfileFriendInfoExpandedCell*>(screen.mMainTableView->CellForRow({0, 0}));
    ASSERT_NE(row, nullptr);
    ASSERT_STREQ(row->ClassName(), KAPPA_ProfileFriendInfoExpandedCell::kClassName);
    // This press only opens the confirmation; the popup's own blockPressed sends the request.
    row->blockPressed();
    ASSERT_NE(row->popupBlockUserViewController, nullptr);
    row->popupBlockUserViewController->blockPressed();
    ASSERT_TRUE(mLoop.RunUntil([&] { return mPopups->current() != nullptr; }, 30)) << mServer->Log() << mLog;
    EXPECT_EQ(mServer->Logged("REQUEST GET /friends/blockUser").size(), 1u) << mServer->Log();
    // The answer says what was done, not the text of its wait.
    EXPECT_EQ(mPopups->current()->getPopupTitle(),
              mSocial->sharedStringManager()->getStringWithKeyAndData(33, "%USERNAME%", std::string("Dee")));
    // The wait popup and the result popup are held separately, so the first must be gone while the
    // second is up.
    EXPECT_EQ(mPopups->mPopupMessageViewController(), nullptr);
    mPopups->current()->button1Pressed();
    EXPECT_EQ(mHost.calls, std::vector<std::string>{"friends forced"});
    // The condition is never true, so the loop runs the full 0.3 seconds and a stray second
    // request would have time to show in the log.
    mLoop.RunUntil([] { return false; }, 0.3);
    EXPECT_EQ(mServer->Logged("REQUEST GET /friends/blockUser").size(), 1u);
}

}  // namespace
