/*
 * Checks QZText::OTFFont against two yardsticks: FreeType called directly on the same DejaVu file,
 * and values worked out by hand for small box fonts that a Python script builds in a temporary
 * directory. A test wraps a font file in File, opens a face on it, sets a size and then asks for
 * glyphs, images, metrics or kerning. Rendering and releasing go in pairs, because a rendered
 * image keeps the face data's lock until ReleaseGlyphImage. Later tests cover collections,
 * unusable input, two faces sharing one FaceData across threads, and a face closed and opened
 * again on another file.
 */
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <string>
#include <thread>

#include "core/io/FileStream.h"
#include "tests/text/TextTestSupport.h"
#include "text/OTFFont.h"

using QZTextTest::FaceRef;

namespace {

const char* const kOTFFontDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// A file stream holding one reference.
class File {
public:
    // A failed open is only recorded in mbOpen; the stream still exists and the destructor still
    // drops its reference.
    explicit File(const std::string& path) : mpStream(new QZ::IO::FileStream(path.c_str())) {
        mpStream->AddRef();
        mbOpen = mpStream->Open(QZ::IO::kAccessFlagRead, QZ::IO::kCDOpenExisting, QZ::IO::kShareRead, 0);
    }
    ~File() { mpStream->Release(); }
    // A copy would release the same single reference a second time.
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    QZ::IO::IStream* get() const { return mpStream; }
    bool IsOpen() const { return mbOpen; }

private:
    QZ::IO::FileStream* mpStream;
    bool mbOpen = false;
};

// Builds a box font with the fontTools builder.
std::string BuildFont(const QZTest::TempDir& dir, const std::string& name, std::vector<std::string> options) {
    std::vector<std::string> argv = {QZTest::Python(), QZTest::ToolPath("testfont_builder.py"), "boxes", dir / name};
    argv.insert(argv.end(), options.begin(), options.end());
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    // After a failed build the path is still returned, and the caller's own checks go on from
    // there.
    EXPECT_EQ(QZTest::RunCommand(argv).mExitCode, 0) << name;
    return dir / name;
}

// FreeType's own rendering of a glyph, as the face is asked to render it.
struct Reference {
    // Pixel rows packed end to end without the bitmap's padding; mRows_ below is the number of
    // rows.
    std::vector<uint8_t> mRows;
    int mWidth = 0, mRows_ = 0, mLeft = 0, mTop = 0;
    double mAdvance = 0;
};

// The caller must have set the face's size. The bitmap belongs to the face's glyph slot, which the
// next load overwrites, so the pixels are copied out.
Reference RenderReference(FT_Face face, uint16_t glyph, bool smooth, bool hinted) {
    // Without hinting the load is the same for both depths, and only the render mode below tells
    // smooth from mono.
    const FT_Int32 flags = hinted ? (smooth ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO) : FT_LOAD_NO_HINTING;
    Reference r;
    EXPECT_EQ(FT_Load_Glyph(face, glyph, flags), 0);
    EXPECT_EQ(FT_Render_Glyph(face->glyph, smooth ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO), 0);
    const FT_Bitmap& b = face->glyph->bitmap;
    r.mWidth = static_cast<int>(b.width);
    r.mRows_ = static_cast<int>(b.rows);
    r.mLeft = face->glyph->bitmap_left;
    r.mTop = face->glyph->bitmap_top;
    // FreeType gives the advance in 64ths of a pixel, so 640 becomes 10.0.
    r.mAdvance = face->glyph->advance.x / 64.0;
    // Mono rows hold eight pixels a byte, rounded up: a width of 10 takes (10 + 7) / 8 = 2 bytes.
    const int rowBytes = smooth ? r.mWidth : (r.mWidth + 7) / 8;
    // The pitch may be larger than the bytes in use, so rows are copied one at a time.
    for (int y = 0; y < r.mRows_; ++y)
        r.mRows.insert(r.mRows.end(), b.buffer + y * b.pitch, b.buffer + y * b.pitch + rowBytes);
    return r;
}

}  // namespace

