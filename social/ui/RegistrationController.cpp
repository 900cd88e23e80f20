/*
 * Runs the account flow by swapping one sub-screen at a time inside the controller's own view. A
 * switch retires the old screen, builds the next one from its number, links it back to the
 * controller, then hands it its parameters. The core's answers enter through a single listener
 * callback: general errors end in a popup here, and other events go to the current screen, or to
 * the controller when there is none. The loading and error popups share one rule: the sub-screen
 * takes no input while a popup is put up, and takes input again when it is closed. Screens reach
 * the owner's layout mode, rectangle and source through the controller, so the link must be set
 * before they are used.
 */
#include "social/ui/RegistrationController.h"

// PCRE2 needs the unit width before its header is included. With 8, the unsuffixed pcre2_ names
// used below stand for the 8-bit functions, which fit std::string.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstring>

#include "platform/foundation/runloop/RunLoop.h"
#include "social/data/KAPPA_StringManager.h"
#include "social/data/KAPPA_Utilities.h"
#include "social/ui/EnterEmailViewController.h"
#include "social/ui/RecoverPasswordViewController.h"
#include "social/ui/RegistrationViewController.h"
#include "social/ui/SetupAccountViewController.h"
#include "social/ui/SignInViewController.h"

namespace QZ::Social {

// The expression carries no anchors of its own. The matcher adds them when compiling, so another
// user of this string would also find an address inside longer text unless it anchors too.
const char* const kEmailExpression =
    R"re((?:[A-Za-z0-9!#$%\&'*+/=?\^_`{|}~-]+(?:\.[A-Za-z0-9!#$%\&'*+/=?\^_`{|}~-]+)*|"(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21\x23-\x5b\x5d-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])*")@(?:(?:[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?\.)+[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?|\[(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?|[A-Za-z0-9-]*[A-Za-z0-9]:(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21-\x5a\x53-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])+)\]))re";

namespace {

constexpr int32_t kTextErrorTitle = 78;
constexpr int32_t kTextNetworkNotReached = 286;
constexpr int32_t kNetworkAlertEvent = 80055;
constexpr int32_t kKeyText = 15;
constexpr int32_t kUiModeIpad = 2;
constexpr int32_t kUiModeUniversal = 3;

// Compiled once; PCRE2 matches on the heap, never recursing per character, and gives up (no
// match) past its match limit.
class EmailMatcher {
public:
    EmailMatcher() {
        int error = 0;
        PCRE2_SIZE offset = 0;
        mCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kEmailExpression), PCRE2_ZERO_TERMINATED,
                              PCRE2_ANCHORED | PCRE2_ENDANCHORED, &error, &offset, nullptr);
    }
    ~EmailMatcher() { pcre2_code_free(mCode); }
    // The match data is created and freed within the call, so the compiled pattern is only read
    // here. The length is passed explicitly, so a zero byte inside the text is matched as a
    // character and does not end it. Negative results cover both no match and a match error, and
    // both count as invalid.
    bool Matches(const std::string& text) const {
        if (!mCode) return false;
        pcre2_match_data* match = pcre2_match_data_create_from_pattern(mCode, nullptr);
        if (!match) return false;
        const int result =
            pcre2_match(mCode, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, match, nullptr);
        pcre2_match_data_free(match);
        return result >= 0;
    }

private:
    pcre2_code* mCode = nullptr;
};

}  // namespace

// Sub-screens.

void RegistrationScreen::EndEditing() {
    // The lambda calls itself through the std::function, so fields nested at any depth are
    // reached. The cast relies on the exact class name "TextField"; a view reporting another name
    // is not resigned itself, but its children are still visited.
    std::function<void(UI::View&)> resign = [&](UI::View& view) {
        if (std::strcmp(view.ClassName(), "TextField") == 0) static_cast<UI::TextField&>(view).ResignFirstResponder();
        for (const auto& child : view.Subviews()) resign(*child);
    };
    if (IsViewLoaded()) resign(*GetView());
}

int32_t RegistrationScreen::UIMode() { return rootControllerDelegate ? rootControllerDelegate->getKAPPAUIMode() : 0; }

