/*
 * Connects the process-wide language slot to the host application. Load turns the device language
 * into a table name and passes it to the slot with the locale folder and an allocator; GetString
 * then only asks the slot. The host is read at the time of each call, so it must be set before
 * Load for its language to count, and changing it later leaves the loaded texts as they are.
 */
#include "framework/locale/Localization.h"

#include <cstring>

#include "core/io/PathString.h"
#include "core/io/Volume.h"
#include "core/runtime/Allocator.h"
#include "framework/locale/LanguageSlot.h"

namespace {

constexpr char kLocaleFolder[] = "MainBundle/locale/";

struct LanguageName {
    int mnCode;
    const char* mpName;
};

// The program's table of language names; GetLanguageName gives the first entry with the code.
constexpr LanguageName kLanguageNames[] = {
    {0, "ENG_US"},  {1, "FRE_FR"},  {2, "SPA_ES"},  {3, "GER_DE"},  {4, "ITA_IT"},  {5, "SPA_MX"},
    {6, "DUT_NL"},  {7, "POL_PL"},  {8, "JPN_JP"},  {9, "KOR_KR"},  {10, "RUS_RU"}, {11, "POR_PT"},
    {12, "ENG_GB"}, {13, "CHT_CN"}, {14, "CHS_CN"}, {15, "CZE_CZ"}, {16, "DAN_DK"}, {17, "FIN_FI"},
    {18, "GRE_GR"}, {19, "HEB_IL"}, {20, "HUN_HU"}, {21, "NOR_NO"}, {22, "SWE_SE"}, {23, "THA_TH"},
    {24, "POR_BR"}, {25, "ENG_IL"}, {26, "FRE_US"}, {27, "FRE_CA"}, {28, "SPA_US"}, {29, "ENG_CA"},
    {30, "ENG_AS"},
};

// Device languages that have a table of their own; anything else reads English (code 0).
struct LanguageCode {
    const char* mpLanguage;
    int mnCode;
};
// Matched exactly, so "pt-PT" reads English, while "pt" gets code 24, the Brazilian table.
constexpr LanguageCode kLanguageCodes[] = {{"fr", 1}, {"es", 2}, {"de", 3}, {"it", 4}, {"pt", 24}};

// The order in which GetLanguageCode compares.
constexpr const char* kReportedCodes[] = {"fr", "es", "it", "de", "pt"};

ILocalizationHost* gHost = nullptr;

// Built on first use, so it does not depend on the order in which other files' static objects are
// set up.
QZ::Locale::LanguageSlot& TheSlot() {
    static QZ::Locale::LanguageSlot slot;
    return slot;
}

// Never null, because GetLanguageCode passes the result straight to strcmp.
const char* DeviceLanguage() {
    const char* language = gHost ? gHost->GetDeviceLanguage() : nullptr;
    return language ? language : "";
}

// A block must be freed through the allocator that was current when it was read, as a change of
// host can change this answer.
ICoreAllocator* TextAllocator() {
    ICoreAllocator* allocator = gHost ? gHost->GetAllocator() : nullptr;
    return allocator ? allocator : QZ::Allocator::GetDefaultAllocator();
}

}  // namespace

Localization* Localization::Instance() {
    static Localization* instance = new Localization;
    return instance;
}

void Localization::SetHost(ILocalizationHost* host) { gHost = host; }

int32_t Localization::Load() {
    QZ::Locale::LanguageSlot& slot = TheSlot();
    if (slot.IsLoaded()) return -1;
    const char* name = GetLanguageName(DeviceLanguage());
    QZ::IO::PathString directory;
    QZ::IO::GetResourcePath(directory);
    directory += kLocaleFolder;
    return slot.Load(directory.c_str(), name, TextAllocator());
}

void Localization::Unload() { TheSlot().Unload(); }

const char* Localization::GetString(const char* id) const { return TheSlot().GetString(id); }

const char* Localization::GetLanguageCode() {
    const char* language = DeviceLanguage();
    for (const char* code : kReportedCodes)
        if (std::strcmp(language, code) == 0) return language;
    return "en";
}

// Goes from language to code to name: "de" gives 3, then "GER_DE". A null or unlisted language
// keeps code 0 and so gets "ENG_US".
const char* Localization::GetLanguageName(const char* language) {
    int code = 0;
    for (const LanguageCode& entry : kLanguageCodes)
        if (language && std::strcmp(language, entry.mpLanguage) == 0) code = entry.mnCode;
    for (const LanguageName& entry : kLanguageNames)
        if (entry.mnCode == code) return entry.mpName;
    // Reached only if a code in kLanguageCodes has no entry in kLanguageNames; at present each has
    // one.
    return "ENG_US";
}

void* LoadFileToMemory(const char* folder, const char* name) {
    return QZ::Locale::LoadFileToMemory(folder, name, TextAllocator());
}
