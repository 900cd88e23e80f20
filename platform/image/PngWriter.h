#pragma once
// Writes pictures as PNG files through libpng.

#include <cstdint>

namespace QZ::Platform {

// Writes `rgba` (8-bit RGBA, top row first, width * height * 4 bytes) to `path` as an RGBA PNG,
// replacing the file (a symbolic link's target) through a temporary file beside it. False, with
// the path untouched, when the file cannot be written or the path names something other than a
// regular file.
bool WritePng(const char* path, const uint8_t* rgba, uint32_t width, uint32_t height);

}  // namespace QZ::Platform
