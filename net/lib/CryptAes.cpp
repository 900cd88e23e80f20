/*
 * Encrypts and decrypts whole 16-byte blocks in place with AES in CBC mode, for keys of 16 or 32
 * bytes. Init expands the key into the context, in a different form for each direction, so a
 * context serves only the direction it was made for. EncryptCbc and DecryptCbc then use the
 * processor's AES instructions where present and lookup tables elsewhere, both from the same round
 * keys. The context's IV moves on with each call, so data may be passed in consecutive pieces of
 * whole blocks.
 */
#include "net/lib/CryptAes.h"

#include <cstring>

#include "net/lib/CryptBlock.h"
#include "net/lib/CryptCpu.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace CryptAes {

namespace {

// Multiplies in AES's field of 256 elements: shift and add, with XOR as the addition.
constexpr uint8_t Mul(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    for (; b; b >>= 1) {
        if (b & 1) product ^= a;
        // A bit shifted out at the top is folded back by XOR with 0x1b, which keeps the value in a
        // byte: Mul(0x80, 2) is 0x1b.
        a = uint8_t((a << 1) ^ (a & 0x80 ? 0x1b : 0));
    }
    return product;
}

constexpr uint32_t Ror8(uint32_t x) { return (x >> 8) | (x << 24); }

// The S-boxes and the combined SubBytes/ShiftRows/MixColumns tables of FIPS-197, built at compile
// time from the field arithmetic rather than typed in.
struct Tables {
    uint8_t mS[256] = {};
    uint8_t mSi[256] = {};
    uint32_t mTe[4][256] = {};
    uint32_t mTd[4][256] = {};

