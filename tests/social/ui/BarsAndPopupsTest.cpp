// The social interface's bars, tabbed table base and popups over the bundle's nibs, with a host
// that records what the popups ask of the root controller.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/uikit/Renderer.h"
#include "social/core/SocialContext.h"
#include "social/data/KAPPA_StringManager.h"
#include "social/ui/KappaBars.h"
#include "social/ui/KappaPopups.h"
#include "tests/social/support/KappaScreenCheck.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace QZ::Social;
namespace Fdn = QZ::Platform::Foundation;
namespace UI = QZ::Platform::UI;
using QZTest::TempDir;

// Stands in for the root controller. Calls from the popups are recorded in order in `calls` and
// tracking events in `events`, while a test sets `regShowing`, `regScreen` and `screen` to choose
// which screen a cancelled loading popup reports.
struct Host final : IKappaPopupHost {
    UI::View& PopupParentView() override { return *root; }
    UI::Rect getLoadingPopupRect(const UI::Rect& frame) override {
        // Centred in the root.
        const UI::Size area = root->Bounds().size;
        // Only the size of the given frame counts and its origin is ignored: a 280 by 200 popup in
        // the 480 by 320 root lands at (100, 60).
        return UI::Rect::Make((area.width - frame.size.width) / 2, (area.height - frame.size.height) / 2,
                              frame.size.width, frame.size.height);
    }
    void disableButtonsWhileLoading() override { calls.push_back("disable"); }
    void closePopupMessage() override { calls.push_back("closeLoading"); }
    void closePopupErrorMessage() override { calls.push_back("closeError"); }
    KAPPA_PopupErrorDelegate* RootPopupDelegate() override { return nullptr; }
    bool isRegUIShowing() override { return regShowing; }
    int32_t getRegCurrentScreen() override { return regScreen; }
    int32_t getCurrentScreen() override { return screen; }
    void LogTrackingEvent(int32_t type, int32_t k1, const std::string& v1, int32_t k2, const std::string& v2) override {
        // One event becomes one string, so a test compares type, keys and values together, for
        // example "80055 15:User Canceled 15:Friend Profile".
        events.push_back(std::to_string(type) + " " + std::to_string(k1) + ":" + v1 + " " + std::to_string(k2) + ":" + v2);
    }

    // Popups attach to whatever `root` points at when they are shown, so a test that wants another
    // window must replace it before showing any. It must not be null, because `PopupParentView`
    // dereferences it.
    std::shared_ptr<UI::Window> root = std::make_shared<UI::Window>(UI::Rect::Make(0, 0, 480, 320));
    std::vector<std::string> calls, events;
    bool regShowing = false;
    int32_t regScreen = 0, screen = 0;
};

// Builds what the controllers need. The member order matters: `foundation` takes the loop and the
// directory's path, and `social` and `application` take `foundation`, so each must be declared
// after what it uses. Destruction runs the other way, with `host` going first.
struct Screens {
    Screens() : foundation(loop, {QZ_SOCIAL_BUNDLE_DIR, docs.Path(), docs.Path()}) {
        // `application` is constructed after `social`, so the pointer is handed over here, once
        // both exist.
        social.SetApplication(&application);
        application.MakeKeyAndVisible(host.root);
    }
    // Expected words are read from the same string table as the controls use, so a check names the
    // entry and does not depend on its wording.
    std::string Text(int32_t number) { return social.sharedStringManager()->getStringWithKey(number); }

    QZ::Platform::RunLoop loop;
    TempDir docs;
    Fdn::FoundationContext foundation;
    SocialContext social{foundation};
    UI::Application application{foundation};
    Host host;
};

