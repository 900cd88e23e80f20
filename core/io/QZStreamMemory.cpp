/*
 * Provides a byte stream over a reference-counted SharedMemoryBlock. Size, capacity and position
 * belong to each stream, while the bytes are common to the streams on one block. Size stays within
 * capacity, and a capacity above zero implies an attached block, so the code checks these numbers
 * before it touches the block. SetSize, SetPosition and Write grow through Reallocate, which swaps
 * in a new block; from then on, writes no longer reach streams still on the old one. Growing needs
 * the resize option, which starts off.
 */
#include "core/io/QZStreamMemory.h"

#include <cstring>

#include "core/runtime/Allocator.h"

namespace QZ::IO {

namespace {

// UINT32_MAX has no exact float, so the bound is 2^32 itself; converting a float that large to
// uint32_t would be undefined.
constexpr float kTwoTo32 = 4294967296.0f;

uint32_t ToUint32Saturated(float value) {
    if (!(value > 0.0f)) return 0;  // also NaN
    return value >= kTwoTo32 ? UINT32_MAX : static_cast<uint32_t>(value);
}

}  // namespace

QZStreamMemory::QZStreamMemory(void* data, uint32_t size, bool useCallerBuffer, bool ownsData,
                               ICoreAllocator* allocator, const char* allocationName)
    : mpAllocator(allocator), mpAllocationName(allocationName) {
    if (data || size) SetData(data, size, useCallerBuffer, ownsData, allocator);
}

QZStreamMemory::QZStreamMemory(SharedMemoryBlock* block, uint32_t size, const char* allocationName)
    : mpAllocator(block ? block->GetAllocator() : nullptr), mpAllocationName(allocationName) {
    // With size 0 the block is not attached, though its allocator is still kept for later
    // allocations.
    if (block && size) SetSharedBlock(block, size);
}

QZStreamMemory::~QZStreamMemory() {
    ReleaseBlock();
}

void QZStreamMemory::ReleaseBlock() {
    if (mpBlock) mpBlock->Release();
    mpBlock = nullptr;
}

// An attached block's allocator wins, so growth stays with the allocator given to SetData even
// though that call does not store it.
ICoreAllocator* QZStreamMemory::AllocatorForNewBlocks() const {
    if (mpBlock) return mpBlock->GetAllocator();
    return mpAllocator ? mpAllocator : GetAllocator();
}

bool QZStreamMemory::SetData(void* data, uint32_t size, bool useCallerBuffer, bool ownsData,
                             ICoreAllocator* allocator) {
    if (!data && size == 0) {
        Close();
        return true;
    }
    if (!data && useCallerBuffer) return false;  // nothing to wrap

    ICoreAllocator* const a = allocator ? allocator : mpAllocator ? mpAllocator : GetAllocator();
    void* buffer = data;
    if (!useCallerBuffer) {
        buffer = nullptr;
        if (size > 0) {
            buffer = a->Alloc(size, DataName(), 0);
            if (!buffer) return false;
            if (data)
                std::memcpy(buffer, data, size);
            else
                std::memset(buffer, 0, size);
        }
        // The copy belongs to the block, whatever the caller passed.
        ownsData = true;
    }
    auto* block = new (a, BlockName()) SharedMemoryBlock(buffer, size, ownsData, a);
    if (!block) {
        if (!useCallerBuffer && buffer) a->Free(buffer, 0);
        return false;
    }
    // The old block goes only after the new one is complete, so a failure changes nothing and
    // `data` may point into the old block while it is copied.
    ReleaseBlock();
    mpBlock = block;
    mpBlock->AddRef();
    mnSize = mnCapacity = size;
    mnPosition = 0;
    return true;
}

bool QZStreamMemory::SetSharedBlock(SharedMemoryBlock* block, uint32_t size) {
    // Attaching the same block again takes no second reference but still resets size, capacity and
    // position.
    if (block != mpBlock) {
        if (block) block->AddRef();
        ReleaseBlock();
        mpBlock = block;
    }
    // A block cannot lend more bytes than it has.
    mnSize = mnCapacity = !block ? 0 : size < block->Size() ? size : block->Size();
    mnPosition = 0;
    return mpBlock != nullptr;
}

QZStreamMemory& QZStreamMemory::SetOption(int option, float value) {
    switch (option) {
        case kOptionResizeEnabled: mbResizable = value != 0.0f; break;
        case kOptionResizeFactor: mfResizeFactor = value >= 1.0f ? value : 1.0f; break;
        case kOptionResizeIncrement: mnResizeIncrement = ToUint32Saturated(value); break;
        default: break;
    }
    return *this;
}

bool QZStreamMemory::Close() {
    ReleaseBlock();
    mnSize = mnCapacity = mnPosition = 0;
    return true;
}

// From the end, the result is zero or negative inside the data: size 100 and position 90 give -10.
// Other position types give 0.
int32_t QZStreamMemory::GetPosition(int positionType) const {
    if (positionType == kPositionTypeBegin) return static_cast<int32_t>(mnPosition);
    if (positionType == kPositionTypeEnd)
        return static_cast<int32_t>(static_cast<int64_t>(mnPosition) - mnSize);
    return 0;
}

int32_t QZStreamMemory::GetAvailable() const {
    // The position may lie past the size, where the unsigned difference would wrap.
    return mnPosition < mnSize ? static_cast<int32_t>(mnSize - mnPosition) : 0;
}

bool QZStreamMemory::Reallocate(uint32_t capacity) {
    ICoreAllocator* const a = AllocatorForNewBlocks();
    SharedMemoryBlock* block = nullptr;
    if (capacity > 0) {
        block = new (a, BlockName()) SharedMemoryBlock(capacity, a, DataName());
        if (!block) return false;
        if (!block->Data()) {
            // No reference has been taken yet, so the block is deleted directly.
            delete block;
            return false;
        }
        block->AddRef();
    }
    // Copies up to the old capacity, not just the size.
    const uint32_t kept = mnCapacity < capacity ? mnCapacity : capacity;
    if (mpBlock && block && kept > 0) std::memcpy(block->Data(), mpBlock->Data(), kept);
    ReleaseBlock();
    mpBlock = block;
    mnCapacity = capacity;
    return true;
}

bool QZStreamMemory::SetSize(uint32_t size) {
    if (size == mnSize) return true;
    if (!mbResizable) return false;
    if (size < mnSize) {
        // Capacity and block stay, so growing again later can reuse the room; the old bytes there
        // are why growth clears it.
        mnSize = size;
        if (mnPosition > size) mnPosition = size;
        return true;
    }
    if (size > mnCapacity && !Reallocate(size)) return false;
    // The new bytes read as zeros, never as leftovers of the heap.
    std::memset(mpBlock->Data() + mnSize, 0, size - mnSize);
    mnSize = size;
    return true;
}

bool QZStreamMemory::SetPosition(int32_t position, int positionType) {
    int64_t target;
    switch (positionType) {
        case kPositionTypeBegin: target = position; break;
        case kPositionTypeCurrent: target = static_cast<int64_t>(mnPosition) + position; break;
        case kPositionTypeEnd: target = static_cast<int64_t>(mnSize) + position; break;
        default: target = mnPosition; break;
    }
    if (target >= 0 && target <= mnSize) {
        mnPosition = static_cast<uint32_t>(target);
        return true;
    }
    if (!mbResizable) {  // before the start counts as past the end
        mnPosition = mnSize;
        return false;
    }
    // A resizable stream may stand past its end, with room for one byte there, but never before
    // its start nor where that byte would lie beyond 4 GB.
    if (target < 0 || target >= UINT32_MAX) return false;
    const auto newPosition = static_cast<uint32_t>(target);
    // Only capacity grows here. The size stays, so Read returns 0 at this position until a write
    // fills the gap.
    if (mnCapacity <= newPosition && !Reallocate(newPosition + 1)) return false;
    mnPosition = newPosition;
    return true;
}

int32_t QZStreamMemory::Read(void* data, uint32_t size) {
    // Also covers a stream without a block, whose size is 0.
    if (size == 0 || mnPosition >= mnSize) return 0;
    uint32_t count = mnSize - mnPosition;
    if (count > size) count = size;
    if (count > INT32_MAX) count = INT32_MAX;  // the count must fit the result
    std::memcpy(data, mpBlock->Data() + mnPosition, count);
    mnPosition += count;
    return static_cast<int32_t>(count);
}

bool QZStreamMemory::Write(const void* data, uint32_t size) {
    if (size == 0) return true;
    const uint64_t end = static_cast<uint64_t>(mnPosition) + size;
    // Compared in 64 bits so the sum cannot wrap, and with capacity, so spare room is usable even
    // when resizing is off.
    if (end > mnCapacity) {
        if (!mbResizable) {
            // Up to the end of the data only.
            const uint32_t count = mnPosition < mnSize ? mnSize - mnPosition : 0;
            if (count > 0) std::memcpy(mpBlock->Data() + mnPosition, data, count);
            // At size and capacity 10 and position 8, a 5-byte write stores 2 bytes, moves to 10
            // and fails.
            mnPosition += count;
            return false;
        }
        if (end > UINT32_MAX) return false;
        uint32_t capacity = ToUint32Saturated(static_cast<float>(mnCapacity) * mfResizeFactor +
                                              static_cast<float>(mnResizeIncrement));
        // With capacity 100, factor 1.5 and increment 0, a write ending at 120 gets 150 bytes, one
        // ending at 400 gets 400. This also lifts a capacity of 0 and makes up for float rounding.
        if (capacity < end) capacity = static_cast<uint32_t>(end);
        if (!Reallocate(capacity)) return false;
    }
    uint8_t* const bytes = mpBlock->Data();
    if (mnPosition > mnSize) std::memset(bytes + mnSize, 0, mnPosition - mnSize);  // the hole
    std::memcpy(bytes + mnPosition, data, size);
    mnPosition = static_cast<uint32_t>(end);
    if (mnPosition > mnSize) mnSize = mnPosition;
    return true;
}

}  // namespace QZ::IO
