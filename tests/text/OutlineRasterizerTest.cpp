#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "text/OutlineRasterizer.h"

namespace {

using QZText::OutlineRasterizer;

const char* const kOutlineRasterizerDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int32_t kSize = 16;

// The rasterizer over the given font files (kept alive as long as it is open).
class Faces {
public:
    explicit Faces(std::vector<std::vector<uint8_t>> fonts) : mFonts(std::move(fonts)) {
        std::vector<const void*> data;
        std::vector<uint32_t> sizes;
        for (const auto& font : mFonts) {
            data.push_back(font.data());
            sizes.push_back(static_cast<uint32_t>(font.size()));
        }
        r.OpenFaces(static_cast<int32_t>(mFonts.size()), data.data(), sizes.data());
    }
    ~Faces() { r.CloseFaces(); }

    OutlineRasterizer r;

private:
    std::vector<std::vector<uint8_t>> mFonts;
};

std::vector<uint8_t> DejaVu() { return QZTest::ReadFileBytes(kOutlineRasterizerDejaVu); }

// FreeType's own unhinted metrics of DejaVu Sans at a pixel size, and a line's width from them: the
// pen starts right of a first glyph reaching left of it and moves by whole pixels of each advance;
// the width is the furthest right edge of ink.
class OutlineRasterizerReference {
public:
    explicit OutlineRasterizerReference(int32_t size) {
        FT_Init_FreeType(&mLibrary);
        EXPECT_EQ(FT_New_Face(mLibrary, kOutlineRasterizerDejaVu, 0, &mFace), 0);
        FT_Set_Char_Size(mFace, 0, size * 64, 72, 72);
    }
    ~OutlineRasterizerReference() {
        FT_Done_Face(mFace);
        FT_Done_FreeType(mLibrary);
    }
    OutlineRasterizerReference(const OutlineRasterizerReference&) = delete;
    OutlineRasterizerReference& operator=(const OutlineRasterizerReference&) = delete;

    int32_t Width(const std::u16string& line) {
        int32_t pen = 0, width = 0;
        for (size_t i = 0; i < line.size(); ++i) {
            EXPECT_EQ(FT_Load_Char(mFace, line[i], FT_LOAD_NO_HINTING | FT_LOAD_RENDER), 0);
            const FT_GlyphSlot slot = mFace->glyph;
            if (i == 0 && slot->bitmap_left < 0) pen = -slot->bitmap_left;
            width = std::max(width, pen + slot->bitmap_left + static_cast<int32_t>(slot->bitmap.width));
            pen += static_cast<int32_t>(slot->linearHoriAdvance >> 16);
        }
        return width;
    }
    // MeasureString's height of n lines: ascender and line gap from the half-pixel start, n line
    // heights, the descender, less the gap, in 16.16 from font units.
    int32_t Height(int64_t lines, int32_t size) const {
        const int64_t em = int64_t{size} << 16, upem = mFace->units_per_EM;
        const int64_t a = mFace->ascender * em / upem, d = mFace->descender * em / upem;
        const int64_t g = (mFace->height - (mFace->ascender - mFace->descender)) * em / upem;
        return static_cast<int32_t>((0x8000 + a + g + lines * (a - d + g) + d - g) >> 16);
    }

private:
    FT_Library mLibrary = nullptr;
    FT_Face mFace = nullptr;
};

struct Drawing {
    std::vector<uint8_t> mPixels;
    int32_t mnWidth = 0, mnHeight = 0, mnResult = 0;
    float mfBaseline = 0;
};

struct Box {
    int32_t mnWidth = 200, mnHeight = 100, mnMargin = 0;
    int32_t mnWrap = 0, mnFlags = 0, mnAlignment = 0, mnFirstLine = 0;
    int32_t mnSize = kSize, mnFace = 0;
};

// RenderString into a zeroed buffer of the box's size, as the host does with its texture.
Drawing Draw(OutlineRasterizer& r, const std::u16string& text, const Box& box) {
    Drawing d;
    d.mPixels.assign(size_t(box.mnWidth) * size_t(box.mnHeight), 0);
    d.mnResult = r.RenderString(box.mnFace, text.c_str(), box.mnSize, box.mnWidth, box.mnHeight, d.mPixels.data(),
                                &d.mnWidth, &d.mnHeight, &d.mfBaseline, box.mnMargin, 0, 0, box.mnWrap, box.mnFlags,
                                box.mnWidth, box.mnHeight, box.mnAlignment, box.mnFirstLine);
    return d;
}

std::pair<int32_t, int32_t> Measure(OutlineRasterizer& r, const std::u16string& text, const Box& box) {
    int32_t width = -1, height = -1;
    r.MeasureString(box.mnFace, text.c_str(), box.mnSize, &width, &height, box.mnMargin, 0, box.mnWrap, box.mnFlags,
                    box.mnWidth);
    return {width, height};
}

bool AnyInk(const std::vector<uint8_t>& pixels) {
    return std::any_of(pixels.begin(), pixels.end(), [](uint8_t p) { return p != 0; });
}

// The coverage as a user sees it (dark text on white paper), as a PGM.
std::string Paper(const std::vector<uint8_t>& coverage, int32_t width, int32_t height) {
    std::string pgm = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (uint8_t c : coverage) pgm.push_back(static_cast<char>(255 - c));
    return pgm;
}

}  // namespace

