#pragma once
// The application's user defaults: a dictionary kept as the binary property list
// "UserDefaults.plist" in Documents, rewritten atomically on every change, so a new context on
// the same folder sees them. A damaged file reads as no defaults. Secrets never go here: they
// belong to the SecretStore.

#include <string>

#include "platform/foundation/value/Value.h"

namespace QZ::Platform::Foundation {

class UserDefaults {
public:
    static constexpr const char* kFileName = "UserDefaults.plist";

    explicit UserDefaults(std::string documentsFolder);

    // Null when absent.
    const Value& ObjectForKey(const std::string& key) const { return mValues.Get(key); }
    std::string StringForKey(const std::string& key) const;
    int64_t IntegerForKey(const std::string& key) const { return ObjectForKey(key).LongLongValue(); }
    bool BoolForKey(const std::string& key) const { return ObjectForKey(key).BoolValue(); }
    double DoubleForKey(const std::string& key) const { return ObjectForKey(key).DoubleValue(); }

    // A null value removes the key. False when the value has no property-list form or the file
    // could not be written (the value is then not kept either).
    bool SetObject(const std::string& key, const Value& value);
    bool RemoveObjectForKey(const std::string& key) { return SetObject(key, Value()); }
    // Writes the current values again.
    bool Synchronize();

    const Dictionary& Values() const { return mValues; }

private:
    std::string mPath;
    Dictionary mValues;
};

}  // namespace QZ::Platform::Foundation
