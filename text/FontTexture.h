#pragma once
// Texture pages of bitmap faces and the listener through which their owner loads them.

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/runtime/Allocator.h"

namespace QZ::IO {
class IStream;
}

namespace QZText {

class Font;

// A square texture page. The listener fills the pixel buffer (4 bytes a pixel, rows of page-size
// pixels) when it loads the page.
class FontTexture {
public:
    explicit FontTexture(ICoreAllocator* allocator);
    virtual ~FontTexture();
    FontTexture(const FontTexture&) = delete;
    FontTexture& operator=(const FontTexture&) = delete;

    virtual int AddRef();
    // At 0 the page is destroyed and freed through its allocator.
    virtual int Release();

    const char16_t* GetName() const { return mpName; }
    QZ::IO::IStream* GetSourceStream() const { return mpSourceStream; }
    void SetSourceStream(QZ::IO::IStream* stream) { mpSourceStream = stream; }
    std::vector<uint8_t, QZ::Allocator::CoreStdAllocator<uint8_t>>& Pixels() { return mPixels; }
    uint32_t GetHandle() const { return mnHandle; }
    void SetHandle(uint32_t handle) { mnHandle = handle; }
    uint32_t GetBitsPerPixel() const { return mnBitsPerPixel; }
    void SetBitsPerPixel(uint32_t bits) { mnBitsPerPixel = bits; }
    uint32_t GetSize() const { return mnSize; }
    void SetSize(uint32_t size);
    float GetReciprocalSize() const { return mfReciprocalSize; }
    ICoreAllocator* GetAllocator() const { return mpAllocator; }
    // The bytes RenderGlyph may point into: the whole page once the listener has filled it.
    bool HasPixels() const { return mnSize > 0 && mPixels.size() / 4 / mnSize >= mnSize; }

protected:
    const char16_t* mpName = nullptr;
    QZ::IO::IStream* mpSourceStream = nullptr;
    std::vector<uint8_t, QZ::Allocator::CoreStdAllocator<uint8_t>> mPixels;
    uint32_t mnHandle = 0;
    float mfReciprocalSize = 0.0f;
    uint32_t mnBitsPerPixel = 0;
    uint32_t mnSize = 0;
    uint32_t mState[4] = {};
    uint8_t mnFlag = 1;
    std::atomic<int32_t> mnRefCount{0};
    ICoreAllocator* mpAllocator;
};

// A bitmap-face page: its file name (bytes of the description taken as units) and its id.
class BmpFontTexture : public FontTexture {
public:
    static constexpr uint32_t kInlineNameUnits = 129;

    BmpFontTexture(ICoreAllocator* allocator, const char* name, size_t nameLength, int32_t id);
    ~BmpFontTexture() override;

    int32_t GetId() const { return mnId; }

private:
    char16_t mInlineName[kInlineNameUnits];
    char16_t* mpHeapName = nullptr;
    int32_t mnId;
};

struct GlyphTexCoords {
    FontTexture* mpPage = nullptr;
    float mfUMin = 0.0f;
    float mfVMin = 0.0f;
    float mfUMax = 0.0f;
    float mfVMax = 0.0f;
};

class TextureListener {
public:
    virtual ~TextureListener() = default;
    // Once per glyph after a face opens.
    virtual void GlyphPlaced(Font* face, uint16_t glyph, const GlyphTexCoords* coords) = 0;
    // Loads the page (its source stream is set for the call); the texture handle, 0 on failure.
    virtual uint32_t LoadTexture(FontTexture* page) = 0;
    // After a load (loaded 1) and after a page or handle is set (loaded 0).
    virtual bool TextureChanged(FontTexture* page, int changed, int loaded) = 0;
    // As the font server's face listener: the server drops its reference to a face.
    virtual void FontRemoved(Font*) {}
};

}  // namespace QZText
