// A 10^6-iteration script loop of register arithmetic, comparison and branch through the interpreter,
// against Python 3 running the same loop (timed inside Python, fed as manual time); then the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchRatios.h"
#include "tools/moviebuilder/MovieBuilder.h"
#include "zin/display/ZinMovie.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinRuntimeLock.h"

namespace MB = MovieBuilder;

namespace {

constexpr int32_t kIterations = 1000000;

struct Loop {
    std::vector<uint8_t> record, constants;
    ZinMovie* movie = nullptr;
    const uint8_t* block = nullptr;
    std::vector<ZinValue*> values;

    Loop() {
        gZinHostCallbacks.Malloc = [](size_t n) { return std::malloc(n); };
        gZinHostCallbacks.Free = [](void* p) { std::free(p); };
        ZinInitMemory(65536, 16384, 65536, 16384);
        ZinInitialize(nullptr, 1);
        // r1 = 0; r2 = 0; while (r1 < n) { r2 = r2 + r1 * 2; r1 = r1 + 1; }
        MB::Code code;
        const int top = code.NewLabel();
        const int done = code.NewLabel();
        code.Op(0x59).Word(0x87, 1).Word(0x87, 2).Op(0x17);
        code.Bind(top).Byte(0xB9, 1).Push({MB::Constant::Integer(kIterations)}).Op(0x0F).Branch(0xB8, done);
        code.Byte(0xB9, 2).Byte(0xB9, 1).Byte(0xB5, 2).Op(0x0C).Op(0x0A).Word(0x87, 2).Op(0x17);
        code.Byte(0xB9, 1).Op(0x50).Word(0x87, 1).Op(0x17).Branch(0x99, top);
        code.Bind(done).End();
        MB::Movie m(10, 10, 33);
        m.RootFrames().resize(1);
        m.RootFrames()[0].DoAction(code);
        m.Build(&record, &constants);
        movie = ZinMovie::Attach(record.data(), record.size(), constants.data(), constants.size(), 1, nullptr, nullptr);
        const uint32_t list = movie->Word(movie->RootOffset() + 20);
        block = record.data() + movie->Word(movie->Word(movie->Word(list + 4)) + 4);
        for (uint32_t k = 0; k < movie->ConstantCount(); ++k) values.push_back(movie->Constant(k));
    }
};

}  // namespace

static void BM_ZinLoop(benchmark::State& state) {
    static Loop loop;
    for (auto _ : state) {
        // Scripts run under the runtime lock, taken by the public entry that starts them.
        const auto start = std::chrono::steady_clock::now();
        ZinLockGuard lock;
        gZinExecContext.Execute(loop.block, nullptr, -2, nullptr, loop.record.data(), loop.values.data(),
                                uint32_t(loop.values.size()));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_ZinLoop)->Name("zin/register_loop")->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3);

static void BM_PythonLoop(benchmark::State& state) {
    static const char kCommand[] =
        "python3 -c 'import time\n"
        "t=time.perf_counter()\n"
        "r1=0\nr2=0\n"
        "while r1<1000000:\n r2=r2+r1*2\n r1=r1+1\n"
        "print(time.perf_counter()-t)'";
    for (auto _ : state) {
        FILE* pipe = popen(kCommand, "r");
        double seconds = 0;
        if (!pipe || std::fscanf(pipe, "%lf", &seconds) != 1) {
            if (pipe) pclose(pipe);
            state.SkipWithError("python3 did not run");
            return;
        }
        pclose(pipe);
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_PythonLoop)->Name("python/register_loop")->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3);

int main(int argc, char** argv) { return QZBench::RunWithRatios(argc, argv, "zin/", "python/", "python/zin"); }
