#pragma once
// The key names of the social interface's texts, by text number. The language lists map these
// names to texts; the table is fixed, only the lists are translated.

#include <array>
#include <cstddef>

namespace QZ::Social {

inline constexpr size_t kKappaTextCount = 433;
extern const std::array<const char*, kKappaTextCount> kKappaTextKeys;

}  // namespace QZ::Social
