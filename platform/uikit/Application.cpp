#include "platform/uikit/Application.h"

#include <algorithm>

#include "platform/shell/RemoteNotifications.h"
#include "platform/uikit/TextInput.h"

namespace QZ::Platform::UI {

void ImageView::DescribeProperties(std::string& out) const {
    View::DescribeProperties(out);
    if (!mImageName.empty()) out += " image=" + mImageName;
    else if (mImage) out += " image=" + std::to_string(mImage->Width()) + "x" + std::to_string(mImage->Height());
}

Application::Application(Foundation::FoundationContext& foundation)
    : mFoundation(foundation), mpKeyboard(std::make_unique<Keyboard>(foundation.Notifications())) {}

Application::~Application() {
    // Windows kept elsewhere no longer hand out the keyboard.
    for (const auto& window : mWindows) window->SetKeyboard(nullptr);
}

std::string Application::Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::shared_ptr<Image> Application::ImageNamed(const std::string& name) const {
    const bool hasType = name.size() > 4 && (name.ends_with(".png") || name.ends_with(".jpg"));
    auto data = hasType ? mFoundation.MainBundle().LoadData(name) : mFoundation.MainBundle().LoadData(name, "png");
    if (!data.Ok()) return nullptr;
    return Image::FromData(data.value);
}

void Application::MakeKeyAndVisible(const std::shared_ptr<Window>& window) {
    if (!window) return;
    if (std::find(mWindows.begin(), mWindows.end(), window) == mWindows.end()) mWindows.push_back(window);
    window->SetHidden(false);
    window->SetKeyboard(mpKeyboard.get());
    mKeyWindow = window.get();
}

std::vector<Window*> Application::VisibleWindows() const {
    std::vector<Window*> shown;
    for (const auto& window : mWindows) {
        if (!window->IsHidden()) shown.push_back(window.get());
    }
    std::stable_sort(shown.begin(), shown.end(),
                     [](const Window* a, const Window* b) { return a->WindowLevel() < b->WindowLevel(); });
    return shown;
}

void Application::RemoveWindow(Window* window) {
    std::erase_if(mWindows, [window](const auto& w) { return w.get() == window; });
    if (mKeyWindow == window) mKeyWindow = mWindows.empty() ? nullptr : mWindows.back().get();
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
    mOpened.push_back(url);
    return mOpener && mOpener(url);
}

void Application::OpenUrlsOnDesktop() {
    mpDesktop = std::make_unique<DesktopOpener>(mFoundation.Loop());
    mOpener = [this](const std::string& url) { return mpDesktop->Open(url); };
}

void Application::RegisterForRemoteNotificationTypes(uint32_t types) {
    QZ::Platform::RegisterForRemoteNotificationTypes(types);
}

void Application::DidReceiveMemoryWarning() { mFoundation.Notifications().Post(kMemoryWarningNotification, this); }

}  // namespace QZ::Platform::UI
