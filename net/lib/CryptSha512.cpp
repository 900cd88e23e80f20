/*
 * Computes SHA-512 and SHA-384, which share everything but the starting state and the digest
 * length. Init or Init384 sets both through Start, Update collects input in the 128-byte mBlock
 * and runs Transform whenever it fills, and Final feeds the padding through Update as if it were
 * more input. The state then holds the finished hash, so the context needs a new Init before it
 * can take another message.
 */
#include "net/lib/CryptSha512.h"

#include <cstring>

namespace CryptSha512 {

namespace {

constexpr uint64_t kK[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};

constexpr uint64_t Rotr(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// Assembles the value byte by byte, so it works at any alignment and on either byte order.
uint64_t LoadBe64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
    return v;
}

void Transform(uint64_t state[8], const uint8_t* in) {
    uint64_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = LoadBe64(in + 8 * i);
    // Extends the 16 input words to 80; w[16] comes from w[0], w[1], w[9] and w[14].
    for (int i = 16; i < 80; ++i) {
        const uint64_t s0 = Rotr(w[i - 15], 1) ^ Rotr(w[i - 15], 8) ^ (w[i - 15] >> 7);
        const uint64_t s1 = Rotr(w[i - 2], 19) ^ Rotr(w[i - 2], 61) ^ (w[i - 2] >> 6);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 80; ++i) {
        const uint64_t t1 = h + (Rotr(e, 14) ^ Rotr(e, 18) ^ Rotr(e, 41)) + ((e & f) ^ (~e & g)) + kK[i] + w[i];
        const uint64_t t2 = (Rotr(a, 28) ^ Rotr(a, 34) ^ Rotr(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding the state from before the block chains the blocks together, so they must be processed
    // in message order.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

// Resets the whole context first, which also drops bytes left over from an earlier message; the
// digest size set here is what Final later cuts to.
void Start(CryptSha512Context* context, const uint64_t (&initial)[8], int32_t digestSize) {
    *context = CryptSha512Context{};
    std::memcpy(context->mState, initial, sizeof initial);
    context->mDigestSize = digestSize;
}

}  // namespace

void Init(CryptSha512Context* context) {
    static constexpr uint64_t kInitial[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                             0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                             0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
    Start(context, kInitial, kDigestSize);
}

void Init384(CryptSha512Context* context) {
    static constexpr uint64_t kInitial[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                             0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                             0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
    Start(context, kInitial, kDigestSize384);
}

void Update(CryptSha512Context* context, const void* data, uint32_t length) {
    const auto* in = static_cast<const uint8_t*>(data);
    context->mCount += length;
    while (length > 0) {
        // Takes no more than the free room in mBlock. A full block is emptied at once, so mPending
        // is below 128 here and each pass takes at least one byte.
        const uint32_t take = length < 128 - context->mPending ? length : 128 - context->mPending;
        std::memcpy(context->mBlock + context->mPending, in, take);
        context->mPending += take;
        in += take;
        length -= take;
        if (context->mPending == 128) {
            Transform(context->mState, context->mBlock);
            context->mPending = 0;
        }
    }
}

void Final(CryptSha512Context* context, void* output, int32_t size) {
    // Taken before the padding goes through Update, which would add its own length to mCount.
    const uint64_t bits = context->mCount * 8;
    // Holds the 0x80 marker, zeros and the 16-byte length. The longest case is 112 bytes pending:
    // 128 bytes of padding plus 16 fills the array exactly.
    uint8_t tail[128 + 16] = {0x80};
    // Pads so that the length field ends on a block boundary. With 3 bytes pending it is 109, and
    // 3 + 109 + 16 = 128; with 120 pending the length no longer fits, so it is 120, and 120 + 120
    // + 16 = 256, two blocks.
    const uint32_t padding = (context->mPending < 112 ? 112 : 240) - context->mPending;
    for (int i = 0; i < 8; ++i) tail[padding + 8 + i] = uint8_t(bits >> (56 - 8 * i));  // high 64 bits stay 0
    const uint64_t count = context->mCount;
    Update(context, tail, padding + 16);
    // Puts the count back to message bytes only.
    context->mCount = count;
    uint8_t digest[kDigestSize];
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) digest[8 * i + j] = uint8_t(context->mState[i] >> (56 - 8 * j));
    }
    // SHA-384 is the first 48 of the 64 bytes. A larger size is cut to the digest, and zero or a
    // negative size writes nothing.
    if (size > context->mDigestSize) size = context->mDigestSize;
    if (size > 0) std::memcpy(output, digest, size_t(size));
}

}  // namespace CryptSha512
