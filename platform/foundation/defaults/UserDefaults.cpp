/*
 * Holds the defaults in memory, loaded once at construction, and writes the whole dictionary back
 * on a change. SetObject works on a copy and adopts it only once the file is written. Synchronize
 * writes memory out as it stands and does not read the file again.
 */
#include "platform/foundation/defaults/UserDefaults.h"

#include "platform/foundation/archive/PropertyList.h"
#include "platform/foundation/defaults/StoredFile.h"

namespace QZ::Platform::Foundation {

UserDefaults::UserDefaults(std::string documentsFolder) : mPath(std::move(documentsFolder) + "/" + kFileName) {
    mValues = ReadStoredDictionary(mPath, kMaxPropertyListBytes);
}

// Numbers come back as their description; other types give the empty text.
std::string UserDefaults::StringForKey(const std::string& key) const {
    const Value& value = ObjectForKey(key);
    if (value.IsString()) return value.String();
    if (value.IsNumber()) return value.Describe();
    return std::string();
}

bool UserDefaults::SetObject(const std::string& key, const Value& value) {
    Dictionary next = mValues;
    if (value.IsNull()) {
        // Removing an absent key changes nothing, so it succeeds without a write.
        if (!next.Remove(key)) return true;
    } else {
        next.Set(key, value);
    }
    Result<Bytes> bytes = WriteBinaryPropertyList(Value(next));
    if (!bytes.Ok() || !WriteFileAtomically(mPath, bytes.value, 0600)) return false;
    mValues = std::move(next);
    return true;
}

bool UserDefaults::Synchronize() {
    Result<Bytes> bytes = WriteBinaryPropertyList(Value(mValues));
    return bytes.Ok() && WriteFileAtomically(mPath, bytes.value, 0600);
}

}  // namespace QZ::Platform::Foundation
