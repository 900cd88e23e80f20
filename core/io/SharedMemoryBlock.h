#pragma once
// Small objects of the file layer carry their allocator in front of them (zone objects), so that
// whoever drops the last reference can free them without knowing who made them. The shared memory
// block is one: reference-counted bytes that several memory streams may share.

#include <cstddef>
#include <cstdint>

class ICoreAllocator;

namespace QZ::IO {

class QZIOZoneObject {
public:
    static constexpr const char* kDefaultName = "QZIO/QZIOZoneObject";

    // Null when the allocation fails (the constructor then does not run). A null allocator means
    // the file layer's.
    static void* operator new(size_t size, ICoreAllocator* allocator,
                              const char* name = kDefaultName) noexcept;
    static void operator delete(void* object);
    static void operator delete(void* object, ICoreAllocator*, const char*) { operator delete(object); }

protected:
    QZIOZoneObject() = default;
    ~QZIOZoneObject() = default;
};

class SharedMemoryBlock : public QZIOZoneObject {
public:
    static constexpr const char* kDefaultDataName = "QZIO/QZStreamMemory/data";

    // Owns `size` bytes from `allocator` (the file layer's when null); Data() is null when that
    // allocation failed.
    SharedMemoryBlock(uint32_t size, ICoreAllocator* allocator, const char* name);
    // Over a buffer already allocated from `allocator`; freed with the block only when `ownsData`.
    SharedMemoryBlock(void* data, uint32_t size, bool ownsData, ICoreAllocator* allocator);
    virtual ~SharedMemoryBlock();
    SharedMemoryBlock(const SharedMemoryBlock&) = delete;
    SharedMemoryBlock& operator=(const SharedMemoryBlock&) = delete;

    int AddRef() { return ++mnRefCount; }
    // Above 1: the decremented count. Otherwise frees the data (when owned) and the block; 0.
    int Release();

    uint8_t* Data() const { return mpData; }
    uint32_t Size() const { return mnSize; }
    ICoreAllocator* GetAllocator() const { return mpAllocator; }
    int GetRefCount() const { return mnRefCount; }
    bool OwnsData() const { return mbOwnsData; }

private:
    ICoreAllocator* mpAllocator;
    uint8_t* mpData;
    int mnRefCount = 0;
    bool mbOwnsData;
    uint32_t mnSize;  // bytes at mpData
};

}  // namespace QZ::IO
