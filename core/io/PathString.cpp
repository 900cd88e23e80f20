#include "core/io/PathString.h"

#include <cstring>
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

PathString& PathString::operator=(const PathString& other) {
    if (this != &other) assign(other.mpBegin, other.mpEnd);
    return *this;
}

PathString::~PathString() {
    FreeHeapBuffer();
}

void PathString::FreeHeapBuffer() {
    const size_t bytes = static_cast<size_t>(mpCapacityEnd - mpBegin);
    if (!IsInline() && bytes >= 2) mAllocator.deallocate(mpBegin, bytes);
}

PathString& PathString::assign(const char* text) {
    return text ? assign(text, text + std::strlen(text)) : assign(text, text);
}

PathString& PathString::assign(const char* first, const char* last) {
    // The source may lie inside this string: shorten only after the copy.
    const size_t count = static_cast<size_t>(last - first);
    if (count > capacity()) {
        clear();
        return append(first, last);
    }
    std::memmove(mpBegin, first, count);
    mpEnd = mpBegin + count;
    *mpEnd = 0;
    return *this;
}

PathString& PathString::append(const char* text) {
    return text ? append(text, text + std::strlen(text)) : *this;
}

PathString& PathString::append(const char* first, const char* last) {
    const size_t count = static_cast<size_t>(last - first);
    const size_t oldSize = size();
    if (count > capacity() - oldSize) {
        // Grow by doubling; the old buffer is freed only after the source (which may lie in it)
        // has been copied.
        if (count > UINT32_MAX - 1 - oldSize) throw std::bad_alloc();
        size_t bytes = static_cast<size_t>(mpCapacityEnd - mpBegin) * 2;
        if (bytes < oldSize + count + 1) bytes = oldSize + count + 1;
        if (bytes > UINT32_MAX) bytes = UINT32_MAX;
        auto* buffer = static_cast<char*>(mAllocator.allocate(bytes));
        if (!buffer) throw std::bad_alloc();
        std::memcpy(buffer, mpBegin, oldSize);
        std::memcpy(buffer + oldSize, first, count);
        FreeHeapBuffer();
        mpBegin = buffer;
        mpCapacityEnd = buffer + bytes;
    } else {
        std::memmove(mpBegin + oldSize, first, count);
    }
    mpEnd = mpBegin + oldSize + count;
    *mpEnd = 0;
    return *this;
}

void PathString::truncate(size_t length) {
    if (length >= size()) return;
    mpEnd = mpBegin + length;
    *mpEnd = 0;
}

bool PathString::operator==(const char* text) const {
    if (!text) return empty();
    const size_t n = std::strlen(text);
    return n == size() && std::memcmp(mpBegin, text, n) == 0;
}

bool PathString::operator==(const PathString& other) const {
    return other.size() == size() && std::memcmp(mpBegin, other.mpBegin, size()) == 0;
}

}  // namespace QZ::IO