bool RegistrationScreen::IsLandscape() { return mContext.sharedUniversalUtilities().isLandscape(); }

// Goes through the controller to its owner, and gives an empty rectangle when either link is
// missing, so callers must cope with zero sizes.
UI::Rect RegistrationScreen::MainRect() {
    RegistrationControllerDelegate* owner = rootControllerDelegate ? rootControllerDelegate->getDelegate() : nullptr;
    return owner ? owner->getMainRect() : UI::Rect{};
}

std::string RegistrationScreen::Source() {
    return rootControllerDelegate ? rootControllerDelegate->getKappaSource() : std::string();
}

// The old content is removed before the new button is requested, so the holder ends up empty if no
// button can be made. The loop runs over a copy because removing a child changes the list being
// walked.
void RegistrationScreen::PlaceBackButton(UI::View* holder, bool pressed, double alpha) {
    constexpr int32_t kTextBack = 30;
    KAPPA_Utilities* utilities = mContext.sharedUtilities();
    if (!holder || !utilities) return;
    for (const auto& child : std::vector<std::shared_ptr<UI::View>>(holder->Subviews())) child->RemoveFromSuperview();
    const UI::Size size = holder->Frame().size;
    auto button = utilities->getBackButton(Text(kTextBack), UI::Rect::Make(0, 0, size.width, size.height), pressed);
    if (!button) return;
    button->SetAlpha(alpha);
    holder->AddSubview(button);
}

// The flow.

RegistrationController::RegistrationController(SocialContext& context, ISocialCore& core, UI::Application& application,
                                               IKappaPopupHost& popupHost)
    : mContext(context), mCore(core), mApplication(application), mPopupHost(popupHost) {}

// The listener needs no removal here because it holds only a weak pointer. The parameters may
// carry a password, so it is wiped before the memory is released.
RegistrationController::~RegistrationController() {
    if (m_LoadingView && m_LoadingView->IsViewLoaded()) m_LoadingView->GetView()->RemoveFromSuperview();
    if (m_ErrorView && m_ErrorView->IsViewLoaded()) m_ErrorView->GetView()->RemoveFromSuperview();
    if (m_ScreenParameters) WipeSecretValue(*m_ScreenParameters, "password");
}

// The controller must already be owned by a shared_ptr: the listener locks a weak pointer to it,
// and gotoScreen calls shared_from_this. The source is stored first because funnel events sent
// during later screen changes include it.
void RegistrationController::start(const std::string& source) {
    setMKAPPAUISource(source);
    // The flow that started last answers; a flow that is gone ignores its events.
    std::weak_ptr<UI::View> weak = weak_from_this();
    mCore.VELD_RegisterListener(
        [weak](SocialEvent event, int32_t requestId, const Fdn::Value& data) {
            if (auto self = weak.lock()) static_cast<RegistrationController&>(*self).RegistrationEventCallback(event, requestId, data);
        },
        kListener);
    gotoScreen(kRegEnterEmail, std::nullopt);
}

// Asking for the view at once exposes a nib that cannot be loaded while the error can still be
// logged. Such a screen, like kRegFinish, kRegNone or an unknown number, gives null, and
// gotoScreen then shows nothing.
std::shared_ptr<RegistrationScreen> RegistrationController::MakeScreen(int32_t screen) {
    std::shared_ptr<RegistrationScreen> made;
    switch (screen) {
    case kRegEnterEmail: made = std::make_shared<EnterEmailViewController>(mContext, mApplication, mCore); break;
    case kRegForm: made = std::make_shared<RegistrationViewController>(mContext, mApplication, mCore); break;
    case kRegSignIn: made = std::make_shared<SignInViewController>(mContext, mApplication, mCore); break;
    case kRegRecoverPassword:
        made = std::make_shared<RecoverPasswordViewController>(mContext, mApplication, mCore);
        break;
    case kRegSetupAccount: made = std::make_shared<SetupAccountViewController>(mContext, mApplication, mCore); break;
    default: return nullptr;
    }
    if (!made->GetView()) {
        mCore.CoreMainLog("RegistrationController: " + made->LoadError());
        return nullptr;
    }
    return made;
}

