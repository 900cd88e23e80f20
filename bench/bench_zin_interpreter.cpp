// A 10^6-iteration script loop of register arithmetic, comparison and branch through the interpreter,
// against Python 3 running the same loop (timed inside Python); then the paired ratio.
// The script keeps its values in registers, so Python's loop runs inside a function, where they are
// locals: at module level each would be a dictionary look-up, which would flatter the script.
#include <benchmark/benchmark.h>

#include "bench/BenchRatios.h"
#include "bench/BenchZinScript.h"

namespace MB = MovieBuilder;

namespace {

constexpr int32_t kIterations = 1000000;

MB::Code LoopCode() {
    // r1 = 0; r2 = 0; while (r1 < n) { r2 = r2 + r1 * 2; r1 = r1 + 1; }
    MB::Code code;
    const int top = code.NewLabel();
    const int done = code.NewLabel();
    code.Op(0x59).Word(0x87, 1).Word(0x87, 2).Op(0x17);
    code.Bind(top).Byte(0xB9, 1).Push({MB::Constant::Integer(kIterations)}).Op(0x0F).Branch(0xB8, done);
    code.Byte(0xB9, 2).Byte(0xB9, 1).Byte(0xB5, 2).Op(0x0C).Op(0x0A).Word(0x87, 2).Op(0x17);
    code.Byte(0xB9, 1).Op(0x50).Word(0x87, 1).Op(0x17).Branch(0x99, top);
    code.Bind(done).End();
    return code;
}

// Python's loop, printing its own CPU time.
const char* const kPython =
    "python3 -c 'import time\n"
    "def run():\n"
    " t=time.process_time()\n"
    " r1=0\n r2=0\n"
    " while r1<1000000:\n  r2=r2+r1*2\n  r1=r1+1\n"
    " return time.process_time()-t\n"
    "print(run())'";

QZBench::ZinScriptLoop& Loop() {
    static QZBench::ZinScriptLoop loop(LoopCode(), false);
    return loop;
}

}  // namespace

static void BM_ZinLoop(benchmark::State& state) {
    for (auto _ : state) Loop().Run(state);
}
BENCHMARK(BM_ZinLoop)->Name("zin/register_loop")->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5);

static void BM_PythonLoop(benchmark::State& state) {
    QZBench::RunPythonLoop(state, kPython);
}
BENCHMARK(BM_PythonLoop)->Name("python/register_loop")->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5);

int main(int argc, char** argv) {
    // Each side's own times first (the figures are the paired ratios below, whose sides meet the
    // same load).
    const int status = QZBench::RunWithRatios(argc, argv, {});
    QZBench::PrintPairedRatio(Loop(), kPython, "paired/register_loop");
    return status;
}
