/*
 * Opens outline fonts with FreeType, measures strings as blocks of lines and draws them into the
 * caller's 8-bit buffer. A measure or draw call starts with Select, which fixes the face, size,
 * shear, metrics and cache strike that Render and BreakLine then read from members, so those two
 * depend on the latest selection. RenderString walks the text twice, first through CountLines for
 * totals and line starts, then again to draw; both passes break lines with BreakLine, so they
 * agree. Glyph images come from Render, which calls RenderMiss only for units not yet cached.
 */
#include "text/OutlineRasterizer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_OUTLINE_H
#include FT_SFNT_NAMES_H

#include <algorithm>
#include <cstring>

namespace QZText {

namespace {

// The oblique shear: x shift per pixel of size, in 1/65536 pixels (a slant of about 0.6503).
constexpr double kObliqueShear = 42617.263892536816;
// The glyph cache empties itself before it would hold more than this.
constexpr size_t kCacheBytes = size_t{4} << 20;
// Charged for each cached glyph on top of its image bytes, so blank glyphs also count towards the
// limit and cannot pile up for free.
constexpr size_t kGlyphOverhead = 64;
// Glyphs whose image would be larger are kept blank (a damaged font can ask for 65535 x 65535 pixels).
constexpr int64_t kMaxGlyphPixels = int64_t{16} << 20;

constexpr char16_t kLineFeed = 10, kReturn = 13, kBlank = 32, kTab = 9;

constexpr uint16_t kPlatformWindows = 3, kEncodingUnicodeBmp = 1, kNameFamily = 1;

const char16_t kEmptyText[1] = {0};

// Multiplies before dividing to keep the fraction: 1900 units at 16 pixels (1048576 in 16.16) and
// 2048 units per em give 972800, or 14.84 pixels. A face without an em size, which OpenFaces
// leaves at 0, scales to 0 instead of dividing by zero.
int64_t Scale(int64_t units, int64_t pixelsPerEm16, int64_t unitsPerEm) {
    return unitsPerEm > 0 ? units * pixelsPerEm16 / unitsPerEm : 0;
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit < 0xDC00; }

// Ink width of a line that grows by one unit at a time: the pen starts right of a first glyph that
// reaches left of it, and moves by each advance's whole pixels.
class LineMeasure {
public:
    // Example: a first glyph with left -2, width 10 and advance 9 puts the pen at 2, makes the
    // width 10 and moves the pen to 11. A second with left 1 and width 5 ends at 11 + 1 + 5 = 17.
    // A blank has no width of its own, but it still stretches the line to the pen position where
    // it starts.
    template <typename GlyphT>
    void Add(const GlyphT& glyph) {
        const int64_t left = glyph.mnLeft >> 6;
        if (mbFirst) {
            mbFirst = false;
            mnPen = left < 0 ? -left : 0;
        }
        mnWidth = std::max(mnWidth, mnPen + left + int64_t{glyph.mnWidth});
        mnPen += glyph.mnAdvanceX >> 16;
    }
    int64_t Width() const { return mnWidth; }

private:
    int64_t mnPen = 0;
    int64_t mnWidth = 0;
    bool mbFirst = true;
};

}  // namespace

// Totals that CountLines gathers in one walk over the text. Line numbers are 0-based here, while
// the callers' firstLine is 1-based.
struct OutlineRasterizer::Block {
    static constexpr size_t kRing = 128;
    int64_t mnWidest = 0;
    int64_t mnCount = 0;
    size_t mRing[kRing] = {};  // starts of the last kRing lines, line k at k % kRing
    bool mbHasFirst = false;
    size_t mnFirstStart = 0;   // start of the first line to draw, when the text has it
    size_t mnLastLength = 0;   // units of the last line
    size_t mnEnd = 0;          // the terminator's place
};

OutlineRasterizer& OutlineRasterizer::Get() {
    // Held by pointer and not deleted, so no destructor runs at exit while other static objects
    // are going away.
    static OutlineRasterizer* const instance = new OutlineRasterizer;
    return *instance;
}

OutlineRasterizer::OutlineRasterizer() = default;

OutlineRasterizer::~OutlineRasterizer() { CloseFaces(); }

// A font that fails keeps its slot with a null mpFace, so face indices still match the caller's
// arrays. The object counts as open even when FreeType itself fails to start; its faces then draw
// nothing.
void OutlineRasterizer::OpenFaces(int32_t count, const void* const* data, const uint32_t* sizes) {
    CloseFaces();
    if (FT_Init_FreeType(&mpLibrary) != 0) mpLibrary = nullptr;
    mnFaceCount = std::max(count, 0);
    mFaces.resize(static_cast<size_t>(mnFaceCount));
    for (int32_t i = 0; i < mnFaceCount && mpLibrary && data && sizes; ++i) {
        if (!data[i] || sizes[i] == 0) continue;
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(mpLibrary, static_cast<const FT_Byte*>(data[i]), static_cast<FT_Long>(sizes[i]), 0,
                               &face) != 0)
            continue;
        Face& record = mFaces[static_cast<size_t>(i)];
        record.mpFace = face;
        // Faces that are not scalable keep zero metrics, which Scale turns into a line height of
        // 0.
        if (FT_IS_SCALABLE(face)) {
            record.mnUnitsPerEm = face->units_per_EM;
            record.mnAscender = face->ascender;
            record.mnDescender = face->descender;
            // The gap is what the font's line distance leaves beyond ascender and descender:
            // height 2500, ascender 1900 and descender -500 give 2500 - 2400 = 100. The descender
            // is normally negative, hence the subtraction.
            record.mnLineGap = int64_t{face->height} - (int64_t{face->ascender} - face->descender);
        }
    }
    mbOpen = true;
}

