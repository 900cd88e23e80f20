/*
 * Runs an application module against a fake system whose message server is real, and checks what
 * the module makes of raw frame ticks and memory warnings: listener calls and follow-up messages.
 * The fixture starts the life cycle first, then registers a creator function and lets the module
 * manager build the application from it. Tests post a raw message and process the queue in one
 * step, so every effect is visible when Deliver returns. Teardown takes the parts down in reverse
 * order and checks that no handler and no allocation is left.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/app/ApplicationBase.h"
#include "framework/app/ModuleManager.h"
#include "framework/app/ModuleRegistry.h"
#include "tests/core/io/RecordingAllocator.h"
#include "tests/framework/app/FakeSystem.h"

namespace {

using namespace QZMCore;

class TestApplication : public ApplicationBase {};

IModuleInstance* CreateApplication(ICoreAllocator* allocator, ISystem*) {
    return NewModule<TestApplication>(allocator);
}

// One object listens for both kinds of call, and mpSeen keeps the application passed last.
// mOnUpdate lets a test act from inside the callback, while the application is still going through
// its listeners.
class CountingListener : public IUpdateListener, public IMemoryListener {
public:
    void Update(IApplication* application) override {
        ++mUpdates;
        mpSeen = application;
        if (mOnUpdate) mOnUpdate();
    }
    void OnLowMemory(IApplication* application) override {
        ++mWarnings;
        mpSeen = application;
    }
    int mUpdates = 0;
    int mWarnings = 0;
    IApplication* mpSeen = nullptr;
    std::function<void()> mOnUpdate;
};

class MessageCounter : public QZ::Messaging::IHandler {
public:
    bool HandleMessage(uint32_t id, QZ::Messaging::IMessage*) override {
        mIds.push_back(id);
        return true;
    }
    std::vector<uint32_t> mIds;
};

// A system with its life cycle, a module manager and the application module created by it.
class ApplicationBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The forwarding test expects exactly these values back through the application: "1.2.3"
        // as its version and 42 as its elapsed time.
        mSystem.mProperties["sys.applicationVersion"] = "1.2.3";
        mSystem.mnElapsed = 42;
        mSystem.mpModuleManager = &mManager;
        mpLifeCycle = LifeCycle::Create(&mAllocator, &mSystem);
        mSystem.mpLifeCycle = mpLifeCycle;
        // Init takes the life cycle all the way to active, so the application created below starts
        // in an active system and the first tick already updates.
        mpLifeCycle->Init(&mSystem, &mAllocator);
        ModuleRegistry::Create(&mAllocator);
        // The id has to match the one given to FindModule below; it is also what GetId returns.
        ModuleRegistry::Register("App", ModuleRegistryEntry(&CreateApplication, 3000000, "App", "app", 1));
        mManager.Init(&mAllocator, &mSystem);
        mpApplication = static_cast<IApplication*>(mManager.FindModule(3000000, 0));
        ASSERT_NE(mpApplication, nullptr);
        // The tests go on using the pointer after this release, so they rely on the manager
        // keeping the module until its Shutdown.
        mManager.ReleaseModule(mpApplication);
        // The counter hears the two follow-up messages and not the raw tick or warning, so mIds
        // shows only what the raw messages led to.
        mSystem.mServer.AddHandler(&mCounter, kMsgFrameUpdate, false, 0);
        mSystem.mServer.AddHandler(&mCounter, kMsgLowMemory, false, 0);
    }
    void TearDown() override {
        // The manager goes first because the application must take its handlers off the server
        // while the server and the life cycle still exist. The live count is checked last, when
        // every part has returned its memory.
        mManager.Shutdown();
        EXPECT_EQ(mSystem.mServer.GetHandlerCount(kMsgFrameTick), 0u);
        EXPECT_EQ(mSystem.mServer.GetHandlerCount(kMsgMemoryWarning), 0u);
        ModuleRegistry::Destroy();
        mpLifeCycle->Shutdown();
        LifeCycle::Destroy(&mAllocator, mpLifeCycle);
        EXPECT_EQ(mAllocator.mnLive, 0);
    }
    void Deliver(uint32_t id) {
        mSystem.mServer.MessagePost(id, nullptr);
        mSystem.mServer.ProcessQueue();
    }

    QZTest::RecordingAllocator mAllocator;
    QZTest::FakeSystem mSystem;
    ModuleManager mManager;
    LifeCycle* mpLifeCycle = nullptr;
    IApplication* mpApplication = nullptr;
    MessageCounter mCounter;
};

TEST_F(ApplicationBaseTest, InitCreatesNamedHandlersAndForwardsToTheSystem) {
    std::vector<std::string> names;
    for (const auto& request : mAllocator.mRequests) names.push_back(request.name);
    EXPECT_NE(std::find(names.begin(), names.end(), "QZMCore::UpdateHandler::mUpdateHandler"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "QZMCore::MemoryHandler::mMemoryHandler"), names.end());
    EXPECT_EQ(mSystem.mServer.GetHandlerCount(kMsgFrameTick), 1u);
    EXPECT_EQ(mSystem.mServer.GetHandlerCount(kMsgMemoryWarning), 1u);
    EXPECT_EQ(mpApplication->GetLifeCycle(), mpLifeCycle);
    EXPECT_EQ(mpApplication->GetElapsedTime(), 42u);
    EXPECT_STREQ(mpApplication->GetApplicationVersion(), "1.2.3");
    EXPECT_EQ(mpApplication->GetId(), 3000000);
}

TEST_F(ApplicationBaseTest, FrameTicksSkipTheBackgroundAndMemoryWarningsAlwaysArrive) {
    CountingListener listener;
    mpApplication->AddUpdateListener(&listener);
    // The second registration of the same listener must change nothing: the first step still
    // expects one update for one tick.
    mpApplication->AddUpdateListener(&listener);
    mpApplication->AddMemoryListener(&listener);

    // The counts are running totals over all steps, since the listener is never reset.
    struct Step {
        uint32_t transition;  // raw life-cycle message delivered first (0: none)
        int updates;          // update calls after one tick
        int warnings;         // memory listener calls after one warning
    };
    const Step steps[] = {
        {0, 1, 1},                        // active
        {kMsgWillResignActive, 2, 2},     // inactive: still updated
        {kMsgEnteredBackground, 2, 3},    // background: no update, the warning arrives
        {kMsgWillEnterForeground, 3, 4},  // inactive again
        {kMsgBecameActive, 4, 5},
    };
    int previousUpdates = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.transition);
        if (step.transition) Deliver(step.transition);
        // Cleared after the transition, so that only the messages caused by the tick and the
        // warning are compared.
        mCounter.mIds.clear();
        Deliver(kMsgFrameTick);
        Deliver(kMsgMemoryWarning);
        EXPECT_EQ(listener.mUpdates, step.updates);
        EXPECT_EQ(listener.mWarnings, step.warnings);
        // 271 goes with each update, 266 with every warning.
        std::vector<uint32_t> expected;
        // A rise in the total means that the tick got through. In the background step the total
        // stays at 2, so only kMsgLowMemory is expected; in the next one it goes from 2 to 3 and
        // both are.
        if (step.updates > previousUpdates) expected.push_back(kMsgFrameUpdate);
        expected.push_back(kMsgLowMemory);
        EXPECT_EQ(mCounter.mIds, expected);
        previousUpdates = step.updates;
    }
    EXPECT_EQ(listener.mpSeen, mpApplication);
    mpApplication->RemoveUpdateListener(&listener);
    mpApplication->RemoveMemoryListener(&listener);
}

TEST_F(ApplicationBaseTest, AnUpdateListenerRemovingItselfLeavesTheOthersCalled) {
    CountingListener quitter, second, third;
    // The removal happens during the walk over the listeners. The two behind it must not be
    // skipped, which gives 1, 2 and 2 updates after two ticks.
    quitter.mOnUpdate = [&] { mpApplication->RemoveUpdateListener(&quitter); };
    for (CountingListener* listener : {&quitter, &second, &third}) mpApplication->AddUpdateListener(listener);
    Deliver(kMsgFrameTick);
    Deliver(kMsgFrameTick);
    EXPECT_EQ(quitter.mUpdates, 1);
    EXPECT_EQ(second.mUpdates, 2);
    EXPECT_EQ(third.mUpdates, 2);
}

TEST_F(ApplicationBaseTest, LifeCycleListenersGoToTheLifeCycle) {
    class Listener : public ILifeCycleListener {
    public:
        void OnDeactivate() override { ++mDeactivations; }
        int mDeactivations = 0;
    } listener;
    mpApplication->AddLifeCycleListener(&listener);
    Deliver(kMsgWillResignActive);
    mpApplication->RemoveLifeCycleListener(&listener);
    // Without this activation the next resignation would find the life cycle inactive and call
    // nobody, and the count would stay at 1 even with the listener still registered.
    Deliver(kMsgBecameActive);
    Deliver(kMsgWillResignActive);
    EXPECT_EQ(listener.mDeactivations, 1);
}

}  // namespace
