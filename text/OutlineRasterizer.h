#pragma once
// The UI host's text path: outline fonts opened from memory, strings measured as blocks of lines and
// drawn as 8-bit coverage (0-255) without grid-fitting, at 72 dpi, so pixel size = size. One global
// object, used from the UI thread only (no lock).
//
// Fixed point as the host expects it: font-wide metrics and advances in 16.16 pixels, glyph offsets
// (left, top) in 26.6. Glyph images are cached by face, whole pixel size and UTF-16 unit; any change of
// the render flags empties the cache.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace QZText {

class OutlineRasterizer {
public:
    // Render flag: oblique (sheared) glyphs. No other bit means anything, but every change of the
    // flags empties the glyph cache.
    static constexpr int32_t kFlagOblique = 0x10;
    // Alignment of RenderString; any other value is left.
    static constexpr int32_t kAlignRight = 1;
    static constexpr int32_t kAlignCentre = 2;
    // Pixel sizes above this draw at it: a glyph of a bigger size would take tens of megabytes.
    static constexpr int32_t kMaxPixelSize = 2048;

    // The object the host uses for the whole run (never destroyed).
    static OutlineRasterizer& Get();

    OutlineRasterizer();
    ~OutlineRasterizer();
    OutlineRasterizer(const OutlineRasterizer&) = delete;
    OutlineRasterizer& operator=(const OutlineRasterizer&) = delete;

    // Opens `count` faces, face i from the first font of data[i] (sizes[i] bytes, read in place: the
    // caller keeps them until CloseFaces). A font that does not open leaves its face drawing nothing.
    // Open faces are closed first.
    void OpenFaces(int32_t count, const void* const* data, const uint32_t* sizes);
    // Releases everything OpenFaces made; the caller may free the font bytes afterwards.
    void CloseFaces();
    bool IsOpen() const { return mbOpen; }
    int32_t GetFaceCount() const { return mnFaceCount; }

    // The face's family name (name id 1, Windows platform, Unicode BMP) in the Windows language id
    // `language` (1033 English, 1041 Japanese), cut to fit `capacity` UTF-16 units with its
    // terminator; an absent name gives an empty string.
    void GetFamilyName(int32_t face, char16_t* out, uint32_t capacity, uint32_t language);

    // The size in pixels of the block RenderString would draw: width = widest line + 2 x margin + 1.
    void MeasureString(int32_t face, const char16_t* text, int32_t size, int32_t* outWidth, int32_t* outHeight,
                       int32_t margin, int32_t extraHeight, int32_t wrap, int32_t flags, int32_t boxWidth);

    // Draws the block into `buffer` (pitch bytes a row, `rows` rows; null only measures), ORing glyph
    // coverage in. Nothing is written outside pitch x rows or at columns from `boxWidth` on.
    // `firstLine` is 1-based (0 or less: from the start); a first line past the last page shows the
    // last page. Returns the number of lines that were not drawn plus one.
    int32_t RenderString(int32_t face, const char16_t* text, int32_t size, uint32_t pitch, uint32_t rows,
                         uint8_t* buffer, int32_t* outWidth, int32_t* outHeight, float* outBaseline, int32_t margin,
                         int32_t xOffset, int32_t yOffset, int32_t wrap, int32_t flags, int32_t boxWidth,
                         int32_t boxHeight, int32_t alignment, int32_t firstLine);

    // Glyph images held by the cache (for tests).
    size_t GetCachedGlyphCount() const;

    // One line of a block, from BreakLine.
    struct Line {
        size_t mnLength = 0;  // UTF-16 units drawn
        int64_t mnWidth = 0;  // ink width in pixels (MeasureLine of the units)
        size_t mnNext = 0;    // where the next line starts (the terminator's place at the end)
    };
    // The line starting at text[start]; with `wrap`, broken at blanks and tabs to stay below `maxWidth`.
    // Uses the face and size of the last measure or render.
    Line BreakLine(const char16_t* text, size_t start, bool wrap, int64_t maxWidth);
    // Ink width in pixels of `count` units.
    int64_t MeasureLine(const char16_t* chars, size_t count);
    // How far (pixels, 0 or negative) the highest of the first `count` units rises above row 0 when
    // drawn on `baseline` (16.16).
    int64_t GetTopOverflow(const char16_t* chars, size_t count, int64_t baseline);

private:
    struct Glyph {
        int64_t mnAdvanceX = 0;  // 16.16
        int32_t mnLeft = 0;      // 26.6
        int32_t mnTop = 0;       // 26.6, above the baseline
        uint32_t mnWidth = 0;
        uint32_t mnRows = 0;
        std::vector<uint8_t> mBits;  // mnWidth bytes a row; empty for blank glyphs
    };
    struct Face {
        FT_FaceRec_* mpFace = nullptr;
        int32_t mnSetSize = -1;  // the pixel size and shear FreeType was last given
        int64_t mnSetShear = 0;
        int64_t mnUnitsPerEm = 0;
        int64_t mnAscender = 0, mnDescender = 0, mnLineGap = 0;  // font units
    };
    // Glyphs of one face at one pixel size.
    using Strike = std::unordered_map<char16_t, Glyph>;

    // Face and size selection of both measure and render: the cache, the active face, the strike and
    // the font-wide metrics for `size`.
    void Select(int32_t face, int32_t size, int32_t flags);
    // The glyph of `code` on the selected strike, rendered on a miss; valid until the next call.
    const Glyph& Render(char16_t code);
    bool RenderMiss(char16_t code, Glyph* out);
    void EmptyCache();
    // Walks the whole text's lines into `Lines`.
    struct Block;
    void CountLines(const char16_t* text, bool wrap, int64_t maxWidth, int32_t firstLine, Block* block);

    FT_LibraryRec_* mpLibrary = nullptr;
    bool mbOpen = false;
    int32_t mnFaceCount = 0;
    int32_t mnCurrentFace = -1;
    int32_t mnCurrentFlags = -1;
    std::vector<Face> mFaces;

    // The selection of the current call.
    Face* mpFace = nullptr;  // null when the face does not draw
    int32_t mnSize = 0;
    int64_t mnShear = 0;                      // 16.16 x shift per pixel of height
    int64_t mnAscender = 0, mnDescender = 0, mnLineGap = 0;  // 16.16
    Strike* mpStrike = nullptr;
    Glyph mBlank;

    std::unordered_map<uint64_t, Strike> mStrikes;  // by face index and pixel size
    size_t mnCachedBytes = 0;
};

}  // namespace QZText
