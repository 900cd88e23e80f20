// Host-name lookups on threads of their own, and the address text helpers.

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <new>

#include "net/lib/NetMem.h"
#include "net/lib/NetPlatformInternal.h"

namespace NetPlatform {

namespace {

constexpr int32_t kTag = NetCode("dsoc");

// The record was built with placement new in a block from NetMemAlloc, so its destructor is called
// by hand and the block goes back through NetMemFree with the same tag. A plain delete would
// bypass the allocation hooks.
void FreeRecord(NetLookup* lookup) {
    void* groupData = nullptr;
    GetMemGroup(nullptr, &groupData);
    lookup->~NetLookup();
    NetMemFree(lookup, kTag, groupData);
}

int32_t LookupDone(NetLookup* lookup) { return lookup->mState.load(); }

void Resolve(NetLookup* lookup) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    if (getaddrinfo(lookup->mName, nullptr, &hints, &answer) == 0 && answer) {
        const auto* address = reinterpret_cast<const sockaddr_in*>(answer->ai_addr);
        // The address is stored before the state, because a caller polling mpDone reads mAddress
        // as soon as the state is non-zero.
        lookup->mAddress = ntohl(address->sin_addr.s_addr);
        lookup->mState = 1;
    } else {
        lookup->mState = -1;
    }
    if (answer) freeaddrinfo(answer);
}

// Resolves, then keeps the record until its owner has released it.
void* LookupThreadMain(void* context) {
    pthread_setname_np(pthread_self(), "net-lookup");
    auto* lookup = static_cast<NetLookup*>(context);
    Resolve(lookup);
    while (lookup->mThreadActive.load() > 0) Detail::SleepMicros(1000);
    FreeRecord(lookup);
    return nullptr;
}

int32_t FormatBytes(const uint8_t* bytes, char* buffer, int32_t size) {
    if (size <= 0 || !buffer) return -1;
    buffer[0] = '\0';
    if (size < 16) return -1;
    std::snprintf(buffer, size_t(size), "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return 0;
}

}  // namespace

NetLookup* Lookup(const char* name, int32_t timeout) {
    if (timeout < 0) return nullptr;
    void* groupData = nullptr;
    GetMemGroup(nullptr, &groupData);
    void* block = NetMemAlloc(int32_t(sizeof(NetLookup)), kTag, groupData);
    if (!block) return nullptr;
    auto* lookup = new (block) NetLookup;
    lookup->mpDone = LookupDone;
    lookup->mpFree = LookupFree;
    if (!name) name = "";
    if (const uint32_t address = AddressFromText(name)) {
        lookup->mAddress = address;
        lookup->mState = 1;
        return lookup;
    }
    // mName starts zeroed and its last byte is not written here, so the text stays terminated; 63
    // characters fit and the rest is cut.
    std::strncpy(lookup->mName, name, sizeof lookup->mName - 1);
    if (Detail::gSingleThreaded) {
        Resolve(lookup);  // no threads in single-threaded mode: the caller waits for the answer
        return lookup;
    }
    // Both fields are set before the thread starts. A thread that found mThreadActive at 0 after
    // resolving would free the record while the caller still holds it.
    lookup->mThreadActive = 1;
    lookup->mbHasThread = true;
    if (!Detail::StartDetachedThread(LookupThreadMain, lookup)) {
        lookup->mThreadActive = 0;
        // With no thread to do it, LookupFree must free this failed record itself.
        lookup->mbHasThread = false;
        lookup->mAddress = 0;
        lookup->mState = -1;
    }
    return lookup;
}

void LookupFree(NetLookup* lookup) {
    if (!lookup) return;
    if (lookup->mbHasThread) {
        lookup->mThreadActive = 0;  // the thread frees the record once it has seen this
    } else {
        FreeRecord(lookup);
    }
}

int32_t ParseAddress(uint8_t address[4], const char* text) {
    uint8_t bytes[4] = {};
    const char* p = text ? text : "";
    // A part without digits reads as 0 ("1.2.3." is 1.2.3.0); only a missing '.' fails.
    for (int32_t i = 0; i < 4; ++i) {
        while (*p >= '0' && *p <= '9') bytes[i] = uint8_t(bytes[i] * 10 + (*p++ - '0'));
        // The terminator fails this test too, so "10.0" returns -1 at i = 1 and p is not read past
        // the end of the text.
        if (i < 3 && *p++ != '.') {
            std::memset(address, 0, 4);
            return -1;
        }
    }
    std::memcpy(address, bytes, 4);
    return 0;
}

uint32_t AddressFromText(const char* text) {
    uint8_t b[4];
    if (ParseAddress(b, text) != 0) return 0;
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

char* FormatSockaddr(const sockaddr* address, char* buffer, int32_t size) {
    const auto* in = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
    return FormatBytes(in, buffer, size) == 0 ? buffer : nullptr;
}

char* FormatAddress(uint32_t address, char* buffer, int32_t size) {
    const uint8_t bytes[4] = {uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8),
                              uint8_t(address)};
    return FormatBytes(bytes, buffer, size) == 0 ? buffer : nullptr;
}

uint32_t SwapOrder(uint32_t value) { return htonl(value); }

}  // namespace NetPlatform
