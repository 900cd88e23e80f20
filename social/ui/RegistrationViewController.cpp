/*
 * Runs an account sign-up form: it checks what is typed, asks the core for the registration and
 * restacks the form as its hints grow or shrink. Requests go out through mCore and their answers
 * come back to handleEventCallBackWithEvent, which uses the request ids to drop stale name checks
 * and to tell the silent terms fetch from one the user asked for. actionSignIn validates and then
 * calls Register, at once or when the terms' version arrives. MeasureLayout must see the loaded
 * frames before any text or row moves, because later placing uses the offsets it stored.
 * hasOptionalFields is shared by layout, validation, the profile sent and the choice of when to
 * leave the screen.
 */
#include "social/ui/RegistrationViewController.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/shell/Screen.h"
#include "social/core/IdentityRecords.h"
#include "social/data/KAPPA_DataManager.h"
#include "social/data/KAPPA_StringManager.h"
#include "social/data/KAPPA_Utilities.h"
#include "social/data/QZMTX_KAPPAData.h"

namespace QZ::Social {

namespace {

// Ids handed to Text(). Several recur as bare numbers in the second column of kServerErrors (187,
// 312, 313, 406, 409 among them), so a renumbering has to reach that table too.
constexpr int32_t kTextRealName = 0;
constexpr int32_t kTextRegistrationRefused = 429;
constexpr int32_t kTextRegistrationNotKnown = 430;
constexpr int32_t kTextDobRequired = 7;
constexpr int32_t kTextCancel = 36;
constexpr int32_t kTextConfirm = 44;
constexpr int32_t kTextCreateAccount = 55;
constexpr int32_t kTextExampleRealName = 129;
constexpr int32_t kTextEmail = 69;
constexpr int32_t kTextFemale = 88;
constexpr int32_t kTextMale = 143;
constexpr int32_t kTextPassword = 183;
constexpr int32_t kTextPasswordRestrictions = 187;
constexpr int32_t kTextEnterUsername = 194;
constexpr int32_t kTextRegistering = 219;
constexpr int32_t kTextRetrieving = 230;
constexpr int32_t kTextSignUp = 262;
constexpr int32_t kTextPasswordsDiffer = 275;
constexpr int32_t kTextPasswordSpaces = 282;
constexpr int32_t kTextTry = 298;
constexpr int32_t kTextUsername = 306;
constexpr int32_t kTextUsernameRestrictions = 312;
constexpr int32_t kTextUsernameNotAvailable = 313;
constexpr int32_t kTextMustAgree = 329;
constexpr int32_t kTextUseSuggestion = 369;
constexpr int32_t kTextTermsSentence = 371;
constexpr int32_t kTextMultipleItems = 372;
constexpr int32_t kTextSearchable = 376;
constexpr int32_t kTextAge = 381;
constexpr int32_t kTextValidAge = 388;
constexpr int32_t kTextPasswordInvalid = 392;
constexpr int32_t kTextReceiveUpdates = 405;
constexpr int32_t kTextAgeRequirement = 406;
constexpr int32_t kTextUsernameNotAllowed = 409;
constexpr int32_t kTextRealNameTooLong = 415;
constexpr int32_t kTextRealNameInvalid = 416;
// Numbers for Track: kRefusedEvent carries a refusal's reason, kOptionalEvent tells which optional
// fields were filled in. kKeyText is the key type of Track's second value, and for refusals of the
// first one as well.
constexpr int32_t kRefusedEvent = 80036;
constexpr int32_t kOptionalEvent = 80035;
constexpr int32_t kKeyText = 15;
constexpr int32_t kKeyField = 24;
constexpr const char* kValidIcon = "confirm_verify.png";
constexpr const char* kErrorIcon = "error.png";
// The form is dark navy: hints and errors in light colours that read on it.
const UI::Color kErrorRed{1, 0.5, 0.5, 1};
const UI::Color kHintGrey{0.85, 0.85, 0.85, 1};

// Entries must be upper case, because IsDefaultOptInCountry raises its input before comparing.
// "UK" and "GB" are both listed, so either code matches.
constexpr const char* kOptInCountries[] = {"US", "MX", "CA", "PR", "AT", "BE", "BG", "CY", "CZ", "DK", "EE",
                                           "FI", "FR", "GR", "HU", "IE", "IT", "LV", "LT", "LU", "MT", "NL",
                                           "PL", "PT", "RO", "SK", "SI", "ES", "SE", "UK", "GB"};

// The text's characters (code points), each as its UTF-8 bytes.
std::vector<std::string> Characters(const std::string& text) {
    // Lengths measured on this list count characters, not bytes, as the user-name limits of 4 to
    // 12 need.
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so 2 bytes; 0xE2 >> 4 is 14,
        // so 3; 0xF0 >> 3 is 30, so 4. A stray continuation byte such as 0x80 fits none of these
        // and is taken alone, so the loop still advances on malformed text.
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 1;
        // A sequence cut off by the end of the text becomes one shorter element made of the bytes
        // that are left.
        length = std::min(length, text.size() - i);
        out.push_back(text.substr(i, length));
        i += length;
    }
    return out;
}

// Cutting by list elements means a multi-byte character is never split. A count beyond the list
// gives the whole text.
std::string Join(const std::vector<std::string>& characters, size_t count) {
    std::string out;
    for (size_t i = 0; i < std::min(count, characters.size()); ++i) out += characters[i];
    return out;
}

std::string Trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t begin = text.find_first_not_of(blanks);
    // Blank or empty text ends here; substr would throw std::out_of_range if it were given npos as
    // its start.
    if (begin == std::string::npos) return {};
    // For "  Ann " the first non-blank is at 2 and the last at 4, so 4 - 2 + 1 = 3 characters are
    // kept.
    return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

// True for an empty text too, so the caller has to test for emptiness itself. Accepting just '0'
// to '9' is what lets actionSignIn pass the result to std::stoi.
bool AllDigits(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void MoveTo(UI::View& view, double y) {
    UI::Rect frame = view.Frame();
    frame.origin.y = y;
    view.SetFrame(frame);
}

// One refusal the server can give: mCode is its "errorCode", mText the Text() id shown to the
// user, mReason the value sent to tracking, which may be empty.
struct ServerError {
    int32_t mCode;
    int32_t mText;
    const char* mReason;
};
// Searched from end to end without stopping, so the last of two equal codes would win; the codes
// here are all different and their order is free. Code -20049, for example, shows text 313 and is
// tracked as "Invalid User ID".
constexpr ServerError kServerErrors[] = {
    {-20090, 417, "Too many attempts"}, {-20086, 415, ""},
    {-20069, 393, "TOS not accepted"},  {-20068, 329, "TOS not accepted"},
    {-20067, 406, "Invalid DOB"},       {-20066, 406, "Invalid DOB"},
    {-20065, 273, "Invalid DOB"},       {-20064, 7, "Invalid DOB"},
    {-20063, 274, "Invalid Password"},  {-20062, 282, "Invalid Password"},
    {-20061, 392, "Invalid Password"},  {-20060, 187, "Invalid Password"},
    {-20059, 187, "Invalid Password"},  {-20058, 186, "Invalid Password"},
    {-20056, 287, ""},                  {-20055, 71, "Invalid User ID"},
    {-20054, 294, "Invalid User ID"},   {-20053, 195, "Invalid User ID"},
    {-20052, 409, "Invalid User ID"},   {-20051, 312, "Invalid User ID"},
    {-20050, 312, "Invalid User ID"},   {-20049, 313, "Invalid User ID"},
    {-20048, 186, "Invalid User ID"},   {-20045, 278, "Invalid User ID"},
    {-20043, 273, "Invalid User ID"},
};

// A caption after a star. Built by appends: gcc 12 at -O3 warns of an impossible copy size when a
// literal is added in front of a temporary string.
std::string Starred(const std::string& text) {
    std::string starred("*");
    starred += text;
    return starred;
}

}  // namespace

// An absent country gives false. Case does not matter: "gb" is raised to "GB" and found.
bool IsDefaultOptInCountry(const std::optional<std::string>& country) {
    if (!country) return false;
    std::string upper = *country;
    // The cast matters: toupper is undefined for negative values, which a plain char can hold for
    // non-ASCII bytes.
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    return std::any_of(std::begin(kOptInCountries), std::end(kOptInCountries),
                       [&](const char* code) { return upper == code; });
}

// Returns 0 and leaves both outputs untouched when there is no name, otherwise 1. The cut is at
// the first space after trimming: "Mary Ann Lee" gives "Mary" and "Ann Lee", and a single word
// leaves the last name empty.
int32_t SplitRealName(const std::optional<std::string>& name, std::string& first, std::string& last) {
    if (!name) return 0;
    const std::string trimmed = Trim(*name);
    const size_t blank = trimmed.find(' ');
    // With no space found, blank is npos and substr takes the whole text as the first name.
    first = trimmed.substr(0, blank);
    last = blank == std::string::npos ? std::string() : trimmed.substr(blank + 1);
    return 1;
}

RegistrationViewController::RegistrationViewController(SocialContext& context, UI::Application& application,
                                                       ISocialCore& core)
    : RegistrationScreen(context, application, core, kNibName) {
    // The strings are binding names and must be kept to the letter, including the colon that ends
    // some of the action names. The views of the optional fields are missing from this list
    // because addOptionalFields builds them in code.
    mBindings.Outlet("m_ScrollView", m_ScrollView);
    mBindings.Outlet("m_lblPageTitle", m_lblPageTitle);
    mBindings.Outlet("m_lblEmail", m_lblEmail);
    mBindings.Outlet("m_lblEmailId", m_lblEmailId);
    mBindings.Outlet("m_lblUsername", m_lblUsername);
    mBindings.Outlet("m_lblPassword", m_lblPassword);
    mBindings.Outlet("m_lblConfirm", m_lblConfirm);
    mBindings.Outlet("m_lblAge", m_lblAge);
    mBindings.Outlet("m_lblAllowText", m_lblAllowText);
    mBindings.Outlet("m_txfUsername", m_txfUsername);
    mBindings.Outlet("m_txfPassword", m_txfPassword);
    mBindings.Outlet("m_txfPasswordVerify", m_txfPasswordVerify);
    mBindings.Outlet("m_txfDateofBirth", m_txfDateofBirth);
    mBindings.Outlet("m_imvUsernameOk", m_imvUsernameOk);
    mBindings.Outlet("m_imvPasswordOk", m_imvPasswordOk);
    mBindings.Outlet("m_imvConfirmOk", m_imvConfirmOk);
    mBindings.Outlet("m_imageBkg", m_imageBkg);
    mBindings.Outlet("m_imageBkgBottom", m_imageBkgBottom);
    mBindings.Outlet("m_lblUsernameOk", m_lblUsernameOk);
    mBindings.Outlet("m_lblPasswordInfo", m_lblPasswordInfo);
    mBindings.Outlet("m_lblConfirmError", m_lblConfirmError);
    mBindings.Outlet("m_lblQZUpdates", m_lblQZUpdates);
    mBindings.Outlet("m_TOSWebView", m_TOSWebView);
    mBindings.Outlet("m_BtnTOS", m_BtnTOS);
    mBindings.Outlet("m_BtnOptIn", m_BtnOptIn);
    mBindings.Outlet("m_btnSignUp", m_btnSignUp);
    mBindings.Outlet("m_btnCancel", m_btnCancel);
    mBindings.Outlet("m_lblCancelLink", m_lblCancelLink);
    mBindings.Outlet("m_btnHideKeyboard", m_btnHideKeyboard);
    mBindings.Outlet("m_btnBack", m_btnBack);
    mBindings.Outlet("m_BackView", m_BackView);
    mBindings.Action("actionSignIn", [this](UI::Control&) { actionSignIn(); });
    mBindings.Action("actionBack", [this](UI::Control&) { actionBack(); });
    mBindings.Action("actionCancel", [this](UI::Control&) { actionCancel(); });
    mBindings.Action("actionTOS", [this](UI::Control&) { actionTOS(); });
    mBindings.Action("actionPrivacy", [this](UI::Control&) { actionPrivacy(); });
    mBindings.Action("actionLicense", [this](UI::Control&) { actionLicense(); });
    mBindings.Action("tosClicked:", [this](UI::Control&) { tosClicked(); });
    mBindings.Action("optInClicked:", [this](UI::Control&) { optInClicked(); });
    mBindings.Action("hideKeyboard", [this](UI::Control&) { hideKeyboard(); });
    mBindings.Action("backTouchDown:", [this](UI::Control&) { backTouchDown(); });
}

// Cuts the ties by which other objects could call back into this controller: notification
// observers, the text fields' delegates and targets, the web view's delegate and the labels' size
// delegates. The views are held by shared pointers and may live longer than the controller does.
RegistrationViewController::~RegistrationViewController() {
    App().Foundation().Notifications().RemoveObservers(this);
    WipePasswords();
    for (UI::TextField* field : {m_txfUsername.get(), m_txfPassword.get(), m_txfPasswordVerify.get(),
                                 m_txfDateofBirth.get(), m_txfRealname.get(), m_txfPhoneNumber.get()})
        if (field) {
            field->SetDelegate(nullptr);
            field->RemoveTargets(this);
        }
    if (m_TOSWebView) m_TOSWebView->SetDelegate(nullptr);
    for (KAPPA_AutoSizeLabel* label : {m_lblUsernameOk.get(), m_lblPasswordInfo.get(), m_lblConfirmError.get(),
                                       m_lblQZUpdates.get(), m_lblRealnameInfo.get(), m_lblPhoneInfo.get(),
                                       m_lblGenderInfo.get(), m_lblOptionalMsg.get()})
        if (label) label->autoSizeDelegate = nullptr;
    // The document viewer's view was added to an ancestor of the form, not to the form itself, so
    // it would stay on screen unless it is taken down here.
    if (webViewController && webViewController->m_isVisible() && webViewController->IsViewLoaded())
        webViewController->GetView()->RemoveFromSuperview();
}

// Runs once the account is registered and again at destruction. The null checks cover a form whose
// fields were never bound.
void RegistrationViewController::WipePasswords() {
    if (m_txfPassword) m_txfPassword->WipeText();
    if (m_txfPasswordVerify) m_txfPasswordVerify->WipeText();
}

// Loading and appearing.

void RegistrationViewController::ViewDidLoad() {
    // Both observers are registered under this, so the destructor can remove them with one call.
    Fdn::NotificationCenter& center = App().Foundation().Notifications();
    center.AddObserver(this, UI::Keyboard::kWillShow, [this](const Fdn::Notification& n) { keyboardWillShow(n); });
    center.AddObserver(this, UI::Keyboard::kDidHide, [this](const Fdn::Notification& n) { keyboardDidHide(n); });
    // Must come before anything below that sets a text or an icon: it records the loaded
    // positions, and a label that had already grown would spoil the stored offsets.
    MeasureLayout();

    // The first listed language is taken; when the setting is missing, not an array or starts with
    // an empty entry, m_PreferredLanguage keeps the value it had.
    const Fdn::Value& languages = App().Foundation().Defaults().ObjectForKey("AppleLanguages");
    if (languages.IsArray() && !languages.GetArray().empty() && !languages.GetArray().front().String().empty())
        m_PreferredLanguage = languages.GetArray().front().String();
    // Fetches the terms without showing them, because registration needs their version. The stored
    // id is how the kDocument branch tells this answer from a document the user asked to read.
    m_TOSSilentGetRequestId = mCore.VELD_GetDocument("tos", RegistrationController::kListener);

    // The terms sentence: its "@"s open and close its links in turn.
    std::string sentence = Text(kTextTermsSentence);
    // The flag flips at each "@" and picks the bracket: the first turns it false and gives "<",
    // the second turns it true and gives ">". So "@b@Terms@/b@" becomes "<b>Terms</b>".
    bool open = true;
    for (char& c : sentence)
        if (c == '@') c = (open = !open) ? '>' : '<';
    if (m_TOSWebView) {
        // The delegate routes the sentence's links to ShouldStartLoad, which opens the matching
        // document.
        m_TOSWebView->SetDelegate(this);
        m_TOSWebView->SetBackgroundColor(UI::Color::Clear());
        m_TOSWebView->LoadHtmlString(sentence, "");
    }
    // The terms box starts unticked and nothing but a tap ticks it. The opt-in box may still be
    // preset below or by a later geolocation answer.
    tosOn = optInOn = genderMale = genderFemale = false;
    SetBoxImage(m_BtnTOS.get(), false);
    SetBoxImage(m_BtnOptIn.get(), false);
    hasOptionalFields = mOptInHasBeenClicked = false;

    // A cached country of at least two characters decides the opt-in default at once. Otherwise
    // the core is asked, and the kGeolocation answer sets it later unless the user has tapped the
    // box by then.
    QZMTX_KAPPAData* cache = mCore.GetKappaData();
    const std::optional<std::string> country = cache ? cache->getRegistrationCountry() : std::nullopt;
    if (country && Characters(*country).size() > 1) applyDefaultOptInCountry(country);
    else mCore.VELD_GetGeolocation(RegistrationController::kListener);

    for (UI::TextField* field : {m_txfUsername.get(), m_txfPassword.get(), m_txfPasswordVerify.get(),
                                 m_txfDateofBirth.get()}) {
        if (!field) continue;
        field->SetDelegate(this);
        // Any of these fields starting to edit enables the hide-keyboard button through
        // didStartKeyboard.
        field->AddTarget(this, UI::ControlEvent::kEditingDidBegin, [this](UI::Control&, uint32_t) { didStartKeyboard(); });
    }
    for (UI::TextField* field : {m_txfPassword.get(), m_txfPasswordVerify.get()}) {
        if (field) field->SetSecureTextEntry(true);
    }
    // The name is checked when editing ends, not at each keystroke, so one server request goes out
    // per finished edit.
    if (m_txfUsername)
        m_txfUsername->AddTarget(this, UI::ControlEvent::kEditingDidEnd,
                                 [this](UI::Control&, uint32_t) { actionUsernameEditDidFinish(); });
    if (m_txfPassword) {
        // A second target for the same event as the loop above: the first enables the
        // hide-keyboard button, this one clears the old verdict on the confirmation.
        m_txfPassword->AddTarget(this, UI::ControlEvent::kEditingDidBegin,
                                 [this](UI::Control&, uint32_t) { actionPasswordEditDidBegin(); });
        m_txfPassword->AddTarget(this, UI::ControlEvent::kEditingDidEnd,
                                 [this](UI::Control&, uint32_t) { actionPasswordEditDidFinish(); });
    }
    if (m_txfPasswordVerify)
        m_txfPasswordVerify->AddTarget(this, UI::ControlEvent::kEditingDidEnd,
                                       [this](UI::Control&, uint32_t) { actionPasswordConfirmEditDidFinish(); });
    // Disabled until a field is edited; hideKeyboard disables it again.
    if (m_btnHideKeyboard) m_btnHideKeyboard->SetEnabled(false);

    ViewWillAppear(false);
    // The answer arrives as kOptionalFields or kNoOptionalFields, and both lead to a restacking of
    // the form.
    mCore.VELD_GetOptionalRegistrationFields("1,2", RegistrationController::kListener);
}

// Runs on each appearance and again when the server's message arrives, so it must be repeatable.
// Labels that were not bound are skipped.
void RegistrationViewController::SetTexts() {
    auto set = [](const std::shared_ptr<UI::Label>& label, const std::string& text) {
        if (label) label->SetText(text);
    };
    set(m_lblPageTitle, Text(kTextCreateAccount));
    set(m_lblEmail, Text(kTextEmail));
    set(m_lblUsername, Text(kTextUsername));
    set(m_lblPassword, Text(kTextPassword));
    set(m_lblConfirm, Text(kTextConfirm));
    set(m_lblAge, Text(kTextAge));
    set(m_lblAllowText, Text(kTextSearchable));
    set(m_lblCancelLink, Text(kTextCancel));
    // Filled in only while empty, so that a caption supplied by the server for this field is not
    // overwritten.
    if (m_lblRealname && m_lblRealname->Text().empty()) m_lblRealname->SetText(Starred(Text(kTextRealName)));
    if (m_btnSignUp) m_btnSignUp->SetTitle(Text(kTextSignUp));
    if (m_btnCancel) m_btnCancel->SetTitle(Text(kTextCancel));
    if (m_lblQZUpdates) {
        // The server's sentence keeps the label's width and takes the height it needs.
        m_lblQZUpdates->mPreserveOriginalWidth = m_QZUpdatesText.has_value();
        // A message received through setParameters replaces the built-in sentence. The label may
        // change height here, which restacks the rows below through autoLabelChangedSize.
        m_lblQZUpdates->setText(m_QZUpdatesText ? *m_QZUpdatesText : Text(kTextReceiveUpdates), App().Text());
    }
}

void RegistrationViewController::ViewWillAppear(bool) {
    SetTexts();
    // Opaque, as every other Back: at three quarters the form's dark showed through its face.
    PlaceBackButton(m_BackView.get(), false, 1.0);
    FitToHolder();
}

void RegistrationViewController::FitToHolder() {
    const std::shared_ptr<UI::View> view = IsViewLoaded() ? GetView() : nullptr;
    const UI::View* holder = view ? view->Superview() : nullptr;
    // With no superview there is no height to fit to yet; a later ViewWillAppear or
    // orientationChanged tries again.
    if (!holder || !m_ScrollView) return;
    // The form is as tall as the column that shows it (320 points in landscape, less than the
    // nib's 367), and its scroll view ends at the column's foot: the sign-up button and what
    // follows are reached by scrolling, never left below the screen.
    const double height = holder->Bounds().size.height - view->Frame().origin.y;
    // A form placed at or below the holder's foot would get a zero or negative height, so its
    // frames are left as they are. In the usual case, a holder 320 high with the form at 0 and the
    // scroll view at 32 gives a form of 320 and a scroll view of 288.
    if (height <= 0) return;
    UI::Rect frame = view->Frame();
    frame.size.height = height;
    view->SetFrame(frame);
    // The hide-keyboard button is stretched to the same foot, so a tap low on the form reaches it
    // too.
    if (m_btnHideKeyboard) {
        UI::Rect hide = m_btnHideKeyboard->Frame();
        hide.size.height = height - hide.origin.y;
        m_btnHideKeyboard->SetFrame(hide);
    }
    UI::Rect scroll = m_ScrollView->Frame();
    scroll.size.height = std::max(0.0, height - scroll.origin.y);
    m_ScrollView->SetFrame(scroll);
    m_ScrollView->SetContentOffset(m_ScrollView->ContentOffset());  // kept within the new height
}

// Draws the button with the flag set; ViewWillAppear draws it with the flag cleared. Leaving the
// screen is the work of actionBack.
void RegistrationViewController::backTouchDown() {
    PlaceBackButton(m_BackView.get(), true, 1.0);
    if (UIMode() == 2 && rootControllerDelegate && rootControllerDelegate->getDelegate())
        rootControllerDelegate->getDelegate()->resizeView(UI::Rect{});
}

void RegistrationViewController::setParameters(const Fdn::Dictionary& parameters) {
    // An absent or non-text "email" empties the label, so an address from an earlier visit does
    // not linger.
    const Fdn::Value& email = parameters.Get("email");
    if (m_lblEmailId) m_lblEmailId->SetText(email.IsString() ? email.String() : std::string());
    const Fdn::Value& message = parameters.Get("regMessage");
    // The message may come after the first SetTexts, hence the second call to put it into the
    // label.
    if (message.IsString()) {
        m_QZUpdatesText = message.String();
        SetTexts();
    }
    const std::string address = Email();
    // Suggests a name from the part before "@", or from the whole text when there is no "@". The
    // part is made valid before the call, so the name recorded as typed equals the one checked:
    // "jo" is recorded and checked as "jo00", and the user is not told to try something else.
    callIsUsernameAvailable(makeLocalValidUsernameSuggestion(address.substr(0, address.find('@'))));
}

// User name.

std::string RegistrationViewController::filterStringToValidCharacters(const std::optional<std::string>& text) {
    // Each character is tested by itself and dropped if not allowed, the others keeping their
    // order. An absent text gives an empty one.
    std::string out;
    if (!text) return out;
    for (const std::string& character : Characters(*text))
        if (KAPPA_Utilities::isValidUsernameCharacters(character)) out += character;
    return out;
}

std::string RegistrationViewController::makeLocalValidUsernameSuggestion(const std::string& name) const {
    // A name the server suggested is returned unchanged, even if it breaks the local length rule.
    if (isUsernameInSuggestions(name)) return name;
    std::string filtered = filterStringToValidCharacters(name);
    const std::vector<std::string> characters = Characters(filtered);
    // Brings the name to 4 to 12 characters, counted as characters and not bytes: "ab" becomes
    // "ab00", a name with nothing valid in it becomes "0000", and one of 15 keeps its first 12.
    if (characters.size() < 4) filtered.append(4 - characters.size(), '0');
    else if (characters.size() > 12) filtered = Join(characters, 12);
    return filtered;
}

// Keeps the name as given beside the one really sent, so that usernameIsAvailable can tell whether
// it had to be altered. While m_UsernameBeingChecked is set, a check counts as under way and
// actionSignIn does not hold an earlier verdict against the name.
void RegistrationViewController::callIsUsernameAvailable(const std::string& name) {
    m_UsernameTypedIn = name;
    m_UsernameBeingChecked = makeLocalValidUsernameSuggestion(name);
    // A newer check replaces this id, so the answer to an older one no longer matches and is
    // dropped.
    m_MostRecentIsUsernameAvailableRequestId =
        mCore.VELD_IsUsernameAvailable(*m_UsernameBeingChecked, RegistrationController::kListener);
}

// Three states: no value hides the icon and uses the hint colour, true shows the valid icon, false
// the error icon with red text. Either pointer may be null to leave that half as it is.
void RegistrationViewController::SetStatus(UI::ImageView* icon, KAPPA_AutoSizeLabel* label, std::optional<bool> ok,
                                           const std::string& message) {
    if (icon) {
        const char* name = !ok ? "" : *ok ? kValidIcon : kErrorIcon;
        icon->SetImage(ok ? App().ImageNamed(name) : nullptr);
        icon->SetImageName(name);
        icon->SetHidden(!ok);
    }
    if (label) {
        label->SetTextColor(ok && !*ok ? kErrorRed : kHintGrey);
        // Taken before the text changes, so that a label shrinking from two lines to none is
        // noticed and the rows below close up.
        const double height = label->Frame().size.height;
        label->setText(message.empty() ? std::nullopt : std::optional<std::string>(message), App().Text());
        // A cleared label shrinks without telling its delegate.
        if (message.empty() && label->Frame().size.height != height) autoLabelChangedSize(*label);
    }
}

void RegistrationViewController::usernameIsAvailable() {
    const std::string typed = m_UsernameTypedIn.value_or(""), checked = m_UsernameBeingChecked.value_or("");
    // Equal lengths are read as "checked as typed". A typed "ab" is checked as "ab00", 2 against
    // 4, so the answer becomes an offer of "ab00" rather than an acceptance.
    if (UI::Utf16Length(typed) == UI::Utf16Length(checked)) {
        mUsernameAvailable = kAvailable;
        // The hint to use the suggestion is shown only until the user has edited the field;
        // afterwards the icon alone says the name is free.
        SetStatus(m_imvUsernameOk.get(), m_lblUsernameOk.get(), true,
                  mUsernameEditedByUser ? std::string() : Text(kTextUseSuggestion));
    } else {
        // The typed name had to be changed locally: the user is offered the changed one.
        mUsernameAvailable = kNotAvailable;
        SetStatus(m_imvUsernameOk.get(), m_lblUsernameOk.get(), false, Text(kTextTry) + " " + checked);
    }
    // A late answer leaves a name the person is typing where it is.
    if (m_txfUsername && !m_txfUsername->IsEditing()) m_txfUsername->SetText(typed);
    // Clearing both ends the check; from here on actionSignIn relies on mUsernameAvailable.
    m_UsernameTypedIn.reset();
    m_UsernameBeingChecked.reset();
}

void RegistrationViewController::usernameIsNotAvailable(const Fdn::Array& suggestions) {
    std::string message = Text(kTextTry);
    // Joins the suggestions with commas between them and none at the end: "ann1" and "ann2" come
    // out as "ann1, ann2" after the leading word.
    for (size_t i = 0; i < suggestions.size(); ++i)
        message += " " + suggestions[i].String() + (i + 1 < suggestions.size() ? "," : "");
    // Unlike the available case, this fills the field only when it is empty, so a name already
    // standing there is not replaced by the refused one.
    if (m_txfUsername && !m_txfUsername->IsEditing() && m_txfUsername->Text().empty())
        m_txfUsername->SetText(m_UsernameTypedIn.value_or(""));
    SetStatus(m_imvUsernameOk.get(), m_lblUsernameOk.get(), false, message);
    m_UsernameBeingChecked.reset();
    mUsernameAvailable = kNotAvailable;
}

void RegistrationViewController::actionUsernameEditDidFinish() {
    // From now on a refused name is no longer swapped for the server's first suggestion, because
    // the text in the field is the user's own.
    mUsernameEditedByUser = true;
    const std::string name = FieldText(m_txfUsername);
    // Suggested names skip the local rules, since a name offered by the server need not fit the 4
    // to 12 limit.
    if (isUsernameInSuggestions(name)) return callIsUsernameAvailable(name);
    const size_t length = Characters(name).size();
    const bool validCharacters = KAPPA_Utilities::isValidUsernameCharacters(name);
    int32_t error = 0;
    // Bad characters are reported before a bad length. An empty name has length 0 and so cannot
    // get past the second test.
    if (!validCharacters) error = kTextUsernameNotAllowed;
    else if (length < 4 || length > 12) error = kTextUsernameRestrictions;
    if (error) {
        SetStatus(m_imvUsernameOk.get(), m_lblUsernameOk.get(), false, Text(error));
        mUsernameAvailable = kNotAvailable;
        return;
    }
    // Only the message is cleared; the null icon argument leaves the old mark standing until the
    // server's answer replaces it.
    SetStatus(nullptr, m_lblUsernameOk.get(), std::nullopt, "");
    callIsUsernameAvailable(name);
}

// Password and confirmation.

void RegistrationViewController::actionPasswordEditDidBegin() {
    // The password is about to change, so the verdict on the confirmation no longer holds and is
    // taken off until the next check.
    SetStatus(m_imvConfirmOk.get(), m_lblConfirmError.get(), std::nullopt, "");
    if (hasOptionalFields) placeOptionalFields();
    else moveDownRemainingFields();
}

// Checking the password rechecks the confirmation, and the other way round. The two flags stop
// that from looping: this method sets mVerifiedPwd, the confirmation check sees it and does not
// call back. Each flag is cleared before its method returns, so later edits run both checks again.
void RegistrationViewController::actionPasswordEditDidFinish() {
    mVerifiedPwd = true;
    const std::string password = FieldText(m_txfPassword);
    const size_t length = UI::Utf16Length(password);
    int32_t error = 0;
    // Lengths are in UTF-16 units, the measure ShouldChangeCharacters uses for its cap; 4 and 16
    // themselves pass. The first rule broken supplies the message.
    if (length < 4 || length > 16) error = kTextPasswordRestrictions;
    else if (password.find(' ') != std::string::npos) error = kTextPasswordSpaces;
    else if (!KAPPA_Utilities::isValidPasswordCharacters(password)) error = kTextPasswordInvalid;
    SetStatus(m_imvPasswordOk.get(), m_lblPasswordInfo.get(), error == 0, error ? Text(error) : std::string());
    // An empty confirmation is left unmarked: the user has not come to it yet.
    if (!mVerifiedPwdConfirm && !FieldText(m_txfPasswordVerify).empty()) actionPasswordConfirmEditDidFinish();
    mVerifiedPwd = false;
}

void RegistrationViewController::actionPasswordConfirmEditDidFinish() {
    mVerifiedPwdConfirm = true;
    const std::string password = FieldText(m_txfPassword), confirmation = FieldText(m_txfPasswordVerify);
    const size_t length = UI::Utf16Length(confirmation);
    int32_t error = 0;
    // The mismatch is tested first. Past it both texts are equal, so testing the password's
    // characters tests the confirmation's as well.
    if (password != confirmation) error = kTextPasswordsDiffer;
    else if (length < 4 || length > 16) error = kTextPasswordRestrictions;
    else if (!KAPPA_Utilities::isValidPasswordCharacters(password)) error = kTextPasswordInvalid;
    SetStatus(m_imvConfirmOk.get(), m_lblConfirmError.get(), error == 0, error ? Text(error) : std::string());
    // Brings the password's own mark up to date too, unless that check is the one that called
    // here.
    if (!mVerifiedPwd && !password.empty()) actionPasswordEditDidFinish();
    mVerifiedPwdConfirm = false;
}

bool RegistrationViewController::ShouldChangeCharacters(UI::TextField& field, size_t, size_t length,
                                                        const std::string& text) {
    // Length after the edit: old minus replaced plus inserted. A field of 15 units with 3 replaced
    // by 5 would hold 17 and is refused at a cap of 16. The min keeps the unsigned subtraction
    // from wrapping when the range is longer than the text.
    const size_t resulting = UI::Utf16Length(field.Text()) - std::min(length, UI::Utf16Length(field.Text())) +
                             UI::Utf16Length(text);
    // Replacing one character passes whatever the result, so a name longer than 16 that was put in
    // by code can still be shortened step by step. The cap is wider than the limit of 12: a name
    // of 13 to 16 can be typed and is then refused with a message when editing ends.
    if (&field == m_txfUsername.get()) return text == "\n" || length == 1 || resulting <= 16;
    // A line feed, which the Return key sends, passes even when the field is full.
    if (&field == m_txfPassword.get() || &field == m_txfPasswordVerify.get()) return text == "\n" || resulting <= 16;
    if (&field == m_txfDateofBirth.get()) {
        // Deleting is allowed at any time. Otherwise the result may hold two characters at most
        // and the inserted text must end in a digit; actionSignIn later tests all the characters.
        if (length > 0 && text.empty()) return true;
        const char last = text.empty() ? '0' : text.back();
        return resulting <= 2 && last >= '0' && last <= '9';
    }
    return true;
}

// Check boxes.

void RegistrationViewController::SetBoxImage(UI::Button* box, bool on) {
    if (box) box->SetImage(App().ImageNamed(on ? "checked.png" : "checkbox.png"));
}

void RegistrationViewController::tosClicked() {
    tosOn = !tosOn;
    SetBoxImage(m_BtnTOS.get(), tosOn);
}

void RegistrationViewController::optInClicked() {
    optInOn = !optInOn;
    // Marks the choice as the user's own, so a geolocation answer arriving late does not overwrite
    // it.
    mOptInHasBeenClicked = true;
    SetBoxImage(m_BtnOptIn.get(), optInOn);
}

// Keeps at most one of the two flags set. With male chosen, tapping female clears male and sets
// female; tapping female again clears it, and neither is left.
void RegistrationViewController::ChooseGender(bool male) {
    bool& chosen = male ? genderMale : genderFemale;
    bool& other = male ? genderFemale : genderMale;
    // Choosing one gender takes the other back; choosing it again takes it back.
    if (other) {
        other = false;
        chosen = true;
    } else {
        chosen = !chosen;
    }
    SetBoxImage(m_BtnGenderMale.get(), genderMale);
    SetBoxImage(m_BtnGenderFemale.get(), genderFemale);
}

void RegistrationViewController::genderClicked() {
    // Unlike ChooseGender this never ends with neither chosen. From the empty state the first tap
    // gives male and the next one female.
    genderMale = !genderMale;
    // The face shows one of the two chosen: the profile sends what it shows.
    genderFemale = !genderMale;
    if (m_BtnGenderMale) m_BtnGenderMale->SetImage(App().ImageNamed(genderMale ? "form_selected.png" : "form_deselected.png"));
    if (m_BtnGenderFemale)
        m_BtnGenderFemale->SetImage(App().ImageNamed(genderMale ? "form_deselected.png" : "form_selected.png"));
}

// Leaves mOptInHasBeenClicked alone, because this is a default and not a choice. An unknown or
// absent country unticks the box.
void RegistrationViewController::applyDefaultOptInCountry(const std::optional<std::string>& country) {
    optInOn = IsDefaultOptInCountry(country);
    SetBoxImage(m_BtnOptIn.get(), optInOn);
}

// Submitting.

std::string RegistrationViewController::BirthDate(int32_t age) {
    using namespace std::chrono;
    // Turns an age into a birth date that fits it: today less that many years, less one day. On
    // 2024-05-10 an age of 20 gives 2004-05-09, someone who turned 20 the day before. The clock is
    // the run loop's and the day is counted in UTC.
    const double now = Fdn::Date::Now(mContext.GetRunLoop().GetClock()).mSince1970;
    const sys_days today = floor<days>(sys_seconds(seconds(int64_t(std::floor(now)))));
    // Subtracting years changes the year alone, so the date can become invalid only on 29
    // February. On 2024-02-29 an age of 13 gives 2011-02-29, which becomes 2011-02-28 and, less
    // the day, 2011-02-27.
    year_month_day date = year_month_day(today) - years(age);
    // The calendar keeps the month: 29 February gives 28 February in a common year.
    if (!date.ok()) date = year_month_day_last(date.year(), month_day_last(date.month()));
    // The day is taken off as a day count, so it carries over month and year ends: 1 January
    // becomes 31 December of the year before.
    const year_month_day birth(sys_days(date) - days(1));
    // An empty result means that no date could be made; actionSignIn reports it as a failure of
    // the age field.
    if (!birth.ok() || int(birth.year()) < 1) return {};
    char text[16];
    // Zero-padded year, month and day take 10 characters for a four-digit year, which fits the
    // buffer with its terminator.
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(birth.year()), unsigned(birth.month()), unsigned(birth.day()));
    return text;
}

