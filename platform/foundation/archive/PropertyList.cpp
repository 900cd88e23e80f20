#include "platform/foundation/archive/PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <vector>

namespace QZ::Platform::Foundation {

namespace Detail {

void PlistFree::operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }

namespace {

constexpr std::string_view kBinaryMagic = "bplist00";
// libplist gives a date as whole seconds from 2001 in 32 bits; one past them would come out as
// another date (or undefined), so the reader and the writer keep within these.
constexpr double kMaxDateSeconds = 2e9;
// The whole years within that range.
constexpr int64_t kFirstDateYear = 1938, kLastDateYear = 2063;

bool DateInRange(double seconds) { return std::isfinite(seconds) && std::fabs(seconds) <= kMaxDateSeconds; }
constexpr size_t kTrailerBytes = 32;

uint64_t BigEndian(const uint8_t* p, size_t size) {
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i) value = value << 8 | p[i];
    return value;
}

// The objects of a binary property list: texts checked, containers with their references.
class BinaryPlistCheck {
public:
    explicit BinaryPlistCheck(std::string_view bytes)
        : mBytes(reinterpret_cast<const uint8_t*>(bytes.data())), mSize(bytes.size()) {}

    // Empty when libplist may read the bytes; else the reason they are refused.
    std::string Run() {
        if (mSize < kBinaryMagic.size() + kTrailerBytes) return "not a property list";
        const uint8_t* trailer = mBytes + mSize - kTrailerBytes;
        const size_t offsetSize = trailer[6], refSize = trailer[7];
        const uint64_t count = BigEndian(trailer + 8, 8), top = BigEndian(trailer + 16, 8),
                       table = BigEndian(trailer + 24, 8);
        const size_t end = mSize - kTrailerBytes;
        if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || count == 0 || top >= count ||
            table < kBinaryMagic.size() || table > end || count > (end - table) / offsetSize)
            return "not a property list";
        mRefSize = refSize;
        mChildren.assign(size_t(count), {0, 0});
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t offset = BigEndian(mBytes + table + i * offsetSize, offsetSize);
            if (offset < kBinaryMagic.size() || offset >= end) return "not a property list";
            std::string reason = CheckObject(size_t(offset), end, mChildren[size_t(i)]);
            if (!reason.empty()) return reason;
        }
        return CheckGraph(size_t(top), count);
    }

