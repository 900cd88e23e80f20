#pragma once
// Calendar time: one signed count of seconds on the proleptic Gregorian calendar, where day 1 is
// 1 January of year 1 and a moment is days * 86400 + hour * 3600 + minute * 60 + second.

#include <cstdint>

namespace QZ::StdC {

class DateTime {
public:
    enum Parameter : uint32_t {
        kParameterYear = 1,
        kParameterMonth = 2,        // 1 to 12
        kParameterWeekOfYear = 3,   // (day of year - 1) / 7 + 1
        kParameterWeekOfMonth = 4,  // (day of month - 1) / 7 + 1
        kParameterDayOfYear = 5,    // 1 to 366
        kParameterDayOfMonth = 6,
        kParameterDayOfWeek = 7,    // 1 Sunday to 7 Saturday
        kParameterHour = 8,
        kParameterMinute = 9,
        kParameterSecond = 10,
    };

    enum TimeFrame : int32_t {
        kTimeFrameLocal = 0,
        kTimeFrameUTC = 1,
    };

    // Passed to Set for a part that keeps its current value (year, month and day also take 0).
    static constexpr uint32_t kKeep = 0xFFFFFFFF;

    DateTime() = default;
    explicit DateTime(int64_t seconds) : mnSeconds(seconds) {}

    int64_t GetSeconds() const { return mnSeconds; }
    void SetSeconds(int64_t seconds) { mnSeconds = seconds; }

    // The part's value; 0 for an unknown part. Exact for every year; a year outside 32 bits is
    // cut to its low 32 bits.
    uint32_t GetParameter(uint32_t part) const;

    // A month above 12 carries into the year; a day past the month's end simply adds days.
    // Returns the new seconds.
    int64_t Set(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                uint32_t second);

    // The current time in UTC for kTimeFrameUTC, in local time for any other frame.
    int64_t SetToNow(int32_t timeFrame);

    static bool IsLeapYear(int64_t year);

    // Days from 1 January of year 1 (which is day 1) to 1 January of `year`, minus one.
    static int64_t DaysBeforeYear(int64_t year);

private:
    int64_t mnSeconds = 0;
};

}  // namespace QZ::StdC
