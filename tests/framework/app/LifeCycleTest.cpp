/*
 * Sends raw messages to the life cycle and compares the announcements and listener calls that
 * follow with an expected sequence. One recorder hears both: it is a handler for all messages on
 * the fake system's server and also a listener of the life cycle, so its single log shows their
 * order relative to each other. Tests create the life cycle through Start, or by hand when they
 * need to watch the launch itself. Teardown destroys it and checks that the allocator has
 * everything back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "framework/app/LifeCycle.h"
#include "tests/core/io/RecordingAllocator.h"
#include "tests/framework/app/FakeSystem.h"

namespace {

using namespace QZMCore;
using State = LifeCycle::State;

// Logs the framework messages it hears and the listener calls, in one sequence.
class Recorder : public QZ::Messaging::IHandler, public ILifeCycleListener {
public:
    bool HandleMessage(uint32_t id, QZ::Messaging::IMessage*) override {
        // The recorder is registered for every message, so it also hears the raw ones the test
        // posts. Those are left out, and the log keeps only what the life cycle announces.
        if (!QZ::Messaging::IsRawMessage(id)) mLog.push_back(Name(id));
        return true;
    }
    void OnLaunch() override { Call("OnLaunch"); }
    void OnEnterForeground() override { Call("OnEnterForeground"); }
    void OnActivate() override { Call("OnActivate"); }
    void OnDeactivate() override { Call("OnDeactivate"); }
    void OnEnterBackground() override { Call("OnEnterBackground"); }
    void OnTerminate() override { Call("OnTerminate"); }

    // Announcements get plain names and listener calls get an "On" name, so a log entry tells
    // which of the two it was. An id without a name is logged as "other", which makes an
    // unexpected message fail the comparison.
    static std::string Name(uint32_t id) {
        switch (id) {
            case kMsgLaunching: return "launching";
            case kMsgInForeground: return "foreground";
            case kMsgActivated: return "active";
            case kMsgDeactivated: return "inactive";
            case kMsgInBackground: return "background";
            case kMsgTerminating: return "terminating";
            default: return "other";
        }
    }

    std::vector<std::string> mLog;
    std::function<void(const std::string&)> mOnCall;

private:
    void Call(const std::string& name) {
        // Logged before the hook runs, so whatever the hook sets off appears after this call in
        // the log.
        mLog.push_back(name);
        if (mOnCall) mOnCall(name);
    }
};

class LifeCycleTest : public ::testing::Test {
protected:
    // Registered before any life cycle exists, because Init already sends the launch
    // announcements.
    void SetUp() override { mSystem.mServer.AddHandler(&mRecorder, QZ::Messaging::kAllMessages, false, 0); }
    void TearDown() override {
        // The pointer is null when a test created no life cycle or has already torn it down
        // itself, as EveryTransition does.
        if (mpLifeCycle) {
            mpLifeCycle->Shutdown();
            LifeCycle::Destroy(&mAllocator, mpLifeCycle);
        }
        EXPECT_EQ(mAllocator.mnLive, 0);
    }

    // Creates and initialises the life cycle, then adds the recorder as listener.
    void Start() {
        mpLifeCycle = LifeCycle::Create(&mAllocator, &mSystem);
        ASSERT_NE(mpLifeCycle, nullptr);
        mpLifeCycle->Init(&mSystem, &mAllocator);
        mpLifeCycle->AddListener(&mRecorder);
        // The listener came too late for the launch calls, but the handler has logged the launch
        // announcements. Clearing them lets each test start with an empty log in the active state.
        mRecorder.mLog.clear();
    }
    // Posts raw messages as the delegate does and processes them.
    void Deliver(std::initializer_list<uint32_t> ids) {
        // All ids are queued before the first is processed. They have equal priority, so they are
        // delivered in the order given.
        for (uint32_t id : ids) mSystem.mServer.MessagePost(id, nullptr);
        mSystem.mServer.ProcessQueue();
    }

    // The life cycle is allocated under its class name, so the recorded requests show which class
    // Create picked.
    bool Requested(const std::string& name) const {
        return std::any_of(mAllocator.mRequests.begin(), mAllocator.mRequests.end(),
                           [&](const auto& request) { return request.name == name; });
    }

    QZTest::RecordingAllocator mAllocator;
    QZTest::FakeSystem mSystem;
    Recorder mRecorder;
    LifeCycle* mpLifeCycle = nullptr;
};

TEST_F(LifeCycleTest, InitLaunchesThroughLaunchingInactiveAndActive) {
    mpLifeCycle = LifeCycle::Create(&mAllocator, &mSystem);
    ASSERT_NE(mpLifeCycle, nullptr);
    EXPECT_TRUE(Requested("QZMCore::LifeCycle"));
    EXPECT_EQ(mpLifeCycle->GetState(), LifeCycle::kStateUninitialised);
    // Added before Init, unlike in Start, so that the calls made during the launch are logged too.
    mpLifeCycle->AddListener(&mRecorder);
    // The whole launch happens inside Init: the test processes no queue, yet the log is complete
    // on return.
    mpLifeCycle->Init(&mSystem, &mAllocator);
    // Each message is sent before the listeners are called.
    EXPECT_EQ(mRecorder.mLog, (std::vector<std::string>{"launching", "OnLaunch", "foreground",
                                                        "OnEnterForeground", "active", "OnActivate"}));
    EXPECT_EQ(mpLifeCycle->GetState(), LifeCycle::kStateActive);
    // The count covers handlers of the id itself. The recorder, registered for all messages, is
    // not in it, so 1 means the life cycle alone.
    for (uint32_t id : {kMsgTerminate, kMsgBecameActive, kMsgWillResignActive, kMsgEnteredBackground,
                        kMsgWillEnterForeground, kMsgLaunch})
        EXPECT_EQ(mSystem.mServer.GetHandlerCount(id), 1u);

    // TearDown calls Shutdown again, so a second call has to be harmless.
    mpLifeCycle->Shutdown();
    EXPECT_EQ(mSystem.mServer.GetHandlerCount(kMsgTerminate), 0u);
    EXPECT_EQ(mSystem.mServer.GetHandlerCount(kMsgLaunch), 0u);
}

// One row of the table. The log is cleared after the setup messages, so expected covers only what
// the last message causes; an empty list means that it is ignored.
struct TransitionCase {
    const char* name;
    std::vector<uint32_t> setup;  // raw messages that bring the life cycle to the starting state
    uint32_t message;
    std::vector<std::string> expected;  // announcements and listener calls
    int32_t endState;
};

// Going down, the life cycle passes through each state it would otherwise skip: terminating from
// active gives inactive, background and terminating, each announcement followed by its listener
// call. Going up it may jump, as active from background comes without a foreground step. Messages
// that do not apply to the current state change nothing, and nothing leads out of terminated.
TEST_F(LifeCycleTest, EveryTransition) {
    constexpr int32_t kActive = LifeCycle::kStateActive, kInactive = LifeCycle::kStateInactive,
                      kBackground = LifeCycle::kStateBackground, kTerminated = LifeCycle::kStateTerminated;
    // clang-format off
    const std::vector<TransitionCase> cases = {
        {"resign active", {}, kMsgWillResignActive, {"inactive", "OnDeactivate"}, kInactive},
        {"resign while inactive", {kMsgWillResignActive}, kMsgWillResignActive, {}, kInactive},
        {"background from inactive", {kMsgWillResignActive}, kMsgEnteredBackground,
         {"background", "OnEnterBackground"}, kBackground},
        {"background straight from active", {}, kMsgEnteredBackground,
         {"inactive", "OnDeactivate", "background", "OnEnterBackground"}, kBackground},
        {"background while in background", {kMsgEnteredBackground}, kMsgEnteredBackground, {},
         kBackground},
        {"resign while in background", {kMsgEnteredBackground}, kMsgWillResignActive, {}, kBackground},
        {"foreground from background", {kMsgEnteredBackground}, kMsgWillEnterForeground,
         {"foreground", "OnEnterForeground"}, kInactive},
        {"foreground while inactive", {kMsgWillResignActive}, kMsgWillEnterForeground, {}, kInactive},
        {"foreground while active", {}, kMsgWillEnterForeground, {}, kActive},
        {"active from inactive", {kMsgWillResignActive}, kMsgBecameActive, {"active", "OnActivate"},
         kActive},
        {"active from background", {kMsgEnteredBackground}, kMsgBecameActive, {"active", "OnActivate"},
         kActive},
        {"active while active", {}, kMsgBecameActive, {}, kActive},
        {"second launch", {}, kMsgLaunch, {}, kActive},
        {"terminate from active", {}, kMsgTerminate,
         {"inactive", "OnDeactivate", "background", "OnEnterBackground", "terminating", "OnTerminate"},
         kTerminated},
        {"terminate from inactive", {kMsgWillResignActive}, kMsgTerminate,
         {"background", "OnEnterBackground", "terminating", "OnTerminate"}, kTerminated},
        {"terminate from background", {kMsgEnteredBackground}, kMsgTerminate, {"terminating", "OnTerminate"},
         kTerminated},
        {"active after terminated", {kMsgTerminate}, kMsgBecameActive, {}, kTerminated},
        {"foreground after terminated", {kMsgTerminate}, kMsgWillEnterForeground, {}, kTerminated},
        {"terminate after terminated", {kMsgTerminate}, kMsgTerminate, {}, kTerminated},
        {"unknown raw message", {}, MakeMessageId(7, kGroupLifeCycle), {}, kActive},
    };
    // clang-format on
    for (const TransitionCase& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        for (uint32_t id : c.setup) Deliver({id});
        mRecorder.mLog.clear();
        Deliver({c.message});
        EXPECT_EQ(mRecorder.mLog, c.expected);
        EXPECT_EQ(mpLifeCycle->GetState(), c.endState);
        // Called by hand so that every case gets a new life cycle and its own check for leaked
        // memory.
        TearDown();
        // Start sets the pointer again for the next case; after the last one, null keeps the
        // fixture's own TearDown from destroying the life cycle twice.
        mpLifeCycle = nullptr;
    }
}

TEST_F(LifeCycleTest, UninitialisedAcceptsOnlyTheLaunch) {
    mpLifeCycle = LifeCycle::Create(&mAllocator, &mSystem);
    mpLifeCycle->AddListener(&mRecorder);
    // The messages are handed over directly, without the server, because Init has not run.
    // Anything but the launch must leave the state and the log untouched.
    mpLifeCycle->HandleMessage(kMsgBecameActive, nullptr);
    mpLifeCycle->HandleMessage(kMsgTerminate, nullptr);
    EXPECT_TRUE(mRecorder.mLog.empty());
    EXPECT_EQ(mpLifeCycle->GetState(), LifeCycle::kStateUninitialised);
    mpLifeCycle->HandleMessage(kMsgLaunch, nullptr);
    // The launch goes through to active, but the log holds listener calls only: before Init no
    // announcement reaches the server.
    EXPECT_EQ(mRecorder.mLog, (std::vector<std::string>{"OnLaunch", "OnEnterForeground", "OnActivate"}));
}

TEST_F(LifeCycleTest, ListenersMayRemoveThemselvesOrChangeTheState) {
    Start();
    Recorder other;
    mpLifeCycle->AddListener(&other);
    mRecorder.mOnCall = [&](const std::string& call) {
        // The listener takes itself out of the list during the very call that goes through it. The
        // other listener must still get its OnActivate from the same round.
        if (call == "OnActivate") mpLifeCycle->RemoveListener(&mRecorder);
    };
    Deliver({kMsgWillResignActive, kMsgBecameActive, kMsgWillResignActive});
    EXPECT_EQ(other.mLog, (std::vector<std::string>{"OnDeactivate", "OnActivate", "OnDeactivate"}));
    // The recorder still hears the messages it is registered for, but no more listener calls.
    EXPECT_EQ(mRecorder.mLog,
              (std::vector<std::string>{"inactive", "OnDeactivate", "active", "OnActivate", "inactive"}));

    // A listener that terminates while the application goes to the background ends it there.
    other.mOnCall = [&](const std::string& call) {
        // Terminates from inside the callback, while the change to background is still under way.
        if (call == "OnEnterBackground") mpLifeCycle->OnTerminate();
    };
    other.mLog.clear();
    Deliver({kMsgEnteredBackground, kMsgWillEnterForeground});
    // A single OnEnterBackground shows that the state is already background when the listeners are
    // called; from inactive, terminating would go through that step again. The foreground message
    // that follows is ignored, since terminated is final.
    EXPECT_EQ(other.mLog, (std::vector<std::string>{"OnEnterBackground", "OnTerminate"}));
    EXPECT_EQ(mpLifeCycle->GetState(), LifeCycle::kStateTerminated);
}

TEST_F(LifeCycleTest, VolumeKeyVariantIgnoresTheNextDeactivation) {
    mSystem.mProperties["sys.os.stdname"] = "android";
    // The properties decide the class that Create returns: on "android", level 11 still gives the
    // plain life cycle and level 12 gives the variant with the volume key.
    mSystem.mProperties["sys.os.apiLevel"] = "11";
    LifeCycle* plain = LifeCycle::Create(&mAllocator, &mSystem);
    EXPECT_TRUE(Requested("QZMCore::LifeCycle"));
    LifeCycle::Destroy(&mAllocator, plain);

    mSystem.mProperties["sys.os.apiLevel"] = "12";
    Start();
    EXPECT_TRUE(Requested("QZMCore::LifeCycleIgnoreVolumeMessage"));
    EXPECT_EQ(mSystem.mServer.GetHandlerCount(kMsgVolumeKey), 1u);

    auto postKey = [&](int32_t key) {
        // The test never releases the message. Processing the queue has to free it, or the live
        // count in TearDown would not be zero.
        EventMessage* message = EventMessage::Create(&mAllocator, "key");
        message->SetPayload<int32_t>(0, key);
        mSystem.mServer.MessagePost(kMsgVolumeKey, message);
    };
    postKey(3);  // not a volume key
    Deliver({kMsgWillResignActive, kMsgBecameActive});
    EXPECT_EQ(mRecorder.mLog, (std::vector<std::string>{"inactive", "OnDeactivate", "active", "OnActivate"}));

    mRecorder.mLog.clear();
    // This key makes the life cycle swallow one resignation: no announcement, no listener call,
    // and the state stays active.
    postKey(LifeCycleIgnoreVolumeMessage::kKeyVolumeDown);
    Deliver({kMsgWillResignActive});
    EXPECT_TRUE(mRecorder.mLog.empty());
    EXPECT_EQ(mpLifeCycle->GetState(), LifeCycle::kStateActive);
    // The key counts only once, so the second resignation takes effect as usual.
    Deliver({kMsgWillResignActive});
    EXPECT_EQ(mRecorder.mLog, (std::vector<std::string>{"inactive", "OnDeactivate"}));

    mpLifeCycle->Shutdown();
    EXPECT_EQ(mSystem.mServer.GetHandlerCount(kMsgVolumeKey), 0u);
}

}  // namespace
