// The social interface's root controller over the bundle's nibs, the data broker and the
// scriptable core: opening and leaving, the sign-in wait, the invitation badge, the geometry of
// the UI modes, the routes, the root's popups and server errors, and its drawn frame.
#include "social/ui/KAPPAUIMainViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/shell/Screen.h"
#include "platform/uikit/TextInput.h"
#include "social/core/IdentityRecords.h"
#include "social/data/KAPPA_NewsFeed.h"
#include "social/core/RegistrationMessage.h"
#include "social/ui/RegistrationViewController.h"
#include "tests/social/support/KappaRootFixture.h"
#include "tests/social/support/KappaScreenCheck.h"

namespace {

using namespace QZTest::KappaRootTypes;
using Fixture = QZTest::KappaRootFixture;

TEST(KappaRoot, TheContextMakesOneRootThatReportsItsEnd) {
    Fixture f;
    f.root.reset();
    EXPECT_EQ(f.GameEvents(), std::vector<std::string>{"game 125 -1"});
    // A context made after the services it hands the root, so it goes first.
    SocialContext owner{f.foundation};
    InstallKappaUIRoot(owner, f.core, f.broker, f.application, f.services);
    IKAPPAUIMainViewController* made = owner.CreateKappaUIMainViewController();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(owner.CreateKappaUIMainViewController(), made);
    EXPECT_FALSE(made->isKAPPAUIShowing());
}

TEST(KappaRoot, OpeningDuringASignInWaitsBehindTheLoadingPopup) {
    struct Case {
        const char* result;
        bool signedIn, friends;
        int32_t screen;  // -1: the registration flow
    };
    for (const Case c : {Case{"1", true, true, Root::kNews}, Case{"2", true, false, Root::kFriends},
                         Case{"0", false, false, -1}}) {
        SCOPED_TRACE(c.result);
        Fixture f;
        f.core.mbLoginInProgress = true;
        f.core.mLoginRequestId = 55;
        f.root->showKAPPAUI();
        EXPECT_TRUE(f.root->isKAPPAUIShowing());
        EXPECT_EQ(f.application.KeyWindow(), f.root->mMainWindow.get());
        EXPECT_EQ(f.GameEvents(), std::vector<std::string>{"game 122 -1"});
        ASSERT_NE(f.Loading(), nullptr);
        EXPECT_EQ(f.Loading()->mTitleLblView->Text(), f.Text(389));
        EXPECT_TRUE(f.root->mAutoLoggingIn);
        EXPECT_FALSE(f.CatBarEnabled());

        f.core.mbLoginInProgress = false;
        f.core.mbNimbusUserSignedIn = c.signedIn;
        f.core.mbHasCachedFriends = c.friends;
        f.AutoLogin(c.result);
        if (c.screen == Root::kNews) {
            // The news screen loads its updates behind its own loading popup; the player cancels it.
            ASSERT_NE(f.Loading(), nullptr);
            EXPECT_EQ(f.Loading()->mTitleLblView->Text(), f.Text(136));
            f.Loading()->cancelPressed();
        }
        EXPECT_EQ(f.Loading(), nullptr);
        EXPECT_TRUE(f.CatBarEnabled());
        if (c.screen < 0) {
            EXPECT_TRUE(f.root->isRegUIShowing());
            EXPECT_EQ(f.root->mECurrentScreen, Root::kNone);
        } else {
            EXPECT_FALSE(f.root->isRegUIShowing());
            EXPECT_EQ(f.root->mECurrentScreen, c.screen);
            // Add friends is the friends screen's right tab.
            if (c.screen == Root::kFriends) {
                EXPECT_TRUE(f.Selected(f.root->mFriendsViewController->mRightTabBtnView));
            }
            EXPECT_EQ(f.root->mNeedsToShowWelcome, true);
            EXPECT_TRUE(f.loop.IsTimerValid(f.root->mUpdateInvitesBadgeCountTimer));
        }
    }
}

TEST(KappaRoot, ALoadingFlowHasNoPopupAndCancellingReturnsToTheGame) {
    {
        Fixture f;
        f.root->showKAPPAUI();
        ASSERT_TRUE(f.root->isRegUIShowing());
        f.root->mRegViewController->showLoadingAlert("", 1);
        f.core.mbLoginInProgress = true;
        f.root->showKAPPAUI();
        EXPECT_EQ(f.Loading(), nullptr);
        EXPECT_FALSE(f.root->mAutoLoggingIn);
    }
    Fixture f;
    f.core.mbLoginInProgress = true;
    f.core.mLoginRequestId = 55;
    f.root->showKAPPAUI();
    f.root->mLandingPageURL = "redirozo://profile";
    f.GameEvents();
    ASSERT_NE(f.Loading(), nullptr);
    f.Loading()->cancelPressed();
    EXPECT_FALSE(f.root->mLandingPageURL.has_value());
    EXPECT_FALSE(f.root->isKAPPAUIShowing());
    EXPECT_EQ(f.application.KeyWindow(), f.gameWindow.get());
    EXPECT_EQ(f.GameEvents(), std::vector<std::string>{"game 123 -1"});
    EXPECT_NE(std::find(f.core.mRequests.begin(), f.core.mRequests.end(), "cancel 55"), f.core.mRequests.end());
    EXPECT_EQ(f.core.mTracking, std::vector<std::string>{"track 80055 15=User Canceled 15="});
    // A result arriving now only refreshes the badge.
    f.core.mbNimbusUserSignedIn = true;
    f.AutoLogin("1");
    EXPECT_FALSE(f.root->isKAPPAUIShowing());
    EXPECT_EQ(f.core.IdOf("GetReceivedInvites") > 0, true);
}

TEST(KappaRoot, LeavingRestoresTheLogoAsItWas) {
    struct Case {
        bool fullExpand, logoVisible, visibleAfter;
    };
    for (const Case c : {Case{true, false, false}, Case{true, true, true}, Case{false, false, true}}) {
        SCOPED_TRACE(std::to_string(c.fullExpand) + std::to_string(c.logoVisible));
        Fixture f;
        f.root->showLogoButton(0);
        f.root->setLogoPosition(0);
        ASSERT_TRUE(f.root->mKAPPALogoIcon);
        EXPECT_EQ(f.root->mKAPPALogoIcon->Superview(), f.gameWindow.get());
        EXPECT_EQ(f.root->mKAPPALogoIcon->Frame(), UI::Rect::Make(10, 1, 44, 44));
        f.root->mKAPPALogoIcon->SetHidden(!c.logoVisible);
        f.root->setShowUIFullExpand(c.fullExpand);
        f.root->showKAPPAUI();
        EXPECT_TRUE(f.root->mKAPPALogoIcon->IsHidden());
        f.root->setShowUIFullExpand(!c.fullExpand);  // ignored while showing
        EXPECT_EQ(f.root->mShowUIFullExpand, c.fullExpand);
        f.root->exitAndGoToGamePlay();
        EXPECT_EQ(f.root->isLogoButtonShowing(), c.visibleAfter);
        EXPECT_TRUE(f.root->kappaExited);
    }
}

TEST(KappaRoot, BadgeTimerAndFormerFriendsChallenges) {
    Fixture f;
    f.core.mbNimbusUserSignedIn = true;
    f.core.mFriendsBadge = 2;
    f.root->startUpdateInvitesBadgeCountTimer();
    EXPECT_EQ(f.root->mUpdateInvitesBadgeCountTimer, 0u);
    f.core.mFriendsBadge = 0;
    f.root->startUpdateInvitesBadgeCountTimer();
    ASSERT_TRUE(f.loop.IsTimerValid(f.root->mUpdateInvitesBadgeCountTimer));
    EXPECT_DOUBLE_EQ(f.loop.TimeUntilFire(f.root->mUpdateInvitesBadgeCountTimer), 300);
    f.loop.Advance(300);
    EXPECT_EQ(f.core.mRequests.size(), 3u);  // the invitations batch
    f.loop.Advance(300);
    EXPECT_EQ(f.core.mRequests.size(), 6u);

    auto user = [](const char* lattice, int32_t isFriend) {
        auto u = std::make_shared<SocialUser>();
        u->qzmobileUserId = lattice;
        u->is_friend = isFriend;
        return u;
    };
    f.core.mCachedUsers = {user("L1", 1), user("L2", 2)};
    auto story = [](const char* id, const char* lattice, bool challengeable) {
        auto s = std::make_shared<KAPPA_NewsFeed>();
        s->mNewsFeedId = id;
        s->mLatticeId = lattice;
        s->mSellId = "7";
        s->mChallengeable = challengeable;
        return Fdn::Value(s);
    };
    // The batch's friend list as the broker answers it (Mia, L2, has the game), or its failure.
    Fdn::Dictionary friendList;
    friendList.Set("resultHas", Fdn::Value(Fdn::Array{Fdn::Value(user("L2", 2))}));
    friendList.Set("resultDontHave", Fdn::Value(Fdn::Array{}));
    struct Case {
        bool friendsRead;
        int32_t badge, after;
        std::vector<std::string> requests;
    };
    const std::vector<std::string> deleted = {"DeleteStory n1", "DeleteStory n3"};
    // A former friend's and an unknown sender's challenges go; a friend's challengeable one stays.
    // Without the friend list nobody is known not to be a friend: every story stays.
    for (const Case& c : {Case{true, 2, 0, deleted}, Case{true, 1, 0, deleted}, Case{false, 2, 2, {}}}) {
        f.core.mChallengesBadge = c.badge;
        f.core.mRequests.clear();
        f.root->fetchInvites();
        f.core.mRequests.clear();
        Fdn::Dictionary info;
        info.Set("fetchNewsChallenges", Fdn::Value(Fdn::Array{story("n1", "L1", true), story("n2", "L2", true),
                                                              story("n3", "L9", false)}));
        info.Set("fetchMyFriends", c.friendsRead ? Fdn::Value(friendList) : Fdn::Value(Fdn::Dictionary()));
        f.Post(3, std::move(info));
        EXPECT_EQ(f.core.mChallengesBadge, c.after);
        EXPECT_EQ(f.core.mRequests, c.requests);
    }
    // The observation ended with the answer.
    const size_t requests = f.core.mRequests.size();
    f.Post(3, Fdn::Dictionary());
    EXPECT_EQ(f.core.mRequests.size(), requests);
}

// The badge's lists asked at a sign-in by the form are cut when the game closes the interface at
// once (every wait of the broker ends): they are asked again, so the logo counts the signed-in
// user's challenges too. Once answered, or while signing out, a closing asks nothing.
TEST(KappaRoot, TheBadgesListsCutByTheInterfaceClosingAreAskedAgain) {
    Fixture f;
    const auto challengesAsked = [&] {
        return std::count_if(f.core.mRequests.begin(), f.core.mRequests.end(),
                             [](const std::string& line) { return line.rfind("GetChallengeFeeds ", 0) == 0; });
    };
    f.core.mbNimbusUserSignedIn = true;
    f.root->showKAPPAUI();
    f.root->authenticationDone(false);
    ASSERT_GT(challengesAsked(), 0);
    f.core.mRequests.clear();
    f.root->exitAndGoToGamePlay();
    EXPECT_EQ(challengesAsked(), 1) << ::testing::PrintToString(f.core.mRequests);

    f.root->showKAPPAUI();
    f.Post(3, Fdn::Dictionary());
    f.core.mRequests.clear();
    f.root->exitAndGoToGamePlay();
    EXPECT_EQ(challengesAsked(), 0);

    f.root->showKAPPAUI();
    f.root->goToProfile();
    ASSERT_EQ(f.root->mECurrentScreen, Root::kProfile);
    f.core.mRequests.clear();
    f.root->mProfileViewController->logout();
    ASSERT_FALSE(f.root->isKAPPAUIShowing());
    EXPECT_EQ(challengesAsked(), 0) << ::testing::PrintToString(f.core.mRequests);
}

TEST(KappaRoot, GeometryByModeAndOrientation) {
    struct Case {
        int32_t mode;
        bool right;
        int32_t orientation;  // kappaOrientation for mode 2
        double width, height, contentX;
    };
    // The vertical bar is 60 wide.
    for (const Case c : {Case{0, false, 1, 320, 480, 0}, Case{1, false, 3, 480, 320, 80},
                         Case{2, false, 1, 768, 1024, 75}, Case{2, true, 1, 768, 1024, 768 - 15 - 60 - 320},
                         Case{2, true, 3, 1024, 768, 1024 - 15 - 60 - 320}}) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.right) + " " + std::to_string(c.orientation));
        QZ::Platform::SetMainScreenBounds(c.mode == 2 ? 768 : 320, c.mode == 2 ? 1024 : 480);
        Fixture f(c.mode);
        ASSERT_NE(f.root->GetView(), nullptr);
        f.root->mRightNavBar = c.right;
        f.root->kappaOrientation = c.orientation;
        EXPECT_EQ(f.root->getScreenWidth(), c.width);
        EXPECT_EQ(f.root->getScreenHeight(), c.height);
        EXPECT_EQ(f.root->getContentXOffset(), c.contentX);
        EXPECT_EQ(f.root->getNavBarHeight(), c.mode == 1 ? 0 : 44);
        EXPECT_EQ(f.root->getCatBarHeight(), c.mode == 0 ? 49 : 0);
    }

    // Rotations, with and without a composer up.
    struct Turn {
        int32_t mode;
        bool composing;
        const char* accepted;  // orientations 1 to 4
    };
    for (const Turn t : {Turn{0, false, "1100"}, Turn{1, false, "0011"}, Turn{2, false, "1111"},
                         Turn{0, true, "1011"}, Turn{1, true, "1011"}, Turn{2, true, "1111"}}) {
        SCOPED_TRACE(std::to_string(t.mode) + (t.composing ? " composing" : ""));
        Fixture f(t.mode);
        ASSERT_NE(f.root->GetView(), nullptr);
        f.root->composingMailorSMS = t.composing;
        std::string accepted;
        for (int32_t o = 1; o <= 4; ++o) accepted += f.root->ShouldAutorotateToInterfaceOrientation(o) ? '1' : '0';
        EXPECT_EQ(accepted, t.accepted);
    }

    // iPad rotation switches the background; the column background keeps its limits.
    {
        QZ::Platform::SetMainScreenBounds(768, 1024);
        Fixture f(Root::kIpad);
        ASSERT_NE(f.root->GetView(), nullptr);
        EXPECT_EQ(f.root->resizeBGImage(367), 425);
        EXPECT_EQ(f.root->defaultBGImgView->Frame().size.height, 425);
        EXPECT_EQ(f.root->resizeBGImage(2000), 1000);
        EXPECT_TRUE(f.root->RotateTo(3));
        EXPECT_EQ(f.root->mBGImage->Frame(), UI::Rect::Make(0, 0, 1024, 768));
        EXPECT_TRUE(f.root->mOrientationLandscape);
        EXPECT_EQ(f.root->resizeBGImage(2000), 748);
        EXPECT_TRUE(f.root->RotateTo(2));
        EXPECT_EQ(f.root->mBGImage->Frame(), UI::Rect::Make(0, 0, 768, 1024));
        EXPECT_EQ(f.root->windowOrientation, 2);
    }
    {
        Fixture f(Root::kPhonePortrait);
        EXPECT_EQ(f.root->resizeBGImage(367), 0);
        // A 600-high popup is cut to 480 at y 0; a small one is centred.
        EXPECT_EQ(f.root->getLoadingPopupRect(UI::Rect::Make(5, 5, 280, 600)), UI::Rect::Make(20, 0, 280, 480));
        EXPECT_EQ(f.root->getLoadingPopupRect(UI::Rect::Make(0, 0, 260, 100)), UI::Rect::Make(30, 190, 260, 100));
    }
    {
        Fixture f(Root::kPhoneLandscape);
        ASSERT_NE(f.root->GetView(), nullptr);
        EXPECT_EQ(f.root->getLoadingPopupRect(UI::Rect::Make(0, 0, 260, 400)), UI::Rect::Make(110, 0, 260, 320));
    }
}

