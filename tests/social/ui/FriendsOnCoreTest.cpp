// The friends screen on the real core against tools/fake_social_server.py: a name search for a
// user the server knows lists him among the platform's users, and adding him makes one
// invitation request at the server.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "social/data/KAPPA_DataManager.h"
#include "social/data/KAPPA_StringManager.h"
#include "social/ui/KAPPA_FriendsNetworkSelectionTableView.h"
#include "social/ui/KAPPA_FriendsViewController.h"
#include "social/ui/KappaPopups.h"
#include "tests/social/support/CoreOnServer.h"
#include "tests/social/support/KappaScreenHost.h"

namespace {

using namespace QZ::Social;
namespace UI = QZ::Platform::UI;

// Drives the friends screen by its own buttons while a real core talks to a server process. SetUp
// loads the server's routes, starts and signs in the core, then stacks the data broker, the popup
// manager and the screen on top of it. Answers arrive through the event loop, so each test
// presses, runs the loop until the screen's state changes, and only then checks the screen or the
// server's log. TearDown takes the stack down from the top.
class FriendsOnCoreTest : public QZTest::CoreOnServerTest {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp skips the test body, but TearDown still runs, so it has to cope
        // with members that were never made; reset on an empty pointer does.
        ASSERT_TRUE(Serve({QZ_TEST_DATA_DIR "/social/ui/friends_search_routes.json", QZ_TEST_DATA_DIR "/social/friends/routes.json"}));
        // As the director's answer leaves it: a Facebook application id, so the session has its agent.
        auto device = QZTest::KnownDevice("DEV1");
        device->m_FacebookAppId = std::string("900100");
        SocialContext& social = StartCore(device);
        mCore->SignIn(4242, "tok1");
        mBroker = std::make_unique<KAPPA_DataManager>(social, mCore->foundation, mCore->services);
        mCore->application.MakeKeyAndVisible(mHost.window);
        mPopups = std::make_unique<KAPPA_PopupMessageManager>(social, mCore->application, mHost);
        // The third argument is the real SocialContext, where the screen's other tests pass the
        // scriptable core.
        mFriends = std::make_unique<KAPPA_FriendsViewController>(social, mCore->application, social, *mBroker,
                                                                 mPopups.get(), &mHost);
        ASSERT_NE(mFriends->GetView(), nullptr) << mFriends->LoadError();
        mFriends->GetView()->SetFrame(UI::Rect::Make(0, 44, 320, 387));
        mHost.window->AddSubview(mFriends->GetView());
        // No container controller drives the screen here, so its appearing and opening calls are
        // made by hand, in this order.
        mFriends->ViewWillAppear(false);
        mFriends->openingView();
    }
    void TearDown() override {
        // The screen was given the broker and the popup manager, and all of them were built from
        // the core's objects, so the core must go last.
        mFriends.reset();
        mPopups.reset();
        mBroker.reset();
        mCore.reset();
    }

    std::unique_ptr<KAPPA_DataManager> mBroker;
    QZTest::KappaScreenHost mHost{2};
    std::unique_ptr<KAPPA_PopupMessageManager> mPopups;
    std::unique_ptr<KAPPA_FriendsViewController> mFriends;
};

TEST_F(FriendsOnCoreTest, ANameSearchListsThePlatformUserAndAddingHimInvitesOnce) {
    mFriends->rightTabPressed();
    auto* search = static_cast<KAPPA_FriendsNetworkNimbusCell*>(mFriends->mNetworkView->mTableView->CellForRow({0, 0}));
    ASSERT_NE(search, nullptr);
    // Three characters is enough for a search; a text of two is refused before any request is
    // sent.
    search->mSearchTextView->SetText("zed");
    search->searchBtnPressed();
    // The next lines index into the first group, so the wait has to be an ASSERT. On a timeout
    // both logs are printed.
    ASSERT_TRUE(mLoop.RunUntil([&] { return !mFriends->mSearchResults[0].empty(); }, 30)) << mServer->Log() << mLog;
    ASSERT_EQ(mFriends->mSearchResults[0].size(), 1u);
    EXPECT_EQ(mFriends->mSearchResults[0][0]->mKeystoneId, std::optional<std::string>("61"));
    EXPECT_EQ(mServer->Logged("REQUEST GET /user/api/core/searchUserByEmailOrUsername").size(), 1u);

    // Section 1 holds the rows of the first result group, so this row shows the user just checked.
    auto* row = static_cast<KAPPA_FriendAddInviteCell*>(mFriends->mMainTableView->CellForRow({1, 0}));
    ASSERT_NE(row, nullptr);
    row->addInviteBtnPressed();
    // Status 2 is pending. Waiting for it means the invitation has been answered before the log is
    // counted.
    ASSERT_TRUE(mLoop.RunUntil([&] { return mFriends->mSearchResults[0][0]->mFriendStatus == 2; }, 30)) << mServer->Log();
    const auto invites = mServer->Logged("REQUEST GET /friends/inviteFriend");
    ASSERT_EQ(invites.size(), 1u) << mServer->Log();
    EXPECT_NE(invites[0].find("friendId=61"), std::string::npos) << invites[0];
}


// No Facebook client on this platform: Go on the Facebook row, clicked, says so in an error
// popup, whose Dismiss closes it and leaves the list as it was.
TEST_F(FriendsOnCoreTest, FacebooksGoSaysFacebookCannotBeReached) {
    // Without a no-results row on top, the search row is row 0 and Facebook is row 1.
    mFriends->rightTabPressed();
    UI::TableView& list = *mFriends->mNetworkView->mTableView;
    auto* facebook = static_cast<KAPPA_FriendsNetworkCell*>(list.CellForRow({0, 1}));
    ASSERT_NE(facebook, nullptr);
    ASSERT_TRUE(UI::Tap(*facebook->mNetworkBtnView));
    // The popup does not have to be there when the tap returns, so the loop runs until it is.
    ASSERT_TRUE(mLoop.RunUntil([&] { return mPopups->current() != nullptr; }, 30)) << mLog;
    KAPPA_PopupErrorMessageViewController& popup = *mPopups->current();
    auto texts = [&](int32_t n) { return mCore->social.sharedStringManager()->getStringWithKey(n); };
    // The texts are read before Dismiss is tapped, because afterwards there is no current popup.
    EXPECT_EQ(popup.mTitleLblView->Text(), texts(78));
    EXPECT_EQ(popup.mMessageLblView->Text(), texts(407));
    EXPECT_EQ(popup.mButton1View->CurrentTitle(), texts(60));
    ASSERT_TRUE(UI::Tap(*popup.mButton1View));
    EXPECT_EQ(mPopups->current(), nullptr);
    // State 0 means the network list is on show rather than results, which are state 1.
    EXPECT_EQ(mFriends->mSearchState, 0);
    EXPECT_EQ(mFriends->mNetworkView->GetView()->Superview(), mFriends->mContentView.get());
    // A second tap on the same button lands only if the closed popup no longer covers the list.
    EXPECT_TRUE(UI::Tap(*facebook->mNetworkBtnView));
}

}  // namespace