// Wrapped texts break where the equivalent text with explicit line feeds does: the wrapped drawing,
// its sizes and its render result equal those of the broken text drawn without wrap, and the widths
// follow FreeType's advances and bearings.
TEST(OutlineRasterizer, LineBreaksOnDejaVu) {
    Faces faces({DejaVu()});
    OutlineRasterizerReference ref(kSize);
    const int32_t wrapp = ref.Width(u"Wrapp"), w = ref.Width(u"W"), a = ref.Width(u"A");
    ASSERT_LT(ref.Width(u"ping"), wrapp);
    ASSERT_LT(ref.Width(u"i"), w - 2);
    const struct {
        const char* mName;
        std::u16string mText;
        int32_t mWrap;
        int32_t mMaxWidth;
        std::u16string mBroken;
    } cases[] = {
        // The width of "Wrapp" does not fit: a width equal to the box's is too wide.
        {"overflowing word", u"Wrapping", 1, wrapp, u"Wrap\nping"},
        // "W" alone is wider than the box but only by one pixel: it forms its own line and is drawn.
        {"lone overflowing character", u"iWi", 1, w - 1, u"i\nW\ni"},
        {"letter blank letter", u"A B", 1, a + 1, u"A\nB"},
        // "A" alone reaches the width: it forms a line; the next starts at the blank, which is a break
        // opportunity at once, so an empty line comes before "B".
        {"letter as wide as the box", u"A B", 1, a, u"A\n\nB"},
        {"CR LF with wrap", u"A\r\nB", 1, 200, u"A\nB"},
        {"CR LF without wrap", u"A\r\nB", 0, 200, u"A\n\nB"},
        {"lone CR", u"A\rB", 0, 200, u"A\nB"},
        {"final LF", u"A\n", 0, 200, u"A"},
        {"final LF with wrap", u"A\n", 1, 200, u"A"},
        {"blank then break", u"AB CD", 1, ref.Width(u"AB C"), u"AB\nCD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        Box wrapped;
        wrapped.mnWrap = c.mWrap;
        wrapped.mnWidth = c.mMaxWidth + 2 * 3;
        wrapped.mnMargin = 3;
        Box broken = wrapped;
        broken.mnWrap = 0;
        const auto measured = Measure(faces.r, c.mText, wrapped);
        EXPECT_EQ(measured, Measure(faces.r, c.mBroken, broken));
        int32_t widest = 0, lines = 1;
        size_t from = 0;
        for (size_t at; (at = c.mBroken.find(u'\n', from)) != std::u16string::npos; from = at + 1, ++lines)
            widest = std::max(widest, ref.Width(c.mBroken.substr(from, at - from)));
        widest = std::max(widest, ref.Width(c.mBroken.substr(from)));
        EXPECT_EQ(measured.first, widest + 2 * 3 + 1);
        EXPECT_EQ(measured.second, ref.Height(lines, kSize));
        const Drawing got = Draw(faces.r, c.mText, wrapped), want = Draw(faces.r, c.mBroken, broken);
        EXPECT_EQ(got.mnResult, 1);
        EXPECT_EQ(got.mnWidth, widest);
        EXPECT_EQ(got.mnHeight, want.mnHeight);
        EXPECT_TRUE(got.mPixels == want.mPixels);
        EXPECT_TRUE(AnyInk(got.mPixels));
    }
}

// A character that alone is wider than the box by more than a pixel ends the drawing: only the lines
// before it are drawn, and the result counts the lines left plus one.
TEST(OutlineRasterizer, LoneCharacterTooWideStopsTheDrawing) {
    Faces faces({DejaVu()});
    OutlineRasterizerReference ref(kSize);
    Box box;
    box.mnWrap = 1;
    box.mnWidth = ref.Width(u"W") - 2;
    const Drawing got = Draw(faces.r, u"iWi", box);
    Box plain = box;
    plain.mnWrap = 0;
    const Drawing first = Draw(faces.r, u"i", plain);
    EXPECT_EQ(got.mnResult, 3);
    EXPECT_TRUE(got.mPixels == first.mPixels);
    EXPECT_EQ(Measure(faces.r, u"iWi", box).second, ref.Height(3, kSize));
}

TEST(OutlineRasterizer, EmptyTextIsOneEmptyBlock) {
    Faces faces({DejaVu()});
    OutlineRasterizerReference ref(kSize);
    Box box;
    box.mnMargin = 4;
    for (const std::u16string text : {u"", u"\0x"}) {
        EXPECT_EQ(Measure(faces.r, text, box), std::make_pair(2 * 4 + 1, ref.Height(0, kSize)));
        const Drawing d = Draw(faces.r, text, box);
        EXPECT_EQ(d.mnResult, 1);
        EXPECT_EQ(d.mnWidth, 0);
        EXPECT_FALSE(AnyInk(d.mPixels));
    }
    int32_t width = -1, height = -1;
    faces.r.MeasureString(0, nullptr, kSize, &width, &height, 4, 0, 0, 0, 100);
    EXPECT_EQ(width, 9);
}

// Two lines fit the box: a first line past the last page shows the last two lines, and 0 or 1 the first.
TEST(OutlineRasterizer, FirstLineAndTheLastPage) {
    Faces faces({DejaVu()});
    Box box;
    box.mnHeight = Measure(faces.r, u"1\n2", box).second;
    const std::u16string text = u"1\n2\n3\n4\n5\n6";
    const struct {
        int32_t mFirstLine;
        std::u16string mPage;
    } cases[] = {{-3, u"1\n2"}, {0, u"1\n2"}, {1, u"1\n2"}, {3, u"3\n4"}, {5, u"5\n6"}, {6, u"5\n6"}, {9, u"5\n6"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mFirstLine);
        box.mnFirstLine = c.mFirstLine;
        const Drawing got = Draw(faces.r, text, box);
        Box alone = box;
        alone.mnFirstLine = 0;
        EXPECT_TRUE(got.mPixels == Draw(faces.r, c.mPage, alone).mPixels);
        EXPECT_EQ(got.mnResult, 6 - 2 + 1);
    }
}

// A combining stroke drawn over its base letter: the pixels both cover take the OR of the two.
TEST(OutlineRasterizer, OverlappingGlyphsAreOred) {
    Faces faces({DejaVu()});
    Box box;
    box.mnMargin = 10;
    const Drawing both = Draw(faces.r, u"o\u0336", box);
    const Drawing base = Draw(faces.r, u"o", box);
    // The stroke alone, placed where the letter's advance puts it.
    FT_Library library;
    FT_Init_FreeType(&library);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, kOutlineRasterizerDejaVu, 0, &face), 0);
    FT_Set_Char_Size(face, 0, kSize * 64, 72, 72);
    FT_Load_Char(face, u'o', FT_LOAD_NO_HINTING);
    const int32_t advance = static_cast<int32_t>(face->glyph->linearHoriAdvance >> 16);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    std::vector<uint8_t> stroke(base.mPixels.size(), 0);
    faces.r.RenderString(0, u"\u0336", kSize, box.mnWidth, box.mnHeight, stroke.data(), nullptr, nullptr, nullptr,
                         box.mnMargin, advance, 0, 0, 0, box.mnWidth, box.mnHeight, 0, 0);
    int shared = 0;
    for (size_t i = 0; i < both.mPixels.size(); ++i) {
        EXPECT_EQ(both.mPixels[i], base.mPixels[i] | stroke[i]) << i;
        if (base.mPixels[i] && stroke[i] && (base.mPixels[i] | stroke[i]) != std::max(base.mPixels[i], stroke[i])) ++shared;
    }
    EXPECT_GT(shared, 0);
}

