/*
 * Feeds the text to the network library's MD5 context in order and returns its hexadecimal form.
 */
#include "platform/foundation/value/Digest.h"

#include <climits>

#include "net/lib/CryptMD5.h"

namespace QZ::Platform::Foundation {

std::string MD5HexString(std::string_view text) {
    CryptMD5Context context;
    CryptMD5::Init(&context);
    // The digest takes 32-bit lengths: longer texts go in pieces.
    for (size_t done = 0; done < text.size();) {
        // Capping a piece at INT32_MAX keeps the cast below from overflowing; an empty text runs
        // no update at all.
        const size_t piece = std::min<size_t>(text.size() - done, INT32_MAX);
        CryptMD5::Update(&context, text.data() + done, int32_t(piece));
        done += piece;
    }
    char hex[33] = {};
    CryptMD5::Final(&context, hex, sizeof hex);
    return std::string(hex, 32);
}

}  // namespace QZ::Platform::Foundation
