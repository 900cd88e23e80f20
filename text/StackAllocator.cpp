/*
 * Hands out memory by advancing a top pointer through a chain of blocks, each linked to the one
 * before by its header. Init or the first Grow supplies the first block; Grow is also the slow
 * path of Alloc and Extend, and carries the unfinished object along. FreeTo walks the chain
 * backwards from the newest block, so whatever was allocated after the address goes with it. The
 * allocate and free functions must match, since one pair serves the whole chain.
 */
#include "text/StackAllocator.h"

#include <cstring>
#include <new>

namespace QZText {

namespace {

// The nothrow form reports failure as null, which Init and Grow test for, instead of throwing.
void* ArrayAllocate(uint32_t size, uint32_t* actualSize, void*) {
    void* block = new (std::nothrow) uint8_t[size];
    *actualSize = block ? size : 0;
    return block;
}

void ArrayFree(void* memory, void*) { delete[] static_cast<uint8_t*>(memory); }

}  // namespace

StackAllocator::StackAllocator(void* firstBlock, int32_t firstSize, AllocateFunction allocate, FreeFunction free,
                               void* user)
    : mpAllocate(ArrayAllocate), mpFree(ArrayFree) {
    // With -1 the other arguments are ignored, and the first Alloc obtains a block through Grow.
    if (firstSize != -1) Init(firstBlock, static_cast<uint32_t>(firstSize), allocate, free, user);
}

StackAllocator::~StackAllocator() { FreeAll(); }

void StackAllocator::SetHeader(uint8_t* block, uint8_t* previous, uint8_t* end) {
    std::memcpy(block, &previous, sizeof previous);
    std::memcpy(block + sizeof previous, &end, sizeof end);
}

uint8_t* StackAllocator::PreviousOf(const uint8_t* block) {
    uint8_t* previous;
    std::memcpy(&previous, block, sizeof previous);
    return previous;
}

uint8_t* StackAllocator::EndOf(const uint8_t* block) {
    uint8_t* end;
    std::memcpy(&end, block + sizeof end, sizeof end);
    return end;
}

uint8_t* StackAllocator::FirstObject(void* block) {
    const auto address = reinterpret_cast<uintptr_t>(block) + kHeaderSize;
    // Rounds up to a multiple of 8: with 8-byte pointers a block at 0x1004 has its header end at
    // 0x1014 and its first object at 0x1018.
    return reinterpret_cast<uint8_t*>((address + 7) & ~uintptr_t{7});
}

void StackAllocator::Init(void* firstBlock, uint32_t size, AllocateFunction allocate, FreeFunction free, void* user) {
    if (mpBlock) return;
    if (allocate) mpAllocate = allocate;
    if (free) mpFree = free;
    mpUser = user;
    if (size == 0) size = mnDefaultBlockSize;
    if (size < kMinimumBlockSize) size = kMinimumBlockSize;
    void* block = firstBlock;
    if (!block) {
        uint32_t actual = 0;
        block = mpAllocate(size, &actual, mpUser);
        // All pointers stay null after a failure, so a later Alloc sees no room and tries again
        // through Grow.
        if (!block) return;
        size = actual;
    }
    mpBlock = static_cast<uint8_t*>(block);
    mpEnd = mpBlock + size;
    SetHeader(mpBlock, nullptr, mpEnd);
    mpObjectStart = mpTop = FirstObject(block);
}

bool StackAllocator::Grow(uint32_t need) {
    const uint64_t length = mpBlock ? static_cast<uint64_t>(mpTop - mpObjectStart) : 0;
    // Leaves slack so that a growing object is not copied on each Extend: need 8000 with 400 bytes
    // built asks for 8000 + 400 + 100 + 4104 = 12604.
    uint64_t size = need + length + length / 4 + 4104;
    if (size < mnDefaultBlockSize) size = mnDefaultBlockSize;
    if (size > UINT32_MAX) return false;
    uint32_t actual = 0;
    void* block = mpAllocate(static_cast<uint32_t>(size), &actual, mpUser);
    if (!block) return false;
    // A block smaller than what was asked must still hold the object and the request.
    if (actual < kHeaderSize + 8 + length + need) {
        mpFree(block, mpUser);
        return false;
    }
    auto* bytes = static_cast<uint8_t*>(block);
    SetHeader(bytes, mpBlock, bytes + actual);
    uint8_t* start = FirstObject(block);
    if (length) std::memcpy(start, mpObjectStart, length);
    mpBlock = bytes;
    mpEnd = bytes + actual;
    mpObjectStart = start;
    mpTop = start + length;
    return true;
}

void StackAllocator::FreeTo(void* address) {
    auto* target = static_cast<uint8_t*>(address);
    while (mpBlock) {
        uint8_t* begin = mpBlock;
        uint8_t* end = EndOf(mpBlock);
        if (target && target >= begin + kHeaderSize && target < end) {
            mpEnd = end;
            mpObjectStart = mpTop = target;
            return;
        }
        // Marks kept in this block go with it.
        for (Mark** link = &mpMarks; *link;) {
            auto* mark = reinterpret_cast<uint8_t*>(*link);
            if (mark >= begin && mark < end)
                *link = (*link)->mpNext;
            else
                link = &(*link)->mpNext;
        }
        // Read before the block is freed, because the link lies in its header.
        uint8_t* previous = PreviousOf(mpBlock);
        mpFree(mpBlock, mpUser);
        mpBlock = previous;
    }
    mpEnd = mpObjectStart = mpTop = nullptr;
}

}  // namespace QZText