// Any change of the flags empties the glyph cache; glyphs are cached under the whole pixel size, so
// sizes 256 apart draw their own glyphs.
TEST(OutlineRasterizer, GlyphCacheByFlagsAndWholeSize) {
    Faces faces({DejaVu()});
    Box box;
    Draw(faces.r, u"AB", box);
    EXPECT_EQ(faces.r.GetCachedGlyphCount(), 2u);
    Draw(faces.r, u"AB", box);
    EXPECT_EQ(faces.r.GetCachedGlyphCount(), 2u);
    box.mnFlags = OutlineRasterizer::kFlagOblique;
    const Drawing oblique = Draw(faces.r, u"C", box);
    EXPECT_EQ(faces.r.GetCachedGlyphCount(), 1u);
    box.mnFlags |= 1;
    EXPECT_TRUE(Draw(faces.r, u"C", box).mPixels == oblique.mPixels);
    EXPECT_EQ(faces.r.GetCachedGlyphCount(), 1u);
    box.mnFlags = 0;
    EXPECT_FALSE(Draw(faces.r, u"C", box).mPixels == oblique.mPixels);

    Box small, large;
    small.mnSize = 10;
    large.mnSize = 266;
    Measure(faces.r, u"A", small);
    OutlineRasterizerReference ref(266);
    EXPECT_EQ(Measure(faces.r, u"A", large).first, ref.Width(u"A") + 1);
    EXPECT_EQ(faces.r.GetCachedGlyphCount(), 3u);
}

