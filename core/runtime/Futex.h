#pragma once
// Recursive user-space lock: one atomic operation on the uncontended and recursive paths; the
// kernel semaphore is touched only when threads contend, one post per hand-over.

#include <atomic>
#include <cstdint>

#include "core/runtime/Semaphore.h"
#include "core/runtime/ThreadTime.h"

namespace QZ::Thread {

class Futex {
public:
    Futex() = default;
    Futex(const Futex&) = delete;
    Futex& operator=(const Futex&) = delete;

    void Lock() {
        const uint32_t self = GetThreadId();
        if (mUseCount.fetch_add(1, std::memory_order_acquire) != 0 &&
            mThreadUniqueId.load(std::memory_order_relaxed) != self) {
            WaitForUnlock();
        }
        mThreadUniqueId.store(self, std::memory_order_relaxed);
        ++mRecursionCount;
    }

    // Only the owner unlocks; this is not checked.
    void Unlock() {
        if (--mRecursionCount != 0) {
            mUseCount.fetch_sub(1, std::memory_order_release);
            return;
        }
        mThreadUniqueId.store(0, std::memory_order_relaxed);
        if (mUseCount.fetch_sub(1, std::memory_order_release) != 1) WakeOneWaiter();
    }

    bool HasLock() const { return mThreadUniqueId.load(std::memory_order_relaxed) == GetThreadId(); }

    // Introspection for tests and diagnostics.
    uint32_t UseCount() const { return mUseCount.load(std::memory_order_relaxed); }
    uint32_t RecursionCount() const { return mRecursionCount; }
    uint32_t OwnerId() const { return mThreadUniqueId.load(std::memory_order_relaxed); }
    int32_t PendingWakeups() const { return mSemaphore.GetCount(); }

private:
    void WaitForUnlock();
    void WakeOneWaiter();

    std::atomic<uint32_t> mUseCount{0};  // holder plus waiters
    uint32_t mRecursionCount = 0;        // written by the owner only
    std::atomic<uint32_t> mThreadUniqueId{0};
    Semaphore mSemaphore;
};

// Scoped lock for a Futex.
class FutexLock {
public:
    explicit FutexLock(Futex& futex) : mFutex(futex) { mFutex.Lock(); }
    ~FutexLock() { mFutex.Unlock(); }
    FutexLock(const FutexLock&) = delete;
    FutexLock& operator=(const FutexLock&) = delete;

private:
    Futex& mFutex;
};

}  // namespace QZ::Thread
