#pragma once
// Recursive platform mutex with absolute time-outs.

#include <cstdint>
#include <pthread.h>

#include "core/runtime/ThreadTime.h"

namespace QZ::Thread {

struct MutexParameters {
    bool mbIntraProcess = true;
};

class Mutex {
public:
    explicit Mutex(const MutexParameters* params = nullptr, bool useDefaults = true);
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // False for null parameters (the mutex stays unusable) or when the platform refuses.
    bool Init(const MutexParameters* params);

    // Returns the lock count after this lock (1 or more), -2 when the time-out passed (for
    // kTimeoutImmediate: when another thread holds it), -1 on any other failure. The wait without
    // a time-out is inline, as the standard library's mutexes are: a call around the platform's
    // call costs as much again when the lock is taken recursively.
    int32_t Lock(const ThreadTime& timeout = kTimeoutNone) {
        if (!(timeout == kTimeoutNone) || !mbInitialized) return LockWithTimeout(timeout);
        return pthread_mutex_lock(&mMutex) == 0 ? ++mnLockCount : -1;
    }

    // Returns the new lock count, or the count before the call when the platform refuses.
    int32_t Unlock() {
        if (!mbInitialized) return mnLockCount;
        const int32_t before = mnLockCount--;
        if (pthread_mutex_unlock(&mMutex) != 0) {
            mnLockCount = before;
            return before;
        }
        return before - 1;
    }

    int32_t GetLockCount() const { return mnLockCount; }

private:
    int32_t LockWithTimeout(const ThreadTime& timeout);

    pthread_mutex_t mMutex{};
    int32_t mnLockCount = 0;
    bool mbInitialized = false;
};

// Scoped lock for a Mutex, without time-out.
class MutexLock {
public:
    explicit MutexLock(Mutex& mutex) : mMutex(mutex) { mMutex.Lock(); }
    ~MutexLock() { mMutex.Unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& mMutex;
};

}  // namespace QZ::Thread
