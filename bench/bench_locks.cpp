// Uncontended and recursive locking: the futex against std::mutex and std::recursive_mutex, and the
// mutex against std::mutex; then the ratios.
#include "core/runtime/Futex.h"
#include "core/runtime/Mutex.h"

#include "bench/BenchRatios.h"

#include <benchmark/benchmark.h>

#include <mutex>

static void BM_FutexLockUnlock(benchmark::State& state) {
    static QZ::Thread::Futex f;
    for (auto _ : state) {
        f.Lock();
        f.Unlock();
    }
}
BENCHMARK(BM_FutexLockUnlock)->Name("Futex/lock_unlock");

static void BM_FutexRecursive(benchmark::State& state) {
    static QZ::Thread::Futex f;
    f.Lock();
    for (auto _ : state) {
        f.Lock();
        f.Unlock();
    }
    f.Unlock();
}
BENCHMARK(BM_FutexRecursive)->Name("Futex/recursive");

static void BM_StdMutexLockUnlock(benchmark::State& state) {
    std::mutex m;
    for (auto _ : state) {
        m.lock();
        m.unlock();
    }
}
BENCHMARK(BM_StdMutexLockUnlock)->Name("std/lock_unlock");

static void BM_StdRecursiveMutex(benchmark::State& state) {
    std::recursive_mutex m;
    m.lock();
    for (auto _ : state) {
        m.lock();
        m.unlock();
    }
    m.unlock();
}
BENCHMARK(BM_StdRecursiveMutex)->Name("std/recursive");

static void BM_QzMutexLockUnlock(benchmark::State& state) {
    QZ::Thread::Mutex m;
    for (auto _ : state) {
        m.Lock();
        m.Unlock();
    }
}
BENCHMARK(BM_QzMutexLockUnlock)->Name("Mutex/lock_unlock");

int main(int argc, char** argv) {
    return QZBench::RunWithRatios(argc, argv, {{"Futex/", "std/", "std/Futex"}, {"Mutex/", "std/", "std/Mutex"}});
}
