/*
 * Checks the text scanners on fixed inputs with known answers: the scanf-style engines for 8-bit
 * and 16-bit text first, then the number scanners and string conversions. Fixed tables give an
 * input, a format or base and the expected value, consumed length and error state; a value such as
 * -7 or "unchanged" put in a destination beforehand shows whether anything was stored. The same
 * text is also fed through several kinds of source, a string reader, a plain callback and
 * SpanSource, which must agree on the result and on where the source is left. The last tests run
 * seeded random formats for memory bounds and record the operations a source receives.
 */
#include "core/runtime/Scanf.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace QZ::StdC;

namespace {

// A source that offers its units in place, over an unterminated buffer of exactly the text.
template <typename Unit>
struct SpanSource {
    ReadSpan mSpan;  // first, as the protocol asks
    std::vector<Unit> mUnits;
    // Set when kReadNext has found no unit left. A give-back straight after that undoes the end
    // only, since no unit was taken.
    bool mEnded = false;
    // Counts the kReadSpan requests, so that a test can tell the units were really scanned in
    // place.
    int mOffers = 0;

    // strlen leaves the terminator out of mUnits, so a scanner that relies on a final zero reads
    // past the vector, where an address sanitizer can see it. mSpan points into mUnits, so a
    // copied source would still refer to the original's buffer.
    explicit SpanSource(const char* text) : mUnits(text, text + std::strlen(text)) {
        mSpan.mpUnits = mUnits.data();
        mSpan.mCount = mUnits.size();
        mSpan.mUnitSize = sizeof(Unit);
    }
    // Holds whether units were taken through kReadNext or in place, because both lower mCount: for
    // "12x" with one unit left it gives 2.
    size_t Position() const { return mUnits.size() - mSpan.mCount; }

