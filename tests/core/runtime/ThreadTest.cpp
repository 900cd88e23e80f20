/*
 * Checks the locks, the counting semaphore, thread ids and sleep by asserting exact return values
 * and counters. Lock and Unlock on Mutex report the hold depth, Wait and Post report the semaphore
 * count, and negative results separate a time-out (-2) from an unusable or refused call (-1).
 * Tests with several threads first poll until the state they need is reached, then act, so they do
 * not rest on sleeps alone. Two hooks reach below the classes: a replacement sem_init that can be
 * told to fail, and a system call filter, confined to a forked child, that counts futex calls.
 */
#include "core/runtime/Futex.h"
#include "core/runtime/Mutex.h"
#include "core/runtime/Semaphore.h"
#include "core/runtime/ThreadTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <dlfcn.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/futex.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>
#include <set>
#include <thread>
#include <vector>

using namespace QZ::Thread;

// Lets a test make the platform refuse to create a semaphore.
static std::atomic<bool> gFailSemInit{false};
// Being defined in the test program, this symbol is found before the C library's, and C linkage
// gives it the matching name. Every call that passes the flag goes on to the real function, so
// other tests get working semaphores.
extern "C" int sem_init(sem_t* sem, int pshared, unsigned value) {
    using Fn = int (*)(sem_t*, int, unsigned);
    // RTLD_NEXT looks past this definition; a plain lookup by name could find this function again
    // and recurse without end.
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "sem_init"));
    if (gFailSemInit.load()) {
        errno = ENOSPC;
        return -1;
    }
    return real(sem, pshared, value);
}

namespace {

// Polls until `done` holds, for at most two seconds.
template <typename Pred>
bool WaitUntil(Pred done) {
    // The steady clock does not jump when the system time is changed, so the two-second limit
    // holds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Three locks by one thread raise both counts to 3. After two unlocks the thread still owns the
// futex; only the third clears the owner id to 0.
TEST(Futex, RecursiveLockingNeverTouchesTheSemaphore) {
    Futex f;
    f.Lock();
    f.Lock();
    f.Lock();
    EXPECT_EQ(f.RecursionCount(), 3u);
    EXPECT_EQ(f.UseCount(), 3u);
    EXPECT_TRUE(f.HasLock());
    f.Unlock();
    f.Unlock();
    EXPECT_TRUE(f.HasLock());
    f.Unlock();
    EXPECT_EQ(f.UseCount(), 0u);
    EXPECT_EQ(f.OwnerId(), 0u);
    EXPECT_EQ(f.PendingWakeups(), 0);  // no post happened (a wait would have blocked)
}

#if defined(__x86_64__)
volatile sig_atomic_t gFutexCalls = 0;

// A seccomp filter traps every futex call of this process: the handler counts it and makes it
// fail with ENOSYS, so nothing blocks.
void CountFutexCall(int, siginfo_t*, void* context) {
    // Runs inside a signal handler, so the counter is a volatile sig_atomic_t. The saved RAX is
    // what the trapped call appears to return: a negative errno, as the kernel would give it.
    gFutexCalls = gFutexCalls + 1;
    static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RAX] = -ENOSYS;
}

// The handler goes in before the filter, because a trapped call with no SIGSYS handler would kill
// the process. Returns false if either step fails.
bool TrapFutexCalls() {
    struct sigaction action{};
    action.sa_sigaction = CountFutexCall;
    action.sa_flags = SA_SIGINFO;
    if (sigaction(SIGSYS, &action, nullptr) != 0) return false;
    // Jump operands count instructions to skip. A matching architecture skips one, past the first
    // ALLOW, to load the call number; any other falls into that ALLOW. The futex number then skips
    // none and reaches TRAP, while other numbers skip one and reach the last ALLOW.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_futex, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // Without no_new_privs, the kernel refuses a filter from an unprivileged process, so that call
    // must come first.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Locking and unlocking without contention, recursion included, makes no futex system call. The
// count is taken in a child process, which alone carries the filter; one direct call shows that
// the counter sees them.
TEST(Futex, UncontendedPathMakesNoFutexCall) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Futex f;
        // Called ahead of the filter so that any first-use work it does stays out of the count.
        GetThreadId();
        if (!TrapFutexCalls()) _exit(10);
        for (int i = 0; i < 1000; ++i) {
            f.Lock();
            f.Lock();
            f.Unlock();
            f.Unlock();
        }
        // Read before the direct call below, which adds one to the same counter.
        const int uncontended = gFutexCalls;
        uint32_t word = 0;
        syscall(SYS_futex, &word, FUTEX_WAKE, 1, nullptr, nullptr, 0);
        // No calls in the loop and one direct call gives 0. Three stray calls give 23, and twelve
        // are capped to 29, so they cannot be mistaken for 30. _exit keeps the child from running
        // the parent's test harness and exit handlers.
        _exit(uncontended != 0 ? 20 + (uncontended > 9 ? 9 : uncontended) : gFutexCalls == 1 ? 0 : 30);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code means something only if the child exited by itself; a signal death stops the
    // test here.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no filter, 2x: futex calls while uncontended, 30: not counted";
}
#endif

TEST(Futex, ContendedLockIsHandedToExactlyOneWaiter) {
    Futex f;
    f.Lock();
    f.Lock();
    std::atomic<int> holders{0}, acquired{0}, overlaps{0};
    auto contender = [&] {
        f.Lock();
        // fetch_add returns the earlier value, so anything but 0 means another thread was inside
        // the lock at that moment.
        if (holders.fetch_add(1) != 0) overlaps.fetch_add(1);
        acquired.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        holders.fetch_sub(1);
        f.Unlock();
    };
    std::thread b(contender), c(contender);
    // UseCount includes threads still waiting, which is how the test knows both contenders have
    // arrived before it unlocks.
    ASSERT_TRUE(WaitUntil([&] { return f.UseCount() == 4; }));  // two holds plus two waiters
    EXPECT_EQ(acquired.load(), 0);
    f.Unlock();
    EXPECT_EQ(acquired.load(), 0);  // still held once
    f.Unlock();
    ASSERT_TRUE(WaitUntil([&] { return acquired.load() >= 1; }));
    b.join();
    c.join();
    // Checked by each holder as it enters: a pause of this thread cannot hide or fake an overlap.
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(acquired.load(), 2);
    EXPECT_EQ(f.UseCount(), 0u);
    EXPECT_EQ(f.PendingWakeups(), 0);  // one post per hand-over, each consumed
}

// The counter is a plain long, so a single lapse in exclusion could lose an increment. The nested
// lock exercises recursion while other threads compete: 4 threads times 20000 rounds must give
// 80000.
TEST(Futex, ProtectsDataUnderHeavyContention) {
    Futex f;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                FutexLock outer(f);
                FutexLock inner(f);
                ++counter;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 80000);
    EXPECT_EQ(f.UseCount(), 0u);
}

