// The socket layer: non-blocking IPv4 sockets, the datagram receive thread, virtual ports and the
// control and status selectors.

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <new>
#include <poll.h>
#include <unistd.h>

#include "net/lib/NetMem.h"
#include "net/lib/NetPlatformInternal.h"

// A record lives in two lists in turn: mpNext links the open sockets, and after CloseSocket
// mpNextKill links those waiting to be freed. The buffer holds a single datagram, which must be
// taken by RecvFrom before the receive thread reads another.
struct NetSocket {
    NetSocket* mpNext = nullptr;
    NetSocket* mpNextKill = nullptr;
    int32_t mFamily = 0;
    int32_t mType = 0;
    int32_t mProtocol = 0;
    int8_t mConnState = 0;  // 0 connecting or undetermined, 1 connected, -1 failed
    bool mbPeerConfirmed = false;  // the connected state was confirmed once; errors end it later
    bool mbVirtual = false;
    // Set by 'poll' and 'push' and cleared by RecvFrom; 'read' reports it.
    uint8_t mDataReady = 0;
    // Negative when the record has no descriptor: after a failed creation, after binding to a
    // virtual port, or once closed.
    int32_t mDescriptor = -1;
    // Holds the latest result passed to Store, byte counts and successes included, so it is not
    // purely an error code.
    int32_t mLastError = 0;
    // The raw bytes of the address given to Bind, with the port in bytes 2 and 3 in network order.
    // FindBound searches by those two bytes.
    uint8_t mLocalAddress[16] = {};
    uint16_t mVirtualPort = 0;
    // Guards the buffered datagram below, which the receive thread or Push fills and RecvFrom
    // empties. Where both are needed, the global section is taken first.
    NetCritSect mRecvSection;
    // The buffered datagram. Bytes 8 to 11 of the from-address carry the tick of the read.
    uint8_t mFromAddress[16] = {};
    int32_t mBufferedLength = 0;  // 0 none, > 0 bytes waiting, < 0 the read's negated errno
    uint8_t mBuffer[NetPlatform::kRecvBufferSize] = {};
};

namespace NetPlatform {

namespace {

constexpr int32_t kTag = NetCode("dsoc");
constexpr int32_t kPollLimit = 1024;  // sockets served by one single-threaded 'poll'
constexpr int32_t kRecvPollSet = 32;  // sockets watched by one pass of the receive thread

// Everything one start of the layer shares. The global section guards the two lists; mRecvState is
// atomic because the receive thread and the starting or stopping thread signal each other through
// it without a lock.
struct SocketState {
    NetSocket* mpHead = nullptr;
    NetSocket* mpKillHead = nullptr;
    uint16_t mVirtualPorts[kVirtualPorts] = {};
    int32_t mGroupId = 0;
    void* mpGroupData = nullptr;
    int32_t mConnStatus = 0;
    uint32_t mLocalAddress = 0;
    int32_t mMaxPacket = kRecvBufferSize;
    uint8_t mLinkAddress[6] = {};
    bool mbSingleThreaded = false;
    std::atomic<int32_t> mRecvState{0};  // 0 not running, 1 running, 2 stop requested
    NetSendCallback mpSendCallback = nullptr;
    void* mpSendUserData = nullptr;
};

// Null while the layer is stopped. It is set once the threads run and cleared once they have
// ended.
std::atomic<SocketState*> gState{nullptr};

// Raw sockets count as datagram sockets here, so they too are read by the receive thread and
// emptied through the buffer.
bool IsDatagram(const NetSocket* s) { return s->mType == kSocketDatagram || s->mType == kSocketRaw; }

int32_t Store(NetSocket* s, int32_t result) {
    s->mLastError = result;
    return result;
}

int32_t TranslateErrno(int error) {
    // On a non-blocking socket these mean "not yet" rather than failure, so a read with nothing
    // waiting and a connect still in progress both give 0.
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS) return 0;
    if (error == ENOTCONN) return kErrNotConnected;
    if (error == EHOSTUNREACH) return kErrUnreachable;
    if (error == ECONNREFUSED) return kErrRefused;
    if (error == ECONNRESET) return kErrReset;
    return kErrOther;
}

void StampTick(uint8_t* address) {
    // Bytes 8 to 11 are padding in an IPv4 socket address, so the tick fits without touching the
    // port or the address. The high byte goes first: tick 0x01020304 is stored as 1, 2, 3, 4.
    const uint32_t tick = GetTickMs();
    address[8] = uint8_t(tick >> 24);
    address[9] = uint8_t(tick >> 16);
    address[10] = uint8_t(tick >> 8);
    address[11] = uint8_t(tick);
}

// Joins the two network-order bytes into a host value: 0x1F and 0x90 give 8080.
uint16_t PortOf(const uint8_t* address) { return uint16_t(address[2] << 8 | address[3]); }

void FreeSocket(SocketState* state, NetSocket* s) {
    s->~NetSocket();
    NetMemFree(s, kTag, state->mpGroupData);
}

// Each idle pass frees the records closed since the last one.
void SocketIdle(void* context) {
    auto* state = static_cast<SocketState*>(context);
    Lock(nullptr);
    while (NetSocket* s = state->mpKillHead) {
        // The list moves on before the record is freed, because the link is stored inside the
        // record.
        state->mpKillHead = s->mpNextKill;
        FreeSocket(state, s);
    }
    Unlock(nullptr);
}

// Reads one datagram into the socket's buffer (under its receive section).
void ReadPacket(NetSocket* s) {
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n = recvfrom(s->mDescriptor, s->mBuffer, sizeof s->mBuffer, 0,
                               reinterpret_cast<sockaddr*>(&from), &fromLength);
    // errno is saved at once, since the calls made before it is stored below may change it.
    const int error = errno;
    if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK)) return;  // nothing after all: poll again
    std::memcpy(s->mFromAddress, &from, sizeof s->mFromAddress);
    StampTick(s->mFromAddress);
    // A failed read is kept as a negative number so that the owner learns of it from RecvFrom. It
    // also stops further polling of the socket until it is collected.
    s->mBufferedLength = n < 0 ? -error : int32_t(n);
}

