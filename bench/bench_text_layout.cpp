// A mixed Latin, Arabic and Hebrew paragraph of 1,000 and 8,000 units in lines of 600 pixels: our
// layouter (levels, faces, shaping, line breaks, placement) against FriBidi's levels, HarfBuzz
// shaping each level run once and libunibreak's break opportunities fitted greedily over HarfBuzz's
// advances, both with DejaVu Sans at 16 pixels. Neither re-shapes anything at a line break.
// The steady figures are "paired/<units>": the two sides in turn, the median of the pairs' ratios
// with its spread; "ours/layout/<units>" compares each side's best time of its own run.

#include <fribidi.h>
#include <hb-ot.h>
#include <hb.h>
#include <linebreak.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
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

// Our layouter over DejaVu Sans, set up once; Run lays the paragraph out anew.
class OursLayout {
public:
    explicit OursLayout(size_t units) : mText(Paragraph(units)), mFile(new QZ::IO::FileStream(kDejaVu)) {
        mFile->AddRef();
        mFile->Open(QZ::IO::kAccessFlagRead, QZ::IO::kCDOpenExisting, QZ::IO::kShareRead, 0);
        mFace.SetAllocator(nullptr);
        mFace.SetOption(QZText::kOptionResolution, 72);
        mFace.SetOption(QZText::kOptionLoadLayoutTables, 1);
        mFace.Open(mFile, 0);
        mFace.SetSize(16.0f);
        mLayouter.GetSettings().mbUseFontServer = 0;
        mLayouter.GetSettings().mFonts.push_back(&mFace);
    }
    ~OursLayout() {
        mFace.Close();
        mFile->Release();
    }
    OursLayout(const OursLayout&) = delete;
    OursLayout& operator=(const OursLayout&) = delete;

    void Run() {
        mOut.Clear();
        mLayouter.LayoutText(mText.data(), uint32_t(mText.size()), 0, 0, 600, 10000, &mStyle, &mOut, QZText::kLayoutAll);
        benchmark::DoNotOptimize(mOut.mGlyphs.data());
    }

private:
    const std::u16string mText;
    QZ::IO::FileStream* mFile;
    QZText::OTFFont mFace;
    QZText::TextLayouter mLayouter;
    QZText::TextStyle mStyle;
    QZText::TextLayout mOut;
};

// FriBidi's levels, HarfBuzz shaping each level run and libunibreak's breaks fitted greedily.
class ReferenceLayout {
public:
    explicit ReferenceLayout(size_t units)
        : mText(Paragraph(units)), mChars(mText.begin(), mText.end()), mTypes(mChars.size()), mBrackets(mChars.size()),
          mLevels(mChars.size()), mBreaks(mChars.size()), mAdvances(mChars.size() + 1) {
        init_linebreak();
        mBlob = hb_blob_create_from_file(kDejaVu);
        mFace = hb_face_create(mBlob, 0);
        mFont = hb_font_create(mFace);
        hb_font_set_scale(mFont, 16 * 64, 16 * 64);
        mBuffer = hb_buffer_create();
    }
    ~ReferenceLayout() {
        hb_buffer_destroy(mBuffer);
        hb_font_destroy(mFont);
        hb_face_destroy(mFace);
        hb_blob_destroy(mBlob);
    }
    ReferenceLayout(const ReferenceLayout&) = delete;
    ReferenceLayout& operator=(const ReferenceLayout&) = delete;

