#pragma once
// The social interface's popups: one loading popup at most and a queue of error popups ordered by
// priority (a smaller number is more urgent), of which only the head is visible, all in the root
// controller's view; and the small account-created, sign-in-required and message popups.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/runloop/RunLoop.h"
#include "social/ui/KappaViewController.h"

namespace QZ::Social {

class KAPPA_PopupErrorMessageViewController;

// Presses of an error popup's buttons: 0 first, 1 second, 2 dismissed. Each returns false when
// the delegate does not answer that form.
class KAPPA_PopupErrorDelegate {
public:
    virtual ~KAPPA_PopupErrorDelegate() = default;
    virtual bool errorPopupClickedButtonAtIndex(int32_t) { return false; }
    virtual bool errorPopupClickedButtonAtIndex(int32_t, KAPPA_PopupErrorMessageViewController&) { return false; }
};

class KAPPA_PopupResultsLoadingDelegate {
public:
    virtual ~KAPPA_PopupResultsLoadingDelegate() = default;
    virtual void resultsLoadingCancelled() {}
};

// What the popups need of the root controller.
class IKappaPopupHost {
public:
    virtual ~IKappaPopupHost() = default;
    // The view the popups go into.
    virtual UI::View& PopupParentView() = 0;
    virtual UI::Rect getLoadingPopupRect(const UI::Rect& frame) = 0;
    // Locks the root's buttons while a popup is up; its closes unlock them.
    virtual void disableButtonsWhileLoading() = 0;
    virtual void closePopupMessage() = 0;
    virtual void closePopupErrorMessage() = 0;
    // The root controller as the delegate of the generic and server-message popups.
    virtual KAPPA_PopupErrorDelegate* RootPopupDelegate() = 0;
    // Where the user is, for the cancel telemetry.
    virtual bool isRegUIShowing() = 0;
    virtual int32_t getRegCurrentScreen() = 0;
    virtual int32_t getCurrentScreen() = 0;
    // The platform core's telemetry: an event with up to two (key type, value) pairs, dated now.
    virtual void LogTrackingEvent(int32_t eventType, int32_t keyType1, const std::string& value1, int32_t keyType2,
                                  const std::string& value2) = 0;
};

class KAPPA_PopupMessageManager;

class KAPPA_PopupErrorMessageViewController : public KappaViewController,
                                              public std::enable_shared_from_this<KAPPA_PopupErrorMessageViewController> {
public:
    static constexpr const char* kNibName = "KAPPA_PopupErrorMessageViewController";
    // The view is loaded at once; priority 1.
    static std::shared_ptr<KAPPA_PopupErrorMessageViewController> initWithNibName(SocialContext& context,
                                                                                  UI::Application& application,
                                                                                  KAPPA_PopupMessageManager* manager);
    KAPPA_PopupErrorMessageViewController(SocialContext& context, UI::Application& application,
                                          KAPPA_PopupMessageManager* manager);
    const char* ClassName() const override { return "KAPPA_PopupErrorMessageViewController"; }
    void ViewDidLoad() override;

    // The error image and title centred over the view, the image at least 10 from the left.
    void setTitle(const std::string& title);
    void setMessage(const std::string& message);
    // Nil or empty hides the button.
    void setButton1Title(const std::optional<std::string>& title);
    // A title shows the second button and puts the first back; none centres the first.
    void setButton2Title(const std::optional<std::string>& title);
    void setButton1Img(std::shared_ptr<UI::Image> image);
    void hideErrorImage();
    void setGenericError();
    void setFrame(const UI::Rect& frame);
    std::string getPopupTitle() const { return mTitleLblView ? mTitleLblView->Text() : std::string(); }
    void button1Pressed();
    void button2Pressed();
    void dismissPopup();

    KAPPA_PopupErrorDelegate* delegate = nullptr;  // not owned
    std::shared_ptr<UI::Label> mTitleLblView, mMessageLblView;
    std::shared_ptr<UI::Button> mButton1View, mButton2View;
    std::shared_ptr<UI::ImageView> mErrorImgView;
    std::shared_ptr<UI::View> mBGView;
    UI::Rect originalRect;
    UI::Rect originalFrameRect;
    int32_t mErrorPriority = 1;

private:
    // Reports a press, or takes the view away when nobody answers; then the queue closes.
    void Pressed(int32_t index, bool withPopup);
    // Return presses the button drawn as the default: the first when it bears the default face
    // (a destructive question's Cancel), else the second when shown; Escape the first.
    void SetKeys();

    KAPPA_PopupMessageManager* mpManager;
    bool mbButton1Default = false;
};

class KAPPA_PopupResultsLoadingViewController : public KappaViewController {
public:
    static constexpr const char* kNibName = "KAPPA_PopupResultsLoadingViewController";
    KAPPA_PopupResultsLoadingViewController(SocialContext& context, UI::Application& application, IKappaPopupHost& host);
    ~KAPPA_PopupResultsLoadingViewController() override;
    const char* ClassName() const override { return "KAPPA_PopupResultsLoadingViewController"; }
    void ViewDidLoad() override;
    void ViewDidUnload() override;

