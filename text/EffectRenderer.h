#pragma once
// Glyph effects of outline faces: a small program per face (an outline glow, a drop shadow, or one
// registered with the font server) run per glyph into one shared work area, the effect render
// buffer, whose 32-bit image is the glyph image handed out.

#include <atomic>
#include <cstdint>

#include "core/runtime/Futex.h"
#include "text/Bitmap.h"

namespace QZText {

class OTFFont;
class EffectRenderer;

// A glyph as the scaler rendered it, for the effects.
struct KitGlyph {
    const uint8_t* mpBits = nullptr;
    uint32_t mnWidth = 0;
    uint32_t mnRows = 0;
    int32_t mnPitch = 0;
    int32_t mnLeft = 0;     // 26.6
    int32_t mnTop = 0;      // 26.6
    float mfAdvance = 0.0f;  // pixels
    bool mbMono = false;
};

// What the effects need of a face: its glyphs rendered hinted, and whether it is fixed-pitch.
class EffectGlyphSource {
public:
    virtual ~EffectGlyphSource() = default;
    // 8-bit grey or 1-bit; the bitmap stays valid until the source renders again.
    virtual bool RenderKitGlyph(uint16_t glyph, bool grey, KitGlyph* out) = 0;
    virtual bool IsFixedPitch() const = 0;
};

class EffectRenderBuffer {
public:
    static EffectRenderBuffer& Get();

    // Recursive: the owning thread may lock again; others wait. Rebinds the images to `allocator`.
    void Lock(const void* face, ICoreAllocator* allocator);
    void Unlock();
    bool IsCurrent(const void* face) const;
    void Reset();
    // Counts renderers in and out; the last one out frees the images.
    void AddRenderer() { mnRenderers.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    Bitmap8 mImage8;
    Bitmap32 mImage32;
    Bitmap32 mSummed;
    bool mbCleared8 = false;
    bool mbCleared32 = false;

private:
    EffectRenderBuffer() = default;

    const void* mpFace = nullptr;
    QZ::Thread::Futex mFutex;
    std::atomic<int32_t> mnRenderers{0};
};

// Called by opcode 18 with its operand, and with 0 and 1 around each run.
class EffectHandler {
public:
    virtual ~EffectHandler() = default;
    virtual void Call(uint32_t operand, EffectRenderer* renderer, void* user) = 0;
};

class EffectRenderer {
public:
    static constexpr uint32_t kMaxProgramWords = 40;
    static constexpr uint32_t kNotPlaced = 0x7FFFFFFF;

    explicit EffectRenderer(ICoreAllocator* allocator = nullptr);
    ~EffectRenderer();
    EffectRenderer(const EffectRenderer&) = delete;
    EffectRenderer& operator=(const EffectRenderer&) = delete;

    // Sets the defaults and counts the renderer in.
    void Init();
    // Loads the program of the face's effect type; the face's words fill the built-in programs.
    void Prepare(OTFFont* face);
    bool IsPrepared() const { return mbPrepared; }
    // Renders the glyph with the program into the shared buffer (locked by the caller).
    void Run(EffectGlyphSource* face, uint16_t glyph);
    void SetRenderMode(int mode);
    // Whole-pixel margins the program declares (opcodes 5 and 6).
    void GetMargins(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const;
    void SetProgram(const uint32_t* words, uint32_t count);
    // The stamp pattern, built on first use: (dx, dy, alpha) per entry.
    uint32_t GetPattern(int8_t* offsets, uint8_t* alphas, uint32_t capacity);
    void SetHandler(EffectHandler* handler, void* user) {
        mpHandler = handler;
        mpHandlerUser = user;
    }

    // Outputs of the last run.
    uint32_t mnOutWidth = 0;
    uint32_t mnOutHeight = 0;
    float mfOutLeft = 0.0f;
    float mfOutTop = 0.0f;
    float mfOutAdvance = 0.0f;
    int32_t mBox[4] = {0, 0, 0, 0};  // left, top, right, bottom in the work images

    // The render state.
    struct State {
        uint32_t mnThreshold = 2;
        uint32_t mnColor = 0xFF000000u;
        int32_t mnOffsetX = 0, mnOffsetY = 0;
        int32_t mMargins[4] = {0, 0, 0, 0};  // left, top, right, bottom
        int32_t mnMarginLimit = 12;
        uint32_t mnAntialias = 1;
        uint32_t mnPatternShape = 0;
        uint32_t mnPatternSize = 3;
        float mfPatternStrength = 0.5f;
        float mfPatternScale = 1.0f;
        uint32_t mnTarget = 1;
        uint32_t mnFurther = 3;
        int32_t mnPadding = 12;
    };
    State mState;

private:
    void ResetRun();
    void PrepareImages();
    void Draw();
    void Stamp();
    void BuildPattern();
    void Blur(float radius, float strength, uint32_t passes);
    void Contrast(uint32_t curve);
    void Colourise();
    void Clear();
    void GrowBox(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Where the glyph's top-left lands with an extra shift.
    void Place(int32_t dx, int32_t dy, int32_t* x, int32_t* y) const;

    ICoreAllocator* mpAllocator;
    uint32_t mProgram[kMaxProgramWords] = {};
    uint32_t mnProgramWords = 0;
    bool mbPrepared = false;
    bool mbCounted = false;
    EffectGlyphSource* mpFace = nullptr;
    uint16_t mnGlyph = 0;
    struct PatternEntry {
        int8_t mnDx;
        int8_t mnDy;
        uint8_t mnAlpha;
    };
    PatternEntry mPattern[13 * 13] = {};
    uint32_t mnPatternCount = 0;
    bool mbPatternBuilt = false;
    int32_t mnPenX = kNotPlaced, mnPenY = kNotPlaced;
    bool mbBoxEmpty = true;
    int32_t mnBlurGrowth = 0;
    int mnRenderMode = 0;
    KitGlyph mGlyph;
    EffectHandler* mpHandler = nullptr;
    void* mpHandlerUser = nullptr;
};

}  // namespace QZText
