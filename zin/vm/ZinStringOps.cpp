// String utilities of the interpreter and the String natives' helpers.
#include <cctype>
#include <cstring>

#include "zin/vm/ZinString.h"

namespace {

// Compares n bytes, so the caller must make sure both sides have that many. Ignoring case folds
// byte by byte; the cast to uint8_t keeps bytes of 0x80 and up from reaching tolower as negative
// numbers.
bool MatchAt(const char* t, const char* pattern, size_t n, bool ignoreCase) {
    if (!ignoreCase) return std::memcmp(t, pattern, n) == 0;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(uint8_t(t[i])) != std::tolower(uint8_t(pattern[i]))) return false;
    }
    return true;
}

// Byte offset of the next occurrence from `from`, or -1.
long FindFrom(const char* t, size_t length, const char* pattern, size_t n, size_t from, bool ignoreCase) {
    if (n > length) return -1;
    // The bound keeps the whole pattern inside the text: with length 5 and n 2 the last start
    // tried is 3.
    for (size_t i = from; i + n <= length; ++i) {
        if (MatchAt(t + i, pattern, n, ignoreCase)) return long(i);
    }
    return -1;
}

// Characters before byte offset `bytes`.
int CharsBefore(const char* t, int bytes) {
    int chars = 0;
    for (int i = 0; i < bytes;) {
        const uint8_t lead = uint8_t(t[i]);
        // The lead byte gives the width, so "é" (C3 A9) is one step of two bytes.
        i += lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        ++chars;
    }
    return chars;
}

uint32_t Lower(uint32_t c) {
    if (c < 0x80) return uint32_t(std::tolower(int(c)));
    // U+00C0 to U+00DE sit 0x20 below their lower case, as U+00C9 does to U+00E9; U+00D7 is the
    // multiplication sign and has no case.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    return c;
}

// Simple upper-case mapping over U+0000-U+017F where it keeps the encoded length: Latin-1 and
// Latin Extended-A pairs; U+0131, U+0149 and U+017F have no same-length mapping and stay.
uint32_t Upper(uint32_t c) {
    if (c < 0x80) return uint32_t(std::toupper(int(c)));
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    if (c == 0xFF) return 0x178;
    if (c == 0x131) return c;  // dotless i: its upper case is one byte shorter
    // Here the upper case is the even number of a pair; from U+0139 and again from U+0179 it is
    // the odd one, so U+013A gives U+0139. U+0138 lies between the ranges and stays.
    if (c >= 0x100 && c <= 0x137) return (c & 1) ? c - 1 : c;
    if (c >= 0x139 && c <= 0x148) return (c & 1) ? c : c - 1;
    if (c >= 0x14A && c <= 0x177) return (c & 1) ? c - 1 : c;
    if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c : c - 1;
    return c;
}

}  // namespace

bool ZinString::Equals(const ZinString& a, const ZinString& b) {
    return a.mBuffer == b.mBuffer || (a.Length() == b.Length() && std::memcmp(a.CStr(), b.CStr(), a.Length()) == 0);
}

bool ZinString::StartsWithCString(const char* text) const {
    const size_t n = std::strlen(text);
    // The length test comes first so that memcmp cannot read past the end of a shorter string.
    return Length() >= n && std::memcmp(CStr(), text, n) == 0;
}

bool ZinString::RemoveSuffix(const char* suffix) {
    const size_t n = std::strlen(suffix), length = Length();
    if (n > length || std::memcmp(CStr() + length - n, suffix, n) != 0) return false;
    if (n == 0) return true;
    return Reserve(length - n, 0, length - n, true, length - n);
}

bool ZinString::ToLower() {
    const size_t length = Length();
    if (length == 0 || !Reserve(length, 0, length, true, length)) return length == 0;
    // Folds single bytes, where ToLowerCase decodes whole code points first.
    for (size_t i = 0; i < length; ++i) mBuffer->mText[i] = char(std::tolower(uint8_t(mBuffer->mText[i])));
    return true;
}

