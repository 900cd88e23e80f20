/*
 * Sizes, shows and dismisses a modal alert. Show fits it to the screen and adds it to the window;
 * a touch or a key press then ends in TapButton, which tells the delegate and dismisses the alert.
 * The visible flag keeps repeated calls from acting twice, and the tracked and pressed indices
 * carry a touch from its start to its end. The indicator, progress and animation code at the end
 * is separate and keeps simple state that can be described or logged.
 */
#include "platform/uikit/AlertView.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/uikit/Application.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/TextMetrics.h"

namespace QZ::Platform::UI {

namespace {

constexpr double kMessageMargin = 8;

// Measuring and the scrolling label share this font; with two different ones the scrolled text
// would not fill the height computed for it.
Font MessageFont() { return Font::SystemFont(15); }

}  // namespace

// The order of the titles fixes the indices the delegate hears: a cancel title takes 0 and the
// others follow. An empty cancel title means no such button, and the others start at 0.
AlertView::AlertView(std::string title, std::string message, AlertViewDelegate* delegate, std::string cancelTitle,
                     std::vector<std::string> otherTitles)
    : View(Rect::Make(0, 0, kWidth, kMinimumHeight)),
      mTitle(std::move(title)),
      mMessage(std::move(message)),
      mpDelegate(delegate),
      mbHasCancel(!cancelTitle.empty()) {
    if (mbHasCancel) mButtons.push_back(std::move(cancelTitle));
    for (std::string& other : otherTitles) mButtons.push_back(std::move(other));
}

std::string AlertView::ButtonTitleAtIndex(int index) const {
    return index >= 0 && index < NumberOfButtons() ? mButtons[size_t(index)] : std::string();
}

int AlertView::AddButtonWithTitle(const std::string& title) {
    mButtons.push_back(title);
    return NumberOfButtons() - 1;
}

// The delegate is told before the layout, so a change it makes to the alert is still measured.
// With no application there are no text metrics, and the alert keeps its present size.
void AlertView::Show(Window& window) {
    if (mbVisible) return;
    if (mpDelegate) mpDelegate->WillPresentAlertView(*this);
    if (Application* application = window.GetApplication()) {
        // Upright, the screen is as tall as the window's bounds turned by its transform; the
        // alert keeps a margin above and below.
        const AffineTransform& turn = window.Transform();
        // For a window of 480 by 320, no turn (b 0, d 1) gives 320, and a quarter turn (b 1 or -1,
        // d 0) gives 480. The absolute values make both directions of turn alike.
        const double screenHeight =
            std::fabs(turn.b) * window.Bounds().size.width + std::fabs(turn.d) * window.Bounds().size.height;
        LayOut(application->Text(), screenHeight - 2 * kMessageMargin);
    }
    SetCenter({window.Bounds().MidX(), window.Bounds().MidY()});
    // Upright on the screen as the phone shows alerts: a window turned onto a landscape frame
    // (the game's) would otherwise turn the alert with it.
    SetTransform(window.Transform().Inverted());
    // The alert has to be owned by a shared_ptr already, or shared_from_this throws.
    window.AddSubview(shared_from_this());
    mbVisible = true;
    mTracked = mPressed = -1;
    if (Application* application = window.GetApplication()) application->AlertShown(*this);
}

// The click is reported before the dismissal. A delegate that dismisses the alert itself is no
// problem: the second dismissal finds it no longer visible and returns, so the delegate hears of
// one dismissal.
void AlertView::TapButton(int index) {
    if (!mbVisible || index < 0 || index >= NumberOfButtons()) return;
    std::shared_ptr<View> keep = shared_from_this();  // a delegate may drop the alert
    if (mpDelegate) mpDelegate->ClickedButtonAtIndex(*this, index);
    DismissWithClickedButtonIndex(index, true);
}

void AlertView::DismissWithClickedButtonIndex(int index, bool) {
    if (!mbVisible) return;
    // Leaving the superview may drop the last other reference, and the delegate is still to be
    // called with this alert.
    std::shared_ptr<View> keep = shared_from_this();
    // Cleared before anything else is called, so a dismissal from within the delegate returns at
    // once.
    mbVisible = false;
    mTracked = mPressed = -1;
    RemoveFromSuperview();
    if (mpDelegate) mpDelegate->DidDismissWithButtonIndex(*this, index);
}

// False means that nothing was pressed: the alert is not visible or has no button.
bool AlertView::PressDefaultButton() {
    const int index = FirstOtherButtonIndex() >= 0 ? FirstOtherButtonIndex() : CancelButtonIndex();
    if (!mbVisible || index < 0) return false;
    TapButton(index);
    return true;
}

bool AlertView::PressCancelButton() {
    // An alert with one button has no other way out: Escape takes that one.
    const int index = CancelButtonIndex() >= 0 ? CancelButtonIndex() : NumberOfButtons() == 1 ? 0 : -1;
    if (!mbVisible || index < 0) return false;
    TapButton(index);
    return true;
}

void AlertView::LayOut(const TextMetrics& metrics, double maxHeight) {
    const double width = kWidth - 2 * kMessageMargin;
    const double titleRow = mTitle.empty() ? 0 : kRowHeight;
    // Every line of the message, the blank ones at its end too (room kept for what the alert
    // carries under its text), with a margin above and below.
    const double text =
        mMessage.empty() ? 0 : metrics.SizeWithFont(mMessage, MessageFont(), {width, 1e9}, LineBreakMode::kWordWrap).height;
    const double needed = titleRow + text + 2 * kMessageMargin + kRowHeight;
    // The screen's limit cuts the needed height, and the minimum wins over both. With 500 needed
    // and 304 allowed the height is 304, if the minimum is no larger; the message then scrolls.
    const double height = std::max(kMinimumHeight, std::min(needed, std::max(kMinimumHeight, maxHeight)));
    const Point center = Center();
    SetBounds(Rect::Make(0, 0, kWidth, height));
    // Put back after the new bounds, so the alert grows evenly around its center.
    SetCenter(center);
    // A second Show lays the alert out again, and the old scroll view would otherwise stay beneath
    // the new one.
    if (mpMessageScroll) mpMessageScroll->RemoveFromSuperview();
    mpMessageScroll.reset();
    if (needed <= height) return;
    // Too long for the screen: the message scrolls in its room, drawn by a label of its own.
    const Rect room = MessageRect();
    mpMessageScroll = std::make_shared<ScrollView>(room);
    // The same margins as in the needed height. Content and room differ by exactly needed minus
    // height, so whenever this point is reached there is something to scroll.
    mpMessageScroll->SetContentSize({room.size.width, text + 2 * kMessageMargin});
    auto label = std::make_shared<Label>(Rect::Make(kMessageMargin, kMessageMargin, width, text));
    label->SetText(mMessage);
    label->SetFont(MessageFont());
    label->SetTextColor(Color::White());
    label->SetAlignment(TextAlignment::kCenter);
    label->SetLineBreakMode(LineBreakMode::kWordWrap);
    label->SetNumberOfLines(0);
    mpMessageScroll->AddSubview(label);
    AddSubview(mpMessageScroll);
}

Rect AlertView::MessageRect() const {
    const Rect& bounds = Bounds();
    const double top = mTitle.empty() ? 0 : kRowHeight;
    return Rect::Make(bounds.origin.x, bounds.origin.y + top, bounds.size.width,
                      std::max(0.0, bounds.size.height - top - kRowHeight));
}

// Compares the offset before and after rather than trusting dy, so false also tells that the
// message did not move.
bool AlertView::ScrollMessage(double dy) {
    if (!mpMessageScroll) return false;
    const Point before = mpMessageScroll->ContentOffset();
    mpMessageScroll->SetContentOffset({before.x, before.y + dy});
    return !(mpMessageScroll->ContentOffset() == before);
}

Rect AlertView::ButtonRect(int index) const {
    const Rect& bounds = Bounds();
    const int buttons = NumberOfButtons();
    // This also guards the division below: with no buttons every index is out of range.
    if (index < 0 || index >= buttons) return Rect();
    // Equal shares of the width less 8 at each side: 284 with two buttons gives 134 each, and the
    // second starts at 8 + 134 = 142.
    const double width = (bounds.size.width - 16) / buttons;
    return Rect::Make(bounds.origin.x + 8 + index * width, bounds.origin.y + bounds.size.height - kRowHeight, width,
                      kRowHeight);
}

int AlertView::ButtonAt(Point point) const {
    for (int i = 0; i < NumberOfButtons(); ++i) {
        if (ButtonRect(i).Contains(point)) return i;
    }
    return -1;
}

// None of the alert's touches goes up the responder chain: what lies under a modal alert hears
// nothing of them.
void AlertView::TouchesBegan(const Touch& touch) {
    // A touch that starts beside the buttons tracks -1, and its later moves and end do nothing,
    // even over a button.
    mTracked = mPressed = mbVisible ? ButtonAt(touch.LocationIn(this)) : -1;
}

void AlertView::TouchesMoved(const Touch& touch) {
    // Only the button the touch began on can be pressed: sliding off releases it, sliding back
    // presses it again.
    if (mTracked >= 0) mPressed = ButtonRect(mTracked).Contains(touch.LocationIn(this)) ? mTracked : -1;
}

void AlertView::TouchesEnded(const Touch& touch) {
    const int tracked = mTracked;
    // Reset before the tap, as the delegate called from there may dismiss the alert or show it
    // again.
    mTracked = mPressed = -1;
    if (tracked >= 0 && ButtonRect(tracked).Contains(touch.LocationIn(this))) TapButton(tracked);
}

void AlertView::TouchesCancelled(const Touch&) { mTracked = mPressed = -1; }

void AlertView::DescribeProperties(std::string& out) const {
    View::DescribeProperties(out);
    out += " title=\"" + mTitle + "\" message=\"" + mMessage + "\" buttons=" + std::to_string(mButtons.size());
    if (mPressed >= 0) out += " pressed=" + std::to_string(mPressed);
}

void ActivityIndicatorView::StartAnimating() {
    mbAnimating = true;
    SetHidden(false);
}

// Hides the view only if it is set to hide when stopped, while starting shows it in either case.
void ActivityIndicatorView::StopAnimating() {
    mbAnimating = false;
    if (mbHidesWhenStopped) SetHidden(true);
}

void ActivityIndicatorView::DescribeProperties(std::string& out) const {
    View::DescribeProperties(out);
    if (mbAnimating) out += " animating";
}

void ProgressView::DescribeProperties(std::string& out) const {
    View::DescribeProperties(out);
    char buffer[32];
    // to_chars writes the shortest text that reads back as the same value, whatever the locale,
    // such as "0.5". It adds no terminating zero, so the string is built up to the returned end.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, mProgress).ptr;
    out += " progress=" + std::string(buffer, end);
}

// No time passes: the changes and then the completion, with true, run before this returns, and the
// duration is only logged. The entry is logged first, so an animation started inside either
// callback comes after it in the log.
void Animations::Animate(const std::string& name, double duration, const std::function<void()>& changes,
                         const std::function<void(bool)>& completion) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, duration).ptr;
    mLog.push_back("animate " + name + " " + std::string(buffer, end));
    if (changes) changes();
    if (completion) completion(true);
}

}  // namespace QZ::Platform::UI
