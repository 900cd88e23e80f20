#pragma once
// The framework's printf-style formatting: one engine for 8-bit (UTF-8) text and one for 16-bit
// text, each driving a write callback, so that the same engine fills bounded buffers, writes to
// standard output or feeds a stream.
//
// The dialect is ISO C's with these additions and differences:
// - length modifiers I8, I16, I32, I64 and I128 (a `__int128` argument), q as ll; l, j, z and t read
//   the host's long, intmax_t, size_t and ptrdiff_t; L reads an int for integers and a long double
//   for floating point (%Lf and the others take a long double argument, printed at double
//   precision);
// - %b prints binary ("0b" with "#"); "#" with x, X and b prefixes also the value 0;
// - %p prints the pointer in lower-case hexadecimal without "0x" unless "#" is given;
// - s and c take text of the engine's own width, S and C of the other one; h and hh choose 8-bit,
//   l and I16 16-bit, I32 32-bit text. Text of another width is converted (UTF-8 <-> UTF-16);
// - a negative precision from "*" counts as 0; a null string prints "(null)" cut to the precision;
// - widths and precisions above 1024 make the conversion invalid, and an invalid or unknown
//   specification is written out as it stands;
// - floating point uses the framework's own digit generators (see FcvtBuf, EcvtBuf): %g keeps the
//   fixed form with the full precision of decimals, and -0 prints without its sign;
// - a and A print as g and G do (with an upper-case exponent letter for a), except at precision 0,
//   where they give C's hexadecimal form ("0x1p+13").
// The compiler's format checking does not know this dialect, so these functions do not ask for it.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace QZ::StdC {

// The phase argument of a write callback: kWriteBegin once before any output, kWriteData for each
// piece, kWriteEnd once at the end (also after a failure). A callback result of -1 for a piece stops
// formatting; other results are ignored.
enum WritePhase : int32_t { kWriteBegin = 0, kWriteData = 1, kWriteEnd = 2 };

using WriteCallback = int32_t (*)(const char* data, size_t length, void* context, int32_t phase);
using WriteCallback16 = int32_t (*)(const char16_t* data, size_t length, void* context, int32_t phase);

// One parsed conversion.
struct FormatSpec {
    enum Alignment : uint8_t { kAlignLeft = 0, kAlignRight = 1, kAlignZeroFill = 2 };
    enum SignMode : uint8_t { kSignNegative = 1, kSignAlways = 2, kSignSpace = 3 };
    enum LengthCode : uint8_t {
        kLengthNone = 0,
        kLengthHH = 1,
        kLengthH = 2,
        kLengthL = 4,
        kLengthLL = 5,
        kLengthJ = 6,
        kLengthZ = 7,
        kLengthT = 8,
        kLengthCapitalL = 10,
        kLengthI8 = 12,
        kLengthI16 = 13,
        kLengthI32 = 14,
        kLengthI64 = 15,
        kLengthI128 = 16,
    };
    static constexpr int32_t kNoPrecision = 0x7FFFFFFF;

    uint8_t mAlignment = kAlignRight;
    uint8_t mSignMode = kSignNegative;
    bool mAlternateForm = false;
    int32_t mWidth = 0;
    int32_t mPrecision = kNoPrecision;
    uint8_t mLengthCode = kLengthNone;
    char mConversion = 0;  // 0 for an invalid specification
    char mDecimalPoint = '.';
};

