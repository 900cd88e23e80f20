/*
 * Turns text and values from one form into another for the rest of the module: URL escaping and
 * query splitting, base64, JSON bytes, server dates, carrier codes and a check of the app's URL
 * schemes. The functions are free and share no state; the public ones rest on small byte-level
 * helpers at the top. Bad input does not raise an error of its own but gives a fallback, such as
 * an empty result, a replacement character or zeros.
 */
#include "social/core/CoreText.h"

#include "platform/foundation/url/UrlEscape.h"
#include "platform/foundation/value/ValueJson.h"

namespace QZ::Social {

namespace {

// Characters that stringURLEncode leaves as they are, whatever the caller passes.
bool IsKeptMark(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' || c == ')';
}

// Characters that stay unescaped only if the caller lists them in `keep`.
bool IsReserved(unsigned char c) {
    return c == '$' || c == '&' || c == '+' || c == ',' || c == '/' || c == ':' || c == ';' || c == '=' ||
           c == '?' || c == '@';
}

// Length of the valid UTF-8 sequence at `i`, or of its maximal valid prefix as a negative count
// (at least 1 byte is always consumed).
int Utf8Sequence(std::string_view s, size_t i) {
    const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = at(i);
    if (lead < 0x80) return 1;
    int length = 0;
    // The range of the second byte depends on the lead byte. After E0 and F0 the raised lower end
    // excludes overlong forms, after ED the lowered upper end excludes surrogates, and after F4 it
    // excludes code points above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return -1;
    }
    for (int k = 1; k < length; ++k) {
        // The text ends inside the sequence: E2 82 at the end gives -2, so both bytes are consumed
        // together.
        if (i + k >= s.size()) return -k;
        const unsigned char c = at(i + k);
        if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) return -k;
    }
    return length;
}

// Gives -1 for "=" as well, so base64DataFromString has to test for padding before it calls this.
int Base64Digit(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Pads on the left, "5" to "005"; longer codes are not cut.
std::string ThreeDigits(const std::string& code) {
    return code.size() >= 3 ? code : std::string(3 - code.size(), '0') + code;
}

}  // namespace

// Works byte by byte, so a space becomes "%20" and a two-byte UTF-8 character two escapes. `keep`
// has effect only for reserved characters: "/" can be kept, but "%" or "#" is escaped even if
// listed.
std::string stringURLEncode(std::string_view text, std::string_view keep) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsKeptMark(c) || (IsReserved(c) && keep.find(ch) != std::string_view::npos)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Checks the unescaped bytes as UTF-8, so the result is valid whatever the escapes held.
std::string stringURLDecode(std::string_view text) {
    const std::string bytes = QZ::Platform::Foundation::PercentDecode(text);
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const int length = Utf8Sequence(bytes, i);
        if (length > 0) {
            out.append(bytes, i, size_t(length));
            i += size_t(length);
        } else {
            // One U+FFFD stands for a whole broken prefix: E2 82 41 becomes one replacement
            // character followed by "A".
            out += "\xEF\xBF\xBD";
            i += size_t(-length);
        }
    }
    return out;
}

// Skips characters outside the alphabet, such as line breaks, and stops at the first "=". "TWE="
// gives the two bytes of "Ma". Characters of an incomplete group that no "=" follows give no
// bytes.
QZ::Platform::Foundation::Bytes base64DataFromString(std::string_view text) {
    QZ::Platform::Foundation::Bytes out;
    uint32_t group = 0;
    int count = 0;
    for (const char ch : text) {
        if (ch == '=') {
            // A group of two or three characters ended by "=" gives one or two bytes.
            if (count == 2) out.push_back(uint8_t(group >> 4));
            if (count == 3) {
                out.push_back(uint8_t(group >> 10));
                out.push_back(uint8_t(group >> 2));
            }
            return out;
        }
        const int digit = Base64Digit(static_cast<unsigned char>(ch));
        if (digit < 0) continue;
        group = (group << 6) | uint32_t(digit);
        if (++count == 4) {
            // Four digits of 6 bits make 24 bits; each cast keeps the low 8 bits of the shifted
            // group.
            out.push_back(uint8_t(group >> 16));
            out.push_back(uint8_t(group >> 8));
            out.push_back(uint8_t(group));
            group = 0;
            count = 0;
        }
    }
    return out;
}

