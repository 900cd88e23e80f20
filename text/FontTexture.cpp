/*
 * Manages the lifetime of reference-counted texture pages, with a variant that keeps a widened
 * copy of its name. A page uses one allocator for its pixels and, on the last Release, for its own
 * memory, so it must have been allocated from that same one.
 */
#include "text/FontTexture.h"

#include "text/Font.h"

namespace QZText {

FontTexture::FontTexture(ICoreAllocator* allocator)
    : mPixels(QZ::Allocator::CoreStdAllocator<uint8_t>(allocator ? allocator : GetDefaultAllocator())),
      mpAllocator(allocator ? allocator : GetDefaultAllocator()) {}

FontTexture::~FontTexture() = default;

int FontTexture::AddRef() { return mnRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

int FontTexture::Release() {
    const int32_t count = mnRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) {
        // Held at 1 so that nothing re-enters the destruction.
        mnRefCount.store(1, std::memory_order_relaxed);
        // Copied to a local because the destructor call below ends the life of the member.
        ICoreAllocator* allocator = mpAllocator;
        this->~FontTexture();
        allocator->Free(this, 0);
    }
    return count;
}

void FontTexture::SetSize(uint32_t size) {
    mnSize = size;
    mfReciprocalSize = size ? 1.0f / static_cast<float>(size) : 0.0f;
}

BmpFontTexture::BmpFontTexture(ICoreAllocator* allocator, const char* name, size_t nameLength, int32_t id)
    : FontTexture(allocator), mnId(id) {
    mnFlag = 0;
    char16_t* units = mInlineName;
    // A name of 128 bytes still fits inline with its terminator; 129 goes to the heap, and is cut
    // to 128 if that allocation fails.
    if (nameLength >= kInlineNameUnits) {
        mpHeapName = static_cast<char16_t*>(
            mpAllocator->Alloc(static_cast<uint32_t>((nameLength + 1) * sizeof(char16_t)), "QZText/BmpFontTexture", 0));
        if (mpHeapName)
            units = mpHeapName;
        else
            nameLength = kInlineNameUnits - 1;
    }
    for (size_t i = 0; i < nameLength; ++i) units[i] = static_cast<unsigned char>(name[i]);
    units[nameLength] = 0;
    mpName = units;
}

BmpFontTexture::~BmpFontTexture() {
    if (mpHeapName) mpAllocator->Free(mpHeapName, 0);
}

}  // namespace QZText
