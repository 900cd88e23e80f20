#pragma once
// Texts of the game's records: fixed fields filled from server answers, and their decimal values.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace GameText {

// Copies `source` into a field of `capacity` bytes (the terminator included), cut at the last whole
// UTF-8 character that fits and always terminated; null leaves the field empty. Returns the number
// of bytes stored.
size_t Copy(char* field, size_t capacity, const char* source);
// The same for a text of known length (which holds no NUL).
size_t Copy(char* field, size_t capacity, std::string_view source);
template <size_t N>
size_t Copy(char (&field)[N], const char* source) {
    return Copy(field, N, source);
}

// The length of the longest prefix of `text` (of `length` bytes) that holds at most `limit` bytes
// and ends on a character boundary.
size_t FitUtf8(const char* text, size_t length, size_t limit);

// The decimal value of an id text as atol reads it (leading blanks, a sign, the digits up to the
// first other character), held to the 32-bit range; 0 for null.
int32_t ToInt32(const char* text);

// a + b, held to the 32-bit range.
int32_t AddSaturated(int32_t a, int32_t b);

}  // namespace GameText

#include <string>
#include <vector>

namespace GameText {

// The text percent-encoded for a URL query: RFC 3986's unreserved characters stay, every other byte
// becomes %XX. Null gives "".
std::string PercentEncode(const char* text);

// The elements of a `separator`-separated text in order, empty ones included; an element longer
// than `maxLength` bytes is left out. Null gives none.
std::vector<std::string> Split(const char* text, char separator, size_t maxLength);

}  // namespace GameText
