/*
 * Creates, copies and frees the display records of placed characters, all in gZinMainPool. Create
 * picks the record type from the character's kind, Clone copies a record through its own copy
 * constructor, and the last Release destroys it and hands the memory back. While it lives, a
 * record holds one use of its character, owns its matrix, colour, mask matrix and 3D parts, and
 * shares its mask partner by reference count. Missing parts stand for defaults and are allocated
 * on first write. Container and morph records also issue their drawing calls to a render sink.
 */
#include "zin/display/ZinCharacterInst.h"

#include <new>

#include "zin/display/ZinDisplayHelpers.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinMemoryPool.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinValue.h"

namespace {

std::atomic<int32_t> gLiveRecords{0};

// Gives null when there is no pool or the pool has no memory, so callers have to test the result.
template <class T, class... Args>
T* NewInPool(Args&&... args) {
    void* memory = gZinMainPool ? gZinMainPool->Alloc(sizeof(T)) : nullptr;
    return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
}

// The size returned to the pool is that of the static type T, so p must point to exactly a T. The
// caller's pointer is cleared, which makes a second call harmless.
template <class T>
void FreeInPool(T*& p) {
    if (!p) return;
    p->~T();
    if (gZinMainPool) gZinMainPool->Free(p, sizeof(T));
    p = nullptr;
}

template <class T>
T* Duplicate(const T* p) {
    return p ? NewInPool<T>(*p) : nullptr;
}

// Color() returns a reference to this when a record has no colour of its own, so readers need no
// null test.
const ZinColorPair kIdentityColor{};

// A marker no host returns: its address.
char gNoText;

}  // namespace

ZinHostText* ZinNoTextMarker() { return reinterpret_cast<ZinHostText*>(&gNoText); }

int32_t ZinCharacterInstCount() { return gLiveRecords.load(); }

ZinTextHandleHolder* ZinTextHandleHolder::Create(ZinHostText* handle) {
    ZinTextHandleHolder* holder = NewInPool<ZinTextHandleHolder>();
    if (holder) holder->mHandle = handle;
    return holder;
}

void ZinTextHandleHolder::Draw(const ZinRenderCommand& command, ZinRenderHandle*) {
    if (gZinHostCallbacks.TextDraw) gZinHostCallbacks.TextDraw(mHandle, const_cast<ZinRenderCommand*>(&command));
}

void ZinTextHandleHolder::Destroy() {
    if (mHandle && mHandle != ZinNoTextMarker() && gZinHostCallbacks.TextRelease) gZinHostCallbacks.TextRelease(mHandle, 2);
    // FreeInPool clears the pointer it is given, and `this` cannot be bound to a reference, hence
    // the local copy.
    ZinTextHandleHolder* self = this;
    FreeInPool(self);
}

// ---- common part ----

ZinCharacterInst::ZinCharacterInst(const ZinCharacter& character, uint32_t kind)
    : mCharacter(character), mFlags(ZinInstFlags::kVisible | (kind << ZinInstFlags::kKindShift)) {
    // Keeps the character's movie attached for as long as the record lives; the destructor drops
    // this use.
    mCharacter.AddUse();
    gLiveRecords.fetch_add(1);
}

// A copy of the display state: owned parts duplicated, a fresh count, the mask partner shared.
ZinCharacterInst::ZinCharacterInst(const ZinCharacterInst& other)
    : mCharacter(other.mCharacter),
      mMatrix(Duplicate(other.mMatrix)),
      mColor(Duplicate(other.mColor)),
      mMaskMatrix(Duplicate(other.mMaskMatrix)),
      m3D(Duplicate(other.m3D)),
      mDepth(other.mDepth),
      mClipDepth(other.mClipDepth),
      mFlags(other.mFlags),
      mMaskPartner(other.mMaskPartner),
      mEventFlags(other.mEventFlags) {
    mCharacter.AddUse();
    // The initializer copied only the pointer. The copy's destructor will release the partner too,
    // so it needs a reference of its own.
    if (mMaskPartner) mMaskPartner->AddRef();
    gLiveRecords.fetch_add(1);
}

