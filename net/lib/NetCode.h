#pragma once
// Four-character codes of the network library: selectors and status codes, first character in
// the most significant byte ("conn" is 0x636f6e6e). A status whose first character is '-' is a
// failure, '+' a success.

#include <cstdint>

constexpr int32_t NetCode(const char (&text)[5]) {
    return static_cast<int32_t>((uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
                                (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3])));
}
