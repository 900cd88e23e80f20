// Bidirectional levels and line-break opportunities of a 10,000-unit paragraph mixing Latin, Hebrew,
// Arabic, digits and punctuation: ours against FriBidi (classes and levels) and libunibreak (breaks).

#include <fribidi.h>
#include <linebreak.h>

#include <string>
#include <vector>

#include "bench/BenchRatios.h"
#include "text/BidiLevels.h"
#include "text/TextCursor.h"

namespace {

// Builds the text on the first call and returns the same string afterwards, so all four benchmarks
// read identical input and none pays for building it inside its timed loop. The ten pieces make a
// round of 136 units, so 10,000 units hold 73 whole rounds (9,928 units) and 72 units of the next,
// cut off within "goals, 45% possession; ".
const std::u16string& Paragraph() {
    static const std::u16string text = [] {
        const std::u16string pieces[] = {
            u"The match starts at 19:30, ", u"\x05D4\x05DE\x05E9\x05D7\x05E7 \x05DE\x05EA\x05D7\x05D9\x05DC ",
            u"(2-1) ", u"\x0627\x0644\x0645\x0628\x0627\x0631\x0627\x0629 \x062A\x0628\x062F\x0623 ",
            u"\x0661\x0662\x0663 ", u"goals, 45% possession; ", u"\x05E9\x05E2\x05E8 3 ",
            u"well-known \"players\" ", u"\x0641\x0631\x064A\x0642! ", u"$1,000.50 bonus.\n"};
        std::u16string out(10000, u' ');
        for (size_t i = 0, at = 0; at < out.size(); ++i) {
            for (char16_t unit : pieces[i % 10]) {
                // The bound is tested for each unit because the last piece does not fit whole;
                // without it the copy would run past the end of out.
                if (at < out.size()) out[at++] = unit;
            }
        }
        return out;
    }();
    return text;
}

void BM_OurLevels(benchmark::State& state) {
    const std::u16string& text = Paragraph();
    // One record per unit, allocated outside the loop so that only the level resolution is timed.
    std::vector<QZText::CharRecord> records(text.size());
    for (auto _ : state) {
        QZText::ResolveBidiLevels(0, text.data(), records.data(), uint32_t(text.size()));
        benchmark::DoNotOptimize(records.data());
    }
}

void BM_FriBidiLevels(benchmark::State& state) {
    const std::u16string& text = Paragraph();
    // FriBidi takes 32-bit characters. Widening unit by unit is right only while the pieces hold
    // no surrogate pairs; it also keeps one level per UTF-16 unit.
    const std::vector<FriBidiChar> chars(text.begin(), text.end());
    std::vector<FriBidiCharType> types(chars.size());
    std::vector<FriBidiBracketType> brackets(chars.size());
    std::vector<FriBidiLevel> levels(chars.size());
    for (auto _ : state) {
        // Set again in each iteration because the levels call writes the resolved direction back
        // into it.
        FriBidiParType direction = FRIBIDI_PAR_LTR;
        fribidi_get_bidi_types(chars.data(), FriBidiStrIndex(chars.size()), types.data());
        // Needs the types filled in by the call before it, and the levels call below needs both
        // arrays.
        fribidi_get_bracket_types(chars.data(), FriBidiStrIndex(chars.size()), types.data(), brackets.data());
        const FriBidiLevel highest = fribidi_get_par_embedding_levels_ex(
            types.data(), brackets.data(), FriBidiStrIndex(chars.size()), &direction, levels.data());
        benchmark::DoNotOptimize(highest);
        benchmark::DoNotOptimize(levels.data());
    }
}

void BM_OurBreaks(benchmark::State& state) {
    const std::u16string& text = Paragraph();
    const QZText::TextSegment segment{text.data(), uint32_t(text.size())};
    std::vector<char> breaks(text.size());
    QZText::LineBreakCursor cursor;
    for (auto _ : state) {
        // The loop below runs the cursor to its end, so without a new Init the later iterations
        // would have nothing to do. The segments are passed as a begin and end pair, here a single
        // one.
        cursor.Init(&segment, &segment + 1, 0, uint32_t(text.size()));
        while (!cursor.AtEnd()) breaks[cursor.Next(14) - 1] = char(cursor.mnLastBreakKind);
        benchmark::DoNotOptimize(breaks.data());
    }
}

void BM_UnibreakBreaks(benchmark::State& state) {
    const std::u16string& text = Paragraph();
    std::vector<char> breaks(text.size());
    // Prepares the library's tables once, before the first use and outside the timed loop.
    init_linebreak();
    for (auto _ : state) {
        set_linebreaks_utf16(reinterpret_cast<const utf16_t*>(text.data()), text.size(), "en", breaks.data());
        benchmark::DoNotOptimize(breaks.data());
    }
}

}  // namespace

BENCHMARK(BM_OurLevels)->Name("ours/levels");
BENCHMARK(BM_FriBidiLevels)->Name("fribidi/levels");
BENCHMARK(BM_OurBreaks)->Name("ours/breaks");
BENCHMARK(BM_UnibreakBreaks)->Name("unibreak/breaks");

int main(int argc, char** argv) {
    // Each ratio is the library's time over ours, so above 1 means ours is faster: 150 us against
    // 100 us gives 1.5.
    return QZBench::RunWithRatios(argc, argv, {{"ours/levels", "fribidi/levels", "fribidi/ours"},
                                               {"ours/breaks", "unibreak/breaks", "libunibreak/ours"}});
}
