/*
 * Drives the social interface as a whole: it builds the five screens, puts its view into a window
 * of its own over the game, and leads to registration, news or friends by the core's sign-in
 * state. showKAPPAUI opens it, and exitAndGoToGamePlay gives the status bar, window and logo back
 * to the game. Broker results arrive as notifications, so an observer has to be in place before
 * the matching notify call. The screens hold one user's state and are rebuilt for another. The
 * invitation badge has its own fetch and timer, which also work while the interface is closed.
 */
#include "social/ui/KAPPAUIMainViewController.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <utility>

#include "platform/services/Services.h"
#include "platform/shell/Screen.h"
#include "platform/uikit/Device.h"
#include "platform/uikit/TextInput.h"
#include "social/data/KAPPA_NewsFeed.h"
#include "social/data/PictureImageCache.h"
#include "social/ui/KappaChallenges.h"

namespace QZ::Social {

namespace {

constexpr int32_t kTextNews = 154;
constexpr int32_t kTextAutoLoggingIn = 389;

// The system version's text up to its first "." as a number; -1 without a ".".
int32_t getSystemMajorVersion() {
    struct utsname names {};
    if (uname(&names) != 0) return -1;
    const std::string release = names.release;
    const size_t dot = release.find('.');
    if (dot == std::string::npos) return -1;
    // A release of "14.5.0" gives 14. The -1 of the failure paths is below 5, so ViewDidLoad()
    // then takes the early-firmware branch.
    return int32_t(std::strtol(release.substr(0, dot).c_str(), nullptr, 10));
}

// Status-bar orientation on opening, from the device's orientation by mode.
int32_t OpeningStatusBarOrientation(int32_t mode, int32_t device, int32_t game) {
    // The two phone modes accept just their own pair, 3 and 4 for landscape or 1 and 2 for
    // portrait. Outside it the game's orientation is tried, then 3 or 1. In landscape mode, device
    // 1 with game 4 gives 4, and device 1 with game 1 gives 3.
    switch (mode) {
    case KAPPAUIMainViewController::kPhoneLandscape:
        if (device == 3 || device == 4) return device;
        return game == 4 ? 4 : 3;
    case KAPPAUIMainViewController::kPhonePortrait:
        if (device == 1 || device == 2) return device;
        return game == 2 ? 2 : 1;
    default:
        // Other modes follow the device in all four orientations; a device value outside 1 to 4
        // leaves the game's as it was.
        return device >= 1 && device <= 4 ? device : game;
    }
}

}  // namespace

KAPPAUIMainViewController::KAPPAUIMainViewController(SocialContext& context, ISocialCore& core,
                                                     KAPPA_DataManager& broker, UI::Application& application,
                                                     QZ::Platform::Services::PlatformServices& services)
    : KappaViewController(context, application, ""), mCore(core), mBroker(broker), mServices(services) {
    mKAPPAUIMode = Universal().isDeviceIpad() ? kIpad : kPhonePortrait;
    // Has to exist before the auto-login observer is added: handleAutoLoginDone() uses the manager
    // without a null test, and the notify call below may already reach it.
    mPopupManager = std::make_unique<KAPPA_PopupMessageManager>(context, application, *this);
    Observe(KAPPA_DataManager::kAutoLogin, &KAPPAUIMainViewController::handleAutoLoginDone);
    // Comes after Observe(), so that a sign-in which finished before this root was made still
    // finds its handler.
    mBroker.notifyAutoLoginDone();
}

KAPPAUIMainViewController::~KAPPAUIMainViewController() {
    // Observers go first, because their handlers hold this and must not run on a root that is half
    // taken down.
    Notifications().RemoveObservers(this);
    mCore.VELD_NotifyGame(SocialEvent::kNimbusUIDestroyed, -1, Fdn::Value());
    stopUpdateInvitesBadgeCountTimer();
    // Timer callbacks hold this as well, so those registered under this owner are cancelled before
    // the members go.
    Loop().CancelTimers(this);
    if (mPopupManager) {
        mPopupManager->closePopupMessage();
        mPopupManager->closePopupErrorMessage();
    }
    for (KappaViewController* popup : {static_cast<KappaViewController*>(mPopupRegSuccessViewController.get()),
                                       static_cast<KappaViewController*>(mPopupRequiredSignViewController.get()),
                                       static_cast<KappaViewController*>(mGmailLoginView.get())})
        if (popup && popup->IsViewLoaded()) popup->GetView()->RemoveFromSuperview();
    mCurrentViewController = nullptr;
    if (mKAPPALogoIcon) mKAPPALogoIcon->RemoveFromSuperview();
    if (mLogoMessageViewController && mLogoMessageViewController->IsViewLoaded())
        mLogoMessageViewController->GetView()->RemoveFromSuperview();
    // Picture loads still under way would otherwise answer a delegate that no longer exists.
    if (PictureImageCache* pictures = mContext.sharedPictureImageCache()) pictures->cancelDelegate(this);
    if (mMainWindow) App().RemoveWindow(mMainWindow.get());
    // The popups report to this root while they go.
    mPopupManager.reset();
}

// Registers a member function under the text name of a broker notification, with this as the
// observer, which is what StopObserving() and the destructor remove by. Code that may register the
// same notification again calls StopObserving() first.
void KAPPAUIMainViewController::Observe(int32_t notification,
                                        void (KAPPAUIMainViewController::*handler)(const Fdn::Notification&)) {
    Notifications().AddObserver(this, KAPPA_DataManager::getNotificationTypeAsString(notification),
                                [this, handler](const Fdn::Notification& posted) { (this->*handler)(posted); });
}

void KAPPAUIMainViewController::StopObserving(int32_t notification) {
    Notifications().RemoveObservers(this, KAPPA_DataManager::getNotificationTypeAsString(notification));
}

void KAPPAUIMainViewController::LoadView() {
    const UI::Rect frame = getMainRect();
    auto view = std::make_shared<UI::View>(frame);
    SetView(view);
    mBGImage = std::make_shared<UI::ImageView>(frame);
    const char* image = IsLandscapeLayout() ? "land_global_bg.png"
                        : mKAPPAUIMode == kIpad ? "ipad_portrait_black_bg.png"
                                                : "global_bg.png";
    SetBackgroundImage(frame, image);
    // Index 0 puts the background beneath everything else in the view.
    view->InsertSubview(mBGImage, 0);
    mNeedsToShowWelcome = true;
}

void KAPPAUIMainViewController::ViewDidLoad() {
    KappaViewController::ViewDidLoad();
    mFirmware4OrEarlierVersion = getSystemMajorVersion() < 5;
    BuildBars();
    createSubViewControllers();
    SetNavTitle(Text(kTextNews));
    // No screen is chosen while loading; showKAPPAUI() picks the first one once it has looked at
    // the sign-in state.
    gotoScreen(kNone, Fdn::Value());
    mLocalLogoMessage = false;
}

// Fills only the empty slots, so a repeated call keeps the screens there are, and after
// destroySubViewControllers() it makes all five anew. Each screen gets a plain pointer to the
// popup manager and to this root, so the manager must not be replaced while screens exist.
void KAPPAUIMainViewController::createSubViewControllers() {
    UI::Application& app = App();
    if (!mFriendsViewController)
        mFriendsViewController =
            std::make_shared<KAPPA_FriendsViewController>(mContext, app, mCore, mBroker, mPopupManager.get(), this);
    if (!mNewsViewController)
        mNewsViewController =
            std::make_shared<KAPPA_NewsViewController>(mContext, app, mCore, mBroker, mPopupManager.get(), this);
    if (!mProfileFriendViewController)
        mProfileFriendViewController = std::make_shared<KAPPA_ProfileFriendViewController>(
            mContext, app, mCore, mBroker, mPopupManager.get(), this);
    if (!mProfileSettingsViewController)
        mProfileSettingsViewController = std::make_shared<KAPPA_ProfileSettingsViewController>(
            mContext, app, mCore, mBroker, mPopupManager.get(), this);
    if (!mProfileViewController)
        mProfileViewController =
            std::make_shared<KAPPA_ProfileViewController>(mContext, app, mCore, mBroker, mPopupManager.get(), this);
}

void KAPPAUIMainViewController::destroySubViewControllers() {
    // The closing call goes to the current controller just when it is the one that belongs to the
    // current screen number; the disabled dialog, for one, may be current instead.
    if (mCurrentViewController && mCurrentViewController == ScreenController(mECurrentScreen)) {
        mCurrentViewController->closingView();
        mECurrentScreen = kNone;
    }
    // The Gmail form answers the friends screen.
    closeGmailLoginView();
    // The count is logged before the reset: 1 means that the screen goes away here, more that
    // someone else still holds it.
    const auto release = [&](auto& screen, const char* name) {
        mCore.CoreMainLog(std::string(name) + " retainCount(" + std::to_string(screen.use_count()) + ")");
        screen.reset();
    };
    release(mFriendsViewController, "FriendsViewController");
    release(mNewsViewController, "mNewsViewController");
    release(mProfileFriendViewController, "mProfileFriendViewController");
    release(mProfileSettingsViewController, "mProfileSettingsViewController");
    release(mProfileViewController, "mProfileViewController");
    // The disabled dialog is not among the released screens and may stay current; another pointer
    // could now lead to a screen that is gone.
    if (mCurrentViewController != mDisabledDialog.get()) mCurrentViewController = nullptr;
}

void KAPPAUIMainViewController::setKAPPAUIMode(int32_t mode) {
    // The universal mode turns into the iPad mode on an iPad and stays universal elsewhere; other
    // modes are taken as given.
    mKAPPAUIMode = mode == kUniversal && Universal().isDeviceIpad() ? kIpad : mode;
}

void KAPPAUIMainViewController::setCustomTextColor(const UI::Color& colour) {
    mCustomTextColor = colour;
    mContext.SetCustomTextColor(colour);
}

void KAPPAUIMainViewController::setShowUIFullExpand(bool fullExpand) {
    // Ignored while the interface is up, since exitAndGoToGamePlay() goes by this flag when it
    // decides about the logo and needs the value the interface was opened with.
    if (!isKAPPAUIShowing()) mShowUIFullExpand = fullExpand;
}

void KAPPAUIMainViewController::setShowNimbusUIFirstTimeOrientation(int32_t orientation) {
    showNimbusUIFirstTimeCalled = true;
    showNimbusUIFirstTimeOrientation = orientation;
    // While the interface is up the orientation is only stored; the logo is not turned.
    if (!isKAPPAUIShowing()) changeLogoOrientation(orientation, true);
}

// Folds four positions into two sides: 0 and 3 give 0, 1 and 2 give 1. Another number leaves the
// side as it was, yet still marks it as set.
void KAPPAUIMainViewController::setLogoExpandedPosition(int32_t position) {
    if (position == 0 || position == 3) mLogoPositionExpanded = 0;
    else if (position == 1 || position == 2) mLogoPositionExpanded = 1;
    mLogoPositionExpandedAlreadySet = true;
}

// Showing means being in a superview, so the answer turns true at AddSubview() and false at
// RemoveFromSuperview(), whichever screen is inside.
bool KAPPAUIMainViewController::isKAPPAUIShowing() { return IsViewLoaded() && GetView()->Superview() != nullptr; }

// Opens the interface, and is run again by resume(), possibly with the view still up. The block
// that places the view is then skipped, while the routing by sign-in state and the observers are
// done anew.
void KAPPAUIMainViewController::showKAPPAUI() {
    mContext.ResetTextLanguage();
    // Read before the next statement changes it; exitAndGoToGamePlay() sets this value again for
    // the game.
    gameOrientation = QZ::Platform::GetStatusBarOrientation();
    QZ::Platform::SetStatusBarOrientation(
        OpeningStatusBarOrientation(mKAPPAUIMode, QZ::Platform::GetDeviceOrientation(), gameOrientation));

    // Positions 1 and 2 put the bar on the right by themselves. Position 4 leaves it to the
    // expanded side: 4 with side 1 means right, 4 with side 0 left.
    mRightNavBar = mLogoPosition == 1 || mLogoPosition == 2 || (mLogoPosition == 4 && mLogoPositionExpanded == 1);
    std::shared_ptr<UI::View> view = GetView();
    if (!view) return;
    FlipBars();

    if (!isKAPPAUIShowing()) {
        mCore.VELD_NotifyGame(SocialEvent::kNimbusUIWillAppear, -1, Fdn::Value());
        // Has to be asked before the icon is hidden on the next line; on closing, the answer helps
        // decide whether the icon comes back.
        mWasLogoButtonShowingBeforeUIExpand = isLogoButtonShowing();
        if (mKAPPALogoIcon) mKAPPALogoIcon->SetHidden(true);
        // The window is kept between openings, except on early firmware, where closing drops it
        // and it is made again here.
        if (!mMainWindow) {
            mMainWindow = std::make_shared<UI::Window>(WindowFrame());
            mMainWindow->SetBackgroundColor(UI::Color::Clear());
        }
        mMainWindow->AddSubview(view);
        App().MakeKeyAndVisible(mMainWindow);
        // Called by hand, as the view goes straight into a window with no parent controller to
        // pass the event on.
        ViewWillAppear(false);
    }

    if (windowOrientation != InterfaceOrientation() && windowOrientation == 1 && mFirmware4OrEarlierVersion) {
        view->SetTransform(UI::AffineTransform::Rotation(2 * 3.14159265358979323846));
        if (mKAPPAUIMode == kIpad || mKAPPAUIMode == kUniversal) {
            PresentModalViewController(std::make_shared<UI::ViewController>(App()), false);
            DismissModalViewController(false);
        }
    }

    if (mCore.IsNimbusUIDisabled()) showDisabledDialog();
    mAutoLoggingIn = false;
    mAutoLoggingCancelled = false;

    if (mCore.VELD_IsLoginInProgress()) {
        // A registration form that is already loading shows its own progress, so no second popup
        // is laid over it.
        if (!(mRegViewController && mRegViewController->isLoading())) {
            mPopupManager->showPopupLoadingMessage(Text(kTextAutoLoggingIn), this);
            // Marks the popup as the automatic sign-in's; closePopupMessage() needs this to tell a
            // cancelled sign-in from another popup that closes.
            mAutoLoggingIn = true;
        }
    } else if (mCore.IsNimbusUserSignedIn()) {
        LandSignedIn();
        fetchInvites();
        GreetNewAccountOnOpen();
    } else {
        showRegistrationUI();
    }

    // Taken out before being added again, because on the way through resume() they may still be in
    // place and would be registered twice. Each notify call below follows its own Observe(), so
    // what it posts finds the handler.
    removeObservers();
    Observe(KAPPA_DataManager::kLoadAvatars, &KAPPAUIMainViewController::handleAvatarsLoaded);
    mBroker.notifyAvatarsLoaded();
    Observe(KAPPA_DataManager::kServerError, &KAPPAUIMainViewController::handleServerError);
    mBroker.notifyServerError();
    Observe(KAPPA_DataManager::kCustomServerErrorMessage, &KAPPAUIMainViewController::handleCustomServerErrorMessage);
    mBroker.notifyCustomServerErrorMessage();
}

UI::Rect KAPPAUIMainViewController::WindowFrame() {
    UI::Rect frame = UI::Screen::Bounds();
    const bool ipadLandscape = mKAPPAUIMode == kIpad && (kappaOrientation == 3 || kappaOrientation == 4);
    // The sides are swapped just when the bounds are still upright for a landscape layout: 320 by
    // 480 becomes 480 by 320, while 480 by 320 stays.
    if ((IsLandscapeLayout() || ipadLandscape) && frame.size.width < frame.size.height)
        std::swap(frame.size.width, frame.size.height);
    return frame;
}

void KAPPAUIMainViewController::LandSignedIn() {
    if (mCore.HasCachedFriends()) goToNewsFeed();
    else goToAddFriends();
}

// The first letter keeps the two kinds of id apart: keystone id 42 gives "k42", qzmobile id 42
// gives "q42". An empty key means that nobody is signed in, and a user with neither id still gets
// "q".
std::string KAPPAUIMainViewController::SignedInUserKey() {
    if (!mCore.IsNimbusUserSignedIn()) return {};
    const std::shared_ptr<SocialUser> user = mCore.VELD_GetNimbusCurrentUser();
    if (!user) return {};
    if (user->keystoneId && !user->keystoneId->empty()) return "k" + *user->keystoneId;
    std::string key(1, 'q');
    if (user->qzmobileUserId) key += *user->qzmobileUserId;
    return key;
}

void KAPPAUIMainViewController::ResetScreens(std::optional<std::string> user) {
    // Destroying comes first, because creating fills only empty slots and would otherwise keep the
    // previous user's screens.
    destroySubViewControllers();
    createSubViewControllers();
    mScreensUser = std::move(user);
}

void KAPPAUIMainViewController::ScreensForSignedInUser() {
    const std::string user = SignedInUserKey();
    // The first call merely notes the key, as no user was recorded for these screens before. A
    // later change from "k1" to "k2" rebuilds them, and so does one from "k1" to the empty key.
    if (mScreensUser == user) return;
    // Nothing a previous user scrolled, ticked or typed (the search text among them) stays.
    if (mScreensUser) ResetScreens(user);
    else mScreensUser = user;
    // The greeting is meant for one account and is dropped when another key turns up.
    if (mNewAccountToGreet && *mNewAccountToGreet != user) mNewAccountToGreet.reset();
}

void KAPPAUIMainViewController::GreetNewAccountOnOpen() {
    if (!mNewAccountToGreet) return;
    // After the routes of the opening (a landing link closes the popups it finds).
    Loop().PerformAfter(
        0,
        [this]() {
            // Tested again when the task runs, since by then the user may have changed, the
            // interface may have closed, or registration or the same popup may be up.
            if (!mNewAccountToGreet || *mNewAccountToGreet != SignedInUserKey() || !isKAPPAUIShowing() ||
                isRegUIShowing() || mPopupRegSuccessViewController)
                return;
            showPopupRegSuccess();
        },
        this);
}

void KAPPAUIMainViewController::AccountEstablished() {
    // Whoever signed in by the form (or made an account) is welcomed back at the game's first
    // asking, as after the automatic sign-in.
    mNeedsToShowWelcome = true;
    startUpdateInvitesBadgeCountTimer();
    mCore.VELD_GetGameInfo(Fdn::Array{Fdn::Value(std::to_string(mCore.GetAppSellId()))}, KAPPA_DataManager::kListener);
}

// Takes out the three observers showKAPPAUI() adds. The one for kAutoLogin stays, since a sign-in
// can finish while the interface is closed.
void KAPPAUIMainViewController::removeObservers() {
    StopObserving(KAPPA_DataManager::kLoadAvatars);
    StopObserving(KAPPA_DataManager::kServerError);
    StopObserving(KAPPA_DataManager::kCustomServerErrorMessage);
}

void KAPPAUIMainViewController::exitAndGoToGamePlay() {
    if (!isKAPPAUIShowing()) return;
    if (mDisabledDialog) mDisabledDialog->resetDialogContent();
    if (mECurrentScreen == kNews && mCurrentViewController == mNewsViewController.get() && mNewsViewController &&
        mNewsViewController->mFeedTab == 1)
        mNewsViewController->checkResetInvitesBadgeCount();
    // Written here directly, because updateNewsBadgeCounter() serves the category bar, not the
    // logo, as long as the interface shows.
    if (mKAPPALogoCounter) mKAPPALogoCounter->setLblValue(mBroker.fetchNewsInvitesBadgeCount());
    CancelBrokerRequests();
    closeReturnToGamePlayView();
    // The game may close the flow once its sign-in is done, before the flow's end: a new account
    // is then told that it was made at the next opening.
    if (mRegViewController && mCore.IsNimbusUserSignedIn()) {
        // Asked before closeRegistrationUI() below, while the registration controller is still
        // there to say whether an account was made.
        if (mRegViewController->madeNewAccount()) mNewAccountToGreet = SignedInUserKey();
        AccountEstablished();
    }
    closeRegistrationUI();
    removeObservers();
    kappaExited = true;
    GetView()->RemoveFromSuperview();
    if (mFirmware4OrEarlierVersion && mMainWindow) {
        App().RemoveWindow(mMainWindow.get());
        mMainWindow.reset();
    }
    // 0 means that no orientation was saved, and the status bar is then left alone.
    if (gameOrientation != 0) QZ::Platform::SetStatusBarOrientation(gameOrientation);
    if (mGameWindow) {
        mGameWindow->SetHidden(false);
        App().MakeKeyAndVisible(mGameWindow);
    }
    // Sent once the view is out, so a game that asks on hearing it finds the interface no longer
    // showing.
    mCore.VELD_NotifyGame(SocialEvent::kNimbusUIExited, -1, Fdn::Value());
    // The icon stays hidden in one case: it was hidden before the opening and the interface is in
    // full-expand mode. In the other three combinations it comes back.
    if (mKAPPALogoIcon && !(!mWasLogoButtonShowingBeforeUIExpand && mShowUIFullExpand)) mKAPPALogoIcon->SetHidden(false);
    CarryLogoMessageToGame();
}

void KAPPAUIMainViewController::exitFromNimbus() {
    if (isKAPPAUIShowing()) exitAndGoToGamePlay();
}

void KAPPAUIMainViewController::gameAboutLinkPressed() {
    mCore.VELD_NotifyGame(SocialEvent::kGameAboutLinkPressed, -1, Fdn::Value());
    exitFromNimbus();
}

void KAPPAUIMainViewController::handleAutoLoginDone(const Fdn::Notification& notification) {
    const int32_t result = notification.mUserInfo["notifyAutoLoginDone"].IntValue();
    mAutoLoggingDone = true;
    mPopupManager->closePopupMessage();
    // A result other than 0 is not enough: the core must also report a signed-in user. A result of
    // 2 asks for the welcome message on top, further down.
    const bool signedIn = result != 0 && mCore.IsNimbusUserSignedIn();
    // With the interface closed just the badge is brought up to date; choosing a screen is left to
    // the next showKAPPAUI().
    if (!isKAPPAUIShowing()) {
        if (signedIn) {
            fetchInvites();
            startUpdateInvitesBadgeCountTimer();
        }
        return;
    }
    if (signedIn) {
        if (result == 2) mNeedsToShowWelcome = true;
        fetchInvites();
        startUpdateInvitesBadgeCountTimer();
        // A screen that is already up resumes in place, so the user is not moved elsewhere. After
        // an exit this holds only in full-expand mode; otherwise the routing below picks a screen.
        if (mCurrentViewController && (!kappaExited || mShowUIFullExpand)) {
            mCurrentViewController->resumingView();
            return;
        }
        if (mRegViewController) {
            mRegViewController->cancelLoading();
            closeRegistrationUI();
        }
        if (mLandingPageURL) {
            // Copied and cleared before it is followed, so that the link is used once and not
            // again at the next sign-in.
            const std::string link = *mLandingPageURL;
            mLandingPageURL.reset();
            landOnKAPPAScreen(link);
        } else {
            LandSignedIn();
        }
    } else {
        showRegistrationUI();
    }
    kappaExited = false;
}

void KAPPAUIMainViewController::handleAvatarsLoaded(const Fdn::Notification& notification) {
    if (notification.mUserInfo["notifyAvatarsLoaded"].BoolValue() && mCurrentViewController)
        mCurrentViewController->updateView();
}

void KAPPAUIMainViewController::authenticationDone(bool newAccount) {
    closeRegistrationUI();
    mPopupManager->closePopupMessage();
    // Whoever signed in starts on fresh screens.
    ResetScreens(SignedInUserKey());
    LandSignedIn();
    if (newAccount) {
        // Told again at the next opening when the game closes the interface before it was read.
        mNewAccountToGreet = SignedInUserKey();
        // A new account gets this popup, an existing one the logged-in message and a fetch of its
        // invitations.
        showPopupRegSuccess();
    } else {
        showLogoMessageLoggedIn();
        fetchInvites();
    }
    kappaExited = false;
    AccountEstablished();
}


void KAPPAUIMainViewController::resultsLoadingCancelled() {
    // Goes through CancelBrokerRequests() and not straight to the broker, so a badge fetch caught
    // in the cut is asked again.
    CancelBrokerRequests();
    mPopupManager->closePopupMessage();
    if (mCore.VELD_IsLoginInProgress() && mCore.IsLoginCancellable()) {
        mCore.VELD_CancelRequest(mCore.GetLoginRequestId());
        // If closePopupMessage() has already marked the automatic sign-in as cancelled, the exit
        // is left to the block below, which also clears the mark.
        if (!mAutoLoggingCancelled) exitAndGoToGamePlay();
    }
    if (mAutoLoggingCancelled) {
        mAutoLoggingCancelled = false;
        exitAndGoToGamePlay();
    }
}

void KAPPAUIMainViewController::closePopupMessage() {
    // The null test is needed: the destructor resets the manager while its popups still report
    // here, and by then the pointer is already empty.
    if (mPopupManager && mPopupManager->mPopupMessageViewController()) {
        // The popup went away before the sign-in had answered, so this counts as the user's
        // cancelling; resultsLoadingCancelled() acts on the mark. The landing link waited for that
        // sign-in and is dropped with it.
        if (mAutoLoggingIn && !mAutoLoggingDone) {
            mAutoLoggingCancelled = true;
            mLandingPageURL.reset();
        }
        mAutoLoggingIn = false;
    }
    enableButtonsAfterLoading();
}

void KAPPAUIMainViewController::dismissKeyboard() {
    // The screens, forms and popups all live in the root's view: the field holding the keyboard
    // there gives it up, so no keyboard stays over the game while the interface is paused.
    if (IsViewLoaded()) UI::EndEditing(*GetView());
}

void KAPPAUIMainViewController::showNavCatBar(bool show) {
    if (mNavBar && mNavBar->IsViewLoaded()) mNavBar->GetView()->SetHidden(!show);
    if (mCatBar && mCatBar->IsViewLoaded()) mCatBar->GetView()->SetHidden(!show);
}

// Invitation badge.

void KAPPAUIMainViewController::fetchInvites() {
    if (!mCore.IsNimbusUserSignedIn()) return;
    // An earlier observer goes first, so overlapping fetches don't have one answer handled twice.
    // The handler takes its own observer out when it is done.
    StopObserving(3);
    Observe(3, &KAPPAUIMainViewController::handleInvitesRetrieved);
    // Stays set until the answer has been handled; CancelBrokerRequests() goes by it to see
    // whether a badge fetch was cut.
    mInvitesAsked = true;
    mBroker.fetchNewsInvitesBatch(false);
}

// To be used in place of the broker's own cancel, which cuts the badge's fetch along with the
// screens' requests. A logout id of -1 means that no sign-out is under way.
void KAPPAUIMainViewController::CancelBrokerRequests() {
    mBroker.cancelAllPendingNetworkRequests();
    // The cut takes the badge's lists with the screens' (a sign-in's, cut as the game closes the
    // interface at once): they are asked again for whoever is signed in, or the badge would count
    // what the server said before (its challenges never asked again). Not while signing out.
    if (mInvitesAsked && mBroker.userLogoutRequestId() == -1) fetchInvites();
}

void KAPPAUIMainViewController::handleInvitesRetrieved(const Fdn::Notification& notification) {
    const Fdn::Value& stories = notification.mUserInfo["fetchNewsChallenges"];
    int32_t deleted = 0;
    if (stories.IsArray()) {
        const auto me = mCore.VELD_GetNimbusCurrentUser();
        const Fdn::Value& friends = notification.mUserInfo["fetchMyFriends"];
        for (const Fdn::Value& element : stories.GetArray()) {
            const auto story = element.As<KAPPA_NewsFeed>("KAPPA_NewsFeed");
            // Without an id a story could not be deleted, so it is passed over and stays in the
            // count.
            if (!story || !story->mNewsFeedId) continue;
            const ChallengeSender sender = SenderOfChallenge(*story, friends, mCore);
            const int32_t sellId = story->mSellId ? Fdn::IntValueOf(*story->mSellId) : 0;
            // Stories go in two cases: the sender is not a friend, or a friend sent one with
            // mChallengeable unset and ownsSellId() answers 2 for it. With no current user just
            // the first case applies. A story without a sell id is looked up as 0.
            if (sender == ChallengeSender::kNotAFriend ||
                (sender == ChallengeSender::kFriend && !story->mChallengeable && me && me->ownsSellId(sellId) == 2)) {
                mBroker.deleteStory(*story->mNewsFeedId);
                ++deleted;
            }
        }
    }
    // The count drops by the stories deleted above and is held at zero: 5 less 2 gives 3, and 1
    // less 2 gives 0, not -1.
    mBroker.setChallengesBadgeCount(std::max(0, mBroker.getChallengesBadgeCount() - deleted));
    if (mECurrentScreen == kNews && mNewsViewController)
        mNewsViewController->setRightTabNumber(mBroker.fetchNewsInvitesBadgeCount());
    updateNewsBadgeCounter();
    // One answer ends the observation; the next fetchInvites() starts it again. Clearing the flag
    // as well keeps a later cancel from asking for lists that have already come.
    StopObserving(3);
    mInvitesAsked = false;
}

void KAPPAUIMainViewController::updateNewsBadgeCounter() {
    const int32_t count = mBroker.fetchNewsInvitesBadgeCount();
    if (isKAPPAUIShowing()) {
        if (mCatBar) mCatBar->setNewsBadgeCounter(count);
    } else if (mKAPPALogoCounter) {
        mKAPPALogoCounter->setLblValue(count);
    }
}

void KAPPAUIMainViewController::startUpdateInvitesBadgeCountTimer() {
    // Polling starts only from an empty badge; with a count already there no timer is set. The old
    // timer is stopped next, so repeated calls don't leave two running.
    if (mBroker.fetchNewsInvitesBadgeCount() != 0) return;
    stopUpdateInvitesBadgeCountTimer();
    mUpdateInvitesBadgeCountTimer =
        Loop().AddTimer(double(mCore.GetInvitesPollInterval()), true, [this]() { fetchInvites(); }, this);
}

void KAPPAUIMainViewController::stopUpdateInvitesBadgeCountTimer() {
    if (mUpdateInvitesBadgeCountTimer) Loop().CancelTimer(mUpdateInvitesBadgeCountTimer);
    // 0 means no timer, so stopping twice does no harm.
    mUpdateInvitesBadgeCountTimer = 0;
}

// Pausing and resuming.

void KAPPAUIMainViewController::pause() {
    stopUpdateInvitesBadgeCountTimer();
    dismissKeyboard();
    // Cleared by hand, because the popup's view is pulled out directly below and not through
    // closePopupMessage(), so pausing is not taken for a cancelled sign-in. If the sign-in still
    // runs on return, showKAPPAUI() puts the popup up again.
    mAutoLoggingIn = false;
    if (auto* loading = mPopupManager->mPopupMessageViewController(); loading && loading->IsViewLoaded())
        loading->GetView()->RemoveFromSuperview();
    if (mFirmware4OrEarlierVersion && mGameWindow) mGameWindow->SetHidden(true);
    if (mCurrentViewController) mCurrentViewController->pausingView();
    if (mGmailLoginView) mGmailLoginView->moveDown();
    if (mRegViewController) mRegViewController->cancelLoading();
    mCore.CoreMainLog("Nimbus UI Paused");
}

void KAPPAUIMainViewController::resume() {
    mCore.CoreMainLog("Nimbus UI Resuming");
    if (mFirmware4OrEarlierVersion && mGameWindow) mGameWindow->SetHidden(false);
    // Done here because showKAPPAUI() brings the window to the front only when the view was not
    // showing.
    if (mMainWindow) App().MakeKeyAndVisible(mMainWindow);
    showKAPPAUI();
}

void KAPPAUIMainViewController::LogTrackingEvent(int32_t eventType, int32_t keyType1, const std::string& value1,
                                                 int32_t keyType2, const std::string& value2) {
    // A second key of 0 with empty text means that there is no second pair, and it goes out as no
    // value. Empty text under another key is still sent, as "".
    mCore.LogTrackingEvent(eventType, keyType1, value1, keyType2,
                           keyType2 == 0 && value2.empty() ? std::nullopt : std::optional<std::string>(value2),
                           Fdn::Date::Now(Loop().GetClock()));
}

void InstallKappaUIRoot(SocialContext& context, ISocialCore& core, KAPPA_DataManager& broker,
                        UI::Application& application, QZ::Platform::Services::PlatformServices& services) {
    // The factory keeps the four services by reference, so they must live as long as the context
    // may still call it. The context is not captured; it comes in as owner when the root is made.
    context.SetKappaUIRootFactory(
        [&core, &broker, &application, &services](SocialContext& owner) -> std::unique_ptr<IKAPPAUIMainViewController> {
            return std::make_unique<KAPPAUIMainViewController>(owner, core, broker, application, services);
        });
}

}  // namespace QZ::Social