// `GetView` is asserted before the outlets are read, so a nib that fails to load stops the test
// with its `LoadError` text. An outlet the nib left unconnected is null and makes the chained
// condition false.
TEST(KappaScreensNibs, EveryControllerNibLoadsItsOutletsAndActions) {
    Screens s;
    KAPPA_NavBarViewController nav(s.social, s.application);
    ASSERT_NE(nav.GetView(), nullptr) << nav.LoadError();
    EXPECT_TRUE(nav.mTitleLblView && nav.mNavImgView && nav.mLogoImgView && nav.mDisabledImgView);
    // One controller class serves both nibs, so each must fill the same outlets. The nib's name
    // goes into the failure message to tell the two rounds apart.
    for (const char* nib : {"KAPPA_CatBarView", "KAPPA_LandscapeCatBar"}) {
        KAPPA_CatBarViewController cat(s.social, s.application, nib);
        ASSERT_NE(cat.GetView(), nullptr) << nib << ": " << cat.LoadError();
        EXPECT_TRUE(cat.mNewsBtnView && cat.mFriendsBtnView && cat.mProfileBtnView && cat.mLogoImgView &&
                    cat.mNewsImgView && cat.mFriendsImgView && cat.mProfileImgView && cat.mNavImgView &&
                    cat.mNewsBadgeCounter && cat.mNewsBadgeCounter->mCounterLbl)
            << nib;
    }
    KAPPA_TabsAndTableViewController tabs(s.social, s.application);
    ASSERT_NE(tabs.GetView(), nullptr) << tabs.LoadError();
    EXPECT_TRUE(tabs.mLeftTabBtnView && tabs.mRightTabBtnView && tabs.mEditBackTabBtnView && tabs.mTabBarImgView &&
                tabs.mRightCounter && tabs.mMainTableView && tabs.mContentView && tabs.mUpdateHeaderView);
    // No nib name is given and `GetView` is not called first, so the factory has to return a popup
    // whose nib is already loaded and whose outlets are set.
    auto error = KAPPA_PopupErrorMessageViewController::initWithNibName(s.social, s.application, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->mTitleLblView && error->mMessageLblView && error->mButton1View && error->mButton2View &&
                error->mErrorImgView && error->mBGView);
    KAPPA_PopupResultsLoadingViewController loading(s.social, s.application, s.host);
    ASSERT_NE(loading.GetView(), nullptr) << loading.LoadError();
    EXPECT_TRUE(loading.mTitleLblView && loading.mMessageLblView && loading.mActivityIndicatorLeftView &&
                loading.mActivityIndicatorMiddleView && loading.mActivityIndicatorRightView && loading.mCancelBtn &&
                loading.mBackgroundMiddle && loading.mBackgroundBottom);
    KAPPA_PopupRegSuccessViewController reg(s.social, s.application);
    ASSERT_NE(reg.GetView(), nullptr) << reg.LoadError();
    // No setter is called here: the message must already hold table entry 354 once the view has
    // loaded.
    EXPECT_EQ(reg.mMessageLblView->Text(), s.Text(354));
    KAPPA_PopupRequiredSignInViewController signIn(s.social, s.application);
    ASSERT_NE(signIn.GetView(), nullptr) << signIn.LoadError();
    EXPECT_TRUE(signIn.mTitleLblView && signIn.mMessageLblView && signIn.mButton1View);
    KAPPA_PopupMessageViewController message(s.social, s.application);
    ASSERT_NE(message.GetView(), nullptr) << message.LoadError();
    message.setMessage("Wait");
    EXPECT_TRUE(message.mActivityIndicatorView->IsAnimating());
}

