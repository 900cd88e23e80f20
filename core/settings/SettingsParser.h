#pragma once
// Turns one sectioned settings file into flat Properties, merged from the sections that apply to
// the running platform and device: "default" sections first, then "platform:<names>" sections
// naming the platform, then "device:<names>" sections naming the device, each later layer
// replacing the keys of the earlier ones. Section names are compared trimmed of blanks and with
// 'A'..'Z' folded; qualifiers are separated by ',' and compared the same way. Another kind, or a
// platform or device section without qualifiers, never applies.

#include <map>
#include <string>
#include <vector>

#include "core/io/IStream.h"
#include "core/io/QZIniFile.h"
#include "core/runtime/Allocator.h"
#include "core/settings/Properties.h"

namespace QZMCore {

class SettingsParser {
public:
    // A null allocator means the default one.
    explicit SettingsParser(ICoreAllocator* allocator = nullptr);
    virtual ~SettingsParser() = default;
    SettingsParser(const SettingsParser&) = delete;
    SettingsParser& operator=(const SettingsParser&) = delete;

    // Merges the applicable sections of the file in `stream` (open for reading; left open) into
    // `out`. Platform and device names are UTF-8; an empty name matches no section. A stream without
    // readable sections adds nothing.
    void Parse(QZ::IO::IStream* stream, Properties& out, const char* platformName, const char* deviceName);

private:
    using String8 = QZ::IO::QZIniFile::String8;
    using String16 = QZ::IO::QZIniFile::String16;

    static bool CollectSection(const char16_t* name, const char16_t* value, void* context);
    static bool CollectEntry(const char16_t* key, const char16_t* value, void* context);

    ICoreAllocator* mpAllocator;
    // Trimmed, folded section name -> the names as written that fold to it, in index order.
    std::map<String8, std::vector<String16>> mSections;
    Properties mDefaultSettings;
    Properties mPlatformSettings;
    Properties mDeviceSettings;
};

}  // namespace QZMCore