// Names what was polled. Both parts are compared on the next pass, because the record may have
// been closed, or its descriptor changed, while the poll ran without locks.
struct PollEntry {
    NetSocket* mpSocket;
    int32_t mDescriptor;
};

// Two poll sets take turns. A pass walks the socket list under the global section, reads what the
// previous poll reported and builds the next set; the poll itself runs with no lock held, so
// opening, closing and receiving are not held up by the wait.
void* RecvThreadMain(void* context) {
    pthread_setname_np(pthread_self(), "net-recv");
    auto* state = static_cast<SocketState*>(context);
    PollEntry entries[2][kRecvPollSet];
    pollfd fds[2][kRecvPollSet];
    int32_t counts[2] = {0, 0};
    int32_t current = 0;
    // StartSockets waits for this 1 before it returns, so a later stop request of 2 cannot be
    // overwritten by a thread that starts late.
    state->mRecvState = 1;
    while (state->mRecvState.load() == 1) {
        const int32_t previous = current ^ 1;
        int32_t& count = counts[current];
        count = 0;
        Lock(nullptr);
        for (NetSocket* s = state->mpHead; s && count < kRecvPollSet; s = s->mpNext) {
            // Stream sockets are skipped: RecvFrom reads them straight from the descriptor.
            if (s->mbVirtual || s->mDescriptor < 0 || !IsDatagram(s)) continue;
            Lock(&s->mRecvSection);
            if (s->mBufferedLength == 0) {
                // Read only what the last poll reported for this very socket and descriptor.
                for (int32_t i = 0; i < counts[previous]; ++i) {
                    if (entries[previous][i].mpSocket == s &&
                        entries[previous][i].mDescriptor == s->mDescriptor &&
                        (fds[previous][i].revents & (POLLIN | POLLERR))) {
                        ReadPacket(s);
                        break;
                    }
                }
            }
            // A socket that holds a packet or an error waits for its owner, not for the network.
            if (s->mBufferedLength == 0) {
                entries[current][count] = {s, s->mDescriptor};
                // The result field starts at 0, so a failed poll leaves no stale readiness for the
                // next pass.
                fds[current][count] = {s->mDescriptor, POLLIN, 0};
                ++count;
            }
            Unlock(&s->mRecvSection);
        }
        Unlock(nullptr);
        // With nothing to watch, or after a failed poll, the pause keeps the loop from spinning.
        // The 50 ms limit also bounds how long a new socket or a stop request waits to be noticed.
        if (count == 0 || poll(fds[current], nfds_t(count), 50) < 0) Detail::SleepMicros(50000);
        current ^= 1;
    }
    // This must be the thread's last use of the state, because StopSockets goes on to free it once
    // it reads 0.
    state->mRecvState = 0;
    return nullptr;
}

