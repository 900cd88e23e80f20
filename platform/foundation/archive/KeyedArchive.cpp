#include "platform/foundation/archive/KeyedArchive.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/foundation/archive/PropertyList.h"

namespace QZ::Platform::Foundation {

namespace {

constexpr uint64_t kArchiveVersion = 100000;

std::string TextOf(plist_t node) {
    char* text = nullptr;
    plist_get_string_val(node, &text);
    std::string result = text ? text : "";
    std::free(text);
    return result;
}

bool UidOf(plist_t node, uint64_t& uid) {
    if (!node || plist_get_node_type(node) != PLIST_UID) return false;
    plist_get_uid_val(node, &uid);
    return true;
}

}  // namespace

// ---- writing ----

namespace {

// A binary property list ("bplist00") written directly: libplist spends most of an archive's time
// allocating and hashing its nodes. Leaf objects (texts, numbers, UIDs) are written once however
// often they are referred to.
class BinaryPlist {
public:
    using Ref = uint32_t;

    Ref String(std::string_view text) {
        const auto found = mStrings.find(text);
        if (found != mStrings.end()) return found->second;
        const Ref ref = Leaf(kString, std::string(text));
        mStrings.emplace(std::string(text), ref);
        return ref;
    }
    Ref Int(int64_t value) { return Leaf(kInt, Bits(uint64_t(value)), mInts); }
    Ref Real(double value) {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return Leaf(kReal, Bits(bits), mReals);
    }
    Ref Bool(bool value) {
        Ref& ref = mBools[value ? 1 : 0];
        if (ref == kNone) ref = Leaf(value ? kTrue : kFalse, {});
        return ref;
    }
    // Archive UIDs are dense from 0: found by index.
    Ref Uid(uint64_t uid) {
        if (uid < (uint64_t(1) << 24)) {
            if (uid >= mUids.size()) mUids.resize(size_t(uid) + 1, kNone);
            Ref& ref = mUids[size_t(uid)];
            if (ref == kNone) ref = Leaf(kUid, Bits(uid));
            return ref;
        }
        return Leaf(kUid, Bits(uid));
    }
    Ref Data(const Bytes& bytes) { return Leaf(kData, std::string(bytes.begin(), bytes.end())); }
    Ref NewArray() { return Leaf(kArray, {}); }
    Ref NewDict() { return Leaf(kDict, {}); }
    void Append(Ref array, Ref value) { mNodes[array].mValues.push_back(value); }
    // A key set again keeps its place and takes the new value.
    void Set(Ref dict, std::string_view key, Ref value) {
        const Ref keyRef = String(key);
        Node& node = mNodes[dict];
        for (size_t i = 0; i < node.mKeys.size(); ++i) {
            if (node.mKeys[i] == keyRef) {
                node.mValues[i] = value;
                return;
            }
        }
        node.mKeys.push_back(keyRef);
        node.mValues.push_back(value);
    }

    Bytes Write(Ref top) const;

private:
    enum Kind : uint8_t { kString, kInt, kReal, kTrue, kFalse, kUid, kData, kArray, kDict };
    static constexpr Ref kNone = ~Ref(0);
    struct Node {
        Kind mKind;
        std::string mBytes;  // text, data, or a number's 8 bytes
        std::vector<Ref> mKeys;
        std::vector<Ref> mValues;
    };

    static std::string Bits(uint64_t value) { return std::string(reinterpret_cast<const char*>(&value), 8); }
    static uint64_t BitsOf(const std::string& bytes) {
        uint64_t value = 0;
        std::memcpy(&value, bytes.data(), sizeof value);
        return value;
    }
    Ref Leaf(Kind kind, std::string bytes) {
        mNodes.push_back({kind, std::move(bytes), {}, {}});
        return Ref(mNodes.size() - 1);
    }
    Ref Leaf(Kind kind, std::string bits, std::unordered_map<uint64_t, Ref>& seen) {
        const uint64_t key = BitsOf(bits);
        const auto found = seen.find(key);
        if (found != seen.end()) return found->second;
        const Ref ref = Leaf(kind, std::move(bits));
        seen.emplace(key, ref);
        return ref;
    }

    // Texts looked up by view, so a field name costs no allocation.
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };

