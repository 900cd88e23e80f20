#include "net/lib/CryptRsa.h"

#include <cstring>

#include "net/lib/CryptRandom.h"
#include "net/lib/CryptWipe.h"

namespace CryptRsa {

namespace {

using Limb = uint64_t;
constexpr int kLimbs = kMaxBytes / 8;

// Big-endian bytes to little-endian limbs (limb 0 least significant), zero-filled to `limbs`.
void ToLimbs(const uint8_t* bytes, int32_t length, Limb* out, int limbs) {
    std::memset(out, 0, sizeof(Limb) * size_t(limbs));
    for (int32_t i = 0; i < length; ++i) {
        const int32_t position = length - 1 - i;  // byte significance
        out[position / 8] |= Limb(bytes[i]) << (8 * (position % 8));
    }
}

void FromLimbs(const Limb* in, uint8_t* bytes, int32_t length) {
    for (int32_t i = 0; i < length; ++i) {
        const int32_t position = length - 1 - i;
        bytes[i] = position / 8 < kLimbs ? uint8_t(in[position / 8] >> (8 * (position % 8))) : 0;
    }
}

// r = a - b over n limbs; returns the borrow out.
bool Sub(Limb* r, const Limb* a, const Limb* b, int n) {
    Limb borrow = 0;
    for (int i = 0; i < n; ++i) {
        const Limb d = a[i] - b[i];
        const Limb out = d - borrow;
        borrow = Limb(a[i] < b[i]) | Limb(d < borrow);
        r[i] = out;
    }
    return borrow != 0;
}

// r = a + b over n limbs; returns the carry out.
bool Add(Limb* r, const Limb* a, const Limb* b, int n) {
    Limb carry = 0;
    for (int i = 0; i < n; ++i) {
        const Limb s = a[i] + b[i];
        const Limb out = s + carry;
        carry = Limb(s < a[i]) | Limb(out < s);
        r[i] = out;
    }
    return carry != 0;
}

// Keeps acc below the modulus after a step that left it below twice the modulus (plus `carry`).
void Reduce(Limb*& acc, Limb*& spare, const Limb* m, int n, bool carry) {
    const bool borrow = Sub(spare, acc, m, n);
    if (carry || !borrow) {
        Limb* t = acc;
        acc = spare;
        spare = t;
    }
}

// result = a * b mod m, bit-serially over the bits of a (which may be longer than m); b < m.
void ModMul(Limb* result, int n, const Limb* a, int aLimbs, const Limb* b, const Limb* m) {
    Limb bufferA[kLimbs] = {}, bufferB[kLimbs];
    Limb* acc = bufferA;
    Limb* spare = bufferB;
    for (int i = aLimbs * 64 - 1; i >= 0; --i) {
        const bool carry = acc[n - 1] >> 63;
        for (int k = n - 1; k > 0; --k) acc[k] = (acc[k] << 1) | (acc[k - 1] >> 63);
        acc[0] <<= 1;
        Reduce(acc, spare, m, n, carry);
        if ((a[i / 64] >> (i % 64)) & 1) Reduce(acc, spare, m, n, Add(acc, acc, b, n));
    }
    std::memcpy(result, acc, sizeof(Limb) * size_t(n));
}

int SignificantLimbs(const Limb* x, int limbs) {
    while (limbs > 0 && x[limbs - 1] == 0) --limbs;
    return limbs;
}

using Wide = unsigned __int128;

// Montgomery arithmetic modulo an odd m of n limbs, R = 2^(64 n): a product costs about 2 n^2 limb
// multiplications instead of the bit-serial product's 64 n shifts and subtractions of n limbs.
struct Montgomery {
    const Limb* m;
    int n;
    Limb inverse;   // -m^-1 mod 2^64
    Limb rr[kLimbs];  // R^2 mod m

    Montgomery(const Limb* modulus, int limbs) : m(modulus), n(limbs) {
        // Newton's iteration doubles the correct low bits of m^-1 each step (m is its own inverse
        // mod 8).
        Limb x = m[0];
        for (int i = 0; i < 5; ++i) x *= 2 - m[0] * x;
        inverse = Limb(0) - x;
        // R^2 mod m by doubling 1 mod m 128 n times, each step below m again.
        Limb buffer[kLimbs] = {}, spare[kLimbs];
        Limb* acc = buffer;
        Limb* other = spare;
        acc[0] = 1;
        if (n == 1 && m[0] == 1) acc[0] = 0;
        for (int i = 0; i < 128 * n; ++i) {
            const bool carry = acc[n - 1] >> 63;
            for (int k = n - 1; k > 0; --k) acc[k] = (acc[k] << 1) | (acc[k - 1] >> 63);
            acc[0] <<= 1;
            Reduce(acc, other, m, n, carry);
        }
        std::memcpy(rr, acc, sizeof(Limb) * size_t(n));
    }

