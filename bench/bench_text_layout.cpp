// A mixed Latin, Arabic and Hebrew paragraph of 1,000 and 8,000 units in lines of 600 pixels: our
// layouter (levels, faces, shaping, line breaks, placement) against FriBidi's levels, HarfBuzz
// shaping each level run once and libunibreak's break opportunities fitted greedily over HarfBuzz's
// advances, both with DejaVu Sans at 16 pixels. Neither re-shapes anything at a line break.

#include <fribidi.h>
#include <hb-ot.h>
#include <hb.h>
#include <linebreak.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/BenchRatios.h"
#include "core/io/FileStream.h"
#include "text/OTFFont.h"
#include "text/TextLayouter.h"

namespace {

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::u16string Paragraph(size_t units) {
    const std::u16string words[] = {u"The ", u"match ", u"\x0627\x0644\x0645\x0628\x0627\x0631\x0627\x0629 ",
                                    u"starts ", u"\x05D4\x05DE\x05E9\x05D7\x05E7 ", u"at ", u"19:30, ",
                                    u"\x0641\x0631\x064A\x0642 ", u"\x05E9\x05E2\x05E8 ", u"goals. "};
    std::u16string out(units, u' ');
    for (size_t i = 0, at = 0; at < units; ++i) {
        for (char16_t unit : words[i % 10]) {
            if (at < units) out[at++] = unit;
        }
    }
    return out;
}

void BM_Ours(benchmark::State& state) {
    const std::u16string text = Paragraph(size_t(state.range(0)));
    QZ::IO::FileStream* file = new QZ::IO::FileStream(kDejaVu);
    file->AddRef();
    file->Open(QZ::IO::kAccessFlagRead, QZ::IO::kCDOpenExisting, QZ::IO::kShareRead, 0);
    QZText::OTFFont face;
    face.SetAllocator(nullptr);
    face.SetOption(QZText::kOptionResolution, 72);
    face.SetOption(QZText::kOptionLoadLayoutTables, 1);
    face.Open(file, 0);
    face.SetSize(16.0f);
    QZText::TextLayouter layouter;
    layouter.GetSettings().mbUseFontServer = 0;
    layouter.GetSettings().mFonts.push_back(&face);
    QZText::TextStyle style;
    QZText::TextLayout out;
    for (auto _ : state) {
        out.Clear();
        layouter.LayoutText(text.data(), uint32_t(text.size()), 0, 0, 600, 10000, &style, &out, QZText::kLayoutAll);
        benchmark::DoNotOptimize(out.mGlyphs.data());
    }
    face.Close();
    file->Release();
}

void BM_HarfBuzz(benchmark::State& state) {
    const std::u16string text = Paragraph(size_t(state.range(0)));
    const std::vector<FriBidiChar> chars(text.begin(), text.end());
    const auto count = FriBidiStrIndex(chars.size());
    std::vector<FriBidiCharType> types(chars.size());
    std::vector<FriBidiBracketType> brackets(chars.size());
    std::vector<FriBidiLevel> levels(chars.size());
    std::vector<char> breaks(chars.size());
    std::vector<int32_t> advances(chars.size() + 1);  // 26.6 pixels, summed from the start
    std::vector<size_t> lineStarts;
    init_linebreak();
    hb_blob_t* blob = hb_blob_create_from_file(kDejaVu);
    hb_face_t* hbFace = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(hbFace);
    hb_font_set_scale(font, 16 * 64, 16 * 64);
    hb_buffer_t* buffer = hb_buffer_create();
    for (auto _ : state) {
        FriBidiParType direction = FRIBIDI_PAR_LTR;
        fribidi_get_bidi_types(chars.data(), count, types.data());
        fribidi_get_bracket_types(chars.data(), count, types.data(), brackets.data());
        const FriBidiLevel highest =
            fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), count, &direction, levels.data());
        benchmark::DoNotOptimize(highest);
        std::fill(advances.begin(), advances.end(), 0);
        for (FriBidiStrIndex start = 0; start < count;) {
            FriBidiStrIndex end = start + 1;
            while (end < count && levels[size_t(end)] == levels[size_t(start)]) ++end;
            hb_buffer_clear_contents(buffer);
            hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()), int(text.size()),
                                unsigned(start), int(end - start));
            hb_buffer_set_direction(buffer, (levels[size_t(start)] & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
            hb_buffer_guess_segment_properties(buffer);
            hb_shape(font, buffer, nullptr, 0);
            unsigned glyphs = 0;
            const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &glyphs);
            const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
            for (unsigned g = 0; g < glyphs; ++g) advances[infos[g].cluster + 1] += positions[g].x_advance;
            start = end;
        }
        for (size_t i = 1; i < advances.size(); ++i) advances[i] += advances[i - 1];
        // Lines: the last break opportunity that fits, a mandatory break, or the overflowing one.
        set_linebreaks_utf16(reinterpret_cast<const utf16_t*>(text.data()), text.size(), "en", breaks.data());
        lineStarts.clear();
        size_t lineStart = 0, fitted = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (breaks[i] != LINEBREAK_MUSTBREAK && breaks[i] != LINEBREAK_ALLOWBREAK) continue;
            const size_t position = i + 1;
            if (advances[position] - advances[lineStart] > 600 * 64 && fitted > lineStart) {
                lineStarts.push_back(lineStart);
                lineStart = fitted;
            }
            fitted = position;
            if (breaks[i] == LINEBREAK_MUSTBREAK && position < text.size()) {
                lineStarts.push_back(lineStart);
                lineStart = fitted;
            }
        }
        lineStarts.push_back(lineStart);
        benchmark::DoNotOptimize(lineStarts.data());
    }
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    hb_face_destroy(hbFace);
    hb_blob_destroy(blob);
}

}  // namespace

BENCHMARK(BM_Ours)->Name("ours/layout")->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HarfBuzz)->Name("harfbuzz/layout")->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return QZBench::RunWithRatios(argc, argv, {{"ours/", "harfbuzz/", "harfbuzz-fribidi-unibreak/ours"}});
}
