#pragma once
// The account flow: one sub-screen at a time (e-mail entry, sign-in, registration, password
// recovery, account setup) inside a view of the root's column, the loading and error popups the
// sub-screens ask for, the core's answers to the flow's requests (listener 4) handed to the
// sub-screen on display, and the funnel telemetry. Screen 0 hands a signed-in user back to the
// root.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/TextInput.h"
#include "social/core/ISocialCore.h"
#include "social/ui/KappaPopups.h"
#include "social/ui/KappaViewController.h"

namespace QZ::Social {

class RegistrationController;

// What the account flow asks of its owner, the root. The optional members answer whether the
// owner implements them.
class RegistrationControllerDelegate {
public:
    enum class Optional { kGetUIMode, kExitFromNimbus, kAuthenticationDone, kShowLogoMessageEnterPassword };

    virtual ~RegistrationControllerDelegate() = default;
    virtual bool respondsTo(Optional) { return true; }
    virtual int32_t getKAPPAUIMode() = 0;
    virtual UI::Rect getMainRect() = 0;
    virtual void logKAPPATrackingFunnelEvent(const std::string& event, int32_t step, const std::string& label) = 0;
    virtual RegistrationControllerDelegate* getDelegate() = 0;
    virtual int32_t resizeView(const UI::Rect& frame) = 0;
    virtual void exitFromNimbus() = 0;
    virtual void authenticationDone(bool newAccount) = 0;
    virtual void showLogoMessageEnterPassword() {}
    // The sign-in page's password view left the screen: the reminder pointing at its field goes.
    virtual void enterPasswordPageLeft() {}
    // The bars (and the logo the reminder points at) stand on the screen's right.
    virtual bool barsOnTheRight() { return false; }
};

// The flow's screen numbers.
enum RegistrationScreenNumber : int32_t {
    kRegFinish = 0,
    kRegEnterEmail = 1,
    kRegForm = 2,
    kRegSignIn = 3,
    kRegNone = 4,
    kRegRecoverPassword = 5,
    kRegSetupAccount = 6,
};

// The core's answers the flow handles.
namespace RegistrationEvent {
inline constexpr SocialEvent kGeneralError = SocialEvent(65);
inline constexpr SocialEvent kPlatformServerError = SocialEvent(110);
inline constexpr SocialEvent kServerError = SocialEvent(36);
inline constexpr SocialEvent kAutoLoginAnswer = SocialEvent(118);
inline constexpr SocialEvent kAutoLoginError = SocialEvent(120);
inline constexpr SocialEvent kSignInRefused = SocialEvent(163);
inline constexpr SocialEvent kSignedIn = SocialEvent(164);
inline constexpr SocialEvent kUsersByEmailFailed = SocialEvent(183);
inline constexpr SocialEvent kUsersByEmail = SocialEvent(184);
inline constexpr SocialEvent kRegistrationMessages = SocialEvent(233);
inline constexpr SocialEvent kRegistrationMessagesFailed = SocialEvent(234);
inline constexpr SocialEvent kUsernameChecked = SocialEvent(187);
inline constexpr SocialEvent kUsernameCheckFailed = SocialEvent(188);
inline constexpr SocialEvent kUsernameProposed = SocialEvent(189);
inline constexpr SocialEvent kUsernameProposalFailed = SocialEvent(190);
inline constexpr SocialEvent kDocumentFailed = SocialEvent(197);
inline constexpr SocialEvent kDocument = SocialEvent(198);
inline constexpr SocialEvent kOptionalFields = SocialEvent(235);
inline constexpr SocialEvent kNoOptionalFields = SocialEvent(236);
inline constexpr SocialEvent kProfileUpdated = SocialEvent(243);
inline constexpr SocialEvent kProfileUpdateFailed = SocialEvent(244);
inline constexpr SocialEvent kRegistrationRefused = SocialEvent(247);
inline constexpr SocialEvent kRegistered = SocialEvent(248);
inline constexpr SocialEvent kPasswordSendFailed = SocialEvent(249);
inline constexpr SocialEvent kPasswordSent = SocialEvent(250);
inline constexpr SocialEvent kGeolocation = SocialEvent(283);
}  // namespace RegistrationEvent

// A sub-screen of the flow: its nib is named like its class.
class RegistrationScreen : public KappaViewController {
public:
    RegistrationScreen(SocialContext& context, UI::Application& application, ISocialCore& core, std::string nibName)
        : KappaViewController(context, application, std::move(nibName)), mCore(core) {}

