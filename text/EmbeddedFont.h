#pragma once
// The font server's built-in outline font "Embedded" (U+0020..U+007E and U+00A0), made at build time
// from DejaVu Sans.

#include <cstdint>

namespace QZText {

extern const unsigned char kEmbeddedFont[];
extern const uint32_t kEmbeddedFontSize;

}  // namespace QZText
