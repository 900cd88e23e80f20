/*
 * Two popups share a base that uncovers the tablet's navigation bar overlay, fills in titles and
 * takes the view down; one collects a comment for a report, the other confirms a block. The view
 * must already sit in its holder when ViewWillAppear runs, because the tablet copies the holder's
 * height there. Button presses arrive through the bindings made in the constructors, go to the
 * delegate if one is set, and end in Leave. The report popup also listens for the keyboard while
 * it is up and remembers how far it moved, so that hiding the keyboard undoes exactly that shift.
 */
#include "social/ui/KAPPA_UserPopups.h"

#include <algorithm>

#include "platform/foundation/FoundationContext.h"
#include "social/data/KAPPA_StringManager.h"

namespace QZ::Social {

namespace {

constexpr int32_t kTextBlock = 32;
constexpr int32_t kTextBlockUserTitle = 33;
constexpr int32_t kTextCancel = 36;
constexpr int32_t kTextComment = 42;
constexpr int32_t kTextBlockingExplained = 222;
constexpr int32_t kTextReport = 225;
constexpr int32_t kTextReportUserTitle = 226;

}  // namespace

// The overlay is held weakly, so the popup does not keep the navigation bar's view alive, and each
// use is skipped once it is gone. The outlets are filled by loading the nib, which is why setters
// call GetView first.
KappaUserPopup::KappaUserPopup(SocialContext& context, UI::Application& application, std::string nibName,
                               IKappaScreenRoot* root, std::shared_ptr<UI::View> navBarOverlay)
    : KappaViewController(context, application, std::move(nibName)), mpRoot(root), mNavBarOverlay(navBarOverlay) {
    mBindings.Outlet("mTitleLblView", mTitleLblView);
    mBindings.Outlet("mMessageLblView", mMessageLblView);
    mBindings.Outlet("mCancelView", mCancelView);
    mBindings.Outlet("mCloseView", mCloseView);
}

KappaUserPopup::~KappaUserPopup() {
    // Checking IsViewLoaded first keeps GetView from loading a nib only to throw the view away.
    if (IsViewLoaded()) GetView()->RemoveFromSuperview();
}

void KappaUserPopup::ViewWillAppear(bool) {
    if (!IsTablet()) return;
    // The tablet keeps the navigation bar visible beside the popup: cover it and fill the height.
    if (auto overlay = mNavBarOverlay.lock()) overlay->SetHidden(false);
    const std::shared_ptr<UI::View>& view = GetView();
    // Without a superview there is no height to copy and the frame stays as it was. In a holder
    // 700 points high the popup becomes 700 high, with its origin and width kept.
    if (view && view->Superview()) {
        UI::Rect frame = view->Frame();
        frame.size.height = view->Superview()->Bounds().size.height;
        view->SetFrame(frame);
    }
}

void KappaUserPopup::ViewWillDisappear(bool) {
    if (!IsTablet()) return;
    if (auto overlay = mNavBarOverlay.lock()) overlay->SetHidden(true);
}

void KappaUserPopup::SetTitleWithName(int32_t number, const std::string& name) {
    // Loading the view fills mTitleLblView, so a name may be set before the popup has appeared.
    GetView();
    KAPPA_StringManager* texts = mContext.sharedStringManager();
    if (mTitleLblView && texts) mTitleLblView->SetText(texts->getStringWithKeyAndData(number, "%USERNAME%", name));
}

void KappaUserPopup::TitleButton(UI::Button* button, int32_t number) {
    if (!button) return;
    const std::string title = Text(number);
    button->SetTitle(title, UI::ControlState::kNormal);
    button->SetTitle(title, UI::ControlState::kHighlighted);
}

void KappaUserPopup::Leave() {
    // The call is virtual: for the report popup it drops the keyboard observers before the base
    // hides the overlay. Leave does not free the popup; that remains with its owner.
    ViewWillDisappear(false);
    if (IsViewLoaded()) GetView()->RemoveFromSuperview();
}

// Report.

KAPPA_PopupReportUserViewController::KAPPA_PopupReportUserViewController(SocialContext& context,
                                                                         UI::Application& application,
                                                                         IKappaScreenRoot* root,
                                                                         std::shared_ptr<UI::View> navBarOverlay)
    : KappaUserPopup(context, application, kNibName, root, std::move(navBarOverlay)) {
    mBindings.Outlet("mReportView", mReportView);
    mBindings.Outlet("mReportText", mReportText);
    mBindings.Action("reportPressed:", [this](UI::Control&) { reportPressed(); });
    mBindings.Action("cancelPressed:", [this](UI::Control&) { cancelPressed(); });
    mBindings.Action("hideKeyboard:", [this](UI::Control&) { hideKeyboard(); });
}

KAPPA_PopupReportUserViewController::~KAPPA_PopupReportUserViewController() {
    // Freed with the popup still up: no keyboard notification may reach it any more.
    App().Foundation().Notifications().RemoveObservers(this);
    if (mReportText) mReportText->ResignFirstResponder();
}

void KAPPA_PopupReportUserViewController::ViewDidLoad() {
    if (mMessageLblView) mMessageLblView->SetText(Text(kTextComment));
    TitleButton(mReportView.get(), kTextReport);
    TitleButton(mCancelView.get(), kTextCancel);
}

void KAPPA_PopupReportUserViewController::ViewWillAppear(bool animated) {
    const std::shared_ptr<UI::View>& view = GetView();
    if (view) view->SetTransform(UI::AffineTransform::Identity());
    if (mReportText) mReportText->SetText("");
    Fdn::NotificationCenter& center = App().Foundation().Notifications();
    // Appearing again must not observe twice.
    center.RemoveObservers(this);
    center.AddObserver(this, UI::Keyboard::kWillShow, [this](const Fdn::Notification&) { keyboardWillShow(); });
    center.AddObserver(this, UI::Keyboard::kWillHide, [this](const Fdn::Notification&) { keyboardWillHide(); });
    KappaUserPopup::ViewWillAppear(animated);
}

void KAPPA_PopupReportUserViewController::ViewWillDisappear(bool animated) {
    App().Foundation().Notifications().RemoveObservers(this);
    KappaUserPopup::ViewWillDisappear(animated);
}

void KAPPA_PopupReportUserViewController::setUserName(const std::string& name) {
    SetTitleWithName(kTextReportUserTitle, name);
}

void KAPPA_PopupReportUserViewController::setComment(const std::string& comment) {
    GetView();
    if (mReportText) mReportText->SetText(comment);
}

void KAPPA_PopupReportUserViewController::reportPressed() {
    const std::string comment = mReportText ? mReportText->Text() : std::string();
    // The comment may be empty and is still passed on. Without a delegate the popup simply closes.
    if (delegate) delegate->reportUserWithMessage(comment);
    hideKeyboard();
    Leave();
}

void KAPPA_PopupReportUserViewController::cancelPressed() {
    // The keyboard goes first, while the observers are still registered. Leave removes them, and a
    // hide notification sent after that would not lower the popup again.
    hideKeyboard();
    Leave();
}

void KAPPA_PopupReportUserViewController::hideKeyboard() {
    if (mReportText) mReportText->ResignFirstResponder();
}

void KAPPA_PopupReportUserViewController::keyboardWillShow() {
    // A repeated show notification must not count, or the popup would climb again and mLift would
    // no longer match the total shift.
    if (mMovedUp) return;
    // The flag is set on the tablet too, where mLift stays 0, so the matching hide moves the frame
    // by nothing.
    mMovedUp = true;
    mLift = 0;
    // The tablet's keyboard leaves room for the popup.
    if (IsTablet() || !IsViewLoaded()) return;
    // The screen holding the popup leaves less room than the full lift: the popup stops at the
    // holder's top (below the navigation bar) and at the window's, so its title and close button
    // stay in sight and take the finger while the keyboard is up.
    const std::shared_ptr<UI::View>& view = GetView();
    const UI::View* holder = view->Superview();
    const double inHolder = view->Frame().origin.y;
    const double inWindow = holder ? holder->ConvertTo(view->Frame().origin, nullptr).y : inHolder;
    // The lift is the smaller of the two distances, held between 0 and 120. At y 80 in the holder
    // and 144 in the window it is 80, which puts the popup at the holder's top; at 200 and 264 it
    // is the full 120; at -10 it is 0.
    mLift = std::clamp(std::min(inHolder, inWindow), 0.0, kKeyboardLift);
    MoveBy(-mLift);
}

void KAPPA_PopupReportUserViewController::keyboardWillHide() {
    // A hide with no show before it changes nothing. Otherwise a frame raised from 80 to 0 returns
    // to 80, and mLift is cleared only after MoveBy has used it.
    if (!mMovedUp) return;
    mMovedUp = false;
    MoveBy(mLift);
    mLift = 0;
}

void KAPPA_PopupReportUserViewController::MoveBy(double dy) {
    if (!IsViewLoaded()) return;
    UI::Rect frame = GetView()->Frame();
    frame.origin.y += dy;
    GetView()->SetFrame(frame);
}

// Block.

KAPPA_PopupBlockUserViewController::KAPPA_PopupBlockUserViewController(SocialContext& context,
                                                                       UI::Application& application,
                                                                       IKappaScreenRoot* root,
                                                                       std::shared_ptr<UI::View> navBarOverlay)
    : KappaUserPopup(context, application, kNibName, root, std::move(navBarOverlay)) {
    mBindings.Outlet("mBlockView", mBlockView);
    mBindings.Action("blockPressed:", [this](UI::Control&) { blockPressed(); });
    mBindings.Action("cancelPressed:", [this](UI::Control&) { cancelPressed(); });
}

void KAPPA_PopupBlockUserViewController::ViewDidLoad() {
    if (mMessageLblView) mMessageLblView->SetText(Text(kTextBlockingExplained));
    TitleButton(mBlockView.get(), kTextBlock);
    TitleButton(mCancelView.get(), kTextCancel);
}

void KAPPA_PopupBlockUserViewController::setUserName(const std::string& name) {
    SetTitleWithName(kTextBlockUserTitle, name);
}

void KAPPA_PopupBlockUserViewController::blockPressed() {
    // The delegate hears of the block before the view goes; cancelling calls Leave alone and tells
    // it nothing.
    if (delegate) delegate->blockUser();
    Leave();
}

}  // namespace QZ::Social
