#pragma once
// Random bytes from the kernel's generator (getrandom), for keys, padding and the TLS randoms.

#include <cstdint>

namespace CryptRandom {

// 0 when the buffer was filled; -1 when the kernel's generator could not be read.
int32_t Fill(void* buffer, int32_t length);

}  // namespace CryptRandom
