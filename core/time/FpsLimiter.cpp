/*
 * Turns a frame rate into a whole-millisecond period between 1 and 1000, and sleeps away what is
 * left of it.
 */
#include "core/time/FpsLimiter.h"

#include "core/runtime/ThreadTime.h"

namespace QZMCore::System {

FpsLimiter::FpsLimiter(int32_t fps) : mStopwatch(QZ::StdC::Stopwatch::kUnitsMilliseconds, true) {
    SetFps(fps);
}

void FpsLimiter::SetFps(int32_t fps) {
    if (fps < kMinFps) fps = kMinFps;
    if (fps > kMaxFps) fps = kMaxFps;
    mnPeriod = 1000 / static_cast<uint64_t>(fps);
}

int32_t FpsLimiter::GetFps() const { return static_cast<int32_t>(1000 / mnPeriod); }

uint64_t FpsLimiter::Limit() {
    const uint64_t elapsed = mStopwatch.GetElapsedTime();
    uint64_t slept = 0;
    if (elapsed < mnPeriod) {
        // At 60 fps the period is 16, so a frame that took 10 ms sleeps 6.
        slept = mnPeriod - elapsed;
        const QZ::Thread::ThreadTime duration{static_cast<int32_t>(slept / 1000),
                                              static_cast<int32_t>(slept % 1000 * 1000000)};
        QZ::Thread::ThreadSleep(duration);
    }
    // Restarted after the sleep, so the sleep does not count towards the next frame.
    mStopwatch.Restart();
    return slept;
}

}  // namespace QZMCore::System
