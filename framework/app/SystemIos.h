#pragma once
// The system object: the root of the framework. It owns the dispatcher, the property store, the
// life cycle, the frame limiter, the power manager, the module registry and the module manager,
// and it is the ISystem every module receives. The launch holds one, calls Init, then Start
// (which ends by creating the game application module), and Shutdown at termination. Start and
// the frames run on one thread: the main thread, or the view's game thread when it has one, which
// has ended before Shutdown.

#include <cstdint>

#include "core/runtime/Stopwatch.h"
#include "core/settings/Properties.h"
#include "core/time/FpsLimiter.h"
#include "framework/app/ISystem.h"

namespace QZ::IO {
class IStream;
}

namespace QZMCore {

class ModuleManager;
class PowerManager;
struct DeviceFacts;

// What the system asks of the view that paces the frames.
class IFrameRateView {
public:
    virtual ~IFrameRateView() = default;
    // True when the view paces frames with the display's refresh, so that the system's frame
    // limiter holds the rate; false when the view's own timer sets it.
    virtual bool UseGenericFpsLimiter() = 0;
    virtual uint32_t GetFpsLimit() = 0;
    virtual void SetFpsLimit(uint32_t fps) = 0;
};

class SystemIos : public ISystem {
public:
    static constexpr int32_t kDefaultFps = 60;
    // The framework's settings in the resource folder; the second name is tried when the first
    // does not open.
    static constexpr const char* kSettingsFileName = "QZMCore.ini";
    static constexpr const char* kSettingsFileNameLower = "qzmcore.ini";
    // Longest URL OpenURL hands on.
    static constexpr size_t kMaxUrlLength = 8192;

    SystemIos();
    // Shuts down what is still running.
    ~SystemIos() override;
    SystemIos(const SystemIos&) = delete;
    SystemIos& operator=(const SystemIos&) = delete;

    // Takes the allocator (the process's default one when null), copies the launch's values from
    // `initial` (may be null) and creates the dispatcher.
    virtual void Init(const Properties* initial, ICoreAllocator* allocator = nullptr);
    // Stopwatch, module registry, default and device properties, "QZMCore.ini", life cycle, frame
    // limiter, power manager, the application's modules and the module manager, which creates the
    // automatically created modules. Returns the module manager's Init.
    bool Start() override;
    // Everything Start and Init made, in reverse order.
    virtual void Shutdown();

    // The view that paces the frames; set before Start. Without one the system's frame limiter
    // holds the rate.
    void SetView(IFrameRateView* view) { mpView = view; }
    // The code given to the last Exit; 0 before.
    int32_t GetExitCode() const { return mExitCode; }
    Properties& GetProperties() { return mProperties; }

    intptr_t GetLaunchOptions() override;
    uint64_t GetElapsedTime() override { return mTimer.GetElapsedTime(); }
    bool HasProperty(const char* key) override { return mProperties.Find(key); }
    const char* GetPropertyString(const char* key) override { return mProperties.GetString(key); }
    int32_t GetPropertyInt(const char* key) override { return mProperties.GetInt(key); }
    bool GetPropertyBool(const char* key) override { return mProperties.GetBool(key); }
    LifeCycle* GetLifeCycle() override { return mLifeCycle; }
    IModuleManager* GetModuleManager() override;
    QZ::Messaging::Server* GetDispatcher() override { return mDispatcher; }
    ICoreAllocator* GetAllocator() override { return mAllocator; }
    // Posts the raw terminate message and keeps the code.
    void Exit(int32_t code) override;
    bool IsIdleTimerEnabled() override;
    void SetIdleTimerEnabled(bool enabled) override;
    uint32_t GetFpsLimit() override;
    void SetFpsLimit(uint32_t fps) override;
    const char* GetProcessorName() override { return GetPropertyString("sys.processor"); }
    bool HasHardwareFloatingPoint() override { return GetPropertyBool("sys.hardwarefloatingPointSupport"); }
    void LimitFps() override;
    // Hands an http, https or mailto URL to xdg-open as its one argument (no shell). Anything
    // else, a malformed URL, or a failed start gives kOpenUrlNotOpened.
    int32_t OpenURL(const char* url) override;

    // Whether OpenURL would hand the text on.
    static bool IsOpenableUrl(const char* url);

protected:
    // The device values of the "sys." properties, over the defaults.
    virtual void FillDeviceProperties();
    // What the machine tells about itself.
    virtual void ReadPlatformFacts(DeviceFacts& facts);
    // Reads one settings file of the resource folder into the properties; false when it does
    // not open.
    virtual bool ReadSettingsFile(const char* name);
    // Merges a sectioned settings file into the properties: default sections, then the sections
    // of the platform "sys.os.stdname", then those of the device "sys.dev.name".
    virtual void MergeSettings(QZ::IO::IStream& stream);
    virtual void CreateFpsLimiter();
    virtual void DestroyFpsLimiter();

    bool UsesGenericFpsLimiter() const;
    void SetDefaultProperties();

    ICoreAllocator* mAllocator = nullptr;
    QZ::Messaging::Server* mDispatcher = nullptr;
    System::FpsLimiter* mFpsLimiter = nullptr;
    LifeCycle* mLifeCycle = nullptr;
    ModuleManager* mModuleManager = nullptr;
    PowerManager* mPowerManager = nullptr;
    Properties mProperties;
    QZ::StdC::Stopwatch mTimer;
    int32_t mExitCode = 0;
    IFrameRateView* mpView = nullptr;
    bool mbOwnsRegistry = false;
};

}  // namespace QZMCore
