#pragma once
// Unicode property tables of the text engine, generated into UnicodeData.cpp by tools/unicode_tables.py
// from the Unicode Character Database 15.0 with the engine's own entries applied over it.

#include <cstdint>

namespace QZText::UnicodeData {

// Line-break classes (the engine's codes) of the blocks that have a table of their own.
extern const uint8_t kLineBreakLatin1[256];      // U+0000-U+00FF
extern const uint8_t kLineBreakDevanagari[126];  // U+0900-U+097D
extern const uint8_t kLineBreakThai[92];         // U+0E00-U+0E5B
extern const uint8_t kLineBreakPunctuation[98];  // U+2000-U+2061
extern const uint8_t kLineBreakCjkSymbols[256];  // U+3000-U+30FF
extern const uint8_t kLineBreakHalfwidth[256];   // U+FF00-U+FFFF

// A range of general categories; it runs to the next range's first unit. Units whose bit is set in
// the bitmap (bit n in byte n / 8) have category B, the others A.
struct CategoryRange {
    uint16_t mFirst;
    uint8_t mCategoryA;
    uint8_t mCategoryB;
    const uint8_t* mpBitmap;
};
extern const CategoryRange kCategoryRanges[];
extern const uint32_t kCategoryRangeCount;

// Bidirectional classes (the engine's codes).
extern const uint8_t kBidiLatin1[256];  // U+0000-U+00FF
extern const uint8_t kBidiArabic[256];  // U+0600-U+06FF

}  // namespace QZText::UnicodeData
