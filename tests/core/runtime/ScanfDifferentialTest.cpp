// The scanners against glibc's sscanf, strtoull, strtoll and strtod on generated text. Every case
// where the two disagree must be one of the intended differences below; IntendedDifferences shows
// each one on a concrete input.
#include "core/runtime/Scanf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace QZ::StdC;

namespace {

constexpr size_t kSlot = 64;
constexpr int kSlots = 5;

// Destinations for both sides, filled with the same pattern so that every byte written shows.
struct Slots {
    alignas(16) unsigned char bytes[kSlots][kSlot];
    Slots() { std::memset(bytes, 0xA5, sizeof bytes); }
    bool operator==(const Slots& other) const { return std::memcmp(bytes, other.bytes, sizeof bytes) == 0; }
};

struct Outcome {
    int result;
    Slots slots;
};

// An x87 long double has 10 bytes of value and 6 of padding, which a store may or may not write
// (it depends on the compiler's code): they are put back to the pattern before comparing. The
// formats here hold at most one conversion before their "%n", so its value is in the first slot.
void ForgetLongDoublePadding(Outcome& o, const std::string& format) {
    if (format.find("%L") != std::string::npos) std::memset(o.slots.bytes[0] + 10, 0xA5, kSlot - 10);
}

// A source the scanners know only by its callback, which takes them off their string shortcuts.
int32_t ForwardingRead(int32_t operation, int32_t argument, void* context) {
    return StringReader::Read(operation, argument, context);
}

int32_t ScanThroughCallback(const char* text, const char* format, ...) {
    StringReader reader(text);
    va_list args;
    va_start(args, format);
    const int32_t n = VscanfCore(&ForwardingRead, &reader, format, args);
    va_end(args);
    return n;
}

Outcome Ours(const std::string& input, const std::string& format) {
    Outcome o, viaCallback;
    auto& b = o.slots.bytes;
    o.result = Sscanf(input.c_str(), format.c_str(), b[0], b[1], b[2], b[3], b[4]);
    auto& c = viaCallback.slots.bytes;
    viaCallback.result = ScanThroughCallback(input.c_str(), format.c_str(), c[0], c[1], c[2], c[3], c[4]);
    ForgetLongDoublePadding(o, format);
    ForgetLongDoublePadding(viaCallback, format);
    EXPECT_TRUE(o.result == viaCallback.result && o.slots == viaCallback.slots) << "through a callback: " << format;
    return o;
}

Outcome Glibc(const std::string& input, const std::string& format) {
    Outcome o;
    auto& b = o.slots.bytes;
    o.result = std::sscanf(input.c_str(), format.c_str(), b[0], b[1], b[2], b[3], b[4]);
    ForgetLongDoublePadding(o, format);
    return o;
}

// The same scan through the 16-bit engine, with its text conversions asking for 8-bit text so the
// destinations compare byte for byte.
Outcome Ours16(const std::string& input, const std::string& format) {
    std::u16string in(input.begin(), input.end());
    std::u16string f;
    for (size_t i = 0; i < format.size(); ++i) {
        f += static_cast<char16_t>(format[i]);
        if (format[i] != '%') continue;
        size_t j = i + 1;
        while (j < format.size() && (std::isdigit(static_cast<unsigned char>(format[j])) || format[j] == '*')) ++j;
        if (j < format.size() && (format[j] == 's' || format[j] == 'c' || format[j] == '[')) {
            f.append(format.begin() + static_cast<long>(i) + 1, format.begin() + static_cast<long>(j));
            f += u'h';
            i = j - 1;
        }
    }
    Outcome o;
    auto& b = o.slots.bytes;
    auto call = [&](const char16_t* text, const char16_t* fmt, ...) {
        va_list args;
        va_start(args, fmt);
        const int32_t n = Vsscanf16(text, fmt, args);
        va_end(args);
        return n;
    };
    o.result = call(in.c_str(), f.c_str(), b[0], b[1], b[2], b[3], b[4]);
    return o;
}

// ---- generated text -----------------------------------------------------------------------------

class Generator {
public:
    explicit Generator(uint32_t seed) : mRandom(seed) {}

    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(mRandom); }
    template <typename T, size_t N>
    const T& Pick(const T (&items)[N]) { return items[Below(static_cast<int>(N))]; }

