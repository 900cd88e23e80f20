#include "framework/app/SystemIos.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/io/Volume.h"
#include "framework/app/AppModules.h"
#include "framework/app/ApplicationBase.h"
#include "framework/app/LifeCycle.h"
#include "framework/app/ModuleManager.h"
#include "framework/app/ModuleRegistry.h"
#include "framework/device/Device.h"
#include "platform/shell/DeviceFacts.h"
#include "tests/core/io/RecordingAllocator.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace QZMCore;

// Every step of a start or a shutdown, in order.
std::vector<std::string> gSteps;

// Names the allocations and frees of the objects whose order the tests check.
class StepAllocator : public QZTest::RecordingAllocator {
public:
    using RecordingAllocator::Alloc;
    // Logs a step only for block names listed in kSteps; a null name is looked up as an empty
    // string and finds nothing. The hook runs before the step is pushed, so whatever the hook logs
    // lands ahead of the allocation itself.
    void* Alloc(uint32_t size, const char* name, uint32_t flags, uint32_t alignment, uint32_t offset) override {
        void* block = RecordingAllocator::Alloc(size, name, flags, alignment, offset);
        const auto step = kSteps.find(name ? name : "");
        if (block && step != kSteps.end()) {
            if (mOnAlloc) mOnAlloc(step->second);
            gSteps.push_back(step->second);
            mNames[block] = step->second;
        }
        return block;
    }
    // Free receives no name, so the block's address leads back to its step. The entry is erased at
    // once, or a later block at the same address would be logged as the old object.
    void Free(void* block, uint32_t size = 0) override {
        const auto named = mNames.find(block);
        if (named != mNames.end()) {
            gSteps.push_back("free " + named->second);
            mNames.erase(named);
        }
        RecordingAllocator::Free(block, size);
    }

    std::function<void(const std::string&)> mOnAlloc;

private:
    const std::map<std::string, std::string> kSteps = {
        {"QZMCore::System::mMessageDispatcher", "dispatcher"},
        {"QZMCore::ModuleRegistry::mRegistryMap", "registry"},
        {"QZMCore::LifeCycle", "life cycle"},
        {"QZMCore::System::FpsLimiter", "limiter"},
        {"QZMCore::PowerManagerIos", "power"},
        {"QZMCore::System::mModuleManager", "module manager"},
        {"QZMCore::DeviceIos", "device"},
    };
    // Live named blocks by address, filled by Alloc and emptied by Free.
    std::map<void*, std::string> mNames;
};

// A module standing in for one the game creates; records its life.
class StandInModule : public ModuleBase<> {
public:
    bool Init(ISystem* system, const ModuleInfo* info, ICoreAllocator* allocator) override {
        ModuleBase::Init(system, info, allocator);
        // Copied so that Shutdown can log the key without going back to the descriptor.
        mKey = info->GetKey();
        gSteps.push_back("init " + mKey);
        return true;
    }
    void Shutdown() override {
        gSteps.push_back("shutdown " + mKey);
        ModuleBase::Shutdown();
    }
    std::string mKey;
};

IModuleInstance* CreateStandIn(ICoreAllocator* allocator, ISystem*) { return NewModule<StandInModule>(allocator); }

// Stands in the game application's place: what it asks of the framework at start and at its end.
class GameModule : public ApplicationBase {
public:
    static constexpr int32_t kId = 3000000;

    // Passed to SetAppModuleRegistration and called by the system during its start. It runs before
    // the module manager is created, so the entry is already in the registry when automatic
    // creation takes place.
    static void Register(bool autoCreate) {
        gSteps.push_back("register app modules");
        ModuleRegistry::Register("GameApplication",
                                 ModuleRegistryEntry(&Create, kId, "GameApplication", "Game Application", autoCreate));
    }
    static IModuleInstance* Create(ICoreAllocator* allocator, ISystem*) { return NewModule<GameModule>(allocator); }

