/*
 * Allocates objects with their allocator's address stored just in front of them, and builds on
 * that a reference-counted block of bytes. operator delete steps back to the stored address to
 * find who frees the memory. The block keeps a separate allocator pointer for its bytes, which may
 * come from elsewhere.
 */
#include "core/io/SharedMemoryBlock.h"

#include <cstring>

#include "core/io/IStream.h"
#include "core/runtime/Allocator.h"

namespace QZ::IO {

namespace {
// The allocator pointer sits in this many bytes in front of the object.
constexpr size_t kZoneHeader = 8;
static_assert(sizeof(ICoreAllocator*) <= kZoneHeader);
}  // namespace

void* QZIOZoneObject::operator new(size_t size, ICoreAllocator* allocator, const char* name) noexcept {
    if (!allocator) allocator = GetAllocator();
    // The sum is passed on in 32 bits: unchecked, a size of 4294967288 plus 8 would wrap to 0.
    if (size > UINT32_MAX - kZoneHeader) return nullptr;
    auto* block = static_cast<unsigned char*>(allocator->Alloc(
        static_cast<uint32_t>(size + kZoneHeader), name, 0, alignof(void*), kZoneHeader));
    if (!block) return nullptr;
    std::memcpy(block, &allocator, sizeof allocator);
    return block + kZoneHeader;
}

void QZIOZoneObject::operator delete(void* object) {
    if (!object) return;
    auto* block = static_cast<unsigned char*>(object) - kZoneHeader;
    ICoreAllocator* allocator;
    std::memcpy(&allocator, block, sizeof allocator);
    allocator->Free(block, 0);
}

SharedMemoryBlock::SharedMemoryBlock(uint32_t size, ICoreAllocator* allocator, const char* name)
    : mpAllocator(allocator ? allocator : QZ::IO::GetAllocator()), mbOwnsData(true), mnSize(size) {
    mpData = static_cast<uint8_t*>(mpAllocator->Alloc(size, name ? name : kDefaultDataName, 0));
    // Keeps Size() in step with the buffer after a failed allocation.
    if (!mpData) mnSize = 0;
}

SharedMemoryBlock::SharedMemoryBlock(void* data, uint32_t size, bool ownsData, ICoreAllocator* allocator)
    : mpAllocator(allocator ? allocator : QZ::IO::GetAllocator()),
      mpData(static_cast<uint8_t*>(data)),
      mbOwnsData(ownsData),
      mnSize(size) {}

SharedMemoryBlock::~SharedMemoryBlock() {
    if (mbOwnsData && mpData) mpAllocator->Free(mpData, 0);
}

// The count starts at 0, so a block that nobody called AddRef on is deleted by its first Release,
// just as at a count of 1.
int SharedMemoryBlock::Release() {
    if (mnRefCount > 1) return --mnRefCount;
    delete this;
    return 0;
}

}  // namespace QZ::IO
