#pragma once
// A layout result: the laid-out text with one record per unit, the glyphs with their flags and
// positioned boxes, and the maps between units and glyphs. The layouter also builds each line in
// one before appending it to the caller's.

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "core/runtime/Allocator.h"
#include "text/CharRecord.h"

namespace QZText {

// Standard containers over an ICoreAllocator.
template <typename T>
struct CoreAllocatorAdapter {
    using value_type = T;
    ICoreAllocator* mpAllocator;
    explicit CoreAllocatorAdapter(ICoreAllocator* allocator) : mpAllocator(allocator) {}
    template <typename U>
    CoreAllocatorAdapter(const CoreAllocatorAdapter<U>& other) : mpAllocator(other.mpAllocator) {}
    T* allocate(size_t n) {
        // Running out of memory ends the program, as the standard allocator's failure would.
        if (n > std::numeric_limits<uint32_t>::max() / sizeof(T)) std::abort();
        void* block = mpAllocator->Alloc(uint32_t(n * sizeof(T)), "QZText/Layout", 0, alignof(T), 0);
        if (!block) std::abort();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t n) { mpAllocator->Free(block, uint32_t(n * sizeof(T))); }
    template <typename U>
    bool operator==(const CoreAllocatorAdapter<U>& other) const { return mpAllocator == other.mpAllocator; }
};

template <typename T>
using CoreVector = std::vector<T, CoreAllocatorAdapter<T>>;
using CoreU16String = std::basic_string<char16_t, std::char_traits<char16_t>, CoreAllocatorAdapter<char16_t>>;

// Glyph flags: bit 4 inline object, bits 5-7 the glyph's index in its cluster, bits 8-10 the
// cluster's glyph count, bits 12-13 its unit count, bit 14 right-to-left, byte 2 the Arabic forms
// that must not apply, byte 3 the GDEF glyph class.
inline constexpr uint32_t kGlyphInline = 0x10;
inline constexpr uint32_t kGlyphRightToLeft = 1u << 14;

struct GlyphRecord {
    Font* mpFont;
    float mfX;
    float mfY;
    float mfAdvance;
    float mfLeft;
    float mfTop;
    float mfRight;
    float mfBottom;
};

// What TextLayouter::LayoutText and TextLayout::Append copy.
inline constexpr uint32_t kLayoutText = 0x1;
inline constexpr uint32_t kLayoutCharRecords = 0x2;
inline constexpr uint32_t kLayoutGlyphIds = 0x4;
inline constexpr uint32_t kLayoutGlyphFlags = 0x8;
inline constexpr uint32_t kLayoutGlyphRecords = 0x10;
inline constexpr uint32_t kLayoutCharToGlyph = 0x20;
inline constexpr uint32_t kLayoutGlyphToChar = 0x40;
inline constexpr uint32_t kLayoutAll = 0x7F;

class TextLayout {
public:
    explicit TextLayout(ICoreAllocator* allocator = nullptr);
    void Construct(ICoreAllocator* allocator);
    // Every container moves to the allocator, keeping its contents.
    void SetAllocator(ICoreAllocator* allocator);
    void Clear();
    // The text index of a glyph; the text length past the last glyph.
    uint32_t GetCharIndex(uint32_t glyph) const;
    void GetExtent(bool logical, float* width, float* height);
    // Merges a finished line; `flags` select the containers appended.
    void Append(const TextLayout& line, uint32_t flags);
    // Moves glyphs [first, last) by (dx, dy); nothing when both are within 0.1.
    void OffsetGlyphs(float dx, float dy, uint32_t first, uint32_t last);

    ICoreAllocator* mpAllocator;
    CoreU16String mText;
    CoreVector<CharRecord> mChars;
    CoreVector<uint16_t> mGlyphIds;
    CoreVector<uint32_t> mGlyphFlags;
    CoreVector<GlyphRecord> mGlyphs;
    CoreVector<uint32_t> mCharToGlyph;
    CoreVector<uint32_t> mGlyphToChar;
    uint32_t mnCharCount = 0;
    uint32_t mnTrimmedCount = 0;
    float mfLogicalWidth = 0.0f;
    float mfInkWidth = 0.0f;
    float mfAscent = 0.0f;
    float mfDescent = 0.0f;
    uint32_t mnLineCount = 0;

    // The first glyph of a unit; the glyph count past the mapped units.
    uint32_t GlyphOfUnit(uint32_t index) const;
    // Blanks that trimming and justification look for.
    static bool IsBlank(char16_t unit) { return unit == 32 || unit == 160 || unit == 0x3000; }
    // The end of a glyph's pen step (x + advance when the advance is positive, else x).
    static float GlyphEnd(const GlyphRecord& glyph) { return glyph.mfAdvance > 0 ? glyph.mfX + glyph.mfAdvance : glyph.mfX; }
};

}  // namespace QZText