// Removes the record from the socket list; false when it is not there.
bool Unlink(SocketState* state, NetSocket* socket) {
    Lock(nullptr);
    bool found = false;
    // The walk keeps the address of the link rather than the record before it, so removing the
    // head needs no separate case.
    for (NetSocket** link = &state->mpHead; *link; link = &(*link)->mpNext) {
        if (*link == socket) {
            *link = socket->mpNext;
            found = true;
            break;
        }
    }
    Unlock(nullptr);
    return found;
}

int32_t SetOption(NetSocket* s, int level, int name, int32_t value) {
    if (s->mDescriptor < 0) return Store(s, kErrNoDescriptor);
    const int option = value;
    // TranslateError reads errno, so it has to follow the failing call directly. Success stores 0.
    return Store(s, TranslateError(setsockopt(s->mDescriptor, level, name, &option, sizeof option)));
}

// Single-threaded 'poll': marks the sockets whose descriptors are readable.
int32_t PollSockets(SocketState* state, int32_t timeout) {
    pollfd fds[kPollLimit];
    NetSocket* sockets[kPollLimit];
    nfds_t count = 0;
    for (NetSocket* s = state->mpHead; s && count < nfds_t(kPollLimit); s = s->mpNext) {
        if (s->mDescriptor < 0) continue;
        fds[count] = {s->mDescriptor, POLLIN, 0};
        sockets[count++] = s;
    }
    // A negative time-out would make poll wait without limit, so it is turned into an immediate
    // check.
    const int ready = poll(fds, count, timeout < 0 ? 0 : timeout);
    if (ready > 0) {
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents & POLLIN) sockets[i]->mDataReady |= 1;
        }
    }
    return ready;
}

// Delivers a datagram as though it had come from the network, which is how a virtual socket
// receives. It replaces a datagram or error still buffered. Lengths from 0 to 1264 are accepted,
// and a given source address must be 16 bytes long.
int32_t Push(NetSocket* s, int32_t length, const void* data, const void* from) {
    if (!s || length < 0 || length > kRecvBufferSize || (length > 0 && !data)) return -1;
    Lock(&s->mRecvSection);
    s->mBufferedLength = length;
    s->mDataReady = 1;
    if (length > 0) std::memcpy(s->mBuffer, data, size_t(length));
    if (from) {
        std::memcpy(s->mFromAddress, from, sizeof s->mFromAddress);
    } else {
        std::memset(s->mFromAddress, 0, sizeof s->mFromAddress);
    }
    // Stamped after the copy, which would otherwise overwrite the tick.
    StampTick(s->mFromAddress);
    Unlock(&s->mRecvSection);
    return 0;
}

int32_t AddVirtualPort(SocketState* state, int32_t port) {
    if (port <= 0 || port > 0xFFFF) return -1;  // 0 marks a free entry
    // The first free entry is used and duplicates are not looked for, so a port added twice takes
    // two entries. When all 32 are in use the result is -1.
    for (uint16_t& entry : state->mVirtualPorts) {
        if (entry == 0) {
            entry = uint16_t(port);
            return 0;
        }
    }
    return -1;
}

int32_t RemoveVirtualPort(SocketState* state, int32_t port) {
    for (uint16_t& entry : state->mVirtualPorts) {
        if (entry != 0 && entry == uint16_t(port)) {
            // One entry is cleared per call, so a port added twice stays virtual until it has been
            // removed twice.
            entry = 0;
            return 0;
        }
    }
    return -1;
}

