#pragma once
// Decoded images on their way to a texture: 32-bit pixels 0xAARRGGBB (bytes B, G, R, A in memory,
// uploaded as GL_BGRA_EXT) in a buffer whose sides are rounded up to powers of two. Only the
// width x height rectangle at the top left holds the image; the loaders zero the other words.

#include <cstdint>

namespace QZ::IO {
class IStream;
}

namespace QZ::Graphics {

// Sides above this are refused by the loaders, as are sides of 0.
inline constexpr uint32_t kMaxTextureImageSide = 4096;

// The smallest power of two not below n; 0 for 0.
uint32_t PowerOfTwoSize(uint32_t n);

class TextureImage {
public:
    TextureImage() = default;
    virtual ~TextureImage();
    TextureImage(const TextureImage&) = delete;
    TextureImage& operator=(const TextureImage&) = delete;

    int32_t mPow2Width = 0;
    int32_t mPow2Height = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mBitsPerPixel = 32;
    // mPow2Width x mPow2Height words from new[]; a caller taking it clears the pointer and
    // deletes it with delete[].
    uint32_t* mPixels = nullptr;
};

// Decodes the JPEG file at `path` into `image`: 1 on success; -1 when the file cannot be opened,
// is not a JPEG the library decodes whole (damaged, ending early), or has a side of 0 or over
// 4096. The image is left unchanged on failure; a buffer it already holds is not freed.
int8_t LoadJpegImage(const char* path, TextureImage* image);

// Decodes the PNG file held in data[0, length). 0 on success, with a new[] pixel array the caller
// owns; -1 for anything it cannot decode whole, with nothing written. `substitutePalette`, when
// given, supplies the palette's colour triples from its fifth byte on (one triple per PLTE entry).
int DecodePngImage(const uint8_t* data, uint32_t length, uint32_t** pixels, int32_t* width,
                   int32_t* height, int32_t* pow2Width, int32_t* pow2Height, int32_t* bitsPerPixel,
                   const uint8_t* substitutePalette);

// Reads the whole stream and decodes it as PNG into `image`. False, with the image unchanged, when
// the stream's size is unknown, a read comes back short, or the decoder fails.
bool LoadPngImageFromStream(QZ::IO::IStream* stream, TextureImage* image);

// Zeroes the words of a pow2Width x pow2Height buffer that lie outside the width x height image.
void ZeroTextureImagePadding(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t pow2Width,
                             uint32_t pow2Height);

}  // namespace QZ::Graphics