// The first key type varies with the caller, the second is fixed to kKeyText. The time stamp comes
// from the run loop's clock, the same one BirthDate reads.
void RegistrationViewController::Track(int32_t event, int32_t keyType1, const std::string& value1,
                                       const std::string& value2) {
    mCore.LogTrackingEvent(event, keyType1, value1, kKeyText, value2, Fdn::Date::Now(mContext.GetRunLoop().GetClock()));
}

// Runs all the checks before it reports, so the user learns whether one thing is wrong or several.
// Nothing is sent while any check fails.
void RegistrationViewController::actionSignIn() {
    hideKeyboard();
    if (!rootControllerDelegate) return;
    std::vector<std::string> reasons;
    int32_t failures = 0, message = 0;
    // Counts each failure but lists each reason once. A password that is too short and also has
    // bad characters makes two failures, hence the general alert, but a single "Invalid Password"
    // for tracking.
    auto fail = [&](int32_t text, const char* reason) {
        ++failures;
        message = text;
        if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end()) reasons.push_back(reason);
    };

    const std::string age = FieldText(m_txfDateofBirth);
    // A date left from an earlier attempt must not go out with this one.
    mBirthDate.clear();
    // These tests guard std::stoi below: one or two digits can neither throw nor overflow, and the
    // age lies between 0 and 99.
    if (age.empty() || age.size() > 2 || !AllDigits(age)) {
        fail(kTextValidAge, "Invalid DOB");
        if (m_txfDateofBirth) m_txfDateofBirth->SetText("");
    } else {
        const int32_t years = std::stoi(age);
        mBirthDate = BirthDate(years);
        // 12 is refused and 13 is the lowest age accepted.
        if (years <= 12) fail(kTextAgeRequirement, "Invalid DOB");
        else if (mBirthDate.empty()) fail(kTextDobRequired, "Invalid DOB");
    }
    const std::string password = FieldText(m_txfPassword), confirmation = FieldText(m_txfPasswordVerify);
    const size_t passwordLength = UI::Utf16Length(password);
    // Of the password failures, this is the one also marked beside its field here. The tests below
    // still run, so "abc" against "abd" counts twice, as different and as too short.
    if (password != confirmation) {
        SetStatus(m_imvConfirmOk.get(), m_lblConfirmError.get(), false, Text(kTextPasswordsDiffer));
        fail(kTextPasswordsDiffer, "Invalid Password");
    }
    if (passwordLength < 4 || passwordLength > 16) fail(kTextPasswordRestrictions, "Invalid Password");
    if (!KAPPA_Utilities::isValidPasswordCharacters(password)) fail(kTextPasswordInvalid, "Invalid Password");
    if (!tosOn) fail(kTextMustAgree, "TOS not accepted");

    const std::string name = FieldText(m_txfUsername);
    const size_t nameLength = Characters(name).size();
    // The chain lets the name add one failure at most. A suggested name is excused the length rule
    // but not the character rule. A name marked not available is refused only when no check is
    // under way; with one pending the server decides at registration.
    if (name.empty()) fail(kTextEnterUsername, "Invalid User ID");
    else if ((nameLength < 4 || nameLength > 12) && !isUsernameInSuggestions(name))
        fail(kTextUsernameRestrictions, "Invalid User ID");
    else if (!KAPPA_Utilities::isValidUsernameCharacters(name)) fail(kTextUsernameNotAllowed, "Invalid User ID");
    else if (mUsernameAvailable == kNotAvailable && !m_UsernameBeingChecked)
        fail(kTextUsernameNotAvailable, "Invalid User ID");

    const std::string realName = FieldText(m_txfRealname);
    // The real name is optional, so an empty one passes without a check.
    if (hasOptionalFields && !realName.empty()) {
        std::string first, last;
        // The limit of 64 characters applies to the first and last name separately, so the name
        // has to be split as NewAccount will split it.
        SplitRealName(realName, first, last);
        if (!KAPPA_Utilities::isValidRealnameCharacters(realName)) fail(kTextRealNameInvalid, "Invalid User ID");
        else if (Characters(first).size() > 64 || Characters(last).size() > 64)
            fail(kTextRealNameTooLong, "Invalid User ID");
    }

    if (failures) {
        // With a single failure, message holds that failure's own text; with more it would hold
        // just the last one, so the general text is shown instead.
        rootControllerDelegate->showAlert(Text(failures == 1 ? message : kTextMultipleItems));
        for (const std::string& reason : reasons) Track(kRefusedEvent, kKeyText, reason, Source());
        return;
    }
    // Stored now because the registration may wait for the terms, and NewAccount reads these
    // copies. They are taken only after the checks have passed.
    if (hasOptionalFields) {
        m_RealName = realName;
        m_PhoneNumber = FieldText(m_txfPhoneNumber);
    }
    if (m_TOSVersion.empty()) {
        // No account without the terms' version: the fetch is awaited (or made again), then the
        // registration goes out.
        mRegisterAfterTerms = true;
        // A negative id means that no silent fetch is under way, its answer or failure having come
        // already, so a new one is made. Otherwise the running one is waited for.
        if (m_TOSSilentGetRequestId < 0)
            m_TOSSilentGetRequestId = mCore.VELD_GetDocument("tos", RegistrationController::kListener);
        // The alert is tied to the terms request here; Register shows it again under the
        // registration's own id.
        rootControllerDelegate->showLoadingAlert(Text(kTextRegistering), m_TOSSilentGetRequestId);
        return;
    }
    Register();
}

