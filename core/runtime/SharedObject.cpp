/*
 * Keeps a registry of reference-counted objects found by key, in a circular list guarded by one
 * mutex. GetSharedObject finds or creates a record and adds a reference; ReleaseSharedObject drops
 * one and unlinks the record at zero.
 */
#include "core/runtime/SharedObject.h"

#include <pthread.h>

namespace QZ::StdC {

namespace {

// Statically initialised so the registry works during static construction and exit handlers.
pthread_mutex_t gMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
SharedObjectHeader gHead;  // circular list head
std::atomic<int32_t> gUserCount{0};

struct Guard {
    Guard() { pthread_mutex_lock(&gMutex); }
    ~Guard() { pthread_mutex_unlock(&gMutex); }
};

// Compares addresses without reading the record, so a pointer no longer listed is refused
// untouched. The caller must hold the lock.
bool InList(const SharedObjectHeader* record) {
    for (SharedObjectHeader* r = gHead.mpNext; r != &gHead; r = r->mpNext)
        if (r == record) return true;
    return false;
}

}  // namespace

void InitSharedObjects() {
    Guard guard;
    // Null links mark an unused list. The callers below already hold the mutex, so it has to be
    // recursive.
    if (!gHead.mpNext) gHead.mpNext = gHead.mpPrev = &gHead;
}

SharedObjectHeader* GetSharedObject(uint32_t key, SharedObjectFactory factory) {
    Guard guard;
    InitSharedObjects();
    SharedObjectHeader* found = nullptr;
    for (SharedObjectHeader* r = gHead.mpNext; r != &gHead; r = r->mpNext) {
        if (r->mKey == key) {
            found = r;
            break;
        }
    }
    if (!found && factory) {
        // Runs under the lock, so two threads cannot both create the same key.
        found = factory();
        if (found) {
            found->mKey = key;
            // Starts at 0 because the shared step below adds the first reference.
            found->mRefCount.store(0);
            found->mpPrev = &gHead;
            found->mpNext = gHead.mpNext;
            gHead.mpNext->mpPrev = found;
            gHead.mpNext = found;
        }
    }
    if (found) {
        found->mRefCount.fetch_add(1);
        gUserCount.fetch_add(1);
    }
    return found;
}

bool ReleaseSharedObject(SharedObjectHeader* record) {
    if (!record) return false;
    Guard guard;
    InitSharedObjects();
    if (!InList(record)) return false;
    gUserCount.fetch_sub(1);
    if (record->mRefCount.fetch_sub(1) - 1 > 0) return false;
    record->mpPrev->mpNext = record->mpNext;
    record->mpNext->mpPrev = record->mpPrev;
    record->mpNext = record->mpPrev = nullptr;
    // True tells the caller that the last reference is gone; nothing is freed here.
    return true;
}

}  // namespace QZ::StdC
