#pragma once
// The console output of a benchmark run followed by the ratios of paired runs: for each pairing,
// every benchmark named `ours` + X is paired with `reference` + X, and the reference's time over
// ours is printed (above 1 means ours is faster). With repetitions, each side's best time counts
// (the least disturbed by other work on the machine).

#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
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

// Paired ratios: ours and the reference run alternately (ours, reference, ours, reference, ...),
// so that the two sides of each pair meet the same load on a shared machine, and each pair gives
// the reference's time over ours (above 1 means ours is faster). Their median is steady where a
// ratio of two best times, each taken at another moment, is not.
struct PairedRatios {
    int pairs = 0;  // 0 when a side could not run
    double median = 0;
    double lowQuartile = 0, highQuartile = 0;
    double lowest = 0, highest = 0;
};

// Each side is a callable that runs its work once and returns the seconds it took (not positive:
// it could not run, which ends the measurement without figures). One pair runs first untimed, so
// that neither side pays for its first run's cold caches in the figures.
// Both sides of every pair run on the CPU the measurement starts on (a child process the reference
// starts inherits it): on a virtual machine the host may share one virtual CPU's core with other
// work for minutes while the others run free, and a process that lands there runs half as long
// again; the two sides of a pair must meet the same CPU.
class PinnedToThisCpu {
public:
    PinnedToThisCpu() {
        mPinned = sched_getaffinity(0, sizeof(mSaved), &mSaved) == 0;
        const int cpu = sched_getcpu();
        if (!mPinned || cpu < 0) {
            mPinned = false;
            return;
        }
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        mPinned = sched_setaffinity(0, sizeof(one), &one) == 0;
    }
    ~PinnedToThisCpu() {
        if (mPinned) sched_setaffinity(0, sizeof(mSaved), &mSaved);
    }
    PinnedToThisCpu(const PinnedToThisCpu&) = delete;
    PinnedToThisCpu& operator=(const PinnedToThisCpu&) = delete;

private:
    cpu_set_t mSaved;
    bool mPinned = false;
};

template <class Ours, class Reference>
PairedRatios MeasurePairedRatios(int pairs, Ours&& ours, Reference&& reference) {
    PinnedToThisCpu pinned;
    PairedRatios figures;
    if (ours() <= 0 || reference() <= 0) return figures;
    std::vector<double> ratios;
    for (int i = 0; i < pairs; ++i) {
        const double ourSeconds = ours();
        const double referenceSeconds = reference();
        if (ourSeconds <= 0 || referenceSeconds <= 0) return figures;
        ratios.push_back(referenceSeconds / ourSeconds);
    }
    if (ratios.empty()) return figures;
    std::sort(ratios.begin(), ratios.end());
    // Linear interpolation between the closest ranks.
    const auto quantile = [&ratios](double q) {
        const double at = q * double(ratios.size() - 1);
        const size_t below = size_t(at);
        const size_t above = std::min(below + 1, ratios.size() - 1);
        return ratios[below] + (ratios[above] - ratios[below]) * (at - double(below));
    };
    figures.pairs = int(ratios.size());
    figures.median = quantile(0.5);
    figures.lowQuartile = quantile(0.25);
    figures.highQuartile = quantile(0.75);
    figures.lowest = ratios.front();
    figures.highest = ratios.back();
    return figures;
}

// "ratio <label> <name> <median>" (the figure line scripts/bench gathers over rounds), then
// "spread <label> <name> quartiles <q1>..<q3> range <lowest>..<highest> pairs <n>". Nothing when
// the measurement has no pairs.
inline void PrintPairedRatios(const char* label, const char* name, const PairedRatios& figures) {
    if (figures.pairs == 0) return;
    std::printf("ratio %s %-22s %.2f\n", label, name, figures.median);
    std::printf("spread %s %-22s quartiles %.2f..%.2f range %.2f..%.2f pairs %d\n", label, name, figures.lowQuartile,
                figures.highQuartile, figures.lowest, figures.highest, figures.pairs);
    std::fflush(stdout);
}

}  // namespace QZBench
