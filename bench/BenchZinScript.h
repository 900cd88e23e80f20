#pragma once
// Script-loop benchmarks: a block built with the movie builder, attached once and run through the
// interpreter, and the Python loop it is compared with (timed inside Python), both by CPU time.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "bench/BenchRatios.h"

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
// time.process_time) reports; negative when it did not run. Each run is a fresh process, its
// start-up outside the figure: a process kept running and woken for each run is charged markedly
// less CPU time on a loaded machine than the same loop run alone, which would make the reference
// depend on the pairing.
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

// The script's loop and Python's, run alternately (BenchRatios.h's paired ratios), printed as
// "ratio python/zin <name> <median>" with the pairs' spread.
inline void PrintPairedRatio(ZinScriptLoop& loop, const char* command, const char* name, int pairs = 31) {
    PrintPairedRatios("python/zin", name,
                      MeasurePairedRatios(pairs, [&loop] { return loop.RunOnce(); }, [command] { return PythonSeconds(command); }));
}

}  // namespace QZBench
