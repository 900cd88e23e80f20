// A 10^6-iteration script loop of a member read, a member write and a method call on a script
// object, against Python 3 running the same loop (timed inside Python, fed as manual time); then
// the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/BenchRatios.h"
#include "tools/moviebuilder/MovieBuilder.h"
#include "zin/display/ZinMovie.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/display/ZinInstance.h"
#include "zin/vm/ZinRuntimeLock.h"
#include "zin/vm/ZinVariables.h"

namespace MB = MovieBuilder;

namespace {

constexpr int32_t kIterations = 1000000;

struct Loop {
    std::vector<uint8_t> record, constants;
    ZinMovie* movie = nullptr;
    const uint8_t* block = nullptr;
    std::vector<ZinValue*> values;
    ZinValue* root = nullptr;  // the block runs on _level0, where "object" finds its class

    Loop() {
        gZinHostCallbacks.Malloc = [](size_t n) { return std::malloc(n); };
        gZinHostCallbacks.Free = [](void* p) { std::free(p); };
        ZinInitMemory(65536, 16384, 65536, 16384);
        ZinInitialize(nullptr, 1);
        // r1 = 0; r2 = {}; r2.v = 0; r2.f = function () {};
        // while (r1 < n) { r2.v = r2.v + 1; r2.f(); r1 = r1 + 1; }
        const MB::Constant v = MB::Constant::String("v"), f = MB::Constant::String("f");
        MB::Code code;
        const int top = code.NewLabel();
        const int done = code.NewLabel();
        code.Op(0x59).Word(0x87, 1).Op(0x17);
        code.Push({MB::Constant::Integer(0)}).Op(0x43).Word(0x87, 2).Op(0x17);
        code.Byte(0xB9, 2).Push({v, MB::Constant::Integer(0)}).Op(0x4F);
        code.Byte(0xB9, 2).Push({f}).DefineFunction2("", 0, {}, [](MB::Code&) {}).Op(0x4F);
        code.Bind(top).Byte(0xB9, 1).Push({MB::Constant::Integer(kIterations)}).Op(0x0F).Branch(0xB8, done);
        code.Byte(0xB9, 2).Push({v}).Byte(0xB9, 2).Push({v}).Op(0x4E).Op(0x50).Op(0x4F);
        code.Push({MB::Constant::Integer(0)}).Byte(0xB9, 2).Push({f}).Op(0x52).Op(0x17);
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
        ZinLockGuard lock;
        root = ZinGetLevel(0);
    }
};

}  // namespace

static void BM_ZinObjectLoop(benchmark::State& state) {
    static Loop loop;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ZinLockGuard lock;
        gZinExecContext.Execute(loop.block, loop.root, -2, nullptr, loop.record.data(), loop.values.data(),
                                uint32_t(loop.values.size()));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_ZinObjectLoop)->Name("zin/object_loop")->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3);

static void BM_PythonObjectLoop(benchmark::State& state) {
    static const char kCommand[] =
        "python3 -c 'import time\n"
        "class O:\n def f(self): pass\n"
        "o=O()\no.v=0\n"
        "t=time.perf_counter()\n"
        "r1=0\n"
        "while r1<1000000:\n o.v=o.v+1\n o.f()\n r1=r1+1\n"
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
BENCHMARK(BM_PythonObjectLoop)->Name("python/object_loop")->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3);

int main(int argc, char** argv) { return QZBench::RunWithRatios(argc, argv, "zin/", "python/", "python/zin"); }
