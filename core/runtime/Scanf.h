#pragma once
// The framework's scanf-style readers and its number parsers. Two engines, one for 8-bit (UTF-8) and
// one for 16-bit text, pull their input through a read callback, so any source can be scanned.
//
// The dialect is ISO C's with these additions and differences:
// - length modifiers I8, I16, I32, I64 and I128 (an `__int128` destination); l, j, z and t name the
//   host's long, intmax_t, size_t and ptrdiff_t; L names a long double for a, e, f, g (and %Lf
//   stores one) and is refused for integers; q is not a modifier;
// - %b reads binary; %p reads hexadecimal into a pointer; an integer wraps at 64 bits and is then cut
//   to its destination;
// - s and c fill text of the engine's own width, S and C of the other one; h names 8-bit, l 16-bit,
//   I8, I16 and I32 8-, 16- and 32-bit text. The 8-bit engine decodes UTF-8 into 16-bit (surrogate
//   pairs above U+FFFF) or 32-bit text, and the 16-bit engine encodes UTF-8 into 8-bit text; %c
//   copies units without conversion (an 8-bit destination keeps the low 8 bits);
// - white space is tab, line feed, vertical tab, form feed, carriage return, space and 0xA0;
// - a scanset range whose end is below its start holds its start only; in the 16-bit engine units
//   above 255 belong to a set exactly when the character 0 does, and scanset characters above 255
//   are ignored;
// - "0x" must be followed by a hexadecimal digit for %x and %i; floating point takes decimal digits,
//   "inf", "infinity" and "nan" with an optional "(" letters-and-digits ")" of up to 32, not
//   hexadecimal floats; the decimal is converted correctly rounded (to nearest, ties to even) to
//   float, double or long double;
// - an I128 destination takes the 64-bit value with its sign applied in 128 bits;
// - %s, %S and %[ without a width store as much as the input holds, as C's do: give a width when
//   the destination is a fixed buffer. The width counts the units stored (UTF-8 bytes, UTF-16
//   units with two for a surrogate pair, or 32-bit characters), so width + 1 elements always hold
//   the text; a character that does not fit whole ends the conversion and stays in the input;
// - an input that ends before the first conversion gives 0 (only a source that reports failure gives
//   -1), and undecodable UTF-8 for a 16- or 32-bit destination gives -1.
// The compiler's format checking does not know this dialect, so these functions do not ask for it.

#include "core/runtime/Printf.h"
#include "core/runtime/ScanNumber.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace QZ::StdC {

// One parsed scan conversion.
struct ScanSpec {
    // The printing codes, and one for l with a floating-point conversion.
    static constexpr uint8_t kLengthDouble = 9;
    static constexpr int32_t kNoWidth = 0x7FFFFFFF;

    int32_t mWidth = kNoWidth;
    uint8_t mLengthCode = FormatSpec::kLengthNone;
    char mConversion = 0;  // 0 for an invalid specification
    bool mWidthGiven = false;
    bool mSuppress = false;
    uint32_t mCharSet[8] = {};  // 256 bits
    char mDecimalPoint = '.';

    bool InSet(uint32_t c) const { return mCharSet[c >> 5] >> (c & 31) & 1; }
    void AddToSet(uint32_t c) { mCharSet[c >> 5] |= 1u << (c & 31); }
};

// Both engines return the number of assignments made before they stopped, or -1 when the source
// reports failure before any conversion was tried, or when UTF-8 for a 16- or 32-bit destination
// cannot be decoded.
int32_t VscanfCore(ReadCallback read, void* context, const char* format, va_list args);
int32_t VscanfCore16(ReadCallback read, void* context, const char16_t* format, va_list args);

int32_t Sscanf(const char* text, const char* format, ...);
int32_t Vsscanf(const char* text, const char* format, va_list args);
int32_t Vsscanf16(const char16_t* text, const char16_t* format, va_list args);

}  // namespace QZ::StdC