bool IsVirtualPort(const SocketState* state, uint16_t port) {
    for (uint16_t entry : state->mVirtualPorts) {
        // Port 0 would match a free entry, so the caller must rule it out first, as Bind does.
        if (entry == port) return true;
    }
    return false;
}

// Settles a connect in progress and reports the connection state.
int32_t ConnectionState(NetSocket* s) {
    if (s->mConnState == 0) {
        pollfd fd{s->mDescriptor, POLLOUT, 0};
        // A zero time-out asks without waiting. While the connect is undecided nothing is reported
        // and the state stays 0.
        if (poll(&fd, 1, 0) > 0) {
            // Errors are tested first because a failed connect can be reported as writable as
            // well.
            if (fd.revents & (POLLERR | POLLHUP)) {
                s->mConnState = -1;
            } else if (fd.revents & POLLOUT) {
                s->mConnState = 1;
            }
        }
    }
    // Being writable does not prove that there is a peer, so its address is asked for once.
    // Success is remembered and later calls skip the query.
    if (s->mConnState == 1 && !s->mbPeerConfirmed) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (getpeername(s->mDescriptor, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
            s->mConnState = -1;
            return -1;
        }
        s->mbPeerConfirmed = true;
    }
    return s->mConnState;
}

// A reset or lost connection seen by a read or write ends the connected state (as asking for the
// peer's address would have shown).
int32_t NoteStreamResult(NetSocket* s, int32_t result) {
    // A state of 0 is left alone, so an early "not connected" during a pending connect does not
    // mark it failed; ConnectionState settles that case.
    if (s->mType == kSocketStream && s->mConnState == 1 && (result == kErrReset || result == kErrNotConnected))
        s->mConnState = -1;
    return result;
}

// Writes a pointer-sized value into a status buffer.
template <typename T>
int32_t WritePointer(T value, void* buffer, int32_t size) {
    if (!buffer || size != int32_t(sizeof(void*))) return -1;
    std::memcpy(buffer, &value, sizeof value);
    return 0;
}

// Writes the record's pointer, not its address bytes, to the buffer. New sockets join at the head
// of the list, so the newest match wins. The lock covers the search alone: the caller must make
// sure that the socket is not closed while the pointer is in use.
int32_t FindBound(SocketState* state, int32_t port, bool datagramOnly, void* buffer, int32_t size) {
    if (!buffer || size < int32_t(sizeof(void*))) return -1;
    Lock(nullptr);
    NetSocket* found = nullptr;
    for (NetSocket* s = state->mpHead; s && !found; s = s->mpNext) {
        if (datagramOnly && s->mType != kSocketDatagram) continue;
        if (PortOf(s->mLocalAddress) == uint16_t(port)) found = s;
    }
    Unlock(nullptr);
    if (!found) return -1;
    std::memcpy(buffer, &found, sizeof found);
    return 0;
}

int32_t GlobalInfo(SocketState* state, int32_t selector, int32_t value, void* buffer, int32_t size) {
    switch (selector) {
    case NetCode("addr"):
        // The address is looked up on first use and then kept. As 0 means "none yet", a failed
        // lookup is tried again on the next request.
        if (state->mLocalAddress == 0) state->mLocalAddress = Detail::FirstInterfaceAddress();
        return int32_t(state->mLocalAddress);
    case NetCode("bind"):
        return FindBound(state, value, false, buffer, size);
    case NetCode("bndu"):
        return FindBound(state, value, true, buffer, size);
    case NetCode("conn"):
        return state->mConnStatus;
    case NetCode("ethr"):
    case NetCode("macx"): {
        if (!buffer || size < 6) return -1;
        static constexpr uint8_t kUnread[6] = {};
        // All zeros mark an address not read so far; once one has been found, later requests copy
        // the stored bytes.
        if (std::memcmp(state->mLinkAddress, kUnread, 6) == 0 &&
            !Detail::LinkAddress(state->mLinkAddress)) {
            return -1;
        }
        std::memcpy(buffer, state->mLinkAddress, 6);
        return 0;
    }
    case NetCode("maxp"):
        return state->mMaxPacket;
    case NetCode("sdcf"):
        return WritePointer(state->mpSendCallback, buffer, size);
    case NetCode("sdcu"):
        return WritePointer(state->mpSendUserData, buffer, size);
    default:
        return -1;
    }
}