    // Registers each module just before using it, which shows that the registry accepts entries
    // while the manager is already creating modules. Its own step is logged first, so the modules
    // it brings up follow "init GameApplication" in the list.
    bool Init(ISystem* system, const ModuleInfo* info, ICoreAllocator* allocator) override {
        ApplicationBase::Init(system, info, allocator);
        gSteps.push_back("init GameApplication");
        system->SetFpsLimit(30);
        RegisterDeviceModule();
        Use(300);
        ModuleRegistry::Register("Display", ModuleRegistryEntry(&CreateStandIn, 400, "Display", "display", 0));
        Use(400);
        // The start test expects TouchScreen, so the property must already be filled from the
        // device facts when modules are created.
        if (system->GetPropertyInt("sys.touchScreenCount") >= 1) {
            ModuleRegistry::Register("TouchScreen", ModuleRegistryEntry(&CreateStandIn, 1000, "TouchScreen", "touch", 0));
            Use(1000);
        }
        ModuleRegistry::Register("Notification", ModuleRegistryEntry(&CreateStandIn, 1900, "Notification", "push", 0));
        Use(1900);
        return true;
    }
    void Shutdown() override {
        // Releases the modules before logging its own step, so "shutdown GameApplication" comes
        // after all of them. The order is last obtained first: Notification, TouchScreen, Display,
        // device.
        while (!mModules.empty()) {
            mpModuleManager->ReleaseModule(mModules.back());
            mModules.pop_back();
        }
        gSteps.push_back("shutdown GameApplication");
        ApplicationBase::Shutdown();
    }

private:
    void Use(int32_t id) {
        // A module that could not be obtained is left out, so Shutdown releases only what is
        // really held.
        if (IModule* module = mpModuleManager->FindModule(id, 0)) mModules.push_back(module);
    }
    std::vector<IModule*> mModules;
};

// Life-cycle announcements as steps.
class LifeCycleSteps : public QZ::Messaging::IHandler {
public:
    // Registered for all messages, so anything that is not a life-cycle announcement, such as the
    // frame tick, falls through to the default and leaves no step.
    bool HandleMessage(uint32_t id, QZ::Messaging::IMessage*) override {
        switch (id) {
            case kMsgLaunching: gSteps.push_back("launching"); break;
            case kMsgInForeground: gSteps.push_back("inactive"); break;
            case kMsgActivated: gSteps.push_back("active"); break;
            case kMsgDeactivated: gSteps.push_back("deactivated"); break;
            case kMsgInBackground: gSteps.push_back("background"); break;
            case kMsgTerminating: gSteps.push_back("terminating"); break;
            default: break;
        }
        return true;
    }
};

// The system with this machine's facts replaced by fixed ones, and its own steps recorded.
class TestSystem : public SystemIos {
public:
    // Copied out when the system reads its platform facts, so a test has to change it before Init.
    DeviceFacts mFacts;

protected:
    void ReadPlatformFacts(DeviceFacts& facts) override { facts = mFacts; }
    void FillDeviceProperties() override {
        // Sampled before the base call overwrites the values. Zero touch screens, language "en"
        // and an empty model mean that the defaults were stored first; in any other order the step
        // reads "no defaults".
        const bool defaults = std::string(GetPropertyString("sys.touchScreenCount")) == "0" &&
                              std::string(GetPropertyString("sys.language")) == "en" &&
                              std::string(GetPropertyString("sys.dev.model")).empty();
        gSteps.push_back(defaults ? "defaults" : "no defaults");
        gSteps.push_back("device properties");
        SystemIos::FillDeviceProperties();
    }
    bool ReadSettingsFile(const char* name) override {
        // The real read comes first because its result decides the step's text: an absent file
        // gives "ini QZMCore.ini missing".
        const bool read = SystemIos::ReadSettingsFile(name);
        gSteps.push_back(std::string("ini ") + name + (read ? "" : " missing"));
        return read;
    }
};

