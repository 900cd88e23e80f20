/*
 * Keeps text in a buffer inside the object until it outgrows it, then in one block from the
 * allocator. mpBegin, mpEnd and mpCapacityEnd describe whichever buffer is current; a terminator
 * sits at mpEnd, and capacity() leaves out the byte it needs. An assignment too long for the
 * buffer goes through append, which calls Reserve to grow. While the text is inline these pointers
 * refer into the object itself, so copies transfer the characters and set up their own pointers.
 */
#include "core/io/PathString.h"

#include <cstring>
#include <functional>
#include <new>

#include "core/io/IStream.h"

namespace QZ::IO {

PathString::PathString(ICoreAllocator* allocator)
    : mpBegin(mInline),
      mpEnd(mInline),
      mpCapacityEnd(mInline + kInlineBytes),
      mAllocator{allocator ? allocator : GetAllocator(), 0},
      mpInline(mInline) {
    mInline[0] = 0;
}

PathString::PathString(const char* text, ICoreAllocator* allocator) : PathString(allocator) {
    assign(text);
}

PathString::PathString(const char* first, const char* last, ICoreAllocator* allocator)
    : PathString(allocator) {
    assign(first, last);
}

PathString::PathString(const PathString& other) : PathString(other.get_allocator()) {
    assign(other.mpBegin, other.mpEnd);
}

// The target keeps its own allocator; only the characters are taken over.
PathString& PathString::operator=(const PathString& other) {
    if (this != &other) assign(other.mpBegin, other.mpEnd);
    return *this;
}

PathString::~PathString() {
    FreeHeapBuffer();
}

void PathString::FreeHeapBuffer() {
    // The size handed back equals the one Reserve allocated, because mpCapacityEnd was set from
    // it. The pointers are left dangling, so a caller that goes on using the string must set them
    // again.
    const size_t bytes = static_cast<size_t>(mpCapacityEnd - mpBegin);
    if (!IsInline() && bytes >= 2) mAllocator.deallocate(mpBegin, bytes);
}

PathString& PathString::assign(const char* text) {
    if (!text) {
        clear();
        return *this;
    }
    return assign(text, text + std::strlen(text));
}

PathString& PathString::assign(const char* first, const char* last) {
    // The source may lie inside this string: shorten only after the copy.
    const size_t count = static_cast<size_t>(last - first);
    // A range inside this string cannot exceed its capacity, so clear() on this path does not wipe
    // characters still to be copied.
    if (count > capacity()) {
        clear();
        return append(first, last);
    }
    if (count > 0) std::memmove(mpBegin, first, count);
    mpEnd = mpBegin + count;
    *mpEnd = 0;
    return *this;
}

PathString& PathString::append(const char* text) {
    return text ? append(text, text + std::strlen(text)) : *this;
}

void PathString::Reserve(size_t length) {
    if (length <= capacity()) return;
    if (length >= UINT32_MAX) throw std::bad_alloc();  // the allocator counts in 32 bits
    // Grow by doubling.
    size_t bytes = static_cast<size_t>(mpCapacityEnd - mpBegin) * 2;
    // From the 96 inline bytes, a length of 100 gets 192 bytes; a length of 300 gets 301, since
    // doubling would not hold it.
    if (bytes < length + 1) bytes = length + 1;
    if (bytes > UINT32_MAX) bytes = UINT32_MAX;
    auto* buffer = static_cast<char*>(mAllocator.allocate(bytes));
    // No member has changed yet, so a failed allocation leaves the string as it was.
    if (!buffer) throw std::bad_alloc();
    const size_t oldSize = size();
    std::memcpy(buffer, mpBegin, oldSize + 1);
    FreeHeapBuffer();
    mpBegin = buffer;
    mpEnd = buffer + oldSize;
    mpCapacityEnd = buffer + bytes;
}

PathString& PathString::append(const char* first, const char* last) {
    const size_t count = static_cast<size_t>(last - first);
    if (count == 0) return *this;
    const size_t oldSize = size();
    // The subtraction cannot wrap, since size() is at most capacity(). The sum of both lengths
    // could, hence the check before Reserve.
    if (count > capacity() - oldSize) {
        // The source may lie in the buffer that growing frees: follow it into the new one.
        const std::less<const char*> before;
        const bool inside = !before(first, mpBegin) && before(first, mpCapacityEnd);
        const size_t offset = inside ? static_cast<size_t>(first - mpBegin) : 0;
        if (count > SIZE_MAX - oldSize) throw std::bad_alloc();
        Reserve(oldSize + count);
        if (inside) first = mpBegin + offset;
    }
    std::memmove(mpEnd, first, count);
    mpEnd += count;
    *mpEnd = 0;
    return *this;
}

void PathString::resize(size_t length, char fill) {
    if (length <= size()) {
        truncate(length);
        return;
    }
    Reserve(length);
    std::memset(mpEnd, fill, length - size());
    mpEnd = mpBegin + length;
    *mpEnd = 0;
}

void PathString::truncate(size_t length) {
    if (length >= size()) return;
    mpEnd = mpBegin + length;
    *mpEnd = 0;
}

bool PathString::operator==(const char* text) const {
    // A null text compares equal to an empty string.
    if (!text) return empty();
    const size_t n = std::strlen(text);
    return n == size() && std::memcmp(mpBegin, text, n) == 0;
}

bool PathString::operator==(const PathString& other) const {
    return other.size() == size() && std::memcmp(mpBegin, other.mpBegin, size()) == 0;
}

}  // namespace QZ::IO
