/*
 * Exercises the socket layer on loopback, in threaded and single-threaded mode, together with its
 * lookups, address text, error codes, idle list and critical sections. The socket tests hold a
 * Layer, which starts the layer and stops it at the end of the scope. That state belongs to the
 * process, so a second start is refused until the first is stopped. In threaded mode the results
 * come from the layer's own threads, and the tests poll for them with NetPlatformWaitFor. Plain
 * system sockets serve as peers where a test must control the far end.
 */
#include "net/lib/NetPlatform.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "tests/net/lib/NginxServer.h"

using namespace NetPlatform;

namespace {

// Starts the socket layer for one test.
class Layer {
public:
    // A negative priority selects single-threaded mode. Declare the Layer first in a test: locals
    // are destroyed in reverse order, so it then stops after everything that uses it.
    explicit Layer(int32_t priority) { EXPECT_EQ(StartSockets(priority), 0); }
    ~Layer() { EXPECT_EQ(StopSockets(), 0); }
};

// Polls until `done` holds, for at most five seconds.
template <typename Pred>
bool NetPlatformWaitFor(Pred done) {
    // The steady clock is not affected by changes of the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The condition is tested before the deadline, so one that already holds succeeds without
    // sleeping.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Threads of the layer alive now, by the name it gives them ("net-idle", "net-recv", "net-lookup").
int LayerThreads(const char* name) {
    int count = 0;
    // Linux lists one directory per thread here, and its "comm" file holds the thread's name.
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            // A thread can end between the listing and this open. The name then stays empty and
            // matches nothing, so it is simply not counted.
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string threadName;
            std::getline(comm, threadName);
            count += threadName == name;
        }
        closedir(dir);
    }
    return count;
}

// Zero when no thread of the layer is left, lookups included.
int LayerThreads() { return LayerThreads("net-idle") + LayerThreads("net-recv") + LayerThreads("net-lookup"); }

// Takes the port in host order. Port 0 lets the system choose a free one when the address is
// bound.
sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

const sockaddr* Raw(const sockaddr_in& address) { return reinterpret_cast<const sockaddr*>(&address); }

// A datagram socket of the layer bound to a free loopback port; returns the port.
uint16_t BindLoopback(NetSocket* socket) {
    // Binding to port 0 avoids clashes with other programs; the port actually chosen is then read
    // back through "bind".
    const sockaddr_in any = Loopback(0);
    EXPECT_EQ(Bind(socket, Raw(any), sizeof any), 0);
    sockaddr_in bound{};
    EXPECT_EQ(SocketInfo(socket, NetCode("bind"), 0, &bound, sizeof bound), 0);
    return ntohs(bound.sin_port);
}

// The layer stores the receive time in the padding of the source address, most significant byte
// first. Family, port and address take the first eight bytes, so the tick is in bytes 8 to 11; 00
// 00 03 E8 reads as 1000.
uint32_t TickIn(const sockaddr_in& from) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&from);
    return uint32_t(bytes[8]) << 24 | uint32_t(bytes[9]) << 16 | uint32_t(bytes[10]) << 8 | bytes[11];
}

// A plain listening socket of the test: the peer of the layer's stream sockets.
class Listener {
public:
    // Uses the system calls directly, so a fault in the layer cannot hide on both sides of a
    // connection. Once listen has been called, the kernel completes incoming connections by
    // itself, and a client can become connected before Accept is called.
    Listener() {
        mFd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = Loopback(0);
        bind(mFd, Raw(address), sizeof address);
        listen(mFd, 4);
        socklen_t length = sizeof address;
        getsockname(mFd, reinterpret_cast<sockaddr*>(&address), &length);
        mPort = ntohs(address.sin_port);
    }
    ~Listener() { close(mFd); }
    // Blocks until a connection is there, so the tests call it after the client reports being
    // connected. The caller closes the descriptor.
    int Accept() { return accept(mFd, nullptr, nullptr); }
    uint16_t Port() const { return mPort; }

private:
    int mFd = -1;
    uint16_t mPort = 0;
};

}  // namespace

