/*
 * Plays the platform's part for a launched application delegate: it makes the life-cycle, URL,
 * push and pointer calls and checks what listeners get. Leaving the foreground is reported before
 * the call returns, while most other events wait in a queue until the next frame. Tests therefore
 * call DrawView() by hand wherever a frame is needed to deliver them. The fixture launches a new
 * delegate for each test, and small recorders keep what arrives, in order.
 */
#include "framework/app/AppDelegate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/app/EventMessage.h"
#include "framework/app/LifeCycle.h"
#include "framework/display/EAGLView.h"
#include "framework/input/TouchScreen.h"
#include "framework/app/ModuleManager.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "tests/framework/app/LaunchedDelegate.h"

namespace {

using namespace QZMCore;

// Notes each change as a word, so that one comparison checks both which changes came and in what
// order.
class LifeCycleRecorder : public ILifeCycleListener {
public:
    void OnEnterForeground() override { mSeen.push_back("foreground"); }
    void OnActivate() override { mSeen.push_back("active"); }
    void OnDeactivate() override { mSeen.push_back("inactive"); }
    void OnEnterBackground() override { mSeen.push_back("background"); }
    void OnTerminate() override { mSeen.push_back("terminate"); }
    std::vector<std::string> mSeen;
};

// A copy of the message's contents, so the checks don't depend on the message living on after its
// delivery.
struct Delivered {
    uint32_t mId;
    std::string mText;
    uint32_t mArgument2;
    uintptr_t mPayload;
};

class MessageRecorder : public QZ::Messaging::IHandler {
public:
    bool HandleMessage(uint32_t id, QZ::Messaging::IMessage* message) override {
        // The cast is unchecked, so this handler may be added only for ids whose messages are
        // EventMessage objects.
        auto* record = static_cast<EventMessage*>(message);
        // A missing message or missing text is recorded as an empty string and zeros, because
        // std::string can't be built from null.
        mSeen.push_back({id, record && record->GetText() ? record->GetText() : "", record ? record->GetArgument2() : 0,
                         record ? record->GetPayload<uintptr_t>(0) : 0});
        return true;
    }
    std::vector<Delivered> mSeen;
};

class AppDelegateTest : public ::testing::Test {
protected:
    AppDelegateTest() {
        EXPECT_TRUE(mLaunched.mbLaunched);
        // Added after the launch, so the changes during launch aren't recorded and each test
        // starts with an empty list.
        mDelegate.GetSystem().GetLifeCycle()->AddListener(&mLifeCycle);
    }
    // The recorder is destroyed before mLaunched, so it has to be taken off the list while the
    // life cycle still exists. After termination the system is no longer asked for it.
    ~AppDelegateTest() override {
        if (!mDelegate.HasTerminated()) mDelegate.GetSystem().GetLifeCycle()->RemoveListener(&mLifeCycle);
    }
    int32_t State() { return mDelegate.GetSystem().GetLifeCycle()->GetState(); }
    void Listen(uint32_t id) { mDelegate.GetSystem().GetDispatcher()->AddHandler(&mMessages, id, false, 0); }

