#pragma once
// Script values: a virtual table and one header word packing type code, counts and flags, with
// reference counting that saturates into static values, deferred destruction of temporaries through
// the pending-release list, the shared singletons and the free lists of integer, float and string
// values.

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "zin/vm/ZinMemoryPool.h"
#include "zin/vm/ZinRuntimeLock.h"
#include "zin/vm/ZinString.h"

class ZinPropertyTable;

enum ZinTypeCode : uint32_t {
    kZinTypeString = 1,
    kZinTypeProperty = 2,
    kZinTypeNone = 3,
    kZinTypeRegister = 4,
    kZinTypeBoolean = 5,
    kZinTypeFloat = 6,
    kZinTypeInteger = 7,
    kZinTypeLookup = 8,
    kZinTypeNativeFunction = 9,
    kZinTypeFrameStack = 10,
    kZinTypeExtern = 11,
    kZinTypeCharacterInstHandle = 12,
    kZinTypeSound = 13,
    kZinTypeArray = 14,
    kZinTypeMath = 15,
    kZinTypeKey = 16,
    kZinTypeGlobal = 17,
    kZinTypeScriptColor = 18,
    kZinTypeObject = 19,
    kZinTypePrototype = 20,
    kZinTypeDate = 21,
    kZinTypeMovieClip = 22,
    kZinTypeMouse = 23,
    kZinTypeXmlNode = 24,
    kZinTypeXml = 25,
    kZinTypeXmlAttributes = 26,
    kZinTypeLoadVars = 27,
    kZinTypeTextFormat = 28,
    kZinTypeExtension = 29,
    kZinTypeGlobalExtension = 30,
    kZinTypeStage = 31,
    kZinTypeError = 32,
    kZinTypeStringObject = 33,
    kZinTypeFunction = 34,
    kZinTypeFunction2 = 35,
    kZinTypeFunction3 = 36,
    kZinTypeLevelRoot = 37,
    kZinTypeMovieClipLoader = 38,
    kZinTypeZinUtil = 39,
};

// Header word bits (the low 32 bits of a pointer-sized word).
namespace ZinHeader {
inline constexpr uintptr_t kAllocated = 1u << 0;  // object pool's live mark
inline constexpr uintptr_t kMark = 1u << 1;       // collector mark
inline constexpr uintptr_t kPending = 1u << 2;    // on the pending-release list
inline constexpr uintptr_t kBit3 = 1u << 3;       // kept across construction
inline constexpr uintptr_t kLive = 1u << 4;
inline constexpr uintptr_t kDeferrable = 1u << 5;
inline constexpr uint32_t kRefShift = 6;
inline constexpr uintptr_t kRefMask = uintptr_t(0xFFF) << kRefShift;
inline constexpr uint32_t kMaxRefCount = 4095;
inline constexpr uint32_t kRootShift = 18;
inline constexpr uintptr_t kRootMask = uintptr_t(0x3F) << kRootShift;
inline constexpr uint32_t kPermanentRoot = 63;
inline constexpr uintptr_t kStatic = 1u << 24;
inline constexpr uint32_t kTypeShift = 25;
inline constexpr uintptr_t kTypeMask = uintptr_t(0x7F) << kTypeShift;
}  // namespace ZinHeader

// Reports a reference held by owner in *slot; tag names the reference, kind 0 and 1 are ordinary
// references (1 where a clip placeholder is acceptable), 2 a weak one.
using ZinReferenceVisitor = void (*)(struct ZinValue* owner, struct ZinValue** slot, const char* tag, int kind);
extern ZinReferenceVisitor gZinReferenceVisitor;
void ZinVisitReference(ZinValue* owner, ZinValue** slot, const char* tag, int kind);
// Installs a visitor for a pass and restores the previous one when the pass ends.
class ZinReferenceVisitorScope {
public:
    explicit ZinReferenceVisitorScope(ZinReferenceVisitor visitor) : mPrevious(gZinReferenceVisitor) {
        gZinReferenceVisitor = visitor;
    }
    ~ZinReferenceVisitorScope() { gZinReferenceVisitor = mPrevious; }
    ZinReferenceVisitorScope(const ZinReferenceVisitorScope&) = delete;
    ZinReferenceVisitorScope& operator=(const ZinReferenceVisitorScope&) = delete;

private:
    ZinReferenceVisitor mPrevious;
};

