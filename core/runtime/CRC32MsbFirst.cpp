/*
 * Computes a CRC a byte at a time from a 256-entry table built at compile time.
 */
#include "core/runtime/CRC32MsbFirst.h"

#include <array>

namespace QZ::StdC {

namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        table[i] = crc;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();
static_assert(kTable[1] == 0x04C11DB7u);

}  // namespace

uint32_t CRC32MsbFirst(const void* data, int64_t length, uint32_t crc, bool invert) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The register's top byte, xored with the input byte, picks the entry that stands for eight
    // single-bit steps. Null data leaves the register unchanged.
    for (int64_t i = 0; bytes && i < length; ++i) crc = kTable[(bytes[i] ^ (crc >> 24)) & 0xFF] ^ (crc << 8);
    return invert ? ~crc : crc;
}

}  // namespace QZ::StdC
