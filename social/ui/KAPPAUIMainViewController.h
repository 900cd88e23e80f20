#pragma once
// The root of the social interface: its own window laid over the game's, the top and category
// bars, the five screens, the disabled dialog, the root's popups and the account flow; it tells
// the game when it is shown and left (events 122, 123, 125, 127), waits behind a loading popup
// for a sign-in in progress, and keeps the invitation badge fresh on a timer. One per social
// context, made through the factory `InstallKappaUIRoot` puts on the context.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/services/Services.h"
#include "social/core/IKAPPAUIMainViewController.h"
#include "social/core/ISocialCore.h"
#include "social/data/KAPPA_DataManager.h"
#include "social/ui/KAPPAUIViewController.h"
#include "social/ui/KAPPA_FriendsViewController.h"
#include "social/ui/KAPPA_GmailLoginViewController.h"
#include "social/ui/KAPPA_LogoMessageViewController.h"
#include "social/ui/KAPPA_NimbusDisabledDialog.h"
#include "social/ui/KappaBars.h"
#include "social/ui/KappaPopups.h"
#include "social/ui/KAPPA_NewsViewController.h"
#include "social/ui/KAPPA_ProfileSettingsViewController.h"
#include "social/ui/KAPPA_ProfileViewController.h"
#include "social/ui/KappaScreenRoot.h"
#include "social/ui/RegistrationController.h"

