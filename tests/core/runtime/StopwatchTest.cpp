/*
 * Tests the stopwatch, its countdown variant and the clock functions against real time. A sleep
 * can overrun, so slept intervals are checked against lower bounds, while unit conversion is
 * tested apart from the clock with fixed tick counts, one tick being one nanosecond. The
 * wall-clock tests compare the library with the system's own calls and allow two seconds of slack,
 * because the two readings are taken at different moments.
 */
#include "core/runtime/Stopwatch.h"

#include <gtest/gtest.h>

#include <ctime>

#include "core/runtime/ThreadTime.h"

using QZ::StdC::LimitStopwatch;
using QZ::StdC::Stopwatch;

namespace {

// The product is computed in int, which holds up to 2147 ms; the pauses used here are 2 and 3 ms.
void SleepMs(int ms) { QZ::Thread::ThreadSleep({0, ms * 1000000}); }

TEST(Stopwatch, StartedAndReadAtOnceIsZeroAndStoppedKeepsItsTime) {
    Stopwatch fresh(Stopwatch::kUnitsMilliseconds, true);
    EXPECT_TRUE(fresh.IsRunning());
    // Zero rests on rounding to the nearest millisecond: anything up to 500000 ns reads as 0.
    EXPECT_EQ(fresh.GetElapsedTime(), 0u);

    Stopwatch idle(Stopwatch::kUnitsMilliseconds, false);
    EXPECT_FALSE(idle.IsRunning());
    EXPECT_EQ(idle.GetElapsedTime(), 0u);

    Stopwatch watch(Stopwatch::kUnitsMicroseconds, true);
    SleepMs(3);
    watch.Stop();
    const uint64_t held = watch.GetElapsedTime();
    EXPECT_GE(held, 3000u);
    SleepMs(2);
    EXPECT_EQ(watch.GetElapsedTime(), held);  // stopped: accumulated time only
    watch.Start();
    SleepMs(2);
    EXPECT_GE(watch.GetElapsedTime(), held + 2000);  // resumes on top of the accumulated time
    // Bracketed by a second watch, so a pause of the test thread cannot read as a missed reset.
    Stopwatch bracket(Stopwatch::kUnitsMicroseconds, true);
    watch.Restart();
    // Read before bracket is: bracket started earlier and is read later, so its interval encloses
    // this one and cannot be shorter.
    const uint64_t afterRestart = watch.GetElapsedTime();
    EXPECT_LE(afterRestart, bracket.GetElapsedTime());
    watch.Reset();
    EXPECT_FALSE(watch.IsRunning());
    EXPECT_EQ(watch.GetElapsedTime(), 0u);
}

// Units round to the nearest (a half down) and stay exact however long the process has run: a
// day plus one millisecond still reads to the millisecond.
TEST(Stopwatch, UnitConversionIsExact) {
    const uint64_t day = 86400ull * 1000000000;
    // Cases sit on both sides of the halfway point: 1500 ns is exactly 1.5 us and goes down to 1,
    // 1501 goes up to 2, and 90 s is 1.5 minutes and gives 1. An unknown unit such as 99 returns
    // the ticks unchanged. UINT64_MAX leaves a remainder of 551615 when divided by 1000000, which
    // is over half and rounds up; adding half the divisor before dividing would overflow there.
    const struct {
        int32_t units;
        uint64_t ticks, expected;
    } cases[] = {
        {Stopwatch::kUnitsTicks, 123456789, 123456789},
        {Stopwatch::kUnitsCycles, 123456789, 123456789},
        {Stopwatch::kUnitsNanoseconds, day + 1, day + 1},
        {Stopwatch::kUnitsMicroseconds, 1499, 1},
        {Stopwatch::kUnitsMicroseconds, 1500, 1},
        {Stopwatch::kUnitsMicroseconds, 1501, 2},
        {Stopwatch::kUnitsMilliseconds, day + 1000000, 86400001},
        {Stopwatch::kUnitsMilliseconds, 30 * day + 499999, 30 * 86400000ull},
        {Stopwatch::kUnitsSeconds, 2500000000, 2},
        {Stopwatch::kUnitsSeconds, 2500000001, 3},
        {Stopwatch::kUnitsMinutes, 90ull * 1000000000, 1},
        {Stopwatch::kUnitsMinutes, day, 1440},
        {99, 42, 42},
        {Stopwatch::kUnitsMilliseconds, UINT64_MAX, UINT64_MAX / 1000000 + 1},
    };
    for (const auto& c : cases) {
        Stopwatch watch(c.units);
        EXPECT_EQ(watch.TicksToUnits(c.ticks), c.expected) << "units " << c.units << " ticks " << c.ticks;
    }
    Stopwatch minutes(Stopwatch::kUnitsMinutes);
    EXPECT_EQ(minutes.UnitsToTicks(2), 120ull * 1000000000);
    EXPECT_EQ(minutes.UnitsToTicks(UINT64_MAX / 1000), UINT64_MAX);  // saturates
}

TEST(LimitStopwatch, CountsDownToItsDeadline) {
    LimitStopwatch timer(Stopwatch::kUnitsMilliseconds);
    timer.SetTimeLimit(10000, true);
    EXPECT_TRUE(timer.IsRunning());
    EXPECT_FALSE(timer.IsTimeUp());
    EXPECT_LE(timer.GetTimeRemaining(), 10000u);
    EXPECT_GT(timer.GetTimeRemaining(), 9000u);

    LimitStopwatch shortTimer(Stopwatch::kUnitsMilliseconds);
    shortTimer.SetTimeLimit(1, false);
    EXPECT_FALSE(shortTimer.IsRunning());
    SleepMs(3);
    // The limit runs from the SetTimeLimit call even though the watch was left stopped, so 3 ms
    // later the 1 ms deadline has passed.
    EXPECT_TRUE(shortTimer.IsTimeUp());
    EXPECT_EQ(shortTimer.GetTimeRemaining(), 0u);

    // The longest limit in the largest unit is beyond the tick range: it saturates (some 584
    // years) rather than wrapping round to a deadline in the past.
    LimitStopwatch longTimer(Stopwatch::kUnitsMinutes);
    // This is 4294967295 minutes, roughly 8170 years, so the conversion to nanoseconds cannot fit
    // in 64 bits.
    longTimer.SetTimeLimit(0xFFFFFFFF, true);
    EXPECT_FALSE(longTimer.IsTimeUp());
    EXPECT_GT(longTimer.GetTimeRemaining(), 500ull * 365 * 24 * 60);
}

TEST(Clock, NanosecondsFollowTheWallClockAndNeverGoBack) {
    uint64_t previous = QZ::StdC::GetTimeNanoseconds();
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    const double wallNs = double(wall.tv_sec) * 1e9 + double(wall.tv_nsec);
    // A double near 1.7e18 is exact only to 256 ns, which is negligible beside the tolerance of
    // two seconds.
    EXPECT_NEAR(double(previous), wallNs, 2e9);
    for (int i = 0; i < 1000; ++i) {
        const uint64_t now = QZ::StdC::GetTimeNanoseconds();
        ASSERT_GE(now, previous);
        previous = now;
    }
}

TEST(Clock, TimeOfDayInUtcAndLocalTime) {
    timeval utc{}, local{};
    struct timezone zone{};
    ASSERT_EQ(QZ::StdC::GetTimeOfDay(&utc, nullptr, true), 0);
    ASSERT_EQ(QZ::StdC::GetTimeOfDay(&local, &zone, false), 0);
    const time_t seconds = utc.tv_sec;
    tm parts{};
    localtime_r(&seconds, &parts);
    EXPECT_NEAR(double(local.tv_sec - utc.tv_sec), double(parts.tm_gmtoff), 2.0);
    // tz_minuteswest counts positive to the west and tm_gmtoff positive to the east, hence the
    // minus sign. One hour east of UTC with summer time in force gives -60 and 1, so 3600 + 3600 =
    // 7200 seconds.
    EXPECT_EQ(-zone.tz_minuteswest * 60 + zone.tz_dsttime * 3600, parts.tm_gmtoff);
    timeval system{};
    gettimeofday(&system, nullptr);
    EXPECT_NEAR(double(utc.tv_sec), double(system.tv_sec), 2.0);
}

TEST(Clock, TickBytesRepeatEveryEightBytes) {
    // Twenty is not a multiple of 8, so the pattern must also be cut correctly: two whole copies
    // of the ticks, low byte first, then their four lowest bytes.
    uint8_t bytes[20];
    const uint64_t ticks = QZ::StdC::GetTickBytes(bytes, sizeof bytes);
    for (size_t i = 0; i < sizeof bytes; ++i)
        EXPECT_EQ(bytes[i], uint8_t(ticks >> (8 * (i % 8)))) << i;
    EXPECT_NE(ticks, 0u);
    // With a null buffer the call still returns the tick count, which must not be behind the
    // earlier one.
    EXPECT_GE(QZ::StdC::GetTickBytes(nullptr, 8), ticks);
}

}  // namespace
