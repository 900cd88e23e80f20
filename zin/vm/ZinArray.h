#pragma once
// Script arrays: an object with a member table plus a dense vector of counted value pointers.
// Element stores at or above kZinMaxArrayIndex are dropped like negative ones.

#include <cstdint>

#include "zin/vm/ZinObject.h"

inline constexpr int32_t kZinMaxArrayIndex = (1 << 20) - 1;

struct ZinArray final : ZinScriptObject {
    // The member table has room for memberCapacity members (count when negative).
    ZinArray(int32_t count, ZinValue* const* values, int32_t memberCapacity = -1);
    ~ZinArray() override;

    // `length` and the methods for a receiver; otherwise a name that is an integer reads that
    // element, any other name the array's own member table.
    ZinValue* GetMember(ZinValue* receiver, const ZinString& name) override;
    // A name with a leading integer (or a leading "0") is an element store, answered 1 even when
    // the index is negative or past the element limit and nothing is stored.
    int SetMember(ZinValue* receiver, const ZinString& name, ZinValue* value) override;
    void Free() override { ZinDeleteFromPool(this, gZinObjectPool); }
    void ClearMembers() override;
    void EnumerateReferences() override;

    // Room for n elements (capacity a power of two, at least 8); false without memory, the array
    // then as it was.
    bool Reserve(int32_t n);
    // Stores with a reference; i below the capacity.
    void SetElement(int32_t i, ZinValue* value);
    // Negative and too large indexes are dropped; false also when the storage cannot be had.
    bool SetAt(int32_t i, ZinValue* value);
    ZinValue* GetElement(int32_t i) const;
    int32_t Length() const { return mLength; }
    int32_t Capacity() const { return mCapacity; }

    // First index where compare(element, target, extra, extra2) gives 0: forwards from max(start, 0)
    // to end - 1, backwards from min(start, end - 1) down to 0; -1 when none.
    using Compare = int (*)(ZinValue* element, ZinValue* target, const void* extra, const void* extra2);
    static int32_t Search(Compare compare, int32_t start, int32_t end, ZinValue* const* elements, ZinValue* target,
                          const void* extra, const void* extra2, bool backwards);

    ZinValue** mElements;
    int32_t mCapacity;
    int32_t mLength;
};

// A new array holding the values (each with a reference), on the pending-release list; null
// without memory. Public (takes the runtime lock).
ZinValue* ZinCreateArray(int32_t count, ZinValue* const* values);
ZinArray* ZinNewArray(int32_t count, ZinValue* const* values, int32_t memberCapacity = -1);

// Natives: (receiver, argument count). pop and shift hand the element over with the array's
// reference, which is released once the caller holds its own.
ZinValue* ZinNativeArrayPop(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeArrayShift(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeArrayReverse(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeArrayConcat(ZinValue* self, int32_t argumentCount);
