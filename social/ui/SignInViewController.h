#pragma once
// The account flow's sign-in: the password for an address that has an account. A complete
// account ends the flow; one that exists only at the identity service goes on to account setup
// with the password, which the flow wipes when it leaves that screen. A wrong password shows the
// second view.

#include <memory>
#include <string>

#include "social/data/KappaWidgets.h"
#include "social/ui/RegistrationController.h"

namespace QZ::Social {

class SignInViewController final : public RegistrationScreen {
public:
    static constexpr const char* kNibName = "SignInViewController";

    SignInViewController(SocialContext& context, UI::Application& application, ISocialCore& core);
    ~SignInViewController() override;
    const char* ClassName() const override { return kNibName; }

    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;

    void setParameters(const Fdn::Dictionary& parameters) override;
    void handleEventCallBackWithEvent(SocialEvent event, int32_t requestId, const Fdn::Value& data) override;

    void actionContinue();
    void actionBack();
    void actionCreateAccount();
    void actionRecoverPassword();
    void actionReenterPassword();
    void hideKeyboard();
    void didStartKeyboard();
    void backTouchDown();
    void backTouchUp();
    // The wrong-password view is the one on display.
    bool ShowsBadPasswordView() const { return m_viewBadPassword && !m_viewBadPassword->IsHidden(); }

    std::shared_ptr<UI::View> m_viewLogin, m_viewBadPassword;
    std::shared_ptr<UI::Label> m_lblPageTitle, m_lblPageTitleError, m_lblGreeting, m_lblEmail, m_lblEmailId,
        m_lblEmailBadPassword, m_lblPassword;
    std::shared_ptr<UI::TextField> m_txfPassword;
    std::shared_ptr<UI::Button> m_btnLogin, m_btnTryAgain, m_btnHideKeyboard, m_btnBack;
    // Link-like texts; the buttons under them take the taps.
    std::shared_ptr<UnderlinedLabel> m_btnForgotPassword, m_btnRecoverPassword, m_btnCreateAccount;
    std::shared_ptr<UI::Label> m_lblSomethingWrong, m_lblPasswordNotCorrect, m_lblHavingTrouble, m_lblLoginFailedInfo,
        m_lblContinueBtn, m_lblAllowText;
    std::shared_ptr<UI::View> m_BackView;
    bool m_isKeystoneAccount = false;
    std::string m_KeystoneId;
    UI::Rect mPageTitleOrigFrame, mPageTitleErrorOrigFrame, mForgotPasswordOrigFrame, mBackOrigFrame;
    bool mbBackMirrored = false;

private:
    void SetTexts();
    // Both views' titles (the bad-password view's stands where the sign-in title does).
    // Back stands on the side away from the bars' logo (in portrait the reminder hangs under it).
    void PlaceBack();
    void PlaceTitle();
    void PlaceTitle(UI::Label* title, const UI::Rect& nib);
    // The forgot-password link ends the password label's row, whatever its text's length.
    void PlaceForgotPassword();
    void ShowView(bool badPassword);
    void ClearPassword();
    void Track(const std::string& reason);
    // Account setup, with the address and the typed password.
    void GoToSetup();
    std::string typedEmail() const override { return Email(); }
    std::string Email() const { return m_lblEmailId ? m_lblEmailId->Text() : std::string(); }
    // The flow's screen, given the address shown.
    void GoWithEmail(int32_t screen);
};

}  // namespace QZ::Social
