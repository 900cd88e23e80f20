/*
 * Builds clips, the nodes of the display tree, along with the per-kind data behind them, and
 * answers scripts' questions about position, size, rotation and path. A clip owns its data, and
 * the data owns an instance record (matrix, colour, depth) and a member table. A clip also
 * references its parent, while the parent's child list holds one reference to each child and links
 * siblings through uncounted pointers. Property reads and writes go through the record, and sizes
 * come from walking the subtree. Data comes from the main pool and clips from the object pool, so
 * both must exist before anything is created.
 */
#include "zin/display/ZinInstance.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <utility>
#include <vector>

#include "zin/display/ZinMovie.h"
#include "zin/display/ZinMovieHandle.h"
#include "zin/vm/ZinClipSupport.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinReferencePasses.h"
#include "zin/vm/ZinMembers.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinVariables.h"

ZinInstance* gZinEmptyCIH = nullptr;
ZinPointerPosition gZinPointer;

namespace {

// Serves both as the tolerance for "no rotation" and as the smallest scale or ratio written in
// place of zero, so that a matrix row never collapses completely.
constexpr float kUnrotated = 0.0001f;
// A floor in percent, not a factor. SetProperty applies it to width and height alike when the
// matrix is unrotated.
constexpr float kMinimumWidthScale = 1.1322573f;  // the float 0x3F90EDCF

// Gives null when the pool is missing or exhausted. What it returns must be freed through Destroy,
// which hands the block back with its size.
template <class T>
T* NewData() {
    void* memory = gZinMainPool ? gZinMainPool->Alloc(sizeof(T)) : nullptr;
    return memory ? new (memory) T() : nullptr;
}

// Can return null, so callers must check. The block is given back in FreeTable, which must use the
// same size as the allocation here.
ZinPropertyTable* NewTable(int32_t capacity) {
    void* memory = gZinMainPool ? gZinMainPool->Alloc(sizeof(ZinPropertyTable)) : nullptr;
    if (!memory) return nullptr;
    auto* table = new (memory) ZinPropertyTable();
    table->Init(capacity);
    table->mSlots = nullptr;
    table->mProto = table->mPrototype = nullptr;
    table->mHandlerFlags = 0;
    table->mCount = 0;
    return table;
}

// Looks only at the off-diagonal terms, so a mirrored matrix still counts as unrotated and its
// scale keeps its sign: a = -1 reads as -100 percent.
bool Unrotated(const ZinMatrix2x3& m) { return std::fabs(m.b) < kUnrotated && std::fabs(m.c) < kUnrotated; }

bool HasTimelineOrChildren(uint32_t kind) {
    return kind == 0 || kind == kZinCharButton || kind == kZinCharSprite || kind == kZinCharMorph ||
           kind == kZinCharMovie || kind == kZinInstCustomControl;
}

// The bounds of a clip and its children under `base`, without recursion.
void AddClipBounds(ZinInstance* clip, const ZinMatrix2x3& base, ZinRect* bounds) {
    struct Item {
        ZinInstance* clip;
        ZinMatrix2x3 base;
    };
    // An explicit stack replaces recursion, so deep nesting costs heap rather than call stack.
    // Each item carries the matrix already combined from the clips above it.
    std::vector<Item> pending{{clip, base}};
    while (!pending.empty()) {
        const Item item = pending.back();
        pending.pop_back();
        ZinCharacterInst* record = item.clip->Record();
        const uint32_t kind = item.clip->Kind();
        if (!record || kind == kZinInstEmpty) continue;
        ZinMatrix2x3 m;
        // The clip's own matrix comes first and the inherited one second. Callers must therefore
        // pass a base that does not already include this clip.
        ZinMatrix2x3::Multiply(record->Matrix(), item.base, &m);
        switch (kind) {
        case kZinInstEditText:
            ZinRect::UnionTransformed(static_cast<ZinEditTextInst*>(record)->mRect, &m, bounds);
            break;
        case kZinInstButton:
        case kZinInstSprite:
        case kZinInstMovie:
        case kZinInstCustomControl:
            for (ZinInstance* child = item.clip->mData->ChildList() ? *item.clip->mData->ChildList() : nullptr; child;
                 child = child->mNext) {
                ZinCharacterInst* r = child->Record();
                // These tests apply to children only. The clip the walk starts from is measured
                // whatever its live state or clip depth.
                if (!child->IsLive() || child->Kind() == kZinInstEmpty || !r || r->mClipDepth >= 0) continue;
                pending.push_back({child, m});
            }
            break;
        // A morph adds nothing, so measured alone it has zero width and height.
        case kZinInstMorph: break;
        default: record->mCharacter.AddBounds(&m, bounds); break;
        }
    }
}

}  // namespace

