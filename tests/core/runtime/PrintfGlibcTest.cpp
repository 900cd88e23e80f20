// Differential test of the 8-bit engine against glibc's snprintf over a generated table of integer,
// character, string and %n conversions. Cases where the framework's dialect differs on purpose are
// left out where they are generated (see Printf.h); the dialect's own results are tested in
// PrintfTest.cpp.
#include "core/runtime/Printf.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int gFailures = 0;

std::string Show(const char* text, int length) {
    return ::testing::PrintToString(std::string(text, static_cast<size_t>(std::max(length, 0))));
}

// Compares the full text and return value, and the cut at a small capacity.
template <typename... Args>
void ExpectLikeGlibc(const std::string& format, Args... args) {
    if (gFailures > 20) return;
    for (size_t capacity : {size_t{200}, size_t{5}, size_t{1}}) {
        char ours[200];
        char theirs[200];
        std::memset(ours, 0x7F, sizeof ours);
        std::memset(theirs, 0x7F, sizeof theirs);
        const int a = QZ::StdC::Snprintf(ours, capacity, format.c_str(), args...);
        const int b = std::snprintf(theirs, capacity, format.c_str(), args...);
        const int compared = std::min(b + 1, static_cast<int>(capacity));
        if (a != b || std::memcmp(ours, theirs, static_cast<size_t>(compared)) != 0) {
            ++gFailures;
            ADD_FAILURE() << "format " << format << " capacity " << capacity << ": ours " << a << " "
                          << Show(ours, compared) << ", glibc " << b << " " << Show(theirs, compared);
            return;
        }
    }
}

// Calls ExpectLikeGlibc with the "*" arguments the format asks for in front of the value.
template <typename T>
void WithStars(const std::string& format, bool starWidth, bool starPrecision, int width, int precision, T value) {
    if (starWidth && starPrecision) {
        ExpectLikeGlibc(format, width, precision, value);
    } else if (starWidth) {
        ExpectLikeGlibc(format, width, value);
    } else if (starPrecision) {
        ExpectLikeGlibc(format, precision, value);
    } else {
        ExpectLikeGlibc(format, value);
    }
}

const char* const kFlags[] = {"", "-", "0", "+", " ", "#", "-0", "+0", "0#", " -#", "+ "};
const char* const kWidths[] = {"", "1", "7", "*"};
const char* const kPrecisions[] = {"", ".", ".0", ".3", ".12", ".*"};

template <typename Spec, typename Each>
void ForEachShape(const Spec& conversions, Each&& each) {
    int n = 0;
    for (const char* conversion : conversions)
        for (const char* flags : kFlags)
            for (const char* width : kWidths)
                for (const char* precision : kPrecisions) {
                    const std::string spec = std::string("%") + flags + width + precision;
                    // Star widths alternate between left and right; star precisions are never negative
                    // (the dialect reads a negative one as 0, C as absent).
                    const int starWidth = (n++ % 2) ? -9 : 9;
                    each(spec, conversion, std::string(flags), std::string(width) == "*", std::string(precision) == ".*", starWidth, 4);
                }
}

const int64_t kIntegerValues[] = {0,       1,          -1,         7,         42,        -42,
                                  127,     128,        255,        256,       -129,      32767,
                                  -32768,  65535,      65536,      INT_MAX,   INT_MIN,   UINT_MAX,
                                  1LL << 40, -(1LL << 40), INT64_MAX, INT64_MIN, 1234567890123LL};

template <typename T>
void IntegerTable(const char* modifier) {
    const char* conversions[] = {"d", "i", "u", "o", "x", "X", "b"};
    ForEachShape(conversions, [&](const std::string& spec, const char* conversion, const std::string& flags,
                                  bool sw, bool sp, int width, int precision) {
        const std::string format = "[" + spec + modifier + conversion + "]";
        const bool alternate = flags.find('#') != std::string::npos && conversion[0] != 'o';
        for (int64_t v : kIntegerValues) {
            const T value = static_cast<T>(v);
            // With "#" the value 0 keeps its digit (and x, X and b their prefix) at any precision;
            // C prints it bare, or nothing at precision 0. hh and h narrow in the printer, so their
            // arguments are judged after narrowing.
            if (alternate) {
                const bool narrowZero = (modifier == std::string("hh") && static_cast<uint8_t>(v) == 0) ||
                                        (modifier == std::string("h") && static_cast<uint16_t>(v) == 0);
                if (value == 0 || narrowZero) continue;
            }
            WithStars(format, sw, sp, width, precision, value);
        }
    });
}

