/*
 * Checks how a polygon font is read, from its metrics and character map to the vertices and
 * indices of its glyphs. Two tests turn JSON specs into font bytes through WriteFonts, while the
 * last writes the bytes by hand to control the length field of a binary record. Geometry() is the
 * shared probe: it renders a glyph and hands back the polygon behind the image, or null when the
 * face has nothing to render, so the tests can tell kept, refused and released geometry apart.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/text/TextTestSupport.h"
#include "text/PolygonFont.h"

using QZTextTest::FaceRef;

namespace {

// Glyph 65 has 2 vertices and 3 indices (2 x 24 + 3 x 2 = 54 bytes), with CR and LF among them;
// glyph 66 has two records, glyph 67 metrics only.
std::string Spec(const char* newline, const char* extra = "") {
    // The newline goes into a JSON string, so callers pass it escaped ("\\n" in C++). The extra
    // text lands after the last member and must begin with its own comma. The number 168626701 is
    // 0x0A0D0A0D and 3338 is 0x0D0A, so their bytes would be damaged by a reader that treated line
    // breaks inside a record as text.
    return std::string(R"({"kind": "polygon", "newline": ")") + newline + R"(",
        "keys": [["Family", "Poly"], ["FixedPitch", "Enabled"], ["StrikethroughPosition", "3"], ["Size", "20"]],
        "glyphs": [[65, 10, 12, 1, 11, 11], [66, 8, 8, 0, 8, 9], [67, 5, 5, 0, 5, 6], [95, 6, 1, 0, 0, 7]],
        "chars": [[65, 65], [66, 66], [67, 67], [95, 95]],
        "geometry": [
            {"glyph": 65, "vertices": [[32831, 1, 2, 3, 4, 168626701], [5, 6, 7, 8, 9, 10]],
             "indices": [0, 1, 3338], "extra": [7, 9], "zero_pad": true},
            {"glyph": 66, "vertices": [[1, 1, 1, 1, 1, 1]], "indices": [0]},
            {"glyph": 66, "vertices": [[2, 2, 2, 2, 2, 2], [3, 3, 3, 3, 3, 3]], "indices": [1, 0, 1, 0]}
        ])" + extra + "}";
}

// The pointer is borrowed from the face, so it must not be used once that geometry is replaced or
// the face is closed. Null covers a glyph with metrics only as well as a closed face.
const QZText::PolygonGlyph* Geometry(QZText::PolygonFont* face, uint16_t glyph) {
    QZText::GlyphImage* image = nullptr;
    if (!face->RenderGlyph(&image, glyph, 0, 0)) return nullptr;
    EXPECT_EQ(image->mnBitsPerPixel, 0u);
    return static_cast<const QZText::PolygonGlyph*>(image->mpData);
}

}  // namespace

TEST(PolygonFont, ReadsMetricsMappingAndGeometry) {
    const auto fonts = QZTextTest::WriteFonts({Spec("\\n"), Spec("\\r\\n")});
    for (size_t variant = 0; variant < 2; ++variant) {
        const char* newline = variant ? "CR LF" : "LF";
        // Declared outside the inner scope so that it outlives the face and its live count can be
        // read after the face is gone.
        QZTextTest::CountingAllocator allocator;
        {
            FaceRef<QZText::PolygonFont> face(&allocator);
            const auto& bytes = fonts[variant];
            ASSERT_NE(bytes.size(), 0u);
            QZTextTest::Stream stream(bytes);
            ASSERT_TRUE(face->Open(stream.get())) << newline;
            EXPECT_EQ(stream.get()->GetPosition(), 0);

            QZText::FontDescription d;
            ASSERT_TRUE(face->GetDescription(&d));
            EXPECT_EQ(std::u16string(d.mFamily), u"Poly");
            // The spec gives the word "Enabled" here, not a number, and the description is
            // expected to hold 0.
            EXPECT_EQ(d.mnFixedPitch, 0);
            QZText::FontMetrics m;
            ASSERT_TRUE(face->GetMetrics(&m));
            EXPECT_EQ(m.mfLinethroughPosition, 3.0f);
            EXPECT_EQ(face->GetSize(), 20.0f);
            EXPECT_EQ(face->GetFontType(), QZText::kFontTypePolygon);
            EXPECT_EQ(face->GetGlyphImageFormat(), 0u);
            EXPECT_EQ(face->GetDefaultGlyph(), 95);  // '_' is mapped
            // Filled with ones first, so the zero below shows that the call writes the output even
            // though it returns false.
            float kern[2] = {1, 1};
            EXPECT_FALSE(face->GetKerning(65, 66, kern, 0));
            EXPECT_EQ(kern[0], 0.0f);

            const QZText::PolygonGlyph* a = Geometry(face.get(), 65);
            ASSERT_NE(a, nullptr);
            ASSERT_EQ(a->mVertices.size(), 2u);
            EXPECT_EQ(a->mVertices[0][0], 0x0000803Fu);  // bytes 00 00 80 3F
            EXPECT_EQ(a->mVertices[0][5], 0x0A0D0A0Du);
            EXPECT_EQ(a->mVertices[1][5], 10u);
            EXPECT_EQ(a->mIndices, (std::vector<uint16_t>{0, 1, 0x0D0A}));
            QZText::GlyphImage* image = nullptr;
            ASSERT_TRUE(face->RenderGlyph(&image, 65, 0, 0));
            EXPECT_EQ(image->mnWidth, 10u);
            EXPECT_EQ(image->mnHeight, 12u);
            EXPECT_EQ(image->mMetrics.mfAdvance, 11.0f);

            // The second record of glyph 66 replaced the first (which is freed).
            const QZText::PolygonGlyph* b = Geometry(face.get(), 66);
            ASSERT_NE(b, nullptr);
            // The first record had one vertex and one index, so counts of 2 and 4 can come only
            // from the second.
            EXPECT_EQ(b->mVertices.size(), 2u);
            EXPECT_EQ(b->mIndices.size(), 4u);

            // Metrics without geometry.
            EXPECT_TRUE(face->GetGlyphMetrics(67, nullptr));
            EXPECT_EQ(Geometry(face.get(), 67), nullptr);

            // New geometry replaces a glyph's own; a glyph without geometry takes none.
            QZText::PolygonGlyph* replacement = face->NewGlyph();
            replacement->mIndices = {9};
            EXPECT_TRUE(face->SetGlyphGeometry(66, replacement));
            EXPECT_EQ(Geometry(face.get(), 66), replacement);
            QZText::PolygonGlyph* refused = face->NewGlyph();
            EXPECT_FALSE(face->SetGlyphGeometry(67, refused));
            face->DeleteGlyph(refused);

            // Closing drops the geometry but keeps the metrics, so glyph 65 can still be measured
            // but no longer rendered.
            EXPECT_TRUE(face->Close());
            EXPECT_EQ(Geometry(face.get(), 65), nullptr);
            EXPECT_TRUE(face->GetGlyphMetrics(65, nullptr));
        }
        EXPECT_EQ(allocator.mnLive.load(), 0);
    }
}

TEST(PolygonFont, OpenResults) {
    const struct {
        std::string mSpec;
        bool mOpens;
        bool mHasGeometry;
        int mSkip;
    } cases[] = {
        // Metrics but no character map: false, the metrics stay.
        {R"({"kind": "polygon", "glyphs": [[65, 1, 1, 0, 1, 1]]})", false, false, 0},
        {R"({"kind": "polygon", "chars": [[65, 65]]})", false, false, 0},
        {Spec("\\n"), true, true, 0},
        // Metrics and mapping only.
        {Spec("\\n"), true, false, 1},
        // A record whose counts need more bytes than it holds is refused; reading goes on.
        {Spec("\\n", R"(, "lines": ["Glyph65: 3 3 0 0,abcdef"])"), true, true, 0},
    };
    std::vector<std::string> specs;
    for (const auto& c : cases) specs.push_back(c.mSpec);
    // Appended after the specs of the table, so that fonts[i] still matches cases[i] and this one
    // is fonts.back(). It lists glyph 40 twice, with widths 1 and 2, and adds an empty line and
    // odd record names.
    specs.emplace_back(
        R"({"kind": "polygon", "glyphs": [[40, 1, 1, 0, 1, 1], [40, 2, 2, 0, 1, 1]], "chars": [[65, 40]],
            "lines": ["", "Glyph40: 1 0 0 0,", "Glyph: 0 0 0 0,", "Glyph99999: 0 0 0 0,"]})");
    const auto fonts = QZTextTest::WriteFonts(specs);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        FaceRef<QZText::PolygonFont> face;
        // Set before the open, because the geometry records are read during it.
        face->SetOption(QZText::kOptionSkipGeometry, c.mSkip);
        const auto& bytes = fonts[i];
        EXPECT_EQ(face->OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size())), c.mOpens) << c.mSpec;
        // In the last case the extra record claims 3 vertices, at least 3 x 24 = 72 bytes, but
        // holds only the 6 of "abcdef"; glyph 65 still has the geometry of its valid record.
        EXPECT_EQ(Geometry(face.get(), 65) != nullptr, c.mHasGeometry) << c.mSpec;
        // The metrics are checked even where the open returned false; only the spec without a
        // "glyphs" list is passed over.
        if (c.mSpec.find("glyphs") != std::string::npos) {
            QZText::GlyphMetrics m;
            EXPECT_TRUE(face->GetGlyphMetrics(65, &m));
            EXPECT_EQ(m.mfWidth, c.mSpec == cases[0].mSpec ? 1.0f : 10.0f);
        }
    }
    // The first metrics entry wins; a face without '_' takes its first glyph as the default.
    FaceRef<QZText::PolygonFont> face;
    const auto& bytes = fonts.back();
    ASSERT_TRUE(face->OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size())));
    EXPECT_EQ(face->GetDefaultGlyph(), 40);
    QZText::GlyphMetrics m;
    ASSERT_TRUE(face->GetGlyphMetrics(40, &m));
    EXPECT_EQ(m.mfWidth, 1.0f);
    EXPECT_EQ(Geometry(face.get(), 40), nullptr);  // one vertex needs 24 bytes
    ASSERT_NE(Geometry(face.get(), 0), nullptr);   // "Glyph" without a number is glyph 0
    // 99999 & 0xFFFF is 34463: a glyph number beyond 16 bits must not wrap round to another glyph.
    EXPECT_EQ(Geometry(face.get(), 99999 & 0xFFFF), nullptr);
}

TEST(PolygonFont, BinaryRecordsAreBounded) {
    // Holds metrics and a mapping for glyph 65, so each open succeeds whatever the tail does. The
    // family starts as "R", and turns into "After" only if reading goes on correctly behind the
    // record.
    const std::string head = "Family: R\nCharMapSet: 1 65 65\nGlyphMetricsMap: 1 65 1 1 0 1 1\n";
    // A record is a tab, eight characters of length, then that many bytes: "Glyph65: 0 0 0 0," is
    // 17. The length may be padded with blanks, and no line break need follow the record. A length
    // that is too large, malformed, blank or cut short ends the reading. With 30, the record takes
    // 17 bytes, CR LF and the 11 of "Family: Aft", so the rest is no family line.
    const struct {
        std::string mTail;
        bool mGeometry;
        bool mFamilyAfter;
    } cases[] = {
        {std::string("\t00000017Glyph65: 0 0 0 0,\nFamily: After\n"), true, true},
        {std::string("\t      17Glyph65: 0 0 0 0,Family: After\n"), true, true},
        {std::string("\t99999999Glyph65: 0 0 0 0,\nFamily: After\n"), false, false},
        {std::string("\t0000001xGlyph65: 0 0 0 0,\nFamily: After\n"), false, false},
        {std::string("\t        Glyph65\n"), false, false},
        {std::string("\t000"), false, false},
        // The record holds the line break and the start of the next line.
        {std::string("\t00000030Glyph65: 0 0 0 0,\r\nFamily: After\n"), true, false},
    };
    for (const auto& c : cases) {
        const std::string text = head + c.mTail;
        FaceRef<QZText::PolygonFont> face;
        EXPECT_TRUE(face->OpenMemory(text.data(), static_cast<uint32_t>(text.size())));
        EXPECT_EQ(Geometry(face.get(), 65) != nullptr, c.mGeometry) << c.mTail;
        QZText::FontDescription d;
        face->GetDescription(&d);
        EXPECT_EQ(std::u16string(d.mFamily), c.mFamilyAfter ? u"After" : u"R") << c.mTail;
    }
}
