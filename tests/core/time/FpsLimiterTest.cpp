#include "core/time/FpsLimiter.h"

#include <gtest/gtest.h>

#include "core/runtime/Stopwatch.h"
#include "core/runtime/ThreadTime.h"

using QZMCore::System::FpsLimiter;
using QZ::StdC::Stopwatch;

namespace {

void WorkMs(int ms) { QZ::Thread::ThreadSleep({0, ms * 1000000}); }

TEST(FpsLimiter, PeriodAndRateReadBack) {
    const struct {
        int32_t fps;
        uint64_t period;
        int32_t readBack;
    } cases[] = {
        {60, 16, 62}, {30, 33, 30}, {1, 1000, 1}, {1000, 1, 1000},
        // Out-of-range rates are clamped rather than dividing by zero.
        {0, 1000, 1}, {-5, 1000, 1}, {1001, 1, 1000}, {0x7FFFFFFF, 1, 1000},
    };
    for (const auto& c : cases) {
        FpsLimiter limiter(c.fps);
        EXPECT_EQ(limiter.GetPeriod(), c.period) << c.fps;
        EXPECT_EQ(limiter.GetFps(), c.readBack) << c.fps;
    }
    FpsLimiter limiter(60);
    limiter.SetFps(30);
    EXPECT_EQ(limiter.GetFps(), 30);
}

// A short frame is padded to the period, measured from the end of one Limit to the end of the
// next; a long frame is not.
TEST(FpsLimiter, SleepsOutTheRestOfThePeriod) {
    FpsLimiter limiter(30);
    // Started before the limiter's own watch restarts, so it reads at least what the limiter reads.
    Stopwatch outer(Stopwatch::kUnitsMilliseconds, true);
    limiter.Limit();
    Stopwatch frame(Stopwatch::kUnitsMicroseconds, true);
    WorkMs(10);
    const uint64_t upper = outer.GetElapsedTime();
    const uint64_t slept = limiter.Limit();
    const uint64_t total = frame.GetElapsedTime();
    // The sleep makes up the rest of the period, however long the work took on a busy machine.
    EXPECT_GE(slept + upper, limiter.GetPeriod());
    EXPECT_LE(slept, 23u);
    EXPECT_GE(total, 32500u);  // the measured work is rounded to the millisecond

    WorkMs(40);
    EXPECT_EQ(limiter.Limit(), 0u);
    // The long frame is not made up: the next short frame is padded to one period again.
    frame.Restart();
    WorkMs(5);
    limiter.Limit();
    EXPECT_GE(frame.GetElapsedTime(), 32500u);
}

}  // namespace
