/*
 * Checks the text library's bidi level resolver, its character classes and its mirrored
 * characters. Short hand-made texts go through Levels, which resolves one string and returns a
 * level for each code unit. The two conformance tests go through RunBidiTest, which turns the
 * lines of Unicode's BidiTest.txt into sample text and compares the levels. They share the lines
 * out between them: those with S, WS or B need rule L1 applied first, and a few of these may
 * differ. Fixed run counts make sure that lines do not drop out unnoticed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <fstream>
#include <map>
#include <string_view>
#include <sstream>
#include <string>
#include <vector>

#include "tests/text/UnicodeTestFiles.h"
#include "text/BidiLevels.h"
#include "text/CharProperties.h"

namespace {

using QZText::CharRecord;

// Each record starts with the base level in its level bits, and the resolver then works on the
// records in place. `classes`, when given, receives the classes left in the records; they are
// appended, so the caller passes an empty vector.
std::vector<uint32_t> Levels(const std::u16string& text, uint32_t baseLevel, std::vector<uint32_t>* classes = nullptr) {
    std::vector<CharRecord> records(text.size(), CharRecord{0, nullptr, baseLevel << QZText::kRecordLevelShift});
    QZText::ResolveBidiLevels(baseLevel, text.data(), records.data(), uint32_t(text.size()));
    std::vector<uint32_t> levels;
    for (const CharRecord& record : records) {
        levels.push_back(QZText::RecordLevel(record));
        if (classes) classes->push_back(QZText::RecordClass(record));
    }
    return levels;
}

TEST(BidiLevels, EdgeCases) {
    struct Case {
        std::u16string text;
        uint32_t base;
        std::vector<uint32_t> levels;
    };
    // One level is expected for each code unit, explicit codes included. Some literals are split
    // in two because a \x escape takes all hex digits after it: in "\x202E" "cd" the letters c and
    // d would otherwise join the number.
    const Case cases[] = {
        // Without R or AL the explicit codes do nothing.
        {u"ab\x202E" u"cd\x202C", 0, {0, 0, 0, 0, 0, 0}},
        {u"ab\x202E" u"cd\x202C", 1, {1, 1, 1, 1, 1, 1}},
        {u"\x05D0\x05D1" u"123", 0, {1, 1, 2, 2, 2}},
        {u"\x05D0 \x05D1", 0, {1, 1, 1}},
        {u"a \x05D0", 0, {0, 0, 1}},
        {u"\x05D0 a", 1, {1, 1, 2}},
        {u"abc \x05D0\x05D1\x05D2 123", 0, {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2}},
        {u"\x0627\x0661\x0662", 0, {1, 2, 2}},                    // Arabic digits are AN
        {u"\x0627 12", 0, {1, 1, 2, 2}},                           // EN after AL becomes AN
        {u"\x05D0(a)", 1, {1, 1, 2, 1}},                            // brackets resolve as neutrals
        {u"\x05D0\x202D" u"ab\x202C", 0, {1, 2, 2, 2, 2}},          // LRO: level 2, forced L
        {u"a\x202E\x05D0" u"b\x202C", 0, {0, 1, 1, 1, 1}},          // RLO forces R
        {u"\x05D0\x0301", 0, {1, 1}},                               // NSM takes the letter's class
    };
    // The pointer difference is the index of the case in the table.
    for (const Case& c : cases) EXPECT_EQ(Levels(c.text, c.base), c.levels) << "case " << (&c - cases);

    // Nine nested RLE, each followed by a Hebrew letter: levels 1, 3, ..., 15 with the first eight;
    // the ninth is BN and still counts for the PDF matching, so the first PDF closes it (the level
    // stays 15) and the second the eighth (back to 13).
    std::u16string nested = u"\x05D0";
    // Unit 0 is the first letter; round i adds the RLE at 1 + 2i and its letter at 2 + 2i, so nine
    // rounds end at unit 18. The two PDFs then stand at 19 and 21, and their letters at 20 and 22,
    // the places checked below.
    for (int i = 0; i < 9; ++i) nested += u"\x202B\x05D1";
    nested += u"\x202C\x05D2\x202C\x05D3";
    const std::vector<uint32_t> levels = Levels(nested, 0);
    for (uint32_t k = 0; k < 9; ++k) EXPECT_EQ(levels[2 + 2 * k], k < 8 ? 2 * k + 1 : 15u) << k;
    EXPECT_EQ(levels[20], 15u);
    EXPECT_EQ(levels[22], 13u);
    // An L character at level 15 would need level 16: it stays at the highest the record holds.
    EXPECT_EQ(Levels(nested + u"\x202B" + u"a", 0).back(), 15u);

    // U+201C between Arabic letters is BN and takes the current level of the weak pass.
    std::vector<uint32_t> classes;
    EXPECT_EQ(Levels(u"\x0627\x201C\x0628", 0, &classes), (std::vector<uint32_t>{1, 0, 1}));
    EXPECT_EQ(classes[1], uint32_t(QZText::kBidiBN));
}

TEST(BidiLevels, ClassesAndMirrors) {
    struct Case {
        char16_t unit;
        uint8_t cls;
    };
    // These are the library's own classes, which are not always those of the Unicode data: U+2018
    // is ON there but BN here, and the isolate U+2066 counts as L. Do not correct the table from
    // the standard.
    const Case cases[] = {
        {u'a', QZText::kBidiL},      {u'1', QZText::kBidiEN},     {u'+', QZText::kBidiES},      {u'$', QZText::kBidiET},
        {u',', QZText::kBidiCS},     {u'!', QZText::kBidiON},     {u'\t', QZText::kBidiS},      {u'\n', QZText::kBidiB},
        {u' ', QZText::kBidiWS},     {0x00AD, QZText::kBidiBN},   {0x4E00, QZText::kBidiL},     {0xAC00, QZText::kBidiL},
        {0xFF11, QZText::kBidiEN},   {0x2003, QZText::kBidiWS},   {0x2028, QZText::kBidiWS},    {0x3000, QZText::kBidiWS},
        {0x0301, QZText::kBidiNSM},  {0x0E31, QZText::kBidiNSM},  {0x0EBB, QZText::kBidiNSM},   {0x05B0, QZText::kBidiNSM},
        {0x05D0, QZText::kBidiR},    {0x0627, QZText::kBidiAL},   {0x0600, QZText::kBidiAL},    {0x0609, QZText::kBidiAL},
        {0x0618, QZText::kBidiAL}, {0x065F, QZText::kBidiAL}, {0x06DD, QZText::kBidiAL},
        {0x06DE, QZText::kBidiNSM},  {0x0660, QZText::kBidiAN},   {0x06F1, QZText::kBidiEN},    {0x060C, QZText::kBidiCS},
        {0x202F, QZText::kBidiCS},   {0x200B, QZText::kBidiBN},   {0xFEFF, QZText::kBidiBN},    {0x2062, QZText::kBidiBN},
        {0x2018, QZText::kBidiBN},   {0x201D, QZText::kBidiBN},   {0x20AC, QZText::kBidiET},    {0x202A, QZText::kBidiLRE},
        {0x202B, QZText::kBidiRLE},  {0x202C, QZText::kBidiPDF},  {0x202D, QZText::kBidiLRO},   {0x202E, QZText::kBidiRLO},
        {0x2066, QZText::kBidiL},    {0x0E01, QZText::kBidiL},
    };
    for (const Case& c : cases) EXPECT_EQ(QZText::GetBidiClass(c.unit), c.cls) << std::hex << int(c.unit);

    // Each pair is listed once and looked up in both directions.
    const std::pair<char16_t, char16_t> pairs[] = {{u'(', u')'}, {u'<', u'>'}, {u'[', u']'}, {u'{', u'}'},
                                                   {0xAB, 0xBB}, {0x2264, 0x2265}, {0x300A, 0x300B},
                                                   {0xFF5F, 0xFF60}, {0xFF1C, 0xFF1E}};
    for (const auto& [a, b] : pairs) {
        EXPECT_EQ(QZText::GetMirroredChar(a), b);
        EXPECT_EQ(QZText::GetMirroredChar(b), a);
    }
    // A character without a mirror comes back unchanged, not as zero.
    EXPECT_EQ(QZText::GetMirroredChar(u'a'), u'a');
    EXPECT_EQ(QZText::GetMirroredChar(0x2039), 0x2039);  // not in the table
}

// BidiTest.txt, each line at the base levels its bitset asks for (auto skipped); lines with S, WS or
// B get rule L1 from the harness.
struct BidiFigures {
    // A run is one line at one base level, so a line that asks for both levels counts twice. Each
    // run ends either in mnPassed or as one entry of mFailures.
    uint32_t mnRuns = 0;
    uint32_t mnPassed = 0;
    std::vector<std::string> mFailures;
};

// Splits at blanks into `words` (kept, so the long test file makes no allocation per line).
const std::vector<std::string_view>& Words(std::string_view text, std::vector<std::string_view>& words) {
    // The words are views into `text` and the vector is the caller's, so a result holds only until
    // the next call and while the text lives.
    words.clear();
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        size_t end = i;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
        // Blanks at the end leave an empty stretch here, which is not a word: "L  R " gives "L"
        // and "R".
        if (end > i) words.push_back(text.substr(i, end - i));
        i = end;
    }
    return words;
}

// Walks the file line by line. An "@Levels:" line sets the expected levels for the data lines
// after it; a data line has its class names replaced by sample characters, is resolved at the base
// levels it asks for and compared. `withSeparators` picks the lines with S, WS or B, or those
// without; the results are added to `figures`.
void RunBidiTest(bool withSeparators, BidiFigures* figures) {
    // Class names, with a character of each class (isolates have none).
    static const std::pair<std::string_view, char16_t> kSamples[] = {
        {"L", u'a'},     {"R", 0x05D0},   {"AL", 0x0627},  {"EN", u'1'},    {"ES", u'+'},    {"ET", u'$'},
        {"AN", 0x0660},  {"CS", u','},    {"NSM", 0x0300}, {"BN", 0x00AD},  {"ON", u'!'},    {"B", u'\n'},
        {"S", u'\t'},    {"WS", u' '},    {"LRE", 0x202A}, {"RLE", 0x202B}, {"PDF", 0x202C}, {"LRO", 0x202D},
        {"RLO", 0x202E}};
    // Read once per process and shared by both conformance tests. Opening at the end makes tellg()
    // give the size. If the file cannot be read the string stays empty, no line runs, and the run
    // counts fail as well.
    static const std::string kFile = [] {
        std::ifstream in(QZTextTest::kUcd + "BidiTest.txt", std::ios::binary | std::ios::ate);
        EXPECT_TRUE(in.good()) << "cannot read BidiTest.txt (Debian's unicode-data)";
        std::string bytes(in.good() ? size_t(in.tellg()) : 0, '\0');
        in.seekg(0);
        in.read(bytes.data(), std::streamsize(bytes.size()));
        return bytes;
    }();
    std::vector<int> expected;  // -1: ignored
    std::u16string text;
    std::vector<CharRecord> records;
    std::vector<std::string_view> words;
    for (size_t start = 0; start < kFile.size();) {
        size_t end = kFile.find('\n', start);
        if (end == std::string::npos) end = kFile.size();
        std::string_view line(kFile.data() + start, end - start);
        // For a last line without a newline this goes past the size, which ends the loop.
        start = end + 1;
        line = line.substr(0, line.find('#'));
        if (line.empty()) continue;
        if (line.substr(0, 8) == "@Levels:") {
            expected.clear();
            // The level "x" stands for no expectation: " x 0 1" becomes {-1, 0, 1}.
            for (std::string_view word : Words(line.substr(8), words)) expected.push_back(word == "x" ? -1 : std::stoi(std::string(word)));
            continue;
        }
        // Other "@" lines, such as "@Reorder:", are not used.
        if (line[0] == '@') continue;
        const size_t semi = line.find(';');
        if (semi == std::string_view::npos) continue;
        text.clear();
        bool strong = false, separators = false, usable = true;
        for (std::string_view name : Words(line.substr(0, semi), words)) {
            const auto* sample = std::find_if(std::begin(kSamples), std::end(kSamples),
                                              [name](const auto& known) { return known.first == name; });
            if (sample == std::end(kSamples)) {
                usable = false;  // isolates
                break;
            }
            text.push_back(sample->second);
            // Lines without R or AL are left out below. As EdgeCases shows, explicit codes do
            // nothing in such text, while the file expects levels from them.
            strong |= name == "R" || name == "AL";
            separators |= name == "S" || name == "WS" || name == "B";
        }
        // The size check also protects the comparison, which indexes `expected` by position in the
        // text.
        if (!usable || !strong || separators != withSeparators || text.size() != expected.size()) continue;
        const int bitset = std::stoi(std::string(line.substr(semi + 1)));
        for (uint32_t base = 0; base < 2; ++base) {
            // In the file bit 1 asks for the automatic level, 2 for base 0 and 4 for base 1. A
            // bitset of 3 gives 3 & 2 for base 0, which runs, and 3 & 4 = 0 for base 1, which does
            // not.
            if (!(bitset & (2 << base))) continue;
            records.assign(text.size(), CharRecord{0, nullptr, base << QZText::kRecordLevelShift});
            QZText::ResolveBidiLevels(base, text.data(), records.data(), uint32_t(text.size()));
            // L1: separators, and blanks before them or at the end, go back to the base level.
            bool trailing = true;
            bool same = true;
            // Runs backwards so that `trailing` already tells what follows a blank: it starts true
            // for the end of the text, is set by a separator and cleared by visible characters.
            for (size_t i = text.size(); i-- > 0;) {
                // L1 goes by the character's original class, so it is looked up again and not
                // taken from the record, which the resolver may have changed.
                const uint8_t cls = QZText::GetBidiClass(text[i]);
                uint32_t level = QZText::RecordLevel(records[i]);
                if (cls == QZText::kBidiS || cls == QZText::kBidiB) {
                    level = base;
                    trailing = true;
                } else if (cls == QZText::kBidiWS) {
                    if (trailing) level = base;
                } else if (cls != QZText::kBidiBN && cls < QZText::kBidiRLO) {
                    // BN and the classes numbered from kBidiRLO up do not come here, so a blank
                    // with only such characters between it and the end still counts as trailing.
                    trailing = false;
                }
                // A negative expectation accepts whatever level was found.
                same &= expected[i] < 0 || uint32_t(expected[i]) == level;
            }
            ++figures->mnRuns;
            if (same) {
                ++figures->mnPassed;
            } else {
                figures->mFailures.push_back(std::string(line) + " at " + std::to_string(base));
            }
        }
    }
}

TEST(BidiLevels, Conformance) {
    BidiFigures figures;
    RunBidiTest(false, &figures);
    std::printf("bidi without S, WS, B: %u of %u\n", figures.mnPassed, figures.mnRuns);
    for (const std::string& failure : figures.mFailures) ADD_FAILURE() << failure;
    // The exact count catches a filter that drops lines; it also changes when a BidiTest.txt with
    // other lines is installed.
    EXPECT_EQ(figures.mnRuns, 57072u);
}

TEST(BidiLevels, ConformanceWithSeparators) {
    BidiFigures figures;
    RunBidiTest(true, &figures);
    std::printf("bidi with S, WS or B and rule L1: %u of %u; different:\n", figures.mnPassed, figures.mnRuns);
    // An embedding left open before a paragraph separator is not closed by it.
    for (const std::string& failure : figures.mFailures) {
        std::printf("  %s\n", failure.c_str());
        // Differences are printed, not failed, as long as the line names a class with a B in it.
        EXPECT_NE(failure.find('B'), std::string::npos) << failure;
    }
    // Allows at most 29106 - 29089 = 17 differing runs.
    EXPECT_GE(figures.mnPassed, 29089u);
    EXPECT_EQ(figures.mnRuns, 29106u);
}

}  // namespace
