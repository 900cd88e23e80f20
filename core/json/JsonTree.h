#pragma once
// Read-only document tree of a JSON text: objects (nodes) with named scalar members (values), named
// arrays and member objects, found by slash-separated paths such as "ServerResponse/stats".
//
// Members are found by name; those of larger objects through an index by QZ::NameHash, so two
// names with one hash stay two members. Of two scalar members (or two arrays) with one name the
// later wins; two member objects with one name both stay and GetChild finds the first. JSON nulls
// are not represented.
//
// A text that breaks off or goes wrong keeps what was read before: the object or array being
// filled ends at the error, and its parent goes on reading. A text without any object gives an
// empty root; a top-level array is kept in the root's arrays under the empty name.
//
// The lookups and getters are static and accept null (giving null, 0 or an empty sequence), so a
// chain of lookups over a missing member stays safe.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/runtime/NameHash.h"

namespace JsonTree {

class Node;
class Array;
struct Document;

// A member name with its length and name hash. A literal's are worked out by the compiler, so a
// lookup by a literal neither measures nor hashes the name at run time.
class Key {
public:
    template <size_t N>
    consteval Key(const char (&name)[N]) : mpName(name), mLength(Measure(name)), mHash(QZ::NameHash(name, Measure(name))) {}
    // Any name, measured and hashed here; null names no member.
    static Key Of(const char* name) { return name ? Of(std::string_view(name)) : Key(nullptr, 0, 0); }
    static Key Of(std::string_view name) {
        return Key(name.data(), uint32_t(name.size()), QZ::NameHash(name.data(), name.size()));
    }

    const char* GetName() const { return mpName; }
    uint32_t GetLength() const { return mLength; }
    uint32_t GetHash() const { return mHash; }

private:
    constexpr Key(const char* name, uint32_t length, uint32_t hash) : mpName(name), mLength(length), mHash(hash) {}
    static consteval uint32_t Measure(const char* name) {
        uint32_t length = 0;
        while (name[length]) ++length;
        return length;
    }

    const char* mpName;
    uint32_t mLength;
    uint32_t mHash;
};

enum ValueKind : uint32_t {
    kValueInteger = 2,
    kValueFloat = 3,
    kValueBool = 4,
    kValueString = 5,
};

// Kind of an array element. An array's own kind is the kind of its last element (0 when empty),
// which says nothing of the others: an answer may mix kinds in one array.
enum ArrayKind : uint32_t {
    kArrayInteger = 0,
    kArrayBool = 1,
    kArrayFloat = 2,
    kArrayString = 3,
    kArrayArray = 4,
    kArrayObject = 5,
    kArrayNoElement = 6,  // GetElementKind past the end or of a null array
};

// An array element: an integer's low 32 bits, a boolean as 0 or 1, or a pointer to the element's
// float, string, array or node. The Element* helpers read it without knowing its kind, so they are
// only for a slot whose kind was checked; read elements through Array's checked getters.
using Slot = uintptr_t;

inline int32_t ElementInt(Slot slot) { return int32_t(uint32_t(slot)); }
inline bool ElementBool(Slot slot) { return slot != 0; }
inline float ElementFloat(Slot slot) { return *reinterpret_cast<const float*>(slot); }
inline const char* ElementString(Slot slot) { return reinterpret_cast<const char*>(slot); }
inline const Node* ElementNode(Slot slot) { return reinterpret_cast<const Node*>(slot); }
inline const Array* ElementArray(Slot slot) { return reinterpret_cast<const Array*>(slot); }

class Value {
public:
    // A boolean's own value; true for every string; false for numbers.
    static bool GetBool(const Value* value);
    static bool HasString(const Value* value) { return GetBool(value); }
    // The string of a string value; null for every other kind.
    static const char* GetString(const Value* value);
    // The string of a string value up to its first NUL, as strlen measures it; empty (with null
    // data) for every other kind.
    static std::string_view GetText(const Value* value) {
        return value && value->mKind == kValueString
                   ? std::string_view(reinterpret_cast<const char*>(value->mWord), value->mTextLength)
                   : std::string_view();
    }
    // Integer: its low 32 bits. Number with a fraction: truncated toward zero (saturating). String:
    // atol of a 32-bit long. Boolean: 0.
    static int32_t GetInt(const Value* value);
    // As GetInt, with an integer in full and a fraction truncated to 64 bits.
    static int64_t GetInt64(const Value* value);

    uint32_t GetKind() const { return mKind; }
    const char* GetName() const { return mpName; }

private:
    friend class Builder;
    friend class Node;
    // Set in the name length of a member of an indexed object that a later one of its name hides,
    // so that it never matches a lookup.
    static constexpr uint32_t kHidden = 0x80000000u;