int32_t AddressInfo(NetSocket* s, bool peer, void* buffer, int32_t size) {
    if (!buffer || size < 16) return 0;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    auto* out = reinterpret_cast<sockaddr*>(&address);
    const int rc = peer ? getpeername(s->mDescriptor, out, &length) : getsockname(s->mDescriptor, out, &length);
    if (rc != 0) return TranslateError(rc);
    std::memcpy(buffer, &address, 16);
    return 0;
}

// 'virt' and the virtual form of 'bind' are answered before the descriptor test, because a virtual
// socket has no descriptor and would otherwise get -2.
int32_t SocketStatus(NetSocket* s, int32_t selector, void* buffer, int32_t size) {
    if (selector == NetCode("virt")) return s->mbVirtual ? 1 : 0;
    if (selector == NetCode("bind") && s->mbVirtual) {
        if (buffer && size >= 16) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            // Only the family and port are filled in; the host part stays 0.
            address.sin_port = htons(s->mVirtualPort);
            std::memcpy(buffer, &address, 16);
        }
        return 0;
    }
    if (s->mDescriptor < 0) return -2;
    switch (selector) {
    case NetCode("bind"):
        return AddressInfo(s, false, buffer, size);
    case NetCode("peer"):
    case NetCode("conn"):
        return AddressInfo(s, true, buffer, size);
    case NetCode("read"):
        return s->mDataReady;
    case NetCode("serr"):
        return s->mLastError;
    case NetCode("stat"):
        return ConnectionState(s);
    default:
        return -1;
    }
}

// Reads straight from the descriptor; end of stream gives -1, nothing waiting 0.
int32_t ReadDirect(NetSocket* s, void* buffer, int32_t size, int32_t flags, sockaddr* from,
                   int32_t* fromLength) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    const ssize_t n = recvfrom(s->mDescriptor, buffer, size_t(size < 0 ? 0 : size), flags,
                               reinterpret_cast<sockaddr*>(&address), &length);
    if (n < 0) return TranslateError(-1);
    // Zero bytes mean the end of the data only for a stream asked for at least one byte. For a
    // datagram socket, or a read of size 0, zero is an ordinary result.
    if (n == 0 && s->mType == kSocketStream && size > 0) return kErrClosed;
    if (from && fromLength && *fromLength > 0) {
        auto* bytes = reinterpret_cast<uint8_t*>(&address);
        // The tick is added here too, so callers find it in the source address whether or not the
        // packet passed through the buffer.
        StampTick(bytes);
        std::memcpy(from, bytes, size_t(*fromLength < 16 ? *fromLength : 16));
        *fromLength = 16;
    }
    return int32_t(n);
}

}  // namespace

int32_t TranslateError(int32_t result) { return result >= 0 ? result : TranslateErrno(errno); }

// Brings up the idle thread first, because it creates the global section that the receive thread
// locks. A failure undoes what was started and returns -2. In single-threaded mode neither thread
// runs and SocketIdle is not registered; the 'idle' selector does its work.
int32_t StartSockets(int32_t priority) {
    if (gState.load()) return -1;
    int32_t groupId = 0;
    void* groupData = nullptr;
    GetMemGroup(&groupId, &groupData);
    void* block = NetMemAlloc(int32_t(sizeof(SocketState)), kTag, groupData);
    if (!block) return -2;
    auto* state = new (block) SocketState;
    state->mGroupId = groupId;
    state->mpGroupData = groupData;
    state->mbSingleThreaded = priority < 0;
    bool started = StartIdleThread(priority);
    if (started && !state->mbSingleThreaded) {
        AddIdleFunction(SocketIdle, state);
        started = Detail::StartDetachedThread(RecvThreadMain, state);
        if (started) {
            while (state->mRecvState.load() == 0) Detail::SleepMicros(100);
        }
    }
    if (!started) {
        StopIdleThread();
        state->~SocketState();
        NetMemFree(block, kTag, groupData);
        return -2;
    }
    // Published last, so other calls see no state until the layer is ready.
    gState = state;
    return 0;
}

