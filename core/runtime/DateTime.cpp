/*
 * Converts between a signed count of seconds and calendar parts. Reading splits the seconds into a
 * day number and a second of the day, then turns the day into year, day of year and month. Set
 * goes the other way, filling the parts to be kept from the current value, and SetToNow passes the
 * system clock's parts through Set.
 */
#include "core/runtime/DateTime.h"

#include <ctime>

namespace QZ::StdC {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kDaysPer400Years = 146097;
constexpr int64_t kDaysPer100Years = 36524;
constexpr int64_t kDaysPer4Years = 1461;

// Days before each month; the 13th entry is the length of the year.
constexpr uint16_t kMonthStartCommon[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
constexpr uint16_t kMonthStartLeap[13] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};

// Division rounding towards minus infinity, so that moments before year 1 still break down into
// non-negative hours, minutes and seconds.
int64_t FloorDiv(int64_t a, int64_t b) {
    // C++ division truncates towards zero, so a negative inexact quotient needs one less: -1 /
    // 86400 gives 0 and becomes -1, the day before. FloorMod pairs with it and gives 86399, that
    // day's last second.
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The remainder with the divisor's sign, without forming the quotient's product: that product
// leaves the 64-bit range for values near INT64_MIN.
int64_t FloorMod(int64_t a, int64_t b) {
    const int64_t r = a % b;
    return (r != 0 && (r < 0) != (b < 0)) ? r + b : r;
}

struct CalendarDay {
    int64_t year;
    int64_t dayOfYear;  // 1 to 366
};

// Exact for every day: count whole 400-, 100-, 4- and 1-year cycles from 1 January of year 1.
CalendarDay SplitDays(int64_t days) {
    int64_t rest = days - 1;
    const int64_t cycles400 = FloorDiv(rest, kDaysPer400Years);
    rest -= cycles400 * kDaysPer400Years;
    int64_t cycles100 = rest / kDaysPer100Years;
    // Day 146097 leaves 146096 here, and 146096 / 36524 is 4 although a cycle has only centuries 0
    // to 3. With 3 the rest works out as day 366 of year 400; with 4 it would fall into year 401.
    if (cycles100 == 4) cycles100 = 3;  // the last day of a 400-year cycle
    rest -= cycles100 * kDaysPer100Years;
    const int64_t cycles4 = rest / kDaysPer4Years;
    rest -= cycles4 * kDaysPer4Years;
    int64_t years = rest / 365;
    if (years == 4) years = 3;  // the last day of a leap year
    rest -= years * 365;
    return {cycles400 * 400 + cycles100 * 100 + cycles4 * 4 + years + 1, rest + 1};
}

const uint16_t* MonthStarts(int64_t year) {
    return DateTime::IsLeapYear(year) ? kMonthStartLeap : kMonthStartCommon;
}

}  // namespace

bool DateTime::IsLeapYear(int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int64_t DateTime::DaysBeforeYear(int64_t year) {
    // Every fourth year adds a day, except centuries not divisible by 400. Year 5 gives 1460 + 1 =
    // 1461; year 0 gives -366, since year 0 is itself a leap year.
    const int64_t y = year - 1;
    return 365 * y + FloorDiv(y, 4) - FloorDiv(y, 100) + FloorDiv(y, 400);
}

uint32_t DateTime::GetParameter(uint32_t part) const {
    const int64_t days = FloorDiv(mnSeconds, kSecondsPerDay);
    const int64_t secondOfDay = FloorMod(mnSeconds, kSecondsPerDay);

    switch (part) {
        case kParameterHour: return static_cast<uint32_t>(secondOfDay / 3600);
        case kParameterMinute: return static_cast<uint32_t>(secondOfDay / 60 % 60);
        case kParameterSecond: return static_cast<uint32_t>(secondOfDay % 60);
        // Day 1 was a Monday, so 1 % 7 + 1 gives 2, and multiples of 7 are Sundays.
        case kParameterDayOfWeek: return static_cast<uint32_t>(FloorMod(days, 7) + 1);
        default: break;
    }

    const CalendarDay day = SplitDays(days);
    if (part == kParameterYear) return static_cast<uint32_t>(day.year);
    if (part == kParameterDayOfYear) return static_cast<uint32_t>(day.dayOfYear);
    if (part == kParameterWeekOfYear) return static_cast<uint32_t>((day.dayOfYear - 1) / 7 + 1);

    const uint16_t* starts = MonthStarts(day.year);
    // Finds the last month that starts before the day. Day 60 passes 31 and 59 in a common year
    // and becomes 1 March; in a leap year it stops at 60 and is 29 February.
    int month = 1;
    while (month < 12 && starts[month] < day.dayOfYear) ++month;
    const int64_t dayOfMonth = day.dayOfYear - starts[month - 1];
    switch (part) {
        case kParameterMonth: return static_cast<uint32_t>(month);
        case kParameterDayOfMonth: return static_cast<uint32_t>(dayOfMonth);
        case kParameterWeekOfMonth: return static_cast<uint32_t>((dayOfMonth - 1) / 7 + 1);
        default: return 0;
    }
}

int64_t DateTime::Set(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                      uint32_t second) {
    // Zero is a real hour, minute or second, so it means "keep" only for the date parts. All parts
    // are read before mnSeconds changes, because GetParameter derives them from it.
    auto keep = [this](uint32_t value, uint32_t part, bool zeroKeeps) -> int64_t {
        return (value == kKeep || (zeroKeeps && value == 0)) ? GetParameter(part) : value;
    };
    int64_t y = keep(year, kParameterYear, true);
    int64_t m = keep(month, kParameterMonth, true);
    const int64_t d = keep(day, kParameterDayOfMonth, true);
    const int64_t h = keep(hour, kParameterHour, false);
    const int64_t mi = keep(minute, kParameterMinute, false);
    const int64_t s = keep(second, kParameterSecond, false);

    // Month 14 becomes month 2 of the next year. The month is at least 1 here, as 0 was replaced
    // by the current one, so the index into the table stays within 0 to 11.
    y += (m - 1) / 12;
    m = (m - 1) % 12 + 1;

    const int64_t days = DaysBeforeYear(y) + MonthStarts(y)[m - 1] + d;
    mnSeconds = days * kSecondsPerDay + h * 3600 + mi * 60 + s;
    return mnSeconds;
}

int64_t DateTime::SetToNow(int32_t timeFrame) {
    const time_t now = time(nullptr);
    tm parts{};
    if (timeFrame == kTimeFrameUTC)
        gmtime_r(&now, &parts);
    else
        localtime_r(&now, &parts);
    // The C library counts years from 1900 and months from 0, while Set takes the full year and
    // months from 1.
    return Set(static_cast<uint32_t>(parts.tm_year + 1900), static_cast<uint32_t>(parts.tm_mon + 1),
               static_cast<uint32_t>(parts.tm_mday), static_cast<uint32_t>(parts.tm_hour),
               static_cast<uint32_t>(parts.tm_min), static_cast<uint32_t>(parts.tm_sec));
}

}  // namespace QZ::StdC