    constexpr Tables() {
        for (int x = 0; x < 256; ++x) {
            uint8_t inverse = 0;  // x^254, the multiplicative inverse (0 for 0)
            if (x) {
                uint8_t power = uint8_t(x);
                inverse = 1;
                // Raises x to 254 by squaring: power runs through x, x^2, x^4 and so on, and the
                // set bits of 254 choose which of them are multiplied in.
                for (int e = 254; e; e >>= 1) {
                    if (e & 1) inverse = Mul(inverse, power);
                    power = Mul(power, power);
                }
            }
            uint8_t s = inverse;
            // XORs the inverse with its rotations by 1 to 4 bits. For x = 1 the inverse is 1, the
            // five values give 0x1f, and with 0x63 the entry is 0x7c.
            for (int r = 1; r < 5; ++r) s ^= uint8_t((inverse << r) | (inverse >> (8 - r)));
            s ^= 0x63;
            mS[x] = s;
            mSi[s] = uint8_t(x);
        }
        // A second loop, because mSi is filled in the order of the S-box's results and is complete
        // only after the first.
        for (int x = 0; x < 256; ++x) {
            const uint8_t s = mS[x], si = mSi[x];
            // One entry holds what a byte adds to a whole column after SubBytes and MixColumns.
            // For x = 0, s is 0x63 and the entry is 0xc66363a5.
            mTe[0][x] = uint32_t(Mul(s, 2)) << 24 | uint32_t(s) << 16 | uint32_t(s) << 8 | Mul(s, 3);
            mTd[0][x] = uint32_t(Mul(si, 14)) << 24 | uint32_t(Mul(si, 9)) << 16 | uint32_t(Mul(si, 13)) << 8 |
                        Mul(si, 11);
            for (int t = 1; t < 4; ++t) {
                // The tables for the other rows hold the same column turned by one more byte.
                mTe[t][x] = Ror8(mTe[t - 1][x]);
                mTd[t][x] = Ror8(mTd[t - 1][x]);
            }
        }
    }
};

constexpr Tables kTables;
constexpr const uint8_t* S = kTables.mS;
constexpr const uint8_t* Si = kTables.mSi;
constexpr const uint32_t (*Te)[256] = kTables.mTe;
constexpr const uint32_t (*Td)[256] = kTables.mTd;

uint32_t SubWord(uint32_t w) {
    return uint32_t(S[w >> 24]) << 24 | uint32_t(S[(w >> 16) & 255]) << 16 | uint32_t(S[(w >> 8) & 255]) << 8 |
           S[w & 255];
}

uint32_t InvMixColumn(uint32_t w) {
    // Td has the inverse S-box built in; looking up S first cancels it, so only the InvMixColumns
    // step remains.
    return Td[0][S[w >> 24]] ^ Td[1][S[(w >> 16) & 255]] ^ Td[2][S[(w >> 8) & 255]] ^ Td[3][S[w & 255]];
}

// Works on four big-endian words, one for each column. The input is fully loaded before any output
// is stored, so in and out may be the same buffer.
void EncryptBlock(const CryptAesContext* c, const uint8_t in[16], uint8_t out[16]) {
    const uint32_t* rk = c->mKeys;
    uint32_t s[4], t[4];
    for (int i = 0; i < 4; ++i) s[i] = CryptBlock::LoadBe32(in + 4 * i) ^ rk[i];
    for (int r = 1; r < c->mRounds; ++r) {
        rk += 4;
        for (int i = 0; i < 4; ++i) {
            // The moving column index is ShiftRows: for i = 3 the four bytes come from columns 3,
            // 0, 1 and 2. Results go to t because later columns still need the old s.
            t[i] = Te[0][s[i] >> 24] ^ Te[1][(s[(i + 1) & 3] >> 16) & 255] ^ Te[2][(s[(i + 2) & 3] >> 8) & 255] ^
                   Te[3][s[(i + 3) & 3] & 255] ^ rk[i];
        }
        std::memcpy(s, t, sizeof s);
    }
    rk += 4;
    for (int i = 0; i < 4; ++i) {
        // The last round has no MixColumns, so it uses the plain S-box instead of the combined
        // tables.
        const uint32_t w = uint32_t(S[s[i] >> 24]) << 24 | uint32_t(S[(s[(i + 1) & 3] >> 16) & 255]) << 16 |
                           uint32_t(S[(s[(i + 2) & 3] >> 8) & 255]) << 8 | S[s[(i + 3) & 3] & 255];
        CryptBlock::StoreBe32(out + 4 * i, w ^ rk[i]);
    }
}

// Walks the round keys from last to first and shifts the rows the other way. The table form needs
// the inner round keys that Init makes with decrypt set; an encryption context would give wrong
// text.
void DecryptBlock(const CryptAesContext* c, const uint8_t in[16], uint8_t out[16]) {
    const uint32_t* rk = c->mKeys + 4 * c->mRounds;
    uint32_t s[4], t[4];
    for (int i = 0; i < 4; ++i) s[i] = CryptBlock::LoadBe32(in + 4 * i) ^ rk[i];
    for (int r = c->mRounds - 1; r > 0; --r) {
        rk -= 4;
        for (int i = 0; i < 4; ++i) {
            t[i] = Td[0][s[i] >> 24] ^ Td[1][(s[(i + 3) & 3] >> 16) & 255] ^ Td[2][(s[(i + 2) & 3] >> 8) & 255] ^
                   Td[3][s[(i + 1) & 3] & 255] ^ rk[i];
        }
        std::memcpy(s, t, sizeof s);
    }
    rk -= 4;
    for (int i = 0; i < 4; ++i) {
        const uint32_t w = uint32_t(Si[s[i] >> 24]) << 24 | uint32_t(Si[(s[(i + 3) & 3] >> 16) & 255]) << 16 |
                           uint32_t(Si[(s[(i + 2) & 3] >> 8) & 255]) << 8 | Si[s[(i + 1) & 3] & 255];
        CryptBlock::StoreBe32(out + 4 * i, w ^ rk[i]);
    }
}

#if defined(__x86_64__)
// The same round keys as the tables use: AESDEC expects the InvMixColumns form that Init made.
struct HardwareKeys {
    // Room for the longest schedule: 14 rounds and the initial key.
    __m128i mKey[15];
    __attribute__((target("sse2"))) explicit HardwareKeys(const CryptAesContext* c) {
        for (int r = 0; r <= c->mRounds; ++r) {
            uint8_t bytes[16];
            // The context keeps key words as numbers; the instructions want the bytes in their
            // original memory order.
            for (int i = 0; i < 4; ++i) CryptBlock::StoreBe32(bytes + 4 * i, c->mKeys[4 * r + i]);
            mKey[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
        }
    }
};

__attribute__((target("aes,ssse3"))) void EncryptCbcAesNi(CryptAesContext* c, uint8_t* data, int32_t blocks) {
    const HardwareKeys k(c);
    const int rounds = c->mRounds;
    __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c->mIv));
    for (int32_t b = 0; b < blocks; ++b, data += 16) {
        // Each block needs the cipher block before it, so encryption cannot run blocks side by
        // side.
        __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)), chain);
        x = _mm_xor_si128(x, k.mKey[0]);
        for (int r = 1; r < rounds; ++r) x = _mm_aesenc_si128(x, k.mKey[r]);
        chain = _mm_aesenclast_si128(x, k.mKey[rounds]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(data), chain);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c->mIv), chain);
}

