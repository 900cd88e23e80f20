/*
 * Turns a Value tree into the bytes of a keyed archive and back. Writing starts in
 * ArchiveRootObject: an ArchiveWriter flattens the tree into one numbered object list, records
 * write their fields through a KeyedEncoder that calls back into the writer, and Finish wraps the
 * list and serialises it. Reading starts in UnarchiveRootObject, which parses the bytes and has an
 * ArchiveReader follow references from the root, handing records to decoders found in a
 * ClassRegistry. Both sides keep the first error in mError, after which further objects come out
 * as null and the whole result fails.
 */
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

// Written as "$version"; the reader does not look at it.
constexpr uint64_t kArchiveVersion = 100000;

// A text node's characters, borrowed from the node.
std::string_view TextOf(plist_t node) {
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    // The length comes from the node, not from a terminator, and a node without characters gives
    // an empty view.
    return text ? std::string_view(text, size_t(length)) : std::string_view();
}

// Accepts null, so a dictionary lookup can be passed in directly and a missing key counts as "no
// reference". `uid` is left alone when this returns false.
bool UidOf(plist_t node, uint64_t& uid) {
    if (!node || plist_get_node_type(node) != PLIST_UID) return false;
    plist_get_uid_val(node, &uid);
    return true;
}

}  // namespace

// ---- writing ----

class ArchiveWriter {
public:
    // Entry 0 has to be "$null": reference 0 stands for null here and in the reader, and it also
    // lets 0 mean "not stored yet" in mBools.
    ArchiveWriter() { mObjects.push_back(plist_new_string("$null")); }
    ~ArchiveWriter() {
        // Frees what Finish did not hand over, which is everything when archiving failed. Entries
        // are null where a slot was given away.
        for (plist_t node : mObjects) {
            if (node) plist_free(node);
        }
    }

    // The reference of a value, archiving it on first sight; 0 with mError set on failure.
    uint64_t Add(const Value& value, int depth);
    plist_t Uid(uint64_t uid) { return plist_new_uid(uid); }

    // Call once, after the last Add: it moves the nodes out of mObjects.
    Result<Bytes> Finish(uint64_t root);

    std::string mError;
    int mDepth = 0;  // of the record being encoded

private:
    // The new entry's index is its reference. Pushing may move the vector's storage, so callers
    // keep the index, not a C++ reference to the slot.
    uint64_t Push(plist_t node) {
        mObjects.push_back(node);
        return mObjects.size() - 1;
    }
    uint64_t ClassUid(const std::string& name);

    // The future "$objects", indexed by reference. The writer owns these nodes until Finish; a
    // null is a slot reserved for an object still being built.
    std::vector<plist_t> mObjects;
    // Keyed by the text as given, before any mending of its UTF-8.
    std::map<std::string, uint64_t> mStrings;
    std::map<int64_t, uint64_t> mIntegers;
    std::map<uint64_t, uint64_t> mReals;  // by bit pattern
    uint64_t mBools[2] = {0, 0};
    std::map<std::string, uint64_t> mClasses;
    // Keyed by address, so a record reached twice is stored once, while two separate records with
    // equal fields are stored apart.
    std::unordered_map<const Object*, uint64_t> mRecords;
};

// Stores one description per class name, however many objects use it. "$classes" lists the class
// itself first and then "NSObject", the order in which the reader searches for a decoder.
uint64_t ArchiveWriter::ClassUid(const std::string& name) {
    const auto found = mClasses.find(name);
    if (found != mClasses.end()) return found->second;
    plist_t description = plist_new_dict();
    plist_dict_set_item(description, "$classname", plist_new_string(name.c_str()));
    plist_t classes = plist_new_array();
    plist_array_append_item(classes, plist_new_string(name.c_str()));
    plist_array_append_item(classes, plist_new_string("NSObject"));
    plist_dict_set_item(description, "$classes", classes);
    const uint64_t uid = Push(description);
    mClasses.emplace(name, uid);
    return uid;
}

