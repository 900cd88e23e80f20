#pragma once
// The account flow's first screen: the user's e-mail address, the server's welcome message and
// the registration message kept for the form. An address with an account leads to sign-in, one
// without to the registration form; an address the check rejects never leaves the device.

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/WebView.h"
#include "social/data/KappaWidgets.h"
#include "social/ui/RegistrationController.h"

namespace QZ::Social {

class EnterEmailViewController final : public RegistrationScreen {
public:
    static constexpr const char* kNibName = "EnterEmailViewController";

    EnterEmailViewController(SocialContext& context, UI::Application& application, ISocialCore& core);
    ~EnterEmailViewController() override;
    const char* ClassName() const override { return kNibName; }

    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;

    // An address handed back (Back from a later page) stays in the field.
    void setParameters(const Fdn::Dictionary& parameters) override;
    void handleEventCallBackWithEvent(SocialEvent event, int32_t requestId, const Fdn::Value& data) override;
    // A refused check says the address was not checked, before the server's words.
    FailureTexts failureTexts(int32_t) const override { return {kTextEmailCheckRefused, 0}; }
    static constexpr int32_t kTextEmailCheckRefused = 431;
    void orientationChanged() override;

    void actionOk();
    void actionCancel();
    void hideKeyboard();
    void didStartKeyboard();
    void touchDownRepeat();
    void setWelcomeMessage(const std::string& html);
    int32_t messageId() const { return mMessageId; }
    void setMessageId(int32_t id) { mMessageId = id; }
    const std::optional<std::string>& registrationMessage() const { return mRegistrationMessage; }

    std::shared_ptr<UI::Label> m_lblPageTitle, m_lblEnterEmail, m_lblEmail;
    std::shared_ptr<UI::TextField> m_txfEmail;
    std::string typedEmail() const override { return m_txfEmail ? m_txfEmail->Text() : std::string(); }
    std::shared_ptr<UI::Button> m_btnContinue, m_btnHideKeyboard;
    std::shared_ptr<UI::WebView> m_wvMessage;
    std::shared_ptr<UnderlinedLabel> m_lblCancelLink;  // the Cancel link, over its button (actionCancel)
    std::shared_ptr<UI::ScrollView> m_ScrollView;
    UI::Size mOriginalScrollViewContentSize;

private:
    void SetTexts();
    void TrackMessage(int32_t event, const std::string& messageIdText);

    std::optional<std::string> mRegistrationMessage;
    int32_t mMessageId = -1;
};

}  // namespace QZ::Social
