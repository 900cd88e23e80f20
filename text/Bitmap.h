#pragma once
// Work images of the glyph effects: 8-bit coverage or 32-bit ARGB pixels (alpha in the top byte),
// rows packed. Resizing reallocates only when the new size needs more pixels than the capacity.

#include <cstdint>
#include <cstring>

#include "core/runtime/Allocator.h"

namespace QZText {

template <typename Pixel>
class BitmapBuffer {
public:
    explicit BitmapBuffer(ICoreAllocator* allocator = nullptr) : mpAllocator(allocator) {}
    ~BitmapBuffer() { Reset(); }
    BitmapBuffer(const BitmapBuffer&) = delete;
    BitmapBuffer& operator=(const BitmapBuffer&) = delete;

    // False (and nothing changed) when memory runs out or the size is absurd.
    bool Resize(uint32_t width, uint32_t height) {
        const uint64_t pixels = uint64_t{width} * height;
        if (pixels > (uint64_t{1} << 26)) return false;
        if (pixels > mnCapacity) {
            ICoreAllocator* allocator = Allocator();
            auto* data = static_cast<Pixel*>(
                allocator->Alloc(static_cast<uint32_t>(pixels * sizeof(Pixel)), "QZText/Bitmap8", 0, 8, 0));
            if (!data) return false;
            if (mpData) allocator->Free(mpData, 0);
            mpData = data;
            mnCapacity = static_cast<uint32_t>(pixels);
        }
        mnWidth = width;
        mnHeight = height;
        return true;
    }
    void Clear() {
        if (mpData) std::memset(mpData, 0, size_t{mnWidth} * mnHeight * sizeof(Pixel));
    }
    void Reset() {
        if (mpData) Allocator()->Free(mpData, 0);
        mpData = nullptr;
        mnWidth = mnHeight = mnCapacity = 0;
    }
    // Frees the pixels when the allocator changes.
    void SetAllocator(ICoreAllocator* allocator) {
        if (allocator == mpAllocator) return;
        Reset();
        mpAllocator = allocator;
    }

    Pixel* Data() const { return mpData; }
    Pixel* Row(uint32_t y) const { return mpData + size_t{y} * mnWidth; }
    uint32_t Width() const { return mnWidth; }
    uint32_t Height() const { return mnHeight; }
    int32_t Pitch() const { return static_cast<int32_t>(mnWidth * sizeof(Pixel)); }
    uint32_t Capacity() const { return mnCapacity; }
    ICoreAllocator* Allocator() const { return mpAllocator ? mpAllocator : QZ::Allocator::GetDefaultAllocator(); }

private:
    Pixel* mpData = nullptr;
    uint32_t mnWidth = 0;
    uint32_t mnHeight = 0;
    uint32_t mnCapacity = 0;
    ICoreAllocator* mpAllocator;
};

using Bitmap8 = BitmapBuffer<uint8_t>;
using Bitmap32 = BitmapBuffer<uint32_t>;

// a x b / 255 for 8-bit values, rounded as the effects round every such product.
inline uint32_t Mul255(uint32_t a, uint32_t b) {
    const uint32_t x = a * b;
    return (x + 1 + ((x + 1) >> 8)) >> 8;
}

// Screen: 255 - (255 - d)(255 - s) / 255.
inline uint8_t Screen(uint32_t d, uint32_t s) { return static_cast<uint8_t>(255 - Mul255(255 - d, 255 - s)); }

}  // namespace QZText
