/*
 * Tests the glyph effect interpreter at two levels. The lower one feeds hand-made bitmaps and
 * short word programs to the renderer and compares the resulting 8-bit and 32-bit images with
 * values recomputed here. The upper one opens a DejaVu face, sets an effect on it and checks
 * metrics and rendered images, some against stored golden files. Both go through one shared render
 * buffer, so an image has to be read or copied before the buffer is unlocked or the glyph image
 * released.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "core/io/FileStream.h"
#include "tests/text/TextTestSupport.h"
#include "text/EffectRenderer.h"
#include "text/FontServer.h"
#include "text/OTFFont.h"

using QZTextTest::FaceRef;

namespace {

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

uint32_t Word(float value) {
    uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

// Glyphs made by the test: each an 8-bit or 1-bit bitmap with its placement.
class SyntheticGlyphs : public QZText::EffectGlyphSource {
public:
    struct Glyph {
        std::vector<uint8_t> mBits;
        uint32_t mnWidth, mnRows;
        int32_t mnPitch;
        int32_t mnLeft, mnTop;  // pixels
        bool mbMono;
    };
    // Hands out a pointer into mGlyphs, so the vector must stay unchanged while a run uses the
    // bitmap. Left and top are scaled from pixels by 64, and the advance is a fixed 10. An index
    // past the end returns false and leaves the output untouched.
    bool RenderKitGlyph(uint16_t glyph, bool, QZText::KitGlyph* out) override {
        if (glyph >= mGlyphs.size()) return false;
        const Glyph& g = mGlyphs[glyph];
        *out = {g.mBits.data(), g.mnWidth, g.mnRows, g.mnPitch, g.mnLeft * 64, g.mnTop * 64, 10.0f, g.mbMono};
        return true;
    }
    bool IsFixedPitch() const override { return false; }
    std::vector<Glyph> mGlyphs;
};

// Runs a program on a glyph and hands back the renderer's shared images.
struct ProgramRun {
    // The whole run happens in the constructor. Both images are copied before the unlock because a
    // later run draws into the same buffer, and the tests compare several runs side by side.
    ProgramRun(SyntheticGlyphs& glyphs, uint16_t glyph, std::vector<uint32_t> program) {
        renderer.Init();
        renderer.SetProgram(program.data(), static_cast<uint32_t>(program.size()));
        QZText::EffectRenderBuffer& buffer = QZText::EffectRenderBuffer::Get();
        buffer.Lock(&glyphs, nullptr);
        renderer.Run(&glyphs, glyph);
        width = buffer.mImage8.Width();
        height = buffer.mImage8.Height();
        image8.assign(buffer.mImage8.Data(), buffer.mImage8.Data() + width * height);
        image32.assign(buffer.mImage32.Data(), buffer.mImage32.Data() + width * height);
        buffer.Unlock();
    }
    // The 8-bit value at the glyph's own pixel (x, y), the glyph placed with padding 12 and
    // centred as the renderer centres it.
    uint8_t At(const SyntheticGlyphs::Glyph& g, uint32_t x, uint32_t y) const {
        // Left and top cancel out of the final index, leaving column width / 2 - glyph width / 2 +
        // x, and likewise for the row. Each half is rounded down by itself, so the divisions can't
        // be merged: 24 / 2 - 21 / 2 is 2, but (24 - 21) / 2 is 1.
        const int32_t penX = static_cast<int32_t>(width) / 2 - g.mnLeft - static_cast<int32_t>(g.mnWidth) / 2;
        const int32_t penY = g.mnTop + static_cast<int32_t>(height) / 2 - static_cast<int32_t>(g.mnRows) / 2;
        return image8[(penY - g.mnTop + y) * width + penX + g.mnLeft + x];
    }
    QZText::EffectRenderer renderer;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> image8;
    std::vector<uint32_t> image32;
};

// Gives a * b / 255 rounded down without a division, for a and b up to 255. For 128 and 127, 16256
// + 1 = 16257; adding 16257 >> 8 = 63 makes 16320, and 16320 >> 8 = 63.
uint32_t Mul(uint32_t a, uint32_t b) { return (a * b + 1 + ((a * b + 1) >> 8)) >> 8; }

// One row in which pixel x holds the value x, so a single run covers the 256 possible 8-bit
// inputs.
SyntheticGlyphs::Glyph Ramp() {
    SyntheticGlyphs::Glyph g{{}, 256, 1, 256, 0, 1, false};
    for (int i = 0; i < 256; ++i) g.mBits.push_back(static_cast<uint8_t>(i));
    return g;
}

}  // namespace

TEST(Effects, ScreenAndStampArithmetic) {
    const struct {
        uint32_t mD, mS, mExpected;
    } screens[] = {{0, 77, 77}, {255, 3, 255}, {128, 128, 192}, {100, 200, 222}, {1, 1, 2}, {254, 254, 255}, {77, 0, 77}};
    // Screening multiplies the inverted values: 128 over 128 is 255 - 127 * 127 / 255 = 255 - 63 =
    // 192.
    for (const auto& c : screens) EXPECT_EQ(QZText::Screen(c.mD, c.mS), c.mExpected) << c.mD << " " << c.mS;
    EXPECT_EQ(QZText::Mul255(255, 255), 255u);
    EXPECT_EQ(QZText::Mul255(128, 127), 63u);

    // Drawing twice screens the ramp over itself; stamping with one 127 entry scales it.
    SyntheticGlyphs glyphs;
    glyphs.mGlyphs.push_back(Ramp());
    const auto& ramp = glyphs.mGlyphs[0];
    // Opcode 13 draws the glyph. Opcode 8 sets a stamp pattern from shape, size, strength and
    // scale, and 11 stamps the glyph through it. Size 1 with strength 0.5 leaves one entry of
    // alpha 0.5 * 255, cut to 127.
    ProgramRun twice(glyphs, 0, {13, 13});
    ProgramRun stamp(glyphs, 0, {8, 2, 1, Word(0.5f), Word(1.0f), 11});
    ProgramRun stampFull(glyphs, 0, {8, 2, 1, Word(1.0f), Word(1.0f), 11, 13});
    for (uint32_t v = 0; v < 256; ++v) {
        EXPECT_EQ(twice.At(ramp, v, 0), 255 - Mul(255 - v, 255 - v)) << v;
        EXPECT_EQ(stamp.At(ramp, v, 0), v == 255 ? 127 : Mul(v, 127)) << v;
        EXPECT_EQ(stampFull.At(ramp, v, 0), 255 - Mul(255 - v, 255 - v)) << v;  // alpha 255 takes s
    }
    // One-bit glyphs: set bits give 255 when drawn and the alpha when stamped.
    glyphs.mGlyphs.push_back({{0xA0, 0x80}, 9, 1, 2, 0, 1, true});
    // Taken after the push_back, which may move the vector's storage and invalidate the ramp
    // reference; the ramp is not used past this point.
    const auto& mono = glyphs.mGlyphs[1];
    ProgramRun drawn(glyphs, 1, {13});
    ProgramRun stamped(glyphs, 1, {8, 2, 1, Word(0.5f), Word(1.0f), 11});
    // Bits are read from the highest down: 0xA0 sets pixels 0 and 2, and 0x80 in the second byte
    // sets pixel 8.
    const uint8_t expectedDrawn[9] = {255, 0, 255, 0, 0, 0, 0, 0, 255};
    for (uint32_t x = 0; x < 9; ++x) {
        EXPECT_EQ(drawn.At(mono, x, 0), expectedDrawn[x]) << x;
        EXPECT_EQ(stamped.At(mono, x, 0), expectedDrawn[x] ? 127 : 0) << x;
    }
}

TEST(Effects, ContrastCurvesAndColourise) {
    const uint8_t curves[3][17] = {
        {0, 3, 6, 12, 24, 44, 72, 100, 128, 158, 184, 214, 230, 242, 248, 252, 255},
        {0, 20, 40, 62, 80, 102, 120, 144, 162, 180, 200, 218, 230, 242, 248, 252, 255},
        {0, 3, 6, 12, 24, 38, 56, 76, 94, 112, 136, 154, 176, 194, 216, 235, 255},
    };
    SyntheticGlyphs glyphs;
    glyphs.mGlyphs.push_back(Ramp());
    const auto& ramp = glyphs.mGlyphs[0];
    // Selectors 1 and 2 pick the first two tables, and both 3 and 9 are expected to use the third.
    for (uint32_t curve : {1u, 2u, 3u, 9u}) {
        ProgramRun run(glyphs, 0, {13, 15, curve, 0});
        const uint8_t* c = curves[curve == 1 ? 0 : curve == 2 ? 1 : 2];
        for (uint32_t v = 0; v < 256; ++v) {
            // Seventeen points bound sixteen steps of 16 values, with linear interpolation and the
            // fraction cut. On curve 1, 24 lies halfway between 3 and 6 and gives 4. For 255, k is
            // 15, so k + 1 still lands on the last point.
            const uint32_t k = v / 16;
            const uint32_t expected = v ? static_cast<uint32_t>(c[k] + (v % 16) / 16.0 * (c[k + 1] - c[k])) : 0;
            ASSERT_EQ(run.At(ramp, v, 0), expected) << curve << " " << v;
        }
    }

    // Half-transparent red over empty pixels, then opaque blue blended over it.
    ProgramRun run(glyphs, 0, {3, 0x80FF0000, 13, 17, 14, 3, 0x0000FF, 13, 17});
    // Opcode 3 sets the colour and 17 colours the 32-bit image from the 8-bit one. Opcode 14
    // between the two passes empties the 8-bit image, while the red stays in the 32-bit one for
    // the blue to blend over.
    const int32_t penX = static_cast<int32_t>(run.width) / 2 - 128;
    const int32_t penY = 1 + static_cast<int32_t>(run.height) / 2;
    for (uint32_t v = 0; v < 256; ++v) {
        // Over empty pixels the colour stays full and alpha alone carries the coverage: v = 200
        // gives 200 * 128 / 255 = 100, so the pixel is 0x64FF0000.
        const uint32_t red = Mul(v, 128);
        const uint32_t under = (red << 24) | 0xFF0000u;
        uint32_t expected = under;
        if (v == 255) {
            expected = 0xFF0000FFu;
        } else if (red != 0) {
            expected = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const uint32_t s = shift == 24 ? 255 : (0xFF0000FFu >> shift) & 0xFF;
                // Both terms are rounded down separately. For v = 200 over that red, alpha is 200
                // + 21 = 221, red 55 and blue 200, giving 0xDD3700C8.
                expected |= (Mul(s, v) + Mul((under >> shift) & 0xFF, 255 - v)) << shift;
            }
        } else {
            // Reached for v = 0 and 1, where v * 128 / 255 rounds down to 0.
            expected = (v << 24) | 0x0000FFu;  // the red left no alpha: the pixel counts as empty
        }
        ASSERT_EQ(run.image32[(penY - 1) * run.width + penX + v], expected) << v;
    }
    // A colour without alpha is opaque.
    ProgramRun opaque(glyphs, 0, {3, 0x00FF0000, 13, 17});
    // The pen position comes from the earlier run, so this index holds only while both images have
    // the same size.
    EXPECT_EQ(opaque.image32[(penY - 1) * opaque.width + penX + 255], 0xFFFF0000u);
}

TEST(Effects, BlurIsABoxSumWithClampedEdges) {
    SyntheticGlyphs glyphs;
    SyntheticGlyphs::Glyph g{{}, 21, 13, 21, 0, 13, false};
    std::mt19937 random(7);
    for (int i = 0; i < 21 * 13; ++i) g.mBits.push_back(static_cast<uint8_t>(random()));
    glyphs.mGlyphs.push_back(g);
    ProgramRun plain(glyphs, 0, {1, 0, 12, 13});  // no padding: the glyph fills the image
    // The checks below index with a row length of 21, so the test stops here if the width differs.
    ASSERT_EQ(plain.width, 21u);
    for (int radius : {1, 2, 5}) {
        for (float strength : {1.0f, 1.7f}) {
            ProgramRun blurred(glyphs, 0, {1, 0, 12, 13, 16, Word(static_cast<float>(radius)), Word(strength), 1});
            // The divisor is the full box area even at the borders, where fewer pixels are summed,
            // so edges come out darker. At radius 1 a corner adds up four pixels but still divides
            // by 9.
            const float factor = strength / static_cast<float>((2 * radius + 1) * (2 * radius + 1));
            for (int y = 0; y < 13; ++y) {
                for (int x = 0; x < 21; ++x) {
                    uint32_t sum = 0;
                    for (int yy = std::max(0, y - radius); yy <= std::min(12, y + radius); ++yy)
                        for (int xx = std::max(0, x - radius); xx <= std::min(20, x + radius); ++xx)
                            sum += plain.image8[yy * 21 + xx];
                    // The result is truncated, so the order of the float operations matters:
                    // dividing the sum instead of using a ready factor could change it by one. At
                    // radius 1 and strength 1.7, a sum of 1500 gives 283 and is held at 255.
                    const float v = factor * static_cast<float>(sum);
                    ASSERT_EQ(blurred.image8[y * 21 + x], v >= 255.0f ? 255 : static_cast<uint32_t>(v))
                        << radius << " " << x << "," << y;
                }
            }
        }
    }
    // A freshly cleared image is not blurred.
    ProgramRun cleared(glyphs, 0, {1, 0, 12, 13, 14, 16, Word(2.0f), Word(1.0f), 1});
    for (uint8_t v : cleared.image8) ASSERT_EQ(v, 0);
}

TEST(Effects, Patterns) {
    SyntheticGlyphs glyphs;
    const struct {
        uint32_t mShape, mSize;
        float mStrength, mScale;
        uint32_t mCount;
        std::vector<int> mAlphas;  // row by row
    } cases[] = {
        {0, 3, 0.5f, 1.0f, 9, {127, 255, 127, 255, 255, 255, 127, 255, 127}},
        {0, 4, 0.5f, 1.0f, 16, {0, 255, 255, 0, 255, 255, 255, 255, 255, 255, 255, 255, 0, 255, 255, 0}},
        {1, 2, 0.5f, 1.0f, 4, {127, 127, 127, 127}},
        {0, 5, 0.5f, 1.0f, 25, {0, 0, 0, 0, 0, 0, 63, 95, 63, 0, 0, 95, 127, 95, 0, 0, 63, 95, 63, 0, 0, 0, 0, 0, 0}},
        {0, 14, 0.5f, 1.0f, 169, {}},
        {0, 3, 0.5f, 0.5f, 9, {63, 127, 63, 127, 127, 127, 63, 127, 63}},
    };
    for (const auto& c : cases) {
        QZText::EffectRenderer renderer;
        renderer.Init();
        // The operands follow the order of the case's fields. Scale acts on the finished alphas:
        // in the last case 0.5 turns the first case's 255 into 127 and its 127 into 63.
        const uint32_t program[] = {8, c.mShape, c.mSize, Word(c.mStrength), Word(c.mScale)};
        renderer.SetProgram(program, 5);
        QZText::EffectRenderBuffer::Get().Lock(&glyphs, nullptr);
        renderer.Run(&glyphs, 0);  // sets the pattern words
        QZText::EffectRenderBuffer::Get().Unlock();
        // Two signed offsets per entry, with room for the largest grid, 13 x 13 = 169. A requested
        // size of 14 is held to 13, and entries with alpha 0 still count.
        int8_t offsets[2 * 169];
        uint8_t alphas[169];
        ASSERT_EQ(renderer.GetPattern(offsets, alphas, 169), c.mCount) << c.mSize;
        if (!c.mAlphas.empty()) {
            EXPECT_EQ(std::vector<int>(alphas, alphas + c.mCount), c.mAlphas) << c.mSize;
        }
        // The grid starts half its size, rounded down, before the centre: sizes 3, 4 and 14 give
        // -1, -2 and -6.
        EXPECT_EQ(offsets[0], -static_cast<int>(std::min(c.mSize, 13u) / 2));
    }
}

namespace {

// A DejaVu face with an effect set, or a plain one for comparison when effects is 0. For the
// shadow effect, w1 and w2 are the x and y offset, w3 is the glyph's colour and w4 the shadow's.
struct EffectFace {
    explicit EffectFace(float size, int32_t effects, float w1, float w2, uint32_t w3, uint32_t w4) {
        auto* file = new QZ::IO::FileStream(kDejaVu);
        file->AddRef();
        // The ASSERT macros of gtest can't be used in a constructor, so a failed step is recorded
        // and the set-up goes on.
        EXPECT_TRUE(file->Open(QZ::IO::kAccessFlagRead, QZ::IO::kCDOpenExisting, QZ::IO::kShareRead, 0));
        EXPECT_TRUE(face->Open(file, 0));
        file->Release();
        EXPECT_TRUE(face->SetSize(size));
        face->SetSmooth(1);
        if (effects) face->SetEffect(effects, w1, w2, static_cast<int32_t>(w3), w4, -1);
    }
    uint16_t Glyph(char16_t c) {
        uint16_t glyph = 0;
        face->CharsToGlyphs(&c, 1, &glyph, false, 2, false);
        return glyph;
    }
    FaceRef<QZText::OTFFont> face;
};

// The image as a user sees it over a mid-grey background, as a PGM.
std::string Composite(const QZText::GlyphImage& image) {
    std::string pgm = "P5\n" + std::to_string(image.mnWidth) + " " + std::to_string(image.mnHeight) + "\n255\n";
    for (uint32_t y = 0; y < image.mnHeight; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(image.mpData) + y * image.mnPitch);
        for (uint32_t x = 0; x < image.mnWidth; ++x) {
            const uint32_t p = row[x], a = p >> 24;
            const uint32_t luma = (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
            // Colour is not premultiplied, so alpha is applied here: clear pixels give 128, opaque
            // white 255, and black at alpha 128 gives 127 * 128 / 255 = 63.
            pgm.push_back(static_cast<char>((a * luma + (255 - a) * 128) / 255));
        }
    }
    return pgm;
}

}  // namespace

TEST(Effects, DejaVuShadowGlowAndSpace) {
    EffectFace plain(16.0f, 0, 0, 0, 0, 0);
    EffectFace shadow(16.0f, 2, 2.0f, 2.0f, 0xFFFFFFFF, 0xFF000000);
    EXPECT_EQ(shadow.face->GetGlyphImageFormat(), 32u);
    const uint16_t a = plain.Glyph(u'A');
    QZText::GlyphMetrics pm, sm;
    ASSERT_TRUE(plain.face->GetGlyphMetrics(a, &pm));
    ASSERT_TRUE(shadow.face->GetGlyphMetrics(a, &sm));
    EXPECT_EQ(sm.mfAdvance, pm.mfAdvance + 1);

    QZText::GlyphImage* image = nullptr;
    ASSERT_TRUE(shadow.face->RenderGlyph(&image, a, 0, 0));
    ASSERT_EQ(image->mnBitsPerPixel, 32u);
    // The shared buffer stays with this face from RenderGlyph until ReleaseGlyphImage, and the
    // pixels are read between the two.
    EXPECT_TRUE(QZText::EffectRenderBuffer::Get().IsCurrent(shadow.face.get()));
    // White glyph pixels, and dark shadow pixels whose glyph pixel two up and left is white.
    uint32_t white = 0, shadowUnder = 0;
    // Captures the image pointer by reference, so after the later RenderGlyph call it reads the
    // red face's image.
    auto pixel = [&](uint32_t x, uint32_t y) {
        return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(image->mpData) + y * image->mnPitch)[x];
    };
    // Starting at 2 keeps the unsigned x - 2 and y - 2 from wrapping below zero.
    for (uint32_t y = 2; y < image->mnHeight; ++y) {
        for (uint32_t x = 2; x < image->mnWidth; ++x) {
            if (pixel(x, y) == 0xFFFFFFFFu) ++white;
            const uint32_t p = pixel(x, y);
            if ((p >> 24) > 0 && (p & 0xFF) < 64 && pixel(x - 2, y - 2) == 0xFFFFFFFFu) ++shadowUnder;
        }
    }
    EXPECT_GT(white, 20u);
    EXPECT_GT(shadowUnder, 5u);
    EXPECT_EQ(image->mMetrics.mfAdvance, pm.mfAdvance + 1);
    // Metrics asked while the image is held run the program again without moving the image.
    const std::vector<uint8_t> held(static_cast<const uint8_t*>(image->mpData),
                                    static_cast<const uint8_t*>(image->mpData) + image->mnHeight * image->mnPitch);
    QZText::GlyphMetrics nested;
    for (uint16_t glyph = 100; glyph < 110; ++glyph) ASSERT_TRUE(shadow.face->GetGlyphMetrics(glyph, &nested));
    EXPECT_TRUE(std::equal(held.begin(), held.end(), static_cast<const uint8_t*>(image->mpData)));
    shadow.face->ReleaseGlyphImage();
    EXPECT_FALSE(QZText::EffectRenderBuffer::Get().IsCurrent(shadow.face.get()));

    // A glyph colour without alpha draws opaque.
    EffectFace red(16.0f, 1, 1.0f, 1.0f, 0x00FF0000, 0xFF000000);
    ASSERT_TRUE(red.face->RenderGlyph(&image, a, 0, 0));
    bool opaqueRed = false;
    for (uint32_t y = 0; y < image->mnHeight; ++y)
        for (uint32_t x = 0; x < image->mnWidth; ++x) opaqueRed = opaqueRed || pixel(x, y) == 0xFFFF0000u;
    EXPECT_TRUE(opaqueRed);
    red.face->ReleaseGlyphImage();

    // The space: nothing with the glow, a 4 x 4 image and a pixel more with the shadow.
    const uint16_t space = plain.Glyph(u' ');
    // Replaces the metrics of the letter, so the checks below compare with the space's own
    // advance.
    ASSERT_TRUE(plain.face->GetGlyphMetrics(space, &pm));
    ASSERT_TRUE(red.face->RenderGlyph(&image, space, 0, 0));
    EXPECT_EQ(image->mnWidth, 0u);
    EXPECT_EQ(image->mnHeight, 0u);
    EXPECT_EQ(image->mMetrics.mfAdvance, pm.mfAdvance);
    red.face->ReleaseGlyphImage();
    ASSERT_TRUE(shadow.face->RenderGlyph(&image, space, 0, 0));
    EXPECT_EQ(image->mnWidth, 4u);
    EXPECT_EQ(image->mnHeight, 4u);
    EXPECT_EQ(image->mMetrics.mfAdvance, pm.mfAdvance + 1);
    shadow.face->ReleaseGlyphImage();
}

// The drop shadow's copy lands at the shadow's offset from the glyph, which the work image's
// padding of 12 pixels surrounds: a copy that starts left of or above the image is not drawn at
// all, while one that runs past its right or bottom edge is cut there.
TEST(Effects, AShadowStartingOutsideTheWorkImageIsNotDrawn) {
    // With 12 pixels of padding, an offset of -12 starts the copy at 0 and still draws it, while
    // -13 starts it at -1 and drops it.
    const struct {
        float mDx, mDy;
        bool mShadow;
    } cases[] = {{-12, -12, true}, {-13, 0, false}, {0, -13, false}, {-30, -30, false}, {14, 14, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mDx) + ", " + std::to_string(c.mDy));
        EffectFace shadow(16.0f, 2, c.mDx, c.mDy, 0xFFFFFFFF, 0xFF000000);
        QZText::GlyphImage* image = nullptr;
        ASSERT_TRUE(shadow.face->RenderGlyph(&image, shadow.Glyph(u'A'), 0, 0));
        uint32_t white = 0, dark = 0;
        for (uint32_t y = 0; y < image->mnHeight; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(image->mpData) + y * image->mnPitch);
            for (uint32_t x = 0; x < image->mnWidth; ++x) {
                if (row[x] == 0xFFFFFFFFu) ++white;
                // Soft edges of the white glyph keep a white colour and vary in alpha, so a low
                // blue value with some alpha marks a shadow pixel.
                if ((row[x] >> 24) > 0 && (row[x] & 0xFF) < 64) ++dark;
            }
        }
        shadow.face->ReleaseGlyphImage();
        EXPECT_GT(white, 20u);
        if (c.mShadow) {
            EXPECT_GT(dark, 5u);
        } else {
            EXPECT_EQ(dark, 0u);
        }
    }
}

TEST(Effects, RegisteredProgramsAndMargins) {
    QZText::FontServer* server = QZText::GetFontServer(true);
    // Margins of 2 on every side, then the glyph drawn and coloured.
    const uint32_t program[] = {5, 2, 2, 6, 2, 2, 13, 17};
    // The number registered here is the effect type a face passes to SetEffect, as the margins
    // face does below with 77.
    ASSERT_TRUE(server->RegisterEffectProgram(77, program, 8));
    const std::vector<uint32_t> tooLong(41, 14);
    EXPECT_FALSE(server->RegisterEffectProgram(78, tooLong.data(), 41));

    EffectFace plain(16.0f, 0, 0, 0, 0, 0);
    EffectFace margins(16.0f, 77, 1.0f, 1.0f, 0xFFFFFFFF, 0xFF000000);
    QZText::FontMetrics pm, mm;
    ASSERT_TRUE(plain.face->GetMetrics(&pm));
    ASSERT_TRUE(margins.face->GetMetrics(&mm));
    ASSERT_TRUE(margins.face->GetMetrics(&mm));  // grows once
    // Ascent grows by the top margin alone, while line height and advances take both sides, 2 + 2
    // = 4.
    EXPECT_EQ(mm.mfAscent, pm.mfAscent + 2);
    EXPECT_EQ(mm.mfLineHeight, pm.mfLineHeight + 4);
    EXPECT_EQ(mm.mfHAdvanceXMax, pm.mfHAdvanceXMax + 4);
    QZText::GlyphMetrics pg, mg;
    const uint16_t a = plain.Glyph(u'A');
    ASSERT_TRUE(plain.face->GetGlyphMetrics(a, &pg));
    ASSERT_TRUE(margins.face->GetGlyphMetrics(a, &mg));
    EXPECT_EQ(mg.mfAdvance, pg.mfAdvance + 4);

    // An unknown effect type has no program: empty images with the plain advance.
    EffectFace none(16.0f, 99, 1.0f, 1.0f, 0xFFFFFFFF, 0xFF000000);
    QZText::GlyphImage* image = nullptr;
    ASSERT_TRUE(none.face->RenderGlyph(&image, a, 0, 0));
    EXPECT_EQ(image->mnWidth, 0u);
    EXPECT_EQ(image->mMetrics.mfAdvance, pg.mfAdvance);
    none.face->ReleaseGlyphImage();
    // A program cut inside an instruction ends there.
    const uint32_t cut[] = {13, 17, 16, Word(1.0f)};
    ASSERT_TRUE(server->RegisterEffectProgram(79, cut, 4));
    EffectFace cutFace(16.0f, 79, 1.0f, 1.0f, 0xFFFFFFFF, 0xFF000000);
    ASSERT_TRUE(cutFace.face->RenderGlyph(&image, a, 0, 0));
    // Opcode 16 takes three operands and finds one, but the drawing and colouring before it are
    // already done, so the image is not empty.
    EXPECT_GT(image->mnWidth, 0u);
    cutFace.face->ReleaseGlyphImage();
}

// The goldens (the image over mid grey, as a user sees it) are pinned to Debian 12's FreeType 2.12.1
// and fonts-dejavu-core 2.37; QZ_WRITE_GOLDENS=1 writes them again.
TEST(Effects, GoldenGlowAndShadow) {
    const struct {
        const char* mName;
        int32_t mEffects;
    } goldens[] = {{"glow_A_32.pgm", 1}, {"shadow_A_32.pgm", 2}};
    for (const auto& g : goldens) {
        EffectFace face(24.0f, g.mEffects, 2.0f, 2.0f, 0xFFFFFFFF, 0xFF000000);  // 32 pixels per em
        QZText::GlyphImage* image = nullptr;
        ASSERT_TRUE(face.face->RenderGlyph(&image, face.Glyph(u'A'), 0, 0));
        // Reads the image's pixels, so it has to come before the release.
        const std::string pgm = Composite(*image);
        face.face->ReleaseGlyphImage();
        const std::string path = QZTest::Joined({QZ_TEST_DATA_DIR, "/text/", g.mName});
        // When goldens are rewritten, the file is saved before it is read back, so that run
        // compares the new image with itself.
        if (std::getenv("QZ_WRITE_GOLDENS")) QZTest::WriteFileText(path, pgm);
        const auto golden = QZTest::ReadFileBytes(path);
        EXPECT_TRUE(std::string(golden.begin(), golden.end()) == pgm) << g.mName;
    }
}

TEST(Effects, HandlerCallsAroundAndWithinARun) {
    struct Recorder : QZText::EffectHandler {
        // The user pointer given to SetHandler comes back here, which lets the handler append to
        // the test's vector without holding any state.
        void Call(uint32_t operand, QZText::EffectRenderer*, void* user) override {
            static_cast<std::vector<uint32_t>*>(user)->push_back(operand);
        }
    } recorder;
    std::vector<uint32_t> calls;
    SyntheticGlyphs glyphs;
    glyphs.mGlyphs.push_back(Ramp());
    QZText::EffectRenderer renderer;
    renderer.Init();
    renderer.SetHandler(&recorder, &calls);
    // Opcodes outside 1..18 take no operands; the last instruction lacks its operand.
    const uint32_t program[] = {18, 7, 0, 99, 18, 9, 13, 18};
    renderer.SetProgram(program, 8);
    QZText::EffectRenderBuffer::Get().Lock(&glyphs, nullptr);
    renderer.Run(&glyphs, 0);
    QZText::EffectRenderBuffer::Get().Unlock();
    // Run calls the handler with 0 before the program and with 1 after it. In between, opcode 18
    // passes on its operands 7 and 9; the words 0 and 99 are skipped singly, and the closing 18
    // ends the program without a call.
    EXPECT_EQ(calls, (std::vector<uint32_t>{0, 7, 9, 1}));
    // The output width is the glyph's own, without the work image's padding, and the advance is
    // the 10 set by the glyph source.
    EXPECT_EQ(renderer.mnOutWidth, 256u);
    EXPECT_EQ(renderer.mfOutAdvance, 10.0f);
}