// Takes the layer down in dependency order: the idle function goes first, then the receive thread,
// then the open sockets, then the records awaiting release. The sections must outlast all of
// these.
int32_t StopSockets() {
    SocketState* state = gState.load();
    if (!state) return -1;
    RemoveIdleFunction(SocketIdle, state);
    // Removing the entry does not stop a pass already inside SocketIdle, so that pass is waited
    // for.
    SyncIdle();
    if (!state->mbSingleThreaded) {
        state->mRecvState = 2;
        while (state->mRecvState.load() != 0) Detail::SleepMicros(1000);
    }
    while (state->mpHead) CloseSocket(state->mpHead);
    // With the idle function removed, the records just closed have to be freed here.
    SocketIdle(state);
    StopIdleThread();
    // Cleared this late because CloseSocket needs the state to unlink the sockets.
    gState = nullptr;
    // Copied out because the block is freed after the state holding this pointer has been
    // destroyed.
    void* groupData = state->mpGroupData;
    state->~SocketState();
    NetMemFree(state, kTag, groupData);
    return 0;
}

NetSocket* OpenSocket(int32_t family, int32_t type, int32_t protocol) {
    return CreateSocket(-1, family, type, protocol, 0);
}

// A descriptor of -1 asks for a new one; another value is adopted as it stands, with no options
// set. If the system refuses a descriptor, the record is still returned, and calls that need one
// then store kErrNoDescriptor.
NetSocket* CreateSocket(int32_t descriptor, int32_t family, int32_t type, int32_t protocol,
                        int8_t connectionState) {
    SocketState* state = gState.load();
    if (!state) return nullptr;
    void* block = NetMemAlloc(int32_t(sizeof(NetSocket)), kTag, state->mpGroupData);
    if (!block) return nullptr;
    auto* s = new (block) NetSocket;
    if (descriptor == -1) {
        const int kind = type == kSocketStream ? SOCK_STREAM : type == kSocketDatagram ? SOCK_DGRAM
                                                                                      : SOCK_RAW;
        descriptor = socket(AF_INET, kind | SOCK_CLOEXEC, protocol);
        if (descriptor >= 0) {
            const int on = 1;
            // Raw sockets supply their own IP header with the data they send.
            if (type == kSocketRaw) setsockopt(descriptor, IPPROTO_IP, IP_HDRINCL, &on, sizeof on);
            if (type == kSocketDatagram) setsockopt(descriptor, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
            // The existing flags are read first so that adding non-blocking mode keeps them.
            fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_NONBLOCK);
        }
    }
    s->mFamily = family;
    s->mType = type;
    s->mProtocol = protocol;
    s->mDescriptor = descriptor;
    s->mConnState = connectionState;
    // The section must exist before the record is linked, because the receive thread may lock it
    // as soon as it finds the record in the list.
    InitCritSect(&s->mRecvSection, "inet-recv");
    Lock(nullptr);
    s->mpNext = state->mpHead;
    state->mpHead = s;
    Unlock(nullptr);
    return s;
}

int32_t Bind(NetSocket* s, const sockaddr* address, int32_t length) {
    if (s->mDescriptor < 0) return Store(s, kErrNoDescriptor);
    // Four bytes are the least that contain the port, which is read below.
    if (!address || length < 4) return Store(s, kErrOther);
    std::memcpy(s->mLocalAddress, address, size_t(length < 16 ? length : 16));
    const uint16_t port = PortOf(s->mLocalAddress);
    SocketState* state = gState.load();
    if (s->mType == kSocketDatagram && port != 0 && state && IsVirtualPort(state, port)) {
        // Served by the send callback and 'push' instead of a descriptor.
        shutdown(s->mDescriptor, SHUT_RDWR);
        close(s->mDescriptor);
        s->mDescriptor = -1;
        s->mVirtualPort = port;
        // From here on the receive thread skips the record and data arrives through Push.
        s->mbVirtual = true;
        return Store(s, 0);
    }
    const int32_t result = TranslateError(bind(s->mDescriptor, address, socklen_t(length)));
    if (result == 0 && port == 0) {
        // Keep the port the system chose, so that 'bind' and 'bndu' find the socket by it.
        sockaddr_in bound{};
        socklen_t boundLength = sizeof bound;
        if (getsockname(s->mDescriptor, reinterpret_cast<sockaddr*>(&bound), &boundLength) == 0) {
            std::memcpy(s->mLocalAddress, &bound, sizeof s->mLocalAddress);
        }
    }
    return Store(s, result);
}

