/*
 * Serves blocks from a caller's arena by moving an offset forward, turns to the process default
 * allocator once a request no longer fits, and lets Free tell the two kinds apart by address
 * alone.
 */
#include "framework/dovozeda/DovoZedaAllocator.h"

#include "core/runtime/Allocator.h"

namespace DovoZeda {

namespace {
constexpr uintptr_t kArenaAlignment = 8;
}

void* HeapAlloc(uint32_t size) {
    return QZ::Allocator::GetDefaultAllocator()->Alloc(size, "DovoZeda::DovoZedaInstance", 0);
}

void HeapFree(void* block) {
    if (block) QZ::Allocator::GetDefaultAllocator()->Free(block, 0);
}

DovoZedaAllocator::DovoZedaAllocator(void* arena, uint32_t size)
    : mpArenaBase(static_cast<uint8_t*>(arena)), mArenaSize(arena ? size : 0) {}

void* DovoZedaAllocator::Alloc(uint32_t size) {
    if (size == 0) return nullptr;
    if (mpArenaBase) {
        const uintptr_t next = reinterpret_cast<uintptr_t>(mpArenaBase) + mUsed;
        // Rounds the address up to 8: a remainder of 5 gives 3, and the outer modulo turns the 8
        // of a remainder of 0 into 0.
        const uint64_t padding = (kArenaAlignment - next % kArenaAlignment) % kArenaAlignment;
        // Summed in 64 bits, so a huge size cannot wrap around and seem to fit.
        if (uint64_t{mUsed} + padding + size <= mArenaSize) {
            void* block = mpArenaBase + mUsed + padding;
            mUsed += static_cast<uint32_t>(padding) + size;
            return block;
        }
    }
    return HeapAlloc(size);
}

void DovoZedaAllocator::Free(void* block) {
    if (block && !InArena(block)) HeapFree(block);
}

bool DovoZedaAllocator::InArena(const void* block) const {
    const auto address = reinterpret_cast<uintptr_t>(block);
    const auto base = reinterpret_cast<uintptr_t>(mpArenaBase);
    return mpArenaBase && address >= base && address < base + mArenaSize;
}

}  // namespace DovoZeda