private:
    struct Refs {
        size_t mAt;     // where the references start
        size_t mCount;  // how many
    };

    // The element count after a marker at `at` (its low nibble, or the integer after it when 15);
    // `at` moves past them. False when it does not fit before `end`.
    bool Length(size_t& at, size_t end, uint64_t& length) const {
        length = mBytes[at] & 0x0f;
        ++at;
        if (length != 0x0f) return true;
        if (at >= end || (mBytes[at] & 0xf0) != 0x10 || (mBytes[at] & 0x0f) > 3) return false;
        const size_t size = size_t(1) << (mBytes[at] & 0x0f);
        ++at;
        if (size > end - at) return false;
        length = BigEndian(mBytes + at, size);
        at += size;
        return true;
    }

    std::string CheckObject(size_t at, size_t end, Refs& refs) const {
        const uint8_t kind = mBytes[at] >> 4;
        if (mBytes[at] == 0x33) {  // a date: a big-endian double of seconds from 2001
            if (end - at < 9) return "not a property list";
            const uint64_t bits = BigEndian(mBytes + at + 1, 8);
            double seconds = 0;
            std::memcpy(&seconds, &bits, sizeof seconds);
            return DateInRange(seconds) ? std::string() : "property list date out of range";
        }
        if (kind != 0x5 && kind != 0x6 && kind != 0xa && kind != 0xb && kind != 0xc && kind != 0xd) return {};
        uint64_t length = 0;
        if (!Length(at, end, length)) return "not a property list";
        const uint64_t room = end - at;
        if (kind == 0x5) {  // ASCII
            if (length > room) return "not a property list";
            for (size_t i = 0; i < length; ++i) {
                if (mBytes[at + i] == 0) return "property list text holding U+0000";
            }
            return {};
        }
        if (kind == 0x6) {  // UTF-16, big-endian
            if (length > room / 2) return "not a property list";
            for (size_t i = 0; i < length; ++i) {
                const uint32_t unit = uint32_t(BigEndian(mBytes + at + 2 * i, 2));
                if (unit == 0) return "property list text holding U+0000";
                const bool high = unit >= 0xd800 && unit <= 0xdbff, low = unit >= 0xdc00 && unit <= 0xdfff;
                if (low) return "property list text that is not UTF-16";
                if (high) {
                    const uint32_t next = i + 1 < length ? uint32_t(BigEndian(mBytes + at + 2 * i + 2, 2)) : 0;
                    if (next < 0xdc00 || next > 0xdfff) return "property list text that is not UTF-16";
                    ++i;
                }
            }
            return {};
        }
        // A dictionary holds its key references, then as many value references.
        const uint64_t references = kind == 0xd ? length * 2 : length;
        if (length > room || references > room / mRefSize) return "not a property list";
        refs = {at, size_t(references)};
        return {};
    }

    // From the top object: no cycle, no deeper nesting than the reader takes, and no more values
    // than the file has bytes (libplist copies a container once for each reference to it).
    std::string CheckGraph(size_t top, uint64_t count) const {
        enum : uint8_t { kNew, kOpen, kDone };
        std::vector<uint8_t> state(size_t(count), kNew);
        std::vector<uint32_t> height(size_t(count), 0);
        std::vector<uint64_t> values(size_t(count), 1);
        struct Frame {
            size_t mObject;
            size_t mNext;  // the next reference to visit
        };
        std::vector<Frame> stack{{top, 0}};
        state[top] = kOpen;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            const Refs& refs = mChildren[frame.mObject];
            if (frame.mNext == refs.mCount) {
                const size_t object = frame.mObject;
                state[object] = kDone;
                stack.pop_back();
                if (!stack.empty()) {
                    const size_t parent = stack.back().mObject;
                    height[parent] = std::max(height[parent], height[object] + 1);
                    values[parent] += values[object];
                    if (height[parent] > uint32_t(kMaxPropertyListDepth) + 1) return "property list nested too deeply";
                    if (values[parent] > mSize) return "property list with more values than bytes";
                }
                continue;
            }
            const uint64_t child = BigEndian(mBytes + refs.mAt + frame.mNext * mRefSize, mRefSize);
            ++frame.mNext;
            if (child >= count) return "not a property list";
            if (state[size_t(child)] == kOpen) return "property list holding itself";
            if (state[size_t(child)] == kNew) {
                state[size_t(child)] = kOpen;
                stack.push_back({size_t(child), 0});
                continue;
            }
            // Seen before: its sums are known.
            const size_t parent = frame.mObject;
            height[parent] = std::max(height[parent], height[size_t(child)] + 1);
            values[parent] += values[size_t(child)];
            if (height[parent] > uint32_t(kMaxPropertyListDepth) + 1) return "property list nested too deeply";
            if (values[parent] > mSize) return "property list with more values than bytes";
        }
        return {};
    }

    const uint8_t* mBytes;
    size_t mSize;
    size_t mRefSize = 1;
    std::vector<Refs> mChildren;
};

// libplist's XML dates come from their texts ("2026-12-13T19:30:00Z"); the year decides the range.
bool XmlDatesInRange(std::string_view text) {
    for (size_t at = text.find("<date"); at != std::string_view::npos; at = text.find("<date", at + 1)) {
        const size_t open = text.find('>', at);
        if (open == std::string_view::npos) return true;
        size_t digit = open + 1;
        while (digit < text.size() && std::isspace(static_cast<unsigned char>(text[digit]))) ++digit;
        const bool negative = digit < text.size() && text[digit] == '-';
        if (negative) ++digit;
        int64_t year = 0;
        size_t digits = 0;
        for (; digit < text.size() && std::isdigit(static_cast<unsigned char>(text[digit])) && digits < 12; ++digit, ++digits)
            year = year * 10 + (text[digit] - '0');
        if (digits == 0) continue;
        if (negative || year < kFirstDateYear || year > kLastDateYear) return false;
    }
    return true;
}

