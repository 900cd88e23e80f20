#pragma once
// The network library's entry layer: starts and stops the platform layer and the UPnP port mapper,
// answers the library-wide status selectors, and owns the table of idle callbacks through which
// every module of the library is driven. The application runs the table from its own thread
// (RunIdleCallbacks, at most once every 5 ms), so HTTP, TLS and pool work happens on that thread;
// the platform's idle thread only serves sockets and lookups. Nothing here is locked.

#include <cstdint>

// How the connection manager reaches the UPnP port mapper: UpnpPortMapper's own hooks unless
// NetConn::SetUpnpHooks replaces them (null: no mapper is created).
struct NetUpnpHooks {
    void* (*mpCreate)() = nullptr;  // null when no mapper can be made
    void (*mpDestroy)(void* mapper) = nullptr;
    int32_t (*mpControl)(void* mapper, int32_t selector, int32_t value, void* pointer) = nullptr;
    int32_t (*mpStatus)(void* mapper, int32_t selector, void* buffer, int32_t size) = nullptr;
};

namespace NetConn {

using IdleCallback = void (*)(void* context, uint32_t tick);

inline constexpr int32_t kIdleEntries = 32;
inline constexpr uint32_t kIdlePeriodMs = 5;
inline constexpr int32_t kVersion = 0x08100000;  // 8.16.0.0

// "-singlethreaded" in the parameters starts the platform layer without threads. 0; -1 when
// already started; -2 when memory is short.
int32_t Startup(const char* parameters);
int32_t Shutdown();  // 0; -1 when not started
void Disconnect();

// 0; -1 when the pair is already in the table; -2 when all 32 entries are taken.
int32_t AddIdleCallback(IdleCallback callback, void* context);
int32_t RemoveIdleCallback(IdleCallback callback, void* context);  // 0; -1 when absent
void ClearIdleCallbacks();
// Calls every entry in table order once at least 5 ms have passed since the last run.
void RunIdleCallbacks();

// The library-wide status selectors; others go to the platform layer.
int32_t Status(int32_t selector, int32_t value, void* buffer, int32_t size);

// The connection manager's own idle step (an entry of the table while started).
void Idle(void* state, uint32_t tick);

// Replaces the mapper hooks (null clears them); takes effect at the next Startup.
void SetUpnpHooks(const NetUpnpHooks* hooks);

}  // namespace NetConn
