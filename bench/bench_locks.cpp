// Uncontended and recursive locking: the futex against std::mutex and std::recursive_mutex, and the
// (always recursive) mutex against std::recursive_mutex; then the ratios of each side's best of five
// runs.
#include "core/runtime/Futex.h"
#include "core/runtime/Mutex.h"

#include "bench/BenchRatios.h"

#include <benchmark/benchmark.h>

#include <mutex>

// Times one acquire and release per iteration, on a lock that is either free or already held by
// the same thread. Each benchmark's name is a prefix for the lock plus a suffix for the case, and
// main pairs the prefixes, so two sides meet only where their suffixes match, as in
// Futex/recursive and std/recursive.
static void BM_FutexLockUnlock(benchmark::State& state) {
    static QZ::Thread::Futex f;
    for (auto _ : state) {
        f.Lock();
        f.Unlock();
    }
}
BENCHMARK(BM_FutexLockUnlock)->Name("Futex/lock_unlock")->Repetitions(5);

static void BM_FutexRecursive(benchmark::State& state) {
    static QZ::Thread::Futex f;
    f.Lock();
    for (auto _ : state) {
        f.Lock();
        f.Unlock();
    }
    // Balances the Lock before the loop. The futex is static and outlives this call, so a level
    // left held would carry over into the next repetition.
    f.Unlock();
}
BENCHMARK(BM_FutexRecursive)->Name("Futex/recursive")->Repetitions(5);

// There is no nested case for this type, because relocking a std::mutex on the thread that owns it
// is undefined.
static void BM_StdMutexLockUnlock(benchmark::State& state) {
    std::mutex m;
    for (auto _ : state) {
        m.lock();
        m.unlock();
    }
}
BENCHMARK(BM_StdMutexLockUnlock)->Name("std/lock_unlock")->Repetitions(5);

static void BM_StdRecursiveMutex(benchmark::State& state) {
    std::recursive_mutex m;
    m.lock();
    for (auto _ : state) {
        m.lock();
        m.unlock();
    }
    // The mutex must be free before it goes out of scope, since destroying a held one is
    // undefined.
    m.unlock();
}
BENCHMARK(BM_StdRecursiveMutex)->Name("std/recursive")->Repetitions(5);

// The mutex is recursive, so its fair reference is std::recursive_mutex, taken once and nested.
static void BM_StdRecursiveLockUnlock(benchmark::State& state) {
    std::recursive_mutex m;
    for (auto _ : state) {
        m.lock();
        m.unlock();
    }
}
// A prefix apart from "std/", whose lock_unlock entry is the plain std::mutex.
BENCHMARK(BM_StdRecursiveLockUnlock)->Name("stdrec/lock_unlock")->Repetitions(5);

static void BM_StdRecursiveNested(benchmark::State& state) {
    std::recursive_mutex m;
    m.lock();
    for (auto _ : state) {
        m.lock();
        m.unlock();
    }
    m.unlock();
}
BENCHMARK(BM_StdRecursiveNested)->Name("stdrec/recursive")->Repetitions(5);

static void BM_QzMutexLockUnlock(benchmark::State& state) {
    QZ::Thread::Mutex m;
    for (auto _ : state) {
        m.Lock();
        m.Unlock();
    }
}
BENCHMARK(BM_QzMutexLockUnlock)->Name("Mutex/lock_unlock")->Repetitions(5);

static void BM_QzMutexRecursive(benchmark::State& state) {
    QZ::Thread::Mutex m;
    m.Lock();
    for (auto _ : state) {
        m.Lock();
        m.Unlock();
    }
    m.Unlock();
}
BENCHMARK(BM_QzMutexRecursive)->Name("Mutex/recursive")->Repetitions(5);

int main(int argc, char** argv) {
    return QZBench::RunWithRatios(argc, argv, {{"Futex/", "std/", "std/Futex"}, {"Mutex/", "stdrec/", "std_recursive/Mutex"}});
}
