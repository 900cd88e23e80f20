#pragma once
// Raw-deflate members of .big archives (packed family 0x12): the packed header, then a deflate
// stream without zlib or gzip wrapping, unpacked with zlib.

#include <cstddef>
#include <cstdint>

namespace ZipCodex {

// The unpacked size from the member's header; 0 when it has none.
uint32_t GetUnpackedSize(const void* member, size_t memberSize);

// Inflates the member into the destination and returns the bytes produced, which equal the
// announced size; 0 on failure (a "ZIPCODEX - Error in <...>" line goes to standard output).
// Stores in *consumed (when not null) the member bytes read, header included.
uint32_t Unpack(void* destination, size_t destinationSize, const void* member, size_t memberSize,
                uint32_t* consumed);

}  // namespace ZipCodex
