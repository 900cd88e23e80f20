/*
 * Holds the process-wide map behind the static registry calls. Create must succeed before Register
 * can store anything; until then Find returns null and Register false.
 */
#include "framework/app/ModuleRegistry.h"

namespace QZMCore {

bool ModuleRegistry::Create(ICoreAllocator* allocator) {
    if (sMap) return false;
    if (!allocator) allocator = QZ::Allocator::GetDefaultAllocator();
    sMap = QZ::Allocator::NewObject<Map>(allocator, "QZMCore::ModuleRegistry::mRegistryMap",
                                         Map::allocator_type(allocator));
    sAllocator = sMap ? allocator : nullptr;
    return sMap != nullptr;
}

void ModuleRegistry::Destroy() {
    // Descriptor pointers handed out by the registry point into the map's nodes and end here, so
    // modules must be gone first.
    QZ::Allocator::DeleteObject(sAllocator, sMap);
    sMap = nullptr;
    sAllocator = nullptr;
}

bool ModuleRegistry::Register(const char* key, const ModuleRegistryEntry& entry) {
    if (!sMap || !key) return false;
    // Map nodes do not move, so later registrations leave earlier descriptor pointers valid.
    return sMap->emplace(Key(key), entry).second;
}

const ModuleRegistryEntry* ModuleRegistry::Find(const char* key) {
    if (!sMap || !key) return nullptr;
    auto found = sMap->find(Key(key));
    return found == sMap->end() ? nullptr : &found->second;
}

}  // namespace QZMCore