// Set while a shutdown sweep or the collector runs: collectable values that reach zero references
// are left for the sweep to destroy.
extern bool gZinSweepActive;

struct ZinValue {
    explicit ZinValue(uint32_t typeCode);
    ZinValue(const ZinValue&) = delete;
    ZinValue& operator=(const ZinValue&) = delete;

    virtual void AddRef();
    virtual void Release();
    virtual const char* GetTypeName();
    virtual void SetName(const ZinString& name);
    virtual ZinPropertyTable* GetPropertyTable();
    virtual int IsObject();
    virtual int GetFlag();
    virtual void SetFlag(int on);
    virtual ZinValue* GetMember(ZinValue* receiver, const ZinString& name);
    virtual int SetMember(ZinValue* receiver, const ZinString& name, ZinValue* value);
    virtual void Free() = 0;  // the deleting destructor: back to the pool the value came from
    virtual void ClearReferences();
    virtual void ClearMembers();
    virtual void Destroy();
    virtual int IsCollectable() = 0;
    virtual void EnumerateReferences() = 0;
    virtual ~ZinValue() = default;

    uint32_t TypeCode() const { return uint32_t((mHeader & ZinHeader::kTypeMask) >> ZinHeader::kTypeShift); }
    bool IsLive() const { return (mHeader & ZinHeader::kLive) != 0; }
    bool IsLiveType(uint32_t type) const { return IsLive() && TypeCode() == type; }
    // A live value of type 1 or 33.
    bool IsString() const { return IsLive() && (TypeCode() & ~32u) == kZinTypeString; }
    uint32_t RefCount() const { return uint32_t((mHeader & ZinHeader::kRefMask) >> ZinHeader::kRefShift); }
    void SetRefCount(uint32_t count) {
        mHeader = (mHeader & ~ZinHeader::kRefMask) | (uintptr_t(count & 0xFFF) << ZinHeader::kRefShift);
    }
    uint32_t RootCount() const { return uint32_t((mHeader & ZinHeader::kRootMask) >> ZinHeader::kRootShift); }
    void SetRootCount(uint32_t count) {
        mHeader = (mHeader & ~ZinHeader::kRootMask) | (uintptr_t(count & 0x3F) << ZinHeader::kRootShift);
    }
    bool IsStatic() const { return (mHeader & ZinHeader::kStatic) != 0; }
    bool IsDeferrable() const { return (mHeader & ZinHeader::kDeferrable) != 0; }
    bool IsPending() const { return (mHeader & ZinHeader::kPending) != 0; }
    void SetHeaderBits(uintptr_t bits, bool on) { mHeader = on ? (mHeader | bits) : (mHeader & ~bits); }
    // Writes a fresh header for the type (live, deferrable, counts 0, bits 0 and 3 kept) and puts
    // the value on the pending-release list unless its type never goes there.
    void InitHeader(uint32_t typeCode);

    // Count at zero: deferred to the pending-release list or destroyed.
    void OnZeroReferences();

    uintptr_t mHeader;
};

// The reference operations of the hot paths, without a virtual call: every class that overrides
// AddRef and Release is a static value, for which both do nothing here too.
// The count is changed in place: a count below the maximum never carries out of its field.
inline void ZinRetain(ZinValue* v) {
    const uintptr_t h = v->mHeader;
    // One test for "not static and below the maximum".
    if ((h & (ZinHeader::kStatic | ZinHeader::kRefMask)) < ZinHeader::kRefMask) [[likely]] {
        v->mHeader = h + (uintptr_t(1) << ZinHeader::kRefShift);
    } else if (!(h & ZinHeader::kStatic)) {
        v->mHeader = h | ZinHeader::kStatic;  // saturated: the value becomes static
    }
}


