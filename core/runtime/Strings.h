#pragma once
// The framework's string routines for 8-bit text (UTF-8 or ASCII) and 16-bit text (one UTF-16 unit
// per element). Case folding touches the ASCII letters only. Lengths and capacities count units of
// the string's own width; routines that fill a buffer return the full length they needed.

#include <array>
#include <cstddef>
#include <cstdint>

namespace QZ::StdC {

// Maps 'A'..'Z' onto 'a'..'z' and every other value to itself.
inline constexpr std::array<uint8_t, 256> kCaseFoldTable = [] {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i >= 'A' && i <= 'Z' ? i + 32 : i);
    return table;
}();

inline unsigned FoldCase(char c) { return kCaseFoldTable[static_cast<unsigned char>(c)]; }
inline unsigned FoldCase16(char16_t c) { return c < 256 ? kCaseFoldTable[c] : c; }

// Copies up to and including the terminator; returns the destination.
char* Strcpy(char* destination, const char* source);
char16_t* Strcpy16(char16_t* destination, const char16_t* source);

// Copies at most n characters and zero-fills the rest of the n; no terminator when the source has n
// or more characters. Returns the destination.
char* Strncpy(char* destination, const char* source, size_t n);
char16_t* Strncpy16(char16_t* destination, const char16_t* source, size_t n);

// Copies at most capacity - 1 characters and terminates (capacity 0 writes nothing). Returns the
// length of the whole source.
size_t Strlcpy(char* destination, const char* source, size_t capacity);
size_t Strlcpy16(char16_t* destination, const char16_t* source, size_t capacity);

// Appends what fits of the source, always terminated within the capacity; returns the length of
// the destination (read no further than the capacity) plus the length of the source.
size_t Strlcat16(char16_t* destination, const char16_t* source, size_t capacity);

char* Strcat(char* destination, const char* source);

// Folds in place; returns the string.
char* Strlwr(char* string);
char16_t* Strlwr16(char16_t* string);

// First occurrence or null; searching for 0 finds the terminator.
const char* Strchr(const char* string, int character);
char* Strchr(char* string, int character);
const char16_t* Strchr16(const char16_t* string, char16_t character);
char16_t* Strchr16(char16_t* string, char16_t character);

// First occurrence of the pattern or null; an empty pattern gives the string.
const char* Strstr(const char* string, const char* pattern);
char* Strstr(char* string, const char* pattern);
const char* Stristr(const char* string, const char* pattern);
char* Stristr(char* string, const char* pattern);
const char16_t* Stristr16(const char16_t* string, const char16_t* pattern);
char16_t* Stristr16(char16_t* string, const char16_t* pattern);

// Splits the string in place at the delimiters: pass the string first, then null to go on. The
// position is kept in *context only, so separate contexts tokenise separate strings at once.
char* Strtok(char* string, const char* delimiters, char** context);

// 0 when equal, else the difference of the first differing (folded) units taken as unsigned.
int Strcmp(const char* a, const char* b);
int Stricmp(const char* a, const char* b);
int Stricmp16(const char16_t* a, const char16_t* b);
int Strnicmp(const char* a, const char* b, size_t n);

size_t Strlen(const char* string);
size_t Strlen16(const char16_t* string);

// A copy from new[] (release with delete[]); null for null.
char* Strdup(const char* string);

// Reads one token of at most `count` units, up to the delimiter, a terminator or the count. The
// cursor (when given) moves past every unit read, the delimiter included. The output (when given)
// keeps at most capacity - 1 units and is always terminated when the capacity is not 0. False for a
// null or empty source or a count of 0.
bool ReadToken16(const char16_t* source, size_t count, char16_t delimiter, char16_t* output,
                 size_t capacity, const char16_t** cursor);

}  // namespace QZ::StdC
