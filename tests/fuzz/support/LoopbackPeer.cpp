#include "tests/fuzz/support/LoopbackPeer.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>

namespace QZFuzz {

namespace {

std::mutex gPortsLock;
// Ports in host byte order. Clients may call connect on other threads while peers come and go,
// hence the lock.
std::multiset<uint16_t> gPorts;

}  // namespace

bool PortAllowed(uint16_t port) {
    std::lock_guard<std::mutex> lock(gPortsLock);
    return gPorts.count(port) != 0;
}

LoopbackPeer::LoopbackPeer(std::vector<std::string> answers, size_t piece, bool readFirst)
    : mAnswers(std::move(answers)), mPiece(piece), mbReadFirst(readFirst) {
    mListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so bind picks a free one and getsockname reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (mListener < 0 || bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(mListener, 8) != 0 || getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // After a failure mPort stays 0 and no thread runs; the destructor checks for both.
        return;
    }
    mPort = ntohs(address.sin_port);
    {
        std::lock_guard<std::mutex> lock(gPortsLock);
        gPorts.insert(mPort);
    }
    mThread = std::thread([this] { Serve(); });
}

LoopbackPeer::~LoopbackPeer() {
    // The thread is joined before the listener is closed, so Serve never polls a closed or reused
    // descriptor.
    mbStop = true;
    if (mThread.joinable()) mThread.join();
    if (mPort) {
        std::lock_guard<std::mutex> lock(gPortsLock);
        // Erasing by iterator removes a single entry; erasing by value would drop all equal ones.
        gPorts.erase(gPorts.find(mPort));
    }
    if (mListener >= 0) close(mListener);
}

void LoopbackPeer::Serve() {
    size_t next = 0;
    while (!mbStop) {
        pollfd wait{mListener, POLLIN, 0};
        // The 5 ms timeout bounds how long an idle peer takes to notice mbStop.
        if (poll(&wait, 1, 5) != 1) continue;
        const int connection = accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        if (next < mAnswers.size()) {
            const std::string& answer = mAnswers[next++];
            if (mbReadFirst) {
                std::string request;
                // The request's header, waiting at most 200 ms for it.
                for (int turns = 0; turns < 40 && request.find("\r\n\r\n") == std::string::npos && !mbStop; ++turns) {
                    pollfd readable{connection, POLLIN, 0};
                    if (poll(&readable, 1, 5) != 1) continue;
                    char buffer[4096];
                    const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
                    if (n <= 0) break;
                    request.append(buffer, size_t(n));
                }
            }
            // A 10-byte answer with pieces of 4 goes out as 4, 4 and 2 bytes.
            const size_t step = mPiece ? mPiece : answer.size();
            for (size_t at = 0; at < answer.size() && !mbStop; at += step) {
                // MSG_NOSIGNAL turns a client that has already closed into an error here instead
                // of a SIGPIPE that would end the process.
                if (send(connection, answer.data() + at, std::min(step, answer.size() - at), MSG_NOSIGNAL) < 0) break;
            }
        }
        shutdown(connection, SHUT_RDWR);
        close(connection);
    }
}

}  // namespace QZFuzz

// Confinement of the harnesses: names resolve to 127.0.0.1, connections go to live peers only.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
    using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    // RTLD_NEXT finds the definition after this one, so the call does not recurse.
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    (void)node;
    return real ? real("127.0.0.1", service, hints, result) : EAI_FAIL;
}

extern "C" int connect(int fd, const sockaddr* address, socklen_t length) {
    using Real = int (*)(int, const sockaddr*, socklen_t);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "connect"));
    // Other families, such as IPv6 and Unix sockets, are refused too.
    if (!address || address->sa_family != AF_INET || length < socklen_t(sizeof(sockaddr_in))) {
        errno = ECONNREFUSED;
        return -1;
    }
    sockaddr_in to;
    std::memcpy(&to, address, sizeof to);
    if (to.sin_addr.s_addr != htonl(INADDR_LOOPBACK) || !QZFuzz::PortAllowed(ntohs(to.sin_port)) || !real) {
        errno = ECONNREFUSED;
        return -1;
    }
    return real(fd, address, length);
}
