/*
 * Reads a sectioned file in two passes. The first collects the section names through
 * CollectSection, grouped in mSections under their trimmed, folded form; the second picks the
 * sections that apply and reads their entries through CollectEntry into one of three layers. Parse
 * then copies the layers into the caller's Properties from general to specific. The names and
 * layers are members that serve a single Parse, which empties them at its end so that the parser
 * can be used again.
 */
#include "core/settings/SettingsParser.h"

#include <string_view>

#include "core/runtime/Strings.h"

namespace QZMCore {

namespace {

std::string_view Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    // For blank text `first` is npos, and substr would throw on it.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Whether `name`, folded, is one of the comma-separated qualifiers (trimmed) of `qualifiers`.
bool IsQualifier(std::string_view qualifiers, const char* name) {
    std::string folded(name ? name : "");
    for (char& c : folded) c = static_cast<char>(QZ::StdC::FoldCase(c));
    // Without this an empty name would match the empty qualifier in "device:" or "device:a,,b".
    if (folded.empty()) return false;
    for (size_t start = 0;;) {
        const size_t comma = qualifiers.find(',', start);
        // For the last qualifier `comma` is npos and the count is larger than what remains, which
        // substr cuts to the end. In "one, two" the pieces are "one" and " two", trimmed to "two".
        // The qualifiers were folded with the whole section name, so only `name` needed folding
        // above.
        if (Trim(qualifiers.substr(start, comma - start)) == folded) return true;
        if (comma == std::string_view::npos) return false;
        start = comma + 1;
    }
}

void CopyInto(Properties& out, const Properties& from) {
    for (const auto& [key, value] : from.GetMap()) out.SetString(key.c_str(), value.c_str());
}

}  // namespace

// mpAllocator is declared ahead of the layers, so it is already set, and never null, when they are
// built from it.
SettingsParser::SettingsParser(ICoreAllocator* allocator)
    : mpAllocator(allocator ? allocator : QZ::Allocator::GetDefaultAllocator()),
      mDefaultSettings(mpAllocator),
      mPlatformSettings(mpAllocator),
      mDeviceSettings(mpAllocator) {}

bool SettingsParser::CollectSection(const char16_t* name, const char16_t*, void* context) {
    auto* self = static_cast<SettingsParser*>(context);
    String8 name8(QZ::Allocator::CoreStdAllocator<char>(self->mpAllocator));
    QZ::IO::QZIniFile::ToString8(name, name8);  // empty when it fails
    String8 key(Trim(name8), name8.get_allocator());
    for (char& c : key) c = static_cast<char>(QZ::StdC::FoldCase(c));
    // "Default" and " default " share the key "default", and both spellings are kept because the
    // entries are looked up by the written name.
    self->mSections[key].emplace_back(name, QZ::Allocator::CoreStdAllocator<char16_t>(self->mpAllocator));
    return true;
}

bool SettingsParser::CollectEntry(const char16_t* key, const char16_t* value, void* context) {
    // The context here is the layer being filled, not the parser as in CollectSection. A key met
    // again in the same layer replaces the earlier value.
    auto* target = static_cast<Properties*>(context);
    String8 key8, value8;
    QZ::IO::QZIniFile::ToString8(key, key8);
    QZ::IO::QZIniFile::ToString8(value, value8);
    target->SetString(key8.c_str(), value8.c_str());
    return true;
}

void SettingsParser::Parse(QZ::IO::IStream* stream, Properties& out, const char* platformName,
                           const char* deviceName) {
    QZ::IO::QZIniFile ini(stream, mpAllocator);
    ini.SetOption(QZ::IO::QZIniFile::kOptionKeepOpen, 1);
    ini.EnumSections(&CollectSection, this);

    // Ascending by trimmed name, so of two applicable sections of one kind the later name wins.
    for (const auto& [name, writtenNames] : mSections) {
        const std::string_view text(name);
        const size_t colon = text.find(':');
        // Without a colon substr takes the whole name as the kind. "device: a, b" gives the kind
        // "device" and the qualifiers " a, b".
        const std::string_view kind = Trim(text.substr(0, colon));
        const std::string_view qualifiers =
            colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
        Properties* target = nullptr;
        if (kind == "device") {
            if (colon != std::string_view::npos && IsQualifier(qualifiers, deviceName)) target = &mDeviceSettings;
        } else if (kind == "platform") {
            if (colon != std::string_view::npos && IsQualifier(qualifiers, platformName)) target = &mPlatformSettings;
        } else if (kind == "default") {
            // Qualifiers are not looked at for this kind, so "default:x" applies as well.
            target = &mDefaultSettings;
        }
        if (!target) continue;
        // Looked up by each name as written, so blanks inside the brackets do not hide the entries.
        for (const String16& written : writtenNames) ini.EnumEntries(written.c_str(), &CollectEntry, target);
    }

    // The order sets the precedence: a key present in all three layers ends with the device value.
    // Keys that `out` already held are replaced too, and its other keys stay.
    CopyInto(out, mDefaultSettings);
    CopyInto(out, mPlatformSettings);
    CopyInto(out, mDeviceSettings);

    ini.Close();
    mSections.clear();
    mDefaultSettings.Clear();
    mPlatformSettings.Clear();
    mDeviceSettings.Clear();
}

}  // namespace QZMCore