TEST(OTFFont, DejaVuRendersAsFreeTypeDoes) {
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face reference;
    ASSERT_EQ(FT_New_Face(library, kOTFFontDejaVu, 0, &reference), 0);
    // Sizes are in 64ths of a point. 12 points at 96 dpi is 12 * 96 / 72 = 16 pixels per em, the
    // scale the OTFFont side must reach from SetSize(12).
    ASSERT_EQ(FT_Set_Char_Size(reference, 12 * 64, 12 * 64, 96, 96), 0);

    // Besides plain Latin this takes an accented letter, a Cyrillic and a Hebrew one, and a space,
    // which has an advance but nothing to draw.
    const char16_t text[] = u"AVg@\u00C5\u0416\u05D0 ";
    // Bit 0 of the mode picks smooth and bit 1 hinted, so mode 2 is hinted mono.
    for (int mode = 0; mode < 4; ++mode) {
        const bool smooth = mode & 1;
        const bool hinted = mode & 2;
        FaceRef<QZText::OTFFont> face;
        face->SetOption(QZText::kOptionGridFit, hinted);
        File file(kOTFFontDejaVu);
        ASSERT_TRUE(face->Open(file.get(), 0));
        ASSERT_TRUE(face->SetSize(12.0f));  // 16 pixels per em at 96 dpi
        face->SetSmooth(smooth ? 1 : 0);
        EXPECT_EQ(face->GetGlyphImageFormat(), smooth ? 8u : 1u);
        for (const char16_t* c = text; *c; ++c) {
            uint16_t glyph = 0;
            ASSERT_EQ(face->CharsToGlyphs(c, 1, &glyph, false, 2, false), 1u);
            EXPECT_EQ(glyph, FT_Get_Char_Index(reference, *c));
            const Reference r = RenderReference(reference, glyph, smooth, hinted);
            QZText::GlyphImage* image = nullptr;
            ASSERT_TRUE(face->RenderGlyph(&image, glyph, 0, 0));
            EXPECT_EQ(image->mnBitsPerPixel, smooth ? 8u : 1u);
            EXPECT_EQ(static_cast<int>(image->mnWidth), r.mWidth) << int(*c) << " mode " << mode;
            EXPECT_EQ(static_cast<int>(image->mnHeight), r.mRows_);
            EXPECT_EQ(image->mMetrics.mfLeft, r.mLeft);
            EXPECT_EQ(image->mMetrics.mfTop, r.mTop);
            EXPECT_EQ(image->mMetrics.mfAdvance, r.mAdvance);
            // Packed the same way as in RenderReference, so a difference in pitch alone can't fail
            // the comparison.
            std::vector<uint8_t> rows;
            const int rowBytes = smooth ? r.mWidth : (r.mWidth + 7) / 8;
            const auto* data = static_cast<const uint8_t*>(image->mpData);
            for (uint32_t y = 0; y < image->mnHeight; ++y)
                rows.insert(rows.end(), data + y * image->mnPitch, data + y * image->mnPitch + rowBytes);
            EXPECT_EQ(rows, r.mRows) << int(*c) << " mode " << mode;
            face->ReleaseGlyphImage();
            QZText::GlyphMetrics cached;
            // Asked after the image is released: the advance must not depend on an image being
            // held.
            ASSERT_TRUE(face->GetGlyphMetrics(glyph, &cached));
            EXPECT_EQ(cached.mfAdvance, r.mAdvance);
        }
    }

    // Kerning from the 'kern' table, scaled without rounding; reversed on request.
    FaceRef<QZText::OTFFont> face;
    File file(kOTFFontDejaVu);
    ASSERT_TRUE(face->Open(file.get(), 0));
    ASSERT_TRUE(face->SetSize(12.0f));
    uint16_t av[2];
    ASSERT_EQ(face->CharsToGlyphs(u"AV", 2, av, false, 2, false), 2u);
    FT_Vector kern;
    // Unscaled kerning is in font units. Multiplying by 16 pixels and dividing by the units per em
    // gives pixels: -128 units of 2048 would be -1.
    ASSERT_EQ(FT_Get_Kerning(reference, av[0], av[1], FT_KERNING_UNSCALED, &kern), 0);
    ASSERT_LT(kern.x, 0);
    float out[2];
    ASSERT_TRUE(face->GetKerning(av[0], av[1], out, 0));
    EXPECT_FLOAT_EQ(out[0], static_cast<float>(kern.x * 16.0 / reference->units_per_EM));
    EXPECT_EQ(out[1], 0.0f);
    const float forward = out[0];
    // The glyphs are passed in swapped order, and the flag must bring back the same value as the
    // forward call.
    ASSERT_TRUE(face->GetKerning(av[1], av[0], out, QZText::kKerningReversed));
    EXPECT_EQ(out[0], forward);
    // Looks for the first glyph that has no kerning after av[0]. out still holds the earlier
    // value, so the zero expected below shows that a failed lookup clears it.
    uint16_t plain = 1;
    while (FT_Get_Kerning(reference, av[0], plain, FT_KERNING_UNSCALED, &kern) == 0 && kern.x != 0) ++plain;
    EXPECT_FALSE(face->GetKerning(av[0], plain, out, 0));
    EXPECT_EQ(out[0], 0.0f);

    QZText::FontDescription d;
    ASSERT_TRUE(face->GetDescription(&d));
    EXPECT_EQ(std::u16string(d.mFamily), u"DejaVu Sans");
    EXPECT_EQ(d.mfWeight, 400.0f);
    EXPECT_EQ(d.mfSize, 12.0f);
    EXPECT_EQ(face->GetScriptCoverage(0), 0x41041005u);
    EXPECT_EQ(face->GetScriptCoverage(1), 0u);
    EXPECT_EQ(face->GetDefaultGlyph(), FT_Get_Char_Index(reference, '_'));
    EXPECT_EQ(face->GetFontType(), QZText::kFontTypeOutline);
    EXPECT_EQ(face->GetStream(), file.get());

    // The ignorable glyph: an empty image that still holds the lock until released.
    QZText::GlyphImage* image = nullptr;
    ASSERT_TRUE(face->RenderGlyph(&image, 0xFFFE, 0, 0));
    EXPECT_EQ(image->mnWidth, 0u);
    EXPECT_EQ(image->mpData, nullptr);
    EXPECT_EQ(image->mMetrics.mfAdvance, 0.0f);
    EXPECT_TRUE(face->GetFaceData()->GetFutex().HasLock());
    face->ReleaseGlyphImage();
    EXPECT_FALSE(face->GetFaceData()->GetFutex().HasLock());
    face->ReleaseGlyphImage();  // an extra release changes nothing

    // Calls nested while an image is held leave its pixels alone.
    ASSERT_TRUE(face->RenderGlyph(&image, av[0], 0, 0));
    // The copy spans height times pitch, padding included, so a stray write anywhere in the buffer
    // is noticed.
    const std::vector<uint8_t> held(static_cast<const uint8_t*>(image->mpData),
                                    static_cast<const uint8_t*>(image->mpData) + image->mnHeight * image->mnPitch);
    QZText::GlyphMetrics nested;
    for (uint16_t glyph = 100; glyph < 140; ++glyph) ASSERT_TRUE(face->GetGlyphMetrics(glyph, &nested));
    // mpData is read again here, so the check also fails if the image was pointed at other pixels.
    EXPECT_TRUE(std::equal(held.begin(), held.end(), static_cast<const uint8_t*>(image->mpData)));
    face->ReleaseGlyphImage();
    // An index the face can't render gives false, unlike 0xFFFE above, which succeeds with an
    // empty image.
    EXPECT_FALSE(face->RenderGlyph(&image, 60000, 0, 0));

    FaceRef<QZText::OTFFont> bold;
    File boldFile(kDejaVuBold);
    ASSERT_TRUE(bold->Open(boldFile.get(), 0));
    ASSERT_TRUE(bold->GetDescription(&d));
    EXPECT_EQ(d.mfWeight, 700.0f);

    // The face goes first, because FT_Done_FreeType would free it along with the library.
    FT_Done_Face(reference);
    FT_Done_FreeType(library);
}