class SystemIosTest : public ::testing::Test {
protected:
    void SetUp() override {
        gSteps.clear();
        // The folder starts out empty, so no settings file is found unless a test writes one.
        ASSERT_TRUE(QZ::IO::SetResourceFolder(mBundle.Path().c_str()));
        ASSERT_TRUE(QZ::IO::SetDocumentsFolder(mDocuments.Path().c_str()));
        // The registration is not tied to one system object, so it is cleared here and again in
        // TearDown to keep the game module out of other tests.
        ZORBMQ::SetAppModuleRegistration(nullptr);
        mSystem.mFacts.mApplicationVersion.Set("1.4.2");
        mSystem.mFacts.mManufacturer.Set("Framework");
        mSystem.mFacts.mSystemName.Set("Linux");
        mSystem.mFacts.mSystemVersion.Set("6.1.0-13-amd64");
        mSystem.mFacts.mDeviceName.Set("kitchen-pc");
        mSystem.mFacts.mUniqueId.Set("00112233445566778899aabbccddeeff00112233");
        mSystem.mFacts.mModel.Set("x86_64");
        mSystem.mFacts.mProcessor.Set("x86_64");
        mSystem.mFacts.mLocale.Set("pt_PT");
        mSystem.mFacts.mLanguage.Set("pt-PT");
    }
    void TearDown() override {
        // Several tests have already shut the system down, so this also covers a repeated
        // Shutdown.
        mSystem.Shutdown();
        ZORBMQ::SetAppModuleRegistration(nullptr);
        QZ::IO::SetResourceFolder(nullptr);
        QZ::IO::SetDocumentsFolder(nullptr);
        EXPECT_FALSE(ModuleRegistry::Exists());
        EXPECT_EQ(mAllocator.mnLive, 0);
    }
    void InitAndStart(const Properties* initial = nullptr) {
        mSystem.Init(initial, &mAllocator);
        ASSERT_NE(mSystem.GetDispatcher(), nullptr);
        // The dispatcher exists once Init returns, and Start already announces launching; a
        // handler added after Start would miss it.
        mSystem.GetDispatcher()->AddHandler(&mLifeCycleSteps, QZ::Messaging::kAllMessages, false, 0);
        mSystem.Start();
    }
    // One frame of the view: the tick, the queue, the frame limiter.
    void Frame() {
        // Posted before the queue is processed, so the tick is handled within the same frame.
        mSystem.GetDispatcher()->MessagePost(kMsgFrameTick, nullptr);
        mSystem.GetDispatcher()->ProcessQueue();
        mSystem.LimitFps();
    }

    QZTest::TempDir mBundle;
    QZTest::TempDir mDocuments;
    // Declared before mSystem and therefore destroyed after it, as the system takes its memory
    // from here.
    StepAllocator mAllocator;
    TestSystem mSystem;
    LifeCycleSteps mLifeCycleSteps;
};

TEST_F(SystemIosTest, StartsInOrderAndShutsDownInReverse) {
    ZORBMQ::SetAppModuleRegistration(&GameModule::Register);
    // Acts on the registry's allocation alone. An elapsed time above zero at that moment shows
    // that the stopwatch was started earlier.
    mAllocator.mOnAlloc = [&](const std::string& step) {
        if (step == "registry") gSteps.push_back(mSystem.GetElapsedTime() > 0 ? "stopwatch running" : "stopwatch stopped");
    };
    mSystem.Init(nullptr, &mAllocator);
    mSystem.GetDispatcher()->AddHandler(&mLifeCycleSteps, QZ::Messaging::kAllMessages, false, 0);
    EXPECT_TRUE(mSystem.Start());
    // The settings files are read after the device properties, which is what lets them override
    // device values. The lower-case name is tried here because the first file is missing.
    const std::vector<std::string> start = {
        "dispatcher",
        "stopwatch running",
        "registry",
        "defaults",
        "device properties",
        "ini QZMCore.ini missing",
        "ini qzmcore.ini missing",
        "life cycle",
        "launching",
        "inactive",
        "active",
        "limiter",
        "power",
        "register app modules",
        "module manager",
        "init GameApplication",
        "device",
        "init Display",
        "init TouchScreen",
        "init Notification",
    };
    EXPECT_EQ(gSteps, start);
    EXPECT_TRUE(mSystem.GetModuleManager()->IsCreated(GameModule::kId, 0));
    EXPECT_EQ(mSystem.GetFpsLimit(), 30u);  // the game's rate
    EXPECT_EQ(mSystem.GetLifeCycle()->GetState(), LifeCycle::kStateActive);

    gSteps.clear();
    mSystem.Shutdown();
    // Mirrors the start except at the very end: the dispatcher was allocated before the registry,
    // yet it is also freed before it.
    const std::vector<std::string> shutdown = {
        "shutdown Notification",
        "shutdown TouchScreen",
        "shutdown Display",
        "free device",
        "shutdown GameApplication",
        "free module manager",
        "free power",
        "free limiter",
        "free life cycle",
        "free dispatcher",
        "free registry",
    };
    EXPECT_EQ(gSteps, shutdown);
    EXPECT_EQ(mSystem.GetAllocator(), nullptr);
    EXPECT_EQ(mSystem.GetDispatcher(), nullptr);
    EXPECT_FALSE(mSystem.HasProperty("sys.dev.name"));
}

