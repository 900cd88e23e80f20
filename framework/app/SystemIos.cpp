/*
 * Builds the application's services in dependency order, tears them down in reverse, and answers
 * for properties, frame limit, idle timer and URLs. Init sets up the property store and the
 * dispatcher; Start fills the properties in layers and then creates the life cycle, limiter, power
 * manager and module manager, each of which may use what came before. Shutdown undoes both, and a
 * non-null mAllocator marks a system that still needs it.
 */
#include "framework/app/SystemIos.h"

#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>

#include <charconv>
#include <cstring>
#include <string>
#include <thread>

#include "core/io/PathString.h"
#include "core/io/StreamProxy.h"
#include "core/io/Volume.h"
#include "core/settings/SettingsParser.h"
#include "framework/app/AppModules.h"
#include "framework/app/LifeCycle.h"
#include "framework/app/MessageServer.h"
#include "framework/app/ModuleManager.h"
#include "framework/app/ModuleRegistry.h"
#include "framework/app/PowerManager.h"
#include "platform/shell/DeviceFacts.h"

extern char** environ;

namespace QZMCore {

namespace {

// The values Start sets first; FillDeviceProperties and "QZMCore.ini" may replace any of them.
constexpr const char* kDefaultProperties[][2] = {
    {"sys.accelerometerCount", "0"},
    {"sys.applicationVersion", ""},
    {"sys.batteryStateAvailable", "0"},
    {"sys.cameraCount", "0"},
    {"sys.chipset", ""},
    {"sys.compassCount", "0"},
    {"sys.dev.firmware", ""},
    {"sys.dev.manufacturer", ""},
    {"sys.dev.model", ""},
    {"sys.dev.name", ""},
    {"sys.dev.phoneNumber", ""},
    {"sys.dev.uniqueId", ""},
    {"sys.displayCount", "1"},
    {"sys.gyroscopeCount", "0"},
    {"sys.hardwarefloatingPointSupport", "true"},
    {"sys.locationAvailable", "false"},
    {"sys.microphoneCount", "0"},
    {"sys.os.rawname", ""},
    {"sys.os.stdname", ""},
    {"sys.os.version", ""},
    {"sys.physicalKeyboardCount", "0"},
    {"sys.processor", ""},
    {"sys.language", "en"},
    {"sys.locale", "en_US"},
    {"sys.totalRAM", "-1"},
    {"sys.touchPadCount", "0"},
    {"sys.touchScreenCount", "0"},
    {"sys.trackBallCount", "0"},
    {"sys.vibratorCount", "0"},
    {"sys.virtualKeyboardCount", "0"},
};

// The device values that do not depend on the machine.
constexpr const char* kFixedDeviceProperties[][2] = {
    {"sys.batteryStateAvailable", "0"}, {"sys.cameraCount", "0"},
    {"sys.compassCount", "0"},          {"sys.displayCount", "1"},
    {"sys.gyroscopeCount", "0"},        {"sys.hardwarefloatingPointSupport", "true"},
    {"sys.locationAvailable", "true"},  {"sys.microphoneCount", "0"},
    {"sys.physicalKeyboardCount", "0"}, {"sys.touchPadCount", "0"},
    {"sys.touchScreenCount", "1"},      {"sys.trackBallCount", "0"},
    {"sys.virtualKeyboardCount", "1"},
};

// The platform name by which the bundle's settings and tools select their sections.
constexpr char kStandardOsName[] = "iOS";

// Launch values that carry pointer-sized integers, and the one that carries text.
constexpr const char* kInitialIntegers[] = {"sys.os.pushNotificationCount", "sys.os.pushNotificationRawDataPointer",
                                            "sys.os.launchOptions", "sys.os.viewcontroller"};
constexpr char kInitialText[] = "sys.os.pushNotificationData";

// The leading decimal integer of the text (pointer-sized, so an address survives); 0 when none.
int64_t ParseInteger(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    // from_chars accepts a minus sign but no plus, so the plus is skipped by hand.
    if (*text == '+') ++text;
    int64_t value = 0;
    // Parsing stops at the first character that is no digit, so " +42px" gives 42. With no digits,
    // or a number beyond 64 bits, value keeps its 0.
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

void SetInteger(Properties& properties, const char* key, int64_t value) {
    // The longest value, -9223372036854775808, takes 20 characters; the end passed below leaves
    // room for the terminator.
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text - 1, value);
    *result.ptr = '\0';
    properties.SetString(key, text);
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Printable ASCII a URL may carry; blanks, quotes, angle brackets and the like must be escaped.
bool IsUrlCharacter(unsigned char c) {
    // This also turns away the terminator, which strchr would otherwise find at the end of its
    // list.
    if (c <= 0x20 || c >= 0x7F) return false;
    return std::strchr("\"<>\\^`{|}", c) == nullptr;
}

}  // namespace

SystemIos::SystemIos() : mTimer(QZ::StdC::Stopwatch::kUnitsTicks, false) {}

SystemIos::~SystemIos() {
    // Shutdown nulls mAllocator, so an explicit Shutdown before destruction is not repeated.
    if (mAllocator) Shutdown();
}

void SystemIos::Init(const Properties* initial, ICoreAllocator* allocator) {
    mAllocator = allocator ? allocator : QZ::Allocator::GetDefaultAllocator();
    mProperties.Init(mAllocator);
    if (initial) {
        // Only the named launch keys are taken over. Integers are parsed and written back, so
        // "12abc" is stored as "12" and text without digits as "0".
        for (const char* key : kInitialIntegers) SetInteger(mProperties, key, ParseInteger(initial->GetString(key)));
        mProperties.SetString(kInitialText, initial->GetString(kInitialText));
    }
    // The dispatcher has to exist before Start, because the power manager and the module manager
    // fetch it from the system in their Init.
    mDispatcher = QZ::Allocator::NewObject<QZ::Messaging::Server>(mAllocator, "QZMCore::System::mMessageDispatcher");
    if (mDispatcher) mDispatcher->Init(mAllocator);
}

bool SystemIos::Start() {
    if (!mAllocator) Init(nullptr);
    mTimer.SetUnits(QZ::StdC::Stopwatch::kUnitsNanoseconds);
    mTimer.Start();
    // False when a registry exists already. This system then uses that one, and Shutdown leaves it
    // in place.
    mbOwnsRegistry = ModuleRegistry::Create(mAllocator);
    // Later layers replace earlier ones: "sys.language" starts as "en", may take the machine's
    // language, and may then be changed by the settings file. The second spelling of the file name
    // is tried only when the first cannot be opened.
    SetDefaultProperties();
    FillDeviceProperties();
    if (!ReadSettingsFile(kSettingsFileName)) ReadSettingsFile(kSettingsFileNameLower);

    mLifeCycle = LifeCycle::Create(mAllocator, this);
    // A null life cycle, limiter or power manager does not stop the start; only the module manager
    // decides the result.
    if (mLifeCycle) mLifeCycle->Init(this, mAllocator);
    CreateFpsLimiter();
    mPowerManager = PowerManagerIos::Create(mAllocator);
    if (mPowerManager) mPowerManager->Init(this, mAllocator);

    // The kinds must be registered before the manager's Init, which walks the registry once to
    // create the automatic modules.
    ZORBMQ::RegisterAppModules();
    mModuleManager = QZ::Allocator::NewObject<ModuleManager>(mAllocator, "QZMCore::System::mModuleManager");
    // The member is assigned before Init because ModuleBase::Init asks the system for its module
    // manager while the automatic modules are being created.
    return mModuleManager && mModuleManager->Init(mAllocator, this);
}

void SystemIos::Shutdown() {
    if (mModuleManager) {
        // The manager stays reachable through GetModuleManager until its Shutdown returns, so
        // modules can still release others meanwhile.
        mModuleManager->Shutdown();
        QZ::Allocator::DeleteObject(mAllocator, mModuleManager);
        mModuleManager = nullptr;
    }
    if (mPowerManager) {
        mPowerManager->Shutdown();
        PowerManagerIos::Destroy(mAllocator, mPowerManager);
        mPowerManager = nullptr;
    }
    DestroyFpsLimiter();
    if (mLifeCycle) {
        mLifeCycle->Shutdown();
        LifeCycle::Destroy(mAllocator, mLifeCycle);
        mLifeCycle = nullptr;
    }
    if (mDispatcher) {
        // The dispatcher goes after the power manager, which removes its handlers from it.
        mDispatcher->Clear();
        QZ::Allocator::DeleteObject(mAllocator, mDispatcher);
        mDispatcher = nullptr;
    }
    mProperties.Clear();
    mProperties.Init(nullptr);
    // Modules keep pointers to descriptors inside the registry, so it outlives the module manager.
    if (mbOwnsRegistry) ModuleRegistry::Destroy();
    mbOwnsRegistry = false;
    mAllocator = nullptr;
}

void SystemIos::SetDefaultProperties() {
    for (const auto& [key, value] : kDefaultProperties) mProperties.SetString(key, value);
}

void SystemIos::ReadPlatformFacts(DeviceFacts& facts) {
    QZ::IO::PathString documents;
    // Without a documents folder the facts are read with an empty path.
    if (!QZ::IO::GetDocumentsPath(documents)) documents.clear();
    ReadDeviceFacts(facts, documents.c_str());
}

void SystemIos::FillDeviceProperties() {
    DeviceFacts facts;
    ReadPlatformFacts(facts);
    mProperties.SetString("sys.applicationVersion", facts.mApplicationVersion.Get());
    mProperties.SetString("sys.os.rawname", facts.mSystemName.Get());
    mProperties.SetString("sys.os.stdname", kStandardOsName);
    mProperties.SetString("sys.os.version", facts.mSystemVersion.Get());
    mProperties.SetString("sys.dev.name", facts.mDeviceName.Get());
    mProperties.SetString("sys.dev.uniqueId", facts.mUniqueId.Get());
    mProperties.SetString("sys.dev.model", facts.mModel.Get());
    mProperties.SetString("sys.processor", facts.mProcessor.Get());
    // A machine that names no locale keeps the defaults.
    if (*facts.mLocale.Get()) mProperties.SetString("sys.locale", facts.mLocale.Get());
    // Language and locale are replaced independently; a machine may supply just one of them.
    if (*facts.mLanguage.Get()) mProperties.SetString("sys.language", facts.mLanguage.Get());
    mProperties.SetInt("sys.accelerometerCount", facts.mAccelerometerCount);
    if (*facts.mManufacturer.Get()) mProperties.SetString("sys.dev.manufacturer", facts.mManufacturer.Get());
    // These replace defaults that differ, such as "sys.touchScreenCount" from "0" to "1".
    for (const auto& [key, value] : kFixedDeviceProperties) mProperties.SetString(key, value);
    // Six characters are compared without regard to case, so "iPhone12,1" gets one vibrator and
    // "iPad8,1" none. This runs before the settings file is read, so a model set there does not
    // change the count.
    const bool phone = strncasecmp(mProperties.GetString("sys.dev.model"), "iPhone", 6) == 0;
    mProperties.SetString("sys.vibratorCount", phone ? "1" : "0");
}

bool SystemIos::ReadSettingsFile(const char* name) {
    QZ::IO::PathString path;
    if (!QZ::IO::GetResourcePath(path)) return false;
    path += name;
    QZ::IO::StreamProxy stream(path.c_str(), QZ::IO::StreamProxy::kModeMemory, mAllocator);
    if (!stream.Open()) return false;
    MergeSettings(stream);
    stream.Close();
    // True means that the file was opened; the outcome of parsing is not reported.
    return true;
}

void SystemIos::MergeSettings(QZ::IO::IStream& stream) {
    // Copies: the parser writes into the store that holds the names.
    const std::string platform = GetPropertyString("sys.os.stdname");
    // Both names are fixed before parsing, so a file that sets "sys.dev.name" does not change
    // which device it is parsed for.
    const std::string device = GetPropertyString("sys.dev.name");
    SettingsParser parser(mAllocator);
    parser.Parse(&stream, mProperties, platform.c_str(), device.c_str());
}

intptr_t SystemIos::GetLaunchOptions() {
    return static_cast<intptr_t>(ParseInteger(mProperties.GetString("sys.os.launchOptions")));
}

IModuleManager* SystemIos::GetModuleManager() { return mModuleManager; }

void SystemIos::Exit(int32_t code) {
    // This only posts the request and returns; the process goes on until the message is acted on.
    if (mDispatcher) mDispatcher->MessagePost(kMsgTerminate, nullptr, 0, nullptr);
    mExitCode = code;
}

// This is the combined state, not just the permission: after SetIdleTimerEnabled(true) it is still
// false while the application is inactive.
bool SystemIos::IsIdleTimerEnabled() { return mPowerManager && mPowerManager->GetState(); }

void SystemIos::SetIdleTimerEnabled(bool enabled) {
    if (mPowerManager) mPowerManager->SetAllowed(enabled);
}

// False implies that mpView is set; GetFpsLimit and SetFpsLimit rely on this when they use the
// view unchecked.
bool SystemIos::UsesGenericFpsLimiter() const { return !mpView || mpView->UseGenericFpsLimiter(); }

void SystemIos::CreateFpsLimiter() {
    if (UsesGenericFpsLimiter() && !mFpsLimiter)
        mFpsLimiter = QZ::Allocator::NewObject<System::FpsLimiter>(mAllocator, "QZMCore::System::FpsLimiter", kDefaultFps);
}

void SystemIos::DestroyFpsLimiter() {
    QZ::Allocator::DeleteObject(mAllocator, mFpsLimiter);
    mFpsLimiter = nullptr;
}

uint32_t SystemIos::GetFpsLimit() {
    if (!UsesGenericFpsLimiter()) return mpView->GetFpsLimit();
    // 0 stands for a missing limiter, for instance after a failed allocation.
    return mFpsLimiter ? static_cast<uint32_t>(mFpsLimiter->GetFps()) : 0;
}

void SystemIos::SetFpsLimit(uint32_t fps) {
    if (!UsesGenericFpsLimiter()) {
        mpView->SetFpsLimit(fps);
    } else if (mFpsLimiter) {
        // The limiter takes a signed number; 3000000000 would turn negative, so it is held at
        // 2147483647.
        mFpsLimiter->SetFps(fps > INT32_MAX ? INT32_MAX : static_cast<int32_t>(fps));
    }
}

void SystemIos::LimitFps() {
    if (UsesGenericFpsLimiter() && mFpsLimiter) mFpsLimiter->Limit();
}

bool SystemIos::IsOpenableUrl(const char* url) {
    if (!url) return false;
    // Scanning stops one character past the limit, enough to tell a text of exactly kMaxUrlLength,
    // which passes, from a longer one.
    const size_t length = strnlen(url, kMaxUrlLength + 1);
    if (length > kMaxUrlLength) return false;
    size_t rest;
    // The scheme is matched without regard to case, and rest becomes the index of the first
    // character behind it.
    if (strncasecmp(url, "http://", 7) == 0) {
        rest = 7;
    } else if (strncasecmp(url, "https://", 8) == 0) {
        rest = 8;
    } else if (strncasecmp(url, "mailto:", 7) == 0) {
        rest = 7;
    } else {
        return false;
    }
    // A web address names a host; a mail address names a recipient.
    if (rest == length || std::strchr("/?#", url[rest])) return false;
    for (size_t i = rest; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (!IsUrlCharacter(c)) return false;
        if (c == '%' && (i + 2 >= length || !IsHexDigit(url[i + 1]) || !IsHexDigit(url[i + 2]))) return false;
    }
    return true;
}

int32_t SystemIos::OpenURL(const char* url) {
    if (!IsOpenableUrl(url)) return kOpenUrlNotOpened;
    char program[] = "xdg-open";
    // The URL travels as a single argument and no shell command line is built, so characters such
    // as & and ; reach the opener unchanged.
    char* argv[] = {program, const_cast<char*>(url), nullptr};
    // The program's threads block the signals it reads from a descriptor; the opener and the
    // browser it starts must not inherit that mask.
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) return kOpenUrlNotOpened;
    sigset_t none;
    // An empty set means that no signal is blocked in the child.
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without this flag the mask set above would be ignored and the caller's inherited.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, program, nullptr, &attributes, argv, environ);
    // The attributes are released before the result is tested, so both outcomes free them.
    posix_spawnattr_destroy(&attributes);
    // posix_spawnp returns the error number itself, with 0 for success.
    if (spawned != 0) return kOpenUrlNotOpened;
    // The opener may run as long as the browser it starts; it is reaped aside.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    // Opened means that the opener was started; its exit status is collected but not looked at.
    return kOpenUrlOpened;
}

}  // namespace QZMCore
