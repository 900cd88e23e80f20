#pragma once
// Text fields on the host: every text field's string is measured and rasterised with the outline
// rasteriser over the manager's fonts at twice its size in movie units, into a luminance-alpha
// texture shared by every field showing the same text in the same font, size, width and alignment;
// the runtime draws it as one textured quad of the frame batch. 512 host texts at most, reused
// lowest index first. With the layouter selector set, a render also lays the text out into a
// glyph batch that the host text keeps.

#include <cstddef>
#include <cstdint>
#include <string>

struct ZinTextRenderRequest;
struct ZinRenderCommand;
class ZinGlyphBatch;
namespace QZText {
class TextLayout;
}

inline constexpr int32_t kZinHostTexts = 512;
// Text is rasterised at this many pixels a movie unit.
inline constexpr float kZinTextScale = 2.0f;

struct ZinHostText {
    uint32_t mGlName;
    uint32_t mColour;  // 0xAARRGGBB
    float mX0, mY0, mX1, mY1;
    float mTextureWidth, mTextureHeight;
    float mTextWidth, mTextHeight;  // pixels
    int32_t mRenderResult;
    int32_t mRefCount;
    int32_t mIndex;
    uint32_t mKey;
    int32_t mNextFree;
    ZinGlyphBatch* mGlyphBatch;
    QZText::TextLayout* mLayout;
    bool mHasTexture;  // holds a user of the shared texture of its key
    // The whole key the shared texture is found by.
    std::string mKeyText;
    int32_t mKeyFont, mKeySize, mKeyAlignment, mKeyWidth;
};

// Slots 21-23.
ZinHostText* ZinHostTextRender(ZinTextRenderRequest* request);
void ZinHostTextDraw(ZinHostText* text, ZinRenderCommand* command);
void ZinHostTextRelease(ZinHostText* text, uint32_t flags);

// The width (and, through the outputs, the size) in movie units the rasteriser gives the text.
int32_t ZinHostMeasureString(const char* fontName, float size, const char* text, int32_t* width, int32_t* height,
                             int32_t wrap, int32_t style, float boxWidth, int32_t firstLine);
// The index of the first font whose English, else Japanese, family name is `name`; the font count
// when none is (or without a font table).
int32_t ZinHostFindFont(const char* name);

// The 32-bit text key: FNV-1 over the text and one more step, then the font, size, alignment and
// pixel width mixed in.
uint32_t ZinHostTextKey(const char* text, int32_t font, int32_t wholeSize, int32_t alignment, int32_t pixelWidth);
// UTF-8 to UTF-16 (a malformed sequence becomes U+FFFD).
std::u16string ZinUtf8ToUtf16(const char* text);
// The text as the rasteriser draws it, left to right: unchanged without right-to-left letters
// (classes R and AL); else each line (between LF or CR) in visual order by the bidirectional
// levels of a left-to-right paragraph, with trailing blanks at the paragraph's level and the units
// of odd levels mirrored.
std::u16string ZinHostVisualOrder(const std::u16string& logical);

// Whether the pointer is one of the host texts, in use (the runtime also hands out markers of its
// own, such as the empty text's).
bool ZinHostTextIsLive(const ZinHostText* text);

// Both maps emptied (their textures deleted) and the free list rebuilt: InstallCallbacks, Shutdown.
void ZinHostResetTexts();

// The layouter selector: only tested for null; when set, renders also build glyph batches.
extern const void* gZinLayouterSelector;

// For tests: the free list's head and next links, the live shared textures, and a replacement of
// the 32-bit key (forcing texts onto one key).
int32_t ZinHostTextFreeHead();
ZinHostText* ZinHostTextAt(int32_t index);
size_t ZinHostSharedTextureCount();
void ZinSetTextKeyOverride(uint32_t (*override)(uint32_t key));
