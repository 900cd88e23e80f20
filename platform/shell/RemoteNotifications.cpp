/*
 * Keeps the application's delegate and the last requested types in globals, and answers each
 * registration with a failure posted to the main run loop. If no delegate is set when the post
 * runs, the answer is dropped.
 */
#include "platform/shell/RemoteNotifications.h"

#include "platform/foundation/runloop/RunLoop.h"

namespace QZ::Platform {

namespace {

IRemoteNotificationDelegate* gDelegate = nullptr;
uint32_t gRequestedTypes = 0;

}  // namespace

void SetRemoteNotificationDelegate(IRemoteNotificationDelegate* delegate) { gDelegate = delegate; }

IRemoteNotificationDelegate* GetRemoteNotificationDelegate() { return gDelegate; }

void RegisterForRemoteNotificationTypes(uint32_t types) {
    gRequestedTypes = types;
    // The delegate is read when the answer is given: it may have gone meanwhile.
    RunLoop::Main().Post([] {
        if (gDelegate)
            gDelegate->DidFailToRegisterForRemoteNotifications(kRemoteNotificationsUnsupported,
                                                               kRemoteNotificationsUnsupportedText);
    });
}

// Clears only the types; a failure answer already queued is still delivered.
void UnregisterForRemoteNotifications() { gRequestedTypes = 0; }

uint32_t GetRequestedRemoteNotificationTypes() { return gRequestedTypes; }

}  // namespace QZ::Platform
