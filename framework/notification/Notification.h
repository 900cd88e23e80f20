#pragma once
// The push-notification module (id 1900): carries three kinds of platform events from the
// application delegate to the game: a remote notification received while running, the result of
// the registration for remote notifications, and a URL the application was asked to open. The
// delegate queues the payloads and posts raw messages; the module, on the main thread, hands every
// listener a record of the event, then drops the payload from the delegate's queue.

#include <cstdint>
#include <string>

#include "core/runtime/Allocator.h"
#include "framework/app/HandlerPart.h"
#include "framework/app/ListenerVector.h"
#include "framework/app/MessageServer.h"
#include "framework/app/ModuleBase.h"

namespace QZ::Flare {

class INotification;

// One event. Valid only during the listener call that receives it.
struct NotificationData {
    using Text = std::basic_string<char, std::char_traits<char>, QZ::Allocator::CoreStdAllocator<char>>;

    int32_t mCode = 0;
    Text mText;
    // The platform's object: for a remote notification and an opened URL, the queued text (a
    // `const std::string*`); for a registered device token, the token's bytes (a
    // `const std::vector<uint8_t>*`); null after a failed registration.
    const void* mpPlatformData = nullptr;
};

class INotificationListener {
public:
    virtual ~INotificationListener() = default;
    virtual void OnPushNotification(INotification* notification, const NotificationData* data) = 0;
    virtual void OnLaunchNotification(INotification* notification, const NotificationData* data) = 0;
    // Code 0 and the token as upper-case hexadecimal, or the failure's code and description.
    virtual void OnDeviceToken(INotification* notification, const NotificationData* data) = 0;
    virtual void OnOpenUrl(INotification* notification, const NotificationData* data) = 0;
};

// Notification types: 1 alert, 2 badge, 4 sound.
inline constexpr uint32_t kNotificationTypeAlert = 1;
inline constexpr uint32_t kNotificationTypeBadge = 2;
inline constexpr uint32_t kNotificationTypeSound = 4;

class INotification : public QZMCore::IModule {
public:
    // The answer comes later, as a device-token event.
    virtual void RegisterForRemoteNotifications(uint32_t types) = 0;
    virtual void UnregisterForRemoteNotifications() = 0;
    // Null and present listeners are ignored.
    virtual void AddListener(INotificationListener* listener) = 0;
    // Takes effect at once: a walk in progress skips it.
    virtual void RemoveListener(INotificationListener* listener) = 0;
};

}  // namespace QZ::Flare

namespace QZMCore {

inline constexpr int32_t kNotificationModuleId = 1900;
inline constexpr char kNotificationModuleKey[] = "Notification";
inline constexpr char kNotificationModuleDescription[] = "push notification manager";

// The platform-independent module, whose platform operations do nothing and whose queues are
// always empty.
class Notification : public ModuleBase<QZ::Flare::INotification> {
public:
    Notification() = default;
    ~Notification() override = default;

    // Registers for the messages 11, 0x2000B and 0x4000B.
    bool Init(ISystem* system, const ModuleInfo* info, ICoreAllocator* allocator) override;
    void Shutdown() override;

    void RegisterForRemoteNotifications(uint32_t) override {}
    void UnregisterForRemoteNotifications() override {}
    // The oldest queued payload; false when the queue is empty.
    virtual bool GetHeadPushNotificationData(std::string&) { return false; }
    virtual void PopPushNotificationData() {}
    virtual bool GetHeadOpenUrlData(std::string&) { return false; }
    virtual void PopOpenUrlData() {}
    // Always true.
    virtual bool HandleMessage(uint32_t id, QZ::Messaging::IMessage* message);
    // A listener added while the system holds a launch notification receives it at once.
    void AddListener(QZ::Flare::INotificationListener* listener) override;
    void RemoveListener(QZ::Flare::INotificationListener* listener) override { mListeners.Remove(listener); }

private:
    using Operation = void (QZ::Flare::INotificationListener::*)(QZ::Flare::INotification*,
                                                                  const QZ::Flare::NotificationData*);

    // Every listener gets its own copy of the record.
    void Deliver(const QZ::Flare::NotificationData& record, Operation operation);

    HandlerPart<Notification> mHandler{this};
    ListenerVector<QZ::Flare::INotificationListener> mListeners;
};

// Over the application delegate's queues and the platform's push service.
class NotificationIos : public Notification {
public:
    static constexpr const char* kAllocationName = "QZMCore::NotificationIos";

    void RegisterForRemoteNotifications(uint32_t types) override;
    void UnregisterForRemoteNotifications() override;
    bool GetHeadPushNotificationData(std::string& payload) override;
    void PopPushNotificationData() override;
    bool GetHeadOpenUrlData(std::string& url) override;
    void PopOpenUrlData() override;
};

// Registers "Notification" (id 1900, created on first use).
void RegisterNotificationModule();

}  // namespace QZMCore
