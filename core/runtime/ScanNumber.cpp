// Number scanning: integers and decimal floating point over a read callback, digit strings to
// binary floating point, and the 64-bit string-to-integer conversion.
#include "core/runtime/ScanNumber.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace QZ::StdC {

namespace {

constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr float kExactFloatPowers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                       1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// The digits as an integer when there are at most 19 of them.
bool SmallInteger(const char* digits, size_t count, uint64_t* value) {
    if (count > 19) return false;
    uint64_t v = 0;
    for (size_t i = 0; i < count; ++i) v = v * 10 + static_cast<unsigned>(digits[i] - '0');
    *value = v;
    return true;
}

// "digits" "e" exponent, for the C library's correctly rounded conversions. Past kMaxScanDigits the
// digits are cut and a final "1" stands for whatever non-zero digits were dropped, which keeps the
// rounding exact (no halfway point between two doubles needs that many digits).
struct DecimalText {
    char mText[kMaxScanDigits + 24];

    DecimalText(const char* digits, size_t count, int32_t exponent) {
        int64_t e = exponent;
        size_t n = count;
        bool sticky = false;
        if (n > kMaxScanDigits) {
            for (size_t i = kMaxScanDigits; i < count && !sticky; ++i) sticky = digits[i] != '0';
            e += static_cast<int64_t>(count - kMaxScanDigits);
            n = kMaxScanDigits;
        }
        std::memcpy(mText, digits, n);
        if (sticky) {
            mText[n++] = '1';
            --e;
        }
        char* p = mText + n;
        *p++ = 'e';
        if (e < 0) *p++ = '-';
        char reversed[24];
        int r = 0;
        for (uint64_t m = e < 0 ? 0 - static_cast<uint64_t>(e) : static_cast<uint64_t>(e); r == 0 || m != 0; m /= 10)
            reversed[r++] = static_cast<char>('0' + m % 10);
        while (r) *p++ = reversed[--r];
        *p = 0;
    }
};

// A number reader's view of a callback source: at most one unit held, given back at the end; a
// width limits what Take may consume.
class CallbackCursor {
public:
    CallbackCursor(ReadCallback read, void* context) : mRead(read), mContext(context) {}
    ~CallbackCursor() {
        if (mHeld) mRead(kReadGiveBack, mUnit, mContext);
    }
    CallbackCursor(const CallbackCursor&) = delete;
    CallbackCursor& operator=(const CallbackCursor&) = delete;

    // The next unit without consuming it; kEndOfInput once the width is used up.
    int32_t Peek() {
        if (!mHeld) {
            if (mLeft <= 0) return kEndOfInput;
            mUnit = mRead(kReadNext, 0, mContext);
            mHeld = true;
        }
        return mUnit;
    }
    // One counter only: the consumed count follows from it (keeps the loop's state in registers).
    void Take() {
        mHeld = false;
        --mLeft;
    }
    // Counts from here on; white space skipped before does not count against it.
    void SetWidth(int32_t width) {
        mBefore += mStart - mLeft;
        mStart = mLeft = width;
    }
    int32_t Consumed() const { return mBefore + (mStart - mLeft); }

private:
    ReadCallback mRead;
    void* mContext;
    int32_t mUnit = 0;
    int32_t mLeft = INT32_MAX;
    int32_t mStart = INT32_MAX;
    int32_t mBefore = 0;
    bool mHeld = false;
};

// The same over a string reader's text directly, leaving the reader as the callback protocol would.
template <typename Unit>
class StringCursor {
public:
    explicit StringCursor(BasicStringReader<Unit>& reader) : mReader(reader), mpPosition(reader.mpPosition) {}
    ~StringCursor() {
        mReader.mpPosition = mpPosition;
        mReader.mEnded = false;
    }
    StringCursor(const StringCursor&) = delete;
    StringCursor& operator=(const StringCursor&) = delete;

