#pragma once
// The abstract font face of the text engine and the records every face shares. Faces of three kinds
// derive from it: outline faces (type 2), bitmap faces (type 1) and polygon faces (type 4). Text is
// UTF-16; glyph ids are 16-bit, with two reserved values.

#include <atomic>
#include <cstdint>
#include <cstring>

class ICoreAllocator;

namespace QZ::IO {
class IStream;
}

namespace QZText {

class OTLayout;

// Glyph ids with a meaning of their own.
inline constexpr uint16_t kGlyphNone = 0xFFFF;        // no glyph
inline constexpr uint16_t kGlyphIgnorable = 0xFFFE;   // zero metrics, renders as an empty image

// Font type codes: the class a face is made of, and what GetFontType answers.
inline constexpr int kFontTypeNone = 0;
inline constexpr int kFontTypeBitmap = 1;
inline constexpr int kFontTypeOutline = 2;
inline constexpr int kFontTypePolygon = 4;

// SetOption ids; each face acts on its own and ignores the others.
inline constexpr int kOptionLoadLayoutTables = 1;  // outline: read the OpenType layout tables at open
inline constexpr int kOptionResolution = 2;        // outline: dots per inch (96)
inline constexpr int kOptionGridFit = 3;           // outline: hinting (on)
inline constexpr int kOptionOutlineFlag4 = 4;      // outline: stored only
inline constexpr int kOptionOutlineFlag5 = 5;      // outline: stored only
inline constexpr int kOptionLoadTextures = 6;      // bitmap: hand pages to the texture listener (off)
inline constexpr int kOptionBitmapFlag7 = 7;       // bitmap: stored only (on)
inline constexpr int kOptionSkipGeometry = 301;    // polygon: metrics and mapping only

// GetKerning flags.
inline constexpr uint32_t kKerningReversed = 1;  // look the pair up as (second, first)

// Script codes of the coverage bits (the shaper's script classification).
inline constexpr int kScriptAny = -1;
inline constexpr int kScriptArabic = 2;
inline constexpr int kScriptCyrillic = 12;
inline constexpr int kScriptDevanagari = 14;
inline constexpr int kScriptGreek = 18;
inline constexpr int kScriptHan = 21;
inline constexpr int kScriptHangul = 22;
inline constexpr int kScriptHebrew = 24;
inline constexpr int kScriptHiragana = 25;
inline constexpr int kScriptKatakana = 27;
inline constexpr int kScriptLatin = 30;
inline constexpr int kScriptThai = 50;

inline constexpr int kFamilyUnits = 32;

struct FontDescription {
    char16_t mFamily[kFamilyUnits] = {};
    float mfSize = 0.0f;
    int32_t mnStyle = 0;  // 0 normal, 1 oblique, 2 italic
    float mfWeight = 400.0f;
    float mfStretch = 1.0f;
    int32_t mnFixedPitch = 0;
    int32_t mnSmallCaps = 0;
    int32_t mnSmooth = 0;
    int32_t mnEffects = 0;
    float mfEffect1 = 1.0f;
    float mfEffect2 = 1.0f;
    int32_t mnEffect3 = -1;
    uint32_t mnEffect4 = 0xFF000000u;
    int32_t mnEffect5 = -1;
};

// Pixels, except the flag.
struct FontMetrics {
    float mfPixelSize = 0.0f;
    int32_t mnFixedPitch = 0;
    float mfHAdvanceXMax = 0.0f;
    float mfVAdvanceYMax = 0.0f;
    float mfAscent = 0.0f;
    float mfDescent = 0.0f;
    float mfLeading = 0.0f;
    float mfBaseline = 0.0f;
    float mfLineHeight = 0.0f;
    float mfXHeight = 0.0f;
    float mfCapsHeight = 0.0f;
    float mfUnderlinePosition = 0.0f;
    float mfUnderlineThickness = 0.0f;
    float mfLinethroughPosition = 0.0f;
    float mfLinethroughThickness = 0.0f;
    float mfOverlinePosition = 0.0f;
    float mfOverlineThickness = 0.0f;
};

// A glyph's box runs from (pen + left, -top) to (pen + left + width, -(top - height)); the pen then
// moves by advance.
struct GlyphMetrics {
    float mfWidth = 0.0f;
    float mfHeight = 0.0f;
    float mfLeft = 0.0f;
    float mfTop = 0.0f;
    float mfAdvance = 0.0f;
};

// The image RenderGlyph hands out; each face owns one, valid until its next RenderGlyph.
struct GlyphImage {
    uint32_t mnWidth = 0;
    uint32_t mnHeight = 0;
    GlyphMetrics mMetrics;
    const void* mpData = nullptr;
    uint32_t mnBitsPerPixel = 0;  // 1, 8 or 32; 0 for polygon geometry
    int32_t mnPitch = 0;
};

// The text engine's allocator for objects given none: the process default, fetched once.
ICoreAllocator* GetDefaultAllocator();

// True for the characters that map to the ignorable glyph when a face has no glyph for them.
bool IsIgnorable(uint32_t c);

// The face type for a file by its extension: ".bmpFont" 1, ".polygonFont" 4, anything else 2.
int GetFontTypeFromPath(const char16_t* path);

class Font {
public:
    explicit Font(ICoreAllocator* allocator = nullptr);
    virtual ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    virtual void SetAllocator(ICoreAllocator* allocator);
    // Release at 0 destroys the face and frees it through its allocator; a face without one stays.
    virtual int AddRef();
    virtual int Release();
    virtual uint32_t GetUserData() const;
    virtual void SetUserData(uint32_t data);
    virtual QZ::IO::IStream* GetStream() const;
    virtual bool Close() = 0;
    virtual Font* SetOption(int id, int32_t value);
    virtual uint32_t GetGlyphImageFormat() = 0;
    virtual int GetFontType() const = 0;
    virtual bool GetDescription(FontDescription* description) = 0;
    virtual bool GetMetrics(FontMetrics* metrics) = 0;
    virtual bool GetGlyphMetrics(uint16_t glyph, GlyphMetrics* metrics) = 0;
    // Writes one id per mapped character (see MapChars); returns how many were written.
    virtual uint32_t CharsToGlyphs(const char16_t* chars, uint32_t count, uint16_t* glyphs,
                                   bool useDefault, uint32_t stride, bool emitMissing) = 0;
    virtual uint32_t CharsToGlyphs8(const char* chars, uint32_t count, uint16_t* glyphs,
                                    bool useDefault, uint32_t stride, bool emitMissing) = 0;
    virtual bool HasGlyphForChar(uint32_t c, int script) = 0;
    // out[0] horizontal, out[1] vertical adjustment; both 0 when false.
    virtual bool GetKerning(uint16_t first, uint16_t second, float out[2], uint32_t flags) = 0;
    virtual float GetSize() const = 0;
    virtual bool SetTransform(float xx, float xy, float yx, float yy) = 0;
    virtual bool SetSize(float size) = 0;
    virtual bool RenderGlyph(GlyphImage** image, uint16_t glyph, float xFraction, float yFraction) = 0;
    virtual void ReleaseGlyphImage() = 0;
    virtual OTLayout* GetLayoutTables();

