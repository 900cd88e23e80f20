#pragma once
// Number scanning over a read callback (the engines of Scanf.h use it), digit strings to binary
// floating point, and the 64-bit string-to-integer conversion.

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace QZ::StdC {

// The operation argument of a read callback.
enum ReadOperation : int32_t {
    kReadBegin = 0,   // argument: the unit size, 1 or 2
    kReadEnd = 1,
    kReadNext = 2,    // result: the next unit (unsigned), or kEndOfInput
    kReadGiveBack = 3, // argument: the unit just read (kEndOfInput included)
    kReadAtEnd = 4,   // result: non-zero when the input has ended
    kReadFailed = 5,  // result: non-zero when the input has failed
    kReadSpan = 6,    // result: kSpanOffered when the source offers its units in place (ReadSpan)
};
inline constexpr int32_t kEndOfInput = -1;

// A source that holds the rest of its input in memory may let the number readers scan it in place
// instead of calling it once per unit. It answers kReadSpan with kSpanOffered ("SPAN"; any other
// answer, such as the 0 of a source that does not know the operation, declines), clearing its end
// flag as a give-back would; its context then points at a ReadSpan (its first member or its base)
// naming every unit it has left, which the reader moves past the units it consumes.
inline constexpr int32_t kSpanOffered = 0x5350414E;
struct ReadSpan {
    const void* mpUnits = nullptr;
    size_t mCount = 0;
    uint32_t mUnitSize = 1;  // 1 or 2 bytes
};

// Engines give back at most the one unit they read last.
using ReadCallback = int32_t (*)(int32_t operation, int32_t argument, void* context);

// Reads a terminated string. Reading the terminator gives kEndOfInput and sets the end flag without
// advancing; giving back clears the flag when it is set and otherwise steps back one unit.
template <typename Unit>
struct BasicStringReader {
    const Unit* mpPosition = nullptr;
    bool mEnded = false;

    explicit BasicStringReader(const Unit* text) : mpPosition(text) {}

    static int32_t Read(int32_t operation, int32_t /*argument*/, void* context) {
        auto* self = static_cast<BasicStringReader*>(context);
        switch (operation) {
        case kReadNext: {
            const auto unit = static_cast<std::make_unsigned_t<Unit>>(*self->mpPosition);
            if (unit == 0) {
                self->mEnded = true;
                return kEndOfInput;
            }
            ++self->mpPosition;
            return static_cast<int32_t>(unit);
        }
        case kReadGiveBack:
            if (self->mEnded)
                self->mEnded = false;
            else
                --self->mpPosition;
            return 0;
        case kReadAtEnd: return self->mEnded ? 1 : 0;
        default: return 0;
        }
    }
};
using StringReader = BasicStringReader<char>;
using StringReader16 = BasicStringReader<char16_t>;

// Character classes shared by every scanner: one table of 256 entries; 16-bit units above 255 are
// neither white space nor digits.
namespace Scan {
inline constexpr uint8_t kSpaceBit = 0x80;
inline constexpr uint8_t kNoDigit = 0x7F;
inline constexpr struct Table {
    uint8_t mClass[256];
    constexpr Table() : mClass() {
        for (int c = 0; c < 256; ++c) {
            uint8_t v = kNoDigit;
            if (c >= '0' && c <= '9') v = static_cast<uint8_t>(c - '0');
            if (c >= 'a' && c <= 'z') v = static_cast<uint8_t>(c - 'a' + 10);
            if (c >= 'A' && c <= 'Z') v = static_cast<uint8_t>(c - 'A' + 10);
            if ((c >= '\t' && c <= '\r') || c == ' ' || c == 0xA0) v = kSpaceBit | kNoDigit;
            mClass[c] = v;
        }
    }
} kTable;

inline bool IsSpace(int32_t unit) {
    return static_cast<uint32_t>(unit) < 256 && (kTable.mClass[unit] & kSpaceBit) != 0;
}
// The value of a digit or letter (0-35), or kNoDigit.
inline uint32_t DigitValue(int32_t unit) {
    return static_cast<uint32_t>(unit) < 256 ? kTable.mClass[unit] & kNoDigit : kNoDigit;
}
}  // namespace Scan

// Significant digits kept of a decimal number; enough to round any double, float or long double
// exactly when the dropped ones are summed up in one more digit.
inline constexpr size_t kMaxScanDigits = 800;

// A floating-point number as read: digits x 10^exponent (no leading or trailing zeros), or a word.
struct ScannedDecimal {
    enum Kind : uint8_t { kNumber, kInfinity, kNaN };
    Kind mKind = kNumber;
    bool mNegative = false;
    uint32_t mCount = 0;
    int32_t mExponent = 0;
    char mDigits[kMaxScanDigits + 1];
};

// Reads the text of a floating-point number (see ScanDouble) without converting it. Returns the
// units consumed, or 0 when the text is not a number.
int32_t ScanDecimal(ReadCallback read, void* context, int32_t width, int32_t decimalPoint, ScannedDecimal* out);

struct ScanIntegerResult {
    uint64_t mValue = 0;     // the magnitude, wrapped at 64 bits
    int32_t mConsumed = 0;   // units consumed, leading white space included; 0 on failure
    bool mNegative = false;  // a "-" was read
    bool mOverflow = false;  // the magnitude passed `maximum`
};

// Reads an integer in base 2 to 36, or 0 for C's prefixes ("0x" hexadecimal, "0" octal), taking
// at most `width` units after the leading white space. Hexadecimal accepts a "0x" that is followed by
// a digit. The unit after the number is given back.
ScanIntegerResult ScanInteger(ReadCallback read, void* context, int32_t base, int32_t width,
                              uint64_t maximum = UINT64_MAX);

struct ScanDoubleResult {
    double mValue = 0;
    int32_t mConsumed = 0;     // units consumed, leading white space included; 0 on failure
    bool mRangeError = false;  // overflow to infinity, or a non-zero value below the normal range
};

// Reads a decimal floating-point number, "inf", "infinity" or "nan" with an optional "(...)", taking
// at most `width` units after the leading white space. The value is the nearest double. An exponent
// letter without digits is consumed and ignored; the unit after the number is given back.
ScanDoubleResult ScanDouble(ReadCallback read, void* context, int32_t width, int32_t decimalPoint = '.');

// The nearest double, float or long double to digits x 10^exponent, for `count` decimal digits
// ('0' to '9'). A value beyond the type's range gives infinity; one below half its smallest value 0.
double DigitsToDouble(const char* digits, size_t count, int32_t exponent);
float DigitsToFloat(const char* digits, size_t count, int32_t exponent);
long double DigitsToLongDouble(const char* digits, size_t count, int32_t exponent);

// strtoll and strtoull with the classes above: base 0 or 2 to 36 (anything else gives 0 with the end
// at the start); "0x" is skipped in base 16 and needs a digit after it; no digit gives 0 with the end
// at the start of the text. Overflow sets errno to ERANGE and saturates (to INT64_MIN or INT64_MAX in
// the signed form, to UINT64_MAX in the unsigned one); the unsigned form negates after a "-".
int64_t StrtoI64Core(const char* text, const char** end, int32_t base, bool isUnsigned);
inline uint64_t StrtoU64(const char* text, const char** end, int32_t base) {
    return static_cast<uint64_t>(StrtoI64Core(text, end, base, true));
}

}  // namespace QZ::StdC
