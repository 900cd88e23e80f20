#pragma once
// Module descriptors, the two interface parts of a module, and module factories.

#include <atomic>
#include <cstdint>
#include <cstring>

#include "core/runtime/FixedText.h"

class ICoreAllocator;

namespace QZMCore {

class ISystem;
class IModuleInstance;

// Describes one module kind (and instance, for kinds with several). Each descriptor object gets
// a serial number from a process-wide counter; a copy keeps the serial number of its original.
class ModuleInfo {
public:
    static constexpr size_t kTextCapacity = 128;

    ModuleInfo() : mSerialNumber(NextSerialNumber()) {}
    ModuleInfo(int32_t id, int32_t index, const char* key, const char* description, int32_t argument)
        : mIndex(index),
          mSerialNumber(NextSerialNumber()),
          mId(id),
          mKey(key),
          mDescription(description),
          mArgument(argument) {}
    ModuleInfo(const ModuleInfo&) = default;
    ModuleInfo& operator=(const ModuleInfo&) = default;
    virtual ~ModuleInfo() = default;

    int32_t GetSerialNumber() const { return mSerialNumber; }
    int32_t GetId() const { return mId; }
    const char* GetKey() const { return mKey.Get(); }
    const char* GetDescription() const { return mDescription.Get(); }
    int32_t GetIndex() const { return mIndex; }
    void SetId(int32_t id) { mId = id; }
    void SetKey(const char* key) { mKey.Set(key); }
    void SetDescription(const char* description) { mDescription.Set(description); }
    int32_t GetArgument() const { return mArgument; }
    void SetArgument(int32_t argument) { mArgument = argument; }

private:
    static int32_t NextSerialNumber() {
        static std::atomic<int32_t> counter{0};
        return counter.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    int32_t mIndex = 0;
    int32_t mSerialNumber;
    int32_t mId = 0;
    FixedText<kTextCapacity> mKey;
    FixedText<kTextCapacity> mDescription;
    int32_t mArgument = 0;
};

// What users of a module receive from the module manager. A module's own interface (a device, a
// display, the application) derives from it; callers reach it with static_cast.
class IModule {
public:
    virtual int32_t GetSerialNumber() const = 0;
    virtual int32_t GetId() const = 0;
    virtual const char* GetKey() const = 0;
    virtual const char* GetDescription() const = 0;
    virtual const ModuleInfo* GetModuleInfo() const = 0;
    virtual ~IModule() = default;
};

// The module as the module manager holds it: its life and its use count. The manager destroys a
// module through this part and returns the storage that starts with it to its allocator.
class IModuleInstance {
public:
    virtual ~IModuleInstance() = default;
    // The manager does not examine the result.
    virtual bool Init(ISystem* system, const ModuleInfo* info, ICoreAllocator* allocator) = 0;
    virtual void Shutdown() = 0;
    virtual IModule* GetInterface() = 0;
    // Both return the new count.
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
    virtual int32_t GetSerialNumber() const = 0;
    virtual int32_t GetId() const = 0;
    virtual const char* GetKey() const = 0;
    virtual const char* GetDescription() const = 0;
    virtual const ModuleInfo* GetModuleInfo() const = 0;
};

using ModuleFactory = IModuleInstance* (*)(ICoreAllocator* allocator, ISystem* system);
using ModuleFactoryWithArgument = IModuleInstance* (*)(ICoreAllocator* allocator, ISystem* system,
                                                       int32_t argument);

// A module kind as the registry stores it.
class ModuleRegistryEntry {
public:
    ModuleRegistryEntry(ModuleFactory factory, int32_t id, const char* key, const char* description,
                        int32_t autoCreate)
        : mpFactory(factory), mAutoCreate(autoCreate), mInfo(id, 0, key, description, 0) {}
    ModuleRegistryEntry(ModuleFactoryWithArgument factory, int32_t id, int32_t index, const char* key,
                        const char* description, int32_t autoCreate, int32_t argument)
        : mpFactoryWithArgument(factory),
          mAutoCreate(autoCreate),
          mInfo(id, index, key, description, argument) {}
    ModuleRegistryEntry(const ModuleRegistryEntry&) = default;
    virtual ~ModuleRegistryEntry() = default;

    ModuleFactory mpFactory = nullptr;
    ModuleFactoryWithArgument mpFactoryWithArgument = nullptr;  // preferred when set
    int32_t mAutoCreate = 0;                                    // 1: created by the module manager's Init
    ModuleInfo mInfo;
};

}  // namespace QZMCore
