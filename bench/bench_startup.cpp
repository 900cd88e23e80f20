// The program's start-up on its real road, in one process: RunProgram over the demo bundle (its
// movie, fonts, settings and the social and store resources) with fresh Documents and Caches
// folders and no servers, headless (Mesa's surfaceless EGL, software rendering), from its
// arguments to the movie's first trace. Timed by the process's CPU time, which counts every thread
// the start-up runs (Mesa's among them). Each run is a process of its own (forked before anything
// is started), with empty Documents and Caches folders, as a first launch is.
// The start-up's phase hook splits each run's time among its phases, each phase counting its own
// time without the phases nested in it ("other": outside every phase, the delegate's start and
// the first frames). The program's own share is the whole less the phases inside the platform's
// libraries ("egl": Mesa's driver, display and contexts; "openal": the audio device and context).
// "ratio" is the goal of 0.2 s of CPU over the own share (and over the whole start-up); the phase
// lines give each phase's median and range over the runs.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "app/ProgramMain.h"
#include "bench/BenchRatios.h"
#include "platform/shell/StartupPhases.h"

namespace {

double ProcessSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The phases the program marks, then the time outside them.
constexpr const char* kPhases[] = {"bundle-settings", "program-objects", "gl-context",   "egl",
                                   "fonts",           "movie",           "session-network", "session-audio",
                                   "openal",          "social-start",    "first-frames",  "other"};
constexpr size_t kPhaseCount = std::size(kPhases);
constexpr size_t kOther = kPhaseCount - 1;
// Inside the platform's libraries.
bool IsPlatformPhase(size_t phase) {
    return std::strcmp(kPhases[phase], "egl") == 0 || std::strcmp(kPhases[phase], "openal") == 0;
}

struct Startup {
    double total = -1;  // negative when the program failed
    double phases[kPhaseCount] = {};
    double Own() const {
        double own = total;
        for (size_t i = 0; i < kPhaseCount; ++i)
            if (IsPlatformPhase(i)) own -= phases[i];
        return own;
    }
};

// The child's accounting: each moment of CPU time goes to the innermost open phase.
struct PhaseClock {
    std::mutex lock;
    std::vector<size_t> open;
    double last = 0;
    Startup* startup = nullptr;

    void Charge(double now) {
        startup->phases[open.empty() ? kOther : open.back()] += now - last;
        last = now;
    }
};
PhaseClock gClock;

size_t PhaseIndex(const char* name) {
    for (size_t i = 0; i < kOther; ++i)
        if (std::strcmp(kPhases[i], name) == 0) return i;
    return kOther;
}

void OnPhase(const char* name, bool begin) {
    const double now = ProcessSeconds();
    std::lock_guard<std::mutex> guard(gClock.lock);
    gClock.Charge(now);
    const size_t phase = PhaseIndex(name);
    if (begin) {
        gClock.open.push_back(phase);
    } else {
        // Phases of two threads may end out of order: the last one of that name closes.
        const auto found = std::find(gClock.open.rbegin(), gClock.open.rend(), phase);
        if (found != gClock.open.rend()) gClock.open.erase(std::next(found).base());
    }
}

// One start-up in a child process.
Startup StartOnce() {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    const pid_t child = fork();
    if (child < 0) return {};
    if (child == 0) {
        close(pipeEnds[0]);
        char folder[] = "/tmp/startup-bench-XXXXXX";
        Startup startup;
        if (mkdtemp(folder)) {
            const std::string root = folder;
            ::mkdir((root + "/Documents").c_str(), 0700);
            ::mkdir((root + "/Caches").c_str(), 0700);
            std::vector<std::string> arguments = {"zorbmq",  "--bundle", QZ_DEMO_DIR, "--documents", root + "/Documents",
                                                  "--caches", root + "/Caches", "--frames", "3"};
            std::vector<char*> argv;
            for (std::string& argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            double firstTrace = 0;
            gClock.startup = &startup;
            const double start = ProcessSeconds();
            gClock.last = start;
            QZ::Platform::Startup::SetPhaseHook(&OnPhase);
            const int status = ZORBMQ::RunProgram(int(arguments.size()), argv.data(), [&](const std::string&) {
                if (firstTrace != 0) return;
                QZ::Platform::Startup::SetPhaseHook(nullptr);
                firstTrace = ProcessSeconds();
                std::lock_guard<std::mutex> guard(gClock.lock);
                gClock.Charge(firstTrace);
            });
            if (status == 0 && firstTrace > 0) startup.total = firstTrace - start;
            std::system(("rm -rf " + root).c_str());
        }
        const bool written = write(pipeEnds[1], &startup, sizeof startup) == ssize_t(sizeof startup);
        _exit(written ? 0 : 1);
    }
    close(pipeEnds[1]);
    Startup startup;
    if (read(pipeEnds[0], &startup, sizeof startup) != ssize_t(sizeof startup)) startup.total = -1;
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return startup;
}

std::vector<Startup> gRuns;

void BM_StartupToFirstTrace(benchmark::State& state) {
    for (auto _ : state) {
        const Startup startup = StartOnce();
        if (startup.total < 0) {
            state.SkipWithError("the program failed or its movie traced nothing");
            return;
        }
        gRuns.push_back(startup);
        state.SetIterationTime(startup.total);
    }
}

// The own share of the runs above, one per repetition, in their order.
void BM_OwnShare(benchmark::State& state) {
    static size_t next = 0;
    for (auto _ : state) {
        if (next >= gRuns.size()) {
            state.SkipWithError("no start-up was measured");
            return;
        }
        state.SetIterationTime(gRuns[next++].Own());
    }
}

// "phase <name> <median> ms [<least> .. <most>]" for every phase, the own share and the whole.
void PrintPhases() {
    if (gRuns.empty()) return;
    const auto print = [](const char* name, auto value) {
        std::vector<double> times;
        for (const Startup& run : gRuns) times.push_back(value(run) * 1e3);
        std::sort(times.begin(), times.end());
        std::printf("phase %-16s %8.1f ms [%.1f .. %.1f]\n", name, times[times.size() / 2], times.front(), times.back());
    };
    for (size_t i = 0; i < kPhaseCount; ++i) {
        const std::string name = IsPlatformPhase(i) ? std::string(kPhases[i]) + "*" : kPhases[i];
        print(name.c_str(), [i](const Startup& run) { return run.phases[i]; });
    }
    print("own-share", [](const Startup& run) { return run.Own(); });
    print("whole", [](const Startup& run) { return run.total; });
    std::printf("(* inside the platform's libraries, not in the own share)\n");
}

void BM_Goal(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(0.2);
}

}  // namespace

BENCHMARK(BM_StartupToFirstTrace)->Name("Startup/DemoToFirstTrace")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_OwnShare)->Name("Startup/OwnShare")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_Goal)->Name("Goal/DemoToFirstTrace")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5);

BENCHMARK(BM_Goal)->Name("Goal/OwnShare")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5);

int main(int argc, char** argv) {
    const int status = QZBench::RunWithRatios(argc, argv, {{"Startup/", "Goal/", "goal-0.2s/startup"}});
    PrintPhases();
    return status;
}