    // result = a * b / R mod m; a, b < m. result may be a or b.
    void Multiply(Limb* result, const Limb* a, const Limb* b) const {
        Limb t[kLimbs + 2] = {};
        for (int i = 0; i < n; ++i) {
            Limb carry = 0;
            for (int j = 0; j < n; ++j) {
                const Wide sum = Wide(a[j]) * b[i] + t[j] + carry;
                t[j] = Limb(sum);
                carry = Limb(sum >> 64);
            }
            Wide sum = Wide(t[n]) + carry;
            t[n] = Limb(sum);
            t[n + 1] = Limb(sum >> 64);
            const Limb q = t[0] * inverse;
            sum = Wide(q) * m[0] + t[0];
            carry = Limb(sum >> 64);
            for (int j = 1; j < n; ++j) {
                sum = Wide(q) * m[j] + t[j] + carry;
                t[j - 1] = Limb(sum);
                carry = Limb(sum >> 64);
            }
            sum = Wide(t[n]) + carry;
            t[n - 1] = Limb(sum);
            t[n] = t[n + 1] + Limb(sum >> 64);
        }
        // t < 2m: one subtraction at most.
        Limb reduced[kLimbs];
        const bool borrow = Sub(reduced, t, m, n);
        std::memcpy(result, t[n] != 0 || !borrow ? reduced : t, sizeof(Limb) * size_t(n));
    }
};

}  // namespace

void Init(CryptRsaContext* context, const uint8_t* modulus, int32_t modulusLength, const uint8_t* exponent,
          int32_t exponentLength) {
    context->mModulusLength = modulusLength < 0 ? 0 : modulusLength > kMaxBytes ? kMaxBytes : modulusLength;
    context->mExponentLength = exponentLength < 0 ? 0 : exponentLength > kMaxBytes ? kMaxBytes : exponentLength;
    if (context->mModulusLength) std::memcpy(context->mModulus, modulus, size_t(context->mModulusLength));
    if (context->mExponentLength) std::memcpy(context->mExponent, exponent, size_t(context->mExponentLength));
}

void SetData(CryptRsaContext* context, const uint8_t* data, int32_t length) {
    context->mDataLength = length < 0 ? 0 : length > kMaxBytes ? kMaxBytes : length;
    if (context->mDataLength) std::memcpy(context->mData, data, size_t(context->mDataLength));
}

void ModExp(CryptRsaContext* context) {
    Limb m[kLimbs], data[kLimbs], base[kLimbs], result[kLimbs] = {}, one[kLimbs] = {};
    ToLimbs(context->mModulus, context->mModulusLength, m, kLimbs);
    const int n = SignificantLimbs(m, kLimbs);
    if (n > 0) {
        one[0] = 1;
        ToLimbs(context->mData, context->mDataLength, data, kLimbs);
        ModMul(base, n, data, SignificantLimbs(data, kLimbs), one, m);  // data mod m

        // The exponent's significant bytes; the usual public exponents take the short path.
        const uint8_t* e = context->mExponent;
        int32_t eLength = context->mExponentLength;
        while (eLength > 0 && *e == 0) ++e, --eLength;
        uint32_t small = 0;
        for (int32_t i = 0; i < eLength && eLength <= 4; ++i) small = small << 8 | e[i];
        const int squarings = eLength > 4 ? 0 : small == 65537 ? 16 : small == 17 ? 4 : small == 3 ? 1 : 0;
        if (m[0] & 1) {
            // An odd modulus, as every RSA modulus: in the Montgomery domain, left to right.
            const Montgomery mont(m, n);
            Limb unit[kLimbs] = {};
            unit[0] = 1;
            mont.Multiply(base, base, mont.rr);  // base R mod m
            mont.Multiply(result, unit, mont.rr);  // R mod m: one
            for (int32_t byte = 0; byte < eLength; ++byte) {
                for (int bit = 7; bit >= 0; --bit) {
                    mont.Multiply(result, result, result);
                    if ((e[byte] >> bit) & 1) mont.Multiply(result, result, base);
                }
            }
            mont.Multiply(result, result, unit);  // out of the domain
        } else if (squarings) {
            std::memcpy(result, base, sizeof(Limb) * size_t(n));
            for (int i = 0; i < squarings; ++i) ModMul(result, n, result, n, result, m);
            ModMul(result, n, result, n, base, m);
        } else {
            // Right to left: multiply in the powers of the base whose exponent bit is set.
            ModMul(result, n, one, 1, one, m);  // 1 mod m
            for (int32_t byte = eLength - 1; byte >= 0; --byte) {
                for (int bit = 0; bit < 8; ++bit) {
                    if ((e[byte] >> bit) & 1) ModMul(result, n, result, n, base, m);
                    if (byte == 0 && (e[0] >> (bit + 1)) == 0) break;
                    ModMul(base, n, base, n, base, m);
                }
            }
        }
    }
    FromLimbs(result, context->mData, context->mModulusLength);
    context->mDataLength = context->mModulusLength;
    // The data may be a padded secret (a pre-master secret on its way to the server).
    CryptWipe(data, sizeof data);
    CryptWipe(base, sizeof base);
}

int32_t PadPkcs1(CryptRsaContext* context, const uint8_t* message, int32_t messageLength) {
    const int32_t k = context->mModulusLength;
    if (messageLength < 0 || messageLength > k - 11) return -1;
    uint8_t* block = context->mData;
    const int32_t padding = k - 3 - messageLength;
    if (CryptRandom::Fill(block + 2, padding) != 0) return -1;
    for (int32_t i = 2; i < 2 + padding; ++i) {
        while (block[i] == 0) {
            if (CryptRandom::Fill(block + i, 1) != 0) return -1;
        }
    }
    block[0] = 0x00;
    block[1] = 0x02;
    block[k - messageLength - 1] = 0x00;
    if (messageLength) std::memcpy(block + k - messageLength, message, size_t(messageLength));
    context->mDataLength = k;
    return 0;
}

}  // namespace CryptRsa
