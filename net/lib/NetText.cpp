/*
 * Builds text into caller-owned buffers of known size. FormatV walks the format, reads flags,
 * width, precision and size into one Options, and hands each conversion to a helper that turns the
 * argument into characters and passes them through Field for padding. All output ends up in one
 * Sink, which counts characters whether or not they are stored, so the same pass both writes and
 * measures. The helpers take the argument list by reference, because each must leave it at the
 * next argument. The copy, compare and search functions stand apart from this path and treat only
 * A to Z as having two cases.
 */
#include "net/lib/NetText.h"

#include <cmath>
#include <cstring>

namespace NetText {

namespace {

// Takes an unsigned byte and returns an int, so that the compare functions can subtract two folded
// characters and get a correct sign for bytes above 0x7F as well.
int32_t Fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Counts every character; stores those that fit before the terminator's place.
struct Sink {
    char* mpBuffer;
    int32_t mSize;
    int32_t mCount = 0;

    void Put(char c) {
        // With a size of 8, characters 0 to 6 are stored and place 7 stays free for the
        // terminator. A size of 0 stores nothing, so a null buffer is not touched.
        if (mCount < mSize - 1) mpBuffer[mCount] = c;
        // The count sticks at INT32_MAX instead of wrapping, since a huge field width can ask for
        // that much padding.
        if (mCount < INT32_MAX) ++mCount;
    }
    void Put(const char* text, int32_t length) {
        for (int32_t i = 0; i < length; ++i) Put(text[i]);
    }
    // The count is 64-bit because padding is worked out in 64 bits; zero or less writes nothing.
    void Repeat(char c, int64_t count) {
        for (int64_t i = 0; i < count; ++i) Put(c);
    }
};

struct Options {
    bool mbLeft = false;
    bool mbPlus = false;
    bool mbZero = false;
    // FormatV turns a negative '*' width into mbLeft and a positive width before any helper sees
    // it.
    int32_t mWidth = 0;
    int32_t mPrecision = -1;  // -1: none given
    bool mbWide = false;      // 64-bit integer argument
};

// Writes prefix (0 for none) and a text of `length` characters, written by `text`, padded to the
// field width. '-' wins over '0', so a left-justified number is never followed by zeros.
template <typename Text>
void Field(Sink& sink, const Options& options, char prefix, int64_t length, Text text) {
    // Text must write exactly `length` characters, as the padding is computed before it runs.
    // Width 6 with prefix '-' and text "42" has total 3 and pad 3: "   -42" by default, "-00042"
    // with '0', "-42   " with '-'.
    const int64_t total = length + (prefix ? 1 : 0);
    const int64_t pad = options.mWidth > total ? options.mWidth - total : 0;
    if (options.mbLeft) {
        if (prefix) sink.Put(prefix);
        text();
        sink.Repeat(' ', pad);
    } else if (options.mbZero) {
        // The sign goes out before the zeros; the other way round would give "000-42".
        if (prefix) sink.Put(prefix);
        sink.Repeat('0', pad);
        text();
    } else {
        sink.Repeat(' ', pad);
        if (prefix) sink.Put(prefix);
        text();
    }
}

void TextField(Sink& sink, const Options& options, char prefix, const char* text, int32_t length) {
    Field(sink, options, prefix, length, [&] { sink.Put(text, length); });
}

// Exact decimal digits of a binary fraction in [0, 1): 1088 bits hold every double's fraction.
class Fraction {
public:
    // Doubling moves the next binary digit in front of the point, where it is stored and taken
    // off. Bit 0 is the top bit of word 0, so 0.625, binary 0.101, gives 0xA0000000 in the first
    // word.
    explicit Fraction(double f) {
        for (int32_t bit = 0; f != 0.0 && bit < kWords * 32; ++bit) {
            f *= 2.0;  // exact: only the exponent changes
            if (f >= 1.0) {
                mWords[bit / 32] |= 0x80000000u >> (bit % 32);
                f -= 1.0;  // exact: the value is in [1, 2)
            }
        }
    }
    // Multiplies the whole fraction by ten; what runs out of the top word is the next decimal
    // digit and the rest stays for the following call. 0.625 gives 6, 2, 5 and then zeros.
    int32_t NextDigit() {
        uint64_t carry = 0;
        // Runs from the least significant word upwards, so each carry reaches the word above it.
        for (int32_t i = kWords - 1; i >= 0; --i) {
            const uint64_t t = uint64_t(mWords[i]) * 10u + carry;
            mWords[i] = uint32_t(t);
            carry = t >> 32;
        }
        return int32_t(carry);
    }

private:
    static constexpr int32_t kWords = 34;
    uint32_t mWords[kWords] = {};
};

void FloatField(Sink& sink, const Options& options, double value) {
    // The limit also keeps the conversion to uint64_t below defined, since a larger value would
    // not fit.
    if (!(std::fabs(value) < 18446744073709551616.0)) {  // 2^64; NaN fails the test too
        TextField(sink, options, 0, "(BIG)", 5);
        return;
    }
    // The sign is settled before rounding, so -0.001 with two digits prints "-0.00", while a plain
    // negative zero gets no '-'.
    const char prefix = value < 0 ? '-' : options.mbPlus ? '+' : 0;
    const double magnitude = std::fabs(value);
    uint64_t whole = uint64_t(magnitude);
    // The subtraction is exact: the whole part came from this very double and converts back
    // without loss.
    Fraction fraction(magnitude - double(whole));
    const int64_t precision = options.mPrecision < 0 ? 6 : options.mPrecision;
    // Past 1088 digits every fraction digit is 0, so only that many are kept.
    constexpr int32_t kKept = 1100;
    char digits[kKept];
    const int32_t kept = precision < kKept ? int32_t(precision) : kKept;
    for (int32_t i = 0; i < kept; ++i) digits[i] = char('0' + fraction.NextDigit());
    // The first digit not printed decides the rounding. 0.625 with two digits keeps "62", sees 5
    // and becomes "0.63". 2.96875 with one digit keeps "9", sees 6, turns the 9 into 0 and carries
    // into the whole part: "3.0". With precision 0 the loop starts at -1, so 2.5 goes straight to
    // 3.
    if (precision < kKept && fraction.NextDigit() >= 5) {
        int32_t i = kept - 1;
        for (; i >= 0 && digits[i] == '9'; --i) digits[i] = '0';
        if (i >= 0) {
            ++digits[i];
        } else {
            ++whole;  // below 2^53 whenever there is a fraction, so this cannot wrap
        }
    }
    char wholeText[24];
    const char* wholeDigits = FormatUnsigned(wholeText, sizeof wholeText, whole, 10, kLowerDigits);
    const int32_t wholeLength = int32_t(wholeText + sizeof wholeText - 1 - wholeDigits);
    // Kept in 64 bits, because a precision near INT32_MAX plus the whole digits would overflow 32.
    const int64_t length = wholeLength + (precision > 0 ? 1 + precision : 0);
    Field(sink, options, prefix, length, [&] {
        sink.Put(wholeDigits, wholeLength);
        if (precision > 0) {
            sink.Put('.');
            sink.Put(digits, kept);
            sink.Repeat('0', precision - kept);
        }
    });
}

void IntegerField(Sink& sink, const Options& options, char conversion, va_list& args) {
    // The longest text is a 64-bit value in octal, 22 digits and the terminator.
    char text[32];
    char prefix = 0;
    uint64_t magnitude;
    if (conversion == 'd' || conversion == 'i') {
        const int64_t value = options.mbWide ? va_arg(args, long long) : va_arg(args, int);
        // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude has
        // no signed form.
        magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
        prefix = value < 0 ? '-' : options.mbPlus ? '+' : 0;
    } else {
        // A 32-bit argument is read as unsigned and widened with zeros, so -1 under %x prints
        // eight f's, not sixteen.
        magnitude = options.mbWide ? va_arg(args, unsigned long long) : va_arg(args, unsigned);
    }
    const int32_t base = conversion == 'x' || conversion == 'X' ? 16 : conversion == 'o' ? 8 : 10;
    const char* first = FormatUnsigned(text, sizeof text, magnitude, base,
                                       conversion == 'X' ? kUpperDigits : kLowerDigits);
    TextField(sink, options, prefix, first, int32_t(text + sizeof text - 1 - first));
}

void PointerField(Sink& sink, const Options& options, const void* pointer) {
    if (!pointer) {
        TextField(sink, options, 0, "(null)", 6);
        return;
    }
    char text[24];
    // The digits sit at the buffer's end, which leaves room in front for the zeros added next:
    // 0x1234 becomes "$00001234".
    char* first = FormatUnsigned(text, sizeof text, uintptr_t(pointer), 16, kLowerDigits);
    while (text + sizeof text - 1 - first < 8) *--first = '0';
    TextField(sink, options, '$', first, int32_t(text + sizeof text - 1 - first));
}

void CodeField(Sink& sink, const Options& options, uint32_t code) {
    char text[4];
    for (int32_t i = 0; i < 4; ++i) {
        const unsigned char c = uint8_t(code >> (24 - 8 * i));
        // Each byte yields exactly one character, so the text has four at all times: 0x70687470
        // prints "phtp".
        text[i] = c >= 0x20 && c < 0x7f ? char(c) : '*';
    }
    TextField(sink, options, 0, text, 4);
}

void AddressField(Sink& sink, const Options& options, uint32_t address) {
    char text[16];
    int32_t length = 0;
    for (int32_t i = 0; i < 4; ++i) {
        char digits[4];
        const char* first = FormatUnsigned(digits, sizeof digits, (address >> (24 - 8 * i)) & 0xFF, 10,
                                           kLowerDigits);
        while (*first) text[length++] = *first++;
        if (i < 3) text[length++] = '.';
    }
    TextField(sink, options, 0, text, length);
}

// Reads a width or precision: digits, or '*' taking an int argument.
int32_t ReadCount(const char*& p, va_list& args) {
    // The argument may be negative. FormatV handles that for a width, and FloatField takes a
    // negative precision as none given.
    if (*p == '*') {
        ++p;
        return va_arg(args, int);
    }
    int32_t value = 0;
    while (*p >= '0' && *p <= '9') {
        // Further digits are skipped once the value has nine, so it stays at 999999999 or less and
        // cannot overflow. No digits at all give 0, which makes "%.f" a precision of 0.
        if (value < 100000000) value = value * 10 + (*p - '0');
        ++p;
    }
    return value;
}

// Reads the size letters; true when they select a 64-bit integer.
bool ReadSize(const char*& p) {
    switch (*p) {
    case 'h':
        p += p[1] == 'h' ? 2 : 1;
        return false;
    case 'l':
        if (p[1] == 'l') {
            p += 2;
            return true;
        }
        ++p;
        return sizeof(long) == 8;
    case 'j':
    case 'z':
    case 't':
        ++p;
        return true;  // intmax_t, size_t and ptrdiff_t are 64-bit here
    case 'L':
        ++p;
        return false;
    case 'q':
        ++p;
        return true;
    case 'I': {
        // 'I' swallows the next two characters; "I64" selects 64 bits.
        const bool wide = p[1] == '6' && p[2] == '4';
        ++p;
        // Stops at the terminator, so a format that ends right after 'I' is not read past its end.
        for (int32_t i = 0; i < 2 && *p; ++i) ++p;
        return wide;
    }
    default:
        return false;
    }
}

}  // namespace

int32_t CompareNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        // A string that ends first differs from the other at its terminator, so testing one string
        // for the end is enough.
        const int32_t d = Fold(uint8_t(*a)) - Fold(uint8_t(*b));
        if (d != 0 || *a == '\0') return d;
    }
}

