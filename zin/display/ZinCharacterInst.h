#pragma once
// Per-instance display records: what the render walk draws of one placed character (matrix, colour
// transform, depth, visibility, mask links and the kind's own state). Records are counted because
// render command lists keep them after the clip changed or died; the count is atomic, everything
// else is written by the update side only.

#include <atomic>
#include <cstdint>

#include "zin/display/ZinCharacter.h"
#include "zin/display/ZinMatrix2x3.h"
#include "zin/display/ZinRenderHandle.h"
#include "zin/vm/ZinString.h"

struct ZinHostText;
struct ZinCharacterInst;
struct ZinCustomControlInst;
struct ZinTextHandleHolder;
struct ZinTextFormatRecord;
struct ZinValue;
struct ZinInstance;

// The colour transform of a record: packed ARGB words, alpha in the top byte.
struct ZinColorPair {
    uint32_t mMultiply = 0xFFFFFFFFu;
    uint32_t mAdd = 0;
};

struct Zin3DRecord {
    float mZ = 0;
    float mXRotation = 0;
    float mYRotation = 0;
};

// What a record's drawing operations need of the render walk.
class ZinRenderSink {
public:
    virtual ~ZinRenderSink() = default;
    // Pushes the record's matrix and colour transform (Enter), a mask matrix (EnterAsMask); Pop undoes either.
    virtual void PushTransform(const ZinCharacterInst& record) = 0;
    virtual void PushMaskTransform(const ZinCharacterInst& record) = 0;
    virtual void PopTransform() = 0;
    virtual void PushRenderState() = 0;
    virtual void PopRenderState() = 0;
    // The current colour transform's alpha multiplier (0-255).
    virtual void SetAlphaMultiplier(uint32_t alpha) = 0;
    virtual void DrawCharacter(const ZinCharacter& character) = 0;
    virtual void DrawText(ZinTextHandleHolder* text) = 0;
    // A shape's bitmaps loaded and bound before drawing.
    virtual void PrepareCharacter(const ZinCharacter& character) = 0;
    // A custom control's renderable, over its first child's character.
    virtual void DrawCustomControl(ZinCustomControlInst&) {}
};

// A sink that takes nothing: a base for sinks that want one or two of the calls.
class ZinIgnoringRenderSink : public ZinRenderSink {
public:
    void PushTransform(const ZinCharacterInst&) override {}
    void PushMaskTransform(const ZinCharacterInst&) override {}
    void PopTransform() override {}
    void PushRenderState() override {}
    void PopRenderState() override {}
    void SetAlphaMultiplier(uint32_t) override {}
    void DrawCharacter(const ZinCharacter&) override {}
    void DrawText(ZinTextHandleHolder*) override {}
    void PrepareCharacter(const ZinCharacter&) override {}
};

// A counted holder of a host text-render handle: drawn with the host's TextDraw; the last release
// hands it back to the host.
struct ZinTextHandleHolder final : ZinRenderHandle {
    ZinTextHandleHolder() : ZinRenderHandle(1) {}
    static ZinTextHandleHolder* Create(ZinHostText* handle);
    void Draw(const ZinRenderCommand& command, ZinRenderHandle* source) override;
    ZinHostText* mHandle = nullptr;

private:
    void Destroy() override;
};
// The runtime's marker for "no text": never handed to the host's release.
ZinHostText* ZinNoTextMarker();

// Flag bits of a record.
namespace ZinInstFlags {
inline constexpr uint32_t kVisible = 1u << 0;
inline constexpr uint32_t kIsMask = 1u << 1;
inline constexpr uint32_t kHasMaskPartner = 1u << 2;
inline constexpr uint32_t kDetached = 1u << 3;
inline constexpr uint32_t kEmptyClip = 1u << 4;
inline constexpr uint32_t kMaskNotPlain = 1u << 5;
inline constexpr uint32_t kBit6 = 1u << 6;
inline constexpr uint32_t kHidden = 1u << 7;
inline constexpr uint32_t kKindShift = 8;
inline constexpr uint32_t kKindMask = 0x3Fu << kKindShift;
}  // namespace ZinInstFlags

// Record kinds (bits 8-13).
enum ZinInstKind : uint32_t {
    kZinInstShape = 1,
    kZinInstEditText = 2,
    kZinInstButton = 4,
    kZinInstSprite = 5,
    kZinInstMorph = 8,
    kZinInstMovie = 9,
    kZinInstStaticText = 10,
    kZinInstEmpty = 15,
    kZinInstCustomControl = 16,
};

struct ZinCharacterInst {
    // A new record for the character's kind (an empty clip without a character), count 0; null for
    // kinds that cannot be placed or without memory.
    static ZinCharacterInst* Create(const ZinCharacter& character);

