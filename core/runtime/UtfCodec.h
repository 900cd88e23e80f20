#pragma once
// Character walkers and encoders shared by the text conversions and the formatted printers. A walker
// reads at most `count` units, stops at a terminator, and hands each character to `emit`.

#include <cstddef>
#include <cstdint>

namespace QZ::StdC::Utf {

// Length of a UTF-8 sequence by its lead byte; 0 for a byte that cannot start one.
inline constexpr uint8_t LeadLength(unsigned char b) {
    return b < 0x80 ? 1 : b < 0xC2 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 0;
}

// Walks UTF-8. False on an invalid lead byte, a sequence cut by the count, or a bad continuation
// byte. An over-long form or a value above U+10FFFF ends the walk as a terminator would.
template <typename Emit>
bool WalkUtf8(const char* text, size_t count, Emit&& emit) {
    // Accumulating value * 64 + byte leaves these offsets from the lead and continuation markers.
    static constexpr uint32_t kOffset[5] = {0, 0, 0x3080, 0xE2080, 0x3C82080};
    static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    static constexpr uint32_t kMax[5] = {0, 0, 0x800, 0x10000, 0x110000};
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t left = count;
    while (left != 0) {
        const unsigned b = *p;
        if (b < 0x80) {
            if (b == 0) return true;
            emit(static_cast<char32_t>(b));
            ++p;
            --left;
            continue;
        }
        const unsigned length = LeadLength(static_cast<unsigned char>(b));
        if (length == 0 || length > left) return false;
        uint32_t value = b;
        for (unsigned i = 1; i < length; ++i) {
            const unsigned c = p[i];  // a terminator fails here, so nothing past it is read
            if ((c & 0xC0) != 0x80) return false;
            value = value * 64 + c;
        }
        value -= kOffset[length];
        if (value < kMin[length] || value >= kMax[length]) return true;
        emit(static_cast<char32_t>(value));
        p += length;
        left -= length;
    }
    return true;
}

inline constexpr bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u < 0xDC00; }
inline constexpr bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u < 0xE000; }

// Walks UTF-16: a surrogate pair is one character; a lone surrogate is passed on as it is.
template <typename Emit>
void WalkUtf16(const char16_t* text, size_t count, Emit&& emit) {
    for (size_t i = 0; i < count && text[i]; ++i) {
        const char16_t u = text[i];
        if (IsHighSurrogate(u) && i + 1 < count && IsLowSurrogate(text[i + 1])) {
            emit(static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00)));
            ++i;
        } else {
            emit(static_cast<char32_t>(u));
        }
    }
}

// Walks 32-bit text; values above U+10FFFF become U+FFFD.
template <typename Emit>
void WalkUtf32(const char32_t* text, size_t count, Emit&& emit) {
    for (size_t i = 0; i < count && text[i]; ++i) emit(text[i] < 0x110000 ? text[i] : char32_t{0xFFFD});
}

// Encoders: write the character and return its length in units (4 and 2 at most).
inline int EncodeUtf8(char32_t v, char* out) {
    if (v < 0x80) {
        out[0] = static_cast<char>(v);
        return 1;
    }
    if (v < 0x800) {
        out[0] = static_cast<char>(0xC0 | v >> 6);
        out[1] = static_cast<char>(0x80 | (v & 0x3F));
        return 2;
    }
    if (v < 0x10000) {
        out[0] = static_cast<char>(0xE0 | v >> 12);
        out[1] = static_cast<char>(0x80 | (v >> 6 & 0x3F));
        out[2] = static_cast<char>(0x80 | (v & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | v >> 18);
    out[1] = static_cast<char>(0x80 | (v >> 12 & 0x3F));
    out[2] = static_cast<char>(0x80 | (v >> 6 & 0x3F));
    out[3] = static_cast<char>(0x80 | (v & 0x3F));
    return 4;
}

inline int EncodeUtf16(char32_t v, char16_t* out) {
    if (v < 0x10000) {
        out[0] = static_cast<char16_t>(v);
        return 1;
    }
    v -= 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (v >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    return 2;
}

inline int Encode(char32_t v, char* out) { return EncodeUtf8(v, out); }
inline int Encode(char32_t v, char16_t* out) { return EncodeUtf16(v, out); }
inline int Encode(char32_t v, char32_t* out) {
    *out = v;
    return 1;
}

}  // namespace QZ::StdC::Utf
