#pragma once
// Dates to and from texts by pattern, in the English locale: y/yyyy the year, YYYY the calendar
// year too (a week-based year would date late-December stamps a year ahead), M/MM the month,
// MMM its short name, d/dd the day, H/HH the hour, m/mm, s/ss, EEE the short weekday name, zzz
// the zone's short name ("GMT", "UTC", "PST"...) or "GMT+01:00"; 'text' in quotes is literal.
// Parsing is strict: every field must be there and valid (no February 30), with nothing after.
// A language ("fr", "ja"...) only changes the names a formatted text shows (MMM, EEE, a); parsing
// always reads the English names, as servers write them whatever the user's language.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/value/Value.h"

namespace QZ::Platform::Foundation {

// A language's short month and weekday names, AM/PM markers and the patterns of its short time
// style and of its short date style joined to it, as the platforms' locale data give them.
struct DateNames {
    const char* mLanguage;
    const char* mMonths[12];
    const char* mWeekdays[7];  // Sunday first
    const char* mAmPm[2];
    const char* mShortTime;
    const char* mShortDateTime;
};

// The languages with names, English first.
std::span<const DateNames> DateLanguages();
// The names of a language code ("fr", "fr-CA", "zh-Hans" take their first part); English for
// any other.
const DateNames& DateNamesFor(std::string_view language);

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

    // The names Format writes; English by default and for a language without names.
    void SetLanguage(std::string_view language) { mNames = &DateNamesFor(language); }
    const char* Language() const { return mNames->mLanguage; }

    std::string Format(Date date) const;
    std::optional<Date> Parse(std::string_view text) const;

private:
    int OffsetAt(double since1970) const;
    int OffsetForLocalFields(int64_t fieldsAsUtc) const;

    std::string mPattern;
    Zone mZone = Zone::kLocal;
    int mOffset = 0;
    const DateNames* mNames = &DateNamesFor("en");
};

// Formatters of a language's short time style, and of its short date and short time styles.
DateFormatter ShortTimeFormatter(std::string_view language);
DateFormatter ShortDateTimeFormatter(std::string_view language);

// The UTC clock time of a date as "YYYYMMdd_HHmmss"; no date gives the empty text.
std::string FormatUTCTimestamp(std::optional<Date> date);

}  // namespace QZ::Platform::Foundation
