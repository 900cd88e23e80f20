/*
 * Wraps one BSD socket descriptor in a reference-counted object and adds the address helpers
 * around it. Family, type and protocol are chosen first, Create opens the descriptor from them,
 * and later calls work on mHandle, where -1 means closed. Addresses pass through ToNative on the
 * way into the kernel and through FromNative on the way out. Failed socket and option calls end in
 * ReportError, which fills mLastError; the polling calls and IsConnected return false without
 * touching it.
 */
#include "framework/dovozeda/Socket.h"
#include "framework/dovozeda/SocketNative.h"

#include "core/runtime/Allocator.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace UTFSockets {

// Ports and addresses are copied without swapping, since both sides keep them in network order.
// Zeroing first matters because fields not set here, such as sin_zero, are handed to the kernel as
// well. The result is 28 for IPv6 and 16 otherwise.
socklen_t ToNative(const SocketAddress& address, sockaddr_storage& out) {
    std::memset(&out, 0, sizeof(out));
    if (address.mFamily == AF_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&out);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = address.mPort;
        in6->sin6_flowinfo = address.mAddress;
        std::memcpy(&in6->sin6_addr, address.mExtra, 16);
        std::memcpy(&in6->sin6_scope_id, address.mExtra + 16, 4);
        return sizeof(sockaddr_in6);
    }
    auto* in = reinterpret_cast<sockaddr_in*>(&out);
    in->sin_family = address.mFamily;
    in->sin_port = address.mPort;
    in->sin_addr.s_addr = address.mAddress;
    return sizeof(sockaddr_in);
}

void FromNative(const sockaddr* native, SocketAddress& out) {
    out = SocketAddress{};
    out.mFamily = static_cast<uint8_t>(native->sa_family);
    if (native->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(native);
        out.mLength = 28;
        out.mPort = in6->sin6_port;
        out.mAddress = in6->sin6_flowinfo;
        std::memcpy(out.mExtra, &in6->sin6_addr, 16);
        std::memcpy(out.mExtra + 16, &in6->sin6_scope_id, 4);
    } else if (native->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(native);
        out.mPort = in->sin_port;
        out.mAddress = in->sin_addr.s_addr;
    }
}

namespace {

// The first IPv4 interface's address, looked up once for the process.
uint32_t FirstInterfaceAddress() {
    static const uint32_t address = [] {
        SocketAddress found;
        return GetInterfaceAddress(found, 0, AF_INET) ? found.mAddress : 0u;
    }();
    return address;
}

}  // namespace

ICoreAllocator* GetSocketAllocator() {
    return QZ::Allocator::GetDefaultAllocator();
}

Socket::Socket() : mFamily(AF_INET), mType(SOCK_STREAM) {
    mLocalAddress.mFamily = AF_INET;
}

Socket::~Socket() {
    // With mKeepHandle set the descriptor outlives the object, and whoever shares it must close
    // it.
    if (mHandle != -1 && !mKeepHandle) ::close(mHandle);
}

void* Socket::AsInterface(uint32_t id) {
    return id == kSocketId || id == kSocketBaseId ? this : nullptr;
}

int32_t Socket::AddRef() {
    return mRefCount.fetch_add(1) + 1;
}

int32_t Socket::Release() {
    const int32_t count = mRefCount.fetch_sub(1) - 1;
    if (count == 0) {
        // The destructor is called by hand because the memory goes back to the allocator; being
        // virtual, it runs the derived part too. Only sockets allocated from GetSocketAllocator
        // may reach a count of 0 here. The count is returned from a local, since the members are
        // gone by then.
        this->~Socket();
        GetSocketAllocator()->Free(this, 0);
    }
    return count;
}

bool Socket::Create() {
    if (IsOpen()) return false;
    // Linux has no SO_NOSIGPIPE; sends pass MSG_NOSIGNAL instead. Programs this one starts (the
    // URL opener) must not inherit the socket and hold its connection open.
    const int handle = ::socket(mFamily, mType | SOCK_CLOEXEC, mProtocol);
    if (handle < 0) {
        ReportError(errno, nullptr);
        return false;
    }
    mHandle = handle;
    return true;
}

bool Socket::Bind(const SocketAddress& address) {
    mLocalAddress = address;
    sockaddr_storage native;
    const socklen_t length = ToNative(address, native);
    mBound = ::bind(mHandle, reinterpret_cast<sockaddr*>(&native), length) == 0;
    if (!mBound) ReportError(errno, nullptr);
    return mBound;
}

