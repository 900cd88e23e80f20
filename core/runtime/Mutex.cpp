/*
 * Wraps a recursive pthread mutex and counts its locks. Init must succeed before a lock can be
 * taken; until then locking returns -1.
 */
#include "core/runtime/Mutex.h"

#include <cerrno>
#include <ctime>

namespace QZ::Thread {

Mutex::Mutex(const MutexParameters* params, bool useDefaults) {
    static const MutexParameters kDefaults;
    // Null with useDefaults off leaves the mutex uninitialised, for a later Init.
    if (!params && useDefaults) params = &kDefaults;
    Init(params);
}

Mutex::~Mutex() {
    if (mbInitialized) pthread_mutex_destroy(&mMutex);
}

bool Mutex::Init(const MutexParameters* params) {
    if (!params) return false;
    // The old mutex is destroyed first and the flag cleared, so a failure below leaves the object
    // unusable and the destructor does not destroy it twice. No thread may hold or wait for it
    // now.
    if (mbInitialized) {
        pthread_mutex_destroy(&mMutex);
        mbInitialized = false;
    }
    mnLockCount = 0;
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return false;
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setpshared(&attr, params->mbIntraProcess ? PTHREAD_PROCESS_PRIVATE
                                                               : PTHREAD_PROCESS_SHARED);
    mbInitialized = pthread_mutex_init(&mMutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return mbInitialized;
}

int32_t Mutex::LockWithTimeout(const ThreadTime& timeout) {
    if (!mbInitialized) return -1;
    int rc;
    if (timeout == kTimeoutNone) {
        rc = pthread_mutex_lock(&mMutex);
    } else if (timeout == kTimeoutImmediate) {
        rc = pthread_mutex_trylock(&mMutex);
    } else {
        // Tries once before looking at the clock, so a past deadline still takes a free mutex.
        const timespec deadline{static_cast<time_t>(timeout.mSeconds), timeout.mNanoseconds};
        rc = pthread_mutex_timedlock(&mMutex, &deadline);
    }
    // The count changes only once the mutex is held, so threads do not race on it.
    if (rc == 0) return ++mnLockCount;
    return (rc == EBUSY || rc == ETIMEDOUT) ? -2 : -1;
}

}  // namespace QZ::Thread
