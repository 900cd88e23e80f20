/*
 * Holds the reference-counting rule and the binary and text readers that work on any stream
 * through its virtual calls. The integer readers fetch raw bytes with ReadExactly and pass them to
 * Assemble for the byte order, while ReadLine takes one byte at a time and seeks back when it has
 * read too far.
 */
#include "core/io/IStream.h"

#include "core/runtime/Allocator.h"

namespace QZ::IO {

int ReleaseReference(IStream* stream, int& count) {
    if (count > 1) return --count;
    // `count` may be a member of the stream, so it must not be touched after this; hence the
    // literal 0.
    delete stream;
    return 0;
}

ICoreAllocator* GetAllocator() {
    static ICoreAllocator* const allocator = QZ::Allocator::GetDefaultAllocator();
    return allocator;
}

namespace {

// Values are assembled byte by byte, so the host's own order never matters.
uint32_t Assemble(const uint8_t* bytes, int count, int endian) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        // The most significant byte is taken first. Little-endian bytes 34 12 (hex) are visited
        // from index 1 down, giving 0x12, then 0x1234.
        const uint8_t byte = bytes[endian == kEndianLittle ? count - 1 - i : i];
        value = (value << 8) | byte;
    }
    return value;
}

bool ReadExactly(IStream* stream, void* data, uint32_t size) {
    return stream->Read(data, size) == static_cast<int32_t>(size);
}

}  // namespace

bool ReadUint16(IStream* stream, uint16_t* value, int endian) {
    uint8_t bytes[2];
    if (!ReadExactly(stream, bytes, 2)) return false;
    *value = static_cast<uint16_t>(Assemble(bytes, 2, endian));
    return true;
}

bool ReadInt16(IStream* stream, int16_t* value, int endian) {
    uint16_t raw;
    if (!ReadUint16(stream, &raw, endian)) return false;
    *value = static_cast<int16_t>(raw);
    return true;
}

bool ReadUint32(IStream* stream, uint32_t* value, int endian) {
    uint8_t bytes[4];
    if (!ReadExactly(stream, bytes, 4)) return false;
    *value = Assemble(bytes, 4, endian);
    return true;
}

bool ReadUint16Array(IStream* stream, uint16_t* values, uint32_t count, int endian) {
    if (count > INT32_MAX / 2) return false;  // the byte count must fit Read's result
    if (!ReadExactly(stream, values, count * 2)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        // Converting in place works because Assemble has read both bytes before the element is
        // overwritten.
        const auto* bytes = reinterpret_cast<const uint8_t*>(values + i);
        values[i] = static_cast<uint16_t>(Assemble(bytes, 2, endian));
    }
    return true;
}

int32_t ReadLine(IStream* stream, char* buffer, uint32_t capacity) {
    const bool measuring = buffer == nullptr;
    const int32_t start = measuring ? stream->GetPosition(kPositionTypeBegin) : 0;
    // The buffer is always terminated, so one byte of it is kept for the terminator.
    const uint32_t room = (!measuring && capacity > 0) ? capacity - 1 : 0;

    int32_t length = 0;
    uint32_t stored = 0;
    bool ended = false;
    char c = 0;
    for (;;) {
        if (stream->Read(&c, 1) != 1) {
            ended = true;
            break;
        }
        if (c == '\r' || c == '\n') break;
        // Counting goes on when the buffer is full: "hello" with capacity 4 stores "hel" and
        // returns 5.
        if (stored < room) buffer[stored++] = c;
        if (length < INT32_MAX) ++length;
    }
    if (!ended && c == '\r') {
        char next;
        // After a lone CR, the byte read ahead belongs to the next line and is given back.
        if (stream->Read(&next, 1) == 1 && next != '\n') stream->SetPosition(-1, kPositionTypeCurrent);
    }

    if (measuring) {
        if (start >= 0) stream->SetPosition(start, kPositionTypeBegin);
    }
    else if (capacity > 0) {
        buffer[stored] = 0;
    }
    // An empty line gives 0. A last line without an ending gives its length, and the next call
    // then gives -2.
    return (ended && length == 0) ? -2 : length;
}

}  // namespace QZ::IO