ZinCharacterInst::~ZinCharacterInst() {
    mCharacter.DropUse();
    if (ZinCharacterInst* partner = mMaskPartner) {
        // Cleared before the release, so code reached from there cannot find a partner that is
        // going away.
        mMaskPartner = nullptr;
        partner->Release();
    }
    FreeInPool(mMatrix);
    FreeInPool(mColor);
    FreeInPool(mMaskMatrix);
    FreeInPool(m3D);
    gLiveRecords.fetch_sub(1);
}

// Each Clone passes its own concrete type, so the allocation has the full size and the derived
// copy constructor runs.
template <class T>
T* ZinCharacterInst::Copy(const T& from) {
    return NewInPool<T>(from);
}

void ZinCharacterInst::Release() {
    // fetch_sub returns the count before the decrement: with two holders the first call sees 2 and
    // leaves, the second sees 1 and destroys.
    if (mRefCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // Taken while the object still exists; it cannot be asked after its destructor has run.
    const size_t bytes = ByteSize();
    this->~ZinCharacterInst();
    if (gZinMainPool) gZinMainPool->Free(this, bytes);
}

ZinCharacterInst* ZinCharacterInst::Create(const ZinCharacter& character) {
    if (!gZinCurrentPlayer) return nullptr;
    const uint32_t kind = character.Kind();
    // An unset character has kind 0 and would end in the default case. It gets an empty record
    // instead, so null is left for no current player, an unsupported kind or no memory.
    if (!character.IsSet()) return NewInPool<ZinEmptyInst>(character);
    switch (kind) {
    case kZinCharShape: return NewInPool<ZinShapeInst>(character);
    case kZinCharStaticText: return NewInPool<ZinShapeInst>(character, kZinInstStaticText);
    case kZinCharEditText: return NewInPool<ZinEditTextInst>(character);
    case kZinCharButton:
    case kZinCharSprite:
    case kZinCharMovie: return NewInPool<ZinContainerInst>(character, kind);
    case kZinCharMorph: return NewInPool<ZinMorphInst>(character);
    default: return nullptr;
    }
}

// Allocated on the first write, as in MutableColor and Mutable3D. The result is null when that
// fails, so callers test it before writing.
ZinMatrix2x3* ZinCharacterInst::MutableMatrix() {
    if (!mMatrix) mMatrix = NewInPool<ZinMatrix2x3>();
    return mMatrix;
}

const ZinColorPair& ZinCharacterInst::Color() const { return mColor ? *mColor : kIdentityColor; }

ZinColorPair* ZinCharacterInst::MutableColor() {
    if (!mColor) mColor = NewInPool<ZinColorPair>();
    return mColor;
}

Zin3DRecord* ZinCharacterInst::Mutable3D() {
    if (!m3D) m3D = NewInPool<Zin3DRecord>();
    return m3D;
}

// Takes over only matrix, colour, clip depth and visibility. Depth, mask state, 3D part and the
// other flags stay. A part the source lacks is reset to identity in place, not freed.
void ZinCharacterInst::CopyStateFrom(const ZinCharacterInst& other) {
    if (other.mMatrix) {
        if (ZinMatrix2x3* m = MutableMatrix()) *m = *other.mMatrix;
    } else if (mMatrix) {
        *mMatrix = ZinMatrix2x3::kIdentity;
    }
    if (other.mColor) {
        if (ZinColorPair* c = MutableColor()) *c = *other.mColor;
    } else if (mColor) {
        *mColor = kIdentityColor;
    }
    mClipDepth = other.mClipDepth;
    mFlags = (mFlags & ~ZinInstFlags::kVisible) | (other.mFlags & ZinInstFlags::kVisible);
}

void ZinCharacterInst::SetVisible(bool on) {
    using namespace ZinInstFlags;
    if (on) {
        mFlags = (mFlags | kVisible) & ~kHidden;
        return;
    }
    mFlags &= ~kVisible;
    // kHidden is added only when neither kMaskNotPlain nor kBit6 is set; otherwise hiding just
    // drops kVisible.
    if (!(mFlags & (kMaskNotPlain | kBit6))) mFlags = (mFlags & ~(kMaskNotPlain | kBit6)) | kHidden;
}

void ZinCharacterInst::SetMaskedFlag(bool on) {
    if (!on) {
        mFlags &= ~ZinInstFlags::kDetached;
        return;
    }
    mFlags |= ZinInstFlags::kDetached;
    // Setting the flag gives up the partner for good: clearing it later does not bring the partner
    // back.
    if (ZinCharacterInst* partner = mMaskPartner) {
        mMaskPartner = nullptr;
        partner->Release();
    }
}

void ZinCharacterInst::SetMask(bool on, ZinCharacterInst* partner) {
    using namespace ZinInstFlags;
    mFlags = on ? (mFlags | kHasMaskPartner) : (mFlags & ~kHasMaskPartner);
    // Passing the current partner again changes neither its count nor its flags.
    if (partner != mMaskPartner) {
        if (partner) {
            partner->AddRef();
            // The partner inherits a summary of this record's state. With kVisible alone it ends
            // with none of the three bits; with kVisible and kBit6, or with nothing set, it gets
            // kMaskNotPlain.
            const uint32_t state = mFlags & (kVisible | kMaskNotPlain | kBit6);
            partner->mFlags &= ~(kMaskNotPlain | kBit6 | kHidden);
            if (state != kVisible) partner->mFlags |= kMaskNotPlain;
        }
        ZinCharacterInst* old = mMaskPartner;
        mMaskPartner = partner;
        if (old) old->Release();
    }
    // Without a partner the flag ends clear even when `on` is true.
    if (!partner) mFlags &= ~kHasMaskPartner;
}

void ZinCharacterInst::SetMaskClipMatrix(bool on, const ZinMatrix2x3* matrix) {
    if (on) {
        if (!mMaskMatrix) mMaskMatrix = NewInPool<ZinMatrix2x3>();
        // A null matrix keeps the one already stored.
        if (mMaskMatrix && matrix) *mMaskMatrix = *matrix;
        mFlags |= ZinInstFlags::kIsMask;
    } else if (mFlags & ZinInstFlags::kIsMask || mMaskMatrix) {
        mFlags &= ~ZinInstFlags::kIsMask;
        FreeInPool(mMaskMatrix);
    }
}

// ---- kinds ----

void ZinMorphInst::Emit(ZinRenderSink& sink) {
    // Clamped before the conversion, because a negative float has no defined unsigned value, and
    // then truncated. A ratio of 0.25 gives 191 for the start shape (191.25) and 63 for the end
    // shape (63.75).
    auto alpha = [](float f) {
        const float v = f * 255.0f;
        return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v);
    };
    // Either shape may be an imported one: resolved to the movie that exports it.
    const ZinCharacter start = ZinCharacter::At(mCharacter.mMovie, mCharacter.Word(16));
    const ZinCharacter end = ZinCharacter::At(mCharacter.mMovie, mCharacter.Word(20));
    // The pushed state confines the alpha changes to this morph. The end shape is drawn second,
    // over the start shape.
    sink.PushRenderState();
    sink.SetAlphaMultiplier(alpha(1.0f - mRatio));
    sink.DrawCharacter(start);
    sink.SetAlphaMultiplier(alpha(mRatio));
    sink.DrawCharacter(end);
    sink.PopRenderState();
}