// The parameters must not be the reference returned by ScreenParameters(), since the stored copy
// is wiped and reset before the argument is copied.
void RegistrationController::gotoScreen(int32_t screen, const std::optional<Fdn::Dictionary>& parameters) {
    // The owner may close the flow from inside this change.
    auto self = shared_from_this();
    if (m_ScreenParameters) WipeSecretValue(*m_ScreenParameters, "password");
    m_ScreenParameters.reset();
    // This test needs the old screen number and the old controller, so it has to come before both
    // are replaced.
    if (m_CurrentViewController && m_eCurrentScreen == kRegSignIn) enterPasswordPageLeft();
    if (m_CurrentViewController) {
        if (m_CurrentViewController->IsViewLoaded()) m_CurrentViewController->GetView()->RemoveFromSuperview();
        // After the move no screen is current until the end of the switch, so callbacks made in
        // between find none. The retired screen lives on until the next replacement takes its
        // place.
        mLeavingScreen = std::move(m_CurrentViewController);
    }
    m_ScreenParameters = parameters;

    std::shared_ptr<RegistrationScreen> next;
    switch (screen) {
    case kRegFinish:
        // Finishing counts only if the core confirms a signed-in user; otherwise the flow returns
        // to e-mail entry. The "newuser" parameter is compared as the string "YES", so a missing
        // value, another type or another spelling means an existing account.
        if (mCore.IsNimbusUserSignedIn()) {
            const bool newUser = m_ScreenParameters && m_ScreenParameters->Get("newuser").IsString() &&
                                 m_ScreenParameters->Get("newuser").String() == "YES";
            if (delegate && delegate->respondsTo(RegistrationControllerDelegate::Optional::kAuthenticationDone)) {
                delegate->authenticationDone(newUser);
                return;
            }
        } else {
            next = MakeScreen(kRegEnterEmail);
        }
        break;
    case kRegEnterEmail: next = MakeScreen(kRegEnterEmail); break;
    case kRegForm:
        // The type has to be set before the event is logged, because logging reads it as the event
        // number. Setting it also resets the funnel step.
        setKAPPATrackingFunnelType(80034);
        logKAPPATrackingFunnelEvent("Sign-Up Screen", 1, "1");
        next = MakeScreen(kRegForm);
        break;
    case kRegSignIn:
        setKAPPATrackingFunnelType(80037);
        logKAPPATrackingFunnelEvent("SignIn_Screen", 1, "1");
        if (delegate && delegate->respondsTo(RegistrationControllerDelegate::Optional::kShowLogoMessageEnterPassword))
            delegate->showLogoMessageEnterPassword();
        next = MakeScreen(kRegSignIn);
        break;
    case kRegRecoverPassword:
        setKAPPATrackingFunnelType(80053);
        logKAPPATrackingFunnelEvent("RecoverPassword_Screen", 1, "1");
        next = MakeScreen(kRegRecoverPassword);
        break;
    case kRegSetupAccount:
        // No type is set here, so the event is logged under the one already in force. Coming from
        // the registration form, that is 80034.
        logKAPPATrackingFunnelEvent("SetUsername_Screen", 2, "1a");
        next = MakeScreen(kRegSetupAccount);
        break;
    default: break;
    }

    m_eCurrentScreen = screen;
    m_CurrentViewController = next;
    if (!next) return;
    // Order matters: the link comes first because the screen's helpers read the UI mode, rectangle
    // and source through it, and the parameters arrive before ViewWillAppear so it can use them.
    // The local pointer keeps the screen alive if one of these calls switches to another.
    next->setRootControllerDelegate(this);
    AddSubview(next->GetView());
    next->setParameters(m_ScreenParameters ? *m_ScreenParameters : Fdn::Dictionary());
    next->ViewWillAppear(false);
}

void RegistrationController::enterPasswordPageLeft() {
    // This call is not guarded by respondsTo, because the Optional list has no entry for it and
    // the base class supplies an empty body.
    if (delegate) delegate->enterPasswordPageLeft();
}

