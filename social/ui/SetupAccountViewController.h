#pragma once
// The account flow's account setup: an account known only at the identity service gets a user
// name (the server's proposal, else the address before "@"), the licence is accepted, and the
// user is signed in while the name is set. The password from sign-in is kept only while this
// screen is up and wiped when it goes.

#include <memory>
#include <string>

#include "platform/uikit/WebView.h"
#include "social/ui/HTMLDocumentViewController.h"
#include "social/ui/RegistrationController.h"

namespace QZ::Social {

class SetupAccountViewController final : public RegistrationScreen, public UI::WebViewDelegate {
public:
    static constexpr const char* kNibName = "SetupAccountViewController";
    static constexpr const char* kLicenseHtml =
        "<html><head><style>body{font: 45px \"Arial\", sans-serif;color: #666666;}</style></head><body>I agree to the "
        "<a href=\"http://eula\">QZ License</a></body></html>";

    SetupAccountViewController(SocialContext& context, UI::Application& application, ISocialCore& core);
    ~SetupAccountViewController() override;
    const char* ClassName() const override { return kNibName; }

    void ViewDidLoad() override;

    void setParameters(const Fdn::Dictionary& parameters) override;
    void handleEventCallBackWithEvent(SocialEvent event, int32_t requestId, const Fdn::Value& data) override;
    bool ShouldStartLoad(UI::WebView& webView, const std::string& url, UI::NavigationType type) override;

    void actionSetupAccount();
    void actionLicense();
    void tosClicked();
    void actionUsernameEditDidBegin() { m_UsernameHasBeenEditedByUser = true; }
    void actionUsernameEditDidFinish();
    void hideKeyboard() { EndEditing(); }
    void callIsUsernameAvailable(const std::string& name);
    void callGetAvailableUsername(const std::string& keystoneId);
    void usernameIsAvailable();
    void usernameIsNotAvailable(const Fdn::Array& suggestions);
    void displayHTMLModalView(const std::string& html);
    bool tosOn() const { return mTosOn; }
    // Whether the status icon shows a valid name (nothing shown: nullopt).
    std::optional<bool> UsernameOk() const;

    std::shared_ptr<UI::TextField> m_txtUsername;
    std::shared_ptr<UI::ImageView> m_imvUsernameOk;
    std::shared_ptr<UI::Label> m_lblSetupAccountTitle, m_lblSetupAccountMessage, m_lblSetupAccountMessageBottom, m_lblQZID,
        m_lblAllowText;
    std::shared_ptr<UI::Button> m_btnCompleteSetup, m_BtnTOS;
    std::shared_ptr<UI::WebView> m_TOSWebView;
    int32_t m_MostRecentIsUsernameAvailableRequestId = -1;
    std::string m_UsernameBeingChecked;
    std::string m_Email, m_KeystoneId;
    std::optional<std::string> m_LicenseText;
    bool m_UsernameHasBeenEditedByUser = false;
    std::unique_ptr<HTMLDocumentViewController> webViewController;

private:
    void SetIcon(bool ok);
    std::string EmailName() const { return m_Email.substr(0, m_Email.find('@')); }

    std::string m_Password;  // wiped with the screen
    bool mTosOn = true;
};

}  // namespace QZ::Social
