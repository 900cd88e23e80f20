/*
 * Combines the activity and permission flags into one state and posts it when it changes. The
 * setters change a flag and call Update, which compares the result with the last posted state;
 * HandleMessage later passes the delivered byte to ApplyState. The iOS variant stores the inverse
 * in a process-wide flag.
 */
#include "framework/app/PowerManager.h"

#include <atomic>

#include "framework/app/ISystem.h"

namespace QZMCore {

namespace {

constexpr uint32_t kHandledMessages[] = {kMsgActivated, kMsgDeactivated, kMsgPowerState};

std::atomic<bool> sIdleTimerDisabled{false};

}  // namespace

bool PowerManager::HandleMessage(uint32_t id, QZ::Messaging::IMessage* message) {
    switch (id) {
        case kMsgPowerState:
            // Every message of the framework is an EventMessage.
            if (message) ApplyState(static_cast<EventMessage*>(message)->GetPayload<uint8_t>(0) != 0);
            break;
        case kMsgDeactivated: OnDeactivated(); break;
        case kMsgActivated: OnActivated(); break;
        default: break;
    }
    return true;
}

void PowerManager::Init(ISystem* system, ICoreAllocator* allocator) {
    mpSystem = system;
    mpAllocator = allocator ? allocator : QZ::Allocator::GetDefaultAllocator();
    mpDispatcher = system ? system->GetDispatcher() : nullptr;
    if (mpDispatcher)
        for (uint32_t id : kHandledMessages) mpDispatcher->AddHandler(this, id, false, 0);
    // The life cycle has launched before the power manager exists, so it starts active.
    mbActive = true;
    // Both flags are set before the single Update. As mbLastState starts false, a first Init posts
    // one message with payload 1.
    mbAllowed = true;
    Update();
}

void PowerManager::Shutdown() {
    mbActive = false;
    mbAllowed = false;
    // Update needs the dispatcher and the allocator, so it runs before they are cleared below.
    Update();
    if (mpDispatcher)
        for (uint32_t id : kHandledMessages)
            mpDispatcher->RemoveHandler(this, id, QZ::Messaging::kAnyPriority);
    mpAllocator = nullptr;
    mpDispatcher = nullptr;
    mpSystem = nullptr;
}

void PowerManager::Update() {
    const bool state = GetState();
    // Without a dispatcher mbLastState stays as it is, so the change is still pending for a later
    // Update.
    if (state == mbLastState || !mpDispatcher) return;
    EventMessage* message = EventMessage::Create(mpAllocator, "QZMCore::PowerManager");
    // Without a message the state counts as not posted, so the next update tries again.
    if (!message) return;
    mbLastState = state;
    // HandleMessage reads the same type at the same offset; the two must change together.
    message->SetPayload<uint8_t>(0, state ? 1 : 0);
    mpDispatcher->MessagePost(kMsgPowerState, message, 0, nullptr);
}

void PowerManager::SetAllowed(bool allowed) {
    mbAllowed = allowed;
    Update();
}

void PowerManager::OnActivated() {
    mbActive = true;
    Update();
}

void PowerManager::OnDeactivated() {
    mbActive = false;
    Update();
}

PowerManager* PowerManagerIos::Create(ICoreAllocator* allocator) {
    return QZ::Allocator::NewObject<PowerManagerIos>(allocator, "QZMCore::PowerManagerIos");
}

void PowerManagerIos::Destroy(ICoreAllocator* allocator, PowerManager* powerManager) {
    QZ::Allocator::DeleteObject(allocator, powerManager);
}

void PowerManagerIos::ApplyState(bool enabled) {
    // The flag has the opposite sense: state 1 lets the timer run and stores false.
    sIdleTimerDisabled.store(!enabled, std::memory_order_relaxed);
}

bool PowerManagerIos::IsIdleTimerDisabled() { return sIdleTimerDisabled.load(std::memory_order_relaxed); }

}  // namespace QZMCore
