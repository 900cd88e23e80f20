// Uncontended and recursive locking: the futex against std::mutex and std::recursive_mutex.
#include "core/runtime/Futex.h"
#include "core/runtime/Mutex.h"

#include <benchmark/benchmark.h>

#include <mutex>
#include <thread>

static void BM_FutexLockUnlock(benchmark::State& state) {
    static QZ::Thread::Futex f;
    for (auto _ : state) {
        f.Lock();
        f.Unlock();
    }
}
BENCHMARK(BM_FutexLockUnlock);

static void BM_FutexRecursive(benchmark::State& state) {
    static QZ::Thread::Futex f;
    f.Lock();
    for (auto _ : state) {
        f.Lock();
        f.Unlock();
    }
    f.Unlock();
}
BENCHMARK(BM_FutexRecursive);

static void BM_StdMutexLockUnlock(benchmark::State& state) {
    std::mutex m;
    for (auto _ : state) {
        m.lock();
        m.unlock();
    }
}
BENCHMARK(BM_StdMutexLockUnlock);

static void BM_StdRecursiveMutex(benchmark::State& state) {
    std::recursive_mutex m;
    m.lock();
    for (auto _ : state) {
        m.lock();
        m.unlock();
    }
    m.unlock();
}
BENCHMARK(BM_StdRecursiveMutex);

static void BM_QzMutexLockUnlock(benchmark::State& state) {
    QZ::Thread::Mutex m;
    for (auto _ : state) {
        m.Lock();
        m.Unlock();
    }
}
BENCHMARK(BM_QzMutexLockUnlock);

// A second, idle thread keeps the C library off its single-thread shortcuts, as in the program.
int main(int argc, char** argv) {
    std::thread idle([] {});
    idle.join();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