// Faces must go before the library, because FT_Done_FreeType destroys the faces that still belong
// to it. mpFace points into mFaces and has to be reset along with it. Calling this with nothing
// open does no harm.
void OutlineRasterizer::CloseFaces() {
    mnCurrentFace = -1;
    mnCurrentFlags = -1;
    EmptyCache();
    for (Face& face : mFaces)
        if (face.mpFace) FT_Done_Face(face.mpFace);
    mFaces.clear();
    if (mpLibrary) FT_Done_FreeType(mpLibrary);
    mpLibrary = nullptr;
    mpFace = nullptr;
    mnFaceCount = 0;
    mbOpen = false;
}

size_t OutlineRasterizer::GetCachedGlyphCount() const {
    size_t count = 0;
    for (const auto& [key, strike] : mStrikes) count += strike.size();
    return count;
}

// Invalidates every Glyph reference handed out by Render and leaves mpStrike null, so a caller
// that goes on rendering must look its strike up again, as Select and Render do.
void OutlineRasterizer::EmptyCache() {
    mStrikes.clear();
    mpStrike = nullptr;
    mnCachedBytes = 0;
}

// The terminator is written first, so each later early return leaves an empty string. A face index
// out of range means face 0, as in Select.
void OutlineRasterizer::GetFamilyName(int32_t face, char16_t* out, uint32_t capacity, uint32_t language) {
    if (!out || capacity == 0) return;
    out[0] = 0;
    if (face < 0 || face >= mnFaceCount) face = 0;
    if (static_cast<size_t>(face) >= mFaces.size()) return;
    mnCurrentFace = face;
    FT_Face ftFace = mFaces[static_cast<size_t>(face)].mpFace;
    if (!ftFace) return;
    const FT_UInt names = FT_Get_Sfnt_Name_Count(ftFace);
    for (FT_UInt i = 0; i < names; ++i) {
        FT_SfntName name;
        if (FT_Get_Sfnt_Name(ftFace, i, &name) != 0 || name.platform_id != kPlatformWindows ||
            name.encoding_id != kEncodingUnicodeBmp || name.language_id != language || name.name_id != kNameFamily)
            continue;
        uint32_t length = 0;
        // string_len counts bytes and the units are big-endian: bytes 0x00 0x41 become 0x0041. An
        // odd last byte is ignored, and one place stays free for the terminator, so a capacity of
        // 4 takes at most 3 units.
        for (FT_UInt k = 0; k + 1 < name.string_len && length + 1 < capacity; k += 2) {
            const char16_t unit = static_cast<char16_t>(name.string[k] << 8 | name.string[k + 1]);
            if (unit == 0) break;
            out[length++] = unit;
        }
        // A name cut between the halves of a pair loses the whole character.
        if (length > 0 && IsHighSurrogate(out[length - 1])) --length;
        out[length] = 0;
        return;
    }
}

