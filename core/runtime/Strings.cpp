/*
 * Copies, searches, compares and splits zero-terminated strings of 8-bit and 16-bit units. The
 * 8-bit routines lean on the C library where it has an equivalent, while the 16-bit ones use loops
 * of their own, with one bounded and one unbounded length scan beneath the copies. Searches and
 * comparisons that ignore case pass each unit through the header's fold functions, so they do not
 * depend on the locale. No state is kept between calls; the tokenizer's position lives in the
 * caller's context pointer.
 */
#include "core/runtime/Strings.h"

#include <cstring>

namespace QZ::StdC {

namespace {

// Length of at most `limit` units.
size_t BoundedLength16(const char16_t* string, size_t limit) {
    // The limit is tested before the unit is read, so the string needs no terminator within the
    // limit.
    size_t n = 0;
    while (n < limit && string[n]) ++n;
    return n;
}

// Tries each position whose folded unit equals the pattern's first, then compares the rest. If the
// string ends first, its terminator differs from the pattern's unit and stops the inner loop, so
// nothing past it is read.
template <typename Char, typename Fold>
const Char* FindFolded(const Char* string, const Char* pattern, Fold fold) {
    if (!*pattern) return string;
    const unsigned first = fold(*pattern);
    for (; *string; ++string) {
        if (fold(*string) != first) continue;
        size_t i = 1;
        while (pattern[i] && fold(string[i]) == fold(pattern[i])) ++i;
        if (!pattern[i]) return string;
    }
    return nullptr;
}

}  // namespace

char* Strcpy(char* destination, const char* source) {
    // The + 1 takes the terminator along. As with any memcpy, the two strings must not overlap.
    std::memcpy(destination, source, std::strlen(source) + 1);
    return destination;
}

char16_t* Strcpy16(char16_t* destination, const char16_t* source) {
    char16_t* d = destination;
    while ((*d++ = *source++) != 0) {
    }
    return destination;
}

char* Strncpy(char* destination, const char* source, size_t n) {
    // The source is read no further than n characters, so it may lack a terminator if it holds at
    // least n.
    const size_t length = ::strnlen(source, n);
    std::memcpy(destination, source, length);
    std::memset(destination + length, 0, n - length);
    return destination;
}

char16_t* Strncpy16(char16_t* destination, const char16_t* source, size_t n) {
    const size_t length = BoundedLength16(source, n);
    std::memcpy(destination, source, length * sizeof(char16_t));
    std::memset(destination + length, 0, (n - length) * sizeof(char16_t));
    return destination;
}

// The source is measured to its end even when little of it fits, so it must be terminated. A
// result of at least `capacity` tells the caller that the copy was cut: 5 characters into a
// capacity of 4 store 3 and return 5.
size_t Strlcpy(char* destination, const char* source, size_t capacity) {
    const size_t length = std::strlen(source);
    if (capacity != 0) {
        const size_t n = length < capacity ? length : capacity - 1;
        std::memcpy(destination, source, n);
        destination[n] = 0;
    }
    return length;
}

size_t Strlcpy16(char16_t* destination, const char16_t* source, size_t capacity) {
    const size_t length = Strlen16(source);
    if (capacity != 0) {
        const size_t n = length < capacity ? length : capacity - 1;
        std::memcpy(destination, source, n * sizeof(char16_t));
        destination[n] = 0;
    }
    return length;
}

size_t Strlcat16(char16_t* destination, const char16_t* source, size_t capacity) {
    // A destination with no terminator within the capacity gets nothing appended.
    const size_t d = BoundedLength16(destination, capacity);
    const size_t s = Strlen16(source);
    // Strictly less, because the terminator needs a place too; the copy of s + 1 units brings it
    // from the source.
    if (d + s < capacity) {
        std::memcpy(destination + d, source, (s + 1) * sizeof(char16_t));
    } else if (d < capacity) {
        // With capacity 8, 5 units present and 4 to append, n is 2: units 5 and 6 are filled, the
        // terminator goes to 7 and the result is 9.
        const size_t n = capacity - d - 1;
        std::memcpy(destination + d, source, n * sizeof(char16_t));
        destination[capacity - 1] = 0;
    }
    return d + s;
}

char* Strcat(char* destination, const char* source) {
    Strcpy(destination + std::strlen(destination), source);
    return destination;
}

char* Strlwr(char* string) {
    for (char* p = string; *p; ++p) *p = static_cast<char>(FoldCase(*p));
    return string;
}

char16_t* Strlwr16(char16_t* string) {
    for (char16_t* p = string; *p; ++p) *p = static_cast<char16_t>(FoldCase16(*p));
    return string;
}

const char* Strchr(const char* string, int character) {
    // The cast reduces the argument to a char, so 0xE9 and -23 look for the same byte.
    return std::strchr(string, static_cast<char>(character));
}

char* Strchr(char* string, int character) {
    return const_cast<char*>(Strchr(static_cast<const char*>(string), character));
}

const char16_t* Strchr16(const char16_t* string, char16_t character) {
    for (;; ++string) {
        // Tested before the end check, so that a search for 0 returns the terminator rather than
        // null.
        if (*string == character) return string;
        if (!*string) return nullptr;
    }
}

char16_t* Strchr16(char16_t* string, char16_t character) {
    return const_cast<char16_t*>(Strchr16(static_cast<const char16_t*>(string), character));
}

const char* Strstr(const char* string, const char* pattern) { return std::strstr(string, pattern); }

char* Strstr(char* string, const char* pattern) { return std::strstr(string, pattern); }

const char* Stristr(const char* string, const char* pattern) {
    return FindFolded(string, pattern, FoldCase);
}

char* Stristr(char* string, const char* pattern) {
    return const_cast<char*>(Stristr(static_cast<const char*>(string), pattern));
}

const char16_t* Stristr16(const char16_t* string, const char16_t* pattern) {
    return FindFolded(string, pattern, FoldCase16);
}

char16_t* Stristr16(char16_t* string, const char16_t* pattern) {
    return const_cast<char16_t*>(Stristr16(static_cast<const char16_t*>(string), pattern));
}

// Runs of delimiters count as one, so no empty token is ever returned. Each token is ended by
// writing 0 over the delimiter after it, which means the string must be writable and outlive its
// tokens.
char* Strtok(char* string, const char* delimiters, char** context) {
    char* p = string ? string : *context;
    if (!p) return nullptr;

    // One bit per delimiter value modulo 32 rules most characters out before the list is read.
    uint32_t mask = 0;
    // Values 32 apart share a bit: ',' (44) and 'L' (76) both use bit 12, so a set bit still has
    // to be confirmed in the list.
    for (const char* d = delimiters; *d; ++d) mask |= 1u << (static_cast<unsigned char>(*d) & 31);
    auto isDelimiter = [&](char c) {
        return (mask >> (static_cast<unsigned char>(c) & 31) & 1) && std::strchr(delimiters, c);
    };

    while (*p && isDelimiter(*p)) ++p;
    if (!*p) {
        *context = nullptr;
        // With the context cleared, further calls that pass a null string keep returning null.
        return nullptr;
    }
    char* token = p;
    for (; *p; ++p) {
        if (isDelimiter(*p)) {
            *p = 0;
            *context = p + 1;
            return token;
        }
    }
    *context = nullptr;
    return token;
}

// Bytes compare as unsigned, so those from 0x80 up sort after ASCII even where char is signed.
int Strcmp(const char* a, const char* b) {
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    while (*x && *x == *y) ++x, ++y;
    return static_cast<int>(*x) - static_cast<int>(*y);
}

// Folding goes to lower case, which decides the order against the characters between the cases:
// '_' (95) sorts before 'A', which is compared as 97.
int Stricmp(const char* a, const char* b) {
    unsigned x, y;
    do {
        x = FoldCase(*a++);
        y = FoldCase(*b++);
    } while (x && x == y);
    return static_cast<int>(x) - static_cast<int>(y);
}

int Stricmp16(const char16_t* a, const char16_t* b) {
    unsigned x, y;
    do {
        x = FoldCase16(*a++);
        y = FoldCase16(*b++);
    } while (x && x == y);
    return static_cast<int>(x) - static_cast<int>(y);
}

int Strnicmp(const char* a, const char* b, size_t n) {
    for (; n != 0; --n) {
        const unsigned x = FoldCase(*a++);
        const unsigned y = FoldCase(*b++);
        // Equal zeros also end the comparison here, giving 0 before n runs out.
        if (x != y || !x) return static_cast<int>(x) - static_cast<int>(y);
    }
    return 0;
}

size_t Strlen(const char* string) { return std::strlen(string); }

size_t Strlen16(const char16_t* string) {
    const char16_t* p = string;
    while (*p) ++p;
    return static_cast<size_t>(p - string);
}

char* Strdup(const char* string) {
    if (!string) return nullptr;
    const size_t size = std::strlen(string) + 1;
    char* copy = new char[size];
    std::memcpy(copy, string, size);
    return copy;
}

// Advances the caller's cursor by the units consumed, not to a position derived from `source`, so
// the cursor should already point at the same place. Reading "ab,c" up to ',' outputs "ab" and
// moves it by 3. A leading delimiter yields an empty token and still returns true.
bool ReadToken16(const char16_t* source, size_t count, char16_t delimiter, char16_t* output,
                 size_t capacity, const char16_t** cursor) {
    if (output && capacity != 0) output[0] = 0;
    if (!source || count == 0 || !source[0]) return false;
    size_t written = 0;
    for (size_t i = 0; i < count && source[i]; ++i) {
        if (cursor) ++*cursor;
        if (source[i] == delimiter) break;
        // Units that do not fit are dropped, but the loop goes on so that the cursor still passes
        // the whole token.
        if (output && i + 1 < capacity) {
            output[written++] = source[i];
            output[written] = 0;
        }
    }
    return true;
}

}  // namespace QZ::StdC