// ---- instance data ----

ZinCIHData* ZinCIHData::Create(const ZinCharacter& character) {
    const uint32_t kind = character.Kind();
    ZinCIHData* data = nullptr;
    switch (kind) {
    case 0:
    case kZinCharShape:
    case kZinCharMorph:
    case kZinCharStaticText: data = NewData<ZinPlainCIHData>(); break;
    case kZinCharEditText: data = NewData<ZinEditTextCIHData>(); break;
    case kZinCharButton:
        // A button needs its table from the start. If the table cannot be had, the half-built data
        // is destroyed here and the caller sees a plain failure.
        if ((data = NewData<ZinButtonCIHData>()) != nullptr && !(data->mTable = NewTable(4))) {
            data->Destroy();
            return nullptr;
        }
        break;
    case kZinCharSprite:
        if ((data = NewData<ZinSpriteCIHData>()) != nullptr) {
            if (!(data->mTable = NewTable(8))) {
                data->Destroy();
                return nullptr;
            }
            data->mTable->SetProto(gZinMovieClipPrototype);
        }
        break;
    default: return nullptr;  // movies get their data when bound; fonts, sounds and bitmaps none
    }
    if (!data) return nullptr;
    // An unset character gives data of the empty kind, which is how the placeholder clip gets its
    // kind.
    data->mKind = character.IsSet() ? kind : kZinInstEmpty;
    // Without a current player the data is returned with no record, so code that uses Record() has
    // to allow for null.
    if (gZinCurrentPlayer) {
        ZinCharacterInst* record = ZinCharacterInst::Create(character);
        if (!record) {
            data->Destroy();
            return nullptr;
        }
        data->SetInstanceRecord(record);
    }
    return data;
}

// Dropping the record and the table here lets every failure path in the Create functions clean up
// with a single Destroy call.
ZinCIHData::~ZinCIHData() {
    SetInstanceRecord(nullptr);
    FreeTable();
}

ZinMovieCIHData* ZinMovieCIHData::Create(ZinMovieHandle* handle) {
    ZinMovie* movie = handle ? handle->mMovie : nullptr;
    if (!movie || !gZinCurrentPlayer) return nullptr;
    auto* data = NewData<ZinMovieCIHData>();
    if (!data) return nullptr;
    data->mKind = kZinInstMovie;
    data->mTable = NewTable(8);
    ZinCharacterInst* record = ZinCharacterInst::Create(ZinCharacter{movie, 0});
    if (!data->mTable || !record) {
        // Nobody owns this record yet, so taking and dropping one reference disposes of it through
        // its own counting.
        if (record) {
            record->AddRef();
            record->Release();
        }
        data->Destroy();
        return nullptr;
    }
    data->mTable->SetProto(gZinMovieClipPrototype);
    data->SetInstanceRecord(record);
    // The handle is referenced only once everything else has succeeded, so a failed creation
    // leaves its count as it was.
    handle->AddRef();
    data->mHandle = handle;
    return data;
}