UI::View* RegistrationController::SubScreenView() const {
    return m_CurrentViewController && m_CurrentViewController->IsViewLoaded() ? m_CurrentViewController->GetView().get()
                                                                              : nullptr;
}

void RegistrationController::SetSubScreenInteraction(bool enabled) {
    if (UI::View* view = SubScreenView()) view->SetUserInteractionEnabled(enabled);
}

int32_t RegistrationController::getKAPPAUIMode() {
    return delegate && delegate->respondsTo(RegistrationControllerDelegate::Optional::kGetUIMode)
               ? delegate->getKAPPAUIMode()
               : 0;
}

// A 320 by 369 popup in a 1024 by 768 container lands at (352, 199.5). If the popup is larger than
// the container the origin turns negative, so it overhangs equally on both sides.
UI::Rect RegistrationController::Centred(const UI::Size& container, const UI::Size& size) {
    return UI::Rect::Make((container.width - size.width) * 0.5, (container.height - size.height) * 0.5, size.width,
                          size.height);
}

// Any earlier loading popup is dismissed first, so at most one is up. That dismissal also
// re-enables the sub-screen, which is why input is blocked only at the very end. If the popup has
// no view, the method stops early with the sub-screen usable and the waiting request number
// unchanged.
void RegistrationController::showLoadingAlert(const std::string& title, int32_t requestId) {
    dismissLoadingAlert();
    auto popup = std::make_unique<KAPPA_PopupResultsLoadingViewController>(mContext, mApplication, mPopupHost);
    std::shared_ptr<UI::View> view = popup->GetView();
    if (!view) return;
    UI::Size container = Frame().size;
    if (getKAPPAUIMode() == kUiModeIpad && SubScreenView()) container = SubScreenView()->Frame().size;
    const UI::Rect frame = Centred(container, view->Frame().size);
    view->SetFrame(frame);
    popup->setDelegate(this);
    popup->setTitle(title);
    // Kept so that orientationChanged can centre the popup again at the same size.
    mLoadingRect = frame;
    AddSubview(view);
    m_LoadingView = std::move(popup);
    m_WaitingRequestId = requestId;
    SetSubScreenInteraction(false);
}

void RegistrationController::dismissLoadingAlert() {
    // Runs even when no popup is up, so calling this without one is harmless apart from enabling
    // the sub-screen.
    SetSubScreenInteraction(true);
    if (!m_LoadingView) return;
    if (m_LoadingView->IsViewLoaded()) m_LoadingView->GetView()->RemoveFromSuperview();
    // The popup may be the caller (its cancel button).
    mLeavingLoading = std::move(m_LoadingView);
}

void RegistrationController::cancelLoading() {
    if (m_LoadingView) m_LoadingView->cancelPressed();
}

void RegistrationController::closeErrorPopup() {
    SetSubScreenInteraction(true);
    if (!m_ErrorView) return;
    if (m_ErrorView->IsViewLoaded()) m_ErrorView->GetView()->RemoveFromSuperview();
    m_ErrorView.reset();
}

// Replaces any error popup already shown. Without a message the generic error appears and a given
// title is ignored; with a message but no title, text 78 is used.
void RegistrationController::showAlert(const std::optional<std::string>& message,
                                       const std::optional<std::string>& title) {
    closeErrorPopup();
    auto popup = KAPPA_PopupErrorMessageViewController::initWithNibName(mContext, mApplication, nullptr);
    if (!popup) return;
    if (!message) {
        popup->setGenericError();
    } else {
        KAPPA_StringManager* texts = mContext.sharedStringManager();
        popup->setTitle(title ? *title : texts ? texts->getStringWithKey(kTextErrorTitle) : std::string());
        popup->setMessage(*message);
    }
    const UI::Size size = popup->GetView()->Frame().size;
    // The height is limited to this view's, the width is not: a popup 369 high in a view 320 high
    // becomes 320 high and starts at y 0.
    popup->setFrame(Centred(Frame().size, {size.width, std::min(size.height, Frame().size.height)}));
    popup->delegate = this;
    AddSubview(popup->GetView());
    m_ErrorView = std::move(popup);
    SetSubScreenInteraction(false);
}

