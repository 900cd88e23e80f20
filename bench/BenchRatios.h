#pragma once
// The console output of a benchmark run followed by the ratios of paired runs: each benchmark named
// `ours` + X is paired with `reference` + X, and the reference's time over ours is printed (above 1
// means ours is faster).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace QZBench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter(std::string ours, std::string reference, std::string label)
        : mOurs(std::move(ours)), mReference(std::move(reference)), mLabel(std::move(label)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) mTimes[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [name, ours] : mTimes) {
            if (name.rfind(mOurs, 0) != 0) continue;
            const auto reference = mTimes.find(mReference + name.substr(mOurs.size()));
            if (reference == mTimes.end() || ours <= 0) continue;
            std::printf("ratio %s %-22s %.2f\n", mLabel.c_str(), name.c_str(), reference->second / ours);
        }
    }

private:
    std::string mOurs;
    std::string mReference;
    std::string mLabel;
    std::map<std::string, double> mTimes;
};

// Runs the registered benchmarks with the ratio reporter. A second, idle thread first keeps the C
// library off its single-thread shortcuts, as in the program.
inline int RunWithRatios(int argc, char** argv, const char* ours, const char* reference, const char* label) {
    std::thread idle([] {});
    idle.join();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(ours, reference, label);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace QZBench