TEST(OTFFont, MetricsFromTheFontsTables) {
    QZTest::TempDir dir;
    // 2048 units per em at 16 pixels: 128 units a pixel. Ascent 10, line gap 0.5, a descent of 2
    // stored positive, an underline 0.25 thick.
    const std::string plain = BuildFont(dir, "plain.ttf",
                                        {"--descent", "256", "--line-gap", "64", "--underline-thickness", "32",
                                         "--underline-position", "-192", "--kern", "A", "V", "-200"});
    // It carries the same kerning pair as the plain font, so a refusal to kern can only come from
    // the pitch.
    const std::string fixed = BuildFont(dir, "fixed.ttf", {"--fixed-pitch", "--kern", "A", "V", "-200",
                                                           "--family", "Fixed Box", "--style", "Bold Oblique"});

    FaceRef<QZText::OTFFont> face;
    QZText::FontMetrics m;
    QZText::FontDescription d;
    // A marker value: the failed GetDescription below must leave the caller's struct as it was.
    d.mfSize = 77.0f;
    EXPECT_FALSE(face->GetMetrics(&m));
    EXPECT_FALSE(face->GetDescription(&d));
    EXPECT_EQ(d.mfSize, 77.0f);
    EXPECT_EQ(face->GetFontType(), 0);

    File file(plain);
    ASSERT_TRUE(face->Open(file.get(), 0));
    ASSERT_TRUE(face->SetSize(12.0f));
    ASSERT_TRUE(face->GetMetrics(&m));
    // This is the size given to SetSize, not the 16 pixels per em that the other values are scaled
    // by.
    EXPECT_EQ(m.mfPixelSize, 12.0f);
    EXPECT_EQ(m.mfAscent, 10.0f);
    // 256 units / 128 is 2, and the sign is turned negative although the font stores it positive.
    EXPECT_EQ(m.mfDescent, -2.0f);
    EXPECT_EQ(m.mfLeading, 0.5f);
    EXPECT_EQ(m.mfBaseline, 10.5f);
    EXPECT_EQ(m.mfLineHeight, 13.5f);  // 12.5, and one more for the half-pixel baseline
    EXPECT_EQ(m.mfXHeight, 5.0f);
    EXPECT_EQ(m.mfCapsHeight, 10.0f);
    // -192 units / 128.
    EXPECT_EQ(m.mfUnderlinePosition, -1.5f);
    // 32 units / 128 is 0.25, raised to a minimum of one pixel. The overline position below still
    // uses the unraised 0.25.
    EXPECT_EQ(m.mfUnderlineThickness, 1.0f);
    EXPECT_EQ(m.mfLinethroughThickness, 1.0f);
    EXPECT_EQ(m.mfOverlineThickness, 1.0f);
    EXPECT_EQ(m.mfOverlinePosition, 11.125f);  // 10 + 1 + 0.25 / 2
    EXPECT_EQ(m.mfLinethroughPosition, 5.0f);
    EXPECT_EQ(m.mfHAdvanceXMax, 10.0f);  // V's 1280 units
    EXPECT_EQ(m.mfVAdvanceYMax, 13.5f);
    EXPECT_EQ(m.mnFixedPitch, 0);
    float kern[2];
    ASSERT_TRUE(face->GetKerning(2, 3, kern, 0));
    // -200 units / 128, kept as a fraction and not rounded to a whole pixel.
    EXPECT_EQ(kern[0], -1.5625f);
    QZText::GlyphMetrics g;
    ASSERT_TRUE(face->GetGlyphMetrics(2, &g));
    EXPECT_EQ(g.mfAdvance, 8.0f);
    ASSERT_TRUE(face->GetDescription(&d));
    EXPECT_EQ(std::u16string(d.mFamily), u"Boxes");
    EXPECT_EQ(d.mnStyle, 0);
    EXPECT_EQ(face->GetDefaultGlyph(), 5);

    // A fixed-pitch face has no kerning, whatever its tables hold.
    FaceRef<QZText::OTFFont> mono;
    File monoFile(fixed);
    ASSERT_TRUE(mono->Open(monoFile.get(), 0));
    ASSERT_TRUE(mono->SetSize(12.0f));
    EXPECT_FALSE(mono->GetKerning(2, 3, kern, 0));
    // kern still held -1.5625 from the plain face, so this shows that the refused call writes
    // zero.
    EXPECT_EQ(kern[0], 0.0f);
    ASSERT_TRUE(mono->GetDescription(&d));
    EXPECT_EQ(d.mnFixedPitch, 1);
    EXPECT_EQ(d.mfWeight, 700.0f);
    EXPECT_EQ(d.mnStyle, 1);
    EXPECT_EQ(std::u16string(d.mFamily), u"Fixed Box");

    // Another resolution scales every value.
    FaceRef<QZText::OTFFont> at72;
    at72->SetOption(QZText::kOptionResolution, 72);
    File again(plain);
    ASSERT_TRUE(at72->Open(again.get(), 0));
    // 16 points at 72 dpi is again 16 pixels per em, so the ascent must match that of 12 points at
    // 96 dpi.
    ASSERT_TRUE(at72->SetSize(16.0f));
    ASSERT_TRUE(at72->GetMetrics(&m));
    EXPECT_EQ(m.mfAscent, 10.0f);
}