TEST(KappaRoot, AUniversalRotationRebuildsTheBarKeepingItsCategory) {
    Fixture f(Root::kUniversal);
    f.social.sharedUniversalUtilities().setOrientation(1);
    f.root->kappaOrientation = 1;
    f.core.mbNimbusUserSignedIn = true;
    f.root->showKAPPAUI();
    f.root->goToProfile();
    ASSERT_EQ(f.root->mECurrentScreen, Root::kProfile);
    EXPECT_EQ(f.root->mCatBar->GetView()->Frame().size.width, 320);
    // Held, so that a new bar cannot take the old one's address.
    std::shared_ptr<KAPPA_CatBarViewController> portraitBar = f.root->mCatBar;

    EXPECT_TRUE(f.root->ShouldAutorotateToInterfaceOrientation(3));
    EXPECT_NE(f.root->mCatBar, portraitBar);
    portraitBar.reset();
    EXPECT_EQ(f.root->mCatBar->GetView()->Frame().size.width, 60);
    EXPECT_EQ(f.root->mCatBar->mHighlightedCat, KAPPA_CatBarViewController::kProfile);
    EXPECT_EQ(f.root->mCatBar->GetView()->Frame().origin.y, 5);
    EXPECT_EQ(f.root->mProfileViewController->GetView()->Frame(), UI::Rect::Make(80, -22, 320, 342));
    EXPECT_EQ(f.root->mNavBar->GetView()->Superview(), nullptr);
    EXPECT_EQ(f.root->defaultBGImgView->Superview(), f.root->GetView().get());

    EXPECT_TRUE(f.root->ShouldAutorotateToInterfaceOrientation(1));
    EXPECT_EQ(f.root->mCatBar->GetView()->Frame().size.width, 320);
    EXPECT_EQ(f.root->mCatBar->mHighlightedCat, KAPPA_CatBarViewController::kProfile);
    EXPECT_EQ(f.root->mCatBar->GetView()->Frame().origin.y, 480 - 49);
    EXPECT_EQ(f.root->mProfileViewController->GetView()->Frame(), UI::Rect::Make(0, 22, 320, 480 - 71));
    EXPECT_EQ(f.root->defaultBGImgView->Superview(), nullptr);
}

