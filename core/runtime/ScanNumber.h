#pragma once
// Number scanning over a read callback (the engines of Scanf.h use it), digit strings to binary
// floating point, and the 64-bit string-to-integer conversion.

#include <cstddef>
#include <cstdint>

namespace QZ::StdC {

// The operation argument of a read callback.
enum ReadOperation : int32_t {
    kReadBegin = 0,   // argument: the unit size, 1 or 2
    kReadEnd = 1,
    kReadNext = 2,    // result: the next unit (unsigned), or kEndOfInput
    kReadGiveBack = 3, // argument: the unit just read (kEndOfInput included)
    kReadAtEnd = 4,   // result: non-zero when the input has ended
    kReadFailed = 5,  // result: non-zero when the input has failed
};
inline constexpr int32_t kEndOfInput = -1;

// Engines give back at most the one unit they read last.
using ReadCallback = int32_t (*)(int32_t operation, int32_t argument, void* context);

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

// A number reader's view of the source: at most one unit held, given back at the end; a width limits
// what Take may consume.
class ScanCursor {
public:
    ScanCursor(ReadCallback read, void* context) : mRead(read), mContext(context) {}

    // The next unit without consuming it; kEndOfInput once the width is used up.
    int32_t Peek() {
        if (!mHeld) {
            if (mLeft <= 0) return kEndOfInput;
            mUnit = mRead(kReadNext, 0, mContext);
            mHeld = true;
        }
        return mUnit;
    }
    void Take() {
        mHeld = false;
        --mLeft;
        ++mConsumed;
    }
    void SkipSpace() {
        while (Scan::IsSpace(Peek())) Take();
    }
    // Counts from here on; white space skipped before does not count against it.
    void SetWidth(int32_t width) { mLeft = width; }
    void GiveBack() {
        if (mHeld) mRead(kReadGiveBack, mUnit, mContext);
        mHeld = false;
    }
    int32_t Consumed() const { return mConsumed; }

private:
    ReadCallback mRead;
    void* mContext;
    int32_t mUnit = 0;
    int32_t mLeft = INT32_MAX;
    int32_t mConsumed = 0;
    bool mHeld = false;
};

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

// Reads the text of a floating-point number (see ScanDouble) without converting it; false when the
// text is not one. The cursor keeps the unit after it.
bool ScanDecimal(ScanCursor& in, int32_t width, int32_t decimalPoint, ScannedDecimal* out);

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

// The nearest double (or float) to digits x 10^exponent, for `count` decimal digits. A value beyond
// the range gives infinity; one below it gives 0.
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
