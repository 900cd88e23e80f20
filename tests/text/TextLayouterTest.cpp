#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/io/FileStream.h"
#include "tests/support/TestSupport.h"
#include "tests/text/TextTestSupport.h"
#include "text/FontServer.h"
#include "text/OTFFont.h"
#include "text/TextLayouter.h"

namespace {

using QZText::TextLayout;
using QZText::TextLayouter;

const char* const kTextLayouterDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kGaruda = "/usr/share/fonts/truetype/tlwg/Garuda.ttf";
const char* const kNotoThai = "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf";

using Face = QZTextTest::FileFace;

std::vector<std::string> GlyphNames(const std::string& font) {
    const auto result = QZTest::RunCommand({"/usr/bin/python3", QZTest::ToolPath("glyph_order.py"), font});
    EXPECT_EQ(result.mExitCode, 0) << font;
    std::vector<std::string> names;
    std::istringstream in(result.mOutput);
    for (std::string name; std::getline(in, name);) names.push_back(name);
    return names;
}

// The layouter's test fonts, made once: boxes with ascent 9.4 px, and a face with ascent 9.6 px
// that has U+00E9 and no Latin letters.
class LayouterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sDir = new QZTest::TempDir;
        for (const auto& [name, options] : std::vector<std::pair<std::string, std::vector<std::string>>>{
                 {"boxes.ttf", {"--ascent", "940"}}, {"accent.ttf", {"--ascent", "960", "--no-latin", "--extra", "E9"}}}) {
            std::vector<std::string> argv = {"/usr/bin/python3", QZTest::ToolPath("layout_font.py"), *sDir / name};
            argv.insert(argv.end(), options.begin(), options.end());
            ASSERT_EQ(QZTest::RunCommand(argv).mExitCode, 0);
        }
    }
    static void TearDownTestSuite() {
        delete sDir;
        sDir = nullptr;
    }

    void SetUp() override {
        mBoxes = std::make_unique<Face>(*sDir / "boxes.ttf", 10.0f);
        mAccent = std::make_unique<Face>(*sDir / "accent.ttf", 10.0f);
        mLayouter.GetSettings().mbUseFontServer = 0;
        mLayouter.GetSettings().mFonts.push_back(mBoxes->get());
        mLayouter.GetSettings().mFonts.push_back(mAccent->get());
    }

    TextLayout Layout(const std::u16string& text, float width, int wrap = 4, int align = 0, int direction = 0) {
        QZText::TextStyle style;
        style.mnWrapMode = wrap;
        style.mnHAlign = align;
        mLayouter.GetSettings().mnDirection = direction;
        TextLayout out;
        mLayouter.LayoutText(text.data(), uint32_t(text.size()), 0, 0, width, 100, &style, &out, QZText::kLayoutAll);
        return out;
    }

    // The text of each line, from the glyphs' baselines.
    static std::vector<std::u16string> Lines(const TextLayout& layout) {
        std::vector<std::u16string> lines;
        float y = NAN;
        for (size_t g = 0; g < layout.mGlyphs.size(); ++g) {
            if (layout.mGlyphs[g].mfY != y) lines.emplace_back();
            y = layout.mGlyphs[g].mfY;
            lines.back() += layout.mText[layout.GetCharIndex(uint32_t(g))];
        }
        return lines;
    }

    static inline QZTest::TempDir* sDir = nullptr;
    std::unique_ptr<Face> mBoxes, mAccent;
    TextLayouter mLayouter;
};

