// Requests per second through the HTTP request pool (four kept-alive connections, without
// pipelining as the game uses it, and with it) against libcurl's multi interface with the same four
// connections (libcurl no longer pipelines), both fetching batches of files from one nginx on
// loopback. Since nginx's share of each request bounds the wall-time ratio, the CPU time of the
// client's thread per batch is compared as well. Each side's best repetition counts.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>
#include <vector>

#include "bench/BenchRatios.h"
#include "net/lib/HttpRequestPool.h"
#include "net/lib/NetCode.h"
#include "net/lib/NetConn.h"
#include "net/lib/NetPlatform.h"
#include "tests/net/lib/NginxServer.h"

namespace {

constexpr int kBatch = 32;  // requests per iteration
constexpr int kConnections = 4;

NetTest::NginxServer* gNginx = nullptr;

std::string Url(int64_t size) {
    return "http://127.0.0.1:" + std::to_string(gNginx->Port()) + "/f" + std::to_string(size);
}

void Pool(benchmark::State& state) {
    // Single-threaded, so that a pass that finds nothing to read can wait in the socket layer's own
    // poll as libcurl waits in curl_multi_poll (spinning would bill the wait as CPU time).
    NetConn::Startup("-singlethreaded");
    HttpRequestPool* pool = HttpRequestPool::Create(65536, kConnections);
    HttpRequestPool::Control(pool, 0, NetCode("pipe"), int32_t(state.range(1)), 0, nullptr);
    const std::string url = Url(state.range(0));
    std::vector<char> buffer(16384);
    int64_t bytes = 0;
    for (auto _ : state) {
        std::vector<int32_t> handles;
        for (int i = 0; i < kBatch; ++i) {
            handles.push_back(HttpRequestPool::AllocHandle(pool));
            HttpRequestPool::Get(pool, handles.back(), url.c_str(), false);
        }
        for (int open = kBatch; open > 0;) {
            HttpRequestPool::Update(pool);
            bool moved = false;
            for (int32_t& handle : handles) {
                if (handle == 0) continue;
                int32_t n;
                while ((n = HttpRequestPool::Recv(pool, handle, buffer.data(), 1, int32_t(buffer.size()))) > 0) {
                    bytes += n;
                    moved = true;
                }
                if (n < 0 && n != -3) {
                    moved = true;
                    if (n != -1) state.SkipWithError("request failed");
                    HttpRequestPool::Free(pool, handle);
                    handle = 0;
                    --open;
                }
            }
            if (!moved && open > 0) NetPlatform::SocketControl(nullptr, NetCode("poll"), 1, nullptr, nullptr);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetBytesProcessed(bytes);
    HttpRequestPool::Destroy(pool);
    NetConn::Shutdown();
}

size_t Discard(char*, size_t size, size_t count, void* bytes) {
    *static_cast<int64_t*>(bytes) += int64_t(size * count);
    return size * count;
}

void Curl(benchmark::State& state) {
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, long(kConnections));
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, long(kConnections));
    const std::string url = Url(state.range(0));
    std::vector<CURL*> easy(kBatch);
    int64_t bytes = 0;
    for (CURL*& e : easy) {
        e = curl_easy_init();
        curl_easy_setopt(e, CURLOPT_URL, url.c_str());
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Discard);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &bytes);
    }
    for (auto _ : state) {
        for (CURL* e : easy) curl_multi_add_handle(multi, e);
        int running = kBatch;
        while (running > 0) {
            curl_multi_perform(multi, &running);
            if (running > 0) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->data.result != CURLE_OK) state.SkipWithError("request failed");
        }
        for (CURL* e : easy) curl_multi_remove_handle(multi, e);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetBytesProcessed(bytes);
    for (CURL* e : easy) curl_easy_cleanup(e);
    curl_multi_cleanup(multi);
}

// The second argument asks the pool to pipeline; libcurl runs the same way for both. Five runs of
// each, so that libcurl's best run is the one compared, as the pool's is.
BENCHMARK(Pool)->ArgsProduct({{1024, 65536}, {0, 1}})->ArgNames({"size", "pipe"})->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(Curl)->ArgsProduct({{1024, 65536}, {0, 1}})->ArgNames({"size", "pipe"})->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    NetTest::NginxServer nginx;
    for (const int64_t size : {int64_t(1024), int64_t(65536)}) {
        std::ofstream(nginx.Root() + "/f" + std::to_string(size)) << std::string(size_t(size), 'x');
    }
    if (!nginx.Start()) {
        std::fprintf(stderr, "bench_http: nginx did not start\n");
        return 1;
    }
    gNginx = &nginx;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const int result = QZBench::RunWithRatios(
        argc, argv, {{"Pool", "Curl", "requests/s"}, {"Pool", "Curl", "cpu/request", true}});
    curl_global_cleanup();
    return result;
}
