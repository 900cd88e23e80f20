/*
 * Keeps a script array's elements in a buffer from the main pool, where a filled slot owns one
 * reference to its value. Reserve grows the buffer, SetAt extends the length and SetElement does
 * the counted store. The natives work on the slots directly: pop and shift pass the slot's
 * reference to HandOver, reverse only moves pointers, and concat builds a new array through SetAt.
 */
#include "zin/vm/ZinArray.h"

#include <cstring>

#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinRuntimeLock.h"

namespace {

bool IsLiveArray(ZinValue* v) { return v && v->IsLiveType(kZinTypeArray); }

// The element handed out by pop and shift keeps the array's reference until the next drain, so
// that the caller's own reference comes first; an element nobody takes is destroyed there, once.
ZinValue* HandOver(ZinValue* element) {
    // A count of 1 means the array held the last reference. The count is set to 0 without
    // destroying the element, and the pending list keeps it until the drain. An element already
    // pending is not appended a second time.
    if (!element) return gZinUndefined;
    if (element->IsStatic() || element->RefCount() > 1) {
        element->Release();
        return element;
    }
    element->SetRefCount(0);
    if (element->IsPending() || (gZinPendingReleaseList && gZinPendingReleaseList->Append(element))) return element;
    element->SetRefCount(1);  // nowhere to defer it: kept rather than left dangling
    return element;
}

}  // namespace

ZinArray::ZinArray(int32_t count, ZinValue* const* values, int32_t memberCapacity)
    : ZinScriptObject(kZinTypeArray, memberCapacity >= 0 ? uint32_t(memberCapacity) : count > 0 ? uint32_t(count) : 0u),
      mElements(nullptr),
      mCapacity(0),
      mLength(0) {
    // When Reserve fails the length stays 0, which is how ZinNewArray notices that a requested
    // count could not be stored.
    if (count <= 0 || !Reserve(count)) return;
    for (int32_t i = 0; i < count; ++i) SetElement(i, values && values[i] ? values[i] : gZinUndefined);
    mLength = count;
}

ZinArray::~ZinArray() { ClearMembers(); }

void ZinArray::ClearMembers() {
    // The fields are emptied before the first Release, because a release may destroy an object,
    // and whatever reaches back to this array then must find it empty and not half released.
    ZinValue** elements = mElements;
    const int32_t capacity = mCapacity, length = mLength;
    mElements = nullptr;
    mCapacity = mLength = 0;
    for (int32_t i = 0; elements && i < length; ++i) {
        if (elements[i]) elements[i]->Release();
    }
    if (elements && gZinMainPool) gZinMainPool->Free(elements, size_t(capacity) * sizeof(ZinValue*));
    mTable.Clear();
}

void ZinArray::EnumerateReferences() {
    mTable.EnumerateReferences(this);
    for (int32_t i = 0; i < mLength; ++i) {
        if (mElements[i]) ZinVisitReference(this, &mElements[i], "ZinArray::mElements", 0);
    }
}

bool ZinArray::Reserve(int32_t n) {
    if (n <= mCapacity) return true;
    // The limit is itself a power of two (1048576), so the doubling below ends there at the latest
    // and cannot overflow. For n = 9 the capacity goes from 8 to 16.
    if (n > kZinMaxArrayIndex + 1 || !gZinMainPool) return false;
    int32_t capacity = 8;
    while (capacity < n) capacity *= 2;
    auto** elements = static_cast<ZinValue**>(gZinMainPool->Alloc(size_t(capacity) * sizeof(ZinValue*)));
    if (!elements) return false;
    // The references move with the pointers, so no counts change. The old buffer is given back
    // only once the new one is complete, which leaves the array intact if the allocation fails.
    if (mCapacity) std::memcpy(elements, mElements, size_t(mCapacity) * sizeof(ZinValue*));
    for (int32_t i = mCapacity; i < capacity; ++i) elements[i] = gZinUndefined;
    if (mElements) gZinMainPool->Free(mElements, size_t(mCapacity) * sizeof(ZinValue*));
    mElements = elements;
    mCapacity = capacity;
    return true;
}

// The new value is retained before the old one is released: storing the value already in the slot,
// with a count of 1, would otherwise destroy it. The slot is also rewritten before the release, so
// it never points to a destroyed value.
void ZinArray::SetElement(int32_t i, ZinValue* value) {
    if (value) value->AddRef();
    ZinValue* old = mElements[i];
    mElements[i] = value;
    if (old) old->Release();
}