    const char* mpName;
    uint32_t mNameLength;
    uint32_t mNameHash;  // in an indexed object; else 0
    uint32_t mKind;
    uint32_t mTextLength;  // kind 5: the string's bytes before its first NUL
    union {
        int64_t mInteger;  // kind 2
        float mFloat;      // kind 3
        uintptr_t mWord;   // kind 4: 0 or 1; kind 5: the string
    };
};

// Elements come from outside and one array may hold every kind, so callers read them through the
// checked getters below, which answer null, 0 or false for an element of another kind, past the
// end, or of a null array: `[1,{"a":2}]` where objects are expected gives a null node and then a
// node, never an integer taken for a pointer. The raw slots of GetElements are only for a caller
// that checks each slot's GetElementKind first.
class Array {
public:
    static std::span<const Slot> GetElements(const Array* array);
    static uint32_t GetCount(const Array* array) { return array ? array->mCount : 0; }
    // An ArrayKind; kArrayNoElement past the end.
    static uint32_t GetElementKind(const Array* array, uint32_t index);
    // True when every element has one kind (and for an empty array). Looks at every element.
    static bool IsUniform(const Array* array);

    static const Node* GetNode(const Array* array, uint32_t index);
    static const Array* GetArray(const Array* array, uint32_t index);
    static const char* GetString(const Array* array, uint32_t index);
    // A string element up to its first NUL; empty (with null data) for an element of another kind.
    static std::string_view GetText(const Array* array, uint32_t index);
    static bool GetBool(const Array* array, uint32_t index);
    // Numbers of either kind: an integer element (its low 32 bits), or a fraction truncated toward
    // zero (saturating); 0 for every other kind.
    static int32_t GetInt(const Array* array, uint32_t index);
    // A float element, or an integer element converted.
    static float GetFloat(const Array* array, uint32_t index);

    uint32_t GetKind() const { return mKind; }
    const char* GetName() const { return mpName; }

private:
    friend class Builder;
    friend class Node;
    // One kind byte per element, stored right after the slots.
    const uint8_t* Kinds() const { return reinterpret_cast<const uint8_t*>(mpElements + mCount); }
    // The element's slot when it has `kind`; else null.
    static const Slot* SlotOf(const Array* array, uint32_t index, uint32_t kind);

    const char* mpName;
    uint32_t mNameLength;
    uint32_t mNameHash;  // in an indexed object; else 0
    uint32_t mKind;
    uint32_t mCount;
    const Slot* mpElements;
};

class Node {
public:
    // Destroys the whole tree of a root from Parse and nulls the caller's pointer; null is fine.
    static void Release(Node** root);

    // The first member object of each path part in turn; null when one is missing.
    static const Node* GetChild(const Node* node, const char* path);
    // The path's leading parts name member objects as for GetChild; the last names an array.
    static const Array* GetArray(const Node* node, const char* path);
    // A scalar member by its plain name. The flag is accepted for callers that pass one; it has no
    // effect.
    static const Value* GetValue(const Node* node, const char* name, int flag = 0);
    static const Value* GetValue(const Node* node, const Key& key);
    // As GetValue, looking first at the value `next` of the node: a reader asking for members in
    // document order finds each there. `next` then names the value after the one found.
    static const Value* GetValue(const Node* node, const Key& key, uint32_t& next);

    // The member name under which the object stood; empty for the root and array elements.
    const char* GetName() const { return mpName; }
    // Member objects in document order.
    std::span<const Node* const> GetChildren() const { return {mpChildren, mChildCount}; }

private:
    friend class Builder;
    friend void Parse(Node** root, const char* text, uint32_t length);

    // Member maps: entries in document order (values themselves, arrays by pointer) and, for
    // larger objects, an open-addressing index right after the entries: mIndexMask + 1 slots of
    // entry numbers + 1 (0 empty).
    template <typename Entry>
    struct Members {
        const Entry* mpEntries;
        uint32_t mCount;
        uint32_t mIndexMask;  // 0: no index
    };
    static const Value* RecordOf(const Value& entry) { return &entry; }
    static const Array* RecordOf(const Array* entry) { return entry; }

    template <typename Entry>
    static auto Find(const Members<Entry>& members, const Key& key) -> decltype(RecordOf(*members.mpEntries));

    Document* mpDocument;  // set on the root only
    const char* mpName;
    uint32_t mNameLength;
    uint32_t mChildCount;
    const Node* const* mpChildren;
    Members<Value> mValues;
    Members<const Array*> mArrays;
};

// Parses `length` bytes of text, read in place. Never fails: the root is at least an empty node.
void Parse(Node** root, const char* text, uint32_t length);
Node* Parse(const char* text, uint32_t length);

}  // namespace JsonTree