TEST_F(SystemIosTest, SysPropertiesFromDefaultsAndTheDevice) {
    mSystem.mFacts.mAccelerometerCount = 0;
    InitAndStart();
    // The whole map is compared, so a property that is added or lost fails the test just as a
    // wrong value does. Values such as "kitchen-pc" come from the facts set in SetUp.
    const std::map<std::string, std::string> expected = {
        {"sys.accelerometerCount", "0"},
        {"sys.applicationVersion", "1.4.2"},
        {"sys.batteryStateAvailable", "0"},
        {"sys.cameraCount", "0"},
        {"sys.chipset", ""},
        {"sys.compassCount", "0"},
        {"sys.dev.firmware", ""},
        {"sys.dev.manufacturer", "Framework"},
        {"sys.dev.model", "x86_64"},
        {"sys.dev.name", "kitchen-pc"},
        {"sys.dev.phoneNumber", ""},
        {"sys.dev.uniqueId", "00112233445566778899aabbccddeeff00112233"},
        {"sys.displayCount", "1"},
        {"sys.gyroscopeCount", "0"},
        {"sys.hardwarefloatingPointSupport", "true"},
        {"sys.locationAvailable", "true"},
        {"sys.microphoneCount", "0"},
        {"sys.os.rawname", "Linux"},
        {"sys.os.stdname", "iOS"},
        {"sys.os.version", "6.1.0-13-amd64"},
        {"sys.physicalKeyboardCount", "0"},
        {"sys.processor", "x86_64"},
        {"sys.language", "pt-PT"},
        {"sys.locale", "pt_PT"},
        {"sys.totalRAM", "-1"},
        {"sys.touchPadCount", "0"},
        {"sys.touchScreenCount", "1"},
        {"sys.trackBallCount", "0"},
        {"sys.vibratorCount", "0"},
        {"sys.virtualKeyboardCount", "1"},
    };
    std::map<std::string, std::string> actual;
    for (const auto& [key, value] : mSystem.GetProperties().GetMap()) actual[key.c_str()] = value.c_str();
    // The system's map holds its keys in lower case, so the expected keys are folded first:
    // "sys.totalRAM" becomes "sys.totalram".
    std::map<std::string, std::string> expectedLower;
    for (const auto& [key, value] : expected) {
        std::string lower = key;
        // The cast to unsigned char is required because tolower is undefined for negative values
        // other than EOF.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        expectedLower[lower] = value;
    }
    EXPECT_EQ(actual, expectedLower);

    EXPECT_STREQ(mSystem.GetProcessorName(), "x86_64");
    EXPECT_TRUE(mSystem.HasHardwareFloatingPoint());
    // An absent property reads as 0, an empty string or false, so only HasProperty can tell it
    // from a stored value of that kind.
    EXPECT_FALSE(mSystem.HasProperty("sys.os.apiLevel"));
    EXPECT_EQ(mSystem.GetPropertyInt("sys.os.apiLevel"), 0);
    EXPECT_STREQ(mSystem.GetPropertyString("sys.nothing"), "");
    EXPECT_FALSE(mSystem.GetPropertyBool("sys.nothing"));
    EXPECT_EQ(mSystem.GetLaunchOptions(), 0);
    EXPECT_FALSE(mSystem.HasProperty("sys.os.launchOptions"));
}

