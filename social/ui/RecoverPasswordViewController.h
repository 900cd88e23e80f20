#pragma once
// The account flow's password recovery: the address is checked for an account first, and only
// then does the account service send a new password. Three views replace each other: the
// address, the e-mail sent, and no account for the address.

#include <memory>
#include <string>

#include "social/data/KappaWidgets.h"
#include "social/ui/RegistrationController.h"

namespace QZ::Social {

class RecoverPasswordViewController final : public RegistrationScreen {
public:
    static constexpr const char* kNibName = "RecoverPasswordViewController";
    enum class Shown { kEnterEmail, kEmailSent, kNoAccount };

    RecoverPasswordViewController(SocialContext& context, UI::Application& application, ISocialCore& core);
    const char* ClassName() const override { return kNibName; }

    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;

    void setParameters(const Fdn::Dictionary& parameters) override;
    void handleEventCallBackWithEvent(SocialEvent event, int32_t requestId, const Fdn::Value& data) override;

    void actionRecoverPassword();
    void actionCancel();
    void actionReturnToGame();
    void actionEnterNewEmail();
    void actionCreateAccount();
    void hideKeyBoard() { EndEditing(); }
    Shown ShownView() const { return mShown; }

    std::shared_ptr<UI::View> m_ViewEnterEmail, m_ViewEmailSent, m_ViewAccountDoesNotExists;
    std::shared_ptr<UI::TextField> m_txtEmail;
    std::shared_ptr<UI::Label> m_lblEmail;
    std::shared_ptr<UI::Button> m_btnNextStep, m_btnCreateAccount, m_btnEnterEmail, m_btnReturnToGame;
    // The sent view's way back to the e-mail screen, where the new password signs in.
    std::shared_ptr<UI::Button> m_btnSentContinue;
    std::shared_ptr<UnderlinedLabel> m_btnCancel;
    std::shared_ptr<UI::Label> m_lblRecoverPassword, m_lblRecoverPasswordEmailSent, m_lblRecoverPasswordDoesNotExist;
    std::shared_ptr<UI::Label> m_labelEnterEmail, m_labelNoAccountExists, m_labelWhatWouldLikeToDo, m_labelAnEmailSent,
        m_labelWithInstructions;
    std::shared_ptr<UI::Label> m_labelSentEmailTo_01, m_labelSentEmailTo_02, m_labelSentEmailTo;

private:
    void SetTexts();
    void Show(Shown view);
    std::string SentText() const;

    Shown mShown = Shown::kEnterEmail;
    // The address as it was sent: the views show it whatever the field holds later.
    std::string mSentEmail;
};

}  // namespace QZ::Social
