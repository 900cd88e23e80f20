#pragma once
// Memory handed out from a chain of blocks by moving a pointer, and given back all at once or down to
// a remembered address. Addresses stay valid until FreeTo or FreeAll reaches them: blocks are never
// moved. Each block starts with a header of two pointers (the previous block, the block's end);
// objects start on 8-byte boundaries after it.

#include <cstddef>
#include <cstdint>

namespace QZText {

class StackAllocator {
public:
    // Returns memory of at least `size` bytes and stores the size it really has; null on failure.
    using AllocateFunction = void* (*)(uint32_t size, uint32_t* actualSize, void* user);
    using FreeFunction = void (*)(void* memory, void* user);

    // Marks live inside the blocks; users chain them, FreeTo unlinks those it frees.
    struct Mark {
        Mark* mpNext;
        uint8_t* mpPosition;
    };

    static constexpr uint32_t kDefaultBlockSize = 8192;
    static constexpr uint32_t kHeaderSize = 2 * sizeof(void*);
    static constexpr uint32_t kMinimumBlockSize = kHeaderSize + 8;

    // With a first size other than -1, Init follows with the same arguments.
    explicit StackAllocator(void* firstBlock = nullptr, int32_t firstSize = -1, AllocateFunction allocate = nullptr,
                            FreeFunction free = nullptr, void* user = nullptr);
    // Frees every block, a given first block included, through the free function.
    ~StackAllocator();
    StackAllocator(const StackAllocator&) = delete;
    StackAllocator& operator=(const StackAllocator&) = delete;

    // Nothing when a block exists. Size 0 is the default size; smaller sizes become the minimum.
    void Init(void* firstBlock, uint32_t size, AllocateFunction allocate, FreeFunction free, void* user);
    // Starts a new block that holds `need` more bytes after the object being built, which moves there.
    bool Grow(uint32_t need);
    void FreeTo(void* address);
    void FreeAll() { FreeTo(nullptr); }

    // `size` bytes, rounded up to a multiple of 8; null when no block can hold them.
    void* Alloc(uint32_t size) {
        const uint64_t n = (uint64_t{size} + 7) & ~uint64_t{7};
        if (n > UINT32_MAX - 64) return nullptr;
        if (static_cast<uint64_t>(mpEnd - mpTop) < n + 32 && !Grow(static_cast<uint32_t>(n))) return nullptr;
        void* object = mpTop;
        mpTop += n;
        mpObjectStart = mpTop;
        return object;
    }
    // Adds `size` bytes to the object being built, which moves to a new block when this one is
    // full; Finish completes it and returns where it starts.
    bool Extend(uint32_t size) {
        if (static_cast<uint64_t>(mpEnd - mpTop) < uint64_t{size} + 32 && !Grow(size)) return false;
        mpTop += size;
        return true;
    }
    void* Finish() {
        void* object = mpObjectStart;
        mpObjectStart = mpTop;
        return object;
    }
    template <typename T>
    T* AllocArray(uint32_t count) {
        if (count > UINT32_MAX / sizeof(T)) return nullptr;
        return static_cast<T*>(Alloc(static_cast<uint32_t>(count * sizeof(T))));
    }

    void* GetBlock() const { return mpBlock; }
    uint8_t* GetTop() const { return mpTop; }
    uint8_t* GetEnd() const { return mpEnd; }
    uint8_t* GetObjectStart() const { return mpObjectStart; }
    Mark* GetMarks() const { return mpMarks; }
    void SetMarks(Mark* marks) { mpMarks = marks; }

private:
    // Headers are copied in and out: a given first block need not be pointer-aligned.
    static void SetHeader(uint8_t* block, uint8_t* previous, uint8_t* end);
    static uint8_t* PreviousOf(const uint8_t* block);
    static uint8_t* EndOf(const uint8_t* block);
    static uint8_t* FirstObject(void* block);

    uint32_t mnDefaultBlockSize = kDefaultBlockSize;
    uint8_t* mpBlock = nullptr;
    uint8_t* mpEnd = nullptr;
    uint8_t* mpObjectStart = nullptr;
    uint8_t* mpTop = nullptr;
    AllocateFunction mpAllocate;
    FreeFunction mpFree;
    void* mpUser = nullptr;
    Mark* mpMarks = nullptr;
};

}  // namespace QZText
