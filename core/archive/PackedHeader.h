#pragma once
// The header in front of a packed .big member: flags, 0xFB, an optional additional size field and
// the unpacked size, big-endian, with 3- or 4-byte fields. Shared by the LZ and deflate decoders.

#include <cstddef>
#include <cstdint>

namespace QZ::Archive {

inline constexpr uint8_t kPackedMarker = 0xFB;
inline constexpr uint8_t kFlagWideSizes = 0x80;  // 4-byte size fields instead of 3
inline constexpr uint8_t kFlagExtraSize = 0x01;  // an additional size field comes first
inline constexpr uint8_t kFamilyLZ = 0x10;
inline constexpr uint8_t kFamilyDeflate = 0x12;

struct PackedHeader {
    uint8_t mFamily = 0;        // flags without bits 0 and 7
    uint32_t mHeaderSize = 0;   // 5, 6, 8 or 10 bytes
    uint32_t mUnpackedSize = 0;
};

// Reads the header of a member of any known packed family; false when the member is stored plain
// or too short to hold the header it announces.
inline bool ReadPackedHeader(const void* member, size_t memberSize, PackedHeader& header) {
    const auto* p = static_cast<const uint8_t*>(member);
    if (!p || memberSize < 2 || p[1] != kPackedMarker) return false;
    const uint8_t flags = p[0];
    switch (flags & 0x7E) {
        case 0x10: case 0x12: case 0x18: case 0x1A: case 0x1E:
        case 0x30: case 0x32: case 0x34: case 0x46:
            break;
        default:
            return false;
    }
    const uint32_t width = (flags & kFlagWideSizes) ? 4 : 3;
    const uint32_t sizeAt = 2 + ((flags & kFlagExtraSize) ? width : 0);
    if (memberSize < sizeAt + width) return false;
    uint32_t size = 0;
    for (uint32_t i = 0; i < width; ++i) size = (size << 8) | p[sizeAt + i];
    header.mFamily = flags & 0x7E;
    header.mHeaderSize = sizeAt + width;
    header.mUnpackedSize = size;
    return true;
}

}  // namespace QZ::Archive
