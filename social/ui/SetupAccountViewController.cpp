/*
 * Lets a new user settle on a username, accept the licence and sign in with the stored email and
 * password. setParameters stores those values and asks the server for a name; the answers return
 * through handleEventCallBackWithEvent, which fills the field, sets the icon, shows the licence or
 * moves the flow on. The name stored with the status icon also records the last verdict. The
 * licence text is fetched on demand and then kept in m_LicenseText for later taps.
 */
#include "social/ui/SetupAccountViewController.h"

namespace QZ::Social {

namespace {

constexpr int32_t kTextContinue = 54;
constexpr int32_t kTextCompleteUsername = 193;
constexpr int32_t kTextRetrieving = 230;
constexpr int32_t kTextSetupAccount = 251;
constexpr int32_t kTextSettingUp = 255;
constexpr int32_t kTextLoginFailed = 270;
constexpr int32_t kTextUsername = 306;
constexpr int32_t kTextMustAgree = 329;
constexpr int32_t kTextSearchable = 376;
constexpr int32_t kTextUsernameNotAllowed = 409;
// SetIcon stores one of these two names on the image view, and UsernameOk compares against the
// first, so both must use the same constants.
constexpr const char* kValidIcon = "confirm_verify.png";
constexpr const char* kErrorIcon = "error.png";

}  // namespace

SetupAccountViewController::SetupAccountViewController(SocialContext& context, UI::Application& application,
                                                       ISocialCore& core)
    : RegistrationScreen(context, application, core, kNibName) {
    // An outlet can stay null, so the code below tests each one before using it.
    mBindings.Outlet("m_txtUsername", m_txtUsername);
    mBindings.Outlet("m_imvUsernameOk", m_imvUsernameOk);
    mBindings.Outlet("m_lblSetupAccountTitle", m_lblSetupAccountTitle);
    mBindings.Outlet("m_lblSetupAccountMessage", m_lblSetupAccountMessage);
    mBindings.Outlet("m_lblSetupAccountMessageBottom", m_lblSetupAccountMessageBottom);
    mBindings.Outlet("m_lblQZID", m_lblQZID);
    mBindings.Outlet("m_lblAllowText", m_lblAllowText);
    mBindings.Outlet("m_btnCompleteSetup", m_btnCompleteSetup);
    mBindings.Outlet("m_BtnTOS", m_BtnTOS);
    mBindings.Outlet("m_TOSWebView", m_TOSWebView);
    mBindings.Action("actionSetupAccount", [this](UI::Control&) { actionSetupAccount(); });
    mBindings.Action("actionLicense", [this](UI::Control&) { actionLicense(); });
    mBindings.Action("tosClicked:", [this](UI::Control&) { tosClicked(); });
    mBindings.Action("hideKeyboard", [this](UI::Control&) { hideKeyboard(); });
}

SetupAccountViewController::~SetupAccountViewController() {
    // The password is wiped before the string's memory is released.
    WipeSecret(m_Password);
    // The web view and text field are shared and may outlive this screen. Both hold a pointer to
    // it, as delegate or in the edit callbacks, so those are cut here.
    if (m_TOSWebView) m_TOSWebView->SetDelegate(nullptr);
    if (m_txtUsername) m_txtUsername->RemoveTargets(this);
    // The licence viewer was added to the flow's superview, not to this screen's view, so it has
    // to be taken down separately.
    if (webViewController && webViewController->m_isVisible() && webViewController->IsViewLoaded())
        webViewController->GetView()->RemoveFromSuperview();
}

void SetupAccountViewController::ViewDidLoad() {
    if (m_lblSetupAccountTitle) m_lblSetupAccountTitle->SetText(Text(kTextSetupAccount));
    if (m_lblSetupAccountMessage) m_lblSetupAccountMessage->SetText(Text(kTextCompleteUsername));
    if (m_lblQZID) m_lblQZID->SetText(Text(kTextUsername));
    if (m_lblAllowText) m_lblAllowText->SetText(Text(kTextSearchable));
    if (m_btnCompleteSetup) m_btnCompleteSetup->SetTitle(Text(kTextContinue));
    if (m_TOSWebView) {
        // The delegate is set before the load, so that taps on the licence link reach
        // ShouldStartLoad.
        m_TOSWebView->SetDelegate(this);
        m_TOSWebView->SetBackgroundColor(UI::Color::Clear());
        m_TOSWebView->LoadHtmlString(kLicenseHtml, "");
    }
    // This picture has to agree with mTosOn, which starts as true; tosClicked changes the two
    // together.
    if (m_BtnTOS) m_BtnTOS->SetImage(App().ImageNamed("checked.png"));
    if (m_txtUsername) {
        // Starting to edit marks the name as the user's own even if nothing is typed, and from
        // then on server suggestions no longer replace it. Ending the edit sends the field's text
        // for checking.
        m_txtUsername->AddTarget(this, UI::ControlEvent::kEditingDidBegin,
                                 [this](UI::Control&, uint32_t) { actionUsernameEditDidBegin(); });
        m_txtUsername->AddTarget(this, UI::ControlEvent::kEditingDidEnd,
                                 [this](UI::Control&, uint32_t) { actionUsernameEditDidFinish(); });
    }
}

void SetupAccountViewController::setParameters(const Fdn::Dictionary& parameters) {
    // A key that is absent or holds something other than a string gives an empty string.
    auto text = [&](const char* key) {
        const Fdn::Value& value = parameters.Get(key);
        return value.IsString() ? value.String() : std::string();
    };
    m_Email = text("email");
    m_Password = text("password");
    m_KeystoneId = text("keystoneId");
    // The answer arrives as kUsernameProposed or kUsernameProposalFailed.
    callGetAvailableUsername(m_KeystoneId);
}

void SetupAccountViewController::callGetAvailableUsername(const std::string& keystoneId) {
    mCore.VELD_GetAvailableUsername(keystoneId, RegistrationController::kListener);
}

// Remembers the name and the request id of the latest check. If one name goes out as request 7 and
// a corrected one as request 8, the id kept is 8 and the answer to 7 is dropped when it arrives.
void SetupAccountViewController::callIsUsernameAvailable(const std::string& name) {
    m_UsernameBeingChecked = name;
    if (m_txtUsername) m_txtUsername->SetText(name);
    m_MostRecentIsUsernameAvailableRequestId = mCore.VELD_IsUsernameAvailable(name, RegistrationController::kListener);
}

void SetupAccountViewController::SetIcon(bool ok) {
    if (!m_imvUsernameOk) return;
    m_imvUsernameOk->SetImage(App().ImageNamed(ok ? kValidIcon : kErrorIcon));
    // The name is recorded beside the picture because UsernameOk reads the verdict back from it.
    m_imvUsernameOk->SetImageName(ok ? kValidIcon : kErrorIcon);
    m_imvUsernameOk->SetHidden(false);
}

std::optional<bool> SetupAccountViewController::UsernameOk() const {
    // An image view without a name means no verdict has been given yet, which differs from a
    // refused name.
    if (!m_imvUsernameOk || m_imvUsernameOk->ImageName().empty()) return std::nullopt;
    return m_imvUsernameOk->ImageName() == kValidIcon;
}

void SetupAccountViewController::usernameIsAvailable() {
    SetIcon(true);
    m_UsernameBeingChecked.clear();
}

void SetupAccountViewController::usernameIsNotAvailable(const Fdn::Array&) {
    // If the field is empty when the refusal arrives, the refused name is put back, so the error
    // icon stands beside the name it belongs to.
    if (m_txtUsername && m_txtUsername->Text().empty()) m_txtUsername->SetText(m_UsernameBeingChecked);
    SetIcon(false);
}

void SetupAccountViewController::actionUsernameEditDidFinish() {
    callIsUsernameAvailable(m_txtUsername ? m_txtUsername->Text() : std::string());
}

void SetupAccountViewController::handleEventCallBackWithEvent(SocialEvent event, int32_t requestId,
                                                              const Fdn::Value& data) {
    if (!rootControllerDelegate) return;
    RegistrationController& flow = *rootControllerDelegate;
    if (event == RegistrationEvent::kUsernameProposed || event == RegistrationEvent::kUsernameProposalFailed) {
        // A late proposal must not overwrite what the user has begun to type.
        if (m_UsernameHasBeenEditedByUser) return;
        const Fdn::Array& suggestions = data["suggestedUsernames"].GetArray();
        // The first suggestion is taken as valid without a further check. A failed proposal, an
        // unavailable name or an empty list falls back to checking the part of the email before
        // "@", or the whole text if it has no "@".
        if (event == RegistrationEvent::kUsernameProposed && data["available"].BoolValue() && !suggestions.empty()) {
            if (m_txtUsername) m_txtUsername->SetText(suggestions.front().String());
            usernameIsAvailable();
        } else {
            callIsUsernameAvailable(EmailName());
        }
    } else if (event == RegistrationEvent::kUsernameChecked) {
        // Only the answer to the latest check counts; an older one would judge a name no longer in
        // the field.
        if (requestId != m_MostRecentIsUsernameAvailableRequestId) return;
        const Fdn::Array& suggestions = data["suggestedUsernames"].GetArray();
        if (data["available"].BoolValue()) {
            usernameIsAvailable();
        } else if (!m_UsernameHasBeenEditedByUser && !suggestions.empty()) {
            // While the user hasn't touched the field, a refused name is replaced by the server's
            // first suggestion, which counts as available. Once they have, their own text stays
            // and gets the error icon.
            if (m_txtUsername) m_txtUsername->SetText(suggestions.front().String());
            usernameIsAvailable();
        } else {
            usernameIsNotAvailable(suggestions);
        }
    } else if (event == RegistrationEvent::kUsernameCheckFailed) {
        flow.showGenericNetworkAlertWithErrorCode(data);
    } else if (event == RegistrationEvent::kDocument) {
        // Keeping the text lets actionLicense open the viewer next time without another request.
        m_LicenseText = data["content"].String();
        flow.dismissLoadingAlert();
        displayHTMLModalView(*m_LicenseText);
    } else if (event == RegistrationEvent::kDocumentFailed) {
        flow.dismissLoadingAlert();
        flow.showGenericNetworkAlertWithErrorCode(data);
    } else if (event == RegistrationEvent::kSignedIn) {
        flow.dismissLoadingAlert();
        flow.logKAPPATrackingFunnelEvent("UsernameSet_Success", 3, "2a");
        flow.logKAPPATrackingFunnelEvent("SignIn_Success", 4, "2");
        flow.gotoScreen(kRegFinish, std::nullopt);
    } else if (event == RegistrationEvent::kSignInRefused) {
        flow.dismissLoadingAlert();
        // Error -20052 gets the message about the username; every other code gets the general
        // login failure. Either way the screen stays, so the user can try again.
        flow.showAlert(Text(data["errorCode"].IntValue() == -20052 ? kTextUsernameNotAllowed : kTextLoginFailed));
    }
}

bool SetupAccountViewController::ShouldStartLoad(UI::WebView&, const std::string& url, UI::NavigationType) {
    // The address in kLicenseHtml has no trailing slash, but a web view reports it in normalised
    // form, with one. Returning false stops the page from navigating, and the licence opens in its
    // own viewer instead.
    if (url != "http://eula/") return true;
    actionLicense();
    return false;
}

void SetupAccountViewController::tosClicked() {
    mTosOn = !mTosOn;
    if (m_BtnTOS) m_BtnTOS->SetImage(App().ImageNamed(mTosOn ? "checked.png" : "checkbox.png"));
}

void SetupAccountViewController::actionLicense() {
    if (m_LicenseText) return displayHTMLModalView(*m_LicenseText);
    if (!rootControllerDelegate) return;
    // The request goes first because the loading alert needs its id. kDocument and kDocumentFailed
    // both dismiss that alert.
    const int32_t requestId = mCore.VELD_GetDocument("license", RegistrationController::kListener);
    rootControllerDelegate->showLoadingAlert(Text(kTextRetrieving), requestId);
}

void SetupAccountViewController::displayHTMLModalView(const std::string& html) {
    UI::View* parent = rootControllerDelegate ? rootControllerDelegate->Superview() : nullptr;
    if (!parent) return;
    auto viewer = std::make_unique<HTMLDocumentViewController>(mContext, App());
    std::shared_ptr<UI::View> view = viewer->GetView();
    if (!view) return;
    // The parent holds the old viewer's view, so replacing webViewController alone would leave the
    // old page on display under the new one.
    if (webViewController && webViewController->IsViewLoaded()) webViewController->GetView()->RemoveFromSuperview();
    UI::Rect frame = view->Frame();
    // Over this screen: its x where the viewer goes, past the flow's own place.
    frame.origin.x += GetView()->ConvertTo({0, 0}, parent).x;
    // Mode 1, and mode 3 in landscape, take the full height of MainRect. Mode 0 uses
    // ReachingFootOf, and other cases keep the nib's height.
    const int32_t mode = UIMode();
    if (mode == 1 || (mode == 3 && IsLandscape())) frame.size.height = MainRect().size.height;
    // The portrait column is taller than the nib's page: the screen would show below it.
    else if (mode == 0) frame = ReachingFootOf(frame, *rootControllerDelegate, *parent);
    view->SetFrame(frame);
    parent->AddSubview(view);
    viewer->displayHTML(html);
    // The parent keeps only the view; the controller behind it lives on because it is stored here.
    webViewController = std::move(viewer);
}

void SetupAccountViewController::actionSetupAccount() {
    if (!rootControllerDelegate) return;
    if (!mTosOn) {
        rootControllerDelegate->showAlert(Text(kTextMustAgree));
        return;
    }
    // Sends the name together with the credentials. kSignedIn or kSignInRefused answers it, and
    // both dismiss the loading alert shown next.
    const int32_t requestId = mCore.VELD_AuthenticateKeystoneOnly(
        m_Email, m_Password, m_txtUsername ? m_txtUsername->Text() : std::string(), RegistrationController::kListener);
    rootControllerDelegate->showLoadingAlert(Text(kTextSettingUp), requestId);
}

}  // namespace QZ::Social
