#pragma once
// Laid-out text as glyph quads: each glyph of a text layout becomes two triangles whose image lives
// in a glyph cache the host supplies (on texture pages; the cache hands back each glyph's texture
// box). The batch keeps six vertices a glyph: positions in the layout's coordinates, the cache's
// texture coordinates and one colour (bytes R, G, B, A).

#include <cstdint>
#include <vector>

#include "core/runtime/Allocator.h"

class ICoreAllocator;
namespace QZ::Graphics {
class IOpenGLES11;
}
namespace QZText {
class Font;
class TextLayout;
struct TextStyle;
}  // namespace QZText

// A cached glyph: a word of the cache's own, then the texture box.
struct ZinGlyphCacheEntry {
    uint32_t mCacheWord;
    float mU0, mV0, mU1, mV1;
};

class IZinGlyphCache {
public:
    virtual ~IZinGlyphCache() = default;
    // Non-zero when the cache holds the glyph (the entry is filled).
    virtual int FindGlyph(QZText::Font* face, uint16_t glyph, ZinGlyphCacheEntry* entry) = 0;
    // Non-zero when the glyph was stored (its pixels copied) and the entry filled.
    virtual int AddGlyph(QZText::Font* face, uint16_t glyph, const void* pixels, uint32_t width, uint32_t height,
                         int32_t pitch, uint32_t bitsPerPixel, ZinGlyphCacheEntry* entry) = 0;
    virtual uint32_t GetPage(int32_t which) = 0;
    // Non-zero when glyphs may be added now.
    virtual int BeginUpdate(uint32_t page) = 0;
    virtual void EndUpdate(uint32_t page) = 0;
};

// The process's glyph cache; null until the host sets one.
IZinGlyphCache* GetGlyphCache();
void SetGlyphCache(IZinGlyphCache* cache);

// The text as UTF-16 units with a terminator, in an array from the host allocator whose word before
// the first unit holds the unit count (terminator included). UTF-8 is decoded (a malformed sequence
// gives U+FFFD). Free with FreeWidenedString.
void WidenString(const char* text, char16_t** out);
void FreeWidenedString(char16_t* units);

class ZinGlyphBatch {
public:
    ZinGlyphBatch();
    virtual ~ZinGlyphBatch();
    ZinGlyphBatch(const ZinGlyphBatch&) = delete;
    ZinGlyphBatch& operator=(const ZinGlyphBatch&) = delete;

    bool Init(ICoreAllocator* allocator, QZ::Graphics::IOpenGLES11* graphics, IZinGlyphCache* cache);
    void SetLayout(QZText::TextLayout* layout) { mLayout = layout; }
    // With the flag, each glyph takes the colour of its character's style in `styles`.
    void SetStyleColours(uint8_t flag, const QZText::TextStyle* styles = nullptr, uint32_t styleCount = 0);
    // 0xRRGGBBAA, held as the bytes R, G, B, A.
    void SetColour(uint32_t rgba);
    bool Reserve(uint32_t glyphs);
    // Empties the arrays (keeping their memory); -1 reserves the layout's glyph count.
    bool Reset(int32_t glyphs);
    // Glyphs [first, end) (-1: to the last) as quads.
    bool AddGlyphs(int32_t first, int32_t end);
    void Build();
    void Commit();
    bool ReleaseMemory();

    uint32_t GetColourWord() const { return mColour; }
    const std::vector<float, QZ::Allocator::CoreStdAllocator<float>>& Positions() const { return mPositions; }
    const std::vector<float, QZ::Allocator::CoreStdAllocator<float>>& TextureCoordinates() const { return mTexels; }
    const std::vector<uint32_t, QZ::Allocator::CoreStdAllocator<uint32_t>>& Colours() const { return mColours; }
    bool CacheOpen() const { return mCacheOpen != 0; }

private:
    ICoreAllocator* mAllocator = nullptr;
    QZ::Graphics::IOpenGLES11* mGraphics = nullptr;
    IZinGlyphCache* mCache = nullptr;
    uint32_t mPage = 0;
    QZText::TextLayout* mLayout = nullptr;
    uint32_t mColour = 0xFF000000u;
    uint8_t mCacheOpen = 0;
    uint8_t mStyleColours = 0;
    const QZText::TextStyle* mStyles = nullptr;
    uint32_t mStyleCount = 0;
    float mClip[4] = {-100000.0f, -100000.0f, 100000.0f, 100000.0f};
    std::vector<float, QZ::Allocator::CoreStdAllocator<float>> mPositions;
    std::vector<float, QZ::Allocator::CoreStdAllocator<float>> mTexels;
    std::vector<uint32_t, QZ::Allocator::CoreStdAllocator<uint32_t>> mColours;
};