    // Serves both ways of reading from the same mSpan, so a scan may mix kReadNext and in-place
    // access without losing its position. Operations not listed are answered with 0.
    static int32_t Read(int32_t operation, int32_t /*argument*/, void* context) {
        auto* self = static_cast<SpanSource*>(context);
        ReadSpan& span = self->mSpan;
        const auto* units = static_cast<const Unit*>(span.mpUnits);
        switch (operation) {
        case kReadNext:
            if (span.mCount == 0) {
                // mpUnits stays where it is, so the give-back that may follow has nothing to step
                // over.
                self->mEnded = true;
                return kEndOfInput;
            }
            span.mpUnits = units + 1;
            --span.mCount;
            // Without the unsigned cast a byte such as 0xFF would be returned as a negative number
            // where char is signed, and could be taken for a status code.
            return static_cast<std::make_unsigned_t<Unit>>(units[0]);
        case kReadGiveBack:
            if (self->mEnded) {
                self->mEnded = false;
            } else {
                span.mpUnits = units - 1;
                ++span.mCount;
            }
            return 0;
        case kReadAtEnd: return self->mEnded;
        // The scanner now works on mSpan directly through the context pointer. The end flag is
        // cleared here, or a later give-back would clear it instead of stepping back one unit.
        case kReadSpan:
            self->mEnded = false;
            ++self->mOffers;
            return kSpanOffered;
        default: return 0;
        }
    }
};

// Lets the tests pass destinations directly to Vsscanf16. The arguments are unchecked, so each
// pointer must match the size its conversion stores.
int32_t Sscanf16(const char16_t* text, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t n = Vsscanf16(text, format, args);
    va_end(args);
    return n;
}

TEST(Scanf, IntegersAndTheirPrefixes) {
    int a = -7, b = -7, n = -7;
    char rest[16] = {};
    // The result is 2 and not 3, because %n stores the position without counting as an assignment.
    EXPECT_EQ(Sscanf("42abc", "%d%n%s", &a, &n, rest), 2);
    EXPECT_EQ(a, 42);
    EXPECT_EQ(n, 2);
    EXPECT_STREQ(rest, "abc");
    EXPECT_EQ(Sscanf("   -17", "%d", &a), 1);
    EXPECT_EQ(a, -17);
    unsigned u = 0;
    EXPECT_EQ(Sscanf("-1", "%u", &u), 1);
    EXPECT_EQ(u, 4294967295u);

    struct {
        const char* input;
        // With %i the prefix picks the base. "017" is octal, 1 * 8 + 7 = 15; in "08" the zero also
        // selects octal, where 8 is no digit, so the number ends after the zero.
        int value;
    } const prefixed[] = {{"0x1F", 31}, {"0X1f", 31}, {"017", 15}, {"0", 0}, {"-0x10", -16}, {"+9", 9}, {"08", 0}};
    for (const auto& c : prefixed) {
        a = -7;
        EXPECT_EQ(Sscanf(c.input, "%i", &a), 1) << c.input;
        EXPECT_EQ(a, c.value) << c.input;
    }
    // "0x" needs a hexadecimal digit after it.
    a = -7;
    EXPECT_EQ(Sscanf("0x", "%x", &a), 0);
    EXPECT_EQ(Sscanf("0xg", "%i", &a), 0);
    // A width of 2 covers just the "0x" and leaves no room for the digit, so the conversion fails
    // as if the text ended there.
    EXPECT_EQ(Sscanf("0x1", "%2x", &a), 0);
    EXPECT_EQ(a, -7);
    EXPECT_EQ(Sscanf("0x1", "%1i%s", &a, rest), 2);  // the width stops before the "x"
    EXPECT_EQ(a, 0);
    EXPECT_STREQ(rest, "x1");

    EXPECT_EQ(Sscanf("12345", "%3d%d", &a, &b), 2);
    EXPECT_EQ(a, 123);
    EXPECT_EQ(b, 45);
    // Reads 101 in binary, which is 5, and stops at the "2".
    EXPECT_EQ(Sscanf("1012", "%b", &a), 1);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(Sscanf("777 ff", "%o %X", &a, &b), 2);
    EXPECT_EQ(a, 0777);
    EXPECT_EQ(b, 255);
    // Blanks are skipped before the sign but not after it, so no digit follows the "-" and nothing
    // is stored.
    EXPECT_EQ(Sscanf("- 5", "%d", &a), 0);
    EXPECT_EQ(Sscanf("\xA0\t 8", "%d", &a), 1);  // 0xA0 is white space
    EXPECT_EQ(a, 8);
}

TEST(Scanf, LengthModifiersStoreTheirSizes) {
    signed char hh = 0;
    short h = 0;
    long l = 0;
    long long ll = 0;
    intmax_t j = 0;
    size_t z = 0;
    ptrdiff_t t = 0;
    __int128 wide = 0;
    // Values too large for a destination lose their upper bits: 300 - 256 = 44 for the 8-bit one
    // and 70000 - 65536 = 4464 for the 16-bit one.
    EXPECT_EQ(Sscanf("300 70000 -5000000000 9223372036854775807 -3 18446744073709551615 -9 -2",
                     "%hhd %hd %ld %lld %jd %zu %td %I128d", &hh, &h, &l, &ll, &j, &z, &t, &wide),
              8);
    EXPECT_EQ(hh, 44);
    EXPECT_EQ(h, 4464);
    EXPECT_EQ(l, -5000000000L);
    EXPECT_EQ(ll, INT64_MAX);
    EXPECT_EQ(j, -3);
    EXPECT_EQ(z, SIZE_MAX);
    EXPECT_EQ(t, -9);
    EXPECT_TRUE(wide == -2);
    // A 128-bit destination keeps the 64-bit value unsigned, with its sign applied in 128 bits.
    unsigned __int128 unsignedWide = 0;
    EXPECT_EQ(Sscanf("18446744073709551615 ffffffffffffffff", "%I128u %I128x", &unsignedWide, &wide), 2);
    EXPECT_TRUE(unsignedWide == UINT64_MAX);
    EXPECT_TRUE(wide == static_cast<__int128>(UINT64_MAX));
    // Negating in 64 bits would set just the low half for -1, and would turn -18446744073709551615
    // into 1. The two checks that follow tell such results from a negation in 128 bits.
    EXPECT_EQ(Sscanf("-1 -18446744073709551615", "%I128u %I128d", &unsignedWide, &wide), 2);
    EXPECT_TRUE(unsignedWide == ~static_cast<unsigned __int128>(0));
    EXPECT_TRUE(wide == -static_cast<__int128>(UINT64_MAX));

    int8_t i8 = 0;
    int16_t i16 = 0;
    int32_t i32 = 0;
    int64_t i64 = 0;
    EXPECT_EQ(Sscanf("-1 -2 -3 -4", "%I8d %I16d %I32d %I64d", &i8, &i16, &i32, &i64), 4);
    EXPECT_EQ(i8 + i16 + i32 + i64, -10);
    // The value wraps at 64 bits before it is cut to the destination.
    EXPECT_EQ(Sscanf("18446744073709551617", "%lld", &ll), 1);
    EXPECT_EQ(ll, 1);

    void* p = nullptr;
    EXPECT_EQ(Sscanf("7fff12345678", "%p", &p), 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p), 0x7fff12345678u);

    // %n stores the units consumed in its own size and counts as no assignment.
    signed char n8 = 0;
    long long n64 = 0;
    int n = 0;
    // The positions are 0 before anything is read, 4 after the two blanks and "12", and 5 once the
    // space in the format has skipped the third blank. The last %n overwrites the 12 that %d put
    // in n.
    EXPECT_EQ(Sscanf("  12 x", "%hhn%d%lln %n", &n8, &n, &n64, &n), 1);
    EXPECT_EQ(n8, 0);
    EXPECT_EQ(n64, 4);
    EXPECT_EQ(n, 5);
}

