/*
 * Asks for the password of the address on display and signs in with it. actionContinue refuses
 * malformed passwords on the spot and sends the others to the core; handleEventCallBackWithEvent
 * takes the answer and chooses the next screen, an alert or the wrong-password view. The email
 * label is itself the store of the address, which Email() reads back for the sign-in request and
 * for other screens. ViewDidLoad records the nib's frames and must run before ViewWillAppear,
 * whose layout steps start from those frames and so can be repeated without drifting.
 */
#include "social/ui/SignInViewController.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/runloop/RunLoop.h"
#include "social/data/SocialUser.h"

namespace QZ::Social {

namespace {

constexpr int32_t kTextHavingTrouble = 29;
constexpr int32_t kTextCreateAccount = 55;
constexpr int32_t kTextEmail = 69;
constexpr int32_t kTextForgotPassword = 95;
constexpr int32_t kTextIncorrectLogin = 123;
constexpr int32_t kTextLogin = 137;
constexpr int32_t kTextLoggingIn = 141;
constexpr int32_t kTextPassword = 183;
constexpr int32_t kTextPasswordRequired = 186;
constexpr int32_t kTextPasswordRestrictions = 187;
constexpr int32_t kTextRecoverPassword = 217;
constexpr int32_t kTextSignInPassword = 259;
constexpr int32_t kTextUnexpectedError = 265;
constexpr int32_t kTextLoginFailed = 270;
constexpr int32_t kTextPasswordSpaces = 282;
constexpr int32_t kTextSomethingWentWrong = 301;
constexpr int32_t kTextWelcomeBack = 320;
constexpr int32_t kTextSearchable = 376;
constexpr int32_t kTextTryAgain = 387;
constexpr int32_t kTextTooManyAttempts = 417;
constexpr int32_t kTextLoginDisabled = 418;
// Track reports sign-in refusals under this event id.
constexpr int32_t kRefusedEvent = 80038;
// Track passes this key ahead of both values it sends, the reason and the source.
constexpr int32_t kKeyText = 15;

// Lets SetTexts and setParameters run whether or not the nib supplied a given label.
void SetText(const std::shared_ptr<UI::Label>& label, const std::string& text) {
    if (label) label->SetText(text);
}

}  // namespace

SignInViewController::SignInViewController(SocialContext& context, UI::Application& application, ISocialCore& core)
    : RegistrationScreen(context, application, core, kNibName) {
    mBindings.Outlet("m_viewLogin", m_viewLogin);
    mBindings.Outlet("m_viewBadPassword", m_viewBadPassword);
    mBindings.Outlet("m_lblPageTitle", m_lblPageTitle);
    mBindings.Outlet("m_lblPageTitleError", m_lblPageTitleError);
    mBindings.Outlet("m_lblGreeting", m_lblGreeting);
    mBindings.Outlet("m_lblEmail", m_lblEmail);
    mBindings.Outlet("m_lblEmailId", m_lblEmailId);
    mBindings.Outlet("m_lblEmailBadPassword", m_lblEmailBadPassword);
    mBindings.Outlet("m_lblPassword", m_lblPassword);
    mBindings.Outlet("m_txfPassword", m_txfPassword);
    mBindings.Outlet("m_btnLogin", m_btnLogin);
    mBindings.Outlet("m_btnTryAgain", m_btnTryAgain);
    mBindings.Outlet("m_btnHideKeyboard", m_btnHideKeyboard);
    mBindings.Outlet("m_btnBack", m_btnBack);
    mBindings.Outlet("m_btnForgotPassword", m_btnForgotPassword);
    mBindings.Outlet("m_btnRecoverPassword", m_btnRecoverPassword);
    mBindings.Outlet("m_btnCreateAccount", m_btnCreateAccount);
    mBindings.Outlet("m_lblSomethingWrong", m_lblSomethingWrong);
    mBindings.Outlet("m_lblPasswordNotCorrect", m_lblPasswordNotCorrect);
    mBindings.Outlet("m_lblHavingTrouble", m_lblHavingTrouble);
    mBindings.Outlet("m_lblLoginFailedInfo", m_lblLoginFailedInfo);
    mBindings.Outlet("m_lblContinueBtn", m_lblContinueBtn);
    mBindings.Outlet("m_lblAllowText", m_lblAllowText);
    mBindings.Outlet("m_BackView", m_BackView);
    mBindings.Action("actionContinue", [this](UI::Control&) { actionContinue(); });
    mBindings.Action("actionBack", [this](UI::Control&) { actionBack(); });
    mBindings.Action("actionCreateAccount", [this](UI::Control&) { actionCreateAccount(); });
    mBindings.Action("actionRecoverPassword", [this](UI::Control&) { actionRecoverPassword(); });
    mBindings.Action("actionReenterPassword", [this](UI::Control&) { actionReenterPassword(); });
    mBindings.Action("hideKeyboard", [this](UI::Control&) { hideKeyboard(); });
    mBindings.Action("backTouchDown:", [this](UI::Control&) { backTouchDown(); });
    mBindings.Action("backTouchUp:", [this](UI::Control&) { backTouchUp(); });
}

SignInViewController::~SignInViewController() {
    // The field is shared and may outlive this screen, so the callback that captures this is
    // removed and the typed password is wiped.
    if (!m_txfPassword) return;
    m_txfPassword->RemoveTargets(this);
    m_txfPassword->WipeText();
}

void SignInViewController::ViewDidLoad() {
    // The frames are recorded before any placing step moves the views. Taken later, they would
    // hold already shifted positions, and each appearance would shift them further.
    if (m_lblPageTitle) mPageTitleOrigFrame = m_lblPageTitle->Frame();
    if (m_lblPageTitleError) mPageTitleErrorOrigFrame = m_lblPageTitleError->Frame();
    if (m_btnForgotPassword) mForgotPasswordOrigFrame = m_btnForgotPassword->Frame();
    if (m_BackView) mBackOrigFrame = m_BackView->Frame();
    if (m_txfPassword) {
        m_txfPassword->SetSecureTextEntry(true);
        m_txfPassword->AddTarget(this, UI::ControlEvent::kEditingDidBegin,
                                 [this](UI::Control&, uint32_t) { didStartKeyboard(); });
    }
    // The button starts disabled; didStartKeyboard enables it when editing begins and hideKeyboard
    // disables it again.
    if (m_btnHideKeyboard) m_btnHideKeyboard->SetEnabled(false);
    ShowView(false);
}

void SignInViewController::ViewWillAppear(bool) {
    // The order matters: PlaceTitle and PlaceForgotPassword measure the texts set here, and
    // PlaceTitle also reads the back view's frame, which PlaceBack may have just moved.
    SetTexts();
    ClearPassword();
    PlaceBack();
    PlaceBackButton(m_BackView.get(), false, 1.0);
    PlaceTitle();
    PlaceForgotPassword();
}

void SignInViewController::SetTexts() {
    SetText(m_lblEmail, Text(kTextEmail));
    SetText(m_lblPassword, Text(kTextPassword));
    if (m_btnTryAgain) m_btnTryAgain->SetTitle(Text(kTextTryAgain));
    if (m_btnLogin) m_btnLogin->SetTitle(Text(kTextLogin));
    SetText(m_btnForgotPassword, Text(kTextForgotPassword));
    SetText(m_btnRecoverPassword, Text(kTextRecoverPassword));
    SetText(m_btnCreateAccount, Text(kTextCreateAccount));
    SetText(m_lblSomethingWrong, Text(kTextIncorrectLogin));
    SetText(m_lblLoginFailedInfo, Text(kTextIncorrectLogin));
    SetText(m_lblPasswordNotCorrect, "");
    SetText(m_lblHavingTrouble, Text(kTextHavingTrouble));
    SetText(m_lblPageTitle, Text(kTextSignInPassword));
    SetText(m_lblPageTitleError, Text(kTextSignInPassword));
    SetText(m_lblAllowText, Text(kTextSearchable));
    SetText(m_lblGreeting, Text(kTextWelcomeBack));
}

void SignInViewController::PlaceBack() {
    if (!m_BackView) return;
    // In portrait the password reminder hangs under the top bar's logo for its ten seconds: with
    // the bars on the right, Back takes the left, mirrored, where nothing covers it.
    const bool mirrored = UIMode() == 0 && rootControllerDelegate && rootControllerDelegate->barsOnTheRight();
    // The frame depends on this one flag alone, so there is nothing to move while it is unchanged.
    if (mirrored == mbBackMirrored) return;
    mbBackMirrored = mirrored;
    UI::Rect frame = mBackOrigFrame;
    // Swaps the left and right margins. In a view 320 wide, a back view at x 250 and 60 wide goes
    // to 320 - 250 - 60 = 10.
    if (mirrored) frame.origin.x = GetView()->Bounds().size.width - frame.origin.x - frame.size.width;
    m_BackView->SetFrame(frame);
    // The button that takes the tap gets the same frame as the picture, so a tap lands where Back
    // is drawn.
    if (m_btnBack) m_btnBack->SetFrame(frame);
}

void SignInViewController::PlaceTitle() {
    PlaceTitle(m_lblPageTitle.get(), mPageTitleOrigFrame);
    PlaceTitle(m_lblPageTitleError.get(), mPageTitleErrorOrigFrame);
}

void SignInViewController::PlaceTitle(UI::Label* title, const UI::Rect& nib) {
    if (!title || !m_BackView) return;
    // The measured text is compared with Back, not the label's frame, because a centred label is
    // often much wider than its text.
    const double textWidth = App().Text().SizeWithFont(title->Text(), title->GetFont(), nib.size, title->GetLineBreakMode()).width;
    // The right edge of the centred text. A nib frame at x 60, 200 wide, with text 120 wide, gives
    // 60 + 100 + 60 = 220.
    const double right = std::floor(nib.origin.x + 0.5 * nib.size.width + 0.5 * textWidth);
    const UI::Rect backFrame = m_BackView->Frame();
    const double back = std::floor(backFrame.origin.x);
    UI::Rect frame = nib;
    // The midpoints tell which side Back is on. With the text's left edge at 100 and Back ending
    // at 110, a frame at x 60 moves to 60 + 12 = 72 and the text starts at 112.
    if (backFrame.MidX() < nib.MidX()) {
        // Back on the left: a centred title that would reach it starts 2 points right of it.
        const double left = std::floor(nib.origin.x + 0.5 * nib.size.width - 0.5 * textWidth);
        const double backEnd = std::ceil(backFrame.MaxX());
        if (left < backEnd) frame.origin.x = nib.origin.x + (backEnd - left + 2);
    } else if (right > back) {
        // A centred title that would reach the back button ends 2 points left of it.
        frame.origin.x = nib.origin.x + (back - right - 2);
    }
    // Only x changes, so the text stays centred in its frame. When nothing collides, this puts the
    // title back at its nib position.
    title->SetFrame(frame);
}

void SignInViewController::PlaceForgotPassword() {
    if (!m_btnForgotPassword) return;
    const UI::Rect nib = mForgotPasswordOrigFrame;
    // Rounding up leaves room for the text's last fraction of a point, and min keeps a long text
    // within the nib's width. A nib frame at x 100, 150 wide, with text measuring 90.3, becomes 91
    // wide at x 159 and still ends at 250.
    const double width = std::min(
        nib.size.width,
        std::ceil(App().Text().SizeWithFont(m_btnForgotPassword->Text(), m_btnForgotPassword->GetFont(), nib.size,
                                            UI::LineBreakMode::kClip).width));
    // The link's underline runs under a centred text: the frame fits the text, flush right.
    m_btnForgotPassword->SetFrame(UI::Rect::Make(nib.origin.x + nib.size.width - width, nib.origin.y, width, nib.size.height));
}

// One flag drives both views in opposite directions, so the login form and the wrong-password page
// are not shown together.
void SignInViewController::ShowView(bool badPassword) {
    if (m_viewLogin) m_viewLogin->SetHidden(badPassword);
    if (m_viewBadPassword) m_viewBadPassword->SetHidden(!badPassword);
}

void SignInViewController::ClearPassword() {
    if (m_txfPassword) m_txfPassword->WipeText();
}

void SignInViewController::setParameters(const Fdn::Dictionary& parameters) {
    const Fdn::Value& email = parameters.Get("email");
    // The labels must be bound before this runs: without m_lblEmailId the address is lost and
    // Email() returns an empty string.
    SetText(m_lblEmailId, email.IsString() ? email.String() : std::string());
    SetText(m_lblEmailBadPassword, email.IsString() ? email.String() : std::string());
    const Fdn::Value& keystone = parameters.Get("keystoneId");
    // Unlike the email, an id that isn't a string is kept through Describe(), so a numeric id is
    // not dropped. A null one becomes empty.
    m_KeystoneId = keystone.IsNull() ? std::string() : keystone.IsString() ? keystone.String() : keystone.Describe();
}

void SignInViewController::hideKeyboard() {
    EndEditing();
    if (m_btnHideKeyboard) m_btnHideKeyboard->SetEnabled(false);
}

void SignInViewController::didStartKeyboard() {
    if (m_btnHideKeyboard) m_btnHideKeyboard->SetEnabled(true);
    // Editing begins with an empty field, so new characters are not appended to a hidden earlier
    // password.
    ClearPassword();
}

void SignInViewController::backTouchDown() { PlaceBackButton(m_BackView.get(), true, 1.0); }
void SignInViewController::backTouchUp() { PlaceBackButton(m_BackView.get(), false, 1.0); }

void SignInViewController::actionContinue() {
    EndEditing();
    if (!rootControllerDelegate) return;
    const std::string password = m_txfPassword ? m_txfPassword->Text() : std::string();
    // Counted in UTF-16 units, not bytes: an accented letter is one, while a character outside the
    // basic plane, such as an emoji, is two.
    const size_t length = UI::Utf16Length(password);
    int32_t refusal = 0;
    // The order picks the most specific message. An empty password is reported as missing rather
    // than too short, and "a b" is reported for its space although its length of 3 would fail too.
    // Lengths from 4 to 16 pass, both ends included.
    if (password.empty()) refusal = kTextPasswordRequired;
    else if (password.find(' ') != std::string::npos) refusal = kTextPasswordSpaces;
    else if (length < 4 || length > 16) refusal = kTextPasswordRestrictions;
    // Zero means no refusal, which works because none of the text ids used here is zero.
    if (refusal) {
        rootControllerDelegate->showAlert(Text(refusal));
        return;
    }
    const int32_t requestId = mCore.VELD_AuthenticateManual(Email(), password, RegistrationController::kListener);
    // The alert takes the request's id, so it comes after the call. kSignedIn and kSignInRefused
    // dismiss it.
    rootControllerDelegate->showLoadingAlert(Text(kTextLoggingIn), requestId);
}

void SignInViewController::Track(const std::string& reason) {
    mCore.LogTrackingEvent(kRefusedEvent, kKeyText, reason, kKeyText, Source(),
                           Fdn::Date::Now(mContext.GetRunLoop().GetClock()));
}

void SignInViewController::GoToSetup() {
    // The caller must have checked rootControllerDelegate. The three keys are the ones
    // SetupAccountViewController::setParameters reads, so a renamed key has to change in both
    // places.
    Fdn::Dictionary parameters;
    parameters.Set("email", Fdn::Value(Email()));
    parameters.Set("password", Fdn::Value(m_txfPassword ? m_txfPassword->Text() : std::string()));
    parameters.Set("keystoneId", Fdn::Value(m_KeystoneId));
    rootControllerDelegate->gotoScreen(kRegSetupAccount, parameters);
    // The wipe comes after gotoScreen; done earlier, it would hand account setup an empty
    // password.
    WipeSecretValue(parameters, "password");
}

void SignInViewController::handleEventCallBackWithEvent(SocialEvent event, int32_t, const Fdn::Value& data) {
    if (!rootControllerDelegate) return;
    RegistrationController& flow = *rootControllerDelegate;
    if (event == RegistrationEvent::kSignedIn) {
        flow.dismissLoadingAlert();
        const Fdn::Value& authenticated = data["authenticated"];
        // Only an explicit false counts as a refusal here. An answer without the field goes on to
        // the account check below.
        if (!authenticated.IsNull() && !authenticated.BoolValue()) {
            flow.showAlert(Text(kTextLoginFailed));
            return;
        }
        const auto user = data["userInfo"].As<SocialUser>(SocialUser::kClassName);
        // A complete account needs user data, an id above zero and a username that isn't empty. An
        // id of 0, or a valid id with an empty name, leads to account setup instead of the end of
        // the flow.
        const bool complete = user && user->qzmobileUserId && Fdn::LongLongValueOf(*user->qzmobileUserId) > 0 &&
                              user->username && !user->username->empty();
        m_isKeystoneAccount = !complete;
        if (complete) {
            flow.logKAPPATrackingFunnelEvent("SignIn_Success", 4, "2");
            flow.gotoScreen(kRegFinish, std::nullopt);
        } else {
            GoToSetup();
        }
    } else if (event == RegistrationEvent::kSignInRefused) {
        flow.dismissLoadingAlert();
        switch (data["errorCode"].IntValue()) {
        case -20090:
            // The screen changes before the alert is raised, so the message goes up with the email
            // page already current; -1013 below follows the same order.
            Track("Lockout");
            flow.gotoScreen(kRegEnterEmail, std::nullopt);
            flow.showAlert(Text(kTextTooManyAttempts), std::nullopt);
            break;
        case -20022:
            Track("Unknown User ID");
            // An unknown user takes the same path as an incomplete account, and the typed password
            // goes along so that it need not be entered again.
            GoToSetup();
            break;
        case -20017:
            Track("Incorrect Password");
            // The page stays and swaps views in place; actionReenterPassword swaps them back and
            // empties the field.
            ShowView(true);
            flow.enterPasswordPageLeft();
            break;
        case -1013:
            flow.gotoScreen(kRegEnterEmail, std::nullopt);
            flow.showAlert(Text(kTextLoginDisabled), std::nullopt);
            break;
        default:
            // For codes not listed above the user stays on this page and starts again with an
            // empty field.
            ClearPassword();
            flow.showAlert(Text(kTextUnexpectedError), Text(kTextSomethingWentWrong));
            break;
        }
    }
}

void SignInViewController::actionReenterPassword() {
    ShowView(false);
    if (m_btnLogin) m_btnLogin->SetTitle(Text(kTextLogin));
    ClearPassword();
    if (rootControllerDelegate) rootControllerDelegate->logKAPPATrackingFunnelEvent("SignIn_Screen", 1, "1");
}

// Passes on only the address, never the password, and does nothing without a flow.
void SignInViewController::GoWithEmail(int32_t screen) {
    if (!rootControllerDelegate) return;
    Fdn::Dictionary parameters;
    parameters.Set("email", Fdn::Value(Email()));
    rootControllerDelegate->gotoScreen(screen, parameters);
}

// The address typed stays for another try.
void SignInViewController::actionBack() { GoWithEmail(kRegEnterEmail); }

// A new account starts again with another address: the e-mail page opens empty (with this one it
// would lead back to this page).
void SignInViewController::actionCreateAccount() {
    if (!rootControllerDelegate) return;
    Fdn::Dictionary parameters;
    // GoWithEmail doesn't fit here, as it would send the address on display.
    parameters.Set("email", Fdn::Value(std::string()));
    rootControllerDelegate->gotoScreen(kRegEnterEmail, parameters);
}

void SignInViewController::actionRecoverPassword() { GoWithEmail(kRegRecoverPassword); }

}  // namespace QZ::Social
