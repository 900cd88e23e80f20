#pragma once
// The polygon face (type 4): glyphs pre-triangulated by a tool, described by a ".polygonFont" file
// whose geometry travels in length-prefixed binary records inside the text.

#include <array>
#include <map>
#include <unordered_map>
#include <vector>

#include "core/runtime/Allocator.h"
#include "core/runtime/Futex.h"
#include "text/Font.h"

namespace QZText {

// One glyph's triangles. The meaning of the vertex words and of the two 16-bit words belongs to the
// tool that writes the files and to the code that draws them.
struct PolygonGlyph {
    uint16_t mnWord0 = 0;
    uint16_t mnWord1 = 0;
    std::vector<std::array<uint32_t, 6>> mVertices;
    uint32_t mnWord2 = 0;
    std::vector<uint16_t> mIndices;
    uint32_t mnWord3 = 0;
};

class PolygonFont : public Font {
public:
    explicit PolygonFont(ICoreAllocator* allocator = nullptr);
    ~PolygonFont() override;

    void SetAllocator(ICoreAllocator* allocator) override;
    // Frees every glyph's geometry; metrics and mapping stay.
    bool Close() override;
    Font* SetOption(int id, int32_t value) override;
    uint32_t GetGlyphImageFormat() override { return 0; }
    int GetFontType() const override { return kFontTypePolygon; }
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
    bool SetTransform(float, float, float, float) override { return false; }
    bool SetSize(float) override { return false; }
    // The image's data is the glyph's PolygonGlyph.
    bool RenderGlyph(GlyphImage** image, uint16_t glyph, float xFraction, float yFraction) override;
    void ReleaseGlyphImage() override {}

    // Reads from the stream's position to its end; true when the face has glyphs and a character
    // map. The position is restored.
    virtual bool Open(QZ::IO::IStream* stream);
    virtual bool OpenMemory(const void* data, uint32_t length);
    // Replaces the geometry of a glyph that has some, freeing the old one; the face then owns the
    // new geometry, which must come from NewGlyph. False (and nothing taken) for a glyph without.
    virtual bool SetGlyphGeometry(uint16_t glyph, PolygonGlyph* geometry);

    // Geometry the face can own: made from its geometry table's allocator.
    PolygonGlyph* NewGlyph();
    void DeleteGlyph(PolygonGlyph* glyph);

private:
    template <typename T>
    using Alloc = QZ::Allocator::CoreStdAllocator<T>;
    using MetricsTable = std::unordered_map<uint16_t, GlyphMetrics, std::hash<uint16_t>, std::equal_to<uint16_t>,
                                            Alloc<std::pair<const uint16_t, GlyphMetrics>>>;
    using GeometryTable = std::unordered_map<uint16_t, PolygonGlyph*, std::hash<uint16_t>, std::equal_to<uint16_t>,
                                             Alloc<std::pair<const uint16_t, PolygonGlyph*>>>;
    using CharMap = std::map<char16_t, uint16_t, std::less<char16_t>, Alloc<std::pair<const char16_t, uint16_t>>>;

    void AddMetricsEntry(const char* entry);
    void AddCharEntry(const char* entry);
    void AddGeometry(const char* key, size_t keyLength, const char* value, size_t valueLength);
    bool LookupChar(uint32_t c, uint16_t* glyph) const;
    void FreeGeometry();

    bool mbSkipGeometry = false;
    FontDescription mDescription;
    FontMetrics mMetrics;
    GlyphImage mImage;
    MetricsTable mGlyphs;
    GeometryTable mGeometry;
    ICoreAllocator* mpGeometryAllocator;
    CharMap mCharMap;
    QZ::Thread::Futex mFutex;
};

}  // namespace QZText
