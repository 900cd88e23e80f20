#pragma once
// Byte-level pieces of JSON text shared by the reader and the tree's scanner, so both judge and
// convert a text alike.

#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace QZ::Json {

inline bool IsBlank(uint8_t b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r'; }

// Well-formed UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
// Result: the length of the character when p[0..n) holds all of it, 0 while it is a valid but
// incomplete start, -1 when malformed.
inline int CheckUtf8(const uint8_t* p, size_t n) {
    const uint8_t lead = p[0];
    int need;
    uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
    if (lead < 0x80) return 1;
    if (lead < 0xC2) return -1;
    if (lead < 0xE0) {
        need = 2;
    } else if (lead < 0xF0) {
        need = 3;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead < 0xF5) {
        need = 4;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return -1;
    }
    const size_t have = n < size_t(need) ? n : size_t(need);
    if (have >= 2 && (p[1] < lo || p[1] > hi)) return -1;
    for (size_t i = 2; i < have; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF) return -1;
    }
    return n >= size_t(need) ? need : 0;
}

// Writes the code point as UTF-8; returns the end of what was written (at most four bytes).
uint8_t* PutUtf8(uint8_t* out, uint32_t code);

// strtoll with base 10: leading white space, an optional sign, digits; saturates at the limits.
int64_t ParseInteger(const char* s);

// The reader's own decimal conversion: digits accumulated in double precision, the fraction by
// repeated tenths, the exponent through pow. Not correctly rounded; its last bits may differ
// from strtod's.
double ParseDecimal(const char* s);

// ParseDecimal's steps as tables, so that a converter can take them without the loop and the pow
// calls and still give its result bit for bit.
struct DecimalSteps {
    // Fraction digits with a tabled scale; integer parts of up to this many digits convert exactly.
    static constexpr uint32_t kTenths = 24;
    static constexpr uint32_t kExactDigits = 15;
    static constexpr uint32_t kPowers = 310;  // 10^309 and beyond are infinite
    double mTenths[kTenths + 1];              // [k]: 1.0 times 0.1, k times over
    double mDigitTenths[kTenths + 1][10];     // [k][d]: d * mTenths[k], the term of a digit
    double mPowers[kPowers];                  // [e]: pow(10.0, e)
    double mInversePowers[kPowers];           // [e]: 1.0 / pow(10.0, e)

    static const DecimalSteps& Get();

    // ParseDecimal's scaling of a nonzero magnitude by an exponent of at most 100000.
    double Scale(double value, uint32_t exponent, bool negativeExponent) const {
        if (exponent < kPowers) return value * (negativeExponent ? mInversePowers[exponent] : mPowers[exponent]);
        return ScaleByPow(value, exponent, negativeExponent);
    }
    static double ScaleByPow(double value, uint32_t exponent, bool negativeExponent);
};

// One bit for each of the 16 bytes at p (the first in bit 0): the digits, and the terminators of
// a value in a container (the comma and the closing brackets). The plain loop stands for the
// vector compares where there are none.
inline void ClassifyNumberBytesPlain(const uint8_t* p, uint32_t& digits, uint32_t& ends) {
    digits = ends = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        digits |= uint32_t(uint8_t(p[i] - '0') < 10) << i;
        ends |= uint32_t(p[i] == ',' || (p[i] | 0x20) == '}') << i;
    }
}

inline void ClassifyNumberBytes(const uint8_t* p, uint32_t& digits, uint32_t& ends) {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed compares: bytes from 0x80 up are below '0'.
    digits = uint32_t(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)))));
    const __m128i closing = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('}'));  // ']' too
    ends = uint32_t(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(',')), closing)));
#else
    ClassifyNumberBytesPlain(p, digits, ends);
#endif
}

// The byte a one-letter escape stands for ("u" stands for itself: four hex digits follow), or -1.
// A table: the letters of a text's escapes follow no pattern a jump through cases would predict.
inline constexpr std::array<int16_t, 256> kEscapedBytes = [] {
    std::array<int16_t, 256> t{};
    for (int16_t& b : t) b = -1;
    t['b'] = '\b';
    t['f'] = '\f';
    t['n'] = '\n';
    t['r'] = '\r';
    t['t'] = '\t';
    for (const uint8_t letter : {'"', '/', '\\', 'u'}) t[letter] = int16_t(letter);
    return t;
}();
inline int EscapedByte(uint8_t letter) { return kEscapedBytes[letter]; }

// Bytes that stand for themselves inside a string: printable ASCII and DEL, but not the quotation
// mark or the backslash.
inline constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> t{};
    for (int b = 0x20; b < 0x80; ++b) t[b] = b != '"' && b != '\\';
    return t;
}();

// Length of the run of plain string bytes at the start of p[0..n).
[[gnu::always_inline]] inline uint32_t PlainRun(const uint8_t* p, uint32_t n) {
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // Signed compare: bytes from 0x80 up are negative, so they count as "below" too.
        const __m128i stop = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
            _mm_cmpgt_epi8(space, v));
        if (const int mask = _mm_movemask_epi8(stop)) return i + uint32_t(__builtin_ctz(unsigned(mask)));
    }
#endif
    while (i < n && kPlain[p[i]]) ++i;
    return i;
}

}  // namespace QZ::Json
