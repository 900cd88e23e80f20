/*
 * Works out the layout of uncompressed texture levels and holds their bytes in allocator memory.
 * The pixel size from KeptBytesPerPixel goes into KeptLevel, whose layout tells CopyKeptSubImage
 * where each row of a block starts. GLKeptBlock owns one allocation at a time and hands it over
 * when moved.
 */
#include "graphics/GLKeptImage.h"

#include "core/runtime/Allocator.h"

#include <cstring>

namespace QZ::Graphics {

namespace {

constexpr uint32_t kAlpha = 0x1906, kRgb = 0x1907, kRgba = 0x1908, kLuminance = 0x1909,
                   kLuminanceAlpha = 0x190A, kBgra = 0x80E1;
constexpr uint32_t kUnsignedByte = 0x1401, kShort4444 = 0x8033, kShort5551 = 0x8034, kShort565 = 0x8363;

uint64_t Padded(uint64_t bytes, uint32_t alignment) {
    if (alignment != 1 && alignment != 2 && alignment != 4 && alignment != 8) alignment = 4;
    // Rounds up to a multiple: 5 RGB pixels are 15 bytes and become 16 at alignment 4.
    return (bytes + alignment - 1) / alignment * alignment;
}

}  // namespace

uint32_t KeptBytesPerPixel(uint32_t format, uint32_t type) {
    if (type == kShort4444 || type == kShort5551 || type == kShort565) return 2;
    if (type != kUnsignedByte) return 0;
    switch (format) {
    case kAlpha:
    case kLuminance: return 1;
    case kLuminanceAlpha: return 2;
    case kRgb: return 3;
    case kRgba:
    case kBgra: return 4;
    default: return 0;
    }
}

uint32_t MipLevelCount(uint32_t width, uint32_t height) {
    uint32_t side = width > height ? width : height;
    uint32_t count = 0;
    while (side) {
        ++count;
        side >>= 1;
    }
    return count;
}

KeptLevelLayout KeptLevel(uint32_t width0, uint32_t height0, uint32_t level, uint32_t bytesPerPixel,
                          uint32_t alignment) {
    KeptLevelLayout layout;
    // Shifting a 32-bit value by 32 or more is undefined, so such levels get an all-zero layout.
    if (level >= 32) return layout;
    // A side halved down to 0 counts as 1: level 3 of 16 x 4 is 2 x 1.
    layout.mWidth = width0 >> level ? width0 >> level : 1;
    layout.mHeight = height0 >> level ? height0 >> level : 1;
    layout.mRowBytes = Padded(uint64_t{layout.mWidth} * bytesPerPixel, alignment);
    layout.mSize = layout.mRowBytes * layout.mHeight;
    return layout;
}

bool CopyKeptSubImage(uint8_t* block, const KeptLevelLayout& level, int32_t x, int32_t y, int32_t width,
                      int32_t height, uint32_t bytesPerPixel, const void* pixels, uint32_t sourceAlignment) {
    if (!block || x < 0 || y < 0 || width < 0 || height < 0) return false;
    // Summed in 64 bits, since x + width can overflow int32_t.
    if (int64_t{x} + width > level.mWidth || int64_t{y} + height > level.mHeight) return false;
    const uint64_t rowBytes = uint64_t(width) * bytesPerPixel;
    const uint64_t sourceStride = Padded(rowBytes, sourceAlignment);
    for (int32_t row = 0; row < height; ++row) {
        // Target rows step by the level's padded row, source rows by the sub-image's own stride.
        // Only rowBytes are written, so padding in the block keeps its content.
        uint8_t* target = block + (uint64_t(y) + row) * level.mRowBytes + uint64_t(x) * bytesPerPixel;
        if (pixels) {
            std::memcpy(target, static_cast<const uint8_t*>(pixels) + row * sourceStride, rowBytes);
        } else {
            std::memset(target, 0, rowBytes);
        }
    }
    return true;
}

GLKeptBlock::GLKeptBlock(ICoreAllocator* allocator, uint64_t size) {
    // Alloc is given a 32-bit size, so larger requests get no memory. On each early return Data()
    // stays null and Size() 0.
    if (!allocator || size == 0 || size > 0xFFFFFFFFu) return;
    mData = static_cast<uint8_t*>(allocator->Alloc(static_cast<uint32_t>(size), "QZGraphics/GLKeptBlock", 0));
    if (!mData) return;
    mAllocator = allocator;
    mSize = size;
}

GLKeptBlock::~GLKeptBlock() {
    if (mData) mAllocator->Free(mData, static_cast<uint32_t>(mSize));
}

GLKeptBlock& GLKeptBlock::operator=(GLKeptBlock&& other) noexcept {
    // Without this test a self-move would free the memory it is about to keep.
    if (this == &other) return *this;
    if (mData) mAllocator->Free(mData, static_cast<uint32_t>(mSize));
    mAllocator = other.mAllocator;
    mData = other.mData;
    mSize = other.mSize;
    // Leaves a single owner, so the source's destructor does not free the same memory again.
    other.mData = nullptr;
    other.mSize = 0;
    return *this;
}

}  // namespace QZ::Graphics
