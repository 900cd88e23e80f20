// The shapers of the layouter: script codes, display characters, glyph mapping and the default,
// Hangul, Hebrew, Thai and Arabic shapers with OpenType substitutions.

#include <algorithm>

#include "text/CharProperties.h"
#include "text/Font.h"
#include "text/OTLayout.h"
#include "text/TextLayouter.h"

namespace QZText {

namespace {

// Turns the units of a run into glyphs, choosing the method by script code. ShapeRun sends a run
// to one of the shapers, which read text, fonts and levels through mpShape, group units into
// clusters, map display characters through the face and append glyphs with AppendClusterGlyphs.
// The glyph arrays of mpShape run in parallel and change together, while mCharToGlyph holds one
// entry per unit, so runs must be shaped in text order. Default, Hebrew and Thai clusters are
// handed to PlaceGlyphs as soon as they are appended; Arabic runs wait until their substitutions
// are done.
struct ScriptRange {
    char16_t mFirst;
    char16_t mLast;
    uint8_t mnScript;
};

// Sorted by last unit and free of overlaps, which the binary search in GetScriptCode depends on; a
// new range must go in at its place. Units in the gaps between ranges count as common.
constexpr ScriptRange kScriptRanges[] = {
    {0x0041, 0x005A, 30}, {0x0061, 0x007A, 30}, {0x00AA, 0x00AA, 30}, {0x00B5, 0x00B5, 18}, {0x00BA, 0x00BA, 30},
    {0x00C0, 0x00D6, 30}, {0x00D8, 0x00F6, 30}, {0x00F8, 0x0236, 30}, {0x0250, 0x02B8, 30}, {0x02E0, 0x02E4, 30},
    {0x0300, 0x034F, 1},  {0x0360, 0x036F, 1},  {0x037A, 0x037A, 18}, {0x0386, 0x0386, 18}, {0x0388, 0x038A, 18},
    {0x038C, 0x038C, 18}, {0x038E, 0x03A1, 18}, {0x03A3, 0x03CE, 18}, {0x03D0, 0x03F5, 18}, {0x03F7, 0x03FB, 18},
    {0x0400, 0x0481, 12}, {0x0483, 0x0486, 12}, {0x0488, 0x0489, 1},  {0x048A, 0x04CE, 12}, {0x04D0, 0x04F5, 12},
    {0x04F8, 0x04F9, 12}, {0x0500, 0x050F, 12}, {0x0591, 0x05A1, 1},  {0x05A3, 0x05B9, 1},  {0x05BB, 0x05BD, 1},
    {0x05BF, 0x05BF, 1},  {0x05C1, 0x05C2, 1},  {0x05C4, 0x05C4, 1},  {0x05D0, 0x05EA, 24}, {0x05F0, 0x05F2, 24},
    {0x0621, 0x063A, 2},  {0x0641, 0x064A, 2},  {0x064B, 0x0655, 1},  {0x066E, 0x066F, 2},  {0x0670, 0x0670, 1},
    {0x0671, 0x06D3, 2},  {0x06D5, 0x06D5, 2},  {0x06D6, 0x06E4, 1},  {0x06E5, 0x06E6, 2},  {0x06E7, 0x06E8, 1},
    {0x06EA, 0x06ED, 1},  {0x06EE, 0x06EF, 2},  {0x06FA, 0x06FC, 2},  {0x06FF, 0x06FF, 2},  {0x0901, 0x0939, 14},
    {0x093C, 0x094D, 14}, {0x0950, 0x0954, 14}, {0x0958, 0x0963, 14}, {0x0966, 0x096F, 14}, {0x0E01, 0x0E3A, 50},
    {0x0E40, 0x0E4E, 50}, {0x0E50, 0x0E59, 50}, {0x1100, 0x1159, 22}, {0x115F, 0x11A2, 22}, {0x11A8, 0x11F9, 22},
    {0x2E80, 0x2E99, 21}, {0x2E9B, 0x2EF3, 21}, {0x2F00, 0x2FD5, 21}, {0x3005, 0x3005, 21}, {0x3007, 0x3007, 21},
    {0x3021, 0x3029, 21}, {0x3038, 0x303B, 21}, {0x3041, 0x3096, 25}, {0x309D, 0x309F, 25}, {0x30A1, 0x30FA, 27},
    {0x30FD, 0x30FF, 27}, {0x3131, 0x318E, 22}, {0x31F0, 0x31FF, 27}, {0x3400, 0x4DB5, 21}, {0x4E00, 0x9FA5, 21},
    {0xAC00, 0xD7A3, 22}, {0xF900, 0xFA2D, 21}, {0xFA30, 0xFA6A, 21}, {0xFB00, 0xFB06, 30}, {0xFB1D, 0xFB1D, 24},
    {0xFB1F, 0xFB28, 24}, {0xFB2A, 0xFB36, 24}, {0xFB38, 0xFB3C, 24}, {0xFB3E, 0xFB3E, 24}, {0xFB40, 0xFB41, 24},
    {0xFB43, 0xFB44, 24}, {0xFB46, 0xFB4F, 24}, {0xFF21, 0xFF3A, 30}, {0xFF41, 0xFF5A, 30}, {0xFF66, 0xFF6F, 27},
    {0xFF71, 0xFF9D, 27}, {0xFFA0, 0xFFBE, 22}, {0xFFC2, 0xFFC7, 22}, {0xFFCA, 0xFFCF, 22}, {0xFFD2, 0xFFD7, 22},
    {0xFFDA, 0xFFDC, 22},
};

const char16_t kDottedCircle[] = {0x25CB, u' ', u'_', u'o'};
// Caps the units of a Hebrew or Thai cluster and the components of a ligature, because it sizes
// the local arrays that hold them.
constexpr uint32_t kMaxCluster = 32;

// Hebrew cluster classes: 0 none, 1 base, 2 mark, 3 dagesh.
uint8_t HebrewClass(char16_t c) {
    // The dagesh has its own class although it also follows a base: 0x05BC lies in the gap between
    // the mark ranges below.
    if (c == 0x05BC) return 3;
    if ((c >= 0x0591 && c <= 0x05A1) || (c >= 0x05A3 && c <= 0x05B9) || c == 0x05BB || c == 0x05BD || c == 0x05BF ||
        c == 0x05C1 || c == 0x05C2 || c == 0x05C4)
        return 2;
    if (c == 0x05BE || c == 0x05C0 || c == 0x05C3 || (c >= 0x05D0 && c <= 0x05EA) || (c >= 0x05F0 && c <= 0x05F4))
        return 1;
    return 0;
}

// Thai and Lao cluster classes.
uint8_t ThaiClass(char16_t c) {
    struct Range {
        char16_t mLast;
        uint8_t mnClass;
    };
    // Each entry gives only the last unit of its range; the range begins just after the previous
    // entry, so the order matters. For example 0x0E01 passes 0x0E00 and stops at 0x0E23, class 2,
    // while 0x0E48 stops at 0x0E4B, class 11.
    static constexpr Range kRanges[] = {
        {0x0E00, 1},  {0x0E23, 2},  {0x0E24, 6},  {0x0E25, 2},  {0x0E26, 6},  {0x0E2E, 2},  {0x0E2F, 1},  {0x0E30, 4},
        {0x0E31, 17}, {0x0E32, 4},  {0x0E33, 7},  {0x0E34, 16}, {0x0E35, 18}, {0x0E36, 17}, {0x0E37, 18}, {0x0E38, 8},
        {0x0E39, 9},  {0x0E3A, 10}, {0x0E3F, 1},  {0x0E44, 3},  {0x0E45, 5},  {0x0E46, 1},  {0x0E47, 13}, {0x0E4B, 11},
        {0x0E4C, 12}, {0x0E4D, 15}, {0x0E4E, 14}, {0x0E5E, 1},  {0x0E7F, 0},  {0x0E80, 1},  {0x0E82, 2},  {0x0E83, 1},
        {0x0E84, 2},  {0x0E86, 1},  {0x0E88, 2},  {0x0E89, 1},  {0x0E8A, 2},  {0x0E8C, 1},  {0x0E8D, 2},  {0x0E93, 1},
        {0x0E97, 2},  {0x0E98, 1},  {0x0E9F, 2},  {0x0EA0, 1},  {0x0EA3, 2},  {0x0EA4, 1},  {0x0EA5, 2},  {0x0EA6, 1},
        {0x0EA7, 2},  {0x0EA9, 1},  {0x0EAB, 2},  {0x0EAC, 1},  {0x0EAE, 2},  {0x0EAF, 1},  {0x0EB0, 4},  {0x0EB1, 17},
        {0x0EB2, 4},  {0x0EB3, 7},  {0x0EB4, 16}, {0x0EB5, 18}, {0x0EB6, 17}, {0x0EB7, 18}, {0x0EB8, 8},  {0x0EB9, 9},
        {0x0EBA, 1},  {0x0EBB, 17}, {0x0EBC, 19}, {0x0EBD, 6},  {0x0EBF, 1},  {0x0EC4, 3},  {0x0EC7, 1},  {0x0ECB, 11},
        {0x0ECC, 12}, {0x0ECD, 15}, {0x0EDB, 1},  {0x0EDD, 2},  {0x0EDE, 1},  {0x0EFF, 0},
    };
    // Units outside the block get class 1, whose row in kThaiPairs has no 'C', so such a unit
    // never pulls the next one into its cluster.
    if (c < 0x0E00 || c > 0x0EFF) return 1;
    for (const Range& range : kRanges) {
        if (c <= range.mLast) return range.mnClass;
    }
    return 0;
}

// Rows: class of the previous unit; 'C' keeps the pair in one cluster.
const char* const kThaiPairs[20] = {
    "XAAAAAARRRRRRRRRRRRR", "XAAASSARRRRRRRRRRRRR", "XAAAASACCCCCCCCCCCCC", "XSASSSSRRRRRRRRRRRRR",
    "XAAAASARRRRRRRRRRRRR", "XAAAASARRRRRRRRRRRRR", "XAAASASRRRRRRRRRRRRR", "XAAASSARRRRRRRRRRRRR",
    "XAAASSARRRRCCRRCRRRR", "XAAASSARRRRCRRRRRRRR", "XAAASSARRRRRRRRRRRRR", "XAAAAAACRRRRRRRRRRRR",
    "XAAASSARRRRRRRRRRRRR", "XAAASSARRRRRRRRRRRRR", "XAAASSARRRRRRRRRRRRR", "XAAASSARRRRCRRRRRRRR",
    "XAAASSARRRRCCRRCRRRR", "XAAASSARRRRCRRRRRRRR", "XAAASSARRRRCRCRRRRRR", "XAAAASACCCRCRRRCCCCR",
};

// Thai property words.
enum : uint32_t {
    // Single bits, so that one test can cover several kinds. kThaiMarks is the union of 0x10 to
    // 0x200: vowels above and below, tones, signs and SARA AM, the units that need a consonant
    // before them.
    kThaiPlain = 0x1, kThaiAscender = 0x2, kThaiDescender = 0x4, kThaiRemovableDescender = 0x8, kThaiAboveVowel = 0x10,
    kThaiBelowVowel = 0x20, kThaiTone = 0x40, kThaiAboveSign = 0x80, kThaiBelowSign = 0x100, kThaiSaraAm = 0x200,
    kThaiMarks = 0x3F0
};

uint32_t ThaiProperty(char16_t c) {
    switch (c) {
        case 0x0E1B: case 0x0E1D: case 0x0E1F: case 0x0E2C: case 0x0E9B: case 0x0E9D: case 0x0E9F: case 0x0EA2:
            return kThaiAscender;
        case 0x0E0E: case 0x0E0F: return kThaiDescender;
        case 0x0E0D: case 0x0E10: return kThaiRemovableDescender;
        case 0x0E31: case 0x0E34: case 0x0E35: case 0x0E36: case 0x0E37:
        case 0x0EB1: case 0x0EB4: case 0x0EB5: case 0x0EB6: case 0x0EB7: return kThaiAboveVowel;
        case 0x0E38: case 0x0E39: case 0x0EB8: case 0x0EB9: return kThaiBelowVowel;
        case 0x0E48: case 0x0E49: case 0x0E4A: case 0x0E4B:
        case 0x0EC8: case 0x0EC9: case 0x0ECA: case 0x0ECB: return kThaiTone;
        case 0x0E47: case 0x0E4C: case 0x0E4D: case 0x0E4E: case 0x0ECC: case 0x0ECD: return kThaiAboveSign;
        case 0x0E3A: case 0x0EBC: return kThaiBelowSign;
        case 0x0E33: case 0x0EB3: return kThaiSaraAm;
        default: break;
    }
    // Reached only by units the switch has not claimed, so the consonants with an ascender or
    // descender never report plain.
    if ((c >= 0x0E01 && c <= 0x0E2E) || (c >= 0x0E81 && c <= 0x0EAE)) return kThaiPlain;
    return 0;
}

// The private-use display forms the TLWG fonts name: marks shifted left over an ascender
// ("uni0E48.left"), lowered without an above vowel ("uni0E48.low", "uni0E48.low_left"), below
// marks lowered under a descender ("uni0E38.low") and consonants without descender.
char16_t ThaiShiftedLeft(char16_t c) {
    // Only Thai units have a shifted form here. Lao marks come back unchanged, which MapThaiForm
    // takes as having no variant to look for.
    switch (c) {
        case 0x0E34: return 0xF701;
        case 0x0E35: return 0xF702;
        case 0x0E36: return 0xF703;
        case 0x0E37: return 0xF704;
        case 0x0E31: return 0xF710;
        case 0x0E4D: return 0xF711;
        case 0x0E47: return 0xF712;
        case 0x0E48: return 0xF713;
        case 0x0E49: return 0xF714;
        case 0x0E4A: return 0xF715;
        case 0x0E4B: return 0xF716;
        case 0x0E4C: return 0xF717;
        default: return c;
    }
}

char16_t ThaiLowered(char16_t c, bool left) {
    // The five units 0x0E48 to 0x0E4C map to consecutive forms, so the offset carries over: 0x0E49
    // gives 0xF706 over an ascender and 0xF70B otherwise.
    if (c >= 0x0E48 && c <= 0x0E4C) return char16_t((left ? 0xF705 : 0xF70A) + (c - 0x0E48));
    return c;
}

char16_t ThaiBelowLowered(char16_t c) {
    // Substitutes for marks below a consonant whose descender stays; ShapeThai handles the
    // consonants that can drop theirs by changing the base instead.
    switch (c) {
        case 0x0E38: return 0xF718;
        case 0x0E39: return 0xF719;
        case 0x0E3A: return 0xF71A;
        default: return c;
    }
}

// A display form through the face; a face without the private-use variant draws the plain unit,
// since its missing glyph is never better than the unshifted mark.
uint16_t MapThaiForm(Font* face, char16_t form, char16_t plain) {
    // When form and plain are equal there is no variant to try, and the unit goes straight to the
    // ordinary mapping. That mapping also deals with a null face.
    if (form != plain && face) {
        uint16_t glyph = kGlyphNone;
        if (face->CharsToGlyphs(&form, 1, &glyph, false, 2, false) == 1) return glyph;
    }
    return MapCharToGlyph(face, plain);
}

// Arabic joining types: 0 non-joining, 1 join-causing, 2 dual, 3 left, 4 right, 5 transparent.
uint8_t JoiningType(char16_t c) {
    struct Range {
        char16_t mLast;
        uint8_t mnType;
    };
    // Ranges are given by their last unit and must stay ascending for the binary search. 0x0628
    // finds the entry 0x0628, type 2; 0x064E finds 0x065E, type 5, since it lies after 0x064A.
    static constexpr Range kArabic[] = {
        {0x0621, 0}, {0x0625, 4}, {0x0626, 2}, {0x0627, 4}, {0x0628, 2}, {0x0629, 4}, {0x062E, 2}, {0x0632, 4},
        {0x063A, 2}, {0x063F, 0}, {0x0640, 1}, {0x0647, 2}, {0x0648, 4}, {0x064A, 2}, {0x065E, 5}, {0x066D, 0},
        {0x066F, 2}, {0x0670, 5}, {0x0673, 4}, {0x0674, 0}, {0x0677, 4}, {0x0687, 2}, {0x0699, 4}, {0x06BF, 2},
        {0x06C0, 4}, {0x06C1, 2}, {0x06CB, 4}, {0x06CC, 2}, {0x06CD, 4}, {0x06CE, 2}, {0x06CF, 4}, {0x06D1, 2},
        {0x06D3, 4}, {0x06D4, 0}, {0x06D5, 4}, {0x06D6, 0}, {0x06E4, 5}, {0x06E6, 0}, {0x06E8, 5}, {0x06E9, 0},
        {0x06ED, 5}, {0x06EF, 4}, {0x06F9, 0}, {0x06FC, 2}, {0x06FE, 0}, {0x06FF, 2},
    };
    static constexpr Range kSupplement[] = {
        {0x0758, 2}, {0x075B, 4}, {0x076A, 2}, {0x076C, 4}, {0x076D, 2}, {0x077F, 0},
    };
    // The zero width joiner lies outside both tables, yet it must make its neighbours take joined
    // forms, so it is answered first.
    if (c == 0x200D) return 1;
    const Range* begin = nullptr;
    const Range* end = nullptr;
    if (c >= 0x0620 && c <= 0x06FF) {
        begin = std::begin(kArabic);
        end = std::end(kArabic);
    } else if (c >= 0x0750 && c <= 0x077F) {
        begin = std::begin(kSupplement);
        end = std::end(kSupplement);
    } else {
        return 0;
    }
    const Range* found = std::lower_bound(begin, end, c, [](const Range& r, char16_t unit) { return r.mLast < unit; });
    return found == end ? 0 : found->mnType;
}

// Form bits that must not apply: isolated, final, medial, initial.
constexpr uint8_t kFormIsolated = 14, kFormFinal = 13, kFormMedial = 11, kFormInitial = 7;

// A glyph is skipped for the feature when mnMask shares a bit with the form bits stored in its
// flags; a mask of 0 therefore skips no form.
struct ArabicFeature {
    uint32_t mnTag;
    uint8_t mnMask;
};
// The order is the order of application. Each form constant leaves exactly one of the low four
// bits clear: a final glyph carries 13 (binary 1101), so "fina" with mask 2 passes, while "isol",
// "medi" and "init" with 1, 4 and 8 are blocked.
constexpr ArabicFeature kArabicFeatures[] = {
    {OTTag("ccmp"), 0xFF}, {OTTag("isol"), 1}, {OTTag("fina"), 2}, {OTTag("medi"), 4}, {OTTag("init"), 8},
    {OTTag("rlig"), 0},    {OTTag("calt"), 0xFF}, {OTTag("liga"), 0}, {OTTag("cswh"), 0xFF}, {OTTag("mset"), 0xFF},
};

}  // namespace

// Setting bit 0x20 folds capitals onto small letters, so one range test serves both cases. Other
// units take the first range that ends at or after them.
uint8_t GetScriptCode(char16_t unit) {
    // ASCII, most of any text, without the search: its letters are Latin, the rest common.
    if (unit < 0x80) return ((unit | 0x20) >= u'a' && (unit | 0x20) <= u'z') ? kScriptLatin : kScriptCommon;
    const ScriptRange* found = std::lower_bound(std::begin(kScriptRanges), std::end(kScriptRanges), unit,
                                                [](const ScriptRange& r, char16_t c) { return r.mLast < c; });
    // The search checks only range ends, so the start is tested here. For 0x00D7 it finds the
    // range 0x00D8 to 0x00F6, which starts too late, and the unit is common.
    if (found == std::end(kScriptRanges) || unit < found->mFirst) return kScriptCommon;
    return found->mnScript;
}

uint16_t MapCharToGlyph(Font* face, char16_t c, const char16_t* fallbacks, uint32_t fallbackCount) {
    // U+FFFC stands for an inline object, which is drawn without a glyph of the face; a missing
    // face also ends here, so callers need not test for null.
    if (c == 0xFFFC || !face) return kGlyphNone;
    uint16_t glyph = kGlyphNone;
    if (face->CharsToGlyphs(&c, 1, &glyph, fallbacks == nullptr, 2, false) == 1) return glyph;
    // Counts from 1, so fallback k is at index k - 1. With the default arguments the count is 0
    // and the null list is never read.
    for (uint32_t k = 1; k <= fallbackCount; ++k) {
        if (face->CharsToGlyphs(&fallbacks[k - 1], 1, &glyph, k < fallbackCount, 2, false) == 1) return glyph;
    }
    return kGlyphNone;
}

char16_t TextLayouter::GetDisplayChar(uint32_t index) const {
    const char16_t unit = mpShape->mText[index];
    // Masking comes first, so a masked unit shows nothing of what it was, not even that it was a
    // space or a line break.
    if (StyleOf(index).mnMask == 1) return mnMaskChar;
    if (unit == 0x00A0) return 32;
    // Must precede the line break test below: U+2028 is in both lists and is drawn as an
    // underscore when format characters are shown, otherwise as a zero width space.
    if (mSettings.mbShowFormatChars &&
        ((unit >= 0x200B && unit <= 0x200F) || unit == 0x2028 || (unit >= 0x202A && unit <= 0x202E) ||
         (unit >= 0x2060 && unit <= 0x2063) || unit == 0xFEFF || unit == 0x00AD || unit == 0x034F))
        return u'_';
    if (unit == 10 || unit == 13 || unit == 0x85 || unit == 0x2028 || unit == 0x2029) return 0x200B;
    if (mSettings.mbHideIgnorable && IsIgnorable(unit)) return 0xFEFF;
    // An odd bidi level means right-to-left, where paired characters such as brackets need their
    // mirrored counterpart to keep their meaning.
    return LevelParity(index) ? GetMirroredChar(unit) : unit;
}

void TextLayouter::AppendClusterGlyphs(uint32_t index, uint32_t units, const uint16_t* glyphs, uint32_t count) {
    while (mpShape->mCharToGlyph.size() < index + units) mpShape->mCharToGlyph.push_back(uint32_t(mpShape->mGlyphIds.size()));
    const bool inlineObject = mpShape->mText[index] == 0xFFFC;
    for (uint32_t j = 0; j < count; ++j) {
        // Bits 5-7 hold the glyph's place in its cluster, 8-10 the cluster's glyph count, 12-13
        // its unit count and 14 the direction. The second of 2 glyphs for 3 left-to-right units
        // gets 0x20 + 0x200 + 0x3000 = 0x3220.
        uint32_t flags = (j & 7) << 5 | (count & 7) << 8 | (units & 3) << 12 | LevelParity(index) << 14;
        if (inlineObject) flags |= kGlyphInline;
        mpShape->mGlyphIds.push_back(glyphs[j]);
        mpShape->mGlyphFlags.push_back(flags);
        // Positions start at zero and are left to PlaceGlyphs. An inline object has no font, which
        // later also keeps it out of the Arabic substitutions.
        mpShape->mGlyphs.push_back({inlineObject ? nullptr : mpShape->mChars[index].mpFont, 0, 0, 0, 0, 0, 0, 0});
        mpShape->mGlyphToChar.push_back(index);
    }
}

void TextLayouter::ShapeRun(int script, uint32_t first, uint32_t end) {
    // Scripts without a shaper of their own, common text included, map unit by unit in the default
    // shaper.
    switch (script) {
        case kScriptArabic: ShapeArabic(first, end); break;
        case kScriptHangul: ShapeDefault(first, end, true); break;
        case kScriptHebrew: ShapeHebrew(first, end); break;
        case kScriptThai: ShapeThai(first, end); break;
        default: ShapeDefault(first, end, false); break;
    }
}

void TextLayouter::ShapeDefault(uint32_t first, uint32_t end, bool hangul) {
    for (uint32_t i = first; i < end; ++i) {
        // Jamo are not composed into syllables: each maps as it is.
        const char16_t c = hangul ? mpShape->mText[i] : GetDisplayChar(i);
        const uint16_t glyph = MapCharToGlyph(mpShape->mChars[i].mpFont, c);
        // The glyph count is taken before appending, because it is the index the new glyph will
        // get.
        const uint32_t placed = uint32_t(mpShape->mGlyphIds.size());
        AppendClusterGlyphs(i, 1, &glyph, 1);
        PlaceGlyphs(placed, placed + 1);
    }
}

void TextLayouter::ShapeHebrew(uint32_t first, uint32_t end) {
    const auto isHebrew = [](char16_t c) { return c >= 0x0590 && c <= 0x05FF; };
    for (uint32_t i = first; i < end;) {
        const char16_t c = mpShape->mText[i];
        Font* face = mpShape->mChars[i].mpFont;
        const uint32_t placed = uint32_t(mpShape->mGlyphIds.size());
        // A Hebrew run can hold units outside the block, such as spaces or presentation forms;
        // each becomes a cluster of its own.
        if (!isHebrew(c)) {
            const uint16_t glyph = MapCharToGlyph(face, GetDisplayChar(i));
            AppendClusterGlyphs(i, 1, &glyph, 1);
            PlaceGlyphs(placed, placed + 1);
            ++i;
            continue;
        }
        const uint8_t head = HebrewClass(c);
        uint32_t n = 1;
        // Only a unit that is not itself a mark or dagesh can gather followers. Each follower is
        // compared with the head and not with its predecessor, so 0x05D1 0x05BC 0x05B0 (base,
        // dagesh, mark) gives n = 3, and so does the reverse order of the two points.
        if (head != 2 && head != 3) {
            while (i + n < end && n < kMaxCluster && isHebrew(mpShape->mText[i + n])) {
                const uint8_t next = HebrewClass(mpShape->mText[i + n]);
                if (!((head == 1 && (next == 2 || next == 3)) || (head == 3 && next == 2))) break;
                ++n;
            }
        }
        // One slot more than the longest cluster, for the dotted circle that may be added.
        uint16_t glyphs[kMaxCluster + 1];
        uint32_t count = 0;
        glyphs[count++] = MapCharToGlyph(face, GetDisplayChar(i), kDottedCircle, 4);
        if (head == 2) glyphs[count++] = MapCharToGlyph(face, 0x25CC, kDottedCircle, 4);  // a point without base
        for (uint32_t k = 1; k < n; ++k) glyphs[count++] = MapCharToGlyph(face, GetDisplayChar(i + k), kDottedCircle, 4);
        AppendClusterGlyphs(i, n, glyphs, count);
        PlaceGlyphs(placed, placed + count);
        i += n;
    }
}

void TextLayouter::ShapeThai(uint32_t first, uint32_t end) {
    for (uint32_t i = first; i < end;) {
        // The cluster must not cross a change of script, even where the pair table would allow it.
        const uint8_t script = mpShape->mChars[i].mnPacked & kRecordScriptMask;
        uint32_t n = 1;
        // Looks up each adjacent pair. For 0x0E01 0x0E34 0x0E48 the classes are 2, 16 and 11; row
        // 2 has 'C' at 16 and row 16 has 'C' at 11, so all three units form one cluster.
        while (i + n < end && n < kMaxCluster && (mpShape->mChars[i + n].mnPacked & kRecordScriptMask) == script &&
               kThaiPairs[ThaiClass(mpShape->mText[i + n - 1])][ThaiClass(mpShape->mText[i + n])] == 'C')
            ++n;
        Font* face = mpShape->mChars[i].mpFont;
        const uint32_t placed = uint32_t(mpShape->mGlyphIds.size());
        // Two slots above the cluster limit, because a SARA AM becomes two glyphs and is split
        // only as the second or third unit.
        uint16_t glyphs[kMaxCluster + 2];
        uint32_t count = 0;
        const char16_t lead = mpShape->mText[i];
        if (lead < 0x0E00 || lead > 0x0EFF) {
            for (uint32_t k = 0; k < n; ++k) glyphs[count++] = MapCharToGlyph(face, mpShape->mText[i + k]);
        } else if (n == 1 && (ThaiProperty(lead) & kThaiMarks)) {
            glyphs[count++] = MapCharToGlyph(face, 0x25CC, kDottedCircle, 4);  // a mark without consonant
            glyphs[count++] = MapCharToGlyph(face, lead);
        } else {
            // Display forms of the first three units.
            const uint32_t consonant = ThaiProperty(lead);
            const uint32_t second = n > 1 ? ThaiProperty(mpShape->mText[i + 1]) : 0;
            char16_t forms[kMaxCluster + 2];
            char16_t plain[kMaxCluster + 2];  // the unit each form stands for
            uint32_t formCount = 0;
            bool aboveVowel = false;
            // Looks only at the second unit, since a mark below stands directly after the
            // consonant it affects.
            bool belowMark = (second & (kThaiBelowVowel | kThaiBelowSign)) != 0;
            char16_t base = lead;
            // These two consonants lose their descender to make room for the mark below: 0x0E0D
            // becomes 0xF70F and 0x0E10 becomes 0xF700. The plain unit is still recorded, so a
            // face without the form draws the normal consonant.
            if ((consonant & kThaiRemovableDescender) && belowMark) base = lead == 0x0E0D ? 0xF70F : 0xF700;
            plain[formCount] = lead;
            forms[formCount++] = base;
            for (uint32_t k = 1; k < n; ++k) {
                const char16_t c = mpShape->mText[i + k];
                plain[formCount] = c;
                if (k > 2) {
                    forms[formCount++] = c;  // past the third unit: unchanged
                    continue;
                }
                const uint32_t kind = ThaiProperty(c);
                char16_t form = c;
                if (kind & kThaiAboveVowel) {
                    // Remembered for the next unit: a tone after an above vowel must keep its
                    // height, and one without it is lowered towards the consonant.
                    aboveVowel = true;
                    if (consonant & kThaiAscender) form = ThaiShiftedLeft(c);
                } else if (kind & (kThaiTone | kThaiAboveSign)) {
                    if (consonant & kThaiAscender) {
                        // After 0x0E1B, the tone 0x0E48 becomes 0xF705, low and left; with 0x0E34
                        // between them the vowel becomes 0xF701 and the tone 0xF713, left but
                        // high. 0x0E47 and 0x0E4D have no lowered form, so they are only shifted
                        // left.
                        form = aboveVowel || c == 0x0E47 || c == 0x0E4D ? ThaiShiftedLeft(c) : ThaiLowered(c, true);
                    } else if (!aboveVowel) {
                        form = ThaiLowered(c, false);
                    }
                } else if (kind & (kThaiBelowVowel | kThaiBelowSign)) {
                    // Applies to consonants that keep their descender: after 0x0E0E the vowel
                    // 0x0E38 becomes 0xF718, moved down to clear it.
                    if (consonant & kThaiDescender) form = ThaiBelowLowered(c);
                } else if (kind & kThaiSaraAm) {
                    // SARA AM: NIKHAHIT over the consonant, then SARA AA.
                    const char16_t nikhahit = c == 0x0EB3 ? 0x0ECD : 0x0E4D;
                    // One unit yields two entries, so plain and forms must advance together.
                    // 0x0E19 0x0E33 gives the forms 0x0E19, 0x0E4D, 0x0E32: three glyphs for two
                    // units. The second entry is completed by the common append after the
                    // branches.
                    plain[formCount] = nikhahit;
                    forms[formCount++] = (consonant & kThaiAscender) ? ThaiShiftedLeft(0x0E4D) : nikhahit;
                    form = plain[formCount] = c == 0x0EB3 ? 0x0EB2 : 0x0E32;
                }
                forms[formCount++] = form;
            }
            for (uint32_t k = 0; k < formCount; ++k) glyphs[count++] = MapThaiForm(face, forms[k], plain[k]);
        }
        AppendClusterGlyphs(i, n, glyphs, count);
        PlaceGlyphs(placed, placed + count);
        i += n;
    }
}

void TextLayouter::ShapeArabic(uint32_t first, uint32_t end) {
    // The first unit's face supplies the tables for the whole run. Units with another face are
    // mapped through their own and then left out of the substitutions.
    Font* face = first < end ? mpShape->mChars[first].mpFont : nullptr;
    OTLayout* layout = face ? face->GetLayoutTables() : nullptr;
    const OTScript* script = layout ? layout->FindScript(OTTag("arab")) : nullptr;
    // Without a face, layout tables or an "arab" script there is nothing to choose joining forms
    // with, so the units are mapped one by one.
    if (!script) return ShapeDefault(first, end, false);

    const uint32_t firstGlyph = uint32_t(mpShape->mGlyphIds.size());
    for (uint32_t i = first; i < end; ++i) {
        const uint16_t glyph = MapCharToGlyph(mpShape->mChars[i].mpFont, GetDisplayChar(i));
        AppendClusterGlyphs(i, 1, &glyph, 1);
        // The glyph class goes into bits 24-31, where the lookups read it to decide what to skip.
        // Glyphs of another face are left at 0, as this face's tables know nothing of them.
        if (mpShape->mChars[i].mpFont == face) mpShape->mGlyphFlags.back() |= uint32_t(layout->GetGlyphClass(glyph) & 0xFF) << 24;
    }
    // Joining forms, from the nearest non-transparent neighbours.
    for (uint32_t i = first; i < end; ++i) {
        const uint8_t type = JoiningType(mpShape->mText[i]);
        uint8_t before = 0, after = 0;
        // Searches only inside the run, so its first and last units see no neighbour outside it.
        // Transparent marks are passed over: in 0x0628 0x064E 0x0627 the first letter still sees
        // the last one and becomes initial, and the last becomes final.
        for (uint32_t k = i; k > first;) {
            const uint8_t t = JoiningType(mpShape->mText[--k]);
            if (t != 5) {
                before = t;
                break;
            }
        }
        for (uint32_t k = i + 1; k < end; ++k) {
            const uint8_t t = JoiningType(mpShape->mText[k]);
            if (t != 5) {
                after = t;
                break;
            }
        }
        // The previous unit must be able to join towards the one after it: join-causing, dual or
        // left. For the next unit the mirrored set applies, with right in place of left.
        const bool joinsBefore = before == 1 || before == 2 || before == 3;
        const bool joinsAfter = after == 1 || after == 2 || after == 4;
        uint8_t form = kFormIsolated;
        if (type == 2) {
            form = joinsBefore && joinsAfter ? kFormMedial : joinsBefore ? kFormFinal : joinsAfter ? kFormInitial : kFormIsolated;
        } else if (type == 4) {
            form = joinsBefore ? kFormFinal : kFormIsolated;
        } else if (type == 3) {
            form = joinsAfter ? kFormInitial : kFormIsolated;
        }
        // The run still has exactly one glyph per unit here, which makes this index valid; it
        // would not be after the first substitution that inserts or removes glyphs.
        mpShape->mGlyphFlags[firstGlyph + (i - first)] |= uint32_t(form) << 16;
    }

    // The substitutions, feature by feature in the shaper's order.
    const OTGsub& gsub = layout->GetGsub();
    // Falls back to the first language system when the script has no default. With neither, the
    // substitutions are skipped, but the maps below are still rebuilt and the glyphs placed.
    const OTLangSys* langSys = script->mpDefault ? script->mpDefault : (script->mnLangSysCount ? script->mpLangSys : nullptr);
    // A segment grows by sequence substitutions at most this much.
    const uint32_t growthLimit = firstGlyph + 2 * (end - first) + 32;
    uint32_t segmentEnd = uint32_t(mpShape->mGlyphIds.size());
    if (langSys) {
        for (const ArabicFeature& feature : kArabicFeatures) {
            for (uint32_t f = 0; f < langSys->mFeatures.mnCount; ++f) {
                const uint16_t index = langSys->mFeatures.mpGlyphs[f];
                // Indices come from the font's data, so they are checked against the table sizes
                // before use, here and for the lookups below.
                if (index >= gsub.mnFeatureCount || gsub.mpFeatures[index].mnTag != feature.mnTag) continue;
                const OTGlyphList& lookups = gsub.mpFeatures[index].mLookups;
                for (uint32_t l = 0; l < lookups.mnCount; ++l) {
                    if (lookups.mpGlyphs[l] >= gsub.mnLookupCount) continue;
                    const OTLookup& lookup = gsub.mpLookups[lookups.mpGlyphs[l]];
                    const auto ignored = [&](uint32_t g) {
                        // Glyph ids mean something only within their own face, so a glyph of
                        // another face must neither be replaced nor matched.
                        if (mpShape->mGlyphs[g].mpFont != face) return true;
                        const uint32_t cls = mpShape->mGlyphFlags[g] >> 24;
                        // In OpenType the lookup flags 2, 4 and 8 skip bases, ligatures and marks,
                        // classes 1, 2 and 3, so bit number and class agree. The mask leaves out
                        // bit 0, which is no skip flag.
                        return cls < 16 && (lookup.mnFlag & 0xFF0E & (1u << cls)) != 0;
                    };
                    for (uint32_t g = firstGlyph; g < segmentEnd;) {
                        const uint32_t forms = (mpShape->mGlyphFlags[g] >> 16) & 0xFF;
                        if ((feature.mnMask & forms) != 0 || ignored(g)) {
                            ++g;
                            continue;
                        }
                        // The scan resumes after the result, so a lookup does not process its own
                        // output again; a sequence moves this further on.
                        uint32_t next = g + 1;
                        for (uint32_t s = 0; s < lookup.mnSubtableCount; ++s) {
                            const OTSubtable& sub = lookup.mpSubtables[s];
                            // The coverage index selects the replacement in the subtable's arrays.
                            // A missing table or an uncovered glyph gives a negative value and the
                            // next subtable is tried.
                            const int32_t coverage = sub.mpCoverage ? sub.mpCoverage->Find(mpShape->mGlyphIds[g]) : -1;
                            if (coverage < 0) continue;
                            bool applied = false;
                            if (sub.mnType == 1) {
                                if (sub.mnFormat == 1) {
                                    // The cast keeps the sum within 16 bits, so the id wraps
                                    // around modulo 65536.
                                    mpShape->mGlyphIds[g] = uint16_t(mpShape->mGlyphIds[g] + sub.mnDelta);
                                    applied = true;
                                } else if (uint32_t(coverage) < sub.mSubstitutes.mnCount) {
                                    mpShape->mGlyphIds[g] = sub.mSubstitutes.mpGlyphs[coverage];
                                    applied = true;
                                }
                            } else if (sub.mnType == 2 && uint32_t(coverage) < sub.mnSequenceCount) {
                                const OTGlyphList& sequence = sub.mpSequences[coverage];
                                if (sequence.mnCount == 0 || segmentEnd + sequence.mnCount - 1 > growthLimit) continue;
                                // The sequence keeps the replaced glyph's flags, its right-to-left bit included.
                                const uint32_t flags = mpShape->mGlyphFlags[g] & ~0x3FE0u;
                                // Copied before the insertions, which may move the arrays'
                                // storage. The inserted glyphs take over this record and the same
                                // unit, so the sequence stays one cluster.
                                const GlyphRecord record = mpShape->mGlyphs[g];
                                const uint32_t unit = mpShape->mGlyphToChar[g];
                                const uint32_t extra = sequence.mnCount - 1;
                                mpShape->mGlyphIds.insert(mpShape->mGlyphIds.begin() + g + 1, extra, 0);
                                mpShape->mGlyphFlags.insert(mpShape->mGlyphFlags.begin() + g + 1, extra, 0);
                                mpShape->mGlyphs.insert(mpShape->mGlyphs.begin() + g + 1, extra, record);
                                mpShape->mGlyphToChar.insert(mpShape->mGlyphToChar.begin() + g + 1, extra, unit);
                                for (uint32_t k = 0; k < sequence.mnCount; ++k) {
                                    mpShape->mGlyphIds[g + k] = sequence.mpGlyphs[k];
                                    // Place and count are written anew for the sequence. For two
                                    // glyphs the cleared fields become 0x1200 and 0x1220.
                                    mpShape->mGlyphFlags[g + k] = flags | (k & 7) << 5 | (sequence.mnCount & 7) << 8 | 1u << 12;
                                }
                                segmentEnd += extra;
                                next = g + sequence.mnCount;
                                applied = true;
                            } else if (sub.mnType == 4 && uint32_t(coverage) < sub.mnLigatureSetCount) {
                                const OTLigatureSet& set = sub.mpLigatureSets[coverage];
                                // The first ligature that matches wins, so the order of the set in
                                // the font decides between a longer and a shorter one.
                                for (uint32_t k = 0; k < set.mnCount && !applied; ++k) {
                                    const OTLigature& ligature = set.mpLigatures[k];
                                    uint32_t matched[kMaxCluster];
                                    uint32_t at = g + 1;
                                    uint32_t c = 0;
                                    for (; c < ligature.mComponents.mnCount && c < kMaxCluster; ++c) {
                                        while (at < segmentEnd && ignored(at)) ++at;
                                        // Components are compared after ignored glyphs have been
                                        // passed over, so a ligature can form across marks; these
                                        // stay in the arrays behind the ligature glyph.
                                        if (at >= segmentEnd || mpShape->mGlyphIds[at] != ligature.mComponents.mpGlyphs[c]) break;
                                        matched[c] = at++;
                                    }
                                    // Also rejects a ligature with more components than the
                                    // matched array holds, since c then stops short of the count.
                                    if (c != ligature.mComponents.mnCount) continue;
                                    mpShape->mGlyphIds[g] = ligature.mnGlyph;
                                    // The unit field becomes the number of glyphs joined: a pair
                                    // such as lam and alef has c = 1 and stores 2.
                                    mpShape->mGlyphFlags[g] = (mpShape->mGlyphFlags[g] & ~0x3000u) | ((c + 1) & 3) << 12;
                                    // Removes from the last match to the first, so the remaining
                                    // indices stay valid. With matches 5 and 7, erasing 5 first
                                    // would move the other to 6.
                                    for (uint32_t m = c; m-- > 0;) {
                                        const uint32_t gone = matched[m];
                                        mpShape->mGlyphIds.erase(mpShape->mGlyphIds.begin() + gone);
                                        mpShape->mGlyphFlags.erase(mpShape->mGlyphFlags.begin() + gone);
                                        mpShape->mGlyphs.erase(mpShape->mGlyphs.begin() + gone);
                                        mpShape->mGlyphToChar.erase(mpShape->mGlyphToChar.begin() + gone);
                                        --segmentEnd;
                                    }
                                    applied = true;
                                }
                            }
                            // At most one subtable of a lookup acts on a glyph; without this the
                            // next one would test the replaced glyph.
                            if (applied) break;
                        }
                        g = next;
                    }
                }
            }
        }
    }
    // The index maps of the clusters left by the substitutions: units whose glyph a ligature took
    // map to the cluster before them.
    mpShape->mCharToGlyph.resize(first);
    uint32_t clusterFirst = firstGlyph;
    for (uint32_t g = firstGlyph; g < segmentEnd; ++g) {
        const uint32_t unit = mpShape->mGlyphToChar[g];
        while (mpShape->mCharToGlyph.size() < unit) mpShape->mCharToGlyph.push_back(clusterFirst);
        // True only for the first glyph of a unit; further glyphs of a sequence add no entry, so
        // the unit maps to where its sequence starts.
        if (mpShape->mCharToGlyph.size() == unit) {
            mpShape->mCharToGlyph.push_back(g);
            clusterFirst = g;
        }
        const bool inlineObject = mpShape->mText[unit] == 0xFFFC;
        // Font and inline flag are set again from the unit each glyph now belongs to, so that they
        // agree with the rebuilt maps.
        mpShape->mGlyphs[g].mpFont = inlineObject ? nullptr : mpShape->mChars[unit].mpFont;
        mpShape->mGlyphFlags[g] = inlineObject ? mpShape->mGlyphFlags[g] | kGlyphInline : mpShape->mGlyphFlags[g] & ~kGlyphInline;
    }
    while (mpShape->mCharToGlyph.size() < end) mpShape->mCharToGlyph.push_back(clusterFirst);
    // Placed only now, in one call, because advances and kerning depend on the final glyphs and
    // their neighbours.
    PlaceGlyphs(firstGlyph, segmentEnd);
}

}  // namespace QZText