TEST_F(SystemIosTest, SettingsFileOverridesDefaultAndDeviceValues) {
    // Written in the file's own format: CR LF line ends, a comment, blanks around '='.
    ASSERT_TRUE(QZTest::WriteFileText(mBundle / "QZMCore.ini",
                                      "; framework settings\r\n"
                                      "[default]\r\n"
                                      "sys.dev.model = iPhone9,9\r\n"
                                      "sys.custom = default\r\n"
                                      "sys.os.stdname = Forced\r\n"
                                      "[platform:ios]\r\n"
                                      "sys.custom = platform\r\n"
                                      "[device:other, kitchen-pc]\r\n"
                                      "sys.locale = fr_FR\r\n"
                                      "[device:elsewhere]\r\n"
                                      "sys.locale = de_DE\r\n"
                                      "sys.touchScreenCount = 0\r\n"));
    // Must be ignored while QZMCore.ini exists; "lower" would give away that it was read.
    ASSERT_TRUE(QZTest::WriteFileText(mBundle / "qzmcore.ini", "[default]\nsys.custom = lower\n"));
    InitAndStart();
    // Follows the sections of the file. The default section replaces the model, and the platform
    // section then replaces its sys.custom. The device list containing "kitchen-pc" matches the
    // device name in the facts, while "elsewhere" does not, so the locale is fr_FR and the touch
    // screen count stays 1.
    EXPECT_STREQ(mSystem.GetPropertyString("sys.dev.model"), "iPhone9,9");
    EXPECT_STREQ(mSystem.GetPropertyString("sys.vibratorCount"), "0");  // counted from the machine's model
    EXPECT_STREQ(mSystem.GetPropertyString("sys.custom"), "platform");
    EXPECT_STREQ(mSystem.GetPropertyString("sys.locale"), "fr_FR");
    EXPECT_STREQ(mSystem.GetPropertyString("sys.touchScreenCount"), "1");
    EXPECT_STREQ(mSystem.GetPropertyString("sys.os.stdname"), "Forced");
    EXPECT_EQ(std::count(gSteps.begin(), gSteps.end(), "ini QZMCore.ini"), 1);
    EXPECT_EQ(std::count(gSteps.begin(), gSteps.end(), "ini qzmcore.ini"), 0);
    mSystem.Shutdown();

    // The lower-case name is the fallback.
    ASSERT_EQ(::unlink((mBundle / "QZMCore.ini").c_str()), 0);
    // The steps of the first start are still in the list and would spoil the counts below.
    gSteps.clear();
    InitAndStart();
    EXPECT_STREQ(mSystem.GetPropertyString("sys.custom"), "lower");
    // The model from the deleted file is gone, so values from one run do not carry over into the
    // next.
    EXPECT_STREQ(mSystem.GetPropertyString("sys.dev.model"), "x86_64");
    EXPECT_EQ(std::count(gSteps.begin(), gSteps.end(), "ini QZMCore.ini missing"), 1);
    EXPECT_EQ(std::count(gSteps.begin(), gSteps.end(), "ini qzmcore.ini"), 1);
}

TEST_F(SystemIosTest, MachineWithoutLocaleKeepsTheDefaultsAndPhonesVibrate) {
    // Covers a match on the start of the model that ignores case: "iPhone3,1" and "IPHONE" count
    // as phones, while "iPhon" is one letter short and gives 0.
    const struct {
        const char* model;
        const char* vibrators;
    } cases[] = {{"iPhone3,1", "1"}, {"IPHONE", "1"}, {"iphone", "1"}, {"iPod4,1", "0"}, {"iPad2,1", "0"}, {"iPhon", "0"}};
    // An empty fact does not replace a default, so language and locale stay "en" and "en_US".
    mSystem.mFacts.mLocale.Set("");
    mSystem.mFacts.mLanguage.Set("");
    mSystem.mFacts.mManufacturer.Set("");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        mSystem.mFacts.mModel.Set(c.model);
        InitAndStart();
        EXPECT_STREQ(mSystem.GetPropertyString("sys.vibratorCount"), c.vibrators);
        EXPECT_STREQ(mSystem.GetPropertyString("sys.language"), "en");
        EXPECT_STREQ(mSystem.GetPropertyString("sys.locale"), "en_US");
        EXPECT_STREQ(mSystem.GetPropertyString("sys.dev.manufacturer"), "");
        mSystem.Shutdown();
    }
}

TEST_F(SystemIosTest, LaunchValuesAreCopied) {
    Properties initial;
    // Needs 47 bits, so reading it back through a 32-bit integer would lose the upper part,
    // 0x7ffd.
    const int64_t address = 0x7ffd12345678;
    initial.SetString("sys.os.launchOptions", std::to_string(address).c_str());
    initial.SetString("sys.os.viewcontroller", "4096");
    // Not one of the launch keys, so it must not reach the system's properties.
    initial.SetString("sys.unrelated", "kept out");
    InitAndStart(&initial);
    EXPECT_EQ(mSystem.GetLaunchOptions(), static_cast<intptr_t>(address));
    EXPECT_EQ(mSystem.GetPropertyInt("sys.os.viewcontroller"), 4096);
    // The push keys were not in the launch values, yet they exist with defaults. In the start
    // without launch values, the full comparison of properties shows none of them.
    EXPECT_STREQ(mSystem.GetPropertyString("sys.os.pushNotificationCount"), "0");
    EXPECT_TRUE(mSystem.HasProperty("sys.os.pushNotificationData"));
    EXPECT_STREQ(mSystem.GetPropertyString("sys.os.pushNotificationData"), "");
    EXPECT_STREQ(mSystem.GetPropertyString("sys.os.pushNotificationRawDataPointer"), "0");
    EXPECT_FALSE(mSystem.HasProperty("sys.unrelated"));
}