    std::string Digits(int count, const char* alphabet = "0123456789") {
        std::string s;
        const int n = static_cast<int>(std::strlen(alphabet));
        for (int i = 0; i < count; ++i) s += alphabet[Below(n)];
        return s;
    }

    // One token that a number or text conversion may meet.
    std::string Token() {
        static const char* const kSpace[] = {"", "", " ", "\t", "  \n"};
        static const char* const kSign[] = {"", "", "", "+", "-"};
        static const char* const kWords[] = {"inf", "INFINITY", "infin", "nan", "NaN(12ab)", "nan(", "in", "x",
                                             "abc", "]", "-", ",", "%", "0x", "0X", "0x1.8p3", "1e", "1e+", ".",
                                             ".5", "5.", "e5", "a-f", "Zz9", "nan(_)", "-nan"};
        std::string s = Pick(kSpace);
        s += Pick(kSign);
        switch (Below(8)) {
        case 0: s += Digits(1 + Below(25)); break;
        case 1: s += Pick({"0x", "0X"}) + Digits(1 + Below(18), "0123456789abcdefABCDEF"); break;
        case 2: s += "0" + Digits(Below(24), "01234567"); break;
        case 3: s += Digits(Below(6)) + "." + Digits(Below(20)); break;
        case 4: s += Digits(1 + Below(18)) + Pick({"e", "E"}) + Pick(kSign) + std::to_string(Below(360)); break;
        case 5: s += Pick(kWords); break;
        case 6: s += Digits(1 + Below(8), "abcdefxyz-]^,"); break;
        default: s += Digits(1 + Below(6)); break;
        }
        return s;
    }

    std::string Input() {
        std::string s;
        for (int n = 1 + Below(3); n > 0; --n) s += Token() + Pick({" ", ",", "", "\t"});
        return s;
    }

    template <typename T>
    T Pick(std::initializer_list<T> items) { return items.begin()[Below(static_cast<int>(items.size()))]; }

private:
    std::mt19937 mRandom;
};

// ---- the intended differences -------------------------------------------------------------------

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The text a single conversion starts at: past white space and a sign. `taken` counts the sign.
const char* AfterSign(const char* p, int* taken) {
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    *taken = 0;
    if (*p == '+' || *p == '-') ++p, *taken = 1;
    return p;
}

struct Single {
    std::string conversion;  // e.g. "%3x"
    char letter;
    int width;  // 0 when absent
};