TEST(Scanf, InvalidSpecificationsStop) {
    int a = -7, b = -7;
    // Covers a star combined with a width in either order, length modifiers that do not go with
    // their letter, an unknown size or letter, a scanset that never closes and a lone "%". Each
    // must stop the scan before a store, although the input would suit a number.
    const char* invalid[] = {"%5*d", "%*5d", "%Ld", "%hhs", "%llc", "%I7d", "%q", "%hf", "%[abc", "%"};
    for (const char* format : invalid) EXPECT_EQ(Sscanf("12 34", format, &a, &b), 0) << format;
    EXPECT_EQ(a, -7);
    EXPECT_EQ(Sscanf("12 34", "%*d %d", &a), 1);
    EXPECT_EQ(a, 34);
    // Literals and "%%" (after optional white space).
    EXPECT_EQ(Sscanf("x=5, y =  %6", "x=%d, y = %%%d", &a, &b), 2);
    EXPECT_EQ(b, 6);
    // The first literal differs from the input, so the scan ends before it reaches %d.
    EXPECT_EQ(Sscanf("x:5", "y:%d", &a), 0);
    EXPECT_EQ(Sscanf("", "%d", &a), 0);  // only a failing source gives -1
    EXPECT_EQ(Sscanf("   ", "%d", &a), 0);
}

TEST(Scanf, CharactersStringsAndScansets) {
    char c[8];
    // The filler shows how far each %c writes. It also shows that %c, unlike the number
    // conversions, does not skip the blank in front of the "x".
    std::memset(c, '#', sizeof c);
    EXPECT_EQ(Sscanf(" x", "%c", c), 1);
    EXPECT_EQ(c[0], ' ');
    EXPECT_EQ(c[1], '#');
    EXPECT_EQ(Sscanf("abcd", "%3c", c), 1);
    EXPECT_EQ(std::string(c, 4), "abc#");  // no terminator
    EXPECT_EQ(Sscanf("ab", "%5c", c), 1);    // ends early at the end of input
    EXPECT_EQ(Sscanf("", "%c", c), 0);

    char s[32];
    struct {
        const char* format;
        const char* input;
        int result;
        const char* stored;
    } const cases[] = {
        {"%2s", "abc", 1, "ab"},
        {"%s", "  one two", 1, "one"},
        {"%s", "a\xA0z b", 1, "a\xA0z"},  // 0xA0 is skipped before, not a delimiter inside
        {"%[a-c]", "abcd", 1, "abc"},
        {"%[^,]", "x,y", 1, "x"},
        {"%[]x]", "]x]y", 1, "]x]"},
        {"%[^]x]", "ab]x", 1, "ab"},
        {"%[a-]", "a-b", 1, "a-"},
        {"%[-a]", "-a-b", 1, "-a-"},
        {"%[z-a]", "zab", 1, "z"},  // a range below its start holds the start only
        {"%[0-9a-fA-F]", "0fF9g", 1, "0fF9"},
        {"%[]-a]", "]^_`ab", 1, "]^_`a"},  // "]" first starts a range
        {"%3[a-z]", "abcdef", 1, "abc"},
        {"%[a-c]", "xyz", 0, "unchanged"},
    };
    for (const auto& t : cases) {
        // Refilled for each case, so the last row proves that a scanset without a match writes
        // nothing, not even a terminator.
        std::strcpy(s, "unchanged");
        EXPECT_EQ(Sscanf(t.input, t.format, s), t.result) << t.format << " on " << t.input;
        EXPECT_STREQ(s, t.stored) << t.format << " on " << t.input;
    }
    char tail[8] = {};
    // The scanset leaves the comma it stopped at in the input. The literal comma in the format has
    // to consume it, or %s would store ",def".
    EXPECT_EQ(Sscanf("abc,def", "%[^,],%s", s, tail), 2);
    EXPECT_STREQ(tail, "def");
}

