/*
 * Checks how the power manager turns life-cycle changes and SetAllowed calls into queued state
 * messages, and how those reach the platform idle timer. The fixture builds a life cycle and a
 * power manager on a fake system whose message queue the tests process by hand. They can therefore
 * compare the state held, the queue length and the platform flag before and after processing.
 */
#include <gtest/gtest.h>

#include "framework/app/LifeCycle.h"
#include "framework/app/PowerManager.h"
#include "tests/core/io/RecordingAllocator.h"
#include "tests/framework/app/FakeSystem.h"

namespace {

using namespace QZMCore;

class PowerManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        mpLifeCycle = LifeCycle::Create(&mAllocator, &mSystem);
        // Set before the power manager's Init receives the system, so the life cycle can be
        // reached from there.
        mSystem.mpLifeCycle = mpLifeCycle;
        mpLifeCycle->Init(&mSystem, &mAllocator);
        mpPower = PowerManagerIos::Create(&mAllocator);
        ASSERT_NE(mpPower, nullptr);
        EXPECT_EQ(mAllocator.mRequests.back().name, "QZMCore::PowerManagerIos");
        // Start from a platform whose idle timer is held off, so the first state is seen applied.
        mpPower->ApplyState(false);
        mpPower->Init(&mSystem, &mAllocator);
    }
    void TearDown() override {
        // Null when a test has already destroyed the power manager itself.
        if (mpPower) {
            mpPower->Shutdown();
            PowerManagerIos::Destroy(&mAllocator, mpPower);
        }
        // Shutdown leaves its last state message in the queue; it is dropped here, before the
        // allocator is checked for live blocks.
        mSystem.mServer.Clear();
        mpLifeCycle->Shutdown();
        LifeCycle::Destroy(&mAllocator, mpLifeCycle);
        EXPECT_EQ(mAllocator.mnLive, 0);
    }
    void Process() { mSystem.mServer.ProcessQueue(); }

    QZTest::RecordingAllocator mAllocator;
    QZTest::FakeSystem mSystem;
    LifeCycle* mpLifeCycle = nullptr;
    PowerManager* mpPower = nullptr;
};

TEST_F(PowerManagerTest, TheFirstStateIsAppliedAtTheFirstProcessing) {
    EXPECT_TRUE(mpPower->GetState());
    EXPECT_EQ(mSystem.mServer.GetQueueLength(), 1u);
    // Still held off from SetUp, because the new state has only been posted.
    EXPECT_TRUE(PowerManagerIos::IsIdleTimerDisabled());
    Process();
    EXPECT_FALSE(PowerManagerIos::IsIdleTimerDisabled());
}

TEST_F(PowerManagerTest, ResigningActiveDisablesTheIdleTimerUntilActiveAgain) {
    Process();
    mSystem.mServer.MessagePost(kMsgWillResignActive, nullptr);
    Process();  // the life cycle announces inactive; the state posted meanwhile is applied too
    EXPECT_FALSE(mpPower->GetState());
    EXPECT_TRUE(PowerManagerIos::IsIdleTimerDisabled());

    mSystem.mServer.MessagePost(kMsgBecameActive, nullptr);
    Process();
    EXPECT_FALSE(PowerManagerIos::IsIdleTimerDisabled());
}

TEST_F(PowerManagerTest, OnlyChangesArePostedAndAppliedInOrder) {
    Process();
    mpPower->SetAllowed(false);
    EXPECT_EQ(mSystem.mServer.GetQueueLength(), 1u);
    // Repeats the current state, so the queue stays at one message.
    mpPower->SetAllowed(false);
    EXPECT_EQ(mSystem.mServer.GetQueueLength(), 1u);
    mpPower->SetAllowed(true);
    EXPECT_EQ(mSystem.mServer.GetQueueLength(), 2u);

    // Applied false, then true.
    class Watcher : public QZ::Messaging::IHandler {
    public:
        bool HandleMessage(uint32_t, QZ::Messaging::IMessage* message) override {
            mStates.push_back(static_cast<EventMessage*>(message)->GetPayload<uint8_t>(0));
            return true;
        }
        std::vector<int> mStates;
    } watcher;
    // Added after both messages were posted and still receives them, so handlers are looked up at
    // processing time.
    mSystem.mServer.AddHandler(&watcher, kMsgPowerState, false, 0);
    Process();
    EXPECT_EQ(watcher.mStates, (std::vector<int>{0, 1}));
    EXPECT_FALSE(PowerManagerIos::IsIdleTimerDisabled());
    // The watcher is local to this test while the server lives on into TearDown.
    mSystem.mServer.RemoveHandler(&watcher, kMsgPowerState, QZ::Messaging::kAnyPriority);
}

TEST_F(PowerManagerTest, ShutdownPostsTheDisabledStateAndRemovesItsRegistrations) {
    Process();
    mpPower->Shutdown();
    EXPECT_EQ(mSystem.mServer.GetQueueLength(), 1u);
    for (uint32_t id : {kMsgActivated, kMsgDeactivated, kMsgPowerState})
        EXPECT_EQ(mSystem.mServer.GetHandlerCount(id), 0u);
    PowerManagerIos::Destroy(&mAllocator, mpPower);
    // Tells TearDown to skip its own shutdown and destruction.
    mpPower = nullptr;
}

}  // namespace
