/*
 * Tests the parts of a face that do not depend on drawing: its type as told from a path, its
 * reference count, the mapping of characters to glyph ids and the script bits. The mapping and
 * coverage tests open bitmap faces from tiny descriptions held in memory, so every expected id can
 * be traced to a few entries. The last test covers the default values and the size of TextStyle.
 */
#include <gtest/gtest.h>

#include "tests/text/TextTestSupport.h"
#include "text/BmpFont.h"
#include "text/Font.h"
#include "text/PolygonFont.h"
#include "text/TextStyle.h"

using QZTextTest::FaceRef;

namespace {

// A bitmap face mapping A, B and the Arabic letter alef, but not feh.
std::vector<uint8_t> SmallFace() {
    // The glyph ids differ from the character codes, so a mix-up of the two would show. 1575 is
    // alef (0x0627) and 1569 is hamza (0x0621); both give glyph 7.
    return QZTextTest::WriteFont(R"({
        "keys": [["Family", "Small"]],
        "glyphs": [[5, 0, 0, 0, 1, 1, 0, 1, 2], [6, 0, 0, 0, 1, 1, 0, 1, 2], [7, 0, 0, 0, 1, 1, 0, 1, 2]],
        "chars": [[65, 5], [66, 6], [1575, 7], [1569, 7]]
    })");
}

}  // namespace

