#include "core/json/JsonScanner.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace QZ::Json {

namespace {

// The value of each hex digit; -1 for every other byte.
constexpr std::array<int8_t, 256> kHexValues = [] {
    std::array<int8_t, 256> t{};
    for (int8_t& v : t) v = -1;
    for (int c = 0; c < 10; ++c) t['0' + c] = int8_t(c);
    for (int c = 0; c < 6; ++c) t['a' + c] = t['A' + c] = int8_t(10 + c);
    return t;
}();

// The code unit of the four hex digits at p, or -1: the four looked up at once, one test for all.
int32_t HexUnit(const uint8_t* p) {
    const int32_t a = kHexValues[p[0]], b = kHexValues[p[1]], c = kHexValues[p[2]], d = kHexValues[p[3]];
    if ((a | b | c | d) < 0) return -1;
    return a << 12 | b << 8 | c << 4 | d;
}

// The UTF-8 form of a code point below 0x10000 other than a surrogate's, written as one
// four-byte store (room for four is there); returns its length.
[[gnu::always_inline]] inline uint32_t PutUnit(uint8_t* out, uint32_t code) {
    uint32_t bytes;
    uint32_t length;
    if (code < 0x80) {
        bytes = code;
        length = 1;
    } else if (code < 0x800) {
        bytes = (0xC0 | (code >> 6)) | (0x80 | (code & 0x3F)) << 8;
        length = 2;
    } else {
        bytes = (0xE0 | (code >> 12)) | (0x80 | ((code >> 6) & 0x3F)) << 8 | (0x80 | (code & 0x3F)) << 16;
        length = 3;
    }
    std::memcpy(out, &bytes, sizeof bytes);
    return length;
}

}  // namespace

// The rest of a string from its first escape, as the reader unescapes it: a surrogate pair of
// escapes becomes one four-byte character, a surrogate without its partner U+FFFD. The scratch
// buffer keeps the size it grew to; the unescaped text is its first bytes. Plain bytes are copied
// 16 at a time as they are scanned, each copy running past the plain run into room that the next
// step writes over; a run of characters of two bytes or more is taken whole before the next copy.
// Aligned to a cache line: with the code before it ending anywhere, its loops' speed on long texts
// varied by up to a tenth from build to build.
[[gnu::aligned(64)]] bool JsonScanner::Unescape(JsonToken& token, const uint8_t* start) {
    size_t used = size_t(mp - start);
    uint8_t* out = mScratch.data();
    size_t capacity = mScratch.size();
    const auto room = [&](size_t more) {
        if (used + more > capacity) [[unlikely]] {
            mScratch.resize(std::max(used + more, capacity * 2));
            out = mScratch.data();
            capacity = mScratch.size();
        }
        return out + used;
    };
    room(32);
    std::memcpy(out, start, used);
    bool nul = false;
    for (;;) {
        uint32_t run;
#if defined(__SSE2__)
        if (mpEnd - mp >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mp));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(room(16)), v);
            // Signed compare: bytes from 0x80 up count as below the space too.
            const __m128i stop =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                             _mm_cmpgt_epi8(_mm_set1_epi8(0x20), v));
            const int mask = _mm_movemask_epi8(stop);
            if (mask == 0) {
                mp += 16;
                used += 16;
                continue;
            }
            run = uint32_t(__builtin_ctz(unsigned(mask)));
        } else
#endif
        {
            run = PlainRun(mp, uint32_t(mpEnd - mp));
            std::memcpy(room(run), mp, run);
        }
        mp += run;
        used += run;
        if (mp == mpEnd) return false;
        const uint8_t stop = *mp;
        if (stop == '\\') {
            if (mpEnd - mp < 2) return false;
            const uint8_t escape = mp[1];
            const int resolved = EscapedByte(escape);
            if (resolved < 0) return false;
            if (escape != 'u') {
                mp += 2;
                *room(1) = uint8_t(resolved);
                ++used;
                continue;
            }
            if (mpEnd - mp < 6) return false;
            const int32_t unit = HexUnit(mp + 2);
            if (unit < 0) return false;
            mp += 6;
            uint8_t* to = room(4);
            if (uint32_t(unit - 0xD800) >= 0x800) {
                nul |= unit == 0;
                used += PutUnit(to, uint32_t(unit));
                continue;
            }
            // A high surrogate and the escape of a low one right after it make one character;
            // any other surrogate stands for U+FFFD.
            int32_t low = -1;
            if (unit < 0xDC00 && mpEnd - mp >= 6 && mp[0] == '\\' && mp[1] == 'u') low = HexUnit(mp + 2);
            if (uint32_t(low - 0xDC00) >= 0x400) {
                used += PutUnit(to, 0xFFFD);
                continue;
            }
            mp += 6;
            const uint32_t code = 0x10000 + ((uint32_t(unit) - 0xD800) << 10) + (uint32_t(low) - 0xDC00);
            const uint32_t bytes = (0xF0 | (code >> 18)) | (0x80 | ((code >> 12) & 0x3F)) << 8 |
                                   (0x80 | ((code >> 6) & 0x3F)) << 16 | (0x80 | (code & 0x3F)) << 24;
            std::memcpy(to, &bytes, sizeof bytes);
            used += 4;
            continue;
        }
        if (stop == '"') break;
        if (stop < 0x80) return false;
        // Characters of two bytes or more, as many as follow one another, then copied at once.
        const uint8_t* first = mp;
        do {
            if (!TakeCharacter()) return false;
        } while (mp != mpEnd && *mp >= 0x80);
        const size_t length = size_t(mp - first);
        uint8_t* to = room(length + 16);
        if (mpEnd - first >= 16 && length <= 16) {
            std::memcpy(to, first, 16);
        } else {
            std::memcpy(to, first, length);
        }
        used += length;
    }
    ++mp;
    if (size_t(mp - start) >= kLongToken) return false;
    token.mpText = reinterpret_cast<const char*>(out);
    token.mLength = uint32_t(used);
    token.mNoNul = !nul;
    return true;
}

}  // namespace QZ::Json
