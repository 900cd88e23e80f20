/*
 * Pins down the text and the return values of the printf engines for 8-bit and 16-bit characters.
 * Format and Format16 render one call into a string for whole comparison, and Format also checks
 * that a measuring pass and a writing pass return the same count. Other tests call the digit
 * generators, the bounded writers and the callback core directly, where the decimal position, the
 * cut and the write phases can be seen. A return value is the length the full text needs, even
 * when less was stored, and -1 means failure.
 */
#include "core/runtime/Printf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace QZ::StdC;

namespace {

// Measures, then formats into a buffer of the measured size.
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring call uses up args, so the copy for the second pass must be made before it.
    va_copy(again, args);
    const int32_t n = Vsnprintf(nullptr, 0, format, args);
    // The extra element is for the terminator. The fill of '#' makes a missing terminator show up
    // in the check of text.back().
    std::string text(n < 0 ? 0 : static_cast<size_t>(n) + 1, '#');
    const int32_t written = Vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    va_end(args);
    EXPECT_GE(n, 0) << format;
    EXPECT_EQ(written, n) << format;
    if (n < 0) return "<failed>";
    EXPECT_EQ(text.back(), 0) << format;
    text.pop_back();
    return text;
}

// The buffer is fixed and the count is the full length needed, so the result must stay below 4096
// units for the string to be built from stored text.
std::u16string Format16(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    char16_t buffer[4096];
    const int32_t n = Vsnprintf16(buffer, 4096, format, args);
    va_end(args);
    EXPECT_GE(n, 0);
    return n < 0 ? u"<failed>" : std::u16string(buffer, static_cast<size_t>(n));
}

TEST(Printf, DialectIntegersAndInvalidSpecifications) {
    EXPECT_EQ(Format("%5%|%-3%|%03%"), "    %|%  |00%");
    EXPECT_EQ(Format("%y|%"), "%y|%");
    EXPECT_EQ(Format("a%5"), "a%5");
    EXPECT_EQ(Format("%2000d|%d", 7), "%2000d|7");  // the invalid one takes no argument
    // 1025 is read as the width and is too large, so the specification is echoed without taking a
    // value; the next %d then gets 1.
    EXPECT_EQ(Format("%*d|%d", 1025, 1, 2), "%*d|1");  // "*" arguments are still taken
    // 1024 is the largest precision. The first specification is echoed, 7 characters and the bar,
    // and the second prints 1024 digits.
    EXPECT_EQ(Format("%.1025d|%.1024d", 3).size(), 8u + 1024u);
    EXPECT_EQ(Format("%I6d|%Ix|%I", 1), "%I6d|%Ix|%I");
    // With precision 0 the value 0 prints no digits at all, unless "#" is given as in the next
    // check.
    EXPECT_EQ(Format("[%.0d][%.0d][%.0d]", 0, 5, -5), "[][5][-5]");
    EXPECT_EQ(Format("%#x|%#X|%#b|%#.0x", 0, 255, 5, 0), "0x0|0XFF|0b101|0x0");
    EXPECT_EQ(Format("%#o|%#o|%05d|%+d|% d", 8, 0, -42, 0, 7), "010|0|-0042|+0| 7");
    EXPECT_EQ(Format("%p|%#p|%6p", reinterpret_cast<void*>(255), reinterpret_cast<void*>(255),
                     reinterpret_cast<void*>(0xabc)),
              "ff|0xff|   abc");
    // A negative star width means left alignment in its absolute width, with or without the "-"
    // flag.
    EXPECT_EQ(Format("%-*d|%*d|", -4, 1, -4, 2), "1   |2   |");
    EXPECT_EQ(Format("%.*d|%.*s|", -3, 0, -1, "abc"), "||");  // negative star precision is 0
}