// Each kind of value becomes one entry of mObjects. Booleans, integers, reals, texts and records
// are looked up first and share an entry; bytes, dates, arrays and dictionaries get a new one each
// time. For the array [true, true], the array takes 1, true takes 2 and the class description
// takes 3, so "NS.objects" holds the references 2, 2.
uint64_t ArchiveWriter::Add(const Value& value, int depth) {
    if (!mError.empty()) return 0;
    // The root is at depth 0 and each container or record adds one, so depth 200 is the last
    // accepted. This also bounds the recursion.
    if (depth > kMaxArchiveDepth) {
        mError = "value nested too deeply to archive";
        return 0;
    }
    switch (value.GetKind()) {
        case Value::Kind::kNull: return 0;
        case Value::Kind::kBool: {
            uint64_t& uid = mBools[value.BoolValue() ? 1 : 0];
            if (!uid) uid = Push(plist_new_bool(value.BoolValue() ? 1 : 0));
            return uid;
        }
        case Value::Kind::kInt: {
            // Integers, booleans and reals have separate tables, so 1, true and 1.0 stay three
            // entries and come back with their own kinds.
            const auto found = mIntegers.find(value.LongLongValue());
            if (found != mIntegers.end()) return found->second;
            // Negative numbers are stored as their 64-bit pattern: -1 goes in as
            // 18446744073709551615, and the reader's cast to int64_t makes it -1 again.
            const uint64_t uid = Push(plist_new_uint(uint64_t(value.LongLongValue())));
            mIntegers.emplace(value.LongLongValue(), uid);
            return uid;
        }
        case Value::Kind::kDouble: {
            const double real = value.DoubleValue();
            uint64_t bits = 0;
            // The bit pattern keeps 0.0 and -0.0 apart and lets a NaN be found again; a NaN used
            // directly as a map key would break the map's ordering.
            std::memcpy(&bits, &real, sizeof bits);
            const auto found = mReals.find(bits);
            if (found != mReals.end()) return found->second;
            const uint64_t uid = Push(plist_new_real(real));
            mReals.emplace(bits, uid);
            return uid;
        }
        case Value::Kind::kString: {
            // plist_new_string takes a C string, so the text would end at its first NUL.
            if (value.String().find('\0') != std::string::npos) {
                mError = "a text holding NUL cannot be archived";
                return 0;
            }
            const auto found = mStrings.find(value.String());
            if (found != mStrings.end()) return found->second;
            const std::string& text = value.String();
            // The mended text is a temporary that lives to the end of this full expression, long
            // enough for plist_new_string to copy it.
            const uint64_t uid = Push(plist_new_string(
                Detail::IsWellFormedUtf8(text) ? text.c_str() : Detail::WellFormedUtf8(text).c_str()));
            mStrings.emplace(value.String(), uid);
            return uid;
        }
        case Value::Kind::kBytes:
            return Push(plist_new_data(reinterpret_cast<const char*>(value.GetBytes().data()), value.GetBytes().size()));
        case Value::Kind::kDate: {
            // The slot is taken first because ClassUid may push an entry of its own; the date
            // therefore comes before its class description in the list.
            const uint64_t uid = Push(nullptr);
            plist_t date = plist_new_dict();
            plist_dict_set_item(date, "NS.time", plist_new_real(value.GetDate().SinceReferenceDate()));
            plist_dict_set_item(date, "$class", Uid(ClassUid("NSDate")));
            mObjects[uid] = date;
            return uid;
        }
        case Value::Kind::kArray: {
            // Reserving the slot before the elements gives the container a lower number than
            // anything first stored inside it, so a root container is entry 1.
            const uint64_t uid = Push(nullptr);
            plist_t array = plist_new_dict();
            // The node goes into its slot before the elements are added, so that if one of them
            // fails the writer still owns it and frees it.
            mObjects[uid] = array;
            plist_t objects = plist_new_array();
            plist_dict_set_item(array, "NS.objects", objects);
            for (const Value& element : value.GetArray()) plist_array_append_item(objects, Uid(Add(element, depth + 1)));
            plist_dict_set_item(array, "$class", Uid(ClassUid("NSArray")));
            return uid;
        }
        case Value::Kind::kDictionary: {
            const uint64_t uid = Push(nullptr);
            plist_t dictionary = plist_new_dict();
            mObjects[uid] = dictionary;
            plist_t keys = plist_new_array();
            plist_t objects = plist_new_array();
            plist_dict_set_item(dictionary, "NS.keys", keys);
            plist_dict_set_item(dictionary, "NS.objects", objects);
            // Keys and values go into two parallel arrays, paired by position; the reader relies
            // on their equal length.
            for (const auto& [key, element] : value.GetDictionary().Entries()) {
                const Value keyValue = key.IsText() ? Value(key.Text()) : Value(key.Number());
                plist_array_append_item(keys, Uid(Add(keyValue, depth + 1)));
                plist_array_append_item(objects, Uid(Add(element, depth + 1)));
            }
            plist_dict_set_item(dictionary, "$class", Uid(ClassUid("NSDictionary")));
            return uid;
        }
        case Value::Kind::kObject: {
            const Object* record = value.GetObject().get();
            const auto found = mRecords.find(record);
            if (found != mRecords.end()) return found->second;  // shared, or a cycle back to it
            const uint64_t uid = Push(nullptr);
            // Registered before the fields are encoded: a field leading back to this record then
            // finds its number instead of recursing without end.
            mRecords.emplace(record, uid);
            plist_t fields = plist_new_dict();
            mObjects[uid] = fields;
            KeyedEncoder encoder(*this, fields);
            const int outer = mDepth;
            // EncodeObject takes its depth from here. With a record at depth 3, fields go in at 4;
            // a nested record sets 4 for its own fields, and restoring 3 afterwards puts the outer
            // record's next field at 4 again.
            mDepth = depth;
            const bool encoded = record->encodeWithCoder(encoder);
            mDepth = outer;
            if (!encoded) {
                // An error set deeper down says more than this general one, so it is kept.
                if (mError.empty()) mError = std::string("class ") + record->className() + " cannot be archived";
                return 0;
            }
            plist_dict_set_item(fields, "$class", Uid(ClassUid(record->className())));
            return uid;
        }
    }
    return 0;
}

