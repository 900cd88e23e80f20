// TLS records from a loopback server: the channel's ClientHello is answered with the input's
// bytes (in pieces the input chooses), and the channel is driven until it fails or the peer is
// done. The input may hold a whole server flight, certificates included.
#include <chrono>
#include <string>
#include <thread>

#include "net/lib/NetCode.h"
#include "net/lib/NetPlatform.h"
#include "net/lib/TlsChannel.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/fuzz/support/LoopbackPeer.h"

QZ_FUZZ_TARGET(tls) {
    QZFuzz::Input input(data, size);
    const uint8_t options = input.Byte();
    const size_t piece = input.Byte() % 48;
    const std::string answer = input.Rest();
    const bool started = NetPlatform::StartSockets(10) == 0;
    {
        QZFuzz::LoopbackPeer peer({answer}, piece, false);
        TlsChannel* channel = peer.Port() ? TlsChannel::Create() : nullptr;
        if (channel) {
            if (options & 1) TlsChannel::Control(channel, NetCode("ciph"), TlsChannel::kCipherAes128);
            if (TlsChannel::Connect(channel, true, (options & 2) ? "localhost" : "127.0.0.1", 0, peer.Port()) == 0) {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
                char buffer[512];
                while (std::chrono::steady_clock::now() < deadline) {
                    TlsChannel::Update(channel);
                    const int32_t state = TlsChannel::Status(channel, NetCode("stat"), nullptr, 0);
                    if (state > 0 && TlsChannel::Recv(channel, buffer, sizeof buffer) < 0) break;
                    if (TlsChannel::Status(channel, NetCode("fail"), nullptr, 0) != 0) break;
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
                CertIdentity identity;
                (void)TlsChannel::Status(channel, NetCode("cert"), &identity, sizeof identity);
                (void)TlsChannel::Status(channel, NetCode("trnc"), nullptr, 0);
            }
            TlsChannel::Destroy(channel);
        }
    }
    if (started) NetPlatform::StopSockets();
    return 0;
}
