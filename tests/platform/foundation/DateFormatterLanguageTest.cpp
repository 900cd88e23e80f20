/*
 * Checks how DateFormatter writes and reads dates in different languages. A table of expected
 * texts drives the first and last tests: one formats two fixed instants and compares them with the
 * table, the other shows that parsing takes English names whatever SetLanguage was given. The test
 * between them covers how a code such as fr-CA is matched to a language. Formatters are set to UTC
 * before they format, so the expected texts do not depend on the machine's zone.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/date/DateFormatter.h"

namespace {

using namespace QZ::Platform::Foundation;

constexpr double kMondayAfternoon = 1767020820;  // Mon 2025-12-29 15:07 UTC
// The single-digit day, month and hour show which languages pad with zeros: French gives
// 06/09/2026 08:04, Spanish 6/9/26, 8:04.
constexpr double kSundayMorning = 1788681840;    // Sun 2026-09-06 08:04 UTC

// Each language's names and short styles, written from the languages themselves.
struct Case {
    const char* mLanguage;
    const char* mMondayTime;
    const char* mMondayNamed;
    const char* mMondayShort;
    const char* mSundayNamed;
    const char* mSundayShort;
};
const Case kCases[] = {
    {"en", "3:07 PM", "Mon Dec 29, 2025", "12/29/25 3:07 PM", "Sun Sep 06, 2026", "9/6/26 8:04 AM"},
    {"fr", "15:07", "lun. déc. 29, 2025", "29/12/2025 15:07", "dim. sept. 06, 2026", "06/09/2026 08:04"},
    {"de", "15:07", "Mo. Dez. 29, 2025", "29.12.25, 15:07", "So. Sept. 06, 2026", "06.09.26, 08:04"},
    {"it", "15:07", "lun dic 29, 2025", "29/12/25, 15:07", "dom set 06, 2026", "06/09/26, 08:04"},
    {"es", "15:07", "lun dic 29, 2025", "29/12/25, 15:07", "dom sept 06, 2026", "6/9/26, 8:04"},
    {"ja", "15:07", "月 12月 29, 2025", "2025/12/29 15:07", "日 9月 06, 2026", "2026/09/06 8:04"},
    {"ko", "오후 3:07", "월 12월 29, 2025", "25. 12. 29. 오후 3:07", "일 9월 06, 2026", "26. 9. 6. 오전 8:04"},
    {"zh", "下午3:07", "周一 12月 29, 2025", "2025/12/29 下午3:07", "周日 9月 06, 2026", "2026/9/6 上午8:04"},
};

TEST(DateFormatterLanguage, NamesAndShortStylesOfEachLanguage) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mLanguage);
        DateFormatter named("EEE MMM dd, yyyy");
        named.SetUtc();
        named.SetLanguage(c.mLanguage);
        EXPECT_STREQ(named.Language(), c.mLanguage);
        DateFormatter shortStyle = ShortDateTimeFormatter(c.mLanguage);
        shortStyle.SetUtc();
        EXPECT_EQ(named.Format(Date{kMondayAfternoon}), c.mMondayNamed);
        EXPECT_EQ(shortStyle.Format(Date{kMondayAfternoon}), c.mMondayShort);
        DateFormatter time = ShortTimeFormatter(c.mLanguage);
        time.SetUtc();
        EXPECT_EQ(time.Format(Date{kMondayAfternoon}), c.mMondayTime);
        EXPECT_EQ(named.Format(Date{kSundayMorning}), c.mSundayNamed);
        EXPECT_EQ(shortStyle.Format(Date{kSundayMorning}), c.mSundayShort);
    }
    // Every language with names has a case, and every month and weekday has a name.
    for (const DateNames& names : DateLanguages()) {
        bool found = false;
        // std::string makes == compare characters; two const char pointers would be compared by
        // address.
        for (const Case& c : kCases) found = found || std::string(c.mLanguage) == names.mLanguage;
        EXPECT_TRUE(found) << names.mLanguage;
        for (const char* month : names.mMonths) EXPECT_NE(std::string(month), "") << names.mLanguage;
        for (const char* weekday : names.mWeekdays) EXPECT_NE(std::string(weekday), "") << names.mLanguage;
    }
}

TEST(DateFormatterLanguage, RegionalCodesTakeTheirLanguageAndOthersEnglish) {
    // The part after the hyphen is dropped, so zh-Hans gives zh, while pt and pt_BR fall to
    // English because there are no Portuguese names. The single letter f shows that the start of a
    // known code is not enough to match it.
    const std::pair<const char*, const char*> kCodes[] = {{"fr-CA", "fr"}, {"zh-Hans", "zh"}, {"pt_BR", "en"},
                                                          {"pt", "en"},    {"", "en"},           {"f", "en"}};
    for (const auto& [code, language] : kCodes) EXPECT_STREQ(DateNamesFor(code).mLanguage, language) << code;
    DateFormatter formatter("MMM");
    formatter.SetUtc();
    formatter.SetLanguage("pt");
    EXPECT_EQ(formatter.Format(Date{kMondayAfternoon}), "Dec");
}

// Server dates keep their English names whatever the user's language: parsing reads English only.
TEST(DateFormatterLanguage, ParsingStaysEnglishInEveryLanguage) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mLanguage);
        DateFormatter gallery("EEE MMM d HH:mm:ss zzz yyyy");
        gallery.SetLanguage(c.mLanguage);
        // The text carries its own zone, so SetUtc is not needed. PST is a fixed eight hours
        // behind UTC, which makes 10:20:30 into 18:20:30 UTC, even though this day falls in
        // daylight-saving time.
        EXPECT_EQ(gallery.Parse("Tue Mar 15 10:20:30 PST 2011")->mSince1970, 1300213230);
        DateFormatter named("EEE MMM dd, yyyy");
        named.SetUtc();
        named.SetLanguage(c.mLanguage);
        // With no time or zone in the pattern, the result is midnight in the formatter's zone,
        // here the start of 2025-12-29 in UTC.
        EXPECT_EQ(named.Parse("Mon Dec 29, 2025")->mSince1970, 1766966400);
        // Its own localised text is no server date.
        if (std::string(c.mLanguage) != "en") {
            EXPECT_FALSE(named.Parse(c.mMondayNamed));
        }
    }
}

}  // namespace