TEST(KappaRoot, RoutesByState) {
    struct Case {
        const char* state;
        bool signedIn, loginRunning, disabled;
        int32_t screen;
        bool registration;
    };
    for (const Case c : {Case{"signed in", true, false, false, Root::kProfile, false},
                         Case{"signing in", false, true, false, Root::kNone, false},
                         Case{"signed out", false, false, false, Root::kNone, true},
                         Case{"disabled", true, false, true, Root::kDisabled, false}}) {
        SCOPED_TRACE(c.state);
        Fixture f;
        f.core.mbNimbusUserSignedIn = c.signedIn;
        f.core.mbUIDisabled = c.disabled;
        ASSERT_NE(f.root->GetView(), nullptr);
        if (c.disabled) f.root->showDisabledDialog();
        f.core.mbLoginInProgress = c.loginRunning;
        f.root->goToProfile();
        EXPECT_EQ(f.root->mECurrentScreen, c.screen);
        EXPECT_EQ(f.root->isRegUIShowing(), c.registration);
        if (c.disabled) {
            EXPECT_EQ(f.root->mCurrentViewController, f.root->mDisabledDialog.get());
            EXPECT_EQ(f.root->mEPreviousScreen, Root::kDisabled);
            EXPECT_EQ(f.root->mNavBar->mTitleLblView->Text(), "");
        }
        if (c.signedIn && !c.disabled) {
            EXPECT_EQ(f.root->mNavBar->mTitleLblView->Text(), f.Text(206));
            EXPECT_EQ(f.root->mCatBar->mHighlightedCat, 3);
            EXPECT_EQ(f.core.mTracking, std::vector<std::string>{"track 80050 15=Default At Entrance 0=(null)"});
        }
    }

    Fixture f;
    f.core.mbNimbusUserSignedIn = true;
    f.root->showKAPPAUI();  // no cached friends: add friends
    EXPECT_EQ(f.root->mECurrentScreen, Root::kFriends);
    EXPECT_TRUE(f.Selected(f.root->mFriendsViewController->mRightTabBtnView));
    // Forced my friends opens the left tab even without friends, which reads the friends from the
    // server, keeping the ids known until it answers.
    f.core.mRequests.clear();
    f.root->goToFriendsWithForceToMyFriends(true);
    EXPECT_EQ(f.core.mRequests, (std::vector<std::string>{"GetFriendList 1", "GetSentInvites"}));
    EXPECT_TRUE(f.Selected(f.root->mFriendsViewController->mLeftTabBtnView));

    // Settings with a profile lacking its identity record opens the own profile.
    f.root->goToProfileSettings(std::make_shared<KAPPA_MyProfile>());
    EXPECT_EQ(f.root->mECurrentScreen, Root::kProfile);
    f.broker.mMyProfile = std::make_shared<KAPPA_MyProfile>();
    f.broker.mMyProfile->setProfile(std::make_shared<IdentityUserProfile>());
    f.root->goToProfileSettings(nullptr);
    EXPECT_EQ(f.root->mECurrentScreen, Root::kSettings);
    EXPECT_EQ(f.root->mProfileSettingsViewController->mMyProfile, f.broker.mMyProfile);

    // Back from a friend's profile reached from the news feed.
    f.root->goToNewsFeed();
    ASSERT_EQ(f.root->mECurrentScreen, Root::kNews);
    EXPECT_EQ(f.root->mNewsViewController->mFeedTab, 0);
    f.root->goToFriendProfile(std::make_shared<SocialUser>());
    EXPECT_EQ(f.root->mECurrentScreen, Root::kFriendProfile);
    EXPECT_EQ(f.root->mNewsViewController->GetView()->Superview(), nullptr);
    f.root->goBackToPreviousScreen();
    EXPECT_EQ(f.root->mECurrentScreen, Root::kNews);
    EXPECT_EQ(f.root->mCatBar->mHighlightedCat, KAPPA_CatBarViewController::kNews);
    EXPECT_EQ(f.root->mNewsViewController->GetView()->Superview(), f.root->GetView().get());
    // The news screen lies under the top bar, 22 points up, and above the screen's end.
    EXPECT_EQ(f.root->mNewsViewController->GetView()->Frame(), UI::Rect::Make(0, 22, 320, 480 - 71));
    const auto& children = f.root->GetView()->Subviews();
    EXPECT_LT(std::find(children.begin(), children.end(), f.root->mNewsViewController->GetView()),
              std::find(children.begin(), children.end(), f.root->mNavBar->GetView()));
    EXPECT_EQ(children.back(), f.root->mCatBar->GetView());

    // The bars' logo under a loading popup logs the screen's name, then leaves.
    f.core.mTracking.clear();
    f.root->PopupManager().showPopupLoadingMessage("Wait");
    f.GameEvents();
    f.root->logoPressed();
    EXPECT_EQ(f.core.mTracking, std::vector<std::string>{"track 80055 15=User Exit UI 15=Newsfeed"});
    EXPECT_EQ(f.GameEvents(), std::vector<std::string>{"game 123 -1"});
    // With the logo switched off by the server the core hides the interface and the logo.
    f.core.mbLogoDisabled = true;
    f.root->showKAPPAUI();
    f.GameEvents();
    f.root->logoPressed();
    EXPECT_EQ(f.GameEvents(), (std::vector<std::string>{"HideNimbusUI", "game 123 -1"}));
}