// The strike key holds face and size but not the flags, so a change of flags must empty the cache
// or upright and oblique images would mix.
void OutlineRasterizer::Select(int32_t face, int32_t size, int32_t flags) {
    if (flags != mnCurrentFlags) {
        EmptyCache();
        mnCurrentFlags = flags;
    }
    if (face < 0 || face >= mnFaceCount) face = 0;
    mnCurrentFace = face;
    const bool usable = static_cast<size_t>(face) < mFaces.size() && mFaces[static_cast<size_t>(face)].mpFace;
    // Points into mFaces, which is resized only while opening or closing faces, so it holds
    // between those calls.
    mpFace = usable ? &mFaces[static_cast<size_t>(face)] : nullptr;
    mnSize = std::clamp(size, 0, kMaxPixelSize);
    if (!mpFace || mnSize == 0) {
        mpFace = nullptr;
        mnShear = mnAscender = mnDescender = mnLineGap = 0;
        mpStrike = nullptr;
        return;
    }
    // The matrix (S, shear; 0, S) with S the size in 16.16: the shear is kept per pixel of height.
    const int64_t pixelsPerEm = int64_t{mnSize} << 16;
    // The product is cut to an integer before the division: size 16 gives 681876 / 16 = 42617. The
    // return above guarantees that mnSize is not 0 here.
    mnShear = (flags & kFlagOblique) ? static_cast<int64_t>(mnSize * kObliqueShear) / mnSize : 0;
    mnAscender = Scale(mpFace->mnAscender, pixelsPerEm, mpFace->mnUnitsPerEm);
    mnDescender = Scale(mpFace->mnDescender, pixelsPerEm, mpFace->mnUnitsPerEm);
    mnLineGap = Scale(mpFace->mnLineGap, pixelsPerEm, mpFace->mnUnitsPerEm);
    // Cached under the whole pixel size: sizes 256 apart are different glyphs.
    mpStrike = &mStrikes[uint64_t(uint32_t(face)) << 32 | uint32_t(mnSize)];
}

const OutlineRasterizer::Glyph& OutlineRasterizer::Render(char16_t code) {
    if (!mpFace || !mpStrike) return mBlank;
    const auto found = mpStrike->find(code);
    if (found != mpStrike->end()) return found->second;
    Glyph glyph;
    // A failure is cached as a blank glyph, so the same unit is not tried again on each use.
    if (!RenderMiss(code, &glyph)) glyph = Glyph{};
    const size_t cost = glyph.mBits.size() + kGlyphOverhead;
    // The whole cache is dropped rather than single glyphs. The test for a non-empty cache lets
    // one image larger than the limit be stored alone. The new glyph is still a local here, so
    // emptying does not touch it, but the strike must be made again before the emplace.
    if (mnCachedBytes > 0 && mnCachedBytes + cost > kCacheBytes) {
        EmptyCache();
        mpStrike = &mStrikes[uint64_t(uint32_t(mnCurrentFace)) << 32 | uint32_t(mnSize)];
    }
    mnCachedBytes += cost;
    return mpStrike->emplace(code, std::move(glyph)).first->second;
}

