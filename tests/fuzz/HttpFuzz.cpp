// HTTP answers from a loopback peer: through the HTTP client (one and two requests on a kept
// connection, the answer cut into pieces the input chooses) and through the request pool with
// two transactions, pipelined or not. Redirects are followed, but only to the peer itself.
#include <chrono>
#include <string>
#include <vector>

#include "net/lib/HttpRequestPool.h"
#include "net/lib/NetCode.h"
#include "net/lib/NetConn.h"
#include "net/lib/ProtoHttp.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/fuzz/support/LoopbackPeer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads until the body is complete or the request failed, for at most `ms`.
void Drain(ProtoHttp* client, int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    char buffer[512];
    while (Clock::now() < deadline) {
        const int32_t n = ProtoHttp::Recv(client, buffer, 1, sizeof buffer);
        // A result of -6 is met by asking the client for a size under "iovr", handing that size
        // back through "ires" and reading again. A size of zero or less, one above 1 MiB, or a
        // refused "ires" leaves the function at once, so the peer's answer cannot drive the buffer
        // up without limit; the status queries below are then skipped.
        if (n == -6) {
            const int32_t need = ProtoHttp::Status(client, NetCode("iovr"), nullptr, 0);
            if (need <= 0 || need > (1 << 20) || ProtoHttp::Control(client, NetCode("ires"), need, 0, nullptr) != 0) return;
            continue;
        }
        // Of the negative results that get here, only -3 keeps the loop going: like 0 it sleeps
        // 200 microseconds and polls again. A positive count reads on without a pause, and the
        // bytes are dropped.
        if (n < 0 && n != -3) break;
        if (n <= 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // These queries also run after a failed request or a passed deadline, so they meet half-read
    // answers too.
    char text[1024];
    ProtoHttp::Status(client, NetCode("htxt"), text, sizeof text);
    ProtoHttp::Status(client, NetCode("info"), text, sizeof text);
    (void)ProtoHttp::Status(client, NetCode("code"), nullptr, 0);
    (void)ProtoHttp::Status(client, NetCode("body"), nullptr, 0);
    (void)ProtoHttp::Status(client, NetCode("date"), nullptr, 0);
}

}  // namespace

QZ_FUZZ_TARGET(http) {
    QZFuzz::Input input(data, size);
    // Bit 0 goes to "keep", bit 1 picks POST over GET, bit 2 is the flag of the first GET and bit
    // 3 goes to "pipe". For example 0x0A posts first and later turns "pipe" on.
    const uint8_t options = input.Byte();
    const size_t piece = input.Byte() % 64;
    const int count = 1 + input.Byte() % 3;
    std::vector<std::string> answers;
    // Each answer but the last takes its length from four input bytes, high byte first: 00 00 10
    // 05 is 4101, which leaves 5 bytes after the modulo. Take() shortens a length that runs past
    // the input, so later answers may be empty.
    for (int i = 0; i + 1 < count; ++i) answers.push_back(input.Take(input.Word() % 4096));
    answers.push_back(input.Rest());
    // A redirect to the peer's own port comes back to the peer: it gets the same answers again.
    std::vector<std::string> served = answers;
    served.insert(served.end(), answers.begin(), answers.end());

    NetConn::Startup("");
    {
        QZFuzz::LoopbackPeer peer(served, piece);
        if (peer.Port() == 0) return 0;
        const std::string base = "http://127.0.0.1:" + std::to_string(peer.Port());
        ProtoHttp* client = ProtoHttp::Create(4096);
        if (client) {
            ProtoHttp::Control(client, NetCode("time"), 300, 0, nullptr);
            ProtoHttp::Control(client, NetCode("keep"), options & 1, 0, nullptr);
            ProtoHttp::Control(client, NetCode("rmax"), 2, 0, nullptr);
            if (options & 2) {
                ProtoHttp::Post(client, (base + "/p").c_str(), "body", 4, false);
            } else {
                ProtoHttp::Get(client, (base + "/a").c_str(), (options & 4) != 0);
            }
            Drain(client, 400);
            // The second request reuses the client whatever became of the first. A count of 3 adds
            // an answer, not a third request.
            if (count > 1) {
                ProtoHttp::Get(client, (base + "/b").c_str(), false);
                Drain(client, 400);
            }
            ProtoHttp::Destroy(client);
        }
    }
    {
        // A new peer serves the same answers from the start, whatever the client consumed above.
        QZFuzz::LoopbackPeer peer(served, piece);
        HttpRequestPool* pool = peer.Port() ? HttpRequestPool::Create(4096, 2) : nullptr;
        if (pool) {
            const std::string base = "http://127.0.0.1:" + std::to_string(peer.Port());
            HttpRequestPool::Control(pool, 0, NetCode("pipe"), (options & 8) ? 1 : 0, 0, nullptr);
            HttpRequestPool::Control(pool, 0, NetCode("time"), 300, 0, nullptr);
            int32_t handles[2];
            for (int i = 0; i < 2; ++i) {
                handles[i] = HttpRequestPool::AllocHandle(pool);
                HttpRequestPool::Get(pool, handles[i], (base + (i ? "/d" : "/c")).c_str(), false);
            }
            // Both transactions share this one deadline.
            const auto deadline = Clock::now() + std::chrono::milliseconds(600);
            bool done[2] = {false, false};
            char buffer[512];
            while (Clock::now() < deadline && !(done[0] && done[1])) {
                NetConn::RunIdleCallbacks();
                HttpRequestPool::Update(pool);
                for (int i = 0; i < 2; ++i) {
                    if (done[i]) continue;
                    const int32_t n = HttpRequestPool::Recv(pool, handles[i], buffer, 1, sizeof buffer);
                    // Unlike Drain(), this loop grows no buffer, so -6 ends the transaction like
                    // any other error except -3.
                    if (n < 0 && n != -3) done[i] = true;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            // Handles still unfinished at the deadline are freed too, before their pool goes.
            for (const int32_t handle : handles) HttpRequestPool::Free(pool, handle);
            HttpRequestPool::Destroy(pool);
        }
    }
    NetConn::Shutdown();
    return 0;
}
