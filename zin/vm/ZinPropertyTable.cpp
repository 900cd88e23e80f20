/*
 * Stores, finds, grows and enumerates named members in one slot array, and keeps the class
 * registry in a table of the same kind. A write that the inline Set cannot finish goes to Store,
 * which tries Insert and calls Grow until the name's window has room. Search, insertion and growth
 * probe in one shared order, the home slot, then upwards, then downwards, and a search relies on
 * it to stop at the first empty slot. Slots hold counted references to names and values, and
 * references are swapped so that code run by a release meets a consistent table.
 */
#include "zin/vm/ZinPropertyTable.h"

#include <cstring>

#include "zin/vm/ZinObject.h"
#include "zin/vm/ZinValue.h"

ZinPropertyTable* gZinClassRegistry = nullptr;

namespace {

// Both constants must equal what ZinString::Hash() gives for these names: SpecialName tests the
// hash first, so with a wrong constant the name would be stored as an ordinary member.
constexpr uint16_t kProtoHash = 27581;      // "__proto__"
constexpr uint16_t kPrototypeHash = 1689;   // "prototype"
constexpr int32_t kHalfWindow = 8;
// Home slots come from 16-bit hashes: beyond this size growth cannot spread names further.
constexpr int32_t kMaxGrowCapacity = 65536;

// The zero fill matters: a null name is what marks a slot as empty.
ZinPropertySlot* NewSlots(int32_t capacity) {
    const size_t bytes = size_t(capacity) * sizeof(ZinPropertySlot);
    auto* slots = gZinMainPool ? static_cast<ZinPropertySlot*>(gZinMainPool->Alloc(bytes)) : nullptr;
    if (slots) std::memset(slots, 0, bytes);
    return slots;
}

// Gives back the array alone; names and values must have been released or moved to another array
// before.
void FreeSlots(ZinPropertySlot* slots, int32_t capacity) {
    if (slots && gZinMainPool) gZinMainPool->Free(slots, size_t(capacity) * sizeof(ZinPropertySlot));
}

// Which link a special name addresses: 1 __proto__, 2 prototype, 0 neither.
int SpecialName(const ZinString& name) {
    const uint16_t hash = name.Hash();
    if (hash == kProtoHash && ZinStrCaseCompare(name.CStr(), "__proto__") == 0) return 1;
    if (hash == kPrototypeHash && ZinStrCaseCompare(name.CStr(), "prototype") == 0) return 2;
    return 0;
}

// Retains before it drops, so that storing the same value again cannot end its last reference, and
// updates the link before the drop, so that code run by the release sees the new value.
void Replace(ZinValue*& link, ZinValue* value) {
    if (value) ZinRetain(value);
    ZinValue* old = link;
    link = value;
    if (old) ZinDrop(old);
}

}  // namespace

// Overwrites the fields without releasing anything, so it is for raw memory or a table already
// cleared.
void ZinPropertyTable::Init(int32_t capacity) {
    mCapacity = capacity;
    mSlots = nullptr;
    mProto = nullptr;
    mPrototype = nullptr;
    mHandlerFlags = 0;
    mCount = 0;
}

// Up to capacity 16 the window is the whole array; above that it is 17 slots, shifted inwards at
// the ends. With capacity 64, home 30 gives 22 to 38, home 3 gives 0 to 16 and home 60 gives 47 to
// 63.
void ZinPropertyTable::Window(int32_t home, int32_t* lo, int32_t* hi) const {
    const int32_t c = mCapacity;
    if (c <= 2 * kHalfWindow) {
        *lo = 0;
        *hi = c - 1;
    } else if (home < kHalfWindow) {
        *lo = 0;
        *hi = 2 * kHalfWindow;
    } else if (home + kHalfWindow > c - 1) {
        *lo = c - 2 * kHalfWindow - 1;
        *hi = c - 1;
    } else {
        *lo = home - kHalfWindow;
        *hi = home + kHalfWindow;
    }
}

