// PNG files from memory: the decoder alone (with and without a substitute palette, chosen by the
// last byte so that the file itself stays a plain PNG) and the loader over a memory stream. Every
// word of a decoded buffer is read, so that a buffer smaller than its sides is caught.
#include <cstdint>

#include "core/io/QZStreamMemory.h"
#include "graphics/TextureImage.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

// Four bytes skipped by the decoder, then a colour triple for every possible palette entry.
uint8_t gPalette[4 + 3 * 256];

void Touch(const uint32_t* pixels, int32_t pow2Width, int32_t pow2Height) {
    uint32_t sum = 0;
    for (int64_t i = 0; i < int64_t(pow2Width) * pow2Height; ++i) sum += pixels[i];
    volatile uint32_t sink = sum;
    (void)sink;
}

}  // namespace

QZ_FUZZ_TARGET(png) {
    if (size > UINT32_MAX) return 0;
    for (uint32_t i = 0; i < sizeof(gPalette); ++i) gPalette[i] = uint8_t(i * 7);
    const bool substitute = size && (data[size - 1] & 1);
    uint32_t* pixels = nullptr;
    int32_t width = 0, height = 0, pow2Width = 0, pow2Height = 0, bitsPerPixel = 0;
    if (QZ::Graphics::DecodePngImage(data, uint32_t(size), &pixels, &width, &height, &pow2Width, &pow2Height,
                                     &bitsPerPixel, substitute ? gPalette : nullptr) == 0) {
        if (width <= 0 || height <= 0 || width > pow2Width || height > pow2Height) __builtin_trap();
        Touch(pixels, pow2Width, pow2Height);
        delete[] pixels;
    }

    QZ::IO::QZStreamMemory stream(const_cast<uint8_t*>(data), uint32_t(size), true, false);
    QZ::Graphics::TextureImage image;  // frees its pixels
    if (QZ::Graphics::LoadPngImageFromStream(&stream, &image)) Touch(image.mPixels, image.mPow2Width, image.mPow2Height);
    return 0;
}