int32_t CompareNoCaseN(const char* a, const char* b, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const int32_t d = Fold(uint8_t(a[i])) - Fold(uint8_t(b[i]));
        if (d != 0 || a[i] == '\0') return d;
    }
    return 0;
}

int32_t CopyN(char* destination, int32_t size, const char* source, int32_t sourceLength) {
    if (size < 1) return 0;
    int32_t i = 0;
    // The length is tested before the character is read, so the source needs no terminator when
    // sourceLength is right.
    for (; i < size - 1 && i < sourceLength && source[i] != '\0'; ++i) destination[i] = source[i];
    destination[i] = '\0';
    return i;
}

int32_t Append(char* destination, const char* source, int32_t size) {
    // The size is that of the whole destination, not of the room left. A destination without a
    // terminator in its first size-1 characters gets nothing added and is cut there.
    if (size < 1) return 0;
    int32_t length = 0;
    while (length < size - 1 && destination[length] != '\0') ++length;
    while (length < size - 1 && *source != '\0') destination[length++] = *source++;
    destination[length] = '\0';
    return length;
}

char* CopyZ(char* destination, const char* source, int32_t size) {
    if (size < 1) return destination;
    std::strncpy(destination, source, size_t(size));
    // strncpy writes no terminator when the source has `size` or more characters.
    destination[size - 1] = '\0';
    return destination;
}

