/*
 * Routes pointer, wheel and key input to a stack of windows and works out which view may receive
 * it, giving way to alerts first and modal popups second. Pointer events go through TopAlert or
 * WindowUnder to pick a window, and Window::HitTest then applies the same precedence inside that
 * window, so the two must agree. A press stores its window, and the moves and release that follow
 * use that one without searching again. Alerts and the pressed window are held weakly, while the
 * windows themselves are owned here. URL opening and image loading sit alongside and share none of
 * this state.
 */
#include "platform/uikit/Application.h"

#include <X11/keysym.h>

#include <algorithm>

#include "platform/shell/RemoteNotifications.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/ModalKeys.h"
#include "platform/uikit/TextInput.h"

namespace QZ::Platform::UI {

void ImageView::DescribeProperties(std::string& out) const {
    View::DescribeProperties(out);
    // A name wins over the pixel size, so a 32 by 32 image with no name prints " image=32x32".
    if (!mImageName.empty()) out += " image=" + mImageName;
    else if (mImage) out += " image=" + std::to_string(mImage->Width()) + "x" + std::to_string(mImage->Height());
}

Application::Application(Foundation::FoundationContext& foundation)
    : mFoundation(foundation), mpKeyboard(std::make_unique<Keyboard>(foundation.Notifications())) {}

Application::~Application() {
    // Windows kept elsewhere no longer hand out the keyboard nor tell of their alerts.
    for (const auto& window : mWindows) {
        window->SetKeyboard(nullptr);
        window->SetApplication(nullptr);
    }
}

std::string Application::Lower(std::string text) {
    // The cast matters because tolower is undefined for negative values, which a plain char above
    // 0x7F can be.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::shared_ptr<Image> Application::ImageNamed(const std::string& name) const {
    // A bare ".png" has only four characters, so it counts as a name without a type and is looked
    // up with "png" added.
    const bool hasType = name.size() > 4 && (name.ends_with(".png") || name.ends_with(".jpg"));
    auto data = hasType ? mFoundation.MainBundle().LoadData(name) : mFoundation.MainBundle().LoadData(name, "png");
    if (!data.Ok()) return nullptr;
    return Image::FromData(data.value);
}

void Application::MakeKeyAndVisible(const std::shared_ptr<Window>& window) {
    if (!window) return;
    // A window shown again keeps its old place in the list, which also decides the drawing order
    // among windows of one level.
    if (std::find(mWindows.begin(), mWindows.end(), window) == mWindows.end()) mWindows.push_back(window);
    window->SetHidden(false);
    window->SetKeyboard(mpKeyboard.get());
    if (window->GetApplication() != this) {
        // Runs only when the window is new to this application; repeating it on each call would
        // move its alerts to the top of mAlerts.
        window->SetApplication(this);
        // Alerts shown on the window before it was shown here (in the order they lie).
        for (const auto& view : window->Subviews()) {
            if (AlertView* alert = view->AsAlertView(); alert && alert->IsVisible()) AlertShown(*alert);
        }
    }
    mKeyWindow = window.get();
}

std::vector<Window*> Application::VisibleWindows() const {
    std::vector<Window*> shown;
    for (const auto& window : mWindows) {
        if (!window->IsHidden()) shown.push_back(window.get());
    }
    // The sort must be stable to keep list order within a level: windows A, B, C with levels 0, 1,
    // 0 come out as A, C, B.
    std::stable_sort(shown.begin(), shown.end(),
                     [](const Window* a, const Window* b) { return a->WindowLevel() < b->WindowLevel(); });
    return shown;
}

void Application::RemoveWindow(Window* window) {
    // Detached before the erase, which may release the last reference and destroy the window.
    if (window && window->GetApplication() == this) window->SetApplication(nullptr);
    std::erase_if(mWindows, [window](const auto& w) { return w.get() == window; });
    if (mKeyWindow == window) mKeyWindow = mWindows.empty() ? nullptr : mWindows.back().get();
}

bool Application::Shows(const Window* window) const {
    return window && !window->IsHidden() &&
           std::any_of(mWindows.begin(), mWindows.end(), [window](const auto& w) { return w.get() == window; });
}

bool Application::IsUp(const AlertView& alert) const { return alert.IsVisible() && Shows(alert.GetWindow()); }

void Application::AlertShown(AlertView& alert) {
    // Drops dead and dismissed alerts as well as this one, so an alert shown again moves to the
    // top and appears once. An alert whose window is merely hidden stays listed and is up again
    // when the window is.
    std::erase_if(mAlerts, [&alert](const std::weak_ptr<AlertView>& a) {
        const auto held = a.lock();
        return !held || held.get() == &alert || !held->IsVisible();
    });
    mAlerts.push_back(std::static_pointer_cast<AlertView>(alert.shared_from_this()));
}

AlertView* Application::TopAlert() const {
    for (auto it = mAlerts.rbegin(); it != mAlerts.rend(); ++it) {
        const auto alert = it->lock();
        if (alert && IsUp(*alert)) return alert.get();
    }
    return nullptr;
}

std::vector<const View*> Application::VisibleAlerts() const {
    std::vector<const View*> up;
    for (const auto& held : mAlerts) {
        const auto alert = held.lock();
        if (alert && IsUp(*alert)) up.push_back(alert.get());
    }
    return up;
}

Window* Application::WindowUnder(Point point, const View* passThrough, Point& local) const {
    const std::vector<Window*> windows = VisibleWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        // `local` is overwritten for each window tried, so it means something only when a window
        // is returned.
        local = (*it)->ConvertFromSuperview(point);
        View* hit = (*it)->HitTest(local);
        if (hit && hit != *it && hit != passThrough) return *it;
    }
    return nullptr;
}

