#pragma once
// The file layer's stream over memory: wraps caller data without copying, copies it, or grows on
// demand. Its bytes live in a SharedMemoryBlock that several memory streams may share. Sizes,
// capacities and positions are unsigned 32-bit and never wrap: a position or write that would pass
// 4 GB fails.

#include <cstdint>

#include "core/io/IStream.h"
#include "core/io/SharedMemoryBlock.h"

class ICoreAllocator;

namespace QZ::IO {

class QZStreamMemory : public IStream {
public:
    static constexpr uint32_t kTypeStreamMemory = 0x347223D2;
    static constexpr const char* kDefaultDataName = SharedMemoryBlock::kDefaultDataName;
    static constexpr const char* kDefaultBlockName = "QZIO/QZStreamMemory/ptr";

    // Options of SetOption.
    static constexpr int kOptionResizeEnabled = 1;    // value != 0: may grow, shrink, seek past the end
    static constexpr int kOptionResizeFactor = 4;     // growth factor, at least 1.0
    static constexpr int kOptionResizeIncrement = 8;  // bytes added after multiplying, at least 0

    // Over caller data: copied unless `useCallerBuffer`; a caller's buffer is freed with the block
    // only when `ownsData` (it must then come from `allocator`).
    explicit QZStreamMemory(void* data = nullptr, uint32_t size = 0, bool useCallerBuffer = false,
                            bool ownsData = false, ICoreAllocator* allocator = nullptr,
                            const char* allocationName = nullptr);
    // Over a block: takes a reference and the first `size` bytes as size and capacity.
    QZStreamMemory(SharedMemoryBlock* block, uint32_t size, const char* allocationName = nullptr);
    ~QZStreamMemory() override;
    QZStreamMemory(const QZStreamMemory&) = delete;
    QZStreamMemory& operator=(const QZStreamMemory&) = delete;

    int AddRef() override { return ++mnRefCount; }
    int Release() override { return ReleaseReference(this, mnRefCount); }

    uint32_t GetType() const override { return kTypeStreamMemory; }
    uint32_t GetAccessFlags() const override { return kAccessFlagReadWrite; }
    int GetState() const override { return kStateSuccess; }
    bool Close() override;

    int32_t GetSize() const override { return static_cast<int32_t>(mnSize); }
    bool SetSize(uint32_t size) override;
    int32_t GetPosition(int positionType = kPositionTypeBegin) const override;
    bool SetPosition(int32_t position, int positionType = kPositionTypeBegin) override;
    int32_t GetAvailable() const override;

    int32_t Read(void* data, uint32_t size) override;
    bool Flush() override { return true; }
    bool Write(const void* data, uint32_t size) override;

    // Null data and size 0 empty the stream. Otherwise the stream takes the data (as the
    // constructor does) at position 0; false and no change when an allocation fails. Null data
    // with a size and no caller buffer gives that many zero bytes.
    bool SetData(void* data, uint32_t size, bool useCallerBuffer, bool ownsData,
                 ICoreAllocator* allocator = nullptr);
    // Shares `block` (null detaches); size and capacity become `size`, bounded by the block's
    // bytes, and the position 0. True when a block is attached.
    bool SetSharedBlock(SharedMemoryBlock* block, uint32_t size);
    QZStreamMemory& SetOption(int option, float value);

    SharedMemoryBlock* GetSharedBlock() const { return mpBlock; }
    uint8_t* GetData() const { return mpBlock ? mpBlock->Data() : nullptr; }
    uint32_t GetCapacity() const { return mnCapacity; }

private:
    // Moves the data to a new owned block of `capacity` bytes (none for 0); false when an
    // allocation fails, leaving the stream as it was.
    bool Reallocate(uint32_t capacity);
    void ReleaseBlock();
    ICoreAllocator* AllocatorForNewBlocks() const;
    const char* DataName() const { return mpAllocationName ? mpAllocationName : kDefaultDataName; }
    const char* BlockName() const { return mpAllocationName ? mpAllocationName : kDefaultBlockName; }

    SharedMemoryBlock* mpBlock = nullptr;
    ICoreAllocator* mpAllocator = nullptr;
    const char* mpAllocationName = nullptr;
    int mnRefCount = 0;
    uint32_t mnSize = 0;
    uint32_t mnCapacity = 0;
    uint32_t mnPosition = 0;
    bool mbResizable = false;
    float mfResizeFactor = 1.5f;
    uint32_t mnResizeIncrement = 0;
};

}  // namespace QZ::IO

// The file layer's memory stream is known by this name all over the system.
using QZStreamMemory = QZ::IO::QZStreamMemory;
