#pragma once
// CRC-32 over the polynomial 0x04C11DB7 fed most significant bit first (no reflection). Started
// with 0xFFFFFFFF and inverted at the end it is CRC-32/BZIP2; started with 0xFFFFFFFF and not
// inverted, CRC-32/MPEG-2. It is not zlib's crc32, which is the reflected form.

#include <cstdint>

namespace QZ::StdC {

// Continues `crc` over `length` bytes (none when length is 0 or less) and inverts the result when
// asked.
uint32_t CRC32MsbFirst(const void* data, int64_t length, uint32_t crc, bool invert);

}  // namespace QZ::StdC
