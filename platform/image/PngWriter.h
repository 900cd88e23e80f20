#pragma once
// Writes pictures as PNG files through libpng.

#include <cstdint>

namespace QZ::Platform {

// Writes `rgba` (8-bit RGBA, top row first, width * height * 4 bytes) to `path` as an RGBA PNG,
// replacing the file. False when the file cannot be written; a partial file is removed.
bool WritePng(const char* path, const uint8_t* rgba, uint32_t width, uint32_t height);

}  // namespace QZ::Platform