// Why glibc and this scanner may read one conversion differently, or null.
const char* Explain(const Single& s, const std::string& input, const Outcome& ours, const Outcome& glibc) {
    const char* text = input.c_str();
    if (glibc.result == -1 && ours.result == 0)
        return "glibc gives EOF when the input ends before the first conversion; the engines give 0";
    int sign = 0;
    const char* p = AfterSign(text, &sign);
    const int width = s.width ? s.width : INT32_MAX;
    const bool hexPrefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    if (std::strchr("xXip", s.letter) && hexPrefix && (!IsHex(p[2]) || width <= sign + 2))
        return "\"0x\" without a hexadecimal digit after it fails; glibc reads 0";
    if (std::strchr("diuoxXp", s.letter)) {
        // glibc converts through strtol or strtoul, which saturate; the engines wrap at 64 bits.
        unsigned base = s.letter == 'o' ? 8 : std::strchr("xXp", s.letter) ? 16 : 10;
        const char* q = p;
        int left = width - sign;
        if (s.letter == 'i') base = hexPrefix ? 16 : *p == '0' ? 8 : 10;
        if (base == 16 && hexPrefix) q += 2, left -= 2;
        unsigned __int128 m = 0;
        for (; left > 0 && *q; ++q, --left) {
            const unsigned d = std::isdigit(static_cast<unsigned char>(*q)) ? unsigned(*q - '0')
                               : std::isalpha(static_cast<unsigned char>(*q)) ? unsigned(std::tolower(*q) - 'a' + 10)
                                                                               : 99;
            if (d >= base) break;
            m = std::min<unsigned __int128>(m * base + d, static_cast<unsigned __int128>(1) << 100);
        }
        const bool isSigned = s.letter == 'd' || s.letter == 'i';
        const bool negative = sign && p[-1] == '-';
        const unsigned __int128 limit = isSigned ? (static_cast<unsigned __int128>(1) << 63) - (negative ? 0 : 1)
                                                 : UINT64_MAX;
        if (m > limit) return "integer overflow wraps at 64 bits; glibc saturates";
    }
    if (std::strchr("aAeEfFgG", s.letter)) {
        if (hexPrefix) return "no hexadecimal floating point: \"0x1p3\" reads as 0";
        const char* n = p;
        if ((n[0] | 0x20) == 'n' && (n[1] | 0x20) == 'a' && (n[2] | 0x20) == 'n' && n[3] == '(')
            return "\"nan(...)\" is read whole (or refused when it does not close); glibc stops before \"(\"";
    }
    (void)ours;
    return nullptr;
}

std::string Show(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else out += c;
    }
    return "\"" + out + "\"";
}

TEST(ScanfDifferential, SingleConversionsAgainstGlibc) {
    static const char* const kConversions[] = {
        "%d", "%i", "%u", "%x", "%X", "%o", "%3d", "%2i", "%5x", "%1i", "%4u", "%hhd", "%hd", "%ld", "%lld",
        "%lu", "%llx", "%jd", "%zu", "%td", "%hhu", "%hu", "%*d", "%p", "%f", "%lf", "%Lf", "%e", "%g",
        "%le", "%4lf", "%8f", "%lg", "%2f", "%s", "%3s", "%c", "%4c", "%[a-f]", "%[^,]", "%5[0-9a-z]",
        "%[]a]", "%[a-]", "%[^ \t]", "%*s", "%*[^,]"};
    Generator g(20261212);
    int compared = 0;
    std::map<std::string, int> explained;
    for (int round = 0; round < 600; ++round) {
        const std::string input = g.Input();
        for (const char* conversion : kConversions) {
            Single s{conversion, conversion[std::strlen(conversion) - 1], std::atoi(conversion + 1)};
            for (const char* prefix : {"", " ", "x"}) {
                const std::string format = std::string(prefix) + conversion + "%n";
                const Outcome ours = Ours(input, format);
                const Outcome glibc = Glibc(input, format);
                ++compared;
                if (ours.result == glibc.result && ours.slots == glibc.slots) continue;
                const bool literalMatches = *prefix != 'x' || input[0] == 'x';
                const char* why = literalMatches ? Explain(s, input.substr(*prefix == 'x'), ours, glibc) : nullptr;
                if (why) {
                    ++explained[why];
                    continue;
                }
                ADD_FAILURE() << "format " << Show(format) << " on " << Show(input) << ": ours " << ours.result
                              << ", glibc " << glibc.result;
            }
        }
    }
    for (const auto& [why, count] : explained) std::printf("  %5d x %s\n", count, why.c_str());
    EXPECT_GT(compared, 50000);
}

