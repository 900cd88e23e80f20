#pragma once
// The platform's push service as the application sees it: registering for remote notifications
// answers later, on the main run loop, through the application's delegate. Linux has no push
// service, so every registration ends in the failure answer. Main thread only.

#include <cstddef>
#include <cstdint>

namespace QZ::Platform {

// The platform's notification types (bits).
inline constexpr uint32_t kRemoteNotificationTypeBadge = 1;
inline constexpr uint32_t kRemoteNotificationTypeSound = 2;
inline constexpr uint32_t kRemoteNotificationTypeAlert = 4;

// The failure answered when no push service is there.
inline constexpr int32_t kRemoteNotificationsUnsupported = 3010;
inline constexpr char kRemoteNotificationsUnsupportedText[] = "remote notifications are not supported on this system";

class IRemoteNotificationDelegate {
public:
    virtual ~IRemoteNotificationDelegate() = default;
    virtual void DidRegisterForRemoteNotifications(const uint8_t* token, size_t length) = 0;
    virtual void DidFailToRegisterForRemoteNotifications(int32_t code, const char* description) = 0;
};

// The application's delegate (null: none); the answers go to the one set when they are given.
void SetRemoteNotificationDelegate(IRemoteNotificationDelegate* delegate);
IRemoteNotificationDelegate* GetRemoteNotificationDelegate();

// Answers at the start of the main run loop's next turn.
void RegisterForRemoteNotificationTypes(uint32_t types);
void UnregisterForRemoteNotifications();
// The types asked for by the last registration; 0 after unregistering.
uint32_t GetRequestedRemoteNotificationTypes();

}  // namespace QZ::Platform
