/*
 * Carves one heap block into a slot table, pair records and a string area, then lends slots and
 * string bytes by moving two counters. Returning lowers a counter without clearing anything, so
 * loans must be given back in reverse order.
 */
#include "framework/dovozeda/KeyContentBuffer.h"

#include "framework/dovozeda/DovoZedaAllocator.h"

#include <new>

namespace DovoZeda {

KeyContentBuffer::~KeyContentBuffer() {
    HeapFree(mpBlock);
}

bool KeyContentBuffer::Init(uint32_t slotCount, uint32_t stringAreaSize) {
    HeapFree(mpBlock);
    mpBlock = nullptr;
    mSlotCount = mSlotsUsed = mStringAreaSize = mStringBytesUsed = 0;
    mppSlots = nullptr;
    mpRecords = nullptr;
    mpStringArea = nullptr;
    // Summed in 64 bits so that a large slot count cannot wrap to a small block. With 8-byte
    // pointers and 48-byte records, the defaults give 200 * 56 + 16384 = 27584 bytes.
    const uint64_t size =
        uint64_t{slotCount} * (sizeof(KeyContent*) + sizeof(KeyContent)) + stringAreaSize;
    if (size > UINT32_MAX) return false;
    auto* block = static_cast<uint8_t*>(HeapAlloc(static_cast<uint32_t>(size)));
    if (!block && size != 0) return false;
    mpBlock = block;
    mSlotCount = slotCount;
    mppSlots = reinterpret_cast<KeyContent**>(block);
    mpRecords = reinterpret_cast<KeyContent*>(block + slotCount * sizeof(KeyContent*));
    for (uint32_t i = 0; i < slotCount; ++i) mppSlots[i] = new (mpRecords + i) KeyContent;
    mpStringArea = reinterpret_cast<uint8_t*>(mpRecords + slotCount);
    mStringAreaSize = stringAreaSize;
    return true;
}

KeyContent** KeyContentBuffer::TakeSlots(uint32_t n) {
    if (n > mSlotCount - mSlotsUsed) return nullptr;
    KeyContent** slots = mppSlots + mSlotsUsed;
    // Records keep the values of their last use after ReturnSlots, so they are cleared here.
    for (uint32_t i = 0; i < n; ++i) *slots[i] = KeyContent{};
    mSlotsUsed += n;
    return slots;
}

void KeyContentBuffer::ReturnSlots(uint32_t n) {
    // Returning more than was taken stops at 0 instead of wrapping the unsigned counter.
    mSlotsUsed -= n < mSlotsUsed ? n : mSlotsUsed;
}

bool KeyContentBuffer::TakeString(uint32_t n, uint8_t*& area) {
    if (n > mStringAreaSize - mStringBytesUsed) return false;
    area = mpStringArea + mStringBytesUsed;
    mStringBytesUsed += n;
    return true;
}

void KeyContentBuffer::ReturnString(uint32_t n) {
    mStringBytesUsed -= n < mStringBytesUsed ? n : mStringBytesUsed;
}

}  // namespace DovoZeda
