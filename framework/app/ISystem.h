#pragma once
// The root object of the framework, handed to every module and framework component in its Init:
// the dispatcher, the module manager, the life cycle, the "sys." properties, the elapsed time,
// the idle timer, frame-rate limiting, ending the application and opening URLs. The system
// object (SystemIos) implements it.

#include <cstdint>

class ICoreAllocator;

namespace QZ::Messaging {
class Server;
}

namespace QZMCore {

class LifeCycle;
class IModuleManager;

// Results of OpenURL.
inline constexpr int32_t kOpenUrlOpened = 0;
inline constexpr int32_t kOpenUrlNotOpened = 1;

class ISystem {
public:
    virtual ~ISystem() = default;

    // The launch options handed in at start ("sys.os.launchOptions"); 0 when there were none.
    virtual intptr_t GetLaunchOptions() = 0;
    // Nanoseconds since the system started.
    virtual uint64_t GetElapsedTime() = 0;
    // Property values by key; an absent key reads as the empty text, 0 or false. The text stays
    // valid until the property changes.
    virtual bool HasProperty(const char* key) = 0;
    virtual const char* GetPropertyString(const char* key) = 0;
    virtual int32_t GetPropertyInt(const char* key) = 0;
    virtual bool GetPropertyBool(const char* key) = 0;
    virtual LifeCycle* GetLifeCycle() = 0;
    virtual IModuleManager* GetModuleManager() = 0;
    virtual QZ::Messaging::Server* GetDispatcher() = 0;
    virtual ICoreAllocator* GetAllocator() = 0;
    // Asks the life cycle to end; the application exits with `code` after the frame in which the
    // life cycle reaches its terminated state.
    virtual void Exit(int32_t code) = 0;
    // Whether the platform may dim and lock the screen: the power manager's state, and the
    // game's permission.
    virtual bool IsIdleTimerEnabled() = 0;
    virtual void SetIdleTimerEnabled(bool enabled) = 0;
    // Frames per second of the frame loop.
    virtual uint32_t GetFpsLimit() = 0;
    virtual void SetFpsLimit(uint32_t fps) = 0;
    // "sys.processor" and "sys.hardwarefloatingPointSupport".
    virtual const char* GetProcessorName() = 0;
    virtual bool HasHardwareFloatingPoint() = 0;
    // Starts the system: life cycle, managers and the application's modules. The launch calls
    // it once, on the thread that then runs the frames.
    virtual bool Start() = 0;
    // Called by the frame loop once per frame, after presenting: sleeps out the frame period.
    virtual void LimitFps() = 0;
    // Opens a URL (UTF-8) with the desktop's handler: kOpenUrlOpened or kOpenUrlNotOpened.
    virtual int32_t OpenURL(const char* url) = 0;
};

}  // namespace QZMCore
