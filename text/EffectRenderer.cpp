/*
 * Runs a small program of 32-bit words that turns one glyph into a decorated image, such as a glow
 * or shadow with the glyph on top. Prepare chooses the program from the face's description; Run
 * steps through it, where some opcodes set state, others add glyph coverage to an 8-bit image, and
 * colourising blends that coverage into a 32-bit image. Both images live in one buffer shared by
 * the renderers, so its lock has to be held from Run until the result has been read. The first
 * glyph loaded in a run sizes and clears the images and fixes the pen position.
 */
#include "text/EffectRenderer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "text/FontServer.h"
#include "text/OTFFont.h"

namespace QZText {

namespace {

// Programs hold only integer words, so a float operand travels as its bit pattern; 1.0f becomes
// 0x3F800000. Copying the bytes avoids the undefined behaviour of a pointer cast.
uint32_t FloatWord(float value) {
    uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

// Undoes FloatWord when Run reads the operands of opcodes 8 and 16. The result can be infinite or
// not a number, so its users test for that.
float WordFloat(uint32_t word) {
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

// Operand words of each opcode; others take none.
uint32_t OperandCount(uint32_t op) {
    // GetMargins and Run both step through programs by these counts. A new opcode with operands
    // needs an entry here, or its operands would be executed as opcodes.
    switch (op) {
        case 2: case 3: case 7: case 9: case 10: case 18: return 1;
        case 1: case 4: case 5: case 6: case 15: return 2;
        case 16: return 3;
        case 8: return 4;
        default: return 0;
    }
}

// Seventeen points bound sixteen segments of 16 levels each, so Contrast can read the point after
// any segment, up to index 16.
constexpr uint8_t kCurves[3][17] = {
    {0, 3, 6, 12, 24, 44, 72, 100, 128, 158, 184, 214, 230, 242, 248, 252, 255},
    {0, 20, 40, 62, 80, 102, 120, 144, 162, 180, 200, 218, 230, 242, 248, 252, 255},
    {0, 3, 6, 12, 24, 38, 56, 76, 94, 112, 136, 154, 176, 194, 216, 235, 255},
};

}  // namespace

// The shared buffer.

EffectRenderBuffer& EffectRenderBuffer::Get() {
    // The static is constructed on first use, and the language makes that construction
    // thread-safe.
    static EffectRenderBuffer buffer;
    return buffer;
}

// Records which face owns the contents and hands its allocator to the three images. The lock can
// be nested, and each call needs its own Unlock.
void EffectRenderBuffer::Lock(const void* face, ICoreAllocator* allocator) {
    mFutex.Lock();
    mpFace = face;
    mImage8.SetAllocator(allocator);
    mImage32.SetAllocator(allocator);
    mSummed.SetAllocator(allocator);
}

void EffectRenderBuffer::Unlock() {
    // Only the outermost unlock forgets the face; at a depth of 2 the inner unlock leaves the
    // owner in place. The face is cleared before the lock is given up, while no other thread can
    // have set it.
    if (mFutex.RecursionCount() == 1) mpFace = nullptr;
    mFutex.Unlock();
}

// Lets a face check that the images are still its own: the lock must be held and this face must be
// the one recorded by Lock.
bool EffectRenderBuffer::IsCurrent(const void* face) const { return mFutex.HasLock() && mpFace == face; }

void EffectRenderBuffer::Reset() {
    // Taken so that the images are not freed while another thread is working in them.
    QZ::Thread::FutexLock lock(mFutex);
    mImage8.Reset();
    mImage32.Reset();
    mSummed.Reset();
}

void EffectRenderBuffer::Release() {
    // fetch_sub returns the count before the decrement, so 1 means the last renderer has gone and
    // the image memory can be given back.
    if (mnRenderers.fetch_sub(1, std::memory_order_acq_rel) == 1) Reset();
}

// The renderer.

EffectRenderer::EffectRenderer(ICoreAllocator* allocator)
    : mpAllocator(allocator ? allocator : GetDefaultAllocator()) {}

EffectRenderer::~EffectRenderer() {
    // A renderer that was never initialised was not counted, so releasing it would take away
    // another renderer's share.
    if (mbCounted) EffectRenderBuffer::Get().Release();
}

void EffectRenderer::Init() {
    mState = State();
    // Init may be called repeatedly: the state is reset each time, but the renderer is counted
    // once, matching the single Release in the destructor.
    if (!mbCounted) {
        mbCounted = true;
        EffectRenderBuffer::Get().AddRenderer();
    }
}

void EffectRenderer::SetProgram(const uint32_t* words, uint32_t count) {
    // Emptying the program first means that a null or over-long one leaves nothing to run, not the
    // previous program.
    mnProgramWords = 0;
    if (!words || count > kMaxProgramWords) return;
    std::memcpy(mProgram, words, count * sizeof(uint32_t));
    mnProgramWords = count;
}

void EffectRenderer::Prepare(OTFFont* face) {
    mbPrepared = true;
    const FontDescription& d = face->Description();
    // The effect sizes are cut to whole pixels, toward zero.
    const auto w1 = static_cast<int32_t>(d.mfEffect1);
    const auto w2 = static_cast<int32_t>(d.mfEffect2);
    const auto word3 = static_cast<uint32_t>(d.mnEffect3);
    if (d.mnEffects == 1) {
        // Stamps the glyph through a round pattern in the effect colour, then draws the glyph
        // itself over it in the second colour. The size 2 * w1 + 1 is odd so that the pattern has
        // a centre: w1 = 2 gives 5, offsets -2 to 2. The closing opcode 5 adds one pixel of margin
        // on the left.
        const uint32_t glow[] = {3, d.mnEffect4, 8, 0, static_cast<uint32_t>(2 * w1 + 1), FloatWord(0.5f), FloatWord(1.0f),
                                 11, 17, 14, 3, word3, 13, 17, 5, 1, 0};
        SetProgram(glow, sizeof glow / sizeof glow[0]);
    } else if (d.mnEffects == 2) {
        // Draws the glyph displaced by w1 and w2, blurs and colours it, then resets the offset to
        // zero and draws the glyph again on top. Without that reset the glyph would land on its
        // own shadow.
        const uint32_t shadow[] = {3, d.mnEffect4, 4, static_cast<uint32_t>(w1), static_cast<uint32_t>(w2), 13,
                                   16, FloatWord(2.0f), FloatWord(1.1f), 2, 17, 14, 3, word3, 4, 0, 0, 13, 17, 5, 1, 0};
        SetProgram(shadow, sizeof shadow / sizeof shadow[0]);
    } else if (d.mnEffects == 3 || d.mnEffects == 4) {
        // These two effects run an empty program, so Run produces no pixels but still reports an
        // advance.
        mnProgramWords = 0;
    } else {
        uint32_t words[kMaxProgramWords];
        uint32_t count = 0;
        // Other effect numbers are looked up in the font server; with no server or no match the
        // program is left empty.
        FontServer* server = GetFontServer(false);
        if (server && server->FindEffectProgram(d.mnEffects, words, &count))
            SetProgram(words, count);
        else
            mnProgramWords = 0;
    }
}

// Finds the margins by scanning the program without running it, so no glyph or buffer is needed.
// If opcode 5 or 6 occurs more than once the last one wins, as in Run, and a truncated instruction
// ends the scan.
void EffectRenderer::GetMargins(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const {
    int32_t margins[4] = {0, 0, 0, 0};
    for (uint32_t ip = 0; ip < mnProgramWords;) {
        const uint32_t op = mProgram[ip++];
        const uint32_t operands = OperandCount(op);
        if (ip + operands > mnProgramWords) break;
        if (op == 5) {
            margins[0] = static_cast<int32_t>(mProgram[ip]);
            margins[2] = static_cast<int32_t>(mProgram[ip + 1]);
        } else if (op == 6) {
            margins[1] = static_cast<int32_t>(mProgram[ip]);
            margins[3] = static_cast<int32_t>(mProgram[ip + 1]);
        }
        // Operands have to be skipped as a block, because an operand value of 5 or 6 would
        // otherwise be taken for a margin opcode.
        ip += operands;
    }
    *left = margins[0];
    *top = margins[1];
    *right = margins[2];
    *bottom = margins[3];
}

void EffectRenderer::ResetRun() {
    mState = State();
    mnPatternCount = 0;
    mbPatternBuilt = false;
    // This marker tells SetRenderMode that the images have not been prepared yet in this run.
    mnPenX = mnPenY = kNotPlaced;
    mbBoxEmpty = true;
    mBox[0] = mBox[1] = mBox[2] = mBox[3] = 0;
    mnBlurGrowth = 0;
}

// Executes the program for one glyph and leaves the box, offsets and advance in the mOut fields,
// with the pixels in the shared buffer. The handler is called with 0 before the first instruction
// and with 1 after the results are ready.
void EffectRenderer::Run(EffectGlyphSource* face, uint16_t glyph) {
    mpFace = face;
    mnGlyph = glyph;
    ResetRun();
    if (mpHandler) mpHandler->Call(0, this, mpHandlerUser);
    EffectRenderBuffer& buffer = EffectRenderBuffer::Get();
    for (uint32_t ip = 0; ip < mnProgramWords;) {
        const uint32_t op = mProgram[ip++];
        const uint32_t n = OperandCount(op);
        // An instruction cut short by the end of the program ends it.
        if (ip + n > mnProgramWords) break;
        const uint32_t* a = mProgram + ip;
        ip += n;
        switch (op) {
            // The caps keep the image size bounded whatever the program asks for. Padding takes
            // effect only if it is set before the first glyph is loaded, since the images are
            // sized at that point.
            case 1: mState.mnPadding = static_cast<int32_t>(std::min<uint32_t>(a[0], 256));
                    mState.mnMarginLimit = static_cast<int32_t>(std::min<uint32_t>(a[1], 256)); break;
            case 2: mState.mnThreshold = a[0]; break;
            // A colour without an alpha byte is taken as opaque: 0x00112233 becomes 0xFF112233. A
            // fully transparent colour therefore cannot be requested.
            case 3: mState.mnColor = a[0] < 0x01000000u ? a[0] | 0xFF000000u : a[0]; break;
            // The bounds keep the sums in Place well within the range of an int.
            case 4: mState.mnOffsetX = std::clamp(static_cast<int32_t>(a[0]), -4096, 4096);
                    mState.mnOffsetY = std::clamp(static_cast<int32_t>(a[1]), -4096, 4096); break;
            case 5: mState.mMargins[0] = static_cast<int32_t>(a[0]); mState.mMargins[2] = static_cast<int32_t>(a[1]); break;
            case 6: mState.mMargins[1] = static_cast<int32_t>(a[0]); mState.mMargins[3] = static_cast<int32_t>(a[1]); break;
            case 7: mState.mnAntialias = a[0]; break;
            case 8:
                mState.mnPatternShape = a[0];
                mState.mnPatternSize = a[1];
                mState.mfPatternStrength = WordFloat(a[2]);
                mState.mfPatternScale = WordFloat(a[3]);
                // The pattern is rebuilt lazily, by the next Stamp or GetPattern, so changing it
                // twice in a row costs nothing.
                mbPatternBuilt = false;
                break;
            case 9: mState.mnTarget = a[0]; break;
            case 10: mState.mnFurther = a[0]; break;
            case 11: case 12: Stamp(); break;
            case 13: Draw(); break;
            case 14: Clear(); break;
            case 15: Contrast(a[0]); break;
            case 16: Blur(WordFloat(a[0]), WordFloat(a[1]), a[2]); break;
            case 17: Colourise(); break;
            case 18: if (mpHandler) mpHandler->Call(a[0], this, mpHandlerUser); break;
            // An unknown opcode has no operands, so it is passed over as a single word.
            default: break;
        }
    }
    // The box, widened by the blur's growth up to the margin limit and kept inside the image.
    int32_t box[4] = {0, 0, 0, 0};
    if (!mbBoxEmpty) {
        // A blur that grew the reach by 2 widens the box by 2 on each side, or by 1 if opcode 1
        // set the limit to 1.
        const int32_t m = std::max(0, std::min(mnBlurGrowth, mState.mnMarginLimit));
        const auto w = static_cast<int32_t>(buffer.mImage8.Width());
        const auto h = static_cast<int32_t>(buffer.mImage8.Height());
        box[0] = std::clamp(mBox[0] - m, 0, w);
        box[1] = std::clamp(mBox[1] - m, 0, h);
        box[2] = std::clamp(mBox[2] + m, 0, w);
        box[3] = std::clamp(mBox[3] + m, 0, h);
    }
    std::memcpy(mBox, box, sizeof box);
    mnOutWidth = static_cast<uint32_t>(box[2] - box[0]);
    mnOutHeight = static_cast<uint32_t>(box[3] - box[1]);
    const bool placed = mnPenX != static_cast<int32_t>(kNotPlaced);
    // Left is measured from the pen to the right and top from the pen upwards, while image rows
    // run downwards, hence the reversed subtraction. A box starting at 3 with the pen at 5 gives a
    // left of -2.
    mfOutLeft = placed && !mbBoxEmpty ? static_cast<float>(box[0] - mnPenX) : 0.0f;
    mfOutTop = placed && !mbBoxEmpty ? static_cast<float>(mnPenY - box[1]) : 0.0f;
    KitGlyph plain;
    // If no instruction loaded a glyph, the face is asked for the plain one just to learn its
    // advance; a failure counts as zero.
    mfOutAdvance = mnRenderMode != 0 ? mGlyph.mfAdvance : (face->RenderKitGlyph(glyph, true, &plain) ? plain.mfAdvance : 0.0f);
    // Zero-advance glyphs such as combining marks must not start to move the pen, so they get no
    // margins. An empty glyph is widened only in a fixed-pitch face, where it has to keep the same
    // advance as the others.
    if (mfOutAdvance != 0.0f && (mnOutWidth != 0 || face->IsFixedPitch())) {
        mfOutLeft += static_cast<float>(mState.mMargins[0]);
        mfOutAdvance += static_cast<float>(mState.mMargins[0] + mState.mMargins[2]);
    }
    if (mpHandler) mpHandler->Call(1, this, mpHandlerUser);
    // Drops the glyph only after the final handler call, which may still look at it. It also makes
    // the next run load its own glyph, because an unchanged mode returns early.
    SetRenderMode(0);
}

// Loads the current glyph in the wanted mode: 0 for none, 2 for antialiased, otherwise the other
// rendering. If the face fails, the earlier glyph and mode stay in force.
void EffectRenderer::SetRenderMode(int mode) {
    if (mode == mnRenderMode) return;
    if (mode == 0 || !mpFace) {
        mnRenderMode = 0;
        mGlyph = KitGlyph();
        return;
    }
    KitGlyph glyph;
    if (!mpFace->RenderKitGlyph(mnGlyph, mode == 2, &glyph)) return;
    mGlyph = glyph;
    mnRenderMode = mode;
    // Only the first glyph of a run prepares the images; doing it again on a change of mode would
    // wipe what has been drawn.
    if (mnPenX == static_cast<int32_t>(kNotPlaced)) PrepareImages();
}

// Sizes both images to the glyph plus padding on every side, clears them and places the pen so
// that the glyph is centred.
void EffectRenderer::PrepareImages() {
    EffectRenderBuffer& buffer = EffectRenderBuffer::Get();
    const uint32_t width = mGlyph.mnWidth + 2 * static_cast<uint32_t>(mState.mnPadding);
    const uint32_t height = mGlyph.mnRows + 2 * static_cast<uint32_t>(mState.mnPadding);
    // If either image cannot be had, both become empty, and the clipping in the drawing steps then
    // leaves them nothing to touch.
    if (!buffer.mImage8.Resize(width, height) || !buffer.mImage32.Resize(width, height)) {
        buffer.mImage8.Resize(0, 0);
        buffer.mImage32.Resize(0, 0);
    }
    buffer.mImage8.Clear();
    buffer.mImage32.Clear();
    buffer.mbCleared8 = buffer.mbCleared32 = true;
    const auto w32 = static_cast<int32_t>(buffer.mImage32.Width());
    const auto h32 = static_cast<int32_t>(buffer.mImage32.Height());
    // Left and top are in 1/64 pixel, hence the shift by 6. With width 10, left 128 (2 pixels) and
    // padding 3 the image is 16 wide and the pen is at 8 - 2 - 5 = 1, so the glyph starts at 1 + 2
    // = 3, just inside the padding.
    mnPenX = w32 / 2 - (mGlyph.mnLeft >> 6) - static_cast<int32_t>(mGlyph.mnWidth) / 2;
    mnPenY = (mGlyph.mnTop >> 6) + h32 / 2 - static_cast<int32_t>(mGlyph.mnRows) / 2;
}

// Turns the pen, the current offset and a pattern displacement into the glyph's top-left pixel.
// Top is subtracted because it points up while rows count down.
void EffectRenderer::Place(int32_t dx, int32_t dy, int32_t* x, int32_t* y) const {
    *x = mnPenX + mState.mnOffsetX + (mGlyph.mnLeft >> 6) + dx;
    *y = mnPenY + mState.mnOffsetY - (mGlyph.mnTop >> 6) + dy;
}

void EffectRenderer::GrowBox(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // The first rectangle replaces the box; merging it with the initial zeros would always pull in
    // the image's corner.
    if (mbBoxEmpty) {
        mBox[0] = left, mBox[1] = top, mBox[2] = right, mBox[3] = bottom;
        mbBoxEmpty = false;
        return;
    }
    mBox[0] = std::min(mBox[0], left);
    mBox[1] = std::min(mBox[1], top);
    mBox[2] = std::max(mBox[2], right);
    mBox[3] = std::max(mBox[3], bottom);
}

void EffectRenderer::Draw() {
    SetRenderMode(mState.mnAntialias ? 2 : 1);
    if (mnRenderMode == 0) return;
    EffectRenderBuffer& buffer = EffectRenderBuffer::Get();
    if (mGlyph.mnWidth == 0 || mGlyph.mnRows == 0) {
        // A glyph without pixels, such as a space, still gets an empty box at the pen, which a
        // later blur can widen.
        if (mbBoxEmpty) GrowBox(mnPenX, mnPenY, mnPenX, mnPenY);
        return;
    }
    int32_t x0, y0;
    Place(0, 0, &x0, &y0);
    const auto w = static_cast<int32_t>(buffer.mImage8.Width());
    const auto h = static_cast<int32_t>(buffer.mImage8.Height());
    // A glyph that starts left of or above the image is not drawn; its right and bottom are cut.
    if (x0 < 0 || y0 < 0) return;
    const int32_t left = x0, top = y0;
    const int32_t right = std::min(x0 + static_cast<int32_t>(mGlyph.mnWidth), w);
    const int32_t bottom = std::min(y0 + static_cast<int32_t>(mGlyph.mnRows), h);
    if (left >= right || top >= bottom) return;
    // Read once before the loop: on a cleared image there is nothing to combine with, so coverage
    // is copied as it is.
    const bool copy = buffer.mbCleared8;
    for (int32_t y = top; y < bottom; ++y) {
        const uint8_t* src = mGlyph.mpBits + static_cast<ptrdiff_t>(y - y0) * mGlyph.mnPitch;
        uint8_t* dst = buffer.mImage8.Row(static_cast<uint32_t>(y));
        for (int32_t x = left; x < right; ++x) {
            const int32_t gx = x - x0;
            if (mGlyph.mbMono) {
                // One-bit rows store the leftmost pixel in the highest bit: column 10 is in byte 1
                // under the mask 0x20. Clear bits leave the image untouched.
                if (src[gx >> 3] & (0x80 >> (gx & 7))) dst[x] = 255;
            } else {
                dst[x] = copy ? src[gx] : Screen(dst[x], src[gx]);
            }
        }
    }
    GrowBox(left, top, right, bottom);
    buffer.mbCleared8 = false;
}

// Fills the pattern with a square of offsets and the strength at which Stamp lays a glyph copy at
// each. The side is capped at 13, so there are at most 169 entries.
void EffectRenderer::BuildPattern() {
    mbPatternBuilt = true;
    mnPatternCount = 0;
    const int32_t n = static_cast<int32_t>(std::min<uint32_t>(mState.mnPatternSize, 13));
    const float strength = mState.mfPatternStrength;
    const float scale = mState.mfPatternScale;
    auto scaled = [](float alpha, float factor) {
        const float v = alpha * factor;
        // Casting a float that is out of range or not a number to a byte is undefined, so the
        // value is clamped first and anything not finite becomes 0.
        return static_cast<uint8_t>(std::isfinite(v) ? std::clamp(v, 0.0f, 255.0f) : 0.0f);
    };
    // Large patterns other than shape 1 fade with the square of the distance from the centre. For
    // n = 5 and strength 0.5, r2 is 4: the centre gets 127, a direct neighbour 95, and an offset
    // of 2 gets 0. As n is at least 5, r2 cannot be zero.
    if (mState.mnPatternShape != 1 && n >= 5) {
        const float r2 = static_cast<float>((n / 2) * (n / 2));
        for (int32_t dy = -n / 2; dy < -n / 2 + n; ++dy) {
            for (int32_t dx = -n / 2; dx < -n / 2 + n; ++dx) {
                const float v = (1.0f - static_cast<float>(dx * dx + dy * dy) / r2) * strength * 255.0f;
                float alpha = std::isfinite(v) ? std::max(0.0f, std::trunc(v)) : 0.0f;
                if (scale != 1.0f) alpha = std::trunc(alpha * scale);
                mPattern[mnPatternCount++] = {static_cast<int8_t>(dx), static_cast<int8_t>(dy), scaled(alpha, 1.0f)};
            }
        }
        return;
    }
    for (int32_t dy = -n / 2; dy < -n / 2 + n; ++dy) {
        for (int32_t dx = -n / 2; dx < -n / 2 + n; ++dx) {
            float alpha = 255.0f;
            // Small shape 0 patterns are rounded at the corners: a side of 4 drops them, and a
            // side of 3 weakens them to strength * 255, so 0.5 gives 127.
            const bool corner = (dx == -n / 2 || dx == -n / 2 + n - 1) && (dy == -n / 2 || dy == -n / 2 + n - 1);
            if (mState.mnPatternShape == 0) {
                if (corner && n == 4) alpha = 0.0f;
                if (corner && n == 3) alpha = std::trunc(strength * 255.0f);
                alpha = alpha * scale;
            } else if (scale * strength != 1.0f) {
                alpha = alpha * scale * strength;
            }
            mPattern[mnPatternCount++] = {static_cast<int8_t>(dx), static_cast<int8_t>(dy), scaled(alpha, 1.0f)};
        }
    }
}

// Returns the full number of entries even if fewer fitted, so a caller can detect a short buffer.
// The offsets array needs two bytes per entry, the alphas array one.
uint32_t EffectRenderer::GetPattern(int8_t* offsets, uint8_t* alphas, uint32_t capacity) {
    if (!mbPatternBuilt) BuildPattern();
    for (uint32_t i = 0; i < mnPatternCount && i < capacity; ++i) {
        offsets[2 * i] = mPattern[i].mnDx;
        offsets[2 * i + 1] = mPattern[i].mnDy;
        alphas[i] = mPattern[i].mnAlpha;
    }
    return mnPatternCount;
}

// Lays one copy of the glyph for each pattern entry, combining them in the coverage image so that
// overlapping copies build up into a halo.
void EffectRenderer::Stamp() {
    if (!mbPatternBuilt) BuildPattern();
    SetRenderMode(mState.mnAntialias ? 2 : 1);
    if (mnRenderMode == 0 || mGlyph.mnWidth == 0 || mGlyph.mnRows == 0) return;
    EffectRenderBuffer& buffer = EffectRenderBuffer::Get();
    const auto w = static_cast<int32_t>(buffer.mImage8.Width());
    const auto h = static_cast<int32_t>(buffer.mImage8.Height());
    for (uint32_t i = 0; i < mnPatternCount; ++i) {
        const PatternEntry& p = mPattern[i];
        // Entries weaker than the threshold set by opcode 2 are skipped.
        if (p.mnAlpha < mState.mnThreshold) continue;
        int32_t x0, y0;
        Place(p.mnDx, p.mnDy, &x0, &y0);
        // As a drawn glyph: none when it starts left of or above the image.
        if (x0 < 0 || y0 < 0) continue;
        const int32_t left = x0, top = y0;
        const int32_t right = std::min(x0 + static_cast<int32_t>(mGlyph.mnWidth), w);
        const int32_t bottom = std::min(y0 + static_cast<int32_t>(mGlyph.mnRows), h);
        for (int32_t y = top; y < bottom; ++y) {
            const uint8_t* src = mGlyph.mpBits + static_cast<ptrdiff_t>(y - y0) * mGlyph.mnPitch;
            uint8_t* dst = buffer.mImage8.Row(static_cast<uint32_t>(y));
            for (int32_t x = left; x < right; ++x) {
                const int32_t gx = x - x0;
                if (mGlyph.mbMono) {
                    if (src[gx >> 3] & (0x80 >> (gx & 7))) dst[x] = Screen(dst[x], p.mnAlpha);
                    continue;
                }
                const uint32_t s = src[gx];
                // Full coverage or full pattern strength leaves the other factor unchanged, which
                // saves the multiplication.
                const uint32_t v = s == 255 ? p.mnAlpha : p.mnAlpha == 255 ? s : Mul255(s, p.mnAlpha);
                dst[x] = Screen(dst[x], v);
            }
        }
    }
    buffer.mbCleared8 = false;
    int32_t x0, y0;
    Place(0, 0, &x0, &y0);
    const auto n = static_cast<int32_t>(std::min<uint32_t>(mState.mnPatternSize, 13));
    // The box covers the reach of the whole pattern, including entries that were skipped. For a
    // side of 5 it grows by 2 to the left and top and by 3 to the right and bottom.
    GrowBox(x0 - n / 2, y0 - n / 2, x0 + static_cast<int32_t>(mGlyph.mnWidth) + (n - n / 2),
            y0 + static_cast<int32_t>(mGlyph.mnRows) + (n - n / 2));
}

// Applies a box blur to the coverage image, repeated to make it smoother. The summed table gives
// any window's total from four reads, so the cost per pixel does not depend on the radius.
void EffectRenderer::Blur(float radius, float strength, uint32_t passes) {
    EffectRenderBuffer& buffer = EffectRenderBuffer::Get();
    if (mState.mnTarget != 1 || !std::isfinite(radius) || !std::isfinite(strength)) return;
    // The reach grows even when there is nothing to blur yet (a space keeps its shadow's box).
    mnBlurGrowth += static_cast<int32_t>(std::clamp(radius * strength * 0.5f * static_cast<float>(passes), 0.0f, 4096.0f));
    if (buffer.mbCleared8) return;
    const uint32_t w = buffer.mImage8.Width(), h = buffer.mImage8.Height();
    const int32_t r = static_cast<int32_t>(std::clamp(radius, 0.0f, 64.0f));
    passes = std::min<uint32_t>(passes, 16);
    // If the table cannot be allocated the blur is skipped and the coverage stays sharp.
    if (w && h && buffer.mSummed.Resize(w + 1, h + 1)) {
        // Divides by the full window even where the image edge cuts it, so coverage fades toward
        // the border. Radius 2 and strength 1.1 give 1.1 / 25 = 0.044; a strength above 1 can push
        // the result past 255, which is clamped below.
        const float factor = strength / static_cast<float>((2 * r + 1) * (2 * r + 1));
        for (uint32_t pass = 0; pass < passes; ++pass) {
            // Summed-area table with a zero row and column in front.
            uint32_t* table = buffer.mSummed.Data();
            std::memset(table, 0, (w + 1) * sizeof(uint32_t));
            for (uint32_t y = 0; y < h; ++y) {
                const uint8_t* row = buffer.mImage8.Row(y);
                uint32_t* above = table + size_t{y} * (w + 1);
                uint32_t* line = above + (w + 1);
                line[0] = 0;
                uint32_t sum = 0;
                for (uint32_t x = 0; x < w; ++x) {
                    sum += row[x];
                    // Entry (x + 1, y + 1) holds the total of the pixels from the top-left corner
                    // through (x, y): the entry above plus the current row so far.
                    line[x + 1] = above[x + 1] + sum;
                }
            }
            for (uint32_t y = 0; y < h; ++y) {
                const uint32_t y0 = static_cast<uint32_t>(std::max<int32_t>(0, static_cast<int32_t>(y) - r));
                // Windows are half-open and cut at the image edges: with r = 2, row 0 covers rows
                // 0 up to but not including 3.
                const uint32_t y1 = std::min<uint32_t>(h, y + static_cast<uint32_t>(r) + 1);
                uint8_t* row = buffer.mImage8.Row(y);
                for (uint32_t x = 0; x < w; ++x) {
                    const uint32_t x0 = static_cast<uint32_t>(std::max<int32_t>(0, static_cast<int32_t>(x) - r));
                    const uint32_t x1 = std::min<uint32_t>(w, x + static_cast<uint32_t>(r) + 1);
                    // Takes off the parts above and to the left, then adds back the corner removed
                    // twice. The table is complete before this loop, so the rows can be
                    // overwritten in place.
                    const uint32_t sum = table[size_t{y1} * (w + 1) + x1] - table[size_t{y0} * (w + 1) + x1] -
                                         table[size_t{y1} * (w + 1) + x0] + table[size_t{y0} * (w + 1) + x0];
                    const float v = factor * static_cast<float>(sum);
                    row[x] = static_cast<uint8_t>(v >= 255.0f ? 255.0f : v > 0.0f ? v : 0.0f);
                }
            }
        }
    }
}

// Maps coverage through one of three curves, interpolating between neighbouring points. Curve 1
// takes the first row, 2 the second, and any other number the third.
void EffectRenderer::Contrast(uint32_t curve) {
    if (mState.mnTarget != 1) return;
    const uint8_t* c = kCurves[curve == 1 ? 0 : curve == 2 ? 1 : 2];
    EffectRenderBuffer& buffer = EffectRenderBuffer::Get();
    const size_t count = size_t{buffer.mImage8.Width()} * buffer.mImage8.Height();
    uint8_t* p = buffer.mImage8.Data();
    for (size_t i = 0; i < count; ++i) {
        const uint32_t v = p[i];
        if (v == 0) continue;
        const uint32_t k = v / 16;
        // For curve 1 a coverage of 40 falls in segment 2 with remainder 8, halfway from 6 to 12,
        // which gives 9.
        p[i] = static_cast<uint8_t>(std::trunc(c[k] + static_cast<float>(v % 16) / 16.0f * (c[k + 1] - c[k])));
    }
}

// Blends the current colour into the 32-bit image using the 8-bit coverage as its alpha. The
// coverage itself is left as it is, so a program clears it before drawing the next layer.
void EffectRenderer::Colourise() {
    EffectRenderBuffer& buffer = EffectRenderBuffer::Get();
    const uint32_t color = mState.mnColor;
    const uint32_t alpha = color >> 24;
    // Taking the smaller pixel count keeps the loop inside both images.
    const size_t count = std::min(size_t{buffer.mImage8.Width()} * buffer.mImage8.Height(),
                                  size_t{buffer.mImage32.Width()} * buffer.mImage32.Height());
    const uint8_t* coverage = buffer.mImage8.Data();
    uint32_t* out = buffer.mImage32.Data();
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = coverage[i];
        if (alpha < 255) c = Mul255(c, alpha);
        const uint32_t d = out[i];
        if (c == 255) {
            out[i] = color | 0xFF000000u;
        } else if ((d >> 24) == 0) {
            // Nothing visible lies underneath, so the colour is stored undiluted and coverage
            // becomes the alpha. Uncovered pixels pass here too and receive the colour with alpha
            // 0.
            out[i] = (color & 0x00FFFFFFu) | c << 24;
        } else {
            uint32_t result = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                // The source alpha counts as 255 because the colour's own alpha is already
                // multiplied into c. The result's alpha is thus c plus what remains of the old
                // one.
                const uint32_t s = shift == 24 ? 255 : (color >> shift) & 0xFF;
                result |= (Mul255(s, c) + Mul255((d >> shift) & 0xFF, 255 - c)) << shift;
            }
            out[i] = result;
        }
    }
    buffer.mbCleared32 = buffer.mbCleared8;
}

void EffectRenderer::Clear() {
    EffectRenderBuffer& buffer = EffectRenderBuffer::Get();
    // Target 1 is the coverage image; any other value clears the colour image.
    if (mState.mnTarget == 1) {
        buffer.mImage8.Clear();
        buffer.mbCleared8 = true;
    } else {
        buffer.mImage32.Clear();
        buffer.mbCleared32 = true;
    }
}

}  // namespace QZText
