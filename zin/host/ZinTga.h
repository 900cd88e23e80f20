#pragma once
// Texture atlases of movie archives: Truevision TGA, uncompressed true-colour (type 2) or grey
// (type 3), or run-length true-colour (type 10), without an ID field or colour map. Every image
// decodes to one channel order: 24- and 32-bit pixels as R, G, B(, A); 8- and 16-bit pixels as
// stored. Rows stay in the file's order (the descriptor is not read).

#include <cstddef>
#include <cstdint>
#include <vector>

struct ZinTgaImage {
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    uint32_t mBitsPerPixel = 0;
    std::vector<uint8_t> mPixels;  // width x height x bits / 8 bytes
};

inline constexpr uint32_t kZinTgaMaxSide = 4096;

// False (image emptied) for another header, a side of 0 or above 4096, a depth the type does not
// take, pixels missing from the data, or run-length packets past width x height pixels.
bool ZinDecodeTga(const uint8_t* data, size_t size, ZinTgaImage* image);