// Decryption has no chain dependency between blocks, so four run side by side.
__attribute__((target("aes,ssse3"))) void DecryptCbcAesNi(CryptAesContext* c, uint8_t* data, int32_t blocks) {
    const HardwareKeys k(c);
    const int rounds = c->mRounds;
    __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c->mIv));
    int32_t b = 0;
    // Ten blocks make two groups of four here and leave two for the loop below.
    for (; b + 4 <= blocks; b += 4, data += 64) {
        __m128i in[4], x[4];
        for (int i = 0; i < 4; ++i) {
            // The cipher blocks are kept, because the output overwrites them and each is still
            // needed to unchain the block after it.
            in[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i));
            x[i] = _mm_xor_si128(in[i], k.mKey[rounds]);
        }
        for (int r = rounds - 1; r > 0; --r) {
            for (int i = 0; i < 4; ++i) x[i] = _mm_aesdec_si128(x[i], k.mKey[r]);
        }
        for (int i = 0; i < 4; ++i) {
            x[i] = _mm_xor_si128(_mm_aesdeclast_si128(x[i], k.mKey[0]), i ? in[i - 1] : chain);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(data + 16 * i), x[i]);
        }
        chain = in[3];
    }
    for (; b < blocks; ++b, data += 16) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
        __m128i x = _mm_xor_si128(in, k.mKey[rounds]);
        for (int r = rounds - 1; r > 0; --r) x = _mm_aesdec_si128(x, k.mKey[r]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(data), _mm_xor_si128(_mm_aesdeclast_si128(x, k.mKey[0]), chain));
        chain = in;
    }
    // Leaves the last cipher block as the IV, so the next call continues the chain as the table
    // version does.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c->mIv), chain);
}
#endif

}  // namespace

void Init(CryptAesContext* context, const uint8_t* key, int32_t keyLength, bool decrypt, const uint8_t iv[16]) {
    *context = CryptAesContext{};
    // Other lengths, 24 included, leave the context freshly initialised; the CBC functions do
    // nothing while mRounds is 0.
    if (keyLength != 16 && keyLength != 32) return;
    const int nk = keyLength / 4;
    // A 16-byte key gives 10 rounds and 44 key words, a 32-byte key 14 rounds and 60 words.
    const int rounds = nk + 6;
    uint32_t* w = context->mKeys;
    for (int i = 0; i < nk; ++i) w[i] = CryptBlock::LoadBe32(key + 4 * i);
    uint8_t rcon = 1;
    for (int i = nk; i < 4 * (rounds + 1); ++i) {
        uint32_t temp = w[i - 1];
        if (i % nk == 0) {
            // The first word of each key-length group is rotated by a byte, substituted and mixed
            // with a round constant, which doubles in the field each time.
            temp = SubWord((temp << 8) | (temp >> 24)) ^ (uint32_t(rcon) << 24);
            rcon = Mul(rcon, 2);
        } else if (nk > 6 && i % nk == 4) {
            // Only 32-byte keys get this extra substitution, halfway through each group of eight
            // words.
            temp = SubWord(temp);
        }
        w[i] = w[i - nk] ^ temp;
    }
    if (decrypt) {
        // Moves InvMixColumns from the state to the keys, so decryption can use combined tables
        // and AESDEC. The first and last round keys stay as they are, since no column mixing goes
        // with them.
        for (int i = 4; i < 4 * rounds; ++i) w[i] = InvMixColumn(w[i]);
    }
    context->mRounds = uint16_t(rounds);
    context->mKeyWords = uint16_t(nk);
    std::memcpy(context->mIv, iv, 16);
}

void EncryptCbc(CryptAesContext* context, uint8_t* data, int32_t length) {
    // Only whole blocks are handled: of 40 bytes the last 8 stay unchanged, so padding is the
    // caller's task.
    if (!context->mRounds || length < 16) return;
#if defined(__x86_64__)
    if (CryptCpu::HasAesNi()) return EncryptCbcAesNi(context, data, length / 16);
#endif
    for (int32_t n = length / 16; n > 0; --n, data += 16) {
        for (int i = 0; i < 16; ++i) data[i] ^= context->mIv[i];
        EncryptBlock(context, data, data);
        std::memcpy(context->mIv, data, 16);
    }
}

void DecryptCbc(CryptAesContext* context, uint8_t* data, int32_t length) {
    if (!context->mRounds || length < 16) return;
#if defined(__x86_64__)
    if (CryptCpu::HasAesNi()) return DecryptCbcAesNi(context, data, length / 16);
#endif
    uint8_t cipher[16];
    for (int32_t n = length / 16; n > 0; --n, data += 16) {
        // Saved first, because decryption overwrites the block in place and its cipher text is the
        // next block's IV.
        std::memcpy(cipher, data, 16);
        DecryptBlock(context, data, data);
        for (int i = 0; i < 16; ++i) data[i] ^= context->mIv[i];
        std::memcpy(context->mIv, cipher, 16);
    }
}

}  // namespace CryptAes
