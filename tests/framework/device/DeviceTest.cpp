/*
 * Creates the device module through the registry and the module manager and checks its answers.
 * The strings come from properties placed in the fake system, while the orientation comes from a
 * handler the device owns and starts along with itself. A second test refuses that handler's
 * allocation to show that the device works without it. Every fixture allocation goes through one
 * recording allocator, whose live count must be back at 0 at the end.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/app/LifeCycle.h"
#include "framework/app/ModuleManager.h"
#include "framework/app/ModuleRegistry.h"
#include "framework/device/Device.h"
#include "tests/core/io/RecordingAllocator.h"
#include "tests/framework/app/FakeSystem.h"

namespace {

using namespace QZMCore;
namespace P = QZMCore::Platform;

// Starts at -1, which is no orientation bit, so a listener that was never called can be told from
// one that was told 0.
class Listener : public IDeviceOrientationListener {
public:
    void OnDeviceOrientationChanged(IDevice*, int32_t orientation) override { mLast = orientation, ++mnCalls; }
    int32_t mLast = -1;
    int mnCalls = 0;
};

// Refuses the requests of one name.
class RefusingAllocator : public QZTest::RecordingAllocator {
public:
    using RecordingAllocator::Alloc;
    // A request without a name is passed on. The using-declaration above keeps the base's other
    // Alloc overloads visible, which this override would otherwise hide.
    void* Alloc(uint32_t size, const char* name, uint32_t flags, uint32_t alignment, uint32_t offset) override {
        if (name && mRefused == name) return nullptr;
        return RecordingAllocator::Alloc(size, name, flags, alignment, offset);
    }
    std::string mRefused;
};

class DeviceTest : public ::testing::Test {
protected:
    // The order matters: the registry must exist before the module is registered, and the life
    // cycle must be active and reachable through the system before a device is created, because
    // its orientation handler starts only in the active state.
    void SetUp() override {
        P::EndGeneratingDeviceOrientationNotifications();
        P::SetDeviceOrientation(P::kNativePortrait);
        ASSERT_TRUE(ModuleRegistry::Create(&mAllocator));
        RegisterDeviceModule();
        mSystem.mProperties = {{"sys.dev.name", "kitchen-pc"},  {"sys.dev.manufacturer", "Lenovo"},
                               {"sys.dev.model", "x86_64"},     {"sys.dev.uniqueId", "0123abcd"},
                               {"sys.os.stdname", "iOS"},       {"sys.os.version", "6.1.0"},
                               {"sys.language", "pt-PT"},       {"sys.locale", "pt_PT"}};
        mpLifeCycle = LifeCycle::Create(&mAllocator, &mSystem);
        mpLifeCycle->Init(&mSystem, &mAllocator);
        mSystem.mpLifeCycle = mpLifeCycle;
        mSystem.mpModuleManager = &mManager;
        mManager.Init(&mAllocator, &mSystem);
    }
    // Takes things down against the order of SetUp: the manager first, while the life cycle, the
    // registry and the server are still there for its modules.
    void TearDown() override {
        mManager.Shutdown();
        mpLifeCycle->Shutdown();
        LifeCycle::Destroy(&mAllocator, mpLifeCycle);
        ModuleRegistry::Destroy();
        mSystem.mServer.Clear();
        EXPECT_EQ(mAllocator.mnLive, 0);
    }

    RefusingAllocator mAllocator;
    QZTest::FakeSystem mSystem{&mAllocator};
    LifeCycle* mpLifeCycle = nullptr;
    ModuleManager mManager;
};

TEST_F(DeviceTest, AnswersFromTheSystemProperties) {
    const ModuleRegistryEntry* entry = ModuleRegistry::Find("Device");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mInfo.GetId(), 300);
    // Without automatic creation the module exists only once someone asks for it, as the next
    // check and FindModule show.
    EXPECT_EQ(entry->mAutoCreate, 0);
    EXPECT_FALSE(mManager.IsCreated(300, 0));

    auto* device = static_cast<IDevice*>(mManager.FindModule(kDeviceModuleId, 0));
    ASSERT_NE(device, nullptr);
    bool named = false;
    // The recorded request names show that the device was allocated from the allocator given to
    // the manager.
    for (const auto& request : mAllocator.mRequests) named |= request.name == "QZMCore::DeviceIos";
    EXPECT_TRUE(named);

    EXPECT_STREQ(device->GetKey(), "kitchen-pc");
    // GetKey is reachable through two base classes. The casts go down to Device and up its other
    // side, and both paths must give the same key.
    EXPECT_STREQ(static_cast<IModuleInstance*>(static_cast<Device*>(device))->GetKey(), "kitchen-pc");
    EXPECT_STREQ(device->GetDescription(), "device hardware");
    EXPECT_STREQ(device->GetManufacturer(), "Lenovo");
    EXPECT_STREQ(device->GetModel(), "x86_64");
    EXPECT_STREQ(device->GetUniqueId(), "0123abcd");
    EXPECT_STREQ(device->GetOsName(), "iOS");
    EXPECT_STREQ(device->GetOsVersion(), "6.1.0");
    // No phone number is among the properties set up; the answer is then an empty string, not
    // null.
    EXPECT_STREQ(device->GetPhoneNumber(), "");
    EXPECT_STREQ(device->GetLanguage(), "pt-PT");
    EXPECT_STREQ(device->GetLocale(), "pt_PT");

    // The handler started with the module, the life cycle being active.
    EXPECT_EQ(device->GetOrientation(), kDeviceOrientationPortrait);
    Listener listener;
    device->AddOrientationListener(&listener);
    P::SetDeviceOrientation(P::kNativeLandscapeLeft);
    mSystem.mServer.ProcessQueue();
    EXPECT_EQ(listener.mLast, kDeviceOrientationLandscapeLeft);
    EXPECT_EQ(device->GetOrientation(), kDeviceOrientationLandscapeLeft);
    device->RemoveOrientationListener(&listener);
    P::SetDeviceOrientation(P::kNativePortrait);
    mSystem.mServer.ProcessQueue();
    // The turn to landscape was counted; the turn back came after the removal and must not be.
    EXPECT_EQ(listener.mnCalls, 1);

    // This gives up the one reference taken by FindModule, so the device is destroyed, and its
    // handler must switch off notifications and leave the server with it.
    mManager.ReleaseModule(device);
    EXPECT_FALSE(mManager.IsCreated(300, 0));
    EXPECT_FALSE(P::IsGeneratingDeviceOrientationNotifications());
    EXPECT_EQ(mSystem.mServer.GetHandlerCount(kMsgDeviceOrientationChanged), 0u);
}

TEST_F(DeviceTest, WithoutAHandlerThereIsNoOrientation) {
    // Must be set before FindModule, since the handler is allocated while the device is being
    // created.
    mAllocator.mRefused = "QZMCore::DeviceOrientationHandlerIos";
    auto* device = static_cast<IDevice*>(mManager.FindModule(kDeviceModuleId, 0));
    ASSERT_NE(device, nullptr);
    Listener listener;
    // Adding a listener must be harmless without a handler; it's simply never called, and the
    // orientation reads 0.
    device->AddOrientationListener(&listener);
    P::SetDeviceOrientation(P::kNativeLandscapeLeft);
    mSystem.mServer.ProcessQueue();
    EXPECT_EQ(device->GetOrientation(), 0);
    EXPECT_EQ(listener.mnCalls, 0);
    EXPECT_STREQ(device->GetModel(), "x86_64");
    mManager.ReleaseModule(device);
}

}  // namespace