ZinMovieCIHData::~ZinMovieCIHData() {
    if (ZinMovieHandle* handle = mHandle) {
        // The movie is reached through the handle, so this has to happen before the handle's
        // reference is given up.
        if (handle->mMovie) handle->mMovie->RearmInitActions();
        mHandle = nullptr;
        handle->Release();
    }
}

void ZinCIHData::Destroy() {
    // The size must be read while the object is still alive. The destructor has to be virtual for
    // the movie data's own cleanup to run from here.
    const size_t bytes = ByteSize();
    this->~ZinCIHData();
    if (gZinMainPool) gZinMainPool->Free(this, bytes);
}

void ZinCIHData::SetInstanceRecord(ZinCharacterInst* record) {
    // The new record is referenced before the old one is released, so setting the record already
    // held cannot destroy it.
    if (record) record->AddRef();
    ZinCharacterInst* old = mRecord;
    mRecord = record;
    if (old) old->Release();
}

ZinPropertyTable* ZinCIHData::EnsureTable() {
    if (!mTable) mTable = NewTable(8);
    return mTable;
}

void ZinCIHData::FreeTable() {
    if (!mTable) return;
    ZinPropertyTable* table = mTable;
    // The field is cleared before the table's values are dropped, so code reached from Clear finds
    // no table instead of one half emptied.
    mTable = nullptr;
    table->Clear();
    if (gZinMainPool) gZinMainPool->Free(table, sizeof(ZinPropertyTable));
}

// ---- the clip value ----

ZinInstance::ZinInstance()
    : ZinValue(kZinTypeCharacterInstHandle), mFlags(ZinClipFlags::kFrameLowMask) {
    // A new clip starts with one root. Create takes it back when the data cannot be built, leaving
    // the clip to the drain.
    SetRootCount(1);
}

ZinInstance::~ZinInstance() { ClearMembers(); }

ZinInstance* ZinInstance::Create(const ZinCharacter& character, ZinInstance* parent) {
    void* memory = gZinObjectPool ? gZinObjectPool->AllocObject(sizeof(ZinInstance)) : nullptr;
    if (!memory) return nullptr;
    ZinInstance* clip = ZinConstructAt<ZinInstance>(memory);
    clip->mData = ZinCIHData::Create(character);
    // A movie clip may exist without data, because its data is attached later from a movie handle.
    // For other kinds, missing data means failure.
    if (!clip->mData && character.Kind() != kZinCharMovie) {
        clip->SetRootCount(0);
        return nullptr;  // the value goes with the next drain
    }
    if (parent) {
        // The clip keeps its parent alive from here on, but it is not yet in the parent's child
        // list; linking is a separate step.
        parent->AddRef();
        clip->mParent = parent;
    }
    clip->SetActive(HasTimelineOrChildren(character.Kind()), true);
    return clip;
}

const char* ZinInstance::GetTypeName() {
    // The prototype's type name wins; without a table, a prototype or a name, the name of the type
    // code is used.
    if (ZinPropertyTable* table = GetPropertyTable(); table && table->Proto()) {
        if (const char* name = table->Proto()->GetTypeName()) return name;
    }
    return ZinTypeCodeName(TypeCode());
}

void ZinInstance::Free() { ZinDeleteFromPool(this, gZinObjectPool); }

void ZinInstance::ClearMembers() {
    ZinCIHData* data = mData;
    ZinInstance* parent = mParent;
    // Both fields are detached before anything is released, so code triggered by the releases
    // meets a clip that is already empty.
    mData = nullptr;
    mParent = nullptr;
    if (parent) parent->Release();
    if (data) {
        if (data->mRecord) data->mRecord->SetMaskedFlag(true);
        if (ZinInstance** head = data->ChildList()) {
            // The list's references go with the data.
            while (ZinInstance* child = *head) {
                // Unlinking moves the head to the next sibling, which is what ends the loop. It
                // must come before the release, since that may free the child.
                ZinUnlinkChild(head, child);
                child->Release();
            }
        }
        data->Destroy();
    }
}

