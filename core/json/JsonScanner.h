#pragma once
// Strict scanner of a JSON text in memory, for building trees: for a well-formed document whose top
// level is an object it reports the reader's events (as the reader gives them with its default
// options) up to the end of that object, taking tokens in place where they hold no escape. It has
// no error handling of its own: at anything else (an error, a text cut short, nesting or a token
// at the reader's limits, a top level that is not an object) Next returns 0, and the caller reads
// the text again with the JsonReader, which knows what to make of it.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/json/JsonReader.h"
#include "core/json/JsonText.h"

namespace QZ::Json {

// What an event holds, as the reader's getters would give it; valid until the next event.
struct JsonToken {
    const char* mpText = "";  // names, strings (unescaped), numbers and literals; not terminated
    uint32_t mLength = 0;
    int64_t mInteger = 0;
    double mDouble = 0;
    bool mBool = false;
    // Set by the scanner on a string that holds no NUL, so that its length is strlen's; the
    // reader's strings may hold one (an escape of U+0000).
    bool mNoNul = false;
};

class JsonScanner {
public:
    JsonScanner(const char* text, uint32_t length)
        : mp(reinterpret_cast<const uint8_t*>(text)), mpEnd(mp + length), mScratch(mOwnScratch) {
        mInObject[0] = false;
    }
    // Unescaped strings are made in `scratch`, which the caller may keep from scan to scan.
    JsonScanner(const char* text, uint32_t length, std::vector<uint8_t>& scratch)
        : mp(reinterpret_cast<const uint8_t*>(text)), mpEnd(mp + length), mScratch(scratch) {
        mInObject[0] = false;
    }

    // The next event, or 0 when the reader must take over. The usual steps, a value and a comma
    // with what follows it, are tested first and by plain branches: a jump through a table on the
    // state is mispredicted often enough to cost a sixth of a parse.
    [[gnu::always_inline]] uint32_t Next(JsonToken& token) {
        SkipBlanks();
        if (mp == mpEnd) return 0;
        if (mExpect == kAfterValue) {
            if (mDepth == 0) return 0;
            const bool object = mInObjectNow;
            if (*mp != ',') return *mp == (object ? '}' : ']') ? Close() : 0;
            ++mp;
            SkipBlanks();
            if (mp == mpEnd) return 0;
            return object ? Member(token) : Value(token);
        }
        if (mExpect == kValue) return Value(token);
        if (mExpect == kMember) return Member(token);
        if (mExpect == kRoot) return *mp == '{' ? Open(true) : 0;
        if (mExpect == kFirstMember) return *mp == '}' ? Close() : Member(token);
        return *mp == ']' ? Close() : Value(token);  // the first element
    }

private:
    // kMember and kValue (in an array) also stand for the state after a value's comma, which a
    // number takes with it when the comma follows it at once.
    enum Expect : uint8_t { kRoot, kFirstMember, kFirstElement, kAfterValue, kValue, kMember };
    static_assert(kMember == kValue + 1);

    // A member name and its colon.
    [[gnu::always_inline]] uint32_t Member(JsonToken& token) {
        if (*mp != '"' || !String(token)) return 0;
        SkipBlanks();
        if (mp == mpEnd || *mp != ':') return 0;
        ++mp;
        mExpect = kValue;
        return kEventMemberName;
    }

    // Most texts have no blanks between tokens: a byte above the space ends the run at once.
    void SkipBlanks() {
        while (mp != mpEnd && *mp <= ' ' && IsBlank(*mp)) ++mp;
    }

    uint32_t Open(bool object) {
        if (mDepth >= kMaxDepth) return 0;
        mInObject[++mDepth] = object;
        mInObjectNow = object;
        ++mp;
        mExpect = object ? kFirstMember : kFirstElement;
        return object ? kEventBeginObject : kEventBeginArray;
    }

    uint32_t Close() {
        const bool object = mInObjectNow;
        mInObjectNow = mInObject[--mDepth];
        ++mp;
        mExpect = kAfterValue;
        return object ? kEventEndObject : kEventEndArray;
    }