TEST_F(SystemIosTest, ExitTerminatesAfterTheFrame) {
    InitAndStart();
    // Works off whatever the start left in the queue, so the frame after Exit shows only the
    // effects of Exit.
    Frame();
    gSteps.clear();
    mSystem.Exit(3);
    EXPECT_EQ(mSystem.GetLifeCycle()->GetState(), LifeCycle::kStateActive);  // only posted
    // The code is stored at once, although the termination waits for the next frame.
    EXPECT_EQ(mSystem.GetExitCode(), 3);
    Frame();
    EXPECT_EQ(mSystem.GetLifeCycle()->GetState(), LifeCycle::kStateTerminated);
    EXPECT_EQ(gSteps, (std::vector<std::string>{"deactivated", "background", "terminating"}));
    mSystem.Shutdown();
    // The exit code outlives the shutdown, so it can still be read afterwards.
    EXPECT_EQ(mSystem.GetExitCode(), 3);
}

TEST_F(SystemIosTest, IdleTimerFollowsThePowerManager) {
    InitAndStart();
    Frame();
    EXPECT_TRUE(mSystem.IsIdleTimerEnabled());
    mSystem.SetIdleTimerEnabled(false);
    EXPECT_FALSE(mSystem.IsIdleTimerEnabled());
    // Back to enabled, so that the false read after the frame can only come from resigning active.
    mSystem.SetIdleTimerEnabled(true);
    mSystem.GetDispatcher()->MessagePost(kMsgWillResignActive, nullptr);
    Frame();
    EXPECT_FALSE(mSystem.IsIdleTimerEnabled());
}

// A view paced by its own timer.
class TimerView : public IFrameRateView {
public:
    // Answering false makes the system create no limiter of its own and pass frame rates to the
    // view.
    bool UseGenericFpsLimiter() override { return false; }
    uint32_t GetFpsLimit() override { return mFps; }
    void SetFpsLimit(uint32_t fps) override { mFps = fps; }
    uint32_t mFps = 60;
};

TEST_F(SystemIosTest, FrameRateByTheLimiterOrByTheView) {
    InitAndStart();
    // Integer division twice over: 1000 / 60 gives 16 ms a frame, and 1000 / 16 gives 62. A limit
    // of 30 survives unchanged, as 1000 / 30 is 33 and 1000 / 33 is 30.
    EXPECT_EQ(mSystem.GetFpsLimit(), 62u);  // 1000 / (1000 / 60)
    mSystem.SetFpsLimit(30);
    EXPECT_EQ(mSystem.GetFpsLimit(), 30u);
    mSystem.Shutdown();

    TimerView view;
    // Has to be set before the start, since that is when the limiter is or is not created.
    mSystem.SetView(&view);
    gSteps.clear();
    InitAndStart();
    EXPECT_EQ(std::count(gSteps.begin(), gSteps.end(), "limiter"), 0);
    mSystem.SetFpsLimit(30);
    EXPECT_EQ(view.mFps, 30u);
    EXPECT_EQ(mSystem.GetFpsLimit(), 30u);
    mSystem.LimitFps();  // nothing to run
    mSystem.Shutdown();
    // The view is local to this test, while the system lives on into TearDown.
    mSystem.SetView(nullptr);
}

namespace {

// A stand-in "xdg-open" first on the PATH while it lives: a `shell` script that writes `record`
// (its commands' output) into a file, through a rename so that a reader never sees half of it.
class StandInOpener {
public:
    explicit StandInOpener(const std::string& record, const std::string& shell = "/bin/sh")
        : mSavedPath(std::getenv("PATH") ? std::getenv("PATH") : "") {
        // These checks are EXPECT because the fatal ASSERT forms cannot be used in a constructor.
        EXPECT_TRUE(QZTest::WriteFileText(mBin / "xdg-open", "#!" + shell + "\n{ " + record + "; } > '" + Record() +
                                                                 ".tmp'\nmv '" + Record() + ".tmp' '" + Record() + "'\n"));
        EXPECT_EQ(::chmod((mBin / "xdg-open").c_str(), 0755), 0);
        // The old PATH stays behind the new folder, so the script still finds tools such as mv and
        // grep.
        setenv("PATH", (mBin.Path() + ":" + mSavedPath).c_str(), 1);
    }
    // Runs before the temporary folder is removed, so the PATH stops naming it first.
    ~StandInOpener() { setenv("PATH", mSavedPath.c_str(), 1); }

