#pragma once
// The main thread's run loop: it waits on the descriptors it watches, runs calls handed to it,
// and fires one repeating tick, either on every turn (the display link: the frame limiter paces
// the frames) or at a fixed interval (a timer). Other threads may hand it calls and wait for them.
// It also serves timers and delayed calls, on its clock: real, or virtual so that tests are exact.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace QZ::Platform {

// Time as a run loop sees it. Real: deadlines on CLOCK_MONOTONIC, dates from CLOCK_REALTIME.
// Virtual: both stand still until the loop's Advance moves them.
class Clock {
public:
    bool IsVirtual() const { return mbVirtual; }
    // Nanoseconds on the monotonic scale that timer deadlines use.
    int64_t MonotonicNs() const;
    // Seconds since 1970-01-01 UTC.
    double Now() const;

private:
    friend class RunLoop;
    bool mbVirtual = false;
    int64_t mVirtualNs = 0;
    double mVirtualEpoch = 0;  // the date at mVirtualNs == 0
};

class RunLoop {
public:
    using Callback = std::function<void()>;
    // Who registered a timer or call: cancelling by owner drops all of them, so that nothing
    // calls into an object that is going away. Usually the object's address.
    using Owner = const void*;
    using TimerId = uint64_t;  // never 0

    RunLoop();
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // The loop of the main thread: the thread that first asks for it.
    static RunLoop& Main();
    static bool IsMainThread();

    // Starts the repeating tick, replacing any earlier one: every turn when the interval is 0,
    // otherwise every `intervalSeconds`, the first one interval from now.
    void ScheduleTick(Callback tick, double intervalSeconds);
    void CancelTick();
    bool HasTick() const { return static_cast<bool>(mTick); }
    double GetTickInterval() const { return mTickInterval; }

    // Runs `ready` on the loop's thread whenever `fd` can be read; one callback per descriptor.
    void Watch(int fd, Callback ready);
    // Runs `ready` with the poll events seen whenever `fd` is ready for one of `events` (POLLIN,
    // POLLOUT), or has hung up or failed.
    void WatchEvents(int fd, short events, std::function<void(short revents)> ready);
    void Unwatch(int fd);

    // Runs `call` at the start of every turn, before the loop waits (null: none). For sources
    // that buffer their events, such as an X11 connection.
    void SetBeforeWait(Callback call) { mBeforeWait = std::move(call); }

    // Runs `call` on the loop's thread at the start of its next turn. Any thread.
    void Post(Callback call);
    // Runs `call` on the loop's thread and returns when it has run; on that thread it runs at
    // once. The loop must be turning for a call from another thread to run.
    void PerformAndWait(const Callback& call);

    // A timer firing `interval` seconds from now and, when it repeats, every interval after
    // that (at least 0.1 ms). A repeating timer that is late fires once and keeps its phase.
    TimerId AddTimer(double intervalSeconds, bool repeats, Callback fire, Owner owner = nullptr);
    // A one-shot call `delaySeconds` from now (0: on the next turn).
    TimerId PerformAfter(double delaySeconds, Callback call, Owner owner = nullptr) {
        return AddTimer(delaySeconds, false, std::move(call), owner);
    }
    // Safe from inside the timer's own callback: a repeating timer then stops.
    void CancelTimer(TimerId id);
    void CancelTimers(Owner owner);
    bool IsTimerValid(TimerId id) const { return mTimers.count(id) != 0; }
    size_t TimerCount() const { return mTimers.size(); }
    // Seconds until the timer fires next; negative when it is not valid.
    double TimeUntilFire(TimerId id) const;

    Clock& GetClock() { return mClock; }
    const Clock& GetClock() const { return mClock; }
    // Switches to a virtual clock standing at the given date (seconds since 1970). Timers keep
    // their remaining time.
    void UseVirtualClock(double nowSince1970);
    // Virtual clock only: moves time on by `seconds`, firing the timers that fall due on the way
    // in deadline order (equal deadlines in the order they were made), each at its own time.
    void Advance(double seconds);
    // Turns until `done` answers true or `realLimitSeconds` of real time have passed; answers
    // `done`'s last word. For sockets, which keep real time under a virtual clock.
    bool RunUntil(const std::function<bool()>& done, double realLimitSeconds);

    // Turns until Stop, and answers the code Stop was given.
    int Run();
    // One turn, waiting at most `timeoutMs` (-1: until something happens).
    void RunOnce(int timeoutMs);
    void Stop(int code);
    bool IsStopped() const { return mbStopped; }

private:
    struct Watched {
        int mFd;
        short mEvents;
        std::function<void(short)> mReady;
    };

    struct Timer {
        Owner mOwner;
        bool mbRepeats;
        int64_t mIntervalNs;
        double mIntervalSeconds;
        int64_t mStartNs;   // deadlines are mStartNs + n * interval, rounded once
        int64_t mCount;     // n of the next deadline
        int64_t mDeadlineNs;
        std::shared_ptr<Callback> mFire;
    };

    int WaitTimeout(int limitMs) const;
    void RunPosted();
    void Wake();
    // Fires the earliest timer due at `nowNs` among those made before `limitId`; false if none.
    bool FireOneDue(int64_t nowNs, TimerId limitId);

    Clock mClock;
    std::map<TimerId, Timer> mTimers;
    TimerId mNextTimerId = 1;

    std::vector<Watched> mWatched;
    Callback mTick;
    Callback mBeforeWait;
    double mTickInterval = 0;
    std::chrono::steady_clock::time_point mNextTick;
    bool mbStopped = false;
    int mExitCode = 0;
    int mWakeFd = -1;  // an eventfd that ends a wait when a call is posted

    mutable std::mutex mPostedLock;
    std::vector<Callback> mPosted;
};

}  // namespace QZ::Platform
