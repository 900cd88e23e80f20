#pragma once
// The main thread's run loop: it waits on the descriptors it watches, runs calls handed to it,
// and fires one repeating tick, either on every turn (the display link: the frame limiter paces
// the frames) or at a fixed interval (a timer). Other threads may hand it calls and wait for them.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace QZ::Platform {

class RunLoop {
public:
    using Callback = std::function<void()>;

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
    void Unwatch(int fd);

    // Runs `call` at the start of every turn, before the loop waits (null: none). For sources
    // that buffer their events, such as an X11 connection.
    void SetBeforeWait(Callback call) { mBeforeWait = std::move(call); }

    // Runs `call` on the loop's thread at the start of its next turn. Any thread.
    void Post(Callback call);
    // Runs `call` on the loop's thread and returns when it has run; on that thread it runs at
    // once. The loop must be turning for a call from another thread to run.
    void PerformAndWait(const Callback& call);

    // Turns until Stop, and answers the code Stop was given.
    int Run();
    // One turn, waiting at most `timeoutMs` (-1: until something happens).
    void RunOnce(int timeoutMs);
    void Stop(int code);
    bool IsStopped() const { return mbStopped; }

private:
    struct Watched {
        int mFd;
        Callback mReady;
    };

    int WaitTimeout(int limitMs) const;
    void RunPosted();
    void Wake();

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