TEST(OTFFont, CollectionsAndBadFiles) {
    QZTest::TempDir dir;
    const std::string first = BuildFont(dir, "first.ttf", {"--family", "First"});
    const std::string second = BuildFont(dir, "second.ttf", {"--family", "Second"});
    ASSERT_EQ(QZTest::RunCommand({QZTest::Python(), QZTest::ToolPath("testfont_builder.py"), "collection",
                                  dir / "both.ttc", first, second})
                  .mExitCode,
              0);
    // A null family marks an index that must not open. The collection holds two fonts, so 2 is the
    // first index past its end.
    const struct {
        uint32_t mIndex;
        const char16_t* mFamily;
    } cases[] = {{0, u"First"}, {1, u"Second"}, {3, nullptr}, {2, nullptr}};
    for (const auto& c : cases) {
        FaceRef<QZText::OTFFont> face;
        File file(dir / "both.ttc");
        const bool opened = face->Open(file.get(), c.mIndex);
        ASSERT_EQ(opened, c.mFamily != nullptr) << c.mIndex;
        QZText::FontDescription d;
        if (!opened) {
            // After a failed open the face must answer like one that was never opened, holding
            // neither data nor stream.
            EXPECT_EQ(face->GetFontType(), 0);
            EXPECT_EQ(face->GetFaceData(), nullptr);
            EXPECT_EQ(face->GetStream(), nullptr);
            EXPECT_FALSE(face->GetDescription(&d));
            continue;
        }
        EXPECT_EQ(face->GetFaceCount(), 2u);
        ASSERT_TRUE(face->GetDescription(&d));
        EXPECT_EQ(std::u16string(d.mFamily), c.mFamily);
    }

    // No bytes at all, too few for a font header, and a longer run of one repeated value.
    const std::vector<std::vector<uint8_t>> bad = {{}, {0, 1, 0, 0, 0, 0}, std::vector<uint8_t>(4096, 0x41)};
    for (const auto& bytes : bad) {
        FaceRef<QZText::OTFFont> face;
        QZTextTest::Stream stream(bytes);
        EXPECT_FALSE(face->Open(stream.get(), 0));
        // The same face is tried a second time, so a failed Open must not make the next attempt
        // succeed.
        EXPECT_FALSE(face->OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), 0));
        EXPECT_FALSE(face->SetSize(12.0f));
        uint16_t glyph;
        EXPECT_EQ(face->CharsToGlyphs(u"A", 1, &glyph, true, 2, true), 0u);
    }
    FaceRef<QZText::OTFFont> none;
    EXPECT_FALSE(none->Open(nullptr, 0));
}