bool Application::PointerDown(Point point, const View* passThrough) {
    // Cleared first, so that after a press that lands on nothing, the moves and the release find
    // no earlier window.
    mPointerWindow.reset();
    Window* window = nullptr;
    Point local;
    if (AlertView* alert = TopAlert()) {
        window = alert->GetWindow();
        local = window->ConvertFromSuperview(point);
    } else {
        window = WindowUnder(point, passThrough, local);
    }
    if (!window) return false;
    // The strong reference keeps the window alive through SendTouch, even if a touch handler
    // removes it from the application.
    const std::shared_ptr<Window> held = std::static_pointer_cast<Window>(window->shared_from_this());
    mPointerWindow = held;
    window->SendTouch(TouchPhase::kBegan, local);
    return true;
}

bool Application::PointerMoved(Point point) {
    const auto window = mPointerWindow.lock();
    if (!window) return false;
    window->SendTouch(CutByAlert(*window) ? TouchPhase::kCancelled : TouchPhase::kMoved, window->ConvertFromSuperview(point));
    return true;
}

bool Application::PointerUp(Point point) {
    const auto window = mPointerWindow.lock();
    if (!window) return false;
    // Cleared before the touch is sent, so a press made from within a handler is not wiped
    // afterwards.
    mPointerWindow.reset();
    window->SendTouch(CutByAlert(*window) ? TouchPhase::kCancelled : TouchPhase::kEnded, window->ConvertFromSuperview(point));
    return true;
}

// An alert that came up during a touch of a view under it cancels that touch: its release must
// not press what the alert now covers.
bool Application::CutByAlert(const Window& window) const {
    // Only the top alert is compared, so a newer alert also cuts a touch that began on an older
    // one.
    const AlertView* alert = TopAlert();
    const View* touched = window.TouchedView();
    return alert && touched && !touched->IsDescendantOf(alert);
}

bool Application::PointerWheel(Point point, double dy, const View* passThrough) {
    // The wheel anywhere scrolls the modal alert's message, as it holds the input.
    if (AlertView* alert = TopAlert()) {
        alert->ScrollMessage(dy);
        return true;
    }
    Point local;
    Window* window = WindowUnder(point, passThrough, local);
    if (!window) return false;
    window->ScrollWheel(local, dy);
    return true;
}

