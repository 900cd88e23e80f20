/*
 * Implements a dynamically typed value, its insertion-ordered dictionary and the text conversions
 * between them. A value's kind selects the branch in each conversion, description and comparison,
 * and reading it as the wrong kind yields zero, false or a shared empty object instead of an
 * error. Arrays and dictionaries sit behind shared pointers, so a change has to go through the
 * mutable accessors, which first split off a private copy when there is another owner. The number
 * and truth conversions of strings go by the start of the text and ignore what follows.
 */
#include "platform/foundation/value/Value.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/foundation/runloop/RunLoop.h"

namespace QZ::Platform::Foundation {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The leading integer of a text, saturated to [low, high].
int64_t LeadingInteger(std::string_view text, int64_t low, int64_t high) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Negative numbers are built downwards, so the lowest value is reached without first forming
    // its positive, which would not fit. Without digits the result stays 0; "12px" gives 12.
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (!negative) {
            // The test comes before the multiplication, which could otherwise overflow. With a
            // high of 2147483647 and 214748364 read so far, a 7 still fits, but an 8 gives (high -
            // 8) / 10 = 214748363, which is smaller, so the value becomes high. Further digits
            // leave it there.
            value = value > (high - digit) / 10 ? high : value * 10 + digit;
        } else {
            value = value < (low + digit) / 10 ? low : value * 10 - digit;
        }
    }
    return value;
}

// Casting a double outside the integer's range is undefined, so both ends are caught first.
// INT64_MAX rounds up to 2^63 as a double, which is why the comparison includes equality. Inside
// the range the fraction is dropped: -2.7 gives -2.
int64_t SaturateDouble(double value, int64_t low, int64_t high) {
    if (std::isnan(value)) return 0;
    if (value <= double(low)) return low;
    if (value >= double(high)) return high;
    return int64_t(value);
}

