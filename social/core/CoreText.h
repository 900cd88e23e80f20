#pragma once
// The social core's text encodings for URLs and Base64, and the carrier code of the telemetry
// upload. A value is encoded once, where it enters a query.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/date/DateFormatter.h"
#include "platform/foundation/net/Reachability.h"
#include "platform/foundation/value/Digest.h"
#include "platform/foundation/value/Value.h"

namespace QZ::Social {

// Percent-escapes UTF-8 for a query value: letters, digits and - _ . ! ~ * ' ( ) stay; of the
// reserved characters $ & + , / : ; = ? @ those in `keep` stay too; everything else becomes %XX.
std::string stringURLEncode(std::string_view text, std::string_view keep = {});
// Removes percent escapes once (so "%2524" gives "%24"); invalid escapes stay as they are and
// bytes that are no UTF-8 become U+FFFD, as Python's unquote does.
std::string stringURLDecode(std::string_view text);
// RFC 4648 Base64: characters outside the alphabet are skipped, the first "=" ends the data, a
// final incomplete group with no "=" after it is dropped.
QZ::Platform::Foundation::Bytes base64DataFromString(std::string_view text);
// Mobile country and network codes, three digits each ("000000" without a carrier).
std::string getCarrierName(const std::optional<QZ::Platform::Foundation::Reachability::Carrier>& carrier);

// The application's URL schemes (first entry of the Info dictionary's "CFBundleURLTypes") must
// hold "qz<product id>" and "qz<sell id>": the answer is the configuration error to report, or the
// empty text when both are there.
std::string checkURLSchemes(const QZ::Platform::Foundation::Dictionary& info, int32_t productId, int32_t sellId);

// Small helpers of the request builder and telemetry.
// "%@" of the value; the empty text for null.
std::string StringOrEmpty(const QZ::Platform::Foundation::Value& value);
std::string IntToString(int32_t n);
// Without " ", "<" and ">": a device token's description as plain hex.
std::string StripTokenDelimiters(std::string_view text);
// The JSON text's bytes; empty when the value has no JSON form.
QZ::Platform::Foundation::Bytes JSONData(const QZ::Platform::Foundation::Value& value);
// "yyyy-MM-dd'T'HH':'mm'Z'" in UTC; nothing for null, empty or other text.
std::optional<QZ::Platform::Foundation::Date> ParseServerDate(const QZ::Platform::Foundation::Value& text);
// The text before the first "?" under "url", then each "&"/"?"-separated part as key=value (a
// part without "=" has the empty value).
QZ::Platform::Foundation::Dictionary ParseURLQuery(std::string_view url);
using QZ::Platform::Foundation::FormatUTCTimestamp;
using QZ::Platform::Foundation::MD5HexString;

}  // namespace QZ::Social
