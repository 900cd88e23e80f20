/*
 * Computes SHA-1 over a message that may arrive in pieces. Init loads the starting state, Update
 * passes bytes to CryptBlock::Feed, which hands 64-byte blocks back to Transform through a lambda,
 * and Final has CryptBlock::Finish do the same with the padding before the state is written out
 * big-endian. All progress lives in the caller's context, so a digest needs Init, then the Updates
 * in message order, then Final.
 */
#include "net/lib/CryptSha1.h"

#include "net/lib/CryptBlock.h"
#include "net/lib/CryptCpu.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace CryptSha1 {

namespace {

constexpr uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void TransformPortable(uint32_t state[5], const uint8_t* in, size_t blocks) {
    for (; blocks > 0; --blocks, in += 64) {
        uint32_t w[80];
        for (int i = 0; i < 16; ++i) w[i] = CryptBlock::LoadBe32(in + 4 * i);
        // Each later word mixes four earlier ones: w[16] is w[13] ^ w[8] ^ w[2] ^ w[0], rotated
        // left by 1.
        for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
#pragma GCC unroll 80
        // Once unrolled, each round has a constant i, so the compiler can settle the range tests
        // instead of branching in every round.
        for (int i = 0; i < 80; ++i) {
            uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5a827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ed9eba1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8f1bbcdc;
            } else {
                f = b ^ c ^ d;
                k = 0xca62c1d6;
            }
            const uint32_t t = Rotl(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = Rotl(b, 30);
            b = a;
            a = t;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

#if defined(__x86_64__)
// Twenty groups of four rounds; the message schedule runs three groups ahead in a ring of four.
__attribute__((target("sha,sse4.1,ssse3"))) void TransformShaNi(uint32_t state[5], const uint8_t* in,
                                                                 size_t blocks) {
    // Reverses all 16 bytes, which swaps each big-endian word and also puts the first word in the
    // top lane, where the SHA instructions expect it.
    const __m128i mask = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1b);
    __m128i e0 = _mm_set_epi32(int(state[4]), 0, 0, 0);
    for (; blocks > 0; --blocks, in += 64) {
        const __m128i abcdSave = abcd, eSave = e0;
        __m128i w[4], e1 = e0;
#pragma GCC unroll 20
        for (int g = 0; g < 20; ++g) {
            if (g < 4) w[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * g)), mask);
            __m128i& current = g & 1 ? e1 : e0;
            __m128i& other = g & 1 ? e0 : e1;
            // Group 0 adds the real e; later groups derive e from the a of four rounds before,
            // which sha1nexte rotates by 30.
            current = g == 0 ? _mm_add_epi32(e0, w[0]) : _mm_sha1nexte_epu32(current, w[g & 3]);
            other = abcd;
            // Finishes the words of group g + 1. Group 4 is begun by msg1 at g = 1, takes the xor
            // at g = 2 and is finished here at g = 3.
            if (g >= 3 && g <= 18) w[(g + 1) & 3] = _mm_sha1msg2_epu32(w[(g + 1) & 3], w[g & 3]);
            // The round function is an immediate operand, hence the switch. Five groups make 20
            // rounds, so g = 7 (rounds 28 to 31) takes case 1.
            switch (g / 5) {
            case 0: abcd = _mm_sha1rnds4_epu32(abcd, current, 0); break;
            case 1: abcd = _mm_sha1rnds4_epu32(abcd, current, 1); break;
            case 2: abcd = _mm_sha1rnds4_epu32(abcd, current, 2); break;
            default: abcd = _mm_sha1rnds4_epu32(abcd, current, 3); break;
            }
            if (g >= 1 && g <= 16) w[(g - 1) & 3] = _mm_sha1msg1_epu32(w[(g - 1) & 3], w[g & 3]);
            if (g >= 2 && g <= 17) w[(g - 2) & 3] = _mm_xor_si128(w[(g - 2) & 3], w[g & 3]);
        }
        // The last group left abcd from before its four rounds in e0, so the new e is that a,
        // rotated, plus the saved e.
        e0 = _mm_sha1nexte_epu32(e0, eSave);
        abcd = _mm_add_epi32(abcd, abcdSave);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1b));
    state[4] = uint32_t(_mm_extract_epi32(e0, 3));
}
#endif

void Transform(uint32_t state[5], const uint8_t* in, size_t blocks) {
#if defined(__x86_64__)
    if (CryptCpu::HasShaNi()) return TransformShaNi(state, in, blocks);
#endif
    TransformPortable(state, in, blocks);
}

}  // namespace

void Init(CryptSha1Context* context) {
    *context = CryptSha1Context{};
    const uint32_t initial[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
    for (int i = 0; i < 5; ++i) context->mState[i] = initial[i];
}

void Update(CryptSha1Context* context, const void* data, uint32_t length) {
    context->mCount += length;
    context->mPending = uint32_t(CryptBlock::Feed(
        context->mBlock, context->mPending, static_cast<const uint8_t*>(data), length,
        [context](const uint8_t* in, size_t blocks) { Transform(context->mState, in, blocks); }));
}

void Final(CryptSha1Context* context, void* output, int32_t size) {
    CryptBlock::Finish(context->mBlock, context->mPending, context->mCount, true,
                       [context](const uint8_t* in, size_t blocks) { Transform(context->mState, in, blocks); });
    CryptBlock::OutputBe(context->mState, kDigestSize, output, size);
}

}  // namespace CryptSha1
