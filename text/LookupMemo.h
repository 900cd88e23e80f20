#pragma once
// A direct-mapped memo of a lookup whose answers never change for a key: each key has one slot,
// which a later key of the same slot takes over. The slots are allocated at the first store and
// dropped by Clear. Not locked: its owner's lock covers it.

#include <cstdint>
#include <vector>

#include "core/runtime/Allocator.h"

namespace QZText {

template <typename Value, uint32_t kSlotBits>
class LookupMemo {
public:
    explicit LookupMemo(ICoreAllocator* allocator) : mSlots(QZ::Allocator::CoreStdAllocator<Slot>(allocator)) {}

    // The memo's value for `key`, else compute() stored for it.
    template <typename Compute>
    Value Get(uint32_t key, Compute&& compute) {
        const uint32_t index = (key * 0x9E3779B1u) >> (32 - kSlotBits);
        if (!mSlots.empty() && mSlots[index].mbUsed && mSlots[index].mnKey == key) return mSlots[index].mValue;
        const Value value = compute();
        if (mSlots.empty()) mSlots.resize(size_t{1} << kSlotBits);
        mSlots[index] = Slot{key, true, value};
        return value;
    }
    void Clear() { decltype(mSlots)().swap(mSlots); }
    void SetAllocator(ICoreAllocator* allocator) {
        decltype(mSlots) moved(mSlots.begin(), mSlots.end(), QZ::Allocator::CoreStdAllocator<Slot>(allocator));
        mSlots.swap(moved);
    }

private:
    struct Slot {
        uint32_t mnKey = 0;
        bool mbUsed = false;
        Value mValue{};
    };
    std::vector<Slot, QZ::Allocator::CoreStdAllocator<Slot>> mSlots;
};

}  // namespace QZText
