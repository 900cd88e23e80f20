// Every line of a paragraph is laid out as if the text began at the line's start: the layouter
// shapes a paragraph once and reuses the glyphs for later lines, and must give exactly what
// gathering and shaping the rest of the paragraph again would. Checked two ways over a corpus of
// mixed scripts, directions, wrap modes and widths: each line against the first line of a layout
// of the text from that line's start, and each whole layout against digests recorded from the
// layouter that re-shaped every line.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/text/TextTestSupport.h"
#include "text/TextLayouter.h"

namespace {

using QZText::TextLayout;
using QZText::TextLayouter;

std::u16string Repeat(const std::vector<std::u16string>& words, size_t units) {
    std::u16string text;
    for (size_t i = 0; text.size() < units; ++i) text += words[i % words.size()];
    text.resize(units);
    return text;
}

const std::vector<std::u16string> kMixed = {
    u"The ", u"match ", u"\x0627\x0644\x0645\x0628\x0627\x0631\x0627\x0629 ", u"starts ",
    u"\x05D4\x05DE\x05E9\x05D7\x05E7 ", u"at ", u"19:30, ", u"\x0641\x0631\x064A\x0642 ", u"(\x05E9\x05E2\x05E8) ",
    u"goals. ", u"\x0644\x0627 ", u"12.5% ", u"\x0628\x064E\x0628 ", u"-3 ", u"\x05D1\x05BC\x05B8 ", u"\"ok\" "};
const std::vector<std::u16string> kThai = {
    u"\x0E2A\x0E27\x0E31\x0E2A\x0E14\x0E35\x0E04\x0E23\x0E31\x0E1A ", u"\x0E19\x0E49\x0E33\x0E1B\x0E35\x0E48",
    u"\x0E01\x0E34\x0E48\x0E07\x0E0D\x0E38 ", u"goal ", u"\x0E1F\x0E38\x0E15\x0E1A\x0E2D\x0E25\x0E42\x0E25\x0E01 "};
// Numbers and separators after right-to-left words, where a line start changes the weak types.
const std::vector<std::u16string> kNumbers = {
    u"\x0627\x0644\x0641\x0631\x064A\x0642 ", u"1,234 ", u"5-6 ", u"$7 ", u"\x05D0 ", u"+8.9 ", u"x ", u"10/11 "};
// Joiners, marks at line starts and presentation forms (right-to-left outside the complex
// scripts), and with an embedding.
const std::vector<std::u16string> kJoiners = {
    u"\x0628\x200D ", u"\x064E\x0628 ", u"a\x200C\x0301 ", u"\xFE8D\xFE91 ", u"\x05B8\x05D0 ", u"tab\t", u"\x00A0", u"\x0E34 "};
std::vector<std::u16string> WithEmbedding() {
    std::vector<std::u16string> words = kJoiners;
    words.insert(words.begin() + 3, u"\x202B\x05D0 b\x202C ");
    return words;
}

struct Case {
    const char* name;
    std::u16string text;
    std::vector<int> faces;  // 0 DejaVu Sans, 1 Garuda, 2 Noto Sans Thai; none: the font server
    float width;
    int wrap;
    int align;
    int direction;
    uint64_t digest;  // of the whole layout (Debian 12's FreeType, DejaVu, TLWG and Noto fonts)
};

std::vector<Case> Corpus() {
    const std::u16string mixed = Repeat(kMixed, 700);
    const std::u16string lines = Repeat({u"Home ", u"\x0627\x0644\x0641\x0631\x064A\x0642\n", u"staff ", u"\x05E9\x05E2\x05E8\n"}, 300);
    return {
        {"mixed", mixed, {0}, 200, 4, 0, 0, 0x29b7e10247b3350bull},
        {"mixed right-to-left", mixed, {0}, 200, 4, 0, 1, 0xb49f2521911a1400ull},
        {"mixed clusters", mixed, {0}, 45, 2, 1, 0, 0xac717d88051776f7ull},
        {"mixed overflow", mixed, {0}, 60, 3, 2, 1, 0x2ccf7f00d7fc0b0aull},
        {"mixed mode 5", mixed, {0}, 30, 5, 0, 0, 0xa2e17974e4c7a8f2ull},
        {"mixed justified", Repeat(kMixed, 400), {0}, 180, 4, 3, 0, 0x7fd8003e14b873b3ull},
        {"mandatory breaks", lines, {0}, 1000, 0, 0, 0, 0x343f24ed3765242bull},
        {"mandatory breaks right-to-left", lines, {0}, 70, 4, 2, 1, 0x8c24c4560fca1880ull},
        {"numbers", Repeat(kNumbers, 500), {0}, 90, 4, 0, 0, 0x85c2ce51862f706full},
        {"numbers right-to-left", Repeat(kNumbers, 500), {0}, 90, 4, 0, 1, 0x5dc824024cda6a2cull},
        {"joiners", Repeat(kJoiners, 500), {0}, 50, 4, 0, 0, 0x00557726a09a37d0ull},
        {"joiners right-to-left", Repeat(kJoiners, 500), {0, 1}, 50, 2, 0, 1, 0xb76daf9f76b1e430ull},
        {"odd", Repeat(WithEmbedding(), 500), {0}, 50, 4, 0, 0, 0x642e394d9b795f15ull},
        {"odd right-to-left", Repeat(WithEmbedding(), 500), {0, 1}, 50, 2, 0, 1, 0x2718e9712f4ecf5dull},
        {"thai", Repeat(kThai, 500), {1, 0}, 120, 4, 0, 0, 0xe71a6b8ca52cefc7ull},
        {"thai clusters", Repeat(kThai, 500), {2, 0}, 40, 2, 0, 0, 0x083f51955be1100cull},
        {"latin", Repeat({u"league ", u"coach ", u"the ", u"Team! ", u"AV ", u"To "}, 600), {0}, 100, 4, 1, 0, 0x0d32d12ac76e7e18ull},
        {"font server", Repeat({u"league ", u"caf\x00E9 ", u"na\x00EFve ", u"x "}, 300), {}, 80, 4, 0, 0, 0xa4d5e7382a22710dull},
    };
}

class LayoutLinesTest : public ::testing::Test {
protected:
    LayoutLinesTest()
        : mFaces{{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 16.0f, true, true},
                 {"/usr/share/fonts/truetype/tlwg/Garuda.ttf", 16.0f, true, true},
                 {"/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf", 16.0f, true, true}} {}

