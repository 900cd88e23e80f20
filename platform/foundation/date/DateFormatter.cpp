/*
 * Writes dates as text and reads text back into dates, both driven by a letter pattern such as
 * "d/M/yy, H:mm". Tokenize splits the pattern anew on each call, and Format and Parse walk the
 * same tokens in opposite directions. Format adds the zone offset to the seconds since 1970 and
 * splits the sum into calendar and clock fields; Parse gathers the fields, counts their seconds as
 * if they were UTC, and subtracts the offset last. Format uses the names of the formatter's
 * language, while Parse accepts the English names only.
 */
#include "platform/foundation/date/DateFormatter.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace QZ::Platform::Foundation {

namespace {

// Abbreviated names in the format context; the short time style; the short date style joined to it.
const DateNames kNames[] = {
    {"en",
     {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
     {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
     {"AM", "PM"},
     "h:mm a",
     "M/d/yy h:mm a"},
    {"fr",
     {"janv.", "févr.", "mars", "avr.", "mai", "juin", "juil.", "août", "sept.", "oct.", "nov.", "déc."},
     {"dim.", "lun.", "mar.", "mer.", "jeu.", "ven.", "sam."},
     {"AM", "PM"},
     "HH:mm",
     "dd/MM/y HH:mm"},
    {"de",
     {"Jan.", "Feb.", "März", "Apr.", "Mai", "Juni", "Juli", "Aug.", "Sept.", "Okt.", "Nov.", "Dez."},
     {"So.", "Mo.", "Di.", "Mi.", "Do.", "Fr.", "Sa."},
     {"AM", "PM"},
     "HH:mm",
     "dd.MM.yy, HH:mm"},
    {"it",
     {"gen", "feb", "mar", "apr", "mag", "giu", "lug", "ago", "set", "ott", "nov", "dic"},
     {"dom", "lun", "mar", "mer", "gio", "ven", "sab"},
     {"AM", "PM"},
     "HH:mm",
     "dd/MM/yy, HH:mm"},
    {"es",
     {"ene", "feb", "mar", "abr", "may", "jun", "jul", "ago", "sept", "oct", "nov", "dic"},
     {"dom", "lun", "mar", "mié", "jue", "vie", "sáb"},
     {"a. m.", "p. m."},
     "H:mm",
     "d/M/yy, H:mm"},
    {"ja",
     {"1月", "2月", "3月", "4月", "5月", "6月", "7月", "8月", "9月", "10月", "11月", "12月"},
     {"日", "月", "火", "水", "木", "金", "土"},
     {"午前", "午後"},
     "H:mm",
     "y/MM/dd H:mm"},
    {"ko",
     {"1월", "2월", "3월", "4월", "5월", "6월", "7월", "8월", "9월", "10월", "11월", "12월"},
     {"일", "월", "화", "수", "목", "금", "토"},
     {"오전", "오후"},
     "a h:mm",
     "yy. M. d. a h:mm"},
    {"zh",
     {"1月", "2月", "3月", "4月", "5月", "6月", "7月", "8月", "9月", "10月", "11月", "12月"},
     {"周日", "周一", "周二", "周三", "周四", "周五", "周六"},
     {"上午", "下午"},
     "ah:mm",
     "y/M/d ah:mm"},
};
// The English entry has to stay first in the table: it is the fallback for unlisted languages and
// the source of the names Parse matches.
const DateNames& kEnglish = kNames[0];

struct ZoneName {
    const char* mName;
    // Seconds east of UTC, so zones west of it are negative.
    int mOffset;
};
const ZoneName kZones[] = {{"GMT", 0},          {"UTC", 0},          {"UT", 0},           {"Z", 0},
                           {"EST", -5 * 3600},  {"EDT", -4 * 3600},  {"CST", -6 * 3600},  {"CDT", -5 * 3600},
                           {"MST", -7 * 3600},  {"MDT", -6 * 3600},  {"PST", -8 * 3600},  {"PDT", -7 * 3600},
                           {"BST", 3600},       {"CET", 3600},       {"CEST", 7200},      {"JST", 9 * 3600}};

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t year, int month, int day) {
    // Counts years from March, so January and February belong to the year before and a leap day
    // falls at the year's end.
    year -= month <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down: year -1
    // lies in era -1, not 0.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yoe = year - era * 400;
    // Day of the March-based year, 0 for 1 March; the 153 spreads the 31- and 30-day months, which
    // repeat every five months.
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the year is 1969, era 4, yoe 369, doy 306 and doe 135080, so 584388 + 135080
    // - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, through the same March-based eras of 146097 days; negative day
// counts work too.
void CivilFromDays(int64_t days, int64_t& year, int& month, int& day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    // Takes out the leap days before dividing by 365. Day 0 has doe 135080: (135080 - 92 + 3 - 0)
    // / 365 = 369.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February go back to the following calendar year, undoing the shift to March.
    year = yoe + era * 400 + (month <= 2);
}

// The month must be 1 to 12, since it indexes the table; Parse has checked that before it calls.
int DaysInMonth(int64_t year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The pattern as runs of one letter, or literal text.
struct Token {
    char mLetter;  // 0: literal
    // Length of the run, which sets the width or the style of a field; 0 for a literal.
    int mCount;
    std::string mText;
};

// "H 'o''clock'" gives H, a space and the literal o'clock. A quote left open takes the rest of the
// pattern as text.
std::vector<Token> Tokenize(const std::string& pattern) {
    std::vector<Token> tokens;
    for (size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        if (c == '\'') {
            std::string text;
            size_t j = i + 1;
            for (; j < pattern.size(); ++j) {
                if (pattern[j] != '\'') {
                    text += pattern[j];
                } else if (j + 1 < pattern.size() && pattern[j + 1] == '\'') {
                    text += '\'';
                    ++j;
                } else {
                    break;
                }
            }
            if (j == i + 1) text.assign(1, '\'');  // '' is a quote
            tokens.push_back({0, 0, text});
            i = j + 1;
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            size_t j = i;
            while (j < pattern.size() && pattern[j] == c) ++j;
            tokens.push_back({c, int(j - i), {}});
            i = j;
        } else {
            // One byte per token: a multi-byte UTF-8 character is split, but its bytes stay in
            // order and so still write and match correctly.
            tokens.push_back({0, 0, std::string(1, c)});
            ++i;
        }
    }
    return tokens;
}

// The width is a minimum, filled with zeros: 7 at width 2 is "07", and 2024 at width 1 is still
// "2024".
std::string Number(int64_t value, int width) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*lld", width, static_cast<long long>(value));
    return buffer;
}

// Takes digits greedily up to maxDigits and leaves the rest for the next token. On failure the
// position may already have moved, so callers give up at once.
bool ReadDigits(std::string_view text, size_t& at, int minDigits, int maxDigits, int64_t& value) {
    int count = 0;
    value = 0;
    while (at < text.size() && count < maxDigits && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + (text[at++] - '0');
        ++count;
    }
    return count >= minDigits;
}

// The first name that matches wins, with case significant. The position moves only past text that
// matched, so it never passes the end, where substr would throw.
bool ReadName(std::string_view text, size_t& at, const char* const* names, int count, int& index) {
    for (int i = 0; i < count; ++i) {
        const std::string_view name(names[i]);
        if (text.substr(at, name.size()) == name) {
            at += name.size();
            index = i;
            return true;
        }
    }
    return false;
}

}  // namespace

std::span<const DateNames> DateLanguages() { return kNames; }

const DateNames& DateNamesFor(std::string_view language) {
    // "fr-CA" and "fr_CA" both become "fr"; a tag without a separator is used whole.
    const std::string_view base = language.substr(0, language.find_first_of("-_"));
    for (const DateNames& names : kNames)
        if (base == names.mLanguage) return names;
    return kEnglish;
}

namespace {
DateFormatter StyleFormatter(const DateNames& names, const char* pattern) {
    DateFormatter formatter(pattern);
    // Passes the matched entry's own tag, not the caller's, so an unlisted language asks for
    // English names to go with the English pattern.
    formatter.SetLanguage(names.mLanguage);
    return formatter;
}
}  // namespace

DateFormatter ShortTimeFormatter(std::string_view language) {
    const DateNames& names = DateNamesFor(language);
    return StyleFormatter(names, names.mShortTime);
}

DateFormatter ShortDateTimeFormatter(std::string_view language) {
    const DateNames& names = DateNamesFor(language);
    return StyleFormatter(names, names.mShortDateTime);
}

int DateFormatter::OffsetAt(double since1970) const {
    if (mZone == Zone::kUtc) return 0;
    if (mZone == Zone::kFixed) return mOffset;
    // Rounds down rather than toward zero, so half a second before 1970 counts as second -1.
    const time_t seconds = time_t(std::floor(since1970));
    tm local{};
    localtime_r(&seconds, &local);
    return int(local.tm_gmtoff);
}

int DateFormatter::OffsetForLocalFields(int64_t fieldsAsUtc) const {
    // The offset is the same at every moment in these zones, so the argument does not matter.
    if (mZone != Zone::kLocal) return OffsetAt(0);
    // The offset in force at the moment those wall-clock fields name: try the offsets before
    // and after, as around a daylight-saving change.
    int offset = OffsetAt(double(fieldsAsUtc));
    // The first lookup treated the fields as UTC, so it was off by the offset itself. In a zone at
    // -5 hours, noon is looked up first at 12:00 UTC and then at 17:00 UTC, the moment meant.
    offset = OffsetAt(double(fieldsAsUtc - offset));
    return offset;
}

std::string DateFormatter::Format(Date date) const {
    // Infinity and NaN have no integer value, so they must be stopped before the conversion below.
    if (!std::isfinite(date.mSince1970)) return std::string();
    const int offset = OffsetAt(date.mSince1970);
    const double local = std::floor(date.mSince1970) + offset;
    const int64_t whole = int64_t(local);
    int64_t days = whole / 86400;
    int64_t rest = whole % 86400;
    // Before 1970 the remainder is negative and borrows a day: -1 becomes day -1 with 86399
    // seconds, 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    int64_t year = 0;
    int month = 0, day = 0;
    CivilFromDays(days, year, month, day);
    // Sunday is 0, so day 0 gives 11 % 7 = 4. Adding 11 rather than 4 keeps the sum positive for
    // negative days: day -1 gives 10 % 7 = 3, a Wednesday.
    const int weekday = int(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    std::string out;
    for (const Token& token : Tokenize(mPattern)) {
        switch (token.mLetter) {
            case 0: out += token.mText; break;
            case 'y':
            // Exactly two letters give the last two digits; any other count is a minimum width, so
            // a single y still writes 2024. Both letters mean the calendar year.
            case 'Y': out += token.mCount == 2 ? Number(year % 100, 2) : Number(year, token.mCount); break;
            // Three or more letters all give the abbreviated name.
            case 'M': out += token.mCount >= 3 ? mNames->mMonths[month - 1] : Number(month, token.mCount); break;
            case 'd': out += Number(day, token.mCount); break;
            case 'H': out += Number(rest / 3600, token.mCount); break;
            // The 12-hour clock (12, 1, ..., 11) and its AM/PM marker.
            case 'h': out += Number((rest / 3600 + 11) % 12 + 1, token.mCount); break;
            case 'a': out += mNames->mAmPm[rest < 43200 ? 0 : 1]; break;
            case 'm': out += Number(rest / 60 % 60, token.mCount); break;
            case 's': out += Number(rest % 60, token.mCount); break;
            case 'E': out += mNames->mWeekdays[weekday]; break;
            case 'z': {
                if (offset == 0) {
                    out += "GMT";
                } else {
                    // The sign is taken off first so that hours and minutes both come out
                    // positive: -12600 gives "GMT-03:30".
                    const int magnitude = offset < 0 ? -offset : offset;
                    out += "GMT";
                    out += offset < 0 ? '-' : '+';
                    out += Number(magnitude / 3600, 2) + ":" + Number(magnitude / 60 % 60, 2);
                }
                break;
            }
            // An unknown letter is written as it stands, whereas Parse refuses it.
            default: out += std::string(size_t(token.mCount), token.mLetter); break;
        }
    }
    return out;
}

std::optional<Date> DateFormatter::Parse(std::string_view text) const {
    // Fields the pattern does not mention keep these values, so a time-only pattern yields a
    // moment on 1970-01-01.
    int64_t year = 1970, hour = 0, minute = 0, second = 0;
    int month = 1, day = 1;
    std::optional<int> zoneOffset;
    size_t at = 0;
    for (const Token& token : Tokenize(mPattern)) {
        int64_t value = 0;
        switch (token.mLetter) {
            case 0:
                if (text.substr(at, token.mText.size()) != token.mText) return std::nullopt;
                at += token.mText.size();
                break;
            case 'y':
            case 'Y':
                if (token.mCount == 2) {
                    if (!ReadDigits(text, at, 2, 2, value)) return std::nullopt;
                    // Two digits always mean 2000 to 2099, so "70" is 2070.
                    year = 2000 + value;
                } else {
                    // Several letters read exactly that many digits, which lets "yyyyMMdd" split
                    // "20240309" without separators; a single letter reads one to nine.
                    if (!ReadDigits(text, at, std::max(token.mCount, 1), token.mCount > 1 ? token.mCount : 9, value))
                        return std::nullopt;
                    year = value;
                }
                break;
            case 'M':
                if (token.mCount >= 3) {
                    int index = 0;
                    if (!ReadName(text, at, kEnglish.mMonths, 12, index)) return std::nullopt;
                    month = index + 1;
                } else {
                    // One letter accepts one or two digits, two letters need both.
                    if (!ReadDigits(text, at, token.mCount, 2, value) || value < 1 || value > 12) return std::nullopt;
                    month = int(value);
                }
                break;
            case 'd':
                // Only a rough bound, because the month may come later in the pattern; the real
                // length of the month is checked at the end.
                if (!ReadDigits(text, at, token.mCount, 2, value) || value < 1 || value > 31) return std::nullopt;
                day = int(value);
                break;
            case 'H':
                if (!ReadDigits(text, at, token.mCount, 2, value) || value > 23) return std::nullopt;
                hour = value;
                break;
            case 'm':
                if (!ReadDigits(text, at, token.mCount, 2, value) || value > 59) return std::nullopt;
                minute = value;
                break;
            case 's':
                if (!ReadDigits(text, at, token.mCount, 2, value) || value > 59) return std::nullopt;
                second = value;
                break;
            case 'E': {
                int index = 0;
                // The weekday must be a known name but is not compared with the date.
                if (!ReadName(text, at, kEnglish.mWeekdays, 7, index)) return std::nullopt;
                break;
            }
            case 'z': {
                bool found = false;
                // Only a signed offset is handled here; a bare "GMT" falls through to the table
                // below.
                if (text.substr(at, 3) == "GMT" && at + 3 < text.size() && (text[at + 3] == '+' || text[at + 3] == '-')) {
                    const int sign = text[at + 3] == '-' ? -1 : 1;
                    size_t p = at + 4;
                    int64_t hours = 0, minutes = 0;
                    if (!ReadDigits(text, p, 1, 2, hours) || hours > 14) return std::nullopt;
                    if (p < text.size() && text[p] == ':') {
                        ++p;
                        if (!ReadDigits(text, p, 2, 2, minutes) || minutes > 59) return std::nullopt;
                    }
                    // "GMT-03:30" gives -(3 * 3600 + 30 * 60) = -12600; without a colon the
                    // minutes are 0.
                    zoneOffset = sign * int(hours * 3600 + minutes * 60);
                    at = p;
                    found = true;
                }
                for (size_t i = 0; !found && i < sizeof kZones / sizeof kZones[0]; ++i) {
                    const std::string_view name(kZones[i].mName);
                    const size_t end = at + name.size();
                    // A name must not be followed by another capital, or "Z" would match the start
                    // of a longer word.
                    const bool wordEnds = end >= text.size() || !(text[end] >= 'A' && text[end] <= 'Z');
                    if (text.substr(at, name.size()) == name && wordEnds) {
                        zoneOffset = kZones[i].mOffset;
                        at = end;
                        found = true;
                    }
                }
                if (!found) return std::nullopt;
                break;
            }
            // This includes h and a, so patterns with a 12-hour clock can be written but not read.
            default: return std::nullopt;  // a letter this formatter does not know
        }
    }
    // Text left over after the last token makes the whole parse fail.
    if (at != text.size()) return std::nullopt;
    if (day > DaysInMonth(year, month)) return std::nullopt;
    const int64_t fields = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    // A zone read from the text takes precedence over the formatter's own.
    const int offset = zoneOffset ? *zoneOffset : OffsetForLocalFields(fields);
    // Noon EST on 1970-01-01 is 43200 - (-18000) = 61200, that is 17:00 UTC.
    return Date{double(fields - offset)};
}

// No date gives an empty text; the moment 0 gives "19700101_000000".
std::string FormatUTCTimestamp(std::optional<Date> date) {
    if (!date) return std::string();
    DateFormatter formatter("YYYYMMdd_HHmmss");
    formatter.SetUtc();
    return formatter.Format(*date);
}

}  // namespace QZ::Platform::Foundation