// Reads a length modifier (hh, h, l, ll, j, z, t, L, I8, I16, I32, I64, I128, and q for ll when
// `allowQ`) at p into `code` and moves p past it; no modifier leaves both alone. False for an "I" not
// followed by a size, with p just past the "I".
template <typename Char>
bool ParseLengthModifier(const Char*& p, uint8_t& code, bool allowQ) {
    switch (*p) {
    case 'h':
        code = FormatSpec::kLengthH;
        if (*++p == 'h') code = FormatSpec::kLengthHH, ++p;
        return true;
    case 'l':
        code = FormatSpec::kLengthL;
        if (*++p == 'l') code = FormatSpec::kLengthLL, ++p;
        return true;
    case 'q':
        if (allowQ) code = FormatSpec::kLengthLL, ++p;
        return true;
    case 'j': code = FormatSpec::kLengthJ, ++p; return true;
    case 'z': code = FormatSpec::kLengthZ, ++p; return true;
    case 't': code = FormatSpec::kLengthT, ++p; return true;
    case 'L': code = FormatSpec::kLengthCapitalL, ++p; return true;
    case 'I':
        ++p;
        if (p[0] == '8') {
            code = FormatSpec::kLengthI8, p += 1;
        } else if (p[0] == '1' && p[1] == '6') {
            code = FormatSpec::kLengthI16, p += 2;
        } else if (p[0] == '3' && p[1] == '2') {
            code = FormatSpec::kLengthI32, p += 2;
        } else if (p[0] == '6' && p[1] == '4') {
            code = FormatSpec::kLengthI64, p += 2;
        } else if (p[0] == '1' && p[1] == '2' && p[2] == '8') {
            code = FormatSpec::kLengthI128, p += 3;
        } else {
            return false;
        }
        return true;
    default: return true;
    }
}

// Widths and precisions above this make a specification invalid.
inline constexpr int32_t kMaxFieldWidth = 1024;

// Units a conversion may need, enough for any integer and for a double of every magnitude printed
// with the largest precision.
inline constexpr size_t kConversionBufferSize = 1400;

// Both engines return the total units written (counting what a bounded callback could not store),
// or -1 when the callback stopped them or, in the 8-bit engine, for c or C with a length modifier
// that has no character size (ll, j, z, t, L, I64, I128).
int32_t VprintfCore(WriteCallback write, void* context, const char* format, va_list args);
int32_t VprintfCore16(WriteCallback16 write, void* context, const char16_t* format, va_list args);

// Bounded formatting: never writes beyond the capacity and always terminates the buffer when it is
// given with a capacity. The text is cut before the first UTF-8 character (Vsnprintf) or surrogate
// pair (Vsnprintf16) that does not fit whole beside the terminator. Returns the full length the text
// needs without the terminator, or -1. A null buffer with capacity 0 measures.
int32_t Vsnprintf(char* buffer, size_t capacity, const char* format, va_list args);
int32_t Vsnprintf16(char16_t* buffer, size_t capacity, const char16_t* format, va_list args);

int32_t Snprintf(char* buffer, size_t capacity, const char* format, ...);
// Vsnprintf with capacity 0x7FFFFFFF: the caller vouches for the buffer's size.
int32_t Sprintf(char* buffer, const char* format, ...);
// To standard output; a short write counts as -1.
int32_t Printf(const char* format, ...);

// The text of an integer conversion (letters b, d, i, o, u, x, X) of the given magnitude, built
// backwards so that it ends just before `end`; returns its first character. `end` must have
// kConversionBufferSize characters before it.
char* FormatInteger(uint64_t magnitude, bool negative, const FormatSpec& spec, char* end);
char* FormatInteger(unsigned __int128 magnitude, bool negative, const FormatSpec& spec, char* end);

// The text of a floating-point conversion (a, A, e, E, f, F, g, G), ending just before `end`, with
// the %g rules of the 16-bit engine when `wideEngine` is set; returns its first character. `end` must
// have kConversionBufferSize characters before it.
char* FormatDouble(double value, const FormatSpec& spec, char* end, bool wideEngine = false);

// Digit generators: the digits of |value| without a point, terminated, and the decimal position
// (value = 0.digits x 10^position). FcvtBuf gives `decimals` (at most 1024) digits after the point;
// EcvtBuf gives `digits` (at most 1025) significant digits, one more when rounding carries out of the
// first. `buffer` must hold kCvtBufferSize characters. `*sign` is 1 for a negative value that does
// not print as zero. Infinity and NaN give the digits "inf" and "nan".
inline constexpr size_t kCvtBufferSize = 1400;
char* FcvtBuf(double value, int decimals, int* decimalPosition, int* sign, char* buffer);
char* EcvtBuf(double value, int digits, int* decimalPosition, int* sign, char* buffer);

}  // namespace QZ::StdC

// The same as QZ::StdC::Vsnprintf and QZ::StdC::Vsnprintf16, under the names the container library
// and the UI runtime host call.
int32_t FormatStringV(char* buffer, size_t capacity, const char* format, va_list args);
int32_t FormatStringV16(char16_t* buffer, size_t capacity, const char16_t* format, va_list args);