    [[gnu::always_inline]] uint32_t Value(JsonToken& token) {
        switch (*mp) {
        case '"':
            if (!String(token)) return 0;
            mExpect = kAfterValue;
            return kEventString;
        case '{': return Open(true);
        case '[': return Open(false);
        case 't': return Literal(token, "true", kEventBool);
        case 'f': return Literal(token, "false", kEventBool);
        case 'n': return Literal(token, "null", kEventNull);
        default:
            if (size_t(mpEnd - mp) >= kShortNumberWindow) {
                if (const uint32_t event = ShortNumber(token)) return event;
            }
            return Number(token);
        }
    }

    // A scalar ends at the byte that continues or closes its container; its token, as the
    // reader's, keeps the blanks before that byte. The end of the text there is a cut.
    uint32_t Take(JsonToken& token, const uint8_t* end, uint32_t event) {
        while (end != mpEnd && IsBlank(*end)) ++end;
        if (end == mpEnd || (*end != ',' && *end != '}' && *end != ']')) return 0;
        token.mpText = reinterpret_cast<const char*>(mp);
        token.mLength = uint32_t(end - mp);
        mp = end;
        mExpect = kAfterValue;
        return event;
    }

    uint32_t Literal(JsonToken& token, const char* word, uint32_t event) {
        const size_t length = std::strlen(word);
        if (size_t(mpEnd - mp) < length || std::memcmp(mp, word, length) != 0) return 0;
        token.mBool = word[0] == 't';
        return Take(token, mp + length, event);
    }

    static bool IsDigit(uint8_t b) { return uint8_t(b - '0') < 10; }
    const uint8_t* Digits(const uint8_t* p) const {
        while (p != mpEnd && IsDigit(*p)) ++p;
        return p;
    }

