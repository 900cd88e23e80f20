/*
 * Drives ProtoUdp against a plain loopback socket, once with all work done on the calling thread
 * and once with a receive thread running. Each exchange starts with the module sending, because
 * the peer learns where to answer only from the source of a datagram it has received. Answers then
 * reach the test in two steps: Update moves waiting datagrams into the module's ring, and Recv
 * takes them out one at a time.
 */
#include "net/lib/ProtoUdp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// A plain UDP socket of the test on a free loopback port: the module's peer.
class Peer {
public:
    Peer() {
        mFd = socket(AF_INET, SOCK_DGRAM, 0);
        // Port 0 lets the kernel pick a free port, so getsockname must run after bind to learn
        // which one the module should send to.
        sockaddr_in address = Loopback(0);
        bind(mFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof mAddress;
        getsockname(mFd, reinterpret_cast<sockaddr*>(&mAddress), &length);
        // With this limit a lost datagram makes Receive return an empty string after five seconds
        // instead of hanging the test.
        timeval timeout{5, 0};
        setsockopt(mFd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~Peer() { close(mFd); }

    static sockaddr_in Loopback(uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    const sockaddr* Address() const { return reinterpret_cast<const sockaddr*>(&mAddress); }

    // Waits for the module's datagram and keeps its source as the address to answer.
    std::string Receive() {
        char buffer[256];
        socklen_t length = sizeof mModule;
        const ssize_t n = recvfrom(mFd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&mModule), &length);
        mModule.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // bound to any address
        return n < 0 ? std::string() : std::string(buffer, size_t(n));
    }

    // Needs an earlier Receive, which fills in mModule; until then the destination is all zeros.
    void Answer(const std::string& data) {
        sendto(mFd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&mModule), sizeof mModule);
    }

    uint16_t Port() const { return ntohs(mAddress.sin_port); }

private:
    int mFd = -1;
    sockaddr_in mAddress{};
    sockaddr_in mModule{};
};

// Declared first in a test, so it is destroyed last and the socket layer outlives the peer and the
// module's socket.
class ProtoUdpLayer {
public:
    explicit ProtoUdpLayer(int32_t priority) { EXPECT_EQ(NetPlatform::StartSockets(priority), 0); }
    ~ProtoUdpLayer() { EXPECT_EQ(NetPlatform::StopSockets(), 0); }
};

struct Packet {
    int32_t mLength = 0;
    std::string mData;
    sockaddr_in mFrom{};
};

// The size passed in may be smaller than the local buffer but must not exceed its 64 bytes. Data
// stays empty both for 0 (nothing waiting) and for -1 (refused), so tests tell these apart by
// mLength.
Packet Take(ProtoUdp* udp, int32_t size = 64) {
    Packet packet;
    char buffer[64] = {};
    packet.mLength = ProtoUdp::Recv(udp, buffer, size, reinterpret_cast<sockaddr*>(&packet.mFrom));
    if (packet.mLength > 0) packet.mData.assign(buffer, size_t(packet.mLength));
    return packet;
}

// Single-threaded, so every datagram the peer sent is waiting on the descriptor when Update runs.
TEST(ProtoUdp, RingHoldsOnePacketFewerThanItsSlots) {
    ProtoUdpLayer layer(-1);
    Peer peer;
    // Packets of up to 16 bytes in 4 slots, of which three can be filled at once.
    ProtoUdp* udp = ProtoUdp::Create(16, 4);
    ASSERT_NE(udp, nullptr);
    char buffer[16];
    EXPECT_EQ(ProtoUdp::Recv(udp, buffer, sizeof buffer, nullptr), -1);  // no socket yet
    EXPECT_EQ(ProtoUdp::SendTo(udp, "x", 1, peer.Address()), -1);
    ASSERT_EQ(ProtoUdp::Bind(udp, 0), 0);
    ASSERT_EQ(ProtoUdp::SendTo(udp, "hello", 5, peer.Address()), 5);
    ASSERT_EQ(peer.Receive(), "hello");

    for (const char* data : {"one", "two-long-packet", "three", "four"}) peer.Answer(data);
    ProtoUdp::Update(udp);
    // A packet longer than the caller's buffer stays first.
    EXPECT_EQ(Take(udp).mData, "one");
    // The packet has 15 characters: it fits a 16-byte slot but not the 8 bytes offered here.
    EXPECT_EQ(Take(udp, 8).mLength, -1);
    Packet second = Take(udp);
    EXPECT_EQ(second.mData, "two-long-packet");
    EXPECT_EQ(ntohs(second.mFrom.sin_port), peer.Port());
    EXPECT_EQ(Take(udp).mData, "three");
    EXPECT_EQ(Take(udp).mLength, 0);  // the fourth waited in the socket layer
    // The three packets taken above freed their slots, so this call has room for the fourth.
    ProtoUdp::Update(udp);
    EXPECT_EQ(Take(udp).mData, "four");
    EXPECT_EQ(Take(udp).mLength, 0);

    // A datagram longer than the packet size is cut to it.
    peer.Answer(std::string(40, 'z'));
    ProtoUdp::Update(udp);
    EXPECT_EQ(Take(udp).mData, std::string(16, 'z'));

    ProtoUdp::Close(udp);
    EXPECT_EQ(ProtoUdp::Recv(udp, buffer, sizeof buffer, nullptr), -1);
    ProtoUdp::Destroy(udp);
}

// With the receive thread filling the socket's buffer, packets arrive in order with their tick.
TEST(ProtoUdp, ThreadedRoundTrip) {
    ProtoUdpLayer layer(10);
    Peer peer;
    ProtoUdp* udp = ProtoUdp::Create(1024, 4);
    ASSERT_NE(udp, nullptr);
    ASSERT_EQ(ProtoUdp::Bind(udp, 0), 0);
    ASSERT_EQ(ProtoUdp::SendTo(udp, "ping", 4, peer.Address()), 4);
    ASSERT_EQ(peer.Receive(), "ping");
    // Read before the peer sends, so no arrival tick can be earlier.
    const uint32_t before = NetPlatform::GetTickMs();
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (char c = 'a'; c <= 'f'; ++c) peer.Answer(std::string(1, c));
    // Only a received packet advances the count; if one is lost, the deadline ends the loop and
    // the comparison of the collected text fails.
    for (int i = 0; i < 6 && std::chrono::steady_clock::now() < deadline;) {
        ProtoUdp::Update(udp);
        Packet packet = Take(udp);
        if (packet.mLength > 0) {
            got += packet.mData;
            const auto* bytes = reinterpret_cast<const uint8_t*>(&packet.mFrom);
            // The tick travels big-endian in the padding of sockaddr_in, after family, port and
            // address: bytes 00 00 01 02 give 258.
            const uint32_t tick = uint32_t(bytes[8]) << 24 | uint32_t(bytes[9]) << 16 | uint32_t(bytes[10]) << 8 | bytes[11];
            // Unsigned subtraction survives a wrap of the counter: from 0xfffffff0 to 0x10 is 32
            // ms. A tick earlier than the start would become a huge value and fail.
            EXPECT_LE(tick - before, 5000u);
            ++i;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    EXPECT_EQ(got, "abcdef");
    ProtoUdp::Destroy(udp);
}

TEST(ProtoUdp, RefusesImpossibleRings) {
    EXPECT_EQ(ProtoUdp::Create(0, 4), nullptr);
    EXPECT_EQ(ProtoUdp::Create(16, 0), nullptr);
    EXPECT_EQ(ProtoUdp::Create(ProtoUdp::kMaxPacketSize + 1, 4), nullptr);
}

}  // namespace
