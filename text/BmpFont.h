/*
 * Declares a font that draws nothing itself: a glyph is a rectangle inside a texture page that is
 * already loaded. Lookup goes from character to glyph id through one table, then from glyph id to
 * metrics and a packed place word through another, and the place word leads to the page and the
 * position in it. The pages are held as raw pointers in a list indexed by page number. Since the
 * pixels exist at one size only, requests to resize or transform are refused.
 */
#pragma once
// The bitmap face (type 1): a font pre-rendered into square texture pages, described by a
// ".bmpFont" text file of "Key: value" lines.

#include <map>
#include <unordered_map>
#include <vector>

#include "core/runtime/Allocator.h"
#include "core/runtime/Futex.h"
#include "text/Font.h"
#include "text/FontTexture.h"

namespace QZText {

class BmpFont : public Font {
public:
    // Pages addressable by a glyph's signed 8-bit page index.
    static constexpr uint32_t kMaxPages = 128;
    // Largest page side: glyph positions are 12-bit.
    static constexpr uint32_t kMaxPageSize = 4096;

    // The allocator may be left null here and supplied later through SetAllocator.
    explicit BmpFont(ICoreAllocator* allocator = nullptr);
    ~BmpFont() override;

    void SetAllocator(ICoreAllocator* allocator) override;
    bool Close() override;
    Font* SetOption(int id, int32_t value) override;
    uint32_t GetGlyphImageFormat() override;
    int GetFontType() const override { return kFontTypeBitmap; }
    bool GetDescription(FontDescription* description) override;
    bool GetMetrics(FontMetrics* metrics) override;
    bool GetGlyphMetrics(uint16_t glyph, GlyphMetrics* metrics) override;
    uint32_t CharsToGlyphs(const char16_t* chars, uint32_t count, uint16_t* glyphs, bool useDefault,
                           uint32_t stride, bool emitMissing) override;
    uint32_t CharsToGlyphs8(const char* chars, uint32_t count, uint16_t* glyphs, bool useDefault,
                            uint32_t stride, bool emitMissing) override;
    bool HasGlyphForChar(uint32_t c, int script) override;
    bool GetKerning(uint16_t first, uint16_t second, float out[2], uint32_t flags) override;
    float GetSize() const override { return mDescription.mfSize; }
    // Returning false tells the caller that the glyphs keep their pre-rendered size and shape, so
    // any scaling has to happen when the quads are drawn.
    bool SetTransform(float, float, float, float) override { return false; }
    bool SetSize(float) override { return false; }
    // Points into the page's pixels; false when the glyph's rectangle is not inside a loaded page.
    bool RenderGlyph(GlyphImage** image, uint16_t glyph, float xFraction, float yFraction) override;
    void ReleaseGlyphImage() override;

    // streams[0] is the description; streams[i] loads page i - 1.
    virtual bool Open(QZ::IO::IStream** streams, uint32_t count);
    virtual TextureListener* GetTextureListener() const;
    virtual void SetTextureListener(TextureListener* listener);
    virtual uint32_t GetTexturePageCount() const;
    virtual FontTexture* GetTexturePage(uint32_t index) const;
    virtual void SetTexturePage(uint32_t index, FontTexture* page);
    virtual void SetTexturePageHandle(uint32_t index, uint32_t handle, uint32_t bitsPerPixel);
    virtual bool LoadTexturePage(QZ::IO::IStream* stream, uint32_t index);
    virtual bool GetGlyphTexCoords(uint16_t glyph, GlyphTexCoords* coords);

private:
    // Metrics and place are stored together, so one lookup by glyph id serves both measuring and
    // rendering.
    struct GlyphEntry {
        GlyphMetrics mMetrics;
        uint32_t mnPlace;  // page in bits 0-7, x in 8-19, y in 20-31, each signed
    };
    // The allocator is part of each container's type, so the tables below share this one adapter.
    template <typename T>
    using Alloc = QZ::Allocator::CoreStdAllocator<T>;
    using GlyphTable = std::unordered_map<uint16_t, GlyphEntry, std::hash<uint16_t>, std::equal_to<uint16_t>,
                                          Alloc<std::pair<const uint16_t, GlyphEntry>>>;
    using KerningMap = std::map<uint32_t, float, std::less<uint32_t>, Alloc<std::pair<const uint32_t, float>>>;
    using CharMap = std::map<char16_t, uint16_t, std::less<char16_t>, Alloc<std::pair<const char16_t, uint16_t>>>;
    using PageList = std::vector<FontTexture*, Alloc<FontTexture*>>;

    // The cast to a signed byte extends the sign: 0x02 gives page 2 and 0xFF gives -1, so test for
    // a negative page before indexing the list.
    static int PlacePage(uint32_t place) { return static_cast<int8_t>(place & 0xFF); }
    // The left shift drops the y bits and brings bit 19 to the top, so the right shift extends the
    // sign of x. For 0x00305002 the page is 2, x is 0x050 = 80 and y is 3.
    static int PlaceX(uint32_t place) { return static_cast<int32_t>(place << 12) >> 20; }
    static int PlaceY(uint32_t place) { return static_cast<int32_t>(place) >> 20; }

    void ReadDescription(QZ::IO::IStream* stream);
    void AddGlyphEntry(const char* entry);
    void AddKerningEntry(const char* entry);
    void AddCharEntry(const char* entry);
    void AddPage(const char* value, size_t length);
    FontTexture* PageOf(const GlyphEntry& entry) const;
    bool LookupChar(uint32_t c, uint16_t* glyph) const;
    void ReleasePages();

    FontDescription mDescription;
    FontMetrics mMetrics;
    GlyphImage mImage;
    GlyphTable mGlyphs;
    // A pair of 16-bit glyph ids has to be folded into one 32-bit key, and the order of the pair
    // matters because kerning is directional.
    KerningMap mKerning;
    PageList mPages;
    CharMap mCharMap;
    TextureListener* mpListener = nullptr;
    bool mbLoadTextures = false;
    bool mbFlag7 = true;
    QZ::Thread::Futex mFutex;
};

}  // namespace QZText
