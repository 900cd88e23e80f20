#include "core/json/JsonScanner.h"

namespace QZ::Json {

namespace {

int HexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    c |= 0x20;
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

}  // namespace

// The rest of a string from its first escape, as the reader unescapes it: a surrogate pair of
// escapes becomes one four-byte character, a surrogate without its partner U+FFFD.
bool JsonScanner::Unescape(JsonToken& token, const uint8_t* start) {
    mScratch.assign(start, mp);
    size_t highEnd = 0;  // where the stand-in for a high surrogate escape ends, or 0
    uint32_t high = 0;
    for (;;) {
        const uint32_t run = PlainRun(mp, uint32_t(mpEnd - mp));
        mScratch.insert(mScratch.end(), mp, mp + run);
        mp += run;
        if (mp == mpEnd) return false;
        if (*mp == '"') break;
        if (*mp != '\\') {
            const uint8_t* character = mp;
            if (!TakeCharacter()) return false;
            mScratch.insert(mScratch.end(), character, mp);
            continue;
        }
        if (mpEnd - mp < 2) return false;
        const uint8_t escape = mp[1];
        mp += 2;
        const int resolved = EscapedByte(escape);
        if (resolved < 0) return false;
        if (escape != 'u') {
            mScratch.push_back(uint8_t(resolved));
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
        if (unit >= 0xDC00 && unit <= 0xDFFF && highEnd && highEnd == mScratch.size()) {
            mScratch.resize(mScratch.size() - 3);  // the stand-in written for the high half
            code = 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00);
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            code = 0xFFFD;
        }
        uint8_t utf8[4];
        mScratch.insert(mScratch.end(), utf8, PutUtf8(utf8, code));
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            high = unit;
            highEnd = mScratch.size();
        } else {
            highEnd = 0;
        }
    }
    ++mp;
    if (size_t(mp - start) >= kLongToken) return false;
    token.mpText = reinterpret_cast<const char*>(mScratch.data());
    token.mLength = uint32_t(mScratch.size());
    return true;
}

}  // namespace QZ::Json
