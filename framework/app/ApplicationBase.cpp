/*
 * Connects two raw messages to listener lists. Init creates one handler per message, and each
 * handler registers itself with the system's dispatcher; a dispatched message then reaches
 * HandleMessage, which sends a derived message and afterwards calls its listeners. Adding or
 * removing a listener goes to the handler or life cycle that Init set up, so it has no effect
 * before Init or after Shutdown.
 */
#include "framework/app/ApplicationBase.h"

namespace QZMCore {

bool UpdateHandler::HandleMessage(uint32_t, QZ::Messaging::IMessage*) {
    LifeCycle* lifeCycle = mpSystem ? mpSystem->GetLifeCycle() : nullptr;
    // A background tick still counts as handled. Without a system or life cycle the check is
    // skipped and the update runs.
    if (lifeCycle && lifeCycle->GetState() == LifeCycle::kStateBackground) return true;
    if (QZ::Messaging::Server* dispatcher = Dispatcher()) dispatcher->MessageSend(kMsgFrameUpdate, nullptr);
    mListeners.ForEach([this](IUpdateListener* listener) { listener->Update(mpOwner); });
    return true;
}

bool MemoryHandler::HandleMessage(uint32_t, QZ::Messaging::IMessage*) {
    if (QZ::Messaging::Server* dispatcher = Dispatcher()) dispatcher->MessageSend(kMsgLowMemory, nullptr);
    mListeners.ForEach([this](IMemoryListener* listener) { listener->OnLowMemory(mpOwner); });
    return true;
}

// Covers an application destroyed without Shutdown; after Shutdown the pointers are null and this
// does nothing.
ApplicationBase::~ApplicationBase() { DestroyHandlers(); }

bool ApplicationBase::Init(ISystem* system, const ModuleInfo* info, ICoreAllocator* allocator) {
    if (!allocator) allocator = QZ::Allocator::GetDefaultAllocator();
    ModuleBase::Init(system, info, allocator);
    IApplication* self = this;
    mpUpdateHandler =
        QZ::Allocator::NewObject<UpdateHandler>(allocator, "QZMCore::UpdateHandler::mUpdateHandler");
    if (mpUpdateHandler) mpUpdateHandler->Init(self, system, allocator);
    mpMemoryHandler =
        QZ::Allocator::NewObject<MemoryHandler>(allocator, "QZMCore::MemoryHandler::mMemoryHandler");
    if (mpMemoryHandler) mpMemoryHandler->Init(self, system, allocator);
    mpLifeCycle = system ? system->GetLifeCycle() : nullptr;
    // When only one allocation succeeds this returns false but keeps that handler, which Shutdown
    // or the destructor later frees.
    return mpUpdateHandler && mpMemoryHandler;
}

void ApplicationBase::Shutdown() {
    // Comes before the base shuts down, because freeing the handlers still reads mpAllocator.
    DestroyHandlers();
    mpLifeCycle = nullptr;
    ModuleBase::Shutdown();
}

namespace {

template <typename Handler>
void DestroyHandler(ICoreAllocator* allocator, Handler*& handler) {
    if (!handler) return;
    // Unregisters first, so the dispatcher is not left with a pointer to a freed handler.
    handler->Shutdown();
    QZ::Allocator::DeleteObject(allocator, handler);
    handler = nullptr;
}

}  // namespace

void ApplicationBase::DestroyHandlers() {
    DestroyHandler(mpAllocator, mpUpdateHandler);
    DestroyHandler(mpAllocator, mpMemoryHandler);
}

void ApplicationBase::AddLifeCycleListener(ILifeCycleListener* listener) {
    if (mpLifeCycle) mpLifeCycle->AddListener(listener);
}

void ApplicationBase::RemoveLifeCycleListener(ILifeCycleListener* listener) {
    if (mpLifeCycle) mpLifeCycle->RemoveListener(listener);
}

void ApplicationBase::AddMemoryListener(IMemoryListener* listener) {
    if (mpMemoryHandler) mpMemoryHandler->AddListener(listener);
}

void ApplicationBase::RemoveMemoryListener(IMemoryListener* listener) {
    if (mpMemoryHandler) mpMemoryHandler->RemoveListener(listener);
}

void ApplicationBase::AddUpdateListener(IUpdateListener* listener) {
    if (mpUpdateHandler) mpUpdateHandler->AddListener(listener);
}

void ApplicationBase::RemoveUpdateListener(IUpdateListener* listener) {
    if (mpUpdateHandler) mpUpdateHandler->RemoveListener(listener);
}

uint64_t ApplicationBase::GetElapsedTime() { return mpSystem ? mpSystem->GetElapsedTime() : 0; }

const char* ApplicationBase::GetApplicationVersion() {
    const char* version = mpSystem ? mpSystem->GetPropertyString("sys.applicationVersion") : nullptr;
    // Callers get an empty string instead of null.
    return version ? version : "";
}

}  // namespace QZMCore
