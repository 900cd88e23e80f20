// Number parsing: ScanDouble against glibc's strtod, StrtoI64Core against strtoll and strtoull, and
// the "%d" scan of a settings value against sscanf; then the ratios.
#include "core/runtime/Scanf.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Texts of the kinds the program reads: short decimals, settings numbers, long renderings and
// exponents.
const std::vector<std::string>& Doubles() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t;
        char buffer[64];
        for (int i = 0; i < 256; ++i) {
            const double v = (i * 2654435761u % 100000) / 7.0 - 5000.0;
            switch (i % 4) {
            case 0: std::snprintf(buffer, sizeof buffer, "%.2f", v); break;
            case 1: std::snprintf(buffer, sizeof buffer, "%.6g", v); break;
            case 2: std::snprintf(buffer, sizeof buffer, "%.17g", v); break;
            default: std::snprintf(buffer, sizeof buffer, "%.3e", v * 1e-30); break;
            }
            t.emplace_back(buffer);
        }
        return t;
    }();
    return texts;
}

const std::vector<std::string>& Integers() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t;
        for (int i = 0; i < 256; ++i) {
            const long long v = static_cast<long long>(i * 2654435761u) * (i % 3 ? 1 : 1000003) - 1000;
            t.push_back(std::to_string(i % 5 ? v % 100000 : v));
        }
        return t;
    }();
    return texts;
}

void BM_ScanDouble(benchmark::State& state) {
    const auto& texts = Doubles();
    size_t i = 0;
    const size_t k = state.range(0);
    for (auto _ : state) {
        QZ::StdC::StringReader reader(texts[(i++ * 4 + k) & 255].c_str());
        benchmark::DoNotOptimize(QZ::StdC::ScanDouble(&QZ::StdC::StringReader::Read, &reader, INT32_MAX));
    }
}
BENCHMARK(BM_ScanDouble)->Name("ours/double")->DenseRange(0,3);

void BM_Strtod(benchmark::State& state) {
    const auto& texts = Doubles();
    size_t i = 0;
    const size_t k = state.range(0);
    for (auto _ : state) benchmark::DoNotOptimize(std::strtod(texts[(i++ * 4 + k) & 255].c_str(), nullptr));
}
BENCHMARK(BM_Strtod)->Name("glibc/double")->DenseRange(0,3);

void BM_StrtoI64(benchmark::State& state) {
    const auto& texts = Integers();
    size_t i = 0;
    for (auto _ : state) {
        const char* end;
        benchmark::DoNotOptimize(QZ::StdC::StrtoI64Core(texts[i++ & 255].c_str(), &end, 10, false));
    }
}
BENCHMARK(BM_StrtoI64)->Name("ours/int64");

void BM_Strtoll(benchmark::State& state) {
    const auto& texts = Integers();
    size_t i = 0;
    for (auto _ : state) {
        char* end;
        benchmark::DoNotOptimize(std::strtoll(texts[i++ & 255].c_str(), &end, 10));
    }
}
BENCHMARK(BM_Strtoll)->Name("glibc/int64");

void BM_StrtoU64Hex(benchmark::State& state) {
    const char* texts[] = {"0x7fffffffffff", "ff00ff", "0XDEADBEEF", "1"};
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(QZ::StdC::StrtoU64(texts[i++ & 3], nullptr, 16));
}
BENCHMARK(BM_StrtoU64Hex)->Name("ours/uint64hex");

void BM_StrtoullHex(benchmark::State& state) {
    const char* texts[] = {"0x7fffffffffff", "ff00ff", "0XDEADBEEF", "1"};
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(std::strtoull(texts[i++ & 3], nullptr, 16));
}
BENCHMARK(BM_StrtoullHex)->Name("glibc/uint64hex");

void BM_ScanInteger(benchmark::State& state) {
    const auto& texts = Integers();
    size_t i = 0;
    for (auto _ : state) {
        QZ::StdC::StringReader reader(texts[i++ & 255].c_str());
        benchmark::DoNotOptimize(QZ::StdC::ScanInteger(&QZ::StdC::StringReader::Read, &reader, 10, INT32_MAX));
    }
}
BENCHMARK(BM_ScanInteger)->Name("ours/scaninteger");

// The reference for reading through a source is strtoll as well.
BENCHMARK(BM_Strtoll)->Name("glibc/scaninteger");

void BM_SscanfD(benchmark::State& state) {
    const auto& texts = Integers();
    size_t i = 0;
    int v;
    for (auto _ : state) benchmark::DoNotOptimize(QZ::StdC::Sscanf(texts[i++ & 255].c_str(), "%d", &v));
}
BENCHMARK(BM_SscanfD)->Name("ours/sscanf_d");

void BM_GlibcSscanfD(benchmark::State& state) {
    const auto& texts = Integers();
    size_t i = 0;
    int v;
    for (auto _ : state) benchmark::DoNotOptimize(std::sscanf(texts[i++ & 255].c_str(), "%d", &v));
}
BENCHMARK(BM_GlibcSscanfD)->Name("glibc/sscanf_d");

// Prints the runs as usual, then each glibc time over ours (above 1 means ours is faster).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) mTimes[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [name, ours] : mTimes) {
            if (name.rfind("ours/", 0) != 0) continue;
            const auto glibc = mTimes.find("glibc/" + name.substr(5));
            if (glibc == mTimes.end() || ours <= 0) continue;
            std::printf("ratio glibc/ours %-16s %.2f\n", name.substr(5).c_str(), glibc->second / ours);
        }
    }

private:
    std::map<std::string, double> mTimes;
};

}  // namespace

// A second, idle thread keeps the C library off its single-thread shortcuts, as in the program.
int main(int argc, char** argv) {
    std::thread idle([] {});
    idle.join();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
