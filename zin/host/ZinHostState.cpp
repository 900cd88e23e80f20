/*
 * Holds the globals shared by the host callbacks and two small services built on them. Buffers
 * come from the host allocator with a hidden head in front, from which their size and their free
 * are served. Blocks that may still be in use go on a deferred list with a deleter each, and a
 * flush runs these. Nothing here locks, so calls must not overlap.
 */
#include "zin/host/ZinHostState.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "core/runtime/Allocator.h"

ZinHostState gZinHostState;
QZ::Graphics::IOpenGLES11* gZinHostGraphics = nullptr;
ICoreAllocator* gZinHostAllocator = nullptr;
ZinFontTable* gZinHostFontTable = nullptr;

namespace {

ICoreAllocator* Allocator() {
    return gZinHostAllocator ? gZinHostAllocator : QZ::Allocator::GetDefaultAllocator();
}

std::vector<std::pair<void*, ZinHostDeleter>>& DeferredDeletes() {
    static std::vector<std::pair<void*, ZinHostDeleter>> list;
    return list;
}

// The block and the allocator that made it travel together: the host allocator may be changed
// (Shutdown clears it) while buffers are still out.
struct BufferHead {
    ICoreAllocator* mAllocator;
    uint32_t mTotal;
    // These two filler words bring the head to 24 bytes with 8-byte pointers, so no padding parts
    // mLength from the buffer.
    uint32_t mPad;
    uint32_t mReserved;
    uint32_t mLength;  // the length word right in front of the buffer
};
static_assert(sizeof(BufferHead) % 8 == 0, "buffers stay 8-aligned");

BufferHead* HeadOf(const void* buffer) {
    return reinterpret_cast<BufferHead*>(const_cast<uint8_t*>(static_cast<const uint8_t*>(buffer)) - sizeof(BufferHead));
}

}  // namespace

uint8_t* ZinHostAllocBuffer(size_t size, const char* name) {
    // Keeps the total within 32 bits; a request of 100 bytes takes 124. Size 0 still gives a
    // non-null buffer, with length 0.
    if (size > UINT32_MAX - sizeof(BufferHead) - 8) return nullptr;
    ICoreAllocator* allocator = Allocator();
    const uint32_t total = uint32_t(size + sizeof(BufferHead));
    void* block = allocator->Alloc(total, name, 0, 8, 0);
    if (!block) return nullptr;
    auto* head = static_cast<BufferHead*>(block);
    head->mAllocator = allocator;
    head->mTotal = total;
    head->mPad = 0;
    head->mReserved = 0;
    head->mLength = uint32_t(size);
    return reinterpret_cast<uint8_t*>(head + 1);
}

void ZinHostFreeBuffer(void* buffer) {
    if (!buffer) return;
    BufferHead* head = HeadOf(buffer);
    head->mAllocator->Free(head, head->mTotal);
}

uint32_t ZinHostBufferSize(const void* buffer) { return buffer ? HeadOf(buffer)->mLength : 0; }

void ZinHostDeferDelete(void* block, ZinHostDeleter deleter) {
    if (!block) return;
    auto& list = DeferredDeletes();
    list.emplace_back(block, deleter);
}

void ZinHostFlushDeferredDeletes() {
    std::vector<std::pair<void*, ZinHostDeleter>> list;
    // Taking the list out first lets a deleter defer further blocks: they land in the emptied
    // shared list and wait for the next flush, and this loop's iterators stay valid.
    list.swap(DeferredDeletes());
    for (auto& [block, deleter] : list) deleter(block);
}

size_t ZinHostDeferredDeleteCount() { return DeferredDeletes().size(); }