// Needs rootControllerDelegate to be set. Both callers, actionSignIn and
// handleEventCallBackWithEvent, return early without it.
void RegistrationViewController::Register() {
    // Cleared first, so that a later terms answer does not send a second registration.
    mRegisterAfterTerms = false;
    mRegistrationSent = true;
    // Name and password are read from the fields at this moment, even after a wait for the terms;
    // the birth date is the one actionSignIn worked out. NewAccount() also sets mNewProfile, which
    // the kRegistered branch reads.
    const int32_t requestId =
        mCore.VELD_RegisterKappaUser(FieldText(m_txfUsername), Email(), FieldText(m_txfPassword), mBirthDate,
                                     m_TOSVersion, "ACTIVE", optInOn, false, NewAccount(), RegistrationController::kListener);
    // Lets failureTexts tell a failed registration from other failed requests.
    mRegisterRequestId = requestId;
    rootControllerDelegate->showLoadingAlert(Text(kTextRegistering), requestId);
}

RegistrationScreen::FailureTexts RegistrationViewController::failureTexts(int32_t requestId) const {
    // A registration refused made no account; one unanswered may have made it.
    if (requestId == mRegisterRequestId) return {kTextRegistrationRefused, kTextRegistrationNotKnown};
    return {};
}

// The optional fields' profile (with the optional fields shown) and the default privacy travel
// with the registration: the core sends them once the account is signed in, so the game closing
// the interface at that sign-in loses neither.
NewAccountSettings RegistrationViewController::NewAccount() {
    NewAccountSettings settings;
    // A retry starts without the profile of the attempt before, so tracking cannot count stale
    // values.
    mNewProfile.reset();
    if (hasOptionalFields) {
        auto profile = std::make_shared<IdentityUserProfile>();
        // 0 is male, 1 female and 2 neither; the tracking at kRegistered counts 0 and 1 as filled
        // in.
        profile->gender = genderMale ? 0 : genderFemale ? 1 : 2;
        std::string first, last;
        SplitRealName(m_RealName, first, last);
        profile->first_name = first;
        profile->last_name = last;
        std::string phone = m_PhoneNumber;
        // The number is sent as typed when the utilities are absent or give no formatted version.
        if (!phone.empty())
            if (KAPPA_Utilities* utilities = mContext.sharedUtilities())
                if (auto formatted = utilities->formatPhoneNumber(phone)) phone = *formatted;
        profile->mobileNumber = phone;
        // Both pointers share one object: the settings carry it to the core, and mNewProfile keeps
        // it for the tracking once the account exists.
        settings.mProfile = mNewProfile = profile;
        settings.mProfileListener = RegistrationController::kListener;
    }
    setDefaultPrivacy(settings);
    return settings;
}

