#include "core/json/JsonScanner.h"

#include <algorithm>
#include <cstring>

namespace QZ::Json {

namespace {

int HexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    c |= 0x20;
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

}  // namespace

// The rest of a string from its first escape, as the reader unescapes it: a surrogate pair of
// escapes becomes one four-byte character, a surrogate without its partner U+FFFD. The scratch
// buffer keeps the size it grew to; the unescaped text is its first bytes. Plain bytes are copied
// 16 at a time as they are scanned, each copy running past the plain run into room that the next
// step writes over.
bool JsonScanner::Unescape(JsonToken& token, const uint8_t* start) {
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
    size_t highEnd = 0;  // where the stand-in for a high surrogate escape ends, or 0
    uint32_t high = 0;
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
        if (stop == '"') break;
        if (stop >= 0x80) {
            const uint8_t* character = mp;
            if (!TakeCharacter()) return false;
            uint8_t* to = room(4);
            for (const uint8_t* from = character; from != mp;) *to++ = *from++;
            used += size_t(mp - character);
            continue;
        }
        if (stop != '\\' || mpEnd - mp < 2) return false;
        const uint8_t escape = mp[1];
        mp += 2;
        const int resolved = EscapedByte(escape);
        if (resolved < 0) return false;
        if (escape != 'u') {
            *room(1) = uint8_t(resolved);
            ++used;
            continue;
        }
        if (mpEnd - mp < 4) return false;
        uint32_t unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = HexDigit(mp[i]);
            if (digit < 0) return false;
            unit = unit * 16 + uint32_t(digit);
        }
        mp += 4;
        uint32_t code = unit;
        if (unit >= 0xDC00 && unit <= 0xDFFF && highEnd && highEnd == used) {
            used -= 3;  // the stand-in written for the high half
            code = 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00);
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            code = 0xFFFD;
        }
        nul |= code == 0;
        uint8_t* to = room(4);
        used += size_t(PutUtf8(to, code) - to);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            high = unit;
            highEnd = used;
        } else {
            highEnd = 0;
        }
    }
    ++mp;
    if (size_t(mp - start) >= kLongToken) return false;
    token.mpText = reinterpret_cast<const char*>(out);
    token.mLength = uint32_t(used);
    token.mNoNul = !nul;
    return true;
}

}  // namespace QZ::Json
