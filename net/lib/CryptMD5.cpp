/*
 * Hashes 64-byte blocks into four state words. Update hands input to CryptBlock::Feed, which
 * compresses whole blocks through Transform and keeps the remainder in mBlock. Final has
 * CryptBlock::Finish pad and compress the tail, then writes the words out in binary or
 * hexadecimal. The pending byte count is not stored but taken as mCount modulo 64, so mCount and
 * mBlock must advance together. Init must run before each message, as Final leaves the state
 * finished.
 */
#include "net/lib/CryptMD5.h"

#include <cstring>

#include "net/lib/CryptBlock.h"
#include "net/lib/NetText.h"

namespace CryptMD5 {

namespace {

// The shifts in kShift run from 4 to 23, so neither shift here reaches 32, which would be
// undefined.
constexpr uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The sines table of RFC 1321: floor(abs(sin(i + 1)) * 2^32).
constexpr uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

void TransformOne(uint32_t state[4], const uint8_t* block) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        // Words load with the lowest byte first on a host of either byte order: bytes 01 02 03 04
        // become 0x04030201.
        x[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
               uint32_t(block[4 * i + 3]) << 24;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        switch (i >> 4) {
        case 0: f = (b & c) | (~b & d); g = i; break;
        // An odd step modulo 16 reaches each message word once per round: i = 16 picks word 1 and
        // i = 17 picks word 6.
        case 1: f = (d & b) | (~d & c); g = (5 * i + 1) & 15; break;
        case 2: f = b ^ c ^ d; g = (3 * i + 5) & 15; break;
        default: f = c ^ (b | ~d); g = (7 * i) & 15; break;
        }
        const uint32_t next = b + Rotl(a + f + kT[i] + x[g], kShift[i >> 4][i & 3]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void Transform(uint32_t state[4], const uint8_t* in, size_t blocks) {
    for (; blocks > 0; --blocks, in += 64) TransformOne(state, in);
}

}  // namespace

void Init(CryptMD5Context* context) {
    *context = CryptMD5Context{};
    context->mState[0] = 0x67452301;
    context->mState[1] = 0xefcdab89;
    context->mState[2] = 0x98badcfe;
    context->mState[3] = 0x10325476;
}

void Update(CryptMD5Context* context, const void* data, int32_t length) {
    const size_t count = length < 0 ? std::strlen(static_cast<const char*>(data)) : size_t(length);
    // Taken before mCount grows, since Feed needs the number of bytes already waiting in mBlock.
    const size_t pending = size_t(context->mCount & 63);
    context->mCount += count;
    CryptBlock::Feed(context->mBlock, pending, static_cast<const uint8_t*>(data), count,
                     [context](const uint8_t* in, size_t blocks) { Transform(context->mState, in, blocks); });
}

void Final(CryptMD5Context* context, void* output, int32_t size) {
    CryptBlock::Finish(context->mBlock, size_t(context->mCount & 63), context->mCount, false,
                       [context](const uint8_t* in, size_t blocks) { Transform(context->mState, in, blocks); });
    uint8_t digest[16];
    for (int i = 0; i < 16; ++i) digest[i] = uint8_t(context->mState[i / 4] >> (8 * (i % 4)));
    char* out = static_cast<char*>(output);
    // Hexadecimal needs 33 bytes with the terminator, so a size of exactly 32 still gets the 16
    // binary bytes.
    if (size > 32) {
        for (int i = 0; i < 16; ++i) {
            out[2 * i] = NetText::kLowerDigits[digest[i] >> 4];
            out[2 * i + 1] = NetText::kLowerDigits[digest[i] & 15];
        }
        out[32] = 0;
    } else if (size > 0) {
        std::memcpy(out, digest, size_t(size < 16 ? size : 16));
    }
}

}  // namespace CryptMD5
