/*
 * Drives the application from launch to termination as a state machine fed by dispatcher messages.
 * Init subscribes to the raw messages and sends the launch itself; HandleMessage maps an id to a
 * transition, and Announce tells dispatcher handlers first and listeners second. The volume
 * variant adds one more subscription and can swallow a deactivation. Shutdown must run before
 * Destroy, because the dispatcher holds uncounted pointers to this object.
 */
#include "framework/app/LifeCycle.h"

#include <strings.h>

#include "framework/app/ISystem.h"

namespace QZMCore {

namespace {

// Init and Shutdown both walk this list, which keeps registrations and removals paired. An id
// added here also needs a case in HandleMessage to have any effect.
constexpr uint32_t kRawMessages[] = {kMsgTerminate,         kMsgBecameActive,        kMsgWillResignActive,
                                     kMsgEnteredBackground, kMsgWillEnterForeground, kMsgLaunch};

bool WantsVolumeVariant(ISystem* system) {
    if (!system) return false;
    const char* name = system->GetPropertyString("sys.os.stdname");
    // Only the first 7 characters are compared, ignoring case, so "android-x" matches too. An
    // absent name reads as empty text and selects the plain class.
    return name && strncasecmp(name, "Android", 7) == 0 && system->GetPropertyInt("sys.os.apiLevel") >= 12;
}

}  // namespace

LifeCycle* LifeCycle::Create(ICoreAllocator* allocator, ISystem* system) {
    if (WantsVolumeVariant(system))
        return QZ::Allocator::NewObject<LifeCycleIgnoreVolumeMessage>(
            allocator, "QZMCore::LifeCycleIgnoreVolumeMessage");
    return QZ::Allocator::NewObject<LifeCycle>(allocator, "QZMCore::LifeCycle");
}

void LifeCycle::Destroy(ICoreAllocator* allocator, LifeCycle* lifeCycle) {
    QZ::Allocator::DeleteObject(allocator, lifeCycle);
}

void LifeCycle::Init(ISystem* system, ICoreAllocator* allocator) {
    mpSystem = system;
    mpAllocator = allocator;
    mpDispatcher = system ? system->GetDispatcher() : nullptr;
    // Listeners added before Init survive the change of allocator and so hear the launch below.
    mListeners.Init(allocator);
    if (!mpDispatcher) {
        HandleMessage(kMsgLaunch, nullptr);
        return;
    }
    // Registration has to precede the send, since the launch reaches HandleMessage through the
    // dispatcher, within MessageSend.
    for (uint32_t id : kRawMessages) mpDispatcher->AddHandler(this, id, false, 0);
    mpDispatcher->MessageSend(kMsgLaunch, nullptr);
}

void LifeCycle::Shutdown() {
    if (!mpDispatcher) return;
    for (uint32_t id : kRawMessages) mpDispatcher->RemoveHandler(this, id, QZ::Messaging::kAnyPriority);
}

bool LifeCycle::HandleMessage(uint32_t id, QZ::Messaging::IMessage*) {
    if (HasEnded()) return true;
    // Transitions arriving before the launch are dropped, not remembered. Once launched, a
    // repeated kMsgLaunch falls to the default case below.
    if (mState == kStateUninitialised) {
        if (id == kMsgLaunch) OnLaunch();
        return true;
    }
    switch (id) {
        case kMsgTerminate: OnTerminate(); break;
        case kMsgBecameActive: OnActivate(); break;
        case kMsgWillResignActive: OnDeactivate(); break;
        case kMsgEnteredBackground: OnEnterBackground(); break;
        case kMsgWillEnterForeground: OnEnterForeground(); break;
        default: break;
    }
    return true;
}

void LifeCycle::Announce(State state, uint32_t id, void (ILifeCycleListener::*operation)()) {
    // Stored first, so that callbacks asking GetState already see the new state.
    mState = state;
    if (mpDispatcher) mpDispatcher->MessageSend(id, nullptr);
    mListeners.ForEach([operation](ILifeCycleListener* listener) { (listener->*operation)(); });
}

// Each step reads the state again, so a listener that changes it during an announcement is
// respected.
void LifeCycle::OnLaunch() {
    if (mState != kStateLaunching) Announce(kStateLaunching, kMsgLaunching, &ILifeCycleListener::OnLaunch);
    // A listener that terminated the application is not overridden.
    if (HasEnded()) return;
    if (mState != kStateInactive) {
        Announce(kStateInactive, kMsgInForeground, &ILifeCycleListener::OnEnterForeground);
        if (mState == kStateActive || HasEnded()) return;
    }
    Announce(kStateActive, kMsgActivated, &ILifeCycleListener::OnActivate);
}

void LifeCycle::OnEnterForeground() {
    if (mState != kStateInactive && mState != kStateActive)
        Announce(kStateInactive, kMsgInForeground, &ILifeCycleListener::OnEnterForeground);
}

void LifeCycle::OnActivate() {
    if (mState != kStateActive) Announce(kStateActive, kMsgActivated, &ILifeCycleListener::OnActivate);
}

void LifeCycle::OnDeactivate() {
    if (mState != kStateBackground && mState != kStateInactive)
        Announce(kStateInactive, kMsgDeactivated, &ILifeCycleListener::OnDeactivate);
}

void LifeCycle::OnEnterBackground() {
    // Announced directly instead of through the virtual OnDeactivate: a pending volume-key flag
    // would otherwise swallow this step, leave the state active and skip the background step
    // below.
    if (mState == kStateActive) Announce(kStateInactive, kMsgDeactivated, &ILifeCycleListener::OnDeactivate);
    if (mState == kStateInactive)
        Announce(kStateBackground, kMsgInBackground, &ILifeCycleListener::OnEnterBackground);
}

void LifeCycle::OnTerminate() {
    if (mState == kStateTerminating) return;
    // Termination while active thus announces deactivated, in background and terminating, in that
    // order; while still launching, only terminating.
    LifeCycle::OnEnterBackground();
    if (mState != kStateTerminating)
        Announce(kStateTerminating, kMsgTerminating, &ILifeCycleListener::OnTerminate);
    // This last change is silent; observers have to poll GetState for it.
    mState = kStateTerminated;
}

void LifeCycleIgnoreVolumeMessage::Init(ISystem* system, ICoreAllocator* allocator) {
    // The base call comes first because it sets mpDispatcher. It also completes the launch before
    // volume keys are listened for.
    LifeCycle::Init(system, allocator);
    if (mpDispatcher) mpDispatcher->AddHandler(this, kMsgVolumeKey, false, 0);
}

void LifeCycleIgnoreVolumeMessage::Shutdown() {
    if (mpDispatcher) mpDispatcher->RemoveHandler(this, kMsgVolumeKey, QZ::Messaging::kAnyPriority);
    LifeCycle::Shutdown();
}

bool LifeCycleIgnoreVolumeMessage::HandleMessage(uint32_t id, QZ::Messaging::IMessage* message) {
    if (id != kMsgVolumeKey) return LifeCycle::HandleMessage(id, message);
    // Every message of the framework is an EventMessage.
    if (message) {
        const int32_t key = static_cast<EventMessage*>(message)->GetPayload<int32_t>(0);
        // A flag, not a count: two key presses before one deactivation still suppress just that
        // one.
        if (key == kKeyVolumeUp || key == kKeyVolumeDown) mbIgnoreNextDeactivation = true;
    }
    return true;
}

void LifeCycleIgnoreVolumeMessage::OnDeactivate() {
    // After key 24, the first kMsgWillResignActive leaves the state active and clears the flag;
    // the second makes it inactive.
    if (mbIgnoreNextDeactivation) {
        mbIgnoreNextDeactivation = false;
        return;
    }
    LifeCycle::OnDeactivate();
}

}  // namespace QZMCore
