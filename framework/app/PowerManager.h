#pragma once
// Decides whether the platform's idle timer (automatic dimming and locking of the screen) may
// run: only while the application is active and the game allows it. Each change of that state is
// posted as message 270 and applied when the queue delivers it back here. Main thread only.

#include <cstdint>

#include "framework/app/MessageServer.h"

namespace QZMCore {

class ISystem;

class PowerManager : public QZ::Messaging::IHandler {
public:
    PowerManager() = default;
    ~PowerManager() override = default;
    PowerManager(const PowerManager&) = delete;
    PowerManager& operator=(const PowerManager&) = delete;

    // 270 applies the posted state; the life cycle's became-active and became-inactive update it.
    bool HandleMessage(uint32_t id, QZ::Messaging::IMessage* message) override;
    // Registers for 0x20106, 0x40106 and 270, starts active and allowed, and posts the first state.
    virtual void Init(ISystem* system, ICoreAllocator* allocator);
    // Posts the disabled state (when it changes) and removes the registrations.
    virtual void Shutdown();
    // Active and allowed.
    virtual bool GetState() const { return mbActive && mbAllowed; }
    // Posts the state when it differs from the one posted last.
    virtual void Update();
    virtual void ApplyState(bool enabled) = 0;
    virtual void OnActivated();
    virtual void OnDeactivated();

    // The game's permission; the system's SetIdleTimerEnabled.
    void SetAllowed(bool allowed);

protected:
    ICoreAllocator* mpAllocator = nullptr;
    QZ::Messaging::Server* mpDispatcher = nullptr;
    ISystem* mpSystem = nullptr;
    bool mbActive = false;
    bool mbAllowed = false;
    bool mbLastState = false;
};

// Applies the state to the platform's idle timer. Linux has no idle timer that the program holds
// off, so the platform's flag is kept here, where a windowed build can read it.
class PowerManagerIos : public PowerManager {
public:
    // From the system's allocator; null when the allocation fails. Free with Destroy.
    static PowerManager* Create(ICoreAllocator* allocator);
    static void Destroy(ICoreAllocator* allocator, PowerManager* powerManager);

    void ApplyState(bool enabled) override;

    // The platform's idle-timer-disabled flag, shared by the process.
    static bool IsIdleTimerDisabled();
};

}  // namespace QZMCore