TEST(Printf, SizedIntegersReadAndNarrowTheirArguments) {
    // Only the low 8 bits count: 200 - 256 = -56 and 300 - 256 = 44.
    EXPECT_EQ(Format("%I8d %I8u %I8x", 200, 300, -1), "-56 44 ff");
    EXPECT_EQ(Format("%I16d %I16u", 40000, -1), "-25536 65535");
    EXPECT_EQ(Format("%I32d %I32x", -7, -1), "-7 ffffffff");
    // The closing %d shows that the 64-bit arguments were read at their full size; a wrong size
    // would put it out of step.
    EXPECT_EQ(Format("%I64d %I64u %d", INT64_MIN, UINT64_MAX, 5), "-9223372036854775808 18446744073709551615 5");
    const __int128 min128 = static_cast<__int128>(static_cast<unsigned __int128>(1) << 127);
    const unsigned __int128 max128 = ~static_cast<unsigned __int128>(0);
    EXPECT_EQ(Format("%I128d|%I128u|%I128x|%I128d|%d", min128, max128, max128, static_cast<__int128>(-12), 9),
              "-170141183460469231731687303715884105728|340282366920938463463374607431768211455|"
              "ffffffffffffffffffffffffffffffff|-12|9");
    // 10 to the power 20 does not fit in 64 bits, and its long run of zeros would show digits lost
    // between parts of the number.
    EXPECT_EQ(Format("%I128u", static_cast<unsigned __int128>(10000000000000000000ull) * 10), "100000000000000000000");
    EXPECT_EQ(Format("%Lu|%Ld", 4294967295u, -1), "4294967295|-1");  // L reads an int
}

TEST(Printf, StringsOfEveryWidth) {
    // A null string is printed as the text "(null)", which precision and width treat like any
    // other.
    EXPECT_EQ(Format("%s|%.2s|%8.3s|", static_cast<const char*>(nullptr), static_cast<const char*>(nullptr),
                     static_cast<const char*>(nullptr)),
              "(null)|(n|     (nu|");
    EXPECT_EQ(Format("%S|%ls|%I16s", u"h\u00E9", u"\U0001F600", u"x"), "h\xC3\xA9|\xF0\x9F\x98\x80|x");
    EXPECT_EQ(Format("%I32s|%hS|%hhs", U"\u20AC\U0010FFFF", "a", "b"), "\xE2\x82\xAC\xF4\x8F\xBF\xBF|a|b");
    // The accented letter takes two bytes, so width 6 adds four spaces. Precision counts source
    // units: 1 keeps the first half of the surrogate pair, 0xD83D, which is written as three
    // bytes.
    EXPECT_EQ(Format("[%6S][%-6S][%.1S]", u"\u00E9", u"\u00E9", u"\U0001F600"),
              "[    \xC3\xA9][\xC3\xA9    ][\xED\xA0\xBD]");  // width counts bytes; a cut pair is a lone unit
    EXPECT_EQ(Format("%lls|%zs|%I64S", "x", "y", u"z"), "%lls|%zs|%I64S");

    // Converted text longer than any conversion buffer is written whole.
    const std::u16string longText(3000, u'\u00E9');
    // 3000 letters of two bytes each and the two brackets make 6002 bytes.
    const std::string printed = Format("<%S>", longText.c_str());
    ASSERT_EQ(printed.size(), 6002u);
    EXPECT_EQ(printed.substr(0, 3), "<\xC3\xA9");
    EXPECT_EQ(printed.substr(5997), "\xC3\xA9\xC3\xA9>");
}

