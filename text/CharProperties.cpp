/*
 * Classifies single UTF-16 units by testing code ranges, with lookup tables for the dense blocks
 * and a fixed answer for the uniform ones. The functions are independent, keep no state and return
 * a value for every possible unit, falling back to a default class where no range matches. General
 * categories and mirrored characters are found by binary search, which relies on their tables
 * being sorted by first unit.
 */
#include "text/CharProperties.h"

#include "text/UnicodeData.h"

namespace QZText {

namespace UD = UnicodeData;

// The ranges tested here do not overlap, so the order of the tests does not affect the result.
// Each table index is the unit minus the start of its block, so a table must be as long as the
// range in its condition.
uint8_t GetLineBreakClass(char16_t unit) {
    const uint32_t c = unit;
    if (c <= 0x00FF) return UD::kLineBreakLatin1[c];
    if (c >= 0x3000 && c <= 0x30FF) return UD::kLineBreakCjkSymbols[c - 0x3000];
    // No upper bound is needed: a 16-bit unit ends at 0xFFFF, so the index is at most 0xFF.
    if (c >= 0xFF00) return UD::kLineBreakHalfwidth[c - 0xFF00];
    if (c >= 0x2000 && c <= 0x2061) return UD::kLineBreakPunctuation[c - 0x2000];
    if (c >= 0x0900 && c <= 0x097D) return UD::kLineBreakDevanagari[c - 0x0900];
    if (c >= 0x0E00 && c <= 0x0E5B) return UD::kLineBreakThai[c - 0x0E00];
    if (c >= 0x4E00 && c <= 0xA6FF) return kLbID;
    if (c >= 0x0300 && c <= 0x0373) return kLbCM;
    // Precomposed syllables come in groups of 28, the first without a trailing consonant. 0xAC00
    // and 0xAC1C (offset 28) give H2, while 0xAC01 gives H3.
    if (c >= 0xAC00 && c <= 0xD7A3) return (c - 0xAC00) % 28 == 0 ? kLbH2 : kLbH3;
    if (c >= 0x0374 && c <= 0x0482) return c == 0x037E ? kLbIS : kLbAL;
    if ((c >= 0x0483 && c <= 0x0489) || (c >= 0x0591 && c <= 0x05CF) || (c >= 0x064B && c <= 0x065F) ||
        (c >= 0x06D5 && c <= 0x06F9))
        return kLbCM;
    if (c >= 0x0660 && c <= 0x066C) return kLbNU;
    if (c == 0x06D4) return kLbEX;
    if (c >= 0x1100 && c <= 0x115F) return kLbJL;
    if (c >= 0x1160 && c <= 0x11A7) return kLbJV;
    if (c >= 0x11A8 && c <= 0x11FF) return kLbJT;
    if (c >= 0x3131 && c <= 0x318E) return kLbID;
    return kLbAL;
}

uint8_t GetCharCategory(char16_t unit) {
    // The last range whose first unit is not above the unit (the first range starts at 0).
    uint32_t low = 0;
    uint32_t high = UD::kCategoryRangeCount;
    // Throughout the loop the range at low starts at or below the unit, and high is either the
    // count or a range that starts above it. Stopping at a gap of one leaves low as the answer.
    while (high - low > 1) {
        const uint32_t middle = (low + high) / 2;
        if (UD::kCategoryRanges[middle].mFirst <= unit) {
            low = middle;
        } else {
            high = middle;
        }
    }
    const UD::CategoryRange& range = UD::kCategoryRanges[low];
    if (range.mpBitmap != nullptr) {
        // A range with a bitmap mixes two categories, one bit per unit, lowest bit first. Offset
        // 10 reads bit 2 of byte 1; a set bit selects the second category.
        const uint32_t bit = unit - range.mFirst;
        if (range.mpBitmap[bit / 8] & (1u << (bit % 8))) return range.mCategoryB;
    }
    return range.mCategoryA;
}

// Uses the same Hangul ranges and the same remainder test as GetLineBreakClass, so a change to one
// belongs in the other too.
uint8_t GetHangulType(char16_t unit) {
    const uint32_t c = unit;
    if (c >= 0x1100 && c <= 0x115F) return kHangulL;
    if (c >= 0x1160 && c <= 0x11A7) return kHangulV;
    if (c >= 0x11A8 && c <= 0x11FF) return kHangulT;
    if (c >= 0xAC00 && c <= 0xD7A3) return (c - 0xAC00) % 28 == 0 ? kHangulLV : kHangulLVT;
    return kHangulNone;
}

uint8_t GetBidiClass(char16_t unit) {
    const uint32_t c = unit;
    if (c <= 0x00FF) return UD::kBidiLatin1[c];
    if ((c >= 0x3400 && c <= 0xA0BB) || (c >= 0xAC00 && c <= 0xD7A3)) return kBidiL;
    if (c >= 0xFF10 && c <= 0xFF19) return kBidiEN;
    if ((c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x3000) return kBidiWS;
    if ((c >= 0x0300 && c <= 0x036F) || c == 0x0E31 || (c >= 0x0E34 && c <= 0x0E3A) ||
        (c >= 0x0E47 && c <= 0x0E4E) || c == 0x0EB1 || (c >= 0x0EB4 && c <= 0x0EB9) ||
        (c >= 0x0EBB && c <= 0x0EBC) || (c >= 0x0EC8 && c <= 0x0ECD))
        return kBidiNSM;
    if (c >= 0x0590 && c <= 0x05C4) return kBidiNSM;
    if (c >= 0x05C5 && c <= 0x05FF) return kBidiR;
    // 0x060C is left out so that it reaches the next test and becomes a common separator instead
    // of taking its table entry.
    if (c >= 0x0600 && c <= 0x06FF && c != 0x060C) return UD::kBidiArabic[c - 0x0600];
    if (c == 0x060C || c == 0x202F) return kBidiCS;
    // The curly quotation marks are ignored, like the zero-width characters.
    if ((c >= 0x200B && c <= 0x200D) || c == 0xFEFF || (c >= 0x2060 && c <= 0x2063) ||
        (c >= 0x2018 && c <= 0x201D))
        return kBidiBN;
    if (c >= 0x20A0 && c <= 0x20CF) return kBidiET;
    switch (c) {
        case 0x202A: return kBidiLRE;
        case 0x202B: return kBidiRLE;
        case 0x202C: return kBidiPDF;
        case 0x202D: return kBidiLRO;
        case 0x202E: return kBidiRLO;
        // Everything not singled out above counts as left-to-right, including surrogate units.
        default: return kBidiL;
    }
}

char16_t GetMirroredChar(char16_t unit) {
    // Must stay sorted by the first unit for the search below, and each pair is listed in both
    // directions so that either side finds the other.
    static const char16_t kPairs[][2] = {
        {0x0028, 0x0029}, {0x0029, 0x0028}, {0x003C, 0x003E}, {0x003E, 0x003C}, {0x005B, 0x005D}, {0x005D, 0x005B},
        {0x007B, 0x007D}, {0x007D, 0x007B}, {0x00AB, 0x00BB}, {0x00BB, 0x00AB}, {0x2264, 0x2265}, {0x2265, 0x2264},
        {0x2266, 0x2267}, {0x2267, 0x2266}, {0x3008, 0x3009}, {0x3009, 0x3008}, {0x300A, 0x300B}, {0x300B, 0x300A},
        {0x3010, 0x3011}, {0x3011, 0x3010}, {0x3014, 0x3015}, {0x3015, 0x3014}, {0x3016, 0x3017}, {0x3017, 0x3016},
        {0x3018, 0x3019}, {0x3019, 0x3018}, {0x301A, 0x301B}, {0x301B, 0x301A}, {0xFF08, 0xFF09}, {0xFF09, 0xFF08},
        {0xFF1C, 0xFF1E}, {0xFF1E, 0xFF1C}, {0xFF3B, 0xFF3D}, {0xFF3D, 0xFF3B}, {0xFF5B, 0xFF5D}, {0xFF5D, 0xFF5B},
        {0xFF5F, 0xFF60}, {0xFF60, 0xFF5F}};
    // Searches the half-open span from low to high; when it becomes empty the unit has no mirror
    // and is returned unchanged.
    uint32_t low = 0;
    uint32_t high = sizeof(kPairs) / sizeof(kPairs[0]);
    while (low < high) {
        const uint32_t middle = (low + high) / 2;
        if (kPairs[middle][0] == unit) return kPairs[middle][1];
        if (kPairs[middle][0] < unit) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return unit;
}

}  // namespace QZText
