/*
 * Adds a connection state to the socket, along with connecting, listening and data transfer. A
 * client goes through Create, SetPeerAddress and Connect; a server through Create, Bind, Listen
 * and Accept, which hands the new descriptor to a second StreamSocket. mState records what earlier
 * calls did and can lag behind the connection, so UpdateState asks the kernel again.
 */
#include "framework/dovozeda/StreamSocket.h"
#include "framework/dovozeda/SocketNative.h"

#include "core/runtime/Allocator.h"

#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace UTFSockets {

StreamSocket* StreamSocket::New() {
    StreamSocket* socket =
        QZ::Allocator::NewObject<StreamSocket>(GetSocketAllocator(), "UTFSockets::StreamSocket");
    // The count starts at 0; this reference is the caller's, to be given back with Release.
    if (socket) socket->AddRef();
    return socket;
}

// The two bases sit at different addresses, so the cast must match the id or a caller would use
// the wrong vtable. No reference is added.
void* StreamSocket::AsInterface(uint32_t id) {
    switch (id) {
    case kSocketId:
    case kSocketBaseId:
    case kStreamSocketId:
        return static_cast<Socket*>(this);
    case kIStreamSocketId:
        return static_cast<IStreamSocket*>(this);
    default:
        return nullptr;
    }
}

bool StreamSocket::Close() {
    mState = kStateIdle;
    return Socket::Close();
}

bool StreamSocket::Shutdown(int how) {
    mState = kStateShutDown;
    return Socket::Shutdown(how);
}

bool StreamSocket::Listen(int backlog) {
    if (::listen(mHandle, backlog) != 0) {
        // Recorded before Close, which may change errno. After a failed Listen the socket needs
        // Create again.
        ReportError(errno, nullptr);
        Close();
        return false;
    }
    mState = kStateListening;
    return true;
}

bool StreamSocket::Disconnect() {
    if (IsOpen()) Close();
    return true;
}

bool StreamSocket::Connect(bool& connected, int timeoutMs) {
    sockaddr_storage native;
    const socklen_t length = ToNative(mPeerAddress, native);
    const auto* address = reinterpret_cast<const sockaddr*>(&native);
    int error = 0;
    if (timeoutMs == -1) {
        if (::connect(mHandle, address, length) != 0) error = errno;
    } else {
        bool wasNonBlocking = false;
        GetNonBlocking(wasNonBlocking);
        SetNonBlocking(true);
        if (::connect(mHandle, address, length) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                pollfd entry{mHandle, POLLIN | POLLOUT, 0};
                const int events = ::poll(&entry, 1, timeoutMs);
                if (events > 0) {
                    // An event also ends a refused or reset attempt: the kernel's verdict decides.
                    socklen_t size = sizeof(error);
                    if (::getsockopt(mHandle, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
                } else if (events < 0) {
                    error = errno;
                } else {
                    // Nothing happened in time: asking again gives 0 or EISCONN if the connect has
                    // finished meanwhile.
                    error = ::connect(mHandle, address, length) == 0 || errno == EISCONN ? 0 : errno;
                }
            }
        }
        // Runs after failures too, so a descriptor that was blocking before is blocking again.
        if (!wasNonBlocking) SetNonBlocking(false);
    }
    if (error != 0) {
        // A plain connect on a non-blocking socket ends here with EINPROGRESS: the call returns
        // false, and UpdateState can later find it connected.
        mState = error == EINPROGRESS ? kStateConnecting : kStateIdle;
        connected = false;
        ReportError(error, nullptr);
        return false;
    }
    connected = true;
    mState = kStateConnected;
    return true;
}

bool StreamSocket::ConnectTo(const SocketAddress& address, bool& connected, int timeoutMs) {
    SetPeerAddress(address);
    return Connect(connected, timeoutMs);
}

int32_t StreamSocket::UpdateState() {
    if (!IsOpen()) return kStateIdle;
    if (IsConnected()) {
        mState = kStateConnected;
    } else if (mState == kStateConnected) {
        mState = kStateIdle;
    }
    return mState;
}

bool StreamSocket::Accept(StreamSocket& socket, bool& accepted) {
    SocketAddress peer;
    int handle = -1;
    if (!AcceptRaw(handle, peer, accepted)) return false;
    // InitFromHandle overwrites mHandle without closing it, so pass a socket that is not open.
    if (accepted) socket.InitFromHandle(handle, peer, kStateConnected, mFamily, mType, mProtocol);
    return true;
}

bool StreamSocket::AcceptRaw(int& handle, SocketAddress& address, bool& accepted) {
    sockaddr_storage native{};
    socklen_t length = sizeof(native);
    // The flag is given again because an accepted descriptor does not inherit close-on-exec from
    // the listener. The caller owns the result.
    handle = ::accept4(mHandle, reinterpret_cast<sockaddr*>(&native), &length, SOCK_CLOEXEC);
    if (handle < 0) {
        ReportError(errno, nullptr);
        accepted = false;
        return false;
    }
    FromNative(reinterpret_cast<sockaddr*>(&native), address);
    accepted = true;
    return true;
}

bool StreamSocket::InitFromHandle(int handle, const SocketAddress& peer, int32_t state, int family,
                                  int type, int protocol) {
    mHandle = handle;
    mPeerAddress = peer;
    mState = state;
    return SetFamilyTypeProtocol(family, type, protocol);
}

int StreamSocket::Recv(void* buffer, int size, int flags) {
    if (size < 1) return 0;
    // On a stream, 0 from here means the peer has closed its sending side.
    const ssize_t count = ::recv(mHandle, buffer, static_cast<size_t>(size), flags);
    if (count < 0) {
        ReportError(errno, nullptr);
        return -1;
    }
    return static_cast<int>(count);
}

int StreamSocket::Send(const void* data, int size, int flags) {
    if (size < 1) return 0;
    // A broken connection then gives EPIPE and not a SIGPIPE that could end the process. Fewer
    // bytes than size may be taken, so callers must check the count.
    const ssize_t count = ::send(mHandle, data, static_cast<size_t>(size), flags | MSG_NOSIGNAL);
    if (count < 0) {
        ReportError(errno, nullptr);
        return -1;
    }
    return static_cast<int>(count);
}

}  // namespace UTFSockets