// Returns false only when the size cannot be set or the glyph cannot be loaded. Later failures
// return true with an empty image, so the advance already read still moves the pen.
bool OutlineRasterizer::RenderMiss(char16_t code, Glyph* out) {
    FT_Face face = mpFace->mpFace;
    if (mpFace->mnSetSize != mnSize || mpFace->mnSetShear != mnShear) {
        // Marks the face's state as unknown until both calls below are done; if setting the size
        // fails, the next miss tries again instead of relying on a stale size.
        mpFace->mnSetSize = -1;
        // The size is in 26.6 points, and at 72 dpi a point is a pixel: size 16 is passed as 1024.
        // A width of 0 means the same as the height.
        if (FT_Set_Char_Size(face, 0, FT_F26Dot6{mnSize} * 64, 72, 72) != 0) return false;
        FT_Matrix matrix{0x10000, static_cast<FT_Fixed>(mnShear), 0, 0x10000};
        FT_Set_Transform(face, mnShear ? &matrix : nullptr, nullptr);
        mpFace->mnSetSize = mnSize;
        mpFace->mnSetShear = mnShear;
    }
    // Unhinted outlines: coverage without grid-fitting, advances unrounded.
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, code), FT_LOAD_NO_HINTING) != 0) return false;
    FT_GlyphSlot slot = face->glyph;
    out->mnAdvanceX = slot->linearHoriAdvance;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        // Checked before rendering, which is where the bitmap gets allocated. The box is in 26.6
        // and the 2 extra pixels cover partly touched edges: 640 x 1280 units count as 12 x 22 =
        // 264 pixels.
        const int64_t pixels = ((int64_t{box.xMax} - box.xMin) / 64 + 2) * ((int64_t{box.yMax} - box.yMin) / 64 + 2);
        if (pixels > kMaxGlyphPixels) return true;
    }
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return true;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.width == 0 || bitmap.rows == 0 || !bitmap.buffer) return true;
    out->mnLeft = slot->bitmap_left * 64;
    out->mnTop = slot->bitmap_top * 64;
    out->mnWidth = bitmap.width;
    out->mnRows = bitmap.rows;
    out->mBits.resize(size_t{bitmap.width} * bitmap.rows);
    if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.num_grays == 256) {
        for (uint32_t row = 0; row < bitmap.rows; ++row) {
            // Rows are copied tightly packed and top first. A negative pitch means the bottom row
            // is stored first: with 3 rows and pitch -8, row 0 is read at offset 16.
            const int64_t at = bitmap.pitch >= 0 ? int64_t{row} * bitmap.pitch
                                                 : (int64_t{bitmap.rows} - 1 - row) * -int64_t{bitmap.pitch};
            std::memcpy(&out->mBits[size_t{row} * bitmap.width], bitmap.buffer + at, bitmap.width);
        }
        return true;
    }
    // Embedded 1-, 2- and 4-bit or colour images become 8-bit coverage.
    FT_Bitmap converted;
    FT_Bitmap_Init(&converted);
    const bool ok = FT_Bitmap_Convert(mpLibrary, &bitmap, &converted, 1) == 0 && converted.width == bitmap.width &&
                    converted.rows == bitmap.rows && converted.num_grays >= 2;
    if (ok) {
        const uint32_t top = converted.num_grays - 1u;
        for (uint32_t row = 0; row < converted.rows; ++row)
            for (uint32_t column = 0; column < converted.width; ++column) {
                // Stretches the converted levels to 0-255: with 16 levels top is 15, and a value
                // of 7 becomes 7 * 255 / 15 = 119. The cap keeps the result within a byte, and the
                // num_grays check above keeps top from being 0.
                const uint32_t value = std::min<uint32_t>(converted.buffer[size_t{row} * converted.pitch + column], top);
                out->mBits[size_t{row} * bitmap.width + column] = static_cast<uint8_t>(value * 255 / top);
            }
    }
    FT_Bitmap_Done(mpLibrary, &converted);
    if (!ok) {
        // mBits and the dimensions must agree, because the drawing loop indexes the bits by
        // mnWidth and mnRows.
        out->mBits.clear();
        out->mnWidth = out->mnRows = 0;
    }
    return true;
}

int64_t OutlineRasterizer::MeasureLine(const char16_t* chars, size_t count) {
    LineMeasure measure;
    for (size_t i = 0; i < count; ++i) measure.Add(Render(chars[i]));
    return measure.Width();
}

// Each call moves at least one unit ahead unless it starts on the terminator, and the loops over a
// text rely on that to end. Without wrap, a return and a line feed each end a line, so a return
// followed by a line feed also yields an empty line; with wrap the pair is one break.
OutlineRasterizer::Line OutlineRasterizer::BreakLine(const char16_t* text, size_t start, bool wrap, int64_t maxWidth) {
    const char16_t* chars = text + start;
    LineMeasure measure;
    if (!wrap) {
        size_t i = 0;
        for (; chars[i] && chars[i] != kLineFeed && chars[i] != kReturn; ++i) measure.Add(Render(chars[i]));
        return {i, measure.Width(), start + i + (chars[i] ? 1 : 0)};
    }
    bool seenBreak = false;
    size_t breakAt = 0;
    int64_t breakWidth = 0;
    for (size_t i = 0;; ++i) {
        const char16_t unit = chars[i];
        if (unit == 0) return {i, measure.Width(), start + i};
        if (unit == kLineFeed) return {i, measure.Width(), start + i + 1};
        if (unit == kReturn) return {i, measure.Width(), start + i + (chars[i + 1] == kLineFeed ? 2 : 1)};
        // A blank or tab is a break opportunity even when it is the unit that overflows.
        if (unit == kBlank || unit == kTab) {
            seenBreak = true;
            breakAt = i;
            breakWidth = measure.Width();
        }
        const int64_t before = measure.Width();
        measure.Add(Render(unit));
        // A line must stay strictly below maxWidth. Example with glyphs 10 wide and advancing 10,
        // blank included, and a limit of 45: in "ab cd" the d brings the width to 50, so the line
        // is "ab" with width 20 and the next one starts at "cd", the blank being skipped.
        if (measure.Width() < maxWidth) continue;
        if (seenBreak) return {breakAt, breakWidth, start + breakAt + 1};
        // Without a break opportunity the line is cut before the unit that overflows; a first unit
        // that is too wide on its own is taken anyway, so the text still advances.
        if (i > 0) return {i, before, start + i};
        return {1, measure.Width(), start + 1};
    }
}

