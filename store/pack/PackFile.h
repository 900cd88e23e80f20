#pragma once
// Members of a store item's pack: a zip archive held in memory, read by member name.

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/foundation/value/Value.h"

namespace QZ::Store {

// The largest member a pack may hand out; packs come from the server, so a member declaring more
// is refused before anything is inflated.
inline constexpr size_t kDefaultMaxPackMemberBytes = 16u << 20;

// The bytes of the member `name` of `pack` (letter case ignored), or nothing when the pack is
// empty or damaged, the member is missing ("Unable to locate file %s in archive" is printed),
// larger than `maxBytes`, or does not read back whole.
std::optional<Platform::Foundation::Bytes> GetPackFileData(const Platform::Foundation::Bytes& pack,
                                                           std::string_view name,
                                                           size_t maxBytes = kDefaultMaxPackMemberBytes);

}  // namespace QZ::Store
