#pragma once
// Bottom layer of the network library: critical sections, the idle thread and its list, the
// millisecond tick, the memory group, non-blocking IPv4 sockets with a datagram receive thread,
// four-character control and status selectors, virtual ports and host-name lookups.

#include <atomic>
#include <cstdint>
#include <pthread.h>
#include <sys/socket.h>

#include "net/lib/NetCode.h"

// A named recursive mutex. A null section stands for "lib-global".
struct NetCritSect {
    char mName[16] = {};
    pthread_mutex_t mMutex{};
    bool mbCreated = false;
};

struct NetSocket;  // a socket record, owned by the socket layer

// A host-name lookup. Poll mpDone until it is non-zero, read mAddress, release with mpFree.
struct NetLookup {
    std::atomic<int32_t> mState{0};     // 0 pending, 1 done, -1 failed
    std::atomic<uint32_t> mAddress{0};  // IPv4, host order
    int32_t (*mpDone)(NetLookup* lookup) = nullptr;
    void (*mpFree)(NetLookup* lookup) = nullptr;
    char mName[64] = {};
    std::atomic<int32_t> mThreadActive{0};  // 1 while the owner holds a record with a thread
    bool mbHasThread = false;
};

// Offered every send before the socket's own descriptor; a result above 0 counts as sent.
using NetSendCallback = int32_t (*)(NetSocket* socket, int32_t type, const void* data, int32_t length,
                                    const sockaddr* destination, void* userData);

namespace NetPlatform {

inline constexpr int32_t kSocketStream = 1;
inline constexpr int32_t kSocketDatagram = 2;
inline constexpr int32_t kSocketRaw = 3;

inline constexpr int32_t kRecvBufferSize = 1264;  // one datagram per socket
inline constexpr int32_t kVirtualPorts = 32;
inline constexpr int32_t kIdleListSize = 8;

// Library error codes of the socket layer.
inline constexpr int32_t kErrClosed = -1;       // closed by the peer, nothing buffered, bad request
inline constexpr int32_t kErrNotConnected = -2;
inline constexpr int32_t kErrUnreachable = -5;
inline constexpr int32_t kErrRefused = -6;
inline constexpr int32_t kErrOther = -7;
inline constexpr int32_t kErrNoDescriptor = -11;
inline constexpr int32_t kErrReset = -13;

// Critical sections. While the layer runs single-threaded, locking does nothing.
void InitCritSect(NetCritSect* section, const char* name);
void DestroyCritSect(NetCritSect* section);
void Lock(NetCritSect* section);
void Unlock(NetCritSect* section);
bool TryLock(NetCritSect* section);

// Idle thread and idle list. A negative priority selects single-threaded mode: no thread runs.
using IdleFunction = void (*)(void* context);
bool StartIdleThread(int32_t priority);
void StopIdleThread();
void ResetIdleList();
int32_t AddIdleFunction(IdleFunction function, void* context);  // -1 when the list is full
void RemoveIdleFunction(IdleFunction function, void* context);
void RunIdleList();
void SyncIdle();  // returns once a running idle pass has finished

// Monotonic milliseconds, wrapping at 32 bits; library times are differences of this tick.
uint32_t GetTickMs();

void GetMemGroup(int32_t* groupId, void** userData);

// Socket layer.
int32_t StartSockets(int32_t priority);  // 0; -1 when started; -2 when out of resources
int32_t StopSockets();                   // 0; -1 when not started
NetSocket* OpenSocket(int32_t family, int32_t type, int32_t protocol);
NetSocket* CreateSocket(int32_t descriptor, int32_t family, int32_t type, int32_t protocol,
                        int8_t connectionState);
int32_t Bind(NetSocket* socket, const sockaddr* address, int32_t length);
int32_t Connect(NetSocket* socket, const sockaddr* address, int32_t length);
int32_t SendTo(NetSocket* socket, const void* data, int32_t length, const sockaddr* destination,
               int32_t destinationLength);
int32_t RecvFrom(NetSocket* socket, void* buffer, int32_t size, int32_t flags, sockaddr* from,
                 int32_t* fromLength);
int32_t ShutdownSocket(NetSocket* socket, int32_t how);  // 1 reading, 2 writing, 3 both
int32_t CloseSocket(NetSocket* socket);
int32_t SocketControl(NetSocket* socket, int32_t selector, int32_t value, void* pointer,
                      void* pointer2);
int32_t SocketInfo(NetSocket* socket, int32_t selector, int32_t value, void* buffer, int32_t size);

// Maps a failed call's errno (read here) to a library code; a non-negative result passes through.
int32_t TranslateError(int32_t result);

// Host-name lookups; null when the time-out is negative or memory is short.
NetLookup* Lookup(const char* name, int32_t timeout);
void LookupFree(NetLookup* lookup);

// Address text.
int32_t ParseAddress(uint8_t address[4], const char* text);  // 0, or -1 (address cleared)
uint32_t AddressFromText(const char* text);                  // host order; 0 when not an address
char* FormatSockaddr(const sockaddr* address, char* buffer, int32_t size);
char* FormatAddress(uint32_t address, char* buffer, int32_t size);
uint32_t SwapOrder(uint32_t value);  // host to network order and back

}  // namespace NetPlatform
