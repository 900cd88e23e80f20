#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/text/UnicodeTestFiles.h"
#include "text/CharProperties.h"
#include "text/TextCursor.h"

namespace {

using QZText::GraphemeCursor;
using QZText::LineBreakCursor;
using QZText::TextSegment;

const char* const kLineClassNames[] = {"OP", "CL", "QU", "GL", "NS", "EX", "SY", "IS", "PR", "PO", "NU", "AL", "ID",
                                       "IN", "HY", "BA", "BB", "B2", "ZW", "CM", "WJ", "H2", "H3", "JL", "JV", "JT",
                                       "SA", "SP", "--", "BK", "CR", "LF", "NL", "CB", "--", "AI", "--"};

struct Boundary {
    uint32_t mnPosition;
    uint8_t mnKind;
    bool operator==(const Boundary& other) const = default;
};

std::ostream& operator<<(std::ostream& out, const Boundary& b) { return out << b.mnPosition << ":" << int(b.mnKind); }

// Every boundary the line-break cursor reports, to the end of the text.
std::vector<Boundary> LineBreaks(const std::u16string& text, uint8_t flags, bool korean = false) {
    const TextSegment segment{text.data(), uint32_t(text.size())};
    LineBreakCursor cursor;
    cursor.mbKoreanAlphabetic = korean;
    cursor.Init(&segment, &segment + 1, 0, uint32_t(text.size()));
    std::vector<Boundary> out;
    while (!cursor.AtEnd()) {
        const uint32_t position = cursor.Next(flags);
        out.push_back({position, cursor.mnLastBreakKind});
    }
    return out;
}

std::vector<uint32_t> Clusters(const std::u16string& text) {
    const TextSegment segment{text.data(), uint32_t(text.size())};
    GraphemeCursor cursor;
    cursor.Init(&segment, &segment + 1, 0, uint32_t(text.size()));
    std::vector<uint32_t> out;
    while (!cursor.AtEnd()) out.push_back(cursor.Next());
    return out;
}

TEST(LineBreakCursor, EdgeCases) {
    struct Case {
        std::u16string text;
        uint8_t flags;
        std::vector<Boundary> breaks;
    };
    const Case cases[] = {
        {u"Hello world", 14, {{6, 4}, {11, 8}}},
        {u"a-b", 14, {{2, 4}, {3, 8}}},                  // after the hyphen, not before it
        {u"(a)", 14, {{3, 8}}},                          // nothing inside the parentheses
        {u"a(b", 14, {{1, 4}, {3, 8}}},                  // an opening parenthesis may start a line
        {u"ab\r\ncd", 14, {{4, 8}, {6, 8}}},             // one mandatory break after CR LF
        {u"ab\rcd", 14, {{3, 8}, {5, 8}}},               // a lone CR breaks right after itself
        {u"\nab", 14, {{1, 8}, {3, 8}}},                 // a leading LF at once
        {u"a\x2028" u"b", 14, {{2, 8}, {3, 8}}},         // line separator
        {u"a\x0085" u"b", 14, {{2, 8}, {3, 8}}},         // NL
        {u"abc", 1, {{1, 1}, {2, 1}, {3, 8}}},           // every character boundary
        {u"a\nb", 1, {{2, 8}, {3, 8}}},                  // mandatory breaks keep their kind
        {u"\x0E01\x0E32\x0E01", 14, {{1, 4}, {2, 4}, {3, 8}}},  // after every Thai letter
        {u"x\x0E01\x0E32", 14, {{2, 4}, {3, 8}}},        // none between Latin and Thai
        {u"\x0E01\x0E48\x0E32", 14, {{1, 4}, {3, 8}}},   // a Thai mark stays with its letter
        {u"e\x0301 f", 14, {{3, 4}, {4, 8}}},            // a mark takes the class before it
        {u"a \x0301", 14, {{2, 4}, {3, 8}}},             // a mark after a space breaks like a letter
        {u"50%", 14, {{3, 8}}},                          // number and postfix
        {u"$50", 14, {{3, 8}}},                          // prefix and number
        {u"a\x200B" u"b", 14, {{2, 4}, {3, 8}}},         // zero-width space
        {u"a\x2060" u"b", 14, {{3, 8}}},                 // word joiner
        {u"a\x00A0" u"b", 14, {{3, 8}}},                 // no-break space
        {u"\x4E00\x4E01", 14, {{1, 4}, {2, 8}}},         // ideographs
        {u"\x4E00\x3002", 14, {{2, 8}}},                 // no break before the ideographic full stop
        {u"\xAC00\xAC01", 14, {{1, 4}, {2, 8}}},         // Hangul syllables break like ideographs
        {u"\x1100\x1161\x11A8", 14, {{3, 8}}},           // jamo of one syllable stay together
        {u"a\xFFFC" u"b", 14, {{3, 8}}},                 // the object character is AL
        {u" a", 14, {{1, 4}, {2, 8}}},                   // a leading space is AL after a space
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LineBreaks(c.text, c.flags), c.breaks) << "flags " << int(c.flags) << " case " << (&c - cases);
    }
    // With the Korean option syllables are letters.
    EXPECT_EQ(LineBreaks(u"\xAC00\xAC01 \xAC00", 14, true), (std::vector<Boundary>{{3, 4}, {4, 8}}));
}

