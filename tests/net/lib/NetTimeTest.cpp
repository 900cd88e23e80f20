/*
 * Checks the conversions between unsigned 32-bit Unix seconds and calendar fields, and the reading
 * of HTTP date text into such seconds. ToCalendar is held against the C library's gmtime_r, and
 * FromCalendar must then lead back to the same value. FromCalendar and ParseHttpDate answer 0 for
 * input they reject, which is also the first second of 1970. Expected HTTP dates come from one run
 * of a Python script over the whole list; the edge cases carry fixed numbers.
 */
#include "net/lib/NetTime.h"

#include <gtest/gtest.h>

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

using namespace NetTime;

TEST(NetTime, CalendarAgreesWithGmtimeBothWays) {
    // 68169600 starts 29 February 1972, 951782400 and 951868799 are the first and last seconds of
    // 29 February 2000, and 4107542400 starts 1 March 2100, a year without a leap day. 2147483647
    // and 2147483648 lie on either side of the signed 32-bit limit.
    const uint32_t values[] = {0u,          1u,          59u,         86399u,      86400u,
                               68169600u,   951782400u,  951868799u,  978307200u,  1234567890u,
                               2147483647u, 2147483648u, 4107542400u, 4107715199u, 4294967295u};
    for (uint32_t value : values) {
        const time_t t = time_t(value);
        tm expected{};
        gmtime_r(&t, &expected);
        NetCalendar c;
        ASSERT_EQ(ToCalendar(&c, value), &c);
        EXPECT_EQ(c.mYear, expected.tm_year) << value;
        EXPECT_EQ(c.mMonth, expected.tm_mon) << value;
        EXPECT_EQ(c.mDay, expected.tm_mday) << value;
        EXPECT_EQ(c.mHour, expected.tm_hour) << value;
        EXPECT_EQ(c.mMinute, expected.tm_min) << value;
        EXPECT_EQ(c.mSecond, expected.tm_sec) << value;
        EXPECT_EQ(c.mYearDay, expected.tm_yday) << value;
        EXPECT_EQ(c.mWeekday, expected.tm_wday) << value;
        EXPECT_EQ(c.mDaylight, 0);
        EXPECT_EQ(FromCalendar(&c), value);
    }
}

TEST(NetTime, CalendarThatNoSecondMatchesGivesZero) {
    NetCalendar c;
    ToCalendar(&c, 784111777u);
    c.mSecond = -1;
    EXPECT_EQ(FromCalendar(&c), 0u);
    // Filled again because the second was spoiled above, so that the day alone makes the next
    // check fail.
    ToCalendar(&c, 784111777u);
    c.mDay = 31;  // November 31st
    EXPECT_EQ(FromCalendar(&c), 0u);
    c.mDay = 1;
    c.mYear = 207;  // 2107, beyond the 32-bit range
    EXPECT_EQ(FromCalendar(&c), 0u);
}

// Every day of the 32-bit range at a time of day that moves with it, and fields just out of range
// (which no second has) around real dates.
TEST(NetTime, CalendarRoundTripsEveryDayAndRejectsFieldsOutOfRange) {
    // The bound leaves room for up to 86399 more seconds within 32 bits: day 49709 is the last one
    // tried, and the partial day 49710 is left out.
    for (uint64_t day = 0; day * 86400 <= 0xFFFFFFFFu - 86399; ++day) {
        // For day 11, 87109 % 86400 leaves 709, so the time of day is 00:11:49.
        const uint32_t value = uint32_t(day * 86400 + day * 7919 % 86400);
        NetCalendar c;
        ToCalendar(&c, value);
        ASSERT_EQ(FromCalendar(&c), value) << value;
    }
    struct Case {
        int32_t year, month, day, hour, minute, second;
    };
    // Years count from 1900 and months from 0, so the first case is 29 February 2001. The years 69
    // and 206 give the seconds just before and just after the range. In the last case 946684800 +
    // 2147483647 still fits 32 bits, so only a check of the field itself can reject it.
    const Case cases[] = {{101, 1, 29, 0, 0, 0},   {100, 1, 0, 0, 0, 0},    {100, 12, 1, 0, 0, 0},
                          {100, -1, 1, 0, 0, 0},   {100, 0, 32, 0, 0, 0},   {100, 0, 1, 24, 0, 0},
                          {100, 0, 1, 0, 60, 0},   {100, 0, 1, 0, 0, 60},   {69, 11, 31, 23, 59, 59},
                          {206, 1, 7, 6, 28, 16},  {-2000000, 0, 1, 0, 0, 0}, {2000000000, 0, 1, 0, 0, 0},
                          {100, 0, 1, -1, 0, 0},   {100, 0, 1, 0, 0, 2147483647}};
    for (const Case& k : cases) {
        NetCalendar c{};
        c.mYear = k.year;
        c.mMonth = k.month;
        c.mDay = k.day;
        c.mHour = k.hour;
        c.mMinute = k.minute;
        c.mSecond = k.second;
        EXPECT_EQ(FromCalendar(&c), 0u) << k.year << "-" << k.month << "-" << k.day << " " << k.hour << ":"
                                        << k.minute << ":" << k.second;
    }
}