TEST(Printf, CharactersAndUnusableSizes) {
    // The 8-bit engine keeps the low byte of a wider character, so 0x1E9 becomes 0xE9 and 0x141
    // becomes 0x41. The "0" flag pads %c with spaces, though it pads %% with zeros.
    EXPECT_EQ(Format("%c%C%lc%I32c|%-3c|%03c", 'a', 'b', 0x1E9, 0x141, 'x', 'y'), "ab\xE9\x41|x  |  y");
    char buffer[16] = "untouched";
    // A size that %c cannot use stops the 8-bit engine with -1, while the 16-bit engine below
    // echoes the specification and goes on.
    EXPECT_EQ(Snprintf(buffer, sizeof buffer, "ab%llc", 'x'), -1);
    EXPECT_STREQ(buffer, "ab");  // what was written, terminated
    EXPECT_EQ(Snprintf(buffer, sizeof buffer, "%jC", 'x'), -1);

    // In the 16-bit engine %c and %C narrow to 8 bits, while the sized forms keep 16, so 0x101E9
    // loses its top bit and prints as 0x1E9.
    EXPECT_EQ(Format16(u"%c|%lc|%I16c|%I32c|%C", 0x1E9, 0x1E9, 0x1E9, 0x101E9, 0x1E9),
              u"\u00E9|\u01E9|\u01E9|\u01E9|\u00E9");
    EXPECT_EQ(Format16(u"%llc|%jC|%d", 3), u"%llc|%jC|3");  // echoed; no argument taken
}

TEST(Printf, Engine16ConvertsOtherWidthsAndEchoesInvalidUtf8) {
    // %s reads the engine's own width and %S the other one, here 8-bit text.
    EXPECT_EQ(Format16(u"%s|%S|%ls|%hs", u"own", "h\xC3\xA9", u"l", "h"), u"own|h\u00E9|l|h");
    const char32_t wide[] = {0x1F600, 0x110000, 0};
    // 0x110000 is just past the last Unicode code point and is replaced by U+FFFD.
    EXPECT_EQ(Format16(u"%I32s|%5S|", wide, "ab"), u"\U0001F600\uFFFD|   ab|");
    // C0 80 is an overlong form, which UTF-8 forbids. The whole specification is echoed, so the
    // valid "a" before it is not printed either.
    EXPECT_EQ(Format16(u"[%S][%.1S]", "a\xC0\x80", "\xC3\xA9"), u"[%S][%.1S]");  // invalid, or cut mid-character
    EXPECT_EQ(Format16(u"%S|%s", static_cast<const char*>(nullptr), static_cast<const char16_t*>(nullptr)),
              u"(null)|(null)");
    int16_t count = -1;
    EXPECT_EQ(Format16(u"%05d|%-4x|%+.1f|%%|%hn", -42, 255, 1.25, &count), u"-0042|ff  |+1.3|%|");
    // The pieces before %n are 6, 5, 5 and 2 units long, bars included.
    EXPECT_EQ(count, 18);
}

