/*
 * Builds the popups of the social screens and keeps the error popups in one queue, where the
 * lowest priority number is shown and the others wait hidden. A press on an error popup reports to
 * its delegate between BeginPress and EndPress, so that the manager can tell the popups queued
 * before the press from those its action adds. A single loading popup lies beneath the shown error
 * and grows or shrinks around its centre as its texts change. The host gives the parent view and
 * the frames, and is told when popups come and go.
 */
#include "social/ui/KappaPopups.h"

#include <algorithm>

#include "platform/uikit/ModalKeys.h"
#include "social/data/KAPPA_DataManager.h"
#include "social/data/KAPPA_StringManager.h"

namespace QZ::Social {

namespace {

// Texts of the popups.
constexpr int32_t kTextCancel = 36;
// The same key as kTextOutcomeClose in KappaOutcome.h, as kTextErrorTitle is the same as
// kTextChangeErrorTitle there: a changed text shows on those popups too.
constexpr int32_t kTextDismiss = 60;
constexpr int32_t kTextErrorTitle = 78;
constexpr int32_t kTextOk = 161;
constexpr int32_t kTextUnexpectedError = 265;
constexpr int32_t kTextSomethingWentWrong = 301;
constexpr int32_t kTextChangeRefused = 428;
constexpr int32_t kTextAccountCreated = 354;

constexpr int32_t kCancelEvent = 80055;
// Sent twice in the cancel event, once before each of its two values.
constexpr int32_t kScreenKeyType = 15;

// A missing text and an empty one count the same, so either of them hides a button or closes the
// room of a message.
bool Empty(const std::optional<std::string>& text) { return !text || text->empty(); }

// Takes null, so callers can pass outlets that the nib did not fill.
void MoveBy(UI::View* view, double dx, double dy) {
    if (!view) return;
    UI::Rect frame = view->Frame();
    frame.origin.x += dx;
    frame.origin.y += dy;
    view->SetFrame(frame);
}

}  // namespace

// Error popup.

KAPPA_PopupErrorMessageViewController::KAPPA_PopupErrorMessageViewController(SocialContext& context,
                                                                             UI::Application& application,
                                                                             KAPPA_PopupMessageManager* manager)
    : KappaViewController(context, application, kNibName), mpManager(manager) {
    // The names must match those in the nib. The outlets are filled when the view loads, not here,
    // which is why the setters test each of them for null.
    mBindings.Outlet("mTitleLblView", mTitleLblView);
    mBindings.Outlet("mMessageLblView", mMessageLblView);
    mBindings.Outlet("mButton1View", mButton1View);
    mBindings.Outlet("mButton2View", mButton2View);
    mBindings.Outlet("mErrorImgView", mErrorImgView);
    mBindings.Outlet("mBGView", mBGView);
    mBindings.Action("button1Pressed:", [this](UI::Control&) { button1Pressed(); });
    mBindings.Action("button2Pressed:", [this](UI::Control&) { button2Pressed(); });
    mBindings.Action("dismissPopup:", [this](UI::Control&) { dismissPopup(); });
}

// Loads the view at once, so that the setters find their outlets, and gives null when there is
// none. The popup has to be owned by a shared_ptr, because Pressed calls shared_from_this.
std::shared_ptr<KAPPA_PopupErrorMessageViewController> KAPPA_PopupErrorMessageViewController::initWithNibName(
    SocialContext& context, UI::Application& application, KAPPA_PopupMessageManager* manager) {
    auto popup = std::make_shared<KAPPA_PopupErrorMessageViewController>(context, application, manager);
    if (!popup->GetView()) return nullptr;
    return popup;
}

void KAPPA_PopupErrorMessageViewController::ViewDidLoad() {
    // Must be read before setGenericError: that call drops the second button and so centres the
    // first, and the centred frame would then be restored as the place for two buttons.
    if (mButton1View) originalRect = mButton1View->Frame();
    originalFrameRect = GetView()->Frame();
    setGenericError();
    if (mMessageLblView) mMessageLblView->SetFont(UI::Font::WithName("Arial", 12));
    // A long title ("Something went wrong", longer in other languages) shrinks to fit beside the
    // error mark rather than lose its end.
    if (mTitleLblView) {
        mTitleLblView->SetAdjustsFontSizeToFitWidth(true);
        mTitleLblView->SetMinimumFontSize(10);
    }
    // The background lies behind everything else of the popup.
    if (mBGView && mBGView->Superview() != GetView().get()) GetView()->InsertSubview(mBGView, 0);
}

void KAPPA_PopupErrorMessageViewController::setGenericError() {
    setTitle(Text(kTextSomethingWentWrong));
    setMessage(Text(kTextUnexpectedError));
    setButton1Title(Text(kTextOk));
    // Goes through setButton2Title even with no text, which centres the first button and sets the
    // keys for a popup of one button.
    setButton2Title(std::nullopt);
}

// Places the error mark and the title as one group. In a view 280 wide, with a title measuring 100
// and a mark 30 wide, the mark goes to (280 - 100) / 2 - 30 - 10 = 50 and the title to 50 + 30 +
// 10 = 90, so the text itself is centred when it is left-aligned. A title measuring 240 would put
// the mark at -20, so it stops at 10 and the title starts at 50.
void KAPPA_PopupErrorMessageViewController::setTitle(const std::string& title) {
    if (!mTitleLblView) return;
    const double viewWidth = GetView()->Frame().size.width;
    const UI::Rect titleFrame = mTitleLblView->Frame();
    const double measured = App().Text()
                                .SizeWithFont(title, mTitleLblView->GetFont(), mTitleLblView->MinimumFontSize(), nullptr,
                                              titleFrame.size.width, mTitleLblView->GetLineBreakMode())
                                .width;
    // Without a mark the rectangle is all zero, and the title still starts 10 to the right of
    // where the mark would be.
    UI::Rect image = mErrorImgView ? mErrorImgView->Frame() : UI::Rect{};
    image.origin.x = std::max((viewWidth - measured) * 0.5 - image.size.width - 10, 10.0);
    if (mErrorImgView) mErrorImgView->SetFrame(image);
    mTitleLblView->SetFrame(UI::Rect::Make(image.origin.x + image.size.width + 10, titleFrame.origin.y,
                                           titleFrame.size.width, titleFrame.size.height));
    mTitleLblView->SetText(title);
    if (mMessageLblView) {
        UI::Rect message = mMessageLblView->Frame();
        // The message starts 5 below the lower of the mark and the title, so a tall mark does not
        // overlap it.
        message.origin.y = std::max(image.MaxY(), titleFrame.MaxY()) + 5;
        mMessageLblView->SetFrame(message);
    }
}

void KAPPA_PopupErrorMessageViewController::setMessage(const std::string& message) {
    if (mMessageLblView) mMessageLblView->SetText(message);
}

void KAPPA_PopupErrorMessageViewController::setButton1Title(const std::optional<std::string>& title) {
    if (!mButton1View) return;
    mButton1View->SetHidden(Empty(title));
    if (!Empty(title)) mButton1View->SetTitle(*title);
}

// Decides the layout as well as the text: with a second title the first button goes back to its
// nib frame, without one it is centred alone. Both ways end in SetKeys, since the number of
// visible buttons decides where Return goes.
void KAPPA_PopupErrorMessageViewController::setButton2Title(const std::optional<std::string>& title) {
    if (!Empty(title)) {
        if (mButton2View) {
            mButton2View->SetHidden(false);
            mButton2View->SetTitle(*title);
        }
        if (mButton1View) mButton1View->SetFrame(originalRect);
        return SetKeys();
    }
    if (mButton2View) mButton2View->SetHidden(true);
    if (mButton1View) {
        UI::Rect frame = mButton1View->Frame();
        frame.origin.x = (GetView()->Frame().size.width - frame.size.width) * 0.5;
        mButton1View->SetFrame(frame);
    }
    SetKeys();
}

void KAPPA_PopupErrorMessageViewController::setButton1Img(std::shared_ptr<UI::Image> image) {
    // The callers' image is the default face: a question whose other button destroys something
    // draws its Cancel so.
    mbButton1Default = image != nullptr;
    if (mButton1View) mButton1View->SetBackgroundImage(std::move(image));
    SetKeys();
}

// Escape stays on the first button. Return goes there too when it is the only one or has the
// default face; otherwise it goes to the second. With two buttons and no image, Escape presses the
// first and Return the second; with an image, both press the first. It has to run again after a
// change to the second button's visibility or to the image.
void KAPPA_PopupErrorMessageViewController::SetKeys() {
    const bool two = mButton2View && !mButton2View->IsHidden();
    const bool returnOnFirst = !two || mbButton1Default;
    if (mButton1View) UI::SetKeyEquivalents(*mButton1View, UI::kEscapeKey | (returnOnFirst ? UI::kReturnKey : 0));
    if (mButton2View) UI::SetKeyEquivalents(*mButton2View, two && !returnOnFirst ? UI::kReturnKey : 0);
}

// Only hides the mark: its width still counts in setTitle, so the title does not move.
void KAPPA_PopupErrorMessageViewController::hideErrorImage() {
    if (mErrorImgView) mErrorImgView->SetHidden(true);
}

// The background is a child of the popup's view, so its frame starts at 0, 0 whatever the origin
// of the popup.
void KAPPA_PopupErrorMessageViewController::setFrame(const UI::Rect& frame) {
    GetView()->SetFrame(frame);
    if (!mBGView) return;
    // The background covers the popup: its whole bounds.
    mBGView->SetFrame(UI::Rect::Make(0, 0, frame.size.width, frame.size.height));
    mBGView->SetAlpha(1.0);
    mBGView->SetBackgroundColor(UI::Color::Black());
}

// Index 0 is the first button, 1 the second and 2 a dismissal. With withPopup the delegate is
// first asked through the overload that receives the popup; if that returns false, or was not
// tried, the overload with the index alone is asked. If neither answers, the view is taken down
// here.
void KAPPA_PopupErrorMessageViewController::Pressed(int32_t index, bool withPopup) {
    // The queue lets go of this popup while it reports.
    auto self = shared_from_this();
    KAPPA_PopupMessageManager* manager = mpManager;
    // Has to come before the delegate runs: it notes which popups are queued now, and whatever the
    // delegate queues after it survives the removal below.
    if (manager) manager->BeginPress();
    bool answered = withPopup && delegate && delegate->errorPopupClickedButtonAtIndex(index, *this);
    if (!answered && delegate) answered = delegate->errorPopupClickedButtonAtIndex(index);
    if (!answered && IsViewLoaded()) GetView()->RemoveFromSuperview();
    if (manager) {
        // The delegate may already have closed the popups through closePopupErrorMessage; this
        // call then finds none of the noted ones and returns early. EndPress must follow it, since
        // it forgets the noted popups.
        manager->removeCurrentError();
        manager->EndPress();
    }
}

void KAPPA_PopupErrorMessageViewController::button1Pressed() { Pressed(0, true); }
void KAPPA_PopupErrorMessageViewController::button2Pressed() { Pressed(1, false); }
void KAPPA_PopupErrorMessageViewController::dismissPopup() { Pressed(2, true); }

// Loading popup.

KAPPA_PopupResultsLoadingViewController::KAPPA_PopupResultsLoadingViewController(SocialContext& context,
                                                                                 UI::Application& application,
                                                                                 IKappaPopupHost& host)
    : KappaViewController(context, application, kNibName), mHost(host) {
    mBindings.Outlet("mTitleLblView", mTitleLblView);
    mBindings.Outlet("mMessageLblView", mMessageLblView);
    mBindings.Outlet("mActivityIndicatorLeftView", mActivityIndicatorLeftView);
    mBindings.Outlet("mActivityIndicatorMiddleView", mActivityIndicatorMiddleView);
    mBindings.Outlet("mActivityIndicatorRightView", mActivityIndicatorRightView);
    mBindings.Outlet("mCancelBtn", mCancelBtn);
    mBindings.Outlet("mBackgroundMiddle", mBackgroundMiddle);
    mBindings.Outlet("mBackgroundBottom", mBackgroundBottom);
    mBindings.Action("cancelPressed:", [this](UI::Control&) { cancelPressed(); });
}

void KAPPA_PopupResultsLoadingViewController::ViewDidLoad() {
    const std::string blue = "loading_progress_blue.png", grey = "loading_progress_grey.png";
    // One row for each dot and one column for each step: dot i is blue in step i and grey in the
    // other two. It must be filled before the first ShowDotsFrame.
    mAnimationNames = {{blue, grey, grey}, {grey, blue, grey}, {grey, grey, blue}};
    ShowDotsFrame(0);
    // 1.5 s a turn of three images: the lit dot moves on every half second.
    mbAnimating = true;
    mDotsTimer = mContext.GetRunLoop().AddTimer(kDotsTurnSeconds / 3, true, [this] { ShowDotsFrame(mDotsFrame + 1); }, this);
    // The nib's title is a placeholder; the user reads Cancel in his language.
    if (mCancelBtn) mCancelBtn->SetTitle(Text(kTextCancel));
    if (mMessageLblView && mTitleLblView) {
        const UI::Rect message = mMessageLblView->Frame(), title = mTitleLblView->Frame();
        // The room a message needs: its own height and the gap under the title. With a title at y
        // 20, 20 high, and a message at y 50, 30 high, that is 30 + (50 - 20 - 20) = 40.
        mMessageTextPadding = int32_t(message.size.height + (message.origin.y - title.origin.y - title.size.height));
    }
    // The popup starts without a message, so its room is closed here; setMessage opens it again
    // when a text comes.
    moveBottomElements(-mMessageTextPadding);
}

void KAPPA_PopupResultsLoadingViewController::ViewDidUnload() { StopDots(); }

// The timer's callback holds a bare this, so the timer must be cancelled even if ViewDidUnload
// never ran. Running StopDots twice does no harm, as the id is set to 0 after the first.
KAPPA_PopupResultsLoadingViewController::~KAPPA_PopupResultsLoadingViewController() { StopDots(); }

void KAPPA_PopupResultsLoadingViewController::StopDots() {
    mbAnimating = false;
    if (mDotsTimer) mContext.GetRunLoop().CancelTimer(mDotsTimer);
    mDotsTimer = 0;
}

void KAPPA_PopupResultsLoadingViewController::ShowDotsFrame(size_t frame) {
    // Wraps after the third step, so the timer can keep passing the last step plus one.
    mDotsFrame = frame % 3;
    UI::ImageView* dots[] = {mActivityIndicatorLeftView.get(), mActivityIndicatorMiddleView.get(),
                             mActivityIndicatorRightView.get()};
    for (size_t i = 0; i < 3; ++i) {
        if (!dots[i]) continue;
        const std::string& name = mAnimationNames[i][mDotsFrame];
        dots[i]->SetImage(App().ImageNamed(name));
        dots[i]->SetImageName(name);
    }
}

// Makes the box d taller, or shorter when d is negative. For d = 40 the middle grows by 40, the
// parts below it go down by 40, and then every direct subview goes up by 20: the top edge ends 20
// higher and the bottom edge 20 lower. An odd d is halved towards zero, which leaves the centre
// half a point off.
void KAPPA_PopupResultsLoadingViewController::moveBottomElements(int32_t d) {
    if (mBackgroundMiddle) {
        UI::Rect frame = mBackgroundMiddle->Frame();
        frame.size.height += d;
        mBackgroundMiddle->SetFrame(frame);
    }
    // Cancel sits on the bottom background: it moves with it, or it would fall out of the box.
    for (UI::View* view : {static_cast<UI::View*>(mBackgroundBottom.get()), static_cast<UI::View*>(mActivityIndicatorLeftView.get()),
                           static_cast<UI::View*>(mActivityIndicatorMiddleView.get()),
                           static_cast<UI::View*>(mActivityIndicatorRightView.get()), static_cast<UI::View*>(mCancelBtn.get())})
        MoveBy(view, 0, d);
    // Keeps the popup on its old centre.
    for (const auto& view : GetView()->Subviews()) MoveBy(view.get(), 0, -(d / 2));
}

// Fits the label to the wrapped title and moves the rest by the difference. The height is limited
// to the present height times the number of lines, where 0 lines count as one. A label 20 high
// whose new title measures 40 makes the box 20 taller; a later title is compared with that 40, not
// with the nib's height.
void KAPPA_PopupResultsLoadingViewController::setTitle(const std::string& title) {
    if (!mTitleLblView) return;
    const UI::Rect frame = mTitleLblView->Frame();
    const UI::Size measured =
        App().Text().SizeWithFont(title, mTitleLblView->GetFont(),
                                  {frame.size.width, frame.size.height * std::max(1, mTitleLblView->NumberOfLines())},
                                  UI::LineBreakMode::kWordWrap);
    mTitleLblView->SetFrame(UI::Rect::Make(frame.origin.x, frame.origin.y, frame.size.width, measured.height));
    mTitleLblView->SetText(title);
    mTitleLblView->SetAlignment(UI::TextAlignment::kCenter);
    moveBottomElements(int32_t(measured.height - frame.size.height));
}

// The room is opened or closed only when the label changes between empty and filled. Replacing one
// text by another moves nothing, otherwise the box would grow with each update.
void KAPPA_PopupResultsLoadingViewController::setMessage(const std::optional<std::string>& message) {
    if (!mMessageLblView) return;
    const bool hadText = !mMessageLblView->Text().empty();
    if (!hadText && !Empty(message)) moveBottomElements(mMessageTextPadding);
    else if (hadText && Empty(message)) moveBottomElements(-mMessageTextPadding);
    mMessageLblView->SetText(message.value_or(std::string()));
}

// Reports the cancel with the name of the screen it happened on; a screen outside the listed
// numbers is sent as an empty name. While the registration screens are up they decide the name,
// and the social screen beneath is not asked.
void KAPPA_PopupResultsLoadingViewController::cancelPressed() {
    std::string screen;
    if (mHost.isRegUIShowing()) {
        screen = mHost.getRegCurrentScreen() == 2 ? "Registration" : "SignIn";
    } else {
        switch (mHost.getCurrentScreen()) {
        case 1: screen = "Newsfeed"; break;
        case 2: screen = "Friends"; break;
        case 3: screen = "Profile"; break;
        case 4: screen = "Friend Profile"; break;
        case 5: screen = "Profile"; break;
        default: break;
        }
    }
    mHost.LogTrackingEvent(kCancelEvent, kScreenKeyType, "User Canceled", kScreenKeyType, screen);
    // Only the view goes here. The manager holds this controller until closePopupMessage, which
    // the next loading popup also calls.
    if (IsViewLoaded()) GetView()->RemoveFromSuperview();
    // Comes last: a delegate that calls closePopupMessage makes the manager release this
    // controller, so no member may be used after it.
    if (delegate) delegate->resultsLoadingCancelled();
}

// Manager.

KAPPA_PopupMessageManager::KAPPA_PopupMessageManager(SocialContext& context, UI::Application& application,
                                                     IKappaPopupHost& host)
    : mContext(context), mApplication(application), mHost(host) {}

// The parent view holds the popups' views as well, so they would stay on the screen after the
// manager if they were not taken out here.
KAPPA_PopupMessageManager::~KAPPA_PopupMessageManager() {
    for (const auto& popup : mErrors)
        if (popup->IsViewLoaded()) popup->GetView()->RemoveFromSuperview();
    if (mLoading && mLoading->IsViewLoaded()) mLoading->GetView()->RemoveFromSuperview();
}

void KAPPA_PopupMessageManager::showPopupLoadingMessage(const std::string& text,
                                                        KAPPA_PopupResultsLoadingDelegate* delegate) {
    // Leaves before closePopupMessage, so a loading popup that is already up stays as it is.
    if (mContext.IsNimbusLogoDisabled()) return;
    closePopupMessage();
    auto loading = std::make_unique<KAPPA_PopupResultsLoadingViewController>(mContext, mApplication, mHost);
    std::shared_ptr<UI::View> view = loading->GetView();
    if (!view) return;
    UI::View& parent = mHost.PopupParentView();
    const auto& children = parent.Subviews();
    const auto head = current() && current()->IsViewLoaded() ? current()->GetView() : nullptr;
    // Looks up the shown error popup among the parent's children to put the loading popup directly
    // under it. With children a, b, error the index is 2, and the order becomes a, b, loading,
    // error. With no error popup there, it is added on top.
    const auto at = head ? std::find(children.begin(), children.end(), head) : children.end();
    if (at != children.end()) parent.InsertSubview(view, size_t(at - children.begin()));
    else parent.AddSubview(view);
    loading->setTitle(text);
    loading->setDelegate(delegate);
    // After setTitle, which can change the layout, the host is given the view's frame and answers
    // with the one to use.
    view->SetFrame(mHost.getLoadingPopupRect(view->Frame()));
    mLoading = std::move(loading);
    mHost.disableButtonsWhileLoading();
}

// The host is told even when no loading popup is up.
void KAPPA_PopupMessageManager::closePopupMessage() {
    mHost.closePopupMessage();
    if (!mLoading) return;
    if (mLoading->IsViewLoaded()) mLoading->GetView()->RemoveFromSuperview();
    mLoading.reset();
}

std::shared_ptr<KAPPA_PopupErrorMessageViewController> KAPPA_PopupMessageManager::NewErrorPopup(int32_t priority) {
    auto popup = KAPPA_PopupErrorMessageViewController::initWithNibName(mContext, mApplication, this);
    if (popup) popup->mErrorPriority = priority;
    return popup;
}

// Tells whether a new popup of this priority has to wait hidden. Lower numbers are more urgent:
// against a head of 1, a new 1 waits, while a new 0 hides the head and is shown. It must run
// before the new popup is queued, because it compares with the present head.
bool KAPPA_PopupMessageManager::prioritizePopupErrorMessage(int32_t priority) {
    if (mErrors.empty()) return false;
    if (priority >= mErrors.front()->mErrorPriority) return true;
    if (mErrors.front()->IsViewLoaded()) mErrors.front()->GetView()->SetHidden(true);
    return false;
}

// Keeps mErrors sorted by priority with the shown popup at the front. A 0 added to 0, 1, 1 goes
// behind the first 0; only a strictly lower number takes the front at once.
void KAPPA_PopupMessageManager::queueErrorViewController(
    const std::shared_ptr<KAPPA_PopupErrorMessageViewController>& popup) {
    if (!popup) return;
    if (mErrors.empty()) {
        mErrors.push_back(popup);
    } else if (popup->mErrorPriority < mErrors.front()->mErrorPriority) {
        mErrors.insert(mErrors.begin(), popup);
    } else {
        mErrors.push_back(popup);
        // Equal priorities keep their arrival order.
        std::stable_sort(mErrors.begin(), mErrors.end(),
                         [](const auto& a, const auto& b) { return a->mErrorPriority < b->mErrorPriority; });
    }
    displayFirstError();
}

// Asks the host for the frame again each time, as the popup may have waited hidden since it was
// made.
void KAPPA_PopupMessageManager::displayFirstError() {
    KAPPA_PopupErrorMessageViewController* head = current();
    if (!head) return;
    head->setFrame(mHost.getLoadingPopupRect(head->GetView()->Frame()));
    head->GetView()->SetHidden(false);
}

// The generic popup: its texts stay those of setGenericError and its answer goes to the host's
// root delegate.
void KAPPA_PopupMessageManager::showPopupErrorMessage(int32_t priority) {
    const bool blocked = prioritizePopupErrorMessage(priority);
    auto popup = NewErrorPopup(priority);
    if (!popup) return;
    popup->setGenericError();
    popup->GetView()->SetHidden(blocked);
    queueErrorViewController(popup);
    mHost.PopupParentView().AddSubview(popup->GetView());
    mHost.PopupParentView().BringSubviewToFront(popup->GetView().get());
    popup->delegate = mHost.RootPopupDelegate();
    popup->setFrame(mHost.getLoadingPopupRect(popup->GetView()->Frame()));
    mHost.disableButtonsWhileLoading();
}

// The pointer returned is only lent: the queue owns the popup, so it must not be kept past the
// popup's closing. It is null when the view could not be loaded.
KAPPA_PopupErrorMessageViewController* KAPPA_PopupMessageManager::showPopupErrorMessage(
    const std::string& title, const std::string& message, KAPPA_PopupErrorDelegate* delegate,
    const std::optional<std::string>& cancelButton, const std::optional<std::string>& otherButton, int32_t priority) {
    const bool blocked = prioritizePopupErrorMessage(priority);
    auto popup = NewErrorPopup(priority);
    if (!popup) return nullptr;
    queueErrorViewController(popup);
    popup->setTitle(title);
    popup->setMessage(message);
    popup->setButton1Title(cancelButton);
    popup->setButton2Title(otherButton);
    // Needed for a popup that has to wait: queueing shows the head alone and does not hide the
    // others.
    popup->GetView()->SetHidden(blocked);
    mHost.PopupParentView().AddSubview(popup->GetView());
    popup->delegate = delegate;
    popup->setFrame(mHost.getLoadingPopupRect(popup->GetView()->Frame()));
    mHost.disableButtonsWhileLoading();
    return popup.get();
}

KAPPA_PopupErrorMessageViewController* KAPPA_PopupMessageManager::showPopupErrorMessage(
    const std::string& title, const std::string& message, KAPPA_PopupErrorDelegate* delegate,
    const std::optional<std::string>& cancelButton, const std::optional<std::string>& otherButton, bool hideErrorImg,
    std::shared_ptr<UI::Image> cancelImage, int32_t priority) {
    KAPPA_PopupErrorMessageViewController* popup =
        showPopupErrorMessage(title, message, delegate, cancelButton, otherButton, priority);
    if (!popup) return nullptr;
    if (hideErrorImg) popup->hideErrorImage();
    // Set after both titles. A null image also has an effect: the first button is then not the
    // default, and with two buttons Return presses the second.
    popup->setButton1Img(std::move(cancelImage));
    return popup;
}

void KAPPA_PopupMessageManager::queueError(const Fdn::Dictionary& userInfo) {
    const Fdn::Value& told = userInfo.Get("notifyCustomServerErrorMessage");
    const Fdn::Value& message = told["userMessage"];
    KAPPA_StringManager* texts = mContext.sharedStringManager();
    auto text = [texts](int32_t n) { return texts ? texts->getStringWithKey(n) : std::string(); };
    std::string shown = message.IsString() ? message.String() : std::string();
    // A refused change's words alone do not say what became of it: it was not made.
    if (told[KAPPA_DataManager::kChangeRefusedKey].BoolValue())
        shown = text(kTextChangeRefused) + (shown.empty() ? "" : "\n" + shown);
    // Priority 0 puts a server error ahead of the popups of KappaOutcome.h, which use 1. For a
    // refused change the text is the refusal sentence, then the server's words on a new line if
    // there are any.
    showPopupErrorMessage(text(kTextErrorTitle), shown, mHost.RootPopupDelegate(), text(kTextDismiss), std::nullopt, 0);
}

void KAPPA_PopupMessageManager::closePopupErrorMessage() {
    mHost.closePopupErrorMessage();
    if (!mErrors.empty()) removeCurrentError();
}

// Outside a press it closes the whole queue, not just the head. During a press it closes the
// popups noted by BeginPress: with A and B queued, a press on A whose action queues C closes A and
// B, and C is then shown.
void KAPPA_PopupMessageManager::removeCurrentError() {
    if (mErrors.empty()) return;
    // Holds the popups until their views are out of the parent, as mErrors has already let go of
    // them by then.
    std::vector<std::shared_ptr<KAPPA_PopupErrorMessageViewController>> closing;
    if (mPressDepth == 0) {
        closing.swap(mErrors);
    } else {
        // A press closes what was queued when it came; what its action queued stays.
        const auto closes = [this](const auto& popup) {
            return std::find(mPressClosing.begin(), mPressClosing.end(), popup.get()) != mPressClosing.end();
        };
        for (const auto& popup : mErrors)
            if (closes(popup)) closing.push_back(popup);
        std::erase_if(mErrors, closes);
        // Nothing noted is left, so the host is not told again and a popup queued by the action
        // stays as it is.
        if (closing.empty()) return;
    }
    for (const auto& popup : closing)
        if (popup->IsViewLoaded()) popup->GetView()->RemoveFromSuperview();
    mHost.closePopupErrorMessage();
    if (!mErrors.empty()) displayFirstError();
}

// Only the outermost press takes the list; a press begun inside another keeps the first one's. The
// list holds bare pointers for comparison and does not keep the popups alive.
void KAPPA_PopupMessageManager::BeginPress() {
    if (mPressDepth++ > 0) return;
    mPressClosing.clear();
    for (const auto& popup : mErrors) mPressClosing.push_back(popup.get());
}

// Each BeginPress needs its own EndPress: while the depth is above 0, removeCurrentError spares
// every popup that is not on the list.
void KAPPA_PopupMessageManager::EndPress() {
    if (mPressDepth > 0 && --mPressDepth == 0) mPressClosing.clear();
}

// Small popups.

KappaSmallPopup::KappaSmallPopup(SocialContext& context, UI::Application& application, std::string nibName)
    : KappaViewController(context, application, std::move(nibName)) {
    mBindings.Outlet("mTitleLblView", mTitleLblView);
    mBindings.Outlet("mMessageLblView", mMessageLblView);
    mBindings.Outlet("mButton1View", mButton1View);
    mBindings.Action("button1Pressed:", [this](UI::Control&) { button1Pressed(); });
    mBindings.Action("dismissPopup:", [this](UI::Control&) { dismissPopup(); });
}

void KappaSmallPopup::setTitle(const std::string& title) {
    // Called for its effect: it loads the view, and with it the label, so a text can be set before
    // the popup is shown.
    GetView();
    if (mTitleLblView) mTitleLblView->SetText(title);
}

void KappaSmallPopup::setMessage(const std::string& message) {
    GetView();
    if (mMessageLblView) mMessageLblView->SetText(message);
}

void KappaSmallPopup::setButton1Title(const std::string& title) {
    GetView();
    if (mButton1View) mButton1View->SetTitle(title);
}

void KAPPA_PopupRegSuccessViewController::ViewDidLoad() { setMessage(Text(kTextAccountCreated)); }

KAPPA_PopupMessageViewController::KAPPA_PopupMessageViewController(SocialContext& context,
                                                                   UI::Application& application)
    : KappaViewController(context, application, kNibName) {
    mBindings.Outlet("mMessageLblView", mMessageLblView);
    mBindings.Outlet("mActivityIndicatorView", mActivityIndicatorView);
    mBindings.Outlet("mCloseBtnView", mCloseBtnView);
    mBindings.Action("closePressed:", [this](UI::Control&) { closePressed(); });
}

void KAPPA_PopupMessageViewController::setMessage(const std::string& message) {
    GetView();
    if (mMessageLblView) mMessageLblView->SetText(message);
    // Setting a message also starts the indicator, so a caller need not do it.
    if (mActivityIndicatorView) mActivityIndicatorView->StartAnimating();
}

}  // namespace QZ::Social