TEST_F(LayouterTest, PlacesGlyphsWithKerningAndLetterSpacing) {
    const TextLayout out = Layout(u"AV a", 100);
    ASSERT_EQ(out.mGlyphs.size(), 4u);
    EXPECT_FLOAT_EQ(out.mGlyphs[0].mfX, 0.0f);
    EXPECT_FLOAT_EQ(out.mGlyphs[1].mfX, 8.0f);  // 10 - 2 of kerning
    EXPECT_FLOAT_EQ(out.mGlyphs[2].mfX, 18.0f);
    EXPECT_FLOAT_EQ(out.mGlyphs[3].mfX, 23.0f);
    EXPECT_FLOAT_EQ(out.mGlyphs[3].mfLeft, 23.0f);
    EXPECT_GT(out.mGlyphs[3].mfRight, 32.0f);
    EXPECT_FLOAT_EQ(out.mGlyphs[3].mfY, 9.0f);  // floor(9.4 + 0.5)
    EXPECT_FLOAT_EQ(out.mGlyphs[3].mfTop, 9.0f - 5.0f);
    EXPECT_FLOAT_EQ(out.mGlyphs[3].mfBottom, 9.0f);
    EXPECT_EQ(out.mnLineCount, 1u);
    EXPECT_EQ(out.GetCharIndex(4), 4u);

    QZText::TextStyle style;
    style.mfLetterSpacing = 1.5f;
    TextLayout spaced;
    mLayouter.LayoutText(u"ab", 2, 0, 0, 100, 100, &style, &spaced, QZText::kLayoutAll);
    EXPECT_FLOAT_EQ(spaced.mGlyphs[1].mfX, 11.5f);
    EXPECT_FLOAT_EQ(spaced.mfLogicalWidth, 21.5f);  // the end of the last glyph, before its spacing

    // A later layout asks the faces again: after a size change, as a fresh layouter places it.
    mBoxes->get()->SetSize(20.0f);
    const TextLayout resized = Layout(u"AV a", 100);
    TextLayouter fresh;
    fresh.GetSettings().mbUseFontServer = 0;
    fresh.GetSettings().mFonts.push_back(mBoxes->get());
    fresh.GetSettings().mFonts.push_back(mAccent->get());
    QZText::TextStyle plain;
    plain.mnWrapMode = 4;
    TextLayout expected;
    fresh.LayoutText(u"AV a", 4, 0, 0, 100, 100, &plain, &expected, QZText::kLayoutAll);
    ASSERT_EQ(resized.mGlyphs.size(), expected.mGlyphs.size());
    EXPECT_NE(resized.mGlyphs[1].mfX, 8.0f);  // the kerning grew with the size
    for (size_t g = 0; g < expected.mGlyphs.size(); ++g) {
        EXPECT_FLOAT_EQ(resized.mGlyphs[g].mfX, expected.mGlyphs[g].mfX) << g;
        EXPECT_FLOAT_EQ(resized.mGlyphs[g].mfRight, expected.mGlyphs[g].mfRight) << g;
    }
}

