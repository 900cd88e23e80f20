#pragma once
// Named members of script objects: open addressing keyed by case-folded 16-bit name hashes, each
// name kept inside the 17-slot window around its home slot, removals leaving tombstones. The table
// grows only when a window is full. "__proto__" and "prototype" are never stored in slots: they
// address the two links beside them.

#include <cstdint>

#include "zin/vm/ZinString.h"

struct ZinValue;

// Slot states: empty (name null), tombstone (the shared empty buffer, value null), used.
struct ZinPropertySlot {
    ZinStringBuffer* mName;
    ZinValue* mValue;
    bool IsUsed() const { return mName && mName != ZinString::SharedEmptyBuffer(); }
    ZinString Name() const { return ZinString::FromBuffer(mName); }
};

class ZinPropertyTable {
public:
    // Capacity 0 or a power of two; no slots until the first member is stored.
    void Init(int32_t capacity);

    ZinValue* Get(const ZinString& name);
    // A null value removes. False only when no memory could be had; the table is then unchanged.
    bool Set(const ZinString& name, ZinValue* value);
    // The existing value, else the stored one (null when it could not be stored).
    ZinValue* SetIfAbsent(const ZinString& name, ZinValue* value);
    void Remove(const ZinString& name);
    void SetProto(ZinValue* value);
    void SetPrototype(ZinValue* value);
    void SetValueAt(int32_t index, ZinValue* value);

    // Enumeration in slot order: First, then Next until null; used slots only.
    ZinPropertySlot* First();
    ZinPropertySlot* Next(ZinPropertySlot* slot);

    // Releases the links and every member, frees the slots, zeroes the handler flags; the capacity stays.
    void Clear();
    void Reset() { Clear(); }
    // Reports both links and every member value to the current reference visitor.
    void EnumerateReferences(ZinValue* owner);

    // For a live prototype its own table; for a clip or live object the table of its __proto__ link.
    static bool HasInheritedMember(ZinValue* value, const ZinString& name);
    // The holder's member of that name, or a new empty object stored under it; null unless a live object.
    static ZinValue* GetOrCreateObject(const ZinString& name, ZinValue* holder);

    int32_t Capacity() const { return mCapacity; }
    uint32_t Count() const { return mCount; }
    ZinPropertySlot* Slots() const { return mSlots; }
    ZinValue* Proto() const { return mProto; }
    ZinValue* Prototype() const { return mPrototype; }
    // Index of the slot holding the name, -1 when absent. Inline for the commonest case: the very
    // buffer the member was stored under, in its home slot.
    int32_t FindIndex(const ZinString& name) {
        if (name.IsEmpty() || !mSlots || mCapacity <= 0) return -1;
        const uint16_t hash = name.Hash();
        const int32_t home = hash & (mCapacity - 1);
        if (mSlots[home].mName == name.Buffer()) return home;
        return Find(const_cast<ZinStringBuffer*>(name.Buffer()), hash);
    }
    // The window [lo, hi] of a home slot.
    void Window(int32_t home, int32_t* lo, int32_t* hi) const;

    int32_t mCapacity;
    ZinPropertySlot* mSlots;
    ZinValue* mProto;
    ZinValue* mPrototype;
    uint32_t mHandlerFlags;  // clip-event bits with handler members
    uint32_t mCount;         // used slots

private:
    int32_t Find(ZinStringBuffer* name, uint16_t hash) const;
    // 1 stored, 0 window full (no tombstone), -1 no memory for the name.
    int Insert(ZinPropertySlot* slots, int32_t capacity, const ZinString& name, ZinValue* value, uint32_t* count);
    bool Grow();
};

// The runtime-wide registry of linkage names to constructors (capacity 8, made on first use).
extern ZinPropertyTable* gZinClassRegistry;
// Object.registerClass with its arguments already read: false for other than two arguments or a
// name that is not a string; an undefined constructor removes the name.
ZinValue* ZinRegisterClassWith(int argumentCount, ZinValue* name, ZinValue* constructor);
void ZinReleaseClassRegistry();
