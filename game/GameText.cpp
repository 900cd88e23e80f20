/*
 * Turns server texts into the bounded fields, numbers and lists the game keeps, and encodes texts
 * for URLs. Both Copy functions end in the string_view one, which asks FitUtf8 where to cut. The
 * functions keep no state between calls and report no errors: text that is too long is cut or left
 * out, and numbers out of range are clamped.
 */
#include "game/GameText.h"

#include <cstring>
#include <limits>

namespace GameText {

size_t FitUtf8(const char* text, size_t length, size_t limit) {
    if (length <= limit) return length;
    // text[cut] is the first byte left out, and exists because length is above limit here. For
    // "aé" (3 bytes) and limit 2 it is the second byte of é, so the cut steps back to 1 and "a"
    // stays.
    size_t cut = limit;
    // A cut before a continuation byte splits a character: step back to its lead byte, at most the
    // three continuation bytes a character can have.
    for (int step = 0; step < 3 && cut > 0 && (uint8_t(text[cut]) & 0xC0) == 0x80; ++step) --cut;
    if ((uint8_t(text[cut]) & 0xC0) == 0x80) return limit;  // not UTF-8 here: keep the bytes
    return cut;
}

size_t Copy(char* field, size_t capacity, const char* source) {
    return Copy(field, capacity, source ? std::string_view(source) : std::string_view());
}

size_t Copy(char* field, size_t capacity, std::string_view source) {
    if (capacity == 0) return 0;
    const size_t length = FitUtf8(source.data(), source.size(), capacity - 1);
    // The length test keeps a null source away from memmove, which also allows a source inside the
    // field itself.
    if (length) memmove(field, source.data(), length);
    field[length] = '\0';
    return length;
}

int32_t ToInt32(const char* text) {
    if (!text) return 0;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        // Clamping at each digit keeps any number of digits from overflowing int64. The cap is
        // 2147483648, one above the maximum, so that "-2147483648" still gives the minimum; a
        // positive value loses that one below.
        if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1) value = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
    return int32_t(value);
}

int32_t AddSaturated(int32_t a, int32_t b) {
    int32_t sum;
    // A sum overflows only when both numbers have the same sign, so the sign of b alone tells
    // which end was passed.
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
    return sum;
}

}  // namespace GameText

namespace GameText {

std::string PercentEncode(const char* text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        // Unsigned, so that a byte above 127 gives indices 0 to 15 into kHex: 0xC3 becomes %C3.
        const uint8_t c = uint8_t(*p);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::vector<std::string> Split(const char* text, char separator, size_t maxLength) {
    std::vector<std::string> elements;
    if (!text) return elements;
    // The loop's ++start steps over the separator. "a,,b" gives "a", "" and "b", and both "" and
    // the end of "a," give an empty last element.
    for (const char* start = text;; ++start) {
        const char* end = start;
        while (*end && *end != separator) ++end;
        if (size_t(end - start) <= maxLength) elements.emplace_back(start, end);
        if (!*end) break;
        start = end;
    }
    return elements;
}

}  // namespace GameText
