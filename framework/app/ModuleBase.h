#pragma once
// The common base of every module: keeps the allocator, the descriptor, the system, the module
// manager and the message server, and counts the module's users.

#include <atomic>
#include <type_traits>
#include <utility>

#include "core/runtime/Allocator.h"
#include "framework/app/ISystem.h"
#include "framework/app/Module.h"

namespace QZ::Messaging {
class Server;
}

namespace QZMCore {

class IModuleManager;

// `Interface` is the module's own interface (IModule or one derived from it); the base implements
// its IModule part. The primary part comes first, so the module's storage starts with it.
template <typename Interface = IModule>
class ModuleBase : public IModuleInstance, public Interface {
    static_assert(std::is_base_of_v<IModule, Interface>);

public:
    ModuleBase() = default;
    ~ModuleBase() override = default;
    ModuleBase(const ModuleBase&) = delete;
    ModuleBase& operator=(const ModuleBase&) = delete;

    bool Init(ISystem* system, const ModuleInfo* info, ICoreAllocator* allocator) override {
        mpAllocator = allocator;
        mpModuleInfo = info;
        mpSystem = system;
        mpModuleManager = system ? system->GetModuleManager() : nullptr;
        mpDispatcher = system ? system->GetDispatcher() : nullptr;
        return true;
    }
    void Shutdown() override {
        mpAllocator = nullptr;
        mpModuleInfo = nullptr;
        mpSystem = nullptr;
        mpModuleManager = nullptr;
        mpDispatcher = nullptr;
    }
    IModule* GetInterface() override { return static_cast<Interface*>(this); }
    int32_t AddRef() override { return mUseCount.fetch_add(1, std::memory_order_acq_rel) + 1; }
    int32_t Release() override { return mUseCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }

    int32_t GetSerialNumber() const override { return mpModuleInfo ? mpModuleInfo->GetSerialNumber() : 0; }
    int32_t GetId() const override { return mpModuleInfo ? mpModuleInfo->GetId() : 0; }
    const char* GetKey() const override { return mpModuleInfo ? mpModuleInfo->GetKey() : ""; }
    const char* GetDescription() const override { return mpModuleInfo ? mpModuleInfo->GetDescription() : ""; }
    const ModuleInfo* GetModuleInfo() const override { return mpModuleInfo; }

protected:
    ICoreAllocator* mpAllocator = nullptr;
    const ModuleInfo* mpModuleInfo = nullptr;
    ISystem* mpSystem = nullptr;
    IModuleManager* mpModuleManager = nullptr;
    QZ::Messaging::Server* mpDispatcher = nullptr;
    std::atomic<int32_t> mUseCount{0};
};

// A factory's usual body: T constructed in storage from `allocator` (no name, flags 0, alignment
// 4); null when the allocation fails. T must have its module base as its first base, so that the
// manager frees the block it was given.
template <typename T, typename... Args>
IModuleInstance* NewModule(ICoreAllocator* allocator, Args&&... args) {
    constexpr uint32_t alignment = alignof(T) > 4 ? alignof(T) : 4;
    void* block = allocator->Alloc(sizeof(T), nullptr, 0, alignment, 0);
    if (!block) return nullptr;
    T* module = new (block) T(std::forward<Args>(args)...);
    return static_cast<IModuleInstance*>(module);
}

}  // namespace QZMCore
