// Changes whose answer never came, on the real core against tools/fake_social_server.py with a
// transfer limit shorter than the server's stall: the server makes the change, the screen says
// that its outcome is not known (no "Cannot connect", which reads as "not made") and reads the
// server's state again before it offers the change again.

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

class OutcomeOnCoreTest : public QZTest::CoreOnServerTest {
protected:
    void TearDown() override {
        if (mCore) mCore->foundation.Notifications().RemoveObservers(this);
        mFriends.reset();
        mPopups.reset();
        mBroker.reset();
        mCore.reset();
    }
    std::string Text(int32_t n) { return mCore->social.sharedStringManager()->getStringWithKey(n); }
    // The friends screen in a window over the core, signed in, Zoe found by a search and her
    // row's Add pressed.
    void InviteZoe() {
        SocialContext& social = StartCore(QZTest::KnownDevice("DEV1"));
        social.GetController().dTransferLimit = 1;
        mCore->SignIn(4242, "tok1");
        mBroker = std::make_unique<KAPPA_DataManager>(social, mCore->foundation, mCore->services);
        mCore->application.MakeKeyAndVisible(mHost.window);
        mPopups = std::make_unique<KAPPA_PopupMessageManager>(social, mCore->application, mHost);
        mFriends = std::make_unique<KAPPA_FriendsViewController>(social, mCore->application, social, *mBroker, mPopups.get(), &mHost);
        ASSERT_NE(mFriends->GetView(), nullptr) << mFriends->LoadError();
        mFriends->GetView()->SetFrame(UI::Rect::Make(0, 44, 320, 387));
        mHost.window->AddSubview(mFriends->GetView());
        mFriends->ViewWillAppear(false);
        mFriends->openingView();
        // What the root would show "Cannot connect" for, counted as the root hears it.
        mBroker->notifyServerError();
        mCore->foundation.Notifications().AddObserver(this, KAPPA_DataManager::getNotificationTypeAsString(KAPPA_DataManager::kServerError),
                                                      [this](const QZ::Platform::Foundation::Notification&) { ++mServerErrors; });
        mFriends->rightTabPressed();
        auto* search = static_cast<KAPPA_FriendsNetworkNimbusCell*>(mFriends->mNetworkView->mTableView->CellForRow({0, 0}));
        ASSERT_NE(search, nullptr);
        search->mSearchTextView->SetText("zed");
        search->searchBtnPressed();
        ASSERT_TRUE(mLoop.RunUntil([&] { return !mFriends->mSearchResults[0].empty(); }, 30)) << mServer->Log() << mLog;
        ASSERT_EQ(mFriends->mSearchResults[0][0]->mFriendStatus, 0);
        auto* row = static_cast<KAPPA_FriendAddInviteCell*>(mFriends->mMainTableView->CellForRow({1, 0}));
        ASSERT_NE(row, nullptr);
        row->addInviteBtnPressed();
    }

    std::unique_ptr<KAPPA_DataManager> mBroker;
    QZTest::KappaScreenHost mHost{2};
    std::unique_ptr<KAPPA_PopupMessageManager> mPopups;
    std::unique_ptr<KAPPA_FriendsViewController> mFriends;
    int mServerErrors = 0;
};