// Signed out from the profile and signed in again (another user, as the root cannot tell), the
// screens are fresh: neither the profile nor Add Friends scrolled, no search text, SMS unticked.
TEST(KappaRoot, ASignInAfterASignOutStartsOnFreshScreens) {
    Fixture f;
    f.core.mbNimbusUserSignedIn = true;
    f.root->showKAPPAUI();  // no cached friends: add friends
    ASSERT_EQ(f.root->mECurrentScreen, Root::kFriends);
    const auto addFriends = [&]() -> UI::TableView& { return *f.root->mFriendsViewController->mNetworkView->mTableView; };
    const auto invite = [&]() -> KAPPA_FriendsNetworkNimbusInviteCell* {
        for (const UI::IndexPath& path : addFriends().IndexPathsForVisibleRows())
            if (auto* cell = dynamic_cast<KAPPA_FriendsNetworkNimbusInviteCell*>(addFriends().CellForRow(path))) return cell;
        return nullptr;
    };
    addFriends().SetFrame(UI::Rect::Make(0, 0, 320, 200));
    addFriends().SetContentOffset(addFriends().MaxOffset());
    ASSERT_GT(addFriends().ContentOffset().y, 0);
    ASSERT_NE(invite(), nullptr);
    ASSERT_TRUE(UI::Tap(*invite()->mSMSBtnView));
    ASSERT_TRUE(invite()->mSMSBtnView->IsSelected());
    f.root->mFriendsViewController->mNetworkView->mNimbusSearchCell->mSearchTextView->SetText("ann's friend");

    f.root->goToProfile();
    ASSERT_EQ(f.root->mECurrentScreen, Root::kProfile);
    UI::TableView* profile = f.root->mProfileViewController->mMainTableView.get();
    profile->SetFrame(UI::Rect::Make(0, 0, 320, 100));
    profile->SetContentOffset(profile->MaxOffset());
    ASSERT_GT(profile->ContentOffset().y, 0);

    f.root->mProfileViewController->logout();
    ASSERT_FALSE(f.root->isKAPPAUIShowing());
    f.core.mbNimbusUserSignedIn = false;
    f.root->showKAPPAUI();
    ASSERT_TRUE(f.root->isRegUIShowing());
    f.core.mbNimbusUserSignedIn = true;
    f.root->authenticationDone(false);

    ASSERT_EQ(f.root->mECurrentScreen, Root::kFriends);
    EXPECT_EQ(addFriends().ContentOffset().y, addFriends().MinOffset().y);
    EXPECT_EQ(f.root->mFriendsViewController->mNetworkView->mNimbusSearchCell->mSearchTextView->Text(), "");
    addFriends().SetFrame(UI::Rect::Make(0, 0, 320, 200));
    addFriends().SetContentOffset(addFriends().MaxOffset());
    ASSERT_NE(invite(), nullptr);
    EXPECT_FALSE(invite()->mSMSBtnView->IsSelected());
    f.root->goToProfile();
    ASSERT_EQ(f.root->mECurrentScreen, Root::kProfile);
    EXPECT_EQ(f.root->mProfileViewController->mMainTableView->ContentOffset().y, 0);
    // Back leads to the friends screen made for this user, on show again.
    f.root->goBackToPreviousScreen();
    EXPECT_EQ(f.root->mFriendsViewController->GetView()->Superview(), f.root->GetView().get());
}