TEST(OTFFont, FacesOfOneFileShareTheirLockAcrossThreads) {
    const auto bytes = QZTest::ReadFileBytes(kOTFFontDejaVu);
    // The test owns the reference it gets here and gives it up below. bytes is declared before the
    // faces, so it outlives them.
    QZText::FaceData* data = QZText::FaceData::CreateMemory(nullptr, bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_NE(data, nullptr);
    FaceRef<QZText::OTFFont> faces[2];
    for (int i = 0; i < 2; ++i) {
        // Set before opening, so that both faces work on this one FaceData instead of each making
        // its own.
        faces[i]->SetFaceData(data);
        ASSERT_TRUE(faces[i]->OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), 0));
        // Different sizes on shared data: a face that rendered at the other's size would change
        // its sums from round to round.
        ASSERT_TRUE(faces[i]->SetSize(i ? 20.0f : 12.0f));
        faces[i]->SetSmooth(1);
    }
    // The count left after the test's reference is gone is one for each face.
    EXPECT_EQ(data->Release(), 2);
    std::vector<uint32_t> sums[2];
    // Each thread touches only its own face and its own sums, so the one thing they contend for is
    // the lock inside the shared data.
    auto work = [&](int i) {
        for (int round = 0; round < 3; ++round) {
            for (uint16_t glyph = 1; glyph < 120; ++glyph) {
                QZText::GlyphImage* image = nullptr;
                if (!faces[i]->RenderGlyph(&image, glyph, 0.5f, 0)) continue;
                uint32_t sum = image->mnWidth * 1000 + image->mnHeight;
                const auto* p = static_cast<const uint8_t*>(image->mpData);
                // One byte a pixel, which holds because both faces were set smooth.
                for (uint32_t y = 0; y < image->mnHeight; ++y)
                    for (uint32_t x = 0; x < image->mnWidth; ++x) sum += p[y * image->mnPitch + x];
                faces[i]->ReleaseGlyphImage();
                // Round 0 records the sums and later rounds compare. Indexing by glyph - 1 relies
                // on glyphs 1 to 119 each having left an entry, hence the size of 119 checked
                // after the join.
                if (round == 0) sums[i].push_back(sum);
                else EXPECT_EQ(sums[i][glyph - 1], sum);
            }
        }
    };
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    EXPECT_EQ(sums[0].size(), 119u);
    EXPECT_NE(sums[0], sums[1]);
}