// Visible to everyone, answered to the data broker.
void RegistrationViewController::setDefaultPrivacy(NewAccountSettings& settings) {
    settings.mbDefaultPrivacy = true;
    settings.mPrivacyListener = KAPPA_DataManager::kListener;
}

// Answers.

void RegistrationViewController::handleEventCallBackWithEvent(SocialEvent event, int32_t requestId,
                                                              const Fdn::Value& data) {
    // The branches below work through the flow controller, so without it answers are dropped.
    if (!rootControllerDelegate) return;
    RegistrationController& flow = *rootControllerDelegate;
    namespace E = RegistrationEvent;
    if (event == E::kUsernameChecked) {
        // Only the latest name check counts. An answer to an earlier one would judge a name the
        // user has since replaced.
        if (requestId != m_MostRecentIsUsernameAvailableRequestId) return;
        if (data["available"].BoolValue()) return usernameIsAvailable();
        const Fdn::Array& suggestions = data["suggestedUsernames"].GetArray();
        // Remembered across checks, so that a suggestion typed in later passes the local rules
        // through isUsernameInSuggestions.
        for (const Fdn::Value& suggestion : suggestions) m_UsernameSuggestions.insert(suggestion.String());
        if (!mUsernameEditedByUser && !suggestions.empty()) {
            // While the name is still the automatic one, the first suggestion takes its place
            // without asking. Setting typed and checked to the same text makes usernameIsAvailable
            // see equal lengths and accept it.
            m_UsernameTypedIn = m_UsernameBeingChecked = suggestions.front().String();
            usernameIsAvailable();
        } else {
            usernameIsNotAvailable(suggestions);
        }
    } else if (event == E::kUsernameCheckFailed) {
        flow.showGenericNetworkAlertWithErrorCode(data);
    } else if (event == E::kGeolocation) {
        // An answer that is not text becomes an empty country, which unticks the box.
        if (!mOptInHasBeenClicked) applyDefaultOptInCountry(data.IsString() ? data.String() : std::string());
    } else if (event == E::kOptionalFields) {
        // Starts from an empty list, so a repeated answer replaces the fields instead of adding to
        // them. Entries of another class are skipped.
        mOptionalFields.clear();
        for (const Fdn::Value& entry : data["optionalRegistrationFieldsData"].GetArray())
            if (auto field = entry.As<OptionalRegistrationField>(OptionalRegistrationField::kClassName))
                mOptionalFields.push_back(field);
        if (!mOptionalFields.empty()) {
            hasOptionalFields = true;
            // Builds the views and their rows; they get their vertical places in
            // placeOptionalFields, which therefore has to follow.
            addOptionalFields(mOptionalFields);
            placeOptionalFields();
        } else {
            moveDownRemainingFields();
        }
    } else if (event == E::kNoOptionalFields) {
        moveDownRemainingFields();
    } else if (event == E::kDocument) {
        const std::string version = data["version"].String();
        std::vector<std::string> parts;
        // Splits the version at its slashes: "webterms/US/en" gives "webterms", "US" and "en". At
        // least one part is pushed even for an empty version, so parts[0] below exists.
        for (size_t start = 0;;) {
            const size_t slash = version.find('/', start);
            // Without a further slash the count is a very large number, and substr stops at the
            // end of the text.
            parts.push_back(version.substr(start, slash - start));
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        const std::string content = data["content"].String();
        // The licence is the default target: a document whose first part is neither of the terms'
        // names nor "webprivacy" is stored there.
        std::optional<std::string>* text = &m_LicenseText;
        if (parts[0] == "termsandconditions" || parts[0] == "webterms") {
            // The whole string is kept as the version, because it is sent in that form with the
            // registration. Country and language are empty when their parts are missing.
            m_TOSVersion = version;
            m_TOSCountry = parts.size() > 1 ? parts[1] : std::string();
            m_TOSLanguage = parts.size() > 2 ? parts[2] : std::string();
            text = &m_TOSText;
        } else if (parts[0] == "webprivacy") {
            text = &m_PrivacyText;
        }
        *text = content;
        // The silent answer is stored and not displayed. If the user pressed Sign Up meanwhile,
        // the registration goes out now, provided that a version really came.
        if (requestId == m_TOSSilentGetRequestId) {
            m_TOSSilentGetRequestId = -1;
            if (mRegisterAfterTerms && !m_TOSVersion.empty()) Register();
            return;
        }
        flow.dismissLoadingAlert();
        // Any other document was asked for by the user: the loading alert goes and the text is
        // shown, and the copy just stored serves the next tap without a request.
        displayHTMLModalView(content);
    } else if (event == E::kDocumentFailed) {
        // The silent fetch's failure shows too: without the terms no account can be made.
        if (requestId == m_TOSSilentGetRequestId) {
            // Resetting the id lets the next press of Sign Up fetch the terms again; the
            // registration that was waiting is given up.
            m_TOSSilentGetRequestId = -1;
            mRegisterAfterTerms = false;
        }
        flow.dismissLoadingAlert();
        flow.showGenericNetworkAlertWithErrorCode(data);
    } else if (event == E::kRegistered) {
        // The passwords stay while a refusal may still send the user back to the form.
        WipePasswords();
        flow.showLoadingAlert(Text(kTextRetrieving), requestId);
        // The profile and the privacy went out with the sign-in (NewAccount); here they are counted.
        if (const std::shared_ptr<IdentityUserProfile> profile = mNewProfile) {
            const auto filled = [](bool filledIn) { return filledIn ? "Filled In" : "Not Filled In"; };
            // The values match the field types in addOptionalFields: "3" gender, "1" real name,
            // "2" phone number. Either half of the real name is enough for it to count as filled
            // in.
            Track(kOptionalEvent, kKeyField, "3", filled(profile->gender == 0 || profile->gender == 1));
            Track(kOptionalEvent, kKeyField, "1",
                  filled(!profile->first_name.value_or("").empty() || !profile->last_name.value_or("").empty()));
            Track(kOptionalEvent, kKeyField, "2", filled(!profile->mobileNumber.value_or("").empty()));
        }
        flow.logKAPPATrackingFunnelEvent("Regist. Success", 2, "2");
        // Without optional fields no profile was sent, so the finish screen comes now. With them
        // it waits for kProfileUpdated or kProfileUpdateFailed.
        if (!hasOptionalFields) {
            Fdn::Dictionary parameters;
            parameters.Set("newuser", Fdn::Value("YES"));
            flow.gotoScreen(kRegFinish, parameters);
        }
    } else if (event == E::kRegistrationRefused) {
        // A code found in kServerErrors supplies both the alert and the tracked reason. An unknown
        // one is tracked with an empty reason and left to showRequestFailure. The form keeps its
        // contents, passwords included, for another try.
        const int32_t code = data["errorCode"].IntValue();
        const ServerError* known = nullptr;
        for (const ServerError& error : kServerErrors)
            if (error.mCode == code) known = &error;
        mRegistrationSent = false;
        Track(kRefusedEvent, kKeyText, known ? known->mReason : "", Source());
        flow.dismissLoadingAlert();
        if (known) flow.showAlert(Text(known->mText), std::nullopt);
        else flow.showRequestFailure(requestId, data);
    } else if (event == E::kProfileUpdated || event == E::kProfileUpdateFailed) {
        // Success and failure lead on alike: the account exists by now, so a profile that was not
        // stored does not hold the user back.
        flow.dismissLoadingAlert();
        Fdn::Dictionary parameters;
        parameters.Set("newuser", Fdn::Value("YES"));
        flow.gotoScreen(kRegFinish, parameters);
    }
}

// Documents.

void RegistrationViewController::ShowDocument(Document document) {
    // A text fetched before is shown at once. Otherwise a request goes out and the kDocument
    // branch stores and displays the answer. Terms asked for during the silent fetch get a request
    // id of their own, which is why they are displayed.
    const std::optional<std::string>& held = document == kTerms ? m_TOSText : document == kPrivacy ? m_PrivacyText : m_LicenseText;
    if (held) return displayHTMLModalView(*held);
    if (!rootControllerDelegate) return;
    const char* type = document == kTerms ? "tos" : document == kPrivacy ? "privacy" : "license";
    const int32_t requestId = mCore.VELD_GetDocument(type, RegistrationController::kListener);
    rootControllerDelegate->showLoadingAlert(Text(kTextRetrieving), requestId);
}

bool RegistrationViewController::ShouldStartLoad(UI::WebView&, const std::string& url, UI::NavigationType) {
    // The links in the terms sentence are markers, not pages to load: each opens its document and
    // returns false, so the web view keeps showing the sentence. Other loads are allowed.
    if (url.find("http://privacy/") != std::string::npos) return actionPrivacy(), false;
    if (url.find("http://tos/") != std::string::npos) return actionTOS(), false;
    if (url.find("http://eula/") != std::string::npos) return actionLicense(), false;
    return true;
}

void RegistrationViewController::displayHTMLModalView(const std::string& html) {
    UI::View* form = GetView().get();
    UI::View* column = form->Superview();
    UI::View* parent = column;
    const int32_t mode = UIMode();
    // In modes 0 and 3 the page is attached one level higher than the form's own superview; in the
    // others it sits beside the form.
    if (parent && (mode == 0 || mode == 3)) parent = parent->Superview();
    if (!parent) return;
    auto viewer = std::make_unique<HTMLDocumentViewController>(mContext, App());
    std::shared_ptr<UI::View> view = viewer->GetView();
    if (!view) return;
    // Done only once the new viewer has a view, so an early return above leaves an open document
    // in place.
    if (webViewController && webViewController->IsViewLoaded()) webViewController->GetView()->RemoveFromSuperview();
    UI::Rect frame = view->Frame();
    // Here the page is moved right by the form's own x and made as tall as the parent.
    if (mode == 1 || mode == 2) {
        frame.origin.x += form->Frame().origin.x;
        frame.size.height = parent->Bounds().size.height;
    } else if (mode == 0) {
        // The portrait column is taller than the nib's page: Sign Up and Cancel would show below
        // it and take taps while the document is up.
        frame = ReachingFootOf(frame, *column, *parent);
    }
    view->SetFrame(frame);
    parent->AddSubview(view);
    viewer->displayHTML(html);
    // The member owns the viewer while its view is up; an earlier viewer is destroyed by this
    // assignment.
    webViewController = std::move(viewer);
}

// Layout.

RegistrationViewController::Row RegistrationViewController::MeasureRow(std::initializer_list<std::shared_ptr<UI::View>> views,
                                                                        UI::View* bottom, double top) {
    // Stores each view's distance below top, so the row can later be put anywhere with its inner
    // spacing kept: with top 40, a hint at 62 gets offset 22. Null views are left out.
    Row row;
    for (const auto& view : views)
        if (view) row.mViews.push_back({view, view->Frame().origin.y - top});
    // Names the view whose lower edge ends the row. Null means that the lowest view ends it.
    row.mBottom = bottom;
    return row;
}

// Moves the row's views to top plus their offsets and returns the lower edge, to which callers add
// the spacing for the next row. With top 100 and offset 22, a hint 15 high ends at 137. The edge
// is read after the move, so a hint that has grown pushes down what follows.
double RegistrationViewController::PlaceRow(const Row& row, double top) {
    double bottom = top;
    for (const Placed& placed : row.mViews) {
        MoveTo(*placed.mView, top + placed.mOffset);
        bottom = std::max(bottom, placed.mView->Frame().MaxY());
    }
    return row.mBottom ? row.mBottom->Frame().MaxY() : bottom;
}

void RegistrationViewController::MeasureLayout() {
    // Labels that grow start from the frame the nib gave them.
    for (KAPPA_AutoSizeLabel* label :
         {m_lblUsernameOk.get(), m_lblPasswordInfo.get(), m_lblConfirmError.get(), m_lblQZUpdates.get()})
        if (label) label->RememberFrame();
    // The rows and hints are all derived from these three views, so without them there is nothing
    // to measure.
    if (!m_ScrollView || !m_txfUsername || !m_lblUsernameOk) return;
    mOriginalScrollViewFrame = m_ScrollView->Frame();
    const double usernameTop = m_txfUsername->Frame().origin.y;
    // The height of an unexpanded row including the gap after it; placeOptionalFields measures
    // growth against it.
    mTextFieldHeight = m_lblUsernameOk->Frame().MaxY() - usernameTop + kTextFieldSpacing;
    mOriginalInfoSize = m_lblUsernameOk->Frame().size;
    mUsernameRow = MeasureRow({m_lblUsername, m_txfUsername, m_imvUsernameOk, m_lblUsernameOk}, m_lblUsernameOk.get(),
                              usernameTop);
    // Offsets are counted from the field's top. shared_from_this turns the raw bottom pointer into
    // a shared one, so the row also keeps that view alive.
    auto rowOf = [&](const std::shared_ptr<UI::Label>& caption, const std::shared_ptr<UI::TextField>& field,
                     const std::shared_ptr<UI::ImageView>& icon, UI::View* bottom) {
        return MeasureRow({caption, field, icon, bottom ? bottom->shared_from_this() : nullptr}, bottom,
                          field ? field->Frame().origin.y : 0);
    };
    mPasswordRow = rowOf(m_lblPassword, m_txfPassword, m_imvPasswordOk, m_lblPasswordInfo.get());
    mConfirmRow = rowOf(m_lblConfirm, m_txfPasswordVerify, m_imvConfirmOk, m_lblConfirmError.get());
    // This row has no hint, so the field itself is its bottom. It is listed twice with the same
    // offset, and moving it twice changes nothing.
    mAgeRow = rowOf(m_lblAge, m_txfDateofBirth, nullptr, m_txfDateofBirth.get());
    // The block begins at the higher of the terms box and the terms sentence.
    double blockTop = m_TOSWebView ? m_TOSWebView->Frame().origin.y : 0;
    for (UI::View* view : {static_cast<UI::View*>(m_BtnTOS.get()), static_cast<UI::View*>(m_TOSWebView.get())})
        if (view) blockTop = std::min(blockTop, view->Frame().origin.y);
    // These views move as one block, with no fixed bottom view: the lowest of them ends the
    // content.
    mBottomBlock = MeasureRow({m_TOSWebView, m_BtnTOS, m_lblQZUpdates, m_BtnOptIn, m_btnSignUp, m_btnCancel,
                               m_lblCancelLink, m_lblAllowText},
                              nullptr, blockTop);
    // Set only after the rows are measured; a size change reported earlier would restack the form
    // from empty rows.
    for (KAPPA_AutoSizeLabel* label :
         {m_lblUsernameOk.get(), m_lblPasswordInfo.get(), m_lblConfirmError.get(), m_lblQZUpdates.get()})
        if (label) label->autoSizeDelegate = this;
    // The colour comes before MakeHint below, which copies it from this label.
    m_lblUsernameOk->SetTextColor(kHintGrey);
    m_lblUsernameOk->SetText("");
    // Made hidden: moveDownRemainingFields gives it room only when it is visible and optional
    // fields exist.
    m_lblOptionalMsg = MakeHint(std::nullopt);
    m_lblOptionalMsg->SetHidden(true);
    // Null labels: only the icons are hidden, and no label text is touched.
    SetStatus(m_imvUsernameOk.get(), nullptr, std::nullopt, "");
    SetStatus(m_imvPasswordOk.get(), nullptr, std::nullopt, "");
    SetStatus(m_imvConfirmOk.get(), nullptr, std::nullopt, "");
}

// Restacks the whole form from the top. The user-name row is the anchor and keeps its place;
// optional rows, password, confirmation, age and the bottom block follow, each starting where the
// one before ended plus the spacing.
void RegistrationViewController::moveDownRemainingFields() {
    if (!m_ScrollView || !m_lblUsernameOk) return;
    double y = PlaceRow(mUsernameRow, m_txfUsername->Frame().origin.y) + kTextFieldSpacing;
    if (hasOptionalFields)
        for (const Row& row : mOptionalRows) y = PlaceRow(row, y) + kTextFieldSpacing;
    for (const Row* row : {&mPasswordRow, &mConfirmRow, &mAgeRow}) y = PlaceRow(*row, y) + kTextFieldSpacing;
    if (hasOptionalFields && m_lblOptionalMsg && !m_lblOptionalMsg->IsHidden()) {
        MoveTo(*m_lblOptionalMsg, y);
        y = m_lblOptionalMsg->Frame().MaxY() + kTextFieldSpacing;
    }
    const double bottom = PlaceRow(mBottomBlock, y);
    // The upper background is stretched down to y and the lower one covers y to bottom, so they
    // meet without a gap. With its top at 10, y at 400 and bottom at 560, they are 390 and 160
    // high.
    if (m_imageBkg) {
        UI::Rect frame = m_imageBkg->Frame();
        frame.size.height = y - frame.origin.y;
        m_imageBkg->SetFrame(frame);
    }
    if (m_imageBkgBottom) m_imageBkgBottom->SetFrame(UI::Rect::Make(0, y, m_imageBkgBottom->Frame().size.width, bottom - y));
    // The height is worked out afresh, so the room added for the keyboard has to be counted in
    // again while it is shown.
    m_ScrollView->SetContentSize(
        {m_ScrollView->Frame().size.width, bottom + (mAddedKeyboardScrollViewOffset ? mKeyboardScrollViewOffset : 0)});
}

std::shared_ptr<UI::TextField> RegistrationViewController::MakeOptionalField(const std::string& placeholder) {
    // Takes the user-name field's frame for width and x; PlaceRow sets the final y later.
    // addOptionalFields has already checked that this field and the scroll view exist.
    auto field = std::make_shared<UI::TextField>(m_txfUsername->Frame());
    field->SetFont(UI::Font::WithName("Arial", 12));
    // A clear background: the rounded-rect border fills the field white inside its curved edge,
    // and the form's own colour shows at the corners.
    field->SetBackgroundColor(UI::Color::Clear());
    field->SetBorderStyle(UI::TextBorderStyle::kRoundedRect);
    field->SetClearButtonMode(UI::TextFieldViewMode::kWhileEditing);
    field->SetPlaceholder(placeholder);
    field->SetDelegate(this);
    field->AddTarget(this, UI::ControlEvent::kEditingDidBegin, [this](UI::Control&, uint32_t) { didStartKeyboard(); });
    // The Return key gives back the keyboard's room at once. The flag in
    // keyboardOffsetScrollViewContent then makes the same call in keyboardDidHide do nothing.
    field->AddTarget(this, UI::ControlEvent::kEditingDidEndOnExit, [this](UI::Control&, uint32_t) {
        keyboardOffsetScrollViewContent(false);
        mCurrentEditingTextField = nullptr;
        EndEditing();
    });
    m_ScrollView->AddSubview(field);
    return field;
}

std::shared_ptr<UI::Label> RegistrationViewController::MakeCaption(const std::optional<std::string>& text) {
    // Copies the user-name caption's frame, so the new caption lines up with the others once its
    // row is placed.
    auto caption = std::make_shared<UI::Label>(m_lblUsername ? m_lblUsername->Frame() : UI::Rect{});
    caption->SetFont(UI::Font::WithName("Arial", 12));
    caption->SetAlignment(UI::TextAlignment::kRight);
    if (m_lblUsername) caption->SetTextColor(m_lblUsername->TextColor());
    caption->SetBackgroundColor(UI::Color::Clear());
    caption->SetText(text.value_or(""));
    m_ScrollView->AddSubview(caption);
    return caption;
}

std::shared_ptr<KAPPA_AutoSizeLabel> RegistrationViewController::MakeHint(const std::optional<std::string>& text) {
    // Built from the remembered initial frame and not the current one, which may have grown with a
    // message. RememberFrame must therefore have run.
    auto hint = std::make_shared<KAPPA_AutoSizeLabel>(m_lblUsernameOk->initialFrame);
    hint->SetFont(m_lblUsernameOk->GetFont());
    hint->SetTextColor(m_lblUsernameOk->TextColor());
    hint->SetAlignment(m_lblUsernameOk->Alignment());
    hint->mMaxNumLines = 2;
    hint->setText(text, App().Text());
    // Set after the text, so that sizing the new hint does not restack the form before its row
    // exists.
    hint->autoSizeDelegate = this;
    m_ScrollView->AddSubview(hint);
    return hint;
}

RegistrationViewController::Row RegistrationViewController::TextRow(const std::shared_ptr<UI::Label>& caption,
                                                                     const std::shared_ptr<UI::TextField>& field,
                                                                     const std::shared_ptr<KAPPA_AutoSizeLabel>& hint) {
    // The user-name row's vertical distances.
    const double top = m_txfUsername->Frame().origin.y;
    Row row;
    // All distances are counted from the top of the field, hence its 0. The hint closes the row,
    // so a longer hint pushes the next row down.
    row.mViews = {{field, 0}, {caption, m_lblUsername ? m_lblUsername->Frame().origin.y - top : 0},
                  {hint, m_lblUsernameOk->Frame().origin.y - top}};
    row.mBottom = hint.get();
    return row;
}

void RegistrationViewController::addOptionalFields(const std::vector<std::shared_ptr<OptionalRegistrationField>>& fields) {
    if (!m_ScrollView || !m_txfUsername || !m_lblUsernameOk) return;
    // Indexed by field type, 1 to 3, with slot 0 unused. Null entries and other types are ignored,
    // and the first of two equal types is kept.
    std::shared_ptr<OptionalRegistrationField> byType[4];
    for (const auto& field : fields)
        if (field && field->m_fieldType >= 1 && field->m_fieldType <= 3 && !byType[field->m_fieldType])
            byType[field->m_fieldType] = field;
    mOptionalRows.clear();
    mOptionalFieldsCount = 0;
    // Real name, phone, gender: this order whatever the server's.
    if (const auto& field = byType[1]) {
        m_txfRealname = MakeOptionalField(Text(kTextExampleRealName));
        // A caption from the server is used as it comes; just the built-in one gets the star.
        m_lblRealname = MakeCaption(field->m_label ? field->m_label : Starred(Text(kTextRealName)));
        m_lblRealnameInfo = MakeHint(field->m_textMsg);
        mOptionalRows.push_back(TextRow(m_lblRealname, m_txfRealname, m_lblRealnameInfo));
        ++mOptionalFieldsCount;
    }
    if (const auto& field = byType[2]) {
        m_txfPhoneNumber = MakeOptionalField("");
        m_lblPhoneNumber = MakeCaption(field->m_label);
        m_lblPhoneInfo = MakeHint(field->m_textMsg);
        mOptionalRows.push_back(TextRow(m_lblPhoneNumber, m_txfPhoneNumber, m_lblPhoneInfo));
        ++mOptionalFieldsCount;
    }
    if (const auto& field = byType[3]) {
        // Male box, label, female box and label lie side by side: the box at x is 25 wide and its
        // label 60, then a gap of 5 puts the second box at x + 90 and its label at x + 115.
        const double x = m_txfUsername->Frame().origin.x;
        auto box = [&](double boxX, void (RegistrationViewController::*action)()) {
            auto button = std::make_shared<UI::Button>(UI::Rect::Make(boxX, 0, 25, 21));
            button->SetImage(App().ImageNamed("checkbox.png"));
            button->AddTarget(this, UI::ControlEvent::kTouchUpInside, [this, action](UI::Control&, uint32_t) { (this->*action)(); });
            m_ScrollView->AddSubview(button);
            return button;
        };
        m_BtnGenderMale = box(x, &RegistrationViewController::genderMaleClicked);
        m_BtnGenderFemale = box(x + 25 + 65, &RegistrationViewController::genderFemaleClicked);
        auto label = [&](const UI::Button& button, double width, int32_t text) {
            auto made = std::make_shared<UI::Label>(UI::Rect::Make(button.Frame().origin.x + 25, 0, width, 21));
            made->SetFont(UI::Font::WithName("Arial", 12));
            if (m_lblUsername) made->SetTextColor(m_lblUsername->TextColor());
            made->SetText(Text(text));
            m_ScrollView->AddSubview(made);
            return made;
        };
        m_lblMale = label(*m_BtnGenderMale, 60, kTextMale);
        m_lblFemale = label(*m_BtnGenderFemale, 80, kTextFemale);
        m_lblGender = MakeCaption(field->m_label);
        // The caption switches between the two genders.
        m_BtnGender = std::make_shared<UI::Button>(m_lblGender->Frame());
        m_BtnGender->AddTarget(this, UI::ControlEvent::kTouchUpInside, [this](UI::Control&, uint32_t) { genderClicked(); });
        m_ScrollView->AddSubview(m_BtnGender);
        m_lblGenderInfo = MakeHint(field->m_textMsg);
        // The hint stands 8 points nearer the row's top than in a text row: 22 there becomes 14
        // here.
        const double hint = m_lblUsernameOk->Frame().origin.y - m_txfUsername->Frame().origin.y - 8;
        Row row;
        // Boxes and their labels sit 5 points lower than the caption in this row.
        row.mViews = {{m_BtnGenderMale, 5}, {m_BtnGenderFemale, 5}, {m_lblMale, 5}, {m_lblFemale, 5},
                      {m_lblGender, 0},      {m_BtnGender, 0},       {m_lblGenderInfo, hint}};
        row.mBottom = m_lblGenderInfo.get();
        mOptionalRows.push_back(row);
        ++mOptionalFieldsCount;
    }
}

void RegistrationViewController::placeOptionalFields() {
    if (!m_txfUsername || !m_lblUsernameOk) return;
    double y = m_lblUsernameOk->Frame().MaxY() + kTextFieldSpacing;
    // Sums what the rows take beyond the standard height. If that is 40 and the user-name row now
    // takes 52, this starts at 12; an optional row of 40 adds nothing.
    mOptionalExtraSpacing = y - m_txfUsername->Frame().origin.y - mTextFieldHeight;
    for (const Row& row : mOptionalRows) {
        const double bottom = PlaceRow(row, y);
        mOptionalExtraSpacing += (bottom + kTextFieldSpacing - y) - mTextFieldHeight;
        y = bottom + kTextFieldSpacing;
    }
    // Restacks everything, placing the optional rows once more at the same heights and then the
    // rows below them.
    moveDownRemainingFields();
}

// Called when a hint changes height, and by SetStatus for a cleared one.
void RegistrationViewController::autoLabelChangedSize(KAPPA_AutoSizeLabel&) {
    if (hasOptionalFields) placeOptionalFields();
    else moveDownRemainingFields();
}

// Keyboard.

double RegistrationViewController::keyboardOffsetSize() {
    // Gives the extra content height needed to scroll a field clear of the keyboard.
    const int32_t mode = UIMode();
    if (mode == 0 || mode == 1 || mode == 3) return 165;
    if (mode != 2) return 0;
    const int32_t orientation = QZ::Platform::GetStatusBarOrientation();
    if (orientation == 1 || orientation == 2) return 352;
    UI::View* parent = m_ScrollView ? m_ScrollView->Superview() : nullptr;
    if (!parent) return 0;
    // Only the overlap is returned. With a screen 1024 wide the limit is 672: an edge at 700 gives
    // 28, one at 600 gives 0.
    const double edge = parent->ConvertTo(UI::Point{parent->Bounds().size.width, 0}, nullptr).x;
    const double limit = MainRect().size.width - 352;
    return edge > limit ? edge - limit : 0;
}

void RegistrationViewController::keyboardOffsetScrollViewContent(bool add) {
    // The flag pairs adding with removing: a second call of the same kind does nothing, so the
    // room cannot pile up.
    if (!m_ScrollView || add == mAddedKeyboardScrollViewOffset) return;
    // Measured only when adding, and kept, so the same amount is taken off later even if the
    // orientation has changed: 500 becomes 665 and then 500 again.
    if (add) mKeyboardScrollViewOffset = keyboardOffsetSize();
    UI::Size content = m_ScrollView->ContentSize();
    content.height += add ? mKeyboardScrollViewOffset : -mKeyboardScrollViewOffset;
    m_ScrollView->SetContentSize(content);
    mAddedKeyboardScrollViewOffset = add;
}

void RegistrationViewController::keyboardWillShow(const Fdn::Notification& notification) {
    const Fdn::Array& bounds = notification.mUserInfo[UI::Keyboard::kBoundsKey].GetArray();
    // The last two of the four numbers are width and height; a list of another length leaves the
    // size as it was.
    if (bounds.size() == 4) mKeyboardSize = {bounds[2].DoubleValue(), bounds[3].DoubleValue()};
    if (!m_ScrollView) return;
    // Remembered before anything scrolls, so that keyboardDidHide can bring the form back here.
    mPrevKeyboardContentOffset = m_ScrollView->ContentOffset();
    // The edited field goes above the keyboard.
    keyboardOffsetScrollViewContent(true);
    if (mCurrentEditingTextField) {
        // A scroll view 288 high less 165 leaves 123 in sight. A field ending at 200 with the
        // content at 0 is hidden, so the content scrolls to 200 - 123 = 77 plus the spacing.
        const double visible = m_ScrollView->Frame().size.height - mKeyboardScrollViewOffset;
        const double fieldBottom = mCurrentEditingTextField->Frame().MaxY();
        if (fieldBottom > m_ScrollView->ContentOffset().y + visible)
            m_ScrollView->SetContentOffset({0, fieldBottom - visible + kTextFieldSpacing});
    }
    // The offset this method leaves behind. If keyboardDidHide finds another one, the user has
    // scrolled since.
    mKeyboardContentOffset = m_ScrollView->ContentOffset();
}

void RegistrationViewController::keyboardDidHide(const Fdn::Notification&) {
    mCurrentEditingTextField = nullptr;
    // The order below matters: the offsets are compared before the content shrinks, so a shift
    // caused by the shrinking is not taken for the user's scrolling.
    if (!m_ScrollView) return;
    // Scrolled by the user while typing (down to a document's link or to Sign Up): the form stays
    // where it was brought; else it goes back to where it stood before the keyboard.
    const bool scrolledSince = m_ScrollView->ContentOffset() != mKeyboardContentOffset;
    // The room made for the keyboard goes with it, or each showing would add to the column.
    keyboardOffsetScrollViewContent(false);
    if (scrolledSince) m_ScrollView->SetContentOffset(m_ScrollView->ContentOffset());  // within the new height
    else m_ScrollView->SetContentOffset(UIMode() == 2 ? UI::Point{0, 0} : mPrevKeyboardContentOffset);
}

void RegistrationViewController::DidBeginEditing(UI::TextField& field) {
    // A plain pointer without ownership, meant for the time of the edit; DidEndEditing and
    // keyboardDidHide clear it.
    mCurrentEditingTextField = &field;
    if (m_ScrollView) mPrevContentOffset = m_ScrollView->ContentOffset();
}

void RegistrationViewController::DidEndEditing(UI::TextField& field) {
    // The comparison keeps the pointer when another field has already begun editing before this
    // one reports its end.
    if (mCurrentEditingTextField == &field) mCurrentEditingTextField = nullptr;
}

void RegistrationViewController::hideKeyboard() {
    EndEditing();
    if (m_btnHideKeyboard) m_btnHideKeyboard->SetEnabled(false);
}

void RegistrationViewController::didStartKeyboard() {
    if (m_btnHideKeyboard) m_btnHideKeyboard->SetEnabled(true);
}

void RegistrationViewController::actionBack() {
    if (!rootControllerDelegate) return;
    // The address typed stays for another try.
    Fdn::Dictionary parameters;
    // setParameters on a later visit reads the same "email" key.
    parameters.Set("email", Fdn::Value(Email()));
    rootControllerDelegate->gotoScreen(kRegEnterEmail, parameters);
}

void RegistrationViewController::orientationChanged() {
    // Other modes fit the form to its holder. Mode 3 uses the fixed frames below and also moves an
    // open document page.
    if (UIMode() != 3) FitToHolder();
    if (UIMode() != 3 || !m_ScrollView) return;
    const bool landscape = IsLandscape();
    // The scroll view starts at 32, so it ends at 320 in landscape and at 370 in portrait.
    m_ScrollView->SetFrame(UI::Rect::Make(0, 32, 320, landscape ? 288 : 338));
    if (!webViewController || !webViewController->m_isVisible() || !webViewController->IsViewLoaded()) return;
    std::shared_ptr<UI::View> viewer = webViewController->GetView();
    UI::View* parent = GetView()->Superview();
    // The page belongs one level higher in portrait than in landscape, so turning the device moves
    // it to another parent and gives it that orientation's height.
    if (!landscape && parent) parent = parent->Superview();
    if (!parent) return;
    viewer->RemoveFromSuperview();
    viewer->SetFrame(UI::Rect::Make(0, 0, 320, landscape ? 320 : 427));
    parent->AddSubview(viewer);
}

}  // namespace QZ::Social