// The three HTTP date forms, read as Python's email.utils reads them.
TEST(NetTime, HttpDatesAgreeWithPythonsEmailParser) {
    const std::vector<std::string> dates = {
        "Sun, 06 Nov 1994 08:49:37 GMT",   "Sunday, 06-Nov-94 08:49:37 GMT",
        "Sun Nov  6 08:49:37 1994",        "Sun, 06 Nov 94 08:49:37 GMT",
        "Thu, 01 Jan 1970 00:00:01 GMT",   "Tue, 29 Feb 2000 23:59:59 GMT",
        "Wednesday, 31-Dec-31 12:00:00 GMT", "Fri Jan 19 03:14:07 2038",
        "Mon, 01 Mar 2100 00:00:00 GMT",   "Sat, 15 Aug 2026 7:05:09 GMT",
        "Thu Dec 31 23:59:59 2099",        "  Tue, 07 Feb 2106 06:28:15 GMT",
    };
    std::vector<std::string> argv = {QZTest::Python(), QZTest::ToolPath("http_dates.py")};
    argv.insert(argv.end(), dates.begin(), dates.end());
    const QZTest::CommandResult result = QZTest::RunCommand(argv);
    ASSERT_EQ(result.mExitCode, 0);
    std::istringstream lines(result.mOutput);
    for (const std::string& date : dates) {
        std::string expected;
        // Output lines pair with dates by position, so a missing line has to stop the test.
        ASSERT_TRUE(std::getline(lines, expected)) << date;
        ASSERT_NE(expected, "none") << date;
        EXPECT_EQ(std::to_string(ParseHttpDate(date.c_str())), expected) << date;
    }
}

TEST(NetTime, HttpDateEdges) {
    EXPECT_EQ(ParseHttpDate("Sat, 01 Jan 49 00:00:00 GMT"), ParseHttpDate("Sat, 01 Jan 2049 00:00:00 GMT"));
    // Two-digit years turn over between 49 and 50; 2050 would still fit the range.
    EXPECT_EQ(ParseHttpDate("Sun, 01 Jan 50 00:00:00 GMT"), ParseHttpDate("Sun, 01 Jan 1950 00:00:00 GMT"));
    EXPECT_EQ(ParseHttpDate("Sat, 01 Jan 2000 00:00:00 GMT"), 946684800u);
    EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 1994 08:49 GMT"), 0u);  // no seconds
    EXPECT_EQ(ParseHttpDate("11/06/1994 08:49:37"), 784111777u);  // numeric, month first
    const char* broken[] = {"", "garbage", "Sun, 06 Nov", "Sun, 06 Xyz 1994 08:49:37 GMT",
                            "Sun, 06 Nov 1969 08:49:37 GMT", "Sun, 99 Nov 1994 08:49:37 GMT",
                            "Sun, 06 Nov 1994 08:49:", "Sun Nov"};
    for (const char* text : broken) EXPECT_EQ(ParseHttpDate(text), 0u) << text;
    EXPECT_EQ(ParseHttpDate(nullptr), 0u);
}