bool Socket::BindLocal() {
    const SocketAddress local = mLocalAddress;
    return Bind(local);
}

bool Socket::Shutdown(int how) {
    if (!IsOpen()) return true;
    if (::shutdown(mHandle, how) == 0) return true;
    ReportError(errno, nullptr);
    return false;
}

bool Socket::Close() {
    mBound = false;
    if (!IsOpen()) return true;
    const int handle = mHandle;
    // Forgotten before the system call, so a failed close still leaves the object closed and the
    // descriptor is not closed twice. mKeepHandle has no say here.
    mHandle = -1;
    if (::close(handle) == 0) return true;
    ReportError(errno, nullptr);
    return false;
}

bool Socket::SetFamilyTypeProtocol(int family, int type, int protocol) {
    mFamily = family;
    mType = type;
    mProtocol = protocol;
    return true;
}

bool Socket::GetSockName(SocketAddress& out, int handle) {
    sockaddr_storage native{};
    socklen_t length = sizeof(native);
    if (::getsockname(handle, reinterpret_cast<sockaddr*>(&native), &length) != 0) {
        ReportError(errno, nullptr);
        return false;
    }
    FromNative(reinterpret_cast<sockaddr*>(&native), out);
    // Only the IPv4 wildcard is replaced, and it stays 0 if no interface was found; the port is
    // left as reported.
    if (out.mFamily == AF_INET && out.mAddress == 0) out.mAddress = FirstInterfaceAddress();
    return true;
}

bool Socket::SetLocalAddress(const SocketAddress& address) {
    // The address is fixed while bound; Close lifts that. mFamily follows the address, so set it
    // before Create: an IPv6 address then makes Create open an IPv6 socket.
    if (mBound) return false;
    mLocalAddress = address;
    mFamily = address.mFamily;
    return true;
}

bool Socket::GetPeerName(SocketAddress& out, int handle) {
    sockaddr_storage native{};
    socklen_t length = sizeof(native);
    if (::getpeername(handle, reinterpret_cast<sockaddr*>(&native), &length) != 0) {
        ReportError(errno, nullptr);
        return false;
    }
    FromNative(reinterpret_cast<sockaddr*>(&native), out);
    return true;
}

bool Socket::SetPeerAddress(const SocketAddress& address) {
    mPeerAddress = address;
    return true;
}

// A time-out gives -1 without a new error code, while a failed ioctl records one. A count of 0 on
// a readable stream usually means the peer has closed its side.
int Socket::BytesAvailable(int timeoutMs) {
    if (!WaitReadable(timeoutMs)) return -1;
    int count = 0;
    if (::ioctl(mHandle, FIONREAD, &count) != 0) {
        ReportError(errno, nullptr);
        return -1;
    }
    return count;
}

namespace {
// True also when poll reports only an error or hang-up, so the next read or write has to find out
// which. A time-out and a failed poll both give false. A timeoutMs of 0 checks once, a negative
// one waits without limit.
bool PollFor(int handle, short events, int timeoutMs) {
    pollfd entry{handle, events, 0};
    return ::poll(&entry, 1, timeoutMs) > 0;
}
}  // namespace

bool Socket::WaitReadable(int timeoutMs) {
    return PollFor(mHandle, POLLIN, timeoutMs);
}

bool Socket::WaitWritable(int timeoutMs) {
    return PollFor(mHandle, POLLOUT, timeoutMs);
}

bool Socket::Wait(uint32_t flags, int timeoutMs) {
    bool ready = false;
    // The waits run one after the other: flags 3 with 100 ms may spend 100 ms on writing and then
    // another 100 ms on reading.
    if (flags & 2) ready = WaitWritable(timeoutMs);
    if (!ready && (flags & 1)) ready = WaitReadable(timeoutMs);
    return ready;
}

bool Socket::IsConnected() {
    if (!IsOpen()) return false;
    sockaddr_storage native{};
    socklen_t length = sizeof(native);
    return ::getpeername(mHandle, reinterpret_cast<sockaddr*>(&native), &length) == 0;
}

bool Socket::GetIntOption(int level, int option, int& out) {
    socklen_t length = sizeof(out);
    if (::getsockopt(mHandle, level, option, &out, &length) == 0) return true;
    ReportError(errno, nullptr);
    return false;
}