int32_t Connect(NetSocket* s, const sockaddr* address, int32_t length) {
    // Back to undetermined, so that ConnectionState polls and confirms the new attempt instead of
    // reporting the previous one.
    s->mConnState = 0;
    s->mbPeerConfirmed = false;
    if (s->mDescriptor < 0) return Store(s, kErrNoDescriptor);
    return Store(s, TranslateError(connect(s->mDescriptor, address, socklen_t(length))));
}

int32_t SendTo(NetSocket* s, const void* data, int32_t length, const sockaddr* destination,
               int32_t destinationLength) {
    SocketState* state = gState.load();
    if (state && state->mpSendCallback) {
        const int32_t taken =
            state->mpSendCallback(s, s->mType, data, length, destination, state->mpSendUserData);
        // A result of 0 or less means the callback did not take the data, and the descriptor is
        // tried next. The callback runs before the descriptor test because a virtual socket has no
        // other way to send.
        if (taken > 0) return Store(s, taken);
    }
    if (s->mDescriptor < 0) return Store(s, kErrNoDescriptor);
    if (length < 0) return Store(s, kErrClosed);
    // MSG_NOSIGNAL turns a write to a broken connection into an error result instead of a signal
    // that could end the process.
    const ssize_t n = destination ? sendto(s->mDescriptor, data, size_t(length), MSG_NOSIGNAL,
                                           destination, socklen_t(destinationLength))
                                  : send(s->mDescriptor, data, size_t(length), MSG_NOSIGNAL);
    return Store(s, NoteStreamResult(s, TranslateError(int32_t(n < 0 ? -1 : n))));
}

int32_t RecvFrom(NetSocket* s, void* buffer, int32_t size, int32_t flags, sockaddr* from,
                 int32_t* fromLength) {
    s->mDataReady = 0;
    if (IsDatagram(s)) {
        Lock(&s->mRecvSection);
        // The answer when no datagram or error is buffered; outside single-threaded mode it means
        // nothing has arrived, not that a datagram socket was closed.
        int32_t result = kErrClosed;
        if (s->mBufferedLength > 0) {
            result = 0;
            // A size below 1 returns 0 and leaves the datagram in place for a later call.
            if (size >= 1) {
                if (from && fromLength && *fromLength > 0) {
                    std::memcpy(from, s->mFromAddress, size_t(*fromLength < 16 ? *fromLength : 16));
                    *fromLength = 16;
                }
                // What does not fit is dropped: a 100-byte datagram read into 40 bytes returns 40,
                // and the buffer is then free for the next one.
                result = size < s->mBufferedLength ? size : s->mBufferedLength;
                std::memcpy(buffer, s->mBuffer, size_t(result));
                s->mBufferedLength = 0;
            }
            Unlock(&s->mRecvSection);
        } else if (s->mBufferedLength < 0) {
            result = TranslateErrno(-s->mBufferedLength);
            // Clearing the error reports it once and lets the receive thread watch the socket
            // again.
            s->mBufferedLength = 0;
            Unlock(&s->mRecvSection);
        } else {
            Unlock(&s->mRecvSection);
            // No receive thread fills the buffer in this mode, so the descriptor is read directly.
            if (Detail::gSingleThreaded && s->mDescriptor >= 0) {
                result = ReadDirect(s, buffer, size, flags, from, fromLength);
            }
        }
        return Store(s, result);
    }
    if (s->mType != kSocketStream) return Store(s, kErrOther);
    if (s->mDescriptor < 0) return Store(s, kErrNoDescriptor);
    return Store(s, NoteStreamResult(s, ReadDirect(s, buffer, size, flags, from, fromLength)));
}