// Wait returns the count left after taking one, Post the count after adding. From 0, Post(2) gives
// 2, then the waits give 1, 0 and -2. Post(0) changes nothing and a negative Post is refused with
// -1.
TEST(Semaphore, ImmediateWaitsCountDown) {
    Semaphore s;
    EXPECT_EQ(s.Wait(kTimeoutImmediate), -2);
    EXPECT_EQ(s.Post(0), 0);
    EXPECT_EQ(s.Post(-1), -1);
    EXPECT_EQ(s.Post(2), 2);
    EXPECT_EQ(s.Wait(kTimeoutImmediate), 1);
    EXPECT_EQ(s.Wait(kTimeoutImmediate), 0);
    EXPECT_EQ(s.Wait(kTimeoutImmediate), -2);
}

TEST(Semaphore, TimedWaitExpiresOrIsWokenByAPost) {
    Semaphore s;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.Wait(TimeoutFromNow(30)), -2);
    // The bound is 5 ms below the requested 30, so a slightly early wake does not fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
    EXPECT_EQ(s.Wait(TimeoutFromNow(-1000)), -2);  // a past time-out does not wait

    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        s.Post(1);
    });
    EXPECT_EQ(s.Wait(TimeoutFromNow(5000)), 0);
    poster.join();
}

// A deadline after January 2038 does not fit 32 bits: it must still be a wait, not a past
// time-out that fails at once.
TEST(Semaphore, DeadlinesAfter2038StillWait) {
    // 0x80000000 seconds, written in milliseconds, is about 68 years from now. The int64_t keeps
    // the product from overflowing, and the resulting seconds exceed the largest signed 32-bit
    // value.
    const ThreadTime far = TimeoutFromNow(int64_t{0x80000000} * 1000);
    EXPECT_GT(far.mSeconds, int64_t{0x7FFFFFFF});
    Semaphore s;
    Mutex m;
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread other([&] {
        m.Lock();
        held = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m.Unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        s.Post(1);
    });
    ASSERT_TRUE(WaitUntil([&] { return held.load(); }));
    release = true;
    EXPECT_EQ(m.Lock(far), 1);  // waited for the holder instead of timing out
    m.Unlock();
    EXPECT_EQ(s.Wait(far), 0);
    other.join();
}