    virtual void orientationChanged() {}
    virtual void handleEventCallBackWithEvent(SocialEvent event, int32_t requestId, const Fdn::Value& data) = 0;
    virtual void setParameters(const Fdn::Dictionary& parameters) = 0;
    virtual void setRootControllerDelegate(RegistrationController* controller) { rootControllerDelegate = controller; }
    // The screen sent a new account's registration (the sign-in that follows is that account's).
    virtual bool madeNewAccount() const { return false; }
    // The e-mail address the screen holds (typed or carried), which a Cancel keeps.
    virtual std::string typedEmail() const { return {}; }
    // What a request's failure tells beyond the server's words (text numbers, 0 for none): what
    // a refusal did not do, and what an unanswered request may have done.
    struct FailureTexts {
        int32_t mRefused = 0;
        int32_t mNotKnown = 0;
    };
    virtual FailureTexts failureTexts(int32_t /*requestId*/) const { return {}; }

    RegistrationController* rootControllerDelegate = nullptr;  // not owned

protected:
    // Ends editing of the screen's fields.
    void EndEditing();
    // The owner's UI mode (0 when it does not say).
    int32_t UIMode();
    bool IsLandscape();
    // The root's content rectangle.
    UI::Rect MainRect();
    // Where the social interface was opened from.
    std::string Source();
    // The holder's content becomes a fresh back button of its size, at that opacity.
    void PlaceBackButton(UI::View* holder, bool pressed, double alpha);