// The width counts the units stored, so a destination of width + 1 elements (exactly that, on the
// heap, where the address sanitizer sees one more) always holds the text; a character that does
// not fit whole stays in the input for the next conversion.
TEST(Scanf, WidthCountsTheUnitsStored) {
    // mnWidth repeats the width written in the format and sizes the buffer. In the first row "ab"
    // fills two of three units and the emoji needs two more, so it is left for %s; with a width of
    // 4 it just fits.
    struct Narrow {
        const char* mpFormat;
        const char* mpInput;
        size_t mnWidth;
        std::u16string mStored;
        const char* mpRest;
    } narrowCases[] = {
        {"%3ls%s", "ab\xF0\x9F\x98\x80" "c", 3, u"ab", "\xF0\x9F\x98\x80" "c"},
        {"%4ls%s", "ab\xF0\x9F\x98\x80" "c", 4, u"ab\U0001F600", "c"},
        {"%2l[^,]%s", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 2, u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"%1S%s", "\xC3\xA9\xF0\x9F\x98\x80", 1, u"\u00E9", "\xF0\x9F\x98\x80"},
    };
    for (const Narrow& c : narrowCases) {
        SCOPED_TRACE(c.mpFormat);
        std::vector<char16_t> stored(c.mnWidth + 1);
        char rest[16] = {};
        EXPECT_EQ(Sscanf(c.mpInput, c.mpFormat, stored.data(), rest), 2);
        EXPECT_EQ(std::u16string(stored.data()), c.mStored);
        EXPECT_STREQ(rest, c.mpRest);
    }
    // 16-bit engine into 8-bit text: the width counts UTF-8 bytes; a pair needs four.
    struct Wide {
        // For %3S the "a" takes one byte and U+00E9 two, which fills the width, so the euro sign
        // stays. For %4S the "a" and a four-byte pair would need five, so the "a" is stored alone.
        const char16_t* mpFormat;
        const char16_t* mpInput;
        size_t mnWidth;
        std::string mStored;
        std::u16string mRest;
    } wideCases[] = {
        {u"%3S%s", u"a\u00E9\u20AC", 3, "a\xC3\xA9", u"\u20AC"},
        {u"%4S%s", u"a\U0001F600", 4, "a", u"\U0001F600"},
        {u"%5S%s", u"a\U0001F600b", 5, "a\xF0\x9F\x98\x80", u"b"},
        {u"%2h[^,]%s", u"\u00E9\u00E9", 2, "\xC3\xA9", u"\u00E9"},
    };
    for (const Wide& c : wideCases) {
        SCOPED_TRACE(c.mStored);
        std::vector<char> stored(c.mnWidth + 1);
        char16_t rest[16] = {};
        EXPECT_EQ(Sscanf16(c.mpInput, c.mpFormat, stored.data(), rest), 2);
        EXPECT_EQ(std::string(stored.data()), c.mStored);
        EXPECT_EQ(std::u16string(rest), c.mRest);
    }
    // Into 32-bit text a pair is one unit.
    std::vector<char32_t> units(3);
    char16_t rest[4] = {};
    EXPECT_EQ(Sscanf16(u"\U0001F600\U0001F600x", u"%2I32s%s", units.data(), rest), 2);
    EXPECT_EQ(std::u32string(units.data()), U"\U0001F600\U0001F600");
    EXPECT_EQ(std::u16string(rest), u"x");
}

TEST(Scanf, TextOfOtherWidths) {
    // 8-bit engine: UTF-8 decoded into 16-bit (pairs above U+FFFF) and 32-bit text.
    char16_t w[8];
    char32_t d[8];
    int n = 0;
    EXPECT_EQ(Sscanf("h\xC3\xA9\xF0\x9F\x98\x80 z", "%ls%n", w, &n), 1);
    EXPECT_EQ(std::u16string(w), u"h\u00E9\U0001F600");
    // Counts the bytes read from the input, 1 + 2 + 4 = 7, and not the four 16-bit units stored.
    EXPECT_EQ(n, 7);
    EXPECT_EQ(Sscanf("h\xC3\xA9\xF0\x9F\x98\x80", "%I32s", d), 1);
    EXPECT_EQ(std::u32string(d), U"h\u00E9\U0001F600");
    EXPECT_EQ(Sscanf("\xE2\x82\xAC", "%S", w), 1);
    EXPECT_EQ(std::u16string(w), u"\u20AC");
    EXPECT_EQ(Sscanf("\xC3\xA9", "%2lc", w), 1);  // %c copies units unconverted
    EXPECT_EQ(w[0], 0xC3);
    EXPECT_EQ(w[1], 0xA9);
    // Undecodable text for a wide destination fails the whole scan.
    const char* bad[] = {"\xC3", "\xC3(", "\x80", "\xC0\xAF", "\xF4\x90\x80\x80", "\xFF"};
    for (const char* input : bad) EXPECT_EQ(Sscanf(input, "%ls", w), -1) << int(static_cast<unsigned char>(*input));
    char narrow[16];
    EXPECT_EQ(Sscanf("\xC3(", "%s", narrow), 1);  // 8-bit text takes bytes as they are

    // 16-bit engine: its own text is 16-bit; UTF-8 for 8-bit text, pairs joined for 32-bit text.
    EXPECT_EQ(Sscanf16(u"\u00E9\U0001F600 x", u"%s", w), 1);
    EXPECT_EQ(std::u16string(w), u"\u00E9\U0001F600");
    EXPECT_EQ(Sscanf16(u"\u00E9\U0001F600\xD800!", u"%S", narrow), 1);
    EXPECT_EQ(std::string(narrow), "\xC3\xA9\xF0\x9F\x98\x80\xED\xA0\x80!");  // lone surrogate kept
    EXPECT_EQ(Sscanf16(u"\U0001F600", u"%I32s", d), 1);
    EXPECT_EQ(std::u32string(d), U"\U0001F600");
    EXPECT_EQ(Sscanf16(u"\u0100b", u"%hc", narrow), 1);  // an 8-bit destination keeps the low byte
    EXPECT_EQ(narrow[0], 0);
    // Units above 255 belong to a set exactly when 0 does.
    EXPECT_EQ(Sscanf16(u"a\u4E2Db", u"%[a-z]", w), 1);
    EXPECT_EQ(std::u16string(w), u"a");
    EXPECT_EQ(Sscanf16(u"a\u4E2Db,c", u"%[^,]", w), 1);
    EXPECT_EQ(std::u16string(w), u"a\u4E2Db");
    int a = 0, b = 0;
    double x = 0;
    EXPECT_EQ(Sscanf16(u" -0x1A, 7 2.5e1", u"%i, %d %lf", &a, &b, &x), 3);
    EXPECT_EQ(a, -26);
    EXPECT_EQ(b, 7);
    EXPECT_EQ(x, 25.0);
    EXPECT_EQ(Sscanf16(u"\u0660", u"%d", &a), 0);  // digits are ASCII only
}

