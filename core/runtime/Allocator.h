#pragma once
// The framework's allocation interface. Every component is handed an allocator when it is created,
// names itself on each request, and returns each block to the allocator that made it.

#include <cstddef>
#include <cstdint>
#include <new>

class ICoreAllocator {
public:
    // Only the name is read; the other fields exist for debugging allocators.
    struct DebugParams {
        const char* mpName = nullptr;
        const char* mpFile = nullptr;
        int mnLine = 0;
    };

    virtual ~ICoreAllocator() = default;

    virtual void* Alloc(uint32_t size, const char* name, uint32_t flags) = 0;
    virtual void* Alloc(uint32_t size, const char* name, uint32_t flags, uint32_t alignment,
                        uint32_t alignmentOffset) = 0;
    virtual void Free(void* block, uint32_t size = 0) = 0;

    virtual void* AllocDebug(uint32_t size, const DebugParams& params, uint32_t flags) {
        return Alloc(size, params.mpName, flags);
    }
    virtual void* AllocDebug(uint32_t size, const DebugParams& params, uint32_t flags,
                             uint32_t alignment, uint32_t alignmentOffset) {
        return Alloc(size, params.mpName, flags, alignment, alignmentOffset);
    }
};

namespace QZ::Allocator {

// Flags and alignment with which framework objects are allocated.
inline constexpr uint32_t kObjectFlags = 1;
inline constexpr uint32_t kObjectAlignment = 4;

// Over the C heap; keeps no state, so any thread may use it.
class DefaultAllocator : public ICoreAllocator {
public:
    using ICoreAllocator::Alloc;
    void* Alloc(uint32_t size, const char* name, uint32_t flags) override;
    void* Alloc(uint32_t size, const char* name, uint32_t flags, uint32_t alignment,
                uint32_t alignmentOffset) override;
    void Free(void* block, uint32_t size = 0) override;
};

ICoreAllocator* GetDefaultAllocator();

// Start-up hook of the data-path set-up; there is nothing to prepare, so it only counts its calls.
int InitAllocator();
uint32_t InitAllocatorCalls();

// Constructs a T in storage from `allocator` (object form: flags 1, alignment 4); null when the
// allocation fails. Pair with DeleteObject on the same allocator.
template <typename T, typename... Args>
T* NewObject(ICoreAllocator* allocator, const char* name, Args&&... args) {
    void* block = allocator->Alloc(sizeof(T), name, kObjectFlags, alignof(T) > kObjectAlignment
                                                                       ? alignof(T)
                                                                       : kObjectAlignment,
                                   0);
    return block ? new (block) T(static_cast<Args&&>(args)...) : nullptr;
}

template <typename T>
void DeleteObject(ICoreAllocator* allocator, T* object) {
    if (object) {
        object->~T();
        allocator->Free(object, 0);
    }
}

// The allocator object of containers that allocate from an ICoreAllocator.
struct CoreAllocatorAdapter {
    ICoreAllocator* mpCoreAllocator = nullptr;
    int32_t mnFlags = 0;

    void* allocate(size_t n) const {
        return mpCoreAllocator->Alloc(static_cast<uint32_t>(n), nullptr, static_cast<uint32_t>(mnFlags));
    }
    void deallocate(void* block, size_t n) const {
        mpCoreAllocator->Free(block, static_cast<uint32_t>(n));
    }
    bool operator==(const CoreAllocatorAdapter&) const = default;
};

// Standard-library allocator over a CoreAllocatorAdapter, so std containers can draw from an
// ICoreAllocator. Allocation failure throws std::bad_alloc, as the containers require.
template <typename T>
class CoreStdAllocator {
public:
    using value_type = T;

    CoreStdAllocator() noexcept : mAdapter{GetDefaultAllocator(), 0} {}
    explicit CoreStdAllocator(ICoreAllocator* allocator, int32_t flags = 0) noexcept
        : mAdapter{allocator ? allocator : GetDefaultAllocator(), flags} {}
    template <typename U>
    CoreStdAllocator(const CoreStdAllocator<U>& other) noexcept : mAdapter(other.Adapter()) {}

    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T) || n * sizeof(T) > UINT32_MAX) throw std::bad_alloc();
        void* block = mAdapter.allocate(n * sizeof(T));
        if (!block) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t n) noexcept { mAdapter.deallocate(block, n * sizeof(T)); }

    const CoreAllocatorAdapter& Adapter() const noexcept { return mAdapter; }

    template <typename U>
    bool operator==(const CoreStdAllocator<U>& other) const noexcept {
        return mAdapter == other.Adapter();
    }

private:
    CoreAllocatorAdapter mAdapter;
};

// Count-prefixed arrays of 16-bit elements: a 32-bit element count, then the elements; callers
// hold the address of the first element. A string of len characters stores len + 1 (the
// terminator is an element).
char16_t* NewArray16(ICoreAllocator* allocator, uint32_t count);
uint32_t ArrayCount16(const char16_t* array);
void DeleteArray(char16_t* array, ICoreAllocator* allocator);

}  // namespace QZ::Allocator

// The two array-allocation overloads of the container library's plain allocator. Both come from
// the ordinary array operator so that its ordinary array release frees either kind.
void* operator new[](size_t size, const char* name, int flags, unsigned debugFlags, const char* file,
                     int line);
void* operator new[](size_t size, size_t alignment, size_t alignmentOffset, const char* name,
                     int flags, unsigned debugFlags, const char* file, int line);
