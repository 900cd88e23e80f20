/*
 * Carries an orientation change from the platform to the listeners in two steps. The delegate,
 * told of a change, posts the platform's number as a message; when that is delivered,
 * HandleMessage has it mapped and Change records and announces the result. Pausing and resuming
 * switch both the platform's notifications and the flag that Change tests. Resume doesn't wait for
 * a message but reads the platform directly, which is how a turn made during the pause is noticed.
 */
#include "framework/device/DeviceOrientationHandler.h"

#include "framework/app/ISystem.h"
#include "framework/app/LifeCycle.h"

namespace QZMCore {

namespace {

// Init and Shutdown both walk this list, so each registration has its removal.
constexpr uint32_t kHandledMessages[] = {kMsgDeviceOrientationChanged, kMsgDeactivated, kMsgActivated};

}  // namespace

bool DeviceOrientationHandler::HandleMessage(uint32_t id, QZ::Messaging::IMessage* message) {
    switch (id) {
        case kMsgDeactivated: Pause(); break;
        case kMsgActivated: Resume(); break;
        case kMsgDeviceOrientationChanged:
            if (message) OnNativeOrientation(static_cast<EventMessage*>(message)->GetPayload<int32_t>(0));
            break;
        default: break;
    }
    return true;
}

void DeviceOrientationHandler::Init(ISystem* system, ICoreAllocator* allocator, IDevice* owner) {
    mpAllocator = allocator;
    mpDispatcher = system ? system->GetDispatcher() : nullptr;
    mpOwner = owner;
    mListeners.Init(allocator);
    if (mpDispatcher) {
        for (uint32_t id : kHandledMessages) mpDispatcher->AddHandler(this, id, false, 0);
    }
    // The activation message may have gone by before the handler registered, so an active life
    // cycle is acted on here. Otherwise the handler stays disabled until the message comes.
    LifeCycle* lifeCycle = system ? system->GetLifeCycle() : nullptr;
    if (lifeCycle && lifeCycle->GetState() == LifeCycle::kStateActive) Resume();
}

void DeviceOrientationHandler::Shutdown() {
    if (mpDispatcher) {
        for (uint32_t id : kHandledMessages) mpDispatcher->RemoveHandler(this, id, QZ::Messaging::kAnyPriority);
    }
    // The call is virtual: in the iOS handler it also removes the delegate from the platform's
    // observers.
    SetEnabled(false);
}

void DeviceOrientationHandler::OnNativeOrientation(int32_t native) { Change(MapNativeOrientation(native)); }

void DeviceOrientationHandler::Pause() {
    // Resume compares with this value. Paused at portrait (1) and resumed at landscape right (2),
    // the handler announces 2; resumed at 1, it stays silent.
    mSaved = mCurrent;
    SetEnabled(false);
}

void DeviceOrientationHandler::Resume() {
    // Enabling has to come first: the platform reports unknown while its notifications are off,
    // and Change ignores calls while the handler is disabled.
    SetEnabled(true);
    const int32_t orientation = GetCurrentOrientation();
    if (orientation != mSaved) Change(orientation);
}

void DeviceOrientationHandler::Change(int32_t orientation) {
    if (!mbEnabled || orientation == mCurrent) return;
    // Stored before anyone is told, so a listener that calls GetOrientation already gets the new
    // value.
    mCurrent = orientation;
    // Sent, not posted: a record without an allocator stays the handler's to destroy.
    EventMessage record;
    record.SetPayload<int32_t>(0, orientation);
    if (mpDispatcher) mpDispatcher->MessageSend(kMsgOrientationChanged, &record);
    mListeners.ForEach([&](IDeviceOrientationListener* listener) {
        listener->OnDeviceOrientationChanged(mpOwner, orientation);
    });
}

void DeviceOrientationHandlerIosDelegate::SetEnabled(bool enabled) {
    if (enabled) {
        if (!Platform::IsGeneratingDeviceOrientationNotifications())
            Platform::BeginGeneratingDeviceOrientationNotifications();
        Platform::AddDeviceOrientationObserver(this);
    } else {
        Platform::RemoveDeviceOrientationObserver(this);
        if (Platform::IsGeneratingDeviceOrientationNotifications())
            Platform::EndGeneratingDeviceOrientationNotifications();
    }
}

void DeviceOrientationHandlerIosDelegate::OnDeviceOrientationDidChange() {
    if (!mAllocator || !mDispatcher) return;
    // A posted message outlives this call, so it is allocated, unlike the stack record that Change
    // sends.
    EventMessage* message = EventMessage::Create(mAllocator, nullptr);
    if (!message) return;
    message->SetPayload<int32_t>(0, GetIosDeviceOrientation());
    mDispatcher->MessagePost(kMsgDeviceOrientationChanged, message, 0, nullptr);
}

void DeviceOrientationHandlerIos::Init(ISystem* system, ICoreAllocator* allocator, IDevice* owner) {
    // The delegate is filled in before the base Init, which may resume at once and so start the
    // notifications.
    mDelegate.mAllocator = allocator;
    mDelegate.mDispatcher = system ? system->GetDispatcher() : nullptr;
    DeviceOrientationHandler::Init(system, allocator, owner);
}

void DeviceOrientationHandlerIos::SetEnabled(bool enabled) {
    mDelegate.SetEnabled(enabled);
    DeviceOrientationHandler::SetEnabled(enabled);
}

// The two numberings differ, so a cast won't do: native 4 is landscape right, which is 2 here,
// while native 2 is upside down, which is 4 here. Numbers outside the list become none.
int32_t DeviceOrientationHandlerIos::MapNativeOrientation(int32_t native) {
    switch (native) {
        case Platform::kNativePortrait: return kDeviceOrientationPortrait;
        case Platform::kNativeLandscapeRight: return kDeviceOrientationLandscapeRight;
        case Platform::kNativePortraitUpsideDown: return kDeviceOrientationPortraitUpsideDown;
        case Platform::kNativeLandscapeLeft: return kDeviceOrientationLandscapeLeft;
        case Platform::kNativeFaceUp: return kDeviceOrientationFaceUp;
        case Platform::kNativeFaceDown: return kDeviceOrientationFaceDown;
        default: return kDeviceOrientationNone;
    }
}

}  // namespace QZMCore