namespace {
// tolower as the program's C locale has it (the program never changes locale): A-Z only, inline,
// for every byte of every response head searched.
inline uint8_t FoldAscii(char c) {
    const auto u = uint8_t(c);
    // The subtraction wraps for characters below 'A', so one comparison tests both ends of the
    // range: '@' gives 255 and is left alone.
    return uint8_t(u - 'A') < 26 ? uint8_t(u + 32) : u;
}
}  // namespace

const char* FindNoCase(const char* text, const char* pattern) {
    if (!text || !pattern || !*text || !*pattern) return nullptr;
    // Folded once up front, because most positions are turned down on their first character alone.
    const uint8_t first = FoldAscii(pattern[0]);
    for (; *text; ++text) {
        if (FoldAscii(*text) != first) continue;
        int32_t i = 1;
        while (pattern[i] && text[i] && FoldAscii(text[i]) == FoldAscii(pattern[i])) ++i;
        if (!pattern[i]) return text;
    }
    return nullptr;
}

char* FormatUnsigned(char* buffer, int32_t size, uint64_t value, int32_t base, const char* digits) {
    if (!buffer || size < 2 || base < 2 || base > 16) return nullptr;
    char* p = buffer + size - 1;
    *p = '\0';
    // Runs at least once, so 0 gives "0". For 255 in base 16 and size 8, places 6 and 5 get 'f'
    // and the result is buffer + 5.
    do {
        if (p == buffer) return nullptr;
        *--p = digits[value % uint64_t(base)];
        value /= uint64_t(base);
    } while (value != 0);
    return p;
}