std::string FormatDouble(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buffer[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double.
    // It adds no terminator, hence the end pointer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Texts inside collection descriptions are quoted unless they are plain words.
std::string QuoteForDescription(const std::string& text) {
    // An empty text starts as not plain, so it shows as a pair of quotes instead of vanishing.
    bool plain = !text.empty();
    for (unsigned char c : text) {
        // Bytes from 0x80 up count as plain, which leaves UTF-8 words unquoted. The unsigned type
        // matters, as isalnum is undefined for negative values.
        if (!(std::isalnum(c) || c == '_' || c == '.' || c == '$' || c == '/' || c >= 0x80)) plain = false;
    }
    if (plain) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    out += '"';
    return out;
}

// The getters return references, so their fallbacks must outlive the call. Every mismatch shares
// these same constants.
const std::string kEmptyString;
const Bytes kEmptyBytes;
const Array kEmptyArray;
const Dictionary kEmptyDictionary;
const std::shared_ptr<Object> kNoObject;
const Value kNull;

}  // namespace

Date Date::Now(const Clock& clock) { return Date{clock.Now()}; }

bool Object::encodeWithCoder(KeyedEncoder&) const { return false; }

std::string Object::description() const { return std::string("<") + className() + ">"; }

std::string Key::ToText() const { return IsText() ? Text() : std::to_string(Number()); }

size_t Key::Hash() const {
    // The XOR belongs to the number branch alone; a text key hashes exactly as its string does.
    return IsText() ? std::hash<std::string>()(Text()) : std::hash<int64_t>()(Number()) ^ 0x9e3779b97f4a7c15ull;
}

Value::Value(Array value) : mData(std::make_shared<Array>(std::move(value))) {}
Value::Value(Dictionary value) : mData(std::make_shared<Dictionary>(std::move(value))) {}
Value::Value(std::shared_ptr<Object> value) {
    // A null pointer leaves mData in its default state. DescribeInto and operator== dereference
    // the object of an object-kind value without a check and rely on this.
    if (value) mData = std::move(value);
}

// These getters never convert: a number's String() is empty, not its digits.
const std::string& Value::String() const { return IsString() ? std::get<std::string>(mData) : kEmptyString; }
const Bytes& Value::GetBytes() const { return IsBytes() ? std::get<Bytes>(mData) : kEmptyBytes; }
const Array& Value::GetArray() const { return IsArray() ? *std::get<std::shared_ptr<Array>>(mData) : kEmptyArray; }
const Dictionary& Value::GetDictionary() const {
    return IsDictionary() ? *std::get<std::shared_ptr<Dictionary>>(mData) : kEmptyDictionary;
}
const std::shared_ptr<Object>& Value::GetObject() const {
    return IsObject() ? std::get<std::shared_ptr<Object>>(mData) : kNoObject;
}

Array& Value::MutableArray() {
    // Any other kind is discarded here and replaced by an empty array.
    if (!IsArray()) mData = std::make_shared<Array>();
    auto& shared = std::get<std::shared_ptr<Array>>(mData);
    // With two owners the count is 2, so the writer gets its own copy and the other keeps the old
    // contents. Fetch the reference anew after copying the Value, since an older one bypasses this
    // check.
    if (shared.use_count() > 1) shared = std::make_shared<Array>(*shared);
    return *shared;
}

Dictionary& Value::MutableDictionary() {
    if (!IsDictionary()) mData = std::make_shared<Dictionary>();
    auto& shared = std::get<std::shared_ptr<Dictionary>>(mData);
    if (shared.use_count() > 1) shared = std::make_shared<Dictionary>(*shared);
    return *shared;
}

// A missing key or a value that is no dictionary gives the null value, so lookups can be chained
// without checks in between.
const Value& Value::operator[](const Key& key) const { return GetDictionary().Get(key); }

int32_t Value::IntValue() const {
    switch (GetKind()) {
        case Kind::kBool: return std::get<bool>(mData) ? 1 : 0;
        // Clamped, not wrapped: 3000000000 gives 2147483647.
        case Kind::kInt: return int32_t(std::clamp<int64_t>(std::get<int64_t>(mData), INT32_MIN, INT32_MAX));
        case Kind::kDouble: return int32_t(SaturateDouble(std::get<double>(mData), INT32_MIN, INT32_MAX));
        case Kind::kString: return IntValueOf(String());
        default: return 0;
    }
}

int64_t Value::LongLongValue() const {
    switch (GetKind()) {
        case Kind::kBool: return std::get<bool>(mData) ? 1 : 0;
        case Kind::kInt: return std::get<int64_t>(mData);
        case Kind::kDouble: return SaturateDouble(std::get<double>(mData), INT64_MIN, INT64_MAX);
        case Kind::kString: return LongLongValueOf(String());
        default: return 0;
    }
}

double Value::DoubleValue() const {
    switch (GetKind()) {
        case Kind::kBool: return std::get<bool>(mData) ? 1 : 0;
        case Kind::kInt: return double(std::get<int64_t>(mData));
        case Kind::kDouble: return std::get<double>(mData);
        case Kind::kString: {
            const std::string& text = String();
            size_t i = 0;
            while (i < text.size() && IsBlank(text[i])) ++i;
            char* end = nullptr;
            // strtod needs terminated text, which the stored string provides. It leaves end at the
            // start when nothing could be read, and that case returns 0.
            const double value = std::strtod(text.c_str() + i, &end);
            return end == text.c_str() + i ? 0 : value;
        }
        default: return 0;
    }
}

bool Value::BoolValue() const {
    switch (GetKind()) {
        case Kind::kBool: return std::get<bool>(mData);
        case Kind::kInt: return std::get<int64_t>(mData) != 0;
        // NaN differs from 0 and so counts as true, although IntValue turns it into 0.
        case Kind::kDouble: return std::get<double>(mData) != 0;
        case Kind::kString: return BoolValueOf(String());
        default: return false;
    }
}

std::string Value::Describe() const {
    std::string out;
    DescribeInto(out, 0);
    return out;
}

// The caller has already placed the cursor, so the opening bracket gets no padding. Entries are
// padded one level deeper, at four spaces a level, and the closing bracket returns to the value's
// own level.
void Value::DescribeInto(std::string& out, int indent) const {
    const std::string pad(size_t(indent + 1) * 4, ' ');
    const std::string closePad(size_t(indent) * 4, ' ');
    switch (GetKind()) {
        case Kind::kNull: out += "(null)"; return;
        case Kind::kBool: out += std::get<bool>(mData) ? "1" : "0"; return;
        case Kind::kInt: out += std::to_string(std::get<int64_t>(mData)); return;
        case Kind::kDouble: out += FormatDouble(std::get<double>(mData)); return;
        case Kind::kString: out += String(); return;
        case Kind::kBytes: {
            static const char kHex[] = "0123456789abcdef";
            const Bytes& bytes = GetBytes();
            out += '<';
            for (size_t i = 0; i < bytes.size(); ++i) {
                // A space goes before every fourth byte except the first: five bytes 1 to 5 print
                // as <01020304 05>.
                if (i > 0 && i % 4 == 0) out += ' ';
                out += kHex[bytes[i] >> 4];
                out += kHex[bytes[i] & 15];
            }
            out += '>';
            return;
        }
        case Kind::kDate: out += DescribeDate(GetDate()); return;
        case Kind::kArray: {
            out += "(\n";
            const Array& array = GetArray();
            for (size_t i = 0; i < array.size(); ++i) {
                out += pad;
                // Strings are handled before recursing because the string branch writes raw text;
                // only strings inside a collection are quoted.
                if (array[i].IsString()) out += QuoteForDescription(array[i].String());
                else array[i].DescribeInto(out, indent + 1);
                out += i + 1 < array.size() ? ",\n" : "\n";
            }
            out += closePad + ")";
            return;
        }
        case Kind::kDictionary: {
            out += "{\n";
            for (const auto& [key, value] : GetDictionary().Entries()) {
                out += pad + (key.IsText() ? QuoteForDescription(key.Text()) : key.ToText()) + " = ";
                if (value.IsString()) out += QuoteForDescription(value.String());
                else value.DescribeInto(out, indent + 1);
                out += ";\n";
            }
            out += closePad + "}";
            return;
        }
        case Kind::kObject: out += GetObject()->description(); return;
    }
}

bool Value::operator==(const Value& other) const {
    // Kinds must match first, so the integer 1 and the double 1.0 are unequal.
    if (GetKind() != other.GetKind()) return false;
    switch (GetKind()) {
        case Kind::kNull: return true;
        // Arrays and dictionaries are compared by content; the default branch would compare only
        // their shared pointers.
        case Kind::kArray: return GetArray() == other.GetArray();
        case Kind::kDictionary: return GetDictionary() == other.GetDictionary();
        case Kind::kObject: return GetObject() == other.GetObject() || GetObject()->isEqual(*other.GetObject());
        default: return mData == other.mData;
    }
}

// mIndex maps a key to its position in mEntries. The pointer returned refers into mEntries, so do
// not keep it across a Set that adds a key, a Remove or a Clear.
const Value* Dictionary::Find(const Key& key) const {
    const auto found = mIndex.find(key);
    return found == mIndex.end() ? nullptr : &mEntries[found->second].second;
}

Value* Dictionary::Find(const Key& key) {
    const auto found = mIndex.find(key);
    return found == mIndex.end() ? nullptr : &mEntries[found->second].second;
}

const Value& Dictionary::Get(const Key& key) const {
    const Value* value = Find(key);
    return value ? *value : kNull;
}

void Dictionary::Set(const Key& key, Value value) {
    // Replacing a value keeps the entry's place in the order; only a new key goes to the end.
    if (Value* existing = Find(key)) {
        *existing = std::move(value);
        return;
    }
    // The size before the append is the position the new entry will take, so the index must be
    // filled first.
    mIndex.emplace(key, mEntries.size());
    mEntries.emplace_back(key, std::move(value));
}

bool Dictionary::Remove(const Key& key) {
    const auto found = mIndex.find(key);
    if (found == mIndex.end()) return false;
    const size_t position = found->second;
    mEntries.erase(mEntries.begin() + std::ptrdiff_t(position));
    mIndex.erase(found);
    // Erasing moved the later entries down by one, and their positions must follow: after removing
    // position 1 of three, the entry at 2 is found at 1. Each removal therefore walks the whole
    // index.
    for (auto& [entryKey, index] : mIndex) {
        if (index > position) --index;
    }
    return true;
}

void Dictionary::Clear() {
    mEntries.clear();
    mIndex.clear();
}

// Entries are compared in order, so equal pairs added in a different order make unequal
// dictionaries.
bool Dictionary::operator==(const Dictionary& other) const { return mEntries == other.mEntries; }

int32_t IntValueOf(std::string_view text) { return int32_t(LeadingInteger(text, INT32_MIN, INT32_MAX)); }

int64_t LongLongValueOf(std::string_view text) { return LeadingInteger(text, INT64_MIN, INT64_MAX); }

// After blanks, one sign and leading zeros, a single character decides: "-007" and "Yes" are true,
// while "0", "no" and "0.5" are false.
bool BoolValueOf(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i >= text.size()) return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::string DescribeDate(Date date) {
    // Rounding down, not towards zero, keeps times before 1970 in the right second: -0.5 becomes
    // -1, which prints as 1969-12-31 23:59:59.
    const double whole = std::floor(date.mSince1970);
    // NaN, infinities and huge values stop here, before the cast to time_t. The bound of 1e14
    // seconds, about three million years, also keeps the year within an int.
    if (!std::isfinite(whole) || std::fabs(whole) > 1e14) return "(invalid date)";
    const time_t seconds = time_t(whole);
    tm parts{};
    gmtime_r(&seconds, &parts);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d +0000", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return buffer;
}

}  // namespace QZ::Platform::Foundation
