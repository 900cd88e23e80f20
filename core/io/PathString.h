#pragma once
// The file layer's UTF-8 path string: paths of up to 95 bytes stay in the inline buffer, longer ones
// move to a block from the string's allocator (the file layer's unless one is given). Callers build
// names in it: a folder, then the file name appended.

#include <cstddef>
#include <cstdint>

#include "core/runtime/Allocator.h"

namespace QZ::IO {

class PathString {
public:
    static constexpr size_t kInlineBytes = 96;  // 95 characters and the terminator

    explicit PathString(ICoreAllocator* allocator = nullptr);
    PathString(const char* text, ICoreAllocator* allocator = nullptr);
    PathString(const char* first, const char* last, ICoreAllocator* allocator = nullptr);
    PathString(const PathString& other);
    PathString& operator=(const PathString& other);
    PathString& operator=(const char* text) { return assign(text); }
    ~PathString();

    PathString& assign(const char* text);
    PathString& assign(const char* first, const char* last);
    PathString& append(const char* text);
    PathString& append(const char* first, const char* last);
    PathString& append(const PathString& other) { return append(other.mpBegin, other.mpEnd); }
    PathString& operator+=(const char* text) { return append(text); }
    PathString& operator+=(const PathString& other) { return append(other); }
    PathString& operator+=(char c) {
        push_back(c);
        return *this;
    }
    void push_back(char c) { append(&c, &c + 1); }

    // Shortens the string to `length` (a longer length changes nothing).
    void truncate(size_t length);
    // Shortens the string, or lengthens it with `fill` characters.
    void resize(size_t length, char fill = 0);
    void clear() { truncate(0); }

    const char* c_str() const { return mpBegin; }
    char* data() { return mpBegin; }
    const char* data() const { return mpBegin; }
    char* begin() { return mpBegin; }
    char* end() { return mpEnd; }
    const char* begin() const { return mpBegin; }
    const char* end() const { return mpEnd; }
    size_t size() const { return static_cast<size_t>(mpEnd - mpBegin); }
    size_t length() const { return size(); }
    bool empty() const { return mpEnd == mpBegin; }
    // Characters the current buffer holds without growing.
    size_t capacity() const { return static_cast<size_t>(mpCapacityEnd - mpBegin) - 1; }
    char& operator[](size_t i) { return mpBegin[i]; }
    char operator[](size_t i) const { return mpBegin[i]; }

    bool operator==(const char* text) const;
    bool operator==(const PathString& other) const;

    ICoreAllocator* get_allocator() const { return mAllocator.mpCoreAllocator; }

private:
    bool IsInline() const { return mpBegin == mpInline; }
    // Makes room for `length` characters and the terminator (the contents are kept).
    void Reserve(size_t length);
    void FreeHeapBuffer();

    char* mpBegin;
    char* mpEnd;
    char* mpCapacityEnd;  // one past the buffer's last byte
    QZ::Allocator::CoreAllocatorAdapter mAllocator;
    char* mpInline;
    char mInline[kInlineBytes];
};

}  // namespace QZ::IO
