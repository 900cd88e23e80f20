#pragma once
// Named members of script objects: open addressing keyed by case-folded 16-bit name hashes, each
// name kept inside the 17-slot window around its home slot, removals leaving tombstones. The table
// grows only when a window is full. "__proto__" and "prototype" are never stored in slots: they
// address the two links beside them.

#include <cstdint>

#include "zin/vm/ZinString.h"
#include "zin/vm/ZinValue.h"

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

    // Inline for a name in the slots; the two links and absent names take the call.
    ZinValue* Get(const ZinString& name) {
        const int32_t index = FindIndex(name);
        return index >= 0 ? mSlots[index].mValue : GetLink(name);
    }
    // A null value removes. False only when no memory could be had; the table is then unchanged.
    // Inline for a new value of a member already in the slots.
    bool Set(const ZinString& name, ZinValue* value) {
        if (value) {
            const int32_t index = FindIndex(name);
            if (index >= 0) {
                ZinPropertySlot& slot = mSlots[index];
                ZinRetain(value);
                ZinValue* old = slot.mValue;
                slot.mValue = value;
                if (old) ZinDrop(old);
                return true;
            }
        }
        return Store(name, value);
    }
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
    // The index of the slot holding that very buffer when it is the name's home slot or the next one
    // (two names sharing a home slot, wrapping at the end); -1 otherwise. A table holds a name in one
    // slot at most, so a slot holding the buffer is the member whatever filled the slots before it.
    // The empty name's shared buffer may find a tombstone, whose value is null: callers take a null
    // value as a miss. Calls nothing past the first hash of a name: for the fast paths.
    int32_t FindIndexQuick(const ZinString& name) const {
        const ZinPropertySlot* slots = mSlots;
        if (!slots) return -1;  // slots exist only with a capacity above 0
        const ZinStringBuffer* buffer = name.Buffer();
        const int32_t mask = mCapacity - 1;
        int32_t index = name.Hash() & mask;
        if (slots[index].mName == buffer) return index;
        index = (index + 1) & mask;
        return slots[index].mName == buffer ? index : -1;
    }
    // Index of the slot holding the name, -1 when absent. Inline for the commonest cases: the name in
    // its home slot or the next one, or that slot empty.
    int32_t FindIndex(const ZinString& name) {
        if (name.IsEmpty() || !mSlots || mCapacity <= 0) return -1;
        const uint16_t hash = name.Hash();
        const int32_t home = hash & (mCapacity - 1);
        ZinStringBuffer* at = mSlots[home].mName;
        if (at == name.Buffer()) return home;
        if (!at) return -1;  // an empty home slot ends every search
        // The search's next slot, when it holds that very buffer: two names sharing a home slot.
        if (home + 1 < mCapacity && mSlots[home + 1].mName == name.Buffer()) return home + 1;
        if (at != ZinString::SharedEmptyBuffer() && SameName(at, name.Buffer(), hash)) return home;
        return FindAroundHome(name.Buffer(), hash, home);
    }
    // Whether a stored name and a looked-up name are one member name: the same buffer, or equal
    // texts with 'A'-'Z' folded. Inline: names read from script mostly sit in other buffers than the
    // ones they were stored under.
    static bool SameName(ZinStringBuffer* stored, const ZinStringBuffer* name, uint16_t hash) {
        if (stored == name) return true;
        if (ZinString::BufferHash(stored) != hash) return false;
        for (const char *a = stored->mText, *b = name->mText;; ++a, ++b) {
            const uint8_t ca = uint8_t(*a), cb = uint8_t(*b);
            if (ca != cb && FoldAscii(ca) != FoldAscii(cb)) return false;
            if (ca == 0) return true;
        }
    }
    // The window [lo, hi] of a home slot.
    void Window(int32_t home, int32_t* lo, int32_t* hi) const;
    // The value of "__proto__" or "prototype" (either case), null for other names.
    ZinValue* GetLink(const ZinString& name) const;

    int32_t mCapacity;
    ZinPropertySlot* mSlots;
    ZinValue* mProto;
    ZinValue* mPrototype;
    uint32_t mHandlerFlags;  // clip-event bits with handler members
    uint32_t mCount;         // used slots

private:
    bool Store(const ZinString& name, ZinValue* value);
    static uint8_t FoldAscii(uint8_t c) { return uint8_t(c - 'A') < 26 ? uint8_t(c + 32) : c; }
    // The rest of the home slot's window, the home slot itself having held another name.
    int32_t FindAroundHome(const ZinStringBuffer* name, uint16_t hash, int32_t home) const;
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