    std::vector<Node> mNodes;
    std::unordered_map<std::string, Ref, TextHash, std::equal_to<>> mStrings;
    std::unordered_map<uint64_t, Ref> mInts;
    std::unordered_map<uint64_t, Ref> mReals;
    std::vector<Ref> mUids;
    Ref mBools[2] = {kNone, kNone};
};

void PutBigEndian(Bytes& out, uint64_t value, int size) {
    for (int i = size - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}

int SizeFor(uint64_t value) { return value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFFFFu ? 4 : 8; }

// A marker with its count: in the low nibble, or 0xF and an integer object after it.
void PutMarker(Bytes& out, uint8_t high, size_t count) {
    if (count < 15) {
        out.push_back(uint8_t(high | count));
        return;
    }
    out.push_back(uint8_t(high | 0xF));
    const int size = SizeFor(count);
    out.push_back(uint8_t(0x10 | (size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3)));
    PutBigEndian(out, count, size);
}

// UTF-8 to UTF-16 code units; a byte that starts no valid sequence becomes U+FFFD.
std::vector<uint16_t> Utf16Of(const std::string& text) {
    std::vector<uint16_t> units;
    units.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto byte = [&](size_t at) { return uint8_t(text[at]); };
        const uint8_t lead = byte(i);
        uint32_t code = 0xFFFD;
        size_t length = 1;
        if (lead < 0x80) {
            code = lead;
        } else {
            const size_t need = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
            bool ok = need != 0 && i + need <= text.size();
            uint32_t value = need == 4 ? lead & 0x07u : need == 3 ? lead & 0x0Fu : lead & 0x1Fu;
            for (size_t k = 1; ok && k < need; ++k) {
                ok = (byte(i + k) & 0xC0) == 0x80;
                value = value << 6 | (byte(i + k) & 0x3Fu);
            }
            const uint32_t least = need == 4 ? 0x10000 : need == 3 ? 0x800 : 0x80;
            if (ok && value >= least && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
                code = value;
                length = need;
            }
        }
        if (code >= 0x10000) {
            units.push_back(uint16_t(0xD800 + ((code - 0x10000) >> 10)));
            units.push_back(uint16_t(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            units.push_back(uint16_t(code));
        }
        i += length;
    }
    return units;
}

Bytes BinaryPlist::Write(Ref top) const {
    Bytes out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    const int refSize = SizeFor(mNodes.size());
    std::vector<uint64_t> offsets;
    offsets.reserve(mNodes.size());
    for (const Node& node : mNodes) {
        offsets.push_back(out.size());
        switch (node.mKind) {
            case kString: {
                bool ascii = true;
                for (char c : node.mBytes) ascii = ascii && uint8_t(c) < 0x80;
                if (ascii) {
                    PutMarker(out, 0x50, node.mBytes.size());
                    out.insert(out.end(), node.mBytes.begin(), node.mBytes.end());
                } else {
                    const std::vector<uint16_t> units = Utf16Of(node.mBytes);
                    PutMarker(out, 0x60, units.size());
                    for (uint16_t unit : units) PutBigEndian(out, unit, 2);
                }
                break;
            }
            case kInt: {
                const uint64_t value = BitsOf(node.mBytes);
                // Negative numbers take 8 bytes (read as signed); others the least of 1, 2, 4 or 8.
                const int size = int64_t(value) < 0 ? 8 : SizeFor(value);
                out.push_back(uint8_t(0x10 | (size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3)));
                PutBigEndian(out, value, size);
                break;
            }
            case kReal:
                out.push_back(0x23);
                PutBigEndian(out, BitsOf(node.mBytes), 8);
                break;
            case kTrue: out.push_back(0x09); break;
            case kFalse: out.push_back(0x08); break;
            case kUid: {
                const uint64_t uid = BitsOf(node.mBytes);
                const int size = SizeFor(uid);
                out.push_back(uint8_t(0x80 | (size - 1)));
                PutBigEndian(out, uid, size);
                break;
            }
            case kData:
                PutMarker(out, 0x40, node.mBytes.size());
                out.insert(out.end(), node.mBytes.begin(), node.mBytes.end());
                break;
            case kArray:
                PutMarker(out, 0xA0, node.mValues.size());
                for (Ref ref : node.mValues) PutBigEndian(out, ref, refSize);
                break;
            case kDict:
                PutMarker(out, 0xD0, node.mKeys.size());
                for (Ref ref : node.mKeys) PutBigEndian(out, ref, refSize);
                for (Ref ref : node.mValues) PutBigEndian(out, ref, refSize);
                break;
        }
    }
    const uint64_t tableOffset = out.size();
    const int offsetSize = SizeFor(tableOffset);
    for (uint64_t offset : offsets) PutBigEndian(out, offset, offsetSize);
    out.insert(out.end(), 6, 0);  // unused, then the sort version
    out.push_back(uint8_t(offsetSize));
    out.push_back(uint8_t(refSize));
    PutBigEndian(out, mNodes.size(), 8);
    PutBigEndian(out, top, 8);
    PutBigEndian(out, tableOffset, 8);
    return out;
}

}  // namespace

class ArchiveWriter {
public:
    ArchiveWriter() { mObjects.push_back(mPlist.String("$null")); }

    // The reference of a value, archiving it on first sight; 0 with mError set on failure.
    uint64_t Add(const Value& value, int depth);
    BinaryPlist& Plist() { return mPlist; }

    Result<Bytes> Finish(uint64_t root);

    std::string mError;
    int mDepth = 0;  // of the record being encoded

private:
    uint64_t Push(BinaryPlist::Ref node) {
        mObjects.push_back(node);
        return mObjects.size() - 1;
    }
    uint64_t ClassUid(const std::string& name);

    BinaryPlist mPlist;
    std::vector<BinaryPlist::Ref> mObjects;
    std::unordered_map<std::string, uint64_t> mStrings;
    std::unordered_map<int64_t, uint64_t> mIntegers;
    std::unordered_map<uint64_t, uint64_t> mReals;  // by bit pattern
    uint64_t mBools[2] = {0, 0};
    std::unordered_map<std::string, uint64_t> mClasses;
    std::unordered_map<const Object*, uint64_t> mRecords;
};

uint64_t ArchiveWriter::ClassUid(const std::string& name) {
    const auto found = mClasses.find(name);
    if (found != mClasses.end()) return found->second;
    const BinaryPlist::Ref description = mPlist.NewDict();
    mPlist.Set(description, "$classname", mPlist.String(name));
    const BinaryPlist::Ref classes = mPlist.NewArray();
    mPlist.Append(classes, mPlist.String(name));
    mPlist.Append(classes, mPlist.String("NSObject"));
    mPlist.Set(description, "$classes", classes);
    const uint64_t uid = Push(description);
    mClasses.emplace(name, uid);
    return uid;
}

uint64_t ArchiveWriter::Add(const Value& value, int depth) {
    if (!mError.empty()) return 0;
    if (depth > kMaxArchiveDepth) {
        mError = "value nested too deeply to archive";
        return 0;
    }
    switch (value.GetKind()) {
        case Value::Kind::kNull: return 0;
        case Value::Kind::kBool: {
            uint64_t& uid = mBools[value.BoolValue() ? 1 : 0];
            if (!uid) uid = Push(mPlist.Bool(value.BoolValue()));
            return uid;
        }
        case Value::Kind::kInt: {
            const auto found = mIntegers.find(value.LongLongValue());
            if (found != mIntegers.end()) return found->second;
            const uint64_t uid = Push(mPlist.Int(value.LongLongValue()));
            mIntegers.emplace(value.LongLongValue(), uid);
            return uid;
        }
        case Value::Kind::kDouble: {
            const double real = value.DoubleValue();
            uint64_t bits = 0;
            std::memcpy(&bits, &real, sizeof bits);
            const auto found = mReals.find(bits);
            if (found != mReals.end()) return found->second;
            const uint64_t uid = Push(mPlist.Real(real));
            mReals.emplace(bits, uid);
            return uid;
        }
        case Value::Kind::kString: {
            if (value.String().find('\0') != std::string::npos) {
                mError = "a text holding NUL cannot be archived";
                return 0;
            }
            const auto found = mStrings.find(value.String());
            if (found != mStrings.end()) return found->second;
            const uint64_t uid = Push(mPlist.String(Detail::WellFormedUtf8(value.String())));
            mStrings.emplace(value.String(), uid);
            return uid;
        }
        case Value::Kind::kBytes: return Push(mPlist.Data(value.GetBytes()));
        case Value::Kind::kDate: {
            const BinaryPlist::Ref date = mPlist.NewDict();
            const uint64_t uid = Push(date);
            mPlist.Set(date, "NS.time", mPlist.Real(value.GetDate().SinceReferenceDate()));
            mPlist.Set(date, "$class", mPlist.Uid(ClassUid("NSDate")));
            return uid;
        }
        case Value::Kind::kArray: {
            const BinaryPlist::Ref array = mPlist.NewDict();
            const uint64_t uid = Push(array);
            const BinaryPlist::Ref objects = mPlist.NewArray();
            mPlist.Set(array, "NS.objects", objects);
            for (const Value& element : value.GetArray()) {
                const uint64_t elementUid = Add(element, depth + 1);
                mPlist.Append(objects, mPlist.Uid(elementUid));
            }
            mPlist.Set(array, "$class", mPlist.Uid(ClassUid("NSArray")));
            return uid;
        }
        case Value::Kind::kDictionary: {
            const BinaryPlist::Ref dictionary = mPlist.NewDict();
            const uint64_t uid = Push(dictionary);
            const BinaryPlist::Ref keys = mPlist.NewArray();
            const BinaryPlist::Ref objects = mPlist.NewArray();
            mPlist.Set(dictionary, "NS.keys", keys);
            mPlist.Set(dictionary, "NS.objects", objects);
            for (const auto& [key, element] : value.GetDictionary().Entries()) {
                const Value keyValue = key.IsText() ? Value(key.Text()) : Value(key.Number());
                const uint64_t keyUid = Add(keyValue, depth + 1);
                mPlist.Append(keys, mPlist.Uid(keyUid));
                const uint64_t elementUid = Add(element, depth + 1);
                mPlist.Append(objects, mPlist.Uid(elementUid));
            }
            mPlist.Set(dictionary, "$class", mPlist.Uid(ClassUid("NSDictionary")));
            return uid;
        }
        case Value::Kind::kObject: {
            const Object* record = value.GetObject().get();
            const auto found = mRecords.find(record);
            if (found != mRecords.end()) return found->second;  // shared, or a cycle back to it
            const BinaryPlist::Ref fields = mPlist.NewDict();
            const uint64_t uid = Push(fields);
            mRecords.emplace(record, uid);
            KeyedEncoder encoder(*this, fields);
            const int outer = mDepth;
            mDepth = depth;
            const bool encoded = record->encodeWithCoder(encoder);
            mDepth = outer;
            if (!encoded) {
                if (mError.empty()) mError = std::string("class ") + record->className() + " cannot be archived";
                return 0;
            }
            mPlist.Set(fields, "$class", mPlist.Uid(ClassUid(record->className())));
            return uid;
        }
    }
    return 0;
}

Result<Bytes> ArchiveWriter::Finish(uint64_t root) {
    if (!mError.empty()) return Result<Bytes>::Fail(mError);
    const BinaryPlist::Ref archive = mPlist.NewDict();
    mPlist.Set(archive, "$version", mPlist.Int(int64_t(kArchiveVersion)));
    mPlist.Set(archive, "$archiver", mPlist.String("NSKeyedArchiver"));
    const BinaryPlist::Ref top = mPlist.NewDict();
    mPlist.Set(top, "root", mPlist.Uid(root));
    mPlist.Set(archive, "$top", top);
    const BinaryPlist::Ref objects = mPlist.NewArray();
    for (BinaryPlist::Ref node : mObjects) mPlist.Append(objects, node);
    mPlist.Set(archive, "$objects", objects);
    Result<Bytes> result;
    result.value = mPlist.Write(archive);
    return result;
}

void KeyedEncoder::EncodeObject(const char* key, const Value& value) {
    const uint64_t uid = mWriter.Add(value, mWriter.mDepth + 1);
    mWriter.Plist().Set(mFields, key, mWriter.Plist().Uid(uid));
}

void KeyedEncoder::EncodeInt(const char* key, int64_t value) { mWriter.Plist().Set(mFields, key, mWriter.Plist().Int(value)); }

void KeyedEncoder::EncodeBool(const char* key, bool value) { mWriter.Plist().Set(mFields, key, mWriter.Plist().Bool(value)); }

void KeyedEncoder::EncodeDouble(const char* key, double value) {
    mWriter.Plist().Set(mFields, key, mWriter.Plist().Real(value));
}

Result<Bytes> ArchiveRootObject(const Value& root) {
    ArchiveWriter writer;
    const uint64_t uid = writer.Add(root, 0);
    return writer.Finish(uid);
}

// ---- reading ----

namespace {

// An array's items in one walk: libplist finds an array's n-th item by walking to it, so reading
// them by index would take quadratic time.
std::vector<plist_t> ArrayItems(plist_t array) {
    std::vector<plist_t> items;
    const uint32_t count = plist_array_get_size(array);
    items.reserve(count);
    plist_array_iter iter = nullptr;
    plist_array_new_iter(array, &iter);
    while (iter && items.size() < count) {
        plist_t item = nullptr;
        plist_array_next_item(array, iter, &item);
        if (!item) break;
        items.push_back(item);
    }
    std::free(iter);
    return items;
}

}  // namespace

class ArchiveReader {
public:
    ArchiveReader(plist_t objects, const ClassRegistry& registry) : mObjects(ArrayItems(objects)), mRegistry(registry) {
        mState.assign(mObjects.size(), kNone);
        mDone.resize(mObjects.size());
    }

    Value Decode(uint64_t uid, int depth);
    Value DecodeField(plist_t node, int depth);
    void Fail(const std::string& why) {
        if (mError.empty()) mError = why;
    }

    std::string mError;

private:
    enum State : uint8_t { kNone, kBusy, kDone };
    Value DecodeDictionaryNode(plist_t node, int depth);
    bool DecodeUidArray(plist_t node, int depth, Array& out);

    std::vector<plist_t> mObjects;
    const ClassRegistry& mRegistry;
    std::vector<uint8_t> mState;
    std::vector<Value> mDone;
};

Value ArchiveReader::DecodeField(plist_t node, int depth) {
    uint64_t uid = 0;
    if (!UidOf(node, uid)) {
        Fail("archive field is no reference");
        return Value();
    }
    return Decode(uid, depth);
}

bool ArchiveReader::DecodeUidArray(plist_t node, int depth, Array& out) {
    if (!node || plist_get_node_type(node) != PLIST_ARRAY) {
        Fail("archive collection without its objects");
        return false;
    }
    const std::vector<plist_t> items = ArrayItems(node);
    out.reserve(items.size());
    for (size_t i = 0; i < items.size() && mError.empty(); ++i) out.push_back(DecodeField(items[i], depth));
    return mError.empty();
}

Value ArchiveReader::Decode(uint64_t uid, int depth) {
    if (!mError.empty()) return Value();
    if (uid == 0) return Value();
    if (uid >= mState.size()) {
        Fail("archive reference out of range");
        return Value();
    }
    if (depth > kMaxArchiveDepth) {
        Fail("archive nested too deeply");
        return Value();
    }
    if (mState[uid] == kDone) return mDone[uid];
    if (mState[uid] == kBusy) {
        Fail("archive holds a cycle");
        return Value();
    }
    mState[uid] = kBusy;
    plist_t node = mObjects[uid];
    Value value;
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t flag = 0;
            plist_get_bool_val(node, &flag);
            value = Value(flag != 0);
            break;
        }
        case PLIST_UINT: {
            uint64_t number = 0;
            plist_get_uint_val(node, &number);
            value = Value(int64_t(number));
            break;
        }
        case PLIST_REAL: {
            double real = 0;
            plist_get_real_val(node, &real);
            value = Value(real);
            break;
        }
        case PLIST_STRING: {
            const std::string text = TextOf(node);
            if (!Detail::IsWellFormedUtf8(text)) {
                Fail("archive text that is not UTF-8");
                break;
            }
            value = text == "$null" ? Value() : Value(text);
            break;
        }
        case PLIST_DATA: {
            char* data = nullptr;
            uint64_t length = 0;
            plist_get_data_val(node, &data, &length);
            const auto* bytes = reinterpret_cast<const uint8_t*>(data);
            value = Value(bytes ? Bytes(bytes, bytes + length) : Bytes());
            std::free(data);
            break;
        }
        case PLIST_DICT: value = DecodeDictionaryNode(node, depth); break;
        default: Fail("archive object of an unknown kind"); break;
    }
    if (!mError.empty()) return Value();
    mState[uid] = kDone;
    mDone[uid] = value;
    return value;
}