TEST(KappaBars, CategoriesTabsAndFlips) {
    // Records the two callbacks that the taps further down reach, in the order they arrive.
    struct Delegate final : KAPPA_CATBarDelagate {
        void goToFriends() override { calls.push_back("friends"); }
        void logoPressed() override { calls.push_back("logo"); }
        std::vector<std::string> calls;
    };
    Screens s;
    KAPPA_CatBarViewController cat(s.social, s.application, "KAPPA_LandscapeCatBar");
    ASSERT_NE(cat.GetView(), nullptr);
    EXPECT_EQ(cat.mNewsBtnView->TitleForState(UI::ControlState::kNormal), s.Text(154));
    EXPECT_TRUE(cat.mNewsBadgeCounter->mCounterLbl->IsHidden());  // badge 0
    // The category numbers used here are 1 for news, 2 for friends and 0 for none. A selection
    // shows in two places, the button's selected state and the category's own image, and both have
    // to change together.
    cat.selectCat(2);
    EXPECT_TRUE(cat.mFriendsBtnView->IsSelected());
    EXPECT_FALSE(cat.mFriendsImgView->IsHidden());
    EXPECT_EQ(cat.getCurrCatString(), "Friends");
    // Category 0 clears every button and hides every category image, yet it still has a name of
    // its own.
    cat.selectCat(0);
    EXPECT_FALSE(cat.mNewsBtnView->IsSelected() || cat.mFriendsBtnView->IsSelected() || cat.mProfileBtnView->IsSelected());
    EXPECT_TRUE(cat.mNewsImgView->IsHidden() && cat.mFriendsImgView->IsHidden() && cat.mProfileImgView->IsHidden());
    EXPECT_EQ(cat.getCurrCatString(), "Default At Entrance");
    // The badge's picture follows the news category: plain while news is not selected, orange once
    // it is. The search includes ".png", which keeps the plain name from matching the orange one.
    EXPECT_NE(UI::DumpTree(*cat.mNewsBadgeCounter).find("image=number_count_placeholder.png"), std::string::npos);
    cat.selectCat(1);
    EXPECT_NE(UI::DumpTree(*cat.mNewsBadgeCounter).find("image=number_count_placeholder_orange.png"), std::string::npos);

    // YES moves the buttons and badge; NO leaves the buttons and puts the badge at + 15.
    const double buttons = cat.buttonsXPos, arrow = cat.arrowImgXPos;
    // Positions are compared with the two base values read before the first flip. A flip must
    // therefore set places measured from those bases, not add to where the views already stand, or
    // repeated flips would drift.
    cat.flipNavImage(true);
    // This element of the transform is the horizontal scale, so -1 mirrors the bar's image and 1
    // draws it unmirrored.
    EXPECT_EQ(cat.mNavImgView->Transform().a, -1);
    EXPECT_EQ(cat.mNewsImgView->Frame().origin.x, arrow + 3);
    EXPECT_EQ(cat.mProfileBtnView->Frame().origin.x, buttons + 4);
    EXPECT_EQ(cat.mNewsBadgeCounter->Frame().origin.x, buttons + 17);
    cat.flipNavImage(false);
    EXPECT_EQ(cat.mNavImgView->Transform().a, 1);
    EXPECT_EQ(cat.mNewsBtnView->Frame().origin.x, buttons + 2);
    EXPECT_EQ(cat.mProfileBtnView->Frame().origin.x, buttons + 4);
    // The badge goes from + 17 back to + 15 while the buttons keep the places the first flip gave
    // them, so the second flip is not a plain undo.
    EXPECT_EQ(cat.mNewsBadgeCounter->Frame().origin.x, buttons + 15);

    Delegate delegate;
    cat.mDelegate = &delegate;
    s.host.root->AddSubview(cat.GetView());
    ASSERT_TRUE(UI::Tap(*cat.mFriendsBtnView));
    ASSERT_TRUE(UI::Tap(*cat.mLogoImgView));
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"friends", "logo"}));

    KAPPA_NavBarViewController nav(s.social, s.application);
    nav.flipImage(true);
    // The logo keeps a margin of 10 on either side. Unflipped it sits at 270, which is the 320
    // wide bar less the logo's 40 and the margin.
    EXPECT_EQ(nav.mLogoImgView->Frame().origin.x, 10);
    nav.flipImage(false);
    EXPECT_EQ(nav.mLogoImgView->Frame().origin.x, 320 - 40 - 10);
    nav.disableLogoIcon(true);
    EXPECT_TRUE(nav.mLogoImgView->IsHidden());

    KAPPA_TabsAndTableViewController tabs(s.social, s.application);
    tabs.setEditBackTabState(1);
    EXPECT_EQ(tabs.mEditBackTabBtnView->TitleForState(UI::ControlState::kNormal), s.Text(65));
    EXPECT_TRUE(tabs.mEditBackTabBtnView->IsEnabled());
    // State 3 keeps the caption of state 1 and differs in that the button is disabled, so the
    // title alone does not tell the states apart.
    tabs.setEditBackTabState(3);
    EXPECT_FALSE(tabs.mEditBackTabBtnView->IsEnabled());
    EXPECT_EQ(tabs.mEditBackTabBtnView->TitleForState(UI::ControlState::kNormal), s.Text(65));
    EXPECT_EQ(tabs.mEditBackTabState, 3);
    // Makes the right tab the current one. The drag and touch checks that follow all start from
    // this selection.
    tabs.rightTabPressed();
    EXPECT_TRUE(tabs.mRightTabBtnView->IsSelected());
    EXPECT_FALSE(tabs.mLeftTabBtnView->IsSelected());
    // Pressed, dragged off and lifted, a tab is as the finger found it, whether it was the
    // current tab or not.
    for (const bool current : {true, false}) {
        SCOPED_TRACE(current ? "current tab" : "other tab");
        // The finger lifts far below the tab, so this is not a tap. In both rounds the right tab
        // must end selected: its own selection has to come back in the first, and the left tab
        // must not take it over in the second.
        UI::DragFrom(current ? *tabs.mRightTabBtnView : *tabs.mLeftTabBtnView, {10, 10}, 0, 300);
        EXPECT_TRUE(tabs.mRightTabBtnView->IsSelected());
        EXPECT_FALSE(tabs.mLeftTabBtnView->IsSelected());
    }
    // A finger down deselects the tab, coming back on it deselects it again.
    tabs.mRightTabBtnView->SendActions(UI::ControlEvent::kTouchDown);
    EXPECT_FALSE(tabs.mRightTabBtnView->IsSelected());
    // The drags above show the end result only, so the events are sent one at a time here to check
    // the state between them. Leaving the tab gives the current one its selection back while the
    // finger is still down.
    tabs.mRightTabBtnView->SendActions(UI::ControlEvent::kTouchDragExit);
    EXPECT_TRUE(tabs.mRightTabBtnView->IsSelected());
    // The highlight is set by hand because no real finger is on the tab when the drag-enter event
    // is sent.
    tabs.mRightTabBtnView->SetHighlighted(true);
    tabs.mRightTabBtnView->SendActions(UI::ControlEvent::kTouchDragEnter);
    EXPECT_FALSE(tabs.mRightTabBtnView->IsSelected());
    tabs.setRightTabNumber(0);
    // The insets are kept in a field and also applied to the button, so both are checked. With the
    // number 0 the counter's label is hidden as well.
    EXPECT_EQ(tabs.mRightTabInsets, (KAPPA_TabsAndTableViewController::Insets{2, 0, -2, 0}));
    EXPECT_EQ(tabs.mRightTabBtnView->ContentEdgeInsets(), tabs.mRightTabInsets);
    EXPECT_TRUE(tabs.mRightCounter->mCounterLbl->IsHidden());
}

