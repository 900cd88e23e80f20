#pragma once
// Processor features that select the hardware paths of the ciphers and digests.

namespace CryptCpu {

bool HasAesNi();  // AES-NI with SSSE3
bool HasShaNi();  // SHA extensions with SSE4.1

// Tests and benchmarks switch the hardware paths off to reach the portable code.
void AllowHardware(bool allowed);

}  // namespace CryptCpu
