#pragma once
// What the shadowing contexts keep of uncompressed texture levels: the bytes of one pixel, the
// layout of a level in the mipmap chain of level 0, and the copy of a sub-image into a kept level.
// Sizes are computed in 64 bits. Written without GL headers so that both OpenGL ES versions share it.

#include <cstdint>

class ICoreAllocator;

namespace QZ::Graphics {

// Bytes of one pixel of an uploaded level: by format for GL_UNSIGNED_BYTE (alpha and luminance 1,
// luminance-alpha 2, RGB 3, RGBA and BGRA 4), 2 for the packed 16-bit types; 0 for anything else,
// which is not kept.
uint32_t KeptBytesPerPixel(uint32_t format, uint32_t type);

// Levels of a full mipmap chain of level 0's size: floor(log2(max(width, height))) + 1, 0 when
// both are 0.
uint32_t MipLevelCount(uint32_t width, uint32_t height);

struct KeptLevelLayout {
    uint32_t mWidth = 0;     // pixels of a row
    uint32_t mHeight = 0;    // rows
    uint64_t mRowBytes = 0;  // a row's bytes, padded to the alignment
    uint64_t mSize = 0;      // the whole level
};

// The layout of `level` of the chain of a width0 x height0 level 0, rows padded to `alignment`
// (1, 2, 4 or 8; others count as 4).
KeptLevelLayout KeptLevel(uint32_t width0, uint32_t height0, uint32_t level, uint32_t bytesPerPixel,
                          uint32_t alignment);

// Copies a width x height sub-image at (x, y) into `level`'s kept block, its source rows padded to
// `sourceAlignment`. False, with nothing written, unless the sub-image lies wholly inside the level
// (GL refuses the others, so a partial copy would differ from GL's object).
bool CopyKeptSubImage(uint8_t* block, const KeptLevelLayout& level, int32_t x, int32_t y, int32_t width,
                      int32_t height, uint32_t bytesPerPixel, const void* pixels, uint32_t sourceAlignment);

// Memory from the context's allocator, freed with it.
class GLKeptBlock {
public:
    GLKeptBlock() = default;
    GLKeptBlock(ICoreAllocator* allocator, uint64_t size);
    ~GLKeptBlock();
    GLKeptBlock(GLKeptBlock&& other) noexcept { *this = static_cast<GLKeptBlock&&>(other); }
    GLKeptBlock& operator=(GLKeptBlock&& other) noexcept;
    GLKeptBlock(const GLKeptBlock&) = delete;
    GLKeptBlock& operator=(const GLKeptBlock&) = delete;

    uint8_t* Data() const { return mData; }
    uint64_t Size() const { return mSize; }

private:
    ICoreAllocator* mAllocator = nullptr;
    uint8_t* mData = nullptr;
    uint64_t mSize = 0;
};

// What both shadowing contexts keep of a buffer: the data last uploaded, its size and usage.
struct GLBufferRecord {
    GLKeptBlock mData;
    int64_t mSize = 0;
    uint32_t mUsage = 0;
};

}  // namespace QZ::Graphics
