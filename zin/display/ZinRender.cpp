/*
 * Carries drawn frames from the update to the renderer through a ring of three command lists. The
 * update clears and fills one list between BeginList and PublishList, with matrices and colours
 * accumulated on the transform stack, while ZinRender executes the last published list and holds
 * its mutex until the host has finished the frame. Commands own counted references, so a movie
 * whose geometry a list still names waits in the context's pending array until no list does.
 * Textures and custom controls are handed back through deferred lists, drained after the host's
 * frame call and again at shutdown.
 */
#include "zin/display/ZinRender.h"

#include <cmath>
#include <cstring>
#include <new>

#include "zin/display/ZinDisplayHelpers.h"
#include "zin/display/ZinMovie.h"
#include "zin/display/ZinMovieHandle.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinLimits.h"
#include "zin/vm/ZinMemoryPool.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinClipSupport.h"

ZinTransformStack gZinTransformStack;
ZinRenderState gZinRenderState;
// Counts refused pushes on both the transform stack and the render state; only the first since
// ZinCreateRenderBuffers is printed.
uint32_t gZinTransformOverflows = 0;
ZinDeferredReleaseList* gZinTextureReleases = nullptr;
ZinDeferredReleaseList* gZinCustomControlReleases = nullptr;
// Stored and exchanged only under gRenderMutex, but loaded without it by the update side, hence
// atomic.
std::atomic<ZinRenderContext*> gZinRenderContext{nullptr};

namespace {

// Degrees to radians, pi / 180.
constexpr float kDegrees = 0.01745329f;
std::mutex gRenderMutex;  // creation and destruction of the context against the renderer taking a list

template <class T>
T* PoolArray(int32_t count) {
    return count > 0 && gZinMainPool ? static_cast<T*>(gZinMainPool->Alloc(sizeof(T) * size_t(count))) : nullptr;
}

// The pool is told the size again on free, so count must be the one the array was allocated with.
// The caller's pointer is nulled, which makes a second call harmless.
template <class T>
void PoolFree(T*& items, int32_t count) {
    if (items && gZinMainPool) gZinMainPool->Free(items, sizeof(T) * size_t(count));
    items = nullptr;
}

void Identity(float* m) {
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1;
}

// m = m then a rotation about the y axis (row vectors).
void RotateY(float* m, float degrees) {
    const float c = std::cos(degrees * kDegrees), s = std::sin(degrees * kDegrees);
    for (int row = 0; row < 4; ++row) {
        float* r = m + 4 * row;
        // Both inputs are copied first because the second line still needs the old x. At 90
        // degrees the row (1, 0, 0) becomes (0, 0, -1).
        const float x = r[0], z = r[2];
        r[0] = x * c + z * s;
        r[2] = -x * s + z * c;
    }
}

void RotateX(float* m, float degrees) {
    const float c = std::cos(degrees * kDegrees), s = std::sin(degrees * kDegrees);
    for (int row = 0; row < 4; ++row) {
        float* r = m + 4 * row;
        // The sign sits on the other axis than in RotateY: at 90 degrees the row (0, 1, 0) becomes
        // (0, 0, 1).
        const float y = r[1], z = r[2];
        r[1] = y * c - z * s;
        r[2] = y * s + z * c;
    }
}

// out = local then parent: the rows of local times the parent's 3x3 part, row 3 plus the
// parent's translation.
void Concatenate(const float* local, const float* parent, float* out) {
    // out must be neither input, since both are read while it is written. With a parent that
    // scales by 2 and moves x by 5, a local x translation of 10 ends up at 10 * 2 + 5 = 25.
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 3; ++col) {
            float v = 0;
            for (int k = 0; k < 3; ++k) v += local[4 * row + k] * parent[4 * k + col];
            if (row == 3) v += parent[12 + col];
            out[4 * row + col] = v;
        }
        out[4 * row + 3] = row == 3 ? 1.0f : 0.0f;
    }
}

// The 2x3 matrix fills the x and y axes and the translation row; the z axis stays the identity
// until a 3D record turns it.
void FromAffine(const ZinMatrix2x3& a, float* m) {
    Identity(m);
    m[0] = a.a;
    m[1] = a.b;
    m[4] = a.c;
    m[5] = a.d;
    m[12] = a.tx;
    m[13] = a.ty;
}

uint32_t Channel(uint32_t word, int shift) { return (word >> shift) & 0xFF; }

// Works on the four bytes of each word separately. Multiply treats 255 as one and truncates: 128
// with 128 gives 64. Add saturates: 200 with 100 gives 255 instead of carrying into the next
// channel.
void Combine(const ZinColorPair& own, uint32_t parentMultiply, uint32_t parentAdd, uint32_t* multiply, uint32_t* add) {
    uint32_t m = 0, a = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t product = uint32_t(double(Channel(own.mMultiply, shift)) * Channel(parentMultiply, shift) / 255.0);
        const uint32_t sum = Channel(own.mAdd, shift) + Channel(parentAdd, shift);
        m |= (product > 255 ? 255 : product) << shift;
        a |= (sum > 255 ? 255 : sum) << shift;
    }
    *multiply = m;
    *add = a;
}

