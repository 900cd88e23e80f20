#pragma once
// One key/content pair of a DovoZeda message, and the per-connection store from which received
// messages borrow their pair records and string copies.

#include <cstdint>

namespace DovoZeda {

class DovoZedaAllocator;

// Receive limits of one connection.
inline constexpr uint32_t DOVOZEDA_MAX_SIMULTANEOUS_MESSAGE_KEYS = 200;
inline constexpr uint32_t DOVOZEDA_RECEIVE_STRING_BUFFER_SIZE = 16384;

enum Encoding : int32_t {
    StringFormat = 0,
    BinaryFormat = 1,  // 2 and 3 read like 1
};

struct KeyContent {
    const char* mpKey = nullptr;        // zero-terminated
    int32_t mEncoding = StringFormat;
    const void* mpContent = nullptr;
    uint32_t mContentLength = 0;
    bool mNativeOrder = true;           // false: each element's bytes are reversed on reading
    int32_t mType = 0;
    int32_t mElementSize = 1;
    DovoZedaAllocator* mpAllocator = nullptr;  // null when the pair borrows its memory
};

// Slots and string bytes are handed out as stacks: take n from the top, give n back to the top.
class KeyContentBuffer {
public:
    KeyContentBuffer() = default;
    ~KeyContentBuffer();
    KeyContentBuffer(const KeyContentBuffer&) = delete;
    KeyContentBuffer& operator=(const KeyContentBuffer&) = delete;

    // One DovoZeda heap block for the slot table, the records and the string area.
    bool Init(uint32_t slotCount = DOVOZEDA_MAX_SIMULTANEOUS_MESSAGE_KEYS,
              uint32_t stringAreaSize = DOVOZEDA_RECEIVE_STRING_BUFFER_SIZE);

    // The next n slots, each pointing at a cleared record; null when fewer are left.
    KeyContent** TakeSlots(uint32_t n);
    void ReturnSlots(uint32_t n);
    // False when fewer than n bytes are left.
    bool TakeString(uint32_t n, uint8_t*& area);
    void ReturnString(uint32_t n);

    uint32_t GetSlotsUsed() const { return mSlotsUsed; }
    uint32_t GetStringBytesUsed() const { return mStringBytesUsed; }

private:
    void* mpBlock = nullptr;
    uint32_t mSlotCount = 0;
    uint32_t mSlotsUsed = 0;
    KeyContent** mppSlots = nullptr;
    KeyContent* mpRecords = nullptr;
    uint8_t* mpStringArea = nullptr;
    uint32_t mStringAreaSize = 0;
    uint32_t mStringBytesUsed = 0;
};

}  // namespace DovoZeda