// Works in two passes over the unchanged text: the first counts the matches to size the result,
// the second copies the pieces into it. Returns the number of replacements; 0 also stands for an
// empty pattern, a result that is too long or a lack of memory, and the text then stays as it was.
int ZinString::ReplaceAll(const char* pattern, const char* replacement, bool ignoreCase) {
    const size_t n = std::strlen(pattern), r = std::strlen(replacement), length = Length();
    // An empty pattern would match without moving `at` forward, and the counting loop would not
    // end.
    if (n == 0) return 0;
    int count = 0;
    for (long at = FindFrom(CStr(), length, pattern, n, 0, ignoreCase); at >= 0;
         at = FindFrom(CStr(), length, pattern, n, size_t(at) + n, ignoreCase)) {
        ++count;
    }
    if (count == 0) return 0;
    // Signed arithmetic, since a shorter replacement makes the difference negative: length 10 with
    // two matches, n 3 and r 1 gives 10 + 2 * (1 - 3) = 6.
    const long long total = (long long)length + (long long)count * ((long long)r - (long long)n);
    if (total > (long long)kZinMaxTextBytes) return 0;  // the result would not fit a text
    ZinString result;
    if (total > 0 && !result.Reserve(size_t(total), 0, 0, true, 0)) return 0;
    size_t from = 0, o = 0;
    char* out = total > 0 ? result.mBuffer->mText : nullptr;
    for (long at = FindFrom(CStr(), length, pattern, n, 0, ignoreCase); at >= 0;
         at = FindFrom(CStr(), length, pattern, n, size_t(at) + n, ignoreCase)) {
        std::memcpy(out + o, CStr() + from, size_t(at) - from);
        o += size_t(at) - from;
        std::memcpy(out + o, replacement, r);
        o += r;
        from = size_t(at) + n;
    }
    if (out) {
        std::memcpy(out + o, CStr() + from, length - from);
        o += length - from;
        result.Reserve(o, 0, o, true, o);
    }
    Assign(result);
    return count;
}

// strchr also finds the terminator of `set`, so zero bytes at the edge count as part of the set.
bool ZinString::TrimLeft(const char* set) {
    size_t skip = 0;
    while (skip < Length() && std::strchr(set, CStr()[skip]) != nullptr) ++skip;
    if (skip == 0) return true;
    const size_t rest = Length() - skip;
    if (rest == 0) {
        ResetToEmpty();
        return true;
    }
    return Reserve(rest, skip, rest, true, rest);
}

bool ZinString::TrimRight(const char* set) {
    size_t keep = Length();
    while (keep > 0 && std::strchr(set, CStr()[keep - 1]) != nullptr) --keep;
    if (keep == Length()) return true;
    if (keep == 0) {
        ResetToEmpty();
        return true;
    }
    return Reserve(keep, 0, keep, true, keep);
}

// Takes and returns byte offsets, unlike IndexOf, which deals in characters.
int ZinString::IndexOfChar(char byte, int start) const {
    if (start < 0) start = 0;
    for (size_t i = size_t(start); i < Length(); ++i) {
        if (CStr()[i] == byte) return int(i);
    }
    return -1;
}

int ZinString::Find(const char* text, int start, bool ignoreCase) const {
    if (start < 0) start = 0;
    if (size_t(start) >= Length()) return -1;
    return int(FindFrom(CStr(), Length(), text, std::strlen(text), size_t(start), ignoreCase));
}

// Turns the character start into a byte offset, searches bytes, then counts back to characters.
// For "b" in "éab" from 1, the search starts at byte 2, finds byte 3 and answers 2.
int ZinString::IndexOf(const char* text, int start) const {
    const char* from = ZinUtf8::SkipChars(CStr(), size_t(start < 0 ? 0 : start));
    if (!from) return -1;
    const int at = Find(text, int(from - CStr()), false);
    return at < 0 ? -1 : CharsBefore(CStr(), at);
}

namespace {
// Rewrites the text in place, so `map` must keep the encoded length of a character; a longer or
// shorter one would shift or overwrite what follows. The text pointer is taken after Reserve so
// that it refers to the buffer Reserve leaves behind.
template <class Map>
bool MapCase(ZinString& s, Map map) {
    const size_t length = s.Length();
    if (length == 0) return true;
    if (!s.Reserve(length, 0, length, true, length)) return false;
    char* p = s.MutableText();
    char* end = p + length;
    while (p < end && *p) {
        uint32_t c;
        ZinUtf8::Decode(p, &c);
        p = ZinUtf8::ReplaceAt(p, map(c));
    }
    return true;
}
}  // namespace

bool ZinString::ToLowerCase() { return MapCase(*this, Lower); }
bool ZinString::ToUpperCase() { return MapCase(*this, Upper); }
