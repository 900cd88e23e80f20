#pragma once
// The common base of every trace-library object: reference counting, interfaces found by 32-bit
// ids, and storage that remembers the allocator it came from.

#include <cstddef>
#include <cstdint>

#include "core/runtime/Allocator.h"

namespace QZ::Trace {

// Interface ids answered by AsInterface.
inline constexpr uint32_t kIdTraceObject = 0xEE3F516E;
inline constexpr uint32_t kIdTracer = 0x6C7CA8E4;
inline constexpr uint32_t kIdTraceHelperTable = 0x6E8D0051;
inline constexpr uint32_t kIdLogReporter = 0x23AB223D;
inline constexpr uint32_t kIdLogFormatter = 0x6E9F4237;
inline constexpr uint32_t kIdLogFormatterAlt = 0x0E9F1FF0;
inline constexpr uint32_t kIdLogServer = 0x23AB34A1;
inline constexpr uint32_t kIdLogGroupFilter = 0x2E9E25FE;

class ITraceObject {
public:
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
    virtual ~ITraceObject() = default;
    // This object's part for the interface `id`, or null when it does not offer that interface.
    virtual void* AsInterface(uint32_t id) = 0;

    // Storage with an owner header: the block starts with the allocator that made it and the
    // object follows, so that deleting through any interface returns the block to that allocator.
    // A null allocator means the default one; the result is null when the allocation fails.
    static void* operator new(size_t size, ICoreAllocator* allocator, const char* tag) noexcept;
    static void* operator new(size_t size) noexcept { return operator new(size, nullptr, nullptr); }
    static void operator delete(void* object) noexcept;
    static void operator delete(void* object, ICoreAllocator*, const char*) noexcept { operator delete(object); }

    // The allocator an object made with the operators above came from.
    static ICoreAllocator* OwnerOf(const void* object);
};

// Counted assignment: the new object gains a reference before the old one loses its reference,
// and assigning the same pointer again changes nothing.
template <typename T>
void AssignCounted(T*& slot, T* value) {
    if (slot == value) return;
    if (value) value->AddRef();
    T* old = slot;
    slot = value;
    if (old) old->Release();
}

}  // namespace QZ::Trace
