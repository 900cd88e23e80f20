/*
 * Each turn of RunOnce runs the posted calls, then the before-wait hook, sleeps in poll, and
 * afterwards serves ready descriptors, calls posted meanwhile, due timers and last the tick. Other
 * threads come in through the posted list, which has its own lock, and through the eventfd that
 * ends the poll; timers, watched descriptors and the tick have no lock and belong to the loop's
 * thread. Callbacks are copied or shared before they run, because they may change the containers
 * they were found in. Timers follow the loop's clock, while the tick and RunUntil keep real time
 * even when that clock is virtual.
 */
#include "platform/foundation/runloop/RunLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <time.h>

namespace QZ::Platform {

namespace {

// The floor also keeps the interval from being zero, which FireOneDue divides by when it catches
// up.
constexpr int64_t kMinRepeatNs = 100000;

// The cap of 1e18 ns still fits in an int64_t (about 9.2e18) with room for the current time to be
// added.
int64_t SecondsToNs(double seconds) {
    if (!(seconds > 0)) return 0;  // also NaN
    if (seconds > 1e9) return int64_t(1e18);
    return std::llround(seconds * 1e9);
}

int64_t RealMonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A default id matches no running thread, so nothing counts as the main thread until Main has
// stored one.
std::thread::id& MainThreadId() {
    static std::thread::id id;
    return id;
}

}  // namespace

int64_t Clock::MonotonicNs() const { return mbVirtual ? mVirtualNs : RealMonotonicNs(); }

// The virtual date is derived, not stored: an epoch of 1000 with 2500000000 ns elapsed reads
// 1002.5.
double Clock::Now() const {
    if (mbVirtual) return mVirtualEpoch + double(mVirtualNs) / 1e9;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

RunLoop::RunLoop() : mWakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

RunLoop::~RunLoop() {
    if (mWakeFd >= 0) close(mWakeFd);
}

RunLoop& RunLoop::Main() {
    static RunLoop loop;
    static std::once_flag once;
    std::call_once(once, [] { MainThreadId() = std::this_thread::get_id(); });
    return loop;
}

// Asking can itself settle the answer: if nothing has called Main yet, the calling thread becomes
// the main thread.
bool RunLoop::IsMainThread() {
    Main();
    return std::this_thread::get_id() == MainThreadId();
}

void RunLoop::ScheduleTick(Callback tick, double intervalSeconds) {
    mTick = std::move(tick);
    // A negative, infinite or NaN interval becomes 0, which means a tick on every turn.
    mTickInterval = intervalSeconds > 0 && std::isfinite(intervalSeconds) ? intervalSeconds : 0;
    mNextTick = std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(mTickInterval));
}

void RunLoop::CancelTick() {
    mTick = nullptr;
    mTickInterval = 0;
}

RunLoop::TimerId RunLoop::AddTimer(double intervalSeconds, bool repeats, Callback fire, Owner owner) {
    const int64_t now = mClock.MonotonicNs();
    Timer timer{};
    timer.mOwner = owner;
    timer.mbRepeats = repeats;
    timer.mIntervalNs = SecondsToNs(intervalSeconds);
    if (repeats) timer.mIntervalNs = std::max(timer.mIntervalNs, kMinRepeatNs);
    // The seconds are kept as given unless the floor changed them. With 1/60 s, 60 intervals then
    // come to exactly one second; from the rounded 16666667 ns they would come to 1.00000002 s.
    const bool exact = intervalSeconds > 0 && timer.mIntervalNs == SecondsToNs(intervalSeconds);
    timer.mIntervalSeconds = exact ? intervalSeconds : double(timer.mIntervalNs) / 1e9;
    timer.mStartNs = now;
    timer.mCount = 1;
    timer.mDeadlineNs = now + timer.mIntervalNs;
    timer.mFire = std::make_shared<Callback>(std::move(fire));
    const TimerId id = mNextTimerId++;
    mTimers.emplace(id, std::move(timer));
    Wake();
    return id;
}

void RunLoop::CancelTimer(TimerId id) { mTimers.erase(id); }

void RunLoop::CancelTimers(Owner owner) {
    // Null is the default owner, so it stands for "no owner" and must not sweep away all such
    // timers.
    if (!owner) return;
    std::erase_if(mTimers, [owner](const auto& entry) { return entry.second.mOwner == owner; });
}

// An overdue timer also gives a negative number; IsTimerValid tells it from one that is gone.
double RunLoop::TimeUntilFire(TimerId id) const {
    const auto found = mTimers.find(id);
    if (found == mTimers.end()) return -1;
    return double(found->second.mDeadlineNs - mClock.MonotonicNs()) / 1e9;
}

void RunLoop::UseVirtualClock(double nowSince1970) {
    if (mClock.mbVirtual) {
        // Already virtual: just the date moves, so deadlines stay put. At 5 s elapsed, a new date
        // of 100 gives an epoch of 95.
        mClock.mVirtualEpoch = nowSince1970 - double(mClock.mVirtualNs) / 1e9;
        return;
    }
    // Keep each timer's remaining time on the new scale.
    const int64_t realNow = RealMonotonicNs();
    mClock.mbVirtual = true;
    mClock.mVirtualNs = 0;
    mClock.mVirtualEpoch = nowSince1970;
    for (auto& [id, timer] : mTimers) {
        // The virtual scale starts at zero, so a deadline of 73 s with the real clock at 70 s
        // becomes 3 s. A start may turn negative, which does no harm: deadlines are offsets from
        // it.
        const int64_t shift = realNow;
        timer.mStartNs -= shift;
        timer.mDeadlineNs -= shift;
    }
}

bool RunLoop::FireOneDue(int64_t nowNs, TimerId limitId) {
    auto due = mTimers.end();
    for (auto it = mTimers.begin(); it != mTimers.end() && it->first < limitId; ++it) {
        if (it->second.mDeadlineNs > nowNs) continue;
        // The map runs in id order and the comparison is strict, so among equal deadlines the
        // older timer wins.
        if (due == mTimers.end() || it->second.mDeadlineNs < due->second.mDeadlineNs) due = it;
    }
    if (due == mTimers.end()) return false;
    std::shared_ptr<Callback> fire = due->second.mFire;  // the callback may cancel its timer
    Timer& timer = due->second;
    if (timer.mbRepeats) {
        // Deadlines are multiples of the interval from the start, so they do not drift; a late
        // timer skips the deadlines it missed.
        // (Six sixths of a second are one second: n * interval is rounded, not n roundings.)
        auto deadline = [&timer](int64_t n) { return timer.mStartNs + SecondsToNs(double(n) * timer.mIntervalSeconds); };
        ++timer.mCount;
        // With start 0, an interval of 10 ms and now at 35 ms, the count goes from 1 to 2, whose
        // deadline of 20 is past; 35 / 10 + 1 gives 4, so the next deadline is 40. The loop after
        // it corrects for rounding between the two forms of the interval.
        if (deadline(timer.mCount) <= nowNs) {
            timer.mCount = (nowNs - timer.mStartNs) / timer.mIntervalNs + 1;
            while (deadline(timer.mCount) <= nowNs) ++timer.mCount;
        }
        timer.mDeadlineNs = deadline(timer.mCount);
    } else {
        // Erased before the call, so a one-shot timer is no longer valid inside its own callback;
        // `timer` dangles from here on.
        mTimers.erase(due);
    }
    (*fire)();
    return true;
}

void RunLoop::Advance(double seconds) {
    if (!mClock.mbVirtual) return;
    const int64_t target = mClock.mVirtualNs + SecondsToNs(seconds);
    // The search starts afresh each round because a callback may add or cancel timers; a new one
    // due by the target fires in this same call.
    for (;;) {
        auto due = mTimers.end();
        for (auto it = mTimers.begin(); it != mTimers.end(); ++it) {
            if (it->second.mDeadlineNs > target) continue;
            if (due == mTimers.end() || it->second.mDeadlineNs < due->second.mDeadlineNs) due = it;
        }
        if (due == mTimers.end()) break;
        // A timer already overdue must not move time backwards.
        mClock.mVirtualNs = std::max(mClock.mVirtualNs, due->second.mDeadlineNs);
        FireOneDue(mClock.mVirtualNs, mNextTimerId);
    }
    mClock.mVirtualNs = target;
}

bool RunLoop::RunUntil(const std::function<bool()>& done, double realLimitSeconds) {
    const int64_t end = RealMonotonicNs() + SecondsToNs(realLimitSeconds);
    for (;;) {
        if (done()) return true;
        const int64_t left = end - RealMonotonicNs();
        if (left <= 0) return done();
        // Short slices let `done` be asked again even when nothing wakes the loop: 3.4 ms left
        // gives a wait of 4 ms, 50 ms left gives 10.
        RunOnce(int(std::min<int64_t>(left / 1000000 + 1, 10)));
    }
}

void RunLoop::Watch(int fd, Callback ready) {
    WatchEvents(fd, POLLIN, [ready = std::move(ready)](short) { ready(); });
}

void RunLoop::WatchEvents(int fd, short events, std::function<void(short)> ready) {
    // Keeps one entry per descriptor, which the lookup in RunOnce relies on.
    Unwatch(fd);
    mWatched.push_back({fd, events, std::move(ready)});
}

void RunLoop::Unwatch(int fd) {
    mWatched.erase(std::remove_if(mWatched.begin(), mWatched.end(), [fd](const Watched& w) { return w.mFd == fd; }),
                   mWatched.end());
}

void RunLoop::Post(Callback call) {
    {
        std::lock_guard<std::mutex> lock(mPostedLock);
        mPosted.push_back(std::move(call));
    }
    Wake();
}

void RunLoop::PerformAndWait(const Callback& call) {
    if (this == &Main() && IsMainThread()) {
        call();
        return;
    }
    std::mutex doneLock;
    std::condition_variable doneSignal;
    bool done = false;
    // Capturing by reference works because this frame stays until `done` is set.
    Post([&] {
        call();
        // Notifying under the lock keeps the waiter from returning, and destroying the signal,
        // while it is still in use.
        std::lock_guard<std::mutex> lock(doneLock);
        done = true;
        doneSignal.notify_one();
    });
    std::unique_lock<std::mutex> lock(doneLock);
    doneSignal.wait(lock, [&] { return done; });
}

void RunLoop::Wake() {
    if (mWakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t written = write(mWakeFd, &one, sizeof one);
    }
}

void RunLoop::RunPosted() {
    std::vector<Callback> calls;
    {
        std::lock_guard<std::mutex> lock(mPostedLock);
        // Swapping lets the calls run without the lock, so they may post again; what they post
        // waits for the next RunPosted.
        calls.swap(mPosted);
    }
    for (Callback& call : calls) call();
}

int RunLoop::WaitTimeout(int limitMs) const {
    {
        std::lock_guard<std::mutex> lock(mPostedLock);
        if (!mPosted.empty()) return 0;
    }
    int due = -1;
    if (!mTimers.empty()) {
        int64_t first = INT64_MAX;
        for (const auto& [id, timer] : mTimers) first = std::min(first, timer.mDeadlineNs);
        const int64_t left = first - mClock.MonotonicNs();
        // Rounded up: 1.2 ms left waits 2 ms. Rounding down would wake too early and spin on zero
        // waits. The cap of a minute merely costs an extra turn.
        if (left <= 0) return 0;
        // A virtual deadline in the future is reached only through Advance.
        if (!mClock.mbVirtual) due = int(std::min<int64_t>((left + 999999) / 1000000, 60000));
    }
    if (mTick) {
        if (mTickInterval == 0) return 0;
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(mNextTick - std::chrono::steady_clock::now()).count();
        const int tickDue = left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60000));
        due = due < 0 ? tickDue : std::min(due, tickDue);
    }
    if (due < 0) return limitMs;
    return limitMs < 0 ? due : std::min(due, limitMs);
}

