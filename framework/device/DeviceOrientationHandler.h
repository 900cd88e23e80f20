#pragma once
// Follows the device's physical orientation and tells listeners when it changes. The platform's
// notifications arrive as raw message 12; each change is sent as message 0x10C and then given to
// every listener. The handler listens only while the application is active: the life cycle's
// inactive message pauses it and its active message resumes it, announcing a change made
// meanwhile. Main thread only.

#include <cstdint>

#include "framework/app/ListenerVector.h"
#include "framework/app/MessageServer.h"
#include "framework/device/PlatformOrientation.h"

namespace QZMCore {

class ISystem;
class IDevice;

// Device orientations: one bit per position, 0 for none. Not the display's orientation values.
enum DeviceOrientation : int32_t {
    kDeviceOrientationNone = 0,
    kDeviceOrientationPortrait = 1,
    kDeviceOrientationLandscapeRight = 2,
    kDeviceOrientationPortraitUpsideDown = 4,
    kDeviceOrientationLandscapeLeft = 8,
    kDeviceOrientationFaceUp = 16,
    kDeviceOrientationFaceDown = 32,
};

class IDeviceOrientationListener {
public:
    virtual ~IDeviceOrientationListener() = default;
    virtual void OnDeviceOrientationChanged(IDevice* owner, int32_t orientation) = 0;
};

class DeviceOrientationHandler : public QZ::Messaging::IHandler {
public:
    DeviceOrientationHandler() = default;
    ~DeviceOrientationHandler() override = default;
    DeviceOrientationHandler(const DeviceOrientationHandler&) = delete;
    DeviceOrientationHandler& operator=(const DeviceOrientationHandler&) = delete;

    // 0x40106 pauses, 0x20106 resumes, 12 carries a platform orientation. Always true.
    bool HandleMessage(uint32_t id, QZ::Messaging::IMessage* message) override;
    // Registers for 12, 0x40106 and 0x20106, and resumes at once when the life cycle is active.
    virtual void Init(ISystem* system, ICoreAllocator* allocator, IDevice* owner);
    // Removes the registrations and stops the platform notifications.
    virtual void Shutdown();
    virtual void AddListener(IDeviceOrientationListener* listener) { mListeners.Add(listener); }
    virtual void RemoveListener(IDeviceOrientationListener* listener) { mListeners.Remove(listener); }
    virtual bool IsEnabled() const { return mbEnabled; }
    virtual void SetEnabled(bool enabled) { mbEnabled = enabled; }
    virtual void OnNativeOrientation(int32_t native);
    virtual void Pause();
    virtual void Resume();
    virtual int32_t MapNativeOrientation(int32_t native) = 0;
    // The device orientation of the platform's present orientation.
    virtual int32_t GetCurrentOrientation() = 0;

    // The orientation last announced (or taken at a resume).
    int32_t GetOrientation() const { return mCurrent; }

protected:
    // The one place where the orientation changes: nothing while disabled or unchanged.
    void Change(int32_t orientation);

    bool mbEnabled = false;
    int32_t mCurrent = kDeviceOrientationNone;
    int32_t mSaved = kDeviceOrientationNone;  // the orientation when paused
    ListenerVector<IDeviceOrientationListener> mListeners;
    ICoreAllocator* mpAllocator = nullptr;
    QZ::Messaging::Server* mpDispatcher = nullptr;
    IDevice* mpOwner = nullptr;
};

// Turns the platform's orientation notifications into posted messages 12.
class DeviceOrientationHandlerIosDelegate : public Platform::IDeviceOrientationObserver {
public:
    DeviceOrientationHandlerIosDelegate() = default;
    ~DeviceOrientationHandlerIosDelegate() override { Platform::RemoveDeviceOrientationObserver(this); }
    DeviceOrientationHandlerIosDelegate(const DeviceOrientationHandlerIosDelegate&) = delete;
    DeviceOrientationHandlerIosDelegate& operator=(const DeviceOrientationHandlerIosDelegate&) = delete;

    // Starts or stops the platform's notifications and this delegate's observation of them.
    void SetEnabled(bool enabled);
    int32_t GetIosDeviceOrientation() const { return Platform::GetDeviceOrientation(); }
    // Posts message 12 with the present platform orientation; nothing when no record can be had.
    void OnDeviceOrientationDidChange() override;

    ICoreAllocator* mAllocator = nullptr;
    QZ::Messaging::Server* mDispatcher = nullptr;
};

class DeviceOrientationHandlerIos : public DeviceOrientationHandler {
public:
    void Init(ISystem* system, ICoreAllocator* allocator, IDevice* owner) override;
    void SetEnabled(bool enabled) override;
    int32_t MapNativeOrientation(int32_t native) override;
    int32_t GetCurrentOrientation() override { return MapNativeOrientation(mDelegate.GetIosDeviceOrientation()); }

private:
    DeviceOrientationHandlerIosDelegate mDelegate;
};

}  // namespace QZMCore
