#pragma once
// The process's module registry: module kinds by key, walked in key order.

#include <map>

#include "core/runtime/Allocator.h"
#include "framework/app/Module.h"

namespace QZMCore {

class ModuleRegistry {
public:
    using Key = FixedText<ModuleInfo::kTextCapacity>;
    using Map = std::map<Key, ModuleRegistryEntry, std::less<Key>,
                         QZ::Allocator::CoreStdAllocator<std::pair<const Key, ModuleRegistryEntry>>>;

    // Creates the registry over `allocator`; false when it exists already or the allocation fails.
    static bool Create(ICoreAllocator* allocator);
    // Removes every entry and frees the registry.
    static void Destroy();
    static bool Exists() { return sMap != nullptr; }

    // Stores a copy of the entry under the key, unless the key is registered already (the first
    // entry stays). False when nothing was stored.
    static bool Register(const char* key, const ModuleRegistryEntry& entry);
    static const ModuleRegistryEntry* Find(const char* key);

    // Calls `call` (const ModuleRegistryEntry&) in key order until it returns false. Entries
    // registered during the walk are reached when their key comes later.
    template <typename F>
    static void ForEach(F&& call) {
        if (!sMap) return;
        for (auto it = sMap->begin(); it != sMap->end(); ++it)
            if (!call(static_cast<const ModuleRegistryEntry&>(it->second))) return;
    }

private:
    static inline Map* sMap = nullptr;
    static inline ICoreAllocator* sAllocator = nullptr;
};

}  // namespace QZMCore