Result<Bytes> ArchiveWriter::Finish(uint64_t root) {
    // Failures inside EncodeObject are not returned to the record's encoder, so a record may
    // report success although a field failed; this check catches that.
    if (!mError.empty()) return Result<Bytes>::Fail(mError);
    plist_t archive = plist_new_dict();
    plist_dict_set_item(archive, "$version", plist_new_uint(kArchiveVersion));
    plist_dict_set_item(archive, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "root", Uid(root));
    plist_dict_set_item(archive, "$top", top);
    plist_t objects = plist_new_array();
    // The array takes ownership of each node. Clearing the slot keeps the destructor from freeing
    // the node a second time.
    for (plist_t& node : mObjects) {
        plist_array_append_item(objects, node);
        node = nullptr;
    }
    plist_dict_set_item(archive, "$objects", objects);
    char* data = nullptr;
    uint32_t length = 0;
    plist_to_bin(archive, &data, &length);
    // Frees the whole tree, including the former contents of mObjects; `data` is a separate
    // buffer.
    plist_free(archive);
    if (!data) return Result<Bytes>::Fail("archive could not be written");
    Result<Bytes> result;
    result.value.assign(reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + length);
    plist_to_bin_free(data);
    return result;
}

// The field holds only a reference; the value itself goes into the shared object list. After a
// failure the reference is 0, which does no harm because Finish then refuses the archive.
void KeyedEncoder::EncodeObject(const char* key, const Value& value) {
    const uint64_t uid = mWriter.Add(value, mWriter.mDepth + 1);
    plist_dict_set_item(static_cast<plist_t>(mFields), key, mWriter.Uid(uid));
}

// Numbers and booleans sit directly in the record's dictionary, not behind a reference, so they
// must be read with the matching Decode call and not with DecodeObject.
void KeyedEncoder::EncodeInt(const char* key, int64_t value) {
    plist_dict_set_item(static_cast<plist_t>(mFields), key, plist_new_uint(uint64_t(value)));
}

void KeyedEncoder::EncodeBool(const char* key, bool value) {
    plist_dict_set_item(static_cast<plist_t>(mFields), key, plist_new_bool(value ? 1 : 0));
}

void KeyedEncoder::EncodeDouble(const char* key, double value) {
    plist_dict_set_item(static_cast<plist_t>(mFields), key, plist_new_real(value));
}

// A null root is valid: its reference is 0 and it reads back as null.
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
    // The items are borrowed from the array, so the parsed tree must outlive the list. Without an
    // iterator the list is empty.
    while (iter && items.size() < count) {
        plist_t item = nullptr;
        plist_array_next_item(array, iter, &item);
        if (!item) break;
        items.push_back(item);
    }
    // libplist leaves the iterator for the caller to free.
    std::free(iter);
    return items;
}

}  // namespace

// Decodes entries on demand by following references, each at most once. Failures are not returned
// but recorded in mError, so a null Value may be real or a failure, and callers check mError to
// tell them apart.
class ArchiveReader {
public:
    // Keeps a reference to the registry and borrows the nodes, so both the registry and the parsed
    // tree must outlive the reader.
    ArchiveReader(plist_t objects, const ClassRegistry& registry) : mObjects(ArrayItems(objects)), mRegistry(registry) {
        mState.assign(mObjects.size(), kNone);
        mDone.resize(mObjects.size());
    }

    Value Decode(uint64_t uid, int depth);
    Value DecodeField(plist_t node, int depth);
    void Fail(const std::string& why) {
        // The first reason wins; later ones are usually its consequences.
        if (mError.empty()) mError = why;
    }

