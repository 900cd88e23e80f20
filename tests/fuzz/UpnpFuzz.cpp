// UPnP answers: the search is answered with an SSDP datagram built around the input's headers,
// and the gateway's HTTP answers (description, then one per SOAP action) come from the input
// through a loopback peer, while the mapper runs its whole mapping macro. Datagrams never leave
// the process: every send is taken by the platform's send callback.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net/lib/NetCode.h"
#include "net/lib/NetConn.h"
#include "net/lib/NetPlatform.h"
#include "net/lib/UpnpPortMapper.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/fuzz/support/LoopbackPeer.h"

namespace {

// Plays both the network and the gateway for a port mapper. TakeEverySend swallows each datagram
// and, on seeing the search, pushes back the answer held in Search, whose LOCATION names the
// loopback peer's port; the mapper's HTTP requests then go to that peer, which serves the input's
// answers. The peer must therefore exist before the answer is built, and Search must outlive the
// callback's registration.
struct Search {
    std::string mAnswer;
};

int32_t TakeEverySend(NetSocket* socket, int32_t, const void*, int32_t length, const sockaddr* destination,
                      void* user) {
    const auto* to = reinterpret_cast<const sockaddr_in*>(destination);
    if (to && to->sin_addr.s_addr == inet_addr("239.255.255.250") && to->sin_port == htons(1900)) {
        auto* search = static_cast<Search*>(user);
        sockaddr_in gateway{};
        gateway.sin_family = AF_INET;
        gateway.sin_port = htons(1900);
        gateway.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        NetPlatform::SocketControl(socket, NetCode("push"), int32_t(search->mAnswer.size()),
                                   search->mAnswer.data(), &gateway);
    }
    // Reports the full length as sent, and a positive result even for an empty datagram.
    return length > 0 ? length : 1;  // nothing goes out
}

}  // namespace

QZ_FUZZ_TARGET(upnp) {
    QZFuzz::Input input(data, size);
    const uint8_t macro = input.Byte();
    const std::string headers = input.Take(input.Byte());
    std::vector<std::string> answers;
    const int count = 1 + input.Byte() % 4;
    // All answers but the last take at most 8191 bytes each, and the last takes the rest: a count
    // byte of 6 gives 3 answers, two cut here.
    for (int i = 0; i + 1 < count; ++i) answers.push_back(input.Take(input.Word() % 8192));
    answers.push_back(input.Rest());

    if (NetConn::Startup("") != 0) return 0;
    {
        QZFuzz::LoopbackPeer peer(answers, 0);
        Search search;
        search.mAnswer = "HTTP/1.1 200 OK\r\nLOCATION: http://127.0.0.1:" + std::to_string(peer.Port()) +
                         "/rootDesc.xml\r\nST: urn:schemas-upnp-org:device:WANConnectionDevice:1\r\n" + headers + "\r\n";
        // Installed before the mapper is created, so that none of its sends can go out first.
        NetPlatform::SocketControl(nullptr, NetCode("sdcb"), 0, reinterpret_cast<void*>(&TakeEverySend), &search);
        UpnpPortMapper* mapper = UpnpPortMapper::Create();
        if (mapper && peer.Port()) {
            UpnpPortMapper::Control(mapper, NetCode("macr"), macro & 1 ? NetCode("test") : NetCode("upnp"), 0, nullptr);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
            while (std::chrono::steady_clock::now() < deadline &&
                   UpnpPortMapper::Status(mapper, NetCode("done"), nullptr, 0) != 1) {
                // The loop makes no update call on the mapper itself; idle callbacks are the only
                // pump here.
                NetConn::RunIdleCallbacks();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            char text[256];
            UpnpPortMapper::Status(mapper, NetCode("dnam"), text, sizeof text);
            UpnpPortMapper::Status(mapper, NetCode("durn"), text, sizeof text);
            (void)UpnpPortMapper::Status(mapper, NetCode("extn"), nullptr, 0);
            (void)UpnpPortMapper::Status(mapper, NetCode("stat"), nullptr, 0);
            UpnpPortMapper::Control(mapper, NetCode("abrt"), 0, 0, nullptr);
        }
        // Outside the block above because a mapper can exist even when the peer got no port.
        if (mapper) UpnpPortMapper::Destroy(mapper);
        // Cleared after Destroy, so a send made during teardown is still caught, and before
        // search, which the callback points to, leaves scope.
        NetPlatform::SocketControl(nullptr, NetCode("sdcb"), 0, nullptr, nullptr);
    }
    NetConn::Shutdown();
    return 0;
}
