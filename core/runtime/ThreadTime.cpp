#include "core/runtime/ThreadTime.h"

#include <atomic>
#include <ctime>
#include <sched.h>

namespace QZ::Thread {

ThreadTime TimeoutFromNow(int64_t milliseconds) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    int64_t ns = int64_t(now.tv_nsec) + (milliseconds % 1000) * 1000000;
    int64_t s = int64_t(now.tv_sec) + milliseconds / 1000 + ns / 1000000000;  // |ms / 1000| < 2^54
    ns %= 1000000000;
    if (ns < 0) {
        ns += 1000000000;
        --s;
    }
    return ThreadTime{s, static_cast<int32_t>(ns)};
}

int ThreadSleep(const ThreadTime& duration) {
    if (duration == kTimeoutImmediate) return sched_yield();
    timespec ts{static_cast<time_t>(duration.mSeconds), duration.mNanoseconds};
    return nanosleep(&ts, nullptr);
}

namespace Detail {
uint32_t NewThreadId() {
    // pthread_self is 64 bits wide here; cutting it to 32 bits could give 0 or two threads one
    // id, which would let a futex mistake a waiter for its owner. A counter cannot collide.
    static std::atomic<uint32_t> next{1};
    uint32_t id = next.fetch_add(1, std::memory_order_relaxed);
    if (id == 0) id = next.fetch_add(1, std::memory_order_relaxed);  // after 2^32 threads
    return id;
}
}  // namespace Detail

}  // namespace QZ::Thread