int64_t OutlineRasterizer::GetTopOverflow(const char16_t* chars, size_t count, int64_t baseline) {
    int64_t highest = 0;
    const auto consider = [&](char16_t code) {
        // Shifting by 10 turns 16.16 into 26.6, and by 6 into whole rows, rounding down. A
        // baseline of 10 pixels and a top of 12 give (640 - 768) >> 6 = -2.
        const int64_t row = ((baseline >> 10) - Render(code).mnTop) >> 6;
        highest = std::min(highest, row);
    };
    if (chars[0]) consider(chars[0]);
    for (size_t i = 0; i < count; ++i) consider(chars[i]);
    return highest;
}

// Empty text has no lines, and a final line feed adds no empty line after it, because the walk
// stops at the terminator. A firstLine of 0 or less matches no line and leaves mbHasFirst false.
void OutlineRasterizer::CountLines(const char16_t* text, bool wrap, int64_t maxWidth, int32_t firstLine,
                                   Block* block) {
    size_t at = 0;
    while (text[at]) {
        const Line line = BreakLine(text, at, wrap, maxWidth);
        block->mnWidest = std::max(block->mnWidest, line.mnWidth);
        if (block->mnCount == int64_t{firstLine} - 1) {
            block->mbHasFirst = true;
            block->mnFirstStart = at;
        }
        block->mRing[static_cast<size_t>(block->mnCount) % Block::kRing] = at;
        ++block->mnCount;
        block->mnLastLength = line.mnLength;
        at = line.mnNext;
    }
    block->mnEnd = at;
}

void OutlineRasterizer::MeasureString(int32_t face, const char16_t* text, int32_t size, int32_t* outWidth,
                                      int32_t* outHeight, int32_t margin, int32_t extraHeight, int32_t wrap,
                                      int32_t flags, int32_t boxWidth) {
    Select(face, size, flags);
    if (!text) text = kEmptyText;
    const int64_t lineHeight = mnAscender - mnDescender + mnLineGap;
    // May be zero or negative when the margins fill the box; wrapping then puts at most one unit
    // on each line.
    const int64_t maxWidth = int64_t{boxWidth} - 2 * int64_t{margin};
    Block block;
    CountLines(text, wrap != 0, maxWidth, 0, &block);
    int64_t height = (int64_t{extraHeight} * 65536 + 0x8000) + mnAscender + mnLineGap;
    height += lineHeight * block.mnCount + mnDescender;
    const int64_t width = block.mnWidest + 2 * int64_t{margin} + 1;
    if (outWidth) *outWidth = static_cast<int32_t>(std::clamp<int64_t>(width, INT32_MIN, INT32_MAX));
    if (outHeight) *outHeight = static_cast<int32_t>(std::clamp<int64_t>((height - mnLineGap) >> 16, INT32_MIN, INT32_MAX));
}