// Stores the rotations cut to whole degrees (30.7 becomes 30) for MaskEntry, which reads them from
// the entry below a mask. The matrix made by RecordEntry uses the uncut values.
void ApplyThreeD(ZinTransformEntry& e, const Zin3DRecord* threeD) {
    if (!threeD) {
        e.mRotationX = e.mRotationY = e.mZ = 0;
        return;
    }
    e.mRotationX = std::trunc(threeD->mXRotation);
    e.mRotationY = std::trunc(threeD->mYRotation);
    e.mZ = threeD->mZ;
}

// Returns false so that a push can return the call directly. The stack is left as it was, so a
// refused push must not be matched by a Pop, which would drop the parent's entry.
bool Overflow(const char* what, int32_t entries) {
    ++gZinTransformOverflows;
    if (gZinTransformOverflows == 1 && gZinHostCallbacks.Print) {
        gZinHostCallbacks.Print("Zin: drawn clips nest deeper than the %d %s entries; deeper clips are skipped\n", entries,
                                what);
    }
    return false;
}
bool Overflow() { return Overflow("transform", ZinTransformStack::kEntries); }

// The entry of a push: the local matrix (2x3 matrix, then the record's rotations and z) times the
// parent's, the colour combined with the parent's. The parent may not be the entry written.
void AffineEntry(const ZinTransformEntry& parent, const ZinMatrix2x3& matrix, const ZinColorPair& color,
                 ZinTransformEntry& e) {
    float local[16];
    FromAffine(matrix, local);
    Concatenate(local, parent.mMatrix, e.mMatrix);
    Combine(color, parent.mMultiply, parent.mAdd, &e.mMultiply, &e.mAdd);
}

void RecordEntry(const ZinTransformEntry& parent, const ZinCharacterInst& record, ZinTransformEntry& e) {
    float local[16];
    FromAffine(record.Matrix(), local);
    ApplyThreeD(e, record.m3D);
    if (record.m3D) {
        if (record.m3D->mYRotation != 0) RotateY(local, record.m3D->mYRotation);
        if (record.m3D->mXRotation != 0) RotateX(local, record.m3D->mXRotation);
        // Written after the rotations, which also turn row 3 and would otherwise change the z just
        // set.
        local[14] = record.m3D->mZ;
    }
    Concatenate(local, parent.mMatrix, e.mMatrix);
    if (record.mColor) {
        Combine(*record.mColor, parent.mMultiply, parent.mAdd, &e.mMultiply, &e.mAdd);
    } else {
        // Without colours of its own the record takes the parent's words as they are, the same
        // result as combining with a multiply of all 255 and an add of 0.
        e.mMultiply = parent.mMultiply;
        e.mAdd = parent.mAdd;
    }
}

// A mask's entry: its stored matrix (not the parent's product) turned by the rotations of the entry
// below, its own colour words.
void MaskEntry(const ZinTransformEntry& below, const ZinCharacterInst& record, ZinTransformEntry& e) {
    const float rotationX = below.mRotationX, rotationY = below.mRotationY, z = below.mZ;
    // A record without a stored mask matrix starts from the identity, not from the parent's
    // matrix.
    FromAffine(record.mMaskMatrix ? *record.mMaskMatrix : ZinMatrix2x3::kIdentity, e.mMatrix);
    if (rotationY != 0) RotateY(e.mMatrix, rotationY);
    if (rotationX != 0) RotateX(e.mMatrix, rotationX);
    e.mMatrix[14] = z;
    // The mask's own 3D values are kept for a mask pushed on top of it; they do not turn this
    // matrix.
    ApplyThreeD(e, record.m3D);
    e.mMultiply = record.Color().mMultiply;
    e.mAdd = record.Color().mAdd;
}

}  // namespace

// ---- transform stack ----

bool ZinTransformStack::Init(int32_t count) {
    // A second call keeps the array and its contents. After a failed allocation mCount is 0, so
    // each push is refused before it touches the null array.
    if (mEntries) return true;
    mEntries = PoolArray<ZinTransformEntry>(count);
    mCount = mEntries ? count : 0;
    mIndex = 0;
    if (mEntries) ResetTop();
    return mEntries != nullptr;
}

void ZinTransformStack::Free() {
    PoolFree(mEntries, mCount);
    mCount = mIndex = 0;
}

