#pragma once
// Keyed archives: binary property lists in the platform's keyed-archive layout ("$archiver",
// "$version", "$top" with "root", "$objects" whose first entry is "$null", references as UIDs,
// class descriptions with "$classname" and "$classes"). Texts, numbers and bytes are stored
// plainly; dates as {"NS.time": seconds since 2001 as a full-precision real}; arrays with
// "NS.objects"; dictionaries with "NS.keys" and "NS.objects" (text or integer keys); records with
// the fields their class encodes. Equal values give equal bytes.
//
// Reading never trusts the bytes: an unknown class, a reference out of range, a cycle, nesting
// deeper than kMaxArchiveDepth or a field of the wrong kind gives an error result.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/value/Result.h"
#include "platform/foundation/value/Value.h"

namespace QZ::Platform::Foundation {

inline constexpr int kMaxArchiveDepth = 200;

class ArchiveWriter;
class ArchiveReader;

// What a record's encodeWithCoder writes through.
class KeyedEncoder {
public:
    // Any value, stored as a reference (null as the "$null" reference).
    void EncodeObject(const char* key, const Value& value);
    void EncodeInt(const char* key, int64_t value);
    void EncodeBool(const char* key, bool value);
    void EncodeDouble(const char* key, double value);

private:
    friend class ArchiveWriter;
    KeyedEncoder(ArchiveWriter& writer, void* fields) : mWriter(writer), mFields(fields) {}
    ArchiveWriter& mWriter;
    void* mFields;
};

// What a record's decoder reads through. A field of the wrong kind fails the whole archive.
class KeyedDecoder {
public:
    // The class name the record was stored under (a legacy name when read through an alias).
    const std::string& StoredClassName() const { return mClassName; }
    bool ContainsKey(const char* key) const;
    // Null when absent.
    Value DecodeObject(const char* key);
    int64_t DecodeInt(const char* key);
    bool DecodeBool(const char* key);
    double DecodeDouble(const char* key);
    // A coder refusing what it read.
    void Fail(const std::string& why);

private:
    friend class ArchiveReader;
    KeyedDecoder(ArchiveReader& reader, const void* fields, const std::string& className, int depth)
        : mReader(reader), mFields(fields), mClassName(className), mDepth(depth) {}
    ArchiveReader& mReader;
    const void* mFields;
    const std::string& mClassName;  // the reader's, which outlives the decoder
    int mDepth;
};

// Makes a record from its archived fields; null refuses it.
using ObjectDecoder = std::function<std::shared_ptr<Object>(KeyedDecoder&)>;

// Class names to decoders. An alias reads a legacy name with the current class's decoder; the
// decoder sees the stored name. A record of an unregistered class is read by the first
// registered name among its "$classes" (its superclasses).
class ClassRegistry {
public:
    void Register(const std::string& className, ObjectDecoder decoder);
    void RegisterAlias(const std::string& legacyName, const std::string& currentName);
    const ObjectDecoder* Find(const std::string& className) const;

private:
    std::map<std::string, ObjectDecoder> mDecoders;
    std::map<std::string, std::string> mAliases;
};

Result<Bytes> ArchiveRootObject(const Value& root);
Result<Value> UnarchiveRootObject(std::string_view bytes, const ClassRegistry& registry);

}  // namespace QZ::Platform::Foundation