TEST_F(LayouterTest, WrapModes) {
    struct Case {
        std::u16string text;
        float width;
        int wrap;
        std::vector<std::u16string> lines;
    };
    const Case cases[] = {
        {u"aa bb cc", 30, 0, {u"aa bb cc"}},                   // never wraps
        {u"aa\nbb", 100, 0, {u"aa\x000A", u"bb"}},              // but keeps mandatory breaks
        {u"aa bb cc", 30, 4, {u"aa ", u"bb ", u"cc"}},
        {u"aa bbbb c", 30, 3, {u"aa bbbb ", u"c"}},              // the overflowing word stays
        {u"aaaaa", 25, 4, {u"aa", u"aa", u"a"}},                 // a word wider than the line is split
        {u"a bbbbb", 35, 2, {u"a bb", u"bbb"}},                  // mode 2 fills lines with clusters
        {u"aa bbb", 30, 2, {u"aa bbb"}},                         // not one more cluster fits: to the overflowing break
        {u"aaaaa", 25, 1, {u"aa", u"aa", u"a"}},                 // 1 is 4
        {u"aaa", 5, 4, {u"aaa"}},                                // no cluster fits: up to the break
        {u"aaaaa", 25, 7, {u"a", u"a", u"a", u"aa"}},             // above 4: one cluster when no break fits
        {u"aa bbbbb", 25, 7, {u"aa ", u"b", u"b", u"b", u"bb"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Lines(Layout(c.text, c.width, c.wrap)), c.lines) << "case " << (&c - cases);
}

TEST_F(LayouterTest, BaselinesAreWholePixels) {
    // Ascents 9.4 and 9.6 with descent 2: lines of 12 pixels, baselines 9 and 10 below their tops.
    const TextLayout out = Layout(u"a\n\x00E9", 100);
    ASSERT_EQ(out.mnLineCount, 2u);
    EXPECT_EQ(out.mGlyphs[0].mpFont, mBoxes->get());
    EXPECT_EQ(out.mGlyphs[2].mpFont, mAccent->get());
    EXPECT_FLOAT_EQ(out.mGlyphs[0].mfY, 9.0f);
    EXPECT_FLOAT_EQ(out.mGlyphs[2].mfY, 12.0f + 10.0f);
    EXPECT_FLOAT_EQ(out.mfAscent, 10.0f);
    float width = 0, height = 0;
    TextLayout copy = out;
    copy.GetExtent(true, &width, &height);
    EXPECT_FLOAT_EQ(height, 13.0f + 10.0f - std::floor(out.mfDescent));
}

TEST_F(LayouterTest, JustifySharesTheSpareWidth) {
    // "a b c" is 40 pixels of 50: the glyphs after the first blank move by 5, after the second by
    // 10; the last line of the paragraph is placed as alignment 0.
    const TextLayout out = Layout(u"a b c ddddd", 50, 4, 3);
    EXPECT_EQ(out.mText, u"a b c ddddd\x2029");
    ASSERT_EQ(Lines(out).size(), 2u);
    const float expected[] = {0, 10, 15 + 5, 25 + 5, 30 + 10, 40 + 10};
    for (int g = 0; g < 6; ++g) EXPECT_FLOAT_EQ(out.mGlyphs[g].mfX, expected[g]) << g;
    for (int g = 6; g < 11; ++g) EXPECT_FLOAT_EQ(out.mGlyphs[g].mfX, float(g - 6) * 10) << g;

    // A line without gaps keeps its place; a text ending with LF gets no separator.
    const TextLayout single = Layout(u"ab\n", 50, 4, 3);
    EXPECT_EQ(single.mText, u"ab\n");
    EXPECT_FLOAT_EQ(single.mGlyphs[1].mfX, 10.0f);
}

TEST_F(LayouterTest, WidthsAlignmentAndObjectCharacter) {
    TextLayout out = Layout(u"ab  ", 100);
    EXPECT_FLOAT_EQ(out.mfLogicalWidth, 30.0f);
    EXPECT_FLOAT_EQ(out.mfInkWidth, 20.0f);
    float width = 0;
    out.GetExtent(false, &width, nullptr);
    EXPECT_FLOAT_EQ(width, 20.0f);

    // A literal U+FFFC is laid out as U+FFFD.
    out = Layout(u"a\xFFFC", 100);
    EXPECT_EQ(out.mText, u"a\xFFFD");
    EXPECT_NE(out.mGlyphIds[1], QZText::kGlyphNone);
    EXPECT_EQ(out.mGlyphFlags[1] & QZText::kGlyphInline, 0u);

    struct Case {
        int align, direction;
        float x;
    };
    const Case cases[] = {{0, 0, 0}, {1, 0, 40}, {2, 0, 80}, {0, 1, 80}, {2, 1, 0}, {4, 1, 80}, {5, 1, 0}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(Layout(u"ab", 100, 4, c.align, c.direction).mGlyphs[0].mfX, c.x)
            << c.align << " " << c.direction;
    }
}

TEST_F(LayouterTest, MixedDirectionsAtLevelZero) {
    const std::u16string text = u"abc \x05D0\x05D1\x05D2 123";
    const TextLayout out = Layout(text, 200);
    ASSERT_EQ(out.mGlyphs.size(), text.size());
    // Shown as a b c, 1 2 3, then the Hebrew letters from the right: gimel bet alef.
    std::vector<std::pair<float, char16_t>> shown;
    for (size_t g = 0; g < out.mGlyphs.size(); ++g) {
        const char16_t c = out.mText[out.GetCharIndex(uint32_t(g))];
        if (c != u' ') shown.push_back({out.mGlyphs[g].mfLeft, c});
    }
    std::sort(shown.begin(), shown.end());
    std::u16string order;
    for (const auto& [x, c] : shown) order += c;
    EXPECT_EQ(order, u"abc123\x05D2\x05D1\x05D0");
    // The mirrored run's glyphs draw to the left of their pen.
    EXPECT_LT(out.mGlyphs[4].mfAdvance, 0.0f);
    EXPECT_EQ(out.mGlyphFlags[4] & QZText::kGlyphRightToLeft, QZText::kGlyphRightToLeft);
}

TEST_F(LayouterTest, HangulJamoMapOneGlyphEach) {
    const TextLayout out = Layout(u"\x1100\x1161\x11A8", 100);
    ASSERT_EQ(out.mGlyphIds.size(), 3u);
    EXPECT_FLOAT_EQ(out.mGlyphs[2].mfX, 14.0f);
    EXPECT_NE(out.mGlyphIds[0], out.mGlyphIds[1]);
    EXPECT_EQ(QZText::GetScriptCode(0x1100), QZText::kScriptHangul);
}

TEST_F(LayouterTest, UnitsWithoutFaceAndEmptyText) {
    mLayouter.GetSettings().mFonts.clear();
    const TextLayout out = Layout(u"ab", 100);
    ASSERT_EQ(out.mGlyphIds.size(), 2u);
    EXPECT_EQ(out.mGlyphIds[0], QZText::kGlyphNone);
    EXPECT_FLOAT_EQ(out.mGlyphs[1].mfX, 0.0f);
    TextLayout empty;
    EXPECT_EQ(mLayouter.LayoutText(u"", 0, 0, 0, 10, 10, nullptr, &empty, QZText::kLayoutAll), 0u);
    EXPECT_EQ(empty.mnLineCount, 0u);
}

TEST_F(LayouterTest, GatheredTextIsCutAtAClusterBoundary) {
    // 16,384 units at most per paragraph buffer, cut after the mark that straddles the limit.
    std::u16string text(16383, u'a');
    text += u"e\x0301" u"bbb";
    const TextLayout out = Layout(text, 1e9f, 0);
    const std::vector<std::u16string> lines = Lines(out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), 16385u);
    EXPECT_EQ(lines[1], u"bbb");
    EXPECT_EQ(out.mnCharCount, text.size());
}

TEST_F(LayouterTest, DisplayCharactersAndOwnLineLayout) {
    // A format character shows as '_' with the option (the box font's default glyph), else it is
    // the ignorable glyph; a masked style shows the mask character.
    EXPECT_EQ(Layout(u"a\x200B", 100).mGlyphIds[1], QZText::kGlyphIgnorable);
    mLayouter.GetSettings().mbShowFormatChars = 1;
    EXPECT_EQ(Layout(u"a\x200B", 100).mGlyphIds[1], 0u);
    mLayouter.GetSettings().mbShowFormatChars = 0;
    QZText::TextStyle style;
    style.mnMask = 1;
    TextLayout masked;
    mLayouter.LayoutText(u"ab", 2, 0, 0, 100, 100, &style, &masked, QZText::kLayoutAll);
    EXPECT_EQ(masked.mGlyphIds, (QZText::CoreVector<uint16_t>{{0, 0}, masked.mGlyphIds.get_allocator()}));

    // Laid out into the layouter's own line layout, through a temporary.
    TextLayout& own = mLayouter.GetLineLayout();
    const QZText::TextStyle plain;
    EXPECT_EQ(mLayouter.LayoutText(u"ab cd", 5, 0, 0, 30, 100, &plain, &own, QZText::kLayoutAll), 5u);
    EXPECT_EQ(own.mText, u"ab cd");
    EXPECT_EQ(own.mnLineCount, 2u);
}

TEST_F(LayouterTest, FacesFromTheFontServer) {
    mLayouter.GetSettings().mbUseFontServer = 1;
    const TextLayout out = Layout(u"ab", 100);
    ASSERT_EQ(out.mGlyphs.size(), 2u);
    ASSERT_NE(out.mGlyphs[0].mpFont, nullptr);
    EXPECT_EQ(out.mGlyphs[0].mpFont, out.mGlyphs[1].mpFont);
    QZText::FontDescription description;
    out.mGlyphs[0].mpFont->GetDescription(&description);
    EXPECT_EQ(std::u16string(description.mFamily), u"Embedded");  // the server's built-in font
    EXPECT_GT(out.mGlyphs[1].mfX, 0.0f);

    // The built-in font has no U+25CF: a masked text falls back to '*' for good.
    QZText::TextStyle masked;
    masked.mnMask = 1;
    TextLayout stars;
    mLayouter.LayoutText(u"ab", 2, 0, 0, 100, 100, &masked, &stars, QZText::kLayoutAll);
    uint16_t star = 0;
    ASSERT_EQ(stars.mGlyphs[0].mpFont->CharsToGlyphs(u"*", 1, &star, false, 2, false), 1u);
    EXPECT_EQ(stars.mGlyphIds[0], star);
    EXPECT_EQ(stars.mGlyphIds[1], star);
}

TEST_F(LayouterTest, SequenceSubstitutionsAreBounded) {
    // 'isol' turns beh into beh alef, and alef into 40 alefs, more than a one-unit segment may grow.
    std::string alefs;
    for (int i = 0; i < 40; ++i) alefs += " uni0627";
    QZTest::WriteFileText(*sDir / "arab.fea", "languagesystem DFLT dflt;\nlanguagesystem arab dflt;\n"
                                              "feature isol {\n  sub uni0628 by uni0628 uni0627;\n  sub uni0627 by" +
                                                  alefs + ";\n} isol;\n");
    ASSERT_EQ(QZTest::RunCommand({"/usr/bin/python3", QZTest::ToolPath("layout_font.py"), *sDir / "arab.ttf", "--extra",
                                  "0628", "--extra", "0627", "--features", *sDir / "arab.fea"})
                  .mExitCode,
              0);
    Face arab(*sDir / "arab.ttf", 10.0f, true);
    mLayouter.GetSettings().mFonts.assign(1, arab.get());
    const std::vector<std::string> names = GlyphNames(*sDir / "arab.ttf");
    const auto shaped = [&](const std::u16string& text) {
        const TextLayout out = Layout(text, 1000);
        std::vector<std::string> glyphs;
        for (uint16_t id : out.mGlyphIds) glyphs.push_back(names.at(id));
        return std::make_pair(glyphs, out);
    };
    const auto [beh, behLayout] = shaped(u"\x0628");
    EXPECT_EQ(beh, (std::vector<std::string>{"uni0628", "uni0627"}));
    // First and second of two glyphs, one unit, right-to-left as the replaced glyph was.
    EXPECT_EQ(behLayout.mGlyphFlags[0] & 0x7FE0, 0x5200u);
    EXPECT_EQ(behLayout.mGlyphFlags[1] & 0x7FE0, 0x5220u);
    EXPECT_EQ(behLayout.GetCharIndex(1), 0u);
    EXPECT_FLOAT_EQ(behLayout.mGlyphs[1].mfX, 10.0f);
    EXPECT_EQ(shaped(u"\x0627").first, (std::vector<std::string>{"uni0627"}));
    // Joined letters are not isolated: 'isol' leaves them.
    EXPECT_EQ(shaped(u"\x0628\x0628").first, (std::vector<std::string>{"uni0628", "uni0628"}));
}

TEST(ScriptCodes, Table) {
    const std::pair<char16_t, uint8_t> cases[] = {
        {u'a', 30},   {u'1', 0},    {0x00BA, 30}, {0x00B5, 18}, {0x0301, 1},  {0x0410, 12}, {0x05D0, 24},
        {0x05B8, 1},  {0x0627, 2},  {0x064E, 1},  {0x0915, 14}, {0x0E01, 50}, {0xAC00, 22}, {0x4E00, 21},
        {0x3042, 25}, {0x30A2, 27}, {0xFB1D, 24}, {0xFFDC, 22}, {0xFFDD, 0},  {0x0E3B, 0},
    };
    for (const auto& [unit, script] : cases) EXPECT_EQ(QZText::GetScriptCode(unit), script) << std::hex << int(unit);
    // ASCII: its letters Latin, everything else common.
    for (char16_t unit = 0; unit < 0x80; ++unit) {
        const bool letter = (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z');
        EXPECT_EQ(QZText::GetScriptCode(unit), letter ? 30 : 0) << std::hex << int(unit);
    }
}

// Shaping with Debian's fonts, checked by glyph name and against hb-shape.
class ShapingTest : public ::testing::Test {
protected:
    std::vector<std::string> Shape(Face& face, const std::u16string& text, int direction = 0) {
        TextLayouter layouter;
        layouter.GetSettings().mbUseFontServer = 0;
        layouter.GetSettings().mFonts.push_back(face.get());
        layouter.GetSettings().mnDirection = direction;
        layouter.GetSettings().mbHideIgnorable = mHideIgnorable;
        TextLayout out;
        QZText::TextStyle style;
        layouter.LayoutText(text.data(), uint32_t(text.size()), 0, 0, 1000, 100, &style, &out, QZText::kLayoutAll);
        mIds.assign(out.mGlyphIds.begin(), out.mGlyphIds.end());
        mCharToGlyph.assign(out.mCharToGlyph.begin(), out.mCharToGlyph.end());
        mGlyphToChar.assign(out.mGlyphToChar.begin(), out.mGlyphToChar.end());
        std::vector<std::string> names;
        for (uint16_t id : out.mGlyphIds) names.push_back(id < mNames.size() ? mNames[id] : std::to_string(id));
        return names;
    }
    // hb-shape's glyph ids in logical order.
    static std::vector<uint16_t> HarfBuzz(const std::string& font, const std::string& utf8, bool rightToLeft) {
        const auto result = QZTest::RunCommand({"hb-shape", "--no-glyph-names", "--no-positions", "--no-clusters", font, utf8});
        EXPECT_EQ(result.mExitCode, 0) << "hb-shape (libharfbuzz-bin)";
        std::vector<uint16_t> ids;
        std::string text = result.mOutput;
        for (char& c : text) if (c == '[' || c == ']' || c == '|') c = ' ';
        std::istringstream in(text);
        for (int id; in >> id;) ids.push_back(uint16_t(id));
        if (rightToLeft) std::reverse(ids.begin(), ids.end());
        return ids;
    }
    std::vector<std::string> mNames;
    std::vector<uint16_t> mIds;
    std::vector<uint32_t> mCharToGlyph, mGlyphToChar;
    bool mHideIgnorable = false;
};

TEST_F(ShapingTest, ArabicJoiningAndLigatures) {
    Face dejavu(kTextLayouterDejaVu, 16.0f, true);
    mNames = GlyphNames(kTextLayouterDejaVu);
    EXPECT_EQ(Shape(dejavu, u"\x0644\x0627"), (std::vector<std::string>{"uniFEFB"}));
    EXPECT_EQ(Shape(dejavu, u"\x0633\x0644\x0627\x0645"), (std::vector<std::string>{"uniFEB3", "uniFEFC", "uni0645"}));
    EXPECT_EQ(mIds, HarfBuzz(kTextLayouterDejaVu, "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", true));  // meem's isolated form is its own
    // The ligature's second unit maps to the ligature; the glyphs map back to their first units.
    EXPECT_EQ(mCharToGlyph, (std::vector<uint32_t>{0, 1, 1, 2}));
    EXPECT_EQ(mGlyphToChar, (std::vector<uint32_t>{0, 1, 3}));
    // A transparent mark keeps the letters joined: beh initial, fatha, beh final.
    EXPECT_EQ(Shape(dejavu, u"\x0628\x064E\x0628"), (std::vector<std::string>{"uniFE91", "uni064E", "uniFE90"}));
    // Plain letters as HarfBuzz shapes them.
    Shape(dejavu, u"\x0643\x062A\x0628");
    EXPECT_EQ(mIds, HarfBuzz(kTextLayouterDejaVu, "\xD9\x83\xD8\xAA\xD8\xA8", true));
}

TEST_F(ShapingTest, HebrewClustersAndDottedCircle) {
    Face dejavu(kTextLayouterDejaVu, 16.0f);
    mNames = GlyphNames(kTextLayouterDejaVu);
    // In a right-to-left paragraph the point and the letter are one segment.
    EXPECT_EQ(Shape(dejavu, u"\x05B8\x05D0", 1), (std::vector<std::string>{"uni05B8", "uni25CC", "uni05D0"}));
    EXPECT_EQ(Shape(dejavu, u"\x05BC\x05D0", 1), (std::vector<std::string>{"uni05BC", "uni05D0"}));
    EXPECT_EQ(Shape(dejavu, u"\x05D1\x05BC\x05B8"), (std::vector<std::string>{"uni05D1", "uni05BC", "uni05B8"}));
    Shape(dejavu, u"\x05E9\x05DC\x05D5\x05DD");
    EXPECT_EQ(mIds, HarfBuzz(kTextLayouterDejaVu, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", true));
}

TEST_F(ShapingTest, HiddenIgnorables) {
    // DejaVu draws the soft hyphen; with the hide option it shows as U+FEFF.
    Face dejavu(kTextLayouterDejaVu, 16.0f);
    mNames = GlyphNames(kTextLayouterDejaVu);
    EXPECT_EQ(Shape(dejavu, u"a\x00AD")[1], "sfthyphen");
    mHideIgnorable = true;
    EXPECT_EQ(Shape(dejavu, u"a\x00AD")[1], "uniFEFF");
}

TEST_F(ShapingTest, ThaiDisplayForms) {
    Face garuda(kGaruda, 16.0f);
    mNames = GlyphNames(kGaruda);
    EXPECT_EQ(Shape(garuda, u"\x0E01\x0E48\x0E32"), (std::vector<std::string>{"uni0E01", "uni0E48.low", "uni0E32"}));
    EXPECT_EQ(Shape(garuda, u"\x0E0D\x0E38"), (std::vector<std::string>{"uni0E0D.descless", "uni0E38"}));
    EXPECT_EQ(Shape(garuda, u"\x0E01\x0E33"), (std::vector<std::string>{"uni0E01", "uni0E4D", "uni0E32"}));
    EXPECT_EQ(Shape(garuda, u"\x0E34"), (std::vector<std::string>{"dottedcircle", "uni0E34"}));
    // Over an ascender the marks move left.
    EXPECT_EQ(Shape(garuda, u"\x0E1B\x0E34\x0E48"), (std::vector<std::string>{"uni0E1B", "uni0E34.left", "uni0E48.left"}));
}

// Every consonant with each above or below vowel, tone mark or sign and SARA AM: the shapes that
// take shifted, lowered or descender-less display forms.
std::u16string ThaiSyllables() {
    const std::u16string vowels[] = {u"", u"\x0E31", u"\x0E34", u"\x0E35", u"\x0E36", u"\x0E37", u"\x0E38", u"\x0E39", u"\x0E3A"};
    const std::u16string marks[] = {u"", u"\x0E48", u"\x0E49", u"\x0E4A", u"\x0E4B", u"\x0E4C", u"\x0E47", u"\x0E4D", u"\x0E33", u"\x0E49\x0E33"};
    std::u16string text;
    for (char16_t consonant = 0x0E01; consonant <= 0x0E2E; ++consonant) {
        for (const std::u16string& vowel : vowels) {
            for (const std::u16string& mark : marks) {
                if (!vowel.empty() && mark.find(u'\x0E33') != std::u16string::npos) continue;
                text += consonant + vowel + mark + u" ";
            }
        }
    }
    return text;
}

TEST_F(ShapingTest, ThaiWithoutDisplayFormsKeepsThePlainMarks) {
    Face noto(kNotoThai, 16.0f);
    Face garuda(kGaruda, 16.0f);
    Face dejavu(kTextLayouterDejaVu, 16.0f);
    uint16_t plain[2] = {};
    const char16_t koKaiTone[] = {0x0E01, 0x0E48};
    ASSERT_EQ(noto.get()->CharsToGlyphs(koKaiTone, 2, plain, false, 2, false), 2u);
    // The lowered tone mark Noto Sans Thai lacks is drawn as the plain one, not as the missing glyph.
    Shape(noto, u"\x0E01\x0E48");
    EXPECT_EQ(mIds, (std::vector<uint16_t>{plain[0], plain[1]}));
    // SARA AM after an ascender consonant, the descender-less YO YING and a lowered SARA U under DO CHADA.
    Shape(noto, u"\x0E1B\x0E33\x0E0D\x0E38\x0E0E\x0E38");
    EXPECT_EQ(std::count(mIds.begin(), mIds.end(), 0), 0);

    // The same syllables in faces with and without the variants, and in a Latin line whose Thai
    // words come from Noto Sans Thai: no missing glyph anywhere.
    const std::u16string syllables = ThaiSyllables();
    const std::u16string mixed = u"Fans \x0E19\x0E49\x0E33 cheer \x0E1B\x0E35\x0E48 \x0E01\x0E34\x0E48\x0E07 loudly";
    const std::vector<std::pair<std::vector<Face*>, std::u16string>> cases = {
        {{&noto}, syllables}, {{&garuda}, syllables}, {{&dejavu, &noto}, mixed}, {{&dejavu, &noto}, syllables}};
    for (size_t c = 0; c < cases.size(); ++c) {
        const auto& [faces, text] = cases[c];
        TextLayouter layouter;
        layouter.GetSettings().mbUseFontServer = 0;
        for (Face* face : faces) layouter.GetSettings().mFonts.push_back(face->get());
        QZText::TextStyle style;
        style.mnWrapMode = 0;
        TextLayout out;
        layouter.LayoutText(text.data(), uint32_t(text.size()), 0, 0, 1000, 100, &style, &out, QZText::kLayoutAll);
        ASSERT_FALSE(out.mGlyphIds.empty());
        for (size_t g = 0; g < out.mGlyphIds.size(); ++g) {
            EXPECT_NE(out.mGlyphIds[g], 0) << "case " << c << ", cluster at unit " << out.mGlyphToChar[g];
        }
        if (c == 2) {
            // Latin from DejaVu, Thai from Noto Sans Thai.
            EXPECT_EQ(out.mGlyphs[0].mpFont, faces[0]->get());
            EXPECT_EQ(out.mGlyphs[out.mCharToGlyph[text.find(u'\x0E19')]].mpFont, faces[1]->get());
        }
    }
}

}  // namespace