// The host renders into a box of the measured width: a long line's ink stays inside it, so nothing
// is cut at the right.
TEST(OutlineRasterizer, InkStaysInsideTheMeasuredWidth) {
    Faces faces({DejaVu()});
    Box box;
    box.mnMargin = 4;
    for (int32_t size : {11, 16, 23}) {
        box.mnSize = size;
        box.mnWidth = 1000;
        const std::u16string text = u"box with five dozen liquor jugs, quickly";
        const int32_t measured = Measure(faces.r, text, box).first;
        const Drawing wide = Draw(faces.r, text, box);
        for (size_t i = 0; i < wide.mPixels.size(); ++i) {
            if (wide.mPixels[i]) {
                EXPECT_LT(int32_t(i % 1000), measured) << size;
            }
        }
        EXPECT_TRUE(AnyInk(wide.mPixels));
    }
}

// The goldens (coverage as dark text on white paper) are pinned to Debian 12's FreeType 2.12.1 and
// fonts-dejavu-core 2.37; QZ_WRITE_GOLDENS=1 writes them again.
TEST(OutlineRasterizer, GoldenPageAndOblique) {
    Faces faces({DejaVu()});
    Box page;
    page.mnWidth = 160;
    page.mnMargin = 4;
    page.mnWrap = 1;
    page.mnAlignment = OutlineRasterizer::kAlignCentre;
    page.mnFirstLine = 3;
    const std::u16string text = u"The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs.";
    Box twoLines = page;
    twoLines.mnWrap = 0;
    page.mnHeight = Measure(faces.r, u"1\n2", twoLines).second + 2 * page.mnMargin;
    Box oblique;
    oblique.mnWidth = 160;
    oblique.mnHeight = 48;
    oblique.mnSize = 32;
    oblique.mnMargin = 4;
    oblique.mnFlags = OutlineRasterizer::kFlagOblique;
    const struct {
        const char* mName;
        std::u16string mText;
        Box mBox;
    } goldens[] = {{"rasterizer_page2_centred.pgm", text, page}, {"rasterizer_oblique.pgm", u"Oblique", oblique}};
    for (const auto& g : goldens) {
        const Drawing d = Draw(faces.r, g.mText, g.mBox);
        const std::string pgm = Paper(d.mPixels, g.mBox.mnWidth, g.mBox.mnHeight);
        const std::string path = QZTest::Joined({QZ_TEST_DATA_DIR, "/text/", g.mName});
        if (std::getenv("QZ_WRITE_GOLDENS")) QZTest::WriteFileText(path, pgm);
        const auto golden = QZTest::ReadFileBytes(path);
        EXPECT_TRUE(std::string(golden.begin(), golden.end()) == pgm) << g.mName;
    }
}

