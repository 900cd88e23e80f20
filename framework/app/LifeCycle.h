#pragma once
// The application's life cycle: turns the platform's raw transition messages (group 6) into the
// framework's states, and announces each state change with a framework message (group 0x106)
// followed by a call to every listener. Main thread only.

#include <cstdint>

#include "framework/app/ListenerVector.h"
#include "framework/app/MessageServer.h"

namespace QZMCore {

class ISystem;

class ILifeCycleListener {
public:
    virtual ~ILifeCycleListener() = default;
    virtual void OnLaunch() {}
    virtual void OnEnterForeground() {}
    virtual void OnActivate() {}
    virtual void OnDeactivate() {}
    virtual void OnEnterBackground() {}
    virtual void OnTerminate() {}
};

class LifeCycle : public QZ::Messaging::IHandler {
public:
    // Compared by other components.
    enum State : int32_t {
        kStateUninitialised = 0,  // only the launch message is accepted
        kStateTerminated = 1,     // final; everything is ignored
        kStateTerminating = 2,    // while the terminate announcement is delivered
        kStateBackground = 3,
        kStateInactive = 4,  // in the foreground, not receiving events
        kStateActive = 5,
        kStateLaunching = 6,  // while the launch announcement is delivered
    };

    LifeCycle() = default;
    ~LifeCycle() override = default;
    LifeCycle(const LifeCycle&) = delete;
    LifeCycle& operator=(const LifeCycle&) = delete;

    // The variant that ignores the deactivation caused by a volume key on Android 12 and later
    // ("sys.os.stdname" beginning "Android", "sys.os.apiLevel" at least 12), this class otherwise.
    // Null when the allocation fails. Free with Destroy.
    static LifeCycle* Create(ICoreAllocator* allocator, ISystem* system);
    static void Destroy(ICoreAllocator* allocator, LifeCycle* lifeCycle);

    virtual int32_t GetState() const { return mState; }
    // Registers for the raw life-cycle messages, then launches: the state passes launching,
    // inactive and active before Init returns.
    virtual void Init(ISystem* system, ICoreAllocator* allocator);
    virtual void Shutdown();
    bool HandleMessage(uint32_t id, QZ::Messaging::IMessage* message) override;

    virtual void OnTerminate();
    virtual void OnActivate();
    virtual void OnDeactivate();
    virtual void OnEnterBackground();
    virtual void OnEnterForeground();
    virtual void OnLaunch();

    void AddListener(ILifeCycleListener* listener) { mListeners.Add(listener); }
    void RemoveListener(ILifeCycleListener* listener) { mListeners.Remove(listener); }

protected:
    QZ::Messaging::Server* mpDispatcher = nullptr;
    int32_t mState = kStateUninitialised;
    ICoreAllocator* mpAllocator = nullptr;
    ISystem* mpSystem = nullptr;
    ListenerVector<ILifeCycleListener> mListeners;

private:
    // Sets the state, sends the framework message and calls the operation of every listener.
    void Announce(State state, uint32_t id, void (ILifeCycleListener::*operation)());
    bool HasEnded() const { return mState == kStateTerminated || mState == kStateTerminating; }
};

// For platforms on which a volume key takes the focus away: the deactivation that follows a
// volume key is ignored.
class LifeCycleIgnoreVolumeMessage : public LifeCycle {
public:
    static constexpr int32_t kKeyVolumeUp = 24;
    static constexpr int32_t kKeyVolumeDown = 25;

    void Init(ISystem* system, ICoreAllocator* allocator) override;
    void Shutdown() override;
    bool HandleMessage(uint32_t id, QZ::Messaging::IMessage* message) override;
    void OnDeactivate() override;

private:
    bool mbIgnoreNextDeactivation = false;
};

}  // namespace QZMCore
