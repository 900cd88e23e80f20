/*
 * Answers the system interface from public fields that a test sets directly. The string, integer
 * and boolean property getters read one map of strings, and the processor and floating-point
 * queries go through them. The allocator, life cycle and module manager are borrowed: nothing here
 * deletes them, and the last two are null until the test installs them.
 */
#pragma once
// A system object for framework tests: a real message server, properties from a map, the life
// cycle and module manager the test installs, and plain fields for the rest.

#include <cstdlib>
#include <map>
#include <string>

#include "core/runtime/Allocator.h"
#include "framework/app/ISystem.h"
#include "framework/app/MessageServer.h"

namespace QZTest {

class FakeSystem : public QZMCore::ISystem {
public:
    explicit FakeSystem(ICoreAllocator* allocator = QZ::Allocator::GetDefaultAllocator())
        : mpAllocator(allocator) {
        // The server takes handlers as soon as the constructor returns, before a life cycle is
        // installed.
        mServer.Init(allocator);
    }

    intptr_t GetLaunchOptions() override { return 0; }
    uint64_t GetElapsedTime() override { return mnElapsed; }
    bool HasProperty(const char* key) override { return mProperties.count(key) != 0; }
    // The pointer leads into the map, so it holds only until that property is changed or erased. A
    // missing key gives a literal and not null, which lets the getters below use the result
    // unchecked.
    const char* GetPropertyString(const char* key) override {
        auto found = mProperties.find(key);
        return found == mProperties.end() ? "" : found->second.c_str();
    }
    int32_t GetPropertyInt(const char* key) override {
        // Parsing stops at the first character that is no digit, and a missing or non-numeric
        // property gives 0.
        return static_cast<int32_t>(std::strtol(GetPropertyString(key), nullptr, 10));
    }
    // Only the exact text "true" counts; "1" or "True" gives false. The std::string makes this a
    // comparison of characters, not of pointers.
    bool GetPropertyBool(const char* key) override { return GetPropertyString(key) == std::string("true"); }
    QZMCore::LifeCycle* GetLifeCycle() override { return mpLifeCycle; }
    QZMCore::IModuleManager* GetModuleManager() override { return mpModuleManager; }
    QZ::Messaging::Server* GetDispatcher() override { return &mServer; }
    ICoreAllocator* GetAllocator() override { return mpAllocator; }
    // Only records the code, so the test runs on and can check it.
    void Exit(int32_t code) override { mExitCode = code; }
    bool IsIdleTimerEnabled() override { return mbIdleTimerEnabled; }
    void SetIdleTimerEnabled(bool enabled) override { mbIdleTimerEnabled = enabled; }
    uint32_t GetFpsLimit() override { return mFpsLimit; }
    void SetFpsLimit(uint32_t fps) override { mFpsLimit = fps; }
    const char* GetProcessorName() override { return GetPropertyString("sys.processor"); }
    bool HasHardwareFloatingPoint() override { return GetPropertyBool("sys.hardwarefloatingPointSupport"); }
    bool Start() override { return true; }
    void LimitFps() override {}
    int32_t OpenURL(const char*) override { return QZMCore::kOpenUrlNotOpened; }

    ICoreAllocator* mpAllocator;
    QZ::Messaging::Server mServer;
    std::map<std::string, std::string> mProperties;
    QZMCore::LifeCycle* mpLifeCycle = nullptr;
    QZMCore::IModuleManager* mpModuleManager = nullptr;
    uint64_t mnElapsed = 0;
    int32_t mExitCode = 0;
    bool mbIdleTimerEnabled = true;
    uint32_t mFpsLimit = 60;
};

}  // namespace QZTest
