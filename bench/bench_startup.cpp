// The program's start-up on its real road, in one process: RunProgram over the demo bundle (its
// movie, fonts, settings and the social and store resources) with fresh Documents and Caches
// folders and no servers, headless (Mesa's surfaceless EGL, software rendering), from its
// arguments to the movie's first trace. Timed by the process's CPU time, which counts every thread
// the start-up runs (Mesa's among them). Each run is a process of its own (forked before anything
// is started), with empty Documents and Caches folders, as a first launch is. "ratio" is the goal of 0.2 s of CPU over the start-up's time; its time is printed as
// the benchmark's.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "app/ProgramMain.h"
#include "bench/BenchRatios.h"

namespace {

double ProcessSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The CPU seconds of one start-up in a child process; a negative value when it failed.
double StartOnce() {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1;
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        close(pipeEnds[0]);
        char folder[] = "/tmp/startup-bench-XXXXXX";
        double seconds = -1;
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
            const double start = ProcessSeconds();
            const int status = ZORBMQ::RunProgram(int(arguments.size()), argv.data(), [&](const std::string&) {
                if (firstTrace == 0) firstTrace = ProcessSeconds();
            });
            if (status == 0 && firstTrace > 0) seconds = firstTrace - start;
            std::system(("rm -rf " + root).c_str());
        }
        const bool written = write(pipeEnds[1], &seconds, sizeof seconds) == ssize_t(sizeof seconds);
        _exit(written ? 0 : 1);
    }
    close(pipeEnds[1]);
    double seconds = -1;
    if (read(pipeEnds[0], &seconds, sizeof seconds) != ssize_t(sizeof seconds)) seconds = -1;
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return seconds;
}

void BM_StartupToFirstTrace(benchmark::State& state) {
    for (auto _ : state) {
        const double seconds = StartOnce();
        if (seconds < 0) {
            state.SkipWithError("the program failed or its movie traced nothing");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_Goal(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(0.2);
}

}  // namespace

BENCHMARK(BM_StartupToFirstTrace)->Name("Startup/DemoToFirstTrace")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_Goal)->Name("Goal/DemoToFirstTrace")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5);

int main(int argc, char** argv) {
    return QZBench::RunWithRatios(argc, argv, {{"Startup/", "Goal/", "goal-0.2s/startup"}});
}