// Constructs T in pool memory, keeping bits 0 and 3 of the word where the header goes.
template <class T, class... Args>
T* ZinConstructAt(void* memory, Args&&... args) {
    const uintptr_t kept = static_cast<uintptr_t*>(memory)[1] & (ZinHeader::kAllocated | ZinHeader::kBit3);
    T* value = new (memory) T(std::forward<Args>(args)...);
    value->mHeader |= kept;
    return value;
}

// Runs T's destructor and returns its block to the pool.
template <class T>
void ZinDeleteFromPool(T* value, ZinMemoryPool* pool) {
    value->~T();
    if (pool) pool->Free(value, sizeof(T));
}

// Values that reached zero references wait here until the next drain; the list grows rather than
// leave a value off it.
class ZinPendingReleaseList {
public:
    // Allocated from the main pool; false without memory.
    bool Create(uint32_t capacity);
    void Destroy();
    // Appends the value (pending bit set); false only when the list cannot grow.
    bool Append(ZinValue* value) {
        if (mCount == mCapacity && !Grow()) return false;
        value->mHeader |= ZinHeader::kPending;
        mItems[mCount++] = value;
        return true;
    }
    // Appends only when the list has room without growing.
    bool AppendWithRoom(ZinValue* value) {
        if (mCount == mCapacity) return false;
        value->mHeader |= ZinHeader::kPending;
        mItems[mCount++] = value;
        return true;
    }
    void Drain();
    uint32_t Count() const { return mCount; }
    uint32_t Capacity() const { return mCapacity; }

private:
    // Doubles the capacity; false without memory.
    bool Grow();

    uint32_t mCapacity = 0;
    uint32_t mCount = 0;
    ZinValue** mItems = nullptr;
};

extern ZinPendingReleaseList* gZinPendingReleaseList;

[[gnu::always_inline]] inline void ZinDrop(ZinValue* v) {
    uintptr_t h = v->mHeader;
    if (h & ZinHeader::kStatic) return;
    if ((h & ZinHeader::kRefMask) == 0) return;  // an unbalanced release does not wrap the count
    h -= uintptr_t(1) << ZinHeader::kRefShift;
    v->mHeader = h;
    if ((h & ZinHeader::kRefMask) != 0) return;
    // A deferrable value already on the pending-release list waits there for the next drain (clip
    // handles and level clips, which may keep their last reference, always ask).
    constexpr uintptr_t kWaiting = ZinHeader::kPending | ZinHeader::kDeferrable;
    const uintptr_t type = h & ZinHeader::kTypeMask;
    if ((h & kWaiting) == kWaiting && type != (uintptr_t(kZinTypeCharacterInstHandle) << ZinHeader::kTypeShift) &&
        type != (uintptr_t(kZinTypeLevelRoot) << ZinHeader::kTypeShift)) {
        return;
    }
    // An integer off the list goes back on it while it has room.
    if ((h & kWaiting) == ZinHeader::kDeferrable && type == (uintptr_t(kZinTypeInteger) << ZinHeader::kTypeShift) &&
        gZinPendingReleaseList && gZinPendingReleaseList->AppendWithRoom(v)) {
        return;
    }
    v->OnZeroReferences();
}

// A release right before the pending-release list drains (the caller leaves the value stack empty
// and drains it next): an Integer whose last reference this is goes back to its free list at once,
// as that drain would return it, instead of onto the list and off it again.
[[gnu::always_inline]] inline void ZinDropBeforeDrain(ZinValue* v);