    // The nine operations.
    virtual ZinCharacterInst* Clone() const = 0;
    virtual void Enter(ZinRenderSink&) {}
    virtual void EnterAsMask(ZinRenderSink&) {}
    virtual void Leave(ZinRenderSink&) {}
    virtual void Emit(ZinRenderSink&) {}
    virtual void CopyStateFrom(const ZinCharacterInst& other);
    virtual void PreDraw(ZinRenderSink&) {}
    virtual ~ZinCharacterInst();
    virtual size_t ByteSize() const = 0;

    void AddRef() { mRefCount.fetch_add(1, std::memory_order_relaxed); }
    // At 0 the record destroys itself and goes back to the main pool.
    void Release();
    int32_t RefCount() const { return mRefCount.load(std::memory_order_relaxed); }

    uint32_t Kind() const { return (mFlags & ZinInstFlags::kKindMask) >> ZinInstFlags::kKindShift; }
    bool IsVisible() const { return (mFlags & ZinInstFlags::kVisible) != 0; }

    // The local matrix (identity when none), made from the identity on first write.
    const ZinMatrix2x3& Matrix() const { return mMatrix ? *mMatrix : ZinMatrix2x3::kIdentity; }
    ZinMatrix2x3* MutableMatrix();
    const ZinColorPair& Color() const;
    ZinColorPair* MutableColor();
    const Zin3DRecord* ThreeD() const { return m3D; }
    Zin3DRecord* Mutable3D();

    void SetVisible(bool on);
    void SetMaskedFlag(bool on);
    void SetMask(bool on, ZinCharacterInst* partner);
    void SetMaskClipMatrix(bool on, const ZinMatrix2x3* matrix);

    // The render-flags name and blend mode of sprites, movies and buttons (and custom controls).
    virtual ZinString* RenderFlags() { return nullptr; }
    virtual uint32_t BlendMode() const { return 0; }
    virtual void SetBlendMode(uint32_t) {}

    ZinCharacter mCharacter;
    ZinMatrix2x3* mMatrix = nullptr;
    ZinColorPair* mColor = nullptr;
    ZinMatrix2x3* mMaskMatrix = nullptr;
    Zin3DRecord* m3D = nullptr;
    int16_t mDepth = -1;
    int16_t mClipDepth = -1;
    uint32_t mFlags = 0;
    ZinCharacterInst* mMaskPartner = nullptr;
    uint32_t mEventFlags = 0;  // the placement's clip-event flags (low 24 bits)

protected:
    ZinCharacterInst(const ZinCharacter& character, uint32_t kind);
    ZinCharacterInst(const ZinCharacterInst& other);
    template <class T>
    static T* Copy(const T& from);

private:
    std::atomic<int32_t> mRefCount{0};
};

// Shapes draw their geometry and prepare their bitmaps; static text draws its runs.
struct ZinShapeInst final : ZinCharacterInst {
    explicit ZinShapeInst(const ZinCharacter& c, uint32_t kind = kZinInstShape)
        : ZinCharacterInst(c, kind), mPreparesBitmaps(kind == kZinInstShape) {}
    ZinCharacterInst* Clone() const override;
    void Emit(ZinRenderSink& sink) override { sink.DrawCharacter(mCharacter); }
    // Runs on the render side, so it reads a field fixed at construction rather than the flag word
    // the update keeps writing.
    void PreDraw(ZinRenderSink& sink) override {
        if (mPreparesBitmaps) sink.PrepareCharacter(mCharacter);
    }
    const bool mPreparesBitmaps;
    size_t ByteSize() const override { return sizeof(*this); }
};

struct ZinEmptyInst final : ZinCharacterInst {
    explicit ZinEmptyInst(const ZinCharacter& c) : ZinCharacterInst(c, kZinInstEmpty) {}
    ZinCharacterInst* Clone() const override;
    size_t ByteSize() const override { return sizeof(*this); }
};

struct ZinMorphInst final : ZinCharacterInst {
    explicit ZinMorphInst(const ZinCharacter& c) : ZinCharacterInst(c, kZinInstMorph) {}
    ZinCharacterInst* Clone() const override;
    // The start shape at alpha (1 - ratio) x 255, the end shape at ratio x 255.
    void Emit(ZinRenderSink& sink) override;
    size_t ByteSize() const override { return sizeof(*this); }
    float mRatio = 1.0f;
};

// Sprites, movies, buttons and custom controls: containers that push their transform for their children.
struct ZinContainerInst : ZinCharacterInst {
    ZinContainerInst(const ZinCharacter& c, uint32_t kind) : ZinCharacterInst(c, kind) {}
    ZinCharacterInst* Clone() const override;
    void Enter(ZinRenderSink& sink) override;
    void EnterAsMask(ZinRenderSink& sink) override;
    void Leave(ZinRenderSink& sink) override;
    ZinString* RenderFlags() override { return &mRenderFlags; }
    uint32_t BlendMode() const override { return mBlendMode; }
    void SetBlendMode(uint32_t mode) override { mBlendMode = mode; }
    size_t ByteSize() const override { return sizeof(*this); }
    ZinString mRenderFlags;
    uint32_t mBlendMode = 0;
    ZinString mDropTarget;  // where the last drag of the clip ended (EndDrag)
};

