#pragma once
// The framework module from which the game's application module derives. Its update handler
// turns the frame tick into calls of the update listeners (none while in the background), its
// memory handler turns the memory warning into calls of the memory listeners, and it forwards
// life-cycle listeners to the life cycle. Main thread only.

#include <cstdint>

#include "framework/app/LifeCycle.h"
#include "framework/app/ListenerVector.h"
#include "framework/app/MessageServer.h"
#include "framework/app/ModuleBase.h"

namespace QZMCore {

class IApplication;

class IUpdateListener {
public:
    virtual ~IUpdateListener() = default;
    virtual void Update(IApplication* application) = 0;
};

class IMemoryListener {
public:
    virtual ~IMemoryListener() = default;
    virtual void OnLowMemory(IApplication* application) = 0;
};

// The application module's interface: what GetInterface returns and what listeners receive.
class IApplication : public IModule {
public:
    virtual void AddLifeCycleListener(ILifeCycleListener* listener) = 0;
    virtual void RemoveLifeCycleListener(ILifeCycleListener* listener) = 0;
    virtual void AddMemoryListener(IMemoryListener* listener) = 0;
    virtual void RemoveMemoryListener(IMemoryListener* listener) = 0;
    virtual void AddUpdateListener(IUpdateListener* listener) = 0;
    virtual void RemoveUpdateListener(IUpdateListener* listener) = 0;
    virtual LifeCycle* GetLifeCycle() = 0;
    // Nanoseconds since the system started.
    virtual uint64_t GetElapsedTime() = 0;
    // "sys.applicationVersion"; empty when unknown.
    virtual const char* GetApplicationVersion() = 0;
};

// Registers for one raw message and passes it on to a list of listeners.
template <typename Listener>
class ApplicationMessageHandler : public QZ::Messaging::IHandler {
public:
    void Init(IApplication* owner, ISystem* system, ICoreAllocator* allocator, uint32_t id) {
        mpOwner = owner;
        mpSystem = system;
        mpAllocator = allocator;
        mId = id;
        mListeners.Init(allocator);
        if (QZ::Messaging::Server* dispatcher = Dispatcher()) dispatcher->AddHandler(this, id, false, 0);
    }
    void Shutdown() {
        if (QZ::Messaging::Server* dispatcher = Dispatcher())
            dispatcher->RemoveHandler(this, mId, QZ::Messaging::kAnyPriority);
        mpAllocator = nullptr;
        mpSystem = nullptr;
        mpOwner = nullptr;
    }
    void AddListener(Listener* listener) { mListeners.Add(listener); }
    void RemoveListener(Listener* listener) { mListeners.Remove(listener); }

protected:
    QZ::Messaging::Server* Dispatcher() const { return mpSystem ? mpSystem->GetDispatcher() : nullptr; }

    ICoreAllocator* mpAllocator = nullptr;
    ISystem* mpSystem = nullptr;
    IApplication* mpOwner = nullptr;
    ListenerVector<Listener> mListeners;
    uint32_t mId = 0;
};

// The frame tick (message 15): sends the frame update (271) and calls every update listener,
// unless the application is in the background.
class UpdateHandler : public ApplicationMessageHandler<IUpdateListener> {
public:
    void Init(IApplication* owner, ISystem* system, ICoreAllocator* allocator) {
        ApplicationMessageHandler::Init(owner, system, allocator, kMsgFrameTick);
    }
    bool HandleMessage(uint32_t id, QZ::Messaging::IMessage* message) override;
};

// The memory warning (message 10): sends the low-memory message (266) and calls every memory
// listener, in every state.
class MemoryHandler : public ApplicationMessageHandler<IMemoryListener> {
public:
    void Init(IApplication* owner, ISystem* system, ICoreAllocator* allocator) {
        ApplicationMessageHandler::Init(owner, system, allocator, kMsgMemoryWarning);
    }
    bool HandleMessage(uint32_t id, QZ::Messaging::IMessage* message) override;
};

class ApplicationBase : public ModuleBase<IApplication> {
public:
    ApplicationBase() = default;
    ~ApplicationBase() override;

    // Also creates the update and memory handlers and takes the life cycle from the system.
    bool Init(ISystem* system, const ModuleInfo* info, ICoreAllocator* allocator) override;
    // Destroys the handlers (their registrations go with them) and clears the references.
    void Shutdown() override;

    void AddLifeCycleListener(ILifeCycleListener* listener) override;
    void RemoveLifeCycleListener(ILifeCycleListener* listener) override;
    void AddMemoryListener(IMemoryListener* listener) override;
    void RemoveMemoryListener(IMemoryListener* listener) override;
    void AddUpdateListener(IUpdateListener* listener) override;
    void RemoveUpdateListener(IUpdateListener* listener) override;
    LifeCycle* GetLifeCycle() override { return mpLifeCycle; }
    uint64_t GetElapsedTime() override;
    const char* GetApplicationVersion() override;

protected:
    LifeCycle* mpLifeCycle = nullptr;
    MemoryHandler* mpMemoryHandler = nullptr;
    UpdateHandler* mpUpdateHandler = nullptr;

private:
    void DestroyHandlers();
};

}  // namespace QZMCore