bool Application::PressKey(uint32_t keysym, const std::string& text) {
    const bool isReturn = keysym == XK_Return || keysym == XK_KP_Enter, isEscape = keysym == XK_Escape;
    if (AlertView* alert = TopAlert()) {
        if (isReturn) alert->PressDefaultButton();
        else if (isEscape) alert->PressCancelButton();
        // The key is consumed even when the alert has no matching button.
        return true;
    }
    // A modal popup holds the keys as it holds the pointer: its own field takes them (but
    // Escape), and no field behind it does.
    const std::vector<Window*> windows = VisibleWindows();
    // The front-most window with a modal view decides. Breaking out passes the key to the keyboard
    // because the field being edited lies inside that view; otherwise the key stops here, and only
    // Return and Escape have an effect.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        View* modal = (*it)->ModalView();
        if (!modal) continue;
        const View* editing = mpKeyboard->Responder();
        if (!isEscape && editing && editing->IsDescendantOf(modal)) break;
        if (isReturn || isEscape) PressModalKey(**it, isReturn ? kReturnKey : kEscapeKey);
        return true;
    }
    return mpKeyboard->PressWindowKey(keysym, text);
}

// The alert on top holds the input; a window no application shows keeps to its own alerts.
View* Window::HitTest(Point p) {
    if (IsHidden() || Alpha() < 0.01 || !IsUserInteractionEnabled()) return nullptr;
    View* modal = nullptr;
    if (mpApplication) {
        modal = mpApplication->TopAlert();
        // Other windows report no hit while an alert is up.
        if (modal && modal->GetWindow() != this) return nullptr;
    }
    for (auto it = Subviews().rbegin(); !modal && it != Subviews().rend(); ++it) {
        if (AlertView* alert = (*it)->AsAlertView(); alert && alert->IsVisible()) modal = alert;
    }
    if (modal) {
        View* hit = modal->HitTest(ConvertTo(p, modal));
        // A point outside the alert still lands on the alert itself, which keeps it modal.
        return hit ? hit : modal;
    }
    View* popup = ModalView();
    if (!popup) return View::HitTest(p);
    if (!PointInside(p)) return nullptr;
    View* hit = popup->HitTest(ConvertTo(p, popup));
    // A miss goes to the sink and not to the window, because WindowUnder treats a hit on the
    // window itself as empty space and would search the windows below.
    return hit ? hit : mpModalSink.get();
}

namespace {

// The last shown modal view of the tree in drawing order: the front-most one.
void FindModal(View& view, View*& found) {
    if (view.IsHidden() || view.Alpha() < 0.01) return;
    // Parents are visited before children and later siblings overwrite earlier ones, so a modal
    // view nested in another wins.
    if (view.IsModal()) found = &view;
    for (const auto& child : view.Subviews()) FindModal(*child, found);
}

}  // namespace

View* Window::ModalView() const {
    View* found = nullptr;
    for (const auto& child : Subviews()) FindModal(*child, found);
    return found;
}

bool Application::CanOpenUrl(const std::string& url) const {
    const size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    const std::string scheme = Lower(url.substr(0, colon));
    if (scheme == "http" || scheme == "https" || scheme == "mailto") return true;
    if (mInstalled.count(scheme)) return true;
    for (const auto& type : mFoundation.MainBundle().ObjectForInfoDictionaryKey("CFBundleURLTypes").GetArray()) {
        for (const auto& bundleScheme : type["CFBundleURLSchemes"].GetArray()) {
            if (Lower(bundleScheme.String()) == scheme) return true;
        }
    }
    return false;
}

bool Application::OpenUrl(const std::string& url) {
    if (!CanOpenUrl(url)) return false;
    // Recorded before the opener runs, so OpenedUrls also lists URLs it refused. The test of
    // mOpener below avoids calling an empty function, which would throw.
    mOpened.push_back(url);
    return mOpener && mOpener(url);
}

void Application::OpenUrlsOnDesktop() {
    mpDesktop = std::make_unique<DesktopOpener>(mFoundation.Loop());
    mOpener = [this](const std::string& url) { return mpDesktop->Open(url); };
}

void Application::RegisterForRemoteNotificationTypes(uint32_t types) {
    // The qualified name reaches the free function; unqualified, the method would call itself
    // forever.
    QZ::Platform::RegisterForRemoteNotificationTypes(types);
}

void Application::DidReceiveMemoryWarning() { mFoundation.Notifications().Post(kMemoryWarningNotification, this); }

}  // namespace QZ::Platform::UI