    std::string mError;

private:
    // kBusy marks an entry whose decoding has begun but not finished.
    enum State : uint8_t { kNone, kBusy, kDone };
    Value DecodeDictionaryNode(plist_t node, int depth);
    bool DecodeUidArray(plist_t node, int depth, Array& out);

    std::vector<plist_t> mObjects;
    const ClassRegistry& mRegistry;
    std::vector<uint8_t> mState;
    // Parallel to mObjects and mState; an entry means something only where the state is kDone.
    std::vector<Value> mDone;
    // Record classes by the reference of their description: the name and its decoder (null: none).
    std::unordered_map<uint64_t, std::pair<std::string, const ObjectDecoder*>> mRecordClasses;
};

// Elements of collections and object fields must be references; a value stored in place is
// refused.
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
    // Stops at the first failure, leaving `out` partly filled; callers drop it when this returns
    // false.
    for (size_t i = 0; i < items.size() && mError.empty(); ++i) out.push_back(DecodeField(items[i], depth));
    return mError.empty();
}

// Checks the reference, returns the remembered value if there is one, and otherwise decodes the
// node by its kind. Dictionaries recurse through DecodeDictionaryNode, which comes back here for
// their references.
Value ArchiveReader::Decode(uint64_t uid, int depth) {
    if (!mError.empty()) return Value();
    if (uid == 0) return Value();
    if (uid >= mState.size()) {
        Fail("archive reference out of range");
        return Value();
    }
    // Nesting runs through references between entries of a flat list, which the parser's own depth
    // check does not follow, so the recursion has to be bounded here.
    if (depth > kMaxArchiveDepth) {
        Fail("archive nested too deeply");
        return Value();
    }
    if (mState[uid] == kDone) return mDone[uid];
    // Reached again from within itself: there is no value to give yet, and going on would recurse
    // without end.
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
            const std::string_view text = TextOf(node);
            if (!Detail::IsWellFormedUtf8(text)) {
                Fail("archive text that is not UTF-8");
                break;
            }
            value = text == "$null" ? Value() : Value(std::string(text));
            break;
        }
        case PLIST_DATA: {
            char* data = nullptr;
            uint64_t length = 0;
            plist_get_data_val(node, &data, &length);
            const auto* bytes = reinterpret_cast<const uint8_t*>(data);
            value = Value(bytes ? Bytes(bytes, bytes + length) : Bytes());
            // plist_get_data_val hands out a copy that the caller must free; freeing null is
            // harmless.
            std::free(data);
            break;
        }
        case PLIST_DICT: value = DecodeDictionaryNode(node, depth); break;
        // Bare arrays, dates and references end up here as well, since a keyed archive wraps
        // collections and dates in dictionaries with a "$class".
        default: Fail("archive object of an unknown kind"); break;
    }
    // The entry stays kBusy after a failure, which does not matter: with mError set, Decode
    // returns before it looks at states.
    if (!mError.empty()) return Value();
    mState[uid] = kDone;
    mDone[uid] = value;
    return value;
}

// Resolves the class name through "$class", handles the built-in Foundation classes here, and
// passes any other name to a registered decoder.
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
    const std::string_view name = TextOf(nameNode);

    if (name == "NSDate") {
        plist_t time = plist_dict_get_item(node, "NS.time");
        if (time && plist_get_node_type(time) == PLIST_REAL) {
            double seconds = 0;
            plist_get_real_val(time, &seconds);
            // An infinite or NaN time falls through to the failure below.
            if (std::isfinite(seconds)) return Value(Date::FromReferenceDate(seconds));
        } else if (time && plist_get_node_type(time) == PLIST_UINT) {
            uint64_t seconds = 0;
            plist_get_uint_val(time, &seconds);
            // Whole seconds may be stored as an integer. The cast restores the sign, so the
            // pattern of -1 means one second before the start of 2001.
            return Value(Date::FromReferenceDate(double(int64_t(seconds))));
        }
        Fail("archived date without its time");
        return Value();
    }
    // Sets and ordered sets also become an Array, in stored order; the difference between the
    // classes is not kept.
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
                // A null key ends up here too.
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
        return Value(std::string(TextOf(text)));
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

    // A record's class is resolved once per class description.
    auto [known, added] = mRecordClasses.try_emplace(classUid, std::string(name), nullptr);
    // These references stay valid while the decoder below runs, although nested records may add
    // classes: an unordered_map does not move its elements when it grows.
    const std::string& className = known->second.first;
    const ObjectDecoder*& decoder = known->second.second;
    if (added) decoder = mRegistry.Find(className);
    if (added && !decoder) {
        // An unregistered subclass reads as its nearest registered superclass.
        plist_t classes = plist_dict_get_item(description, "$classes");
        if (classes && plist_get_node_type(classes) == PLIST_ARRAY) {
            const uint32_t count = plist_array_get_size(classes);
            // With "$classes" of B, A, NSObject and only A registered, A's decoder reads the
            // record, while StoredClassName still gives B.
            for (uint32_t i = 0; i < count && !decoder; ++i) {
                plist_t entry = plist_array_get_item(classes, i);
                if (plist_get_node_type(entry) == PLIST_STRING) decoder = mRegistry.Find(std::string(TextOf(entry)));
            }
        }
    }
    if (!decoder) {
        Fail("archive holds a record of the unknown class " + className);
        return Value();
    }
    KeyedDecoder fields(*this, node, className, depth);
    std::shared_ptr<Object> record = (*decoder)(fields);
    // Checked before the record itself, because a decoder may return a record even though one of
    // its fields failed and was read as a default.
    if (!mError.empty()) return Value();
    if (!record) {
        Fail("class " + className + " refused its archive");
        return Value();
    }
    return Value(std::move(record));
}