TEST(NetPlatformLayer, StartsAndStopsTwiceInBothModes) {
    // Threads of an earlier test may still be on their way out and would spoil the counts below.
    ASSERT_TRUE(NetPlatformWaitFor([] { return LayerThreads() == 0; }));
    // Threaded mode comes both before and after single-threaded mode, so anything left over from a
    // switch in either direction would show.
    for (int32_t priority : {10, -1, 10}) {
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(StartSockets(priority), 0);
            // Threaded mode runs exactly one idle thread and one receive thread; the other mode
            // runs neither.
            EXPECT_EQ(LayerThreads("net-idle"), priority < 0 ? 0 : 1);
            EXPECT_EQ(LayerThreads("net-recv"), priority < 0 ? 0 : 1);
            EXPECT_EQ(StartSockets(priority), -1);
            EXPECT_EQ(SocketInfo(nullptr, NetCode("maxp"), 0, nullptr, 0), kRecvBufferSize);
            EXPECT_EQ(StopSockets(), 0);
            EXPECT_EQ(StopSockets(), -1);
            // A thread can remain visible for a moment after StopSockets has returned, so its end
            // is waited for.
            EXPECT_TRUE(NetPlatformWaitFor([] { return LayerThreads() == 0; }));
        }
    }
    EXPECT_EQ(OpenSocket(AF_INET, kSocketDatagram, 0), nullptr);  // stopped
    EXPECT_EQ(SocketControl(nullptr, NetCode("maxp"), 1, nullptr, nullptr), -1);
}

