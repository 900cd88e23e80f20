// Ini files (every encoding the detection finds) through the reader's enumerations and getters,
// then the layered settings parser over the same bytes.
#include <string>
#include <vector>

#include "core/io/QZIniFile.h"
#include "core/io/QZStreamMemory.h"
#include "core/settings/Properties.h"
#include "core/settings/SettingsParser.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

using QZ::IO::QZIniFile;
using QZ::IO::QZStreamMemory;

// Names are gathered first and looked up after the enumeration has returned, so no getter runs
// inside the callback.
struct Seen {
    std::vector<std::u16string> mNames;
};

// Serves sections and entries alike. Only the first 32 names are kept, which bounds the lookups at
// 32 * 32 = 1024 pairs, but returning true lets the enumeration go on, so later values are still
// read to their terminator. Repeated names are kept and looked up again.
bool Collect(const char16_t* name, const char16_t* value, void* context) {
    auto* seen = static_cast<Seen*>(context);
    if (seen->mNames.size() < 32) seen->mNames.emplace_back(name ? name : u"");
    if (value) (void)std::char_traits<char16_t>::length(value);
    return true;
}

}  // namespace

QZ_FUZZ_TARGET(ini) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        QZStreamMemory stream(bytes.data(), uint32_t(bytes.size()));
        QZIniFile ini(&stream);
        (void)ini.DetectEncoding();
        Seen sections;
        ini.EnumSections(&Collect, &sections);
        for (const std::u16string& section : sections.mNames) {
            Seen entries;
            ini.EnumEntries(section.c_str(), &Collect, &entries);
            (void)ini.SectionExists(section.c_str());
            for (const std::u16string& key : entries.mNames) {
                QZIniFile::String16 value;
                ini.ReadEntry(section.c_str(), key.c_str(), value);
                uint8_t binary[64];
                // The size passed here is what tells the reader how much room the array has.
                ini.ReadBinary(section.c_str(), key.c_str(), binary, sizeof binary);
                int32_t number = 0;
                ini.ReadEntryFormatted(section.c_str(), key.c_str(), u"%d", &number);
            }
        }
        // Closed while the stream it reads from is still alive.
        ini.Close();
    }
    {
        // A second stream starts again at the first byte, since the reader has already moved the
        // other one.
        QZStreamMemory stream(bytes.data(), uint32_t(bytes.size()));
        QZMCore::Properties properties;
        QZMCore::SettingsParser parser;
        parser.Parse(&stream, properties, "iphone", "iphone4");
    }
    return 0;
}