namespace QZ::Social {

class KAPPAUIMainViewController final : public KappaViewController,
                                        public IKAPPAUIMainViewController,
                                        public IKappaPopupHost,
                                        public KAPPA_NAVBarDelagate,
                                        public KAPPA_CATBarDelagate,
                                        public KAPPA_PopupErrorDelegate,
                                        public KAPPA_PopupResultsLoadingDelegate,
                                        public KAPPA_PopupRegSuccessViewControllerDelegate,
                                        public KAPPA_PopupRequiredSignInViewControllerDelegate,
                                        public KAPPA_NimbusDisabledDialogDelegate,
                                        public RegistrationControllerDelegate,
                                        public IKappaScreenRoot,
                                        public KAPPA_LogoMessageViewControllerDelegate,
                                        public QZ::Platform::Services::ComposerDelegate {
public:
    // UI modes.
    enum Mode : int32_t { kPhonePortrait = 0, kPhoneLandscape = 1, kIpad = 2, kUniversal = 3 };
    // Screen numbers.
    enum ScreenNumber : int32_t { kNone = 0, kNews = 1, kFriends = 2, kProfile = 3, kFriendProfile = 4, kSettings = 5,
                            kDisabled = 6 };
    static constexpr double kColumnWidth = 320;

    KAPPAUIMainViewController(SocialContext& context, ISocialCore& core, KAPPA_DataManager& broker,
                              UI::Application& application, QZ::Platform::Services::PlatformServices& services);
    ~KAPPAUIMainViewController() override;
    const char* ClassName() const override { return "KAPPAUIMainViewController"; }

    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;
    bool ShouldAutorotateToInterfaceOrientation(int orientation) override;

    // IKAPPAUIMainViewController: what the core drives.
    void setGameWindow(std::shared_ptr<UI::Window> window) override { mGameWindow = std::move(window); }
    void setKAPPAUIMode(int32_t mode) override;
    int32_t getKAPPAUIMode() override { return mKAPPAUIMode; }
    void setLogoExpandedPosition(int32_t position) override;
    void changeLogoOrientation(int32_t orientation, bool onlyLogo) override;
    void setCustomTextColor(const UI::Color& colour) override;
    UI::Color getCustomTextColor() override { return mCustomTextColor; }
    void setShowNimbusUIFirstTimeOrientation(int32_t orientation) override;
    void setShowUIFullExpand(bool fullExpand) override;
    void showLogoButton(int32_t position) override;
    void setLogoOffset(int32_t position, float offsetX, float offsetY) override;
    void setLogoPosition(int32_t position) override;
    void hideKappaLogo() override;
    bool isLogoButtonShowing() override { return mKAPPALogoIcon && !mKAPPALogoIcon->IsHidden(); }
    void kappaLogoPressed() override;
    bool isKAPPAUIShowing() override;
    void landOnKAPPAScreen(const std::string& link) override;
    void exitAndGoToGamePlay() override;
    void showRegistrationUI() override;
    bool isLogoMessageShowing() override { return mLogoMessageViewController != nullptr; }
    void closeLogoMessage() override;
    void triggerGlobalLogoMessage() override;
    void triggerLogoMessage(const std::string& messageName,
                            const std::optional<Fdn::Dictionary>& overrideValues) override;
    void fetchInvites() override;
    void resume() override;
    void pause() override;

    // The floating logo.
    void setCustomLogoIcon(const std::string& normal, const std::string& highlighted);
    static std::string getLogoPositionName(int32_t position);
    int32_t getLogoShadowXOffset() const;
    int32_t getLogoShadowYOffset() const;
    void resetLogoFrame(int32_t code, double angle, bool onlyLogo);

    // Logo messages.
    int32_t logoMessageId() const;
    void handleLogoMessageRetrieved(const Fdn::Notification& notification);
    void showLogoMessage();
    void showLogoMessageLoggedIn();
    void showLogoMessageEnterPassword() override;
    void showLogoMessageWelcomeBack(std::shared_ptr<UI::Image> image);
    void handleSetSocialUserForWelcomeBackMessage(const Fdn::Notification& notification);
    void closeWelcomeBack();
    void closeEnterPasswordLogoMessage();
    void enterPasswordPageLeft() override;
    bool barsOnTheRight() override { return mRightNavBar; }
    UI::Point getLogoMessageAnchorPoint();
    int32_t convertToPortraitLogoMessagePosition();
    void logoMessageButtonPressed() override;
    void logoMessageDismissed() override;

    // Deep links and invitations.
    void handleLandOnKAPPAScreen(const std::string& link);
    void openSMSClient(const std::optional<std::string>& recipient, const std::optional<std::string>& message) override;
    void openEmailClient(const std::optional<std::string>& address, const std::optional<std::string>& message) override;
    void ComposerDidFinish(UI::ViewController& composer, int result) override;
    bool canSendText() override { return mServices.mComposers && mServices.mComposers->CanSendText(); }
    bool canSendMail() override { return mServices.mComposers && mServices.mComposers->CanSendMail(); }
    std::string BuildJoinInviteHTML();

    // Life cycle.
    void showKAPPAUI();
    void exitFromNimbus() override;
    void gameAboutLinkPressed();
    void handleAutoLoginDone(const Fdn::Notification& notification);
    void handleAvatarsLoaded(const Fdn::Notification& notification);
    void removeObservers();
    void dismissKeyboard();
    void showNavCatBar(bool show);
    std::string getKappaSource() const { return mKAPPASource; }

    // Invitation badge.
    void handleInvitesRetrieved(const Fdn::Notification& notification);
    void updateNewsBadgeCounter() override;
    void startUpdateInvitesBadgeCountTimer();
    void stopUpdateInvitesBadgeCountTimer();

    // Screens and routes.
    void gotoScreen(int32_t screen, const Fdn::Value& parameters, bool force = false);
    int32_t getCurrentScreen() override { return mECurrentScreen; }
    void goBackToPreviousScreen() override;
    void goToNewsFeed() override;
    void goToNewsFeedInvites();
    void goToFriends() override;
    void goToFriendsWithForceToMyFriends(bool force) override;
    void goToAddFriends();
    void goToProfile() override;
    void goToProfileSettings(std::shared_ptr<KAPPA_MyProfile> profile) override;
    void goToFriendProfile(std::shared_ptr<SocialUser> user) override;
    void logoPressed() override;
    void closeRegistrationUI();
    bool isRegUIShowing() override;
    void showDisabledDialog();
    void hideDisabledDialog();
    void backToGamePressed() override;
    // The telemetry name of a screen number.
    static std::string ScreenName(int32_t screen);

    // Geometry.
    bool IsLandscapeLayout();
    bool IsPortraitLayout();
    double getScreenWidth();
    double getScreenHeight();
    UI::Rect getMainRect() override;
    double getContentXOffset();
    double getNavBarHeight() override;
    double getCatBarHeight() override;
    UI::Rect getLoadingPopupRect(const UI::Rect& frame) override;
    double resizeBGImage(double height) override;
    void enableCatBar(bool enable);
    bool checkAutoRotation(int32_t orientation);
    void orientationChanged(int32_t orientation);
    void updateUniversalUI();

    // Root popups and server errors.
    void showPopupRegSuccess();
    void showPopupRequiredSignIn() override;
    void showGmailLoginView(KAPPA_GmailLoginViewControllerDelegate* delegate) override;
    void closeGmailLoginView() override;
    void closePopupRegSuccess();
    void closePopupRequiredSignIn();
    void regSuccessPopupDismissed() override;
    void popupDismissed() override { closePopupRequiredSignIn(); }
    void signInButtonPressed() override;
    void closeAllPopupMessages();
    void closeReturnToGamePlayView();
    void handleServerError(const Fdn::Notification& notification);
    void handleCustomServerErrorMessage(const Fdn::Notification& notification);
    void closePopupErrorMessage() override;
    bool errorPopupClickedButtonAtIndex(int32_t index) override;
    void disableButtonsWhileLoading() override;
    void enableButtonsAfterLoading();
    void addSubview(const std::shared_ptr<UI::View>& view) override;
    std::shared_ptr<UI::View> getNavBarDisabledOverlay() override;

    // The loading popup's root side: judged while the popup still exists.
    void closePopupMessage() override;
    void resultsLoadingCancelled() override;

    // IKappaPopupHost's other parts.
    UI::View& PopupParentView() override { return *GetView(); }
    KAPPA_PopupErrorDelegate* RootPopupDelegate() override { return this; }
    int32_t getRegCurrentScreen() override { return mRegViewController ? mRegViewController->getCurrentScreen() : 0; }
    void LogTrackingEvent(int32_t eventType, int32_t keyType1, const std::string& value1, int32_t keyType2,
                          const std::string& value2) override;

    // RegistrationControllerDelegate.
    void logKAPPATrackingFunnelEvent(const std::string&, int32_t, const std::string&) override {}
    RegistrationControllerDelegate* getDelegate() override { return this; }
    int32_t resizeView(const UI::Rect&) override { return 0; }
    void authenticationDone(bool newAccount) override;

    KAPPA_PopupMessageManager& PopupManager() { return *mPopupManager; }
    KAPPA_DataManager& Broker() { return mBroker; }
    ISocialCore& Core() { return mCore; }
    QZ::Platform::Services::PlatformServices& Services() { return mServices; }

    // Fields (the Part's names).
    int32_t mECurrentScreen = kNone;
    int32_t mEPreviousScreen = kNone;
    KAPPAUIViewController* mCurrentViewController = nullptr;  // not owned
    std::shared_ptr<KAPPA_NavBarViewController> mNavBar;
    std::shared_ptr<KAPPA_CatBarViewController> mCatBar;
    std::shared_ptr<KAPPA_FriendsViewController> mFriendsViewController;
    std::shared_ptr<KAPPA_NewsViewController> mNewsViewController;
    std::shared_ptr<KAPPA_ProfileFriendViewController> mProfileFriendViewController;
    std::shared_ptr<KAPPA_ProfileSettingsViewController> mProfileSettingsViewController;
    std::shared_ptr<KAPPA_ProfileViewController> mProfileViewController;
    std::shared_ptr<KAPPA_PopupRequiredSignInViewController> mPopupRequiredSignViewController;
    std::shared_ptr<KAPPA_PopupRegSuccessViewController> mPopupRegSuccessViewController;
    std::shared_ptr<KAPPA_GmailLoginViewController> mGmailLoginView;
    std::string mLogoIconNormal = "logo_back_to_game_btn.png";
    std::string mLogoIconHighlighted = "logo_back_to_game_pressed.png";
    std::shared_ptr<UI::Button> mKAPPALogoIcon;
    std::shared_ptr<KAPPA_CounterView> mKAPPALogoCounter;
    std::shared_ptr<KAPPA_LogoMessageViewController> mLogoMessageViewController;
    Fdn::Value currLogoMessage;
    std::optional<KAPPA_LogoMessageParams> mCurrLogoMessageParams;
    std::shared_ptr<RegistrationController> mRegViewController;
    bool mLocalLogoMessage = false;
    bool mPasswordReminderUp = false;  // the local message on screen is the password reminder
    bool mNeedsToShowWelcome = true;
    int32_t mLogoPosition = 0;
    int32_t mLogoOffsetX = 10, mLogoOffsetY = 1;
    int32_t mLogoPositionExpanded = 0;
    bool mLogoPositionExpandedAlreadySet = false;
    int32_t gameOrientation = 0;
    int32_t kappaOrientation = 0;
    int32_t windowOrientation = 0;
    std::shared_ptr<UI::Window> mGameWindow;
    std::shared_ptr<UI::ImageView> defaultBGImgView;
    int32_t mKAPPAUIMode = kPhonePortrait;
    UI::Color mCustomTextColor = kDefaultInterfaceTextColor;
    std::shared_ptr<UI::Window> mMainWindow;
    std::shared_ptr<UI::ImageView> mBGImage;
    bool mRightNavBar = false;
    bool mShowUIFullExpand = false;
    bool mWasLogoButtonShowingBeforeUIExpand = false;
    UI::Rect logoOriginalFrame;
    int32_t originalLogoPos = 0;
    bool mOrientationLandscape = false;
    bool composingMailorSMS = false;
    std::string mKAPPASource;
    UI::Rect mCatLogoFrame;
    bool mAutoLoggingIn = false;
    bool mAutoLoggingDone = false;
    bool mAutoLoggingCancelled = false;
    bool kappaExited = false;
    bool serverError = false;
    bool showNimbusUIFirstTimeCalled = false;
    int32_t showNimbusUIFirstTimeOrientation = 0;
    std::optional<std::string> mLandingPageURL;
    QZ::Platform::RunLoop::TimerId mUpdateInvitesBadgeCountTimer = 0;
    // The badge's invitations and challenges were asked for and not answered yet.
    bool mInvitesAsked = false;
    bool mFirmware4OrEarlierVersion = false;
    std::unique_ptr<KAPPA_NimbusDisabledDialog> mDisabledDialog;
    bool mIsLandscapeModeCatBarFixChecked = false;
    // The signed-in user whose screens these are; none before anyone used them and after a
    // sign-out.
    std::optional<std::string> mScreensUser;
    // A new account not yet told that it was made: its popup shows whenever the interface opens
    // for it, until its button is pressed.
    std::optional<std::string> mNewAccountToGreet;
    // The timer that closes the local message on screen (welcome back, password reminder).
    QZ::Platform::RunLoop::TimerId mLocalLogoMessageTimer = 0;
    // Server messages asked for and not answered yet.
    int32_t mLogoMessageFetches = 0;

protected:
    void LoadView() override;

private:
    Fdn::NotificationCenter& Notifications() { return App().Foundation().Notifications(); }
    QZ::Platform::RunLoop& Loop() { return mContext.GetRunLoop(); }
    KAPPA_UniversalUtilities& Universal() { return mContext.sharedUniversalUtilities(); }
    void Observe(int32_t notification, void (KAPPAUIMainViewController::*handler)(const Fdn::Notification&));
    void StopObserving(int32_t notification);
    // Ends every wait of the broker; the badge's lists, if they were out, are asked again.
    void CancelBrokerRequests();
    // Where a signed-in player lands: news with cached friends, else the friend finder.
    void LandSignedIn();
    // Who is signed in ("" for nobody): the keystone id, else the platform's user id.
    std::string SignedInUserKey();
    // The screens are made anew for `user` (none: nobody's yet).
    void ResetScreens(std::optional<std::string> user);
    // Before a signed-in route: another user than the screens' starts on fresh ones.
    void ScreensForSignedInUser();
    // The account-created popup of a new account not yet told, once the opening's routes ran.
    void GreetNewAccountOnOpen();
    // The sign-in took place while the flow was up: what the signed-in user gets with or
    // without the interface.
    void AccountEstablished();
    // A local message's own time on screen; the timer goes with the message.
    void CloseLocalLogoMessageAfter(double seconds, void (KAPPAUIMainViewController::*close)());
    // The type the game is told of a message record ("nimbus_logo_message" for a dynamic one).
    static Fdn::Value LogoMessageType(const Fdn::Value& record);
    // Asks the broker for a server message, its answer awaited beside those still on their way.
    void FetchLogoMessage(const std::optional<std::string>& name, const Fdn::Dictionary& values);
    bool BubbleVisible();
    // The bubble on screen goes, without a word to the game.
    void DropLogoMessage();
    // The bubble's parameters' style and parent by the shared rule; false when no bubble may show.
    bool BubbleRule(KAPPA_LogoMessageParams& params);
    // A local message: closes the one up first; false when none may show.
    bool MakeLocalLogoMessage(int32_t text, bool inside);
    // The interface closed with a bubble up in the root's view (the signed-in hint, which points
    // at the floating logo): the bubble is made again over the game at that logo, as the server's
    // messages are; without a floating logo it closes.
    void CarryLogoMessageToGame();
    void PlaceLogoMessage(int32_t orientation, bool inside);
    void PresentComposer(const std::shared_ptr<QZ::Platform::Services::Composer>& composer);
    // A route's check: signed in, else the account flow unless a sign-in runs.
    bool SignedInForRoute();
    // The main screen's bounds in the interface's orientation: the view layer's windows do not
    // turn, so a landscape interface gets a landscape window, as the platform's rotation shows it.
    UI::Rect WindowFrame();
    void SetNavTitle(const std::string& title);
    // The bars and backgrounds of the UI mode.
    void BuildBars();
    std::shared_ptr<KAPPA_CatBarViewController> MakeCatBar(const char* nib);
    double CatBarX(double barWidth);
    void UpdateCatLogoFrame();
    void ColumnBackground(const UI::Rect& frame, const char* image);
    void SetBackgroundImage(const UI::Rect& frame, const char* image);
    void FlipBars();
    void PlaceScreenView(UI::View& view);
    void PlacePopup(KappaViewController* popup);
    void createSubViewControllers();
    // Releases the five screens (a screen on show is closed first); createSubViewControllers
    // makes them again.
    void destroySubViewControllers();
    KAPPAUIViewController* ScreenController(int32_t screen);
    // A popup of the root: made, added on top, placed, buttons locked.
    template <class Popup>
    std::shared_ptr<Popup> ShowRootPopup(int32_t title, int32_t message, int32_t button);

    ISocialCore& mCore;
    KAPPA_DataManager& mBroker;
    QZ::Platform::Services::PlatformServices& mServices;
    std::unique_ptr<KAPPA_PopupMessageManager> mPopupManager;
};

// Installs on the context the factory that makes the root controller over these services.
void InstallKappaUIRoot(SocialContext& context, ISocialCore& core, KAPPA_DataManager& broker,
                        UI::Application& application, QZ::Platform::Services::PlatformServices& services);

}  // namespace QZ::Social