// Both values go out under the same key, and the time comes from the run loop's clock, so events
// follow the clock the context was given.
void RegistrationController::Track(int32_t event, const std::string& value1, const std::string& value2) {
    mCore.LogTrackingEvent(event, kKeyText, value1, kKeyText, value2, Fdn::Date::Now(mContext.GetRunLoop().GetClock()));
}

void RegistrationController::showGenericNetworkAlertWithErrorCode(const Fdn::Value&) {
    // Remembered for the button press: only an alert that sets this flag can lead to leaving the
    // flow when it is closed.
    networkError = true;
    Track(kNetworkAlertEvent, mCore.IsNetworkAccessAvailable() ? "Failed to Load" : "No connection",
          m_eCurrentScreen == kRegForm ? "Registration" : "SignIn");
    KAPPA_StringManager* texts = mContext.sharedStringManager();
    showAlert(texts ? texts->getStringWithKey(kTextNetworkNotReached) : std::string());
}

void RegistrationController::showRequestFailure(int32_t requestId, const Fdn::Value& data) {
    // The texts come from the screen now on display, so it must still be the one that sent the
    // request. Without a screen both numbers are 0 and no extra text is added.
    const RegistrationScreen::FailureTexts texts =
        m_CurrentViewController ? m_CurrentViewController->failureTexts(requestId) : RegistrationScreen::FailureTexts{};
    KAPPA_StringManager* strings = mContext.sharedStringManager();
    const auto text = [strings](int32_t n) { return strings ? strings->getStringWithKey(n) : std::string(); };
    const RequestEnd end = mCore.GetRequestEnd(requestId);
    // The server answered no: its words (the generic error without them), the fields as typed.
    if (end == RequestEnd::kRefused) {
        // The message is copied before it is removed from the core, so it is shown once. A screen
        // text A with server words B gives "A\nB", A alone when the server sent none, and the
        // generic error when both are missing.
        const std::optional<std::string> message = mCore.GetErrorMessage(requestId);
        mCore.RemoveErrorMessage(requestId);
        std::string shown = message ? *message : std::string();
        if (texts.mRefused) shown = text(texts.mRefused) + (shown.empty() ? "" : "\n" + shown);
        showAlert(!shown.empty() ? std::optional<std::string>(shown) : std::nullopt);
        return;
    }
    // Sent and unanswered (a 5xx, a time-out): what it may have made, not "Cannot connect".
    if (end == RequestEnd::kNoAnswer && texts.mNotKnown) {
        showAlert(text(texts.mNotKnown));
        return;
    }
    showGenericNetworkAlertWithErrorCode(data.IsNull() ? Fdn::Value("") : data);
}

bool RegistrationController::errorPopupClickedButtonAtIndex(int32_t) {
    // Leaving the flow may make the owner drop its last reference, so this one keeps the
    // controller alive until the method returns.
    auto self = shared_from_this();
    closeErrorPopup();
    if (networkError) {
        networkError = false;
        // The network is checked again at the moment of the press. If it has come back, the user
        // stays on the current screen; if not, the owner is asked to close the flow.
        if (!mCore.IsNetworkAccessAvailable()) cancelRegistration();
    }
    return true;
}

void RegistrationController::cancelRegistration() {
    if (delegate && delegate->respondsTo(RegistrationControllerDelegate::Optional::kExitFromNimbus))
        delegate->exitFromNimbus();
}

// The typed address must be read before gotoScreen, which retires the screen holding it. With no
// address the e-mail screen receives an empty dictionary.
void RegistrationController::resultsLoadingCancelled() {
    auto self = shared_from_this();
    mCore.VELD_CancelRequest(m_WaitingRequestId);
    closeErrorPopup();
    dismissLoadingAlert();
    // Back to the address, as it was typed, for another try.
    const std::string email = m_CurrentViewController ? m_CurrentViewController->typedEmail() : std::string();
    std::optional<Fdn::Dictionary> parameters;
    if (!email.empty()) {
        parameters.emplace();
        parameters->Set("email", Fdn::Value(email));
    }
    gotoScreen(kRegEnterEmail, parameters);
}

