#pragma once
// Script-loop benchmarks: a block built with the movie builder, attached once and run through the
// interpreter, and the Python loop it is compared with (timed inside Python, fed as manual time),
// both by CPU time.

#include <benchmark/benchmark.h>

#include <algorithm>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/moviebuilder/MovieBuilder.h"
#include "zin/display/ZinInstance.h"
#include "zin/display/ZinMovie.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinRuntimeLock.h"
#include "zin/vm/ZinVariables.h"

namespace QZBench {

struct ZinScriptLoop {
    std::vector<uint8_t> record, constants;
    ZinMovie* movie = nullptr;
    const uint8_t* block = nullptr;
    std::vector<ZinValue*> values;
    ZinValue* target = nullptr;

    // A runtime over malloc with the code as a root frame block; with onLevel0 the block runs on
    // _level0, where class names such as "object" resolve.
    ZinScriptLoop(const MovieBuilder::Code& code, bool onLevel0) {
        gZinHostCallbacks.Malloc = [](size_t n) { return std::malloc(n); };
        gZinHostCallbacks.Free = [](void* p) { std::free(p); };
        ZinInitMemory(65536, 16384, 65536, 16384);
        ZinInitialize(nullptr, 1);
        MovieBuilder::Movie m(10, 10, 33);
        m.RootFrames().resize(1);
        m.RootFrames()[0].DoAction(code);
        m.Build(&record, &constants);
        movie = ZinMovie::Attach(record.data(), record.size(), constants.data(), constants.size(), 1, nullptr, nullptr);
        const uint32_t list = movie->Word(movie->RootOffset() + 20);
        block = record.data() + movie->Word(movie->Word(movie->Word(list + 4)) + 4);
        for (uint32_t k = 0; k < movie->ConstantCount(); ++k) values.push_back(movie->Constant(k));
        if (onLevel0) {
            ZinLockGuard lock;
            target = ZinGetLevel(0);
        }
    }

    // One timed run of the block under the runtime lock, as the public entry that starts scripts
    // takes it. Timed by the thread's CPU time, as Python's loop is by its process time: on a busy
    // machine wall time counts whatever else ran meanwhile, on either side.
    void Run(benchmark::State& state) { state.SetIterationTime(RunOnce()); }
    double RunOnce() {
        const double start = ThreadSeconds();
        ZinLockGuard lock;
        gZinExecContext.Execute(block, target, -2, nullptr, record.data(), values.data(), uint32_t(values.size()));
        return ThreadSeconds() - start;
    }

    static double ThreadSeconds() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    }
};

// The CPU seconds the command (a Python program printing its own loop's CPU time in seconds, from
// time.process_time) reports; negative when it did not run.
inline double PythonSeconds(const char* command) {
    FILE* pipe = popen(command, "r");
    double seconds = -1;
    if (!pipe) return -1;
    if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
    pclose(pipe);
    return seconds;
}

// Runs the command once per iteration.
inline void RunPythonLoop(benchmark::State& state, const char* command) {
    for (auto _ : state) {
        const double seconds = PythonSeconds(command);
        if (seconds < 0) {
            state.SkipWithError("python3 did not run");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

// Both loops in turn, `rounds` times, each round the script's loop right before Python's, so that
// the two meet the same load on a shared machine: printed as "ratio python/zin <name> <value>", the
// median of the rounds' ratios (Python's time over the script's), with their range. The separate
// runs above time each side at other moments.
inline void PrintPairedRatio(ZinScriptLoop& loop, const char* command, const char* name, int rounds = 5) {
    std::vector<double> ratios;
    for (int i = 0; i < rounds; ++i) {
        const double ours = loop.RunOnce();
        const double python = PythonSeconds(command);
        if (python < 0 || ours <= 0) return;
        ratios.push_back(python / ours);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("ratio python/zin %-22s %.2f\n", name, ratios[ratios.size() / 2]);
    std::printf("range python/zin %-22s %.2f-%.2f\n", name, ratios.front(), ratios.back());
}

}  // namespace QZBench
