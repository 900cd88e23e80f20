/*
 * Starts and stops the platform socket layer and the port mapper, and runs a fixed table of idle
 * callbacks. Startup allocates the one shared state block and registers Idle in that table with
 * the block as its context, so connection tracking advances only when the application calls
 * RunIdleCallbacks. Idle copies the platform's connection status into the block, and Status
 * answers from there or passes the selector on to the mapper or the platform layer. The table is
 * separate from the block, but it runs only between Startup and Shutdown, and Shutdown empties it.
 */
#include "net/lib/NetConn.h"

#include <cstring>
#include <new>

#include "net/lib/NetCode.h"
#include "net/lib/NetMem.h"
#include "net/lib/NetPlatform.h"
#include "net/lib/UpnpPortMapper.h"

namespace {

constexpr int32_t kTag = NetCode("ncon");

struct ConnState {
    int32_t mGroupId = 0;
    void* mpGroupData = nullptr;
    int32_t mConnState = 0;  // 0 not connected, 1 connecting, 2 connected
    int32_t mLastCode = 0;
    void* mpMapper = nullptr;
    int32_t mUpnpPort = 0;
    int32_t mProc = 0;
};

struct IdleEntry {
    NetConn::IdleCallback mpCallback = nullptr;
    void* mpContext = nullptr;
};

ConnState* gState = nullptr;
IdleEntry gIdle[NetConn::kIdleEntries];
uint32_t gLastRun = 0;
bool gLastRunSet = false;
NetUpnpHooks gUpnp = UpnpPortMapper::Hooks();

// '-' is 0x2d, so a failure code is a positive int32_t and a test for below zero would miss it.
bool Failed(int32_t code) { return (uint32_t(code) >> 24) == '-'; }

int32_t PlatformStatus(int32_t selector) { return NetPlatform::SocketInfo(nullptr, selector, 0, nullptr, 0); }

}  // namespace