// Only an extension on the last path component counts: a.bmpFont/font and the bare name bmpFont
// both give 2, the type for everything not recognised.
TEST(FontTypeFromPath, ByExtensionWithoutCase) {
    const struct {
        const char16_t* mPath;
        int mType;
    } cases[] = {
        {u"Font.BMPFONT", 1},         {u"dir/a.bmpFont", 1},  {u"x.polygonfont", 4}, {u"font", 2},
        {u"font.ttf", 2},             {u"a.bmpFont/font", 2}, {u"bmpFont", 2},       {u"a.bmpFont.ttf", 2},
        {u"folder.polygonFont/", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(QZText::GetFontTypeFromPath(c.mPath), c.mType);
}

TEST(FontReferences, LastReleaseFreesThroughTheAllocatorOnly) {
    QZTextTest::CountingAllocator allocator;
    {
        auto* face = QZ::Allocator::NewObject<QZText::BmpFont>(&allocator, "face", &allocator);
        // A face made this way starts at 0 references, so the first AddRef gives 1. The Release
        // that returns 0 has already freed it, and it must not be touched after that.
        EXPECT_EQ(face->AddRef(), 1);
        EXPECT_EQ(face->AddRef(), 2);
        EXPECT_EQ(face->Release(), 1);
        EXPECT_GT(allocator.mnLive.load(), 0);
        EXPECT_EQ(face->Release(), 0);
        EXPECT_EQ(allocator.mnLive.load(), 0);
    }
    // Without an allocator the face outlives its last reference.
    QZText::PolygonFont local;
    // The face is on the stack, so its last Release must not hand it to an allocator.
    local.SetAllocator(nullptr);
    local.AddRef();
    EXPECT_EQ(local.Release(), 0);
    EXPECT_EQ(local.GetFontType(), QZText::kFontTypePolygon);
    local.SetUserData(7);
    EXPECT_EQ(local.GetUserData(), 7u);
}

TEST(FontMapping, CharsToGlyphsRules) {
    FaceRef<QZText::BmpFont> face;
    const auto bytes = SmallFace();
    QZTextTest::Stream stream(bytes);
    QZ::IO::IStream* streams[] = {stream.get()};
    ASSERT_TRUE(face->Open(streams, 1));
    EXPECT_EQ(face->GetDefaultGlyph(), 0);

    // The soft hyphen and 0xFEFF are ignorable and give 0xFFFE in each case. Z and 0x2029 are
    // unmapped: they are dropped, give 0xFFFF, or give the default glyph 0, depending on the two
    // flags.
    const char16_t text[] = {u'A', 0x00AD, u'Z', 0x2029, 0xFEFF, u'B'};
    const struct {
        bool mUseDefault;
        bool mEmitMissing;
        std::vector<uint16_t> mExpected;
    } cases[] = {
        {false, false, {5, 0xFFFE, 0xFFFE, 6}},
        {false, true, {5, 0xFFFE, 0xFFFF, 0xFFFF, 0xFFFE, 6}},
        {true, true, {5, 0xFFFE, 0, 0, 0xFFFE, 6}},
    };
    for (const auto& c : cases) {
        uint16_t out[8] = {};
        const uint32_t n = face->CharsToGlyphs(text, 6, out, c.mUseDefault, 2, c.mEmitMissing);
        EXPECT_EQ(std::vector<uint16_t>(out, out + n), c.mExpected);
        // Without an output array the call only counts, and the count must equal what a real call
        // writes.
        EXPECT_EQ(face->CharsToGlyphs(text, 6, nullptr, c.mUseDefault, 2, c.mEmitMissing), n);
    }
    // Only A and the soft hyphen: two ids.
    uint16_t two[2] = {};
    EXPECT_EQ(face->CharsToGlyphs(u"A\u00AD", 2, two, false, 2, false), 2u);
    EXPECT_EQ(two[1], 0xFFFE);

    // A wider stride leaves the units between ids alone; among bytes only 0xAD is ignorable.
    uint16_t strided[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    // The literal is split because \xFE would otherwise take the B as another hex digit. A stride
    // of 4 bytes puts the ids at units 0, 2, 4 and 6.
    EXPECT_EQ(face->CharsToGlyphs8("A\xAD\xFE" "B", 4, strided, false, 4, true), 4u);
    EXPECT_EQ(std::vector<uint16_t>(strided, strided + 8),
              (std::vector<uint16_t>{5, 1, 0xFFFE, 1, 0xFFFF, 1, 6, 1}));
}

TEST(FontCoverage, ScriptBitsDecideAboveAscii) {
    FaceRef<QZText::BmpFont> face;
    const auto bytes = SmallFace();
    QZTextTest::Stream stream(bytes);
    QZ::IO::IStream* streams[] = {stream.get()};
    ASSERT_TRUE(face->Open(streams, 1));
    // Alef and hamza are mapped but feh is not: no Arabic bit. Latin is always there.
    EXPECT_EQ(face->GetScriptCoverage(0), 1u | 1u << QZText::kScriptLatin);
    EXPECT_EQ(face->GetScriptCoverage(1), 0u);
    // Alef is mapped, yet script 2 gives false because the Arabic bit is clear; with script 0 or
    // -1 the character itself is looked up. Scripts 64 and -2 lie outside the two 32-bit words and
    // give false.
    const struct {
        uint32_t mChar;
        int mScript;
        bool mExpected;
    } cases[] = {
        {0x007A, 2, true},    {0x0627, 2, false},  {0x0627, 0, true},   {0x0627, -1, true},
        {0x0641, -1, false},  {0xFFFF, -1, true},  {0xFFFF, 0, false},  {0x0627, 21, true},
        {0x0627, 30, true},   {0x0627, 64, false}, {0x0627, -2, false}, {0x0100, 30, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(face->HasGlyphForChar(c.mChar, c.mScript), c.mExpected) << std::hex << c.mChar << " " << c.mScript;

    // With feh mapped too the bit is set, and decides for any character.
    FaceRef<QZText::BmpFont> arabic;
    const auto more = QZTextTest::WriteFont(R"({"glyphs": [[7, 0, 0, 0, 1, 1, 0, 1, 2]],
        "chars": [[1569, 7], [1601, 7], [3585, 7], [3628, 7]]})");
    QZTextTest::Stream moreStream(more);
    QZ::IO::IStream* moreStreams[] = {moreStream.get()};
    ASSERT_TRUE(arabic->Open(moreStreams, 1));
    EXPECT_EQ(arabic->GetScriptCoverage(0), 1u | 1u << 2 | 1u << 30);
    // Bit 18 of the second word is script 32 + 18 = 50.
    EXPECT_EQ(arabic->GetScriptCoverage(1), 1u << 18);  // Thai
    // Alef is not mapped in this face; the Arabic bit alone makes the answer true.
    EXPECT_TRUE(arabic->HasGlyphForChar(0x0627, 2));
}

// Size and a family name are changed first, so Construct has to restore them rather than find them
// untouched. The name goes in the third slot to show that clearing reaches past the first.
TEST(TextStyle, Defaults) {
    QZText::TextStyle style;
    style.mfSize = 3.0f;
    style.mFamily[2][0] = u'x';
    style.Construct();
    EXPECT_EQ(style.mfSize, 12.0f);
    EXPECT_EQ(style.mfWeight, 400.0f);
    EXPECT_EQ(style.mnWrapMode, 4);
    EXPECT_EQ(style.mnColor, 0xFFFFFFFFu);
    EXPECT_EQ(style.mnEffect3, -1);
    EXPECT_EQ(style.mnEffect4, 0xFFFFFFFFu);
    EXPECT_EQ(style.mnEffect5, 0);
    EXPECT_EQ(style.mfStretch, 1.0f);
    EXPECT_EQ(style.mfLineHeight, 0.0f);
    for (const auto& family : style.mFamily) EXPECT_EQ(family[0], 0);
    // 256 bytes of names and 120 of four-byte fields, 376 in all with no padding. Adding or
    // widening a field stops the build here.
    static_assert(sizeof(QZText::TextStyle) == 4 * 32 * 2 + 30 * 4);
}
