#pragma once
// Process-wide registry of shared records found by a 32-bit key: the first caller supplies the
// record through a factory, later callers get the same one, and it leaves the registry with its
// last user.

#include <atomic>
#include <cstdint>

namespace QZ::StdC {

// Begins every shared record; the record's own data follows.
struct SharedObjectHeader {
    SharedObjectHeader* mpNext = nullptr;
    SharedObjectHeader* mpPrev = nullptr;
    uint32_t mKey = 0;
    std::atomic<int32_t> mRefCount{0};
};

using SharedObjectFactory = SharedObjectHeader* (*)();

void InitSharedObjects();

// The record for `key`, created through `factory` (called under the registry's lock) when there
// is none; null when there is none and no factory.
SharedObjectHeader* GetSharedObject(uint32_t key, SharedObjectFactory factory);

// True when this release removed the record; the caller then owns its storage. Releasing a record
// that is not in the registry returns false and changes nothing.
bool ReleaseSharedObject(SharedObjectHeader* record);

}  // namespace QZ::StdC
