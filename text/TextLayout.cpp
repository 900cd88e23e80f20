/*
 * Stores laid-out text as parallel arrays of units, glyphs and the index maps between them, with
 * running measures for width and height. A line can be measured by GetExtent, shifted by
 * OffsetGlyphs and joined to a larger layout by Append, which rebases its maps. All arrays use one
 * allocator, and SetAllocator carries their contents over to another.
 */
#include "text/TextLayout.h"

#include <cmath>
#include <utility>

#include "text/Font.h"

namespace QZText {

namespace {

// A container's allocator is chosen at construction, so the elements are copied into a new one and
// swapped in; the temporary then releases the old storage. Unequal allocators require an adapter
// type that propagates on swap.
template <typename Container>
void MoveTo(Container& container, ICoreAllocator* allocator) {
    Container moved(container.begin(), container.end(), typename Container::allocator_type(allocator));
    container.swap(moved);
}

}  // namespace

TextLayout::TextLayout(ICoreAllocator* allocator)
    : mpAllocator(allocator ? allocator : GetDefaultAllocator()),
      mText(CoreAllocatorAdapter<char16_t>(mpAllocator)),
      mChars(CoreAllocatorAdapter<CharRecord>(mpAllocator)),
      mGlyphIds(CoreAllocatorAdapter<uint16_t>(mpAllocator)),
      mGlyphFlags(CoreAllocatorAdapter<uint32_t>(mpAllocator)),
      mGlyphs(CoreAllocatorAdapter<GlyphRecord>(mpAllocator)),
      mCharToGlyph(CoreAllocatorAdapter<uint32_t>(mpAllocator)),
      mGlyphToChar(CoreAllocatorAdapter<uint32_t>(mpAllocator)) {}

void TextLayout::Construct(ICoreAllocator* allocator) {
    SetAllocator(allocator);
    Clear();
}

void TextLayout::SetAllocator(ICoreAllocator* allocator) {
    mpAllocator = allocator ? allocator : GetDefaultAllocator();
    MoveTo(mText, mpAllocator);
    MoveTo(mChars, mpAllocator);
    MoveTo(mGlyphIds, mpAllocator);
    MoveTo(mGlyphFlags, mpAllocator);
    MoveTo(mGlyphs, mpAllocator);
    MoveTo(mCharToGlyph, mpAllocator);
    MoveTo(mGlyphToChar, mpAllocator);
}

void TextLayout::Clear() {
    mText.clear();
    mChars.clear();
    mGlyphIds.clear();
    mGlyphFlags.clear();
    mGlyphs.clear();
    mCharToGlyph.clear();
    mGlyphToChar.clear();
    mnCharCount = mnTrimmedCount = mnLineCount = 0;
    mfLogicalWidth = mfInkWidth = mfAscent = mfDescent = 0.0f;
}

// Every failed lookup gives the glyph count, which callers can use as an end index without a
// separate check.
uint32_t TextLayout::GlyphOfUnit(uint32_t index) const {
    const uint32_t glyph = index < mCharToGlyph.size() ? mCharToGlyph[index] : uint32_t(mGlyphs.size());
    return glyph < mGlyphs.size() ? glyph : uint32_t(mGlyphs.size());
}

uint32_t TextLayout::GetCharIndex(uint32_t glyph) const {
    return glyph < mGlyphToChar.size() ? mGlyphToChar[glyph] : uint32_t(mText.size());
}

void TextLayout::GetExtent(bool logical, float* width, float* height) {
    // The ink width is worked out on first demand, with 0 meaning not yet known; a layout of
    // blanks alone yields 0 and is measured again each time. For "ab" plus two spaces, one glyph
    // per unit, kept is 2 and the width runs from the first glyph's mfX to the end of the second.
    if (!logical && mfInkWidth == 0.0f && !mGlyphs.empty()) {
        // Trailing blanks trimmed; their glyphs start at the first trimmed unit.
        uint32_t kept = uint32_t(mText.size());
        while (kept > 0 && IsBlank(mText[kept - 1])) --kept;
        const uint32_t lastGlyph = GlyphOfUnit(kept);
        mfInkWidth = lastGlyph > 0 ? GlyphEnd(mGlyphs[lastGlyph - 1]) - mGlyphs[0].mfX : 0.0f;
    }
    if (width) *width = logical ? mfLogicalWidth : mfInkWidth;
    // Ascent and descent are rounded outwards: first and last mfY 20 apart, ascent 9.2 and descent
    // -2.5 give 20 + 10 + 3 = 33.
    if (height) {
        *height = mGlyphs.empty() ? 0.0f
                                  : std::fabs(mGlyphs.front().mfY - mGlyphs.back().mfY) + std::ceil(mfAscent) -
                                        std::floor(mfDescent);
    }
}

void TextLayout::Append(const TextLayout& line, uint32_t flags) {
    // Both bases must be taken before anything is appended. With 5 glyph ids and 6 units present,
    // the line's glyph 2 becomes 7 and its unit 0 becomes 6.
    const uint32_t glyphBase = uint32_t(mGlyphIds.size());
    const uint32_t textBase = uint32_t(mText.size());
    mnCharCount += line.mnCharCount;
    if (line.mfLogicalWidth > mfLogicalWidth) mfLogicalWidth = line.mfLogicalWidth;
    if (line.mfInkWidth > mfInkWidth) mfInkWidth = line.mfInkWidth;
    if (line.mfAscent > mfAscent) mfAscent = line.mfAscent;
    // Descent is negative below the baseline, so the smaller value is the deeper one.
    if (line.mfDescent < mfDescent) mfDescent = line.mfDescent;
    mnTrimmedCount = 0;
    if (flags & kLayoutText) mText.append(line.mText.begin(), line.mText.end());
    if (flags & kLayoutCharRecords) mChars.insert(mChars.end(), line.mChars.begin(), line.mChars.end());
    if (flags & kLayoutGlyphIds) mGlyphIds.insert(mGlyphIds.end(), line.mGlyphIds.begin(), line.mGlyphIds.end());
    if (flags & kLayoutGlyphFlags) mGlyphFlags.insert(mGlyphFlags.end(), line.mGlyphFlags.begin(), line.mGlyphFlags.end());
    if (flags & kLayoutGlyphRecords) mGlyphs.insert(mGlyphs.end(), line.mGlyphs.begin(), line.mGlyphs.end());
    // Map entries index the text and glyph id arrays, so they are copied just when both of those
    // are.
    const bool maps = (flags & kLayoutText) && (flags & kLayoutGlyphIds);
    if (maps && (flags & kLayoutCharToGlyph)) {
        for (uint32_t glyph : line.mCharToGlyph) mCharToGlyph.push_back(glyph + glyphBase);
    }
    if (maps && (flags & kLayoutGlyphToChar)) {
        for (uint32_t index : line.mGlyphToChar) mGlyphToChar.push_back(index + textBase);
    }
}

void TextLayout::OffsetGlyphs(float dx, float dy, uint32_t first, uint32_t last) {
    // Shifts of at most 0.1 on both axes are dropped, and repeated small ones do not add up. If
    // either axis exceeds that, both are applied: dx 0.05 with dy 3 moves the glyphs by both.
    if (std::fabs(dx) <= 0.1f && std::fabs(dy) <= 0.1f) return;
    // Clamping lets a caller pass an oversized last to mean the end.
    if (last > mGlyphs.size()) last = uint32_t(mGlyphs.size());
    for (uint32_t i = first; i < last; ++i) {
        GlyphRecord& glyph = mGlyphs[i];
        glyph.mfX += dx;
        glyph.mfLeft += dx;
        glyph.mfRight += dx;
        glyph.mfY += dy;
        glyph.mfTop += dy;
        glyph.mfBottom += dy;
    }
}

}  // namespace QZText