    // Must stay first: mDelegate refers into it, and the constructor body needs it launched.
    QZTest::LaunchedDelegate mLaunched;
    AppDelegate& mDelegate = mLaunched.mDelegate;
    LifeCycleRecorder mLifeCycle;
    MessageRecorder mMessages;
};

TEST_F(AppDelegateTest, LaunchLeavesTheSystemActiveAndTheViewAnimating) {
    EXPECT_EQ(AppDelegate::Shared(), &mDelegate);
    EXPECT_EQ(State(), LifeCycle::kStateActive);
    EXPECT_EQ(mDelegate.GetSystem().GetLaunchOptions(), 0);
    EXPECT_NE(mDelegate.GetSystem().GetPropertyString("sys.os.viewcontroller"), std::string("0"));
    EXPECT_TRUE(mDelegate.GetGLView()->IsAnimating());
    EXPECT_FALSE(mDelegate.GetGLView()->GetUseGameThread()) << "the system runs on the main thread";
    EXPECT_FALSE(mDelegate.GetGLView()->GetGameThreadCreated());
    // The main run loop's tick is what drives frames; it is set while the view animates and gone
    // in the background.
    EXPECT_TRUE(QZ::Platform::RunLoop::Main().HasTick());
    EXPECT_EQ(mDelegate.GetGLView()->GetLayer().mWidth, 32u);
    EXPECT_EQ(mDelegate.GetWindow(), nullptr);
}

TEST_F(AppDelegateTest, BackgroundStopsTheFramesAndForegroundStartsThem) {
    EAGLView* view = mDelegate.GetGLView();
    // Resigning and entering the background are seen before the calls return.
    mDelegate.ApplicationWillResignActive();
    // No frame has been drawn yet, so the listener was called from within
    // ApplicationWillResignActive.
    EXPECT_EQ(mLifeCycle.mSeen, (std::vector<std::string>{"inactive"}));
    EXPECT_EQ(State(), LifeCycle::kStateInactive);
    mDelegate.ApplicationDidEnterBackground();
    EXPECT_EQ(mLifeCycle.mSeen, (std::vector<std::string>{"inactive", "background"}));
    EXPECT_EQ(State(), LifeCycle::kStateBackground);
    EXPECT_FALSE(view->IsAnimating());
    EXPECT_FALSE(QZ::Platform::RunLoop::Main().HasTick());

    // Entering the foreground starts the frames; the first one delivers it.
    mDelegate.ApplicationWillEnterForeground();
    EXPECT_TRUE(view->IsAnimating());
    // The request has only been queued: frames run again, but the state changes with the first of
    // them.
    EXPECT_EQ(State(), LifeCycle::kStateBackground);
    view->DrawView();
    // Coming to the foreground leads to inactive first; becoming active is a separate step with
    // its own call and frame.
    EXPECT_EQ(State(), LifeCycle::kStateInactive);
    mDelegate.ApplicationDidBecomeActive();
    EXPECT_EQ(State(), LifeCycle::kStateInactive) << "delivered by the next frame";
    view->DrawView();
    EXPECT_EQ(mLifeCycle.mSeen, (std::vector<std::string>{"inactive", "background", "foreground", "active"}));

    Listen(kMsgMemoryWarning);
    mDelegate.ApplicationDidReceiveMemoryWarning();
    // A memory warning waits for a frame too, so the handler doesn't run inside the platform's
    // call.
    EXPECT_TRUE(mMessages.mSeen.empty());
    view->DrawView();
    EXPECT_EQ(mMessages.mSeen.size(), 1u);
}

TEST_F(AppDelegateTest, ExitEndsTheApplicationAfterThatFrame) {
    // Only asks for the end. The next frame then passes through inactive and background before
    // terminate, so listeners see the same steps as when the platform closes the application.
    mDelegate.GetSystem().Exit(3);
    EXPECT_FALSE(mDelegate.HasTerminated());
    mDelegate.GetGLView()->DrawView();
    EXPECT_EQ(mLifeCycle.mSeen, (std::vector<std::string>{"inactive", "background", "terminate"}));
    EXPECT_TRUE(mDelegate.HasTerminated());
    EXPECT_EQ(mDelegate.GetExitCode(), 3);
    EXPECT_TRUE(QZ::Platform::RunLoop::Main().IsStopped());
    // The loop is already stopped, so Run returns the exit code at once instead of blocking the
    // test.
    EXPECT_EQ(QZ::Platform::RunLoop::Main().Run(), 3);
    EXPECT_FALSE(mDelegate.GetGLView()->IsAnimating());
}

TEST_F(AppDelegateTest, TerminationRequestedWhileInTheBackgroundEndsAtOnce) {
    // Frames have stopped in the background, so a request that waited for the next one would never
    // be carried out. It has to finish inside the call.
    mDelegate.ApplicationDidEnterBackground();
    mDelegate.RequestTermination(0);
    EXPECT_TRUE(mDelegate.HasTerminated());
    EXPECT_EQ(mDelegate.GetExitCode(), 0);
    EXPECT_TRUE(QZ::Platform::RunLoop::Main().IsStopped());
}

TEST_F(AppDelegateTest, OpenedUrlsQueueOldestFirst) {
    Listen(kMsgUrlOpened);
    EXPECT_TRUE(mDelegate.HandleOpenUrl("zorbmq://first"));
    EXPECT_TRUE(mDelegate.HandleOpenUrl("zorbmq://second"));
    mDelegate.GetGLView()->DrawView();
    // One frame delivers both messages. The addresses stay in their own queue until they are
    // popped.
    EXPECT_EQ(mMessages.mSeen.size(), 2u);
    std::string url;
    // Reading the head doesn't remove it; PopOpenUrlData does, and only then does the second
    // address come up.
    ASSERT_TRUE(mDelegate.GetHeadOpenUrlData(url));
    EXPECT_EQ(url, "zorbmq://first");
    mDelegate.PopOpenUrlData();
    ASSERT_TRUE(mDelegate.GetHeadOpenUrlData(url));
    EXPECT_EQ(url, "zorbmq://second");
    mDelegate.PopOpenUrlData();
    // An empty queue is reported by the false result.
    EXPECT_FALSE(mDelegate.GetHeadOpenUrlData(url));
    mDelegate.PopOpenUrlData();  // popping an empty queue does nothing
}

TEST_F(AppDelegateTest, PushRegistrationAndNotificationMessages) {
    Listen(kMsgPushRegistration);
    Listen(kMsgPushNotification);
    // The first byte is below 0x10, which checks that its leading zero is kept: 0x0A becomes "0A"
    // and the whole token "0AFF".
    const uint8_t token[] = {0x0A, 0xFF};
    mDelegate.DidRegisterForRemoteNotifications(token, sizeof token);
    mDelegate.DidFailToRegisterForRemoteNotifications(3010, "no push service");
    mDelegate.DidReceiveRemoteNotification("{\"aps\":\"caf\xC3\xA9\"}");
    mDelegate.DidReceiveRemoteNotification("\xE6\x97\xA5");
    // The four calls above are delivered by this one frame in the order they were made.
    mDelegate.GetGLView()->DrawView();
    ASSERT_EQ(mMessages.mSeen.size(), 4u);
    EXPECT_EQ(mMessages.mSeen[0].mText, "0AFF");
    EXPECT_EQ(mMessages.mSeen[0].mArgument2, 0u);
    // The payload is the address of the token the delegate keeps, not a copy of its bytes.
    EXPECT_EQ(mMessages.mSeen[0].mPayload, reinterpret_cast<uintptr_t>(&mDelegate.GetDeviceToken()));
    EXPECT_EQ(mMessages.mSeen[1].mText, "no push service");
    // A failed registration arrives under the same message id. It is told apart by its error code,
    // which is 0 on success, and by its payload of 0.
    EXPECT_EQ(mMessages.mSeen[1].mArgument2, 3010u);
    EXPECT_EQ(mMessages.mSeen[1].mPayload, 0u);
    // The message text is converted: the two UTF-8 bytes C3 A9 become the single byte E9. A
    // character without a Latin-1 form leaves the text empty, as the next check shows.
    EXPECT_EQ(mMessages.mSeen[2].mText, "{\"aps\":\"caf\xE9\"}") << "as ISO Latin-1";
    EXPECT_EQ(mMessages.mSeen[3].mText, "") << "not expressible in ISO Latin-1";
    std::string payload;
    ASSERT_TRUE(mDelegate.GetHeadPushNotificationData(payload));
    // The queue holds the notification in its original UTF-8, so nothing is lost there even when
    // the message text is converted.
    EXPECT_EQ(payload, "{\"aps\":\"caf\xC3\xA9\"}");

    EXPECT_EQ(AppDelegate::Bytes2Hex(token, 2), "0AFF");
    EXPECT_EQ(AppDelegate::Bytes2Hex(token, 0), "");
}

class TouchRecorder : public QZ::Flare::ITouchListener {
public:
    void OnTouchBegan(QZ::Flare::ITouchScreen*, uint32_t index, float x, float y) override { Add("began", index, x, y); }
    void OnTouchMoved(QZ::Flare::ITouchScreen*, uint32_t index, float x, float y) override { Add("moved", index, x, y); }
    void OnTouchEnded(QZ::Flare::ITouchScreen*, uint32_t index, float x, float y) override { Add("ended", index, x, y); }
    void OnTouchCancelled(QZ::Flare::ITouchScreen*, uint32_t index, float x, float y) override {
        Add("cancelled", index, x, y);
    }
    void Add(const char* kind, uint32_t index, float x, float y) {
        // Coordinates are cut to whole numbers to keep the expected strings simple: a touch at 10,
        // 20 with index 1 reads "began 1 10,20".
        mSeen.push_back(std::string(kind) + " " + std::to_string(index) + " " + std::to_string(static_cast<int>(x)) +
                        "," + std::to_string(static_cast<int>(y)));
    }
    std::vector<std::string> mSeen;
};

// The window's mouse is one finger: press, drag and release reach the touch-screen module as one
// touch, and the next press is a new one.
TEST_F(AppDelegateTest, MouseIsOneTouch) {
    // The module has to be registered before the manager can find it by id.
    RegisterTouchScreenModule();
    IModuleManager* manager = mDelegate.GetSystem().GetModuleManager();
    auto* screen = static_cast<QZ::Flare::ITouchScreen*>(manager->FindModule(kTouchScreenModuleId, 0));
    ASSERT_NE(screen, nullptr);
    TouchRecorder touches;
    screen->AddListener(&touches);
    mDelegate.OnPointerDown(10, 20);
    mDelegate.OnPointerMoved(12, 20);
    // Repeats the last position, so no second "moved" is expected.
    mDelegate.OnPointerMoved(12, 20);
    // Released at a new position, which is reported by "ended" alone without a "moved" before it.
    mDelegate.OnPointerUp(13, 21);
    mDelegate.OnPointerMoved(30, 30);  // not pressed: no touch
    // A new press gets the next index, 2, so listeners can tell it from the finished touch.
    mDelegate.OnPointerDown(5, 6);
    EXPECT_TRUE(touches.mSeen.empty()) << "delivered by the next frame";
    mDelegate.GetGLView()->DrawView();
    EXPECT_EQ(touches.mSeen,
              (std::vector<std::string>{"began 1 10,20", "moved 1 12,20", "ended 1 13,21", "began 2 5,6"}));
    // The recorder lives on the stack and must be off the list before it goes away; the module
    // found above is then given back to the manager.
    screen->RemoveListener(&touches);
    manager->ReleaseModule(screen);
}

}  // namespace