    TextLayout Layout(const Case& c, const std::u16string& text) {
        TextLayouter layouter;
        layouter.GetSettings().mbUseFontServer = c.faces.empty();
        for (int face : c.faces) layouter.GetSettings().mFonts.push_back(mFaces[face].get());
        layouter.GetSettings().mnDirection = c.direction;
        QZText::TextStyle style;
        style.mnWrapMode = c.wrap;
        style.mnHAlign = c.align;
        TextLayout out;
        layouter.LayoutText(text.data(), uint32_t(text.size()), 0, 0, c.width, 0, &style, &out, QZText::kLayoutAll);
        return out;
    }

    // 64-bit FNV-1a over every field of the layout, faces by their place in the case's list.
    uint64_t Digest(const Case& c, const TextLayout& out) {
        uint64_t hash = 0xCBF29CE484222325ull;
        const auto add = [&hash](const void* data, size_t size) {
            for (size_t i = 0; i < size; ++i) hash = (hash ^ static_cast<const uint8_t*>(data)[i]) * 0x100000001B3ull;
        };
        const auto face = [&](const QZText::Font* font) {
            for (size_t f = 0; f < c.faces.size(); ++f) {
                if (mFaces[c.faces[f]].get() == font) return int32_t(f);
            }
            return font ? int32_t(100) : int32_t(-1);
        };
        add(out.mText.data(), out.mText.size() * 2);
        for (const QZText::CharRecord& record : out.mChars) {
            const int32_t fields[] = {record.mnStyle, face(record.mpFont), int32_t(record.mnPacked)};
            add(fields, sizeof fields);
        }
        add(out.mGlyphIds.data(), out.mGlyphIds.size() * 2);
        add(out.mGlyphFlags.data(), out.mGlyphFlags.size() * 4);
        for (const QZText::GlyphRecord& glyph : out.mGlyphs) {
            const int32_t font = face(glyph.mpFont);
            add(&font, 4);
            add(&glyph.mfX, 7 * sizeof(float));
        }
        add(out.mCharToGlyph.data(), out.mCharToGlyph.size() * 4);
        add(out.mGlyphToChar.data(), out.mGlyphToChar.size() * 4);
        const float widths[] = {out.mfLogicalWidth, out.mfInkWidth, out.mfAscent, out.mfDescent};
        add(widths, sizeof widths);
        add(&out.mnLineCount, 4);
        return hash;
    }

