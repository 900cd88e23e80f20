// The 8- and 16-bit printf engines, one conversion at a time, each with flags, width and precision
// (literal or "*") from the input and an argument of exactly the type its length modifier and
// conversion name, into buffers from empty to roomy.
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "core/runtime/Printf.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

// Each round cuts one case from the input, a format string and a Values set, and Run sends it
// first to the 8-bit engine and then to the 16-bit one. The chosen row of kConversions names an
// Arg, which Run's switch turns into a real C++ argument: a variadic callee reads whatever type
// the format names, so a mismatch would be undefined behaviour. Star values go ahead of the value,
// in the order of their '*'. Return values and output are ignored.
enum class Arg { kInt, kLong, kLongLong, kIntMax, kSize, kPtrDiff, kInt128, kDouble, kLongDouble, kText8, kText16, kText32, kPointer, kNone };

struct Conversion {
    const char* mText;  // length modifier and conversion
    Arg mArg8;          // the argument in the 8-bit engine
    Arg mArg16;         // and in the 16-bit one, where text widths differ
};

// hhd and hu are listed as int because default promotion widens char and short in a variadic call.
// Only s and S differ between the columns: s takes the engine's own character width, S the other.
// The row is picked by a byte modulo the table's size, so adding or moving rows changes what a
// stored input exercises.
const Conversion kConversions[] = {
    {"d", Arg::kInt, Arg::kInt},         {"i", Arg::kInt, Arg::kInt},           {"u", Arg::kInt, Arg::kInt},
    {"x", Arg::kInt, Arg::kInt},         {"X", Arg::kInt, Arg::kInt},           {"o", Arg::kInt, Arg::kInt},
    {"b", Arg::kInt, Arg::kInt},         {"hhd", Arg::kInt, Arg::kInt},         {"hu", Arg::kInt, Arg::kInt},
    {"ld", Arg::kLong, Arg::kLong},      {"lx", Arg::kLong, Arg::kLong},        {"lld", Arg::kLongLong, Arg::kLongLong},
    {"llu", Arg::kLongLong, Arg::kLongLong}, {"qd", Arg::kLongLong, Arg::kLongLong}, {"jd", Arg::kIntMax, Arg::kIntMax},
    {"zu", Arg::kSize, Arg::kSize},      {"td", Arg::kPtrDiff, Arg::kPtrDiff},  {"I8d", Arg::kInt, Arg::kInt},
    {"I16x", Arg::kInt, Arg::kInt},      {"I32d", Arg::kInt, Arg::kInt},        {"I64d", Arg::kLongLong, Arg::kLongLong},
    {"I64b", Arg::kLongLong, Arg::kLongLong}, {"I128d", Arg::kInt128, Arg::kInt128}, {"I128x", Arg::kInt128, Arg::kInt128},
    {"Ld", Arg::kInt, Arg::kInt},        {"e", Arg::kDouble, Arg::kDouble},     {"E", Arg::kDouble, Arg::kDouble},
    {"f", Arg::kDouble, Arg::kDouble},   {"F", Arg::kDouble, Arg::kDouble},     {"g", Arg::kDouble, Arg::kDouble},
    {"G", Arg::kDouble, Arg::kDouble},   {"a", Arg::kDouble, Arg::kDouble},     {"A", Arg::kDouble, Arg::kDouble},
    {"le", Arg::kDouble, Arg::kDouble},  {"Lf", Arg::kLongDouble, Arg::kLongDouble}, {"La", Arg::kLongDouble, Arg::kLongDouble},
    {"Lg", Arg::kLongDouble, Arg::kLongDouble}, {"c", Arg::kInt, Arg::kInt},    {"C", Arg::kInt, Arg::kInt},
    {"hc", Arg::kInt, Arg::kInt},        {"lc", Arg::kInt, Arg::kInt},          {"s", Arg::kText8, Arg::kText16},
    {"S", Arg::kText16, Arg::kText8},    {"hs", Arg::kText8, Arg::kText8},      {"ls", Arg::kText16, Arg::kText16},
    {"I16s", Arg::kText16, Arg::kText16}, {"I32s", Arg::kText32, Arg::kText32}, {"hS", Arg::kText8, Arg::kText8},
    {"p", Arg::kPointer, Arg::kPointer}, {"%", Arg::kNone, Arg::kNone},
};

int32_t Format16(char16_t* buffer, size_t capacity, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t result = QZ::StdC::Vsnprintf16(buffer, capacity, format, args);
    va_end(args);
    return result;
}

struct Values {
    int32_t mInt;
    int64_t mWide;
    double mDouble;
    std::string mText8;
    std::u16string mText16;
    std::u32string mText32;
    bool mNullText;
};

