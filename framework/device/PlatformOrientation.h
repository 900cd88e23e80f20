#pragma once
// The platform's device-orientation notifications, as the orientation handler's delegate uses
// them: a present orientation in the platform's numbering, a switch that turns the notifications
// on and off, and the observers told of each change. Linux has no orientation sensor: the
// orientation stays unknown unless the host (a window layer, a test) reports one. Main thread
// only.

#include <cstdint>

namespace QZMCore::Platform {

// The platform's device orientation numbers.
enum NativeOrientation : int32_t {
    kNativeUnknown = 0,
    kNativePortrait = 1,
    kNativePortraitUpsideDown = 2,
    kNativeLandscapeLeft = 3,
    kNativeLandscapeRight = 4,
    kNativeFaceUp = 5,
    kNativeFaceDown = 6,
};

class IDeviceOrientationObserver {
public:
    virtual ~IDeviceOrientationObserver() = default;
    virtual void OnDeviceOrientationDidChange() = 0;
};

void BeginGeneratingDeviceOrientationNotifications();
void EndGeneratingDeviceOrientationNotifications();
bool IsGeneratingDeviceOrientationNotifications();

// The present orientation; unknown while notifications are off.
int32_t GetDeviceOrientation();
// The host reports the device's orientation. While notifications are on, a change is told to
// every observer.
void SetDeviceOrientation(int32_t native);

// An observer is added once; removing an absent one does nothing.
void AddDeviceOrientationObserver(IDeviceOrientationObserver* observer);
void RemoveDeviceOrientationObserver(IDeviceOrientationObserver* observer);

}  // namespace QZMCore::Platform