// The runtime's list, from the main pool; false without memory.
bool ZinCreatePendingReleaseList(uint32_t capacity);
void ZinDestroyPendingReleaseList();
void ZinDrainPendingReleases();

// The undefined singleton (type 3, never live; script null is the same value).
struct ZinUndefinedValue final : ZinValue {
    ZinUndefinedValue();
    void AddRef() override {}
    void Release() override {}
    void Free() override;
    int IsCollectable() override { return 0; }
    void EnumerateReferences() override {}
};

struct ZinBooleanValue final : ZinValue {
    explicit ZinBooleanValue(int flag);
    void AddRef() override {}
    void Release() override {}
    void Free() override;
    int IsCollectable() override { return 0; }
    void EnumerateReferences() override {}
    int32_t mValue;
};

struct ZinIntegerValue final : ZinValue {
    explicit ZinIntegerValue(int32_t number) : ZinValue(kZinTypeInteger), mValue(number) {}
    static inline ZinIntegerValue* Create(int32_t number);
    // A new Integer with one reference, for a holder that takes it at once, and off the pending-
    // release list: there it would only have its mark cleared at the next drain. It goes on the
    // list when its references end, as every drained value does. Null without memory.
    static inline ZinIntegerValue* CreateHeld(int32_t number);
    // Create's path through the pool (and without a pending-release list or its room).
    static ZinIntegerValue* CreateSlow(int32_t number);
    // Onto the integers' free list, under the runtime lock the caller holds.
    inline void ReturnToFreeList();
    void Free() override;
    void Destroy() override { Free(); }
    int IsCollectable() override { return 0; }
    void EnumerateReferences() override {}
    union {
        int32_t mValue;
        ZinIntegerValue* mNextFree;
    };
};

// Released integer values, linked through their value field.
extern ZinIntegerValue* gZinIntegerFreeList;

inline void ZinIntegerValue::ReturnToFreeList() {
    mNextFree = gZinIntegerFreeList;
    gZinIntegerFreeList = this;
}

inline void ZinDropBeforeDrain(ZinValue* v) {
    // Live, deferrable, off the list, not static and held once: the drain's case for an Integer.
    constexpr uintptr_t kMask = ZinHeader::kTypeMask | ZinHeader::kLive | ZinHeader::kDeferrable | ZinHeader::kPending |
                                ZinHeader::kStatic | ZinHeader::kRefMask;
    constexpr uintptr_t kLastOfInteger = (uintptr_t(kZinTypeInteger) << ZinHeader::kTypeShift) | ZinHeader::kLive |
                                         ZinHeader::kDeferrable | (uintptr_t(1) << ZinHeader::kRefShift);
    if ((v->mHeader & kMask) == kLastOfInteger && gZinPendingReleaseList && gZinRuntimeLock.HasLock()) [[likely]] {
        v->mHeader -= uintptr_t(1) << ZinHeader::kRefShift;
        static_cast<ZinIntegerValue*>(v)->ReturnToFreeList();
        return;
    }
    ZinDrop(v);
}

// Inline: every integer result of the interpreter comes from here.
inline ZinIntegerValue* ZinIntegerValue::Create(int32_t number) {
    ZinIntegerValue* value = gZinIntegerFreeList;
    ZinPendingReleaseList* list = gZinPendingReleaseList;
    if (!value || !list || list->Count() == list->Capacity()) [[unlikely]] return CreateSlow(number);
    gZinIntegerFreeList = value->mNextFree;
    // The header InitHeader writes, then the list's append.
    value->mHeader = (value->mHeader & (ZinHeader::kAllocated | ZinHeader::kBit3)) |
                     (uintptr_t(kZinTypeInteger) << ZinHeader::kTypeShift) | ZinHeader::kLive | ZinHeader::kDeferrable;
    list->Append(value);
    value->mValue = number;
    return value;
}

