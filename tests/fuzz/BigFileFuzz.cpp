// .big archives read from memory: every entry looked up by index and by name, each member
// unpacked (LZ or raw deflate) into a buffer of exactly its announced size and into short ones.
#include <string>
#include <vector>

#include "core/archive/BigFile.h"
#include "tests/fuzz/FuzzTarget.h"

QZ_FUZZ_TARGET(bigfile) {
    (void)BigFile::GetHeaderType(data, size);
    (void)BigFile::GetHeaderSize(data, size);
    uint32_t version = 0;
    (void)BigFile::GetVersionTag(data, size, &version);
    for (uint32_t index = 0; index < 64; ++index) {
        uint32_t offset = 0, length = 0;
        const char* name = BigFile::LookupEntry(data, size, nullptr, index, &offset, &length);
        if (!name) break;
        const std::string copy(name, strnlen(name, 256));
        uint32_t memberSize = 0;
        const uint8_t* member = BigFile::GetEntryAddressAndSize(data, size, copy.c_str(), &memberSize);
        (void)BigFile::GetEntryOffset(data, size, copy.c_str());
        if (!member || offset > size || memberSize > size - offset) continue;
        const uint32_t unpacked = BigFile::GetUnpackedSize(member, memberSize);
        for (const uint32_t room : {unpacked, unpacked / 2, unpacked ? unpacked - 1 : 0u, 0u}) {
            if (room > (1u << 24)) continue;
            std::vector<uint8_t> out(room + 1);
            (void)BigFile::Unpack(member, memberSize, out.data(), room);
            uint32_t consumed = 0;
            (void)BigFile::UnpackLZ(out.data(), room, member, memberSize, &consumed);
        }
    }
    // The whole input as one member, too.
    const uint32_t unpacked = BigFile::GetUnpackedSize(data, size);
    if (unpacked <= (1u << 24)) {
        std::vector<uint8_t> out(unpacked + 1);
        (void)BigFile::Unpack(data, size, out.data(), unpacked);
        (void)BigFile::UnpackLZ(out.data(), unpacked, data, size, nullptr);
    }
    return 0;
}
