/*
 * Keeps string secrets in memory, mirrored to one property-list file. The constructor loads the
 * file, after which Get and AllSecrets read memory only. Set and Remove change a copy, save it and
 * adopt it only if the write succeeded, so a failed write leaves memory as it was.
 */
#include "platform/foundation/defaults/SecretStore.h"

#include "platform/foundation/archive/PropertyList.h"
#include "platform/foundation/defaults/StoredFile.h"

namespace QZ::Platform::Foundation {

SecretStore::SecretStore(std::string documentsFolder) : mPath(std::move(documentsFolder) + "/" + kFileName) {
    const Dictionary stored = ReadStoredDictionary(mPath, kMaxPropertyListBytes);
    for (const auto& [key, value] : stored.Entries()) {
        // Get and AllSecrets call String() without a type check, so only strings are let in. Any
        // other entry is dropped here and leaves the file at the next successful save.
        if (value.IsString()) mValues.Set(key, value);
    }
}

std::optional<std::string> SecretStore::Get(const std::string& key) const {
    const Value* value = mValues.Find(key);
    if (!value) return std::nullopt;
    return value->String();
}

bool SecretStore::Set(const std::string& key, const std::string& secret) {
    Dictionary next = mValues;
    next.Set(key, Value(secret));
    if (!Save(next)) return false;
    mValues = std::move(next);
    return true;
}

bool SecretStore::Remove(const std::string& key) {
    Dictionary next = mValues;
    // An absent key counts as removed, with no write.
    if (!next.Remove(key)) return true;
    if (!Save(next)) return false;
    mValues = std::move(next);
    return true;
}

std::vector<std::string> SecretStore::AllSecrets() const {
    std::vector<std::string> secrets;
    for (const auto& [key, value] : mValues.Entries()) {
        if (!value.String().empty()) secrets.push_back(value.String());
    }
    return secrets;
}

bool SecretStore::Save(const Dictionary& values) {
    Result<Bytes> bytes = WriteBinaryPropertyList(Value(values));
    return bytes.Ok() && WriteFileAtomically(mPath, bytes.value, 0600);
}

}  // namespace QZ::Platform::Foundation
