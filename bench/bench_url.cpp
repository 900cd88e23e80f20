// 100 small answers over keep-alive from nginx: the Foundation stand-in's URL loader, one load
// after another on its run loop, against the curl command line fetching the same 100 URLs in one
// run (one process, one connection).

#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchRatios.h"
#include "platform/foundation/url/UrlConnection.h"
#include "tests/net/lib/NginxServer.h"

namespace {

using namespace QZ::Platform::Foundation;

constexpr int kAnswers = 100;
// Url() reads this without a null check, so main sets it before it hands over to the benchmarks.
// It points at main's local server object, which outlives them.
NetTest::NginxServer* gNginx = nullptr;

// The remainder keeps requests within the ten files main writes: request 37 asks for /a7, and each
// file is asked for ten times per 100 answers.
std::string Url(int i) { return "http://127.0.0.1:" + std::to_string(gNginx->Port()) + "/a" + std::to_string(i % 10); }

struct Counter final : UrlConnectionDelegate {
    size_t mBytes = 0;
    bool mbDone = false;
    bool mbFailed = false;
    void didReceiveData(UrlConnection&, const uint8_t*, size_t size) override { mBytes += size; }
    void didFinishLoading(UrlConnection&) override { mbDone = true; }
    // A failure also sets mbDone, because the wait in Loader watches only that flag; mbFailed then
    // tells the two endings apart.
    void didFailWithError(UrlConnection&, const UrlError&) override { mbDone = mbFailed = true; }
};

void Loader(benchmark::State& state) {
    QZ::Platform::RunLoop loop;
    UrlLoader loader(loop, "");
    for (auto _ : state) {
        size_t bytes = 0;
        for (int i = 0; i < kAnswers; ++i) {
            // Declared before the connection, so it is destroyed after it, and the delegate
            // pointer given to Start stays valid for the connection's whole life.
            Counter counter;
            auto connection = loader.Start({Url(i), "GET", {}, std::nullopt, 20}, &counter);
            if (!connection || !loop.RunUntil([&] { return counter.mbDone; }, 20) || counter.mbFailed) {
                state.SkipWithError("load failed");
                return;
            }
            bytes += counter.mBytes;
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * kAnswers);
}

extern "C" char** environ;

void CurlCommand(benchmark::State& state) {
    std::vector<std::string> args = {"curl", "-s", "-o", "/dev/null"};
    // curl pairs each -o with one URL. The list starts with one pair, so 99 more make 100; a URL
    // without its own would print its body to standard output.
    for (int i = 1; i < kAnswers; ++i) args.insert(args.end(), {"-o", "/dev/null"});
    for (int i = 0; i < kAnswers; ++i) args.push_back(Url(i));
    // These pointers lead into the strings of args, which must not change from here on.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid = 0;
        int status = 0;
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
            !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("curl failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kAnswers);
}

// Wall-clock time, since curl works in a child process whose CPU time is not this thread's.
BENCHMARK(Loader)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CurlCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    NetTest::NginxServer nginx;
    for (int i = 0; i < 10; ++i) std::ofstream(nginx.Root() + "/a" + std::to_string(i)) << "{\"answer\":" << i << "}";
    if (!nginx.Start()) {
        std::fprintf(stderr, "bench_url: nginx did not start\n");
        return 1;
    }
    gNginx = &nginx;
    return QZBench::RunWithRatios(argc, argv, "Loader", "CurlCommand", "curl-cli");
}