// Country code followed by network code, each padded to three digits: "310" and "4" give "310004",
// and no carrier gives "000000". The carrier's name counts only when its network code is empty.
std::string getCarrierName(const std::optional<QZ::Platform::Foundation::Reachability::Carrier>& carrier) {
    std::string country = "000";
    std::string network = "000";
    if (carrier) {
        if (!carrier->mCountryCode.empty()) country = ThreeDigits(carrier->mCountryCode);
        if (!carrier->mNetworkCode.empty()) network = ThreeDigits(carrier->mNetworkCode);
        else if (carrier->mName == "Verizon") network = "012";
    }
    return country + network;
}

// Returns the first problem found, the product id's before the sell id's, or an empty string if
// both schemes are there. Only the first entry of CFBundleURLTypes is searched.
std::string checkURLSchemes(const QZ::Platform::Foundation::Dictionary& info, int32_t productId, int32_t sellId) {
    const auto& types = info.Get("CFBundleURLTypes").GetArray();
    // One branch is a temporary, so the expression yields a copy of the array, which the const
    // reference keeps alive to the end of the function.
    const auto& schemes = types.empty() ? QZ::Platform::Foundation::Array() : types.front()["CFBundleURLSchemes"].GetArray();
    const auto has = [&](int32_t id) {
        const std::string scheme = "qz" + std::to_string(id);
        for (const auto& entry : schemes)
            if (entry.IsString() && entry.String() == scheme) return true;
        return false;
    };
    if (!has(productId)) return "qz" + std::to_string(productId) + " URL scheme is not defined in Info.plist.";
    if (!has(sellId)) return "qz" + std::to_string(sellId) + " URL scheme is not defined in Info.plist";
    return std::string();
}

// Null is tested first, so that it gives no text instead of whatever Describe makes of it.
std::string StringOrEmpty(const QZ::Platform::Foundation::Value& value) {
    return value.IsNull() ? std::string() : value.Describe();
}

std::string IntToString(int32_t n) { return std::to_string(n); }

// "<12ab 34cd>" becomes "12ab34cd".
std::string StripTokenDelimiters(std::string_view text) {
    std::string out;
    for (const char c : text)
        if (c != ' ' && c != '<' && c != '>') out += c;
    return out;
}

// Empty bytes mean the value could not be written as JSON.
QZ::Platform::Foundation::Bytes JSONData(const QZ::Platform::Foundation::Value& value) {
    const auto json = QZ::Platform::Foundation::ValueToJson(value);
    if (!json.Ok()) return {};
    return QZ::Platform::Foundation::Bytes(json.value.begin(), json.value.end());
}

std::optional<QZ::Platform::Foundation::Date> ParseServerDate(const QZ::Platform::Foundation::Value& text) {
    if (!text.IsString() || text.String().empty()) return std::nullopt;
    // The quoted letters are literal, so the "Z" sets no time zone; SetUtc is what makes the time
    // be read as UTC. The pattern has no seconds.
    QZ::Platform::Foundation::DateFormatter formatter("yyyy-MM-dd'T'HH':'mm'Z'");
    formatter.SetUtc();
    return formatter.Parse(text.String());
}

QZ::Platform::Foundation::Dictionary ParseURLQuery(std::string_view url) {
    QZ::Platform::Foundation::Dictionary query;
    size_t start = 0;
    bool first = true;
    while (true) {
        const size_t end = url.find_first_of("?&", start);
        const std::string_view part = url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (first) {
            query.Set("url", std::string(part));
            first = false;
        } else {
            // Splits at the first "=" only, so "k=a=b" gives the value "a=b".
            const size_t equals = part.find('=');
            if (equals == std::string_view::npos) query.Set(std::string(part), "");
            else query.Set(std::string(part.substr(0, equals)), std::string(part.substr(equals + 1)));
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return query;
}

}  // namespace QZ::Social
