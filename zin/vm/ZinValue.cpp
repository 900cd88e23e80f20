/*
 * Carries script values from creation through reference counting to destruction or reuse. A new
 * value normally starts with no references and goes on the pending-release list, so it lasts until
 * the next drain unless a holder retains it. The drain unmarks values that are held and destroys
 * the rest; integers, floats and strings end on free lists, which their Create functions try
 * before the main pool. These lists and the singletons are globals, and the main pool has to exist
 * before the list and the undefined and boolean values are created, and until they are destroyed.
 */
#include "zin/vm/ZinClipSupport.h"
#include "zin/vm/ZinValue.h"

#include <cstring>

#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinRuntimeLock.h"
#include "zin/vm/ZinToString.h"

ZinReferenceVisitor gZinReferenceVisitor = nullptr;
bool gZinSweepActive = false;
ZinPendingReleaseList* gZinPendingReleaseList = nullptr;
ZinIntegerValue* gZinIntegerFreeList = nullptr;
ZinUndefinedValue* gZinUndefined = nullptr;
ZinBooleanValue* gZinFalse = nullptr;
ZinBooleanValue* gZinTrue = nullptr;
ZinExternObject gZinExternObject;

namespace {

ZinFloatValue* gFloatFreeList = nullptr;
ZinStringValue* gStringFreeList = nullptr;

// A pooled string value keeps a buffer of at most this capacity for its next use.
constexpr uint16_t kKeptStringCapacity = 33;

// Indexed by type code, so the order must follow ZinTypeCode. Names are not unique: 1 and 33 both
// give String, 34 to 36 Function, 3 and 37 None. A name therefore cannot stand in for a type test.
const char* const kTypeNames[40] = {
    nullptr, "String", "Property", "None", "Register", "Boolean", "Float", "Integer", "Lookup",
    "NativeFunction", "FrameStack", "Extern", "CharacterInstHandle", "Sound", "Array", "Math", "Key",
    "Global", "ScriptColor", "Object", "Prototype", "Date", "MovieClip", "Mouse", "XmlNode", "Xml",
    "XmlAttributes", "LoadVars", "TextFormat", "Extension", "GlobalExtension", "Stage", "Error",
    "String", "Function", "Function", "Function", "None", "MovieClipLoader", "ZinUtil",
};

// Types that InitHeader leaves off the list at creation. They still get the deferrable bit, so
// OnZeroReferences can append them once their last reference goes.
bool NeverPending(uint32_t type) {
    return type == kZinTypeNativeFunction || type == kZinTypePrototype || type == kZinTypeExtension ||
           type == kZinTypeFunction || type == kZinTypeFunction2;
}

}  // namespace

const char* ZinTypeCodeName(uint32_t typeCode) { return typeCode < 40 ? kTypeNames[typeCode] : nullptr; }

// The visitor receives the address of the slot, not just the value, so it can change the reference
// in place. Without an installed visitor the call does nothing.
void ZinVisitReference(ZinValue* owner, ZinValue** slot, const char* tag, int kind) {
    if (gZinReferenceVisitor) gZinReferenceVisitor(owner, slot, tag, kind);
}

ZinValue::ZinValue(uint32_t typeCode) : mHeader(0) { InitHeader(typeCode); }

// Also used to revive a pooled value, so the old count, pending and static bits must go. An
// Integer gets 7 << 25 plus live and deferrable, 0x0E000030, and the append adds the pending bit:
// 0x0E000034.
void ZinValue::InitHeader(uint32_t typeCode) {
    mHeader = (mHeader & (ZinHeader::kAllocated | ZinHeader::kBit3)) | (uintptr_t(typeCode) << ZinHeader::kTypeShift) |
              ZinHeader::kLive | ZinHeader::kDeferrable;
    if (!NeverPending(typeCode) && gZinPendingReleaseList) gZinPendingReleaseList->Append(this);
}

// Shares the inline path, so virtual and direct calls count alike. A retain at 4094 gives 4095;
// the next one sets the static bit instead, and from then on releases have no effect.
void ZinValue::AddRef() { ZinRetain(this); }

// An unbalanced release does not wrap the count.
void ZinValue::Release() { ZinDrop(this); }

