#pragma once
// The values that cross the layers of the social and store module: null, booleans, integers,
// reals, texts, bytes, dates, arrays, insertion-ordered dictionaries and records. Arrays and
// dictionaries are shared until one holder changes them (copy on write), so a value handed on is
// never changed under its receiver. Null and the empty text are two values.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace QZ::Platform {
class Clock;
}

namespace QZ::Platform::Foundation {

class KeyedEncoder;
class Value;

// Seconds since 1970-01-01 00:00 UTC.
struct Date {
    double mSince1970 = 0;

    // The reference date of the archives: 2001-01-01 00:00 UTC.
    static constexpr double kReferenceSince1970 = 978307200.0;
    double SinceReferenceDate() const { return mSince1970 - kReferenceSince1970; }
    static Date FromReferenceDate(double seconds) { return Date{seconds + kReferenceSince1970}; }
    // Now on a run loop's clock (virtual in tests).
    static Date Now(const Clock& clock);
    bool operator==(const Date&) const = default;
};

// A record: a class of the module's own. It names its class, copies itself and, when it can be
// archived, writes its fields; a class registry reads it back (KeyedArchive.h).
class Object {
public:
    virtual ~Object() = default;
    virtual const char* className() const = 0;
    virtual std::shared_ptr<Object> clone() const = 0;
    // False: the class cannot be archived.
    virtual bool encodeWithCoder(KeyedEncoder& coder) const;
    // The "%@" text; by default "<ClassName>".
    virtual std::string description() const;
    // By default identity.
    virtual bool isEqual(const Object& other) const { return this == &other; }
};

using Bytes = std::vector<uint8_t>;
using Array = std::vector<Value>;

// A dictionary key: a text or an integer. 5 and "5" are two keys.
class Key {
public:
    Key(std::string text) : mKey(std::move(text)) {}
    Key(const char* text) : mKey(std::string(text)) {}
    Key(int64_t number) : mKey(number) {}
    Key(int number) : mKey(int64_t(number)) {}

    bool IsText() const { return mKey.index() == 0; }
    const std::string& Text() const { return std::get<0>(mKey); }
    int64_t Number() const { return std::get<1>(mKey); }
    // The text, or the integer's decimal text.
    std::string ToText() const;
    bool operator==(const Key&) const = default;
    size_t Hash() const;

private:
    std::variant<std::string, int64_t> mKey;
};

struct KeyHash {
    size_t operator()(const Key& key) const { return key.Hash(); }
};

class Dictionary;

class Value {
public:
    enum class Kind : uint8_t { kNull, kBool, kInt, kDouble, kString, kBytes, kDate, kArray, kDictionary, kObject };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool value) : mData(value) {}
    Value(int value) : mData(int64_t(value)) {}
    Value(int64_t value) : mData(value) {}
    Value(double value) : mData(value) {}
    Value(std::string value) : mData(std::move(value)) {}
    Value(std::string_view value) : mData(std::string(value)) {}
    Value(const char* value) : mData(std::string(value)) {}
    Value(Bytes value) : mData(std::move(value)) {}
    Value(Date value) : mData(value) {}
    Value(Array value);
    Value(Dictionary value);
    Value(std::shared_ptr<Object> value);
    template <class T>
    Value(std::shared_ptr<T> value) : Value(std::shared_ptr<Object>(std::move(value))) {}

    Kind GetKind() const { return Kind(mData.index()); }
    bool IsNull() const { return GetKind() == Kind::kNull; }
    bool IsBool() const { return GetKind() == Kind::kBool; }
    bool IsInt() const { return GetKind() == Kind::kInt; }
    bool IsDouble() const { return GetKind() == Kind::kDouble; }
    bool IsNumber() const { return IsBool() || IsInt() || IsDouble(); }
    bool IsString() const { return GetKind() == Kind::kString; }
    bool IsBytes() const { return GetKind() == Kind::kBytes; }
    bool IsDate() const { return GetKind() == Kind::kDate; }
    bool IsArray() const { return GetKind() == Kind::kArray; }
    bool IsDictionary() const { return GetKind() == Kind::kDictionary; }
    bool IsObject() const { return GetKind() == Kind::kObject; }

    // Of another kind these answer an empty value of theirs.
    const std::string& String() const;
    const Bytes& GetBytes() const;
    Date GetDate() const { return IsDate() ? std::get<Date>(mData) : Date{}; }
    const Array& GetArray() const;
    const Dictionary& GetDictionary() const;
    const std::shared_ptr<Object>& GetObject() const;
    // The record when it is of that class (by name, as there is no run-time type information).
    template <class T>
    std::shared_ptr<T> As(std::string_view className) const {
        const auto& object = GetObject();
        if (!object || className != object->className()) return nullptr;
        return std::static_pointer_cast<T>(object);
    }

    // Changing access: a shared array or dictionary is copied first; another kind becomes an
    // empty one.
    Array& MutableArray();
    Dictionary& MutableDictionary();

    // Dictionary helpers: null when this is no dictionary or the key is absent.
    const Value& operator[](const Key& key) const;

    // Conversions of the platform's values. IntValue reads a text's leading number (after
    // blanks, with a sign) and saturates at 32 bits; reals are cut toward 0; other kinds give 0.
    int32_t IntValue() const;
    int64_t LongLongValue() const;
    double DoubleValue() const;
    // True for a text beginning (after blanks, a sign and zeros) with Y, y, T, t or a digit 1-9;
    // for a non-zero number.
    bool BoolValue() const;
    // The "%@" text: nil is "(null)", bytes "<0a1b2c3d 4e>", arrays and dictionaries in the
    // platform's description layout.
    std::string Describe() const;

    bool operator==(const Value& other) const;

private:
    void DescribeInto(std::string& out, int indent) const;

    std::variant<std::monostate, bool, int64_t, double, std::string, Bytes, Date, std::shared_ptr<Array>,
                 std::shared_ptr<Dictionary>, std::shared_ptr<Object>>
        mData;
};

class Dictionary {
public:
    using Entry = std::pair<Key, Value>;

    size_t Size() const { return mEntries.size(); }
    bool Empty() const { return mEntries.empty(); }
    const Value* Find(const Key& key) const;
    Value* Find(const Key& key);
    bool Contains(const Key& key) const { return Find(key) != nullptr; }
    // The value, or null.
    const Value& Get(const Key& key) const;
    // A new key goes last; an existing one keeps its place.
    void Set(const Key& key, Value value);
    bool Remove(const Key& key);
    void Clear();
    const std::vector<Entry>& Entries() const { return mEntries; }
    bool operator==(const Dictionary& other) const;

private:
    std::vector<Entry> mEntries;
    std::unordered_map<Key, size_t, KeyHash> mIndex;
};

// The "%@" text of a value (nil: "(null)").
inline std::string Describe(const Value& value) { return value.Describe(); }

// Saturating leading-number reads of a text, as the platform's text conversions.
int32_t IntValueOf(std::string_view text);
int64_t LongLongValueOf(std::string_view text);
bool BoolValueOf(std::string_view text);

// A date in the layout of its description: "2025-12-29 10:00:00 +0000".
std::string DescribeDate(Date date);

}  // namespace QZ::Platform::Foundation