TEST(Semaphore, InitialCountAndInitResults) {
    SemaphoreParameters params{3, 10, true};
    Semaphore s(&params);
    EXPECT_EQ(s.GetCount(), 3);
    EXPECT_EQ(s.Wait(), 2);
    EXPECT_FALSE(s.Init(nullptr));
    EXPECT_EQ(s.GetCount(), 2);  // unchanged

    // A negative starting count is accepted but becomes 0, and this second Init replaces the count
    // of 2 left above.
    SemaphoreParameters negative{-5, 10, true};
    EXPECT_TRUE(s.Init(&negative));
    EXPECT_EQ(s.GetCount(), 0);
    EXPECT_EQ(s.Wait(kTimeoutImmediate), -2);
}

TEST(Semaphore, FailedCreationIsReportedAndLaterCallsFail) {
    SemaphoreParameters params;
    // Constructed with no parameters and no defaults, so that creation is left to Init, which runs
    // while the flag is set.
    Semaphore s(nullptr, false);
    gFailSemInit = true;
    const bool ok = s.Init(&params);
    // Cleared before the checks, so that a failed one cannot leave the flag set for other tests.
    gFailSemInit = false;
    EXPECT_FALSE(ok);
    EXPECT_EQ(s.Post(1), -1);
    EXPECT_EQ(s.Wait(kTimeoutImmediate), -1);
}

TEST(Mutex, LockResultsForFreeOwnedAndTimedOut) {
    Mutex m;
    EXPECT_EQ(m.Lock(), 1);
    EXPECT_EQ(m.Lock(kTimeoutImmediate), 2);  // the holder relocks
    EXPECT_EQ(m.Unlock(), 1);

    std::atomic<int> immediate{0}, timed{0}, past{0};
    // The main thread still holds the mutex once and joins before unlocking, so all three attempts
    // meet a held mutex and must time out.
    std::thread other([&] {
        immediate = m.Lock(kTimeoutImmediate);
        timed = m.Lock(TimeoutFromNow(30));
        past = m.Lock(TimeoutFromNow(-1000));
    });
    other.join();
    EXPECT_EQ(immediate.load(), -2);
    EXPECT_EQ(timed.load(), -2);
    EXPECT_EQ(past.load(), -2);
    EXPECT_EQ(m.Unlock(), 0);

    std::thread free([&] {
        past = m.Lock(TimeoutFromNow(-1000));  // a past time-out still takes a free mutex
        m.Unlock();
    });
    free.join();
    EXPECT_EQ(past.load(), 1);
}

TEST(Mutex, WithoutParametersOrDefaultsItStaysUnusable) {
    // An unusable mutex answers -1 even to an immediate try, distinct from the -2 of a time-out,
    // until Init succeeds.
    Mutex m(nullptr, false);
    EXPECT_EQ(m.Lock(), -1);
    EXPECT_EQ(m.Lock(kTimeoutImmediate), -1);
    MutexParameters params;
    EXPECT_TRUE(m.Init(&params));
    EXPECT_EQ(m.Lock(), 1);
    EXPECT_EQ(m.Unlock(), 0);
}

TEST(Thread, IdsAreNonZeroAndDistinctAcrossThreads) {
    std::vector<uint32_t> ids(16);
    std::vector<std::thread> threads;
    // The vector already has its full size, so each thread can write its own element through a
    // reference that stays valid.
    for (auto& id : ids) threads.emplace_back([&id] { id = GetThreadId(); });
    for (auto& t : threads) t.join();
    std::set<uint32_t> unique(ids.begin(), ids.end());
    unique.insert(GetThreadId());
    // 16 threads plus this one make 17. Some may have ended before others began, so the check also
    // fails if an id is reused among them.
    EXPECT_EQ(unique.size(), ids.size() + 1);
    EXPECT_EQ(unique.count(0u), 0u);
    EXPECT_EQ(GetThreadId(), GetThreadId());
}

TEST(Thread, SleepYieldsForImmediateAndSleepsOtherwise) {
    EXPECT_EQ(ThreadSleep(kTimeoutImmediate), 0);
    const auto start = std::chrono::steady_clock::now();
    // ThreadSleep takes a duration, here 5,000,000 ns or 5 ms, whereas Lock and Wait are given
    // points in time made by TimeoutFromNow.
    EXPECT_EQ(ThreadSleep(ThreadTime{0, 5000000}), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5));
}

}  // namespace