    int32_t Peek() const {
        const auto unit = static_cast<std::make_unsigned_t<Unit>>(*mpPosition);
        return mLeft <= 0 || unit == 0 ? kEndOfInput : static_cast<int32_t>(unit);
    }
    void Take() {
        ++mpPosition;
        --mLeft;
    }
    void SetWidth(int32_t width) { mLeft = width; }
    int32_t Consumed() const { return static_cast<int32_t>(mpPosition - mReader.mpPosition); }

private:
    BasicStringReader<Unit>& mReader;
    const Unit* mpPosition;
    int32_t mLeft = INT32_MAX;
};

// The same over the units a source offers in place (ReadSpan), moving the span past them at the
// end. The width becomes a limit on the position, so a unit costs one comparison.
template <typename Unit>
class SpanCursor {
public:
    explicit SpanCursor(ReadSpan& span)
        : mSpan(span),
          mpStart(static_cast<const Unit*>(span.mpUnits)),
          mpPosition(mpStart),
          mpLimit(mpStart + span.mCount),
          mpEnd(mpLimit) {}
    ~SpanCursor() {
        mSpan.mpUnits = mpPosition;
        mSpan.mCount = static_cast<size_t>(mpEnd - mpPosition);
    }
    SpanCursor(const SpanCursor&) = delete;
    SpanCursor& operator=(const SpanCursor&) = delete;

