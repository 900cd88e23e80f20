#pragma once
// The social core's text encodings for URLs and Base64, and the carrier code of the telemetry
// upload. A value is encoded once, where it enters a query.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/net/Reachability.h"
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

}  // namespace QZ::Social
