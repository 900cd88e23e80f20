#pragma once
// Property lists over libplist: XML or binary in, binary out. A plist has no null and no records;
// integer dictionary keys are written as their decimal texts; dates keep microseconds.

#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/value/Result.h"
#include "platform/foundation/value/Value.h"

namespace QZ::Platform::Foundation {

// Property lists longer than this are refused unread.
inline constexpr size_t kMaxPropertyListBytes = 64u << 20;
// Containers nested deeper than this are refused.
inline constexpr int kMaxPropertyListDepth = 256;

Result<Value> ReadPropertyList(std::string_view bytes);
Result<Bytes> WriteBinaryPropertyList(const Value& value);

namespace Detail {
// libplist's node, freed with it.
struct PlistFree {
    void operator()(void* node) const;
};
using PlistNode = std::unique_ptr<void, PlistFree>;
// libplist asserts that no text holds U+0000, recurses once per level of nesting, and copies a
// container for every reference to it; so the bytes are checked before it reads them. Empty when
// they may be read; else the reason they are refused (a text holding U+0000 or a lone surrogate,
// nesting deeper than kMaxPropertyListDepth, a container holding itself, more values than bytes).
std::string CheckPlistBytes(std::string_view bytes);
// Parses XML or binary; null when the bytes are refused or no property list, the reason then
// in `reason`.
PlistNode ParsePlist(std::string_view bytes, std::string* reason = nullptr);

// libplist stores a non-ASCII text as UTF-16 converted from UTF-8 and cannot read back what it makes
// of malformed UTF-8, so texts are checked on the way in and mended on the way out.
// True when the text is well-formed UTF-8 (no over-long form, surrogate or value past U+10FFFF).
bool IsWellFormedUtf8(std::string_view text);
// The text with each ill-formed sequence replaced by U+FFFD.
std::string WellFormedUtf8(std::string_view text);
}  // namespace Detail

}  // namespace QZ::Platform::Foundation
