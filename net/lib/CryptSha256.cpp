/*
 * Computes SHA-256 over a message that may arrive in pieces. Update and Final leave the buffering
 * and padding to CryptBlock, which calls back with 64-byte blocks, and Transform folds those into
 * mState with either the SHA instructions or plain C++. Both routes take and leave the state as a
 * to h in array order, so the choice can be made anew on each call. The context carries everything
 * between calls: Init first, Updates in message order, Final last.
 */
#include "net/lib/CryptSha256.h"

#include "net/lib/CryptBlock.h"
#include "net/lib/CryptCpu.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace CryptSha256 {

namespace {

// Indexed by round; TransformShaNi loads four at a time from kK + 4 * g, so the entries must stay
// contiguous and in round order.
constexpr uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void TransformPortable(uint32_t state[8], const uint8_t* in, size_t blocks) {
    for (; blocks > 0; --blocks, in += 64) {
        uint32_t w[64];
        for (int i = 0; i < 16; ++i) w[i] = CryptBlock::LoadBe32(in + 4 * i);
        // Each later word comes from four earlier ones: w[16] uses w[0], w[1], w[9] and w[14].
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
#pragma GCC unroll 64
        // A round computes only a new a and a new e; the other six values move down one place,
        // last one first so that none is overwritten before it is copied.
        for (int i = 0; i < 64; ++i) {
            const uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kK[i] + w[i];
            const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#if defined(__x86_64__)
// Sixteen groups of four rounds; the message schedule runs three groups ahead in a ring of four.
__attribute__((target("sha,sse4.1,ssse3"))) void TransformShaNi(uint32_t state[8], const uint8_t* in,
                                                                 size_t blocks) {
    // Swaps the bytes inside each 32-bit lane but keeps the lanes in order, so the first message
    // word stays in the lowest lane.
    const __m128i mask = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    // sha256rnds2 wants the state split as ABEF and CDGH rather than in array order, so the next
    // four steps regroup it once before the block loop.
    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xb1);  // CDAB
    __m128i state1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1b);
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);  // ABEF
    state1 = _mm_blend_epi16(state1, tmp, 0xf0);        // CDGH
    for (; blocks > 0; --blocks, in += 64) {
        const __m128i save0 = state0, save1 = state1;
        __m128i w[4];
#pragma GCC unroll 16
        for (int g = 0; g < 16; ++g) {
            if (g < 4) w[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * g)), mask);
            __m128i message = _mm_add_epi32(w[g & 3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(kK + 4 * g)));
            // Two rounds turn the old ABEF into the new CDGH, so only the new ABEF is computed,
            // into the other register. The second call below swaps the roles back, and after four
            // rounds both names fit again.
            state1 = _mm_sha256rnds2_epu32(state1, state0, message);
            if (g >= 3 && g <= 14) {
                // The alignr picks the words seven places back: at g = 3 it yields w[9] to w[12],
                // which go into w[16] to w[19].
                const __m128i next = _mm_add_epi32(w[(g + 1) & 3], _mm_alignr_epi8(w[g & 3], w[(g - 1) & 3], 4));
                w[(g + 1) & 3] = _mm_sha256msg2_epu32(next, w[g & 3]);
            }
            // sha256rnds2 reads only the two low lanes, so the upper two sums are moved down for
            // rounds three and four.
            message = _mm_shuffle_epi32(message, 0x0e);
            state0 = _mm_sha256rnds2_epu32(state0, state1, message);
            // Begins the words of group g + 3 in the slot of group g - 1. This has to follow the
            // alignr above, which still reads that slot's old words.
            if (g >= 1 && g <= 12) w[(g - 1) & 3] = _mm_sha256msg1_epu32(w[(g - 1) & 3], w[g & 3]);
        }
        state0 = _mm_add_epi32(state0, save0);
        state1 = _mm_add_epi32(state1, save1);
    }
    tmp = _mm_shuffle_epi32(state0, 0x1b);         // FEBA
    state1 = _mm_shuffle_epi32(state1, 0xb1);      // DCHG
    state0 = _mm_blend_epi16(tmp, state1, 0xf0);   // DCBA
    state1 = _mm_alignr_epi8(state1, tmp, 8);      // HGFE
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), state1);
}
#endif

void Transform(uint32_t state[8], const uint8_t* in, size_t blocks) {
#if defined(__x86_64__)
    if (CryptCpu::HasShaNi()) return TransformShaNi(state, in, blocks);
#endif
    TransformPortable(state, in, blocks);
}

}  // namespace

void Init(CryptSha256Context* context) {
    *context = CryptSha256Context{};
    const uint32_t initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    for (int i = 0; i < 8; ++i) context->mState[i] = initial[i];
}

void Update(CryptSha256Context* context, const void* data, uint32_t length) {
    context->mCount += length;
    context->mPending = uint32_t(CryptBlock::Feed(
        context->mBlock, context->mPending, static_cast<const uint8_t*>(data), length,
        [context](const uint8_t* in, size_t blocks) { Transform(context->mState, in, blocks); }));
}

void Final(CryptSha256Context* context, void* output, int32_t size) {
    CryptBlock::Finish(context->mBlock, context->mPending, context->mCount, true,
                       [context](const uint8_t* in, size_t blocks) { Transform(context->mState, in, blocks); });
    // The state words go out big-endian, cut to the size asked for.
    CryptBlock::OutputBe(context->mState, kDigestSize, output, size);
}

}  // namespace CryptSha256
