/*
 * Elements sit in one pool block: Push asks Reserve for room when the block is full, and Reserve
 * copies the live elements into a larger block before it gives the old one back. Pointers and
 * references to elements end with each such move.
 */
#pragma once
// A growable array of trivially copyable elements in the main pool: the runtime takes no memory
// from anywhere else. Growth reports failure instead of throwing.

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "zin/vm/ZinMemoryPool.h"

template <class T>
class ZinPoolVector {
    static_assert(std::is_trivially_copyable_v<T>, "elements are moved bytewise");

public:
    ZinPoolVector() = default;
    ZinPoolVector(const ZinPoolVector&) = delete;
    ZinPoolVector& operator=(const ZinPoolVector&) = delete;
    ~ZinPoolVector() { Free(); }

    bool Reserve(size_t capacity) {
        if (capacity <= mCapacity) return true;
        // Keeps a block within 2^31 bytes, so the multiplication below cannot wrap; 8-byte
        // elements stop at 268435456. A failed call leaves the old block and its elements as they
        // were.
        if (!gZinMainPool || capacity > (size_t(1) << 31) / sizeof(T)) return false;
        T* items = static_cast<T*>(gZinMainPool->Alloc(capacity * sizeof(T)));
        if (!items) return false;
        if (mCount) std::memcpy(static_cast<void*>(items), mItems, mCount * sizeof(T));
        if (mItems) gZinMainPool->Free(mItems, mCapacity * sizeof(T));
        mItems = items;
        mCapacity = capacity;
        return true;
    }
    bool Push(const T& value) {
        if (mCount == mCapacity && !Reserve(mCapacity ? mCapacity * 2 : 8)) return false;
        mItems[mCount++] = value;
        return true;
    }
    // Keeps the block, so later pushes reuse it without asking the pool.
    void Clear() { mCount = 0; }
    void Free() {
        if (mItems && gZinMainPool) gZinMainPool->Free(mItems, mCapacity * sizeof(T));
        mItems = nullptr;
        mCount = mCapacity = 0;
    }
    size_t Count() const { return mCount; }
    T& operator[](size_t i) { return mItems[i]; }
    const T& operator[](size_t i) const { return mItems[i]; }

private:
    T* mItems = nullptr;
    size_t mCount = 0;
    size_t mCapacity = 0;
};