TEST(Scanf, FloatingPoint) {
    float f = 0;
    double x = 0;
    long double ld = 0;
    EXPECT_EQ(Sscanf("1.5e3", "%f", &f), 1);
    EXPECT_EQ(f, 1500.0f);
    EXPECT_EQ(Sscanf("0.3 .5 5. 7e-1", "%lf", &x), 1);
    EXPECT_EQ(x, 0.3);
    EXPECT_EQ(Sscanf(".5", "%lf", &x), 1);
    EXPECT_EQ(x, 0.5);
    EXPECT_EQ(Sscanf("3.14159265358979323846264338327950288", "%Lf", &ld), 1);
    EXPECT_EQ(ld, 3.14159265358979323846264338327950288L);

    struct {
        const char* input;
        double value;
        int consumed;
    } const cases[] = {
        {"INFINITY", INFINITY, 8}, {"-inf", -INFINITY, 4}, {"infx", INFINITY, 3}, {"1e400", INFINITY, 5},
        {"1e-400", 0.0, 6}, {"0.001e309", 1e306, 9}, {"2.5e-308", 2.5e-308, 8}, {"123456789e-310", 123456789e-310, 14},
        {"4.9e-324", 4.9e-324, 8}, {"1e", 1.0, 2}, {"1.5e+x", 1.5, 5}, {"0e99999999999", 0.0, 13}, {"-0.000", -0.0, 6},
        {"0x1p3", 0.0, 1}, {"1,5", 1.0, 1}, {"  7", 7.0, 3},
    };
    for (const auto& c : cases) {
        x = -99;
        int n = -1;
        EXPECT_EQ(Sscanf(c.input, "%lf%n", &x, &n), 1) << c.input;
        EXPECT_EQ(x, c.value) << c.input;
        // -0.0 and 0.0 compare equal, so the sign needs its own check.
        EXPECT_EQ(std::signbit(x), std::signbit(c.value)) << c.input;
        EXPECT_EQ(n, c.consumed) << c.input;
    }
    const char* nans[] = {"nan", "NaN(123)", "-nan(abc_", "nan()", "nan(0123456789abcdefghijklmnopqrstuvw)"};
    int n = 0;
    EXPECT_EQ(Sscanf(nans[0], "%lf", &x), 1);
    EXPECT_TRUE(std::isnan(x) && !std::signbit(x));
    EXPECT_EQ(Sscanf(nans[1], "%lf%n", &x, &n), 1);
    EXPECT_TRUE(std::isnan(x));
    EXPECT_EQ(n, 8);
    EXPECT_EQ(Sscanf(nans[2], "%lf", &x), 0);  // "(" must close within 32 letters and digits
    EXPECT_EQ(Sscanf(nans[3], "%lf", &x), 1);
    EXPECT_EQ(Sscanf("nan(0123456789abcdefghijklmnopqrstuv)", "%lf", &x), 1);  // 32 of them
    // This payload has 33 letters and digits, 0 to 9 and a to w, one more than is accepted.
    EXPECT_EQ(Sscanf(nans[4], "%lf", &x), 0);
    EXPECT_EQ(Sscanf("-nan(x)", "%f", &f), 1);
    EXPECT_TRUE(std::isnan(f) && std::signbit(f));
    // These either have no digit in the mantissa or break off inside "inf", "infinity" or "nan".
    // "infin" fails as a whole and does not fall back to "inf".
    const char* failing[] = {".", "-.", "+", "e5", "in", "infin", "infinit", "na", ""};
    for (const char* input : failing) EXPECT_EQ(Sscanf(input, "%lf", &x), 0) << input;
    // Widths count the sign and every letter.
    EXPECT_EQ(Sscanf("-12.5", "%3lf", &x), 1);
    EXPECT_EQ(x, -12.0);
    // The width ends the text after "inf", which is already a complete word, so it is accepted
    // where "infin" is refused.
    EXPECT_EQ(Sscanf("infinity", "%3lf%n", &x, &n), 1);
    EXPECT_EQ(n, 3);
}