TEST(LineBreakCursor, ClassLookup) {
    struct Case {
        char16_t unit;
        const char* name;
    };
    const Case cases[] = {
        {0x09, "BA"},   {0x0A, "LF"},   {0x0B, "CM"},   {0x0C, "BK"},   {0x0D, "CR"},   {0x20, "SP"},
        {0x23, "AL"},   {0x24, "PR"},   {0x85, "NL"},   {0xA1, "AI"},   {0xAD, "BA"},   {0xB4, "BB"},
        {0x2007, "GL"}, {0x200D, "CM"}, {0x2014, "B2"}, {0x201A, "OP"}, {0x2025, "IN"}, {0x2029, "BK"},
        {0x202C, "CM"}, {0x2033, "PO"}, {0x203C, "NS"}, {0x2044, "IS"}, {0x2060, "WJ"}, {0x0E01, "SA"},
        {0x0E31, "CM"}, {0x0E51, "NU"}, {0x0E3F, "PR"}, {0x0E5A, "BA"}, {0x0964, "BA"}, {0x0915, "AL"},
        {0xFFFC, "CB"}, {0xFFFD, "AI"}, {0x4E00, "ID"}, {0xA6FF, "ID"}, {0x0300, "CM"}, {0xAC00, "H2"},
        {0xAC01, "H3"}, {0x037E, "IS"}, {0x0400, "AL"}, {0x0591, "CM"}, {0x064B, "CM"}, {0x06D5, "CM"},
        {0x0660, "NU"}, {0x06D4, "EX"}, {0x1100, "JL"}, {0x1160, "JV"}, {0x11A8, "JT"}, {0x3131, "ID"},
        {0x302E, "CM"}, {0x3001, "CL"}, {0x3005, "NS"}, {0x30A1, "NS"}, {0xFF09, "CL"}, {0xD800, "AL"},
        {0x05B0, "CM"}, {0x05D0, "AL"}, {0x0627, "AL"}, {0x0E5C, "AL"}, {0x097E, "AL"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(kLineClassNames[QZText::GetLineBreakClass(c.unit)], c.name) << std::hex << int(c.unit);
    }
}

TEST(TextCursor, SeekAndSegments) {
    // "ab", an empty segment, "c d": the cursor walks over the empty one.
    const std::u16string one = u"ab", three = u"c d";
    const TextSegment segments[] = {{one.data(), 2}, {nullptr, 0}, {three.data(), 3}};
    LineBreakCursor cursor;
    cursor.Init(segments, segments + 3, 0, 5);
    EXPECT_EQ(cursor.Next(14), 4u);
    EXPECT_EQ(cursor.mnLastBreakKind, QZText::kBreakOpportunity);
    cursor.Seek(3);
    EXPECT_EQ(cursor.mpCurrent, three.data() + 1);
    cursor.Seek(99);
    EXPECT_TRUE(cursor.AtEnd());
    EXPECT_EQ(cursor.GetPosition(), 5u);
    EXPECT_EQ(cursor.mpSegment, segments + 2);
    EXPECT_EQ(cursor.mpCurrent, three.data() + 3);

    // A window of the text: offsets 1 to 4 ("b", "c ").
    cursor.Init(segments, segments + 3, 1, 4);
    EXPECT_EQ(cursor.mpCurrent, one.data() + 1);
    EXPECT_EQ(cursor.Next(14), 3u);
    EXPECT_EQ(cursor.mnLastBreakKind, QZText::kBreakMandatory);
    cursor.Seek(7);
    EXPECT_EQ(cursor.GetPosition(), 3u);

    // Following: the first boundary at or after the position, kept as the cursor's position.
    const std::u16string text = u"one two three";
    const TextSegment whole{text.data(), uint32_t(text.size())};
    cursor.Init(&whole, &whole + 1, 0, uint32_t(text.size()));
    cursor.Seek(5);
    EXPECT_EQ(cursor.Following(14), 8u);
    EXPECT_EQ(cursor.GetPosition(), 8u);
    cursor.Seek(4);
    EXPECT_EQ(cursor.Following(14), 4u);
    // Through the virtual operations the flags are the last-break-kind field.
    QZText::GraphemeCursor* base = &cursor;
    cursor.Seek(0);
    cursor.mnLastBreakKind = 12;
    EXPECT_EQ(base->Next(), 4u);
    cursor.Seek(9);
    cursor.mnLastBreakKind = 12;
    EXPECT_EQ(base->Following(), 13u);

    GraphemeCursor graphemes;
    const std::u16string accented = u"e\x0301x";
    const TextSegment word{accented.data(), 3};
    graphemes.Init(&word, &word + 1, 0, 3);
    graphemes.Seek(1);
    EXPECT_EQ(graphemes.Following(), 2u);
}

TEST(GraphemeCursor, EdgeCases) {
    struct Case {
        std::u16string text;
        std::vector<uint32_t> boundaries;
    };
    const Case cases[] = {
        {u"e\x0301", {2}},
        {u"\x1100\x1161\x11A8", {3}},
        {u"\r\n", {2}},
        {u"\r\n\n", {2, 3}},
        {u"\n\r", {1, 2}},
        {u"a\x094D", {1, 2}},               // virama is left unattached
        {u"a\x034F\x0E3A", {1, 2, 3}},
        {u"a\x0308\x0903" u"b", {3, 4}},    // Mn and Mc stay
        {u"\xAC00\x11A8\x11A8", {3}},        // LV T T
        {u"\xAC01\x1161", {1, 2}},           // LVT does not take V
        {u"\x1100\xAC00", {2}},              // L joins a syllable
        {u"a\x200D" u"b", {1, 2, 3}},        // joiners are not controls, nor marks
        {u"a\x00AD" u"b", {1, 2, 3}},        // Cf stands alone
        {u"\xD83D\xDE00\x0301x", {3, 4}},    // a surrogate pair with its mark
        {u"\xDE00\xD83D", {1, 2}},           // halves in the wrong order are two
    };
    for (const Case& c : cases) EXPECT_EQ(Clusters(c.text), c.boundaries) << "case " << (&c - cases);
}

// The marks of a test-file line: the positions where it says "÷" (a break), the end included.
bool ParseBreakLine(const std::string& line, std::vector<uint32_t>* points, std::set<uint32_t>* breaks) {
    points->clear();
    breaks->clear();
    size_t i = 0;
    while (i < line.size()) {
        if (line.compare(i, 2, "\xC3\xB7") == 0) {  // ÷
            if (!points->empty()) breaks->insert(uint32_t(points->size()));
            i += 2;
        } else if (line.compare(i, 2, "\xC3\x97") == 0) {  // ×
            i += 2;
        } else if (std::isxdigit(static_cast<unsigned char>(line[i]))) {
            size_t end = i;
            while (end < line.size() && std::isxdigit(static_cast<unsigned char>(line[end]))) ++end;
            points->push_back(std::stoul(line.substr(i, end - i), nullptr, 16));
            i = end;
        } else {
            ++i;
        }
    }
    return !points->empty();
}

struct BreakTestLine {
    std::string mLine;
    std::u16string mText;
    std::set<uint32_t> mBreaks;
};

// The lines of a break test file whose code points all pass `usable`.
template <typename Usable>
std::vector<BreakTestLine> ReadBreakTest(const std::string& path, Usable usable) {
    std::vector<BreakTestLine> out;
    std::vector<uint32_t> points;
    std::set<uint32_t> breaks;
    for (const std::string& line : QZTextTest::ReadDataLines(path)) {
        if (!ParseBreakLine(line, &points, &breaks)) continue;
        bool keep = true;
        std::u16string text;
        for (uint32_t p : points) {
            keep &= p < 0x10000 && usable(p);
            text.push_back(char16_t(p));
        }
        if (keep) out.push_back({line, text, breaks});
    }
    return out;
}

TEST(GraphemeCursor, Conformance) {
    const auto property = QZTextTest::ReadBmpProperty(QZTextTest::kUcd + "auxiliary/GraphemeBreakProperty.txt");
    const auto lines = ReadBreakTest(QZTextTest::kUcd + "auxiliary/GraphemeBreakTest.txt", [&](uint32_t p) {
        return p != 0x034F && p != 0x094D && p != 0x0E3A && property[p] != "Prepend" &&
               property[p] != "Regional_Indicator" && property[p] != "ZWJ";
    });
    uint32_t passed = 0;
    for (const BreakTestLine& line : lines) {
        const std::vector<uint32_t> ours = Clusters(line.mText);
        if (std::set<uint32_t>(ours.begin(), ours.end()) == line.mBreaks) {
            ++passed;
        } else {
            ADD_FAILURE() << line.mLine;
        }
    }
    std::printf("graphemes: %u of %zu lines\n", passed, lines.size());
    EXPECT_GT(lines.size(), 300u);
    EXPECT_EQ(passed, lines.size());
}

// Where the legacy pair table differs from UAX #14 in Unicode 15.0, by the classes at the boundary
// ("*" any class), with the legacy rule behind the difference.
struct AllowedDifference {
    std::set<std::string> mBefore;
    std::set<std::string> mAfter;
    const char* mpRule;
};

const AllowedDifference kAllowedDifferences[] = {
    // A mark after a break class, a space or a letter does not attach as LB9 and LB10 ask.
    {{"CM"}, {"*"}, "combining marks"},
    {{"*"}, {"CM"}, "combining marks"},
    // PR and PO pair with letters and numbers as the table of LB24 and LB25 had them.
    {{"AL", "AI", "NU", "CM", "SA"}, {"PR", "PO"}, "number affixes"},
    {{"PR", "PO"}, {"AL", "AI", "NU", "SA", "OP"}, "number affixes"},
    {{"IS", "SY"}, {"NU"}, "number affixes"},
    {{"CL"}, {"PO"}, "number affixes"},
    {{"CB"}, {"*"}, "CB"},
    {{"*"}, {"CB"}, "CB"},
    // Breaks after every SA letter (no dictionary), BA and HY keep GL.
    {{"SA"}, {"*"}, "the default rule"},
    {{"SP"}, {"CL", "EX", "IS", "SY", "WJ", "ZW"}, "the default rule"},
    {{"BA", "HY"}, {"GL"}, "the default rule"},
    {{"*"}, {"IN"}, "before IN"},
    {{"AL", "AI", "NU", "CM"}, {"OP"}, "AL before OP"},
};

const char* AllowedRule(const std::string& before, const std::string& after) {
    for (const AllowedDifference& allowed : kAllowedDifferences) {
        if ((allowed.mBefore.count("*") || allowed.mBefore.count(before)) &&
            (allowed.mAfter.count("*") || allowed.mAfter.count(after)))
            return allowed.mpRule;
    }
    return nullptr;
}

// LineBreakTest.txt's BMP lines whose code points have the engine's class in Unicode 15.0 too.
TEST(LineBreakCursor, Conformance) {
    const auto ucd = QZTextTest::ReadBmpProperty(QZTextTest::kUcd + "LineBreak.txt");
    const auto lines = ReadBreakTest(QZTextTest::kUcd + "auxiliary/LineBreakTest.txt", [&](uint32_t p) {
        return ucd[p] == kLineClassNames[QZText::GetLineBreakClass(char16_t(p))];
    });
    uint32_t passed = 0;
    std::map<std::string, uint32_t> differences;
    for (const BreakTestLine& line : lines) {
        const std::u16string& text = line.mText;
        std::set<uint32_t> ours;
        for (const Boundary& b : LineBreaks(text, QZText::kBreakOpportunity)) ours.insert(b.mnPosition);
        if (ours == line.mBreaks) {
            ++passed;
            continue;
        }
        for (uint32_t k = 1; k < text.size(); ++k) {
            if (ours.count(k) == line.mBreaks.count(k)) continue;
            const std::string before = kLineClassNames[QZText::GetLineBreakClass(text[k - 1])];
            const std::string after = kLineClassNames[QZText::GetLineBreakClass(text[k])];
            const char* rule = AllowedRule(before, after);
            if (rule == nullptr) {
                ADD_FAILURE() << "unexplained difference at " << k << ": " << line.mLine;
                continue;
            }
            ++differences[std::string(rule) + (ours.count(k) ? ", break " : ", no break ") + before + " " + after];
        }
    }
    std::printf("line breaks: %u of %zu lines\n", passed, lines.size());
    for (const auto& [key, count] : differences) std::printf("  %s: %u\n", key.c_str(), count);
    EXPECT_GE(lines.size(), 3900u);
    EXPECT_GE(passed, 3762u);
}

}  // namespace