// Formats of several conversions: everything agrees but for the intended differences of these
// inputs (EOF for an input that ends before an assignment, hexadecimal text for floating point), and
// the 16-bit engine reads as the 8-bit one does.
TEST(ScanfDifferential, CompoundFormatsAgainstGlibcAndThe16BitEngine) {
    static const char* const kFormats[] = {
        "%d%d%n",     "%d,%d%n",        "%s %[^,],%x%n", "%3c%n%d",     "%i %o %X%n",  "%*d %lld %n%hhd",
        "%[a-z]%d%n", "%2s%2s%2s%n",    "%lf %e%n",      "%f,%*f,%lg%n", "%5[^\n]%n%c", "x%d y%d%n",
        "%[]^]%n%s",  "%c%c%c%n",       "%u%%%u%n",      "%hd %hu %n%s", "%[-+0-9]%n"};
    Generator g(77);
    static const char* const kTokens[] = {"12", "-7", "+300", "0x1f", "017", "abc", "xyz,", "]^]", " ",
                                          ",", "1.5", "-2e-3", "%", "\n", "inf", "9e9", "a-b", "42x"};
    int agreed = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string input;
        for (int n = 1 + g.Below(6); n > 0; --n) input += g.Pick(kTokens);
        if (input.find_first_not_of(" \n\t") == std::string::npos) continue;
        for (const char* format : kFormats) {
            const Outcome ours = Ours(input, format);
            const Outcome glibc = Glibc(input, format);
            const Outcome ours16 = Ours16(input, format);
            const bool same = ours.result == glibc.result && ours.slots == glibc.slots;
            const bool eof = glibc.result == EOF && ours.result == 0;
            const bool hexFloat = std::strpbrk(format, "efg") && input.find("0x") != std::string::npos;
            EXPECT_TRUE(same || eof || hexFloat)
                << "format " << Show(format) << " on " << Show(input) << ": ours " << ours.result << ", glibc "
                << glibc.result;
            EXPECT_TRUE(ours16.result == ours.result && ours16.slots == ours.slots)
                << "16-bit engine, format " << Show(format) << " on " << Show(input);
            agreed += ours.result == glibc.result;
        }
    }
    EXPECT_GT(agreed, 40000);
}

// ---- strtoull, strtoll and strtod ---------------------------------------------------------------

TEST(ScanfDifferential, StrtoI64AgainstStrtoullAndStrtoll) {
    Generator g(9);
    int compared = 0;
    for (int round = 0; round < 40000; ++round) {
        std::string text = g.Token();
        if (g.Below(4) == 0) text = std::string(g.Pick({"", " "})) + g.Pick({"", "-", "+"}) + g.Digits(19 + g.Below(3));
        const int base = g.Pick({0, 0, 2, 8, 10, 10, 16, 16, 36});
        for (const bool isUnsigned : {true, false}) {
            const char* ourEnd = nullptr;
            char* glibcEnd = nullptr;
            errno = 0;
            const int64_t ours = StrtoI64Core(text.c_str(), &ourEnd, base, isUnsigned);
            const int ourErrno = errno;
            errno = 0;
            const int64_t glibc = isUnsigned ? static_cast<int64_t>(std::strtoull(text.c_str(), &glibcEnd, base))
                                             : std::strtoll(text.c_str(), &glibcEnd, base);
            const int glibcErrno = errno;
            ++compared;
            if (ours == glibc && ourEnd == glibcEnd && ourErrno == glibcErrno) continue;
            // Intended: "0x" without a digit after it is no number (glibc reads its "0").
            int sign = 0;
            const char* p = AfterSign(text.c_str(), &sign);
            if ((base == 0 || base == 16) && p[0] == '0' && (p[1] | 0x20) == 'x' &&
                std::strtoull(p + 2, nullptr, 16) == 0 && !IsHex(p[2]) && ours == 0 && ourEnd == text.c_str())
                continue;
            ADD_FAILURE() << Show(text) << " base " << base << (isUnsigned ? " unsigned" : " signed") << ": ours "
                          << ours << " end " << (ourEnd - text.c_str()) << " errno " << ourErrno << ", glibc "
                          << glibc << " end " << (glibcEnd - text.c_str()) << " errno " << glibcErrno;
        }
    }
    EXPECT_EQ(compared, 80000);
}