void ZinInstance::EnumerateReferences() {
    // The parent link must keep holding a clip, and sibling lists are weak: passes that replace
    // references never put undefined into them.
    if (mParent) ZinVisitReference(this, reinterpret_cast<ZinValue**>(&mParent), "Parent", 1);
    if (!mData) return;
    if (mData->mTable) mData->mTable->EnumerateReferences(this);
    const uint32_t kind = Kind();
    if (kind != kZinInstButton && kind != kZinInstSprite && kind != kZinInstMovie) return;
    ZinDisplayListState::VisitReferences(mData->ChildList(), this);
}

bool ZinInstance::IsPlaying() const {
    // The kind test guards the cast: only sprite and movie data carry the playing flag.
    const uint32_t kind = Kind();
    return (kind == kZinInstSprite || kind == kZinInstMovie) &&
           (static_cast<ZinSpriteCIHData*>(mData)->mFlags & ZinSpriteFlags::kPlaying);
}

void ZinInstance::SetActive(bool on, bool upward) {
    const uint32_t kind = Kind();
    // For shapes, texts and level clips even a request to activate clears the flag, and it returns
    // before touching any parent.
    if (!on || kind == kZinInstShape || kind == kZinInstEditText || kind == kZinInstStaticText || IsLevelClip()) {
        mFlags &= ~ZinClipFlags::kActive;
        return;
    }
    mFlags |= ZinClipFlags::kActive;
    if (!upward) return;
    // The climb stops at the first active ancestor and takes those above it as already marked.
    // Switching off never climbs.
    for (ZinInstance* p = mParent; p && !(p->mFlags & ZinClipFlags::kActive); p = p->mParent) {
        p->mFlags |= ZinClipFlags::kActive;
    }
}

void ZinInstance::SetPlaying(bool on) {
    const uint32_t kind = Kind();
    if (kind == kZinInstSprite || kind == kZinInstMovie) {
        uint32_t& flags = static_cast<ZinSpriteCIHData*>(mData)->mFlags;
        flags = on ? (flags | ZinSpriteFlags::kPlaying) : (flags & ~ZinSpriteFlags::kPlaying);
    }
    // Playing wakes the clip and its ancestors, but stopping leaves the active flag alone.
    if (on) SetActive(true, true);
}

ZinValue* ZinNativeMovieClipPlay(ZinValue* self, int32_t) {
    ZinInstance* clip = ZinAsClip(self);
    // Values that are not clips, and clips with no timeline, are ignored silently; the script gets
    // undefined either way.
    if (clip && (clip->Kind() == kZinInstSprite || clip->Kind() == kZinInstMovie)) clip->SetPlaying(true);
    return gZinUndefined;
}

ZinValue* ZinNativeMovieClipStop(ZinValue* self, int32_t) {
    ZinInstance* clip = ZinAsClip(self);
    if (clip && (clip->Kind() == kZinInstSprite || clip->Kind() == kZinInstMovie)) clip->SetPlaying(false);
    return gZinUndefined;
}

void ZinConcatAncestorMatrices(ZinInstance* clip, ZinMatrix2x3* out) {
    // Multiplies onto whatever the output already holds, so the caller supplies the starting
    // matrix. The given clip's own matrix is included.
    for (ZinInstance* c = clip; c; c = c->mParent) {
        if (ZinCharacterInst* record = c->Record()) ZinMatrix2x3::Multiply(*out, record->Matrix(), out);
    }
}

// ---- properties ----

