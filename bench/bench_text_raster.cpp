// The UI host's text path: RenderString of a wrapped 2,000-character text with a warm glyph cache,
// against FreeType's cache subsystem (FTC's character map and small-bitmap caches, warm) drawing the
// same glyphs into the same buffer, each character looked up by its code as ours looks it up. Both
// clear the buffer first, as the host hands over a zeroed texture.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/BenchRatios.h"
#include "text/OutlineRasterizer.h"

namespace {

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int32_t kSize = 16, kWidth = 400, kHeight = 1200;

std::u16string Text() {
    const char* const words[] = {"league", "coach", "the", "striker", "scores", "in", "extra", "time,",
                                 "and", "fans", "cheer", "loudly", "for", "their", "Team!", "Match"};
    std::u16string text;
    for (size_t i = 0; text.size() < 2000; i = (i * 7 + 3) % 16) {
        for (const char* c = words[i]; *c; ++c) text.push_back(static_cast<char16_t>(*c));
        text.push_back(u' ');
    }
    text.resize(2000);
    return text;
}

void BM_Ours(benchmark::State& state) {
    std::ifstream file(kDejaVu, std::ios::binary);
    const std::vector<char> font((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    QZText::OutlineRasterizer r;
    const void* data[] = {font.data()};
    const uint32_t sizes[] = {static_cast<uint32_t>(font.size())};
    r.OpenFaces(1, data, sizes);
    const std::u16string text = Text();
    std::vector<uint8_t> pixels(size_t{kWidth} * kHeight);
    int32_t width = 0, height = 0;
    const auto render = [&] {
        std::memset(pixels.data(), 0, pixels.size());
        return r.RenderString(0, text.c_str(), kSize, kWidth, kHeight, pixels.data(), &width, &height, nullptr, 4, 0, 0,
                              1, 0, kWidth, kHeight, 0, 0);
    };
    if (render() != 1) state.SkipWithError("the text did not fit");
    for (auto _ : state) benchmark::DoNotOptimize(render());
    r.CloseFaces();
}

FT_Error OpenFace(FTC_FaceID, FT_Library library, FT_Pointer, FT_Face* face) {
    const FT_Error error = FT_New_Face(library, kDejaVu, 0, face);
    if (error == 0) FT_Set_Char_Size(*face, 0, kSize * 64, 72, 72);
    return error;
}

void BM_FreeTypeCache(benchmark::State& state) {
    FT_Library library;
    FT_Init_FreeType(&library);
    FTC_Manager manager;
    // As much room as the rasterizer's own glyph cache (4 MiB): FreeType's default of 200,000 bytes
    // does not keep this text's glyphs warm.
    FTC_Manager_New(library, 1, 1, 4 << 20, OpenFace, nullptr, &manager);
    FTC_CMapCache cmaps;
    FTC_CMapCache_New(manager, &cmaps);
    FTC_SBitCache sbits;
    FTC_SBitCache_New(manager, &sbits);
    FTC_ImageTypeRec type{};
    type.face_id = reinterpret_cast<FTC_FaceID>(1);
    type.width = 0;
    type.height = kSize;
    type.flags = FT_LOAD_RENDER | FT_LOAD_NO_HINTING;
    const std::u16string text = Text();
    std::vector<uint8_t> pixels(size_t{kWidth} * kHeight);
    // The warm-up's lookups keep their cache nodes until the end. Nodes nobody holds may be flushed
    // at any lookup, and with this FreeType every glyph of the text was loaded and rendered again
    // at every lookup, however large the cache: the reference then timed FreeType's rendering,
    // not its cache. Held, every node stays, as every glyph stays in ours.
    std::vector<FTC_Node> held;
    const auto render = [&](bool hold) {
        std::memset(pixels.data(), 0, pixels.size());
        long pen = 4, baseline = 4 + kSize;
        for (char16_t c : text) {
            const FT_UInt glyph = FTC_CMapCache_Lookup(cmaps, type.face_id, -1, c);
            FTC_SBit sbit = nullptr;
            FTC_Node node = nullptr;
            if (FTC_SBitCache_Lookup(sbits, &type, glyph, &sbit, hold ? &node : nullptr) != 0 || !sbit) continue;
            if (node) held.push_back(node);
            if (pen + sbit->left + long(sbit->width) >= kWidth - 4) {
                pen = 4;
                baseline += kSize + 3;
            }
            for (int y = 0; y < sbit->height; ++y) {
                const long row = baseline - sbit->top + y, column = pen + sbit->left;
                if (row < 0 || row >= kHeight || column < 0) continue;
                uint8_t* target = &pixels[size_t(row) * kWidth + size_t(column)];
                for (int x = 0; x < sbit->width && column + x < kWidth; ++x) target[x] |= sbit->buffer[y * sbit->pitch + x];
            }
            pen += sbit->xadvance;
        }
    };
    render(true);  // warm, as ours is
    for (auto _ : state) {
        render(false);
        benchmark::DoNotOptimize(pixels.data());
    }
    for (FTC_Node node : held) FTC_Node_Unref(node, manager);
    FTC_Manager_Done(manager);
    FT_Done_FreeType(library);
}

}  // namespace

BENCHMARK(BM_Ours)->Name("ours/render_wrapped_2000")->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_FreeTypeCache)->Name("freetype-cache/render_wrapped_2000")->Unit(benchmark::kMicrosecond)->Repetitions(5);

int main(int argc, char** argv) {
    // CPU times: both sides are the thread's own work, which other work on the machine only delays.
    return QZBench::RunWithRatios(argc, argv, {{"ours/", "freetype-cache/", "freetype-cache/rasterizer", true}});
}
