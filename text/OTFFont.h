#pragma once
// The outline face (type 2): TrueType and OpenType files and collections, scaled and rasterised by
// FreeType. Faces of one file share a FaceData: FreeType's library and the lock under which every
// FreeType call of those faces runs.

#include <atomic>
#include <unordered_map>
#include <vector>

#include "core/runtime/Allocator.h"
#include "core/runtime/Futex.h"
#include "text/EffectRenderer.h"
#include "text/Font.h"
#include "text/LookupMemo.h"
#include "text/OTLayout.h"

struct FT_GlyphSlotRec_;

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace QZText {

class FaceData {
public:
    // Over a stream (read through ReadCallback; no reference is taken) or over a memory block.
    static FaceData* Create(ICoreAllocator* allocator, QZ::IO::IStream* stream);
    static FaceData* CreateMemory(ICoreAllocator* allocator, const void* data, uint32_t length);

    int AddRef();
    int Release();

    QZ::Thread::Futex& GetFutex() { return mFutex; }
    // Opens face `index` of the file in this data's library; the caller holds the futex. Null on
    // failure. Close with CloseFace.
    FT_FaceRec_* OpenFace(long index);
    void CloseFace(FT_FaceRec_* face);

    // Sets the stream to `offset` and reads `length` bytes: 0 when all arrived, else -1.
    static int ReadCallback(void* stream, void* destination, uint32_t offset, uint32_t length);

    // Made by Create and CreateMemory, destroyed by the last Release.
    FaceData(ICoreAllocator* allocator, QZ::IO::IStream* stream, const void* data, uint32_t length);
    ~FaceData();
    FaceData(const FaceData&) = delete;
    FaceData& operator=(const FaceData&) = delete;

private:

    FT_LibraryRec_* mpLibrary = nullptr;
    QZ::IO::IStream* mpStream;
    const void* mpData;
    uint32_t mnLength;
    QZ::Thread::Futex mFutex;
    ICoreAllocator* mpAllocator;
    std::atomic<int32_t> mnRefCount{1};
};

class OTFFont : public Font, public EffectGlyphSource {
public:
    explicit OTFFont(ICoreAllocator* allocator = nullptr);
    ~OTFFont() override;

    void SetAllocator(ICoreAllocator* allocator) override;
    bool Close() override;
    Font* SetOption(int id, int32_t value) override;
    uint32_t GetGlyphImageFormat() override;
    int GetFontType() const override { return mbOpen ? kFontTypeOutline : kFontTypeNone; }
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
    bool SetTransform(float xx, float xy, float yx, float yy) override;
    bool SetSize(float size) override;
    // Holds the face data's lock when true, until ReleaseGlyphImage.
    bool RenderGlyph(GlyphImage** image, uint16_t glyph, float xFraction, float yFraction) override;
    void ReleaseGlyphImage() override;
    OTLayout* GetLayoutTables() override;

    virtual bool Open(QZ::IO::IStream* stream, uint32_t faceIndex);
    virtual bool OpenMemory(const void* data, uint32_t length, uint32_t faceIndex);
    virtual void SetSmooth(int32_t smooth);
    virtual void SetEffect(int32_t effects, float word1, float word2, int32_t word3, uint32_t word4, int32_t word5);

    // Faces of one file share one face data; takes a reference on it.
    void SetFaceData(FaceData* data);
    FaceData* GetFaceData() const { return mpFaceData; }
    // Faces in the file, once open.
    uint32_t GetFaceCount() const { return mnFaceCount; }
    const FontDescription& Description() const { return mDescription; }
    EffectRenderer* GetEffectRenderer() const { return mpRenderer; }
    // The glyph rendered hinted, 8-bit grey or 1-bit, for the effects; the caller holds the lock.
    bool RenderKitGlyph(uint16_t glyph, bool grey, KitGlyph* out) override;
    bool IsFixedPitch() const override { return mDescription.mnFixedPitch != 0; }

private:
    using MetricsCache = std::unordered_map<uint16_t, GlyphMetrics, std::hash<uint16_t>, std::equal_to<uint16_t>,
                                            QZ::Allocator::CoreStdAllocator<std::pair<const uint16_t, GlyphMetrics>>>;

    bool SetUp(uint32_t faceIndex);
    bool Finish(bool opened);
    // Loads and renders a glyph into FreeType's slot with the face's switches; the caller holds the lock.
    bool RenderWithKit(uint16_t glyph, float xFraction, float yFraction, GlyphMetrics* metrics);
    bool LookupChar(uint32_t c, uint16_t* glyph) const;
    bool Hinted() const { return mbGridFit && mbGridFitAllowed; }
    EffectRenderer* PreparedRenderer();

    FontDescription mDescription;
    FontMetrics mMetrics;
    MetricsCache mCache;
    GlyphImage mImage;
    // The pixels of mImage: a copy, so that calls nested while the image is held cannot move them.
    std::vector<uint8_t, QZ::Allocator::CoreStdAllocator<uint8_t>> mImagePixels;
    uint16_t mnResolution = 96;
    bool mbRendererPrepared = false;
    bool mbMetricsAdjusted = false;
    bool mbGridFit = true;
    bool mbOption4 = false;
    bool mbOption5 = false;
    bool mbOpen = false;
    bool mbGridFitAllowed = true;
    FaceData* mpFaceData = nullptr;
    bool mbLoadLayoutTables = false;
    OTLayout mLayout;
    FT_FaceRec_* mpFace = nullptr;
    uint32_t mnFaceCount = 0;
    uint16_t mnUnitsPerEm = 0;  // from 'head' at set-up (0 without it): kerning asks per glyph pair
    bool mbHasKerning = false;
    // FreeType's answers for the open face, which layout asks for every character and glyph pair:
    // glyph ids by character (-1 unmapped) and unscaled kerning by pair (first << 16 | second).
    mutable LookupMemo<int32_t, 10> mCharGlyphs;
    LookupMemo<int32_t, 12> mKerning;
    float mfScale[4] = {0, 0, 0, 0};  // the transformation in points: xx, xy, yx, yy
    uint32_t mnRendersHeld = 0;
    EffectRenderer* mpRenderer = nullptr;
    uint32_t mnEffectHolds = 0;  // renders holding the shared effect buffer
};

}  // namespace QZText