TEST(KappaBars, PullToUpdateReloadsPastTheThresholdOnce) {
    // Opts in to reloading and just counts the requests. It does not finish a reload by itself, so
    // the feed stays in the reloading state until the test calls `synchingDone`.
    struct Feed final : KAPPA_TabsAndTableViewController {
        using KAPPA_TabsAndTableViewController::KAPPA_TabsAndTableViewController;
        bool RespondsToReload() const override { return true; }
        void reloadTableViewDataSource() override { ++reloads; }
        int reloads = 0;
    };
    Screens s;
    Feed feed(s.social, s.application);
    ASSERT_NE(feed.GetView(), nullptr);
    KAPPA_UpdateTableHeaderView& header = *feed.mUpdateHeaderView;
    // The header lies 60 above the table's origin, out of sight at rest. The top inset of 60
    // during a reload opens just that much room for it.
    EXPECT_EQ(header.Frame().origin.y, -60);

    feed.scrollViewWillBeginDragging();
    // The limit is 65: at -64 the status stays 1 and letting go does not reload, while -70 changes
    // the status to 0 and the text to entry 221.
    feed.scrollViewDidScroll(-64);
    EXPECT_EQ(header.getStatus(), 1);
    feed.scrollViewDidEndDragging(-64);
    EXPECT_EQ(feed.reloads, 0);

    feed.scrollViewWillBeginDragging();
    feed.scrollViewDidScroll(-70);
    EXPECT_EQ(header.getStatus(), 0);
    EXPECT_EQ(header.mStatusLblView->Text(), s.Text(221));
    feed.scrollViewDidScroll(-30);
    EXPECT_EQ(header.getStatus(), 1);
    // Letting go at exactly -65 reloads although the status went back to 1 at -30. The offset at
    // release decides, not the status last shown.
    feed.scrollViewDidEndDragging(-65);
    EXPECT_EQ(feed.reloads, 1);
    EXPECT_TRUE(feed.mReloadingTable);
    EXPECT_EQ(header.getStatus(), 2);
    EXPECT_EQ(feed.mTableInsets.top, 60);
    EXPECT_EQ(feed.mMainTableView->ContentInset().top, 60);

    // While reloading: scrolling keeps the status and a second pull is ignored.
    feed.scrollViewWillBeginDragging();
    feed.scrollViewDidScroll(-80);
    EXPECT_EQ(header.getStatus(), 2);
    feed.scrollViewDidEndDragging(-90);
    EXPECT_EQ(feed.reloads, 1);

    // The reload ends when the owner says so. The table returns to its resting top inset of 6, not
    // 0, the status goes back to 1, the spinner stops and the header gains an update date.
    feed.synchingDone();
    EXPECT_FALSE(feed.mReloadingTable);
    EXPECT_EQ(feed.mTableInsets.top, 6);
    EXPECT_EQ(feed.mMainTableView->ContentInset().top, 6);
    EXPECT_EQ(header.getStatus(), 1);
    EXPECT_FALSE(header.mActivityView->IsAnimating());
    EXPECT_TRUE(header.LastUpdateDate().has_value());

    // A screen without reloading never reloads.
    KAPPA_TabsAndTableViewController plain(s.social, s.application);
    ASSERT_NE(plain.GetView(), nullptr);
    // This controller does not override `RespondsToReload`, so even a release at -100, well past
    // the limit, must leave it idle.
    plain.scrollViewWillBeginDragging();
    plain.scrollViewDidEndDragging(-100);
    EXPECT_FALSE(plain.mReloadingTable);
}

