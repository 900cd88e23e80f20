/*
 * Rounds image sides up to powers of two, zeroes the buffer words that lie outside the picture,
 * and frees the pixel array an image owns.
 */
#include "graphics/TextureImage.h"

#include <cstring>

namespace QZ::Graphics {

uint32_t PowerOfTwoSize(uint32_t n) {
    if (n == 0) return 0;
    uint32_t size = 1;
    while (size < n && size < 0x80000000u) size <<= 1;
    // Doubling stops at 0x80000000, so a larger n ends here with 0; 5 gives 8.
    return size < n ? 0 : size;
}

TextureImage::~TextureImage() {
    delete[] mPixels;
    mPixels = nullptr;
}

void ZeroTextureImagePadding(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t pow2Width,
                             uint32_t pow2Height) {
    if (width < pow2Width) {
        for (uint32_t y = 0; y < height; ++y) {
            std::memset(pixels + size_t{y} * pow2Width + width, 0,
                        size_t{pow2Width - width} * sizeof(uint32_t));
        }
    }
    if (height < pow2Height) {
        std::memset(pixels + size_t{height} * pow2Width, 0,
                    size_t{pow2Height - height} * pow2Width * sizeof(uint32_t));
    }
}

}  // namespace QZ::Graphics
