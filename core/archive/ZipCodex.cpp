/*
 * Unpacks raw-deflate members with zlib. The packed header is checked first, then the input is fed
 * to inflate in pieces, and the result counts only if the stream ends after exactly the announced
 * number of bytes.
 */
#include "core/archive/ZipCodex.h"

#include "core/archive/PackedHeader.h"

#include <zlib.h>

#include <climits>
#include <cstdio>

namespace ZipCodex {
namespace {

// For use only once inflateInit2 has succeeded, since it releases the stream. Its 0 serves as
// Unpack's own result.
uint32_t Fail(z_stream& stream, const char* line) {
    std::puts(line);
    inflateEnd(&stream);
    return 0;
}

}  // namespace

uint32_t GetUnpackedSize(const void* member, size_t memberSize) {
    QZ::Archive::PackedHeader header;
    return QZ::Archive::ReadPackedHeader(member, memberSize, header) ? header.mUnpackedSize : 0;
}

uint32_t Unpack(void* destination, size_t destinationSize, const void* member, size_t memberSize,
                uint32_t* consumed) {
    if (consumed) *consumed = 0;
    QZ::Archive::PackedHeader header;
    if (!QZ::Archive::ReadPackedHeader(member, memberSize, header) ||
        header.mFamily != QZ::Archive::kFamilyDeflate || header.mUnpackedSize > destinationSize ||
        (header.mUnpackedSize && !destination))
        return 0;

    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        std::puts("ZIPCODEX - Error in <inflateInit2>");
        return 0;
    }
    // Cannot wrap, because ReadPackedHeader accepts only members that hold their whole header.
    const size_t packedSize = memberSize - header.mHeaderSize;
    size_t inputLeft = packedSize;
    stream.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(member) + header.mHeaderSize);
    stream.next_out = static_cast<Bytef*>(destination);
    stream.avail_out = header.mUnpackedSize;

    // Once the destination is full, one spare byte tells a finished stream from one that has more
    // to give than its header announced.
    Bytef spare = 0;
    bool full = false;
    for (;;) {
        if (stream.avail_in == 0 && inputLeft) {
            // avail_in is narrower than size_t on 64-bit systems, so larger inputs go in by turns.
            stream.avail_in = inputLeft > UINT_MAX ? UINT_MAX : uInt(inputLeft);
            inputLeft -= stream.avail_in;
        }
        if (stream.avail_out == 0) {
            // The spare byte was used up as well. If 5 bytes were announced, a sixth lands in
            // `spare`; the stream then either fails here or ends with total_out at 6 and fails the
            // comparison below.
            if (full) return Fail(stream, "ZIPCODEX - Error in <inflate>");
            full = true;
            stream.next_out = &spare;
            stream.avail_out = 1;
        }
        // Input that stops early ends here too, as inflate reports an error when it can make no
        // progress.
        const int rc = inflate(&stream, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK) return Fail(stream, "ZIPCODEX - Error in <inflate>");
    }
    const uLong produced = stream.total_out;
    const size_t read = packedSize - inputLeft - stream.avail_in;
    if (produced != header.mUnpackedSize) return Fail(stream, "ZIPCODEX - Error in <inflate>");
    if (inflateEnd(&stream) != Z_OK) {
        std::puts("ZIPCODEX - Error in <inflateEnd>");
        return 0;
    }
    if (consumed) *consumed = uint32_t(header.mHeaderSize + read);
    return header.mUnpackedSize;
}

}  // namespace ZipCodex
