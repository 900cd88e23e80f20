#pragma once
// Block buffering and Merkle-Damgard padding shared by the 64-byte-block digests.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace CryptBlock {

// Feeds `length` bytes through `transform(const uint8_t* block, size_t count)`, which compresses
// `count` whole 64-byte blocks; `pending` bytes already wait in `block`. Returns the new pending.
template <typename Transform>
size_t Feed(uint8_t block[64], size_t pending, const uint8_t* in, size_t length, Transform transform) {
    if (length == 0) return pending;
    if (pending) {
        const size_t take = 64 - pending < length ? 64 - pending : length;
        std::memcpy(block + pending, in, take);
        in += take;
        length -= take;
        pending += take;
        if (pending < 64) return pending;
        transform(block, 1);
    }
    if (length >= 64) {
        transform(in, length / 64);
        in += length & ~size_t(63);
        length &= 63;
    }
    if (length) std::memcpy(block, in, length);
    return length;
}

// Appends 0x80, zeros and the message length in bits (big- or little-endian) and compresses.
template <typename Transform>
void Finish(uint8_t block[64], size_t pending, uint64_t byteCount, bool bigEndian, Transform transform) {
    const uint64_t bits = byteCount * 8;
    block[pending++] = 0x80;
    if (pending > 56) {
        std::memset(block + pending, 0, 64 - pending);
        transform(block, 1);
        pending = 0;
    }
    std::memset(block + pending, 0, 56 - pending);
    for (int i = 0; i < 8; ++i) block[56 + i] = uint8_t(bits >> (bigEndian ? 56 - 8 * i : 8 * i));
    transform(block, 1);
}

inline uint32_t LoadBe32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline void StoreBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Copies the first min(size, digestSize) bytes of the big-endian state words.
inline void OutputBe(const uint32_t* state, int32_t digestSize, void* output, int32_t size) {
    uint8_t digest[64];
    for (int32_t i = 0; i < digestSize / 4; ++i) StoreBe32(digest + 4 * i, state[i]);
    if (size > 0) std::memcpy(output, digest, size_t(size < digestSize ? size : digestSize));
}

}  // namespace CryptBlock
