/*
 * Encoders and decoder alike walk the bytes once and keep no state between calls. The encoders
 * pass a byte through or hand it to one shared escape writer, and the whole-URL step and the
 * decoder recognise an escape by the same test. Running EscapeUrl on its own output changes
 * nothing, whereas PercentEncodeValue turns the "%" of an earlier pass into "%25".
 */
#include "platform/foundation/url/UrlEscape.h"

namespace QZ::Platform::Foundation {

namespace {

const char kHex[] = "0123456789ABCDEF";

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The byte must be unsigned: a negative char shifted right would index before the table.
void Escape(std::string& out, unsigned char c) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

}  // namespace

std::string PercentEncodeValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (unsigned char c : value) {
        if (IsUnreserved(c)) out += char(c);
        else Escape(out, c);
    }
    return out;
}

std::string EscapeUrl(std::string_view url) {
    std::string out;
    out.reserve(url.size());
    for (size_t i = 0; i < url.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        // An escape needs both digits inside the text, so a trailing "100%" becomes "100%25".
        const bool escaped = c == '%' && i + 2 < url.size() && HexValue(url[i + 1]) >= 0 && HexValue(url[i + 2]) >= 0;
        const bool cannotStand = c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
                                 c == '`' || c == '{' || c == '|' || c == '}' || (c == '%' && !escaped);
        if (cannotStand) Escape(out, c);
        else out += char(c);
    }
    return out;
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            // Decoded output is not scanned again: "%2541" gives "%41", not "A".
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace QZ::Platform::Foundation
