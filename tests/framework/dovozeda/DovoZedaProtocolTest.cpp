// The DovoZeda transport against plain loopback sockets: a peer that stops reading, a peer that
// is not there, and addresses that are no addresses.

#include "framework/dovozeda/DovoZedaProtocol.h"
#include "tests/framework/dovozeda/ToolServerPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <thread>
#include <vector>

namespace {

bool WaitConnected(DovoZedaProtocol& transport) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!transport.IsConnected()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

TEST(DovoZedaProtocol, SendToAPeerThatStopsReadingGivesUp) {
    QZTest::LoopbackListener listener;
    ASSERT_NE(listener.Port(), 0);
    DovoZedaProtocol transport("127.0.0.1", listener.Port());
    ASSERT_TRUE(WaitConnected(transport));
    EXPECT_EQ(transport.Receive(), 0);

    // Far more than the socket buffers hold: the send waits a bounded time, then drops the link.
    std::vector<uint8_t> data(64u << 20, 0x55);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(transport.Send(data.data(), static_cast<uint32_t>(data.size())));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(transport.IsConnected());
    EXPECT_FALSE(transport.Send("x", 1));
    EXPECT_EQ(transport.Receive(), -1);
    // The peer is still listening: the link comes back.
    transport.Connect();
    EXPECT_TRUE(WaitConnected(transport));
}

TEST(DovoZedaProtocol, AbsentServerAndBadAddresses) {
    int freePort = 0;
    {
        QZTest::LoopbackListener gone;
        freePort = gone.Port();
    }
    DovoZedaProtocol absent("127.0.0.1", freePort);
    // A refused attempt reads as a link that is down, and each later connect is a fresh attempt.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int32_t received = 0;
    while ((received = absent.Receive()) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(received, -1);
    EXPECT_FALSE(absent.IsConnected());
    EXPECT_FALSE(absent.Send("x", 1));

    DovoZedaProtocol empty(nullptr, freePort);
    EXPECT_TRUE(empty.HasServerAddress());
    EXPECT_EQ(empty.GetServerAddress(), htonl(INADDR_LOOPBACK));
    DovoZedaProtocol any("0.0.0.0", freePort);
    EXPECT_EQ(any.GetServerAddress(), htonl(INADDR_LOOPBACK));
    DovoZedaProtocol other("127.0.0.2", freePort);
    EXPECT_EQ(other.GetServerAddress(), htonl(0x7F000002));

    testing::internal::CaptureStdout();
    DovoZedaProtocol name("tools.example", 9876);
    DovoZedaProtocol broadcast("255.255.255.255", 9876);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "'tools.example' is not a DovoZeda server address\n"
              "'255.255.255.255' is not a DovoZeda server address\n");
    EXPECT_FALSE(name.HasServerAddress());
    EXPECT_FALSE(name.Connect());
    EXPECT_EQ(name.Receive(), -1);
}