float ZinInstance::GetProperty(int32_t index) {
    ZinCharacterInst* record = Record();
    // Without a record, indexes 0 to 14 read as 0 and others as -1. With one, 8 to 10 also read as
    // -1, through the default case.
    if (!record) return index >= 0 && index <= 14 ? 0.0f : -1.0f;
    const ZinMatrix2x3& m = record->Matrix();
    switch (index) {
    case 0: return m.tx;
    case 1: return m.ty;
    // When rotated, the scale is the length of the matrix row: a = 0 and b = 2 give 200 percent.
    case 2: return Unrotated(m) ? m.a * 100.0f : std::sqrt(m.a * m.a + m.b * m.b) * 100.0f;
    case 3: return Unrotated(m) ? m.d * 100.0f : std::sqrt(m.c * m.c + m.d * m.d) * 100.0f;
    case 4:
    case 5: {
        ZinRect bounds;
        GetLocalBounds(&bounds);
        const float size = index == 4 ? bounds.xMax - bounds.xMin : bounds.yMax - bounds.yMin;
        return size < 0 ? 0.0f : size;
    }
    case 6: {
        // An angle set through SetProperty is returned as stored, which avoids the rounding of
        // recovering it from the matrix.
        if (mHasRotation) return mRotation;
        if (Unrotated(m)) return 0.0f;
        // The arc cosine only covers 0 to 180 degrees, so the sign of b decides the direction: a =
        // 0, b = -1 gives 90, returned as -90.
        const float cosine = m.b == 0 ? m.a / std::fabs(m.a) : m.a / std::sqrt(m.a * m.a + m.b * m.b);
        const float degrees = std::acos(cosine) * 57.29578f;
        return m.b < 0 ? -degrees : degrees;
    }
    case 7: return float(record->Color().mMultiply >> 24) * 100.0f / 255.0f;
    case 11: return record->IsVisible() ? 1.0f : 0.0f;
    case 12: return record->ThreeD() ? record->ThreeD()->mZ : 0.0f;
    case 13: return record->ThreeD() ? record->ThreeD()->mYRotation : 0.0f;
    case 14: return record->ThreeD() ? record->ThreeD()->mXRotation : 0.0f;
    default: return -1.0f;
    }
}