// Needs a non-null mEntries. All bits set in multiply and zero in add leave colours unchanged.
void ZinTransformStack::ResetTop() {
    ZinTransformEntry& e = mEntries[mIndex];
    Identity(e.mMatrix);
    e.mMultiply = 0xFFFFFFFFu;
    e.mAdd = 0;
    e.mRotationX = e.mRotationY = e.mZ = 0;
}

bool ZinTransformStack::Push(const ZinMatrix2x3& matrix, const ZinColorPair& color) {
    // Entry 0 is the base and is not pushed, so a stack of n entries takes n - 1 pushes. The new
    // entry is built above the top before the index moves, which keeps parent and result apart.
    if (mIndex + 1 >= mCount) return Overflow();
    AffineEntry(mEntries[mIndex], matrix, color, mEntries[mIndex + 1]);
    ++mIndex;
    return true;
}

bool ZinTransformStack::PushRecord(const ZinCharacterInst& record) {
    if (mIndex + 1 >= mCount) return Overflow();
    RecordEntry(mEntries[mIndex], record, mEntries[mIndex + 1]);
    ++mIndex;
    return true;
}

bool ZinTransformStack::PushMaskMatrix(const ZinCharacterInst& record) {
    if (mIndex + 1 >= mCount) return Overflow();
    MaskEntry(mEntries[mIndex], record, mEntries[mIndex + 1]);
    ++mIndex;
    return true;
}

void ZinTransformStack::Pop() {
    // The base entry stays: a Pop at index 0 does nothing.
    if (mIndex > 0) --mIndex;
}

// ---- render state ----

uint8_t ZinRenderFlags = kZinRenderTransformStack;

// Even when this returns false for want of memory, mCurrent is a valid identity; pushes are then
// refused, except in count-only mode.
bool ZinRenderState::Init() {
    if (!mSaved) mSaved = PoolArray<ZinTransformEntry>(kEntries);
    Identity(mCurrent.mMatrix);
    mCurrent.mMultiply = 0xFFFFFFFFu;
    mCurrent.mAdd = 0;
    mCurrent.mRotationX = mCurrent.mRotationY = mCurrent.mZ = 0;
    mCount = mDepth = 0;
    mCountOnly = false;
    return mSaved != nullptr;
}

void ZinRenderState::Free() {
    PoolFree(mSaved, kEntries);
    mCount = mDepth = 0;
}

// Starts a new run from the given entry and forgets what earlier pushes saved.
void ZinRenderState::Begin(const ZinTransformEntry& from) {
    mCurrent = from;
    mCount = mDepth = 0;
}

// The current entry is copied to the save array and make then rebuilds mCurrent from that copy, so
// the parent is never the entry being written. In count-only mode just the depth moves and no
// matrix is made.
template <class Make>
bool ZinRenderState::Save(Make make) {
    if (mCountOnly) {
        ++mDepth;
        return true;
    }
    if (!mSaved || mCount >= kEntries) return Overflow("render-state", kEntries);
    ZinTransformEntry& saved = mSaved[mCount++];
    saved = mCurrent;
    make(saved);
    return true;
}

bool ZinRenderState::Push(const ZinMatrix2x3& matrix, const ZinColorPair& color) {
    return Save([&](const ZinTransformEntry& parent) { AffineEntry(parent, matrix, color, mCurrent); });
}

bool ZinRenderState::PushRecord(const ZinCharacterInst& record) {
    return Save([&](const ZinTransformEntry& parent) { RecordEntry(parent, record, mCurrent); });
}

bool ZinRenderState::PushMaskMatrix(const ZinCharacterInst& record) {
    return Save([&](const ZinTransformEntry& below) { MaskEntry(below, record, mCurrent); });
}

void ZinRenderState::Pop() {
    // Mirrors Save: mode must be the same at a push and its pop, or the depth is lowered for an
    // entry that was really saved, or the other way round.
    if (mCountOnly) {
        if (mDepth > 0) --mDepth;
        return;
    }
    if (mCount > 0) mCurrent = mSaved[--mCount];
}

// ---- commands ----

