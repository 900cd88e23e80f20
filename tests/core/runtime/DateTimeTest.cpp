/*
 * Checks the conversion between a 64-bit count of seconds and calendar parts in both directions.
 * Day numbers come from dividing the seconds by 86400, with 1 January of year 1 as day 1 and
 * Sunday as weekday 1. Read collects the parts of one DateTime so that the tests can compare them
 * with a Python table, with fixed dates, with the system clock and with 128-bit arithmetic at the
 * ends of the range.
 */
#include "core/runtime/DateTime.h"

#include <gtest/gtest.h>

#include <ctime>
#include <sstream>

#include "tests/support/TestSupport.h"

using QZ::StdC::DateTime;

namespace {

struct Parts {
    uint32_t year, month, day, dayOfYear, dayOfWeek, hour, minute, second;
};

// The braces fill Parts by position and its fields share one type, so a changed order here or in
// the struct would compile and mix up the parts.
Parts Read(const DateTime& t) {
    return {t.GetParameter(DateTime::kParameterYear),      t.GetParameter(DateTime::kParameterMonth),
            t.GetParameter(DateTime::kParameterDayOfMonth), t.GetParameter(DateTime::kParameterDayOfYear),
            t.GetParameter(DateTime::kParameterDayOfWeek),  t.GetParameter(DateTime::kParameterHour),
            t.GetParameter(DateTime::kParameterMinute),     t.GetParameter(DateTime::kParameterSecond)};
}

// Every day from 1600 to 2400 against Python's datetime: parts from the seconds, and Set back
// to the same seconds.
TEST(DateTime, EveryDayFrom1600To2400MatchesPython) {
    const QZTest::CommandResult table = QZTest::RunCommand(
        {QZTest::Python(), QZTest::ToolPath("datetime_table.py"), "1600", "2400"});
    ASSERT_EQ(table.mExitCode, 0);
    std::istringstream lines(table.mOutput);
    int64_t ordinal = 0;
    Parts want{};
    int rows = 0, failures = 0;
    while (lines >> ordinal >> want.year >> want.month >> want.day >> want.dayOfYear >> want.dayOfWeek >>
           want.hour >> want.minute >> want.second) {
        ++rows;
        // The 64-bit ordinal makes the product 64-bit; day 719163 alone gives about 62 billion
        // seconds, too many for 32 bits.
        const int64_t seconds = ordinal * 86400 + want.hour * 3600 + want.minute * 60 + want.second;
        const Parts got = Read(DateTime(seconds));
        DateTime set;
        // Set returns the resulting seconds, which closes the round trip.
        const int64_t back = set.Set(want.year, want.month, want.day, want.hour, want.minute, want.second);
        const bool same = got.year == want.year && got.month == want.month && got.day == want.day &&
                          got.dayOfYear == want.dayOfYear && got.dayOfWeek == want.dayOfWeek &&
                          got.hour == want.hour && got.minute == want.minute &&
                          got.second == want.second && back == seconds;
        // Each mismatch is counted but only the first five are printed, so a systematic error does
        // not flood the log.
        if (!same && ++failures <= 5)
            ADD_FAILURE() << "ordinal " << ordinal << ": want " << want.year << "-" << want.month << "-"
                          << want.day << " doy " << want.dayOfYear << " dow " << want.dayOfWeek
                          << ", got " << got.year << "-" << got.month << "-" << got.day << " doy "
                          << got.dayOfYear << " dow " << got.dayOfWeek << ", Set gave " << back;
    }
    // 801 * 365 + 195 = 292560. The count also catches a table that ends early or a row that does
    // not parse, since either one ends the loop without an error.
    EXPECT_EQ(rows, 292560);  // 801 years, 195 of them leap years
    EXPECT_EQ(failures, 0);
}

TEST(DateTime, PartsOfOneMoment) {
    DateTime t;
    t.Set(2012, 2, 29, 12, 34, 56);
    const Parts p = Read(t);
    EXPECT_EQ(p.year, 2012u);
    EXPECT_EQ(p.month, 2u);
    EXPECT_EQ(p.day, 29u);
    // 31 days of January and 29 of February.
    EXPECT_EQ(p.dayOfYear, 60u);
    EXPECT_EQ(p.dayOfWeek, 4u);  // Wednesday
    EXPECT_EQ(p.hour, 12u);
    EXPECT_EQ(p.minute, 34u);
    EXPECT_EQ(p.second, 56u);
    // Counting sevens gives the same results: (60 - 1) / 7 + 1 = 9 for the year and (29 - 1) / 7 +
    // 1 = 5 for the month.
    EXPECT_EQ(t.GetParameter(DateTime::kParameterWeekOfYear), 9u);
    EXPECT_EQ(t.GetParameter(DateTime::kParameterWeekOfMonth), 5u);
    EXPECT_EQ(t.GetParameter(0), 0u);
    EXPECT_EQ(t.GetParameter(11), 0u);
}

// The ends of years where a plain estimate of the year goes wrong, and years far from today.
TEST(DateTime, LastAndFirstDaysOfDistantYears) {
    // Year 100 is a common year and 400 a leap year, so the century rules are covered on both
    // sides. The last row comes near the largest year that 32 bits hold.
    const struct {
        uint32_t year, month, day, dayOfYear;
    } cases[] = {
        {1, 1, 1, 1},       {1, 12, 31, 365},     {4, 12, 31, 366},      {100, 12, 31, 365},
        {400, 12, 31, 366}, {401, 1, 1, 1},       {1504, 12, 31, 366},   {3012, 12, 31, 366},
        {9999, 12, 31, 365}, {100000, 12, 31, 366}, {4000000000u, 12, 31, 366},
    };
    for (const auto& c : cases) {
        DateTime t;
        t.Set(c.year, c.month, c.day, 23, 59, 59);
        const Parts p = Read(t);
        EXPECT_EQ(p.year, c.year) << c.year;
        EXPECT_EQ(p.month, c.month) << c.year;
        EXPECT_EQ(p.day, c.day) << c.year;
        EXPECT_EQ(p.dayOfYear, c.dayOfYear) << c.year;
        // The time is 23:59:59, so one more second crosses midnight: rows on 31 December move to
        // the next year, the two on 1 January stay in theirs.
        t.SetSeconds(t.GetSeconds() + 1);
        EXPECT_EQ(t.GetParameter(DateTime::kParameterYear), c.year + (c.month == 12 && c.day == 31 ? 1 : 0));
    }
    EXPECT_EQ(DateTime(86400).GetParameter(DateTime::kParameterDayOfWeek), 2u);  // 1 Jan 1: Monday
}

TEST(DateTime, SetCarriesMonthsAndKeepsUnsetParts) {
    DateTime t;
    // Month 14 of 2011 is twelve months and two, so it becomes February 2012.
    t.Set(2011, 14, 10, 8, 0, 0);
    EXPECT_EQ(t.GetParameter(DateTime::kParameterYear), 2012u);
    EXPECT_EQ(t.GetParameter(DateTime::kParameterMonth), 2u);
    EXPECT_EQ(t.GetParameter(DateTime::kParameterDayOfMonth), 10u);

    // Year, month and day keep on 0 and kKeep; the clock parts only on kKeep (0 is midnight).
    t.Set(0, DateTime::kKeep, 0, DateTime::kKeep, 0, DateTime::kKeep);
    const Parts p = Read(t);
    EXPECT_EQ(p.year, 2012u);
    EXPECT_EQ(p.month, 2u);
    EXPECT_EQ(p.day, 10u);
    EXPECT_EQ(p.hour, 8u);
    EXPECT_EQ(p.minute, 0u);

    // A day past the month's end runs on into the next month.
    t.Set(2012, 2, 31, 0, 0, 0);
    // February 2012 has 29 days, so day 31 lies two days past its end: 2 March.
    EXPECT_EQ(t.GetParameter(DateTime::kParameterMonth), 3u);
    EXPECT_EQ(t.GetParameter(DateTime::kParameterDayOfMonth), 2u);
}

TEST(DateTime, SetToNowFollowsTheSystemClock) {
    for (int32_t frame : {DateTime::kTimeFrameUTC, DateTime::kTimeFrameLocal}) {
        // The clock is read before SetToNow, which makes expected a lower bound; the five seconds
        // below allow for a slow run.
        const time_t before = time(nullptr);
        DateTime t;
        t.SetToNow(frame);
        tm parts{};
        if (frame == DateTime::kTimeFrameUTC)
            gmtime_r(&before, &parts);
        else
            localtime_r(&before, &parts);
        DateTime expected;
        // tm counts years from 1900 and months from 0.
        expected.Set(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min,
                     parts.tm_sec);
        EXPECT_GE(t.GetSeconds(), expected.GetSeconds());
        EXPECT_LE(t.GetSeconds(), expected.GetSeconds() + 5);
    }
    // Unix time 0 is 1 January 1970, ordinal 719163.
    DateTime t;
    t.SetToNow(DateTime::kTimeFrameUTC);
    EXPECT_NEAR(double(t.GetSeconds() - int64_t(719163) * 86400), double(time(nullptr)), 5.0);
}

}  // namespace