int32_t FormatV(char* buffer, int32_t size, const char* format, va_list args, Overflow mode) {
    if (!buffer) size = 0;
    Sink sink{buffer, size};
    va_list list;
    // The helpers use up the copy, so the caller's list is not advanced by the conversions.
    va_copy(list, args);
    for (const char* p = format; *p;) {
        if (*p != '%') {
            sink.Put(*p++);
            continue;
        }
        ++p;
        Options options;
        // Flags may come in any order and repeat; '#' is accepted without effect. A leading 0 is
        // taken here, so "%08d" gives the zero flag and width 8.
        for (;; ++p) {
            if (*p == '-') {
                options.mbLeft = true;
            } else if (*p == '+') {
                options.mbPlus = true;
            } else if (*p == '0') {
                options.mbZero = true;
            } else if (*p != '#') {
                break;
            }
        }
        options.mWidth = ReadCount(p, list);
        if (options.mWidth < 0) {  // a negative '*' width left-justifies
            options.mbLeft = true;
            // INT32_MIN has no positive counterpart, so it is set to the largest width instead of
            // being negated.
            options.mWidth = options.mWidth == INT32_MIN ? INT32_MAX : -options.mWidth;
        }
        if (*p == '.') {
            ++p;
            options.mPrecision = ReadCount(p, list);
        }
        options.mbWide = ReadSize(p);
        const char conversion = *p;
        if (conversion == '\0') break;
        ++p;
        switch (conversion) {
        case '%':
            sink.Put('%');
            break;
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            IntegerField(sink, options, conversion, list);
            break;
        case 'c': {
            const char c = char(va_arg(list, int));
            // A NUL character prints as nothing, since storing it would end the text early; a
            // width still pads.
            TextField(sink, options, 0, &c, c ? 1 : 0);
            break;
        }
        case 's': {
            const char* text = va_arg(list, const char*);
            if (!text) text = "(null)";
            // The text must be terminated even when a precision is given, because the whole string
            // is measured and printed.
            TextField(sink, options, 0, text, int32_t(strnlen(text, INT32_MAX)));
            break;
        }
        case 'p':
            PointerField(sink, options, va_arg(list, const void*));
            break;
        case 'C':
            CodeField(sink, options, va_arg(list, unsigned));
            break;
        case 'a':
            AddressField(sink, options, va_arg(list, unsigned));
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
            FloatField(sink, options, va_arg(list, double));
            break;
        case 'n':
            if (int* count = va_arg(list, int*)) *count = sink.mCount;
            break;
        default:
            // No argument is consumed here, so the conversions after an unknown one read the
            // argument that was meant for it.
            break;
        }
    }
    va_end(list);
    if (size < 1) return mode == Overflow::Empty ? 0 : sink.mCount;
    // Size 8 holds seven characters; an eighth counts as overflow. Truncate then reports the full
    // length, which is how Format in the HTTP client learns the room it needs.
    if (sink.mCount > size - 1) {
        buffer[mode == Overflow::Empty ? 0 : size - 1] = '\0';
        return mode == Overflow::Empty ? 0 : sink.mCount;
    }
    buffer[sink.mCount] = '\0';
    return sink.mCount;
}

int32_t Printf(char* buffer, int32_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t length = FormatV(buffer, size, format, args, Overflow::Truncate);
    va_end(args);
    return length;
}

int32_t PrintfOrEmpty(char* buffer, int32_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t length = FormatV(buffer, size, format, args, Overflow::Empty);
    va_end(args);
    return length;
}

}  // namespace NetText
