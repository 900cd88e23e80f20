#include "platform/uikit/AlertView.h"

#include <charconv>

namespace QZ::Platform::UI {

AlertView::AlertView(std::string title, std::string message, AlertViewDelegate* delegate, std::string cancelTitle,
                     std::vector<std::string> otherTitles)
    : View(Rect::Make(0, 0, 284, 140)),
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

void AlertView::Show(Window& window) {
    if (mbVisible) return;
    if (mpDelegate) mpDelegate->WillPresentAlertView(*this);
    SetCenter({window.Bounds().MidX(), window.Bounds().MidY()});
    window.AddSubview(shared_from_this());
    mbVisible = true;
}

void AlertView::TapButton(int index) {
    if (!mbVisible || index < 0 || index >= NumberOfButtons()) return;
    std::shared_ptr<View> keep = shared_from_this();  // a delegate may drop the alert
    if (mpDelegate) mpDelegate->ClickedButtonAtIndex(*this, index);
    DismissWithClickedButtonIndex(index, true);
}

void AlertView::DismissWithClickedButtonIndex(int index, bool) {
    if (!mbVisible) return;
    std::shared_ptr<View> keep = shared_from_this();
    mbVisible = false;
    RemoveFromSuperview();
    if (mpDelegate) mpDelegate->DidDismissWithButtonIndex(*this, index);
}

void AlertView::DescribeProperties(std::string& out) const {
    View::DescribeProperties(out);
    out += " title=\"" + mTitle + "\" message=\"" + mMessage + "\" buttons=" + std::to_string(mButtons.size());
}

void ActivityIndicatorView::StartAnimating() {
    mbAnimating = true;
    SetHidden(false);
}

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
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, mProgress).ptr;
    out += " progress=" + std::string(buffer, end);
}

void Animations::Animate(const std::string& name, double duration, const std::function<void()>& changes,
                         const std::function<void(bool)>& completion) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, duration).ptr;
    mLog.push_back("animate " + name + " " + std::string(buffer, end));
    if (changes) changes();
    if (completion) completion(true);
}

}  // namespace QZ::Platform::UI
