#pragma once
// Tokens and other secrets: one binary property list "Secrets.plist" in Documents, mode 0600,
// replaced atomically on every change. The log masks every value held here.

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value/Value.h"

namespace QZ::Platform::Foundation {

class SecretStore {
public:
    static constexpr const char* kFileName = "Secrets.plist";

    explicit SecretStore(std::string documentsFolder);

    std::optional<std::string> Get(const std::string& key) const;
    // False when the file could not be written (the secret is then not kept).
    bool Set(const std::string& key, const std::string& secret);
    bool Remove(const std::string& key);
    // Every secret held, for masking.
    std::vector<std::string> AllSecrets() const;
    const std::string& Path() const { return mPath; }

private:
    bool Save(const Dictionary& values);

    std::string mPath;
    Dictionary mValues;
};

}  // namespace QZ::Platform::Foundation