Value ArchiveReader::DecodeDictionaryNode(plist_t node, int depth) {
    uint64_t classUid = 0;
    if (!UidOf(plist_dict_get_item(node, "$class"), classUid) || classUid >= mState.size()) {
        Fail("archive object without a class");
        return Value();
    }
    plist_t description = mObjects[classUid];
    plist_t nameNode = description && plist_get_node_type(description) == PLIST_DICT
                           ? plist_dict_get_item(description, "$classname")
                           : nullptr;
    if (!nameNode || plist_get_node_type(nameNode) != PLIST_STRING) {
        Fail("archive class without a name");
        return Value();
    }
    const std::string name = TextOf(nameNode);

    if (name == "NSDate") {
        plist_t time = plist_dict_get_item(node, "NS.time");
        if (time && plist_get_node_type(time) == PLIST_REAL) {
            double seconds = 0;
            plist_get_real_val(time, &seconds);
            if (std::isfinite(seconds)) return Value(Date::FromReferenceDate(seconds));
        } else if (time && plist_get_node_type(time) == PLIST_UINT) {
            uint64_t seconds = 0;
            plist_get_uint_val(time, &seconds);
            return Value(Date::FromReferenceDate(double(int64_t(seconds))));
        }
        Fail("archived date without its time");
        return Value();
    }
    if (name == "NSArray" || name == "NSMutableArray" || name == "NSSet" || name == "NSMutableSet" ||
        name == "NSOrderedSet" || name == "NSMutableOrderedSet") {
        Array array;
        if (!DecodeUidArray(plist_dict_get_item(node, "NS.objects"), depth + 1, array)) return Value();
        return Value(std::move(array));
    }
    if (name == "NSDictionary" || name == "NSMutableDictionary") {
        Array keys, objects;
        if (!DecodeUidArray(plist_dict_get_item(node, "NS.keys"), depth + 1, keys) ||
            !DecodeUidArray(plist_dict_get_item(node, "NS.objects"), depth + 1, objects))
            return Value();
        if (keys.size() != objects.size()) {
            Fail("archived dictionary with unequal keys and objects");
            return Value();
        }
        Dictionary dictionary;
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i].IsString()) dictionary.Set(keys[i].String(), std::move(objects[i]));
            else if (keys[i].IsInt()) dictionary.Set(keys[i].LongLongValue(), std::move(objects[i]));
            else {
                Fail("archived dictionary key is neither text nor integer");
                return Value();
            }
        }
        return Value(std::move(dictionary));
    }
    if (name == "NSString" || name == "NSMutableString") {
        plist_t text = plist_dict_get_item(node, "NS.string");
        if (!text || plist_get_node_type(text) != PLIST_STRING) {
            Fail("archived text without its characters");
            return Value();
        }
        return Value(TextOf(text));
    }
    if (name == "NSData" || name == "NSMutableData") {
        plist_t data = plist_dict_get_item(node, "NS.data");
        if (!data || plist_get_node_type(data) != PLIST_DATA) {
            Fail("archived bytes without their data");
            return Value();
        }
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(data, &bytes, &length);
        const auto* start = reinterpret_cast<const uint8_t*>(bytes);
        Value value(start ? Bytes(start, start + length) : Bytes());
        std::free(bytes);
        return value;
    }
    if (name == "NSNull") return Value();

    const ObjectDecoder* decoder = mRegistry.Find(name);
    if (!decoder) {
        // An unregistered subclass reads as its nearest registered superclass.
        plist_t classes = plist_dict_get_item(description, "$classes");
        if (classes && plist_get_node_type(classes) == PLIST_ARRAY) {
            const uint32_t count = plist_array_get_size(classes);
            for (uint32_t i = 0; i < count && !decoder; ++i) {
                plist_t entry = plist_array_get_item(classes, i);
                if (plist_get_node_type(entry) == PLIST_STRING) decoder = mRegistry.Find(TextOf(entry));
            }
        }
    }
    if (!decoder) {
        Fail("archive holds a record of the unknown class " + name);
        return Value();
    }
    KeyedDecoder fields(*this, node, name, depth);
    std::shared_ptr<Object> record = (*decoder)(fields);
    if (!mError.empty()) return Value();
    if (!record) {
        Fail("class " + name + " refused its archive");
        return Value();
    }
    return Value(std::move(record));
}