// An empty slot ends the whole search, even on the way up: Insert would have used it before going
// further, and a removal leaves a tombstone instead of an empty slot. Changing the probe order
// here alone would lose members.
int32_t ZinPropertyTable::FindAroundHome(const ZinStringBuffer* name, uint16_t hash, int32_t home) const {
    int32_t lo, hi;
    Window(home, &lo, &hi);
    for (int32_t i = home + 1; i <= hi; ++i) {
        const ZinPropertySlot& s = mSlots[i];
        if (!s.mName) return -1;
        if (s.IsUsed() && SameName(s.mName, name, hash)) return i;
    }
    for (int32_t i = home - 1; i >= lo; --i) {
        const ZinPropertySlot& s = mSlots[i];
        if (!s.mName) return -1;
        if (s.IsUsed() && SameName(s.mName, name, hash)) return i;
    }
    return -1;
}

ZinValue* ZinPropertyTable::GetLink(const ZinString& name) const {
    switch (SpecialName(name)) {
    case 1: return mProto;
    case 2: return mPrototype;
    default: return nullptr;
    }
}

// Walks the window until it finds the name or an empty slot. A tombstone is only remembered,
// because the same name may still lie beyond it and storing early would create a duplicate; it is
// reused once the window proves to have neither.
int ZinPropertyTable::Insert(ZinPropertySlot* slots, int32_t capacity, const ZinString& name, ZinValue* value,
                             uint32_t* count) {
    ZinStringBuffer* buffer = const_cast<ZinStringBuffer*>(name.Buffer());
    const uint16_t hash = name.Hash();
    const int32_t home = hash & (capacity - 1);

    auto store = [&](int32_t i) {
        // The name's reference is taken first, so a failure leaves the slot and the count
        // untouched.
        ZinStringBuffer* held = ZinString::AcquireBuffer(name);
        if (!held) return -1;
        ZinPropertySlot& s = slots[i];
        if (s.mName) ZinString::ReleaseBuffer(s.mName);  // a tombstone's shared empty buffer
        s.mName = held;
        if (value) ZinRetain(value);
        s.mValue = value;
        ++*count;
        return 1;
    };
    auto replace = [&](int32_t i) {
        Replace(slots[i].mValue, value);
        return 1;
    };

    int32_t candidate = -1;
    ZinPropertySlot& at = slots[home];
    if (!at.mName) return store(home);
    if (at.IsUsed()) {
        if (SameName(at.mName, buffer, hash)) return replace(home);
    } else {
        candidate = home;
    }
    const int32_t saved = mCapacity;
    mCapacity = capacity;  // Window() reads the capacity of the array being filled
    int32_t lo, hi;
    Window(home, &lo, &hi);
    mCapacity = saved;
    for (int32_t i = home + 1; i <= hi; ++i) {
        ZinPropertySlot& s = slots[i];
        if (!s.mName) return store(i);
        if (s.IsUsed()) {
            if (SameName(s.mName, buffer, hash)) return replace(i);
        } else if (candidate < 0) {
            candidate = i;
        }
    }
    for (int32_t i = home - 1; i >= lo; --i) {
        ZinPropertySlot& s = slots[i];
        if (!s.mName) return store(i);
        if (s.IsUsed()) {
            if (SameName(s.mName, buffer, hash)) return replace(i);
        } else if (candidate < 0) {
            candidate = i;
        }
    }
    return candidate >= 0 ? store(candidate) : 0;
}

// Doubles the capacity until all members fit their new windows. From 8 to 16 this succeeds at
// once, since a window then spans all 16 slots. The old array stays in place until the copy is
// complete, so a failure loses nothing. The capacity must be above 0, which Store sees to.
bool ZinPropertyTable::Grow() {
    int32_t capacity = mCapacity;
    for (;;) {
        if (capacity >= kMaxGrowCapacity) return false;
        capacity *= 2;
        ZinPropertySlot* slots = NewSlots(capacity);
        if (!slots) return false;
        // Move every member in slot order; tombstones are left behind.
        bool fits = true;
        for (int32_t i = 0; i < mCapacity && fits; ++i) {
            ZinPropertySlot& old = mSlots[i];
            if (!old.IsUsed()) continue;
            const uint16_t hash = ZinString::BufferHash(old.mName);
            const int32_t home = hash & (capacity - 1);
            const int32_t saved = mCapacity;
            mCapacity = capacity;
            int32_t lo, hi;
            Window(home, &lo, &hi);
            mCapacity = saved;
            int32_t target = -1;
            if (!slots[home].mName) {
                target = home;
            } else {
                for (int32_t j = home + 1; j <= hi && target < 0; ++j) {
                    if (!slots[j].mName) target = j;
                }
                for (int32_t j = home - 1; j >= lo && target < 0; --j) {
                    if (!slots[j].mName) target = j;
                }
            }
            if (target < 0) {
                fits = false;
            } else {
                // A plain copy moves ownership of the name and value, so no count changes.
                slots[target] = old;
            }
        }
        // The copies in the abandoned array never took references of their own, so only its memory
        // is returned and the next doubling starts again from the old slots.
        if (!fits) {
            FreeSlots(slots, capacity);
            continue;
        }
        // The moved buffers and values keep their counts; the old array only loses its tombstones.
        for (int32_t i = 0; i < mCapacity; ++i) {
            ZinPropertySlot& old = mSlots[i];
            if (old.mName && !old.IsUsed()) ZinString::ReleaseBuffer(old.mName);
        }
        FreeSlots(mSlots, mCapacity);
        mSlots = slots;
        mCapacity = capacity;
        return true;
    }
}