void ZinValue::OnZeroReferences() {
    // A parked clip, a level clip as much as a clip handle, keeps its last reference.
    const uint32_t type = TypeCode();
    if ((type == kZinTypeCharacterInstHandle || type == kZinTypeLevelRoot) && ZinClipKeepsLastReference(this)) {
        // Puts back the reference just dropped, so a later release reaches zero and asks again.
        SetRefCount(1);
        return;
    }
    // The value stays allocated at count zero; the running sweep is what destroys it.
    if (gZinSweepActive && IsCollectable()) return;
    if (IsDeferrable() && !IsStatic()) {
        if (IsPending()) return;
        // If the list is missing or cannot grow, control falls through and the value is destroyed
        // at once.
        if (gZinPendingReleaseList && gZinPendingReleaseList->Append(this)) return;
    }
    Destroy();
}

const char* ZinValue::GetTypeName() { return ZinTypeCodeName(TypeCode()); }
// Defaults for kinds without these features. GetMember answers null, not the undefined value, and
// SetMember answers 0, whereas the extern object answers 1.
void ZinValue::SetName(const ZinString&) {}
ZinPropertyTable* ZinValue::GetPropertyTable() { return nullptr; }
int ZinValue::IsObject() { return 0; }
int ZinValue::GetFlag() { return 0; }
void ZinValue::SetFlag(int) {}
ZinValue* ZinValue::GetMember(ZinValue*, const ZinString&) { return nullptr; }
int ZinValue::SetMember(ZinValue*, const ZinString&, ZinValue*) { return 0; }
void ZinValue::ClearReferences() {}
void ZinValue::ClearMembers() {}

// Free must come last, because it gives up the object's memory; nothing may touch the value
// afterwards.
void ZinValue::Destroy() {
    ClearReferences();
    ClearMembers();
    Free();
}

// ---- pending-release list ----

bool ZinPendingReleaseList::Create(uint32_t capacity) {
    if (!gZinMainPool) return false;
    // Grow doubles the capacity, and zero doubled would stay zero.
    if (capacity == 0) capacity = 1;
    mItems = static_cast<ZinValue**>(gZinMainPool->Alloc(capacity * sizeof(ZinValue*)));
    if (!mItems) return false;
    mCapacity = capacity;
    mCount = 0;
    return true;
}

// Releases only the array. Values still listed are not destroyed, so drain first if they should
// be.
void ZinPendingReleaseList::Destroy() {
    if (mItems && gZinMainPool) gZinMainPool->Free(mItems, mCapacity * sizeof(ZinValue*));
    mItems = nullptr;
    mCapacity = mCount = 0;
}

bool ZinPendingReleaseList::Grow() {
    // Draining here instead would destroy temporaries that callers still hold without a count.
    const uint32_t capacity = mCapacity * 2;
    auto* items = gZinMainPool ? static_cast<ZinValue**>(gZinMainPool->Alloc(capacity * sizeof(ZinValue*))) : nullptr;
    // The old array is still in place here, so a failed growth leaves the list intact and Append
    // reports false.
    if (!items) return false;
    std::memcpy(items, mItems, mCount * sizeof(ZinValue*));
    // The pool is told the old size, so this has to precede the update of mCapacity.
    gZinMainPool->Free(mItems, mCapacity * sizeof(ZinValue*));
    mItems = items;
    mCapacity = capacity;
    return true;
}

void ZinPendingReleaseList::Drain() {
    constexpr uintptr_t kIntegerType = uintptr_t(kZinTypeInteger) << ZinHeader::kTypeShift;
    // Asked once: what a Destroy below takes of the lock, it gives back.
    const bool locked = gZinRuntimeLock.HasLock();
    while (mCount != 0) {
        // The entry is taken off before anything is destroyed, since Destroy may release other
        // values and append them here, even moving mItems. The loop reads mCount again and handles
        // those in the same drain.
        ZinValue* value = mItems[--mCount];
        const uintptr_t h = value->mHeader & ~ZinHeader::kPending;
        value->mHeader = h;
        // Held values just leave the list. With the pending bit cleared, they can be appended
        // again when their count next reaches zero.
        if (h & ZinHeader::kRefMask) continue;
        // An integer's Destroy only returns it to its free list, under the lock this thread
        // normally holds already: done here without the two calls.
        if ((h & ZinHeader::kTypeMask) == kIntegerType && locked) {
            static_cast<ZinIntegerValue*>(value)->ReturnToFreeList();
            continue;
        }
        value->Destroy();
    }
}