namespace {

// The flags are the upper half of the word 8 bytes into the character: a word of 0x80010005 holds
// flags 0x8001. SetFlags writes the lower half back unchanged.
uint16_t Flags(ZinMovie* m, uint32_t offset) { return uint16_t(m->Word(offset + 8) >> 16); }
void SetFlags(ZinMovie* m, uint32_t offset, uint16_t flags) {
    m->WriteWord(offset + 8, (m->Word(offset + 8) & 0xFFFFu) | (uint32_t(flags) << 16));
}

// Loads (once) and binds the bitmap into the context of the movie that draws it.
void PrepareBitmap(ZinMovie* drawing, uint32_t index) {
    const ZinCharacter bitmap = ZinCharacter::At(drawing, index);
    if (bitmap.Kind() != kZinCharBitmap) return;
    // An imported bitmap resolves to the movie that exports it. Texture and flags belong to that
    // owner, while drawing only gets a binding under its own index.
    ZinMovie* owner = bitmap.mMovie;
    const uint32_t offset = bitmap.Offset();
    ZinCharacterSide& side = owner->MutableSide(bitmap.mIndex);
    uint16_t flags = Flags(owner, offset);
    auto* context = reinterpret_cast<ZinMovieContext*>(drawing->UserData());
    auto* texture = static_cast<ZinTextureRecord*>(side.mTexture);
    // Bit 0: the texture is loaded (and bound into its own movie's context); bit 1: it was bound into
    // an importing movie's context. The word is the exporter's, so its own binding must leave bit 1
    // for the importer.
    if (!(flags & 1)) {
        auto* ownerContext = reinterpret_cast<ZinMovieContext*>(owner->UserData());
        texture = gZinHostCallbacks.LoadTexture ? gZinHostCallbacks.LoadTexture(ownerContext, int(bitmap.mIndex)) : nullptr;
        side.mTexture = texture;
        // Bit 0 stays clear after a failed load, so a later call for this bitmap asks the host
        // again.
        if (!texture) return;
        flags |= 1;
        if (gZinHostCallbacks.BindTexture) gZinHostCallbacks.BindTexture(ownerContext, int(bitmap.mIndex), texture);
        if (owner != drawing) {
            if (gZinHostCallbacks.BindTexture) gZinHostCallbacks.BindTexture(context, int(index), texture);
            flags |= 2;
        }
    } else if (owner != drawing && !(flags & 2)) {
        if (gZinHostCallbacks.BindTexture) gZinHostCallbacks.BindTexture(context, int(index), texture);
        flags |= 2;
    }
    SetFlags(owner, offset, flags);
}

// The render side's sink: only PreDraw's bitmap binding reaches it.
class PrepareSink final : public ZinIgnoringRenderSink {
public:
    void PrepareCharacter(const ZinCharacter& shape) override {
        // Flag 0x8000 on a shape means its movie's bitmaps have yet to be prepared. The first such
        // shape drawn prepares them for the whole movie, and the loop clears the flag on the
        // movie's own shapes, so the others return here at once.
        if (shape.Kind() != kZinCharShape || !(Flags(shape.mMovie, shape.Offset()) & 0x8000)) return;
        ZinMovie* m = shape.mMovie;
        for (uint32_t i = 0; i < m->CharacterCount(); ++i) {
            const ZinCharacter c = ZinCharacter::At(m, i);
            // Imported shapes keep their flag because it is stored in the exporting movie. Bitmaps
            // are prepared whether imported or not.
            if (c.mMovie == m && c.Kind() == kZinCharShape) SetFlags(m, c.Offset(), Flags(m, c.Offset()) & 0x7FFF);
            else if (c.Kind() == kZinCharBitmap) PrepareBitmap(m, i);
        }
        // Called after the loop, when the movie's textures have been asked for.
        if (m->UserData() != kZinNoHostContext && gZinHostCallbacks.ReleaseArchive) {
            gZinHostCallbacks.ReleaseArchive(reinterpret_cast<ZinMovieContext*>(m->UserData()));
        }
    }
};

}  // namespace

void ZinRenderCommand::Execute(uint32_t levelMask) const {
    // Runs ahead of the level test, so bitmaps are prepared even for a record whose level is
    // masked out.
    if (mRecord) {
        PrepareSink sink;
        mRecord->PreDraw(sink);
    }
    // A command without a renderable is a custom control marker: mask mode 1 begins the control,
    // other modes end it. One that has only a source does nothing here.
    if (!mRenderable) {
        if (mSource) return;
        ZinRenderCommand copy = *this;
        if (mMaskMode == 1) {
            if (gZinHostCallbacks.BeginCustomControl) gZinHostCallbacks.BeginCustomControl(&copy);
        } else if (gZinHostCallbacks.EndCustomControl) {
            gZinHostCallbacks.EndCustomControl(&copy);
        }
        return;
    }
    // The range check comes first because shifting a 32-bit value by 32 or more is undefined. A
    // mask of 5 draws levels 0 and 2.
    if (mLevel < 0 || mLevel >= 32 || !((levelMask >> mLevel) & 1u)) return;
    if (gZinHostCallbacks.SetColourTransform) {
        uint32_t words[2] = {mMultiply, mAdd};
        gZinHostCallbacks.SetColourTransform(reinterpret_cast<ZinColourTransformRecord*>(words));
    }
    // The host gets a copy, so what it writes does not change the list, which may be executed
    // again. The copy is passed as the transform record itself, so the layout of the command's
    // start has to match it. Draw receives the same copy, with any changes SetTransform made.
    ZinRenderCommand copy = *this;
    if (gZinHostCallbacks.SetTransform) gZinHostCallbacks.SetTransform(reinterpret_cast<ZinRenderTransform*>(&copy));
    mRenderable->Draw(copy, mSource);
}