bool Socket::SetIntOption(int level, int option, int value) {
    if (::setsockopt(mHandle, level, option, &value, sizeof(value)) == 0) return true;
    ReportError(errno, nullptr);
    return false;
}

// The result is written only on success, so the caller's value survives a failure.
bool Socket::GetFlagOption(int level, int option, bool& out) {
    int value = 0;
    if (!GetIntOption(level, option, value)) return false;
    out = value != 0;
    return true;
}

bool Socket::GetTimeOption(int option, uint32_t& ms) {
    timeval value{};
    socklen_t length = sizeof(value);
    if (::getsockopt(mHandle, SOL_SOCKET, option, &value, &length) != 0) {
        ReportError(errno, nullptr);
        return false;
    }
    // Whole milliseconds only: 1 s and 500900 us become 1000 + 500 = 1500.
    ms = static_cast<uint32_t>(value.tv_sec * 1000 + value.tv_usec / 1000);
    return true;
}

bool Socket::SetTimeOption(int option, uint32_t ms) {
    timeval value{};
    // 1500 ms splits into 1 s and 500000 us, as tv_usec must stay below one million. To the
    // kernel, 0 ms means no time-out.
    value.tv_sec = ms / 1000;
    value.tv_usec = (ms % 1000) * 1000;
    if (::setsockopt(mHandle, SOL_SOCKET, option, &value, sizeof(value)) == 0) return true;
    ReportError(errno, nullptr);
    return false;
}

bool Socket::GetBroadcast(bool& out) { return GetFlagOption(SOL_SOCKET, SO_BROADCAST, out); }
bool Socket::SetBroadcast(bool on) { return SetIntOption(SOL_SOCKET, SO_BROADCAST, on ? 1 : 0); }
bool Socket::GetDebug(bool& out) { return GetFlagOption(SOL_SOCKET, SO_DEBUG, out); }
bool Socket::SetDebug(bool on) { return SetIntOption(SOL_SOCKET, SO_DEBUG, on ? 1 : 0); }

bool Socket::GetLinger(bool& on, uint16_t& seconds) {
    linger value{};
    socklen_t length = sizeof(value);
    if (::getsockopt(mHandle, SOL_SOCKET, SO_LINGER, &value, &length) != 0) {
        ReportError(errno, nullptr);
        return false;
    }
    on = value.l_onoff != 0;
    seconds = static_cast<uint16_t>(value.l_linger);
    return true;
}

bool Socket::SetLinger(bool on, uint16_t seconds) {
    // On with 0 seconds makes close drop unsent data and reset a TCP connection.
    linger value{on ? 1 : 0, seconds};
    if (::setsockopt(mHandle, SOL_SOCKET, SO_LINGER, &value, sizeof(value)) == 0) return true;
    ReportError(errno, nullptr);
    return false;
}

bool Socket::GetNonBlocking(bool& out) {
    const int flags = ::fcntl(mHandle, F_GETFL);
    if (flags == -1) {
        ReportError(errno, nullptr);
        return false;
    }
    out = mNonBlocking = (flags & O_NONBLOCK) != 0;
    return true;
}

bool Socket::SetNonBlocking(bool on) {
    // The current flags are read first so that only O_NONBLOCK changes; a failure of either fcntl
    // ends in the same report.
    int flags = ::fcntl(mHandle, F_GETFL);
    if (flags != -1) {
        flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
        if (::fcntl(mHandle, F_SETFL, flags) == 0) return true;
    }
    ReportError(errno, nullptr);
    return false;
}

