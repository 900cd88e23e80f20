/*
 * Turns three platform messages into calls on the registered listeners. Init subscribes the
 * handler; HandleMessage then builds a record from the message and, for pushes and URLs, from the
 * head of a queue, and Deliver passes it to the listeners. The queues are reached through virtual
 * methods, which NotificationIos forwards to the application delegate. Init has to come before
 * AddListener, because it sets up the listener list.
 */
#include "framework/notification/Notification.h"

#include <charconv>
#include <cstring>

#include "framework/app/AppDelegate.h"
#include "framework/app/ModuleRegistry.h"
#include "platform/shell/RemoteNotifications.h"

namespace QZMCore {

namespace {

using QZ::Flare::INotificationListener;
using QZ::Flare::NotificationData;

// Init and Shutdown both walk this list, so they stay matched. A new id also needs a case in
// HandleMessage.
constexpr uint32_t kHandledMessages[] = {kMsgPushNotification, kMsgPushRegistration, kMsgUrlOpened};

IModuleInstance* CreateNotification(ICoreAllocator* allocator, ISystem*) {
    return QZ::Allocator::NewObject<NotificationIos>(allocator, NotificationIos::kAllocationName);
}

// The property's pointer-sized value; 0 when it holds no number.
uintptr_t AddressProperty(ISystem* system, const char* key) {
    // Read as decimal. When the text does not start with a number, or the number is too large,
    // from_chars leaves the value at 0.
    const char* text = system->GetPropertyString(key);
    uintptr_t value = 0;
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

}  // namespace

bool Notification::Init(ISystem* system, const ModuleInfo* info, ICoreAllocator* allocator) {
    // The base class goes first, since the allocator and dispatcher members are used right after
    // it.
    ModuleBase::Init(system, info, allocator);
    mListeners.Init(mpAllocator);
    if (mpDispatcher) {
        for (uint32_t id : kHandledMessages) mpDispatcher->AddHandler(&mHandler, id, false, 0);
    }
    return true;
}

// The handler is a member of this module, so the dispatcher must let go of it before the module is
// destroyed.
void Notification::Shutdown() {
    if (mpDispatcher) {
        for (uint32_t id : kHandledMessages) mpDispatcher->RemoveHandler(&mHandler, id, QZ::Messaging::kAnyPriority);
    }
    ModuleBase::Shutdown();
}

void Notification::AddListener(INotificationListener* listener) {
    // A listener held twice would get every event twice.
    if (!listener || mListeners.Contains(listener)) return;
    mListeners.Add(listener);
    // The launch properties are only read here, not cleared, so each listener added later gets the
    // launch notification too.
    if (!mpSystem || mpSystem->GetPropertyInt("sys.os.pushNotificationCount") < 1) return;
    NotificationData record;
    record.mText = mpSystem->GetPropertyString("sys.os.pushNotificationData");
    record.mpPlatformData =
        reinterpret_cast<const void*>(AddressProperty(mpSystem, "sys.os.pushNotificationRawDataPointer"));
    // Called from inside AddListener and for the new listener alone, so a listener must be ready
    // for events before it is added.
    listener->OnLaunchNotification(this, &record);
}

// The copies are shallow: mpPlatformData points to the same object for all listeners.
void Notification::Deliver(const NotificationData& record, Operation operation) {
    mListeners.ForEach([&](INotificationListener* listener) {
        const NotificationData copy = record;
        (listener->*operation)(this, &copy);
    });
}

bool Notification::HandleMessage(uint32_t id, QZ::Messaging::IMessage* message) {
    // The cast is unchecked, so whoever posts one of the handled ids must send an EventMessage or
    // null.
    const auto* event = static_cast<const EventMessage*>(message);
    NotificationData record;
    // A URL event leaves mText empty; its URL travels in mpPlatformData.
    if (event && event->GetText() && id != kMsgUrlOpened) record.mText = event->GetText();
    // The queued payload is read before any listener runs, and dropped after all of them.
    std::string queued;
    switch (id) {
        case kMsgPushNotification: {
            const bool have = GetHeadPushNotificationData(queued);
            record.mpPlatformData = have ? &queued : nullptr;
            Deliver(record, &INotificationListener::OnPushNotification);
            // Popped only if a payload was read; otherwise one queued during delivery could be
            // dropped before a listener saw it.
            if (have) PopPushNotificationData();
            break;
        }
        // Nothing is queued for this event: the code and the address of the platform data come in
        // the message, so that data must still exist when the message is handled.
        case kMsgPushRegistration:
            if (event) {
                record.mCode = static_cast<int32_t>(event->GetArgument2());
                record.mpPlatformData = reinterpret_cast<const void*>(event->GetPayload<uintptr_t>(0));
            }
            Deliver(record, &INotificationListener::OnDeviceToken);
            break;
        case kMsgUrlOpened: {
            const bool have = GetHeadOpenUrlData(queued);
            record.mpPlatformData = have ? &queued : nullptr;
            Deliver(record, &INotificationListener::OnOpenUrl);
            if (have) PopOpenUrlData();
            break;
        }
        default: break;
    }
    return true;
}

// Each bit is translated separately, so the module's values need not equal the platform's. Types 5
// asks for alert and sound; unknown bits are dropped.
void NotificationIos::RegisterForRemoteNotifications(uint32_t types) {
    uint32_t platformTypes = 0;
    if (types & QZ::Flare::kNotificationTypeAlert) platformTypes |= QZ::Platform::kRemoteNotificationTypeAlert;
    if (types & QZ::Flare::kNotificationTypeBadge) platformTypes |= QZ::Platform::kRemoteNotificationTypeBadge;
    if (types & QZ::Flare::kNotificationTypeSound) platformTypes |= QZ::Platform::kRemoteNotificationTypeSound;
    QZ::Platform::RegisterForRemoteNotificationTypes(platformTypes);
}

void NotificationIos::UnregisterForRemoteNotifications() { QZ::Platform::UnregisterForRemoteNotifications(); }

// Without an application delegate this answers as for an empty queue, so listeners get a null
// mpPlatformData and nothing is popped.
bool NotificationIos::GetHeadPushNotificationData(std::string& payload) {
    AppDelegate* delegate = AppDelegate::Shared();
    return delegate && delegate->GetHeadPushNotificationData(payload);
}

void NotificationIos::PopPushNotificationData() {
    if (AppDelegate* delegate = AppDelegate::Shared()) delegate->PopPushNotificationData();
}

bool NotificationIos::GetHeadOpenUrlData(std::string& url) {
    AppDelegate* delegate = AppDelegate::Shared();
    return delegate && delegate->GetHeadOpenUrlData(url);
}

void NotificationIos::PopOpenUrlData() {
    if (AppDelegate* delegate = AppDelegate::Shared()) delegate->PopOpenUrlData();
}

// Only hands the registry a factory function; no module is created here.
void RegisterNotificationModule() {
    ModuleRegistry::Register(kNotificationModuleKey,
                             ModuleRegistryEntry(&CreateNotification, kNotificationModuleId, kNotificationModuleKey,
                                                 kNotificationModuleDescription, 0));
}

}  // namespace QZMCore
