#pragma once
// Conversions between UTF-8, 16-bit (UTF-16) and 32-bit text, and base64 decoding.
//
// Every conversion takes (destination or null, source, destination capacity in destination units,
// source count in source units) and returns the number of destination units the whole conversion
// needs, without the terminator, whether or not they fitted. Measure with a null destination, then
// convert into a buffer of result + 1 units. A character is written only while it fits with a unit
// left for the terminator; once one does not fit nothing more is written. The destination is
// terminated after the last written character whenever it is given with a capacity.
//
// Characters above U+FFFF become surrogate pairs in 16-bit text, and a pair becomes one four-byte
// character again in UTF-8; a lone surrogate is carried through as the unit it is.

#include <cstddef>
#include <cstdint>

namespace QZ::StdC {

// Source count that stops only at the terminator (which every conversion also stops at).
inline constexpr size_t kUnboundedCount = static_cast<size_t>(-1);

// -1 on invalid UTF-8 (bad lead or continuation byte, or a sequence cut by the count). An over-long
// form or a value above U+10FFFF ends the conversion there without an error.
int32_t Utf8ToUtf16(char16_t* destination, const char* source, size_t capacity,
                    size_t count = kUnboundedCount);
int32_t Utf8ToUtf32(char32_t* destination, const char* source, size_t capacity,
                    size_t count = kUnboundedCount);

int32_t Utf16ToUtf8(char* destination, const char16_t* source, size_t capacity,
                    size_t count = kUnboundedCount);

// Values above U+10FFFF are written as U+FFFD (EF BF BD).
int32_t Utf32ToUtf8(char* destination, const char32_t* source, size_t capacity,
                    size_t count = kUnboundedCount);

// Standard base64 with "=" padding; tab, line feed, carriage return and space are skipped, text
// after a padded group is ignored. Without output: the decoded size, or 0 when the input is not
// valid. With an output of that size: 1 when the whole input was decoded into it, else 0.
int32_t Base64Decode(size_t length, const char* input, uint8_t* output);

}  // namespace QZ::StdC