bool Socket::GetRoutingEnabled(bool& out) {
    bool dontRoute = false;
    if (!GetFlagOption(SOL_SOCKET, SO_DONTROUTE, dontRoute)) return false;
    out = !dontRoute;
    return true;
}
bool Socket::SetRoutingEnabled(bool on) { return SetIntOption(SOL_SOCKET, SO_DONTROUTE, on ? 0 : 1); }
bool Socket::GetKeepAlive(bool& out) { return GetFlagOption(SOL_SOCKET, SO_KEEPALIVE, out); }
bool Socket::SetKeepAlive(int on) { return SetIntOption(SOL_SOCKET, SO_KEEPALIVE, on); }
bool Socket::GetRecvBufferSize(int& out) { return GetIntOption(SOL_SOCKET, SO_RCVBUF, out); }
// Linux doubles the size for its own bookkeeping, so 65536 reads back as 131072 if the system
// limit allows it.
bool Socket::SetRecvBufferSize(int bytes) { return SetIntOption(SOL_SOCKET, SO_RCVBUF, bytes); }
bool Socket::GetSendBufferSize(int& out) { return GetIntOption(SOL_SOCKET, SO_SNDBUF, out); }
bool Socket::SetSendBufferSize(int bytes) { return SetIntOption(SOL_SOCKET, SO_SNDBUF, bytes); }
bool Socket::GetReuseAddress(bool& out) { return GetFlagOption(SOL_SOCKET, SO_REUSEADDR, out); }
bool Socket::SetReuseAddress(bool on) { return SetIntOption(SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0); }
bool Socket::GetNoDelay(bool& out) { return GetFlagOption(IPPROTO_TCP, TCP_NODELAY, out); }
bool Socket::SetNoDelay(int on) { return SetIntOption(IPPROTO_TCP, TCP_NODELAY, on); }
bool Socket::GetSendTimeout(uint32_t& ms) { return GetTimeOption(SO_SNDTIMEO, ms); }
bool Socket::SetSendTimeout(uint32_t ms) { return SetTimeOption(SO_SNDTIMEO, ms); }
bool Socket::GetRecvTimeout(uint32_t& ms) { return GetTimeOption(SO_RCVTIMEO, ms); }
bool Socket::SetRecvTimeout(uint32_t ms) { return SetTimeOption(SO_RCVTIMEO, ms); }
bool Socket::GetOOBInline(bool& out) { return GetFlagOption(SOL_SOCKET, SO_OOBINLINE, out); }
bool Socket::SetOOBInline(bool on) { return SetIntOption(SOL_SOCKET, SO_OOBINLINE, on ? 1 : 0); }

void Socket::ReportError(int code, const char* context) {
    // Callers pass errno straight after the failing call, before another call can change it. A
    // later success does not reset the code, so look at it only after a failure.
    mLastError.mCode = code;
    mLastError.mText[0] = '\0';
    // These two codes are normal on non-blocking sockets, so they are kept quiet.
    if (context && code != EAGAIN && code != EINPROGRESS) {
        std::snprintf(mLastError.mText, sizeof(mLastError.mText), "(%d) Socket error.", code);
        std::printf("UTFSockets: %s %s\n", context, mLastError.mText);
    }
}

uint32_t ParseAddress(const char* text) {
    if (!text) return 0xFFFFFFFFu;
    const char* dot = std::strchr(text, '.');
    const char* end = dot ? dot : text + std::strlen(text);
    if (end == text) return 0xFFFFFFFFu;
    for (const char* p = text; p != end; ++p) {
        if (*p < '0' || *p > '9') return 0xFFFFFFFFu;
    }
    // The digit check above covers just the part before the first dot; from here inet_addr judges
    // the whole text and also gives 0xFFFFFFFF on failure.
    if (dot) return ::inet_addr(text);
    // One decimal number: the address with its first byte most significant.
    uint64_t value = 0;
    for (const char* p = text; p != end; ++p) {
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        // Checked at each digit, so the 64-bit value cannot wrap however long the text is.
        if (value > 0xFFFFFFFFu) return 0xFFFFFFFFu;
    }
    return htonl(static_cast<uint32_t>(value));
}

void MakeInetAddress(SocketAddress& out, const char* text, uint16_t port) {
    out = SocketAddress{};
    out.mLength = 16;
    out.mFamily = AF_INET;
    out.mPort = port;
    out.mAddress = ParseAddress(text);
}

bool GetInterfaceAddress(SocketAddress& inOut, int index, int family) {
    if (index == -1) index = 0;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool found = false;
    int seen = 0;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != family) continue;
        // Only entries of the wanted family are counted: with index 1 the first match raises seen
        // to 1 and is skipped, and the second is taken.
        if (seen++ != index) continue;
        // Copied out here because the entry dies with freeifaddrs. When nothing matches, inOut is
        // left as it was.
        FromNative(entry->ifa_addr, inOut);
        inOut.mLength = family == AF_INET ? 16 : 28;
        found = true;
        break;
    }
    ::freeifaddrs(list);
    return found;
}

}  // namespace UTFSockets