    void setTitle(const std::string& title);
    void setMessage(const std::optional<std::string>& message);
    // Grows the middle by d, moves the bottom elements down by d, then everything up by d / 2.
    void moveBottomElements(int32_t d);
    void setDelegate(KAPPA_PopupResultsLoadingDelegate* loadingDelegate) { delegate = loadingDelegate; }
    void cancelPressed();
    bool IsAnimating() const { return mbAnimating; }
    // The dot images in turn, one list per dot.
    const std::vector<std::vector<std::string>>& AnimationNames() const { return mAnimationNames; }

    KAPPA_PopupResultsLoadingDelegate* delegate = nullptr;  // not owned
    std::shared_ptr<UI::Label> mTitleLblView, mMessageLblView;
    std::shared_ptr<UI::ImageView> mActivityIndicatorLeftView, mActivityIndicatorMiddleView, mActivityIndicatorRightView;
    std::shared_ptr<UI::Button> mCancelBtn;
    std::shared_ptr<UI::ImageView> mBackgroundMiddle, mBackgroundBottom;
    int32_t mMessageTextPadding = 0;

private:
    IKappaPopupHost& mHost;
    static constexpr double kDotsTurnSeconds = 1.5;
    // Each dot shows its image of this frame (0 to 2).
    void ShowDotsFrame(size_t frame);
    void StopDots();
    std::vector<std::vector<std::string>> mAnimationNames;
    bool mbAnimating = false;
    size_t mDotsFrame = 0;
    QZ::Platform::RunLoop::TimerId mDotsTimer = 0;
};

class KAPPA_PopupMessageManager {
public:
    KAPPA_PopupMessageManager(SocialContext& context, UI::Application& application, IKappaPopupHost& host);
    ~KAPPA_PopupMessageManager();
    KAPPA_PopupMessageManager(const KAPPA_PopupMessageManager&) = delete;
    KAPPA_PopupMessageManager& operator=(const KAPPA_PopupMessageManager&) = delete;

    // Nothing while the server switch hiding the platform's logo is on.
    void showPopupLoadingMessage(const std::string& text, KAPPA_PopupResultsLoadingDelegate* delegate = nullptr);
    void closePopupMessage();
    // The generic error popup at that priority.
    void showPopupErrorMessage(int32_t priority);
    KAPPA_PopupErrorMessageViewController* showPopupErrorMessage(const std::string& title, const std::string& message,
                                                                 KAPPA_PopupErrorDelegate* delegate,
                                                                 const std::optional<std::string>& cancelButton,
                                                                 const std::optional<std::string>& otherButton,
                                                                 int32_t priority);
    KAPPA_PopupErrorMessageViewController* showPopupErrorMessage(
        const std::string& title, const std::string& message, KAPPA_PopupErrorDelegate* delegate,
        const std::optional<std::string>& cancelButton, const std::optional<std::string>& otherButton,
        bool hideErrorImg, std::shared_ptr<UI::Image> cancelImage, int32_t priority);
    // The broker's server message for the user: {"notifyCustomServerErrorMessage": {"userMessage"}}.
    void queueError(const Fdn::Dictionary& userInfo);
    void closePopupErrorMessage();

    KAPPA_PopupErrorMessageViewController* current() const { return mErrors.empty() ? nullptr : mErrors.front().get(); }
    bool hasErrors() const { return !mErrors.empty(); }
    size_t ErrorCount() const { return mErrors.size(); }
    KAPPA_PopupResultsLoadingViewController* mPopupMessageViewController() const { return mLoading.get(); }