TEST(KappaPopups, PrioritiesAndClosingTheQueue) {
    Screens s;
    KAPPA_PopupMessageManager popups(s.social, s.application, s.host);
    popups.showPopupErrorMessage(1);
    KAPPA_PopupErrorMessageViewController* first = popups.current();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->GetView()->IsHidden());
    // The overload taking just a number fills the popup from the string table, with its title from
    // entry 301 and its message from entry 265.
    EXPECT_EQ(first->getPopupTitle(), s.Text(301));
    EXPECT_EQ(first->mMessageLblView->Text(), s.Text(265));

    // A server message (0) over it shows and hides the first.
    KAPPA_PopupErrorMessageViewController* urgent =
        popups.showPopupErrorMessage("Server", "Read me", nullptr, std::string("Dismiss"), std::nullopt, 0);
    // The lower number wins: 0 takes the place of a showing 1, whereas a 1 that arrives later
    // waits its turn.
    ASSERT_EQ(popups.current(), urgent);
    EXPECT_FALSE(urgent->GetView()->IsHidden());
    EXPECT_TRUE(first->GetView()->IsHidden());
    // Another 1 waits hidden behind the 0.
    popups.showPopupErrorMessage(1);
    EXPECT_EQ(popups.current(), urgent);
    EXPECT_EQ(popups.ErrorCount(), 3u);
    size_t hidden = 0;
    // Adding the bool counts the hidden views. Three popups stay attached to the root and two of
    // them are hidden: the first one and the later 1. `ErrorCount` includes those waiting.
    for (const auto& view : s.host.root->Subviews()) hidden += view->IsHidden();
    EXPECT_EQ(hidden, 2u);

    // Any button closes every popup of the queue.
    s.host.calls.clear();
    // The host hears of the closing once, although three popups go with this one tap. The record
    // was cleared just before so that nothing from showing them is counted.
    ASSERT_TRUE(UI::Tap(*urgent->mButton1View));
    EXPECT_FALSE(popups.hasErrors());
    EXPECT_TRUE(s.host.root->Subviews().empty());
    EXPECT_EQ(s.host.calls, std::vector<std::string>{"closeError"});
}

// Return presses the button drawn as the default, Escape the first: a destructive question
// ("Remove friend?") draws its Cancel as the default, a plain question its second button, a
// popup of one button that one.
TEST(KappaPopups, ReturnPressesTheButtonDrawnAsTheDefault) {
    struct Presses final : KAPPA_PopupErrorDelegate {
        // Returning false leaves the closing to the manager: this delegate closes nothing, yet no
        // popup may be left after the key press.
        bool errorPopupClickedButtonAtIndex(int32_t index) override {
            pressed.push_back(index);
            return false;
        }
        std::vector<int32_t> pressed;
    };
    // `pressed` is the index the delegate should receive, 0 for the first button (Cancel) and 1
    // for the second (Remove).
    struct Case {
        const char* name;
        bool second, destructive;
        uint32_t key;
        int32_t pressed;
    };
    for (const Case& c : {Case{"destructive, Return", true, true, XK_Return, 0}, Case{"destructive, Escape", true, true, XK_Escape, 0},
                          Case{"plain question, Return", true, false, XK_Return, 1}, Case{"plain question, Escape", true, false, XK_Escape, 0},
                          Case{"one button, Return", false, false, XK_Return, 0}, Case{"one button, Escape", false, false, XK_Escape, 0}}) {
        SCOPED_TRACE(c.name);
        // Every case gets its own context, application and window, so a popup left by one case
        // cannot take the next one's key.
        Screens s;
        KAPPA_PopupMessageManager popups(s.social, s.application, s.host);
        Presses presses;
        // With two buttons, the destructive and plain cases differ only in the image passed. That
        // image alone moves Return from index 1 to index 0, while Escape gives 0 either way.
        popups.showPopupErrorMessage("Remove friend?", "Remove Leo from your friends?", &presses, std::string("Cancel"),
                                     c.second ? std::optional<std::string>("Remove") : std::nullopt, true,
                                     c.destructive ? s.application.ImageNamed("btn_gray_ex_large_on.png") : nullptr, 1);
        ASSERT_TRUE(popups.hasErrors());
        // The key goes to the application and not to the popup, so the check covers finding the
        // showing popup as well as choosing its button. Comparing whole lists also rules out a
        // second press.
        s.application.PressKey(c.key, "");
        EXPECT_EQ(presses.pressed, std::vector<int32_t>{c.pressed});
        EXPECT_FALSE(popups.hasErrors());
    }
}

// A popup that a popup's own button queues (its action failed at once) is shown once the press
// has closed the popups that were up; they go, it stays.
TEST(KappaPopups, APopupQueuedByAButtonsActionIsShownAfterIt) {
    struct Chains final : KAPPA_PopupErrorDelegate {
        bool errorPopupClickedButtonAtIndex(int32_t) override {
            // The new popup is queued before the old ones are closed and while the press is still
            // being handled. Closing must therefore tell the popups that were already up from the
            // one just added. The pointer is tested because it is set after construction.
            if (popups) popups->showPopupErrorMessage("Not sent", "The change was not sent.", nullptr, std::string("OK"), std::nullopt, 1);
            // As the screens do: the delegate closes the popups itself.
            if (popups) popups->closePopupErrorMessage();
            // Returning true goes with having closed the popups here, unlike the delegate that
            // returns false and leaves that to the manager.
            return true;
        }
        KAPPA_PopupMessageManager* popups = nullptr;
    };
    Screens s;
    KAPPA_PopupMessageManager popups(s.social, s.application, s.host);
    Chains chains;
    chains.popups = &popups;
    popups.showPopupErrorMessage(1);  // a generic one waiting behind
    KAPPA_PopupErrorMessageViewController* asking =
        popups.showPopupErrorMessage("Server", "Try it?", &chains, std::string("Try"), std::nullopt, 0);
    ASSERT_TRUE(UI::Tap(*asking->mButton1View));
    // Three popups were queued in total. The server question and the generic one behind it are
    // gone, though the generic one has the same priority 1 as the survivor, so priority is not
    // what spares it.
    ASSERT_EQ(popups.ErrorCount(), 1u);
    KAPPA_PopupErrorMessageViewController* next = popups.current();
    EXPECT_EQ(next->getPopupTitle(), "Not sent");
    EXPECT_FALSE(next->GetView()->IsHidden());
    // Being counted is not enough: the survivor must also be unhidden and attached to the root, or
    // the user would be left with a popup that cannot be seen or closed.
    EXPECT_EQ(next->GetView()->Superview(), s.host.root.get());
    // Its own button closes it as any other.
    ASSERT_TRUE(UI::Tap(*next->mButton1View));
    EXPECT_FALSE(popups.hasErrors());
    EXPECT_TRUE(s.host.root->Subviews().empty());
}

