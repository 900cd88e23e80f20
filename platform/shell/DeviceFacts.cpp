/*
 * Gathers the device properties from the kernel, the firmware's vendor file, the environment and a
 * kept random id. ReadDeviceFacts clears the struct and then asks each source on its own, so one
 * that fails leaves its texts empty without stopping the others. The vendor and the id are both
 * read through ReadSmallFile, and a fresh id is generated only when the kept one is unusable, then
 * written back through a rename.
 */
#include "platform/shell/DeviceFacts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/random.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/io/RegularFile.h"
#include "platform/shell/Accelerometer.h"

#ifndef QZ_APPLICATION_VERSION
#define QZ_APPLICATION_VERSION ""
#endif

namespace QZMCore {

namespace {

constexpr size_t kUniqueIdBytes = 20;
constexpr size_t kUniqueIdDigits = kUniqueIdBytes * 2;
constexpr char kVendorFile[] = "/sys/class/dmi/id/sys_vendor";

// Upper-case digits do not count, so a kept id containing 'A' is judged malformed and replaced.
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Up to `capacity` bytes of the file; false when it cannot be opened or read, or is not a regular
// file (a FIFO in its place would block the start-up).
bool ReadSmallFile(const char* path, char* buffer, size_t capacity, size_t& length) {
    const int fd = QZ::IO::OpenRegularFile(path, O_RDONLY);
    if (fd < 0) return false;
    length = 0;
    // One read may return fewer bytes than asked for, so it repeats until end of file or a full
    // buffer. A longer file is cut at the capacity and still counts as success.
    while (length < capacity) {
        const ssize_t got = ::read(fd, buffer + length, capacity - length);
        if (got < 0) {
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        length += static_cast<size_t>(got);
    }
    ::close(fd);
    return true;
}

// Writes through a temporary file and a rename, so a reader never sees half an id.
bool WriteFileAtomically(const std::string& path, const char* data, size_t length) {
    // The temporary file lies beside the target because a rename is atomic only within one file
    // system.
    const std::string temporary = path + ".tmp";
    const int fd = QZ::IO::OpenRegularFile(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    size_t written = 0;
    while (written < length) {
        const ssize_t put = ::write(fd, data + written, length - written);
        if (put <= 0) break;
        written += static_cast<size_t>(put);
    }
    // The close comes first in the condition so that the descriptor is released even after a short
    // write; its result counts because some write errors surface only there.
    const bool ok = ::close(fd) == 0 && written == length;
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

void ReadVendor(DeviceFacts::Text& vendor) {
    // One byte more than is ever read, leaving room for the terminator.
    char buffer[DeviceFacts::kTextCapacity + 1];
    size_t length = 0;
    if (!ReadSmallFile(kVendorFile, buffer, DeviceFacts::kTextCapacity, length)) return;
    while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == ' ')) --length;
    buffer[length] = '\0';
    vendor.Set(buffer);
}

// Letters, digits, '_' and '-' only; the language part is the letters before the first '_' or '-'.
bool IsLocaleName(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-';
        if (!ok) return false;
    }
    return true;
}

// The name without its code set (".UTF-8") and modifier ("@euro").
std::string StripLocale(const char* value) {
    std::string name(value, strnlen(value, DeviceFacts::kTextCapacity));
    const size_t end = name.find_first_of(".@");
    if (end != std::string::npos) name.resize(end);
    return name;
}

}  // namespace

bool LoadOrCreateUniqueId(const char* documentsFolder, DeviceFacts::Text& id) {
    const std::string path = std::string(documentsFolder ? documentsFolder : "") + kUniqueIdFileName;
    // Room for 40 digits, a newline and one byte more. The spare byte exposes a file that is too
    // long: 40 digits, a newline and a further character give length 42, which fails the length
    // check.
    char buffer[kUniqueIdDigits + 2];
    size_t length = 0;
    if (ReadSmallFile(path.c_str(), buffer, sizeof buffer, length)) {
        // The id is written without a newline, but a single trailing one is accepted.
        if (length > 0 && buffer[length - 1] == '\n') --length;
        bool valid = length == kUniqueIdDigits;
        for (size_t i = 0; valid && i < length; ++i) valid = IsHexDigit(buffer[i]);
        if (valid) {
            buffer[length] = '\0';
            id.Set(buffer);
            return true;
        }
    }

    unsigned char bytes[kUniqueIdBytes];
    // A short result counts as failure too, and the id is emptied so that no partly random one is
    // used.
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        id.Set("");
        return false;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    char digits[kUniqueIdDigits + 1];
    for (size_t i = 0; i < kUniqueIdBytes; ++i) {
        // High half first: the byte 0x3f becomes '3' then 'f', so 20 bytes fill exactly 40 digits.
        digits[2 * i] = kDigits[bytes[i] >> 4];
        digits[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    digits[kUniqueIdDigits] = '\0';
    id.Set(digits);
    // An id that cannot be kept still serves this run.
    WriteFileAtomically(path, digits, kUniqueIdDigits);
    return true;
}

void ParseLocaleEnvironment(const char* lcAll, const char* lcMessages, const char* lang, const char* language,
                            DeviceFacts::Text& localeOut, DeviceFacts::Text& languageOut) {
    localeOut.Set("");
    languageOut.Set("");
    const char* value = nullptr;
    for (const char* candidate : {lcAll, lcMessages, lang}) {
        // A variable set to nothing is passed over like an unset one, so an empty LC_ALL lets LANG
        // decide.
        if (candidate && *candidate) {
            value = candidate;
            break;
        }
    }
    if (!value) return;
    const std::string locale = StripLocale(value);
    // Compared after stripping, so "C.UTF-8" is recognised as the C locale as well.
    if (locale == "C" || locale == "POSIX" || !IsLocaleName(locale)) return;
    localeOut.Set(locale.c_str());

    // The preferred-language list counts only under a real locale, as with gettext.
    std::string preferred;
    if (language && *language) {
        const char* end = std::strchr(language, ':');
        // Copied first because the entry ends at a ':' and not at a terminator: "pt_PT:en" yields
        // "pt_PT".
        preferred = StripLocale(std::string(language, end ? end : language + std::strlen(language)).c_str());
    }
    // An empty name is not valid, so an unset LANGUAGE, an empty first entry and a malformed one
    // all fall back to the locale's own language, "en" for "en_US".
    if (IsLocaleName(preferred)) {
        for (char& c : preferred)
            if (c == '_') c = '-';
        languageOut.Set(preferred.c_str());
    } else {
        languageOut.Set(locale.substr(0, locale.find_first_of("_-")).c_str());
    }
}

void ReadDeviceFacts(DeviceFacts& facts, const char* documentsFolder) {
    // Clears the facts of an earlier call; ReadVendor and the failure branches below leave their
    // texts untouched and depend on this.
    facts = DeviceFacts();
    facts.mApplicationVersion.Set(QZ_APPLICATION_VERSION);
    ReadVendor(facts.mManufacturer);
    struct utsname names {};
    if (::uname(&names) == 0) {
        facts.mSystemName.Set(names.sysname);
        facts.mSystemVersion.Set(names.release);
        facts.mModel.Set(names.machine);
        facts.mProcessor.Set(names.machine);
    }
    // Zero-filled, with the last byte kept from gethostname, so the name stays terminated even if
    // it is truncated.
    char host[DeviceFacts::kTextCapacity + 1] = {};
    if (::gethostname(host, sizeof host - 1) == 0) facts.mDeviceName.Set(host);
    LoadOrCreateUniqueId(documentsFolder, facts.mUniqueId);
    ParseLocaleEnvironment(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"),
                           std::getenv("LANGUAGE"), facts.mLocale, facts.mLanguage);
    facts.mAccelerometerCount = GetAccelerometerCount();
}

}  // namespace QZMCore