inline ZinIntegerValue* ZinIntegerValue::CreateHeld(int32_t number) {
    ZinIntegerValue* value = gZinIntegerFreeList;
    if (!value || !gZinPendingReleaseList) [[unlikely]] {
        value = Create(number);
        if (value) ZinRetain(value);
        return value;
    }
    gZinIntegerFreeList = value->mNextFree;
    value->mHeader = (value->mHeader & (ZinHeader::kAllocated | ZinHeader::kBit3)) |
                     (uintptr_t(kZinTypeInteger) << ZinHeader::kTypeShift) | ZinHeader::kLive | ZinHeader::kDeferrable |
                     (uintptr_t(1) << ZinHeader::kRefShift);
    value->mValue = number;
    return value;
}

struct ZinFloatValue final : ZinValue {
    explicit ZinFloatValue(float number) : ZinValue(kZinTypeFloat), mValue(number) {}
    static ZinFloatValue* Create(float number);
    void Free() override;
    void Destroy() override { Free(); }
    int IsCollectable() override { return 0; }
    void EnumerateReferences() override {}
    union {
        float mValue;
        ZinFloatValue* mNextFree;
    };
};

struct ZinStringValue final : ZinValue {
    explicit ZinStringValue(const char* text);
    // Null when no memory could be had.
    static ZinStringValue* Create(const char* text);
    // Built-in String members: `length` (characters of the receiver's text) and the methods.
    ZinValue* GetMember(ZinValue* receiver, const ZinString& name) override;
    void Free() override { ReturnToPool(); }
    void Destroy() override { ReturnToPool(); }
    void ReturnToPool();
    void Unintern();
    int IsCollectable() override { return 0; }
    void EnumerateReferences() override {}
    ZinString mString;
    ZinStringValue* mLink = nullptr;  // intern chain or free list
};

// The static extern object: assignments go to the host as (name, text).
struct ZinExternObject final : ZinValue {
    ZinExternObject();
    int SetMember(ZinValue* receiver, const ZinString& name, ZinValue* value) override;
    void AddRef() override {}
    void Release() override {}
    void Free() override {}
    int IsCollectable() override { return 0; }
    void EnumerateReferences() override {}
};

// Name of a type code (null for 0 and codes above 39).
const char* ZinTypeCodeName(uint32_t typeCode);

extern ZinUndefinedValue* gZinUndefined;
extern ZinBooleanValue* gZinFalse;
extern ZinBooleanValue* gZinTrue;
extern ZinExternObject gZinExternObject;

// The undefined singleton, created once from the main pool; false without memory.
bool ZinCreateUndefinedValue();
void ZinDestroyUndefinedValue();
// False first, then true, each only when missing; false without memory.
bool ZinInitBooleanValues();
void ZinDestroyBooleanValues();

void ZinFreeIntegerValuePool();
void ZinFreeFloatValuePool();
void ZinFreeStringValuePool();
// Values waiting on each free list (diagnostics and tests).
size_t ZinPooledValueCount(uint32_t typeCode);

// Answers of natives and members: a new value, or undefined when no memory could be had.
inline ZinValue* ZinIntegerAnswer(int32_t number) {
    ZinValue* v = ZinIntegerValue::Create(number);
    return v ? v : gZinUndefined;
}
inline ZinValue* ZinFloatAnswer(float number) {
    ZinValue* v = ZinFloatValue::Create(number);
    return v ? v : gZinUndefined;
}
inline ZinValue* ZinStringAnswer(const ZinString& text) {
    ZinStringValue* v = ZinStringValue::Create("");
    if (!v) return gZinUndefined;
    v->mString.Assign(text);
    return v;
}

// Public creators, under the runtime lock; null without memory.
ZinValue* ZinCreateInteger(int32_t number);
ZinValue* ZinCreateFloat(float number);
ZinValue* ZinCreateString(const char* text);
ZinValue* ZinGetBoolean(int flag);
ZinValue* ZinGetUndefined();