void ZinInstance::SetProperty(int32_t index, float x, bool scriptOwned) {
    ZinCharacterInst* record = Record();
    if (!record) return;
    // Visibility is handled before the ownership flag is updated, so showing or hiding a clip does
    // not change who owns its placement.
    if (index == 11) {
        record->SetVisible(x > 0.5f);
        return;
    }
    mFlags = scriptOwned ? (mFlags | ZinClipFlags::kScriptOwned) : (mFlags & ~ZinClipFlags::kScriptOwned);
    auto matrix = [record]() { return record->MutableMatrix(); };
    switch (index) {
    case 0:
        if (ZinMatrix2x3* m = matrix()) m->tx = x;
        break;
    case 1:
        if (ZinMatrix2x3* m = matrix()) m->ty = x;
        break;
    case 2:
    case 3: {
        ZinMatrix2x3* m = matrix();
        if (!m) break;
        float s = x / 100.0f;
        // Zero is replaced by a tiny scale so the row keeps its direction and a later change can
        // still divide by its length.
        if (s == 0) s = kUnrotated;
        float& first = index == 2 ? m->a : m->c;
        float& second = index == 2 ? m->b : m->d;
        if (Unrotated(*m)) {
            (index == 2 ? m->a : m->d) = s;
        } else {
            // The length is taken before either term is overwritten. With a = 0, b = 2 and x = 50,
            // s is 0.5, l is 2, and b becomes 0.5.
            const float l = std::sqrt(first * first + second * second);
            first = s * first / l;
            second = s * second / l;
        }
        break;
    }
    case 4:
    case 5: {
        if (x < 0) break;
        const float w = x == 0 ? kUnrotated : x;
        ZinRect bounds;
        GetLocalBounds(&bounds);
        const float size = index == 4 ? bounds.xMax - bounds.xMin : bounds.yMax - bounds.yMin;
        // A clip with no extent has nothing to scale from, and the divisions below would fail.
        if (size == 0) break;
        ZinMatrix2x3* m = matrix();
        if (!m) break;
        if (Unrotated(*m)) {
            // The new scale is the old one times wanted over current size: 50 wide at scale 1, set
            // to 100, gives ratio 2 and 200 percent.
            const float ratio = w / size < kUnrotated ? kUnrotated : w / size;
            const float scale = (index == 4 ? m->a : m->d) * ratio * 100.0f;
            SetProperty(index == 4 ? 2 : 3, scale < kMinimumWidthScale ? kMinimumWidthScale : scale, true);
            break;
        }
        const float current = GetProperty(index);
        if (current == 0) break;
        // Both terms of the row are stretched by the same factor, so its direction is kept.
        float k = w / current;
        if (k < kUnrotated) k = kUnrotated;
        if (index == 4) {
            m->a *= k;
            m->b *= k;
        } else {
            m->c *= k;
            m->d *= k;
        }
        break;
    }
    case 6: {
        ZinMatrix2x3* m = matrix();
        if (!m) break;
        float r = x;
        // Angles above 180 are stored as their negative equivalent: 270 becomes -90.
        if (r > 180) r -= 360;
        mRotation = r;
        mHasRotation = true;
        const float s = std::sin(r * 0.01745329f), c = std::cos(r * 0.01745329f);
        // Both row lengths are measured before the matrix is rewritten, so turning the clip keeps
        // its scale: lengths of 2 at 90 degrees give b = 2 and c = -2.
        const float sx = std::sqrt(m->a * m->a + m->b * m->b), sy = std::sqrt(m->c * m->c + m->d * m->d);
        m->a = sx * c;
        m->b = sx * s;
        m->c = -s * sy;
        m->d = sy * c;
        break;
    }
    case 7: {
        ZinColorPair* color = record->MutableColor();
        if (!color) break;
        // The percentage is truncated to a byte and limited to 0 to 255, so 50 becomes 127 and
        // reads back as about 49.8. The other three colour bytes are preserved.
        float v = x < 0 ? 0 : std::trunc(x / 100.0f * 255.0f);
        if (v > 255) v = 255;
        color->mMultiply = (color->mMultiply & 0x00FFFFFFu) | (uint32_t(v) << 24);
        break;
    }
    case 12:
    case 13:
    case 14:
        if (Zin3DRecord* r = record->Mutable3D()) (index == 12 ? r->mZ : index == 13 ? r->mYRotation : r->mXRotation) = x;
        break;
    default: break;
    }
}

// ---- paths ----

ZinInstance* ZinInstance::GetTimelineRoot() {
    // A level clip answers with level 0, or itself if there is none. Other clips answer with the
    // nearest movie or empty clip, starting from themselves.
    if (IsLevelClip()) {
        ZinInstance* level = ZinGetLevel(0);
        return level ? level : this;
    }
    for (ZinInstance* c = this; c; c = c->mParent) {
        const uint32_t kind = c->Kind();
        if (kind == kZinInstMovie || kind == kZinInstEmpty) return c;
    }
    return this;
}

void ZinInstance::AppendPath(ZinString& out, bool dots) {
    std::vector<ZinInstance*> chain;
    for (ZinInstance* c = this; c; c = c->mParent) chain.push_back(c);
    const char* separator = dots ? "." : "/";
    char text[32];
    ZinInstance* root = chain.back();
    // The root's depth serves as its level number. Slash paths leave out level 0, so the same clip
    // reads as "_level0.a.b" or "/a/b".
    const int32_t level = root->Record() ? root->Record()->mDepth : 0;
    if (dots || level != 0) {
        std::snprintf(text, sizeof(text), "_level%d", int(level));
        out.AppendCString(text);
    }
    // The chain runs from the clip up to the root, so it is walked backwards, skipping the root.
    // Every clip visited therefore has a parent.
    for (size_t i = chain.size() - 1; i-- > 0;) {
        ZinInstance* clip = chain[i];
        if (clip->mName.IsEmpty()) {
            // Named once and for good: the parent sees the clip under this name from now on.
            std::snprintf(text, sizeof(text), "instance%ld", long(clip->Record() ? clip->Record()->mDepth : -1));
            clip->mName.AssignCString(text);
            if (ZinPropertyTable* table = clip->mParent->GetPropertyTable()) table->Set(clip->mName, clip);
        }
        out.AppendCString(separator);
        out.Append(clip->mName);
    }
}