void RunLoop::RunOnce(int timeoutMs) {
    RunPosted();
    if (mBeforeWait && !mbStopped) {
        Callback call = mBeforeWait;
        call();
    }
    if (mbStopped) return;

    std::vector<pollfd> fds;
    fds.reserve(mWatched.size() + 1);
    if (mWakeFd >= 0) fds.push_back({mWakeFd, POLLIN, 0});
    for (const Watched& watched : mWatched) fds.push_back({watched.mFd, watched.mEvents, 0});
    const int ready = poll(fds.data(), fds.size(), WaitTimeout(timeoutMs));
    if (ready > 0) {
        for (const pollfd& entry : fds) {
            if (!(entry.revents & (POLLIN | POLLOUT | POLLHUP | POLLERR))) continue;
            if (entry.fd == mWakeFd) {
                uint64_t count = 0;
                // Reading resets the counter, however many wakes it gathered; otherwise poll would
                // return at once from then on.
                [[maybe_unused]] ssize_t got = read(mWakeFd, &count, sizeof count);
                continue;
            }
            // A callback may unwatch descriptors: look the entry up again.
            for (const Watched& watched : mWatched) {
                if (watched.mFd != entry.fd) continue;
                // The copy outlives an Unwatch made by the callback, and the break leaves a list
                // whose iterators may no longer hold.
                std::function<void(short)> callback = watched.mReady;
                callback(entry.revents);
                break;
            }
            if (mbStopped) return;
        }
    }
    RunPosted();
    if (mbStopped) return;
    // Timers due now, among those that existed before they started firing.
    const TimerId limit = mNextTimerId;
    // The time is read once, so a repeating timer, whose next deadline lies beyond it, fires at
    // most once per turn.
    const int64_t nowNs = mClock.MonotonicNs();
    while (!mbStopped && FireOneDue(nowNs, limit)) {
    }
    if (mbStopped || !mTick) return;

    const auto now = std::chrono::steady_clock::now();
    if (mTickInterval > 0) {
        if (now < mNextTick) return;
        const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(mTickInterval));
        // A late tick is not made up.
        mNextTick = std::max(mNextTick + interval, now);
    }
    Callback tick = mTick;  // the tick may cancel or replace itself
    tick();
}

int RunLoop::Run() {
    while (!mbStopped) RunOnce(-1);
    return mExitCode;
}

void RunLoop::Stop(int code) {
    mExitCode = code;
    mbStopped = true;
    Wake();
}

}  // namespace QZ::Platform
