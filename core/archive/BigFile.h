#pragma once
// .big archives held in memory: a header, a directory of (offset, size, name) entries and the
// members, which are stored plain or packed (LZ or raw deflate). Nothing here allocates; members are
// used in place or unpacked into a buffer the caller provides.
//
// Every function takes the size of the memory it reads. A header, directory entry or member that
// does not fit in it is not found, and a packed member that would not unpack to exactly the size
// its header announces, within the destination, unpacks to nothing (result 0).

#include <cstddef>
#include <cstdint>

namespace BigFile {

// Header kinds: 1 (C0 FB), 2 ("BIGF"), 3 ("BIG" and a digit), 0 for anything else.
int GetHeaderType(const void* archive, size_t archiveSize);

// The header's size (magic, fields, directory and version tag); 0 for kind 0 and for a header that
// does not fit in the archive.
uint32_t GetHeaderSize(const void* archive, size_t archiveSize);

// 8 when the header ends in a version tag (a letter and three digits, then four bytes not read),
// storing the three digits as a number in *version when it is not null; 0 otherwise.
uint32_t GetVersionTag(const void* archive, size_t archiveSize, uint32_t* version);

// A big-endian number of 1 to 8 bytes; other widths give 0.
uint64_t ReadBigEndian(const void* bytes, int width);

// Finds the first entry whose name equals `name` ignoring ASCII case or, when `name` is null, the
// entry at `index` (0 first). Returns the address of the entry's name and stores the member's
// offset and size, or returns null and stores 0 in both.
const char* LookupEntry(const void* archive, size_t archiveSize, const char* name, uint32_t index,
                        uint32_t* offset, uint32_t* size);

// The member's offset; 0 when it is absent or `name` is null.
uint32_t GetEntryOffset(const void* archive, size_t archiveSize, const char* name);

// archive + the member's offset, or null when the offset is 0; the size out is 0 then.
const uint8_t* GetEntryAddress(const void* archive, size_t archiveSize, const char* name);
const uint8_t* GetEntryAddressAndSize(const void* archive, size_t archiveSize, const char* name,
                                      uint32_t* size);

// Forms for archives the caller fixes up in place.
inline uint8_t* GetEntryAddress(void* archive, size_t archiveSize, const char* name) {
    return const_cast<uint8_t*>(GetEntryAddress(static_cast<const void*>(archive), archiveSize, name));
}
inline uint8_t* GetEntryAddressAndSize(void* archive, size_t archiveSize, const char* name,
                                       uint32_t* size) {
    return const_cast<uint8_t*>(
        GetEntryAddressAndSize(static_cast<const void*>(archive), archiveSize, name, size));
}

// The unpacked size announced by a packed member of any known family; 0 for a member stored plain.
uint32_t GetUnpackedSize(const void* member, size_t memberSize);

// Unpacks an LZ or raw-deflate member into the destination and returns the unpacked size; 0 (and
// nothing written) for other families and plain members, 0 on malformed data.
uint32_t Unpack(const void* member, size_t memberSize, void* destination, size_t destinationSize);

// Unpacks an LZ member. Stores in *consumed (when not null) the member bytes read, header and end
// command included; 0 on failure.
uint32_t UnpackLZ(void* destination, size_t destinationSize, const void* member, size_t memberSize,
                  uint32_t* consumed);

}  // namespace BigFile
