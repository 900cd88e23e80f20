#pragma once
// Lays a UTF-16 text out in a rectangle: gathers it into a paragraph buffer, resolves bidi levels
// and scripts, picks a face per unit, shapes runs into glyphs (Arabic joining and substitutions,
// Hebrew and Thai clusters, Hangul), breaks lines to the width, aligns and stacks them on
// whole-pixel baselines and appends them to a TextLayout.

#include <cstdint>

#include "text/Font.h"
#include "text/TextLayout.h"
#include "text/TextStyle.h"

namespace QZText {

class FontServer;

// Script codes (bits 0-6 of a unit's record).
inline constexpr int kScriptCommon = 0;
inline constexpr int kScriptInherited = 1;  // combining marks: the script of the unit before
uint8_t GetScriptCode(char16_t unit);

// A glyph for a character through a face, trying `fallbacks` in order when the face has none.
uint16_t MapCharToGlyph(Font* face, char16_t c, const char16_t* fallbacks = nullptr, uint32_t fallbackCount = 0);

class TextLayouter {
public:
    struct Settings {
        uint32_t mReserved[3] = {};
        int32_t mnDefaultScript = kScriptLatin;
        int32_t mnDirection = 0;     // 0 left-to-right, 1 right-to-left
        CoreVector<Font*> mFonts;    // searched without the font server; not referenced
        int32_t mbUseFontServer = 1;
        TextStyle mStyle;
        uint8_t mbShowFormatChars = 0;
        uint8_t mbRoundBaselines = 1;
        float mfYDirection = 1.0f;  // 1: y grows downwards
        uint8_t mbHideIgnorable = 0;
        uint8_t mReserved2[2] = {};
        explicit Settings(ICoreAllocator* allocator) : mFonts(CoreAllocatorAdapter<Font*>(allocator)) {}
    };

    // Records of script, level and unit range of the line.
    struct Run {
        int32_t mnScript;
        uint32_t mnLevel;
        uint32_t mnStart;
        uint32_t mnEnd;
    };

    explicit TextLayouter(ICoreAllocator* allocator = nullptr);
    ~TextLayouter();
    TextLayouter(const TextLayouter&) = delete;
    TextLayouter& operator=(const TextLayouter&) = delete;

    void SetAllocator(ICoreAllocator* allocator);
    Settings& GetSettings() { return mSettings; }
    TextLayout& GetLineLayout() { return mLine; }
    // Back to the settings' style and idle; `full` also drops the input.
    void Reset(bool full);
    // Lays out `length` units into the rectangle, appending the lines to `output` as `flags` select;
    // returns the output's glyph count.
    uint32_t LayoutText(const char16_t* text, uint32_t length, float left, float top, float right, float bottom,
                        const TextStyle* style, TextLayout* output, uint32_t flags);

    // The steps, open for the shapers and tests.
    void GatherText();
    void AppendChar(char16_t unit, int32_t style);
    void BuildRuns();
    void AssignFonts(uint32_t first, uint32_t end);
    void ShapeRun(int script, uint32_t first, uint32_t end);
    void PlaceGlyphs(uint32_t first, uint32_t end);
    void FitLine();
    void LayoutLine();
    void AddTrailingWhitespaceRun();
    void ReorderLine();
    void FinishLine();
    void Justify();
    void NewLine();
    char16_t GetDisplayChar(uint32_t index) const;
    void AppendClusterGlyphs(uint32_t index, uint32_t units, const uint16_t* glyphs, uint32_t count);

    enum State { kMoreInput = 0, kLineComplete = 1, kIdle = 2 };
    State GetState() const { return mState; }

private:
    struct Item {
        int32_t mnKind;  // 0 text, 1 inline object, 2 line separator, 3 paragraph separator
        uint32_t mnStart;
        uint32_t mnLength;
        int32_t mnStyle;
        const char16_t* mpText;
    };

