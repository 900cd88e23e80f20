/*
 * Exercises the module manager and the module registry against a fake system: sharing by
 * reference, automatic creation, shutdown order, key order and listener calls. The test modules
 * append their life steps to the shared gEvents, and the tests compare that list with the expected
 * order. The fixture creates the registry first, a test then registers its entries and calls Init
 * on the manager, and teardown ends the manager before the registry. The recording allocator must
 * then hold no live block, so a leaked module fails its test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/app/ModuleBase.h"
#include "framework/app/ModuleManager.h"
#include "framework/app/ModuleRegistry.h"
#include "tests/core/io/RecordingAllocator.h"
#include "tests/framework/app/FakeSystem.h"

namespace {

using namespace QZMCore;

// What the test modules did, in order: "init Key", "shutdown Key", "destroy Key".
std::vector<std::string> gEvents;
// Modules a test module obtains in its Init and gives back, last first, in its Shutdown.
std::vector<std::pair<int32_t, int32_t>> gDependencies;

class TestModule : public ModuleBase<> {
public:
    // The default lets both factories build this class: CreatePlain passes no argument,
    // CreateWithArgument forwards the one from the registry entry.
    explicit TestModule(int32_t argument = 0) : mArgument(argument) {}
    ~TestModule() override { gEvents.push_back("destroy " + mKey); }

    bool Init(ISystem* system, const ModuleInfo* info, ICoreAllocator* allocator) override {
        ModuleBase::Init(system, info, allocator);
        mKey = info->GetKey();
        // Logged before any dependency is obtained, so "init App" comes ahead of the modules that
        // its own Init brings up.
        gEvents.push_back("init " + mKey);
        if (mKey == "App") {
            // A pair listed twice is requested twice and held twice, and each hold needs its own
            // release in Shutdown.
            for (auto [id, index] : gDependencies) mHeld.push_back(mpModuleManager->FindModule(id, index));
        }
        return true;
    }
    void Shutdown() override {
        gEvents.push_back("shutdown " + mKey);
        while (!mHeld.empty()) {
            mpModuleManager->ReleaseModule(mHeld.back());
            mHeld.pop_back();
        }
        // Comes last because the releases above still go through mpModuleManager.
        ModuleBase::Shutdown();
    }

    int32_t mArgument;
    std::string mKey;
    std::vector<IModule*> mHeld;
};

IModuleInstance* CreatePlain(ICoreAllocator* allocator, ISystem*) { return NewModule<TestModule>(allocator); }
IModuleInstance* CreateWithArgument(ICoreAllocator* allocator, ISystem*, int32_t argument) {
    return NewModule<TestModule>(allocator, argument);
}
IModuleInstance* CreateNothing(ICoreAllocator*, ISystem*) { return nullptr; }

class ModuleManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        gEvents.clear();
        gDependencies.clear();
        ASSERT_TRUE(ModuleRegistry::Create(&mAllocator));
        // The manager object exists from the fixture's construction, but its Init is left to the
        // tests so that they can register entries first.
        mSystem.mpModuleManager = mManager.get();
    }
    void TearDown() override {
        // A test may already have shut the manager down, so this call also covers a repeated
        // Shutdown.
        mManager->Shutdown();
        mManager.reset();
        ModuleRegistry::Destroy();
        EXPECT_EQ(mAllocator.mnLive, 0);
    }
    // The factory argument is id + index, so id 300 with index 0 builds a module whose mArgument
    // is 300. With autoCreate left at 0 the module appears only when someone asks for it.
    void Register(const char* key, int32_t id, int32_t index = 0, int32_t autoCreate = 0) {
        ModuleRegistry::Register(
            key, ModuleRegistryEntry(&CreateWithArgument, id, index, key, "test", autoCreate, id + index));
    }
    // The cast is unchecked and holds only for modules built by the factories above.
    TestModule* AsTest(IModule* module) { return static_cast<TestModule*>(module); }

    QZTest::RecordingAllocator mAllocator;
    QZTest::FakeSystem mSystem;
    std::unique_ptr<ModuleManager> mManager = std::make_unique<ModuleManager>();
};

TEST_F(ModuleManagerTest, FindModuleSharesOneInstanceUntilTheLastRelease) {
    Register("Device", 300);
    Register("Display0", 400, 0);
    mManager->Init(&mAllocator, &mSystem);
    EXPECT_EQ(mManager->GetInstanceCount(), 0u);

    IModule* first = mManager->FindModule(300, 0);
    IModule* second = mManager->FindModule(300, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(AsTest(first)->mArgument, 300);
    EXPECT_STREQ(first->GetKey(), "Device");
    EXPECT_TRUE(mManager->IsCreated(300, 0));
    // Id 400 is registered with index 0 only, so id and index must both match.
    EXPECT_EQ(mManager->FindModule(400, 1), nullptr);
    EXPECT_EQ(mManager->FindModule(500, 0), nullptr);

    // Two finds took two references, so this release leaves the module running and the next one
    // ends it.
    mManager->ReleaseModule(first);
    EXPECT_EQ(gEvents, (std::vector<std::string>{"init Device"}));
    mManager->ReleaseModule(second);
    EXPECT_EQ(gEvents, (std::vector<std::string>{"init Device", "shutdown Device", "destroy Device"}));
    EXPECT_FALSE(mManager->IsCreated(300, 0));
    EXPECT_EQ(mManager->GetInstanceCount(), 0u);
    mManager->ReleaseModule(second);  // no longer live: nothing happens
    EXPECT_EQ(gEvents.size(), 3u);
}

TEST_F(ModuleManagerTest, AutoCreatedModulesShutDownOnceInReverseOrderOfCreation) {
    Register("Device", 300);
    Register("Display0", 400);
    Register("TouchScreen", 1000);
    ModuleRegistry::Register("App", ModuleRegistryEntry(&CreatePlain, 3000000, "App", "application", 1));
    // Device is requested twice. App holds 300, 400, 1000, 300 and gives them back from the end:
    // the first release of 300 leaves one user, then 1000 and 400 go, and the last 300 finally
    // shuts Device down.
    gDependencies = {{300, 0}, {400, 0}, {1000, 0}, {300, 0}};

    mManager->Init(&mAllocator, &mSystem);
    EXPECT_EQ(gEvents,
              (std::vector<std::string>{"init App", "init Device", "init Display0", "init TouchScreen"}));
    EXPECT_EQ(mManager->GetInstanceCount(), 4u);

    gEvents.clear();
    mManager->Shutdown();
    // The application gives its modules back last first; each shuts down with its last user.
    EXPECT_EQ(gEvents, (std::vector<std::string>{
                           "shutdown App", "shutdown TouchScreen", "destroy TouchScreen", "shutdown Display0",
                           "destroy Display0", "shutdown Device", "destroy Device", "destroy App"}));
    EXPECT_EQ(mManager->GetInstanceCount(), 0u);
}

TEST_F(ModuleManagerTest, RegistryKeepsTheFirstEntryAndWalksInKeyOrder) {
    Register("b", 2);
    Register("a", 1);
    Register("ab", 3);
    // The refused entry carries id 99, so the later check for id 1 shows that the first
    // registration stayed.
    EXPECT_FALSE(ModuleRegistry::Register("a", ModuleRegistryEntry(&CreatePlain, 99, "a", "again", 1)));
    ModuleRegistry::Register("Broken", ModuleRegistryEntry(&CreateNothing, 7, "Broken", "no module", 1));
    // A key longer than a descriptor holds is cut the same way in the registry.
    const std::string longKey(200, 'k');
    Register(longKey.c_str(), 8);

    CoreVector<const ModuleInfo*> infos;
    mManager->Init(&mAllocator, &mSystem);
    mManager->GetModuleInfos(infos);
    std::vector<std::string> keys;
    for (const ModuleInfo* info : infos) keys.push_back(info->GetKey());
    // Keys sort by byte value, so the capital of "Broken" precedes the lower-case names and "a"
    // precedes "ab". The 200-character key comes back as its first 128.
    EXPECT_EQ(keys, (std::vector<std::string>{"Broken", "a", "ab", "b", std::string(128, 'k')}));
    EXPECT_EQ(ModuleRegistry::Find("a")->mInfo.GetId(), 1);

    // The failing factory was tried at Init and left nothing behind.
    EXPECT_EQ(mManager->GetInstanceCount(), 0u);
    IModule* module = mManager->FindModule(8, 0);
    ASSERT_NE(module, nullptr);
    mManager->ReleaseModule(module);

    // Only the registry's own descriptors are accepted; a copy has the same serial number.
    ModuleInfo foreign(1, 0, "a", "copy", 0);
    // Id, index and key all equal those of the registered "a", so a match on contents alone would
    // wrongly accept this descriptor.
    EXPECT_EQ(mManager->GetOrCreate(&foreign), nullptr);
    ModuleInfo copy(ModuleRegistry::Find("a")->mInfo);
    EXPECT_EQ(copy.GetSerialNumber(), ModuleRegistry::Find("a")->mInfo.GetSerialNumber());
    EXPECT_NE(foreign.GetSerialNumber(), copy.GetSerialNumber());
    EXPECT_EQ(mManager->GetOrCreate(&copy), nullptr);
}

class RecordingManagerListener : public IModuleManagerListener {
public:
    void OnModuleAdded(IModuleManager*, IModule* module) override {
        mLog.push_back(std::string("+") + module->GetKey());
    }
    void OnModuleRemoved(IModuleManager*, IModule* module) override {
        mLog.push_back(std::string("-") + module->GetKey());
        if (mOnRemoved) mOnRemoved();
    }
    std::vector<std::string> mLog;
    // Optional hook run after each logged removal, which lets a test change the listener list in
    // the middle of a walk.
    std::function<void()> mOnRemoved;
};

TEST_F(ModuleManagerTest, ReleaseAllNotifiesThenReleasesLastFirst) {
    Register("A", 1);
    Register("B", 2);
    mManager->Init(&mAllocator, &mSystem);
    IModule* a = mManager->FindModule(1, 0);
    IModule* b = mManager->FindModule(2, 0);
    ASSERT_TRUE(a && b);

    RecordingManagerListener first, second, late;
    // The first listener removes the second during the first walk and adds a late one.
    first.mOnRemoved = [&] {
        mManager->RemoveListener(&second);
        mManager->AddListener(&late);
    };
    mManager->AddListener(&first);
    mManager->AddListener(&second);
    // Adding the same listener again has no effect: its log below holds each removal once.
    mManager->AddListener(&first);
    gEvents.clear();
    mManager->ReleaseAll();
    EXPECT_EQ(first.mLog, (std::vector<std::string>{"-B", "-A"}));
    EXPECT_TRUE(second.mLog.empty());
    // The late listener was added while B's removal was being announced, and is still told about
    // B.
    EXPECT_EQ(late.mLog, (std::vector<std::string>{"-B", "-A"}));
    EXPECT_EQ(gEvents, (std::vector<std::string>{"shutdown B", "destroy B", "shutdown A", "destroy A"}));
    // The test never released a or b itself; ReleaseAll ends modules that still have users.
    EXPECT_EQ(mManager->GetInstanceCount(), 0u);
}

}  // namespace
