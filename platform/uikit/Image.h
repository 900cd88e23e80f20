#pragma once
// Images of the view layer: 8-bit RGBA pixels (not premultiplied), from PNG or JPEG bytes, and
// JPEG bytes out at a quality. Sides must be 1 to kMaxSide and the input at most kMaxBytes;
// truncated or corrupt data gives no image.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/Geometry.h"

namespace QZ::Platform::UI {

class Image {
public:
    static constexpr int kMaxSide = 4096;
    static constexpr size_t kMaxBytes = 32u << 20;

    // PNG or JPEG, told apart by their signatures; null when the data is no good image.
    static std::shared_ptr<Image> FromData(const std::vector<uint8_t>& data);
    static std::shared_ptr<Image> FromPng(const std::vector<uint8_t>& data);
    static std::shared_ptr<Image> FromJpeg(const std::vector<uint8_t>& data);
    // Solid pixels, for tests and drawing; null for sides outside 1..kMaxSide.
    static std::shared_ptr<Image> FromPixels(int width, int height, std::vector<uint8_t> rgba);

    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    Size GetSize() const { return {double(mWidth), double(mHeight)}; }
    // Row by row, 4 bytes a pixel.
    const std::vector<uint8_t>& Pixels() const { return mPixels; }
    // JPEG of the colours (alpha dropped) at a quality from 0 to 1; empty on failure.
    std::vector<uint8_t> JpegRepresentation(double quality) const;

private:
    Image(int width, int height, std::vector<uint8_t> pixels)
        : mWidth(width), mHeight(height), mPixels(std::move(pixels)) {}
    int mWidth;
    int mHeight;
    std::vector<uint8_t> mPixels;
};

}  // namespace QZ::Platform::UI