void ZinContainerInst::Enter(ZinRenderSink& sink) {
    if (!mRenderFlags.IsEmpty() && gZinHostCallbacks.PushRenderFlags) gZinHostCallbacks.PushRenderFlags(mRenderFlags.CStr());
    sink.PushTransform(*this);
}

void ZinContainerInst::EnterAsMask(ZinRenderSink& sink) {
    if (!mRenderFlags.IsEmpty() && gZinHostCallbacks.PushRenderFlags) gZinHostCallbacks.PushRenderFlags(mRenderFlags.CStr());
    sink.PushMaskTransform(*this);
}

// Undoes Enter in reverse order. mRenderFlags is tested again here, so it must not switch between
// empty and set since Enter, or the host's pushes and pops no longer match.
void ZinContainerInst::Leave(ZinRenderSink& sink) {
    sink.PopTransform();
    if (!mRenderFlags.IsEmpty() && gZinHostCallbacks.PopRenderFlags) gZinHostCallbacks.PopRenderFlags(mRenderFlags.CStr());
}

ZinEditTextInst::ZinEditTextInst(const ZinCharacter& c) : ZinCharacterInst(c, kZinInstEditText) {
    mTextColor = c.Word(40);
    // Sets the low 24 bits and puts the low four bits of the record's word at 36 into bits 25 to
    // 28: a 3 there gives 0x06FFFFFF. Bits 29 to 31 stay clear for SetBorderColor.
    mWordA = 0xFFFFFFu | ((c.Word(36) & 0xF) << 25);
    mWordB = (uint32_t(gZinEditTextInput ? 1 : 0) << ZinTextWord::kWheel) | (3u << 23);
    mRect = c.Bounds16();
    mFontHeight = c.Float(44);
    const int32_t font = int32_t(c.Word(32));
    // Only the magnitude is kept, so -3 and 3 both select index 3.
    mFontIndex = uint32_t(font < 0 ? -font : font);
}