bool ZinCreatePendingReleaseList(uint32_t capacity) {
    // An existing list is kept as it is, and the capacity asked for is ignored.
    if (gZinPendingReleaseList) return true;
    if (!gZinMainPool) return false;
    void* memory = gZinMainPool->Alloc(sizeof(ZinPendingReleaseList));
    if (!memory) return false;
    auto* list = new (memory) ZinPendingReleaseList();
    if (!list->Create(capacity)) {
        gZinMainPool->Free(memory, sizeof(ZinPendingReleaseList));
        return false;
    }
    // Published only once its array exists, so Append never meets a half-built list.
    gZinPendingReleaseList = list;
    return true;
}

void ZinDestroyPendingReleaseList() {
    ZinPendingReleaseList* list = gZinPendingReleaseList;
    if (!list) return;
    // Cleared first, so a value that reaches zero from now on is destroyed directly rather than
    // appended to a list being torn down.
    gZinPendingReleaseList = nullptr;
    list->Destroy();
    list->~ZinPendingReleaseList();
    if (gZinMainPool) gZinMainPool->Free(list, sizeof(ZinPendingReleaseList));
}

void ZinDrainPendingReleases() {
    if (gZinPendingReleaseList) gZinPendingReleaseList->Drain();
}

// ---- singletons ----

ZinUndefinedValue::ZinUndefinedValue() : ZinValue(kZinTypeNone) {
    // The base constructor may already have put this value on the pending-release list. The full
    // count makes the drain pass over it instead of destroying it.
    SetRefCount(ZinHeader::kMaxRefCount);
    // Without the live bit, IsLiveType and IsString answer false for undefined.
    mHeader = (mHeader & ~ZinHeader::kLive) | ZinHeader::kStatic;
}

void ZinUndefinedValue::Free() { ZinDeleteFromPool(this, gZinMainPool); }

ZinBooleanValue::ZinBooleanValue(int flag) : ZinValue(kZinTypeBoolean), mValue(flag ? 1 : 0) {
    SetRefCount(ZinHeader::kMaxRefCount);
    mHeader |= ZinHeader::kStatic;
}

void ZinBooleanValue::Free() { ZinDeleteFromPool(this, gZinMainPool); }

namespace {
template <class T, class... Args>
T* NewInMainPool(Args&&... args) {
    void* memory = gZinMainPool ? gZinMainPool->Alloc(sizeof(T)) : nullptr;
    // ZinConstructAt reads the block's second word before constructing, so the null test must come
    // first.
    return memory ? ZinConstructAt<T>(memory, std::forward<Args>(args)...) : nullptr;
}
}  // namespace

bool ZinCreateUndefinedValue() {
    if (!gZinUndefined) gZinUndefined = NewInMainPool<ZinUndefinedValue>();
    return gZinUndefined != nullptr;
}

void ZinDestroyUndefinedValue() {
    // Destroy is called directly because Release does nothing here. If the value was listed at
    // creation, a drain must have happened since, or the list would still point at freed memory.
    if (gZinUndefined) gZinUndefined->Destroy();
    gZinUndefined = nullptr;
}

bool ZinInitBooleanValues() {
    if (!gZinFalse) gZinFalse = NewInMainPool<ZinBooleanValue>(0);
    if (!gZinTrue) gZinTrue = NewInMainPool<ZinBooleanValue>(1);
    return gZinFalse && gZinTrue;
}

void ZinDestroyBooleanValues() {
    if (gZinFalse) gZinFalse->Destroy();
    if (gZinTrue) gZinTrue->Destroy();
    gZinFalse = gZinTrue = nullptr;
}

// ---- pooled kinds ----

ZinIntegerValue* ZinIntegerValue::CreateSlow(int32_t number) {
    if (ZinIntegerValue* value = gZinIntegerFreeList) {
        // The link shares storage with mValue, so the head must advance before the number is
        // written.
        gZinIntegerFreeList = value->mNextFree;
        value->InitHeader(kZinTypeInteger);
        value->mValue = number;
        return value;
    }
    return NewInMainPool<ZinIntegerValue>(number);
}

void ZinIntegerValue::Free() {
    ZinLockIfNotHeld lock;
    ReturnToFreeList();
}

ZinFloatValue* ZinFloatValue::Create(float number) {
    if (ZinFloatValue* value = gFloatFreeList) {
        gFloatFreeList = value->mNextFree;
        value->InitHeader(kZinTypeFloat);
        value->mValue = number;
        return value;
    }
    return NewInMainPool<ZinFloatValue>(number);
}

void ZinFloatValue::Free() {
    ZinLockIfNotHeld lock;
    mNextFree = gFloatFreeList;
    gFloatFreeList = this;
}

ZinStringValue::ZinStringValue(const char* text) : ZinValue(kZinTypeString) { mString.AssignCString(text); }

