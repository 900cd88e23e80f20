#pragma once
// Counting semaphore with absolute time-outs.

#include <atomic>
#include <cstdint>
#include <semaphore.h>

#include "core/runtime/ThreadTime.h"

namespace QZ::Thread {

struct SemaphoreParameters {
    int32_t mInitialCount = 0;
    int32_t mMaxCount = 0x7FFFFFFF;
    bool mbIntraProcess = true;
};

struct QZSemaphoreData {
    sem_t mSemaphore{};
    std::atomic<int32_t> mnCount{0};  // raised before each signal, lowered after each completed wait
    int32_t mnMaxCount = 0x7FFFFFFF;  // stored, not enforced
    bool mbIntraProcess = true;
    bool mbCreated = false;
};

class Semaphore {
public:
    explicit Semaphore(const SemaphoreParameters* params = nullptr, bool useDefaults = true);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // False for null parameters or when the platform semaphore cannot be created.
    bool Init(const SemaphoreParameters* params);

    // Signals n times; returns the count after the last signal, 0 for n == 0, -1 on failure.
    int32_t Post(int32_t n = 1);

    // Takes one unit before the absolute time-out. Returns the count after taking it, -2 when the
    // time-out passed, -1 when the wait failed.
    int32_t Wait(const ThreadTime& timeout = kTimeoutNone);

    int32_t GetCount() const { return mData.mnCount.load(std::memory_order_relaxed); }

private:
    QZSemaphoreData mData;
};

}  // namespace QZ::Thread