bool ZinArray::SetAt(int32_t i, ZinValue* value) {
    if (i < 0 || i > kZinMaxArrayIndex || !Reserve(i + 1)) return false;
    // Slots between the old length and i hold undefined already (filled by Reserve or cleared).
    for (int32_t k = mLength; k < i; ++k) {
        // pop and shift leave null in the slot they vacate. With length 3 and i = 6, slots 3 to 5
        // read as undefined and the length becomes 7.
        if (!mElements[k]) mElements[k] = gZinUndefined;
    }
    if (i + 1 > mLength) mLength = i + 1;
    SetElement(i, value ? value : gZinUndefined);
    return true;
}

ZinValue* ZinArray::GetElement(int32_t i) const {
    if (i < 0 || i >= mLength || !mElements[i]) return gZinUndefined;
    return mElements[i];
}

int32_t ZinArray::Search(Compare compare, int32_t start, int32_t end, ZinValue* const* elements, ZinValue* target,
                         const void* extra, const void* extra2, bool backwards) {
    if (!backwards) {
        for (int32_t i = start < 0 ? 0 : start; i < end; ++i) {
            if (compare(elements[i], target, extra, extra2) == 0) return i;
        }
    } else {
        // With start 10 and end 4 the search begins at index 3; a negative start looks at nothing
        // and gives -1.
        for (int32_t i = start < end - 1 ? start : end - 1; i >= 0; --i) {
            if (compare(elements[i], target, extra, extra2) == 0) return i;
        }
    }
    return -1;
}

ZinArray* ZinNewArray(int32_t count, ZinValue* const* values, int32_t memberCapacity) {
    void* memory = gZinObjectPool ? gZinObjectPool->AllocObject(sizeof(ZinArray)) : nullptr;
    if (!memory) return nullptr;
    ZinArray* array = ZinConstructAt<ZinArray>(memory, count, values, memberCapacity);
    // The constructor cannot report failure, so the length is compared with the count asked for.
    if (count > 0 && array->Length() != count) {
        // No storage: the new array goes with the next drain and the caller gets nothing.
        return nullptr;
    }
    return array;
}

ZinValue* ZinCreateArray(int32_t count, ZinValue* const* values) {
    ZinLockGuard lock;
    return ZinNewArray(count, values);
}

ZinValue* ZinNativeArrayPop(ZinValue* self, int32_t) {
    if (!IsLiveArray(self)) return gZinUndefined;
    auto* array = static_cast<ZinArray*>(self);
    if (array->mLength <= 0) return gZinUndefined;
    ZinValue* element = array->mElements[--array->mLength];
    // The slot's reference now belongs to HandOver; a pointer left here would be released again by
    // the next store to this slot.
    array->mElements[array->mLength] = nullptr;
    return HandOver(element);
}

ZinValue* ZinNativeArrayShift(ZinValue* self, int32_t) {
    if (!IsLiveArray(self)) return gZinUndefined;
    auto* array = static_cast<ZinArray*>(self);
    if (array->mLength <= 0) return gZinUndefined;
    ZinValue* element = array->mElements[0];
    --array->mLength;
    // The pointers move down with their references. [a, b, c] becomes [b, c, c], and the last slot
    // is then cleared, since c has only one reference for the two slots.
    std::memmove(array->mElements, array->mElements + 1, size_t(array->mLength) * sizeof(ZinValue*));
    array->mElements[array->mLength] = nullptr;
    return HandOver(element);
}

ZinValue* ZinNativeArrayReverse(ZinValue* self, int32_t) {
    if (!IsLiveArray(self)) return gZinUndefined;
    auto* array = static_cast<ZinArray*>(self);
    // Swapping pointers leaves the counts alone. With length 5 there are two swaps and the middle
    // element stays.
    for (int32_t i = 0; i < array->mLength / 2; ++i) {
        ZinValue* t = array->mElements[i];
        array->mElements[i] = array->mElements[array->mLength - 1 - i];
        array->mElements[array->mLength - 1 - i] = t;
    }
    return array;
}

ZinValue* ZinNativeArrayConcat(ZinValue* self, int32_t argumentCount) {
    if (!IsLiveArray(self)) return gZinUndefined;
    auto* source = static_cast<ZinArray*>(self);
    ZinArray* result = ZinNewArray(0, nullptr, 8);
    if (!result) return gZinUndefined;
    int32_t n = 0;
    for (int32_t i = 0; i < source->mLength; ++i) result->SetAt(n++, source->GetElement(i));
    for (int32_t a = 0; a < argumentCount; ++a) {
        // The arguments are only peeked at, since the caller pops them after the native returns.
        // Arrays are spread one level: [1, 2] with the arguments 3 and [4, [5]] gives [1, 2, 3, 4,
        // [5]].
        ZinValue* argument = gZinExecContext.Peek(a);
        if (IsLiveArray(argument)) {
            auto* other = static_cast<ZinArray*>(argument);
            for (int32_t i = 0; i < other->mLength; ++i) result->SetAt(n++, other->GetElement(i));
        } else {
            result->SetAt(n++, argument);
        }
    }
    return result;
}