// Change flags of a text field.
namespace ZinTextChange {
inline constexpr uint32_t kLayoutValid = 1u << 0;
inline constexpr uint32_t kLayoutNeeded = 1u << 2;
inline constexpr uint32_t kAutoSizeFromNone = 1u << 3;
inline constexpr uint32_t kAutoSize = 1u << 4;
inline constexpr uint32_t kBackground = 1u << 5;
inline constexpr uint32_t kBackgroundColor = 1u << 6;
inline constexpr uint32_t kBorder = 1u << 7;
inline constexpr uint32_t kBorderColor = 1u << 8;
inline constexpr uint32_t kText = 1u << 9;
inline constexpr uint32_t kTextColor = 1u << 10;
inline constexpr uint32_t kWordWrap = 1u << 12;
inline constexpr uint32_t kHeight = 1u << 13;
inline constexpr uint32_t kWidth = 1u << 14;
}  // namespace ZinTextChange

struct ZinEditTextInst final : ZinCharacterInst {
    explicit ZinEditTextInst(const ZinCharacter& c);
    ZinEditTextInst(const ZinEditTextInst& other);
    ~ZinEditTextInst() override;
    ZinCharacterInst* Clone() const override;
    void Emit(ZinRenderSink& sink) override {
        if (mTextHolder) sink.DrawText(mTextHolder);
    }
    uint32_t BlendMode() const override { return mBlend & 0xFF; }
    void SetBlendMode(uint32_t mode) override { mBlend = (mBlend & ~0xFFu) | (mode & 0xFF); }
    size_t ByteSize() const override { return sizeof(*this); }

    // Keeps the holder of this handle, else releases the old one and holds a new one (none for null).
    void SetHostTextHandle(ZinHostText* handle);

    uint32_t BackgroundColor() const { return mWordA & 0xFFFFFF; }
    uint32_t BorderColor() const { return ((mWordB & 0x1FFFFF) << 3) | (mWordA >> 29); }
    void SetBorderColor(uint32_t colour);
    uint32_t AutoSize() const { return (mWordB >> 23) & 0xF; }
    void SetAutoSize(uint32_t mode) { mWordB = (mWordB & ~(0xFu << 23)) | ((mode & 0xF) << 23); }
    bool Bit(uint32_t word, int bit) const { return (word >> bit) & 1u; }
    // Clears "layout valid" and asks for a layout.
    void Relayout() { mChanges = (mChanges & ~ZinTextChange::kLayoutValid) | ZinTextChange::kLayoutNeeded; }

    // The bound variable (read from the nearest sprite or movie ancestor, else the topmost clip):
    // its text into the field; on binding, the variable's text, or the initial text stored into an
    // undefined variable. A name starting with '$' is shown as it is and never read.
    static void UpdateFromVariable(ZinInstance* field);
    static void StoreToVariable(ZinInstance* field);
    // Renders the text through the host (slot 21) unless the layout is valid, keeping the host's
    // text, sizes and line count; auto-size keeps the right edge or the centre in place.
    static void UpdateLayout(ZinInstance* field);

    ZinString mText;
    ZinString mVariable;
    ZinTextHandleHolder* mTextHolder = nullptr;
    uint32_t mTextColor = 0;
    uint32_t mScroll = 1;
    uint32_t mWordA = 0xFFFFFF;  // background colour, background on (24), alignment (25-28), border colour low bits
    uint32_t mWordB = 0;         // border colour high bits, border on (21), wheel (22), auto-size (23-26), wrap (27), multiline (28)
    ZinRect mRect{};
    float mFontHeight = 0;
    uint32_t mFontIndex = 0;
    ZinValue* mTextFormat = nullptr;  // counted
    ZinTextFormatRecord* mFormatRecord = nullptr;  // main pool; a copy of the record starts without one
    uint32_t mChanges = ZinTextChange::kLayoutNeeded;
    uint32_t mBlend = 0x7FFFFF00u;
    uint32_t mSecond = 0x7FFFFFu;
};

namespace ZinTextWord {
inline constexpr int kBackgroundOn = 24;  // word A
inline constexpr int kBorderOn = 21;      // word B
inline constexpr int kWheel = 22;
inline constexpr int kWordWrap = 27;
inline constexpr int kMultiline = 28;
}  // namespace ZinTextWord

// Counts of records alive (render lists share them; tests check that every record went back).
int32_t ZinCharacterInstCount();
