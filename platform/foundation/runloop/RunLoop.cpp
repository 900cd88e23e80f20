#include "platform/foundation/runloop/RunLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace QZ::Platform {

namespace {

std::thread::id& MainThreadId() {
    static std::thread::id id;
    return id;
}

}  // namespace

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

bool RunLoop::IsMainThread() {
    Main();
    return std::this_thread::get_id() == MainThreadId();
}

void RunLoop::ScheduleTick(Callback tick, double intervalSeconds) {
    mTick = std::move(tick);
    mTickInterval = intervalSeconds > 0 && std::isfinite(intervalSeconds) ? intervalSeconds : 0;
    mNextTick = std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(mTickInterval));
}

void RunLoop::CancelTick() {
    mTick = nullptr;
    mTickInterval = 0;
}

void RunLoop::Watch(int fd, Callback ready) {
    Unwatch(fd);
    mWatched.push_back({fd, std::move(ready)});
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
    Post([&] {
        call();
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
        calls.swap(mPosted);
    }
    for (Callback& call : calls) call();
}

int RunLoop::WaitTimeout(int limitMs) const {
    {
        std::lock_guard<std::mutex> lock(mPostedLock);
        if (!mPosted.empty()) return 0;
    }
    if (!mTick) return limitMs;
    if (mTickInterval == 0) return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(mNextTick - std::chrono::steady_clock::now()).count();
    const int due = left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60000));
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
    for (const Watched& watched : mWatched) fds.push_back({watched.mFd, POLLIN, 0});
    const int ready = poll(fds.data(), fds.size(), WaitTimeout(timeoutMs));
    if (ready > 0) {
        for (const pollfd& entry : fds) {
            if (!(entry.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            if (entry.fd == mWakeFd) {
                uint64_t count = 0;
                [[maybe_unused]] ssize_t got = read(mWakeFd, &count, sizeof count);
                continue;
            }
            // A callback may unwatch descriptors: look the entry up again.
            for (const Watched& watched : mWatched) {
                if (watched.mFd != entry.fd) continue;
                Callback callback = watched.mReady;
                callback();
                break;
            }
            if (mbStopped) return;
        }
    }
    RunPosted();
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
