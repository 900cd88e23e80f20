#pragma once
// Dates to and from texts by pattern, in the English locale: y/yyyy the year, YYYY the calendar
// year too (a week-based year would date late-December stamps a year ahead), M/MM the month,
// MMM its short name, d/dd the day, H/HH the hour, m/mm, s/ss, EEE the short weekday name, zzz
// the zone's short name ("GMT", "UTC", "PST"...) or "GMT+01:00"; 'text' in quotes is literal.
// Parsing is strict: every field must be there and valid (no February 30), with nothing after.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value/Value.h"

namespace QZ::Platform::Foundation {

class DateFormatter {
public:
    enum class Zone { kLocal, kUtc, kFixed };

    explicit DateFormatter(std::string pattern = "yyyy-MM-dd HH:mm:ss") : mPattern(std::move(pattern)) {}
    void SetPattern(std::string pattern) { mPattern = std::move(pattern); }
    // The process's local zone by default.
    void SetLocalZone() { mZone = Zone::kLocal; }
    void SetUtc() { mZone = Zone::kUtc; }
    void SetFixedOffset(int secondsEastOfUtc) {
        mZone = Zone::kFixed;
        mOffset = secondsEastOfUtc;
    }

    std::string Format(Date date) const;
    std::optional<Date> Parse(std::string_view text) const;

private:
    int OffsetAt(double since1970) const;
    int OffsetForLocalFields(int64_t fieldsAsUtc) const;

    std::string mPattern;
    Zone mZone = Zone::kLocal;
    int mOffset = 0;
};

// The UTC clock time of a date as "YYYYMMdd_HHmmss"; no date gives the empty text.
std::string FormatUTCTimestamp(std::optional<Date> date);

}  // namespace QZ::Platform::Foundation
