/*
 * Drives the iOS orientation handler with a real life cycle, a fake system and a settable platform
 * orientation. A turn sets the platform value; processing the server's queue then lets the handler
 * map it to a bit, send its own message and call its listeners. The recorder is both message
 * handler and listener, so one log shows the order of the two. The platform functions keep
 * process-wide state, which is why the fixture resets it before each test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/app/LifeCycle.h"
#include "framework/device/Device.h"
#include "framework/device/DeviceOrientationHandler.h"
#include "tests/core/io/RecordingAllocator.h"
#include "tests/framework/app/FakeSystem.h"

namespace {

using namespace QZMCore;
namespace P = QZMCore::Platform;

// Records each 0x10C payload and each listener call, in one sequence: "msg 8", "call 8".
class DeviceOrientationRecorder : public QZ::Messaging::IHandler, public IDeviceOrientationListener {
public:
    bool HandleMessage(uint32_t id, QZ::Messaging::IMessage* message) override {
        if (id == kMsgOrientationChanged)
            mLog.push_back("msg " + std::to_string(static_cast<EventMessage*>(message)->GetPayload<int32_t>(0)));
        return true;
    }
    void OnDeviceOrientationChanged(IDevice* owner, int32_t orientation) override {
        mOwners.push_back(owner);
        mLog.push_back("call " + std::to_string(orientation));
        if (mOnCall) mOnCall();
    }
    // Empties the log as it returns it, so the next check sees only what happened since. The
    // owners are kept.
    std::vector<std::string> Take() { return std::exchange(mLog, {}); }

    std::vector<std::string> mLog;
    std::vector<IDevice*> mOwners;
    std::function<void()> mOnCall;
};

class DeviceOrientationTest : public ::testing::Test {
protected:
    void SetUp() override {
        P::EndGeneratingDeviceOrientationNotifications();
        P::SetDeviceOrientation(P::kNativePortrait);
        // Subscribes to the handler's outgoing message, not to kMsgDeviceOrientationChanged, which
        // carries native values in.
        mSystem.mServer.AddHandler(&mRecorder, kMsgOrientationChanged, false, 0);
        mpLifeCycle = LifeCycle::Create(&mAllocator, &mSystem);
        mSystem.mpLifeCycle = mpLifeCycle;
    }
    // The handler goes first, while the life cycle and the server still exist, and the live count
    // is read once the queue has been cleared. Some tests never call Init and one has already
    // called Shutdown, so Shutdown must accept both.
    void TearDown() override {
        mHandler->Shutdown();
        mHandler.reset();
        EXPECT_FALSE(P::IsGeneratingDeviceOrientationNotifications());
        mpLifeCycle->Shutdown();
        LifeCycle::Destroy(&mAllocator, mpLifeCycle);
        mSystem.mServer.Clear();
        EXPECT_EQ(mAllocator.mnLive, 0);
    }
    // The life cycle has to be active before the handler's Init, or the handler would start
    // disabled. A failed assertion here leaves only this helper, not the test that called it.
    void StartActive() {
        mpLifeCycle->Init(&mSystem, &mAllocator);
        ASSERT_EQ(mpLifeCycle->GetState(), LifeCycle::kStateActive);
        mHandler->Init(&mSystem, &mAllocator, mpOwner);
        mHandler->AddListener(&mRecorder);
        mRecorder.Take();
    }
    // What the platform does when the device turns, then the frame's queue processing.
    void Turn(int32_t native) {
        P::SetDeviceOrientation(native);
        mSystem.mServer.ProcessQueue();
    }
    // Delivers a message at once, with `native` as its payload; messages without a value just
    // carry 0. Nothing is released here, so the zero live count in TearDown also covers these
    // messages.
    void Post(uint32_t id, int32_t native = 0) {
        EventMessage* message = EventMessage::Create(&mAllocator, nullptr);
        message->SetPayload<int32_t>(0, native);
        mSystem.mServer.MessagePost(id, message);
        mSystem.mServer.ProcessQueue();
    }

    QZTest::RecordingAllocator mAllocator;
    QZTest::FakeSystem mSystem{&mAllocator};
    LifeCycle* mpLifeCycle = nullptr;
    // Held in an optional so that TearDown can destroy it before the life cycle and before
    // counting live allocations.
    std::optional<DeviceOrientationHandlerIos> mHandler{std::in_place};
    DeviceOrientationRecorder mRecorder;
    DeviceIos mDevice;  // never initialised: only handed to listeners as the owner
    IDevice* mpOwner = &mDevice;
};

TEST_F(DeviceOrientationTest, PlatformValuesMapToBits) {
    // The index is the native value. The bits don't follow its order: native 2 gives 4, 3 gives 8
    // and 4 gives 2. Values outside 0 to 6, here 7, 8 and -1, give 0.
    const int32_t expected[] = {0, 1, 4, 8, 2, 16, 32, 0, 0};
    for (int32_t native = 0; native < 9; ++native)
        EXPECT_EQ(mHandler->MapNativeOrientation(native), expected[native]) << native;
    EXPECT_EQ(mHandler->MapNativeOrientation(-1), 0);
}

TEST_F(DeviceOrientationTest, TurnsAreAnnouncedOnceEach) {
    StartActive();
    EXPECT_TRUE(mHandler->IsEnabled());
    EXPECT_TRUE(P::IsGeneratingDeviceOrientationNotifications());
    EXPECT_EQ(mHandler->GetOrientation(), kDeviceOrientationPortrait);  // taken at Init, told to nobody

    Turn(P::kNativeLandscapeLeft);
    EXPECT_EQ(mRecorder.Take(), (std::vector<std::string>{"msg 8", "call 8"}));
    EXPECT_EQ(mRecorder.mOwners.back(), mpOwner);

    Post(kMsgDeviceOrientationChanged, P::kNativeLandscapeLeft);  // the same value notified again
    EXPECT_TRUE(mRecorder.Take().empty());

    // Unknown is announced like any other value, as 0, so returning to a known orientation later
    // would count as a change.
    Turn(P::kNativeFaceUp);
    Turn(P::kNativeLandscapeLeft);
    Turn(P::kNativeUnknown);
    Turn(P::kNativeFaceDown);
    EXPECT_EQ(mRecorder.Take(), (std::vector<std::string>{"msg 16", "call 16", "msg 8", "call 8", "msg 0", "call 0",
                                                          "msg 32", "call 32"}));
}

TEST_F(DeviceOrientationTest, PausedWhileInactive) {
    StartActive();
    Turn(P::kNativeLandscapeLeft);
    mRecorder.Take();

    // Unchanged while inactive: nothing when active again.
    Post(kMsgWillResignActive);
    EXPECT_FALSE(mHandler->IsEnabled());
    EXPECT_FALSE(P::IsGeneratingDeviceOrientationNotifications());
    Post(kMsgBecameActive);
    EXPECT_TRUE(mRecorder.Take().empty());

    // Changed twice while inactive: one announcement of the last value; queued messages 12 are
    // dropped.
    Post(kMsgWillResignActive);
    P::SetDeviceOrientation(P::kNativePortrait);
    Post(kMsgDeviceOrientationChanged, P::kNativePortrait);
    P::SetDeviceOrientation(P::kNativeLandscapeRight);
    // With notifications off, setting the platform value queues nothing, and Post has already
    // drained the message it sent itself.
    EXPECT_EQ(mSystem.mServer.GetQueueLength(), 0u);
    EXPECT_TRUE(mRecorder.Take().empty());
    Post(kMsgBecameActive);
    // Activation compares the platform's current value with the last one announced: landscape
    // right (2) against landscape left (8). The portrait in between is never reported.
    EXPECT_EQ(mRecorder.Take(), (std::vector<std::string>{"msg 2", "call 2"}));
    EXPECT_TRUE(mHandler->IsEnabled());
}

TEST_F(DeviceOrientationTest, InitWhileNotActiveWaitsForActivation) {
    mpLifeCycle->Init(&mSystem, &mAllocator);
    Post(kMsgWillResignActive);
    mHandler->Init(&mSystem, &mAllocator, mpOwner);
    mHandler->AddListener(&mRecorder);
    EXPECT_FALSE(mHandler->IsEnabled());
    EXPECT_FALSE(P::IsGeneratingDeviceOrientationNotifications());
    // Only the platform value changes here, because notifications are still off; the activation
    // below picks it up.
    Turn(P::kNativeLandscapeLeft);
    EXPECT_TRUE(mRecorder.Take().empty());

    Post(kMsgBecameActive);
    EXPECT_EQ(mRecorder.Take(), (std::vector<std::string>{"msg 8", "call 8"}));
}

TEST_F(DeviceOrientationTest, ListenersAddedOnceAndRemovedMidWalk) {
    StartActive();
    DeviceOrientationRecorder second;
    // A second entry for the same listener would show up below as "call 2" twice.
    mHandler->AddListener(&mRecorder);  // already there
    mHandler->AddListener(&second);
    // The first listener removes the second while the handler is walking its list. The second must
    // then be skipped in that same walk, and the walk must survive the change.
    mRecorder.mOnCall = [&] { mHandler->RemoveListener(&second); };
    Turn(P::kNativeLandscapeRight);
    EXPECT_EQ(mRecorder.Take(), (std::vector<std::string>{"msg 2", "call 2"}));
    EXPECT_TRUE(second.mLog.empty());

    mRecorder.mOnCall = nullptr;
    mHandler->RemoveListener(&mRecorder);
    Turn(P::kNativePortrait);
    // The message still arrives, since RemoveListener leaves the recorder's subscription at the
    // server alone.
    EXPECT_EQ(mRecorder.Take(), (std::vector<std::string>{"msg 1"}));
}

TEST_F(DeviceOrientationTest, ShutdownStopsListening) {
    StartActive();
    mHandler->Shutdown();
    EXPECT_FALSE(mHandler->IsEnabled());
    EXPECT_EQ(mSystem.mServer.GetHandlerCount(kMsgDeviceOrientationChanged), 0u);
    EXPECT_EQ(mSystem.mServer.GetHandlerCount(kMsgActivated), 0u);
    // Both ways in are tried, the platform's turn and a message posted by hand; neither may reach
    // the recorder.
    Turn(P::kNativeLandscapeLeft);
    Post(kMsgDeviceOrientationChanged, P::kNativeLandscapeLeft);
    EXPECT_TRUE(mRecorder.Take().empty());
}

}  // namespace
