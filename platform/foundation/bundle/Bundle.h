#pragma once
// The application bundle's resource folder ("<bundle>/MainBundle"): its Info.plist and named
// resources. Names are plain file names: one with a "/", a NUL or that is "." or ".." names no
// resource, so nothing outside the folder is ever read.

#include <string>
#include <string_view>

#include "platform/foundation/value/Result.h"
#include "platform/foundation/value/Value.h"

namespace QZ::Platform::Foundation {

class Bundle {
public:
    // Resources larger than this are refused.
    static constexpr size_t kMaxResourceBytes = 64u << 20;

    explicit Bundle(std::string resourceFolder) : mFolder(std::move(resourceFolder)) {}
    const std::string& ResourcePath() const { return mFolder; }

    // The path of "name" or "name.type" when that file exists, else "".
    std::string PathForResource(std::string_view name, std::string_view type = {}) const;
    // Info.plist, read once; empty when missing or damaged.
    const Dictionary& InfoDictionary() const;
    const Value& ObjectForInfoDictionaryKey(const std::string& key) const { return InfoDictionary().Get(key); }
    // Replaces one Info.plist value for this run (the program's server options); the file stays.
    void SetInfoValue(const std::string& key, Value value);

    Result<Bytes> LoadData(std::string_view name, std::string_view type = {}) const;
    // An XML or binary property list.
    Result<Value> LoadPropertyList(std::string_view name, std::string_view type = "plist") const;
    // A JSON text in UTF-8 or, with its byte-order mark, UTF-16.
    Result<Value> LoadJsonText(std::string_view name, std::string_view type = "json") const;

private:
    std::string mFolder;
    mutable bool mbInfoLoaded = false;
    mutable Dictionary mInfo;
};

// A JSON text's bytes as UTF-8: UTF-16 with a byte-order mark converted, a UTF-8 mark dropped.
// False for malformed UTF-16.
bool JsonTextToUtf8(const Bytes& bytes, std::string& out);

}  // namespace QZ::Platform::Foundation