int32_t OutlineRasterizer::RenderString(int32_t face, const char16_t* text, int32_t size, uint32_t pitch,
                                        uint32_t rows, uint8_t* buffer, int32_t* outWidth, int32_t* outHeight,
                                        float* outBaseline, int32_t margin, int32_t xOffset, int32_t yOffset,
                                        int32_t wrap, int32_t flags, int32_t boxWidth, int32_t boxHeight,
                                        int32_t alignment, int32_t firstLine) {
    Select(face, size, flags);
    if (!text) text = kEmptyText;
    const int64_t a = mnAscender, d = mnDescender, g = mnLineGap;
    const int64_t m2 = 2 * int64_t{margin};
    const int64_t lineHeight = a - d + g;
    // Line height rounded to whole pixels. The minimum of 1 keeps the division below valid when
    // the face is unusable and all metrics are 0.
    int64_t linePixels = (a + 0x8000 + g - d) >> 16;
    if (linePixels <= 0) linePixels = 1;
    const int64_t fit = (int64_t{boxHeight} - m2) / linePixels;
    const int64_t maxWidth = int64_t{boxWidth} - m2;

    Block block;
    CountLines(text, wrap != 0, maxWidth, firstLine, &block);
    const int64_t count = block.mnCount;
    size_t start = block.mbHasFirst ? block.mnFirstStart : 0;
    // Past the last page: back to the start of the last full page, while the ring still holds it.
    if (int64_t{firstLine} > std::max<int64_t>(1, count - fit + 1)) {
        const int64_t line = count - std::min(count, fit);
        if (line >= 0 && line < count && line >= count - int64_t{Block::kRing})
            start = block.mRing[static_cast<size_t>(line) % Block::kRing];
    }

    const int64_t x0 = (int64_t{margin} + xOffset) * 65536;
    int64_t baseline = (int64_t{yOffset} + margin) * 65536 + a + 0x8000 + g;
    // Zero or more rows, added to each glyph's row so that ink reaching above row 0 moves down
    // instead of being cut. The cap keeps the scan from passing the terminator.
    const int64_t shift = -GetTopOverflow(text + start, std::min(block.mnLastLength, block.mnEnd - start), baseline);
    // Also limited by the pitch, so a row cannot spill into the next. With no buffer it is 0,
    // which switches off the drawing while the layout goes on.
    const int64_t columnEnd = buffer ? std::min<int64_t>(boxWidth, pitch) : 0;

    int64_t drawn = 0;
    for (size_t at = start; text[at];) {
        const Line line = BreakLine(text, at, wrap != 0, maxWidth);
        if (wrap && line.mnLength == 1 && line.mnWidth > int64_t{boxWidth} + m2 + 1) break;
        ++drawn;
        int64_t pen = x0;
        if (alignment == kAlignRight || alignment == kAlignCentre) {
            // The spare width in 16.16, or half of it for centring: 21 spare pixels move the pen
            // by 688128, which is 10.5 pixels. A line wider than the space gives a negative offset
            // and stays at the left margin.
            const int64_t offset = (maxWidth - line.mnWidth) * (alignment == kAlignRight ? 65536 : 32768);
            if (offset > 0) pen += offset;
        }
        for (size_t k = 0; k < line.mnLength; ++k) {
            const Glyph& glyph = Render(text[at + k]);
            if (!glyph.mBits.empty() && columnEnd > 0) {
                const int64_t column = ((pen >> 10) + glyph.mnLeft) >> 6;
                const int64_t row = (((baseline >> 10) - glyph.mnTop) >> 6) + shift;
                // Clips the glyph to the columns: at column -3, with width 10 and columnEnd 5,
                // from is 3 and to is 8, which fills columns 0 to 4. The row loop clips the same
                // way against row 0 and rows.
                const int64_t from = std::max<int64_t>(0, -column);
                const int64_t to = std::min<int64_t>(glyph.mnWidth, columnEnd - column);
                for (int64_t r = std::max<int64_t>(0, -row); r < glyph.mnRows && row + r < rows && from < to; ++r) {
                    const uint8_t* source = &glyph.mBits[size_t(r) * glyph.mnWidth + size_t(from)];
                    uint8_t* target = buffer + size_t(row + r) * pitch + size_t(column + from);
                    for (int64_t x = 0; x < to - from; ++x) target[x] |= source[x];
                }
            }
            // The pen moves by whole pixels as MeasureLine's does, so a line's ink stays inside its
            // measured width (fractional advances would run past it, into the clipped columns). The
            // matrix has no y term, so advances stay horizontal.
            pen += (glyph.mnAdvanceX >> 16) * 65536;
        }
        baseline += lineHeight;
        at = line.mnNext;
        // Tested only after a line is drawn and the baseline has moved on, so a low box does not
        // suppress the first line.
        if (((baseline - g + a) >> 16) > int64_t{boxHeight} + m2) break;
    }

    // The baseline already contains the drawn lines and the last term adds the others, so the
    // height covers the whole text whatever firstLine is.
    const int64_t height = (baseline + d - a - 2 * g + lineHeight * (count - drawn)) >> 16;
    if (outWidth) *outWidth = static_cast<int32_t>(std::min<int64_t>(block.mnWidest, INT32_MAX));
    if (outHeight) *outHeight = static_cast<int32_t>(std::clamp<int64_t>(height, INT32_MIN, INT32_MAX));
    if (outBaseline) *outBaseline = static_cast<float>(int64_t{margin} * 65536 + 0x8000 + a) / 65536.0f;
    // Lines skipped before the start count as not drawn: 5 drawn out of 20 return 16, and a text
    // drawn in full returns 1.
    return static_cast<int32_t>(std::min<int64_t>(count - drawn + 1, INT32_MAX));
}

}  // namespace QZText