    const TextStyle& StyleOf(uint32_t index) const;
    float WidthAt(uint32_t index);
    uint32_t FitClusters(uint32_t from, uint32_t overflow, float width);
    uint32_t LevelParity(uint32_t index) const { return (mpShape->mChars[index].mnPacked >> kRecordLevelShift) & 1; }
    // The end of the shaping segment from `start` and its script, over records(i) of `count` units.
    template <typename Records>
    static uint32_t SegmentEnd(Records&& records, uint32_t start, uint32_t count, uint32_t* script);
    // Starts the next line from the shaped paragraph: its own records and glyphs where they differ
    // from the paragraph's; false when the paragraph must be gathered and shaped again.
    bool ContinueParagraph();
    // Copies the line's units up to `end` (text and records) from the paragraph.
    void CopyLineUnits(uint32_t end);
    // Appends the paragraph's glyphs of whole clusters until the unit `index` has its glyphs, and
    // places them.
    void ExtendLine(uint32_t index);
    void BuildLineRuns(uint32_t breakIndex);
    void ShapeDefault(uint32_t first, uint32_t end, bool hangul);
    void ShapeHebrew(uint32_t first, uint32_t end);
    void ShapeThai(uint32_t first, uint32_t end);
    void ShapeArabic(uint32_t first, uint32_t end);
    // A face's glyph metrics and kerning as PlaceGlyphs asks them, remembered until the next Reset:
    // a face answers the same throughout a layout, and every line asks again.
    void GlyphMetricsOf(Font* face, uint16_t glyph, GlyphMetrics* metrics);
    bool KerningOf(Font* face, uint16_t first, uint16_t second, uint32_t reversed, float* dx);

    ICoreAllocator* mpAllocator;
    Settings mSettings;
    FontServer* mpServer = nullptr;
    const TextStyle* mpStyle;
    float mfWidth = 0.0f;
    float mfLeft = 0.0f;
    float mfPenY = 0.0f;
    char16_t mnMaskChar = 0x25CF;
    CoreVector<Item> mItems;
    uint32_t mnLineStart = 0;  // unit of the current line's start in the whole input
    uint32_t mnNextStart = 0;
    uint32_t mnTotalUnits = 0;
    State mState = kIdle;
    TextLayout mLine;
    uint32_t mnConsumed = 0;
    CoreVector<Run> mRuns;
    bool mbComplex = false;
    float mfPenX = 0.0f;
    float mfMaxPenX = 0.0f;

    // The paragraph gathered from a line start and shaped once (glyphs without positions); later
    // lines take its glyphs from their own start, re-shaping only what begins differently there.
    TextLayout mPara;
    TextLayout* mpShape = &mLine;  // where the shapers work
    bool mbParaValid = false;
    bool mbParaCut = false;         // the gathering stopped before the end of the input
    bool mbParaComplex = false;
    bool mbParaEmbeddings = false;  // embedding or override codes: every line resolves its own levels
    uint32_t mnLastStrongRight = 0;  // one past the last R or AL unit, 0 for none
    uint32_t mnLastComplex = 0;      // one past the last unit of a complex script
    uint32_t mnParaStart = 0;        // the current line's first unit in the paragraph
    CoreVector<uint8_t> mParaSegmentStart;
    CoreVector<uint8_t> mWeakState, mWeakClass, mNeutralState;
    CoreVector<uint32_t> mWeakPending, mNeutralPending;
    CoreVector<CharRecord> mOwnRecords;  // the line's first records, resolved from its own start
    uint32_t mnOwnRecords = 0;
    const char16_t* mpLineText = nullptr;  // the units from the line's start to the paragraph's end
    uint32_t mnLineUnits = 0;

    // Direct-mapped: a slot holds the last glyph (or pair) of its hash, valid in its own layout only.
    struct MetricsSlot {
        Font* mpFace = nullptr;
        uint32_t mnLayout = 0;
        uint16_t mnGlyph = 0;
        GlyphMetrics mMetrics;
    };
    struct KerningSlot {
        Font* mpFace = nullptr;
        uint32_t mnLayout = 0;
        uint32_t mnPair = 0;  // first << 16 | second
        uint32_t mnReversed = 0;
        bool mbFound = false;
        float mfDx = 0.0f;
    };
    CoreVector<MetricsSlot> mMetricsSlots;
    CoreVector<KerningSlot> mKerningSlots;
    uint32_t mnLayout = 0;  // counts resets: slots of an earlier layout are stale
};

}  // namespace QZText