TEST(KappaPopups, ErrorPopupLayout) {
    Screens s;
    KAPPA_PopupMessageManager popups(s.social, s.application, s.host);
    KAPPA_PopupErrorMessageViewController* popup =
        popups.showPopupErrorMessage("Title", "Message", nullptr, std::string("One"), std::string("Two"), 1);
    ASSERT_NE(popup, nullptr);
    // `originalRect` is the first button's place beside a second one. Centring the button must not
    // overwrite it, because restoring the second title puts the button back from this value.
    EXPECT_EQ(popup->mButton1View->Frame(), popup->originalRect);
    EXPECT_FALSE(popup->mButton2View->IsHidden());
    // Having no second title hides that button and centres the first, moving it sideways only: in
    // a popup 280 wide, a button 100 wide goes to x 90.
    popup->setButton2Title(std::nullopt);
    const UI::Rect centred = popup->mButton1View->Frame();
    EXPECT_EQ(centred.origin.x, (popup->GetView()->Frame().size.width - centred.size.width) * 0.5);
    EXPECT_EQ(centred.origin.y, popup->originalRect.origin.y);
    EXPECT_TRUE(popup->mButton2View->IsHidden());
    popup->setButton2Title(std::string("Again"));
    EXPECT_EQ(popup->mButton1View->Frame(), popup->originalRect);
    // An empty title hides the button just as a missing one does.
    popup->setButton1Title(std::string());
    EXPECT_TRUE(popup->mButton1View->IsHidden());

    for (const char* title : {"Hi", "A title far too long to fit on the popup's one line of title text at all"}) {
        popup->setTitle(title);
        const UI::Rect image = popup->mErrorImgView->Frame();
        EXPECT_GE(image.origin.x, 10) << title;
        EXPECT_EQ(popup->mTitleLblView->Frame().origin.x, image.MaxX() + 10) << title;
        // The message starts 5 below whichever reaches lower, the image or the title. With the
        // image ending at 40 and the title at 60 it starts at 65, so a tall title cannot run into
        // it.
        EXPECT_EQ(popup->mMessageLblView->Frame().origin.y,
                  std::max(image.MaxY(), popup->mTitleLblView->Frame().MaxY()) + 5);
    }
    // The image sits left of the centred title, never closer than 10 to the edge.
    popup->setTitle("Hi");
    const double shortX = popup->mErrorImgView->Frame().origin.x;
    popup->setTitle("A title far too long to fit on the popup's one line of title text at all");
    EXPECT_LT(popup->mErrorImgView->Frame().origin.x, shortX);
    EXPECT_EQ(popup->mBGView->BackgroundColor(), UI::Color::Black());
}

