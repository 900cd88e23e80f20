/*
 * Runs the password recovery screen, one view with three pages of which one shows at a time: enter
 * an email, email sent, no such account. The player's address is checked locally, then looked up
 * through the core, and only an address with an account leads to a second request that sends the
 * password mail. Both answers come back through handleEventCallBackWithEvent, with mSentEmail
 * carrying the address from one request to the next. Alerts, telemetry and moves to other screens
 * go through rootControllerDelegate, without which those steps are skipped.
 */
#include "social/ui/RecoverPasswordViewController.h"

#include "social/data/KAPPA_StringManager.h"

namespace QZ::Social {

namespace {

constexpr int32_t kTextCancel = 36;
constexpr int32_t kTextCheckingEmail = 41;
constexpr int32_t kTextContinue = 54;
constexpr int32_t kTextCreateAccount = 55;
constexpr int32_t kTextEmail = 69;
constexpr int32_t kTextEnterValidEmail = 195;
constexpr int32_t kTextRecoverPassword = 217;
constexpr int32_t kTextReturnToGame = 231;
constexpr int32_t kTextNoAccount = 267;
constexpr int32_t kTextEnterLinkedEmail = 295;
constexpr int32_t kTextWhatWouldYouLike = 323;
constexpr int32_t kTextPasswordSent = 335;
constexpr int32_t kTextPasswordSentPart2 = 391;

// Lets a nib leave out a label: an outlet that was never bound is null and is passed over.
void SetText(const std::shared_ptr<UI::Label>& label, const std::string& text) {
    if (label) label->SetText(text);
}

}  // namespace

// Ties the nib's outlets and actions to this class by name. The strings must match the nib's
// spelling exactly, including the colon in "hideKeyBoard:".
RecoverPasswordViewController::RecoverPasswordViewController(SocialContext& context, UI::Application& application,
                                                             ISocialCore& core)
    : RegistrationScreen(context, application, core, kNibName) {
    mBindings.Outlet("m_ViewEnterEmail", m_ViewEnterEmail);
    mBindings.Outlet("m_ViewEmailSent", m_ViewEmailSent);
    mBindings.Outlet("m_ViewAccountDoesNotExists", m_ViewAccountDoesNotExists);
    mBindings.Outlet("m_txtEmail", m_txtEmail);
    mBindings.Outlet("m_lblEmail", m_lblEmail);
    mBindings.Outlet("m_btnNextStep", m_btnNextStep);
    mBindings.Outlet("m_btnCreateAccount", m_btnCreateAccount);
    mBindings.Outlet("m_btnEnterEmail", m_btnEnterEmail);
    mBindings.Outlet("m_btnReturnToGame", m_btnReturnToGame);
    mBindings.Outlet("m_btnSentContinue", m_btnSentContinue);
    mBindings.Outlet("m_btnCancel", m_btnCancel);
    mBindings.Outlet("m_lblRecoverPassword", m_lblRecoverPassword);
    mBindings.Outlet("m_lblRecoverPasswordEmailSent", m_lblRecoverPasswordEmailSent);
    mBindings.Outlet("m_lblRecoverPasswordDoesNotExist", m_lblRecoverPasswordDoesNotExist);
    mBindings.Outlet("m_labelEnterEmail", m_labelEnterEmail);
    mBindings.Outlet("m_labelNoAccountExists", m_labelNoAccountExists);
    mBindings.Outlet("m_labelWhatWouldLikeToDo", m_labelWhatWouldLikeToDo);
    mBindings.Outlet("m_labelAnEmailSent", m_labelAnEmailSent);
    mBindings.Outlet("m_labelWithInstructions", m_labelWithInstructions);
    mBindings.Outlet("m_labelSentEmailTo_01", m_labelSentEmailTo_01);
    mBindings.Outlet("m_labelSentEmailTo_02", m_labelSentEmailTo_02);
    mBindings.Outlet("m_labelSentEmailTo", m_labelSentEmailTo);
    mBindings.Action("actionRecoverPassword", [this](UI::Control&) { actionRecoverPassword(); });
    mBindings.Action("actionCancel", [this](UI::Control&) { actionCancel(); });
    mBindings.Action("actionReturnToGame", [this](UI::Control&) { actionReturnToGame(); });
    mBindings.Action("actionEnterNewEmail", [this](UI::Control&) { actionEnterNewEmail(); });
    mBindings.Action("actionCreateAccount", [this](UI::Control&) { actionCreateAccount(); });
    mBindings.Action("hideKeyBoard:", [this](UI::Control&) { hideKeyBoard(); });
}

void RecoverPasswordViewController::ViewDidLoad() {
    SetTexts();
    Show(Shown::kEnterEmail);
}

// Sets the texts again at each appearance, so they follow the string manager. The page on show
// isn't changed.
void RecoverPasswordViewController::ViewWillAppear(bool) { SetTexts(); }

// Names the address the lookup was made with, even if the field has been edited since. Before the
// first lookup mSentEmail is empty and the field's text stands in. Without a string manager the
// result is empty.
std::string RecoverPasswordViewController::SentText() const {
    KAPPA_StringManager* texts = mContext.sharedStringManager();
    const std::string email = m_txtEmail ? m_txtEmail->Text() : std::string();
    return texts ? texts->getStringWithKeyAndData(kTextPasswordSent, "%USERNAME%", mSentEmail.empty() ? email : mSentEmail)
                 : std::string();
}

void RecoverPasswordViewController::SetTexts() {
    SetText(m_labelEnterEmail, Text(kTextEnterLinkedEmail));
    SetText(m_labelNoAccountExists, Text(kTextNoAccount));
    SetText(m_labelWhatWouldLikeToDo, Text(kTextWhatWouldYouLike));
    SetText(m_lblEmail, Text(kTextEmail));
    SetText(m_labelAnEmailSent, SentText());
    SetText(m_labelWithInstructions, Text(kTextPasswordSentPart2));
    // Each page has its own title label, and all three carry the same text.
    for (const auto* title : {&m_lblRecoverPassword, &m_lblRecoverPasswordEmailSent, &m_lblRecoverPasswordDoesNotExist})
        SetText(*title, Text(kTextRecoverPassword));
    if (m_btnCreateAccount) m_btnCreateAccount->SetTitle(Text(kTextCreateAccount));
    if (m_btnReturnToGame) m_btnReturnToGame->SetTitle(Text(kTextReturnToGame));
    if (m_btnEnterEmail) m_btnEnterEmail->SetTitle(Text(kTextContinue));
    if (m_btnNextStep) m_btnNextStep->SetTitle(Text(kTextContinue));
    if (m_btnSentContinue) m_btnSentContinue->SetTitle(Text(kTextContinue));
    // Despite its prefix this outlet is a label, so it takes SetText and not SetTitle.
    SetText(m_btnCancel, Text(kTextCancel));
}

// The one place that changes pages: each page is hidden unless it is the one asked for, so two
// can't show together.
void RecoverPasswordViewController::Show(Shown view) {
    mShown = view;
    if (m_ViewEnterEmail) m_ViewEnterEmail->SetHidden(view != Shown::kEnterEmail);
    if (m_ViewEmailSent) m_ViewEmailSent->SetHidden(view != Shown::kEmailSent);
    if (m_ViewAccountDoesNotExists) m_ViewAccountDoesNotExists->SetHidden(view != Shown::kNoAccount);
}

void RecoverPasswordViewController::setParameters(const Fdn::Dictionary& parameters) {
    const Fdn::Value& email = parameters.Get("email");
    // The field is an outlet, so an address that arrives before the nib is bound is dropped. So is
    // a value that isn't a string.
    if (email.IsString() && m_txtEmail) m_txtEmail->SetText(email.String());
}

void RecoverPasswordViewController::actionRecoverPassword() {
    if (!rootControllerDelegate) return;
    const std::string email = m_txtEmail ? m_txtEmail->Text() : std::string();
    // A malformed address stops here with an alert: no request is sent, and mSentEmail keeps its
    // earlier value.
    if (!RegistrationController::validateEmail(email)) {
        rootControllerDelegate->showAlert(Text(kTextEnterValidEmail));
        return;
    }
    EndEditing();
    rootControllerDelegate->logKAPPATrackingFunnelEvent("Email_Entered", 2, "2");
    const int32_t requestId =
        mCore.VELD_GetRegisteredUsersByEmail(Fdn::Array{Fdn::Value(email)}, RegistrationController::kListener);
    // Kept for the second request and the sent page, which read this and not the field, so later
    // typing can't change where the mail goes.
    mSentEmail = email;
    SetText(m_labelSentEmailTo_01, email);
    SetText(m_labelSentEmailTo_02, email);
    // The request's id goes with the loading alert, tying the two together.
    rootControllerDelegate->showLoadingAlert(Text(kTextCheckingEmail), requestId);
}

// Moves the flow on with each answer from the core. Events other than the four tested here are
// ignored.
void RecoverPasswordViewController::handleEventCallBackWithEvent(SocialEvent event, int32_t, const Fdn::Value& data) {
    if (!rootControllerDelegate) return;
    RegistrationController& flow = *rootControllerDelegate;
    if (event == RegistrationEvent::kUsersByEmail) {
        flow.dismissLoadingAlert();
        // An empty list means that no account has this address. Otherwise the mail is requested,
        // and the entry page stays up under a new loading alert until kPasswordSent arrives.
        if (!data["registeredUsersData"].GetArray().empty()) {
            SetText(m_labelAnEmailSent, SentText());
            const int32_t requestId = mCore.VELD_ForgotPassword(mSentEmail, RegistrationController::kListener);
            flow.showLoadingAlert(Text(kTextCheckingEmail), requestId);
        } else {
            Show(Shown::kNoAccount);
            flow.logKAPPATrackingFunnelEvent("NoAccount", 3, "3a");
        }
    } else if (event == RegistrationEvent::kPasswordSent) {
        flow.dismissLoadingAlert();
        Show(Shown::kEmailSent);
        flow.logKAPPATrackingFunnelEvent("RecoverPassword_Success", 4, "3");
    } else if (event == RegistrationEvent::kUsersByEmailFailed || event == RegistrationEvent::kPasswordSendFailed) {
        flow.dismissLoadingAlert();
        flow.showGenericNetworkAlertWithErrorCode(data);
    }
}

void RecoverPasswordViewController::actionEnterNewEmail() {
    // Comes before the delegate check, since changing the page needs no flow; only the telemetry
    // does. The field keeps its old text for the player to correct.
    Show(Shown::kEnterEmail);
    if (!rootControllerDelegate) return;
    // Set before the event below, so that step 1 is logged under this funnel type.
    rootControllerDelegate->setKAPPATrackingFunnelType(80053);
    rootControllerDelegate->logKAPPATrackingFunnelEvent("RecoverPassword_Screen", 1, "1");
}

void RecoverPasswordViewController::actionCreateAccount() {
    if (!rootControllerDelegate) return;
    Fdn::Dictionary parameters;
    // Hands on the field's current text under "email", the same key that setParameters reads on
    // this screen. Without a field it is an empty string.
    parameters.Set("email", Fdn::Value(m_txtEmail ? m_txtEmail->Text() : std::string()));
    rootControllerDelegate->gotoScreen(kRegForm, parameters);
}

void RecoverPasswordViewController::actionReturnToGame() {
    // Ends the whole account flow, whereas actionCancel only returns to its email page.
    if (rootControllerDelegate) rootControllerDelegate->cancelRegistration();
}

void RecoverPasswordViewController::actionCancel() {
    // Passes no parameters, so the address typed here isn't handed to that page.
    if (rootControllerDelegate) rootControllerDelegate->gotoScreen(kRegEnterEmail, std::nullopt);
}

}  // namespace QZ::Social