// A face may keep what it has looked up, and nothing kept from the first file may show through
// after Close and a second Open.
TEST(OTFFont, ReopenedFaceAnswersForItsNewFile) {
    QZTest::TempDir dir;
    const std::string boxes = BuildFont(dir, "boxes.ttf", {"--kern", "A", "V", "-600"});
    const std::u16string chars = u"AV\x0627\x05D0";
    // The glyphs of the characters and the kerning of every pair of them, as the face answers.
    const auto answers = [&](QZText::OTFFont& face) {
        std::vector<float> out;
        std::vector<uint16_t> glyphs;
        for (const char16_t c : chars) {
            // A start value that shows up in the answers if the call leaves the glyph unwritten.
            uint16_t glyph = 0xFFFF;
            out.push_back(static_cast<float>(face.CharsToGlyphs(&c, 1, &glyph, false, 2, false)));
            out.push_back(glyph);
            out.push_back(face.HasGlyphForChar(c, QZText::kScriptAny));
            glyphs.push_back(glyph);
        }
        // Four characters give 4 * 3 values above and 16 ordered pairs of 2 values here, 44 in
        // all.
        for (const uint16_t first : glyphs) {
            for (const uint16_t second : glyphs) {
                float kerning[2] = {0, 0};
                out.push_back(face.GetKerning(first, second, kerning, 0));
                out.push_back(kerning[0]);
            }
        }
        return out;
    };
    FaceRef<QZText::OTFFont> reused, fresh;
    // The box font is opened through two separate streams, so the reused and the fresh face share
    // none.
    File dejavu(kOTFFontDejaVu), file(boxes), again(boxes);
    ASSERT_TRUE(reused->Open(dejavu.get(), 0));
    reused->SetSize(16.0f);
    // Asking everything while DejaVu is open gives the face a chance to store answers that would
    // be wrong for the box font.
    const std::vector<float> before = answers(*reused.get());
    ASSERT_TRUE(reused->Close());
    ASSERT_TRUE(reused->Open(file.get(), 0));
    reused->SetSize(16.0f);
    ASSERT_TRUE(fresh->Open(again.get(), 0));
    fresh->SetSize(16.0f);
    const std::vector<float> after = answers(*reused.get());
    // If both fonts gave equal answers, the comparison with the fresh face would prove nothing.
    EXPECT_NE(after, before);
    EXPECT_EQ(after, answers(*fresh.get()));
}