    std::string Record() const { return mBin / "opened"; }
    // Never created, so a PATH made of this folder alone finds no program.
    std::string EmptyFolder() const { return mBin / "empty"; }

    // What the opener wrote, waiting for it; empty when it never came.
    std::string TakeRecord() const {
        std::vector<uint8_t> bytes;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Polls every 10 ms for at most 10 seconds, because the opener runs as a separate process
        // and may write after OpenURL has returned.
        while (bytes.empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            bytes = QZTest::ReadFileBytes(Record());
        }
        ::unlink(Record().c_str());
        // The file was removed just above, so the next call waits for a new record and cannot
        // return this one again.
        return std::string(bytes.begin(), bytes.end());
    }

private:
    QZTest::TempDir mBin;
    std::string mSavedPath;
};

}  // namespace

TEST_F(SystemIosTest, OpenUrlHandsOnlyWebAndMailAddressesToXdgOpen) {
    // The stand-in writes down its arguments.
    StandInOpener opener("printf '%s\\n' \"$#\" \"$1\"");

    // Covers missing input, no scheme or a scheme outside the accepted ones, an empty host or
    // recipient, broken percent escapes such as "%4", and raw blanks, line ends, non-ASCII bytes
    // and angle brackets.
    const char* refused[] = {
        nullptr, "", "example.com", "ftp://example.com/", "file:///etc/passwd", "javascript:alert(1)",
        "http://", "https:///path", "mailto:", "http://exa mple.com", "http://example.com/%zz",
        "http://example.com/%4", "http://example.com/\n", "http://ex\xC3\xA9.com", "-http://example.com",
        "http://example.com/<script>",
    };
    for (const char* url : refused) EXPECT_EQ(mSystem.OpenURL(url), kOpenUrlNotOpened) << (url ? url : "(null)");
    // Each character here is acceptable, so this address of 9020 characters is refused for its
    // length alone.
    EXPECT_EQ(mSystem.OpenURL(std::string("https://example.com/" + std::string(9000, 'a')).c_str()), kOpenUrlNotOpened);

    // The first address is full of characters that a shell would act on, and the second shows that
    // the scheme is accepted in capitals.
    const std::string urls[] = {"https://example.com/a?q=1;b$(touch%20x)&c='d'#top", "HTTP://example.com",
                                "mailto:coach@example.com?subject=Hi%20there"};
    for (const std::string& url : urls) {
        ASSERT_EQ(mSystem.OpenURL(url.c_str()), kOpenUrlOpened) << url;
        // The leading 1 is the argument count: the address arrived whole, as a single argument and
        // with no character changed.
        EXPECT_EQ(opener.TakeRecord(), "1\n" + url + "\n");
    }

    // Replaces the PATH completely; the opener's destructor puts the saved one back.
    setenv("PATH", opener.EmptyFolder().c_str(), 1);  // no opener at all
    EXPECT_EQ(mSystem.OpenURL("https://example.com/"), kOpenUrlNotOpened);
}

// The program blocks SIGTERM and SIGINT on every thread to read them from a descriptor: the opener
// (and the browser it starts) must not inherit that mask. dash clears it for what it runs, bash
// does not: the stand-in is a bash script.
TEST_F(SystemIosTest, OpenedProgramStartsWithNoSignalBlocked) {
    if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash";
    // The grep process reads its own status, so the mask it prints is the one handed down through
    // the bash script.
    StandInOpener opener("grep '^SigBlk:' /proc/self/status", "/bin/bash");
    sigset_t blocked, saved;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &saved), 0);
    const int32_t result = mSystem.OpenURL("https://example.com/");
    // Restored before the result is checked, so a failed check cannot leave the signals blocked
    // for later tests.
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    ASSERT_EQ(result, kOpenUrlOpened);
    // The mask is printed in hexadecimal with one bit per signal. An inherited SIGINT (2) and
    // SIGTERM (15) would end it in 4002.
    EXPECT_EQ(opener.TakeRecord(), "SigBlk:\t0000000000000000\n");
}

}  // namespace