// Whoever becomes the signed-in user starts on fresh screens, also when the game closes the
// interface before the account flow's end (a new account whose profile is still on its way), and
// a new account is told that it was made when the interface opens for it again, until it presses
// the popup's button. Another user signed in without the flow (a start-up sign-in) also gets
// fresh screens.
TEST(KappaRoot, ANewAccountStartsFreshAndIsToldOnceTheInterfaceOpensAgain) {
    Fixture f;
    const auto user = [&](const char* keystoneId) {
        f.core.mCurrentUser = std::make_shared<SocialUser>();
        f.core.mCurrentUser->keystoneId = keystoneId;
    };
    const auto searchText = [&]() -> UI::TextField& {
        return *f.root->mFriendsViewController->mNetworkView->mNimbusSearchCell->mSearchTextView;
    };
    // The game's Social tab: the interface opened on Add Friends.
    const auto openAddFriends = [&] {
        f.root->showKAPPAUI();
        f.root->landOnKAPPAScreen("redirozo://friends/addfriends");
        f.loop.Advance(0.01);
    };
    f.core.mbNimbusUserSignedIn = true;
    user("5001");
    openAddFriends();
    ASSERT_EQ(f.root->mECurrentScreen, Root::kFriends);
    searchText().SetText("zzz");

    // Signed out; the game's Sign in opens the flow; a new account is made and signed in, and the
    // game logs in and closes the interface while the flow still waits for the profile's answer.
    f.root->exitAndGoToGamePlay();
    f.core.mbNimbusUserSignedIn = false;
    f.root->showKAPPAUI();
    ASSERT_TRUE(f.root->isRegUIShowing());
    RegistrationController& flow = *f.root->mRegViewController;
    Fdn::Dictionary address;
    address.Set("email", Fdn::Value("rio@example.com"));
    flow.gotoScreen(kRegForm, address);
    auto* form = static_cast<RegistrationViewController*>(flow.getSubState());
    ASSERT_STREQ(form->ClassName(), RegistrationViewController::kNibName);
    form->m_TOSVersion = "webterms/us/en/3";
    form->m_txfUsername->SetText("rioruiz");
    form->m_txfPassword->SetText("secret1");
    form->m_txfPasswordVerify->SetText("secret1");
    form->m_txfDateofBirth->SetText("30");
    form->tosClicked();
    form->actionSignIn();
    ASSERT_GT(f.core.IdOf("RegisterKappaUser"), 0);
    // The core signs the account in; the game, hearing it, logs in before the flow's answer.
    f.core.mbNimbusUserSignedIn = true;
    user("5101");
    f.core.TakeEvents();
    f.root->exitAndGoToGamePlay();
    EXPECT_FALSE(f.root->isRegUIShowing());
    EXPECT_GT(f.core.IdOf("GetGameInfo"), 0) << "the signed-in user's games were not asked for";

    openAddFriends();
    ASSERT_EQ(f.root->mECurrentScreen, Root::kFriends);
    EXPECT_EQ(searchText().Text(), "");
    ASSERT_NE(f.root->mPopupRegSuccessViewController, nullptr) << "the new account was not told";
    EXPECT_EQ(f.root->mPopupRegSuccessViewController->GetView()->Superview(), f.root->GetView().get());
    // Closed unread with the interface: told again at the next opening, until its button.
    f.root->exitAndGoToGamePlay();
    openAddFriends();
    ASSERT_NE(f.root->mPopupRegSuccessViewController, nullptr);
    f.root->mPopupRegSuccessViewController->button1Pressed();
    f.root->exitAndGoToGamePlay();
    openAddFriends();
    EXPECT_EQ(f.root->mPopupRegSuccessViewController, nullptr);

    // The flow's own end for a new account tells it too, and again after an unread close.
    searchText().SetText("mine");
    f.root->exitAndGoToGamePlay();
    f.core.mbNimbusUserSignedIn = false;
    f.root->showKAPPAUI();
    f.core.mbNimbusUserSignedIn = true;
    user("5102");
    f.root->authenticationDone(true);
    ASSERT_NE(f.root->mPopupRegSuccessViewController, nullptr);
    EXPECT_EQ(searchText().Text(), "");
    f.root->exitAndGoToGamePlay();
    openAddFriends();
    EXPECT_NE(f.root->mPopupRegSuccessViewController, nullptr);

    // Another user signed in without the flow: fresh screens, and no popup meant for another.
    searchText().SetText("5102's");
    f.root->exitAndGoToGamePlay();
    user("5001");
    openAddFriends();
    EXPECT_EQ(searchText().Text(), "");
    EXPECT_EQ(f.root->mPopupRegSuccessViewController, nullptr);
}

