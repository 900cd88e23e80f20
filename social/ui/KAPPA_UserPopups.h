#pragma once
// The two confirmation popups against another player, opened by the expanded profile cells over
// the root controller's view: report him with a comment, or block him. Each takes its own view
// away once answered or cancelled and hands the answer to its delegate.

#include <memory>
#include <string>

#include "social/ui/KappaScreenRoot.h"
#include "social/ui/KappaViewController.h"

namespace QZ::Social {

class KAPPA_PopupReportUserViewControllerDelegate {
public:
    virtual ~KAPPA_PopupReportUserViewControllerDelegate() = default;
    virtual void reportUserWithMessage(const std::string& message) = 0;
};

class KAPPA_PopupBlockUserViewControllerDelegate {
public:
    virtual ~KAPPA_PopupBlockUserViewControllerDelegate() = default;
    virtual void blockUser() = 0;
};

// What both popups share: the tablet's covered navigation bar and the leaving steps.
class KappaUserPopup : public KappaViewController {
public:
    // `root` gives the interface's mode; `navBarOverlay` is the navigation bar's disabled overlay,
    // shown on the tablet while the popup is up. Either may be null.
    KappaUserPopup(SocialContext& context, UI::Application& application, std::string nibName, IKappaScreenRoot* root,
                   std::shared_ptr<UI::View> navBarOverlay);
    // Its view's buttons act on it: freed while up, the view goes too.
    ~KappaUserPopup() override;

    void ViewWillAppear(bool animated) override;
    void ViewWillDisappear(bool animated) override;
    // The popup's end: its disappearing steps, then its view leaves.
    void Leave();

    std::shared_ptr<UI::Label> mTitleLblView, mMessageLblView;
    std::shared_ptr<UI::Button> mCancelView, mCloseView;

protected:
    bool IsTablet() { return mpRoot && mpRoot->getKAPPAUIMode() == 2; }
    // Text `number` with "%USERNAME%" replaced by the name.
    void SetTitleWithName(int32_t number, const std::string& name);
    void TitleButton(UI::Button* button, int32_t number);

private:
    IKappaScreenRoot* mpRoot;
    std::weak_ptr<UI::View> mNavBarOverlay;
};

class KAPPA_PopupReportUserViewController : public KappaUserPopup {
public:
    static constexpr const char* kNibName = "KAPPA_PopupReportUserViewController";
    // How far the keyboard pushes the popup up on a phone.
    static constexpr double kKeyboardLift = 120;

    KAPPA_PopupReportUserViewController(SocialContext& context, UI::Application& application, IKappaScreenRoot* root,
                                        std::shared_ptr<UI::View> navBarOverlay = nullptr);
    ~KAPPA_PopupReportUserViewController() override;
    const char* ClassName() const override { return kNibName; }

    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;
    void ViewWillDisappear(bool animated) override;

    void setUserName(const std::string& name);
    // The comment box's text (after appearing, which empties it).
    void setComment(const std::string& comment);
    void reportPressed();
    void cancelPressed();
    void hideKeyboard();
    void keyboardWillShow();
    void keyboardWillHide();

    KAPPA_PopupReportUserViewControllerDelegate* delegate = nullptr;  // not owned: the cell that opened it
    std::shared_ptr<UI::Button> mReportView;
    std::shared_ptr<UI::TextView> mReportText;
    bool mMovedUp = false;
    double mLift = 0;  // how far the keyboard moved it up

private:
    void MoveBy(double dy);
};

class KAPPA_PopupBlockUserViewController : public KappaUserPopup {
public:
    static constexpr const char* kNibName = "KAPPA_PopupBlockUserViewController";

    KAPPA_PopupBlockUserViewController(SocialContext& context, UI::Application& application, IKappaScreenRoot* root,
                                       std::shared_ptr<UI::View> navBarOverlay = nullptr);
    const char* ClassName() const override { return kNibName; }

    void ViewDidLoad() override;
    void setUserName(const std::string& name);
    void blockPressed();
    void cancelPressed() { Leave(); }

    KAPPA_PopupBlockUserViewControllerDelegate* delegate = nullptr;  // not owned: the cell that opened it
    std::shared_ptr<UI::Button> mBlockView;
};

}  // namespace QZ::Social