TEST(PrintfGlibc, IntegersWithEveryModifierAsHostTypes) {
    IntegerTable<int>("");
    IntegerTable<int>("hh");
    IntegerTable<int>("h");
    IntegerTable<long>("l");
    IntegerTable<long long>("ll");
    IntegerTable<long long>("q");
    IntegerTable<intmax_t>("j");
    IntegerTable<size_t>("z");
    IntegerTable<ptrdiff_t>("t");
}

TEST(PrintfGlibc, CharactersAndStrings) {
    const char* chars[] = {"c"};
    ForEachShape(chars, [&](const std::string& spec, const char*, const std::string&, bool sw, bool sp,
                            int width, int precision) {
        for (int c : {int{'A'}, int{' '}, int{'%'}, 0, 0xC8})
            WithStars("<" + spec + "c>", sw, sp, width, precision, c);
    });
    const char* strings[] = {"s"};
    ForEachShape(strings, [&](const std::string& spec, const char*, const std::string&, bool sw, bool sp,
                              int width, int precision) {
        for (const char* s : {"", "a", "abcdef", "h\xC3\xA9llo w\xC3\xB6rld, long enough to be cut"})
            WithStars("<" + spec + "s>", sw, sp, width, precision, s);
        // C prints a null string only when the precision leaves room for all of "(null)".
        const bool shortPrecision = spec.find(".*") != std::string::npos || spec.find(".3") != std::string::npos ||
                                    spec.find(".0") != std::string::npos ||
                                    (spec.back() == '.');
        if (!shortPrecision) WithStars("<" + spec + "s>", sw, sp, width, precision, static_cast<const char*>(nullptr));
    });
}

template <typename T>
void CountTable(const char* modifier) {
    const std::string format = std::string("abc%5d%") + modifier + "n-%s%" + modifier + "n.";
    for (size_t capacity : {size_t{64}, size_t{4}, size_t{0}}) {
        T ours[2] = {T(-1), T(-1)};
        T theirs[2] = {T(-1), T(-1)};
        char a[64];
        char b[64];
        const int ra = QZ::StdC::Snprintf(capacity ? a : nullptr, capacity, format.c_str(), 42, &ours[0],
                                          "xyz", &ours[1]);
        const int rb = std::snprintf(capacity ? b : nullptr, capacity, format.c_str(), 42, &theirs[0], "xyz",
                                     &theirs[1]);
        EXPECT_EQ(ra, rb) << format;
        EXPECT_EQ(ours[0], theirs[0]) << format;
        EXPECT_EQ(ours[1], theirs[1]) << format;
        if (capacity) {
            EXPECT_STREQ(a, b) << format;
        }
    }
}

TEST(PrintfGlibc, CountsStoredThroughEveryModifier) {
    CountTable<int>("");
    CountTable<signed char>("hh");
    CountTable<short>("h");
    CountTable<long>("l");
    CountTable<long long>("ll");
    CountTable<intmax_t>("j");
    CountTable<size_t>("z");
    CountTable<ptrdiff_t>("t");
}

TEST(PrintfGlibc, MixedArgumentsStayInStep) {
    ExpectLikeGlibc("%d %ld %s %c %llx %hhu %zu %*.*d %%|%-8s|%08.3x|%+i", -5, 123456789012L, "str", 'q',
                    0xFEEDFACECAFEULL, 300, size_t{77}, 6, 4, 9, "left", 0xABCu, 17);
    ExpectLikeGlibc("%jd %td %hd %lu %#lo %.0u%.0x|", intmax_t{-9}, ptrdiff_t{-3}, 70000, ~0UL, 8UL, 0u, 0u);
}

}  // namespace