int32_t ShutdownSocket(NetSocket* s, int32_t how) {
    if (s->mType != kSocketStream || s->mDescriptor < 0) return Store(s, 0);
    // Translates the library's 1, 2 and 3 to the platform's constants; other values pass through
    // for the system to judge.
    const int mode = how == 1 ? SHUT_RD : how == 2 ? SHUT_WR : how == 3 ? SHUT_RDWR : how;
    return Store(s, TranslateError(shutdown(s->mDescriptor, mode)));
}

int32_t CloseSocket(NetSocket* s) {
    SocketState* state = gState.load();
    if (!state || !s) return -1;
    const int32_t descriptor = s->mDescriptor;
    if (descriptor >= 0) shutdown(descriptor, SHUT_RDWR);
    // Once unlinked, the record can no longer be reached by the receive thread, which touches
    // records only while walking the list under the global section. That makes it possible to
    // destroy the receive section below.
    if (!Unlink(state, s)) return -1;
    SyncIdle();  // no idle pass may still hold the record
    s->mDescriptor = -1;
    s->mConnState = 0;
    DestroyCritSect(&s->mRecvSection);
    Lock(nullptr);
    s->mpNextKill = state->mpKillHead;
    // The memory is released later by SocketIdle, not here.
    state->mpKillHead = s;
    Unlock(nullptr);
    if (descriptor >= 0) close(descriptor);
    return 0;
}

// Selectors that act on one socket check it for null; the others change the shared state and
// ignore it.
int32_t SocketControl(NetSocket* s, int32_t selector, int32_t value, void* pointer, void* pointer2) {
    SocketState* state = gState.load();
    if (!state) return -1;
    switch (selector) {
    case NetCode("conn"):
        // Reports online only when an interface could carry traffic.
        state->mConnStatus = Detail::HasActiveInterface() ? NetCode("+onl") : NetCode("-off");
        return 0;
    case NetCode("disc"):
        state->mConnStatus = NetCode("-off");
        return 0;
    case NetCode("idle"):
        // With threads running, the idle list does this, so the selector has nothing to do.
        if (state->mbSingleThreaded) SocketIdle(state);
        return 0;
    case NetCode("maxp"):
        // Changes the figure that 'maxp' reports; the receive buffer keeps its fixed size.
        state->mMaxPacket = value;
        return 0;
    case NetCode("ndly"):
        if (!s || s->mType != kSocketStream) return -1;
        return SetOption(s, IPPROTO_TCP, TCP_NODELAY, value);
    case NetCode("poll"):
        return state->mbSingleThreaded ? PollSockets(state, value) : -1;
    case NetCode("push"):
        return Push(s, value, pointer, pointer2);
    case NetCode("radr"):
        return s ? SetOption(s, SOL_SOCKET, SO_REUSEADDR, value) : -1;
    case NetCode("rbuf"):
        return s ? SetOption(s, SOL_SOCKET, SO_RCVBUF, value) : -1;
    case NetCode("sbuf"):
        return s ? SetOption(s, SOL_SOCKET, SO_SNDBUF, value) : -1;
    case NetCode("sdcb"):
        state->mpSendCallback = reinterpret_cast<NetSendCallback>(pointer);
        state->mpSendUserData = pointer2;
        return 0;
    case NetCode("vadd"):
        return AddVirtualPort(state, value);
    case NetCode("vdel"):
        return RemoveVirtualPort(state, value);
    default:
        return -1;
    }
}

int32_t SocketInfo(NetSocket* s, int32_t selector, int32_t value, void* buffer, int32_t size) {
    // Cleared before anything can fail, so the caller does not read old contents after an error.
    if (buffer && size > 0) std::memset(buffer, 0, size_t(size));
    SocketState* state = gState.load();
    if (!state) return -1;
    // A null socket selects the layer-wide values. That is why 'bind' and 'conn' have two
    // meanings: with a socket they give its addresses, without one a search by port and the online
    // status.
    return s ? SocketStatus(s, selector, buffer, size) : GlobalInfo(state, selector, value, buffer, size);
}

}  // namespace NetPlatform
