/*
 * Checks the text library's per-character lookups over the 16-bit range. The category test
 * rebuilds its expected table from the Unicode data file and compares it unit by unit, the Hangul
 * test probes range edges, and the last test reruns the table generator and compares its output
 * with the checked-in source. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/text/UnicodeTestFiles.h"
#include "text/CharProperties.h"

namespace {

// Every UTF-16 unit against UnicodeData.txt: ranges given by First/Last lines, surrogates Cs, the
// rest unassigned (Cn).
TEST(CharProperties, CategoriesMatchUnicodeData) {
    // Indexed by the numeric category, so the order must follow the library's category values.
    const char* const names[] = {"Cn", "Cc", "Cf", "Co", "Cs", "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Me", "Mc", "Nd", "Nl",
                                 "No", "Zs", "Zl", "Zp", "Pd", "Ps", "Pe", "Pc", "Po", "Pi", "Pf", "Sm", "Sc", "Sk", "So"};
    std::vector<std::string> expected(0x10000, "Cn");
    uint32_t rangeFirst = 0;
    for (const std::string& line : QZTextTest::ReadDataLines(QZTextTest::kUcd + "UnicodeData.txt")) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t semi; (semi = line.find(';', start)) != std::string::npos; start = semi + 1)
            fields.push_back(line.substr(start, semi - start));
        const uint32_t code = std::stoul(fields[0], nullptr, 16);
        // UnicodeData.txt is sorted by code point, so the first one past the 16-bit range ends the
        // useful part. Going on would index past the table's 0x10000 entries.
        if (code > 0xFFFF) break;
        if (fields[1].find(", First>") != std::string::npos) {
            rangeFirst = code;
            continue;
        }
        const uint32_t first = fields[1].find(", Last>") != std::string::npos ? rangeFirst : code;
        for (uint32_t c = first; c <= code; ++c) expected[c] = fields[2];
    }
    uint32_t wrong = 0;
    for (uint32_t c = 0; c < 0x10000; ++c) {
        const uint8_t category = QZText::GetCharCategory(char16_t(c));
        // Has to stop the test on failure, since the value indexes the 30 names next.
        ASSERT_LT(category, 30u);
        if (expected[c] != names[category] && ++wrong < 10) ADD_FAILURE() << std::hex << c << " " << names[category];
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(QZText::GetCharCategory(u'A'), QZText::kCatLu);
    EXPECT_EQ(QZText::GetCharCategory(0x0301), QZText::kCatMn);
    EXPECT_EQ(QZText::GetCharCategory(0xD800), QZText::kCatCs);
    EXPECT_EQ(QZText::GetCharCategory(0xE000), QZText::kCatCo);
    EXPECT_EQ(QZText::GetCharCategory(0xFFFF), QZText::kCatCn);
}

TEST(CharProperties, HangulTypes) {
    // LV syllables recur at steps of 28: 0xAC00 + 28 = 0xAC1C is LV again, while 0xAC01 has a
    // trailing consonant and is LVT.
    const std::pair<char16_t, uint8_t> cases[] = {
        {0x10FF, QZText::kHangulNone}, {0x1100, QZText::kHangulL},   {0x115F, QZText::kHangulL},
        {0x1160, QZText::kHangulV},    {0x11A7, QZText::kHangulV},   {0x11A8, QZText::kHangulT},
        {0x11FF, QZText::kHangulT},    {0x1200, QZText::kHangulNone}, {0xABFF, QZText::kHangulNone},
        {0xAC00, QZText::kHangulLV},   {0xAC01, QZText::kHangulLVT}, {0xAC1C, QZText::kHangulLV},
        {0xD7A3, QZText::kHangulLVT},  {0xD7A4, QZText::kHangulNone},
    };
    for (const auto& [unit, type] : cases) EXPECT_EQ(QZText::GetHangulType(unit), type) << std::hex << int(unit);
}

// The checked-in tables are the generator's output over this machine's Unicode data.
TEST(CharProperties, TablesAreTheGeneratorsOutput) {
    const auto result = QZTest::RunCommand({QZTest::Python(), QZTest::ToolPath("unicode_tables.py"), QZTextTest::kUcd});
    ASSERT_EQ(result.mExitCode, 0);
    const std::vector<uint8_t> file = QZTest::ReadFileBytes(QZTest::Joined({QZ_SOURCE_DIR, "/text/UnicodeData.cpp"}));
    EXPECT_TRUE(result.mOutput == std::string(file.begin(), file.end())) << "run tools/unicode_tables.py";
}

}  // namespace
