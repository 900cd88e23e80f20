#pragma once
// The one name hash of the system: 32-bit FNV-1 (multiply, then xor) over a name's bytes or UTF-16
// units. Caches, registries, the sound bank, header maps and the JSON tree key their names by it,
// so a name hashed anywhere finds the same entry everywhere.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace QZ {

inline constexpr uint32_t kNameHashBasis = 0x811c9dc5u;
inline constexpr uint32_t kNameHashPrime = 16777619u;

constexpr uint32_t NameHash(const char* bytes, size_t length) {
    uint32_t hash = kNameHashBasis;
    for (size_t i = 0; i < length; ++i) hash = (hash * kNameHashPrime) ^ uint8_t(bytes[i]);
    return hash;
}

constexpr uint32_t NameHash(std::string_view name) { return NameHash(name.data(), name.size()); }

// NUL-terminated name.
constexpr uint32_t NameHash(const char* name) {
    uint32_t hash = kNameHashBasis;
    for (; *name; ++name) hash = (hash * kNameHashPrime) ^ uint8_t(*name);
    return hash;
}

constexpr uint32_t NameHash(const char16_t* units, size_t length) {
    uint32_t hash = kNameHashBasis;
    for (size_t i = 0; i < length; ++i) hash = (hash * kNameHashPrime) ^ units[i];
    return hash;
}

// NUL-terminated UTF-16 name.
constexpr uint32_t NameHash(const char16_t* name) {
    uint32_t hash = kNameHashBasis;
    for (; *name; ++name) hash = (hash * kNameHashPrime) ^ *name;
    return hash;
}

}  // namespace QZ
