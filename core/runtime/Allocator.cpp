/*
 * Backs the allocator interface with the C heap and adds arrays of 16-bit units that carry their
 * own length. NewArray16 puts a 32-bit count in front of the elements, and ArrayCount16 and
 * DeleteArray step back over it, so both must be given the exact pointer NewArray16 returned.
 */
#include "core/runtime/Allocator.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace QZ::Allocator {

void* DefaultAllocator::Alloc(uint32_t size, const char*, uint32_t) {
    return std::malloc(size);
}

void* DefaultAllocator::Alloc(uint32_t size, const char*, uint32_t, uint32_t, uint32_t) {
    // The framework asks for alignment 4 at most, which the C heap always gives.
    return std::malloc(size);
}

void DefaultAllocator::Free(void* block, uint32_t) {
    std::free(block);
}

ICoreAllocator* GetDefaultAllocator() {
    // Built on the first call and shared by every later one; callers must not delete it.
    static DefaultAllocator instance;
    return &instance;
}

namespace {
std::atomic<uint32_t> gInitAllocatorCalls{0};
}

int InitAllocator() {
    gInitAllocatorCalls.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

uint32_t InitAllocatorCalls() { return gInitAllocatorCalls.load(std::memory_order_relaxed); }

namespace {
constexpr size_t kCountBytes = sizeof(uint32_t);
}

char16_t* NewArray16(ICoreAllocator* allocator, uint32_t count) {
    // The limit keeps the byte size within 32 bits. A count of 5 asks for 4 + 10 = 14 bytes, and
    // the caller gets the address 4 bytes in. The elements are not initialised.
    if (!allocator || count > (UINT32_MAX - kCountBytes) / sizeof(char16_t)) return nullptr;
    auto* block = static_cast<unsigned char*>(
        allocator->Alloc(static_cast<uint32_t>(kCountBytes + count * sizeof(char16_t)), nullptr, 0));
    if (!block) return nullptr;
    std::memcpy(block, &count, kCountBytes);
    return reinterpret_cast<char16_t*>(block + kCountBytes);
}

uint32_t ArrayCount16(const char16_t* array) {
    if (!array) return 0;
    uint32_t count;
    std::memcpy(&count, reinterpret_cast<const unsigned char*>(array) - kCountBytes, kCountBytes);
    return count;
}

// The array must go back to the allocator it came from.
void DeleteArray(char16_t* array, ICoreAllocator* allocator) {
    if (!array || !allocator) return;
    allocator->Free(reinterpret_cast<unsigned char*>(array) - kCountBytes, 0);
}

}  // namespace QZ::Allocator

void* operator new[](size_t size, const char*, int, unsigned, const char*, int) {
    return ::operator new[](size);
}

void* operator new[](size_t size, size_t, size_t, const char*, int, unsigned, const char*, int) {
    return ::operator new[](size, std::nothrow);
}
