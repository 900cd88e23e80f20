#pragma once
// The application object of the view layer, and image views. The application keeps the windows
// and the key window, the status bar, the icon badge, the URLs it was asked to open and the
// schemes it can open, forwards push registration to platform/shell, and tells view controllers
// of memory warnings through the Foundation notification center. One per program; tests make
// fresh ones.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/FoundationContext.h"
#include "platform/uikit/DesktopOpener.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/TextMetrics.h"
#include "platform/uikit/View.h"

namespace QZ::Platform::UI {

class ImageView : public View {
public:
    ImageView() { SetUserInteractionEnabled(false); }
    explicit ImageView(const Rect& frame) : View(frame) { SetUserInteractionEnabled(false); }
    const char* ClassName() const override { return "ImageView"; }
    const std::shared_ptr<Image>& GetImage() const { return mImage; }
    void SetImage(std::shared_ptr<Image> image) { mImage = std::move(image); }
    // The image's name in the bundle, when it came from one (for dumps).
    void SetImageName(std::string name) { mImageName = std::move(name); }
    const std::string& ImageName() const { return mImageName; }
    void DescribeProperties(std::string& out) const override;

private:
    std::shared_ptr<Image> mImage;
    std::string mImageName;
};

class Application {
public:
    static constexpr const char* kMemoryWarningNotification = "UIApplicationDidReceiveMemoryWarningNotification";

    explicit Application(Foundation::FoundationContext& foundation);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    Foundation::FoundationContext& Foundation() { return mFoundation; }
    TextMetrics& Text() { return mText; }

    // A bundle image ("name" or "name.png"), or null.
    std::shared_ptr<Image> ImageNamed(const std::string& name) const;

    // The keyboard of text entry, which the windows it shows hand to their tapped fields.
    Keyboard& GetKeyboard() { return *mpKeyboard; }
    void MakeKeyAndVisible(const std::shared_ptr<Window>& window);
    Window* KeyWindow() const { return mKeyWindow; }
    const std::vector<std::shared_ptr<Window>>& Windows() const { return mWindows; }
    // The windows not hidden, from the lowest level up; those of one level in the order they were
    // first shown. They are drawn in that order and hit from the top down.
    std::vector<Window*> VisibleWindows() const;
    void RemoveWindow(Window* window);

    // Alerts, latest on top: an alert shown on a window of the application (or on a window before
    // the application showed it) is up until it is dismissed, while its window is shown. The top
    // one takes every touch and key (below), and all are drawn over the windows.
    void AlertShown(AlertView& alert);
    AlertView* TopAlert() const;
    // Those up, the first shown first.
    std::vector<const View*> VisibleAlerts() const;

    // The window's pointer, in the windows' common coordinates (the screen's). While an alert is
    // up the press is the top alert's wherever it lands; otherwise it goes to the topmost window
    // with a view under it other than the window itself and `passThrough` (those leave it to the
    // game). The moves and the release follow the press into its window. False when nothing
    // here took the event.
    bool PointerDown(Point point, const View* passThrough = nullptr);
    bool PointerMoved(Point point);
    bool PointerUp(Point point);
    // Over a view of a window, a scroll view under the pointer scrolls; an alert takes the turn.
    bool PointerWheel(Point point, double dy, const View* passThrough = nullptr);
    // A key of the window: while an alert is up, Return presses its default button, Escape its
    // cancel button (or its only one) and the other keys are dropped; else the keyboard's
    // (Keyboard::PressWindowKey).
    bool PressKey(uint32_t keysym, const std::string& text);

    bool IsStatusBarHidden() const { return mbStatusBarHidden; }
    void SetStatusBarHidden(bool hidden) { mbStatusBarHidden = hidden; }
    int IconBadgeNumber() const { return mBadge; }
    void SetIconBadgeNumber(int badge) { mBadge = badge < 0 ? 0 : badge; }

    // http, https and mailto (the framework's rule), the schemes of the bundle's
    // "CFBundleURLTypes", and those installed (a test's "installed game").
    bool CanOpenUrl(const std::string& url) const;
    void InstallScheme(const std::string& scheme) { mInstalled.insert(Lower(scheme)); }
    // Records the URL and hands it to the opener; false when it cannot be opened, the opener
    // refuses it or there is none (nothing opened it).
    bool OpenUrl(const std::string& url);
    void SetUrlOpener(std::function<bool(const std::string&)> opener) { mOpener = std::move(opener); }
    // The program's opener: web pages and mail addresses go to the desktop's (DesktopOpener),
    // every other scheme is refused.
    void OpenUrlsOnDesktop();
    const std::vector<std::string>& OpenedUrls() const { return mOpened; }

    void RegisterForRemoteNotificationTypes(uint32_t types);
    void DidReceiveMemoryWarning();

private:
    static std::string Lower(std::string text);
    bool Shows(const Window* window) const;
    bool IsUp(const AlertView& alert) const;
    bool CutByAlert(const Window& window) const;
    Window* WindowUnder(Point point, const View* passThrough, Point& local) const;

    Foundation::FoundationContext& mFoundation;
    TextMetrics mText;
    std::unique_ptr<Keyboard> mpKeyboard;
    std::vector<std::shared_ptr<Window>> mWindows;
    Window* mKeyWindow = nullptr;
    bool mbStatusBarHidden = false;
    int mBadge = 0;
    std::set<std::string> mInstalled;
    std::vector<std::string> mOpened;
    std::function<bool(const std::string&)> mOpener;
    std::unique_ptr<DesktopOpener> mpDesktop;
    std::vector<std::weak_ptr<AlertView>> mAlerts;  // in the order shown
    // The window the pointer's touch runs in, from the press to the release.
    std::weak_ptr<Window> mPointerWindow;
};

}  // namespace QZ::Platform::UI