TEST(Printf, FloatsFollowTheFrameworksDigitGenerators) {
    // 0.125 has 5 as its next digit and goes up to 0.13, while the double nearest 2.675 lies
    // slightly below it, has 4 there and gives 2.67. A negative value that rounds to zero loses
    // its minus, and a plus flag adds nothing to infinity.
    struct Case {
        const char* format;
        double value;
        const char* expected;
    } cases[] = {
        {"%.2f", 0.125, "0.13"},  // rounding looks only at the next generated digit
        {"%.2f", 2.675, "2.67"},
        {"%.0f", 0.6, "1"},
        {"%.0f", 2.5, "3"},
        {"%.1f", 99.96, "100.0"},
        {"%.2f", -0.001, "0.00"},
        {"%+.2f", -0.001, "+0.00"},
        {"%.1e", 999.9, "1.00e+03"},  // the carry adds a digit
        {"%e", 0.0, "0.000000e+00"},
        {"%E", 1e-10, "1.000000E-10"},
        {"%g", 1234567.0, "1.234567e+06"},
        {"%g", 0.0001234, "0.000123"},
        {"%f", INFINITY, "inf"},
        {"%F", NAN, "NAN"},
        {"%05f", INFINITY, "00inf"},
        {"%+f", -INFINITY, "-inf"},
        {"%+f", INFINITY, "inf"},
        {"%06F", -INFINITY, "-00INF"},
        {"%f", 3.14159, "3.141590"},
        {"%f", -0.0, "0.000000"},
        {"%10.3f|", -1.5, "    -1.500|"},
        {"%-10.1f|", 2.25, "2.3       |"},
        {"%010.2f", -3.25, "-000003.25"},
        {"% .1f", 7.0, " 7.0"},
        {"%#.0f", 3.0, "3."},
        {"%.0f", 123456789.0, "123456789"},
        {"%.3f", 1e15 + 0.25, "1000000000000000.250"},
        {"%#.0e", 3.0, "3.e+00"},
        {"%.2e", -12345.678, "-1.23e+04"},
        {"%e", 5e-324, "4.940656e-324"},
        {"%g", 100000.0, "100000"},
        {"%g", 1e-5, "1e-05"},
        {"%G", 1e-5, "1E-05"},
        {"%g", 0.0, "0"},
        {"%#g", 1.5, "1.500000"},
        {"%.0g", 2.0, "2"},
        {"%a", 1e10, "1E+10"},
        {"%A", 0.5, "0.5"},
        {"%Lf", 0.0, "0.000000"},  // replaced below by a long double argument
    };
    for (const auto& k : cases) {
        // The table holds doubles, but %Lf reads a long double from the argument list, so this row
        // needs a call of its own. The %d after it checks that the arguments stay in step.
        if (std::strcmp(k.format, "%Lf") == 0) {
            EXPECT_EQ(Format("%Lf|%d", 2.5L, 4), "2.500000|4");
            continue;
        }
        EXPECT_EQ(Format(k.format, k.value), k.expected) << k.format << " " << k.value;
    }

    // a and A without decimals print as G does with one significant digit and the letter "E", in
    // both engines; "*" with a negative precision means 0 too. Zero prints without a sign.
    const struct {
        const char* format;
        double value;
        const char* expected;
    } noDecimals[] = {
        {"%.0a", 8192.0, "8E+03"},  {"%.0A", 1.5, "2E+00"},     {"%.0a", 0.75, "1"},
        {"%.0a", 0.0, "0"},         {"%.0A", -1e10, "-1E+10"},  {"%#+.0a", 1.0, "+1.E+00"},
        {"% .0A", 3e-7, " 3E-07"}, {"%.0a", -0.0, "0"},
    };
    for (const auto& k : noDecimals) {
        EXPECT_EQ(Format(k.format, k.value), k.expected) << k.format << " " << k.value;
        // Formats and expected texts are plain ASCII, so widening each char gives valid UTF-16 and
        // one table serves both engines.
        const std::u16string wideFormat(k.format, k.format + std::strlen(k.format));
        EXPECT_EQ(Format16(wideFormat.c_str(), k.value),
                  std::u16string(k.expected, k.expected + std::strlen(k.expected)))
            << k.format << " " << k.value;
    }
    EXPECT_EQ(Format("%.*a|%.0a", -1, 8192.0, 0.0), "8E+03|0");
    EXPECT_EQ(Format16(u"%.*A", -5, 8192.0), u"8E+03");

    // The 16-bit engine's %g takes the precision as the count of significant digits.
    EXPECT_EQ(Format16(u"%g|%g|%g|%G", 1234567.0, 0.0001234, 123.456, 1e20), u"1.23457e+06|0.000123|123.456|1E+20");

    // Every magnitude fits: 309 integer digits, and the largest precision.
    EXPECT_EQ(Format("%.0f", 1e308).size(), 309u);
    // Sign, integer digits, point and decimals.
    EXPECT_EQ(Format("%.1024f", -1e308).size(), 1u + 309u + 1u + 1024u);
    // One digit, the point, 1024 decimals and the five characters of "e-300".
    EXPECT_EQ(Format("%.1024e", 1e-300).size(), 1u + 1u + 1024u + 5u);
}