void ZinInstance::GetDotPath(ZinString& out) {
    out.AssignCString("");
    AppendPath(out, true);
}

void ZinInstance::GetSlashPath(ZinString& out) {
    out.AssignCString("");
    AppendPath(out, false);
    // Only the root of level 0 yields an empty slash path.
    if (out.IsEmpty()) out.AssignCString("/");
}

// ---- bounds ----

void ZinInstance::GetWorldBounds(ZinRect* out) {
    *out = ZinRect::Empty();
    ZinMatrix2x3 base;
    // Starts at the parent because the bounds walk applies the clip's own matrix itself; starting
    // at the clip would apply it twice.
    ZinConcatAncestorMatrices(mParent, &base);
    AddClipBounds(this, base, out);
}

void ZinInstance::GetLocalBounds(ZinRect* out) {
    *out = ZinRect::Empty();
    AddClipBounds(this, ZinMatrix2x3::kIdentity, out);
    // A clip with nothing to measure yields a zero rectangle, so width and height come out as 0.
    // World bounds keep the empty rectangle instead.
    if (out->IsEmpty()) *out = {0, 0, 0, 0};
}

// ---- display-list primitives ----

void ZinLinkChild(ZinInstance** head, ZinInstance* after, ZinInstance* clip) {
    // This is the reference the child list holds; ZinRelinkChild is for clips whose list reference
    // already exists.
    clip->AddRef();
    ZinRelinkChild(head, after, clip);
}

void ZinRelinkChild(ZinInstance** head, ZinInstance* after, ZinInstance* clip) {
    // A null predecessor means the front of the list. The clip must already be unlinked, since its
    // old neighbours are not repaired here.
    clip->mPrevious = after;
    clip->mNext = after ? after->mNext : *head;
    if (clip->mNext) clip->mNext->mPrevious = clip;
    if (after) {
        after->mNext = clip;
    } else {
        *head = clip;
    }
    // Undoes the flag that ClearMembers sets on the record when a clip is emptied.
    if (ZinCharacterInst* record = clip->Record()) record->SetMaskedFlag(false);
}

void ZinUnlinkChild(ZinInstance** head, ZinInstance* clip) {
    // The list's reference is not released here; the caller either releases it or relinks the
    // clip.
    if (clip->mPrevious) {
        clip->mPrevious->mNext = clip->mNext;
    } else if (*head == clip) {
        *head = clip->mNext;
    }
    if (clip->mNext) clip->mNext->mPrevious = clip->mPrevious;
    clip->mPrevious = clip->mNext = nullptr;
}

void ZinRemoveFromParentList(ZinInstance* clip) {
    ZinInstance* parent = clip->mParent;
    ZinInstance** head = parent && parent->mData ? parent->mData->ChildList() : nullptr;
    if (!head) return;
    ZinUnlinkChild(head, clip);
    // This may be the last reference, so a caller that still needs the clip must hold its own.
    clip->Release();
}

