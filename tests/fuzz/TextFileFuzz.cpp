// Text files of the movie folder as the host's LoadTextFile decodes them: UTF-16LE after its
// byte-order mark must come out as well-formed UTF-8 whatever its units (lone surrogates too).
#include <cstdlib>
#include <string>

#include "tests/fuzz/FuzzTarget.h"
#include "zin/host/ZinHostServices.h"

namespace {

bool WellFormedUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        uint32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t >> 6) != 2) return false;
            cp = cp << 6 | (t & 0x3F);
        }
        const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
        i += n;
    }
    return true;
}

}  // namespace

QZ_FUZZ_TARGET(textfile) {
    const std::string text = ZinDecodeTextFile(data, size);
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE && !WellFormedUtf8(text)) std::abort();
    return 0;
}
