// The 8- and 16-bit scan engines over text from the input, with a format of up to eight
// conversions (any length modifier, scansets, suppression, widths that fit) whose destinations are
// each a buffer large enough for the widest value or text the conversion may store.
#include <cstring>
#include <string>

#include "core/runtime/Scanf.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

const char* const kScanfConversions[] = {
    "d",   "i",   "u",   "o",    "x",    "X",    "b",    "hhd",  "hu",  "ld",  "lld", "jd",  "zu",  "tx",
    "I8d", "I16u", "I32x", "I64d", "I128d", "I128x", "e",  "f",    "g",   "a",   "le",  "lf",  "Lg",  "La",
    "p",   "n",   "s",   "hs",  "ls",   "I32s", "S",    "c",    "hc",   "lc",  "I32c", "C",   "[",   "h[",
    "l[",  "I32[", "%",
};

struct alignas(16) Destination {
    uint8_t mBytes[1024];
};

}  // namespace

QZ_FUZZ_TARGET(scanf) {
    QZFuzz::Input input(data, size);
    std::string format;
    const int count = input.Byte() % 9;
    for (int i = 0; i < count; ++i) {
        const uint8_t flags = input.Byte();
        const char* conversion = kScanfConversions[input.Byte() % std::size(kScanfConversions)];
        std::string literal = input.Bytes(2);
        for (char& c : literal) c = c == '%' ? ' ' : c == 0 ? 'z' : c;
        format += literal + "%";
        if (flags & 1) format += '*';
        const bool text = std::strpbrk(conversion, "sc[") != nullptr;
        // Text conversions always get a width: a 32-bit destination of 1024 bytes holds 255 units.
        if (text || (flags & 2)) format += std::to_string(text ? 1 + flags % 200 : flags % 40);
        format += conversion;
        if (conversion[std::strlen(conversion) - 1] == '[') {
            std::string set = input.Bytes(6);
            for (char& c : set) c = c == ']' || c == 0 ? 'q' : c;
            format += (flags & 4 ? "^" : "") + std::string(flags & 8 ? "]" : "") + set + "]";
        }
    }
    const std::string text = input.Rest();
    const std::string text8(text.c_str());  // up to the first NUL, as the engines read it
    std::u16string text16;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const char16_t unit = char16_t(uint8_t(text[i]) | uint8_t(text[i + 1]) << 8);
        if (unit == 0) break;
        text16 += unit;
    }
    const std::u16string format16(format.begin(), format.end());
    static Destination d[8];
    QZ::StdC::Sscanf(text8.c_str(), format.c_str(), &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7]);
    const auto scan16 = [&](const char16_t* source, const char16_t* pattern, ...) {
        va_list args;
        va_start(args, pattern);
        QZ::StdC::Vsscanf16(source, pattern, args);
        va_end(args);
    };
    scan16(text16.c_str(), format16.c_str(), &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7]);
    return 0;
}