// libplist's XML reader recurses once per element: the elements' nesting, counted without
// trusting anything inside a tag (a tag with quotes counts as an opening one).
bool XmlNestsDeeperThan(std::string_view text, size_t limit) {
    size_t depth = 0;
    for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at)) {
        const std::string_view rest = text.substr(at);
        std::string_view close = ">";
        if (rest.starts_with("<!--")) close = "-->";
        else if (rest.starts_with("<![CDATA[")) close = "]]>";
        else if (rest.starts_with("<?")) close = "?>";
        const size_t tagEnd = text.find(close, at + 1);
        if (tagEnd == std::string_view::npos) return false;
        const std::string_view tag = text.substr(at, tagEnd - at);
        at = tagEnd + close.size();
        if (close != ">" || tag.starts_with("<!")) continue;
        if (tag.starts_with("</")) {
            if (depth > 0) --depth;
            continue;
        }
        if (tag.ends_with("/") && tag.find_first_of("\"'") == std::string_view::npos) continue;
        if (++depth > limit) return true;
    }
    return false;
}

}  // namespace

std::string CheckPlistBytes(std::string_view bytes) {
    if (bytes.size() < 8) return "not a property list";
    if (bytes.size() > kMaxPropertyListBytes) return "property list too big";
    if (bytes.starts_with(kBinaryMagic)) return BinaryPlistCheck(bytes).Run();
    // Texts of an XML property list come out with NUL bytes as they went in.
    if (bytes.find('\0') != std::string_view::npos) return "property list text holding U+0000";
    // The document's element and the plist element above the values.
    if (XmlNestsDeeperThan(bytes, size_t(kMaxPropertyListDepth) + 2)) return "property list nested too deeply";
    if (!XmlDatesInRange(bytes)) return "property list date out of range";
    return {};
}

PlistNode ParsePlist(std::string_view bytes, std::string* reason) {
    std::string refused = CheckPlistBytes(bytes);
    plist_t node = nullptr;
    if (refused.empty()) {
        plist_from_memory(bytes.data(), uint32_t(bytes.size()), &node);
        if (!node) refused = "not a property list";
    }
    if (reason) *reason = std::move(refused);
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

// The seconds from 2001 a date node holds. libplist keeps them as a double but hands them out as
// truncated whole seconds and truncated microseconds: a date in the second before 2001 loses its
// sign, and some dates come out a microsecond early, so each write and read would move them. The
// double itself is read from the node's binary form (a date object: 0x33 and 8 big-endian bytes).
double DateSeconds(plist_t node) {
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(node, &bytes, &length);
    double seconds = 0;
    const bool exact = bytes && length >= 17 && uint8_t(bytes[8]) == 0x33;
    if (exact) {
        uint64_t bits = 0;
        for (uint32_t i = 9; i < 17; ++i) bits = bits << 8 | uint8_t(bytes[i]);
        std::memcpy(&seconds, &bits, sizeof seconds);
    }
    if (bytes) plist_to_bin_free(bytes);
    if (exact && std::isfinite(seconds)) return seconds;
    // Within 32-bit seconds: the bytes were checked before libplist read them.
    int32_t whole = 0, micros = 0;
    plist_get_date_val(node, &whole, &micros);
    // libplist splits a negative time into truncated seconds and positive microseconds.
    const double fraction = double(micros) / 1e6;
    return whole < 0 ? double(whole) - fraction : double(whole) + fraction;
}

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
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            const std::string_view value = text ? std::string_view(text, size_t(length)) : std::string_view();
            if (value.find('\0') != std::string_view::npos) {
                error = "property list text holding U+0000";
                return false;
            }
            if (!Detail::IsWellFormedUtf8(value)) {
                error = "property list text that is not UTF-8";
                return false;
            }
            out = Value(std::string(value));
            return true;
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const auto* bytes = reinterpret_cast<const uint8_t*>(plist_get_data_ptr(node, &length));
            out = Value(bytes ? Bytes(bytes, bytes + length) : Bytes());
            return true;
        }
        case PLIST_DATE: {
            // A binary list's dates were checked before libplist read them; an XML list's date text
            // can come out as any double.
            const double seconds = DateSeconds(node);
            if (!Detail::DateInRange(seconds)) {
                error = "property list date out of range";
                return false;
            }
            out = Value(Date::FromReferenceDate(seconds));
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
            if (!Detail::DateInRange(since)) {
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
    std::string refused;
    Detail::PlistNode node = Detail::ParsePlist(bytes, &refused);
    if (!node) return Result<Value>::Fail(refused);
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