void ZinSwapChildren(ZinInstance** head, ZinInstance* a, ZinInstance* b) {
    if (a == b) return;
    // The list keeps its one reference to each: only the links change.
    if (b->mNext == a) std::swap(a, b);
    ZinInstance* pa = a->mPrevious;
    ZinInstance* nb = b->mNext;
    // Neighbours need their own case, because the general one would make each point at itself. The
    // order pa, a, b, nb becomes pa, b, a, nb.
    if (a->mNext == b) {
        b->mPrevious = pa;
        b->mNext = a;
        a->mPrevious = b;
        a->mNext = nb;
    } else {
        ZinInstance* na = a->mNext;
        ZinInstance* pb = b->mPrevious;
        a->mPrevious = pb;
        a->mNext = nb;
        b->mPrevious = pa;
        b->mNext = na;
        if (na) na->mPrevious = b;
        if (pb) pb->mNext = a;
    }
    // Both cases leave the outer neighbours to these steps, which also move the head if either
    // clip was first.
    if (b->mPrevious) {
        b->mPrevious->mNext = b;
    } else {
        *head = b;
    }
    if (a->mNext) a->mNext->mPrevious = a;
    if (!a->mPrevious) *head = a;
    ZinCharacterInst* ra = a->Record();
    ZinCharacterInst* rb = b->Record();
    // Depths change places along with the positions, so each place in the list keeps its depth.
    if (ra && rb) std::swap(ra->mDepth, rb->mDepth);
}

void ZinTakeStateFrom(ZinCIHData* data, ZinCIHData* other) {
    if (!data || !other) return;
    if (data->mRecord && other->mRecord) {
        data->mRecord->CopyStateFrom(*other->mRecord);
        data->mRecord->mDepth = other->mRecord->mDepth;
    }
    if (other->mTable) {
        // The table is moved, not copied. The old one is freed first, and the source is cleared so
        // that its destructor does not free the same table again.
        data->FreeTable();
        data->mTable = other->mTable;
        other->mTable = nullptr;
    }
}

void ZinFreeMemberTable(ZinInstance* clip) {
    if (clip && clip->mData) clip->mData->FreeTable();
}

// ---- the placeholder clip and what the core asks of clips ----

bool ZinCreateEmptyCIH() {
    if (gZinEmptyCIH) return true;
    void* memory = gZinObjectPool ? gZinObjectPool->AllocObject(sizeof(ZinInstance)) : nullptr;
    if (!memory) return false;
    ZinInstance* clip = ZinConstructAt<ZinInstance>(memory);
    clip->mData = ZinCIHData::Create(ZinCharacter{});
    // The placeholder is retyped as a static, live level root that cannot be deferred, and its
    // count is pinned at the maximum.
    clip->mHeader = (clip->mHeader & ~(ZinHeader::kTypeMask | ZinHeader::kDeferrable)) |
                    (uintptr_t(kZinTypeLevelRoot) << ZinHeader::kTypeShift) | ZinHeader::kStatic | ZinHeader::kLive;
    clip->SetRefCount(ZinHeader::kMaxRefCount);
    clip->mName.AssignCString("EmptyCIH");
    clip->SetActive(false, false);
    gZinEmptyCIH = clip;
    return clip->mData != nullptr;
}

void ZinDestroyEmptyCIH() { gZinEmptyCIH = nullptr; }  // its block went with the object pool's sweep

bool ZinClipKeepsLastReference(ZinValue* value) {
    // A parked clip holds on to its last reference.
    return static_cast<ZinInstance*>(value)->State() == ZinClipState::Parked;
}

bool ZinClipToString(ZinValue* value, ZinString& out) {
    auto* clip = static_cast<ZinInstance*>(value);
    // Without data there is no kind or path to go by, so the bare name is used.
    if (!clip->mData) return out.AssignCString(clip->mName.CStr());
    switch (clip->Kind()) {
    case kZinInstEditText:
    case kZinInstButton:
    case kZinInstSprite:
    case kZinInstMovie:
    case kZinInstStaticText:
    // Building the path can give lasting names to unnamed clips along the way, so converting a
    // clip to text may change the tree.
    case kZinInstEmpty: clip->GetDotPath(out); return true;
    case kZinInstShape: return out.AssignCString("Shape Instance");
    default: return out.AssignCString("No Instance Name");
    }
}
