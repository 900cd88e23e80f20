#include "net/lib/NetTime.h"

#include <cstring>

namespace NetTime {

namespace {

constexpr const char* kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr int32_t kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                       {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

bool IsLeap(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Index of the three-letter name at p (exact case), or -1.
template <int32_t N>
int32_t FindName(const char* p, const char* const (&names)[N]) {
    for (int32_t i = 0; i < N; ++i) {
        if (std::strncmp(p, names[i], 3) == 0) return i;
    }
    return -1;
}

int32_t ReadNumber(const char*& p) {
    int32_t value = 0;
    while (IsDigit(*p)) {
        if (value < 100000) value = value * 10 + (*p - '0');
        ++p;
    }
    return value;
}

// One or two digits; -1 when there is none.
int32_t ReadTwoDigits(const char*& p) {
    if (!IsDigit(*p)) return -1;
    int32_t value = *p++ - '0';
    if (IsDigit(*p)) value = value * 10 + (*p++ - '0');
    return value;
}

void SkipToDigit(const char*& p) {
    while (*p && !IsDigit(*p)) ++p;
}

// -1 when a is earlier than b, 1 when later, 0 when equal (year, month, day, hour, minute, second).
int32_t Compare(const NetCalendar& a, const NetCalendar& b) {
    const int32_t fa[6] = {a.mYear, a.mMonth, a.mDay, a.mHour, a.mMinute, a.mSecond};
    const int32_t fb[6] = {b.mYear, b.mMonth, b.mDay, b.mHour, b.mMinute, b.mSecond};
    for (int32_t i = 0; i < 6; ++i) {
        if (fa[i] != fb[i]) return fa[i] < fb[i] ? -1 : 1;
    }
    return 0;
}

}  // namespace

NetCalendar* ToCalendar(NetCalendar* calendar, uint32_t seconds) {
    const uint32_t ofDay = seconds % 86400;
    calendar->mHour = int32_t(ofDay / 3600);
    calendar->mMinute = int32_t(ofDay / 60 % 60);
    calendar->mSecond = int32_t(ofDay % 60);
    uint32_t days = seconds / 86400;
    calendar->mWeekday = int32_t((days + 4) % 7);  // 1970-01-01 was a Thursday
    int32_t year = 1970;
    for (uint32_t length = 365; days >= (length = IsLeap(year) ? 366 : 365); ++year) days -= length;
    calendar->mYear = year - 1900;
    calendar->mYearDay = int32_t(days);
    const int32_t* months = kMonthDays[IsLeap(year) ? 1 : 0];
    int32_t month = 0;
    while (days >= uint32_t(months[month])) days -= uint32_t(months[month++]);
    calendar->mMonth = month;
    calendar->mDay = int32_t(days) + 1;
    calendar->mDaylight = 0;
    return calendar;
}

// The one second that can match is counted straight from the fields (days from the civil date),
// then checked by turning it back: a field out of its range (November 31st, a second 60, an unread
// -1) gives a second whose calendar differs, so nothing matches. Every response's date header comes
// here; a search over the whole range took tens of calendar conversions each.
uint32_t FromCalendar(const NetCalendar* calendar) {
    if (calendar->mMonth < 0 || calendar->mMonth > 11) return 0;
    const int64_t month = calendar->mMonth + 1;
    const int64_t year = int64_t(calendar->mYear) + 1900 - (month <= 2 ? 1 : 0);
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + calendar->mDay - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const int64_t days = era * 146097 + dayOfEra - 719468;
    const int64_t seconds = days * 86400 + int64_t(calendar->mHour) * 3600 + int64_t(calendar->mMinute) * 60 +
                            calendar->mSecond;
    if (seconds < 0 || seconds > int64_t(0xFFFFFFFFu)) return 0;
    NetCalendar probe;
    ToCalendar(&probe, uint32_t(seconds));
    return Compare(probe, *calendar) == 0 ? uint32_t(seconds) : 0;
}

uint32_t ParseHttpDate(const char* text) {
    if (!text) return 0;
    // Every field starts at -1, so a field that was not read never matches.
    NetCalendar date{-1, -1, -1, -1, -1, -1, -1, -1, -1};
    const char* p = text;
    while (*p && uint8_t(*p) <= ' ') ++p;
    if (const int32_t weekday = FindName(p, kWeekdays); weekday >= 0) {
        date.mWeekday = weekday;
        while (*p && *p != ' ' && *p != ',') ++p;
        while (*p == ' ' || *p == ',') ++p;
    }
    if (*p && !IsDigit(*p)) {  // month name first (asctime)
        if (const int32_t month = FindName(p, kMonths); month >= 0) {
            date.mMonth = month;
            SkipToDigit(p);
            const int32_t day = ReadNumber(p);
            if (day > 0) date.mDay = day;
        }
    }
    if (IsDigit(*p) && ((p[1] && p[1] >= 'A') || (p[1] && p[2] && p[2] >= 'A') ||
                        (p[1] && p[2] && p[3] >= 'A'))) {
        // Day, month name, year; the month token ends at a blank or at the '-' of "06-Nov-94".
        date.mDay = ReadNumber(p);
        while (*p && *p < 'A') ++p;
        if (const int32_t month = FindName(p, kMonths); month >= 0) {
            date.mMonth = month;
            while (*p && *p != ' ' && *p != '-') ++p;
        }
    }
    if (date.mMonth < 0 && IsDigit(*p)) {  // numeric, month first
        date.mMonth = ReadNumber(p) - 1;
        if (*p) ++p;
        date.mDay = ReadNumber(p);
        if (*p) ++p;
    }
    SkipToDigit(p);
    if (IsDigit(*p) && p[1] != ':' && (!p[1] || p[2] != ':')) {
        int32_t year = ReadNumber(p);
        if (year < 1000) year += year < 50 ? 2000 : 1900;
        date.mYear = year;
        SkipToDigit(p);
    }
    date.mHour = ReadTwoDigits(p);
    if (*p == ':') ++p;
    date.mMinute = ReadTwoDigits(p);
    if (*p == ':') ++p;
    date.mSecond = ReadTwoDigits(p);
    if (date.mYear < 0) {  // asctime: the year comes last
        SkipToDigit(p);
        const int32_t year = ReadNumber(p);
        if (year > 999) date.mYear = year;
    }
    if (date.mYear > 1900) date.mYear -= 1900;
    return FromCalendar(&date);
}

}  // namespace NetTime