TEST(KappaRoot, ServerErrorsAndRootPopups) {
    Fixture f;
    f.core.mbNimbusUserSignedIn = true;
    f.core.mbHasCachedFriends = true;
    f.root->showKAPPAUI();
    ASSERT_EQ(f.root->mECurrentScreen, Root::kNews);
    f.root->goToFriendProfile(std::make_shared<SocialUser>());
    f.core.mTracking.clear();
    f.core.mbNetworkAvailable = false;
    f.Post(KAPPA_DataManager::kServerError, Fdn::Dictionary());
    f.Post(KAPPA_DataManager::kServerError, Fdn::Dictionary());
    EXPECT_EQ(f.root->PopupManager().ErrorCount(), 1u);
    EXPECT_EQ(f.core.mTracking, std::vector<std::string>{"track 80055 15=No connection 15=Friend Profile"});
    auto* popup = f.root->PopupManager().current();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->getPopupTitle(), f.Text(78));
    EXPECT_EQ(popup->mMessageLblView->Text(), f.Text(286));
    EXPECT_EQ(popup->mButton1View->CurrentTitle(), f.Text(60));

    // A view handed to the root lies directly below the error popup.
    auto banner = std::make_shared<UI::View>(UI::Rect::Make(0, 100, 320, 50));
    f.root->addSubview(banner);
    const auto& children = f.root->GetView()->Subviews();
    const auto at = std::find(children.begin(), children.end(), banner);
    ASSERT_NE(at, children.end());
    EXPECT_EQ(*(at + 1), popup->GetView());

    EXPECT_TRUE(UI::Tap(*popup->mButton1View));
    EXPECT_FALSE(f.root->serverError);
    EXPECT_EQ(f.root->PopupManager().ErrorCount(), 0u);
    f.core.mbNetworkAvailable = true;
    f.Post(KAPPA_DataManager::kServerError, Fdn::Dictionary());
    EXPECT_EQ(f.core.mTracking.back(), "track 80055 15=Failed to Load 15=Friend Profile");

    // The server's message for the user queues without touching the server-error flag.
    f.root->closeAllPopupMessages();
    Fdn::Dictionary message;
    message.Set("userMessage", Fdn::Value("Maintenance tonight"));
    Fdn::Dictionary info;
    info.Set("notifyCustomServerErrorMessage", Fdn::Value(std::move(message)));
    f.Post(KAPPA_DataManager::kCustomServerErrorMessage, std::move(info));
    ASSERT_NE(f.root->PopupManager().current(), nullptr);
    EXPECT_EQ(f.root->PopupManager().current()->mMessageLblView->Text(), "Maintenance tonight");
    EXPECT_FALSE(f.root->serverError);

    // One sign-in-required popup at a time; its button opens the account flow.
    f.root->closeAllPopupMessages();
    f.core.mbNimbusUserSignedIn = false;
    f.root->showPopupRequiredSignIn();
    std::weak_ptr<KAPPA_PopupRequiredSignInViewController> first = f.root->mPopupRequiredSignViewController;
    f.root->showPopupRequiredSignIn();
    ASSERT_NE(f.root->mPopupRequiredSignViewController, nullptr);
    ASSERT_NE(f.root->mPopupRequiredSignViewController, first.lock());
    size_t popups = 0;
    for (const auto& child : children)
        if (child == f.root->mPopupRequiredSignViewController->GetView()) ++popups;
    EXPECT_EQ(popups, 1u);
    EXPECT_EQ(f.root->mPopupRequiredSignViewController->mTitleLblView->Text(), f.Text(202));
    EXPECT_FALSE(f.root->mProfileFriendViewController->GetView()->IsUserInteractionEnabled());
    f.root->mPopupRequiredSignViewController->button1Pressed();
    EXPECT_EQ(f.root->mPopupRequiredSignViewController, nullptr);
    EXPECT_TRUE(f.root->isRegUIShowing());

    // The account-created popup closes with its button; closing none still unlocks.
    f.root->showPopupRegSuccess();
    EXPECT_EQ(f.root->mPopupRegSuccessViewController->mTitleLblView->Text(), f.Text(46));
    EXPECT_FALSE(f.CatBarEnabled());
    f.root->mPopupRegSuccessViewController->button1Pressed();
    EXPECT_EQ(f.root->mPopupRegSuccessViewController, nullptr);
    EXPECT_TRUE(f.CatBarEnabled());
}