TEST(ScanNumber, ScanDoubleReportsRange) {
    // A subnormal result counts as a range error: 2e-308 lies below the smallest normal double,
    // about 2.225e-308, and 3e-308 above it. An exact zero does not, however small its exponent.
    // 1.7976931348623158e308 still rounds down to the largest double.
    struct {
        const char* input;
        bool range;
    } const cases[] = {{"1e308", false}, {"1e309", true}, {"2e-308", true}, {"3e-308", false},
                       {"1e-400", true}, {"0e-400", false}, {"inf", false}, {"1.7976931348623158e308", false}};
    for (const auto& c : cases) {
        StringReader reader(c.input);
        const ScanDoubleResult r = ScanDouble(&StringReader::Read, &reader, 100);
        EXPECT_EQ(r.mRangeError, c.range) << c.input;
        EXPECT_EQ(r.mConsumed, static_cast<int32_t>(std::strlen(c.input))) << c.input;
    }
    // More digits than are kept still round exactly: just above the halfway point between 1 and
    // the next double.
    std::string text = "1.00000000000000011102230246251565404236316680908203125";
    // The arguments are the digits, their count and a power of ten: 54 digits times 10^-53 is
    // exactly 1 + 2^-53. That is a tie between two doubles and goes to the even one, 1.0.
    EXPECT_EQ(DigitsToDouble("100000000000000011102230246251565404236316680908203125", 54, -53), 1.0);
    // Counting the six leading zeros would make the number look like one of 9 + 306 = 315 digits,
    // beyond the range, though it is 123 * 10^306.
    EXPECT_EQ(DigitsToDouble("000000123", 9, 306), 1.23e308);  // leading zeros do not count
    EXPECT_EQ(DigitsToFloat("34028235", 8, 31), 3.4028235e38f);
    // The largest float is about 3.40282347e38 and values round up to infinity from about
    // 3.40282357e38, so these two neighbouring inputs fall on either side of that limit.
    EXPECT_EQ(DigitsToFloat("34028236", 8, 31), INFINITY);
    EXPECT_EQ(DigitsToLongDouble("1", 1, -4950), 1e-4950L);
    text.append(900, '0');
    // The 1 after 900 zeros is all that lifts the value above the tie. A scanner that dropped it
    // would return 1.0.
    text += '1';
    StringReader reader(text.c_str());
    EXPECT_EQ(ScanDouble(&StringReader::Read, &reader, INT32_MAX).mValue, std::nextafter(1.0, 2.0));
}

TEST(ScanNumber, ScanIntegerReportsOverflowAndGivesBackOneUnit) {
    StringReader reader(" -123456789012345678901x");
    ScanIntegerResult r = ScanInteger(&StringReader::Read, &reader, 10, 100);
    // One blank, the sign and 21 digits make 23; the "x" is not counted and remains the next unit.
    EXPECT_EQ(r.mConsumed, 23);
    EXPECT_TRUE(r.mNegative);
    EXPECT_TRUE(r.mOverflow);
    EXPECT_EQ(*reader.mpPosition, 'x');
    StringReader small("300");
    // The last argument is the limit for the overflow flag. The value is reported uncut, so the
    // caller sees 300 together with the flag.
    r = ScanInteger(&StringReader::Read, &small, 10, 100, 255);
    EXPECT_EQ(r.mValue, 300u);
    EXPECT_TRUE(r.mOverflow);
    StringReader none("+q");
    // Nothing counts as consumed, yet the reader stands at "q": only one unit can be given back,
    // so the sign is gone.
    EXPECT_EQ(ScanInteger(&StringReader::Read, &none, 10, 100).mConsumed, 0);
    EXPECT_EQ(*none.mpPosition, 'q');
    // Valid bases are 0 and 2 to 36; with others the scanner consumes nothing.
    for (int base : {-1, 1, 37}) {
        StringReader any("5");
        EXPECT_EQ(ScanInteger(&StringReader::Read, &any, base, 9).mConsumed, 0);
    }
    StringReader letters("zZ");
    EXPECT_EQ(ScanInteger(&StringReader::Read, &letters, 36, 9).mValue, 35u * 36 + 35);
}

// Any source other than the string reader takes the scanner's callback path: it must agree with the
// string path on every field and leave the source at the same unit, for every width.
TEST(ScanNumber, ScanIntegerThroughAnyCallbackMatchesTheStringReader) {
    // ":" and "/" are the ASCII neighbours of "9" and "0", so a digit test that is off by one
    // shows up. The last text is UINT64_MAX followed by 99: in base 10 it still fits at width 20
    // and wraps from width 21.
    static const char* const kTexts[] = {"  -12345x", "+0", "0x1fZ", "0xg", "0777 ", "18446744073709551615",
                                         "18446744073709551616", "99999999999999999999999", "-", " \t\n", "",
                                         "12 34", "0X", "09", "9999", "123:5678", "12/45678", "1234\xFA" "5678",
                                         "\xFF" "1234567", "-000000000000000000000042", "1844674407370955161599"};
    // Does the same as StringReader::Read but has another address, so the scanner cannot recognise
    // the string reader. The unary plus at the call turns the lambda into a plain function
    // pointer.
    const auto forward = [](int32_t operation, int32_t argument, void* context) {
        return StringReader::Read(operation, argument, context);
    };
    const auto expectSame = [](const ScanIntegerResult& a, const ScanIntegerResult& b) {
        EXPECT_EQ(a.mConsumed, b.mConsumed);
        EXPECT_EQ(a.mValue, b.mValue);
        EXPECT_EQ(a.mNegative, b.mNegative);
        EXPECT_EQ(a.mOverflow, b.mOverflow);
    };
    for (const char* text : kTexts) {
        for (int base : {0, 8, 10, 16}) {
            // Going through the widths cuts each text after the blanks, the sign, the prefix and
            // each digit in turn, where the paths are most likely to differ.
            for (int width = 1; width <= 26; ++width) {
                StringReader direct(text), forwarded(text);
                SpanSource<char> span(text);
                SpanSource<char16_t> span16(text);
                const ScanIntegerResult a = ScanInteger(&StringReader::Read, &direct, base, width, 1000000);
                SCOPED_TRACE(std::string(text) + " base " + std::to_string(base) + " width " + std::to_string(width));
                expectSame(a, ScanInteger(+forward, &forwarded, base, width, 1000000));
                expectSame(a, ScanInteger(&SpanSource<char>::Read, &span, base, width, 1000000));
                expectSame(a, ScanInteger(&SpanSource<char16_t>::Read, &span16, base, width, 1000000));
                EXPECT_EQ(direct.mpPosition, forwarded.mpPosition);
                EXPECT_EQ(direct.mEnded, forwarded.mEnded);
                for (const int offers : {span.mOffers, span16.mOffers}) EXPECT_EQ(offers, 1);
                // Each SpanSource holds its own copy of the text, so offsets are compared here,
                // while the two string readers share one buffer and can compare pointers.
                EXPECT_EQ(span.Position(), size_t(direct.mpPosition - text));
                EXPECT_EQ(span16.Position(), size_t(direct.mpPosition - text));
                EXPECT_FALSE(span.mEnded || span16.mEnded);
            }
        }
    }
}

