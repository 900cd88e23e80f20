#pragma once
// Storage of DovoZeda messages: the DovoZeda heap and a bump allocator over an optional arena.

#include <cstdint>

namespace DovoZeda {

// Blocks of the process default allocator; HeapFree(nullptr) does nothing.
void* HeapAlloc(uint32_t size);
void HeapFree(void* block);

// Hands out arena memory front to back and never reuses it; requests that do not fit, and every
// request of an allocator without arena, go to the DovoZeda heap. Arena blocks are aligned for
// pointers and 64-bit values.
class DovoZedaAllocator {
public:
    DovoZedaAllocator() = default;
    DovoZedaAllocator(void* arena, uint32_t size);

    // Null for size 0 or when the heap is exhausted.
    void* Alloc(uint32_t size);
    // Only blocks outside the arena go back to the heap.
    void Free(void* block);
    bool InArena(const void* block) const;

private:
    uint8_t* mpArenaBase = nullptr;
    uint32_t mArenaSize = 0;
    uint32_t mUsed = 0;
};

}  // namespace DovoZeda