bool ZinPropertyTable::Store(const ZinString& name, ZinValue* value) {
    if (!value) {
        Remove(name);
        return true;
    }
    // An empty name cannot be a key, since the shared empty buffer in a slot means a tombstone;
    // the write is ignored and reported as done.
    if (name.IsEmpty()) return true;
    switch (SpecialName(name)) {
    case 1: SetProto(value); return true;
    case 2: SetPrototype(value); return true;
    default: break;
    }
    if (!mSlots) {
        if (mCapacity <= 0) mCapacity = 8;  // a table made without room takes the usual size
        mSlots = NewSlots(mCapacity);
        if (!mSlots) return false;
    }
    // A full window changes neither slots nor count, so the same insertion can be repeated after
    // each growth.
    for (;;) {
        const int result = Insert(mSlots, mCapacity, name, value, &mCount);
        if (result == 1) return true;
        if (result < 0 || !Grow()) return false;
    }
}

// Reads the member back after storing, so an ignored empty name gives null although Set returned
// true.
ZinValue* ZinPropertyTable::SetIfAbsent(const ZinString& name, ZinValue* value) {
    if (ZinValue* existing = Get(name)) return existing;
    return Set(name, value) ? Get(name) : nullptr;
}

// Slots are searched before the links, which are never found there. A removed member becomes a
// tombstone because an empty slot would cut off names stored further along the probe order.
void ZinPropertyTable::Remove(const ZinString& name) {
    if (name.IsEmpty()) return;
    const int32_t index = FindIndex(name);
    if (index >= 0) {
        ZinPropertySlot& s = mSlots[index];
        ZinString::ReleaseBuffer(s.mName);
        s.mName = const_cast<ZinStringBuffer*>(ZinString::SharedEmptyBuffer());
        ZinValue* old = s.mValue;
        s.mValue = nullptr;
        --mCount;
        // Dropped last, when the slot and count are final, because the release may run code that
        // uses this table.
        if (old) ZinDrop(old);
        return;
    }
    switch (SpecialName(name)) {
    case 1: Replace(mProto, nullptr); break;
    case 2: Replace(mPrototype, nullptr); break;
    default: break;
    }
}

void ZinPropertyTable::SetProto(ZinValue* value) { Replace(mProto, value); }
void ZinPropertyTable::SetPrototype(ZinValue* value) { Replace(mPrototype, value); }

// The index must be that of a used slot; the count is left alone, as no member is added or
// removed.
void ZinPropertyTable::SetValueAt(int32_t index, ZinValue* value) { Replace(mSlots[index].mValue, value); }

ZinPropertySlot* ZinPropertyTable::First() {
    if (!mSlots) return nullptr;
    for (int32_t i = 0; i < mCapacity; ++i) {
        if (mSlots[i].IsUsed()) return &mSlots[i];
    }
    return nullptr;
}

// Continues by address, so removing the current member during a walk is harmless, but a write that
// grows the table frees the array the slot pointer belongs to.
ZinPropertySlot* ZinPropertyTable::Next(ZinPropertySlot* slot) {
    if (!mSlots) return nullptr;
    for (ZinPropertySlot* s = slot + 1; s < mSlots + mCapacity; ++s) {
        if (s->IsUsed()) return s;
    }
    return nullptr;
}

