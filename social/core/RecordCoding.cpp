/*
 * Moves single record fields between optional C++ values and the kind-tagged Value used by
 * archives and server JSON. The reading steps fetch a value, check its kind and fall back to
 * absent, 0, false or empty bytes, so callers need no checks of their own. DeepCopy works on whole
 * trees instead. The functions hold no state and can be called in any order.
 */
#include "social/core/RecordCoding.h"

namespace QZ::Social {

Fdn::Value TextValue(const OptText& text) { return text ? Fdn::Value(*text) : Fdn::Value(); }

Fdn::Value DateValue(const OptDate& date) { return date ? Fdn::Value(*date) : Fdn::Value(); }

OptText DecodeText(Fdn::KeyedDecoder& coder, const char* key) {
    Fdn::Value value = coder.DecodeObject(key);
    if (!value.IsString()) return std::nullopt;
    return value.String();
}

OptDate DecodeDate(Fdn::KeyedDecoder& coder, const char* key) {
    Fdn::Value value = coder.DecodeObject(key);
    if (!value.IsDate()) return std::nullopt;
    return value.GetDate();
}

// Writes the flag on each call, so a stored empty byte string (true) can be told from a missing
// field (false). The pointer must not be null.
Fdn::Bytes DecodeBytesOrEmpty(Fdn::KeyedDecoder& coder, const char* key, bool* present) {
    Fdn::Value value = coder.DecodeObject(key);
    *present = value.IsBytes();
    return value.IsBytes() ? value.GetBytes() : Fdn::Bytes();
}

// 42 is stored as the text "42"; DecodeDecimal reads that back and takes a stored number too.
void EncodeDecimal(Fdn::KeyedEncoder& coder, const char* key, int32_t value) {
    coder.EncodeObject(key, Fdn::Value(std::to_string(value)));
}

int32_t DecodeDecimal(Fdn::KeyedDecoder& coder, const char* key) {
    Fdn::Value value = coder.DecodeObject(key);
    if (!value.IsString() && !value.IsNumber()) return 0;
    return value.IntValue();
}

// Stricter than DecodeDecimal: a text such as "42" gives no value here.
std::optional<int64_t> DecodeNumber(Fdn::KeyedDecoder& coder, const char* key) {
    Fdn::Value value = coder.DecodeObject(key);
    if (!value.IsInt() && !value.IsDouble()) return std::nullopt;
    return value.LongLongValue();
}

OptText JsonText(const Fdn::Value& entry, const char* key) {
    const Fdn::Value& value = entry[key];
    if (!value.IsString()) return std::nullopt;
    return value.String();
}

// Only null reads as absent; a value of another kind, even an array, gives its description.
OptText JsonDescribed(const Fdn::Value& entry, const char* key) {
    const Fdn::Value& value = entry[key];
    if (value.IsNull()) return std::nullopt;
    return value.Describe();
}

int32_t JsonInt(const Fdn::Value& entry, const char* key) {
    const Fdn::Value& value = entry[key];
    if (!value.IsString() && !value.IsNumber()) return 0;
    return value.IntValue();
}

bool JsonBool(const Fdn::Value& entry, const char* key) {
    const Fdn::Value& value = entry[key];
    if (!value.IsString() && !value.IsNumber()) return false;
    return value.BoolValue();
}

// Recurses through arrays and dictionaries and clones records; a null record pointer becomes a
// null value.
Fdn::Value DeepCopy(const Fdn::Value& value) {
    switch (value.GetKind()) {
        case Fdn::Value::Kind::kArray: {
            Fdn::Array copy;
            copy.reserve(value.GetArray().size());
            for (const Fdn::Value& element : value.GetArray()) copy.push_back(DeepCopy(element));
            return Fdn::Value(std::move(copy));
        }
        case Fdn::Value::Kind::kDictionary: {
            Fdn::Dictionary copy;
            for (const auto& [key, element] : value.GetDictionary().Entries()) copy.Set(key, DeepCopy(element));
            return Fdn::Value(std::move(copy));
        }
        case Fdn::Value::Kind::kObject:
            return value.GetObject() ? Fdn::Value(value.GetObject()->clone()) : Fdn::Value();
        default: return value;
    }
}

}  // namespace QZ::Social
