#pragma once
// The Gmail login form the friends screen asks the root to show: it collects an address and a
// password (secure entry, wiped when the form goes) and hands them to its delegate, keeping
// neither. The form rises 55 points for the keyboard, never more.

#include <memory>
#include <string>

#include "platform/uikit/TextInput.h"
#include "social/ui/KappaViewController.h"

namespace QZ::Social {

class KAPPA_GmailLoginViewControllerDelegate {
public:
    virtual ~KAPPA_GmailLoginViewControllerDelegate() = default;
    virtual void gmailLoginDoneSelected(const std::string& address, const std::string& password) = 0;
    virtual void gmailLoginCancelSelected() = 0;
};

class KAPPA_GmailLoginViewController final : public KappaViewController, public UI::TextFieldDelegate {
public:
    static constexpr const char* kNibName = "KAPPA_GoogleLoginViewController";
    static constexpr const char* kGmailSuffix = "@gmail.com";
    static constexpr double kRaise = 55;

    KAPPA_GmailLoginViewController(SocialContext& context, UI::Application& application);
    ~KAPPA_GmailLoginViewController() override;
    const char* ClassName() const override { return "KAPPA_GmailLoginViewController"; }
    void ViewDidLoad() override;

    void setMessage(const std::string& message);
    void donePressed();
    void cancelPressed();
    // Takes the view down from over the keyboard.
    void moveDown();
    bool movedUp() const { return mMovedUp; }
    // The address as handed on: the Gmail suffix added once to one of more than 3 characters.
    static std::string CompleteAddress(const std::string& address);

    bool ShouldBeginEditing(UI::TextField& field) override;
    bool ShouldReturn(UI::TextField& field) override;

    KAPPA_GmailLoginViewControllerDelegate* delegate = nullptr;  // not owned
    std::shared_ptr<UI::Label> mMessageLblView, mUsernameLblView, mPasswordLblView;
    std::shared_ptr<UI::Button> mCancelBtnView, mDoneBtnView;
    std::shared_ptr<UI::TextField> mUsernameTxfView, mPasswordTxfView;

private:
    void MoveBy(double dy);
    bool mMovedUp = false;
};

}  // namespace QZ::Social
