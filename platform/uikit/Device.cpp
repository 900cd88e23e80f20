/*
 * Screen measurements are fetched again on each call, so they follow a changed window, while the
 * device's facts are read once in the constructor and copied into strings for the getters.
 */
#include "platform/uikit/Device.h"

#include "platform/shell/DeviceFacts.h"
#include "platform/shell/Screen.h"

namespace QZ::Platform::UI {

Rect Screen::Bounds() {
    const ScreenBounds bounds = GetMainScreenBounds();
    return Rect::Make(0, 0, bounds.mWidth, bounds.mHeight);
}

double Screen::Scale() { return GetMainScreenScale(); }

Rect Screen::ApplicationFrame(bool statusBarHidden) {
    Rect frame = Bounds();
    if (!statusBarHidden) {
        // Shifting the top and shortening by the same amount keeps the bottom edge in place: a
        // 480-point-high screen gives y 20 and height 460.
        frame.origin.y = 20;
        frame.size.height -= 20;
    }
    return frame;
}

Device::Device(const std::string& documentsFolder) {
    QZMCore::DeviceFacts facts;
    std::string folder = documentsFolder;
    if (folder.empty() || folder.back() != '/') folder += '/';
    QZMCore::ReadDeviceFacts(facts, folder.c_str());
    mModel = facts.mModel.Get();
    mName = facts.mDeviceName.Get();
    mSystemName = facts.mSystemName.Get();
    mSystemVersion = facts.mSystemVersion.Get();
    mUniqueId = facts.mUniqueId.Get();
}

}  // namespace QZ::Platform::UI