// The matcher is built on the first call and reused afterwards. A missing address is invalid, just
// like an empty one.
bool RegistrationController::validateEmail(const std::optional<std::string>& email) {
    static const EmailMatcher matcher;
    return email && matcher.Matches(*email);
}

// The step argument is not sent; the label carries the position instead. The registration form,
// for example, logs "1 - Sign-Up Screen" under 80034, with the source as second value.
void RegistrationController::logKAPPATrackingFunnelEvent(const std::string& event, int32_t, const std::string& label) {
    Track(mKAPPATrackingFunnelType, label + " - " + event, mKAPPAUISource);
}

// The loading popup is closed before an error is shown, since closing it re-enables the sub-screen
// and would otherwise undo the alert's block.
void RegistrationController::RegistrationEventCallback(SocialEvent event, int32_t requestId, const Fdn::Value& data) {
    auto self = shared_from_this();
    if (event == RegistrationEvent::kGeneralError || event == RegistrationEvent::kServerError) {
        mCore.CoreMainLog("RegistrationController: error event " + std::to_string(int(event)) + " " + data.Describe());
        dismissLoadingAlert();
        showRequestFailure(requestId, data);
    } else if (event == RegistrationEvent::kPlatformServerError) {
        const std::string code = data["errorCode"].Describe(), reason = data["errorReason"].Describe();
        mCore.CoreMainLog("RegistrationController: server error " + code + ", " + reason);
        dismissLoadingAlert();
        showGenericNetworkAlertWithErrorCode(Fdn::Value(code + ", " + reason));
    } else if (std::shared_ptr<RegistrationScreen> screen = m_CurrentViewController) {
        screen->handleEventCallBackWithEvent(event, requestId, data);
    } else {
        handleEventCallBackWithEvent(event, requestId, data);
    }
}

void RegistrationController::handleEventCallBackWithEvent(SocialEvent event, int32_t, const Fdn::Value& data) {
    if (event == RegistrationEvent::kAutoLoginAnswer) {
        // An automatic sign-in is reported as an existing account, hence false. An answer without
        // authentication opens e-mail entry.
        if (data["authenticated"].BoolValue()) {
            if (delegate && delegate->respondsTo(RegistrationControllerDelegate::Optional::kAuthenticationDone))
                delegate->authenticationDone(false);
        } else {
            gotoScreen(kRegEnterEmail, std::nullopt);
        }
    } else if (event == RegistrationEvent::kAutoLoginError) {
        showGenericNetworkAlertWithErrorCode(data["resultCode"]);
    }
}

void RegistrationController::viewWillAppear(bool animated) {
    if (m_CurrentViewController) m_CurrentViewController->ViewWillAppear(animated);
}

void RegistrationController::orientationChanged() {
    if (m_CurrentViewController) m_CurrentViewController->orientationChanged();
    // Only the universal mode lays its popups out again; in other modes just the sub-screen is
    // told of the turn.
    if (getKAPPAUIMode() != kUiModeUniversal) return;
    if (m_LoadingView && m_LoadingView->IsViewLoaded()) {
        std::shared_ptr<UI::View> view = m_LoadingView->GetView();
        // Taking the view out and adding it again puts it above the sub-screen, whatever that
        // screen added while turning. The stored rectangle supplies only the size; its old
        // position no longer fits.
        view->RemoveFromSuperview();
        view->SetFrame(Centred(Frame().size, mLoadingRect.size));
        AddSubview(view);
    }
    if (m_ErrorView && m_ErrorView->IsViewLoaded()) {
        std::shared_ptr<UI::View> view = m_ErrorView->GetView();
        view->RemoveFromSuperview();
        const bool landscape = mContext.sharedUniversalUtilities().isLandscape();
        // The error popup gets a fixed size for each orientation rather than its current one, so a
        // height cut down in showAlert does not persist after a turn.
        m_ErrorView->setFrame(Centred(Frame().size, {320, landscape ? 320.0 : 369.0}));
        AddSubview(view);
    }
}

}  // namespace QZ::Social
