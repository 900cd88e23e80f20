#pragma once
// Epoch seconds of the network library (unsigned 32-bit seconds since 1970-01-01 00:00:00 UTC,
// 0 also meaning invalid), their calendar form, and the date formats of HTTP headers.

#include <cstdint>

// The fields of a broken-down time, in the C library's order.
struct NetCalendar {
    int32_t mSecond = 0;
    int32_t mMinute = 0;
    int32_t mHour = 0;
    int32_t mDay = 0;      // of the month, 1 to 31
    int32_t mMonth = 0;    // 0 to 11
    int32_t mYear = 0;     // years since 1900
    int32_t mWeekday = 0;  // 0 = Sunday
    int32_t mYearDay = 0;  // 0 to 365
    int32_t mDaylight = 0;
};

namespace NetTime {

NetCalendar* ToCalendar(NetCalendar* calendar, uint32_t seconds);

// The epoch seconds whose calendar matches in year, month, day, hour, minute and second; 0 when
// none does.
uint32_t FromCalendar(const NetCalendar* calendar);

// Reads the HTTP date forms "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT"
// and "Sun Nov  6 08:49:37 1994" (two-digit years below 50 are 20xx); times are UTC. 0 when the
// text is not a complete date.
uint32_t ParseHttpDate(const char* text);

}  // namespace NetTime
