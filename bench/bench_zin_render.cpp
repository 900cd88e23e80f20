// One UI-runtime frame, ZinUpdate then ZinRender, over a builder movie of 1,000 clips (nested
// sprites, shapes, clip-depth masks, enterFrame handlers on a tenth) with a host that only counts
// its draws, against the 33 ms budget of a frame at 30 frames a second: the ratio printed is the
// budget over the frame (the frame's share of the budget is its inverse; the goal is below 0.06).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "bench/BenchRatios.h"
#include "tools/moviebuilder/MovieBuilder.h"
#include "zin/display/ZinMovieLoader.h"
#include "zin/display/ZinPlayer.h"
#include "zin/display/ZinRender.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinMemoryPool.h"
#include "zin/vm/ZinRuntime.h"

namespace {

namespace MB = MovieBuilder;

std::vector<uint8_t> gRecord, gConstants;
long gDraws = 0;

int LoadAtOnce(const char*, ZinMovieHandle* handle) {
    handle->AddRef();
    ZinMovieHandle* reference = handle;
    ZinAttachMovieData(&reference, gRecord.data(), gRecord.size(), gConstants.data(), gConstants.size(),
                       kZinNoHostContext);
    return 0;
}

// 100 sprites on the root, each with 9 children: shapes, a clip-depth mask, a nested sprite;
// every tenth sprite has an enterFrame handler.
void BuildMovie() {
    MB::Movie movie(480, 320, 33);
    movie.RootFrames().resize(2);
    const int32_t shape = movie.AddShape({0, 0, 10, 10});
    const int32_t inner = movie.AddSprite();
    movie.SpriteFrames(inner).resize(2);
    MB::Place leaf;
    leaf.flags = 2 | 4;
    leaf.character = shape;
    leaf.depth = 1;
    movie.SpriteFrames(inner)[0].Place2(leaf);
    const int32_t group = movie.AddSprite();
    movie.SpriteFrames(group).resize(2);
    for (int d = 1; d <= 9; ++d) {
        MB::Place p;
        p.flags = 2 | 4;
        p.depth = d;
        p.character = d == 9 ? inner : shape;
        p.matrix[4] = float(d);
        if (d == 1) {
            p.flags |= 0x40;
            p.clipDepth = 4;
        }
        movie.SpriteFrames(group)[0].Place2(p);
    }
    for (int d = 1; d <= 100; ++d) {
        MB::Place p;
        p.flags = 2 | 4;
        p.depth = d;
        p.character = group;
        p.matrix[4] = float(d % 10) * 40;
        p.matrix[5] = float(d / 10) * 30;
        if (d % 10 == 0) {
            p.flags |= 0x80;
            MB::ClipAction action;
            action.events = 0x2;
            action.code.Push({MB::Constant::Integer(1)}).Op(0x17).End();
            p.clipActions.push_back(action);
        }
        movie.RootFrames()[0].Place2(p);
    }
    movie.Build(&gRecord, &gConstants);
}

void BM_ZinFrame(benchmark::State& state) {
    BuildMovie();
    gDraws = 0;
    const ZinHostCallbacks saved = gZinHostCallbacks;
    gZinHostCallbacks.Malloc = &std::malloc;
    gZinHostCallbacks.Free = &std::free;
    gZinHostCallbacks.LoadMovie = &LoadAtOnce;
    gZinHostCallbacks.GetSlot = [](ZinMovieContext*, int, const void*) { return reinterpret_cast<void*>(&gDraws); };
    gZinHostCallbacks.DrawShape = [](void*, ZinRenderCommand*) { ++gDraws; };
    ZinInitMemory(1 << 22, 1 << 18, 1 << 22, 1 << 18);
    ZinInitialize(nullptr, 1);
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
    state.counters["draws/frame"] = double(gDraws) / double(state.iterations() + 5);
    ZinShutdown();
    ZinShutdownMemory();
    gZinHostCallbacks = saved;
}

void BM_FrameBudget(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(1.0 / 30);
}

}  // namespace

// Both in one unit: the ratio compares the two times as reported.
BENCHMARK(BM_ZinFrame)->Name("Frame/Zin1000Clips")->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5);
BENCHMARK(BM_FrameBudget)->Name("FrameBudget/Zin1000Clips")->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5);

int main(int argc, char** argv) { return QZBench::RunWithRatios(argc, argv, "Frame/", "FrameBudget/", "frame-budget"); }