void ZinRenderCommand::Clear() {
    // Tested while the pointers are still in place; once they are nulled, an ordinary command with
    // a control and mask mode -1 would pass as an end marker too.
    if (!mRenderable && !mSource && mMaskMode == -1 && mCustomControl && gZinHostCallbacks.FinishCustomControl) {
        gZinHostCallbacks.FinishCustomControl(mCustomControl);
    }
    ZinRenderHandle* renderable = mRenderable;
    ZinRenderHandle* source = mSource;
    ZinCharacterInst* record = mRecord;
    // Nulled before the releases, so a release that leads back here finds nothing to give up
    // twice.
    mRenderable = mSource = nullptr;
    mRecord = nullptr;
    if (renderable) renderable->Release();
    if (source) source->Release();
    if (record) record->Release();
}

// ---- custom controls ----

namespace {
std::atomic<int32_t> gLiveCustomControls{0};
}  // namespace

int32_t ZinCustomControlRenderableCount() { return gLiveCustomControls.load(); }

// The object lives in pool memory, so it must go through Destroy, which runs the destructor by
// hand and frees the same size, and not through delete.
ZinCustomControlRenderHandle* ZinCustomControlRenderHandle::Create(void* control) {
    void* memory = gZinMainPool ? gZinMainPool->Alloc(sizeof(ZinCustomControlRenderHandle)) : nullptr;
    if (!memory) return nullptr;
    auto* handle = new (memory) ZinCustomControlRenderHandle();
    handle->mControl = control;
    gLiveCustomControls.fetch_add(1);
    return handle;
}

void ZinCustomControlRenderHandle::Draw(const ZinRenderCommand& command, ZinRenderHandle* source) {
    auto* c = const_cast<ZinRenderCommand*>(&command);
    // The custom control callback wins when the host has one; otherwise the control is drawn as a
    // bitmap by name with its extent, and the geometry is null when there is no source.
    if (gZinHostCallbacks.DrawCustomControl) {
        gZinHostCallbacks.DrawCustomControl(mControl, nullptr, c, source);
    } else if (gZinHostCallbacks.DrawBitmap) {
        gZinHostCallbacks.DrawBitmap(mExtent[0], mExtent[1], mBitmap.CStr(), mClipPath.CStr(),
                                     source ? source->HostGeometry() : nullptr, mInstance.CStr(), c);
    }
}

void ZinCustomControlRenderHandle::Destroy() {
    if (mControl && gZinHostCallbacks.ReleaseCustomControl) {
        // Normally queued, so that the control outlives the frame being rendered. If the list is
        // missing or cannot grow, the control is released at once rather than lost.
        if (!gZinCustomControlReleases || !gZinCustomControlReleases->Add(mControl)) gZinHostCallbacks.ReleaseCustomControl(mControl);
    }
    this->~ZinCustomControlRenderHandle();
    gLiveCustomControls.fetch_sub(1);
    if (gZinMainPool) gZinMainPool->Free(this, sizeof(ZinCustomControlRenderHandle));
}

// ---- lists ----

bool ZinRenderList::Init() {
    ZinResetRenderListSizeHint();
    mCommands = PoolArray<ZinRenderCommand>(4);
    mCapacity = mCommands ? 4 : 0;
    mCount = 0;
    mReady = 0;
    mInRenderer = 0;
    return mCommands != nullptr;
}

// Takes one reference for each pointer given. On false nothing was stored and no reference taken.
bool ZinRenderList::Append(const ZinRenderCommand& head, ZinCharacterInst* record, ZinRenderHandle* renderable,
                           ZinRenderHandle* source) {
    const int32_t count = mCount.load(std::memory_order_relaxed);
    if (count == mCapacity) {
        // Doubles from 4: 4, 8, 16. The bytes are moved as they are and the old array is freed
        // without clearing its commands, so the references move along and the counts stay right.
        const int32_t capacity = mCapacity ? mCapacity * 2 : 4;
        ZinRenderCommand* grown = PoolArray<ZinRenderCommand>(capacity);
        if (!grown) return false;
        if (mCommands) std::memcpy(static_cast<void*>(grown), mCommands, sizeof(ZinRenderCommand) * size_t(count));
        PoolFree(mCommands, mCapacity);
        mCommands = grown;
        mCapacity = capacity;
    }
    ZinRenderCommand& c = mCommands[count];
    // The pointers in head are overwritten right after this, so only the three arguments are
    // stored and counted.
    c = head;
    c.mRecord = record;
    c.mRenderable = renderable;
    c.mSource = source;
    if (record) record->AddRef();
    if (renderable) renderable->AddRef();
    if (source) source->AddRef();
    mCount.store(count + 1, std::memory_order_relaxed);
    return true;
}