TEST(Printf, DigitGenerators) {
    char buffer[kCvtBufferSize];
    int position = 0;
    int sign = 0;
    // The generators return bare digits and report the place of the decimal point apart: "13" with
    // position 0 reads as 0.13, and "1000" with position 3 below as 100.0.
    EXPECT_STREQ(FcvtBuf(-0.125, 2, &position, &sign, buffer), "13");
    EXPECT_EQ(position, 0);
    EXPECT_EQ(sign, 1);
    EXPECT_STREQ(FcvtBuf(99.96, 1, &position, &sign, buffer), "1000");
    EXPECT_EQ(position, 3);
    // The value rounds to zero, so the sign is cleared as well; this is why "%.2f" prints it
    // without a minus.
    EXPECT_STREQ(FcvtBuf(-0.001, 2, &position, &sign, buffer), "00");
    EXPECT_EQ(sign, 0);
    EXPECT_STREQ(FcvtBuf(0.5, 20, &position, &sign, buffer), "50000000000000000000");
    // Two digits of 999.9 are 99, and rounding up carries into a third: "100" with position 4
    // reads as 0.100 * 10^4 = 1000.
    EXPECT_STREQ(EcvtBuf(999.9, 2, &position, &sign, buffer), "100");
    EXPECT_EQ(position, 4);
    EXPECT_STREQ(EcvtBuf(0.0001234, 3, &position, &sign, buffer), "123");
    // A negative position counts zeros after the point: 0.123 * 10^-3 = 0.000123.
    EXPECT_EQ(position, -3);
    EXPECT_STREQ(EcvtBuf(0.0, 3, &position, &sign, buffer), "000");
    EXPECT_EQ(position, 0);
    EXPECT_STREQ(EcvtBuf(-INFINITY, 3, &position, &sign, buffer), "inf");
    EXPECT_EQ(sign, 1);
    EXPECT_STREQ(FcvtBuf(NAN, 3, &position, &sign, buffer), "nan");
}