// Tells an absent field from a stored null, which DecodeObject both returns as null.
bool KeyedDecoder::ContainsKey(const char* key) const {
    return plist_dict_get_item(static_cast<plist_t>(const_cast<void*>(mFields)), key) != nullptr;
}

Value KeyedDecoder::DecodeObject(const char* key) {
    plist_t node = plist_dict_get_item(static_cast<plist_t>(const_cast<void*>(mFields)), key);
    if (!node) return Value();
    // One deeper than the record, matching the depth the writer used for the field.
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
            // Converting a double outside int64_t's range is undefined; 9e18 lies just under the
            // limit of about 9.22e18.
            if (std::isfinite(value) && std::fabs(value) < 9e18) return int64_t(value);
            break;
        }
        default: break;
    }
    Fail(std::string("archive field ") + key + " is no number");
    return 0;
}

// Follows DecodeInt's rules: absent is false, and a real is cut first, so 0.5 reads as false.
bool KeyedDecoder::DecodeBool(const char* key) { return DecodeInt(key) != 0; }

// Reals come back unchanged, even infinite or NaN. Everything else takes DecodeInt's path: an
// integer is converted, absent gives 0.0, and a wrong kind fails the archive.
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

// Registering a name again replaces its decoder.
void ClassRegistry::Register(const std::string& className, ObjectDecoder decoder) {
    mDecoders[className] = std::move(decoder);
}

// The current name is looked up only in Find, so an alias may be registered before its target.
void ClassRegistry::RegisterAlias(const std::string& legacyName, const std::string& currentName) {
    mAliases[legacyName] = currentName;
}

// A decoder registered under the name itself wins over an alias. An alias is followed for one
// step, so its target must have a decoder of its own. The pointer leads into the map and stays
// valid while other names are added.
const ObjectDecoder* ClassRegistry::Find(const std::string& className) const {
    auto found = mDecoders.find(className);
    if (found != mDecoders.end()) return &found->second;
    const auto alias = mAliases.find(className);
    if (alias == mAliases.end()) return nullptr;
    found = mDecoders.find(alias->second);
    return found == mDecoders.end() ? nullptr : &found->second;
}

Result<Value> UnarchiveRootObject(std::string_view bytes, const ClassRegistry& registry) {
    std::string refused;
    // Owns the parsed tree; everything below borrows from it, so it has to live until decoding is
    // done.
    Detail::PlistNode parsed = Detail::ParsePlist(bytes, &refused);
    plist_t archive = static_cast<plist_t>(parsed.get());
    if (!archive) return Result<Value>::Fail(refused);
    if (plist_get_node_type(archive) != PLIST_DICT) return Result<Value>::Fail("not a keyed archive");
    plist_t archiver = plist_dict_get_item(archive, "$archiver");
    plist_t objects = plist_dict_get_item(archive, "$objects");
    plist_t top = plist_dict_get_item(archive, "$top");
    if (!archiver || plist_get_node_type(archiver) != PLIST_STRING || TextOf(archiver) != "NSKeyedArchiver" || !objects ||
        plist_get_node_type(objects) != PLIST_ARRAY || !top || plist_get_node_type(top) != PLIST_DICT)
        return Result<Value>::Fail("not a keyed archive");
    uint64_t root = 0;
    // The root must be a reference. Reference 0 is accepted and gives a null value without an
    // error.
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