void ZinRenderList::Clear() {
    // While the renderer has the list its commands are still being read, so nothing is released
    // and the list stays full.
    if (mInRenderer.load(std::memory_order_acquire)) return;
    const int32_t count = mCount.load(std::memory_order_relaxed);
    for (int32_t i = 0; i < count; ++i) mCommands[i].Clear();
    mCount.store(0, std::memory_order_relaxed);
    mReady.store(0, std::memory_order_release);
}

void ZinRenderList::Shrink(int32_t hint) {
    const int32_t count = mCount.load(std::memory_order_relaxed);
    // Cuts only when the list is clearly larger than needed: with 10 commands, a hint of 20 and
    // room for 32, 11 * 1.5 = 16.5 is below 20 and the array shrinks to 20. The test also makes
    // sure the commands fit the smaller array.
    if (!(double(count + 1) * 1.5 < double(hint) && hint < mCapacity)) return;
    ZinRenderCommand* cut = PoolArray<ZinRenderCommand>(hint);
    if (!cut) return;
    std::memcpy(static_cast<void*>(cut), mCommands, sizeof(ZinRenderCommand) * size_t(count));
    PoolFree(mCommands, mCapacity);
    mCommands = cut;
    mCapacity = hint;
}

void ZinRenderList::Destroy() {
    {
        // Waits for a ZinRender that still holds the list. The flag is then forced to 0, because
        // Clear would otherwise return and leave the references unreleased.
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        mInRenderer = 0;
        Clear();
    }
    PoolFree(mCommands, mCapacity);
    mCapacity = 0;
}

bool ZinRenderList::RefersToMovie(const ZinMovieHandle* movie) const {
    const int32_t count = mCount.load(std::memory_order_relaxed);
    for (int32_t i = 0; i < count; ++i) {
        const ZinRenderCommand& c = mCommands[i];
        if ((c.mRenderable && c.mRenderable->OwnerMovie() == movie) || (c.mSource && c.mSource->OwnerMovie() == movie)) {
            return true;
        }
    }
    return false;
}

// ---- deferred release lists ----

bool ZinDeferredReleaseList::Init(int32_t capacity, int32_t limitId) {
    mItems = PoolArray<void*>(capacity);
    mCapacity = mItems ? capacity : 0;
    mCount = 0;
    mLimitId = limitId;
    return mItems != nullptr;
}

bool ZinDeferredReleaseList::Add(void* entry) {
    // Remembered so the limit is reported after the lock is given up. False means the entry was
    // not taken and is still the caller's to release.
    bool full = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mCount == mCapacity) {
            full = true;
            void** grown = PoolArray<void*>(mCapacity ? mCapacity * 2 : 16);
            if (!grown) return false;
            if (mItems) std::memcpy(grown, mItems, sizeof(void*) * size_t(mCount));
            PoolFree(mItems, mCapacity);
            mItems = grown;
            mCapacity = mCapacity ? mCapacity * 2 : 16;
        }
        mItems[mCount++] = entry;
        ZinLimitDescriptor& d = gZinLimitDescriptors[mLimitId];
        // The high-water mark is raised only while the entry fits the array; growth goes through
        // the report instead.
        if (!full && mCount > d.mUsed) d.mUsed = mCount;
    }
    // The list grew rather than lose the entry; the limit is still reported.
    if (full) ZinReportLimit(ZinLimitId(mLimitId), mItems, entry);
    return true;
}

void ZinDeferredReleaseList::Drain(void (*callback)(void*)) {
    if (!callback) return;
    // Held during the callbacks, and the mutex is not recursive, so a callback must not add to the
    // list it is being drained from.
    std::lock_guard<std::mutex> lock(mMutex);
    for (int32_t i = 0; i < mCount; ++i) {
        callback(mItems[i]);
        mItems[i] = nullptr;
    }
    mCount = 0;
}

// Frees only the array; entries still in it are not released, so callers drain first.
void ZinDeferredReleaseList::Free() { PoolFree(mItems, mCapacity); }

// ---- the context ----

bool ZinRenderContext::Create() {
    std::lock_guard<std::mutex> lock(gRenderMutex);
    if (gZinRenderContext.load()) return true;
    void* memory = gZinMainPool ? gZinMainPool->Alloc(sizeof(ZinRenderContext)) : nullptr;
    if (!memory) return false;
    auto* context = new (memory) ZinRenderContext();
    bool ok = true;
    // Init stands before && so that each list is set up even after one has failed.
    for (ZinRenderList& list : context->mLists) ok = list.Init() && ok;
    // The context is published even if a list got no memory. Such a list has capacity 0 and Append
    // allocates its array on first use.
    gZinRenderContext.store(context);
    return ok;
}

