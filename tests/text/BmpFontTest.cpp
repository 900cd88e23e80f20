/*
 * Tests the bitmap font face, from parsing its text description to pointing glyph images into
 * loaded pages. JSON specs are turned into font bytes by the test support, and Open passes these
 * to the face as the first stream, with page streams after it. The first tests share one full
 * font; the later ones write raw description lines to pin down how keys, lists, overlong lines and
 * malformed entries are read. Where a test has many small specs, it writes them in one batch and
 * reads them back in the same order.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/text/TextTestSupport.h"
#include "text/BmpFont.h"

using QZTextTest::FaceRef;
using QZTextTest::PatternListener;

namespace {

// A glyph row holds the glyph, page position, x, y, width, height, left, top and advance. The page
// is a place in the list, not an id: page 0 has id 3. Glyph 68 names a page that does not exist,
// glyph 69 ends at 500 + 20 = 520 on a 512-pixel page, and glyph 70 is empty. The pair 65, 66 and
// the character 65 appear twice on purpose, and "Ascent " differs from "Ascent" by its blank.
const char* const kBasicSpec = R"({
    "keys": [["Family", "Test Bitmap"], ["Size", "16"], ["Style", "Bold Italic"], ["Weight", "700"],
             ["Smooth", "Yes"], ["FixedPitch", "Yes"], ["Ascent", "12.5"], ["Descent", "-3"],
             ["Ascent ", "99"], ["LinethroughPosition", "4"], ["UnderlineThickness", "1"]],
    "textures": [[3, 256, 512, "page0.png"]],
    "glyphs": [[65, 0, 10, 20, 8.0, 12.0, 1.5, 11.0, 9.0], [66, 0, 30, 20, 8.0, 12.0, 1.0, 11.0, 9.5],
               [67, 1, 100, 50, 4, 4, 0.5, 3.5, 5], [68, 5, 0, 20, 4, 4, 0, 4, 5],
               [69, 0, 500, 20, 20, 4, 0, 4, 5], [70, 0, 0, 0, 0, 0, 0, 0, 3]],
    "per_line": 2,
    "kerning": [[65, 66, -1.5], [65, 66, -9]],
    "chars": [[65, 65], [66, 66], [67, 67], [65, 99]],
    "lines": ["texture1: 7 512 512 page1.png"]
})";

struct Opened {
    FaceRef<QZText::BmpFont> mFace;
    std::vector<uint8_t> mBytes;
};

// Opens `spec` with the description stream and one stream per listed page stream.
bool Open(QZText::BmpFont* face, const std::vector<uint8_t>& bytes, int pages) {
    QZTextTest::Stream description(bytes);
    QZTextTest::Stream page0(std::vector<uint8_t>{1});
    QZTextTest::Stream page1(std::vector<uint8_t>{2});
    QZ::IO::IStream* streams[] = {description.get(), page0.get(), page1.get()};
    // The array has three streams whatever `pages` is; the count decides how many the face sees.
    // `pages` must therefore be 0, 1 or 2.
    return face->Open(streams, static_cast<uint32_t>(1 + pages));
}

// A face read from raw description lines.
std::string LinesSpec(const std::string& linesJson) {
    // `linesJson` is a JSON array put in as it stands, so escapes such as \t in it are read by the
    // JSON parser and not by C++.
    return R"({"keys": [["Family", "T"]], "lines": )" + linesJson + "}";
}
std::vector<uint8_t> Lines(const std::string& linesJson) { return QZTextTest::WriteFont(LinesSpec(linesJson)); }

}  // namespace

TEST(BmpFont, DescriptionMetricsAndPages) {
    FaceRef<QZText::BmpFont> face;
    const auto bytes = QZTextTest::WriteFont(kBasicSpec);
    // With no page streams the pages are known by id, size and name, but have no pixels.
    ASSERT_TRUE(Open(face.get(), bytes, 0));

    QZText::FontDescription d;
    ASSERT_TRUE(face->GetDescription(&d));
    EXPECT_EQ(std::u16string(d.mFamily), u"Test Bitmap");
    EXPECT_EQ(d.mfSize, 16.0f);
    EXPECT_EQ(d.mnStyle, 2);
    EXPECT_EQ(d.mfWeight, 700.0f);
    EXPECT_EQ(d.mnSmooth, 1);
    // Stored the other way round: "Yes" gives 0 here, and KeysAndValues shows "No" and "Enabled"
    // giving 1.
    EXPECT_EQ(d.mnFixedPitch, 0);
    EXPECT_EQ(d.mnEffect4, 0xFF000000u);
    QZText::FontMetrics m;
    ASSERT_TRUE(face->GetMetrics(&m));
    EXPECT_EQ(m.mfAscent, 12.5f);  // "Ascent " with its blank is another key
    EXPECT_EQ(m.mfDescent, -3.0f);
    EXPECT_EQ(m.mfLinethroughPosition, 4.0f);
    EXPECT_EQ(m.mfUnderlineThickness, 1.0f);
    EXPECT_EQ(m.mnFixedPitch, 0);
    EXPECT_EQ(face->GetSize(), 16.0f);
    // The face has the one size it was made in and refuses another.
    EXPECT_FALSE(face->SetSize(10.0f));

    // One page comes from "textures", the other from the raw line, whose key is in lower case and
    // is still recognised.
    ASSERT_EQ(face->GetTexturePageCount(), 2u);
    const struct {
        int32_t mId;
        const char16_t* mName;
    } pages[] = {{3, u"page0.png"}, {7, u"page1.png"}};
    for (uint32_t i = 0; i < 2; ++i) {
        auto* page = static_cast<QZText::BmpFontTexture*>(face->GetTexturePage(i));
        EXPECT_EQ(page->GetId(), pages[i].mId);
        EXPECT_EQ(page->GetSize(), 512u);
        EXPECT_EQ(std::u16string(page->GetName()), pages[i].mName);
    }
    EXPECT_EQ(face->GetTexturePage(2), nullptr);

    // The first entry for a character and for a pair wins; the pair reads reversed on request.
    uint16_t glyph = 0;
    EXPECT_EQ(face->CharsToGlyphs(u"A", 1, &glyph, false, 2, false), 1u);
    EXPECT_EQ(glyph, 65);
    // Starts at 5 so that written zeros show: a hit clears the second value, and the miss below
    // clears the first.
    float kern[2] = {5, 5};
    EXPECT_TRUE(face->GetKerning(65, 66, kern, 0));
    EXPECT_EQ(kern[0], -1.5f);
    EXPECT_EQ(kern[1], 0.0f);
    // The stored pair is 65, 66. Asked as 66, 65 it is found only with the reversed flag.
    EXPECT_TRUE(face->GetKerning(66, 65, kern, QZText::kKerningReversed));
    EXPECT_FALSE(face->GetKerning(66, 65, kern, 0));
    EXPECT_EQ(kern[0], 0.0f);

    // Pages exist but none is loaded: page 0's bits per pixel, until a load sets 32.
    EXPECT_EQ(face->GetGlyphImageFormat(), 0u);
    QZTextTest::Stream any(std::vector<uint8_t>{0});
    // The stream holds a single byte and there is no listener, yet the load succeeds; only a page
    // number beyond the list is refused.
    EXPECT_TRUE(face->LoadTexturePage(any.get(), 0));
    EXPECT_FALSE(face->LoadTexturePage(any.get(), 2));
    EXPECT_EQ(face->GetGlyphImageFormat(), 32u);
    QZText::GlyphImage* image = nullptr;
    EXPECT_FALSE(face->RenderGlyph(&image, 65, 0, 0));  // no pixels to point into

    // Closing drops the description, the glyphs and the pages, and the same face can then be
    // opened again.
    EXPECT_TRUE(face->Close());
    EXPECT_FALSE(face->GetDescription(&d));
    EXPECT_FALSE(face->GetGlyphMetrics(65, nullptr));
    EXPECT_EQ(face->GetTexturePageCount(), 0u);
    ASSERT_TRUE(Open(face.get(), bytes, 0));  // reads again after Close
    EXPECT_TRUE(face->GetDescription(&d));
}

TEST(BmpFont, GlyphsPointIntoLoadedPages) {
    FaceRef<QZText::BmpFont> face;
    PatternListener listener;
    // Option and listener are set before Open, because the pages are loaded during it.
    face->SetOption(QZText::kOptionLoadTextures, 1);
    face->SetTextureListener(&listener);
    const auto bytes = QZTextTest::WriteFont(kBasicSpec);
    ASSERT_TRUE(Open(face.get(), bytes, 2));
    EXPECT_EQ(listener.mnLoads, 2);
    EXPECT_EQ(listener.mChanges, (std::vector<int>{11, 11}));
    EXPECT_EQ(face->GetTexturePage(1)->GetHandle(), 102u);

    // Left and top are cut to whole pixels before they are applied. For glyph 67 that gives 100 +
    // 0 = 100 and 50 - 3 = 47; subtracting 3.5 first and cutting afterwards would give 46.
    const struct {
        uint16_t mGlyph;
        bool mRenders;
        uint32_t mColumn, mRow, mWidth, mHeight;
    } cases[] = {
        {65, true, 11, 9, 8, 12},     // x 10 + left 1.5 -> 11, y 20 - top 11 -> 9
        {66, true, 31, 9, 8, 12},
        {67, true, 100, 47, 4, 4},    // page 1
        {68, false, 0, 0, 0, 0},      // names page 5: metrics only
        {69, false, 0, 0, 0, 0},      // runs past the page's right edge
        {70, true, 0, 0, 0, 0},       // empty
        {0xFFFE, true, 0, 0, 0, 0},   // the ignorable glyph
        {71, false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        QZText::GlyphImage* image = nullptr;
        ASSERT_EQ(face->RenderGlyph(&image, c.mGlyph, 0.25f, 0), c.mRenders) << c.mGlyph;
        face->ReleaseGlyphImage();
        // Refused and empty glyphs have no pixels to look at.
        if (!c.mRenders || c.mWidth == 0) continue;
        EXPECT_EQ(image->mnWidth, c.mWidth);
        EXPECT_EQ(image->mnHeight, c.mHeight);
        EXPECT_EQ(image->mnBitsPerPixel, 32u);
        // The image points into the page instead of holding a copy, so its pitch is that of the
        // 512-pixel page and not of the glyph.
        EXPECT_EQ(image->mnPitch, 512 * 4);
        const auto* first = static_cast<const uint8_t*>(image->mpData);
        EXPECT_EQ(QZTextTest::PixelColumn(first), c.mColumn) << c.mGlyph;
        EXPECT_EQ(QZTextTest::PixelRow(first), c.mRow) << c.mGlyph;
        // The far corner proves size and pitch together. For glyph 65 it lies 11 * 2048 + 7 * 4 =
        // 22556 bytes on, at column 11 + 8 - 1 = 18 and row 9 + 12 - 1 = 20.
        const uint8_t* last = first + (c.mHeight - 1) * image->mnPitch + (c.mWidth - 1) * 4;
        EXPECT_EQ(QZTextTest::PixelColumn(last), c.mColumn + c.mWidth - 1);
        EXPECT_EQ(QZTextTest::PixelRow(last), c.mRow + c.mHeight - 1);
    }
    QZText::GlyphMetrics metrics;
    // Metrics do not depend on the page, so glyph 68 has its advance although it cannot be drawn.
    EXPECT_TRUE(face->GetGlyphMetrics(68, &metrics));
    EXPECT_EQ(metrics.mfAdvance, 5.0f);
    EXPECT_TRUE(face->GetGlyphMetrics(0xFFFE, &metrics));
    EXPECT_EQ(metrics.mfAdvance, 0.0f);

    // The announcement keeps left and top fractions; GetGlyphTexCoords cuts them first.
    const PatternListener::Placed* placed = nullptr;
    for (const auto& p : listener.mPlaced)
        if (p.mGlyph == 65) placed = &p;
    ASSERT_NE(placed, nullptr);
    for (const auto& p : listener.mPlaced) EXPECT_NE(p.mGlyph, 68);  // no page to place it on
    const float s = 1.0f / 512.0f;
    // The left edge is 10 + 1.5 = 11.5 and the right one 11.5 + 8 = 19.5; the rows run from 20 -
    // 11 = 9 to 9 + 12 = 21. GetGlyphTexCoords below gives 11 and 19 instead.
    EXPECT_FLOAT_EQ(placed->mCoords.mfUMin, 11.5f * s);
    EXPECT_FLOAT_EQ(placed->mCoords.mfVMin, 9.0f * s);
    EXPECT_FLOAT_EQ(placed->mCoords.mfUMax, 19.5f * s);
    EXPECT_FLOAT_EQ(placed->mCoords.mfVMax, 21.0f * s);
    QZText::GlyphTexCoords coords;
    ASSERT_TRUE(face->GetGlyphTexCoords(65, &coords));
    EXPECT_EQ(coords.mpPage, face->GetTexturePage(0));
    EXPECT_FLOAT_EQ(coords.mfUMin, 11.0f * s);
    EXPECT_FLOAT_EQ(coords.mfUMax, 19.0f * s);
    EXPECT_FLOAT_EQ(coords.mfVMin, 9.0f * s);
    EXPECT_FALSE(face->GetGlyphTexCoords(68, &coords));

    // Pages set from outside are counted and announced.
    face->SetTexturePageHandle(1, 55, 8);
    EXPECT_EQ(face->GetTexturePage(1)->GetHandle(), 55u);
    QZText::FontTexture* kept = face->GetTexturePage(0);
    // Without this reference of its own the test could not rely on `kept` after place 0 is
    // cleared.
    kept->AddRef();
    // Setting place 3 of a two-page list makes it four long and leaves place 2 empty.
    face->SetTexturePage(3, kept);
    EXPECT_EQ(face->GetTexturePageCount(), 4u);
    EXPECT_EQ(face->GetTexturePage(2), nullptr);
    face->SetTexturePage(0, nullptr);
    EXPECT_EQ(listener.mChanges, (std::vector<int>{11, 11, 10, 10, 10}));
    // The page had one reference from place 0, one from the test and one from place 3. Clearing
    // place 0 and releasing the test's own leaves 1.
    EXPECT_EQ(kept->Release(), 1);  // still held by place 3
}

TEST(BmpFont, AFailedPageLoadFailsOpen) {
    FaceRef<QZText::BmpFont> face;
    PatternListener listener(256);  // refuses the 512-pixel pages
    face->SetOption(QZText::kOptionLoadTextures, 1);
    face->SetTextureListener(&listener);
    const auto bytes = QZTextTest::WriteFont(kBasicSpec);
    // One refused page is enough: Open fails as a whole and leaves no description and no pages
    // behind.
    EXPECT_FALSE(Open(face.get(), bytes, 2));
    QZText::FontDescription d;
    EXPECT_FALSE(face->GetDescription(&d));
    EXPECT_EQ(face->GetTexturePageCount(), 0u);
}

TEST(BmpFont, KeysAndValues) {
    // Keys and values are compared without regard to case, blanks and tabs after the colon are
    // skipped, and text after "yes" does no harm. When the same key comes twice the later line
    // wins, so "STYLE: italic" followed by "Style: plain" ends at 0.
    const struct {
        const char* mLines;
        int QZText::FontDescription::*mField;
        int mExpected;
    } ints[] = {
        {R"(["Style: Bold Italic"])", &QZText::FontDescription::mnStyle, 2},
        {R"(["Style: OBLIQUE"])", &QZText::FontDescription::mnStyle, 1},
        {R"(["Style: Roman"])", &QZText::FontDescription::mnStyle, 0},
        {R"(["FixedPitch: Yes"])", &QZText::FontDescription::mnFixedPitch, 0},
        {R"(["FixedPitch: No"])", &QZText::FontDescription::mnFixedPitch, 1},
        {R"(["FixedPitch: Enabled"])", &QZText::FontDescription::mnFixedPitch, 1},
        {R"(["Smooth:\t yes, please"])", &QZText::FontDescription::mnSmooth, 1},
        {R"(["Variant: smallcaps"])", &QZText::FontDescription::mnSmallCaps, 1},
        {R"(["STYLE: italic", "Style: plain"])", &QZText::FontDescription::mnStyle, 0},
    };
    // A number is read as far as it goes: "1e1x" gives 10 and "x1" gives 0. A blank before the
    // colon belongs to the key, and a line without a colon sets nothing, so both leave the field
    // at 0. The Strikethrough line does not replace the Linethrough value.
    const struct {
        const char* mLines;
        float QZText::FontMetrics::*mField;
        float mExpected;
    } floats[] = {
        {R"(["Ascent : 5"])", &QZText::FontMetrics::mfAscent, 0.0f},
        {R"(["ascent:\t  7.25"])", &QZText::FontMetrics::mfAscent, 7.25f},
        {R"(["LineHeight: 1e1x"])", &QZText::FontMetrics::mfLineHeight, 10.0f},
        {R"(["LineHeight: x1"])", &QZText::FontMetrics::mfLineHeight, 0.0f},
        {R"(["LinethroughThickness: 2", "StrikethroughThickness: 9"])", &QZText::FontMetrics::mfLinethroughThickness, 2.0f},
        {R"(["CapsHeight 3", "XHeight:4"])", &QZText::FontMetrics::mfCapsHeight, 0.0f},
    };
    // Both tables go into one batch, the integers first. `next` runs on through both loops below,
    // so they must keep this order.
    std::vector<std::string> specs;
    for (const auto& c : ints) specs.push_back(LinesSpec(c.mLines));
    for (const auto& c : floats) specs.push_back(LinesSpec(c.mLines));
    const auto fonts = QZTextTest::WriteFonts(specs);
    size_t next = 0;
    for (const auto& c : ints) {
        FaceRef<QZText::BmpFont> face;
        ASSERT_TRUE(Open(face.get(), fonts[next++], 0));
        QZText::FontDescription d;
        ASSERT_TRUE(face->GetDescription(&d));
        EXPECT_EQ(d.*c.mField, c.mExpected) << c.mLines;
    }
    for (const auto& c : floats) {
        FaceRef<QZText::BmpFont> face;
        ASSERT_TRUE(Open(face.get(), fonts[next++], 0));
        QZText::FontMetrics m;
        ASSERT_TRUE(face->GetMetrics(&m));
        EXPECT_EQ(m.*c.mField, c.mExpected) << c.mLines;
    }
}

TEST(BmpFont, ListsContinueOnlyAfterATrailingComma) {
    // The comma must be the very last character of a line for the list to go on; a blank after it
    // or an empty line in between ends the list. A carriage return does not replace the comma
    // either. The number after the key is a count, with character and glyph pairs following.
    const struct {
        const char* mLines;
        bool mSecondMapped;
    } cases[] = {
        {R"(["CharMapSet: 2 65 1,", "66 2"])", true},
        {R"(["CharMapSet: 2 65 1, ", "66 2"])", false},
        {R"(["CharMapSet: 2 65 1,", "", "66 2"])", false},
        {R"(["CharMapSet: 2 65 1,", "66 2,", "67 3"])", true},
        {R"(["CharMapSet: 2 65 1\r66 2"])", false},
    };
    std::vector<std::string> specs;
    for (const auto& c : cases) specs.push_back(LinesSpec(c.mLines));
    const auto fonts = QZTextTest::WriteFonts(specs);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        FaceRef<QZText::BmpFont> face;
        ASSERT_TRUE(Open(face.get(), fonts[i], 0));
        uint16_t glyphs[2] = {};
        // The return value counts the characters handled, also when one of them has no glyph.
        EXPECT_EQ(face->CharsToGlyphs(u"AB", 2, glyphs, false, 2, true), 2u);
        EXPECT_EQ(glyphs[0], 1) << c.mLines;
        EXPECT_EQ(glyphs[1], c.mSecondMapped ? 2 : 0xFFFF) << c.mLines;
    }
}

TEST(BmpFont, LongLinesKeepTheirFirst511Bytes) {
    // Entries ", NNNN 77" of nine bytes after a 17-byte head: byte 511 falls just after the first
    // '7' of the entry for 1054.
    std::string line = "CharMapSet:     0";
    // Entry k starts at byte 17 + 9k, so the one for 1054 starts at 503 and its two sevens are
    // bytes 510 and 511, counted from 0. Only the first is kept, and the glyph reads as 7. The
    // count in the head is 0 and still the entries are read, so it does not limit the list.
    for (int k = 0; k < 70; ++k) line += ", " + std::to_string(1000 + k) + " 77";
    ASSERT_GT(line.size(), 600u);
    FaceRef<QZText::BmpFont> face;
    // The second line shows that the cut-off rest is thrown away and not taken for a line of its
    // own.
    ASSERT_TRUE(Open(face.get(), Lines("[\"" + line + "\", \"Family: After\"]"), 0));
    for (int k = 0; k < 70; ++k) {
        const char16_t c = static_cast<char16_t>(1000 + k);
        uint16_t glyph = 0;
        face->CharsToGlyphs(&c, 1, &glyph, false, 2, true);
        // Entries before the cut are whole, the one at the cut is shortened, and those after it
        // are unmapped.
        EXPECT_EQ(glyph, k < 54 ? 77 : k == 54 ? 7 : 0xFFFF) << k;
    }
    QZText::FontDescription d;
    ASSERT_TRUE(face->GetDescription(&d));
    EXPECT_EQ(std::u16string(d.mFamily), u"After");
}

TEST(BmpFont, MalformedEntriesAreSkipped) {
    FaceRef<QZText::BmpFont> face;
    ASSERT_TRUE(Open(face.get(),
                     Lines(R"(["Texture0: 1 64 64 a.png", "Texture1: 2 64 0 zero.png", "Texture2: 3 64 99999 huge.png",
                             "Texture3: 4 64", "Texture4: 5 64  64 b.png", "Texture5: 6 64 32 ",
                             "GlyphMetricsMap: 9 1 0 1 1 2 2 0 2 3, 2 0 3000 1 2 2 0 2 3, 3 0 1 1 -2 2 0 2 3, 4 0 1, 5 200 1 1 2 2 0 2 3, 70000 0 1 1 2 2 0 2 3, 6 0 1 1 nan 2 0 2 3, 7 1 62 63 2 2 0 0 1, 8 -1 1 1 2 2 0 2 3",
                             "KerningMap: 2 1 2, 1 2 x, 1 70000 2",
                             "CharMapSet: 3 65, 66 -1, 67 1"])"),
                     0));
    // Pages with no name, size 0, a huge size or a doubled blank are dropped; the page "a.png" and
    // the 32-pixel page with an empty name remain.
    ASSERT_EQ(face->GetTexturePageCount(), 2u);
    // Dropped pages leave no gap: the page written as Texture5 is now at place 1, the one glyph 7
    // refers to.
    EXPECT_EQ(face->GetTexturePage(1)->GetSize(), 32u);
    EXPECT_EQ(std::u16string(face->GetTexturePage(1)->GetName()), u"");
    for (uint16_t glyph : {1, 7, 0xFFFE}) EXPECT_TRUE(face->GetGlyphMetrics(glyph, nullptr)) << glyph;
    // In order: x too large, negative width, too few numbers, page 200, a width that is not a
    // number, and page -1. The last is 70000 & 0xFFFF = 4464, which shows that an id too large for
    // 16 bits is dropped and not wrapped.
    for (uint16_t glyph : {2, 3, 4, 5, 6, 8, 70000 & 0xFFFF}) EXPECT_FALSE(face->GetGlyphMetrics(glyph, nullptr)) << glyph;
    // Glyph 7 sits at 62, 63 on the 32-pixel page: outside it.
    QZText::GlyphTexCoords coords;
    // Coordinates need the page entry but not a rectangle inside it, so x 62 on a 32-pixel page is
    // accepted here.
    EXPECT_TRUE(face->GetGlyphTexCoords(7, &coords));
    QZText::GlyphImage* image = nullptr;
    EXPECT_FALSE(face->RenderGlyph(&image, 7, 0, 0));
    float kern[2];
    // None of the three entries counts: the first has no amount, the second has "x" for it, and
    // the third names glyph 70000.
    EXPECT_FALSE(face->GetKerning(1, 2, kern, 0));
    uint16_t glyphs[3] = {};
    face->CharsToGlyphs(u"ABC", 3, glyphs, false, 2, true);
    // 65 has no glyph and 66 a negative one, so both stay unmapped; the good entry after them is
    // still read.
    EXPECT_EQ(std::vector<uint16_t>(glyphs, glyphs + 3), (std::vector<uint16_t>{0xFFFF, 0xFFFF, 1}));
}

TEST(BmpFont, EmptyOrMissingDescriptions) {
    FaceRef<QZText::BmpFont> face;
    QZTextTest::Stream empty(std::vector<uint8_t>{});
    QZ::IO::IStream* streams[] = {empty.get()};
    // A description of zero bytes opens and has the ignorable glyph, but there is no description
    // to return.
    EXPECT_TRUE(face->Open(streams, 1));
    EXPECT_TRUE(face->GetGlyphMetrics(0xFFFE, nullptr));
    QZText::FontDescription d;
    EXPECT_FALSE(face->GetDescription(&d));
    EXPECT_TRUE(face->Open(streams, 1));  // already open

    FaceRef<QZText::BmpFont> other;
    QZ::IO::IStream* none[] = {nullptr};
    // A missing description stream is an error, unlike an empty one, and so is a call without
    // streams.
    EXPECT_FALSE(other->Open(none, 1));
    EXPECT_FALSE(other->Open(nullptr, 0));
}
