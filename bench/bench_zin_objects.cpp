// A 10^6-iteration script loop of a member read, a member write and a method call on a script
// object, against Python 3 running the same loop (timed inside Python); then the paired ratio. The
// script keeps its counter and object in registers, so Python's loop runs inside a function, where
// they are locals: at module level each would be a dictionary look-up, which would flatter the
// script.
#include <benchmark/benchmark.h>

#include "bench/BenchRatios.h"
#include "bench/BenchZinScript.h"

namespace MB = MovieBuilder;

namespace {

constexpr int32_t kIterations = 1000000;

MB::Code LoopCode() {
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
    return code;
}

// Python's loop, printing its own CPU time.
const char* const kPython =
    "python3 -c 'import time\n"
    "class O:\n def f(self): pass\n"
    "def run():\n"
    " o=O()\n o.v=0\n"
    " t=time.process_time()\n"
    " r1=0\n"
    " while r1<1000000:\n  o.v=o.v+1\n  o.f()\n  r1=r1+1\n"
    " return time.process_time()-t\n"
    "print(run())'";

QZBench::ZinScriptLoop& Loop() {
    static QZBench::ZinScriptLoop loop(LoopCode(), true);
    return loop;
}

}  // namespace

static void BM_ZinObjectLoop(benchmark::State& state) {
    for (auto _ : state) Loop().Run(state);
}
BENCHMARK(BM_ZinObjectLoop)->Name("zin/object_loop")->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5);

static void BM_PythonObjectLoop(benchmark::State& state) {
    QZBench::RunPythonLoop(state, kPython);
}
BENCHMARK(BM_PythonObjectLoop)->Name("python/object_loop")->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5);

int main(int argc, char** argv) {
    // Each side's own times first (the figures are the paired ratios below, whose sides meet the
    // same load).
    const int status = QZBench::RunWithRatios(argc, argv, {});
    QZBench::PrintPairedRatio(Loop(), kPython, "paired/object_loop");
    return status;
}