namespace {

// The ends of the 64-bit range break down without overflow: the time of day and the weekday
// follow from floor division, computed here in 128 bits.
TEST(DateTime, ExtremeSecondsBreakDown) {
    // The day that holds INT64_MIN starts below INT64_MIN, so finding its first second in 64 bits
    // would overflow.
    for (const int64_t seconds : {INT64_MIN, INT64_MIN + 1, INT64_MIN + 86399, INT64_MAX, int64_t{-1}}) {
        SCOPED_TRACE(seconds);
        const DateTime t(seconds);
        const __int128 wide = seconds;
        // The % operator rounds toward zero, so the inner sum shifts a negative remainder into 0
        // to 86399. For -1 it gives 86399, the day is -1 and the time 23:59:59.
        const __int128 day = (wide - ((wide % 86400 + 86400) % 86400)) / 86400;
        const auto secondOfDay = static_cast<uint32_t>(wide - day * 86400);
        const Parts p = Read(t);
        EXPECT_EQ(p.hour, secondOfDay / 3600);
        EXPECT_EQ(p.minute, secondOfDay / 60 % 60);
        EXPECT_EQ(p.second, secondOfDay % 60);
        // Day 0 is weekday 1, and day -1 gives (-1 + 7) % 7 + 1 = 7.
        EXPECT_EQ(p.dayOfWeek, static_cast<uint32_t>((day % 7 + 7) % 7 + 1));
        // The date is only checked for range and the year not at all: INT64_MAX seconds are about
        // 292 billion years, more than a 32-bit year holds.
        EXPECT_TRUE(p.month >= 1 && p.month <= 12);
        EXPECT_TRUE(p.day >= 1 && p.day <= 31);
        EXPECT_TRUE(p.dayOfYear >= 1 && p.dayOfYear <= 366);
    }
}

}  // namespace
