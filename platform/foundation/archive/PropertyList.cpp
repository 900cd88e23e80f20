#include "platform/foundation/archive/PropertyList.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>

namespace QZ::Platform::Foundation {

namespace Detail {

void PlistFree::operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }

PlistNode ParsePlist(std::string_view bytes) {
    if (bytes.size() < 8 || bytes.size() > kMaxPropertyListBytes) return PlistNode();
    plist_t node = nullptr;
    plist_from_memory(bytes.data(), uint32_t(bytes.size()), &node);
    return PlistNode(node);
}

namespace {

// The length of the well-formed sequence at `at`, or 0 when none starts there.
size_t Utf8SequenceAt(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return i < text.size() ? uint8_t(text[i]) : uint8_t(0); };
    const uint8_t lead = byte(at);
    if (lead < 0x80) return 1;
    // The second byte's range depends on the lead (this excludes over-long forms, surrogates and
    // values past U+10FFFF); later bytes are plain continuation bytes.
    size_t length = 0;
    uint8_t low = 0x80, high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) length = 2;
    else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80) return 0;
    }
    return length;
}

}  // namespace

bool IsWellFormedUtf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const size_t length = Utf8SequenceAt(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string WellFormedUtf8(std::string_view text) {
    std::string mended;
    mended.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const size_t length = Utf8SequenceAt(text, at);
        if (length == 0) {
            mended += "\xEF\xBF\xBD";
            ++at;
            // The rest of a cut sequence belongs to the same replacement.
            while (at < text.size() && (uint8_t(text[at]) & 0xc0) == 0x80) ++at;
            continue;
        }
        mended.append(text, at, length);
        at += length;
    }
    return mended;
}

}  // namespace Detail

namespace {

struct MallocText {
    char* mText = nullptr;
    ~MallocText() { std::free(mText); }
};

bool ToValue(plist_t node, int depth, Value& out, std::string& error) {
    if (depth > kMaxPropertyListDepth) {
        error = "property list nested too deeply";
        return false;
    }
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t value = 0;
            plist_get_bool_val(node, &value);
            out = Value(value != 0);
            return true;
        }
        case PLIST_UINT: {
            uint64_t value = 0;
            plist_get_uint_val(node, &value);
            out = Value(int64_t(value));
            return true;
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            out = Value(value);
            return true;
        }
        case PLIST_STRING: {
            MallocText text;
            plist_get_string_val(node, &text.mText);
            const std::string_view value = text.mText ? text.mText : "";
            if (!Detail::IsWellFormedUtf8(value)) {
                error = "property list text that is not UTF-8";
                return false;
            }
            out = Value(std::string(value));
            return true;
        }
        case PLIST_DATA: {
            MallocText data;
            uint64_t length = 0;
            plist_get_data_val(node, &data.mText, &length);
            const auto* bytes = reinterpret_cast<const uint8_t*>(data.mText);
            out = Value(bytes ? Bytes(bytes, bytes + length) : Bytes());
            return true;
        }
        case PLIST_DATE: {
            int32_t seconds = 0, micros = 0;
            plist_get_date_val(node, &seconds, &micros);
            // libplist splits a negative time into truncated seconds and positive microseconds.
            const double fraction = double(micros) / 1e6;
            out = Value(Date::FromReferenceDate(seconds < 0 ? double(seconds) - fraction : double(seconds) + fraction));
            return true;
        }
        case PLIST_ARRAY: {
            Array array;
            const uint32_t count = plist_array_get_size(node);
            array.reserve(count);
            for (uint32_t i = 0; i < count; ++i) {
                Value element;
                if (!ToValue(plist_array_get_item(node, i), depth + 1, element, error)) return false;
                array.push_back(std::move(element));
            }
            out = Value(std::move(array));
            return true;
        }
        case PLIST_DICT: {
            Dictionary dictionary;
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, iter, &key, &item);
                if (!item) {
                    std::free(key);
                    break;
                }
                MallocText keyText{key};
                if (!Detail::IsWellFormedUtf8(key ? key : "")) {
                    std::free(iter);
                    error = "property list key that is not UTF-8";
                    return false;
                }
                Value element;
                if (!ToValue(item, depth + 1, element, error)) {
                    std::free(iter);
                    return false;
                }
                dictionary.Set(std::string(key ? key : ""), std::move(element));
            }
            std::free(iter);
            out = Value(std::move(dictionary));
            return true;
        }
        default:
            error = "property list holds a value of an unknown kind";
            return false;
    }
}

plist_t FromValue(const Value& value, int depth, std::string& error) {
    if (depth > kMaxPropertyListDepth) {
        error = "value nested too deeply";
        return nullptr;
    }
    switch (value.GetKind()) {
        case Value::Kind::kBool: return plist_new_bool(value.BoolValue() ? 1 : 0);
        case Value::Kind::kInt: return plist_new_uint(uint64_t(value.LongLongValue()));
        case Value::Kind::kDouble: return plist_new_real(value.DoubleValue());
        case Value::Kind::kString: return plist_new_string(Detail::WellFormedUtf8(value.String()).c_str());
        case Value::Kind::kBytes:
            return plist_new_data(reinterpret_cast<const char*>(value.GetBytes().data()), value.GetBytes().size());
        case Value::Kind::kDate: {
            const double since = value.GetDate().SinceReferenceDate();
            if (!std::isfinite(since) || std::fabs(since) > 2e9) {
                error = "date out of the property list's range";
                return nullptr;
            }
            double whole = std::floor(since);
            int32_t micros = int32_t(std::lround((since - whole) * 1e6));
            if (micros >= 1000000) {
                whole += 1;
                micros -= 1000000;
            }
            return plist_new_date(int32_t(whole), micros);
        }
        case Value::Kind::kArray: {
            plist_t array = plist_new_array();
            for (const Value& element : value.GetArray()) {
                plist_t item = FromValue(element, depth + 1, error);
                if (!item) {
                    plist_free(array);
                    return nullptr;
                }
                plist_array_append_item(array, item);
            }
            return array;
        }
        case Value::Kind::kDictionary: {
            plist_t dictionary = plist_new_dict();
            for (const auto& [key, element] : value.GetDictionary().Entries()) {
                plist_t item = FromValue(element, depth + 1, error);
                if (!item) {
                    plist_free(dictionary);
                    return nullptr;
                }
                plist_dict_set_item(dictionary, Detail::WellFormedUtf8(key.ToText()).c_str(), item);
            }
            return dictionary;
        }
        default:
            error = "null and records have no property-list form";
            return nullptr;
    }
}

}  // namespace

Result<Value> ReadPropertyList(std::string_view bytes) {
    Detail::PlistNode node = Detail::ParsePlist(bytes);
    if (!node) return Result<Value>::Fail("not a property list");
    Result<Value> result;
    if (!ToValue(static_cast<plist_t>(node.get()), 0, result.value, result.error)) {
        if (result.error.empty()) result.error = "bad property list";
        result.value = Value();
    }
    return result;
}

Result<Bytes> WriteBinaryPropertyList(const Value& value) {
    std::string error;
    Detail::PlistNode node(FromValue(value, 0, error));
    if (!node) return Result<Bytes>::Fail(error);
    char* data = nullptr;
    uint32_t length = 0;
    plist_to_bin(static_cast<plist_t>(node.get()), &data, &length);
    if (!data) return Result<Bytes>::Fail("property list could not be written");
    Result<Bytes> result;
    result.value.assign(reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + length);
    plist_to_bin_free(data);
    return result;
}

}  // namespace QZ::Platform::Foundation