// A source offering its units in place is scanned there and left where the unit-by-unit protocol
// leaves it: doubles of every form, and an engine mixing numbers with conversions read per unit.
TEST(ScanNumber, SourcesOfferingTheirUnitsInPlace) {
    static const char* const kTexts[] = {" -1.5e3x", "inf", "infinit", "nan(12)z", ".5", ".", "1e", "1e+",
                                         "123456789012345678901234567890", "0.000001E-3"};
    for (const char* text : kTexts) {
        for (int width = 1; width <= 32; ++width) {
            SCOPED_TRACE(std::string(text) + " width " + std::to_string(width));
            StringReader direct(text);
            SpanSource<char> span(text);
            const ScanDoubleResult a = ScanDouble(&StringReader::Read, &direct, width);
            const ScanDoubleResult b = ScanDouble(&SpanSource<char>::Read, &span, width);
            EXPECT_EQ(a.mConsumed, b.mConsumed);
            // Comparing the bytes also tells -0.0 from 0.0 and lets equal NaNs match, which ==
            // would not.
            EXPECT_EQ(std::memcmp(&a.mValue, &b.mValue, sizeof a.mValue), 0);
            EXPECT_EQ(span.Position(), size_t(direct.mpPosition - text));
        }
    }
    SpanSource<char> source("12x 0x1F,  -3.25 rest");
    int number = 0, hex = 0;
    char after = 0, comma = 0;
    double value = 0;
    char word[8] = {};
    // Captures the source by reference, so a second call goes on where the first one stopped.
    auto scan = [&](const char* format, ...) {
        va_list args;
        va_start(args, format);
        const int32_t n = VscanfCore(&SpanSource<char>::Read, &source, format, args);
        va_end(args);
        return n;
    };
    // The %c conversions take the "x" and the comma right after a number, so they fail if a number
    // scanned in place leaves the source one unit off. word has room for the seven units of %7s
    // and a terminator.
    EXPECT_EQ(scan("%d%c%i%c%lf%7s", &number, &after, &hex, &comma, &value, word), 6);
    EXPECT_EQ(number, 12);
    EXPECT_EQ(after, 'x');
    EXPECT_EQ(hex, 31);
    EXPECT_EQ(comma, ',');
    EXPECT_EQ(value, -3.25);
    EXPECT_STREQ(word, "rest");
    EXPECT_EQ(source.mSpan.mCount, 0u);
    EXPECT_EQ(scan("%d", &number), 0);  // at the end: nothing more
}

TEST(ScanNumber, StrtoI64Core) {
    // An unsigned result is returned in an int64_t, so UINT64_MAX appears as -1, both for the
    // exact value and for the saturated one; the range column tells them apart. An end of 0 means
    // no number was found, and then the skipped blanks are given back too, as in "  0xg".
    struct {
        const char* text;
        int base;
        bool isUnsigned;
        int64_t value;
        int end;
        bool range;
    } const cases[] = {
        {"18446744073709551616", 10, true, -1, 20, true},
        {"18446744073709551615", 10, true, -1, 20, false},
        {"-1", 10, true, -1, 2, false},
        {"0x", 16, true, 0, 0, false},
        {"  0xg", 0, true, 0, 0, false},
        {"0X1f", 0, false, 31, 4, false},
        {"017", 0, false, 15, 3, false},
        {"ff", 16, false, 255, 2, false},
        {"\xA0 -9223372036854775808", 10, false, INT64_MIN, 22, false},
        {"-9223372036854775809", 10, false, INT64_MIN, 20, true},
        {"9223372036854775808", 10, false, INT64_MAX, 19, true},
        {"99999999999999999999999", 10, false, INT64_MAX, 23, true},
        {"-99999999999999999999999", 10, false, INT64_MIN, 24, true},
        {"12", 1, false, 0, 0, false},
        {"12", 37, false, 0, 0, false},
        {"Zz", 36, false, 35 * 36 + 35, 2, false},
        {"  +", 10, false, 0, 0, false},
        {"102", 2, false, 2, 2, false},
    };
    for (const auto& c : cases) {
        // Cleared for each case, or the ERANGE of an earlier row would still be there.
        errno = 0;
        const char* end = nullptr;
        EXPECT_EQ(StrtoI64Core(c.text, &end, c.base, c.isUnsigned), c.value) << c.text;
        EXPECT_EQ(end - c.text, c.end) << c.text;
        EXPECT_EQ(errno == ERANGE, c.range) << c.text;
    }
    errno = 0;
    EXPECT_EQ(StrtoU64("18446744073709551616", nullptr, 10), UINT64_MAX);
    EXPECT_EQ(errno, ERANGE);
}