TEST(KappaPopups, LoadingPopupGrowsWithItsTextsAndReportsCancels) {
    struct Waiter final : KAPPA_PopupResultsLoadingDelegate {
        void resultsLoadingCancelled() override { ++cancels; }
        int cancels = 0;
    };
    Screens s;
    // The clock is switched before the popup appears, so its dot animation runs on virtual time
    // and `Advance` can step it without waiting.
    s.loop.UseVirtualClock(1767000000);
    KAPPA_PopupMessageManager popups(s.social, s.application, s.host);
    Waiter waiter;
    popups.showPopupLoadingMessage("Loading", &waiter);
    KAPPA_PopupResultsLoadingViewController* loading = popups.mPopupMessageViewController();
    ASSERT_NE(loading, nullptr);
    EXPECT_TRUE(loading->IsAnimating());
    // The lit dot walks left, middle, right and round again, a step every half second.
    auto lit = [&] {
        // Turns the three dots into a string with "o" for the lit picture, so ".o." means the
        // middle one is lit. A step that lights two dots or none shows up as well.
        std::string dots;
        for (const auto* dot : {loading->mActivityIndicatorLeftView.get(), loading->mActivityIndicatorMiddleView.get(),
                                loading->mActivityIndicatorRightView.get()})
            dots += dot->ImageName() == "loading_progress_blue.png" ? "o" : ".";
        return dots;
    };
    // The first sample is taken before the clock moves. Three steps of half a second then end on
    // the left dot again, which proves the walk wraps round.
    std::vector<std::string> steps{lit()};
    for (int i = 0; i < 3; ++i) {
        s.loop.Advance(0.5);
        steps.push_back(lit());
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"o..", ".o.", "..o", "o.."}));
    // These one-line heights are the baseline for later: `line` tells how far a longer title grew,
    // and `oneLine` is what the middle must return to when a message is cleared.
    const double line = loading->mTitleLblView->Frame().size.height;
    const double oneLine = loading->mBackgroundMiddle->Frame().size.height;
    // Cancel stays on the popup's bottom, inside the box and the popup's frame, whatever its texts.
    auto cancelInside = [](KAPPA_PopupResultsLoadingViewController& popup) {
        const UI::Rect cancel = popup.mCancelBtn->Frame(), bottom = popup.mBackgroundBottom->Frame();
        // The button's frame is in the popup's own coordinates, so the popup's box is built at the
        // origin from its size. Its `Frame()` is placed in the parent and could not be compared
        // directly.
        const UI::Rect own = UI::Rect::Make(0, 0, popup.GetView()->Frame().size.width, popup.GetView()->Frame().size.height);
        for (const UI::Rect& box : {bottom, own})
            EXPECT_TRUE(cancel.origin.x >= box.origin.x && cancel.origin.y >= box.origin.y &&
                        cancel.MaxX() <= box.MaxX() && cancel.MaxY() <= box.MaxY())
                << cancel.origin.y << "+" << cancel.size.height << " in " << box.origin.y << "+" << box.size.height;
    };
    cancelInside(*loading);
    const double top = loading->mBackgroundMiddle->Frame().origin.y;

    // Three lines grow the middle by two lines and move everything up by half of it.
    KAPPA_PopupResultsLoadingViewController three(s.social, s.application, s.host);
    ASSERT_NE(three.GetView(), nullptr);
    three.setTitle("Loading");
    const double before = three.mBackgroundMiddle->Frame().size.height;
    const double beforeTop = three.mBackgroundMiddle->Frame().origin.y;
    three.setTitle("Loading your friends and their games from the server, please wait a moment longer");
    cancelInside(three);
    // Growing by more than one line means the title takes over two. With lines of 20, a title of
    // 60 gives 40: the middle becomes 40 taller and its top moves up by 20.
    const double grown = three.mTitleLblView->Frame().size.height - line;
    EXPECT_GT(grown, line);
    EXPECT_EQ(three.mBackgroundMiddle->Frame().size.height, before + int(grown));
    // The growth is cut to a whole number before it is halved, and the halving is whole as well:
    // 41.5 becomes 41 and moves the top by 20. Rounding in another way would miss these exact
    // comparisons.
    EXPECT_EQ(three.mBackgroundMiddle->Frame().origin.y, beforeTop - int(grown) / 2);

    // A message adds its area; clearing it takes it away; clearing none changes nothing.
    loading->setMessage(std::string("Still going"));
    cancelInside(*loading);
    // A message adds the fixed `mMessageTextPadding` and not its measured height. Clearing must
    // take off that same amount once; a second clear that subtracted again would shrink the box
    // below `oneLine`.
    EXPECT_EQ(loading->mBackgroundMiddle->Frame().size.height, oneLine + loading->mMessageTextPadding);
    loading->setMessage(std::nullopt);
    EXPECT_EQ(loading->mBackgroundMiddle->Frame().size.height, oneLine);
    EXPECT_EQ(loading->mBackgroundMiddle->Frame().origin.y, top);
    loading->setMessage(std::string());
    EXPECT_EQ(loading->mBackgroundMiddle->Frame().size.height, oneLine);

    // A cancel records the screen, takes the popup away and tells the delegate.
    s.host.screen = 4;
    // The controller is still used through this pointer after the tap, so a cancel may detach the
    // view but must not destroy the popup.
    ASSERT_TRUE(UI::Tap(*loading->mCancelBtn));
    EXPECT_EQ(waiter.cancels, 1);
    EXPECT_EQ(s.host.events, std::vector<std::string>{"80055 15:User Canceled 15:Friend Profile"});
    EXPECT_EQ(loading->GetView()->Superview(), nullptr);
    // `screen` is still 4 here, so the reports that follow show that a visible registration
    // interface takes precedence over the current screen.
    s.host.regShowing = true;
    s.host.regScreen = 1;
    // Called directly because the popup's view has left the window and there is no button on it to
    // tap.
    loading->cancelPressed();
    EXPECT_EQ(s.host.events.back(), "80055 15:User Canceled 15:SignIn");
    s.host.regScreen = 2;
    loading->cancelPressed();
    EXPECT_EQ(s.host.events.back(), "80055 15:User Canceled 15:Registration");

    // A loading popup stays under a visible error popup; the logo switch shows none.
    popups.showPopupErrorMessage(1);
    popups.showPopupLoadingMessage("Again");
    const auto& children = s.host.root->Subviews();
    // Later subviews are drawn over earlier ones, so the loading popup must be inserted below the
    // error popup even though it was shown after it. Two children also means the cancelled loading
    // popup did not come back.
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0], popups.mPopupMessageViewController()->GetView());
    EXPECT_EQ(children[1], popups.current()->GetView());
    popups.closePopupMessage();
    EXPECT_EQ(popups.mPopupMessageViewController(), nullptr);
    s.social.SetNimbusLogoDisabled(true, Fdn::Date{100});
    popups.showPopupLoadingMessage("Hidden");
    EXPECT_EQ(popups.mPopupMessageViewController(), nullptr);
}

}  // namespace

