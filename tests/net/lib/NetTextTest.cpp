/*
 * Checks NetText's formatting, comparison, copying and number conversion against fixed strings
 * and, where the conversions agree, against the C library. The formatting tests mostly go through
 * two wrappers that turn a format and its arguments into a std::string, one calling Printf and the
 * other snprintf, so a single equality compares both. Cases that depend on buffer size call the
 * functions directly on small arrays. Tests share no state, but within the copy test some steps
 * build on the text the previous step left.
 */
#include "net/lib/NetCode.h"
#include "net/lib/NetText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

using namespace NetText;

namespace {

// The returned length must equal strlen of the result, so a case also fails if Printf emits an
// embedded zero byte or has to cut the text to fit 2048 bytes.
template <typename... Args>
std::string Net(const char* format, Args... args) {
    char buffer[2048];
    const int32_t length = Printf(buffer, sizeof buffer, format, args...);
    EXPECT_EQ(length, int32_t(std::strlen(buffer))) << format;
    return buffer;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
template <typename... Args>
std::string Libc(const char* format, Args... args) {
    char buffer[2048];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}
#pragma GCC diagnostic pop

// Same output as glibc wherever the conversions mean the same.
#define EXPECT_AS_LIBC(...) EXPECT_EQ(Net(__VA_ARGS__), Libc(__VA_ARGS__))

}  // namespace

TEST(NetTextPrintf, StandardConversionsMatchTheCLibrary) {
    EXPECT_AS_LIBC("%d|%i|%u", 42, -7, 3000000000u);
    EXPECT_AS_LIBC("[%5d][%-5d][%05d][%+d][%+d]", -42, -42, -42, 5, -5);
    // A negative `*` width acts as the '-' flag plus its absolute value: -6 with 17 gives "17
    // ".
    EXPECT_AS_LIBC("[%*d][%-*d][%*d]", 6, 17, 6, 17, -6, 17);
    EXPECT_AS_LIBC("%x %X %o", 0xBEEFu, 0xBEEFu, 8u);
    EXPECT_AS_LIBC("%d %u %x", INT32_MIN, UINT32_MAX, UINT32_MAX);
    EXPECT_AS_LIBC("%lld %llu %llx %lld", INT64_MIN, UINT64_MAX, 0x123456789abcdefULL, -1LL);
    EXPECT_AS_LIBC("%ld %zu %jd %td", -5000000000L, size_t(1) << 40, intmax_t(-3), ptrdiff_t(9));
    EXPECT_AS_LIBC("[%s][%10s][%-10s][%c][%3c]", "abc", "right", "left", 'x', 'y');
    EXPECT_AS_LIBC("100%% sure %s", "ok");
    // None of these values is an exact tie at its precision; ties are where Printf and glibc part.
    EXPECT_AS_LIBC("%08.3f|%-9.2f|%+.1f|%.0f|%f", 3.14159, 2.5, 1.3, 7.0, -0.5);
}

TEST(NetTextPrintf, OwnConversionsAndSizes) {
    EXPECT_EQ(Net("%C", NetCode("open")), "open");
    // The code's bytes print from the highest down, and an unprintable one becomes '*': 00 41 42
    // 43 gives "*ABC".
    EXPECT_EQ(Net("%C", 0x00414243), "*ABC");
    EXPECT_EQ(Net("[%6C]", 0x7f410a42), "[  *A*B]");
    EXPECT_EQ(Net("%a", (192u << 24) | (168u << 16) | 1u), "192.168.0.1");
    EXPECT_EQ(Net("%p", static_cast<void*>(nullptr)), "(null)");
    EXPECT_EQ(Net("%p", reinterpret_cast<void*>(0x1f)), "$0000001f");
    // Eight hex digits is a minimum, padded with zeros; wider pointers keep all their digits.
    EXPECT_EQ(Net("%p", reinterpret_cast<void*>(0x123456789aULL)), "$123456789a");
    EXPECT_EQ(Net("%s", static_cast<const char*>(nullptr)), "(null)");
    EXPECT_EQ(Net("%.2s", "abcdef"), "abcdef");  // the precision does not cut strings
    EXPECT_EQ(Net("[%c]", 0), "[]");
    EXPECT_EQ(Net("%hhd %hd", 300, 70000), "300 70000");  // 'h' does not narrow
    EXPECT_EQ(Net("%I64d %qd %I32d", -5000000000LL, 6000000000LL, 7), "-5000000000 6000000000 7");
    EXPECT_EQ(Net("a%yb%"), "ab");  // unknown conversions and a final '%' print nothing
    EXPECT_EQ(Net("[%-05d]", 42), "[42   ]");  // '-' wins over '0'
    EXPECT_EQ(Net("%#x", 255u), "ff");  // no prefix
    int count = -1;
    EXPECT_EQ(Net("abc%n%d", &count, 5), "abc5");
    EXPECT_EQ(count, 3);
}

// 0.25 is stored exactly, so it is a true tie and goes up to 0.3, where glibc's round-half-even
// gives 0.2. 2.675 is stored slightly below its decimal form, so it gives 2.67. The "(BIG)" limit
// is 2^64: the largest double below it still prints in full.
TEST(NetTextPrintf, FixedPointRoundsHalfUpFromTheExactValue) {
    const struct {
        const char* format;
        double value;
        const char* text;
    } cases[] = {
        {"%.1f", 0.25, "0.3"},        {"%.0f", 2.5, "3"},      {"%.2f", 2.675, "2.67"},
        {"%.2f", 0.999, "1.00"},      {"%.1f", 9.96, "10.0"},  {"%f", -1.5, "-1.500000"},
        {"%e", 1234.5, "1234.500000"}, {"%G", 0.125, "0.125000"}, {"%f", 1e20, "(BIG)"},
        {"%f", 18446744073709551616.0, "(BIG)"}, {"%.0f", 18446744073709549568.0, "18446744073709549568"},
        {"%f", std::numeric_limits<double>::infinity(), "(BIG)"},
        {"%f", std::nan(""), "(BIG)"},  {"%7.2f", 1.0, "   1.00"},  {"%+08.2f", 1.5, "+0001.50"},
    };
    for (const auto& c : cases) EXPECT_EQ(Net(c.format, c.value), c.text) << c.format << " " << c.value;

    // Away from exact ties every digit agrees with glibc, which prints the exact binary value.
    const double values[] = {0.1, 1.0 / 3.0, 2.675, 1e-5, 123456.789, 4.9e-324, 0.7, 1e15 + 0.4};
    for (double v : values) {
        // 1100 digits goes past the last nonzero digit of 4.9e-324, which has 1074 decimals, and
        // still fits Net's buffer.
        for (int precision : {0, 1, 3, 7, 17, 30, 400, 1100}) {
            EXPECT_EQ(Net("%.*f", precision, v), Libc("%.*f", precision, v)) << v << " " << precision;
        }
    }
}

TEST(NetTextPrintf, OverflowCutsOrEmpties) {
    char buffer[8];
    // The result is the full length, 6 + 1 + 4 = 11, although only seven characters and the
    // terminator fit.
    EXPECT_EQ(Printf(buffer, sizeof buffer, "%s-%d", "abcdef", 1234), 11);
    EXPECT_STREQ(buffer, "abcdef-");
    // Filling the buffer first shows that the empty string comes from the next call, not from
    // leftovers.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(PrintfOrEmpty(buffer, sizeof buffer, "%s-%d", "abcdef", 1234), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(PrintfOrEmpty(buffer, sizeof buffer, "%d", 1234567), 7);  // exactly fits
    EXPECT_STREQ(buffer, "1234567");
    EXPECT_EQ(Printf(buffer, 0, "%d", 12345), 5);
    EXPECT_EQ(PrintfOrEmpty(buffer, 0, "%d", 1), 0);
    EXPECT_EQ(Printf(nullptr, 0, "%s", "measure me"), 10);
}

TEST(NetText, ComparesFoldOnlyAsciiLetters) {
    EXPECT_EQ(CompareNoCase("Content-Length", "content-length"), 0);
    EXPECT_LT(CompareNoCase("abc", "abd"), 0);
    EXPECT_GT(CompareNoCase("abc", "ab"), 0);
    // These two bytes differ only by 0x20, as 'A' and 'a' do, so folding by that bit alone would
    // make them equal. The same holds for '[' and '{' below.
    EXPECT_NE(CompareNoCase("\xC4", "\xE4"), 0);  // Latin-1 letters stay apart
    EXPECT_NE(CompareNoCase("[", "{"), 0);
    // Six characters cover "HOST: " with its space; the seventh brings in 'a' against 'b'.
    EXPECT_EQ(CompareNoCaseN("HOST: a", "host: b", 6), 0);
    EXPECT_NE(CompareNoCaseN("HOST: a", "host: b", 7), 0);
    EXPECT_EQ(CompareNoCaseN("a", "b", 0), 0);
    EXPECT_EQ(CompareNoCaseN("ab", "AB", 10), 0);

    const char* text = "Transfer-Encoding: Chunked";
    EXPECT_EQ(FindNoCase(text, "chunked"), text + 19);
    EXPECT_EQ(FindNoCase(text, "gzip"), nullptr);
    // Unlike strstr, an empty search string finds nothing.
    EXPECT_EQ(FindNoCase(text, ""), nullptr);
    EXPECT_EQ(FindNoCase(nullptr, "a"), nullptr);
}

TEST(NetText, BoundedCopiesAlwaysTerminate) {
    char buffer[6];
    // The size counts the terminator, so six bytes hold five characters; the result is the number
    // copied.
    EXPECT_EQ(CopyN(buffer, sizeof buffer, "abcdefgh", 100), 5);
    EXPECT_STREQ(buffer, "abcde");
    EXPECT_EQ(CopyN(buffer, sizeof buffer, "abcdefgh", 2), 2);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(CopyN(buffer, sizeof buffer, "xy", 100), 2);
    EXPECT_STREQ(buffer, "xy");
    // With size 0 not even a terminator is written, so "xy" survives for the Append below.
    EXPECT_EQ(CopyN(buffer, 0, "xy", 100), 0);
    EXPECT_STREQ(buffer, "xy");

    // Append takes the size of the whole buffer, not the room left, and returns the resulting
    // length: 2 + 3 = 5. Once full, it adds nothing and still returns 5.
    EXPECT_EQ(Append(buffer, "123", sizeof buffer), 5);
    EXPECT_STREQ(buffer, "xy123");
    EXPECT_EQ(Append(buffer, "more", sizeof buffer), 5);
    EXPECT_EQ(Append(buffer, "more", 0), 0);

    EXPECT_STREQ(CopyZ(buffer, "abcdefgh", sizeof buffer), "abcde");
    EXPECT_STREQ(CopyZ(buffer, "ab", sizeof buffer), "ab");
}

// The digits must be read through the returned pointer, which need not be the start of the buffer.
// Seven digits and the terminator fill all eight bytes, so only there does the test expect the two
// to be equal.
TEST(NetText, FormatUnsignedRightAligns) {
    char buffer[8];
    EXPECT_STREQ(FormatUnsigned(buffer, sizeof buffer, 0, 10, kLowerDigits), "0");
    EXPECT_STREQ(FormatUnsigned(buffer, sizeof buffer, 0xABC, 16, kUpperDigits), "ABC");
    EXPECT_EQ(FormatUnsigned(buffer, sizeof buffer, 255, 2, kLowerDigits), nullptr);  // 8 digits
    char* first = FormatUnsigned(buffer, sizeof buffer, 1234567, 10, kLowerDigits);
    EXPECT_EQ(first, buffer);
    EXPECT_STREQ(first, "1234567");
    // Base 17 is refused with null, even though the value 5 would need just one digit.
    EXPECT_EQ(FormatUnsigned(buffer, sizeof buffer, 5, 17, kLowerDigits), nullptr);
}