// Random formats (invalid and cut specifications included, text conversions bounded by a width) over
// random bytes, through both engines: nothing is written outside the destinations, nothing read past
// either terminator.
TEST(Scanf, RandomFormatsAndBytesStayInBounds) {
    // No piece is a bare "s", "S" or "[", so a text conversion always comes with its width of 20.
    // The largest one stores 21 units of 32 bits, 84 bytes, well inside a slot of 256.
    static const char* const kPieces[] = {
        "%", "%%", "%*", "%5", "%I", "%I1", "%I12", "%l", "%ll", "%hh", "%L", "%j", "%z", "%t", "%q",
        "d", "i", "x", "o", "b", "u", "p", "n", "f", "lf", "Lf", "e", "g", "%20s", "%20ls", "%20Ss",
        "%20I32s", "%3c", "%3lc", "%20[", "%20[^", "]", "-", "a-z", "^]", " ", "\t", ",", "x", "\xC3"};
    // A fixed seed and plain remainders, without a library distribution, give the same cases on
    // every run.
    std::mt19937 random(4242);
    // A format has up to six pieces and each adds at most one conversion, so six slots are enough.
    // The alignment suits a long double or 128-bit store.
    alignas(16) unsigned char slots[6][256];
    for (int round = 0; round < 4000; ++round) {
        std::string format;
        for (int n = 1 + static_cast<int>(random() % 6); n > 0; --n) format += kPieces[random() % std::size(kPieces)];
        std::string input;
        for (int n = static_cast<int>(random() % 24); n > 0; --n) {
            const uint32_t r = random();
            // A third of the bytes lie between 0x80 and 0xFF. The rest come from the literal,
            // whose index 27 is its terminator, so some inputs end early when passed as a C
            // string.
            input += static_cast<char>(r % 3 == 0 ? 0x80 + r % 128 : " 0123456789abcxX-+.eEinf,]\t"[r % 28]);
        }
        // Where char is signed, bytes from 0x80 widen to 0xFF80 and above, which gives the 16-bit
        // engine units outside the 8-bit range.
        const std::u16string input16(input.begin(), input.end());
        const std::u16string format16(format.begin(), format.end());
        const int32_t n = Sscanf(input.c_str(), format.c_str(), slots[0], slots[1], slots[2], slots[3], slots[4], slots[5]);
        EXPECT_TRUE(n >= -1 && n <= 6) << format;
        // Reuses the same slots, since only the bounds and the result are checked here and not the
        // contents.
        const int32_t n16 = Sscanf16(input16.c_str(), format16.c_str(), slots[0], slots[1], slots[2], slots[3],
                                     slots[4], slots[5]);
        EXPECT_TRUE(n16 >= -1 && n16 <= 6) << format;
    }
}

// A source that fails before anything is read: -1 without a conversion, the count after one.
TEST(Scanf, FailingSourceAndReaderProtocol) {
    // Logs the number of each operation it receives. It hands out "5" without end, so a number
    // conversion on it needs a width to finish.
    struct Source {
        std::string log;
        bool failed = false;
        static int32_t Read(int32_t operation, int32_t argument, void* context) {
            auto* self = static_cast<Source*>(context);
            self->log += std::to_string(operation);
            if (operation == kReadBegin) {
                EXPECT_EQ(argument, 1);
            }
            if (operation == kReadFailed) return self->failed;
            return operation == kReadNext ? '5' : 0;
        }
    } source;
    source.failed = true;
    int a = 0;
    auto scan = [&](const char* format, ...) {
        va_list args;
        va_start(args, format);
        const int32_t n = VscanfCore(&Source::Read, &source, format, args);
        va_end(args);
        return n;
    };
    EXPECT_EQ(scan("%d", &a), -1);
    // After the failure is reported no unit is requested, but the closing operation 1 still
    // arrives, just as it does after the successful scan below.
    EXPECT_EQ(source.log, "051");
    source.failed = false;
    source.log.clear();
    EXPECT_EQ(scan("%1d", &a), 1);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(source.log.front(), '0');
    EXPECT_EQ(source.log.back(), '1');
}

}  // namespace
