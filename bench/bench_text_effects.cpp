// Glyph effects: glow and drop-shadow glyphs at 16, 32 and 64 pixels against FreeType's plain render
// of the same glyph, and the effect blur at radius 1 against radius 8 (the summed-area table keeps
// them close).

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <vector>

#include "bench/BenchRatios.h"
#include "core/io/FileStream.h"
#include "text/EffectRenderer.h"
#include "text/OTFFont.h"

namespace {

// Both the effect glyphs and FreeType's plain ones come from this one font file, so the two sides
// draw the same outline of "A". The blur benchmark needs no font: it feeds a made-up image
// straight to the effect renderer.
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Face {
    // An effects value of 0 leaves the face plain. A resolution of 72 makes a point equal a pixel,
    // so SetSize(16) matches FreeType's 16-pixel size in BM_FreeTypePlain.
    Face(float pixels, int32_t effects) {
        face.SetAllocator(nullptr);
        file = new QZ::IO::FileStream(kDejaVu);
        file->AddRef();
        file->Open(QZ::IO::kAccessFlagRead, QZ::IO::kCDOpenExisting, QZ::IO::kShareRead, 0);
        face.SetOption(QZText::kOptionResolution, 72);
        face.Open(file, 0);
        face.SetSize(pixels);
        face.SetSmooth(1);
        if (effects) face.SetEffect(effects, 2.0f, 2.0f, -1, 0xFF000000u, -1);
        face.CharsToGlyphs(u"A", 1, &glyph, false, 2, false);
    }
    ~Face() {
        // The face is closed while its stream is still held; the Release then gives back the
        // reference taken in the constructor.
        face.Close();
        file->Release();
    }
    QZText::OTFFont face;
    QZ::IO::FileStream* file;
    uint16_t glyph = 0;
};

void BM_Effect(benchmark::State& state, int32_t effects) {
    Face f(static_cast<float>(state.range(0)), effects);
    for (auto _ : state) {
        QZText::GlyphImage* image = nullptr;
        f.face.RenderGlyph(&image, f.glyph, 0, 0);
        // The image is read before ReleaseGlyphImage, which ends its use in this iteration.
        benchmark::DoNotOptimize(image->mpData);
        f.face.ReleaseGlyphImage();
    }
}

void BM_FreeTypePlain(benchmark::State& state) {
    FT_Library library;
    FT_Init_FreeType(&library);
    FT_Face face;
    FT_New_Face(library, kDejaVu, 0, &face);
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(state.range(0)));
    const FT_UInt glyph = FT_Get_Char_Index(face, 'A');
    for (auto _ : state) {
        // The glyph is loaded again each time because rendering turns the slot's outline into a
        // bitmap in place; a second render without a load would have no work left.
        FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT);
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
        benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

// A program that draws the glyph once and blurs it at the given radius.
class Glyphs : public QZText::EffectGlyphSource {
public:
    Glyphs() : bits(64 * 64) {
        // A fixed pattern that wraps at 256: i = 7 gives 259, stored as 3.
        for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<uint8_t>(i * 37);
    }
    // Hands out a pointer into bits without a copy, so this object must outlive the renderer's use
    // of it.
    bool RenderKitGlyph(uint16_t, bool, QZText::KitGlyph* out) override {
        *out = {bits.data(), 64, 64, 64, 0, 64 * 64, 64.0f, false};
        return true;
    }
    bool IsFixedPitch() const override { return false; }
    std::vector<uint8_t> bits;
};

void BM_Blur(benchmark::State& state, float radius) {
    Glyphs glyphs;
    QZText::EffectRenderer renderer;
    renderer.Init();
    float strength = 1.0f;
    uint32_t words[6] = {13, 16, 0, 0, 1, 0};
    // The radius and strength travel as raw float bits inside the integer words, hence memcpy
    // instead of a conversion: 1.0f becomes 0x3F800000, not 1.
    std::memcpy(&words[2], &radius, 4);
    std::memcpy(&words[3], &strength, 4);
    renderer.SetProgram(words, 5);
    // The shared buffer is locked once around the whole loop, so locking is not timed; the Unlock
    // must follow the last Run.
    QZText::EffectRenderBuffer::Get().Lock(&glyphs, nullptr);
    for (auto _ : state) renderer.Run(&glyphs, 0);
    QZText::EffectRenderBuffer::Get().Unlock();
}

}  // namespace

BENCHMARK_CAPTURE(BM_Effect, glow, 1)->Name("ours/glow")->Arg(16)->Arg(32)->Arg(64);
BENCHMARK_CAPTURE(BM_Effect, shadow, 2)->Name("ours/shadow")->Arg(16)->Arg(32)->Arg(64);
// The same function is registered under two names because pairs are matched by what follows the
// prefix: "ours/glow/16" with "freetype/glow/16".
BENCHMARK(BM_FreeTypePlain)->Name("freetype/glow")->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(BM_FreeTypePlain)->Name("freetype/shadow")->Arg(16)->Arg(32)->Arg(64);
BENCHMARK_CAPTURE(BM_Blur, radius1, 1.0f)->Name("radius1/blur");
BENCHMARK_CAPTURE(BM_Blur, radius8, 8.0f)->Name("radius8/blur");

int main(int argc, char** argv) {
    return QZBench::RunWithRatios(argc, argv,
                                  {{"ours/", "freetype/", "freetype-plain/effect"}, {"radius1/", "radius8/", "radius8/radius1"}});
}