    ISocialCore& mCore;
};

class RegistrationController final : public UI::View,
                                     public KAPPA_PopupResultsLoadingDelegate,
                                     public KAPPA_PopupErrorDelegate {
public:
    static constexpr int32_t kListener = 4;

    RegistrationController(SocialContext& context, ISocialCore& core, UI::Application& application,
                           IKappaPopupHost& popupHost);
    ~RegistrationController() override;
    const char* ClassName() const override { return "RegistrationController"; }

    // Registers the flow as listener 4 (replacing an earlier flow) and shows the e-mail screen.
    void start(const std::string& source);
    void gotoScreen(int32_t screen, const std::optional<Fdn::Dictionary>& parameters);
    // The sign-in page's password view left the screen (for its wrong-password view or another
    // page): the owner takes the password reminder away.
    void enterPasswordPageLeft();
    bool barsOnTheRight() { return delegate && delegate->barsOnTheRight(); }

    void showLoadingAlert(const std::string& title, int32_t requestId);
    void dismissLoadingAlert();
    bool isLoading() const { return m_LoadingView != nullptr; }
    void cancelLoading();
    void showAlert(const std::optional<std::string>& message) { showAlert(message, std::nullopt); }
    void showAlert(const std::optional<std::string>& message, const std::optional<std::string>& title);
    // The argument is neither shown nor recorded.
    // A request's failure: a refusal with the server's words (after what the screen says it did
    // not do), an unanswered request that may have made something as the screen says, anything
    // else as a network failure.
    void showRequestFailure(int32_t requestId, const Fdn::Value& data);
    void showGenericNetworkAlertWithErrorCode(const Fdn::Value& code);
    void cancelRegistration();
    static bool validateEmail(const std::optional<std::string>& email);

    void logKAPPATrackingFunnelEvent(const std::string& event, int32_t step, const std::string& label);
    void setKAPPATrackingFunnelType(int32_t type) {
        mKAPPATrackingFunnelType = type;
        mKAPPATrackingFunnelStep = 0;
    }
    int32_t getKAPPATrackingFunnelStep() const { return mKAPPATrackingFunnelStep; }
    void incrementKAPPATrackingFunnelStep() { ++mKAPPATrackingFunnelStep; }
    void resetKAPPATrackingFunnelStep() { mKAPPATrackingFunnelStep = 0; }

    int32_t getCurrentScreen() const { return m_eCurrentScreen; }
    // The screen on display sent a new account's registration.
    bool madeNewAccount() const { return m_CurrentViewController && m_CurrentViewController->madeNewAccount(); }
    RegistrationScreen* getSubState() const { return m_CurrentViewController.get(); }
    RegistrationControllerDelegate* getDelegate() const { return delegate; }
    const std::string& getKappaSource() const { return mKAPPAUISource; }
    void setMKAPPAUISource(std::string source) { mKAPPAUISource = std::move(source); }
    UI::Rect mOriginalLoadingViewRect() const { return mLoadingRect; }
    void setMOriginalLoadingViewRect(const UI::Rect& rect) { mLoadingRect = rect; }
    double resizeView(double) { return 0.0; }
    int32_t getKAPPAUIMode();

    void viewWillAppear(bool animated);
    void orientationChanged();

    void resultsLoadingCancelled() override;
    bool errorPopupClickedButtonAtIndex(int32_t index) override;

    // Listener 4: the flow's answers.
    void RegistrationEventCallback(SocialEvent event, int32_t requestId, const Fdn::Value& data);
    // Reached only while no sub-screen is on display.
    void handleEventCallBackWithEvent(SocialEvent event, int32_t requestId, const Fdn::Value& data);

    ISocialCore& Core() { return mCore; }
    KAPPA_PopupResultsLoadingViewController* LoadingPopup() const { return m_LoadingView.get(); }
    KAPPA_PopupErrorMessageViewController* ErrorPopup() const { return m_ErrorView.get(); }
    int32_t WaitingRequestId() const { return m_WaitingRequestId; }
    const std::optional<Fdn::Dictionary>& ScreenParameters() const { return m_ScreenParameters; }

    RegistrationControllerDelegate* delegate = nullptr;  // not owned
    bool networkError = false;

private:
    std::shared_ptr<RegistrationScreen> MakeScreen(int32_t screen);
    void closeErrorPopup();
    UI::View* SubScreenView() const;
    void SetSubScreenInteraction(bool enabled);
    void Track(int32_t event, const std::string& value1, const std::string& value2);
    // Centred in a container of that size.
    static UI::Rect Centred(const UI::Size& container, const UI::Size& size);

    SocialContext& mContext;
    ISocialCore& mCore;
    UI::Application& mApplication;
    IKappaPopupHost& mPopupHost;
    std::optional<Fdn::Dictionary> m_ScreenParameters;
    int32_t m_eCurrentScreen = kRegNone;
    std::shared_ptr<RegistrationScreen> m_CurrentViewController;
    // The screen just replaced: it may still be running the action that replaced it.
    std::shared_ptr<RegistrationScreen> mLeavingScreen;
    std::unique_ptr<KAPPA_PopupResultsLoadingViewController> m_LoadingView, mLeavingLoading;
    std::shared_ptr<KAPPA_PopupErrorMessageViewController> m_ErrorView;
    int32_t m_WaitingRequestId = -1;
    std::string mKAPPAUISource;
    int32_t mKAPPATrackingFunnelStep = 0;
    int32_t mKAPPATrackingFunnelType = 0;
    UI::Rect mLoadingRect;
};

// The e-mail check's expression: the widely published RFC 5322 general form, letters of either case.
extern const char* const kEmailExpression;


}  // namespace QZ::Social
