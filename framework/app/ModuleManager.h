#pragma once
// The module manager: creates modules from the registry's descriptors, counts their users, and
// shuts down and destroys each with its last release. Main thread only.

#include <cstdint>

#include "core/runtime/Allocator.h"
#include "framework/app/ContainerAllocator.h"
#include "framework/app/ListenerVector.h"
#include "framework/app/Module.h"

namespace QZ::Messaging {
class Server;
}

namespace QZMCore {

class IModuleManager;

class IModuleManagerListener {
public:
    virtual ~IModuleManagerListener() = default;
    virtual void OnModuleAdded(IModuleManager* manager, IModule* module) = 0;
    virtual void OnModuleRemoved(IModuleManager* manager, IModule* module) = 0;
};

class IModuleManager {
public:
    virtual void AddListener(IModuleManagerListener* listener) = 0;
    virtual void RemoveListener(IModuleManagerListener* listener) = 0;
    // True when a live module has this id and index.
    virtual bool IsCreated(int32_t id, int32_t index) = 0;
    // The module of the first descriptor, in key order, with this id and index; created when it
    // does not live yet. Each non-null result is one use, given back with ReleaseModule.
    virtual IModule* FindModule(int32_t id, int32_t index) = 0;
    // The same for one of the registry's own descriptors; null for any other.
    virtual IModule* GetOrCreate(const ModuleInfo* info) = 0;
    // Gives back one use; the last shuts the module down and destroys it.
    virtual void ReleaseModule(IModule* module) = 0;
    // Every registered descriptor, in key order.
    virtual void GetModuleInfos(CoreVector<const ModuleInfo*>& infos) = 0;
    virtual ~IModuleManager() = default;
    // Creates every module registered for automatic creation. The result is true.
    virtual bool Init(ICoreAllocator* allocator, ISystem* system) = 0;
    // Releases the automatically created modules, first to last.
    virtual void Shutdown() = 0;
    // Tells the listeners of every live module's removal, then releases each once, last first.
    virtual void ReleaseAll() = 0;
    virtual void NotifyModuleAdded(IModule* module) = 0;
    virtual void NotifyModuleRemoved(IModule* module) = 0;
};

class ModuleManager : public IModuleManager {
public:
    ModuleManager() = default;
    ~ModuleManager() override = default;
    ModuleManager(const ModuleManager&) = delete;
    ModuleManager& operator=(const ModuleManager&) = delete;

    void AddListener(IModuleManagerListener* listener) override { mListeners.Add(listener); }
    void RemoveListener(IModuleManagerListener* listener) override { mListeners.Remove(listener); }
    bool IsCreated(int32_t id, int32_t index) override;
    IModule* FindModule(int32_t id, int32_t index) override;
    IModule* GetOrCreate(const ModuleInfo* info) override;
    void ReleaseModule(IModule* module) override;
    void GetModuleInfos(CoreVector<const ModuleInfo*>& infos) override;
    bool Init(ICoreAllocator* allocator, ISystem* system) override;
    void Shutdown() override;
    void ReleaseAll() override;
    void NotifyModuleAdded(IModule* module) override;
    void NotifyModuleRemoved(IModule* module) override;

    // Live modules, for tests and diagnostics.
    size_t GetInstanceCount() const { return mInstances.size(); }

private:
    void CompactInstances();

    ICoreAllocator* mpAllocator = nullptr;
    ISystem* mpSystem = nullptr;
    QZ::Messaging::Server* mpDispatcher = nullptr;
    ListenerVector<IModuleManagerListener> mListeners;
    CoreVector<IModuleInstance*> mInstances;  // null slots only while a release is in progress
    CoreVector<IModule*> mAutoCreated;
    int32_t mnReleaseDepth = 0;  // nested releases leave compaction to the outermost
};

}  // namespace QZMCore