void ZinPropertyTable::Clear() {
    Replace(mPrototype, nullptr);
    Replace(mProto, nullptr);
    ZinPropertySlot* slots = mSlots;
    const int32_t capacity = mCapacity;
    // Detach first: releasing a value may reach this table again.
    mSlots = nullptr;
    // A member stored during the releases below starts a new array and a count from zero, and the
    // loop keeps to the detached one.
    mCount = 0;
    mHandlerFlags = 0;
    if (!slots) return;
    for (int32_t i = 0; i < capacity; ++i) {
        ZinPropertySlot& s = slots[i];
        if (s.mValue) s.mValue->Release();
        if (s.mName) ZinString::ReleaseBuffer(s.mName);
    }
    FreeSlots(slots, capacity);
}

// Passes the address of each reference, so a visitor can replace the value in place. Tombstones
// hold a null value and are passed over.
void ZinPropertyTable::EnumerateReferences(ZinValue* owner) {
    ZinVisitReference(owner, &mProto, "__proto__", 0);
    ZinVisitReference(owner, &mPrototype, "prototype", 0);
    if (!mSlots) return;
    for (int32_t i = 0; i < mCapacity; ++i) {
        ZinPropertySlot& s = mSlots[i];
        // A member may hold any value: a removed clip it refers to becomes the placeholder clip.
        if (s.mValue) ZinVisitReference(owner, &s.mValue, s.mName->mText, 1);
    }
}

// Looks in one table only and does not follow the chain further up. A level root is accepted
// without the liveness test that other clips and objects must pass.
bool ZinPropertyTable::HasInheritedMember(ZinValue* value, const ZinString& name) {
    if (!value) return false;
    ZinPropertyTable* table = nullptr;
    const uint32_t type = value->TypeCode();
    if (value->IsLiveType(kZinTypePrototype)) {
        table = value->GetPropertyTable();
    } else if (type == kZinTypeLevelRoot || (value->IsLive() && (type == kZinTypeCharacterInstHandle || value->IsObject()))) {
        ZinPropertyTable* own = value->GetPropertyTable();
        ZinValue* proto = own ? own->mProto : nullptr;
        table = proto ? proto->GetPropertyTable() : nullptr;
    }
    return table && table->Get(name) != nullptr;
}

// A member of that name that is not a live object gives null and stays in place; it is not
// replaced by a new one.
ZinValue* ZinPropertyTable::GetOrCreateObject(const ZinString& name, ZinValue* holder) {
    ZinPropertyTable* table = holder ? holder->GetPropertyTable() : nullptr;
    if (!table) return nullptr;
    ZinValue* member = table->Get(name);
    if (!member) {
        member = ZinCreateObject(8);
        if (!member || !table->Set(name, member)) return nullptr;
    }
    return member->IsLive() && member->IsObject() ? member : nullptr;
}

ZinValue* ZinRegisterClassWith(int argumentCount, ZinValue* name, ZinValue* constructor) {
    // A String object names the class as its text does.
    const ZinString* text = ZinStringOf(name);
    if (argumentCount != 2 || !text || !constructor) return gZinFalse;
    if (!gZinClassRegistry) {
        void* memory = gZinMainPool ? gZinMainPool->Alloc(sizeof(ZinPropertyTable)) : nullptr;
        if (!memory) return gZinFalse;
        gZinClassRegistry = static_cast<ZinPropertyTable*>(memory);
        // Pool memory runs no constructor, so Init must set the fields before the first use.
        gZinClassRegistry->Init(8);
    }
    const ZinString linkage(*text);
    if (constructor->TypeCode() == kZinTypeNone) {
        gZinClassRegistry->Remove(linkage);
    } else {
        if (!gZinClassRegistry->Set(linkage, constructor)) return gZinFalse;
        // The constructor takes the linkage name only after the registry has accepted it.
        constructor->SetName(linkage);
    }
    return gZinTrue;
}

// The global is cleared first, so code run by the releases finds no registry instead of one half
// torn down.
void ZinReleaseClassRegistry() {
    if (!gZinClassRegistry) return;
    ZinPropertyTable* registry = gZinClassRegistry;
    gZinClassRegistry = nullptr;
    registry->Clear();
    if (gZinMainPool) gZinMainPool->Free(registry, sizeof(ZinPropertyTable));
}