    void queueErrorViewController(const std::shared_ptr<KAPPA_PopupErrorMessageViewController>& popup);
    // True when a popup of this priority has to wait behind the head; a more urgent one hides it.
    bool prioritizePopupErrorMessage(int32_t priority);
    void displayFirstError();
    // Empties the whole queue; while a popup's press is reported, only the popups queued before
    // it (a popup its action queues is shown next).
    void removeCurrentError();
    // Around the report of a popup's press.
    void BeginPress();
    void EndPress();

private:
    std::shared_ptr<KAPPA_PopupErrorMessageViewController> NewErrorPopup(int32_t priority);

    SocialContext& mContext;
    UI::Application& mApplication;
    IKappaPopupHost& mHost;
    std::vector<std::shared_ptr<KAPPA_PopupErrorMessageViewController>> mErrors;
    // The queue as it stood when a press began: what the press closes.
    std::vector<const KAPPA_PopupErrorMessageViewController*> mPressClosing;
    int mPressDepth = 0;
    std::unique_ptr<KAPPA_PopupResultsLoadingViewController> mLoading;
};

// The account-created popup.
class KAPPA_PopupRegSuccessViewControllerDelegate {
public:
    virtual ~KAPPA_PopupRegSuccessViewControllerDelegate() = default;
    virtual void regSuccessPopupDismissed() {}
};
class KAPPA_PopupRequiredSignInViewControllerDelegate {
public:
    virtual ~KAPPA_PopupRequiredSignInViewControllerDelegate() = default;
    virtual void popupDismissed() {}
    virtual void signInButtonPressed() {}
};
class KAPPA_PopupMessageViewControllerDelegate {
public:
    virtual ~KAPPA_PopupMessageViewControllerDelegate() = default;
    virtual void popupMessageClosePressed() {}
};

// Title, message and one button.
class KappaSmallPopup : public KappaViewController {
public:
    KappaSmallPopup(SocialContext& context, UI::Application& application, std::string nibName);
    void setTitle(const std::string& title);
    void setMessage(const std::string& message);
    void setButton1Title(const std::string& title);
    virtual void button1Pressed() {}
    virtual void dismissPopup() {}

    std::shared_ptr<UI::Label> mTitleLblView, mMessageLblView;
    std::shared_ptr<UI::Button> mButton1View;
};

class KAPPA_PopupRegSuccessViewController : public KappaSmallPopup {
public:
    static constexpr const char* kNibName = "KAPPA_PopupRegSuccessViewController";
    KAPPA_PopupRegSuccessViewController(SocialContext& context, UI::Application& application)
        : KappaSmallPopup(context, application, kNibName) {}
    const char* ClassName() const override { return kNibName; }
    void ViewDidLoad() override;
    void button1Pressed() override { Dismissed(); }
    void dismissPopup() override { Dismissed(); }

    KAPPA_PopupRegSuccessViewControllerDelegate* delegate = nullptr;

private:
    void Dismissed() {
        if (delegate) delegate->regSuccessPopupDismissed();
    }
};

class KAPPA_PopupRequiredSignInViewController : public KappaSmallPopup {
public:
    static constexpr const char* kNibName = "KAPPA_PopupRequiredSignInViewController";
    KAPPA_PopupRequiredSignInViewController(SocialContext& context, UI::Application& application)
        : KappaSmallPopup(context, application, kNibName) {}
    const char* ClassName() const override { return kNibName; }
    void button1Pressed() override {
        if (delegate) delegate->signInButtonPressed();
    }
    void dismissPopup() override {
        if (delegate) delegate->popupDismissed();
    }

    KAPPA_PopupRequiredSignInViewControllerDelegate* delegate = nullptr;
};

// A message with an activity indicator and a close button.
class KAPPA_PopupMessageViewController : public KappaViewController {
public:
    static constexpr const char* kNibName = "KAPPA_PopupMessageViewController";
    KAPPA_PopupMessageViewController(SocialContext& context, UI::Application& application);
    const char* ClassName() const override { return kNibName; }
    void setMessage(const std::string& message);
    void closePressed() {
        if (delegate) delegate->popupMessageClosePressed();
    }

    KAPPA_PopupMessageViewControllerDelegate* delegate = nullptr;  // not owned
    std::shared_ptr<UI::Label> mMessageLblView;
    std::shared_ptr<UI::ActivityIndicatorView> mActivityIndicatorView;
    std::shared_ptr<UI::Button> mCloseBtnView;
};

}  // namespace QZ::Social