TEST(NetPlatformLayer, SingleThreadedModeRunsEverythingOnTheCaller) {
    ASSERT_TRUE(NetPlatformWaitFor([] { return LayerThreads() == 0; }));
    Layer layer(-1);
    NetSocket* receiver = OpenSocket(AF_INET, kSocketDatagram, 0);
    NetSocket* sender = OpenSocket(AF_INET, kSocketDatagram, 0);
    ASSERT_TRUE(receiver && sender);
    const sockaddr_in to = Loopback(BindLoopback(receiver));
    char buffer[64];
    // Without a receive thread the call reads the socket itself and reports 0 when nothing is
    // there. In threaded mode an empty receive buffer gives -1 instead.
    EXPECT_EQ(RecvFrom(receiver, buffer, sizeof buffer, 0, nullptr, nullptr), 0);  // would block

    EXPECT_EQ(SendTo(sender, "ping", 4, Raw(to), sizeof to), 4);
    // Stands in for the receive thread: it waits up to the given time for input and returns the
    // number of ready sockets, here the receiver alone.
    EXPECT_EQ(SocketControl(nullptr, NetCode("poll"), 1000, nullptr, nullptr), 1);
    // The "read" mark is set by the poll and is cleared again by the RecvFrom below.
    EXPECT_EQ(SocketInfo(receiver, NetCode("read"), 0, nullptr, 0), 1);
    sockaddr_in from{};
    int32_t fromLength = sizeof from;
    EXPECT_EQ(RecvFrom(receiver, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    // The full size of a sockaddr_in.
    EXPECT_EQ(fromLength, 16);
    EXPECT_EQ(ntohl(from.sin_addr.s_addr), INADDR_LOOPBACK);
    // The unsigned difference between now and the stamp also rejects a stamp from the future,
    // which would wrap to a huge value.
    EXPECT_LE(GetTickMs() - TickIn(from), 5000u);
    EXPECT_EQ(SocketInfo(receiver, NetCode("read"), 0, nullptr, 0), 0);

    NetLookup* lookup = Lookup("localhost", 1000);  // answered before it returns
    ASSERT_NE(lookup, nullptr);
    EXPECT_EQ(lookup->mpDone(lookup), 1);
    lookup->mpFree(lookup);

    EXPECT_EQ(CloseSocket(sender), 0);
    EXPECT_EQ(CloseSocket(receiver), 0);
    // A socket can be closed only once. Its record stays until the "idle" step below, so this
    // repeat has to come before that step.
    EXPECT_EQ(CloseSocket(receiver), -1);
    EXPECT_EQ(SocketControl(nullptr, NetCode("idle"), 0, nullptr, nullptr), 0);  // frees the records
    // Neither the sockets nor the lookup started a thread.
    EXPECT_EQ(LayerThreads(), 0);
}

TEST(NetPlatformLayer, PollAndIdleBelongToSingleThreadedMode) {
    Layer layer(10);
    // Polling from outside would compete with the receive thread and is refused.
    EXPECT_EQ(SocketControl(nullptr, NetCode("poll"), 0, nullptr, nullptr), -1);
    NetSocket* socket = OpenSocket(AF_INET, kSocketDatagram, 0);
    EXPECT_EQ(CloseSocket(socket), 0);
    // Accepted in this mode as well, but the call leaves the work to the thread.
    EXPECT_EQ(SocketControl(nullptr, NetCode("idle"), 0, nullptr, nullptr), 0);  // the idle thread frees it
}

TEST(NetPlatformSockets, DatagramsWaitOneAtATimeInTheReceiveBuffer) {
    Layer layer(10);
    NetSocket* receiver = OpenSocket(AF_INET, kSocketDatagram, 0);
    NetSocket* sender = OpenSocket(AF_INET, kSocketDatagram, 0);
    ASSERT_TRUE(receiver && sender);
    const uint16_t port = BindLoopback(receiver);
    // The sender is bound too, so that its port is known and can be compared with the source
    // address of each datagram.
    const uint16_t senderPort = BindLoopback(sender);
    const sockaddr_in to = Loopback(port);
    char buffer[2048];
    EXPECT_EQ(RecvFrom(receiver, buffer, sizeof buffer, 0, nullptr, nullptr), -1);  // nothing yet
    // "serr" repeats the result of the last call on the socket, here the -1 of the empty read.
    EXPECT_EQ(SocketInfo(receiver, NetCode("serr"), 0, nullptr, 0), -1);

    NetSocket* found = nullptr;
    // Finds a socket by the port it is bound to and stores the pointer in the caller's buffer.
    EXPECT_EQ(SocketInfo(nullptr, NetCode("bndu"), port, &found, sizeof found), 0);
    EXPECT_EQ(found, receiver);
    EXPECT_EQ(SocketInfo(nullptr, NetCode("bind"), 1, &found, sizeof found), -1);

    const std::string big(2000, 'b');
    // All three are sent before the first is read, so they have to wait their turn. Each read must
    // then return exactly one of them, in order and not joined with the next.
    EXPECT_EQ(SendTo(sender, "first", 5, Raw(to), sizeof to), 5);
    EXPECT_EQ(SendTo(sender, "second", 6, Raw(to), sizeof to), 6);
    EXPECT_EQ(SendTo(sender, big.data(), int32_t(big.size()), Raw(to), sizeof to), 2000);
    const char* expected[] = {"first", "second"};
    for (const char* text : expected) {
        sockaddr_in from{};
        int32_t fromLength = sizeof from;
        int32_t n = -1;
        // The receive thread delivers in its own time; -1 until then is expected.
        ASSERT_TRUE(NetPlatformWaitFor([&] {
            n = RecvFrom(receiver, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            return n > 0;
        }));
        EXPECT_EQ(std::string(buffer, size_t(n)), text);
        EXPECT_EQ(ntohs(from.sin_port), senderPort);
        EXPECT_LE(GetTickMs() - TickIn(from), 5000u);
    }
    int32_t n = -1;
    ASSERT_TRUE(NetPlatformWaitFor([&] { return (n = RecvFrom(receiver, buffer, 10, 0, nullptr, nullptr)) > 0; }));
    EXPECT_EQ(n, 10);  // a short read takes the packet, cut to the caller's buffer
    // The remaining 1990 bytes of the big datagram are gone and are not returned by the next read.
    EXPECT_EQ(RecvFrom(receiver, buffer, sizeof buffer, 0, nullptr, nullptr), -1);

    // An address length below 1 takes no address, as for a stream socket.
    EXPECT_EQ(SendTo(sender, "none", 4, Raw(to), sizeof to), 4);
    sockaddr_in unread{};
    int32_t negative = -1;
    ASSERT_TRUE(NetPlatformWaitFor([&] {
        return (n = RecvFrom(receiver, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&unread), &negative)) > 0;
    }));
    EXPECT_EQ(n, 4);
    // Both the length and the address keep the values they had before the call.
    EXPECT_EQ(negative, -1);
    EXPECT_EQ(unread.sin_port, 0);

    // A failed read is kept for the owner like a packet: here the refusal of a closed port.
    EXPECT_EQ(CloseSocket(receiver), 0);
    // The system reports such a refusal only to a connected datagram socket, which is why the
    // sender is connected first. The send after it needs no address.
    EXPECT_EQ(Connect(sender, Raw(to), sizeof to), 0);
    EXPECT_EQ(SendTo(sender, "lost", 4, nullptr, 0), 4);
    // -1 still means that nothing is waiting, so any other value ends the wait, errors included.
    ASSERT_TRUE(NetPlatformWaitFor([&] { return (n = RecvFrom(sender, buffer, sizeof buffer, 0, nullptr, nullptr)) != -1; }));
    EXPECT_EQ(n, kErrRefused);
    // The error is handed out once, just like a packet.
    EXPECT_EQ(RecvFrom(sender, buffer, sizeof buffer, 0, nullptr, nullptr), -1);
}

TEST(NetPlatformSockets, StreamOverLoopback) {
    Layer layer(10);
    Listener listener;
    NetSocket* client = OpenSocket(AF_INET, kSocketStream, 0);
    ASSERT_NE(client, nullptr);
    // Accepted for a stream; StatusSelectors checks that a datagram socket refuses it.
    EXPECT_EQ(SocketControl(client, NetCode("ndly"), 1, nullptr, nullptr), 0);
    const sockaddr_in to = Loopback(listener.Port());
    // 0 means that the attempt is under way, not that it has succeeded. "stat" turns to 1 once the
    // connection is confirmed.
    EXPECT_EQ(Connect(client, Raw(to), sizeof to), 0);
    ASSERT_TRUE(NetPlatformWaitFor([&] { return SocketInfo(client, NetCode("stat"), 0, nullptr, 0) == 1; }));
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    sockaddr_in address{};
    EXPECT_EQ(SocketInfo(client, NetCode("peer"), 0, &address, sizeof address), 0);
    EXPECT_EQ(ntohs(address.sin_port), listener.Port());

    char buffer[16];
    // For a stream, 0 means that nothing is there yet, because -1 is taken by the end of the
    // stream.
    EXPECT_EQ(RecvFrom(client, buffer, sizeof buffer, 0, nullptr, nullptr), 0);  // would block
    EXPECT_EQ(SendTo(client, "hello", 5, nullptr, 0), 5);
    EXPECT_EQ(read(peer, buffer, sizeof buffer), 5);
    ASSERT_EQ(write(peer, "world", 5), 5);
    int32_t n = 0;
    ASSERT_TRUE(NetPlatformWaitFor([&] { return (n = RecvFrom(client, buffer, sizeof buffer, 0, nullptr, nullptr)) != 0; }));
    EXPECT_EQ(std::string(buffer, size_t(n)), "world");
    // The last result on this socket was the five bytes just read.
    EXPECT_EQ(SocketInfo(client, NetCode("serr"), 0, nullptr, 0), 5);

    // An orderly close, in contrast to the reset in the next test.
    close(peer);
    ASSERT_TRUE(NetPlatformWaitFor([&] { return (n = RecvFrom(client, buffer, sizeof buffer, 0, nullptr, nullptr)) != 0; }));
    EXPECT_EQ(n, -1);  // end of stream
    EXPECT_EQ(ShutdownSocket(client, 2), 0);
    EXPECT_EQ(CloseSocket(client), 0);
}

// The connected state is kept once confirmed; a reset seen by a read ends it.
TEST(NetPlatformSockets, AResetEndsTheConnectedState) {
    Layer layer(10);
    Listener listener;
    NetSocket* client = OpenSocket(AF_INET, kSocketStream, 0);
    ASSERT_NE(client, nullptr);
    const sockaddr_in to = Loopback(listener.Port());
    EXPECT_EQ(Connect(client, Raw(to), sizeof to), 0);
    ASSERT_TRUE(NetPlatformWaitFor([&] { return SocketInfo(client, NetCode("stat"), 0, nullptr, 0) == 1; }));
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    // Asked again, the state is still connected, now that the peer has accepted.
    EXPECT_EQ(SocketInfo(client, NetCode("stat"), 0, nullptr, 0), 1);
    // Lingering switched on with a time of zero makes close send a reset instead of ending the
    // stream in order.
    const linger abort{1, 0};
    ASSERT_EQ(setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
    close(peer);
    char buffer[16];
    int32_t n = 0;
    ASSERT_TRUE(NetPlatformWaitFor([&] { return (n = RecvFrom(client, buffer, sizeof buffer, 0, nullptr, nullptr)) != 0; }));
    EXPECT_EQ(n, kErrReset);
    // The state follows the failed read: once the reset has been seen, the socket no longer counts
    // as connected.
    EXPECT_EQ(SocketInfo(client, NetCode("stat"), 0, nullptr, 0), -1);
    EXPECT_EQ(CloseSocket(client), 0);
}

TEST(NetPlatformSockets, RefusedPortFailsTheConnection) {
    Layer layer(10);
    const NetTest::RefusingPort refusing;
    ASSERT_NE(refusing.Port(), 0);
    NetSocket* client = OpenSocket(AF_INET, kSocketStream, 0);
    const sockaddr_in to = Loopback(refusing.Port());
    // On loopback the refusal may be known at once or only after Connect has returned, so both
    // results are valid.
    const int32_t rc = Connect(client, Raw(to), sizeof to);
    EXPECT_TRUE(rc == 0 || rc == kErrRefused) << rc;
    ASSERT_TRUE(NetPlatformWaitFor([&] { return SocketInfo(client, NetCode("stat"), 0, nullptr, 0) == -1; }));
    char buffer[4];
    const int32_t n = RecvFrom(client, buffer, sizeof buffer, 0, nullptr, nullptr);
    // The connection has already failed at this point; the read may name the refusal itself or
    // report a closed connection.
    EXPECT_TRUE(n == kErrRefused || n == kErrClosed) << n;
    EXPECT_EQ(CloseSocket(client), 0);
}

namespace {

// Shared between a test and CaptureSend. The test sets mAnswer beforehand, and the callback fills
// in the rest.
struct Captured {
    std::string mData;
    uint16_t mPort = 0;
    int32_t mAnswer = 0;
};

// Send callback that records the datagram and returns mAnswer. A 0 declines it and the layer
// carries on with its normal sending; a positive number becomes the result of SendTo. The data is
// recorded in both cases.
int32_t CaptureSend(NetSocket*, int32_t type, const void* data, int32_t length, const sockaddr* to, void* user) {
    auto* captured = static_cast<Captured*>(user);
    EXPECT_EQ(type, kSocketDatagram);
    captured->mData.assign(static_cast<const char*>(data), size_t(length));
    captured->mPort = ntohs(reinterpret_cast<const sockaddr_in*>(to)->sin_port);
    return captured->mAnswer;
}

}  // namespace

TEST(NetPlatformSockets, VirtualPortsAreServedByTheSendCallbackAndPush) {
    Layer layer(10);
    // Fills the table completely: port 4000 first, then 40002, 40003 and so on.
    for (int32_t port = 1; port <= kVirtualPorts; ++port) {
        EXPECT_EQ(SocketControl(nullptr, NetCode("vadd"), port == 1 ? 4000 : 40000 + port, nullptr, nullptr), 0);
    }
    EXPECT_EQ(SocketControl(nullptr, NetCode("vadd"), 5000, nullptr, nullptr), -1);  // table full
    NetSocket* socket = OpenSocket(AF_INET, kSocketDatagram, 0);
    const sockaddr_in local = Loopback(4000);
    // Binding to a port from the table makes the socket virtual. It gets no descriptor, which the
    // "virt" and "stat" answers below confirm.
    EXPECT_EQ(Bind(socket, Raw(local), sizeof local), 0);
    EXPECT_EQ(SocketInfo(socket, NetCode("virt"), 0, nullptr, 0), 1);
    sockaddr_in bound{};
    EXPECT_EQ(SocketInfo(socket, NetCode("bind"), 0, &bound, sizeof bound), 0);
    EXPECT_EQ(ntohs(bound.sin_port), 4000);
    // Only the port is kept; the loopback address given to Bind is not reported.
    EXPECT_EQ(bound.sin_addr.s_addr, 0u);
    EXPECT_EQ(SocketInfo(socket, NetCode("stat"), 0, nullptr, 0), -2);  // no descriptor

    const sockaddr_in to = Loopback(9);
    // With no callback installed there is nothing that could send for a socket without a
    // descriptor.
    EXPECT_EQ(SendTo(socket, "data", 4, Raw(to), sizeof to), kErrNoDescriptor);
    Captured captured;
    EXPECT_EQ(SocketControl(nullptr, NetCode("sdcb"), 0, reinterpret_cast<void*>(&CaptureSend), &captured), 0);
    EXPECT_EQ(SendTo(socket, "data", 4, Raw(to), sizeof to), kErrNoDescriptor);  // declined
    captured.mAnswer = 4;
    EXPECT_EQ(SendTo(socket, "data", 4, Raw(to), sizeof to), 4);
    EXPECT_EQ(captured.mData, "data");
    // The callback receives the destination address of the call, not the port the socket is bound
    // to.
    EXPECT_EQ(captured.mPort, 9);
    void* stored = nullptr;
    EXPECT_EQ(SocketInfo(nullptr, NetCode("sdcu"), 0, &stored, sizeof stored), 0);
    // "sdcu" returns the user pointer installed along with the callback, while "sdcf" below asks
    // for the function.
    EXPECT_EQ(stored, &captured);
    EXPECT_EQ(SocketInfo(nullptr, NetCode("sdcf"), 0, &stored, 4), -1);  // a pointer needs 8 bytes
    // Removes the callback, because `captured` is a local and must not be reached after the test.
    SocketControl(nullptr, NetCode("sdcb"), 0, nullptr, nullptr);

    const sockaddr_in from = Loopback(1234);
    // One byte more than the receive buffer can hold.
    const std::string oversized(kRecvBufferSize + 1, 'x');
    // Three pushes that must be refused: too long, of negative length, and without a socket. The
    // fourth is accepted and stays in the receive buffer until it is read.
    EXPECT_EQ(SocketControl(socket, NetCode("push"), int32_t(oversized.size()), (void*)oversized.data(), (void*)&from), -1);
    EXPECT_EQ(SocketControl(socket, NetCode("push"), -1, (void*)"x", (void*)&from), -1);
    EXPECT_EQ(SocketControl(nullptr, NetCode("push"), 1, (void*)"x", (void*)&from), -1);
    EXPECT_EQ(SocketControl(socket, NetCode("push"), 5, (void*)"hello", (void*)&from), 0);
    EXPECT_EQ(SocketInfo(socket, NetCode("virt"), 0, nullptr, 0), 1);
    char buffer[16];
    sockaddr_in sender{};
    int32_t senderLength = sizeof sender;
    EXPECT_EQ(RecvFrom(socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    // The address handed over with the push is returned as the sender of the datagram.
    EXPECT_EQ(ntohs(sender.sin_port), 1234);

    EXPECT_EQ(SocketControl(nullptr, NetCode("vdel"), 4000, nullptr, nullptr), 0);
    // The port was already taken out, so a second removal finds nothing.
    EXPECT_EQ(SocketControl(nullptr, NetCode("vdel"), 4000, nullptr, nullptr), -1);
    EXPECT_EQ(SocketControl(nullptr, NetCode("vadd"), 0, nullptr, nullptr), -1);
    EXPECT_EQ(CloseSocket(socket), 0);
}

TEST(NetPlatformSockets, StatusSelectors) {
    Layer layer(10);
    // No status before the first "conn" request. After it, the answer depends on the machine's
    // network, so both outcomes are accepted; after "disc" it is fixed.
    EXPECT_EQ(SocketInfo(nullptr, NetCode("conn"), 0, nullptr, 0), 0);
    EXPECT_EQ(SocketControl(nullptr, NetCode("conn"), 0, nullptr, nullptr), 0);
    const int32_t status = SocketInfo(nullptr, NetCode("conn"), 0, nullptr, 0);
    EXPECT_TRUE(status == NetCode("+onl") || status == NetCode("-off"));
    EXPECT_EQ(SocketControl(nullptr, NetCode("disc"), 0, nullptr, nullptr), 0);
    EXPECT_EQ(SocketInfo(nullptr, NetCode("conn"), 0, nullptr, 0), NetCode("-off"));

    EXPECT_EQ(SocketControl(nullptr, NetCode("maxp"), 512, nullptr, nullptr), 0);
    EXPECT_EQ(SocketInfo(nullptr, NetCode("maxp"), 0, nullptr, 0), 512);
    uint8_t mac[6];
    // A hardware address has six bytes, so a buffer of five is refused.
    EXPECT_EQ(SocketInfo(nullptr, NetCode("ethr"), 0, mac, 5), -1);
    const int32_t found = SocketInfo(nullptr, NetCode("macx"), 0, mac, sizeof mac);
    // Not every machine has an interface with such an address, for example inside a container.
    EXPECT_TRUE(found == 0 || found == -1);
    EXPECT_EQ(SocketInfo(nullptr, NetCode("what"), 0, nullptr, 0), -1);
    EXPECT_EQ(SocketControl(nullptr, NetCode("what"), 0, nullptr, nullptr), -1);
    EXPECT_EQ(SocketControl(nullptr, NetCode("rbuf"), 4096, nullptr, nullptr), -1);  // needs a socket

    NetSocket* socket = OpenSocket(AF_INET, kSocketDatagram, 0);
    EXPECT_EQ(SocketControl(socket, NetCode("rbuf"), 65536, nullptr, nullptr), 0);
    EXPECT_EQ(SocketControl(socket, NetCode("radr"), 1, nullptr, nullptr), 0);
    EXPECT_EQ(SocketControl(socket, NetCode("ndly"), 1, nullptr, nullptr), -1);  // not a stream
    EXPECT_EQ(SocketInfo(socket, NetCode("what"), 0, nullptr, 0), -1);
    EXPECT_EQ(SocketInfo(socket, NetCode("virt"), 0, nullptr, 0), 0);
    uint8_t filled[20];
    // Filled with a nonzero pattern so that the clearing can be seen.
    std::memset(filled, 0xAA, sizeof filled);
    EXPECT_EQ(SocketInfo(socket, NetCode("read"), 0, filled, sizeof filled), 0);
    for (uint8_t b : filled) EXPECT_EQ(b, 0);  // the buffer is cleared first
    EXPECT_EQ(CloseSocket(socket), 0);
}

TEST(NetPlatformLookup, ResolvesNamesAndDottedAddresses) {
    // A negative time-out is refused; 0 is fine for dotted text, which needs no waiting.
    EXPECT_EQ(Lookup("localhost", -1), nullptr);

    NetLookup* dotted = Lookup("10.1.2.3", 0);
    ASSERT_NE(dotted, nullptr);
    EXPECT_EQ(dotted->mpDone(dotted), 1);  // at once, without a thread
    EXPECT_EQ(dotted->mAddress.load(), 0x0A010203u);
    dotted->mpFree(dotted);

    // These lookups run at the same time, each with its own record. No Layer is needed for them.
    NetLookup* local = Lookup("localhost", 30000);
    // Not a valid host name: the resolver rejects it without asking a name server.
    NetLookup* failing = Lookup("no such host", 30000);
    NetLookup* zero = Lookup("0.0.0.0", 30000);  // not taken as an address: resolved by a thread
    ASSERT_TRUE(local && failing && zero);
    // mpDone gives 0 while a lookup runs, 1 once it has an address and -1 if it failed.
    EXPECT_TRUE(NetPlatformWaitFor([&] { return local->mpDone(local) != 0 && failing->mpDone(failing) != 0 &&
                                     zero->mpDone(zero) != 0; }));
    EXPECT_EQ(local->mpDone(local), 1);
    EXPECT_EQ(local->mAddress.load(), INADDR_LOOPBACK);
    EXPECT_EQ(failing->mpDone(failing), -1);
    EXPECT_EQ(zero->mpDone(zero), 1);
    EXPECT_EQ(zero->mAddress.load(), 0u);
    local->mpFree(local);
    failing->mpFree(failing);
    zero->mpFree(zero);

    // Released before its answer: the lookup thread frees the record itself.
    NetLookup* early = Lookup("localhost", 30000);
    early->mpFree(early);
}

TEST(NetPlatformAddress, ParsesAndFormatsDottedText) {
    // The expected values set the limits of the parser. Text after the fourth number, such as
    // ":80", is ignored; 256 keeps its low eight bits and becomes 0; an empty part counts as 0 as
    // long as all three dots are present. Fewer dots or letters give 0.
    const struct {
        const char* text;
        uint32_t address;
    } cases[] = {{"192.168.0.1", 0xC0A80001u}, {"1.2.3.4:80", 0x01020304u}, {"256.1.1.1", 0x00010101u},
                 {"1.2.3", 0},                 {"a.b.c.d", 0},              {"...", 0},
                 {"", 0},                      {"example.com", 0},          {"1.2.3.", 0x01020300u},
                 {"1..3.4", 0x01000304u},      {".1.2.3", 0x00010203u}};
    for (const auto& c : cases) EXPECT_EQ(AddressFromText(c.text), c.address) << c.text;
    // Starts from nonzero bytes, so the zeros below show that a failed parse also wipes the parts
    // already read.
    uint8_t bytes[4] = {9, 9, 9, 9};
    EXPECT_EQ(ParseAddress(bytes, "1.2.x.4"), -1);
    EXPECT_EQ(bytes[0] | bytes[1] | bytes[2] | bytes[3], 0);

    char text[16];
    EXPECT_STREQ(FormatAddress(0xC0A80001u, text, sizeof text), "192.168.0.1");
    EXPECT_STREQ(FormatAddress(0xFFFFFFFFu, text, sizeof text), "255.255.255.255");
    const sockaddr_in address = Loopback(80);
    EXPECT_STREQ(FormatSockaddr(Raw(address), text, sizeof text), "127.0.0.1");
    EXPECT_EQ(FormatSockaddr(Raw(address), text, 15), nullptr);
    EXPECT_STREQ(text, "");
    // With a length of 0 not even the terminator may be written.
    EXPECT_EQ(FormatAddress(1, text, 0), nullptr);
    EXPECT_EQ(SwapOrder(0x01020304u), htonl(0x01020304u));
}

TEST(NetPlatformErrors, TranslatesErrnoByName) {
    // The three errors that only mean "not yet" become 0, so a caller does not take them for
    // failures. EPIPE and EBADF share one code.
    const struct {
        int error;
        int32_t code;
    } cases[] = {{EAGAIN, 0},          {EWOULDBLOCK, 0},          {EINPROGRESS, 0},
                 {ENOTCONN, -2},       {EHOSTUNREACH, -5},        {ECONNREFUSED, -6},
                 {ECONNRESET, -13},    {EPIPE, -7},               {EBADF, -7}};
    for (const auto& c : cases) {
        // TranslateError reads errno, so it is set directly before the call.
        errno = c.error;
        EXPECT_EQ(TranslateError(-1), c.code) << c.error;
    }
    errno = ECONNRESET;
    // A result that is not an error passes through unchanged, even though errno still holds an old
    // value.
    EXPECT_EQ(TranslateError(12), 12);
}

namespace {

// One per registered entry. With mbAddAnother set, the probe registers the element after it in the
// array, so it must not be the last one.
struct IdleProbe {
    int mCalls = 0;
    bool mbAddAnother = false;
};

void CountIdle(void* context) {
    auto* probe = static_cast<IdleProbe*>(context);
    ++probe->mCalls;
    if (probe->mbAddAnother) {
        // Cleared before the registration, so later passes do not add the neighbour again.
        probe->mbAddAnother = false;
        AddIdleFunction(CountIdle, probe + 1);  // joins the running pass
    }
}

}  // namespace

TEST(NetPlatformIdle, ListRunsCompactsAndStaysBounded) {
    // A negative priority starts no thread; the passes below run only when the test calls
    // RunIdleList.
    ASSERT_TRUE(StartIdleThread(-1));
    // One probe more than the list has places.
    IdleProbe probes[kIdleListSize + 1];
    probes[0].mbAddAnother = true;
    EXPECT_EQ(AddIdleFunction(CountIdle, &probes[0]), 0);
    EXPECT_EQ(AddIdleFunction(nullptr, &probes[0]), 0);  // ignored
    RunIdleList();
    EXPECT_EQ(probes[0].mCalls, 1);
    // The entry added by probes[0] during the pass was already called in that same pass.
    EXPECT_EQ(probes[1].mCalls, 1);
    RemoveIdleFunction(CountIdle, &probes[0]);
    RunIdleList();
    EXPECT_EQ(probes[0].mCalls, 1);
    EXPECT_EQ(probes[1].mCalls, 2);
    // probes[1] is still registered, and these kIdleListSize - 1 entries fill the list exactly.
    // This works only if the place of the removed probes[0] is available again and the null
    // function took none.
    for (int i = 2; i < kIdleListSize + 1; ++i) EXPECT_EQ(AddIdleFunction(CountIdle, &probes[i]), 0);
    EXPECT_EQ(AddIdleFunction(CountIdle, &probes[0]), -1);  // full
    RunIdleList();
    // After the refused addition, each registered probe is still reached.
    for (int i = 1; i < kIdleListSize + 1; ++i) EXPECT_GE(probes[i].mCalls, 1);
    StopIdleThread();
}

TEST(NetPlatformCritSect, NamedRecursiveSection) {
    NetCritSect section;
    InitCritSect(&section, "protoudp");
    EXPECT_STREQ(section.mName, "protoudp");
    // The same thread enters three times, twice by Lock and once by TryLock, so it has to leave
    // three times before another thread can enter.
    Lock(&section);
    Lock(&section);
    EXPECT_TRUE(TryLock(&section));
    bool other = true;
    // Tried from a second thread, because the owner itself would succeed. The join makes the
    // result readable here.
    std::thread([&] { other = TryLock(&section); }).join();
    EXPECT_FALSE(other);
    Unlock(&section);
    Unlock(&section);
    Unlock(&section);
    std::thread([&] {
        other = TryLock(&section);
        // The section belongs to the thread that entered it, so that thread must also leave it
        // before it ends.
        if (other) Unlock(&section);
    }).join();
    EXPECT_TRUE(other);
    DestroyCritSect(&section);
}
