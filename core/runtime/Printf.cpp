/*
 * Formats printf-style text in 8-bit or 16-bit units, into a bounded buffer or through a callback.
 * The entry points wrap the destination in a sink and run an Engine over the format. The engine
 * copies literal runs, parses each specification into a FormatSpec, fetches the argument, and
 * writes the converted text with its padding. Integers are built backwards from the end of a local
 * buffer; doubles first become plain digits with a point position, which FormatDouble then lays
 * out. The engine counts units as it hands them to the sink, so the result does not depend on how
 * many a buffer kept.
 */
#include "core/runtime/Printf.h"

#include "core/runtime/UtfCodec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace QZ::StdC {

namespace {

using Spec = FormatSpec;

// Digits kept before the point by the generators: enough for the largest double.
constexpr int kMaxIntegerDigits = 310;
constexpr int kMaxDecimals = kMaxFieldWidth;
// One more than the decimals, because the exponent form asks for precision + 1 digits: one before
// the point and the rest after it.
constexpr int kMaxSignificant = kMaxFieldWidth + 1;

// The two characters of every number from 00 to 99, built at compile time: 42 is at offsets 84 and
// 85. DecimalDigits copies a pair per division instead of dividing once per digit.
constexpr auto kDigitPairs = [] {
    struct Table {
        char pairs[200];
    } t{};
    for (int i = 0; i < 100; ++i) {
        t.pairs[2 * i] = static_cast<char>('0' + i / 10);
        t.pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return t;
}();

// Writes the digits so that they end just before p and returns the address of the first. 12345
// yields 45, then 23, then a lone 1. Zero yields "0". The caller must leave enough room in front
// of p.
template <typename Unsigned>
char* DecimalDigits(Unsigned m, char* p) {
    // 32-bit divisions by 100 are cheaper; most values fit.
    if constexpr (sizeof(Unsigned) > 4) {
        if (m <= UINT32_MAX) return DecimalDigits(static_cast<uint32_t>(m), p);
    }
    while (m >= 100) {
        const Unsigned q = m / 100;
        const unsigned r = static_cast<unsigned>(m - q * 100);
        p -= 2;
        std::memcpy(p, &kDigitPairs.pairs[2 * r], 2);
        m = q;
    }
    if (m >= 10) {
        p -= 2;
        std::memcpy(p, &kDigitPairs.pairs[2 * static_cast<unsigned>(m)], 2);
    } else {
        *--p = static_cast<char>('0' + static_cast<unsigned>(m));
    }
    return p;
}

char* DecimalDigitsWide(unsigned __int128 m, char* p) {
    // 19 digits per 64-bit chunk keep the 128-bit divisions to two or three.
    constexpr uint64_t kChunk = 10000000000000000000ull;
    while (m > UINT64_MAX) {
        const uint64_t low = static_cast<uint64_t>(m % kChunk);
        m /= kChunk;
        // A lower chunk must fill all 19 places, or zeros inside the number would vanish.
        // 20000000000000000005 splits into 2 and 5, and the 5 needs eighteen zeros in front of it
        // before the 2 is written.
        char* stop = p - 19;
        p = DecimalDigits(low, p);
        while (p > stop) *--p = '0';
    }
    return DecimalDigits(static_cast<uint64_t>(m), p);
}

// Works from right to left: digits, then leading zeros, then sign or prefix. The result runs from
// the returned pointer up to `end` and has no terminator.
template <typename Unsigned>
char* FormatIntegerT(Unsigned magnitude, bool negative, const Spec& spec, char* end) {
    const char conversion = spec.mConversion;
    const bool alternate = spec.mAlternateForm;
    const int precision = spec.mPrecision == Spec::kNoPrecision ? 1 : spec.mPrecision;
    char* p = end;
    // Zero with an explicit precision of 0 has no digits at all unless the alternate form is asked
    // for.
    if (magnitude != 0 || precision != 0 || alternate) {
        switch (conversion) {
        case 'x':
        case 'X': {
            const char* digits = conversion == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
            do {
                *--p = digits[static_cast<unsigned>(magnitude & 15)];
                magnitude >>= 4;
            } while (magnitude != 0);
            break;
        }
        case 'o':
            do {
                *--p = static_cast<char>('0' + static_cast<unsigned>(magnitude & 7));
                magnitude >>= 3;
            } while (magnitude != 0);
            // The alternate octal form needs a leading zero but not a second one: 8 gives "010",
            // while 0 stays "0".
            if (alternate && *p != '0') *--p = '0';
            break;
        case 'b':
            do {
                *--p = static_cast<char>('0' + static_cast<unsigned>(magnitude & 1));
                magnitude >>= 1;
            } while (magnitude != 0);
            break;
        default:
            if constexpr (sizeof(Unsigned) > 8) {
                p = DecimalDigitsWide(magnitude, p);
            } else {
                p = DecimalDigits(magnitude, p);
            }
            break;
        }
    }

    const bool isSigned = conversion == 'd' || conversion == 'i';
    const bool prefixed = alternate && (conversion == 'x' || conversion == 'X' || conversion == 'b');
    int digits = precision;
    // Zero fill is done here as a digit count, so that the zeros land between sign or prefix and
    // digits: width 5 with -42 asks for 4 digits and gives "-0042", and width 6 with alternate hex
    // 26 gives "0x001a". A signed conversion gives up a place even when no sign is printed; Emit
    // then adds the missing zero.
    if (spec.mAlignment == Spec::kAlignZeroFill) digits = spec.mWidth - (isSigned ? 1 : prefixed ? 2 : 0);
    // Bounds how far the zeros can run back into the caller's buffer.
    digits = std::min(digits, static_cast<int>(kMaxFieldWidth));
    while (end - p < digits) *--p = '0';

    // Only d and i can show a sign; for the other conversions `negative` and the sign mode have no
    // effect.
    if (isSigned) {
        if (negative) {
            *--p = '-';
        } else if (spec.mSignMode == Spec::kSignAlways) {
            *--p = '+';
        } else if (spec.mSignMode == Spec::kSignSpace) {
            *--p = ' ';
        }
    } else if (prefixed) {
        *--p = conversion == 'b' ? 'b' : conversion;
        *--p = '0';
    }
    return p;
}

// Integer digits of a magnitude, most significant first. The quotient's fraction is nudged by the
// single-precision 0.01 so that a tenth represented a little low still gives its digit.
int IntegerDigits(double integerPart, char* out) {
    int count = 0;
    while (integerPart != 0 && count < kMaxIntegerDigits) {
        // Each round strips the last digit: 123 / 10 leaves 12 in integerPart and about 0.3 as the
        // fraction, which gives 3. Digits therefore come out last first and are reversed below. A
        // value of 0 produces no digits, and the callers take the count of 0 to mean that the
        // number is below 1.
        const double fraction = std::modf(integerPart / 10, &integerPart);
        const int digit = static_cast<int>((fraction + static_cast<double>(0.01f)) * 10);
        // With the nudge added, a fraction just below 1 could come out as 10, which would print
        // the character after '9'.
        out[count++] = static_cast<char>('0' + std::min(digit, 9));
    }
    std::reverse(out, out + count);
    return count;
}

// Adds one to the last of `count` digits. True when the carry ran out of the first digit (all were
// nines, or there were none): the caller then puts a '1' in front.
bool RoundUp(char* digits, int count) {
    // The carry moves left through the nines: "129" becomes "130" and returns false, "999" becomes
    // "000" and returns true.
    for (int i = count - 1; i >= 0; --i) {
        if (digits[i] != '9') {
            ++digits[i];
            return false;
        }
        digits[i] = '0';
    }
    return true;
}

// Rounds `count` kept digits by the next decimal of the remaining fraction. Returns the new count.
int RoundByFraction(char* digits, int count, double fraction, int* decimalPosition) {
    // Only the next decimal decides, and 5 or more rounds up.
    if (fraction == 0 || static_cast<int>(fraction * 10) < 5) return count;
    // When the carry runs out, a '1' goes in front and the point moves right: "99" at position 0,
    // from 0.996 to two decimals, becomes "100" at position 1, which is 1.00. With no digits kept,
    // 0.7 becomes "1" in the same way.
    if (RoundUp(digits, count)) {
        std::memmove(digits + 1, digits, static_cast<size_t>(count));
        digits[0] = '1';
        ++*decimalPosition;
        return count + 1;
    }
    return count;
}

// Lets the digit generators return early with a word in place of digits. FormatDouble handles
// these values before it calls them, so this serves direct callers.
bool NonFinite(double value, int* decimalPosition, int* sign, char* buffer) {
    if (std::isfinite(value)) return false;
    std::strcpy(buffer, std::isnan(value) ? "nan" : "inf");
    *decimalPosition = 0;
    *sign = std::signbit(value) ? 1 : 0;
    return true;
}

template <typename Char>
inline constexpr bool kWide = std::is_same_v<Char, char16_t>;

// Where output goes: Write is called with each piece and false stops the engine.
template <typename Char>
class CallbackSink {
public:
    using Callback = int32_t (*)(const Char*, size_t, void*, int32_t);
    CallbackSink(Callback callback, void* context) : mCallback(callback), mContext(context) {}
    // Begin and End pass no data, only their phase, and their return values are ignored. A
    // callback can stop the output only by returning -1 for a data piece.
    void Begin() { mCallback(nullptr, 0, mContext, kWriteBegin); }
    bool Write(const Char* data, size_t length) { return mCallback(data, length, mContext, kWriteData) != -1; }
    void End() { mCallback(nullptr, 0, mContext, kWriteEnd); }

private:
    Callback mCallback;
    void* mContext;
};

// A bounded buffer with one unit kept for the terminator. The first piece that does not fit is cut
// before the first character that does not fit whole, and nothing is copied after it.
template <typename Char>
class BufferSink {
public:
    // Without a usable buffer the sink points at its own one-unit dummy with no space, so nothing
    // is stored while the engine still counts the full length.
    BufferSink(Char* buffer, size_t capacity)
        : mBuffer(buffer && capacity ? buffer : mDummy), mEnd(buffer && capacity ? capacity - 1 : 0) {}
    void Begin() {}
    void End() {}
    // Returns true even when text is cut; a false would stop the engine before it had counted the
    // rest. mPos does not pass mEnd, so the subtraction cannot wrap.
    bool Write(const Char* data, size_t length) {
        if (length <= mEnd - mPos) {
            std::memcpy(mBuffer + mPos, data, length * sizeof(Char));
            mPos += length;
        } else {
            Cut(data, length);
        }
        return true;
    }
    void Terminate() { mBuffer[mPos] = 0; }

private:
    void Cut(const Char* data, size_t length) {
        const size_t space = mEnd - mPos;
        size_t take = 0;
        if constexpr (kWide<Char>) {
            take = space;
            // If the space ends between the two halves of a surrogate pair, the first half is
            // dropped too. With 3 units of space, two letters followed by a pair keep just the
            // letters.
            if (take > 0 && take < length && Utf::IsHighSurrogate(data[take - 1]) &&
                Utf::IsLowSurrogate(data[take]))
                --take;
        } else {
            // Judged by lead bytes alone; a four-byte character ends the run.
            while (take < space) {
                const auto b = static_cast<unsigned char>(data[take]);
                // Gives the character's length from its first byte. A two-byte character with one
                // byte of space left is not started, so the buffer does not end in half a
                // character.
                const size_t n = b < 0xC2 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 0;
                if (n == 0 || take + n > space) break;
                take += n;
            }
        }
        std::memcpy(mBuffer + mPos, data, take * sizeof(Char));
        mPos += take;
        // Closes the buffer. Without this a shorter piece could still fit later and would appear
        // after a gap in the text.
        mEnd = mPos;
    }

    Char mDummy[1] = {0};
    Char* mBuffer;
    size_t mEnd;
    size_t mPos = 0;
};

// The engine's own argument list. Each va_arg moves it on, so arguments have to be fetched in the
// order of the format and with the type the specification names.
struct Arguments {
    va_list ap;
};

// One engine serves one Run, since the argument position and the running total are not reset. The
// sink is borrowed and must outlive the engine.
template <typename Char, typename Sink>
class Engine {
public:
    // Works on a copy, so the caller's list is not advanced and the caller still ends it. The
    // destructor ends the copy, which is why the engine cannot be copied.
    Engine(Sink& sink, va_list args) : mSink(sink) { va_copy(mArgs.ap, args); }
    ~Engine() { va_end(mArgs.ap); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // End is sent after a failure too, so a callback sees every Begin closed. A total beyond
    // INT32_MAX cannot be returned and is reported as -1, although the text has already gone out.
    int32_t Run(const Char* format) {
        mSink.Begin();
        const bool ok = Loop(format);
        mSink.End();
        if (!ok || mTotal > static_cast<size_t>(INT32_MAX)) return -1;
        return static_cast<int32_t>(mTotal);
    }

private:
    // Bytes per unit of the engine's own text and of the other kind, which the capital S
    // conversion takes.
    static constexpr int kOwnWidth = kWide<Char> ? 2 : 1;
    static constexpr int kOtherWidth = kWide<Char> ? 1 : 2;
    // kDone means the conversion is finished, kEcho that the specification itself is to be written
    // as literal text, and kFail that the whole run ends with -1.
    enum class Outcome { kDone, kEcho, kFail };

    bool Write(const Char* data, size_t length) {
        // Counted before the sink decides what to keep. "hello" into a buffer of 4 stores "hel"
        // and still counts 5.
        mTotal += length;
        return mSink.Write(data, length);
    }

    // Writes padding in runs of up to 32 units, so that a wide field does not cost one sink call
    // per unit: 70 units go out as 32, 32 and 6.
    bool Fill(Char unit, size_t count) {
        Char run[32];
        std::fill(std::begin(run), std::end(run), unit);
        while (count != 0) {
            const size_t n = std::min(count, std::size(run));
            if (!Write(run, n)) return false;
            count -= n;
        }
        return true;
    }

    // Returns the terminator's address, not null, when no '%' is left, so the caller can measure
    // the literal run in both cases.
    static const Char* FindPercent(const Char* p) {
        if constexpr (kWide<Char>) {
            while (*p && *p != '%') ++p;
            return p;
        } else {
            return ::strchrnul(p, '%');
        }
    }

    bool Loop(const Char* p) {
        for (;;) {
            const Char* literal = p;
            p = FindPercent(p);
            if (p != literal && !Write(literal, static_cast<size_t>(p - literal))) return false;
            if (!*p) return true;
            // Remembers the '%', because an echoed specification is written whole: "%y" comes out
            // as "%y".
            const Char* start = p++;
            Spec spec;
            const bool valid = Parse(p, spec);
            const Outcome outcome = valid ? Convert(spec) : Outcome::kEcho;
            if (outcome == Outcome::kFail) return false;
            if (outcome == Outcome::kEcho && !Write(start, static_cast<size_t>(p - start))) return false;
        }
    }

    // Reads decimal digits, saturating well above any valid value.
    static int32_t Digits(const Char*& p) {
        int32_t value = 0;
        while (*p >= '0' && *p <= '9') {
            // The cap keeps the next step, value * 10 + 9, inside 32 bits however many digits
            // follow. Without digits the result is 0.
            value = std::min(value * 10 + static_cast<int32_t>(*p - '0'), int32_t{100000000});
            ++p;
        }
        return value;
    }

    // Parses after the '%' and leaves p after the conversion letter. False for an invalid
    // specification; spec.mConversion stays 0 when the format ended before a letter.
    bool Parse(const Char*& p, Spec& spec) {
        bool valid = true;
        // Flags may come in any order and repeat. Left alignment beats zero fill whichever comes
        // first, and '+' beats the space in the same way.
        for (;; ++p) {
            if (*p == '-') {
                spec.mAlignment = Spec::kAlignLeft;
            } else if (*p == '0') {
                if (spec.mAlignment != Spec::kAlignLeft) spec.mAlignment = Spec::kAlignZeroFill;
            } else if (*p == '+') {
                spec.mSignMode = Spec::kSignAlways;
            } else if (*p == ' ') {
                if (spec.mSignMode != Spec::kSignAlways) spec.mSignMode = Spec::kSignSpace;
            } else if (*p == '#') {
                spec.mAlternateForm = true;
            } else {
                break;
            }
        }

        if (*p == '*') {
            ++p;
            const int width = va_arg(mArgs.ap, int);
            if (width < 0) spec.mAlignment = Spec::kAlignLeft;
            spec.mWidth = width < -kMaxFieldWidth ? kMaxFieldWidth + 1 : std::abs(width);
        } else {
            spec.mWidth = Digits(p);
        }
        // Parsing goes on after an error so that p reaches the end of the specification and the
        // echo covers all of it.
        if (spec.mWidth > kMaxFieldWidth) valid = false;

        if (*p == '.') {
            ++p;
            if (*p == '*') {
                ++p;
                spec.mPrecision = std::max(va_arg(mArgs.ap, int), 0);
            } else {
                spec.mPrecision = Digits(p);
            }
            if (spec.mPrecision > kMaxFieldWidth) valid = false;
        }

        if (!ParseLengthModifier(p, spec.mLengthCode, true)) valid = false;

        const Char letter = *p;
        if (letter == 0) return false;  // the format ended inside the conversion
        ++p;
        if (!valid) return false;
        switch (letter) {
        case 'c':
        case 'C':
        case 's':
        case 'S':
            // Zero fill gives way to the alignment it replaced, which can only be the default.
            if (spec.mAlignment == Spec::kAlignZeroFill) spec.mAlignment = Spec::kAlignRight;
            break;
        case 'a':
        case 'A':
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
            // At least one significant digit is needed for g.
            if ((letter == 'g' || letter == 'G') && spec.mPrecision == 0) spec.mPrecision = 1;
            if (spec.mPrecision == Spec::kNoPrecision) spec.mPrecision = 6;
            break;
        case 'b':
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            // An explicit precision switches zero fill off: with width 5 and precision 3, the
            // value 7 is padded with spaces to "  007". Without one the precision is 1, so zero
            // prints a digit.
            if (spec.mPrecision == Spec::kNoPrecision) {
                spec.mPrecision = 1;
            } else if (spec.mAlignment == Spec::kAlignZeroFill) {
                spec.mAlignment = Spec::kAlignRight;
            }
            break;
        case 'p':
            // Replaces any precision given, so a null pointer still prints one digit.
            spec.mPrecision = 1;
            break;
        case 'n':
        case '%':
            break;
        default:
            return false;
        }
        spec.mConversion = static_cast<char>(letter);
        return true;
    }

    // Writes a conversion's text padded to the width.
    template <typename Body>
    bool Padded(const Spec& spec, size_t length, Body&& body) {
        const size_t width = static_cast<size_t>(spec.mWidth);
        // Compared before subtracting, since the unsigned difference would wrap. Text longer than
        // the width is written whole.
        const size_t pad = width > length ? width - length : 0;
        if (pad == 0) return body();
        if (spec.mAlignment == Spec::kAlignLeft) return body() && Fill(' ', pad);
        if (spec.mAlignment == Spec::kAlignRight) return Fill(' ', pad) && body();
        // Only zero fill is left here; Emit has already written a leading sign if there was one.
        return Fill('0', pad) && body();
    }

    // A sign must stay in front of zero fill. For -1.5 in width 8 the '-' goes out first, then
    // "1.5" is padded to the remaining 7 places, giving "-00001.5".
    bool Emit(const Spec& spec, const Char* text, size_t length) {
        if (spec.mAlignment == Spec::kAlignZeroFill && length != 0 && static_cast<int>(length) < spec.mWidth &&
            (text[0] == '-' || text[0] == '+' || text[0] == ' ')) {
            if (!Write(text, 1)) return false;
            ++text;
            --length;
            Spec rest = spec;
            --rest.mWidth;
            return Padded(rest, length, [&] { return Write(text, length); });
        }
        return Padded(spec, length, [&] { return length == 0 || Write(text, length); });
    }

    // Text built as 8-bit characters, written in the engine's own width.
    bool EmitNarrow(const Spec& spec, const char* text, size_t length) {
        if constexpr (kWide<Char>) {
            Char wide[kConversionBufferSize];
            // Goes through unsigned char so that a character above 0x7F is not sign-extended into
            // a different 16-bit unit. The text must fit kConversionBufferSize, the size of the
            // buffers the callers format into.
            for (size_t i = 0; i < length; ++i) wide[i] = static_cast<unsigned char>(text[i]);
            return Emit(spec, wide, length);
        } else {
            return Emit(spec, text, length);
        }
    }

    template <typename Unsigned, typename Signed>
    bool EmitInteger(const Spec& spec, Unsigned bits, bool isSigned) {
        bool negative = false;
        if (isSigned && static_cast<Signed>(bits) < 0) {
            negative = true;
            // Negated as unsigned because the most negative value has no positive counterpart in
            // the signed type: for INT64_MIN this gives 2^63 without overflow.
            bits = Unsigned{0} - bits;
        }
        char buffer[kConversionBufferSize];
        char* end = buffer + sizeof buffer;
        const char* text = FormatIntegerT(bits, negative, spec, end);
        return EmitNarrow(spec, text, static_cast<size_t>(end - text));
    }

    bool Integer(const Spec& spec) {
        const bool s = spec.mConversion == 'd' || spec.mConversion == 'i';
        va_list& ap = mArgs.ap;
        switch (spec.mLengthCode) {
        case Spec::kLengthHH:
        case Spec::kLengthI8: {
            // Arguments narrower than int arrive promoted to int, so they are fetched as int and
            // then cut to the named width: 300 prints as 44 with hhd, and -1 as 255 with hhu.
            const int v = va_arg(ap, int);
            return EmitInteger<uint64_t, int64_t>(spec, s ? uint64_t(int64_t(int8_t(v))) : uint8_t(v), s);
        }
        case Spec::kLengthH:
        case Spec::kLengthI16: {
            const int v = va_arg(ap, int);
            return EmitInteger<uint64_t, int64_t>(spec, s ? uint64_t(int64_t(int16_t(v))) : uint16_t(v), s);
        }
        case Spec::kLengthL:
            return EmitInteger<uint64_t, int64_t>(spec, uint64_t(va_arg(ap, long)), s);
        case Spec::kLengthLL:
        case Spec::kLengthI64:
            return EmitInteger<uint64_t, int64_t>(spec, uint64_t(va_arg(ap, long long)), s);
        case Spec::kLengthJ:
            return EmitInteger<uint64_t, int64_t>(spec, uint64_t(va_arg(ap, intmax_t)), s);
        case Spec::kLengthZ:
            return EmitInteger<uint64_t, int64_t>(spec, uint64_t(va_arg(ap, size_t)), s);
        case Spec::kLengthT:
            return EmitInteger<uint64_t, int64_t>(spec, uint64_t(va_arg(ap, ptrdiff_t)), s);
        case Spec::kLengthI128:
            return EmitInteger<unsigned __int128, __int128>(spec, va_arg(ap, unsigned __int128), s);
        default: {
            const int v = va_arg(ap, int);
            // Signed values are sign-extended and the rest zero-extended. Without the cast to 32
            // bits, -1 printed as hex would show sixteen digits instead of eight.
            return EmitInteger<uint64_t, int64_t>(spec, s ? uint64_t(int64_t(v)) : uint32_t(v), s);
        }
        }
    }

    void StoreCount(const Spec& spec) {
        // Includes units that a full buffer dropped, so the stored count matches what the return
        // value would be at this point.
        const size_t n = mTotal;
        va_list& ap = mArgs.ap;
        switch (spec.mLengthCode) {
        case Spec::kLengthHH:
        case Spec::kLengthI8: *va_arg(ap, signed char*) = static_cast<signed char>(n); break;
        case Spec::kLengthH:
        case Spec::kLengthI16: *va_arg(ap, short*) = static_cast<short>(n); break;
        case Spec::kLengthL: *va_arg(ap, long*) = static_cast<long>(n); break;
        case Spec::kLengthLL:
        case Spec::kLengthI64: *va_arg(ap, long long*) = static_cast<long long>(n); break;
        case Spec::kLengthJ: *va_arg(ap, intmax_t*) = static_cast<intmax_t>(n); break;
        case Spec::kLengthZ: *va_arg(ap, size_t*) = n; break;
        case Spec::kLengthT: *va_arg(ap, ptrdiff_t*) = static_cast<ptrdiff_t>(n); break;
        default: *va_arg(ap, int*) = static_cast<int>(n); break;
        }
    }

    // Width in bytes of the text a c, C, s or S conversion takes; 0 when the modifier has none.
    static int TextWidth(const Spec& spec, bool isString) {
        const bool capital = spec.mConversion == 'C' || spec.mConversion == 'S';
        switch (spec.mLengthCode) {
        case Spec::kLengthNone:
            if (!isString) return 1;  // the 16-bit engine's plain c and C take 8-bit characters
            // Plain s takes text of the engine's own width and S the other: 16-bit text in the
            // 8-bit engine, 8-bit text in the 16-bit one.
            return capital ? kOtherWidth : kOwnWidth;
        case Spec::kLengthHH:
        case Spec::kLengthH:
        case Spec::kLengthI8: return 1;
        case Spec::kLengthL:
        case Spec::kLengthI16: return 2;
        case Spec::kLengthI32: return 4;
        default: return 0;
        }
    }

    Outcome Character(const Spec& spec) {
        const int width = TextWidth(spec, false);
        // The argument is not fetched in this case. The 16-bit engine echoes the specification and
        // goes on, while the 8-bit engine ends the run with -1.
        if (width == 0) return kWide<Char> ? Outcome::kEcho : Outcome::kFail;
        const unsigned value = va_arg(mArgs.ap, unsigned);
        // The 8-bit engine keeps the low byte whatever the modifier says; the 16-bit engine keeps
        // a whole unit only for the wider modifiers.
        const Char c = static_cast<Char>(kWide<Char> && width > 1 ? value & 0xFFFF : value & 0xFF);
        return Emit(spec, &c, 1) ? Outcome::kDone : Outcome::kFail;
    }

    // Text of another width, measured first for the padding, then converted in pieces.
    template <typename Walk>
    bool Converted(const Spec& spec, Walk&& walk) {
        // Padding on the left has to be written before the text, so the converted length must be
        // known first. The walk therefore runs twice and has to yield the same characters both
        // times.
        size_t length = 0;
        walk([&](char32_t c) {
            Char units[4];
            length += static_cast<size_t>(Utf::Encode(c, units));
        });
        return Padded(spec, length, [&] {
            // The piece is flushed once it holds 256 units. At most 255 are there before a
            // character is added, and a character takes up to 4, so 260 is enough.
            Char piece[256 + 4];
            size_t n = 0;
            bool ok = true;
            walk([&](char32_t c) {
                n += static_cast<size_t>(Utf::Encode(c, piece + n));
                if (n >= 256) {
                    // The walk cannot be stopped from here; after a refused write the remaining
                    // characters are still visited, but nothing more is sent.
                    ok = ok && Write(piece, n);
                    n = 0;
                }
            });
            return ok && (n == 0 || Write(piece, n));
        });
    }

    template <typename T>
    static size_t BoundedLength(const T* s, int32_t precision) {
        // Reading ends at the limit, so text given with a precision needs no terminator within it.
        // The limit counts units of the source text, before any conversion.
        const size_t limit = static_cast<size_t>(precision);
        if constexpr (sizeof(T) == 1) {
            return ::strnlen(s, limit);
        } else {
            size_t n = 0;
            while (n < limit && s[n]) ++n;
            return n;
        }
    }

    Outcome String(const Spec& spec) {
        const int width = TextWidth(spec, true);
        if (width == 0) return Outcome::kEcho;
        const void* argument = va_arg(mArgs.ap, const void*);
        if (!argument) {
            static constexpr Char kNull[] = {'(', 'n', 'u', 'l', 'l', ')'};
            // A precision cuts the placeholder as it would cut real text: 3 gives "(nu".
            const size_t length = std::min<size_t>(6, static_cast<size_t>(spec.mPrecision));
            return Emit(spec, kNull, length) ? Outcome::kDone : Outcome::kFail;
        }
        // Text of the engine's own width goes out as it is, without being decoded.
        if (width == kOwnWidth) {
            const Char* text = static_cast<const Char*>(argument);
            return Emit(spec, text, BoundedLength(text, spec.mPrecision)) ? Outcome::kDone : Outcome::kFail;
        }
        bool ok;
        if (width == 1) {
            const char* text = static_cast<const char*>(argument);
            const size_t count = BoundedLength(text, spec.mPrecision);
            // A trial walk first: text it rejects must be noticed before padding or characters
            // have gone out. The argument has been fetched by now, so the conversions after the
            // echoed one still get theirs.
            if (!Utf::WalkUtf8(text, count, [](char32_t) {})) return Outcome::kEcho;
            ok = Converted(spec, [&](auto&& emit) { Utf::WalkUtf8(text, count, emit); });
        } else if (width == 2) {
            const char16_t* text = static_cast<const char16_t*>(argument);
            const size_t count = BoundedLength(text, spec.mPrecision);
            ok = Converted(spec, [&](auto&& emit) { Utf::WalkUtf16(text, count, emit); });
        } else {
            const char32_t* text = static_cast<const char32_t*>(argument);
            const size_t count = BoundedLength(text, spec.mPrecision);
            ok = Converted(spec, [&](auto&& emit) { Utf::WalkUtf32(text, count, emit); });
        }
        return ok ? Outcome::kDone : Outcome::kFail;
    }

    bool Float(const Spec& spec) {
        // A long double has to be fetched under its own type to keep the list in step; its value
        // is then narrowed to double.
        const double value = spec.mLengthCode == Spec::kLengthCapitalL
                                 ? static_cast<double>(va_arg(mArgs.ap, long double))
                                 : va_arg(mArgs.ap, double);
        char buffer[kConversionBufferSize];
        char* end = buffer + sizeof buffer;
        const char* text = FormatDouble(value, spec, end, kWide<Char>);
        return EmitNarrow(spec, text, static_cast<size_t>(end - text));
    }

    Outcome Convert(Spec& spec) {
        bool ok = true;
        switch (spec.mConversion) {
        case '%': {
            const Char percent = '%';
            ok = Emit(spec, &percent, 1);
            break;
        }
        case 'p': {
            // Pointers are printed as unsigned hex, so the alternate form adds "0x".
            spec.mConversion = 'x';
            const auto bits = reinterpret_cast<uintptr_t>(va_arg(mArgs.ap, void*));
            ok = EmitInteger<uint64_t, int64_t>(spec, bits, false);
            break;
        }
        case 'b':
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X': ok = Integer(spec); break;
        case 'c':
        case 'C': return Character(spec);
        case 's':
        case 'S': return String(spec);
        case 'n': StoreCount(spec); break;
        // Parse lets through only letters handled above or the floating-point ones, so this branch
        // gets the latter.
        default: ok = Float(spec); break;
        }
        return ok ? Outcome::kDone : Outcome::kFail;
    }

    Sink& mSink;
    Arguments mArgs;
    size_t mTotal = 0;
};

// Returns the length of the whole text, without the terminator, even if only part was stored. A
// result equal to or above the capacity therefore means that text was cut.
template <typename Char>
int32_t Bounded(Char* buffer, size_t capacity, const Char* format, va_list args) {
    BufferSink<Char> sink(buffer, capacity);
    Engine<Char, BufferSink<Char>> engine(sink, args);
    const int32_t result = engine.Run(format);
    // Terminated also after a failure, so a caller that ignores -1 still holds a string.
    if (buffer && capacity != 0) sink.Terminate();
    return result;
}

int32_t WriteToStdout(const char* data, size_t length, void*, int32_t phase) {
    // Begin and End carry no data.
    if (phase != kWriteData) return 0;
    // A short write becomes -1, which makes the engine stop.
    return std::fwrite(data, 1, length, stdout) == length ? static_cast<int32_t>(length) : -1;
}

}  // namespace

char* FormatInteger(uint64_t magnitude, bool negative, const FormatSpec& spec, char* end) {
    return FormatIntegerT(magnitude, negative, spec, end);
}

char* FormatInteger(unsigned __int128 magnitude, bool negative, const FormatSpec& spec, char* end) {
    return FormatIntegerT(magnitude, negative, spec, end);
}

// Produces digits without a point and says where the point goes: 3.14159 with 2 decimals gives
// "314" at position 1. The buffer needs room for the integer digits, the decimals, a possible
// carry digit and the terminator.
char* FcvtBuf(double value, int decimals, int* decimalPosition, int* sign, char* buffer) {
    if (NonFinite(value, decimalPosition, sign, buffer)) return buffer;
    const int n = std::clamp(decimals, 0, kMaxDecimals);
    double integerPart;
    double fraction = std::modf(std::fabs(value), &integerPart);
    int count = IntegerDigits(integerPart, buffer);
    *decimalPosition = count;

    // At most 16 decimals carry information; the rest of the places are zeros.
    const int generated = std::min(n, 16);
    int k = 0;
    // Multiplying by ten moves the next decimal in front of the point, where modf splits it off.
    // An exact fraction ends the loop early, and the missing places are filled after rounding.
    for (; k < generated && fraction != 0; ++k) {
        double digit;
        fraction = std::modf(fraction * 10, &digit);
        buffer[count++] = static_cast<char>('0' + static_cast<int>(digit));
    }
    count = RoundByFraction(buffer, count, fraction, decimalPosition);
    for (; k < n; ++k) buffer[count++] = '0';
    buffer[count] = 0;

    // A negative value that rounds to zero loses its sign: -0.001 with 2 decimals gives "00", so
    // it prints as 0.00.
    bool nonZero = false;
    for (int i = 0; i < count && !nonZero; ++i) nonZero = buffer[i] != '0';
    *sign = value < 0 && nonZero ? 1 : 0;
    return buffer;
}

// Counts significant digits rather than decimals. The position may be negative: 0.00123 with 2
// digits gives "12" at position -2, because two zeros follow the point before the first digit.
char* EcvtBuf(double value, int digits, int* decimalPosition, int* sign, char* buffer) {
    if (NonFinite(value, decimalPosition, sign, buffer)) return buffer;
    const int n = std::clamp(digits, 0, kMaxSignificant);
    *sign = value < 0 ? 1 : 0;
    double integerPart;
    double fraction = std::modf(std::fabs(value), &integerPart);
    const int integerDigits = IntegerDigits(integerPart, buffer);
    *decimalPosition = integerDigits;

    int count;
    // More integer digits than asked for: the first one dropped decides the rounding. 1266 with 2
    // digits becomes "13" and the position stays 4, so the magnitude is kept.
    if (integerDigits > n) {
        count = n;
        if (buffer[n] >= '5' && RoundUp(buffer, n)) {
            std::memmove(buffer + 1, buffer, static_cast<size_t>(n));
            buffer[0] = '1';
            ++count;
            ++*decimalPosition;
        }
    } else {
        count = integerDigits;
        bool leading = count == 0;  // below 1: leading zeros move the point instead
        while (count < n && fraction != 0) {
            double digit;
            fraction = std::modf(fraction * 10, &digit);
            if (leading && digit == 0) {
                --*decimalPosition;
                continue;
            }
            leading = false;
            buffer[count++] = static_cast<char>('0' + static_cast<int>(digit));
        }
        if (count == 0 && fraction == 0) *decimalPosition = 0;
        const int kept = count;
        count = RoundByFraction(buffer, count, fraction, decimalPosition);
        const int target = n + (count > kept ? 1 : 0);
        while (count < target) buffer[count++] = '0';
    }
    buffer[count] = 0;
    return buffer;
}

char* FormatDouble(double value, const FormatSpec& spec, char* end, bool wideEngine) {
    char text[kConversionBufferSize];
    size_t length = 0;
    auto put = [&](char c) { text[length++] = c; };
    auto putDigits = [&](const char* digits, int count) {
        std::memcpy(text + length, digits, static_cast<size_t>(count));
        length += static_cast<size_t>(count);
    };

    char conversion = spec.mConversion;
    const bool upper = conversion == 'A' || conversion == 'E' || conversion == 'F' || conversion == 'G';
    const bool alternate = spec.mAlternateForm;
    // Parse has already filled in the default; it is repeated for callers that pass their own
    // spec.
    const int precision = std::clamp(spec.mPrecision == Spec::kNoPrecision ? 6 : spec.mPrecision, 0,
                                     static_cast<int>(kMaxFieldWidth));

    if (!std::isfinite(value)) {
        if (std::signbit(value)) put('-');
        const char* word = std::isnan(value) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        putDigits(word, 3);
    } else {
        char digits[kCvtBufferSize];
        int position = 0;
        int sign = 0;
        bool trim = false;
        const char exponentLetter = conversion == 'e' || conversion == 'g' ? 'e' : 'E';
        // Fixed form: the integer digits (or "0"), then the decimals.
        auto fixed = [&](int decimals) {
            // Replaces digits, position and sign, including those left by an earlier EcvtBuf call.
            FcvtBuf(value, decimals, &position, &sign, digits);
            if (position < 1) {
                put('0');
            } else {
                putDigits(digits, position);
            }
            // The alternate form keeps the point even when no decimals follow.
            if (decimals > 0 || alternate) put(spec.mDecimalPoint);
            putDigits(digits + std::max(position, 0), decimals);
        };
        // Exponent form over digits already generated.
        auto scientific = [&](bool isZero) {
            const int count = static_cast<int>(std::strlen(digits));
            put(digits[0]);
            if (count > 1 || alternate) put(spec.mDecimalPoint);
            putDigits(digits + 1, count - 1);
            if (trim) {
                // Trailing zeros of the mantissa go first, so the exponent is written after.
                while (text[length - 1] == '0') --length;
                if (text[length - 1] == spec.mDecimalPoint) --length;
            }
            put(exponentLetter);
            // Position counts the digits before the point, so 1234 at position 4 has exponent 3.
            // Zero has position 0 and would otherwise show an exponent of -1.
            int exponent = isZero ? 0 : position - 1;
            put(exponent < 0 ? '-' : '+');
            exponent = std::abs(exponent);
            char expDigits[8];
            char* e = DecimalDigits(static_cast<unsigned>(exponent), expDigits + sizeof expDigits);
            // The exponent has at least two digits: 5 becomes "05", while 100 stays as it is.
            if (exponent < 10) *--e = '0';
            putDigits(e, static_cast<int>(expDigits + sizeof expDigits - e));
        };
        auto trimFixed = [&] {
            // Without a point the trailing zeros belong to the integer, and trimming would turn
            // 100 into 1.
            if (!trim || !std::memchr(text, spec.mDecimalPoint, length)) return;
            while (text[length - 1] == '0') --length;
            if (text[length - 1] == spec.mDecimalPoint) --length;
        };

        // Room for the sign, filled in once the digits say whether the result is zero.
        put(' ');
        switch (conversion) {
        case 'f':
        case 'F': fixed(precision); break;
        case 'e':
        case 'E':
            EcvtBuf(value, precision + 1, &position, &sign, digits);
            scientific(value == 0);
            break;
        default: {  // g, G, a, A
            // The alternate form keeps the trailing zeros.
            trim = !alternate;
            // The 16-bit engine takes P digits; with a and A a P of 0 would leave the exponent form
            // without a digit, so it keeps one, as g does.
            const int significant = wideEngine ? std::max(precision, 1) : precision + 1;
            EcvtBuf(value, significant, &position, &sign, digits);
            // The digits are generated first because rounding can change the exponent that selects
            // the form. With precision 6, 123456 has exponent 5 and stays fixed, while 1234567 has
            // 6 and takes the exponent form.
            const int exponent = position - 1;
            if (!wideEngine && exponent >= -4 && exponent < precision) {
                fixed(precision);
                trimFixed();
            } else if (wideEngine && exponent >= -4 && exponent < precision) {
                // The precision covers integer digits as well: 123.456 with 6 has position 3 and
                // gets 3 decimals. The count cannot be negative, as an exponent below the
                // precision means a position no higher than it. It is worked out before FcvtBuf
                // overwrites position.
                fixed(position >= 1 ? precision - position : precision);
                trimFixed();
            } else {
                scientific(value == 0);
            }
            break;
        }
        }
        const char signChar = sign ? '-'
                              : spec.mSignMode == Spec::kSignAlways ? '+'
                              : spec.mSignMode == Spec::kSignSpace  ? ' '
                                                                    : 0;
        // A sign replaces the reserved space; otherwise the text moves one place left over it.
        if (signChar) {
            text[0] = signChar;
        } else {
            std::memmove(text, text + 1, --length);
        }
    }
    // Placed to end at `end`, like the integers, so that the engine measures both in the same way.
    char* start = end - length;
    std::memcpy(start, text, length);
    return start;
}

// Passes pieces on as they are produced and adds no terminator; the callback decides where they
// go.
int32_t VprintfCore(WriteCallback write, void* context, const char* format, va_list args) {
    CallbackSink<char> sink(write, context);
    return Engine<char, CallbackSink<char>>(sink, args).Run(format);
}

int32_t VprintfCore16(WriteCallback16 write, void* context, const char16_t* format, va_list args) {
    CallbackSink<char16_t> sink(write, context);
    return Engine<char16_t, CallbackSink<char16_t>>(sink, args).Run(format);
}

int32_t Vsnprintf(char* buffer, size_t capacity, const char* format, va_list args) {
    return Bounded(buffer, capacity, format, args);
}

// Capacity counts 16-bit units, not bytes, and includes the terminator.
int32_t Vsnprintf16(char16_t* buffer, size_t capacity, const char16_t* format, va_list args) {
    return Bounded(buffer, capacity, format, args);
}

int32_t Snprintf(char* buffer, size_t capacity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t result = Vsnprintf(buffer, capacity, format, args);
    va_end(args);
    return result;
}

int32_t Sprintf(char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // This capacity is no real bound; the caller's buffer must hold the whole text and its
    // terminator.
    const int32_t result = Vsnprintf(buffer, 0x7FFFFFFF, format, args);
    va_end(args);
    return result;
}

int32_t Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t result = VprintfCore(WriteToStdout, nullptr, format, args);
    va_end(args);
    return result;
}

}  // namespace QZ::StdC

int32_t FormatStringV(char* buffer, size_t capacity, const char* format, va_list args) {
    return QZ::StdC::Vsnprintf(buffer, capacity, format, args);
}

int32_t FormatStringV16(char16_t* buffer, size_t capacity, const char16_t* format, va_list args) {
    return QZ::StdC::Vsnprintf16(buffer, capacity, format, args);
}