bool KeyedDecoder::ContainsKey(const char* key) const {
    return plist_dict_get_item(static_cast<plist_t>(const_cast<void*>(mFields)), key) != nullptr;
}

Value KeyedDecoder::DecodeObject(const char* key) {
    plist_t node = plist_dict_get_item(static_cast<plist_t>(const_cast<void*>(mFields)), key);
    if (!node) return Value();
    return mReader.DecodeField(node, mDepth + 1);
}

int64_t KeyedDecoder::DecodeInt(const char* key) {
    plist_t node = plist_dict_get_item(static_cast<plist_t>(const_cast<void*>(mFields)), key);
    if (!node) return 0;
    switch (plist_get_node_type(node)) {
        case PLIST_UINT: {
            uint64_t value = 0;
            plist_get_uint_val(node, &value);
            return int64_t(value);
        }
        case PLIST_BOOLEAN: {
            uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return value;
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            if (std::isfinite(value) && std::fabs(value) < 9e18) return int64_t(value);
            break;
        }
        default: break;
    }
    Fail(std::string("archive field ") + key + " is no number");
    return 0;
}

bool KeyedDecoder::DecodeBool(const char* key) { return DecodeInt(key) != 0; }

double KeyedDecoder::DecodeDouble(const char* key) {
    plist_t node = plist_dict_get_item(static_cast<plist_t>(const_cast<void*>(mFields)), key);
    if (node && plist_get_node_type(node) == PLIST_REAL) {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    return double(DecodeInt(key));
}

void KeyedDecoder::Fail(const std::string& why) { mReader.Fail(why); }

void ClassRegistry::Register(const std::string& className, ObjectDecoder decoder) {
    mDecoders[className] = std::move(decoder);
}

void ClassRegistry::RegisterAlias(const std::string& legacyName, const std::string& currentName) {
    mAliases[legacyName] = currentName;
}

const ObjectDecoder* ClassRegistry::Find(const std::string& className) const {
    auto found = mDecoders.find(className);
    if (found != mDecoders.end()) return &found->second;
    const auto alias = mAliases.find(className);
    if (alias == mAliases.end()) return nullptr;
    found = mDecoders.find(alias->second);
    return found == mDecoders.end() ? nullptr : &found->second;
}

Result<Value> UnarchiveRootObject(std::string_view bytes, const ClassRegistry& registry) {
    Detail::PlistNode parsed = Detail::ParsePlist(bytes);
    plist_t archive = static_cast<plist_t>(parsed.get());
    if (!archive || plist_get_node_type(archive) != PLIST_DICT) return Result<Value>::Fail("not a keyed archive");
    plist_t archiver = plist_dict_get_item(archive, "$archiver");
    plist_t objects = plist_dict_get_item(archive, "$objects");
    plist_t top = plist_dict_get_item(archive, "$top");
    if (!archiver || plist_get_node_type(archiver) != PLIST_STRING || TextOf(archiver) != "NSKeyedArchiver" || !objects ||
        plist_get_node_type(objects) != PLIST_ARRAY || !top || plist_get_node_type(top) != PLIST_DICT)
        return Result<Value>::Fail("not a keyed archive");
    uint64_t root = 0;
    if (!UidOf(plist_dict_get_item(top, "root"), root)) return Result<Value>::Fail("keyed archive without a root");
    ArchiveReader reader(objects, registry);
    Result<Value> result;
    result.value = reader.Decode(root, 0);
    if (!reader.mError.empty()) {
        result.value = Value();
        result.error = reader.mError;
    }
    return result;
}

}  // namespace QZ::Platform::Foundation
