#pragma once
// Stream socket: listen, accept, connect with an optional time-out, send, receive and a
// connection state. IStreamSocket is its second interface part.

#include "framework/dovozeda/Socket.h"

namespace UTFSockets {

class StreamSocket;

enum StreamState : int32_t {
    kStateIdle = 0,  // closed or idle
    kStateConnecting = 1,
    kStateConnected = 2,
    kStateListening = 3,
    kStateShutDown = 4,
};

class IStreamSocket {
public:
    virtual ~IStreamSocket() = default;
    virtual Socket* GetSocket() = 0;
    virtual void* AsInterface(uint32_t id) = 0;
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
    virtual bool Close() = 0;
    virtual bool Shutdown(int how) = 0;
    virtual bool Listen(int backlog) = 0;
    virtual bool Disconnect() = 0;
    virtual bool Connect(bool& connected, int timeoutMs) = 0;
    virtual bool ConnectTo(const SocketAddress& address, bool& connected, int timeoutMs) = 0;
    virtual int32_t UpdateState() = 0;
    virtual bool WaitReadable(int timeoutMs) = 0;
    virtual bool Accept(StreamSocket& socket, bool& accepted) = 0;
    virtual bool AcceptRaw(int& handle, SocketAddress& address, bool& accepted) = 0;
    virtual bool InitFromHandle(int handle, const SocketAddress& peer, int32_t state, int family,
                                int type, int protocol) = 0;
    virtual int Recv(void* buffer, int size, int flags) = 0;
    virtual int Send(const void* data, int size, int flags) = 0;
};

class StreamSocket : public Socket, public IStreamSocket {
public:
    StreamSocket() = default;

    // A stream socket from GetSocketAllocator() holding one reference; null when out of memory.
    static StreamSocket* New();

    void* AsInterface(uint32_t id) override;
    int32_t AddRef() override { return Socket::AddRef(); }
    int32_t Release() override { return Socket::Release(); }
    Socket* GetSocket() override { return this; }
    StreamSocket* AsSocket() { return this; }

    bool Close() override;
    bool Shutdown(int how) override;
    bool Listen(int backlog) override;
    bool Disconnect() override;
    // A time-out of -1 makes one plain connect; otherwise the connect waits up to timeoutMs and
    // succeeds only when the kernel reports no error for it.
    bool Connect(bool& connected, int timeoutMs) override;
    bool ConnectTo(const SocketAddress& address, bool& connected, int timeoutMs) override;
    // Moves connecting to connected once the peer is reachable, connected to idle once it is gone.
    int32_t UpdateState() override;
    bool WaitReadable(int timeoutMs) override { return Socket::WaitReadable(timeoutMs); }
    bool Accept(StreamSocket& socket, bool& accepted) override;
    bool AcceptRaw(int& handle, SocketAddress& address, bool& accepted) override;
    bool InitFromHandle(int handle, const SocketAddress& peer, int32_t state, int family, int type,
                        int protocol) override;
    // A size below 1 gives 0 without a system call; failures give -1 with the error recorded.
    int Recv(void* buffer, int size, int flags) override;
    int Send(const void* data, int size, int flags) override;

    int32_t GetState() const { return mState; }

private:
    int32_t mState = kStateIdle;
};

}  // namespace UTFSockets