TEST(KappaRoot, WhileDisabledTheDialogShowsAndTheBarStaysOff) {
    Fixture f;
    f.core.mbNimbusUserSignedIn = true;
    f.core.mbUIDisabled = true;
    f.root->showKAPPAUI();
    ASSERT_NE(f.root->mDisabledDialog, nullptr);
    EXPECT_EQ(f.root->mECurrentScreen, Root::kDisabled);
    EXPECT_EQ(f.root->mCurrentViewController, f.root->mDisabledDialog.get());
    EXPECT_EQ(f.root->mDisabledDialog->GetView()->Superview(), f.root->GetView().get());
    EXPECT_EQ(f.core.IdOf("GetNimbusDisabledMessage") > 0, true);
    EXPECT_FALSE(f.CatBarEnabled());
    f.root->showPopupRequiredSignIn();
    f.root->closePopupRequiredSignIn();
    f.Post(KAPPA_DataManager::kServerError, Fdn::Dictionary());
    f.root->errorPopupClickedButtonAtIndex(0);
    f.root->closePopupRegSuccess();
    EXPECT_FALSE(f.CatBarEnabled());
    // Every route but the friend profile and settings does nothing.
    f.root->goToNewsFeed();
    f.root->goToFriends();
    f.root->showRegistrationUI();
    EXPECT_EQ(f.root->mECurrentScreen, Root::kDisabled);
    EXPECT_FALSE(f.root->isRegUIShowing());

    // Leaving empties the page; a message answered later is ignored.
    const int32_t request = f.core.IdOf("GetNimbusDisabledMessage");
    f.GameEvents();
    EXPECT_TRUE(UI::Tap(*f.root->mDisabledDialog->mBackToGame));
    EXPECT_EQ(f.GameEvents(), std::vector<std::string>{"game 123 -1"});
    auto message = std::make_shared<RegistrationMessage>();
    message->m_type = 10;
    message->m_message = "<p>late</p>";
    Fdn::Dictionary data;
    data.Set("registrationMessagesData", Fdn::Value(Fdn::Array{Fdn::Value(message)}));
    f.core.Answer(SocialEvent(291), request, Fdn::Value(std::move(data)));
    EXPECT_EQ(f.root->mDisabledDialog->mUserFeedbackText->Html(), "");
}