// Decimal text of every kind: shortest and long renderings of random doubles, subnormals, the edges
// of the range, and long digit strings.
std::string DecimalText(Generator& g, std::mt19937_64& bits) {
    char buffer[2048];
    double v;
    switch (g.Below(8)) {
    case 0:
        do {
            const uint64_t b = bits();
            std::memcpy(&v, &b, sizeof v);
        } while (!std::isfinite(v));
        std::snprintf(buffer, sizeof buffer, "%.*g", 1 + g.Below(17), v);
        return buffer;
    case 1: std::snprintf(buffer, sizeof buffer, "%.17g", std::ldexp(static_cast<double>(bits() >> 12), -1074 + g.Below(60))); return buffer;
    case 2: std::snprintf(buffer, sizeof buffer, "%.*e", g.Below(30), std::uniform_real_distribution<double>(-1e6, 1e6)(bits)); return buffer;
    case 3: return g.Digits(1 + g.Below(40)) + "e" + std::to_string(g.Below(700) - 350);
    case 4: return "0." + std::string(g.Below(330), '0') + g.Digits(1 + g.Below(30));
    case 5: return g.Digits(1 + g.Below(900)) + "." + g.Digits(g.Below(50));
    case 6: std::snprintf(buffer, sizeof buffer, "%.*e", g.Below(19), std::ldexp(static_cast<double>(bits() >> 11), g.Below(200) - 100)); return buffer;
    default: {
        // Halfway between two doubles (exact in long double), written in full or cut just above or
        // below it.
        const uint64_t b = bits() & 0x7FEFFFFFFFFFFFFFull;
        std::memcpy(&v, &b, sizeof v);
        const long double half = v + (static_cast<long double>(std::nextafter(v, INFINITY)) - v) / 2;
        // 17 to 19 digits stay on the fast paths, where the rounding is hardest to get right.
        const int digits = g.Below(2) ? 16 + g.Below(3) : 16 + g.Below(800);
        std::snprintf(buffer, sizeof buffer, "%.*Le", digits, half);
        return buffer;
    }
    }
}

TEST(ScanfDifferential, ScanDoubleAgainstStrtod) {
    Generator g(31);
    std::mt19937_64 bits(5);
    int compared = 0;
    for (int round = 0; round < 30000; ++round) {
        std::string text = DecimalText(g, bits);
        if (g.Below(8) == 0) text = g.Token();
        StringReader reader(text.c_str());
        const ScanDoubleResult ours = ScanDouble(&StringReader::Read, &reader, INT32_MAX);
        StringReader forwarded(text.c_str());
        const ScanDoubleResult viaCallback = ScanDouble(&ForwardingRead, &forwarded, INT32_MAX);
        // Field by field: the struct's padding bytes hold whatever the stack held.
        EXPECT_TRUE(std::memcmp(&ours.mValue, &viaCallback.mValue, sizeof ours.mValue) == 0 ||
                    std::isnan(ours.mValue));
        EXPECT_EQ(ours.mConsumed, viaCallback.mConsumed);
        EXPECT_EQ(ours.mRangeError, viaCallback.mRangeError);
        EXPECT_EQ(reader.mpPosition, forwarded.mpPosition);
        char* end = nullptr;
        errno = 0;
        const double glibc = std::strtod(text.c_str(), &end);
        const bool glibcRange = errno == ERANGE;
        const long glibcConsumed = end - text.c_str();
        ++compared;
        const bool sameValue = std::isnan(glibc) ? std::isnan(ours.mValue) && std::signbit(glibc) == std::signbit(ours.mValue)
                                                 : std::memcmp(&glibc, &ours.mValue, sizeof glibc) == 0;
        if (sameValue && ours.mConsumed == glibcConsumed && ours.mRangeError == glibcRange) continue;
        // Intended: an exponent letter without digits is consumed (a source gives back one unit
        // only); "infin" or "infinit" is refused whole; no hexadecimal floating point; "nan(" must
        // close within 32 letters and digits.
        int sign = 0;
        const char* p = AfterSign(text.c_str(), &sign);
        const char* stop = text.c_str() + glibcConsumed;
        const bool dangling = sameValue && (*stop | 0x20) == 'e';
        const bool partialInfinity = ours.mConsumed == 0 && glibcConsumed == (p - text.c_str()) + 3 && (*p | 0x20) == 'i';
        const bool hex = p[0] == '0' && (p[1] | 0x20) == 'x';
        const bool nanPayload = (*p | 0x20) == 'n' && p[3] == '(';
        if (dangling || partialInfinity || hex || nanPayload) continue;
        ADD_FAILURE() << Show(text.substr(0, 120)) << ": ours " << ours.mValue << " consumed " << ours.mConsumed
                      << " range " << ours.mRangeError << ", glibc " << glibc << " consumed " << glibcConsumed
                      << " range " << glibcRange;
    }
    EXPECT_EQ(compared, 30000);
}