    // The reader's number grammar: no leading zeros, the digits after a decimal point optional,
    // and a plain 0 takes a fraction but no exponent. Numbers are converted as they are scanned:
    // an integer of up to 18 digits, which cannot overflow, and a number with a fraction or an
    // exponent as ParseDecimal would (its tabled steps; the rare long number is left to it).
    [[gnu::noinline]] uint32_t Number(JsonToken& token) {
        const uint8_t* p = mp;
        const bool negative = *p == '-';
        if (negative && ++p == mpEnd) return 0;
        const uint8_t* digits = p;
        uint64_t magnitude = 0;
        const bool zero = *p == '0';
        if (zero) {
            ++p;
        } else if (IsDigit(*p)) {
            for (; p != mpEnd && IsDigit(*p); ++p) magnitude = magnitude * 10 + (*p - '0');
        } else {
            return 0;
        }
        const uint32_t wholeDigits = uint32_t(p - digits);
        bool fractional = false;
        bool tabled = wholeDigits <= DecimalSteps::kExactDigits;
        double value = double(magnitude);
        if (p != mpEnd && *p == '.') {
            const uint8_t* fraction = ++p;
            const uint8_t* tabledEnd = fraction + std::min<size_t>(size_t(mpEnd - fraction), DecimalSteps::kTenths);
            for (; p != tabledEnd && IsDigit(*p); ++p) value += mSteps.mDigitTenths[p - fraction + 1][*p - '0'];
            if (p != mpEnd && IsDigit(*p)) {
                tabled = false;
                p = Digits(p);
            }
            fractional = true;
        }
        if (p != mpEnd && (*p == 'e' || *p == 'E') && (fractional || !zero)) {
            bool negativeExponent = false;
            if (++p != mpEnd && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
            if (p == mpEnd || !IsDigit(*p)) return 0;
            uint32_t exponent = 0;
            for (; p != mpEnd && IsDigit(*p); ++p) {
                if (exponent < 100000) exponent = exponent * 10 + uint32_t(*p - '0');
            }
            if (value != 0.0) value = mSteps.Scale(value, exponent, negativeExponent);
            fractional = true;
        }
        const uint32_t event = Take(token, p, fractional ? kEventFloat : kEventInteger);
        if (event == kEventInteger) {
            token.mInteger = wholeDigits > 18 ? ParseInteger(token.mpText)
                             : negative       ? -int64_t(magnitude)
                                              : int64_t(magnitude);
        }
        if (event == kEventFloat) {
            token.mDouble = !tabled ? ParseDecimal(token.mpText) : negative ? -value : value;
        }
        return event;
    }

    // The usual number, its terminator among the 16 bytes from its first: at most 7 whole digits,
    // then a fraction and an exponent of at most 4 digits. Which of the 16 bytes are digits and
    // which terminators is worked out for all at once, so where the number ends (and the next one
    // starts) does not wait on its digit runs being counted one after another. Its reads stay
    // within the first 26 bytes from the number's start. 0 leaves the number, whatever it is, to
    // Number's general steps, which give the same result for every number this takes.
    static constexpr size_t kShortNumberWindow = 32;
    [[gnu::always_inline]] uint32_t ShortNumber(JsonToken& token) {
        uint32_t digits, ends;
        ClassifyNumberBytes(mp, digits, ends);
        // Bits 16 and up stand for the bytes past the window: neither digits nor terminators.
        const uint32_t stops = ~digits;
        const uint32_t end = uint32_t(__builtin_ctz(ends | 0x10000u));
        const uint32_t negative = *mp == '-';
        const uint32_t wholeEnd = uint32_t(__builtin_ctz(stops & ~negative));
        const uint32_t wholeDigits = wholeEnd - negative;
        const bool zero = mp[negative] == '0';
        if (wholeDigits - 1 > 6 || (zero && wholeDigits > 1)) return 0;
        const uint64_t magnitude = DigitsValue(Load8(mp + negative), wholeDigits);
        double value = double(magnitude);
        uint32_t at = wholeEnd;
        bool fractional = false;
        if (mp[at] == '.') {
            const uint32_t fractionEnd = uint32_t(__builtin_ctz(stops & (~0u << (at + 1))));
            value = AddFraction(value, mp + at + 1, fractionEnd - at - 1);
            at = fractionEnd;
            fractional = true;
        }
        if ((mp[at] | 0x20) == 'e' && at < 16) {
            if (zero && !fractional) return 0;
            const uint8_t sign = mp[at + 1];
            const uint32_t digitsAt = at + 1 + (sign == '+' || sign == '-');
            const uint32_t exponentEnd = uint32_t(__builtin_ctz(stops & (~0u << digitsAt)));
            const uint32_t exponentDigits = exponentEnd - digitsAt;
            if (exponentDigits - 1 > 3) return 0;
            if (value != 0.0) {
                value = mSteps.Scale(value, uint32_t(DigitsValue(Load8(mp + digitsAt), exponentDigits)), sign == '-');
            }
            at = exponentEnd;
            fractional = true;
        }
        if (at != end || end == 16) return 0;
        token.mpText = reinterpret_cast<const char*>(mp);
        token.mLength = end;
        if (mp[end] == ',') {
            mp += end + 1;
            mExpect = Expect(kValue + mInObjectNow);
        } else {
            mp += end;
            mExpect = kAfterValue;
        }
        if (fractional) {
            token.mDouble = negative ? -value : value;
            return kEventFloat;
        }
        token.mInteger = negative ? -int64_t(magnitude) : int64_t(magnitude);
        return kEventInteger;
    }

    static uint64_t Load8(const uint8_t* p) {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        return word;
    }
    // The value of the first `count` (1 to 7) digits of `word`: moved to its top bytes, they are
    // combined in pairs, then fours, then all eight, by three multiplications.
    static uint64_t DigitsValue(uint64_t word, uint32_t count) {
        uint64_t v = (word << (8 * (8 - count))) & 0x0F0F0F0F0F0F0F0Fu;
        v = (v * 2561) >> 8;
        v = ((v & 0x00FF00FF00FF00FFu) * 6553601) >> 16;
        return ((v & 0x0000FFFF0000FFFFu) * 42949672960001u) >> 32;
    }
    // ParseDecimal's fraction steps for `count` (at most 15) digits, in its order, each a tabled
    // term added: the count picks a sequence of adds with no loop around them.
    template <size_t... K>
    [[gnu::always_inline]] static double AddTerms(double value, const uint8_t* digits,
                                                  const double (*terms)[10], std::index_sequence<K...>) {
        ((value += terms[K + 1][size_t(digits[K]) - '0']), ...);
        return value;
    }
    [[gnu::always_inline]] double AddFraction(double value, const uint8_t* digits, uint32_t count) const {
        const double (*terms)[10] = mSteps.mDigitTenths;
        switch (count) {
        case 1: return AddTerms(value, digits, terms, std::make_index_sequence<1>());
        case 2: return AddTerms(value, digits, terms, std::make_index_sequence<2>());
        case 3: return AddTerms(value, digits, terms, std::make_index_sequence<3>());
        case 4: return AddTerms(value, digits, terms, std::make_index_sequence<4>());
        case 5: return AddTerms(value, digits, terms, std::make_index_sequence<5>());
        case 6: return AddTerms(value, digits, terms, std::make_index_sequence<6>());
        case 7: return AddTerms(value, digits, terms, std::make_index_sequence<7>());
        case 8: return AddTerms(value, digits, terms, std::make_index_sequence<8>());
        case 9: return AddTerms(value, digits, terms, std::make_index_sequence<9>());
        case 10: return AddTerms(value, digits, terms, std::make_index_sequence<10>());
        case 11: return AddTerms(value, digits, terms, std::make_index_sequence<11>());
        case 12: return AddTerms(value, digits, terms, std::make_index_sequence<12>());
        case 13: return AddTerms(value, digits, terms, std::make_index_sequence<13>());
        case 14: return AddTerms(value, digits, terms, std::make_index_sequence<14>());
        case 15: return AddTerms(value, digits, terms, std::make_index_sequence<15>());
        default: return value;
        }
    }

    // A string from its opening quotation mark: in place up to the first escape, then unescaped
    // into the scratch buffer.
    bool String(JsonToken& token) {
        const uint8_t* start = ++mp;
        for (;;) {
            mp += PlainRun(mp, uint32_t(mpEnd - mp));
            if (mp == mpEnd) return false;
            if (*mp == '"') break;
            if (*mp == '\\') return Unescape(token, start);
            if (!TakeCharacter()) return false;
        }
        token.mpText = reinterpret_cast<const char*>(start);
        token.mLength = uint32_t(mp - start);
        token.mNoNul = true;
        ++mp;
        return token.mLength < kLongToken;
    }

    // A whole, well-formed UTF-8 character of two bytes or more; false for anything else, control
    // bytes among them. Two- and three-byte characters outside the lead bytes with narrower second
    // bytes (E0, ED) are checked here, the rest by CheckUtf8.
    bool TakeCharacter() {
        const uint8_t lead = *mp;
        if (lead < 0x80) return false;
        if (mpEnd - mp >= 3) {
            if (uint8_t(lead - 0xC2) < 0x1E) {
                if ((mp[1] & 0xC0) != 0x80) return false;
                mp += 2;
                return true;
            }
            if (uint8_t(lead - 0xE1) < 0x0F && lead != 0xED) {
                if (((mp[1] & 0xC0) != 0x80) | ((mp[2] & 0xC0) != 0x80)) return false;
                mp += 3;
                return true;
            }
        }
        const int length = CheckUtf8(mp, size_t(mpEnd - mp));
        if (length <= 0) return false;
        mp += length;
        return true;
    }

    bool Unescape(JsonToken& token, const uint8_t* start);

    // Tokens this long are left to the reader, which knows its limit; escapes only shorten a string.
    static constexpr uint32_t kLongToken = kMaxTokenLength - 16;

    const uint8_t* mp;
    const uint8_t* mpEnd;
    const DecimalSteps& mSteps = DecimalSteps::Get();
    Expect mExpect = kRoot;
    uint32_t mDepth = 0;
    bool mInObject[kMaxDepth + 1];  // of each open level (the document's false), above mDepth unset
    bool mInObjectNow = false;      // mInObject[mDepth]
    std::vector<uint8_t> mOwnScratch;
    std::vector<uint8_t>& mScratch;
};

}  // namespace QZ::Json