ZinEditTextInst::ZinEditTextInst(const ZinEditTextInst& other)
    : ZinCharacterInst(other),
      mText(other.mText),
      mVariable(other.mVariable),
      mTextHolder(other.mTextHolder),
      mTextColor(other.mTextColor),
      mScroll(other.mScroll),
      mWordA(other.mWordA),
      mWordB(other.mWordB),
      mRect(other.mRect),
      mFontHeight(other.mFontHeight),
      mFontIndex(other.mFontIndex),
      mTextFormat(other.mTextFormat),
      mChanges(other.mChanges),
      mBlend(other.mBlend),
      mSecond(other.mSecond) {
    // Holder and format are shared with the source, so each needs a reference for this record's
    // destructor to release. mFormatRecord is not copied, because every record frees its own.
    if (mTextHolder) mTextHolder->AddRef();
    if (mTextFormat) mTextFormat->AddRef();
}

ZinEditTextInst::~ZinEditTextInst() {
    if (ZinTextFormatRecord* record = mFormatRecord) {
        mFormatRecord = nullptr;
        FreeInPool(record);
    }
    if (ZinValue* format = mTextFormat) {
        mTextFormat = nullptr;
        format->Release();
    }
    SetHostTextHandle(nullptr);
}

void ZinEditTextInst::SetHostTextHandle(ZinHostText* handle) {
    if (mTextHolder && mTextHolder->mHandle == handle) return;
    ZinTextHandleHolder* old = mTextHolder;
    // Only this record changes holder; copies that share the old one keep it through their own
    // references.
    mTextHolder = handle ? ZinTextHandleHolder::Create(handle) : nullptr;
    if (old) old->Release();
}

// The 24-bit colour is split: its low three bits go to the top of mWordA, the other 21 to the
// bottom of mWordB. 0x123456 puts 6 in bits 29 to 31 and 0x2468A in mWordB. The remaining bits of
// both words are preserved.
void ZinEditTextInst::SetBorderColor(uint32_t colour) {
    colour &= 0xFFFFFF;
    mWordA = (mWordA & 0x1FFFFFFFu) | ((colour & 7u) << 29);
    mWordB = (mWordB & ~0x1FFFFFu) | (colour >> 3);
}

ZinCharacterInst* ZinShapeInst::Clone() const { return Copy(*this); }
ZinCharacterInst* ZinEmptyInst::Clone() const { return Copy(*this); }
ZinCharacterInst* ZinMorphInst::Clone() const {
    // A copy starts at the end shape, as a new record does.
    ZinMorphInst* copy = Copy(*this);
    // Copy gives null without memory.
    if (copy) copy->mRatio = 1.0f;
    return copy;
}
ZinCharacterInst* ZinContainerInst::Clone() const { return Copy(*this); }
ZinCharacterInst* ZinEditTextInst::Clone() const { return Copy(*this); }
