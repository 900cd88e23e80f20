/*
 * Takes an e-mail address, checks its form on the device and asks the server who is registered
 * under it. The server's messages are requested at each appearance, and all answers come back
 * through handleEventCallBackWithEvent, which keeps the messages and chooses the next screen.
 * Navigation, alerts and the loading popup belong to the root controller, so without
 * rootControllerDelegate the buttons lead nowhere. The popup that actionOk opens is closed by the
 * answer, whether the lookup worked or failed.
 */
#include "social/ui/EnterEmailViewController.h"

#include <cmath>

#include "platform/foundation/runloop/RunLoop.h"
#include "social/core/RegistrationMessage.h"
#include "social/data/SocialUser.h"

namespace QZ::Social {

namespace {

constexpr int32_t kTextCancel = 36;
constexpr int32_t kTextCheckingEmail = 41;
constexpr int32_t kTextContinue = 54;
constexpr int32_t kTextEmail = 69;
constexpr int32_t kTextDummyEmail = 74;
constexpr int32_t kTextAccount = 77;
constexpr int32_t kTextEnterValidEmail = 195;
constexpr int32_t kTextSignInNimbus = 260;
constexpr int32_t kTextLoginDisabled = 418;
constexpr int32_t kMessagesEvent = 80032;
constexpr int32_t kContinueEvent = 80033;
constexpr int32_t kKeyNumber = 18;
constexpr int32_t kKeyText = 15;
// The two m_type values this screen asks for, sent as the single text "10,11", and by which it
// tells the messages in the reply apart.
constexpr int32_t kWelcomeMessageType = 10;
constexpr int32_t kRegistrationMessageType = 11;

}  // namespace

// The names tie the nib's outlets and actions to this object. A widget that has not been filled in
// stays null, which is why the methods below test one before using it.
EnterEmailViewController::EnterEmailViewController(SocialContext& context, UI::Application& application,
                                                   ISocialCore& core)
    : RegistrationScreen(context, application, core, kNibName) {
    mBindings.Outlet("m_lblPageTitle", m_lblPageTitle);
    mBindings.Outlet("m_lblEnterEmail", m_lblEnterEmail);
    mBindings.Outlet("m_lblEmail", m_lblEmail);
    mBindings.Outlet("m_txfEmail", m_txfEmail);
    mBindings.Outlet("m_btnContinue", m_btnContinue);
    mBindings.Outlet("m_btnHideKeyboard", m_btnHideKeyboard);
    mBindings.Outlet("m_wvMessage", m_wvMessage);
    mBindings.Outlet("m_ScrollView", m_ScrollView);
    mBindings.Outlet("m_lblCancelLink", m_lblCancelLink);
    mBindings.Action("actionOk", [this](UI::Control&) { actionOk(); });
    mBindings.Action("actionCancel", [this](UI::Control&) { actionCancel(); });
    mBindings.Action("hideKeyboard", [this](UI::Control&) { hideKeyboard(); });
    mBindings.Action("touchDownRepeat", [this](UI::Control&) { touchDownRepeat(); });
}

EnterEmailViewController::~EnterEmailViewController() {
    // The field is shared and may outlive the screen, and its target's lambda holds this, so the
    // target has to go first.
    if (m_txfEmail) m_txfEmail->RemoveTargets(this);
}

void EnterEmailViewController::ViewDidLoad() {
    // The base size for scrolling. Later layouts start from this saved size and not from the
    // current one, so repeated appearances or turns don't make the page grow further.
    if (m_ScrollView) mOriginalScrollViewContentSize = m_ScrollView->Frame().size;
    if (m_txfEmail) {
        m_txfEmail->SetPlaceholder(Text(kTextDummyEmail));
        m_txfEmail->AddTarget(this, UI::ControlEvent::kEditingDidBegin, [this](UI::Control&, uint32_t) { didStartKeyboard(); });
    }
    // Off until editing begins; didStartKeyboard() then switches it on through the target added
    // above.
    if (m_btnHideKeyboard) m_btnHideKeyboard->SetEnabled(false);
    SetTexts();
}

// Runs on loading and again at each appearance, so a language changed in between shows up.
void EnterEmailViewController::SetTexts() {
    if (m_btnContinue) {
        for (uint32_t state : {UI::ControlState::kNormal, UI::ControlState::kHighlighted, UI::ControlState::kDisabled,
                               UI::ControlState::kSelected})
            m_btnContinue->SetTitle(Text(kTextContinue), state);
    }
    if (m_lblEmail) m_lblEmail->SetText(Text(kTextEmail));
    if (m_lblEnterEmail) m_lblEnterEmail->SetText(Text(kTextAccount));
    if (m_lblPageTitle) m_lblPageTitle->SetText(Text(kTextSignInNimbus));
    if (m_lblCancelLink) m_lblCancelLink->SetText(Text(kTextCancel));
}

void EnterEmailViewController::ViewWillAppear(bool) {
    SetTexts();
    if (m_ScrollView) {
        UI::Size content = mOriginalScrollViewContentSize;
        const int32_t mode = UIMode();
        // Mode 1 gets the extra height in either orientation, mode 3 in landscape, and other modes
        // keep the base size.
        if (mode == 1 || (mode == 3 && IsLandscape())) {
            const UI::Rect bounds = m_ScrollView->Bounds();
            const UI::Point origin = m_ScrollView->ConvertTo(bounds.origin, nullptr);
            content.height += std::fabs(MainRect().size.height - (origin.x + bounds.size.width));
        }
        m_ScrollView->SetContentSize(content);
    }
    mCore.VELD_GetRegistrationMessages(std::to_string(kWelcomeMessageType) + "," + std::to_string(kRegistrationMessageType),
                                       RegistrationController::kListener);
}

// A missing or non-text "email" leaves the field as it is, so an address already typed survives.
// While the field does not exist the address is dropped, not kept for later.
void EnterEmailViewController::setParameters(const Fdn::Dictionary& parameters) {
    const Fdn::Value& email = parameters.Get("email");
    if (m_txfEmail && email.IsString()) m_txfEmail->SetText(email.String());
}

void EnterEmailViewController::setWelcomeMessage(const std::string& html) {
    if (!m_wvMessage) return;
    m_wvMessage->SetBackgroundColor(UI::Color::Clear());
    // On the dark page: the page's light text (about 10:1) and its light-blue links, not a web
    // page's grey on white.
    m_wvMessage->SetTextColor({0.85, 0.85, 0.85, 1});
    m_wvMessage->SetLinkColor({0.55, 0.75, 1, 1});
    m_wvMessage->LoadHtmlString(html, "");
}

// The id is passed as text so that a failed fetch can be told from a reply without a welcome
// message: the first is tracked as "", the second as "-1".
void EnterEmailViewController::TrackMessage(int32_t event, const std::string& messageIdText) {
    mCore.LogTrackingEvent(event, kKeyNumber, messageIdText, kKeyText, Source(),
                           Fdn::Date::Now(mContext.GetRunLoop().GetClock()));
}

void EnterEmailViewController::handleEventCallBackWithEvent(SocialEvent event, int32_t requestId, const Fdn::Value& data) {
    if (event == RegistrationEvent::kRegistrationMessages) {
        // -1 means no welcome message. It is set before the loop so that a reply without one
        // doesn't report the id from an earlier visit.
        mMessageId = -1;
        for (const Fdn::Value& entry : data["registrationMessagesData"].GetArray()) {
            const auto message = entry.As<RegistrationMessage>(RegistrationMessage::kClassName);
            if (!message) continue;
            // If the reply holds several messages of one type, the last one wins.
            if (message->m_type == kWelcomeMessageType) {
                setWelcomeMessage(message->m_message.value_or(""));
                mMessageId = message->m_messageId;
            } else if (message->m_type == kRegistrationMessageType) {
                mRegistrationMessage = message->m_message;
            }
        }
        TrackMessage(kMessagesEvent, std::to_string(mMessageId));
    } else if (event == RegistrationEvent::kRegistrationMessagesFailed) {
        TrackMessage(kMessagesEvent, "");
    } else if (event == RegistrationEvent::kUsersByEmail) {
        if (!rootControllerDelegate) return;
        // Closed even when the address was emptied meanwhile, so the popup never waits for ever.
        rootControllerDelegate->dismissLoadingAlert();
        const std::string email = m_txfEmail ? m_txfEmail->Text() : std::string();
        if (email.empty()) return;
        const Fdn::Array& users = data["registeredUsersData"].GetArray();
        Fdn::Dictionary parameters;
        parameters.Set("email", Fdn::Value(email));
        if (!users.empty()) {
            // The first match decides, even when the server sends more.
            const auto user = users.front().As<SocialUser>(SocialUser::kClassName);
            // Only a positive qzmobileUserId makes this false: "42" gives false, while "0", no id
            // at all, or an entry that is not a SocialUser gives true.
            const bool keystoneOnly = !user || !user->qzmobileUserId || Fdn::LongLongValueOf(*user->qzmobileUserId) <= 0;
            parameters.Set("isKeystoneOnly", Fdn::Value(keystoneOnly));
            parameters.Set("displayname", Fdn::Value(user ? user->displayname.value_or("") : std::string()));
            parameters.Set("keystoneId", user && user->keystoneId ? Fdn::Value(*user->keystoneId) : Fdn::Value());
            rootControllerDelegate->gotoScreen(kRegSignIn, parameters);
        } else {
            // The text kept from the messages reply goes along to the form; when there was none
            // the key is left out.
            if (mRegistrationMessage) parameters.Set("regMessage", Fdn::Value(*mRegistrationMessage));
            rootControllerDelegate->gotoScreen(kRegForm, parameters);
        }
    } else if (event == RegistrationEvent::kUsersByEmailFailed) {
        if (!rootControllerDelegate) return;
        // Closed first, so the failure text does not come up together with the loading popup.
        rootControllerDelegate->dismissLoadingAlert();
        rootControllerDelegate->showRequestFailure(requestId, data);
    }
}

void EnterEmailViewController::actionOk() {
    EndEditing();
    if (!rootControllerDelegate) return;
    // Asked before the address is checked, so nobody is made to correct an address for a login
    // that is switched off.
    if (mCore.IsNimbusLoginDisabled()) {
        rootControllerDelegate->showAlert(Text(kTextLoginDisabled));
        return;
    }
    const std::string email = m_txfEmail ? m_txfEmail->Text() : std::string();
    if (!RegistrationController::validateEmail(email)) {
        rootControllerDelegate->showAlert(Text(kTextEnterValidEmail));
        return;
    }
    // Tracked after the check, so a rejected address leaves no continue event.
    TrackMessage(kContinueEvent, std::to_string(mMessageId));
    // Sent before the popup is opened, because the popup takes the request's id.
    const int32_t requestId =
        mCore.VELD_GetRegisteredUsersByEmail(Fdn::Array{Fdn::Value(email)}, RegistrationController::kListener);
    rootControllerDelegate->showLoadingAlert(Text(kTextCheckingEmail), requestId);
}

void EnterEmailViewController::actionCancel() {
    if (rootControllerDelegate) rootControllerDelegate->gotoScreen(kRegFinish, std::nullopt);
}

void EnterEmailViewController::hideKeyboard() {
    EndEditing();
    if (m_btnHideKeyboard) m_btnHideKeyboard->SetEnabled(false);
}

void EnterEmailViewController::didStartKeyboard() {
    if (m_btnHideKeyboard) m_btnHideKeyboard->SetEnabled(true);
}

void EnterEmailViewController::touchDownRepeat() { mCore.CoreMainLog("EnterEmailViewController: touch down repeat"); }

void EnterEmailViewController::orientationChanged() {
    if (UIMode() != 3 || !m_ScrollView) return;
    m_ScrollView->SetFrame(UI::Rect::Make(0, 32, 320, 331));
    UI::Size content = mOriginalScrollViewContentSize;
    // The frame set above has its foot at 32 + 331 = 363, and the content grows by the distance
    // from there to the main rectangle's height: with a height of 320 in landscape, by 43.
    if (IsLandscape()) content.height += std::fabs(363 - MainRect().size.height);
    m_ScrollView->SetContentSize(content);
}

}  // namespace QZ::Social
