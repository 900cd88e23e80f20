/*
 * Hands out modules by descriptor and keeps one instance per serial number with a use count. Init
 * walks the registry and creates the automatic modules through GetOrCreate, the same path that
 * FindModule takes for its callers. A module enters mInstances when created and leaves it in
 * ReleaseModule once its count falls below one. Releases may nest, so emptied slots stay null
 * until the depth counter is back at zero.
 */
#include "framework/app/ModuleManager.h"

#include <algorithm>

#include "framework/app/ISystem.h"
#include "framework/app/ModuleRegistry.h"

namespace QZMCore {

bool ModuleManager::Init(ICoreAllocator* allocator, ISystem* system) {
    mpAllocator = allocator ? allocator : QZ::Allocator::GetDefaultAllocator();
    mpSystem = system;
    mpDispatcher = system ? system->GetDispatcher() : nullptr;
    mListeners.Init(mpAllocator);
    ResetContainer(mInstances, mpAllocator);
    ResetContainer(mAutoCreated, mpAllocator);
    mInstances.reserve(10);

    ModuleRegistry::ForEach([this](const ModuleRegistryEntry& entry) {
        // A failed creation stores null here, which Shutdown skips. Each other entry is one use,
        // given back there.
        if (entry.mAutoCreate == 1) mAutoCreated.push_back(GetOrCreate(&entry.mInfo));
        return true;
    });
    return true;
}

void ModuleManager::Shutdown() {
    for (size_t i = 0; i < mAutoCreated.size(); ++i)
        if (IModule* module = mAutoCreated[i]) ReleaseModule(module);
    ResetContainer(mInstances, mpAllocator);
    ResetContainer(mAutoCreated, mpAllocator);
}

bool ModuleManager::IsCreated(int32_t id, int32_t index) {
    return std::any_of(mInstances.begin(), mInstances.end(), [&](IModuleInstance* module) {
        // An instance whose Init has not stored its descriptor yet reports null and does not count
        // as created.
        const ModuleInfo* info = module ? module->GetModuleInfo() : nullptr;
        return info && info->GetId() == id && info->GetIndex() == index;
    });
}

IModule* ModuleManager::FindModule(int32_t id, int32_t index) {
    const ModuleInfo* match = nullptr;
    ModuleRegistry::ForEach([&](const ModuleRegistryEntry& entry) {
        if (entry.mInfo.GetId() == id && entry.mInfo.GetIndex() == index) match = &entry.mInfo;
        return match == nullptr;
    });
    return match ? GetOrCreate(match) : nullptr;
}

IModule* ModuleManager::GetOrCreate(const ModuleInfo* info) {
    bool registered = false;
    ModuleRegistry::ForEach([&](const ModuleRegistryEntry& entry) {
        // The address is compared, not the content: a copy of a descriptor is refused although it
        // carries the same serial number. A null info matches no entry, so it is never
        // dereferenced below.
        registered = &entry.mInfo == info;
        return !registered;
    });
    if (!registered) return nullptr;

    for (IModuleInstance* module : mInstances) {
        if (module && module->GetSerialNumber() == info->GetSerialNumber()) {
            module->AddRef();
            return module->GetInterface();
        }
    }

    // The factory is found by the descriptor's own key, so that key must equal the one the entry
    // was registered under.
    const ModuleRegistryEntry* entry = ModuleRegistry::Find(info->GetKey());
    if (!entry) return nullptr;
    IModuleInstance* module = nullptr;
    if (entry->mpFactoryWithArgument) {
        module = entry->mpFactoryWithArgument(mpAllocator, mpSystem, info->GetArgument());
    } else if (entry->mpFactory) {
        module = entry->mpFactory(mpAllocator, mpSystem);
    }
    if (!module) return nullptr;

    module->AddRef();
    // The instance is listed before Init runs, so that a request for the same descriptor from
    // inside Init finds it once ModuleBase has stored the descriptor, instead of creating a second
    // one.
    mInstances.push_back(module);
    module->Init(mpSystem, info, mpAllocator);
    return module->GetInterface();
}

void ModuleManager::ReleaseModule(IModule* module) {
    ++mnReleaseDepth;
    for (size_t i = 0; i < mInstances.size(); ++i) {
        IModuleInstance* instance = mInstances[i];
        if (!instance || instance->GetInterface() != module) continue;
        if (instance->Release() < 1) {
            // The slot is nulled, not erased, until the outermost release ends: a Shutdown that
            // releases other modules then walks a vector whose indexes do not move, and nobody
            // is handed the module while it shuts down.
            mInstances[i] = nullptr;
            instance->Shutdown();
            instance->~IModuleInstance();
            // The instance pointer doubles as the block's address, which holds only while the
            // module base is the first base.
            mpAllocator->Free(instance, 0);
        }
        break;
    }
    if (--mnReleaseDepth == 0) CompactInstances();
}

void ModuleManager::ReleaseAll() {
    ++mnReleaseDepth;
    // Listeners hear of the removals while the modules still live. The raised depth keeps indexes
    // fixed if a release happens in either loop; the null checks skip such slots.
    for (size_t i = mInstances.size(); i-- > 0;)
        if (IModuleInstance* instance = mInstances[i]) NotifyModuleRemoved(instance->GetInterface());
    for (size_t i = mInstances.size(); i-- > 0;)
        if (IModuleInstance* instance = mInstances[i]) ReleaseModule(instance->GetInterface());
    if (--mnReleaseDepth == 0) CompactInstances();
}

void ModuleManager::GetModuleInfos(CoreVector<const ModuleInfo*>& infos) {
    infos.clear();
    ModuleRegistry::ForEach([&](const ModuleRegistryEntry& entry) {
        infos.push_back(&entry.mInfo);
        return true;
    });
}

void ModuleManager::NotifyModuleAdded(IModule* module) {
    mListeners.ForEach([&](IModuleManagerListener* listener) { listener->OnModuleAdded(this, module); });
}

void ModuleManager::NotifyModuleRemoved(IModule* module) {
    mListeners.ForEach([&](IModuleManagerListener* listener) { listener->OnModuleRemoved(this, module); });
}

void ModuleManager::CompactInstances() {
    // Removal keeps the remaining order, so ReleaseAll still goes from newest to oldest.
    mInstances.erase(std::remove(mInstances.begin(), mInstances.end(), nullptr), mInstances.end());
}

}  // namespace QZMCore
