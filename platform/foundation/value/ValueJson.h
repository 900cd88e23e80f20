#pragma once
// JSON texts to and from values, over core's reader and writer. Objects become dictionaries in
// member order, integers int64 and other numbers doubles. Bytes, dates and records have no JSON
// form: writing them fails, as does a real that is not finite.

#include <string>
#include <string_view>

#include "platform/foundation/value/Result.h"
#include "platform/foundation/value/Value.h"

namespace QZ::Platform::Foundation {

// At most this many bytes are read; longer texts are refused.
inline constexpr size_t kMaxJsonBytes = 64u << 20;

Result<Value> ValueFromJson(std::string_view text);
// Integer dictionary keys are written as their decimal texts.
Result<std::string> ValueToJson(const Value& value, bool indented = false);

}  // namespace QZ::Platform::Foundation
