#pragma once
// What this machine tells about itself, for the system's device properties: the kernel's names
// (uname), the host name as the device's name, the locale environment, and a unique id made once
// and kept in the Documents folder. Every text keeps at most 255 bytes.

#include <cstddef>
#include <cstdint>

#include "core/runtime/FixedText.h"

namespace QZMCore {

struct DeviceFacts {
    static constexpr size_t kTextCapacity = 255;
    using Text = FixedText<kTextCapacity>;

    Text mApplicationVersion;
    Text mManufacturer;   // the firmware's system vendor; empty when the machine does not say
    Text mSystemName;     // uname sysname
    Text mSystemVersion;  // uname release
    Text mDeviceName;     // the host name
    Text mUniqueId;       // 40 lower-case hexadecimal digits; empty when none could be made
    Text mModel;          // uname machine
    Text mProcessor;      // the processor architecture (uname machine)
    Text mLocale;         // such as "en_US"; empty when the environment names none
    Text mLanguage;       // such as "en" or "pt-PT"; empty when the environment names none
    int32_t mAccelerometerCount = 0;
};

// The file in the Documents folder that keeps the unique id.
inline constexpr char kUniqueIdFileName[] = "device-id";

// Fills every fact; `documentsFolder` ends in '/'.
void ReadDeviceFacts(DeviceFacts& facts, const char* documentsFolder);

// The id kept in `documentsFolder` + kUniqueIdFileName; a missing or malformed file is replaced by
// a new random id (the file is written 0600). False when no id could be made.
bool LoadOrCreateUniqueId(const char* documentsFolder, DeviceFacts::Text& id);

// Locale and language from the values of LC_ALL, LC_MESSAGES, LANG (the first set one names the
// locale) and LANGUAGE (its first entry, when given, names the language). A value such as
// "pt_PT.UTF-8@euro" gives the locale "pt_PT" and the language "pt"; a LANGUAGE entry "pt_PT"
// gives "pt-PT". The C and POSIX locales and malformed names leave both texts empty. Null values
// count as unset.
void ParseLocaleEnvironment(const char* lcAll, const char* lcMessages, const char* lang, const char* language,
                            DeviceFacts::Text& localeOut, DeviceFacts::Text& languageOut);

}  // namespace QZMCore
