/*
 * Exercises the address helpers and the socket classes on real descriptors, with all connections
 * made over loopback. Listeners bind port 0 and read back the port the kernel chose, so no fixed
 * port is needed. Ports travel between the helpers in host order and are converted where an
 * address is built or read. One thread plays both ends of a connection, which works because the
 * kernel completes a connect against a listening socket before Accept is called. The tests share
 * no state, and each one opens the sockets it needs.
 */
#include "framework/dovozeda/StreamSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

using namespace UTFSockets;

namespace {

// Takes the port in host order; port 0 asks the kernel to pick a free one at bind time.
SocketAddress Loopback(uint16_t port) {
    SocketAddress address;
    MakeInetAddress(address, "127.0.0.1", htons(port));
    return address;
}

// A listener on 127.0.0.1 with a free port.
struct SocketListener {
    StreamSocket socket;
    uint16_t port = 0;

    // The order matters: only after the bind does the local address carry the chosen port. The
    // checks are EXPECT because ASSERT returns from the function, which a constructor does not
    // allow.
    SocketListener() {
        EXPECT_TRUE(socket.Create());
        EXPECT_TRUE(socket.Bind(Loopback(0)));
        EXPECT_TRUE(socket.Listen(4));
        SocketAddress bound;
        EXPECT_TRUE(socket.GetLocalAddress(bound));
        port = ntohs(bound.mPort);
    }
};

// A loopback port with nothing listening on it.
uint16_t RefusedPort() {
    SocketListener closed;
    const uint16_t port = closed.port;
    // Closed before the number is handed out, so a connect to this port finds no listener and is
    // refused.
    closed.socket.Close();
    return port;
}

TEST(ParseAddress, DottedDecimalAndRejectedTexts) {
    struct Case {
        const char* text;
        uint32_t expected;  // network order
    } cases[] = {
        {"10.0.0.1", inet_addr("10.0.0.1")},
        {"127.0.0.1", inet_addr("127.0.0.1")},
        {"2130706433", inet_addr("127.0.0.1")},  // 127 x 2^24 + 1
        {"0", 0},
        {"localhost", 0xFFFFFFFFu},
        {"tools.example.com", 0xFFFFFFFFu},
        {"1a.0.0.1", 0xFFFFFFFFu},
        {"", 0xFFFFFFFFu},
        {"99999999999", 0xFFFFFFFFu},
        {"1.2.3.4.5", 0xFFFFFFFFu},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseAddress(c.text), c.expected) << c.text;

    SocketAddress address;
    // The port is passed in network order already; the helper stores it as given, which the ntohs
    // below relies on.
    MakeInetAddress(address, "10.1.2.3", htons(9876));
    EXPECT_EQ(address.mLength, 16);
    EXPECT_EQ(address.mFamily, AF_INET);
    EXPECT_EQ(ntohs(address.mPort), 9876);
    EXPECT_EQ(address.mAddress, inet_addr("10.1.2.3"));
    for (uint8_t byte : address.mExtra) EXPECT_EQ(byte, 0);
}

TEST(Socket, LifeOfTheDescriptor) {
    StreamSocket socket;
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_TRUE(socket.Close());        // closed: nothing to do
    EXPECT_TRUE(socket.Shutdown(SHUT_RDWR));
    // Transfers of zero bytes answer 0 even on a closed socket, where a real call on the
    // descriptor would fail.
    EXPECT_EQ(socket.Send("x", 0, 0), 0);
    EXPECT_EQ(socket.Recv(nullptr, 0, 0), 0);

    ASSERT_TRUE(socket.Create());
    const int handle = socket.GetHandle();
    // A second Create must not replace the descriptor, or the first one would be lost without
    // being closed.
    EXPECT_FALSE(socket.Create());      // already open: unchanged
    EXPECT_EQ(socket.GetHandle(), handle);

    EXPECT_TRUE(socket.SetLocalAddress(Loopback(0)));
    EXPECT_TRUE(socket.BindLocal());
    // The local address can change only while the socket is unbound. This call fails because of
    // the earlier BindLocal, and the same kind of call succeeds again after Close.
    EXPECT_FALSE(socket.SetLocalAddress(Loopback(1)));  // bound
    EXPECT_TRUE(socket.Close());
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_TRUE(socket.SetLocalAddress(Loopback(0)));   // close clears bound
    ASSERT_TRUE(socket.Create());
}

// A StreamSocket contains a Socket part and an IStreamSocket part at different addresses.
// Whichever part is asked, an id must lead to the same pointer, since the caller gets a bare void*
// and casts it to the type that the id stands for.
TEST(Socket, InterfaceIdsFromBothParts) {
    StreamSocket socket;
    IStreamSocket* part = &socket;
    // The unary plus turns each lambda into a plain function pointer, giving the braced list a
    // single element type. The first asks through the whole object, the second through the
    // IStreamSocket part.
    for (void* (*ask)(StreamSocket&, uint32_t) :
         {+[](StreamSocket& s, uint32_t id) { return s.AsInterface(id); },
          +[](StreamSocket& s, uint32_t id) { return static_cast<IStreamSocket&>(s).AsInterface(id); }}) {
        EXPECT_EQ(ask(socket, kSocketId), static_cast<Socket*>(&socket));
        EXPECT_EQ(ask(socket, kSocketBaseId), static_cast<Socket*>(&socket));
        EXPECT_EQ(ask(socket, kStreamSocketId), static_cast<Socket*>(&socket));
        EXPECT_EQ(ask(socket, kIStreamSocketId), part);
        EXPECT_EQ(ask(socket, 0x12345678), nullptr);
    }
    EXPECT_EQ(part->GetSocket(), static_cast<Socket*>(&socket));

    Socket plain;
    EXPECT_EQ(plain.AsInterface(kSocketId), &plain);
    EXPECT_EQ(plain.AsInterface(kIStreamSocketId), nullptr);
}

TEST(Socket, ReleaseOfTheLastReferenceClosesTheDescriptor) {
    StreamSocket* socket = StreamSocket::New();
    ASSERT_NE(socket, nullptr);
    ASSERT_TRUE(socket->Create());
    const int handle = socket->GetHandle();
    // The answer 2 shows that New hands out the object with one reference already counted.
    EXPECT_EQ(socket->AddRef(), 2);
    EXPECT_EQ(socket->Release(), 1);
    // Releasing through the other part must reach the same count and destroy the whole object. The
    // pointer is dead from here on, so only the saved descriptor number is used.
    EXPECT_EQ(static_cast<IStreamSocket*>(socket)->Release(), 0);
    // Cleared so that an EBADF left by an earlier call cannot satisfy the check; fcntl sets it for
    // a descriptor that is no longer open.
    errno = 0;
    EXPECT_EQ(::fcntl(handle, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST(Socket, KeepHandleLeavesTheDescriptorOpen) {
    int handle;
    {
        Socket socket;
        ASSERT_TRUE(socket.Create());
        handle = socket.GetHandle();
        // Without this the destructor at the end of the scope would close the descriptor; with it,
        // closing becomes the test's own job.
        socket.SetKeepHandle(true);
    }
    EXPECT_NE(::fcntl(handle, F_GETFD), -1);
    ::close(handle);
}

TEST(Socket, OptionsReadBackWhatWasSet) {
    StreamSocket socket;
    ASSERT_TRUE(socket.Create());
    bool flag = false;

    // Off comes last, so each of these options, non-blocking mode included, is off again for the
    // checks that follow.
    for (bool on : {true, false}) {
        EXPECT_TRUE(socket.SetBroadcast(on));
        EXPECT_TRUE(socket.GetBroadcast(flag));
        EXPECT_EQ(flag, on);
        EXPECT_TRUE(socket.SetKeepAlive(on));
        EXPECT_TRUE(socket.GetKeepAlive(flag));
        EXPECT_EQ(flag, on);
        EXPECT_TRUE(socket.SetReuseAddress(on));
        EXPECT_TRUE(socket.GetReuseAddress(flag));
        EXPECT_EQ(flag, on);
        EXPECT_TRUE(socket.SetNoDelay(on));
        EXPECT_TRUE(socket.GetNoDelay(flag));
        EXPECT_EQ(flag, on);
        EXPECT_TRUE(socket.SetOOBInline(on));
        EXPECT_TRUE(socket.GetOOBInline(flag));
        EXPECT_EQ(flag, on);
        EXPECT_TRUE(socket.SetNonBlocking(on));
        EXPECT_TRUE(socket.GetNonBlocking(flag));
        EXPECT_EQ(flag, on);
    }

    // Routing is the inverse of SO_DONTROUTE, which is off on a new socket.
    EXPECT_TRUE(socket.GetRoutingEnabled(flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(socket.SetRoutingEnabled(false));
    // Asks the kernel directly, because a setter and getter that both forgot the inversion would
    // still agree with each other.
    int dontRoute = 0;
    socklen_t size = sizeof(dontRoute);
    ASSERT_EQ(::getsockopt(socket.GetHandle(), SOL_SOCKET, SO_DONTROUTE, &dontRoute, &size), 0);
    EXPECT_EQ(dontRoute, 1);
    EXPECT_TRUE(socket.GetRoutingEnabled(flag));
    EXPECT_FALSE(flag);

    bool on = false;
    uint16_t seconds = 0;
    EXPECT_TRUE(socket.SetLinger(true, 7));
    EXPECT_TRUE(socket.GetLinger(on, seconds));
    EXPECT_TRUE(on);
    EXPECT_EQ(seconds, 7);

    uint32_t ms = 0;
    // The kernel keeps timeouts as seconds plus microseconds, so 2500 ms has to survive as 2 s and
    // 500000 us, while 1000 ms is a whole second with nothing left over.
    EXPECT_TRUE(socket.SetRecvTimeout(2500));
    EXPECT_TRUE(socket.GetRecvTimeout(ms));
    EXPECT_EQ(ms, 2500u);
    EXPECT_TRUE(socket.SetSendTimeout(1000));
    EXPECT_TRUE(socket.GetSendTimeout(ms));
    EXPECT_EQ(ms, 1000u);

    int bytes = 0;
    EXPECT_TRUE(socket.SetRecvBufferSize(8192));
    EXPECT_TRUE(socket.GetRecvBufferSize(bytes));
    EXPECT_GE(bytes, 8192);  // Linux reports twice the request
    EXPECT_TRUE(socket.SetSendBufferSize(8192));
    EXPECT_TRUE(socket.GetSendBufferSize(bytes));
    EXPECT_GE(bytes, 8192);

    // A closed socket fails and records the errno.
    socket.Close();
    EXPECT_FALSE(socket.GetBroadcast(flag));
    EXPECT_EQ(socket.GetLastError().mCode, EBADF);
    EXPECT_STREQ(socket.GetLastError().mText, "");
}

TEST(Socket, ReportErrorTextsOnlyWithAContext) {
    Socket socket;
    // Capture spans all four reports, so the final comparison also proves that the first three
    // printed nothing: the one without a context, and EAGAIN and EINPROGRESS despite having one.
    // Their code is still recorded, with an empty text.
    testing::internal::CaptureStdout();
    socket.ReportError(ECONNREFUSED, nullptr);
    socket.ReportError(EAGAIN, "recv");
    socket.ReportError(EINPROGRESS, "connect");
    EXPECT_EQ(socket.GetLastError().mCode, EINPROGRESS);
    EXPECT_STREQ(socket.GetLastError().mText, "");
    socket.ReportError(ECONNRESET, "recv");
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string text = "(" + std::to_string(ECONNRESET) + ") Socket error.";
    EXPECT_STREQ(socket.GetLastError().mText, text.c_str());
    EXPECT_EQ(printed, "UTFSockets: recv " + text + "\n");
}

TEST(StreamSocket, TimedConnectSendReceiveAndPeerLoss) {
    SocketListener listener;
    StreamSocket client;
    ASSERT_TRUE(client.Create());
    bool connected = false;
    ASSERT_TRUE(client.ConnectTo(Loopback(listener.port), connected, 2000));
    EXPECT_TRUE(connected);
    EXPECT_EQ(client.GetState(), kStateConnected);
    // Starts as true so that the check below cannot pass on a value the getter never wrote.
    bool nonBlocking = true;
    EXPECT_TRUE(client.GetNonBlocking(nonBlocking));
    EXPECT_FALSE(nonBlocking);  // restored

    StreamSocket server;
    bool accepted = false;
    ASSERT_TRUE(listener.socket.Accept(server, accepted));
    ASSERT_TRUE(accepted);
    EXPECT_EQ(server.GetState(), kStateConnected);
    SocketAddress clientAddress, peer;
    ASSERT_TRUE(client.GetLocalAddress(clientAddress));
    ASSERT_TRUE(server.GetPeerAddress(peer));
    // The port the server sees as its peer is the client's local port, which proves that these two
    // sockets are the ends of one connection.
    EXPECT_EQ(peer.mPort, clientAddress.mPort);
    EXPECT_EQ(peer.mAddress, inet_addr("127.0.0.1"));
    // A program started meanwhile (the URL opener, the browser it starts) must not inherit the
    // link and keep it open after this process has closed it.
    for (const int handle : {listener.socket.GetHandle(), client.GetHandle(), server.GetHandle()})
        EXPECT_NE(::fcntl(handle, F_GETFD) & FD_CLOEXEC, 0) << handle;

    EXPECT_EQ(client.Send("hello", 5, 0), 5);
    EXPECT_EQ(server.BytesAvailable(2000), 5);
    // Zero filled because the five received bytes bring no terminator, and the string comparison
    // needs one.
    char buffer[16] = {};
    EXPECT_EQ(server.Recv(buffer, sizeof(buffer), 0), 5);
    EXPECT_STREQ(buffer, "hello");
    // The five bytes have been consumed, so a poll with no waiting time finds nothing to read.
    EXPECT_FALSE(server.WaitReadable(0));
    EXPECT_TRUE(server.Wait(3, 0));  // writable

    server.Close();
    EXPECT_EQ(server.UpdateState(), kStateIdle);
    // The peer's close makes the client readable, and the Recv that follows returns 0 for end of
    // stream rather than an error.
    ASSERT_TRUE(client.WaitReadable(2000));
    EXPECT_EQ(client.Recv(buffer, sizeof(buffer), 0), 0);  // orderly close
    EXPECT_TRUE(client.Shutdown(SHUT_RDWR));
    EXPECT_EQ(client.GetState(), kStateShutDown);
}

TEST(StreamSocket, RefusedConnectFails) {
    const uint16_t port = RefusedPort();
    // A timeout of -1 connects directly, and 2000 takes the timed path. Both must report a refusal
    // alike: false, not connected, idle, and ECONNREFUSED as the last error.
    for (int timeout : {-1, 2000}) {
        StreamSocket client;
        ASSERT_TRUE(client.Create());
        bool connected = true;
        EXPECT_FALSE(client.ConnectTo(Loopback(port), connected, timeout)) << timeout;
        EXPECT_FALSE(connected);
        EXPECT_EQ(client.GetState(), kStateIdle);
        EXPECT_EQ(client.GetLastError().mCode, ECONNREFUSED);
        EXPECT_FALSE(client.IsConnected());
    }
}

TEST(StreamSocket, NonBlockingConnectInProgressBecomesConnected) {
    SocketListener listener;
    StreamSocket client;
    ASSERT_TRUE(client.Create());
    ASSERT_TRUE(client.SetNonBlocking(true));
    bool connected = true;
    // A loopback connect may finish at once or still be under way, so both outcomes are accepted.
    // In the second case the wait for writability only tells that the attempt has ended;
    // UpdateState then finds out that it succeeded.
    if (!client.ConnectTo(Loopback(listener.port), connected, -1)) {
        EXPECT_EQ(client.GetLastError().mCode, EINPROGRESS);
        EXPECT_EQ(client.GetState(), kStateConnecting);
        EXPECT_FALSE(connected);
        ASSERT_TRUE(client.WaitWritable(2000));
    }
    EXPECT_EQ(client.UpdateState(), kStateConnected);

    client.Close();
    EXPECT_EQ(client.UpdateState(), kStateIdle);
}

TEST(StreamSocket, ListenFailureClosesTheSocket) {
    StreamSocket socket;
    // Set before Create, which opens the descriptor with this family and type.
    ASSERT_TRUE(socket.SetFamilyTypeProtocol(AF_INET, SOCK_DGRAM, 0));
    ASSERT_TRUE(socket.Create());
    EXPECT_FALSE(socket.Listen(1));  // datagram sockets cannot listen
    // The failed Listen also closes the socket, and the closing must not overwrite the error that
    // caused it.
    EXPECT_EQ(socket.GetLastError().mCode, EOPNOTSUPP);
    EXPECT_FALSE(socket.IsOpen());
}

// A wildcard bind has no address of its own, so GetLocalAddress is expected to fill in that of an
// interface. The expected value is worked out here separately, by walking the system's list in
// order.
TEST(Socket, AddressOfAWildcardBindIsTheFirstIPv4Interface) {
    ifaddrs* list = nullptr;
    ASSERT_EQ(::getifaddrs(&list), 0);
    uint32_t first = 0;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // Entries can come without an address, so the pointer is tested before the family is read.
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET) {
            first = reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
            break;
        }
    }
    ::freeifaddrs(list);
    ASSERT_NE(first, 0u);

    Socket socket;
    ASSERT_TRUE(socket.Create());
    ASSERT_TRUE(socket.BindLocal());  // 0.0.0.0, port 0
    SocketAddress bound;
    ASSERT_TRUE(socket.GetLocalAddress(bound));
    EXPECT_EQ(bound.mAddress, first);
    EXPECT_NE(bound.mPort, 0);

    SocketAddress interfaceAddress;
    // Index -1 gives the first IPv4 interface, the same one as above; an index beyond the list,
    // such as 10000, fails.
    ASSERT_TRUE(GetInterfaceAddress(interfaceAddress, -1, AF_INET));
    EXPECT_EQ(interfaceAddress.mAddress, first);
    EXPECT_EQ(interfaceAddress.mLength, 16);
    EXPECT_FALSE(GetInterfaceAddress(interfaceAddress, 10000, AF_INET));
}

}  // namespace