// Family names in English and Japanese from a font made with fontTools, cut to the buffer; faces out
// of range name and draw as the first face, and a font that does not open draws nothing.
TEST(OutlineRasterizer, FamilyNamesAndFaceIndexes) {
    QZTest::TempDir dir;
    ASSERT_EQ(QZTest::RunCommand({QZTest::Python(), QZTest::ToolPath("testfont_builder.py"), "boxes", dir / "boxes.ttf",
                                  "--family", "Boxes", "--ja-family", "箱𠀋"})
                  .mExitCode,
              0);
    const std::vector<uint8_t> junk(600, 0x5A);
    Faces faces({DejaVu(), QZTest::ReadFileBytes(dir / "boxes.ttf"), junk});
    ASSERT_EQ(faces.r.GetFaceCount(), 3);
    const auto name = [&](int32_t face, uint32_t language, uint32_t capacity = 64) {
        std::u16string out(capacity + 1, u'#');
        faces.r.GetFamilyName(face, out.data(), capacity, language);
        return out.substr(0, std::min(out.find(u'\0'), out.size()));
    };
    EXPECT_EQ(name(0, 1033), u"DejaVu Sans");
    EXPECT_EQ(name(0, 1041), u"");
    EXPECT_EQ(name(1, 1033), u"Boxes");
    EXPECT_EQ(name(1, 1041), u"箱𠀋");
    EXPECT_EQ(name(1, 1036), u"");
    EXPECT_EQ(name(1, 1033, 3), u"Bo");
    EXPECT_EQ(name(1, 1041, 4), u"箱𠀋");
    EXPECT_EQ(name(1, 1041, 3), u"箱");  // never half a pair
    EXPECT_EQ(name(1, 1033, 0), u"#");   // no room: nothing written
    EXPECT_EQ(name(2, 1033), u"");
    EXPECT_EQ(name(3, 1033), u"DejaVu Sans");
    EXPECT_EQ(name(-1, 1033), u"DejaVu Sans");

    Box box;
    box.mnMargin = 2;
    const Drawing first = Draw(faces.r, u"Ag", box);
    for (int32_t face : {3, 99, -1}) {
        box.mnFace = face;
        EXPECT_TRUE(Draw(faces.r, u"Ag", box).mPixels == first.mPixels) << face;
    }
    box.mnFace = 2;
    EXPECT_EQ(Measure(faces.r, u"Ag", box).first, 2 * 2 + 1);
    EXPECT_FALSE(AnyInk(Draw(faces.r, u"Ag", box).mPixels));

    // Closed, nothing draws; opened again, the faces are back.
    faces.r.CloseFaces();
    box.mnFace = 0;
    EXPECT_EQ(name(0, 1033), u"");
    EXPECT_FALSE(AnyInk(Draw(faces.r, u"Ag", box).mPixels));
    const std::vector<uint8_t> dejavu = DejaVu();
    const void* data[] = {dejavu.data()};
    const uint32_t sizes[] = {static_cast<uint32_t>(dejavu.size())};
    faces.r.OpenFaces(1, data, sizes);
    EXPECT_TRUE(Draw(faces.r, u"Ag", box).mPixels == first.mPixels);
}

