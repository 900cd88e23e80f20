#pragma once
// The console output of a benchmark run followed by the ratios of paired runs: for each pairing,
// every benchmark named `ours` + X is paired with `reference` + X, and the reference's time over
// ours is printed (above 1 means ours is faster). With repetitions, each side's best time counts
// (the least disturbed by other work on the machine).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace QZBench {

// Printed as "ratio <label> <our benchmark's name> <reference time / our time>". With cpuTime the
// times compared are the CPU times of the benchmark's thread (for work whose wall time is bounded by
// a peer, such as a local server).
struct RatioPairing {
    std::string ours;
    std::string reference;
    std::string label;
    bool cpuTime = false;
    // For frame benchmarks paired with the 33 ms budget: also "budget 33ms <benchmark> <our time /
    // the budget's>", the share of the frame's budget the work takes.
    bool budgetFraction = false;
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, as the library's own reporter does by default.
    explicit RatioReporter(std::vector<RatioPairing> pairings)
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular), mPairings(std::move(pairings)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            Keep(mTimes, run.benchmark_name(), run.GetAdjustedRealTime());
            Keep(mCpuTimes, run.benchmark_name(), run.GetAdjustedCPUTime());
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const RatioPairing& pairing : mPairings) {
            const std::map<std::string, double>& times = pairing.cpuTime ? mCpuTimes : mTimes;
            for (const auto& [name, ours] : times) {
                if (name.rfind(pairing.ours, 0) != 0) continue;
                const auto reference = times.find(pairing.reference + name.substr(pairing.ours.size()));
                if (reference == times.end() || ours <= 0) continue;
                std::printf("ratio %s %-22s %.2f\n", pairing.label.c_str(), name.c_str(), reference->second / ours);
                if (pairing.budgetFraction) std::printf("budget 33ms %-22s %.4f\n", name.c_str(), ours / reference->second);
            }
        }
    }

private:
    static void Keep(std::map<std::string, double>& times, const std::string& name, double time) {
        const auto [known, added] = times.try_emplace(name, time);
        if (!added && time < known->second) known->second = time;
    }

    std::vector<RatioPairing> mPairings;
    std::map<std::string, double> mTimes;
    std::map<std::string, double> mCpuTimes;
};

// Runs the registered benchmarks with the ratio reporter. A second, idle thread first keeps the C
// library off its single-thread shortcuts, as in the program.
inline int RunWithRatios(int argc, char** argv, std::vector<RatioPairing> pairings) {
    std::thread idle([] {});
    idle.join();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(std::move(pairings));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

inline int RunWithRatios(int argc, char** argv, const char* ours, const char* reference, const char* label) {
    return RunWithRatios(argc, argv, {{ours, reference, label}});
}

}  // namespace QZBench