// Both engines with the same conversion and the arguments `args...` before its value.
template <typename... Stars>
void Run(const std::string& format, Arg arg, bool wide, const Values& v, size_t capacity, Stars... stars) {
    // One unit more than the engine is told about, so data() points at a real element even when
    // capacity is 0.
    std::vector<char> out8(capacity + 1);
    std::vector<char16_t> out16(capacity + 1);
    const std::u16string format16(format.begin(), format.end());
    const char* text8 = v.mNullText ? nullptr : v.mText8.c_str();
    const char16_t* text16 = v.mNullText ? nullptr : v.mText16.c_str();
    const char32_t* text32 = v.mNullText ? nullptr : v.mText32.c_str();
    // The type of value is deduced from each case's cast; one common parameter type would break
    // the match with the format.
    const auto call = [&](auto value) {
        if (wide) {
            Format16(out16.data(), capacity, format16.c_str(), stars..., value);
        } else {
            QZ::StdC::Snprintf(out8.data(), capacity, format.c_str(), stars..., value);
        }
    };
    switch (arg) {
    case Arg::kInt: call(v.mInt); break;
    case Arg::kLong: call(long(v.mWide)); break;
    case Arg::kLongLong: call((long long)v.mWide); break;
    case Arg::kIntMax: call(intmax_t(v.mWide)); break;
    case Arg::kSize: call(size_t(v.mWide)); break;
    case Arg::kPtrDiff: call(ptrdiff_t(v.mWide)); break;
    // mWide fills the high half and mWide * 7, wrapped to 64 bits, the low half: 1 gives 2^64 + 7.
    // Unsigned arithmetic avoids shifting a negative value.
    case Arg::kInt128: call(__int128((unsigned __int128)uint64_t(v.mWide) << 64 | uint64_t(v.mWide) * 7)); break;
    case Arg::kDouble: call(v.mDouble); break;
    case Arg::kLongDouble: call((long double)v.mDouble); break;
    case Arg::kText8: call(text8); break;
    case Arg::kText16: call(text16); break;
    case Arg::kText32: call(text32); break;
    case Arg::kPointer: call(reinterpret_cast<void*>(uintptr_t(v.mWide))); break;
    // "%%" consumes no argument, and a surplus variadic argument such as this 0 is ignored.
    case Arg::kNone: call(0); break;
    }
}

}  // namespace

QZ_FUZZ_TARGET(printf) {
    QZFuzz::Input input(data, size);
    for (int conversions = 0; conversions < 64 && !input.Empty(); ++conversions) {
        const uint8_t flags = input.Byte();
        const uint8_t widthByte = input.Byte();
        const uint8_t precisionByte = input.Byte();
        const Conversion& conversion = kConversions[input.Byte() % std::size(kConversions)];
        const uint8_t capacityByte = input.Byte();
        Values v;
        v.mInt = int32_t(input.Word());
        v.mWide = int64_t(input.Wide());
        const uint64_t bits = input.Wide();
        std::memcpy(&v.mDouble, &bits, sizeof bits);
        const std::string text = input.Bytes(40);
        v.mText8 = text;
        for (const char c : text) {
            // Repeating the byte reaches units that plain widening could not: 0x41 becomes 0x4141
            // and 0x414141, the latter beyond the last Unicode code point, and 0xD8 becomes the
            // surrogate 0xD8D8. Zero stays zero, so the three texts end at the same place.
            v.mText16 += char16_t(uint8_t(c) * 0x101);
            v.mText32 += char32_t(uint8_t(c) * 0x10101);
        }
        v.mNullText = (flags & 0x80) && text.empty();

        std::string format = input.Bytes(3);  // literal text before the conversion, no '%' in it
        // A '%' left in here would start a second conversion that has no argument of its own.
        for (char& c : format) c = c == '%' ? '_' : c;
        format += '%';
        for (int i = 0; i < 5; ++i) {
            if (flags & (1 << i)) format += "-+ #0"[i];
        }
        int stars = 0;
        int32_t starValues[2] = {int32_t(int8_t(widthByte)), int32_t(int8_t(precisionByte)) * 40};
        if (widthByte & 0x80) {
            format += '*';
            // The top bit is set, so the int8_t is negative: 0xFF gives -10 and 0x80 gives -1280.
            // Standard printf takes a negative star width as left alignment. Slots fill in order,
            // so a starred precision without a starred width lands in slot 0.
            starValues[stars++] = int32_t(int8_t(widthByte)) * 10;
        } else if (widthByte & 0x40) {
            format += std::to_string(widthByte & 0x3f);
        }
        if (precisionByte & 0x80) {
            format += ".*";
            // The shift drops the marker bit and makes bit 6 the sign: 0x81 gives 18, 0xC0 gives
            // -1152. Standard printf treats a negative star precision as omitted.
            starValues[stars++] = int32_t(int8_t(precisionByte << 1)) * 9;
        } else if (precisionByte & 0x40) {
            format += "." + std::to_string(precisionByte & 0x3f);
        }
        format += conversion.mText;
        const size_t capacity = capacityByte & 0x80 ? 2048 : capacityByte % 24;
        for (const bool wide : {false, true}) {
            const Arg arg = wide ? conversion.mArg16 : conversion.mArg8;
            // The number of stars is known only at run time, while an argument list is fixed at
            // compile time, so each count has its own call.
            if (stars == 0) Run(format, arg, wide, v, capacity);
            if (stars == 1) Run(format, arg, wide, v, capacity, starValues[0]);
            if (stars == 2) Run(format, arg, wide, v, capacity, starValues[0], starValues[1]);
        }
    }
    return 0;
}
