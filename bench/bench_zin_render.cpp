// One UI-runtime frame, ZinUpdate then ZinRender, over a builder movie of 1,000 clips (nested
// sprites, shapes, clip-depth masks, enterFrame handlers on a tenth) with a host that only counts
// its draws, against the 33 ms budget of a frame at 30 frames a second: the ratio printed is the
// budget over the frame (the frame's share of the budget is its inverse; the goal is below 0.06).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "bench/BenchRatios.h"
#include "bench/ZinBenchMovie.h"
#include "bench/ZinCountingHost.h"
#include "tools/moviebuilder/MovieBuilder.h"
#include "zin/display/ZinMovieLoader.h"
#include "zin/display/ZinPlayer.h"
#include "zin/display/ZinRender.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinMemoryPool.h"
#include "zin/vm/ZinRuntime.h"

namespace {


std::vector<uint8_t> gRecord, gConstants;

void BuildMovie() { QZBench::BuildThousandClipMovie(nullptr).Build(&gRecord, &gConstants); }

void BM_ZinFrame(benchmark::State& state) {
    BuildMovie();
    QZBench::ZinCountingHost host(gRecord, gConstants);
    ZinLoadMovie("Main", "_level0");
    for (int i = 0; i < 5; ++i) {
        ZinUpdate(33, ~0u);
        ZinRender(33, ~0u);
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ZinUpdate(33, ~0u);
        ZinRender(33, ~0u);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["draws/frame"] = double(host.Draws()) / double(state.iterations() + 5);
}

void BM_FrameBudget(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(1.0 / 30);
}

}  // namespace

// Both in one unit: the ratio compares the two times as reported.
BENCHMARK(BM_ZinFrame)->Name("Frame/Zin1000Clips")->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5);
BENCHMARK(BM_FrameBudget)->Name("FrameBudget/Zin1000Clips")->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5);

int main(int argc, char** argv) { return QZBench::RunWithRatios(argc, argv, "Frame/", "FrameBudget/", "frame-budget"); }
