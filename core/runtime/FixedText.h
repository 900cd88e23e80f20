#pragma once
// A text kept in place, with no allocation, for descriptors and machine facts.

#include <cstddef>
#include <cstring>

namespace QZMCore {

// NUL-terminated text of at most Capacity bytes; longer texts are cut.
template <size_t Capacity>
struct FixedText {
    char mText[Capacity + 1] = {};

    FixedText() = default;
    explicit FixedText(const char* text) { Set(text); }
    void Set(const char* text) {
        const size_t length = text ? strnlen(text, Capacity) : 0;
        std::memcpy(mText, text ? text : "", length);
        mText[length] = '\0';
    }
    const char* Get() const { return mText; }
    // Byte-wise order: the common length first, then the shorter text.
    friend bool operator<(const FixedText& a, const FixedText& b) {
        return std::strcmp(a.mText, b.mText) < 0;
    }
};

}  // namespace QZMCore