// Each intended difference on one input: what glibc does and what the framework does instead.
TEST(ScanfDifferential, IntendedDifferences) {
    int ours = -7, theirs = -7;
    EXPECT_EQ(std::sscanf("", "%d", &theirs), EOF);
    EXPECT_EQ(Sscanf("", "%d", &ours), 0);
    EXPECT_EQ(std::sscanf("0x", "%x", &theirs), 1);
    EXPECT_EQ(Sscanf("0x", "%x", &ours), 0);
    EXPECT_EQ(std::sscanf("\xA0" "5", "%d", &theirs), 0);
    EXPECT_EQ(Sscanf("\xA0" "5", "%d", &ours), 1);
    EXPECT_EQ(std::sscanf("99999999999999999999", "%d", &theirs), 1);  // saturated to LONG_MAX, then cut
    EXPECT_EQ(Sscanf("99999999999999999999", "%d", &ours), 1);         // wrapped at 64 bits, then cut
    EXPECT_EQ(theirs, -1);
    EXPECT_EQ(ours, static_cast<int>(uint64_t{7766279631452241919u}));  // 10^20 mod 2^64
    char a[8], b[8];
    EXPECT_EQ(std::sscanf("za-", "%[z-a]", a), 1);  // glibc: the three characters
    EXPECT_EQ(Sscanf("za-", "%[z-a]", b), 1);       // the range's start only
    EXPECT_STREQ(a, "za-");
    EXPECT_STREQ(b, "z");
    double x = 0, y = 0;
    EXPECT_EQ(std::sscanf("0x1p3", "%lf", &x), 1);
    EXPECT_EQ(Sscanf("0x1p3", "%lf", &y), 1);
    EXPECT_EQ(x, 8.0);
    EXPECT_EQ(y, 0.0);
    int n = 0, m = 0;
    EXPECT_EQ(std::sscanf("nan(7)", "%lf%n", &x, &n), 1);
    EXPECT_EQ(Sscanf("nan(7)", "%lf%n", &y, &m), 1);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(m, 6);
    const char* const prefixOnly = "0x";
    char* end = nullptr;
    const char* ourEnd = nullptr;
    EXPECT_EQ(std::strtoull(prefixOnly, &end, 16), 0u);
    EXPECT_EQ(StrtoU64(prefixOnly, &ourEnd, 16), 0u);
    EXPECT_EQ(end, prefixOnly + 1);
    EXPECT_EQ(ourEnd, prefixOnly);
    std::strtod("1e+", &end);
    EXPECT_STREQ(end, "e+");
    StringReader reader("1e+");
    EXPECT_EQ(ScanDouble(&StringReader::Read, &reader, 99).mConsumed, 3);
}

}  // namespace
