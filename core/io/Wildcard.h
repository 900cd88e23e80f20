#pragma once
// Shell-style wildcard matching of UTF-16 names: '*', '?', '[...]' sets with ranges and negation,
// backslash escapes.

#include <cstdint>

namespace QZ::IO {

// Flags of WildcardMatch16.
inline constexpr uint32_t kWildcardPathName = 0x01;    // '*', '?', '[...]' never match the separator
inline constexpr uint32_t kWildcardNoEscape = 0x02;    // backslash is an ordinary character
inline constexpr uint32_t kWildcardPeriod = 0x04;      // a leading '.' only matches a literal '.'
inline constexpr uint32_t kWildcardLeadingDir = 0x08;  // the pattern may stop at a separator
inline constexpr uint32_t kWildcardPrefixDirs = 0x10;  // a name ending at a separator still matches
inline constexpr uint32_t kWildcardCaseFold = 0x20;    // letters below 256 ignore ASCII case
inline constexpr uint32_t kWildcardBackslash = 0x40;   // backslash separates; escapes are off

// True when `name` matches `pattern`. The separator is '/' unless kWildcardBackslash selects '\'.
// A '.' counts as leading at the start of the name and, with kWildcardPathName, right after a
// separator. kWildcardPrefixDirs: when the name ends before a literal of the pattern, it matches if
// that literal is the separator and the name is not empty, or if the name is one separator.
bool WildcardMatch16(const char16_t* pattern, const char16_t* name, uint32_t flags);

}  // namespace QZ::IO