    void Run() {
        const auto count = FriBidiStrIndex(mChars.size());
        FriBidiParType direction = FRIBIDI_PAR_LTR;
        fribidi_get_bidi_types(mChars.data(), count, mTypes.data());
        fribidi_get_bracket_types(mChars.data(), count, mTypes.data(), mBrackets.data());
        const FriBidiLevel highest =
            fribidi_get_par_embedding_levels_ex(mTypes.data(), mBrackets.data(), count, &direction, mLevels.data());
        benchmark::DoNotOptimize(highest);
        // 26.6 pixels, summed from the start.
        std::fill(mAdvances.begin(), mAdvances.end(), 0);
        for (FriBidiStrIndex start = 0; start < count;) {
            FriBidiStrIndex end = start + 1;
            while (end < count && mLevels[size_t(end)] == mLevels[size_t(start)]) ++end;
            hb_buffer_clear_contents(mBuffer);
            hb_buffer_add_utf16(mBuffer, reinterpret_cast<const uint16_t*>(mText.data()), int(mText.size()),
                                unsigned(start), int(end - start));
            hb_buffer_set_direction(mBuffer, (mLevels[size_t(start)] & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
            hb_buffer_guess_segment_properties(mBuffer);
            hb_shape(mFont, mBuffer, nullptr, 0);
            unsigned glyphs = 0;
            const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(mBuffer, &glyphs);
            const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(mBuffer, nullptr);
            for (unsigned g = 0; g < glyphs; ++g) mAdvances[infos[g].cluster + 1] += positions[g].x_advance;
            start = end;
        }
        for (size_t i = 1; i < mAdvances.size(); ++i) mAdvances[i] += mAdvances[i - 1];
        // Lines: the last break opportunity that fits, a mandatory break, or the overflowing one.
        set_linebreaks_utf16(reinterpret_cast<const utf16_t*>(mText.data()), mText.size(), "en", mBreaks.data());
        mLineStarts.clear();
        size_t lineStart = 0, fitted = 0;
        for (size_t i = 0; i < mText.size(); ++i) {
            if (mBreaks[i] != LINEBREAK_MUSTBREAK && mBreaks[i] != LINEBREAK_ALLOWBREAK) continue;
            const size_t position = i + 1;
            if (mAdvances[position] - mAdvances[lineStart] > 600 * 64 && fitted > lineStart) {
                mLineStarts.push_back(lineStart);
                lineStart = fitted;
            }
            fitted = position;
            if (mBreaks[i] == LINEBREAK_MUSTBREAK && position < mText.size()) {
                mLineStarts.push_back(lineStart);
                lineStart = fitted;
            }
        }
        mLineStarts.push_back(lineStart);
        benchmark::DoNotOptimize(mLineStarts.data());
    }

private:
    const std::u16string mText;
    const std::vector<FriBidiChar> mChars;
    std::vector<FriBidiCharType> mTypes;
    std::vector<FriBidiBracketType> mBrackets;
    std::vector<FriBidiLevel> mLevels;
    std::vector<char> mBreaks;
    std::vector<int32_t> mAdvances;
    std::vector<size_t> mLineStarts;
    hb_blob_t* mBlob;
    hb_face_t* mFace;
    hb_font_t* mFont;
    hb_buffer_t* mBuffer;
};

template <typename Layout>
void BM_Layout(benchmark::State& state) {
    Layout layout(size_t(state.range(0)));
    for (auto _ : state) layout.Run();
}

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Both sides in turn, each turn a batch of layouts of about 2 ms of the thread's CPU time (wall time
// on a busy machine counts whatever else ran meanwhile), 201 pairs a size.
void PrintLayoutPairs() {
    for (const size_t units : {size_t(1000), size_t(8000)}) {
        OursLayout ours(units);
        ReferenceLayout reference(units);
        const auto timed = [](auto& layout) {
            const double once = [&] {
                const double start = ThreadSeconds();
                for (int i = 0; i < 3; ++i) layout.Run();
                return (ThreadSeconds() - start) / 3;
            }();
            const int runs = std::max(1, int(2e-3 / std::max(once, 1e-9) + 0.5));
            return [&layout, runs] {
                const double start = ThreadSeconds();
                for (int i = 0; i < runs; ++i) layout.Run();
                return (ThreadSeconds() - start) / runs;
            };
        };
        const std::string name = "paired/" + std::to_string(units);
        QZBench::PrintPairedRatios("harfbuzz-fribidi-unibreak/ours", name.c_str(),
                                   QZBench::MeasurePairedRatios(201, timed(ours), timed(reference)));
    }
}

}  // namespace

BENCHMARK(BM_Layout<OursLayout>)->Name("ours/layout")->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Layout<ReferenceLayout>)->Name("harfbuzz/layout")->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    const int status = QZBench::RunWithRatios(argc, argv, {{"ours/", "harfbuzz/", "harfbuzz-fribidi-unibreak/ours"}});
    PrintLayoutPairs();
    return status;
}
