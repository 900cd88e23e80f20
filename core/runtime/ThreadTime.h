#pragma once
// Time-outs, sleeping and thread ids of the thread library.

#include <cstdint>

namespace QZ::Thread {

// For locks and semaphore waits an absolute wall-clock time (since 1970); for ThreadSleep a duration.
struct ThreadTime {
    int64_t mSeconds = 0;  // 64 bits: a wall-clock time past 2038 is still in the future
    int32_t mNanoseconds = 0;

    constexpr bool operator==(const ThreadTime&) const = default;
};

inline constexpr ThreadTime kTimeoutNone{0x7FFFFFFF, 0x7FFFFFFF};
inline constexpr ThreadTime kTimeoutImmediate{0, 0};

// The wall-clock time `milliseconds` from now, as an absolute time-out.
ThreadTime TimeoutFromNow(int64_t milliseconds);

// Yields for kTimeoutImmediate, otherwise sleeps for the duration. Returns the platform's result.
int ThreadSleep(const ThreadTime& duration);

namespace Detail {
uint32_t NewThreadId();
inline thread_local uint32_t tThreadId = 0;  // constant-initialised: no TLS wrapper call
}  // namespace Detail

// The calling thread's id: unique among live and past threads of the process, never 0.
inline uint32_t GetThreadId() {
    uint32_t id = Detail::tThreadId;
    if (id == 0) id = Detail::tThreadId = Detail::NewThreadId();
    return id;
}

}  // namespace QZ::Thread
