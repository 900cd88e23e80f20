// The root controller's screen switch with its one-step history, the routes of the bars, screens
// and links, the account flow's place, the disabled dialog, the root's popups and server errors.
#include <algorithm>

#include "social/ui/KAPPAUIMainViewController.h"

namespace QZ::Social {

namespace {

// Sent before each text passed to LogTrackingEvent; events with a single text end in 0 and an
// empty string instead.
constexpr int32_t kTelemetryKeyText = 15;

}  // namespace

// Gives telemetry its screen names, not the player. Settings report as the profile they belong to,
// and a screen without a case, such as kNone or kDisabled, gives an empty string.
std::string KAPPAUIMainViewController::ScreenName(int32_t screen) {
    switch (screen) {
    case kNews: return "Newsfeed";
    case kFriends: return "Friends";
    case kProfile:
    case kSettings: return "Profile";
    case kFriendProfile: return "Friend Profile";
    default: return "";
    }
}

// The members keep ownership; the pointer is only borrowed. kNone and kDisabled have no case, so
// they give null, which gotoScreen takes as "no screen to place".
KAPPAUIViewController* KAPPAUIMainViewController::ScreenController(int32_t screen) {
    switch (screen) {
    case kNews: return mNewsViewController.get();
    case kFriends: return mFriendsViewController.get();
    case kProfile: return mProfileViewController.get();
    case kFriendProfile: return mProfileFriendViewController.get();
    case kSettings: return mProfileSettingsViewController.get();
    default: return nullptr;
    }
}

// Tells the old screen it is closing, records the new one, puts its view into the root and only
// then tells it that it is opening. The value argument is ignored, so whatever a screen needs must
// be set on its controller before this call.
void KAPPAUIMainViewController::gotoScreen(int32_t screen, const Fdn::Value&, bool force) {
    // Asking for the current screen does nothing, so closingView and openingView don't run again.
    // Only force gets past this.
    if (screen == mECurrentScreen && !force) return;
    if (mCurrentViewController) mCurrentViewController->closingView();
    KAPPAUIViewController* controller = ScreenController(screen);
    if (controller) SetNavTitle(controller->getNavTitle());
    // While the interface is disabled the dialog takes the place of whatever screen was asked for.
    // Both history fields get the same number, so there is no earlier screen to go back to, and
    // the title set just above is cleared.
    if (mCore.IsNimbusUIDisabled()) {
        mEPreviousScreen = mECurrentScreen = screen;
        mCurrentViewController = mDisabledDialog.get();
        SetNavTitle("");
    } else {
        // The history is one step deep. Going from news to friends to profile leaves friends as
        // previous and profile as current; going back then swaps the two, so a second step back
        // returns to the profile.
        mEPreviousScreen = mECurrentScreen;
        mECurrentScreen = screen;
        mCurrentViewController = controller;
    }
    // With kNone this is where the switch ends: the old screen has been told to close, no
    // controller is current and the title is left as it was.
    if (!mCurrentViewController) return;
    mCurrentViewController->setRootControllerDelegate(this);
    std::shared_ptr<UI::View> view = mCurrentViewController->GetView();
    std::shared_ptr<UI::View> root = GetView();
    if (!view || !root) return;
    PlaceScreenView(*view);
    // On the tablet and in landscape the screen's view has just been added on top of the root's
    // children, so the category bar and a loaded logo message are raised above it again.
    if (mCatBar) root->BringSubviewToFront(mCatBar->GetView().get());
    if (mLogoMessageViewController && mLogoMessageViewController->IsViewLoaded())
        root->BringSubviewToFront(mLogoMessageViewController->GetView().get());
    mCurrentViewController->ViewWillAppear(false);
    mCurrentViewController->openingView();
}

// Moves a screen's view into the root with a frame for the current layout. The tablet and
// landscape keep the view's own width and a fixed height; portrait takes its size from the main
// rect.
void KAPPAUIMainViewController::PlaceScreenView(UI::View& view) {
    std::shared_ptr<UI::View> root = GetView();
    // Keeps the view alive while it has no superview, between its removal and its insertion.
    const std::shared_ptr<UI::View> shared = view.shared_from_this();
    const double navH = getNavBarHeight(), catH = getCatBarHeight();
    UI::Rect frame = view.Frame();
    // Must come before the children are searched below: a view that is already in the root would
    // otherwise shift the index found for the navigation bar.
    view.RemoveFromSuperview();
    if (mKAPPAUIMode == kIpad) {
        view.SetFrame(UI::Rect::Make(getContentXOffset(), navH - 22 + 10, frame.size.width, 480));
        root->AddSubview(shared);
    } else if (IsLandscapeLayout()) {
        // Starting 22 points above the top and 342 high, the view ends at 320, the height the
        // account flow also gets in landscape.
        view.SetFrame(UI::Rect::Make(getContentXOffset(), -22, frame.size.width, 342));
        root->AddSubview(shared);
    } else {
        const UI::Rect main = getMainRect();
        // Example: with a main height of 480, a navigation bar of 44 and a category bar of 49, the
        // view starts at 22 and is 480 - (44 + 49 - 22) = 409 high. It ends at 431, leaving
        // exactly the category bar's 49 points.
        view.SetFrame(UI::Rect::Make(0, navH - 22, main.size.width, main.size.height - (navH + catH - 22)));
        // Under the top bar, which covers the screen's first 22 points.
        const auto& children = root->Subviews();
        const auto nav = mNavBar ? std::find(children.begin(), children.end(), mNavBar->GetView()) : children.end();
        // Inserting at the bar's own index pushes the bar up by one: with the bar at 3, the screen
        // becomes 3 and the bar 4.
        if (nav != children.end()) root->InsertSubview(shared, size_t(nav - children.begin()));
        else root->AddSubview(shared);
    }
}

// Routes.

bool KAPPAUIMainViewController::SignedInForRoute() {
    // The gate the bar routes pass before they touch a screen. ScreensForSignedInUser runs before
    // true is returned, so a route switches screens only after it. On false the route must stop,
    // as the account flow may now be up.
    if (mCore.IsNimbusUserSignedIn()) {
        ScreensForSignedInUser();
        return true;
    }
    // The sign-in's result lands the player when it ends.
    if (!mCore.VELD_IsLoginInProgress()) showRegistrationUI();
    return false;
}

// The pattern of the bar routes: refuse while disabled or while the account flow is up, close the
// popups, pass the sign-in gate, switch the screen, then select its category and tab.
void KAPPAUIMainViewController::goToNewsFeed() {
    if (mCore.IsNimbusUIDisabled() || isRegUIShowing()) return;
    // Logged before selectCat, so the text is the category the player comes from. It is logged
    // even if the gate below then opens the sign-in.
    LogTrackingEvent(80046, kTelemetryKeyText, mCatBar ? mCatBar->getCurrCatString() : "", 0, "");
    closeAllPopupMessages();
    if (SignedInForRoute()) {
        gotoScreen(kNews, Fdn::Value());
        if (mCatBar) mCatBar->selectCat(KAPPA_CatBarViewController::kNews);
        if (mNewsViewController) mNewsViewController->leftTabPressed();
    }
}

void KAPPAUIMainViewController::goToNewsFeedInvites() {
    if (mCore.IsNimbusUIDisabled() || isRegUIShowing()) return;
    closeAllPopupMessages();
    if (SignedInForRoute()) {
        gotoScreen(kNews, Fdn::Value());
        if (mCatBar) mCatBar->selectCat(KAPPA_CatBarViewController::kNews);
        // The invitations are the news screen's right tab, where goToNewsFeed presses the left
        // one.
        if (mNewsViewController) mNewsViewController->rightTabPressed();
        updateNewsBadgeCounter();
    }
}

void KAPPAUIMainViewController::goToFriends() {
    if (mCore.IsNimbusUIDisabled()) return;
    goToFriendsWithForceToMyFriends(false);
}

// Opens either the friend finder or the player's own list. Force chooses the list even when no
// friends are cached.
void KAPPAUIMainViewController::goToFriendsWithForceToMyFriends(bool force) {
    if (mCore.IsNimbusUIDisabled() || isRegUIShowing()) return;
    LogTrackingEvent(80042, kTelemetryKeyText, mCatBar ? mCatBar->getCurrCatString() : "", 0, "");
    closeAllPopupMessages();
    if (SignedInForRoute()) {
        gotoScreen(kFriends, Fdn::Value());
        if (mCatBar) mCatBar->selectCat(KAPPA_CatBarViewController::kFriends);
        if (!mFriendsViewController) return;
        // No cached friends and no force opens the finder. Cached friends without force show the
        // list with no server read from here; force adds that read.
        if (!mCore.HasCachedFriends() && !force) {
            mFriendsViewController->showFriendFinder();
        } else {
            // Read from the server; the ids kept stay until it answers.
            if (force) mBroker.ReadFriendsFromServer();
            mFriendsViewController->leftTabPressed();
        }
    }
}

// Opens the finder whether or not friends are cached. The event is logged only once the player is
// past the sign-in gate, with a fixed text instead of the current category.
void KAPPAUIMainViewController::goToAddFriends() {
    if (mCore.IsNimbusUIDisabled() || isRegUIShowing()) return;
    closeAllPopupMessages();
    if (SignedInForRoute()) {
        gotoScreen(kFriends, Fdn::Value());
        if (mCatBar) mCatBar->selectCat(KAPPA_CatBarViewController::kFriends);
        LogTrackingEvent(80042, kTelemetryKeyText, "Default at Entrance", 0, "");
        if (mFriendsViewController) mFriendsViewController->showFriendFinder();
    }
}

void KAPPAUIMainViewController::goToProfile() {
    if (mCore.IsNimbusUIDisabled() || isRegUIShowing()) return;
    LogTrackingEvent(80050, kTelemetryKeyText, mCatBar ? mCatBar->getCurrCatString() : "", 0, "");
    closeAllPopupMessages();
    if (SignedInForRoute()) {
        gotoScreen(kProfile, Fdn::Value());
        if (mCatBar) mCatBar->selectCat(KAPPA_CatBarViewController::kProfile);
    }
}

// A null profile falls back to the broker's own. Settings open only if the wrapper also holds a
// profile; otherwise the route ends on the profile screen, through goToProfile and its checks.
void KAPPAUIMainViewController::goToProfileSettings(std::shared_ptr<KAPPA_MyProfile> profile) {
    if (isRegUIShowing()) return;
    closeAllPopupMessages();
    if (SignedInForRoute()) {
        if (!profile) profile = mBroker.mMyProfile;
        const bool hasProfile = profile && profile->profile();
        // Set before gotoScreen, so the settings screen already has its profile when
        // ViewWillAppear and openingView run.
        if (mProfileSettingsViewController) mProfileSettingsViewController->setMMyProfile(profile);
        if (hasProfile) gotoScreen(kSettings, Fdn::Value());
        else goToProfile();
    }
}

void KAPPAUIMainViewController::goToFriendProfile(std::shared_ptr<SocialUser> user) {
    closeAllPopupMessages();
    // The user goes in before the switch, so the screen has it when it opens. The category bar
    // keeps its selection, which still shows where the player came from.
    if (mProfileFriendViewController) mProfileFriendViewController->setMCurrentUser(std::move(user));
    gotoScreen(kFriendProfile, Fdn::Value());
}

void KAPPAUIMainViewController::goBackToPreviousScreen() {
    closeAllPopupMessages();
    // The bar gets a screen number here, while the other routes pass its own category constants,
    // so the two numberings have to agree. This must precede gotoScreen, which overwrites
    // mEPreviousScreen.
    if (mCatBar) mCatBar->selectCat(mEPreviousScreen);
    gotoScreen(mEPreviousScreen, Fdn::Value());
}

// Leaves the interface in any case; the event is logged only when the exit cuts short a popup
// message or a loading account flow.
void KAPPAUIMainViewController::logoPressed() {
    if (isKAPPAUIShowing() && mPopupManager->mPopupMessageViewController()) {
        LogTrackingEvent(80055, kTelemetryKeyText, "User Exit UI", kTelemetryKeyText, ScreenName(mECurrentScreen));
    } else if (isRegUIShowing() && mRegViewController->isLoading()) {
        LogTrackingEvent(80055, kTelemetryKeyText, "User Exit UI", kTelemetryKeyText,
                         mRegViewController->getCurrentScreen() == 2 ? "Registration" : "SignIn");
    }
    // With the logo disabled the whole interface is hidden; otherwise the player goes back to the
    // game. hideDisabledDialog makes the same choice.
    if (mCore.IsNimbusLogoDisabled()) mCore.HideNimbusUI();
    else exitAndGoToGamePlay();
}

// The account flow.

bool KAPPAUIMainViewController::isRegUIShowing() { return mRegViewController && mRegViewController->Superview(); }

// Puts the account flow in place of the screens. Does nothing if the interface is disabled, the
// flow is already up or the root has no view.
void KAPPAUIMainViewController::showRegistrationUI() {
    if (mCore.IsNimbusUIDisabled() || isRegUIShowing()) return;
    std::shared_ptr<UI::View> root = GetView();
    if (!root) return;
    // Nobody is signed in: the screens a user left are nobody's now.
    if (!mCore.IsNimbusUserSignedIn()) {
        if (mScreensUser) ResetScreens(std::nullopt);
        mNewAccountToGreet.reset();
    }
    if (mCatBar) mCatBar->setNewsBadgeCounter(0);
    // A flow that is held but not in a view, as the check at the top has ruled out the other case.
    // It is kept, not built and started anew.
    if (mRegViewController) {
        gotoScreen(kNone, Fdn::Value());
        if (mCatBar) mCatBar->selectCat(KAPPA_CatBarViewController::kNone);
        mRegViewController->viewWillAppear(false);
    } else {
        const double x = getContentXOffset(), navH = getNavBarHeight();
        UI::Rect frame;
        // Landscape and tablet use the fixed column width with fixed heights; on the tablet the
        // background is resized to match. Portrait fills what both bars leave: 480 - 44 - 49 gives
        // 387 points.
        if (IsLandscapeLayout()) {
            frame = UI::Rect::Make(x, 0, kColumnWidth, 320);
        } else if (mKAPPAUIMode == kIpad) {
            frame = UI::Rect::Make(x, navH, kColumnWidth, 367);
            resizeBGImage(367);
        } else {
            const UI::Rect main = getMainRect();
            frame = UI::Rect::Make(0, navH, main.size.width, main.size.height - navH - getCatBarHeight());
        }
        mRegViewController = std::make_shared<RegistrationController>(mContext, mCore, App(), *this);
        mRegViewController->SetFrame(frame);
        mRegViewController->delegate = this;
        // From here on isRegUIShowing is true, so routes called while the flow starts turn back
        // instead of opening a second one.
        root->AddSubview(mRegViewController);
        mRegViewController->start(mKAPPASource);
        gotoScreen(kNone, Fdn::Value());
        if (mCatBar) mCatBar->selectCat(KAPPA_CatBarViewController::kNone);
    }
    // Set after the switch because kNone has no controller to supply a title.
    SetNavTitle(Text(319));
}

// Safe to repeat, as it returns when no flow is held. It picks no screen itself: the current one
// stays as it is until a route changes it.
void KAPPAUIMainViewController::closeRegistrationUI() {
    if (!mRegViewController) return;
    // The flow's pages go, and the password reminder with them.
    enterPasswordPageLeft();
    mRegViewController->RemoveFromSuperview();
    mRegViewController.reset();
}

// The disabled interface.

void KAPPAUIMainViewController::showDisabledDialog() {
    // The dialog is kept once made, so repeated calls do nothing while it is held.
    if (mDisabledDialog) return;
    enableCatBar(false);
    mDisabledDialog = KAPPA_NimbusDisabledDialog::initFromNib(mContext, App(), mBroker, mPopupManager.get(), this);
    // The dialog must exist by now, because gotoScreen takes it from mDisabledDialog. kDisabled
    // has no controller of its own: the dialog appears only through the branch for a disabled
    // core. Force gets past the same-screen check.
    gotoScreen(kDisabled, Fdn::Value(), true);
}

// Leaves the interface rather than taking the dialog's view down; mDisabledDialog stays set.
void KAPPAUIMainViewController::hideDisabledDialog() {
    if (mCore.IsNimbusLogoDisabled()) mCore.HideNimbusUI();
    else exitAndGoToGamePlay();
}

void KAPPAUIMainViewController::backToGamePressed() { hideDisabledDialog(); }

// Root popups.

template <class Popup>
std::shared_ptr<Popup> KAPPAUIMainViewController::ShowRootPopup(int32_t title, int32_t message, int32_t button) {
    // Builds a one-button popup over the root and locks what lies beneath. Without a view it
    // returns null before anything is locked. The caller must store the result, since
    // enableButtonsAfterLoading looks at those members to keep the lock.
    auto popup = std::make_shared<Popup>(mContext, App());
    std::shared_ptr<UI::View> view = popup->GetView();
    if (!view) return nullptr;
    GetView()->AddSubview(view);
    popup->setTitle(Text(title));
    popup->setMessage(Text(message));
    popup->setButton1Title(Text(button));
    popup->delegate = this;
    view->SetFrame(getLoadingPopupRect(view->Frame()));
    disableButtonsWhileLoading();
    return popup;
}

void KAPPAUIMainViewController::showPopupRegSuccess() {
    closePopupRegSuccess();
    mPopupRegSuccessViewController = ShowRootPopup<KAPPA_PopupRegSuccessViewController>(46, 336, 394);
}

void KAPPAUIMainViewController::showPopupRequiredSignIn() {
    closePopupRequiredSignIn();
    mPopupRequiredSignViewController = ShowRootPopup<KAPPA_PopupRequiredSignInViewController>(202, 261, 201);
}

void KAPPAUIMainViewController::showGmailLoginView(KAPPA_GmailLoginViewControllerDelegate* delegate) {
    // Removes an earlier form and may unlock the screen. If the new form then has no view, the
    // method returns with that state unchanged.
    closeGmailLoginView();
    auto login = std::make_shared<KAPPA_GmailLoginViewController>(mContext, App());
    std::shared_ptr<UI::View> view = login->GetView();
    if (!view) return;
    GetView()->AddSubview(view);
    login->delegate = delegate;
    view->SetFrame(getLoadingPopupRect(view->Frame()));
    mGmailLoginView = login;
    disableButtonsWhileLoading();
}

void KAPPAUIMainViewController::closeGmailLoginView() {
    if (mGmailLoginView) {
        // The check avoids asking for a view that was never loaded just to remove it.
        if (mGmailLoginView->IsViewLoaded()) mGmailLoginView->GetView()->RemoveFromSuperview();
        // Must be cleared before enableButtonsAfterLoading, which counts a held form as a reason
        // to stay locked. The other close methods follow the same order.
        mGmailLoginView.reset();
    }
    enableButtonsAfterLoading();
}

void KAPPAUIMainViewController::closePopupRegSuccess() {
    if (mPopupRegSuccessViewController) {
        if (mPopupRegSuccessViewController->IsViewLoaded()) mPopupRegSuccessViewController->GetView()->RemoveFromSuperview();
        mPopupRegSuccessViewController.reset();
        // Shown only if a popup was really up, so calling this method again brings no second
        // message.
        showLogoMessageLoggedIn();
    }
    enableButtonsAfterLoading();
}

void KAPPAUIMainViewController::regSuccessPopupDismissed() {
    // Only the player's dismissal clears the greeting. closeAllPopupMessages also takes the popup
    // down but leaves mNewAccountToGreet set.
    mNewAccountToGreet.reset();
    closePopupRegSuccess();
}

void KAPPAUIMainViewController::closePopupRequiredSignIn() {
    if (mPopupRequiredSignViewController) {
        if (mPopupRequiredSignViewController->IsViewLoaded())
            mPopupRequiredSignViewController->GetView()->RemoveFromSuperview();
        mPopupRequiredSignViewController.reset();
    }
    enableButtonsAfterLoading();
}

void KAPPAUIMainViewController::signInButtonPressed() {
    closePopupRequiredSignIn();
    showRegistrationUI();
}

// Each step also works when its popup isn't up. The steps try to unlock as they go, but the screen
// stays locked while another popup is held. The loading popup isn't touched;
// closeReturnToGamePlayView closes that as well.
void KAPPAUIMainViewController::closeAllPopupMessages() {
    closeGmailLoginView();
    closePopupRegSuccess();
    closePopupRequiredSignIn();
    mPopupManager->closePopupErrorMessage();
    closePopupRegSuccess();
}

void KAPPAUIMainViewController::closeReturnToGamePlayView() {
    closeAllPopupMessages();
    mPopupManager->closePopupMessage();
}

// Server errors.

void KAPPAUIMainViewController::handleServerError(const Fdn::Notification&) {
    // Several failures in a row give one popup and one event: the flag stays set until
    // closePopupErrorMessage clears it.
    if (serverError) return;
    serverError = true;
    LogTrackingEvent(80055, kTelemetryKeyText, mCore.IsNetworkAccessAvailable() ? "Failed to Load" : "No connection",
                     kTelemetryKeyText, ScreenName(mECurrentScreen));
    mPopupManager->showPopupErrorMessage(Text(78), Text(286), this, Text(60), std::nullopt, 1);
}

void KAPPAUIMainViewController::handleCustomServerErrorMessage(const Fdn::Notification& notification) {
    // These messages skip the serverError flag, so each one reaches the popup manager's queue.
    mPopupManager->queueError(notification.mUserInfo.GetDictionary());
}

void KAPPAUIMainViewController::closePopupErrorMessage() {
    // Lets the next server error show its popup. The unlock below still holds back if the manager
    // has further errors.
    serverError = false;
    enableButtonsAfterLoading();
}

bool KAPPAUIMainViewController::errorPopupClickedButtonAtIndex(int32_t) {
    mPopupManager->closePopupErrorMessage();
    return true;
}

// Keeps no count, so locking twice needs only one successful unlock.
void KAPPAUIMainViewController::disableButtonsWhileLoading() {
    if (mCurrentViewController && mCurrentViewController->IsViewLoaded())
        mCurrentViewController->GetView()->SetUserInteractionEnabled(false);
    enableCatBar(false);
}

// Works out the lock from the popups still held instead of counting calls, so it can be called
// after each close in any order.
void KAPPAUIMainViewController::enableButtonsAfterLoading() {
    // A popup still up keeps the screen and the bars locked: a loading popup that closes after an
    // error popup came (a request's failure told by the root first) leaves them to that popup.
    if ((mPopupManager && mPopupManager->hasErrors()) || mPopupRegSuccessViewController ||
        mPopupRequiredSignViewController || mGmailLoginView)
        return;
    if (mCurrentViewController && mCurrentViewController->IsViewLoaded())
        mCurrentViewController->GetView()->SetUserInteractionEnabled(true);
    // The bar stays off while the interface is disabled, even when the screen itself is unlocked.
    enableCatBar(!mCore.IsNimbusUIDisabled());
}

void KAPPAUIMainViewController::addSubview(const std::shared_ptr<UI::View>& view) {
    std::shared_ptr<UI::View> root = GetView();
    // Removed before the children are counted, so a view that is already in the root doesn't shift
    // the index worked out below.
    view->RemoveFromSuperview();
    // Under the error popup on show and under a logo message standing in the interface (the
    // signed-in hint): a screen's banner covers neither.
    const auto& children = root->Subviews();
    size_t below = children.size();
    KAPPA_PopupErrorMessageViewController* head = mPopupManager->current();
    for (const std::shared_ptr<UI::View>& over :
         {head && head->IsViewLoaded() ? head->GetView() : nullptr,
          mLogoMessageViewController && mLogoMessageViewController->IsViewLoaded() ? mLogoMessageViewController->GetView()
                                                                                   : nullptr}) {
        const auto at = over ? std::find(children.begin(), children.end(), over) : children.end();
        // The lower of the two overlays wins: with the error popup at 5 and the logo message at 3,
        // the view goes in at 3, under both. With neither in the root, the index stays at the end
        // and the view goes on top.
        if (at != children.end()) below = std::min(below, size_t(at - children.begin()));
    }
    root->InsertSubview(view, below);
}

std::shared_ptr<UI::View> KAPPAUIMainViewController::getNavBarDisabledOverlay() {
    return mNavBar ? mNavBar->mDisabledImgView : nullptr;
}

}  // namespace QZ::Social
