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
// next; a long frame is not. A busy machine may stop the thread anywhere, so each check allows
// for time the test cannot see: what the limiter read is bounded by a watch started before it,
// and the sleep it reports must really have passed.
TEST(FpsLimiter, SleepsOutTheRestOfThePeriod) {
    FpsLimiter limiter(30);
    const auto frameOf = [&](int workMs, bool afterLongFrame) {
        if (afterLongFrame) WorkMs(40);
        // Started before the limiter's own watch restarts, so it reads at least what the limiter reads.
        Stopwatch outer(Stopwatch::kUnitsMilliseconds, true);
        const uint64_t lead = limiter.Limit();
        // The long frame is not made up.
        if (afterLongFrame) {
            EXPECT_EQ(lead, 0u);
        }
        Stopwatch frame(Stopwatch::kUnitsMicroseconds, true);
        WorkMs(workMs);
        const uint64_t upper = outer.GetElapsedTime();
        const uint64_t slept = limiter.Limit();
        const uint64_t total = frame.GetElapsedTime();
        // The sleep makes up the rest of the period, however long the work took.
        EXPECT_GE(slept + upper, limiter.GetPeriod()) << workMs;
        EXPECT_LE(slept, limiter.GetPeriod() - uint64_t(workMs)) << workMs;
        // It slept what it says (the limiter's reading is rounded to the millisecond).
        EXPECT_GE(total + 1000, (uint64_t(workMs) + slept) * 1000) << workMs;
    };
    frameOf(10, false);
    // After a long frame the next short one is padded to one period again.
    frameOf(5, true);
}

}  // namespace