namespace {

// The news screen's frame as the root will lay it out on a phone: top bar, a tabbed table with
// its header and right badge, the category bar with the news badge, and a loading popup over it.
TEST(KappaScreenFrame, TreeDumpGoldenAndRenderedProbes) {
    // Supplies fixed tab names, which the base class asks its subclass for through these two
    // methods.
    struct Tabs final : KAPPA_TabsAndTableViewController {
        using KAPPA_TabsAndTableViewController::KAPPA_TabsAndTableViewController;
        std::string getLeftTabName() override { return "Updates"; }
        std::string getRightTabName() override { return "Invites"; }
    };
    Screens s;
    auto window = std::make_shared<UI::Window>(UI::Rect::Make(0, 0, 320, 480));
    window->SetBackgroundColor(UI::Color::White());
    // The host's root is swapped before any popup is shown, so the loading popup is attached to
    // this portrait window and centred in it.
    s.host.root = window;
    s.application.MakeKeyAndVisible(window);

    KAPPA_NavBarViewController nav(s.social, s.application);
    nav.setTitle(s.Text(155));
    window->AddSubview(nav.GetView());
    Tabs tabs(s.social, s.application);
    ASSERT_NE(tabs.GetView(), nullptr);
    // The table's area runs from 44 to 431, under the top bar, and the category bar takes the
    // remaining 49 down to 480.
    tabs.GetView()->SetFrame(UI::Rect::Make(0, 44, 320, 387));
    tabs.ViewWillAppear(false);
    tabs.leftTabPressed();
    tabs.setEditBackTabState(1);
    tabs.setRightTabNumber(3);
    // Without an update date the header has no time to show, so the tree does not depend on when
    // the test runs.
    tabs.mUpdateHeaderView->setMLastUpdateDate(std::nullopt);
    window->AddSubview(tabs.GetView());
    KAPPA_CatBarViewController cat(s.social, s.application);
    ASSERT_NE(cat.GetView(), nullptr);
    cat.GetView()->SetFrame(UI::Rect::Make(0, 431, 320, 49));
    cat.selectCat(1);
    cat.setNewsBadgeCounter(5);
    window->AddSubview(cat.GetView());
    KAPPA_PopupMessageManager popups(s.social, s.application, s.host);
    // Shown after the bars and the table are in place, so that it lies over them.
    popups.showPopupLoadingMessage(s.Text(136));

    // The golden tree checks the structure and frames, and the probes below check that the same
    // window is drawn in the right colours and stacking order.
    QZTest::ExpectGoldenTree(*window, "tabbed_table");

    QZTest::RenderedWindow drawn(s.application.Text(), *window, "tabbed_table");
    // Naming the vector type in the parameter lets each call give its colour as a plain braced
    // list of red, green and blue.
    auto probe = [&](int x, int y, std::vector<int> rgb) { drawn.Probe(x, y, std::move(rgb)); };
    probe(272, 470, {0x22, 0x31, 0x3f});  // the category bar's background
    probe(100, 470, {0x22, 0x31, 0x3f});  // the friends category is not selected...
    probe(3, 470, {0x16, 0xa0, 0x85});    // ...the news category is
    probe(68, 437, {0xf3, 0x9c, 0x12});   // the news badge, highlighted with its category
    probe(294, 48 + 22, {0xc0, 0x39, 0x2b});   // the right tab's badge, under the top bar's 22 points
    probe(2, 46 + 22, {0xbd, 0xc3, 0xc7});     // the tab bar
    // This probe and the next share the height 230, one inside the popup and one to its left, so
    // together they check that it is drawn and does not fill the window's width.
    probe(160, 230, {0x3d, 0x56, 0x6e});  // the loading popup's middle
    probe(20, 230, {0xff, 0xff, 0xff});   // beside the popup
}

}  // namespace
