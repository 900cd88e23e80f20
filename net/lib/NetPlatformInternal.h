#pragma once
// State shared by the parts of the platform layer.

#include <atomic>

#include "net/lib/NetPlatform.h"

namespace NetPlatform::Detail {

extern std::atomic<bool> gSingleThreaded;

// Sleeps for the given microseconds on the monotonic clock.
void SleepMicros(long micros);

// Starts a detached thread; false when the platform refuses. Each thread names itself first
// ("net-idle", "net-recv", "net-lookup") so that it can be told apart in a debugger.
bool StartDetachedThread(void* (*main)(void*), void* argument);

// Interface facts read with getifaddrs.
bool HasActiveInterface();               // an interface that is up and not loopback
uint32_t FirstInterfaceAddress();        // host order, 0 when none
bool LinkAddress(uint8_t address[6]);    // of "en0", else of the first Ethernet-type interface

}  // namespace NetPlatform::Detail
