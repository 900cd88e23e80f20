/*
 * Reads the processor's feature bits once through cpuid and combines them with a process-wide
 * switch, so a query is true only when the instructions exist and the switch is on.
 */
#include "net/lib/CryptCpu.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace CryptCpu {

namespace {

struct Features {
    bool mbAes = false;
    bool mbSha = false;
    Features() {
#if defined(__x86_64__) || defined(__i386__)
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid(1, &a, &b, &c, &d)) return;
        const bool ssse3 = c & bit_SSSE3, sse41 = c & bit_SSE4_1;
        mbAes = ssse3 && (c & bit_AES);
        // This query overwrites the registers of leaf 1, so the ssse3 and sse41 bits had to be
        // saved before it.
        if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) mbSha = sse41 && ssse3 && (b & bit_SHA);
#endif
    }
};

const Features& Get() {
    static const Features features;
    return features;
}

std::atomic<bool> gAllowed{true};

}  // namespace

bool HasAesNi() { return gAllowed.load(std::memory_order_relaxed) && Get().mbAes; }
bool HasShaNi() { return gAllowed.load(std::memory_order_relaxed) && Get().mbSha; }
void AllowHardware(bool allowed) { gAllowed.store(allowed, std::memory_order_relaxed); }

}  // namespace CryptCpu