// Offsets, margins and sizes that push glyphs past every edge of the buffer, a box wider than the
// pitch, a size of 0 and a box width of 0: nothing is written outside the buffer (its exact size is
// allocated, for the address sanitizer) or at columns from the box width on.
TEST(OutlineRasterizer, NothingWrittenOutsideTheBuffer) {
    Faces faces({DejaVu()});
    const struct {
        int32_t mX, mY, mMargin, mSize, mBoxWidth, mBoxHeight;
        uint32_t mPitch, mRows;
    } cases[] = {
        {0, 0, 0, 24, 40, 30, 48, 30},         {-30, 0, 0, 24, 40, 30, 40, 30},
        {30, 0, 0, 24, 40, 30, 40, 30},        {0, -20, 0, 24, 40, 30, 40, 30},
        {0, 20, 0, 24, 40, 30, 40, 30},        {0, 0, -25, 24, 40, 30, 40, 30},
        {0, 0, 25, 24, 40, 30, 40, 30},        {0, 0, 0, 0, 40, 30, 40, 30},
        {0, 0, 0, -7, 40, 30, 40, 30},         {0, 0, 0, 24, 0, 30, 40, 30},
        {0, 0, 0, 24, 100, 30, 8, 3},          {0, 0, 0, 24, -5, -5, 40, 30},
        {0, 0, 0, 24, 40, 30, 0, 0},           {0, 0, 0, 400, 40, 30, 40, 30},
        {INT32_MAX, INT32_MIN, 0, 24, 40, 30, 40, 30}, {INT32_MIN, INT32_MAX, 0, 24, 40, 30, 40, 30},
        {0, 0, INT32_MAX, 24, 40, 30, 40, 30}, {0, 0, INT32_MIN, 24, INT32_MAX, INT32_MAX, 40, 30},
        {0, 0, 0, 24, INT32_MAX, INT32_MIN, 40, 30},
    };
    int drew = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mX << " " << c.mY << " " << c.mMargin << " " << c.mSize << " "
                                        << c.mBoxWidth << " " << c.mPitch);
        for (int32_t wrap : {0, 1}) {
            for (int32_t alignment : {0, 1, 2}) {
                const size_t bytes = size_t{c.mPitch} * c.mRows;
                auto* pixels = static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1));
                int32_t width = 0, height = 0;
                faces.r.RenderString(0, u"W\u00C5g|\nWg W", c.mSize, c.mPitch, c.mRows, pixels, &width, &height, nullptr,
                                     c.mMargin, c.mX, c.mY, wrap, 0, c.mBoxWidth, c.mBoxHeight, alignment, 0);
                for (uint32_t row = 0; row < c.mRows; ++row)
                    for (uint32_t column = static_cast<uint32_t>(std::max(0, c.mBoxWidth)); column < c.mPitch; ++column)
                        EXPECT_EQ(pixels[row * c.mPitch + column], 0) << row << "," << column;
                drew += std::any_of(pixels, pixels + bytes, [](uint8_t p) { return p != 0; });
                std::free(pixels);
            }
        }
    }
    EXPECT_GT(drew, 0);
}
