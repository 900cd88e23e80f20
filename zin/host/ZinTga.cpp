/*
 * Turns a TGA held in memory into tightly packed pixels. The header is checked in full before
 * anything is allocated, then the pixels are copied or expanded from run-length packets, and red
 * and blue are exchanged last, in place. The size and depth are set only on success, so a failed
 * decode leaves the image empty.
 */
#include "zin/host/ZinTga.h"

#include <cstring>

namespace {

constexpr size_t kHeaderSize = 18;

// Stored B, G, R(, A) to R, G, B(, A).
void SwapRedBlue(uint8_t* pixels, size_t count, uint32_t bytesPerPixel) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t* p = pixels + i * bytesPerPixel;
        const uint8_t b = p[0];
        p[0] = p[2];
        p[2] = b;
    }
}

// The low seven bits of a packet's first byte hold its pixel count less one, and the top bit marks
// a repeated pixel. At 24 bits, 0x82 is followed by 3 bytes and writes 3 pixels, while 0x02 is
// followed by 9 bytes.
bool DecodeRunLength(const uint8_t* in, size_t size, uint32_t bytesPerPixel, size_t pixelCount, uint8_t* out) {
    size_t at = 0, written = 0;
    while (written < pixelCount) {
        if (at >= size) return false;
        const uint8_t header = in[at++];
        const size_t count = size_t(header & 0x7F) + 1;
        // The output has room for exactly pixelCount pixels, so a packet that would pass the end
        // fails before it writes.
        if (count > pixelCount - written) return false;
        if (header & 0x80) {
            if (size - at < bytesPerPixel) return false;
            for (size_t k = 0; k < count; ++k) std::memcpy(out + (written + k) * bytesPerPixel, in + at, bytesPerPixel);
            at += bytesPerPixel;
        } else {
            const size_t bytes = count * bytesPerPixel;
            if (size - at < bytes) return false;
            std::memcpy(out + written * bytesPerPixel, in + at, bytes);
            at += bytes;
        }
        written += count;
    }
    return true;
}

}  // namespace

bool ZinDecodeTga(const uint8_t* data, size_t size, ZinTgaImage* image) {
    *image = ZinTgaImage{};
    if (!data || size < kHeaderSize) return false;
    // ID length 0, no colour map, the type, an empty colour-map specification, origin (0, 0).
    const uint8_t type = data[2];
    if (type != 2 && type != 3 && type != 10) return false;
    for (size_t i = 0; i < 12; ++i) {
        if (i != 2 && data[i] != 0) return false;
    }
    const uint32_t width = uint32_t(data[12]) | uint32_t(data[13]) << 8;
    const uint32_t height = uint32_t(data[14]) | uint32_t(data[15]) << 8;
    const uint32_t bits = data[16];
    if (width == 0 || height == 0 || width > kZinTgaMaxSide || height > kZinTgaMaxSide) return false;
    const bool runLength = type == 10;
    if (runLength ? (bits != 24 && bits != 32) : (bits != 8 && bits != 16 && bits != 24 && bits != 32)) return false;
    const uint32_t bytesPerPixel = bits / 8;
    // With both sides at most 4096 and 4 bytes a pixel, the byte count stays within 64 MiB.
    const size_t pixelCount = size_t(width) * height;
    const size_t bytes = pixelCount * bytesPerPixel;
    const uint8_t* in = data + kHeaderSize;
    const size_t available = size - kHeaderSize;
    // The packed length of run-length data is not known ahead, so DecodeRunLength checks it packet
    // by packet.
    if (!runLength && available < bytes) return false;

    image->mPixels.resize(bytes);
    if (runLength) {
        if (!DecodeRunLength(in, available, bytesPerPixel, pixelCount, image->mPixels.data())) {
            *image = ZinTgaImage{};
            return false;
        }
    } else {
        std::memcpy(image->mPixels.data(), in, bytes);
    }
    if (bytesPerPixel >= 3) SwapRedBlue(image->mPixels.data(), pixelCount, bytesPerPixel);
    image->mWidth = width;
    image->mHeight = height;
    image->mBitsPerPixel = bits;
    return true;
}
