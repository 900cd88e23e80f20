/*
 * Wraps a POSIX semaphore and keeps an atomic count beside it for reporting. The platform
 * semaphore does the blocking, while Post and Wait adjust the count around it. Both return -1
 * until Init has succeeded, which mbCreated records for them and for the destructor.
 */
#include "core/runtime/Semaphore.h"

#include <cerrno>
#include <ctime>

namespace QZ::Thread {

Semaphore::Semaphore(const SemaphoreParameters* params, bool useDefaults) {
    static const SemaphoreParameters kDefaults;
    if (!params && useDefaults) params = &kDefaults;
    // The result is dropped here; after a failure Post and Wait report it.
    if (params) Init(params);
}

Semaphore::~Semaphore() {
    if (mData.mbCreated) sem_destroy(&mData.mSemaphore);
}

bool Semaphore::Init(const SemaphoreParameters* params) {
    if (!params) return false;
    // Initialising again replaces the old semaphore, so no thread may still be waiting on it.
    if (mData.mbCreated) {
        sem_destroy(&mData.mSemaphore);
        mData.mbCreated = false;
    }
    const int32_t initial = params->mInitialCount < 0 ? 0 : params->mInitialCount;
    mData.mnCount.store(initial);
    mData.mnMaxCount = params->mMaxCount;
    mData.mbIntraProcess = params->mbIntraProcess;
    // An intra-process semaphore is private; otherwise it may live in shared memory.
    mData.mbCreated =
        sem_init(&mData.mSemaphore, params->mbIntraProcess ? 0 : 1, static_cast<unsigned>(initial)) == 0;
    return mData.mbCreated;
}

int32_t Semaphore::Post(int32_t n) {
    if (n < 0) return -1;
    if (n == 0) return 0;
    if (!mData.mbCreated) return -1;
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
        // Raised first, so that a waiter woken by the signal lowers a count that already includes
        // it.
        count = mData.mnCount.fetch_add(1) + 1;
        if (sem_post(&mData.mSemaphore) != 0) {
            mData.mnCount.fetch_sub(1);
            // Signals already sent by this call stay in effect.
            return -1;
        }
    }
    return count;
}

int32_t Semaphore::Wait(const ThreadTime& timeout) {
    if (!mData.mbCreated) return -1;
    int rc;
    if (timeout == kTimeoutNone) {
        do {
            rc = sem_wait(&mData.mSemaphore);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) return -1;
    } else if (timeout == kTimeoutImmediate) {
        do {
            rc = sem_trywait(&mData.mSemaphore);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) return errno == EAGAIN ? -2 : -1;
    } else {
        // The deadline is absolute, so retrying after EINTR does not lengthen the wait.
        const timespec deadline{static_cast<time_t>(timeout.mSeconds), timeout.mNanoseconds};
        do {
            rc = sem_timedwait(&mData.mSemaphore, &deadline);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) return errno == ETIMEDOUT ? -2 : -1;
    }
    return mData.mnCount.fetch_sub(1) - 1;
}

}  // namespace QZ::Thread