TEST(Printf, BoundedBufferCutsWholeCharactersAndAlwaysTerminates) {
    char b[16];
    std::memset(b, '#', sizeof b);
    // Capacity includes the terminator, so 8 bytes hold seven characters, and the result is still
    // the full length of 10.
    EXPECT_EQ(Snprintf(b, 8, "%s", "abcdefghij"), 10);
    EXPECT_STREQ(b, "abcdefg");

    // Four two-byte characters into 5 bytes: two whole characters, terminator at 4.
    std::memset(b, '#', sizeof b);
    EXPECT_EQ(Snprintf(b, 5, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9%s", ""), 8);
    // Six bytes are compared to take in the terminator at 4 and the byte at 5, which lies beyond
    // the capacity and must keep its fill.
    EXPECT_EQ(std::string(b, 6), std::string("\xC3\xA9\xC3\xA9\0#", 6));

    // "ab" and a three-byte character need 6 bytes with the terminator, so capacity 5 drops the
    // character. In the row with capacity 7 the four-byte character and a terminator would fit,
    // yet it is dropped because the text is cut there.
    struct Case {
        const char* text;
        size_t capacity;
        const char* kept;
    } cases[] = {
        {"ab\xE2\x82\xAC", 5, "ab"},           // a three-byte character that does not fit whole
        {"ab\xE2\x82\xAC", 6, "ab\xE2\x82\xAC"},
        {"ab\xE2\x82\xAC" "cd", 6, "ab\xE2\x82\xAC"},
        {"ab\xF0\x9F\x98\x80", 16, "ab\xF0\x9F\x98\x80"},  // fits: copied whole
        {"ab\xF0\x9F\x98\x80" "c", 7, "ab"},   // a four-byte character is never copied at a cut
        {"abc\xC3\xA9", 5, "abc"},             // the last byte is the terminator's, never half a character
        {"abc", 1, ""},
    };
    for (const auto& k : cases) {
        std::memset(b, '#', sizeof b);
        EXPECT_EQ(Snprintf(b, k.capacity, "%s", k.text), static_cast<int32_t>(std::strlen(k.text)));
        EXPECT_STREQ(b, k.kept) << k.text << " into " << k.capacity;
    }
    // Once a piece is cut nothing after it is copied, even a piece that would fit.
    std::memset(b, '#', sizeof b);
    EXPECT_EQ(Snprintf(b, 6, "ab%sc", "\xE2\x82\xAC\xE2\x82\xAC"), 9);
    EXPECT_STREQ(b, "ab\xE2\x82\xAC");

    b[0] = '#';
    // Capacity 0 stores nothing, not even a terminator, and still returns the length needed.
    EXPECT_EQ(Snprintf(b, 0, "%d", 12345), 5);
    EXPECT_EQ(b[0], '#');
    EXPECT_EQ(Snprintf(nullptr, 0, "%s-%d", "abc", 42), 6);
    EXPECT_EQ(Sprintf(b, "%s=%d", "k", 9), 3);
    EXPECT_STREQ(b, "k=9");

    char16_t w[8];
    auto format16 = [&](size_t capacity, const char16_t* format, ...) {
        va_list args;
        va_start(args, format);
        const int32_t n = FormatStringV16(w, capacity, format, args);
        va_end(args);
        return n;
    };
    // The letter, two surrogates and the terminator need four units, so capacity 3 keeps only the
    // letter.
    EXPECT_EQ(format16(3, u"a%ls", u"\U0001F600"), 3);
    EXPECT_EQ(std::u16string(w), u"a");  // a surrogate pair is never split
    EXPECT_EQ(format16(4, u"a%ls", u"\U0001F600"), 3);
    EXPECT_EQ(std::u16string(w), u"a\U0001F600");
    EXPECT_EQ(format16(3, u"%s", u"abcdef"), 6);
    EXPECT_EQ(std::u16string(w), u"ab");
}

// Serves as the callback's context and logs what the engine sends. Write is static because the
// engine takes a plain function, and it finds its object again through the context pointer.
struct Recorder {
    std::vector<int> phases;
    std::vector<std::string> pieces;
    // The default of -1 matches no index, so no write fails.
    int failAt = -1;  // piece index whose write fails

    static int32_t Write(const char* data, size_t length, void* context, int32_t phase) {
        auto* self = static_cast<Recorder*>(context);
        self->phases.push_back(phase);
        if (phase != kWriteData) {
            EXPECT_EQ(data, nullptr);
            EXPECT_EQ(length, 0u);
            return 0;
        }
        self->pieces.emplace_back(data, length);
        // The piece is stored before the failure is reported, so a failed write still counts in
        // pieces.
        return static_cast<int>(self->pieces.size()) - 1 == self->failAt ? -1 : static_cast<int32_t>(length);
    }
};

int32_t Core(Recorder& recorder, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t n = VprintfCore(Recorder::Write, &recorder, format, args);
    va_end(args);
    return n;
}

TEST(Printf, CallbackPhasesAndFailure) {
    Recorder all;
    int count = -1;
    EXPECT_EQ(Core(all, "lit %-3d|%n%s", 5, &count, "end"), 11);
    EXPECT_EQ(all.phases.front(), kWriteBegin);
    EXPECT_EQ(all.phases.back(), kWriteEnd);
    std::string joined;
    for (const auto& p : all.pieces) joined += p;
    EXPECT_EQ(joined, "lit 5  |end");
    EXPECT_EQ(all.pieces.front(), "lit ");  // a literal run is one piece
    // %n stores the length so far, "lit " and "5  " and the bar, and prints nothing itself.
    EXPECT_EQ(count, 8);

    Recorder failing;
    failing.failAt = 1;
    EXPECT_EQ(Core(failing, "a%db%s", 7, "never"), -1);
    // "a" is accepted and "7" fails, so neither "b" nor the string is sent. The end phase still
    // follows, so a callback can rely on it after a failure.
    EXPECT_EQ(failing.pieces.size(), 2u);
    EXPECT_EQ(failing.phases.back(), kWriteEnd);

    // The engine counts what a callback could not store; only -1 stops it.
    Recorder ignoring;
    EXPECT_EQ(Core(ignoring, "%s%s", "abc", "de"), 5);
}

TEST(Printf, PrintfWritesToStandardOutput) {
    ::testing::internal::CaptureStdout();
    const int32_t n = Printf("%s %d\n", "to stdout", 42);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "to stdout 42\n");
    // The newline counts too: 9 + 1 + 2 + 1 = 13.
    EXPECT_EQ(n, 13);
}

}  // namespace