    ICoreAllocator* GetAllocator() const { return mpAllocator; }
    int32_t GetReferenceCount() const { return mnRefCount.load(std::memory_order_acquire); }
    uint16_t GetDefaultGlyph() const { return mnDefaultGlyph; }
    uint32_t GetScriptCoverage(int word) const { return word == 0 || word == 1 ? mCoverage[word] : 0; }

    // Sets bit 0 and the bit of every script whose two probe characters the face maps.
    void UpdateScriptCoverage();

protected:
    // The mapping rules every face shares, over its own lookup: lookup(c, &glyph) -> found.
    template <typename Char, typename Lookup>
    uint32_t MapChars(const Char* chars, uint32_t count, uint16_t* glyphs, bool useDefault,
                      uint32_t stride, bool emitMissing, Lookup&& lookup) const;
    // The shared coverage rules; `lookup` answers for the characters the map decides.
    template <typename Lookup>
    bool HasGlyphForCharRule(uint32_t c, int script, Lookup&& lookup) const;
    // A basic-plane character in a face's own character map; glyph id 0 means unmapped.
    template <typename Map>
    static bool LookupCharIn(const Map& map, uint32_t c, uint16_t* glyph) {
        if (c > 0xFFFF) return false;
        const auto it = map.find(static_cast<char16_t>(c));
        if (it == map.end() || it->second == 0) return false;
        *glyph = it->second;
        return true;
    }

    ICoreAllocator* mpAllocator;
    uint32_t mnUserData = 0;
    QZ::IO::IStream* mpStream = nullptr;
    uint16_t mnDefaultGlyph = 0;
    uint32_t mCoverage[2] = {0, 0};
    std::atomic<int32_t> mnRefCount{0};
};

template <typename Char, typename Lookup>
uint32_t Font::MapChars(const Char* chars, uint32_t count, uint16_t* glyphs, bool useDefault,
                        uint32_t stride, bool emitMissing, Lookup&& lookup) const {
    uint32_t written = 0;
    auto* out = reinterpret_cast<uint8_t*>(glyphs);
    for (uint32_t i = 0; chars && i < count; ++i) {
        const uint32_t c = sizeof(Char) == 1 ? static_cast<uint8_t>(chars[i]) : static_cast<uint32_t>(chars[i]);
        uint16_t glyph = 0;
        if (!lookup(c, &glyph)) {
            // Among byte codes only the soft hyphen is ignorable.
            if (sizeof(Char) == 1 ? c == 0xAD : IsIgnorable(c))
                glyph = kGlyphIgnorable;
            else if (useDefault)
                glyph = mnDefaultGlyph;
            else if (emitMissing)
                glyph = kGlyphNone;
            else
                continue;
        }
        if (out) {
            std::memcpy(out, &glyph, sizeof glyph);
            out += stride;
        }
        ++written;
    }
    return written;
}

template <typename Lookup>
bool Font::HasGlyphForCharRule(uint32_t c, int script, Lookup&& lookup) const {
    if (c < 128) return true;
    if (script == kScriptAny && c == 0xFFFF) return true;
    if (script != kScriptAny && script != 0 && script != kScriptHan && script != kScriptLatin) {
        if (script < 0 || script > 63) return false;
        return (mCoverage[script / 32] >> (script % 32) & 1) != 0;
    }
    uint16_t glyph = 0;
    return lookup(c, &glyph);
}

}  // namespace QZText
