#pragma once
// A small reference-counted class library over BSD sockets. Every operation reports success as a
// boolean (or a byte count, or -1) and keeps the errno of the last failure in the socket's error
// record; nothing blocks unless the descriptor is blocking or a time-out is given.

#include <atomic>
#include <cstdint>

class ICoreAllocator;

namespace UTFSockets {

// Interface ids answered by AsInterface.
inline constexpr uint32_t kSocketId = 0x23E12220;
inline constexpr uint32_t kSocketBaseId = 0x23E12230;
inline constexpr uint32_t kStreamSocketId = 0x23E12232;
inline constexpr uint32_t kIStreamSocketId = 0x23E12222;

// Laid out as the BSD socket addresses (length byte, family byte); converted to the host's
// sockaddr forms at each system call. For IPv6 mAddress holds the flow info and mExtra the
// address and scope id.
struct SocketAddress {
    uint8_t mLength = 16;
    uint8_t mFamily = 0;
    uint16_t mPort = 0;      // network order
    uint32_t mAddress = 0;   // network order
    uint8_t mExtra[20] = {};
};
static_assert(sizeof(SocketAddress) == 28);

struct SocketError {
    int32_t mCode = 0;       // errno of the last failure; 0 none
    char mText[256] = {};
};

// The library's allocator: sockets whose last reference goes are returned to it.
ICoreAllocator* GetSocketAllocator();

class Socket {
public:
    Socket();
    virtual ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    virtual void* AsInterface(uint32_t id);
    int32_t AddRef();
    // At 0 the socket is destroyed and its memory goes back to GetSocketAllocator().
    int32_t Release();

    void* GetUserData() const { return mpUserData; }
    void SetUserData(void* data) { mpUserData = data; }
    int GetHandle() const { return mHandle; }
    void SetHandle(int handle) { mHandle = handle; }
    bool IsOpen() const { return mHandle != -1; }

    bool Create();
    bool Bind(const SocketAddress& address);
    bool BindLocal();
    virtual bool Shutdown(int how);
    virtual bool Close();
    bool SetFamilyTypeProtocol(int family, int type, int protocol);
    void SetKeepHandle(bool keep) { mKeepHandle = keep; }

    // A socket bound to 0.0.0.0 reports the address of the machine's first IPv4 interface.
    bool GetSockName(SocketAddress& out, int handle);
    bool GetLocalAddress(SocketAddress& out) { return GetSockName(out, mHandle); }
    bool SetLocalAddress(const SocketAddress& address);
    bool GetPeerName(SocketAddress& out, int handle);
    bool GetPeerAddress(SocketAddress& out) { return GetPeerName(out, mHandle); }
    bool SetPeerAddress(const SocketAddress& address);
    int GetReserved() const { return 0; }
    const SocketError& GetLastError() const { return mLastError; }

    // FIONREAD count once the socket is readable within the time-out; -1 otherwise.
    int BytesAvailable(int timeoutMs);
    virtual bool WaitReadable(int timeoutMs);
    bool WaitWritable(int timeoutMs);
    // Bit 1 waits for writability, bit 0 for readability; true when either is reported.
    bool Wait(uint32_t flags, int timeoutMs);
    bool IsConnected();

    bool GetBroadcast(bool& out);
    bool SetBroadcast(bool on);
    bool GetDebug(bool& out);
    bool SetDebug(bool on);
    bool GetLinger(bool& on, uint16_t& seconds);
    bool SetLinger(bool on, uint16_t seconds);
    bool GetNonBlocking(bool& out);
    bool SetNonBlocking(bool on);
    // Enabled means SO_DONTROUTE is off.
    bool GetRoutingEnabled(bool& out);
    bool SetRoutingEnabled(bool on);
    bool GetKeepAlive(bool& out);
    bool SetKeepAlive(int on);
    bool GetRecvBufferSize(int& out);
    bool SetRecvBufferSize(int bytes);
    bool GetSendBufferSize(int& out);
    bool SetSendBufferSize(int bytes);
    bool GetReuseAddress(bool& out);
    bool SetReuseAddress(bool on);
    bool GetNoDelay(bool& out);
    bool SetNoDelay(int on);
    bool GetSendTimeout(uint32_t& ms);
    bool SetSendTimeout(uint32_t ms);
    bool GetRecvTimeout(uint32_t& ms);
    bool SetRecvTimeout(uint32_t ms);
    bool GetOOBInline(bool& out);
    bool SetOOBInline(bool on);

    // Records {code, ""}; with a context, codes other than EAGAIN and EINPROGRESS also get a text
    // and are printed.
    void ReportError(int code, const char* context);

protected:
    bool GetFlagOption(int level, int option, bool& out);
    bool SetIntOption(int level, int option, int value);
    bool GetIntOption(int level, int option, int& out);
    bool GetTimeOption(int option, uint32_t& ms);
    bool SetTimeOption(int option, uint32_t ms);

    std::atomic<int32_t> mRefCount{0};
    int mHandle = -1;
    SocketAddress mLocalAddress;
    SocketAddress mPeerAddress;
    int mFamily;
    int mType;
    int mProtocol = 0;
    SocketError mLastError;
    void* mpUserData = nullptr;
    bool mBound = false;
    bool mKeepHandle = false;
    bool mNonBlocking = false;
};

// IPv4 address in network order from dotted numbers or one decimal number (first byte most
// significant); 0xFFFFFFFF when the text is neither. There is no host-name lookup.
uint32_t ParseAddress(const char* text);

// {16, AF_INET, port, ParseAddress(text)}, the rest zero. The port is in network order.
void MakeInetAddress(SocketAddress& out, const char* text, uint16_t port);

// The address of the index-th interface (-1 means 0) of the given family; false when none.
bool GetInterfaceAddress(SocketAddress& inOut, int index, int family);

}  // namespace UTFSockets
