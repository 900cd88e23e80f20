#pragma once
// The two URL encodings, each used once per value. PercentEncodeValue encodes one value for a
// query or form (everything but RFC 3986's unreserved characters), where it enters the query.
// EscapeUrl is the whole-URL step before sending: it escapes only the bytes that cannot stand
// in a URL (controls, space, non-ASCII, and " < > \ ^ ` { | }) and a "%" not starting "%XX",
// keeping reserved characters and existing escapes, so an encoded URL goes out unchanged.

#include <string>
#include <string_view>

namespace QZ::Platform::Foundation {

std::string PercentEncodeValue(std::string_view value);
std::string EscapeUrl(std::string_view url);
// "%XX" decoded ("+" stays): invalid escapes are kept as they are.
std::string PercentDecode(std::string_view text);

}  // namespace QZ::Platform::Foundation