TEST(KappaRoot, PausingAndResuming) {
    Fixture f;
    f.core.mbNimbusUserSignedIn = true;
    f.core.mbHasCachedFriends = true;
    f.root->showKAPPAUI();
    f.root->startUpdateInvitesBadgeCountTimer();
    f.root->PopupManager().showPopupLoadingMessage("Wait");
    // A field of the interface holds the keyboard when the game pauses: it gives it up.
    UI::Keyboard keyboard(f.foundation.Notifications());
    auto field = std::make_shared<UI::TextField>(UI::Rect::Make(10, 100, 200, 30));
    f.root->addSubview(field);
    ASSERT_TRUE(field->BecomeFirstResponder(keyboard));
    f.root->pause();
    EXPECT_FALSE(field->IsEditing());
    EXPECT_FALSE(keyboard.IsVisible());
    EXPECT_EQ(f.root->mUpdateInvitesBadgeCountTimer, 0u);
    EXPECT_EQ(f.Loading()->GetView()->Superview(), nullptr);
    EXPECT_EQ(f.core.mLog.back(), "Nimbus UI Paused");
    f.GameEvents();
    f.root->resume();
    EXPECT_TRUE(f.root->isKAPPAUIShowing());
    EXPECT_EQ(f.application.KeyWindow(), f.root->mMainWindow.get());
    EXPECT_TRUE(f.GameEvents().empty());  // already showing: no second 122
    f.root->gameAboutLinkPressed();
    EXPECT_EQ(f.GameEvents(), (std::vector<std::string>{"game 127 -1", "game 123 -1"}));
}

// The root as it is drawn: modes 0 and 1 with the news screen up, dumped against golden files,
// and mode 1 rendered with probes on the column background and the vertical bar.
TEST(KappaRoot, TreeDumpsAndRenderedLandscape) {
    for (const int32_t mode : {Root::kPhonePortrait, Root::kPhoneLandscape}) {
        SCOPED_TRACE(mode);
        Fixture f(mode);
        f.core.mbNimbusUserSignedIn = true;
        f.core.mbHasCachedFriends = true;
        f.core.mFriendsBadge = 3;
        f.root->showKAPPAUI();
        f.root->updateNewsBadgeCounter();
        ASSERT_EQ(f.root->mECurrentScreen, Root::kNews);
        // The news screen's last-update time is local time: the dump keeps none.
        f.root->mNewsViewController->mUpdateHeaderView->setMLastUpdateDate(std::nullopt);
        QZTest::ExpectGoldenTree(*f.root->mMainWindow, "root_mode" + std::to_string(mode));
        if (mode != Root::kPhoneLandscape) continue;

        QZTest::RenderedWindow drawn(f.application.Text(), *f.root->mMainWindow, "root_mode1");
        auto probe = [&](int x, int y, std::vector<int> rgb) { drawn.Probe(x, y, std::move(rgb)); };
        probe(80, 200, {0x0b, 0x3d, 0x5c});   // the column background, from x 80
        probe(79, 200, {0x12, 0x34, 0x56});   // the full-screen background beside it
        probe(420, 200, {0x12, 0x34, 0x56});  // and right of the column
        probe(100, 5, {0xbd, 0xc3, 0xc7});    // the news screen's tabs, at the top
        probe(30, 200, {0x22, 0x31, 0x3f});   // the vertical category bar
        probe(5, 40, {0x16, 0xa0, 0x85});     // its selected news category
    }
}

}  // namespace
