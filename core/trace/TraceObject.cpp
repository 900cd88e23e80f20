/*
 * Prefixes each object's storage with a pointer to the allocator that supplied it, so that
 * operator delete can find that allocator from the object's address alone.
 */
#include "core/trace/TraceObject.h"

#include <cstring>

namespace QZ::Trace {

namespace {

// The header keeps the object at the heap's own alignment.
constexpr size_t kHeaderSize = alignof(std::max_align_t);
static_assert(kHeaderSize >= sizeof(ICoreAllocator*));

unsigned char* BlockOf(const void* object) {
    return const_cast<unsigned char*>(static_cast<const unsigned char*>(object)) - kHeaderSize;
}

}  // namespace

void* ITraceObject::operator new(size_t size, ICoreAllocator* allocator, const char* tag) noexcept {
    if (!allocator) allocator = QZ::Allocator::GetDefaultAllocator();
    // Keeps the sum below within 32 bits; with a 16-byte header the largest size accepted is
    // 4294967279.
    if (size > UINT32_MAX - kHeaderSize) return nullptr;
    auto* block = static_cast<unsigned char*>(
        allocator->Alloc(static_cast<uint32_t>(size + kHeaderSize), tag, QZ::Allocator::kObjectFlags,
                         static_cast<uint32_t>(kHeaderSize), static_cast<uint32_t>(kHeaderSize)));
    if (!block) return nullptr;
    std::memcpy(block, &allocator, sizeof allocator);
    return block + kHeaderSize;
}

void ITraceObject::operator delete(void* object) noexcept {
    if (!object) return;
    // The header lies before the object, so the destructor that has already run left it intact.
    OwnerOf(object)->Free(BlockOf(object), 0);
}

ICoreAllocator* ITraceObject::OwnerOf(const void* object) {
    ICoreAllocator* allocator = nullptr;
    std::memcpy(&allocator, BlockOf(object), sizeof allocator);
    return allocator;
}

}  // namespace QZ::Trace