void ZinRenderContext::Destroy() {
    std::lock_guard<std::mutex> lock(gRenderMutex);
    // Taken out of the global first, so later loads see null. Disable then waits for the lists,
    // empties them and destroys the movies it can, and only after that are the arrays and the
    // context freed.
    ZinRenderContext* context = gZinRenderContext.exchange(nullptr);
    if (!context) return;
    context->Disable();
    PoolFree(context->mPendingMovies, context->mPendingCapacity);
    for (int i = 2; i >= 0; --i) context->mLists[i].Destroy();
    context->~ZinRenderContext();
    gZinMainPool->Free(context, sizeof(ZinRenderContext));
}

bool ZinRenderContext::BeginList() {
    PublishList();
    const uint32_t old = mWriteIndex.load();
    // The index only counts up and the list is its remainder: after write index 4 (list 1) comes 5
    // (list 2).
    ZinRenderList& next = mLists[(old + 1) % 3];
    // Tested before locking so that the update does not wait for the renderer's whole frame, and
    // again under the lock because the renderer may have taken the list in between. On false the
    // write index still names the published list, so the caller must not record.
    if (next.mInRenderer.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::recursive_mutex> lock(next.mMutex);
    if (next.mInRenderer.load(std::memory_order_acquire)) return false;
    mWriteIndex.store(old + 1);
    next.Clear();
    return true;
}

void ZinRenderContext::PublishList() {
    ZinRenderList& list = Writing();
    // A list already published is left alone, so the second call made by the next BeginList does
    // not shrink it again. Shrinking moves the commands and has to happen before mReady is set,
    // since that store hands them to the renderer.
    if (!list.mReady.load(std::memory_order_acquire)) {
        const int32_t count = list.mCount.load(std::memory_order_relaxed);
        ZinUpdateRenderListSizeHint(count);
        list.Shrink(gZinRenderListSizeHint);
        list.mReady.store(1, std::memory_order_release);
    }
    mCompleteIndex.store(mWriteIndex.load());
    ProcessDeferredMovieReleases();
}

bool ZinRenderContext::AppendCommand(const ZinRenderCommand& head, ZinCharacterInst* record,
                                     ZinRenderHandle* renderable, ZinRenderHandle* source) {
    // After Disable nothing more is recorded, so no new references to movies arise.
    if (mDisabled.load()) return false;
    return Writing().Append(head, record, renderable, source);
}

bool ZinRenderContext::RefersToMovie(const ZinMovieHandle* movie) const {
    for (const ZinRenderList& list : mLists) {
        if (list.RefersToMovie(movie)) return true;
    }
    return false;
}

// True tells the caller to destroy the movie now; false means it is waiting here, and
// ProcessDeferredMovieReleases will see to it. A handle already waiting is not added twice.
bool ZinRenderContext::ReleaseMovie(ZinMovieHandle* handle) {
    std::lock_guard<std::mutex> lock(mPendingMutex);
    for (int32_t i = 0; i < mPendingCount; ++i) {
        if (mPendingMovies[i] == handle) return false;
    }
    if (!RefersToMovie(handle)) return true;
    if (mPendingCount == mPendingCapacity) {
        // Grows by half plus 2, so it can start from nothing: 0, 2, 5, 9.
        const int32_t capacity = mPendingCapacity + mPendingCapacity / 2 + 2;
        ZinMovieHandle** grown = PoolArray<ZinMovieHandle*>(capacity);
        if (!grown) return true;  // no room to wait: it goes now
        if (mPendingMovies) std::memcpy(grown, mPendingMovies, sizeof(void*) * size_t(mPendingCount));
        PoolFree(mPendingMovies, mPendingCapacity);
        mPendingMovies = grown;
        mPendingCapacity = capacity;
    }
    mPendingMovies[mPendingCount++] = handle;
    return false;
}

void ZinRenderContext::ProcessDeferredMovieReleases() {
    for (;;) {
        ZinMovieHandle* ready = nullptr;
        {
            std::lock_guard<std::mutex> lock(mPendingMutex);
            int32_t kept = 0;
            for (int32_t i = 0; i < mPendingCount; ++i) {
                ZinMovieHandle* h = mPendingMovies[i];
                // A handle counted again is dropped from the array without being destroyed; its
                // next release can queue it anew.
                if (h->mRefCount > 0) continue;  // loaded again meanwhile
                // One movie is picked per pass and the others are kept. The outer loop comes back
                // for them, because destroying a movie may change both the array and the
                // references.
                if (!ready && !RefersToMovie(h)) {
                    ready = h;
                    continue;
                }
                mPendingMovies[kept++] = h;
            }
            mPendingCount = kept;
        }
        if (!ready) return;
        ZinMovieHandle::DestroyNow(ready);  // outside the mutex: destruction may release more handles
    }
}

void ZinRenderContext::Disable() {
    // Set before the lists are emptied, so AppendCommand refuses work from then on. Each lock
    // waits until the renderer has finished with that list.
    mDisabled.store(1);
    for (ZinRenderList& list : mLists) {
        std::lock_guard<std::recursive_mutex> lock(list.mMutex);
        list.Clear();
    }
    ProcessDeferredMovieReleases();
}

void ZinRender(int32_t, uint32_t levelMask) {
    ZinRenderList* held = nullptr;
    {
        // Held while the list is chosen and executed, so the context cannot be destroyed
        // meanwhile. The list's own mutex is locked by hand because it must last beyond this
        // block, through the host's RenderFrame.
        std::lock_guard<std::mutex> lock(gRenderMutex);
        if (ZinRenderContext* context = gZinRenderContext.load()) {
            const uint32_t index = context->mCompleteIndex.load();
            context->mRenderingIndex.store(index);
            held = &context->mLists[index % 3];
            held->mMutex.lock();
            held->mInRenderer.store(1, std::memory_order_release);
            // A list not yet published is held but not executed.
            if (held->mReady.load(std::memory_order_acquire)) {
                const int32_t count = held->mCount.load(std::memory_order_relaxed);
                for (int32_t i = 0; i < count; ++i) held->mCommands[i].Execute(levelMask);
            }
        }
    }
    if (gZinHostCallbacks.RenderFrame) gZinHostCallbacks.RenderFrame();
    // Drained after RenderFrame, so controls and textures queued during the frame are still there
    // while the host draws it.
    if (gZinCustomControlReleases && gZinHostCallbacks.ReleaseCustomControl) {
        gZinCustomControlReleases->Drain([](void* control) {
            if (gZinHostCallbacks.ReleaseCustomControl) gZinHostCallbacks.ReleaseCustomControl(control);
        });
    }
    if (gZinTextureReleases && gZinHostCallbacks.ReleaseTexture) {
        gZinTextureReleases->Drain([](void* texture) {
            if (gZinHostCallbacks.ReleaseTexture) gZinHostCallbacks.ReleaseTexture(static_cast<ZinTextureRecord*>(texture));
        });
    }
    if (held) {
        // Cleared before the unlock, so that whoever gets the mutex next may empty the list. The
        // context is loaded again below because it may have been taken away during the frame.
        held->mInRenderer.store(0, std::memory_order_release);
        held->mMutex.unlock();
        if (ZinRenderContext* context = gZinRenderContext.load()) context->mRenderingIndex.store(0);
    }
}

// ---- render buffers ----

namespace {

ZinDeferredReleaseList gTextureList;
ZinDeferredReleaseList gCustomControlList;

}  // namespace

bool ZinCreateRenderBuffers() {
    gZinTransformOverflows = 0;  // each runtime warns of its own first overflow
    // The stack and the render state are both tried even if one fails, but the context is created
    // only when everything before it succeeded. After false, ZinShutdownRenderBuffers frees
    // whatever was made.
    bool ok = gZinTransformStack.Init(ZinTransformStack::kEntries);
    ok = gZinRenderState.Init() && ok;
    if (!gZinTextureReleases && gTextureList.Init(1024, kZinLimitFreeTextures)) gZinTextureReleases = &gTextureList;
    if (!gZinCustomControlReleases && gCustomControlList.Init(512, kZinLimitFreeCustomControls)) {
        gZinCustomControlReleases = &gCustomControlList;
    }
    gZinHostCallbacks.mDeferredTextureReleases = gZinTextureReleases;
    return ok && gZinTextureReleases && gZinCustomControlReleases && ZinRenderContext::Create();
}

// Empties the lists and stops recording but leaves the context in place, so ZinRender can still be
// called.
void ZinQuiesceRenderer() {
    if (ZinRenderContext* context = gZinRenderContext.load()) context->Disable();
}

void ZinShutdownRenderBuffers() {
    // Goes first: emptying the lists can destroy render handles, which queue their controls in the
    // deferred lists drained below.
    ZinRenderContext::Destroy();
    gZinTransformStack.Free();
    gZinRenderState.Free();
    if (ZinDeferredReleaseList* list = gZinCustomControlReleases) {
        list->Drain([](void* control) {
            if (gZinHostCallbacks.ReleaseCustomControl) gZinHostCallbacks.ReleaseCustomControl(control);
        });
        list->Free();
    }
    if (ZinDeferredReleaseList* list = gZinTextureReleases) {
        list->Drain([](void* texture) {
            if (gZinHostCallbacks.ReleaseTexture) gZinHostCallbacks.ReleaseTexture(static_cast<ZinTextureRecord*>(texture));
        });
        list->Free();
    }
    // Nulled after the drains, so a control destroyed later is released directly instead of being
    // queued in a freed list.
    gZinCustomControlReleases = gZinTextureReleases = nullptr;
    gZinHostCallbacks.mDeferredTextureReleases = nullptr;
}