namespace NetConn {

int32_t Startup(const char* parameters) {
    if (gState) return -1;
    int32_t groupId = 0;
    void* groupData = nullptr;
    NetPlatform::GetMemGroup(&groupId, &groupData);
    void* block = NetMemAlloc(int32_t(sizeof(ConnState)), kTag, groupData);
    if (!block) return -2;
    gState = new (block) ConnState;
    gState->mGroupId = groupId;
    gState->mpGroupData = groupData;
    const bool single = parameters && std::strstr(parameters, "-singlethreaded") != nullptr;
    NetPlatform::StartSockets(single ? -1 : 10);
    // A null mapper does not fail the start; each later use tests for it.
    if (gUpnp.mpCreate) gState->mpMapper = gUpnp.mpCreate();
    AddIdleCallback(&Idle, gState);
    return 0;
}

int32_t Shutdown() {
    if (!gState) return -1;
    if (gState->mpMapper && gUpnp.mpDestroy) gUpnp.mpDestroy(gState->mpMapper);
    gState->mpMapper = nullptr;
    RemoveIdleCallback(&Idle, gState);
    // Drops the other modules' entries too, so they must register again after the next Startup.
    ClearIdleCallbacks();
    // Must come before the block is freed, since Disconnect does nothing once gState is null.
    Disconnect();
    NetPlatform::StopSockets();
    // Copied out because the free below needs it after the block's destructor has run.
    void* groupData = gState->mpGroupData;
    gState->~ConnState();
    NetMemFree(gState, kTag, groupData);
    gState = nullptr;
    gLastRunSet = false;
    return 0;
}

void Disconnect() {
    if (!gState || gState->mConnState == 0) return;
    NetPlatform::SocketControl(nullptr, NetCode("disc"), 0, nullptr, nullptr);
    gState->mConnState = 0;
    gState->mLastCode = 0;
}

// Takes the first empty slot, so an entry can fill the gap left by a removed one and run before
// older entries.
int32_t AddIdleCallback(IdleCallback callback, void* context) {
    for (IdleEntry& entry : gIdle) {
        if (!entry.mpCallback) {
            entry.mpCallback = callback;
            entry.mpContext = context;
            return 0;
        }
        if (entry.mpCallback == callback && entry.mpContext == context) return -1;
    }
    return -2;
}

int32_t RemoveIdleCallback(IdleCallback callback, void* context) {
    for (IdleEntry& entry : gIdle) {
        if (entry.mpCallback == callback && entry.mpContext == context) {
            entry = IdleEntry{};
            return 0;
        }
    }
    return -1;
}

void ClearIdleCallbacks() {
    for (IdleEntry& entry : gIdle) entry = IdleEntry{};
}

void RunIdleCallbacks() {
    if (Status(NetCode("open"), 0, nullptr, 0) != 1) return;
    const uint32_t now = NetPlatform::GetTickMs();
    if (!gLastRunSet) {
        // Makes the first call run at once: now - (now - 5) is 5, which passes the test below,
        // even if the subtraction wraps.
        gLastRun = now - kIdlePeriodMs;
        gLastRunSet = true;
    }
    // Unsigned subtraction stays right when the tick wraps: from 0xFFFFFFFE to 3 is 5 ms.
    if (now - gLastRun < kIdlePeriodMs) return;
    // Set before the callbacks run, and to the current tick, so a 20 ms gap gives one run, not
    // four.
    gLastRun = now;
    for (const IdleEntry& entry : gIdle) {
        // Read afresh each time: a callback may remove itself or others.
        if (entry.mpCallback) entry.mpCallback(entry.mpContext, now);
    }
}

int32_t Status(int32_t selector, int32_t value, void* buffer, int32_t size) {
    // Cleared before any selector is looked at, so the caller reads zeros even when the result is
    // -1.
    if (buffer && size > 0) std::memset(buffer, 0, size_t(size));
    if (selector == NetCode("vers")) return kVersion;
    if (selector == NetCode("open")) return gState ? 1 : 0;
    if (!gState) return -1;
    switch (selector) {
    case NetCode("bbnd"):
    case NetCode("plug"):
        return 1;
    case NetCode("conn"):
        return gState->mLastCode;
    case NetCode("envi"):
    case NetCode("type"):
        return 4;
    case NetCode("onln"):
        return gState->mLastCode == NetCode("+onl") ? 1 : 0;
    case NetCode("proc"):
        if (gState->mProc == 0) gState->mProc = -1;
        return gState->mProc;
    case NetCode("upnp"):
        if (gState->mpMapper && gUpnp.mpStatus &&
            (gUpnp.mpStatus(gState->mpMapper, NetCode("stat"), nullptr, 0) & 8) != 0) {
            return gUpnp.mpStatus(gState->mpMapper, NetCode("extp"), nullptr, 0);
        }
        // Without a mapper, or with bit 8 of its status clear, the platform layer answers instead.
        break;
    default:
        break;
    }
    return NetPlatform::SocketInfo(nullptr, selector, value, buffer, size);
}

void Idle(void* context, uint32_t) {
    auto* state = static_cast<ConnState*>(context);
    NetPlatform::SocketControl(nullptr, NetCode("idle"), 0, nullptr, nullptr);
    if (state->mConnState == 1) {
        state->mLastCode = PlatformStatus(NetCode("conn"));
        if (state->mLastCode == NetCode("+onl")) {
            // Reached once per connection, because the state leaves 1 just below.
            if (state->mpMapper && gUpnp.mpControl) {
                if (state->mUpnpPort != 0) {
                    gUpnp.mpControl(state->mpMapper, NetCode("port"), state->mUpnpPort, nullptr);
                    gUpnp.mpControl(state->mpMapper, NetCode("macr"), NetCode("upnp"), nullptr);
                } else {
                    gUpnp.mpControl(state->mpMapper, NetCode("macr"), NetCode("dscg"), nullptr);
                }
            }
            state->mConnState = 2;
        }
    }
    if (state->mConnState == 2) {
        // A failure code is kept and no longer polled over, until Disconnect resets it to 0.
        if (!Failed(state->mLastCode)) state->mLastCode = PlatformStatus(NetCode("conn"));
    } else if (Failed(state->mLastCode)) {
        // A failure while connecting also ends in state 2, so the state alone does not mean
        // online; 'onln' compares the code.
        state->mConnState = 2;
    }
}

// Copies the hooks, so the caller's struct need not outlive the call.
void SetUpnpHooks(const NetUpnpHooks* hooks) { gUpnp = hooks ? *hooks : NetUpnpHooks{}; }

}  // namespace NetConn
