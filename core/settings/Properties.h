#pragma once
// The framework's string-to-string settings map. Keys are case-insensitive: each is stored with
// 'A'..'Z' folded to lower case, and lookups fold the key they are given the same way. Values are kept
// exactly as given and converted on reading.

#include "core/runtime/Allocator.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace QZMCore {

class Properties {
public:
    using String = std::basic_string<char, std::char_traits<char>, QZ::Allocator::CoreStdAllocator<char>>;

    // A key as a caller wrote it, compared as if folded to lower case.
    struct FoldedKey {
        std::string_view mText;
    };
    // Byte order: the common length compared as unsigned bytes, then the shorter key first.
    struct KeyLess {
        using is_transparent = void;
        bool operator()(const String& a, const String& b) const { return a < b; }
        bool operator()(const String& a, FoldedKey b) const { return Compare(a, b.mText) < 0; }
        bool operator()(FoldedKey a, const String& b) const { return Compare(b, a.mText) > 0; }
        static int Compare(std::string_view stored, std::string_view key);
    };
    using Map = std::map<String, String, KeyLess,
                         QZ::Allocator::CoreStdAllocator<std::pair<const String, String>>>;

    // The map's nodes come from the default allocator, the strings from `allocator` (the default
    // one when null), until Init.
    explicit Properties(ICoreAllocator* allocator = nullptr);
    virtual ~Properties() = default;
    Properties(const Properties&) = delete;
    Properties& operator=(const Properties&) = delete;

    // Nodes and strings from then on come from `allocator` (the default one when null); entries
    // already present move over to it.
    virtual void Init(ICoreAllocator* allocator);

    bool Find(const char* key) const;
    // The value, or "" when the key is absent; valid until the key is set again, removed or cleared.
    const char* GetString(const char* key) const;
    // The value read with "%d" (leading white space, sign, digits); 0 when absent or not a number.
    int32_t GetInt(const char* key) const;
    // True for "true", "on" and "yes" in any case with blanks and tabs around them, and for a value
    // that reads as a non-zero number with "%d"; false otherwise and when absent.
    bool GetBool(const char* key) const;

    void SetString(const char* key, const char* value);
    void SetInt(const char* key, int32_t value);
    void Remove(const char* key);
    void Clear();

    // Every entry, in key order.
    const Map& GetMap() const { return mMap; }

private:
    const String* Lookup(const char* key) const;

    Map mMap;
    ICoreAllocator* mpAllocator;
};

}  // namespace QZMCore