    QZTextTest::FileFace mFaces[3];  // hinted, with their layout tables
};

// The glyphs of line `line` (lines have strictly growing baselines): [first, end).
std::pair<uint32_t, uint32_t> LineGlyphs(const TextLayout& out, uint32_t line) {
    uint32_t first = 0;
    for (uint32_t l = 0;; ++l) {
        uint32_t end = first;
        while (end < out.mGlyphs.size() && out.mGlyphs[end].mfY == out.mGlyphs[first].mfY) ++end;
        if (l == line || end == out.mGlyphs.size()) return {first, end};
        first = end;
    }
}

TEST_F(LayoutLinesTest, EveryLineIsTheFirstLineOfTheTextFromItsStart) {
    for (const Case& c : Corpus()) {
        if (c.align == 3) continue;  // a justified paragraph's end changes the alignment of the call's later lines
        const TextLayout whole = Layout(c, c.text);
        ASSERT_GT(whole.mnLineCount, 3u) << c.name;
        for (uint32_t line = 0; line < whole.mnLineCount; ++line) {
            const auto [first, end] = LineGlyphs(whole, line);
            ASSERT_LT(first, end) << c.name << " line " << line;
            const uint32_t start = whole.mGlyphToChar[first];
            const uint32_t next = end < whole.mGlyphs.size() ? whole.mGlyphToChar[end] : uint32_t(whole.mText.size());
            const TextLayout alone = Layout(c, c.text.substr(start));
            const auto [aloneFirst, aloneEnd] = LineGlyphs(alone, 0);
            const std::string where = std::string(c.name) + " line " + std::to_string(line) + " at unit " + std::to_string(start);
            ASSERT_EQ(aloneEnd - aloneFirst, end - first) << where;
            ASSERT_EQ(aloneEnd < alone.mGlyphs.size() ? alone.mGlyphToChar[aloneEnd] : uint32_t(alone.mText.size()), next - start) << where;
            EXPECT_EQ(std::u16string(alone.mText.data(), next - start), std::u16string(whole.mText.data() + start, next - start)) << where;
            for (uint32_t i = 0; i < next - start; ++i) {
                EXPECT_EQ(alone.mChars[i].mpFont, whole.mChars[start + i].mpFont) << where << " unit " << i;
                EXPECT_EQ(alone.mChars[i].mnPacked, whole.mChars[start + i].mnPacked) << where << " unit " << i;
                EXPECT_EQ(alone.mCharToGlyph[i] + first, whole.mCharToGlyph[start + i]) << where << " unit " << i;
            }
            const float dy = whole.mGlyphs[first].mfY - alone.mGlyphs[0].mfY;
            for (uint32_t g = 0; g < end - first; ++g) {
                const QZText::GlyphRecord& a = alone.mGlyphs[g];
                const QZText::GlyphRecord& w = whole.mGlyphs[first + g];
                EXPECT_EQ(alone.mGlyphIds[g], whole.mGlyphIds[first + g]) << where << " glyph " << g;
                EXPECT_EQ(alone.mGlyphFlags[g], whole.mGlyphFlags[first + g]) << where << " glyph " << g;
                EXPECT_EQ(alone.mGlyphToChar[g] + start, whole.mGlyphToChar[first + g]) << where << " glyph " << g;
                EXPECT_EQ(a.mpFont, w.mpFont) << where << " glyph " << g;
                EXPECT_EQ((std::vector<float>{a.mfX, a.mfAdvance, a.mfLeft, a.mfRight, a.mfY + dy, a.mfTop + dy, a.mfBottom + dy}),
                          (std::vector<float>{w.mfX, w.mfAdvance, w.mfLeft, w.mfRight, w.mfY, w.mfTop, w.mfBottom}))
                    << where << " glyph " << g;
            }
            if (HasFailure()) return;
        }
    }
}

TEST_F(LayoutLinesTest, LayoutsMatchTheRecordedDigests) {
    for (const Case& c : Corpus()) {
        const TextLayout out = Layout(c, c.text);
        EXPECT_EQ(Digest(c, out), c.digest) << c.name;
    }
}

}  // namespace