// Add on a user found by a search, the server taking the invitation but answering after the
// limit: "No answer" says the change may have been made, with no error mark (not the generic
// "Something went wrong"), and the row shows him pending; the search is asked again once the
// popup is closed, and its answer shows him pending, so Add is not offered again and only one
// invitation reached the server.
TEST_F(OutcomeOnCoreTest, AnInviteWithoutAnAnswerIsNotOfferedAgainOnceTheServerMadeIt) {
    ASSERT_TRUE(Serve({QZ_TEST_DATA_DIR "/social/ui/invite_unanswered_routes.json",
                       QZ_TEST_DATA_DIR "/social/ui/friends_search_routes.json", QZ_TEST_DATA_DIR "/social/friends/routes.json"}));
    InviteZoe();
    if (HasFatalFailure()) return;

    ASSERT_TRUE(mLoop.RunUntil([&] { return mPopups->current() != nullptr; }, 30)) << mServer->Log() << mLog;
    KAPPA_PopupErrorMessageViewController& popup = *mPopups->current();
    EXPECT_EQ(popup.mTitleLblView->Text(), Text(420));
    EXPECT_EQ(popup.mMessageLblView->Text(), Text(421));
    EXPECT_TRUE(popup.mErrorImgView->IsHidden());
    EXPECT_EQ(mServerErrors, 0) << mLog;
    // Pending at once; the server is read again once the person is back on the screen.
    EXPECT_EQ(mFriends->mSearchResults[0][0]->mFriendStatus, 2);
    popup.button1Pressed();
    // Read again: he is pending now.
    ASSERT_TRUE(mLoop.RunUntil([&] {
        return !mFriends->mIsSearchingFriends && !mFriends->mSearchResults[0].empty() &&
               mFriends->mSearchResults[0][0]->mFriendStatus == 2;
    }, 30)) << mServer->Log() << mLog;
    EXPECT_EQ(mServer->Logged("REQUEST GET /user/api/core/searchUserByEmailOrUsername").size(), 2u);
    EXPECT_EQ(mServer->Logged("REQUEST GET /friends/inviteFriend").size(), 1u) << mServer->Log();
    EXPECT_EQ(mServerErrors, 0) << mServer->Log();
}

// The same, the server still silent when the popup is closed: the read fails with "Cannot
// connect", and the row stays pending (no Add to send a second invitation) rather than the
// results going; the next showing reads again, and the server's answer shows him invited.
TEST_F(OutcomeOnCoreTest, ARowWhoseInviteIsNotKnownStaysPendingWhileTheReadFails) {
    ASSERT_TRUE(Serve({QZ_TEST_DATA_DIR "/social/ui/invite_read_again_silent_routes.json",
                       QZ_TEST_DATA_DIR "/social/ui/invite_unanswered_routes.json",
                       QZ_TEST_DATA_DIR "/social/ui/friends_search_routes.json", QZ_TEST_DATA_DIR "/social/friends/routes.json"}));
    InviteZoe();
    if (HasFatalFailure()) return;
    const auto searches = [&] { return mServer->Logged("REQUEST GET /user/api/core/searchUserByEmailOrUsername").size(); };
    ASSERT_TRUE(mLoop.RunUntil([&] { return mPopups->current() != nullptr; }, 30)) << mServer->Log() << mLog;
    EXPECT_EQ(mPopups->current()->mTitleLblView->Text(), Text(420));
    // Nothing is read while the popup tells it: the server may still be silent.
    EXPECT_EQ(searches(), 1u);
    mPopups->current()->button1Pressed();
    // "Cannot connect": the root's, for a time-out it heard, else the screen's own.
    const auto cannotConnect = [&] {
        return mServerErrors == 1 || (mPopups->current() && mPopups->current()->mMessageLblView->Text() == Text(286));
    };
    ASSERT_TRUE(mLoop.RunUntil([&] { return searches() == 2 && !mFriends->mIsSearchingFriends && cannotConnect(); }, 30))
        << mServerErrors << " " << mFriends->mIsSearchingFriends << "\n" << mServer->Log() << mLog;
    ASSERT_EQ(mFriends->mSearchResults[0].size(), 1u);
    EXPECT_EQ(mFriends->mSearchResults[0][0]->mFriendStatus, 2);
    EXPECT_FALSE(mFriends->mMainTableView->IsHidden());

    // The server made the invitation (its answer found the program gone).
    ASSERT_TRUE(mLoop.RunUntil([&] { return !mServer->Logged("ANSWER 0 GET /friends/inviteFriend").empty(); }, 30)) << mServer->Log();
    if (mPopups->current()) mPopups->current()->button1Pressed();
    mFriends->openingView();
    ASSERT_TRUE(mLoop.RunUntil([&] { return searches() == 3 && !mFriends->mIsSearchingFriends; }, 30)) << mServer->Log() << mLog;
    ASSERT_EQ(mFriends->mSearchResults[0].size(), 1u);
    EXPECT_EQ(mFriends->mSearchResults[0][0]->mFriendStatus, 2);
    EXPECT_EQ(mServer->Logged("REQUEST GET /friends/inviteFriend").size(), 1u) << mServer->Log();
}

}  // namespace