    int32_t Peek() const {
        return mpPosition == mpLimit ? kEndOfInput
                                     : static_cast<int32_t>(static_cast<std::make_unsigned_t<Unit>>(*mpPosition));
    }
    void Take() { ++mpPosition; }
    void SetWidth(int32_t width) {
        mpLimit = mpPosition + std::min(static_cast<size_t>(width), static_cast<size_t>(mpEnd - mpPosition));
    }
    // Four decimal digits at once, for bytes in place: their value, or -1 when fewer than four
    // digits lie before the limit.
    int32_t TakeFourDigits() {
        if constexpr (sizeof(Unit) == 1 && std::endian::native == std::endian::little) {
            if (mpLimit - mpPosition < 4) return -1;
            uint32_t chunk;
            std::memcpy(&chunk, mpPosition, 4);
            // Each byte 0x30 to 0x39: high nibble 3, and adding 6 keeps it 3.
            if (((chunk & 0xF0F0F0F0u) | (((chunk + 0x06060606u) & 0xF0F0F0F0u) >> 4)) != 0x33333333u) return -1;
            chunk -= 0x30303030u;
            chunk = chunk * 10 + (chunk >> 8);  // bytes 0 and 2: the two pairs
            mpPosition += 4;
            return static_cast<int32_t>((chunk & 0xFF) * 100 + ((chunk >> 16) & 0xFF));
        } else {
            return -1;
        }
    }
    int32_t Consumed() const { return static_cast<int32_t>(mpPosition - mpStart); }

private:
    ReadSpan& mSpan;
    const Unit* mpStart;
    const Unit* mpPosition;
    const Unit* mpLimit;
    const Unit* mpEnd;
};

// The span a source offers in place, when it is one the cursor can take: units of 1 or 2 bytes, as
// many as a 32-bit count of consumed units can cover.
ReadSpan* OfferedSpan(ReadCallback read, void* context) {
    if (read(kReadSpan, 0, context) != kSpanOffered) return nullptr;
    auto* span = static_cast<ReadSpan*>(context);
    const bool usable = span->mCount <= INT32_MAX && (span->mUnitSize == 1 || span->mUnitSize == 2) &&
                        (span->mpUnits || span->mCount == 0);
    return usable ? span : nullptr;
}

// Runs `scan` over a cursor that reads the source's text in place when it can, else returns
// `otherwise()`.
template <typename Scan, typename Otherwise>
auto WithCursor(ReadCallback read, void* context, Scan&& scan, Otherwise&& otherwise) {
    if (read == &StringReader::Read) {
        StringCursor<char> in(*static_cast<StringReader*>(context));
        return scan(in);
    }
    if (read == &StringReader16::Read) {
        StringCursor<char16_t> in(*static_cast<StringReader16*>(context));
        return scan(in);
    }
    if (ReadSpan* span = OfferedSpan(read, context)) {
        if (span->mUnitSize == 2) {
            SpanCursor<char16_t> in(*span);
            return scan(in);
        }
        SpanCursor<char> in(*span);
        return scan(in);
    }
    return otherwise();
}

template <typename Cursor>
void SkipSpace(Cursor& in) {
    while (Scan::IsSpace(in.Peek())) in.Take();
}

// With a 64-bit long double significand, v and 10^k up to 10^27 are exact, so one operation gives
// the value rounded to 64 bits, and two (for exponents up to 54) give it within two units of the
// 64th bit. Rounding that to 53 bits gives the nearest double unless it lies that close to a halfway
// point between two doubles (11 low bits of 0x400): those few are left to the C library.
bool ExtendedNearest(uint64_t v, int32_t exponent, double* nearest) {
#if defined(__x86_64__) || defined(__i386__)
    static_assert(LDBL_MANT_DIG == 64);
    static constexpr long double kPowers[] = {
        1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
        1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
    const int32_t k = exponent < 0 ? -exponent : exponent;
    if (k > 54) return false;
    long double x = v;
    const bool twoSteps = k > 27;
    if (twoSteps) x = exponent < 0 ? x / kPowers[27] : x * kPowers[27];
    const long double p = kPowers[twoSteps ? k - 27 : k];
    x = exponent < 0 ? x / p : x * p;
    uint64_t significand;  // the first 8 bytes of the x87 format, leading bit explicit
    std::memcpy(&significand, &x, sizeof significand);
    const unsigned window = twoSteps ? 8 : 1;
    const unsigned low = significand & 0x7FF;
    if (low + window >= 0x400 && low <= 0x400 + window) return false;
    *nearest = static_cast<double>(x);
    return true;
#else
    (void)v;
    (void)exponent;
    (void)nearest;
    return false;
#endif
}

// Decides values far outside a type's range from the position of their leading digit (the value
// lies in [10^(position - 1), 10^position)): infinity above `above`, 0 below `below`; true when it
// did. Leading zeros are dropped first.
template <typename Float>
bool OutsideRange(const char*& digits, size_t& count, int32_t exponent, int64_t above, int64_t below, Float* value) {
    while (count != 0 && *digits == '0') ++digits, --count;
    const int64_t position = static_cast<int64_t>(count) + exponent;
    if (count != 0 && position >= below && position <= above) return false;
    *value = count != 0 && position > above ? std::numeric_limits<Float>::infinity() : Float(0);
    return true;
}

}  // namespace

double DigitsToDouble(const char* digits, size_t count, int32_t exponent) {
    double outside;
    if (OutsideRange(digits, count, exponent, 310, -324, &outside)) return outside;
    uint64_t v;
    if (SmallInteger(digits, count, &v)) {
        // An exact integer below 2^53 times or over an exact power of ten rounds once: the nearest
        // double.
        if (v <= (uint64_t{1} << 53) && exponent >= -22 && exponent <= 22)
            return exponent < 0 ? static_cast<double>(v) / kExactPowers[-exponent]
                                : static_cast<double>(v) * kExactPowers[exponent];
        double nearest;
        if (ExtendedNearest(v, exponent, &nearest)) return nearest;
    }
    const DecimalText text(digits, count, exponent);
    return std::strtod(text.mText, nullptr);
}

float DigitsToFloat(const char* digits, size_t count, int32_t exponent) {
    float outside;
    if (OutsideRange(digits, count, exponent, 40, -46, &outside)) return outside;
    uint64_t v;
    if (SmallInteger(digits, count, &v) && v <= (uint64_t{1} << 24) && exponent >= -10 && exponent <= 10)
        return exponent < 0 ? static_cast<float>(v) / kExactFloatPowers[-exponent]
                            : static_cast<float>(v) * kExactFloatPowers[exponent];
    const DecimalText text(digits, count, exponent);
    return std::strtof(text.mText, nullptr);
}

long double DigitsToLongDouble(const char* digits, size_t count, int32_t exponent) {
    long double outside;
    if (OutsideRange(digits, count, exponent, 4940, -4960, &outside)) return outside;
    const DecimalText text(digits, count, exponent);
    return std::strtold(text.mText, nullptr);
}

namespace {

template <typename Cursor>
ScanIntegerResult ScanIntegerWith(Cursor& in, uint32_t base, int32_t width, uint64_t maximum) {
    ScanIntegerResult result;
    SkipSpace(in);
    in.SetWidth(width);
    if (in.Peek() == '+' || in.Peek() == '-') {
        result.mNegative = in.Peek() == '-';
        in.Take();
    }
    bool digit = false;
    if ((base == 0 || base == 16) && in.Peek() == '0') {
        in.Take();
        if ((in.Peek() | 0x20) == 'x') {
            in.Take();
            base = 16;
            if (Scan::DigitValue(in.Peek()) >= 16) return ScanIntegerResult{};
        } else {
            if (base == 0) base = 8;
            digit = true;
        }
    } else if (base == 0) {
        base = 10;
    }
    uint64_t value = 0;
    bool wrapped = false;
    if (base == 10) {
        // The common case: four digits a step where the cursor can, while no overflow is possible;
        // then no table look-up, and the overflow test only once the value is large.
        if constexpr (requires { in.TakeFourDigits(); }) {
            for (int32_t four; value < 100000000000000u && (four = in.TakeFourDigits()) >= 0; digit = true)
                value = value * 10000 + static_cast<uint32_t>(four);
        }
        for (uint32_t d; (d = static_cast<uint32_t>(in.Peek()) - '0') < 10; in.Take()) {
            if (value <= (UINT64_MAX - 9) / 10) {
                value = value * 10 + d;
            } else {
                uint64_t next;
                wrapped |= int(__builtin_mul_overflow(value, 10u, &next)) | int(__builtin_add_overflow(next, d, &next));
                value = next;
            }
            digit = true;
        }
    } else {
        for (uint32_t d; (d = Scan::DigitValue(in.Peek())) < base; in.Take()) {
            uint64_t next;
            wrapped |= int(__builtin_mul_overflow(value, base, &next)) | int(__builtin_add_overflow(next, d, &next));
            value = next;
            digit = true;
        }
    }
    if (!digit) return ScanIntegerResult{};
    result.mValue = value;
    result.mConsumed = in.Consumed();
    result.mOverflow = wrapped || value > maximum;
    return result;
}

inline bool IsDecimalDigit(int32_t u) { return u >= '0' && u <= '9'; }

template <typename Cursor>
int32_t FoldedPeek(Cursor& in) {
    const int32_t u = in.Peek();
    return u >= 'A' && u <= 'Z' ? u + 32 : u;
}

template <typename Cursor>
bool ScanDecimalWith(Cursor& in, int32_t width, int32_t decimalPoint, ScannedDecimal& d) {
    SkipSpace(in);
    in.SetWidth(width);
    if (in.Peek() == '+' || in.Peek() == '-') {
        d.mNegative = in.Peek() == '-';
        in.Take();
    }
    if (FoldedPeek(in) == 'i') {
        static constexpr char kWord[] = "infinity";
        int matched = 0;
        while (matched < 8 && FoldedPeek(in) == kWord[matched]) {
            in.Take();
            ++matched;
        }
        d.mKind = ScannedDecimal::kInfinity;
        return matched == 3 || matched == 8;
    }
    if (FoldedPeek(in) == 'n') {
        for (const char c : {'n', 'a', 'n'}) {
            if (FoldedPeek(in) != c) return false;
            in.Take();
        }
        d.mKind = ScannedDecimal::kNaN;
        if (in.Peek() != '(') return true;
        in.Take();
        for (int letters = 0;; ++letters) {
            if (in.Peek() == ')') {
                in.Take();
                return true;
            }
            if (letters == 32 || Scan::DigitValue(in.Peek()) == Scan::kNoDigit) return false;
            in.Take();
        }
    }

    // Digits beyond the kept ones only move the exponent; any non-zero one among them is remembered
    // so the rounding stays exact.
    bool digits = false;
    bool sticky = false;
    int64_t exponent = 0;
    while (in.Peek() == '0') {
        in.Take();
        digits = true;
    }
    for (int32_t u; IsDecimalDigit(u = in.Peek()); in.Take()) {
        digits = true;
        if (d.mCount < kMaxScanDigits) {
            d.mDigits[d.mCount++] = static_cast<char>(u);
        } else {
            ++exponent;
            sticky |= u != '0';
        }
    }
    if (in.Peek() == decimalPoint) {
        in.Take();
        for (int32_t u; IsDecimalDigit(u = in.Peek()); in.Take()) {
            digits = true;
            if (d.mCount < kMaxScanDigits) {
                if (d.mCount != 0 || u != '0') d.mDigits[d.mCount++] = static_cast<char>(u);
                --exponent;
            } else {
                sticky |= u != '0';
            }
        }
    }
    if (!digits) return false;
    // An exponent letter without digits is taken as read: a source gives back one unit only.
    if ((in.Peek() | 0x20) == 'e') {
        in.Take();
        bool negative = false;
        if (in.Peek() == '+' || in.Peek() == '-') {
            negative = in.Peek() == '-';
            in.Take();
        }
        int64_t written = 0;
        for (int32_t u; IsDecimalDigit(u = in.Peek()); in.Take()) {
            if (written < 1000000000) written = written * 10 + (u - '0');
        }
        exponent += negative ? -written : written;
    }
    if (sticky) {
        d.mDigits[d.mCount++] = '1';
        --exponent;
    } else {
        while (d.mCount != 0 && d.mDigits[d.mCount - 1] == '0') {
            --d.mCount;
            ++exponent;
        }
    }
    // Far beyond any range: the magnitude checks of the converters decide.
    d.mExponent = static_cast<int32_t>(std::clamp<int64_t>(exponent, -1000000000, 1000000000));
    return true;
}

// ScanIntegerWith over any other callback, with its whole state in locals: one call per unit and
// nothing kept in memory between the calls. `u` is the unit read but not yet taken, when `held`.
ScanIntegerResult ScanIntegerFromCallback(ReadCallback read, void* context, uint32_t base, int32_t width,
                                          uint64_t maximum) {
    int32_t consumed = 0;
    int32_t u = read(kReadNext, 0, context);
    while (Scan::IsSpace(u)) {
        ++consumed;
        u = read(kReadNext, 0, context);
    }
    bool held = true;
    int32_t left = width;
    const auto take = [&] {
        ++consumed;
        if (--left > 0) {
            u = read(kReadNext, 0, context);
        } else {
            held = false;
            u = kEndOfInput;
        }
    };
    const auto finish = [&](const ScanIntegerResult& result) {
        if (held) read(kReadGiveBack, u, context);
        return result;
    };

    ScanIntegerResult result;
    if (u == '+' || u == '-') {
        result.mNegative = u == '-';
        take();
    }
    bool digit = false;
    if ((base == 0 || base == 16) && u == '0') {
        take();
        if ((u | 0x20) == 'x') {
            take();
            base = 16;
            if (Scan::DigitValue(u) >= 16) return finish(ScanIntegerResult{});
        } else {
            if (base == 0) base = 8;
            digit = true;
        }
    } else if (base == 0) {
        base = 10;
    }
    uint64_t value = 0;
    bool wrapped = false;
    if (base == 10) {
        for (uint32_t d; (d = static_cast<uint32_t>(u) - '0') < 10; take()) {
            if (value <= (UINT64_MAX - 9) / 10) {
                value = value * 10 + d;
            } else {
                uint64_t next;
                wrapped |= int(__builtin_mul_overflow(value, 10u, &next)) | int(__builtin_add_overflow(next, d, &next));
                value = next;
            }
            digit = true;
        }
    } else {
        for (uint32_t d; (d = Scan::DigitValue(u)) < base; take()) {
            uint64_t next;
            wrapped |= int(__builtin_mul_overflow(value, base, &next)) | int(__builtin_add_overflow(next, d, &next));
            value = next;
            digit = true;
        }
    }
    if (!digit) return finish(ScanIntegerResult{});
    result.mValue = value;
    result.mConsumed = consumed;
    result.mOverflow = wrapped || value > maximum;
    return finish(result);
}

}  // namespace

ScanIntegerResult ScanInteger(ReadCallback read, void* context, int32_t base, int32_t width,
                              uint64_t maximum) {
    if (base == 1 || base < 0 || base > 36 || width < 1) return ScanIntegerResult{};
    return WithCursor(
        read, context,
        [&](auto& in) { return ScanIntegerWith(in, static_cast<uint32_t>(base), width, maximum); },
        [&] { return ScanIntegerFromCallback(read, context, static_cast<uint32_t>(base), width, maximum); });
}

int32_t ScanDecimal(ReadCallback read, void* context, int32_t width, int32_t decimalPoint, ScannedDecimal* out) {
    ScannedDecimal& d = *out;
    d.mKind = ScannedDecimal::kNumber;
    d.mNegative = false;
    d.mCount = 0;
    d.mExponent = 0;
    if (width < 1) return 0;
    const auto scan = [&](auto& in) { return ScanDecimalWith(in, width, decimalPoint, d) ? in.Consumed() : 0; };
    return WithCursor(read, context, scan, [&] {
        CallbackCursor in(read, context);
        return scan(in);
    });
}

ScanDoubleResult ScanDouble(ReadCallback read, void* context, int32_t width, int32_t decimalPoint) {
    ScannedDecimal d;
    ScanDoubleResult result;
    result.mConsumed = ScanDecimal(read, context, width, decimalPoint, &d);
    if (result.mConsumed == 0) return result;
    switch (d.mKind) {
    case ScannedDecimal::kInfinity: result.mValue = std::numeric_limits<double>::infinity(); break;
    case ScannedDecimal::kNaN: result.mValue = std::numeric_limits<double>::quiet_NaN(); break;
    case ScannedDecimal::kNumber: {
        const double v = DigitsToDouble(d.mDigits, d.mCount, d.mExponent);
        result.mRangeError = d.mCount != 0 && (std::isinf(v) || v < DBL_MIN);
        result.mValue = v;
        break;
    }
    }
    if (d.mNegative) result.mValue = -result.mValue;
    return result;
}

int64_t StrtoI64Core(const char* text, const char** end, int32_t base, bool isUnsigned) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (Scan::IsSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (base == 1 || base < 0 || base > 36) {
        if (end) *end = text;
        return 0;
    }
    if (base == 0) base = p[0] != '0' ? 10 : (p[1] | 0x20) == 'x' ? 16 : 8;
    if (base == 16 && p[0] == '0' && (p[1] | 0x20) == 'x') p += 2;
    const auto b = static_cast<uint32_t>(base);
    const unsigned char* first = p;
    uint64_t value = 0;
    bool overflow = false;
    for (uint32_t d; (d = Scan::DigitValue(*p)) < b; ++p) {
        if (!overflow)
            overflow = __builtin_mul_overflow(value, b, &value) || __builtin_add_overflow(value, d, &value);
    }
    if (p == first) {
        if (end) *end = text;
        return 0;
    }
    if (end) *end = reinterpret_cast<const char*>(p);
    constexpr uint64_t kSignedLimit = uint64_t{1} << 63;
    if (overflow || (!isUnsigned && (negative ? value > kSignedLimit : value >= kSignedLimit))) {
        errno = ERANGE;
        if (isUnsigned) return -1;
        return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    return static_cast<int64_t>(negative ? 0 - value : value);
}

}  // namespace QZ::StdC