// The text must not be null, as its length is taken. The result has no references yet.
ZinStringValue* ZinStringValue::Create(const char* text) {
    if (ZinStringValue* value = gStringFreeList) {
        // The kept buffer is reused when unshared and large enough.
        ZinString& s = value->mString;
        // Writing into a buffer that other strings share would change their text too.
        if (s.Buffer()->mCount != 1) s.ResetToEmpty();
        const size_t n = ZinFitText(0, text, std::strlen(text));
        if (n == 0) {
            if (!s.IsSharedEmpty()) s.Reserve(0, 0, 0, true, 0);
        } else {
            // The value is unlinked only further down, so on failure it simply stays on the free
            // list.
            if (!s.Reserve(n, 0, 0, true, n)) return nullptr;
            std::memcpy(s.MutableText(), text, n);
        }
        gStringFreeList = value->mLink;
        value->mLink = nullptr;
        value->InitHeader(kZinTypeString);
        return value;
    }
    ZinString s;
    // The text is built first, where failure can be seen; the constructor could not report it.
    if (!s.AssignCString(text)) return nullptr;
    ZinStringValue* value = NewInMainPool<ZinStringValue>("");
    if (value) value->mString.Assign(s);
    return value;
}

void ZinStringValue::ReturnToPool() {
    ZinLockIfNotHeld lock;
    // Keeps idle values from holding large buffers: capacity 33 stays, 34 is dropped.
    if (mString.Buffer()->mCapacity > kKeptStringCapacity) mString.ResetToEmpty();
    mLink = gStringFreeList;
    gStringFreeList = this;
}

// Frees idle values only. Drain beforehand, since integers destroyed later would fill the list
// again.
void ZinFreeIntegerValuePool() {
    while (ZinIntegerValue* value = gZinIntegerFreeList) {
        gZinIntegerFreeList = value->mNextFree;
        value->ClearMembers();
        ZinDeleteFromPool(value, gZinMainPool);
    }
}

void ZinFreeFloatValuePool() {
    while (ZinFloatValue* value = gFloatFreeList) {
        gFloatFreeList = value->mNextFree;
        value->ClearMembers();
        ZinDeleteFromPool(value, gZinMainPool);
    }
}

void ZinFreeStringValuePool() {
    while (ZinStringValue* value = gStringFreeList) {
        gStringFreeList = value->mLink;
        value->ClearMembers();
        ZinDeleteFromPool(value, gZinMainPool);
    }
}

// Walks the whole list, takes no lock, and answers 0 for other types.
size_t ZinPooledValueCount(uint32_t typeCode) {
    size_t n = 0;
    if (typeCode == kZinTypeInteger) {
        for (ZinIntegerValue* v = gZinIntegerFreeList; v; v = v->mNextFree) ++n;
    } else if (typeCode == kZinTypeFloat) {
        for (ZinFloatValue* v = gFloatFreeList; v; v = v->mNextFree) ++n;
    } else if (typeCode == kZinTypeString) {
        for (ZinStringValue* v = gStringFreeList; v; v = v->mLink) ++n;
    }
    return n;
}

// ---- extern object ----

ZinExternObject::ZinExternObject() : ZinValue(kZinTypeExtern) { mHeader |= ZinHeader::kStatic; }

int ZinExternObject::SetMember(ZinValue*, const ZinString& name, ZinValue* value) {
    if (gZinHostCallbacks.ExternalCommand2) {
        ZinString text;
        ZinConvertText::ToString(value, text);
        // Both pointers belong to strings on this side, and text ends with this block, so the host
        // has to copy what it wants to keep.
        gZinHostCallbacks.ExternalCommand2(name.CStr(), text.CStr());
    }
    return 1;
}

// ---- public creators ----

ZinValue* ZinCreateInteger(int32_t number) {
    ZinLockGuard lock;
    return ZinIntegerValue::Create(number);
}

ZinValue* ZinCreateFloat(float number) {
    ZinLockGuard lock;
    return ZinFloatValue::Create(number);
}

ZinValue* ZinCreateString(const char* text) {
    ZinLockGuard lock;
    return ZinStringValue::Create(text);
}

// Nothing is created: the answer is a shared value, null until ZinInitBooleanValues has run.
ZinValue* ZinGetBoolean(int flag) {
    ZinLockGuard lock;
    return flag ? static_cast<ZinValue*>(gZinTrue) : gZinFalse;
}

ZinValue* ZinGetUndefined() { return gZinUndefined; }
