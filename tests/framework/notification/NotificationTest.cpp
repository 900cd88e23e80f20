/*
 * Follows pushes, opened URLs, device tokens and launch notifications from the system to the
 * listeners. The app delegate queues what arrives, a drawn frame delivers it through the
 * notification module, and a queued push or URL leaves its queue afterwards. Recorders keep each
 * call as a row that can be compared. Most tests run over a launched delegate; the last drives a
 * bare module on a fake system, where launch data comes from properties.
 */
#include "framework/notification/Notification.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/app/ModuleManager.h"
#include "framework/display/EAGLView.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/shell/RemoteNotifications.h"
#include "tests/core/io/RecordingAllocator.h"
#include "tests/framework/app/FakeSystem.h"
#include "tests/framework/app/LaunchedDelegate.h"

namespace {

using namespace QZMCore;
using QZ::Flare::INotification;
using QZ::Flare::NotificationData;

struct NotificationSeen {
    std::string mKind;
    int32_t mCode;
    std::string mText;
    const void* mpPlatformData;
    // Copied during the call, because the entry it points at is gone from the queue by the time a
    // test looks.
    std::string mQueued;  // the text the platform data points at, for pushes and URLs

    // This compares the data pointer by address too, so equal rows mean that both listeners were
    // shown the very same object.
    bool operator==(const NotificationSeen&) const = default;
};

class NotificationRecorder : public QZ::Flare::INotificationListener {
public:
    void OnPushNotification(INotification* n, const NotificationData* d) override { Add("push", n, d, true); }
    void OnLaunchNotification(INotification* n, const NotificationData* d) override { Add("launch", n, d, false); }
    void OnDeviceToken(INotification* n, const NotificationData* d) override { Add("token", n, d, false); }
    void OnOpenUrl(INotification* n, const NotificationData* d) override { Add("url", n, d, true); }

    std::vector<NotificationSeen> mSeen;
    std::vector<INotification*> mModules;
    std::function<void()> mOnCall;

private:
    void Add(const char* kind, INotification* module, const NotificationData* data, bool queued) {
        // The cast holds only for pushes and URLs. The other kinds point at different types, so
        // `queued` must be false for them and the pointer is then kept but not read. A null
        // pointer gives an empty text.
        const auto* text = static_cast<const std::string*>(data->mpPlatformData);
        mSeen.push_back({kind, data->mCode, data->mText.c_str(), data->mpPlatformData,
                         queued && text ? *text : std::string()});
        mModules.push_back(module);
        // The hook runs last, so a listener that removes itself in it has already recorded the
        // event.
        if (mOnCall) mOnCall();
    }
};

// The module as the game creates it, over a launched delegate's queues.
class NotificationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mLaunched.mbLaunched);
        // The module has to be registered before the manager can find it by id.
        RegisterNotificationModule();
        mpManager = mDelegate.GetSystem().GetModuleManager();
        mpModule = static_cast<INotification*>(mpManager->FindModule(kNotificationModuleId, 0));
        ASSERT_NE(mpModule, nullptr);
        EXPECT_STREQ(mpModule->GetDescription(), "push notification manager");
        mpModule->AddListener(&mFirst);
        mpModule->AddListener(&mSecond);
    }
    void TearDown() override {
        // A failed assertion in SetUp can leave the module null, and TearDown still runs. The
        // removals below may also repeat ones a test has made, so removing an absent listener must
        // do nothing.
        if (!mpModule) return;
        mpModule->RemoveListener(&mFirst);
        mpModule->RemoveListener(&mSecond);
        // Pairs with the FindModule in SetUp.
        mpManager->ReleaseModule(mpModule);
    }
    // Drawing the view runs one whole frame, and that is when queued messages reach the module.
    void Frame() { mDelegate.GetGLView()->DrawView(); }
    bool PushQueueEmpty() {
        std::string head;
        return !mDelegate.GetHeadPushNotificationData(head);
    }
    bool UrlQueueEmpty() {
        std::string head;
        return !mDelegate.GetHeadOpenUrlData(head);
    }

    QZTest::LaunchedDelegate mLaunched;
    // This refers to a member of mLaunched, so it must be declared after it.
    AppDelegate& mDelegate = mLaunched.mDelegate;
    IModuleManager* mpManager = nullptr;
    INotification* mpModule = nullptr;
    NotificationRecorder mFirst;
    NotificationRecorder mSecond;
};

TEST_F(NotificationTest, RemoteNotificationsReachListenersInOrderAndLeaveTheQueue) {
    mDelegate.DidReceiveRemoteNotification("{\"aps\":\"caf\xC3\xA9\"}");
    mDelegate.DidReceiveRemoteNotification("{\"aps\":\"second\"}");
    Frame();
    ASSERT_EQ(mFirst.mSeen.size(), 2u);
    // The message's text is ISO Latin-1; the platform data is the queued payload as given.
    EXPECT_EQ(mFirst.mSeen[0].mKind, "push");
    EXPECT_EQ(mFirst.mSeen[0].mCode, 0);
    // The accented letter is the two bytes C3 A9 in the queued payload and the single byte E9 in
    // the message's text.
    EXPECT_EQ(mFirst.mSeen[0].mText, "{\"aps\":\"caf\xE9\"}");
    EXPECT_EQ(mFirst.mSeen[0].mQueued, "{\"aps\":\"caf\xC3\xA9\"}");
    EXPECT_EQ(mFirst.mSeen[1].mQueued, "{\"aps\":\"second\"}");
    EXPECT_EQ(mSecond.mSeen, mFirst.mSeen);
    EXPECT_EQ(mFirst.mModules[0], mpModule);
    EXPECT_TRUE(PushQueueEmpty());

    // With no listener the entry still leaves the queue.
    mpModule->RemoveListener(&mFirst);
    mpModule->RemoveListener(&mSecond);
    mDelegate.DidReceiveRemoteNotification("unheard");
    Frame();
    EXPECT_TRUE(PushQueueEmpty());
    EXPECT_EQ(mFirst.mSeen.size(), 2u);
}

TEST_F(NotificationTest, OpenedUrlsReachListenersOldestFirst) {
    mDelegate.HandleOpenUrl("zorbmq://first");
    mDelegate.HandleOpenUrl("zorbmq://second");
    Frame();
    ASSERT_EQ(mFirst.mSeen.size(), 2u);
    EXPECT_EQ(mFirst.mSeen[0].mKind, "url");
    // A URL travels only as platform data; the message's own text stays empty.
    EXPECT_EQ(mFirst.mSeen[0].mText, "");
    EXPECT_EQ(mFirst.mSeen[0].mQueued, "zorbmq://first");
    EXPECT_EQ(mFirst.mSeen[1].mQueued, "zorbmq://second");
    EXPECT_EQ(mSecond.mSeen, mFirst.mSeen);
    EXPECT_TRUE(UrlQueueEmpty());
}

TEST_F(NotificationTest, ListenerRemovingItselfDuringDeliveryIsDroppedAfterTheWalk) {
    // The first listener leaves when told of the first URL: the second still hears both, and each
    // URL leaves the queue once.
    mFirst.mOnCall = [&] { mpModule->RemoveListener(&mFirst); };
    mDelegate.HandleOpenUrl("zorbmq://a");
    mDelegate.HandleOpenUrl("zorbmq://b");
    mDelegate.HandleOpenUrl("zorbmq://c");
    Frame();
    ASSERT_EQ(mFirst.mSeen.size(), 1u);
    EXPECT_EQ(mFirst.mSeen[0].mQueued, "zorbmq://a");
    // Had the removal shifted the list at once, the second listener could have been skipped for
    // the first URL and would hold two rows instead of three.
    ASSERT_EQ(mSecond.mSeen.size(), 3u);
    EXPECT_EQ(mSecond.mSeen[1].mQueued, "zorbmq://b");
    EXPECT_EQ(mSecond.mSeen[2].mQueued, "zorbmq://c");
    EXPECT_TRUE(UrlQueueEmpty());
}

TEST_F(NotificationTest, RegistrationAnswersWithTheFailureOnLinux) {
    const uint8_t token[] = {0x0A, 0xFF};
    mDelegate.DidRegisterForRemoteNotifications(token, sizeof token);
    mpModule->RegisterForRemoteNotifications(QZ::Flare::kNotificationTypeAlert | QZ::Flare::kNotificationTypeBadge);
    // The module translates its own type flags into the platform's, so both requested kinds must
    // arrive there.
    EXPECT_EQ(QZ::Platform::GetRequestedRemoteNotificationTypes(),
              QZ::Platform::kRemoteNotificationTypeAlert | QZ::Platform::kRemoteNotificationTypeBadge);
    // This frame delivers only the token; the answer to the request isn't posted yet.
    Frame();
    // The platform answers on the run loop's next turn; the frame after that delivers it.
    QZ::Platform::RunLoop::Main().RunOnce(0);
    Frame();
    ASSERT_EQ(mFirst.mSeen.size(), 2u);
    // The token's bytes become two upper-case hex digits each, 0A and FF, and the data points at
    // the delegate's stored token. The failure arrives under the same kind, told apart by a code
    // other than 0 and by null data.
    EXPECT_EQ(mFirst.mSeen[0], (NotificationSeen{"token", 0, "0AFF", &mDelegate.GetDeviceToken(), ""}));
    EXPECT_EQ(mFirst.mSeen[1], (NotificationSeen{"token", QZ::Platform::kRemoteNotificationsUnsupported,
                                     QZ::Platform::kRemoteNotificationsUnsupportedText, nullptr, ""}));
    mpModule->UnregisterForRemoteNotifications();
    EXPECT_EQ(QZ::Platform::GetRequestedRemoteNotificationTypes(), 0u);
}

// A launch notification held by the system reaches each listener as it is added; none is held
// unless the launch properties say so.
TEST(NotificationModuleTest, LaunchNotificationGoesToEachNewListener) {
    QZTest::RecordingAllocator allocator;
    QZTest::FakeSystem system(&allocator);
    ModuleInfo info(kNotificationModuleId, 0, kNotificationModuleKey, kNotificationModuleDescription, 0);
    Notification module;
    module.Init(&system, &info, &allocator);
    // Init subscribes the module to URL messages; Shutdown has to undo this, as the count of 0 at
    // the end checks.
    EXPECT_EQ(system.mServer.GetHandlerCount(kMsgUrlOpened), 1u);
    NotificationRecorder before;
    module.AddListener(&before);
    EXPECT_TRUE(before.mSeen.empty());

    // Only the address matters. The property carries it as decimal text, and the module turns it
    // back into the pointer the listener gets.
    static const int kPayload = 0;
    system.mProperties["sys.os.pushNotificationCount"] = "1";
    system.mProperties["sys.os.pushNotificationData"] = "{\"aps\":1}";
    system.mProperties["sys.os.pushNotificationRawDataPointer"] =
        std::to_string(reinterpret_cast<uintptr_t>(&kPayload));
    NotificationRecorder after;
    module.AddListener(&after);
    module.AddListener(&after);  // present already: told once
    ASSERT_EQ(after.mSeen.size(), 1u);
    EXPECT_EQ(after.mSeen[0], (NotificationSeen{"launch", 0, "{\"aps\":1}", &kPayload, ""}));
    // Launch data is given out only while a listener is being added, so one added before the
    // properties were set isn't told later.
    EXPECT_TRUE(before.mSeen.empty());

    // The platform-independent module has no queues: a URL message carries no platform data.
    system.mServer.MessagePost(kMsgUrlOpened, nullptr);
    system.mServer.ProcessQueue();
    ASSERT_EQ(before.mSeen.size(), 1u);
    EXPECT_EQ(before.mSeen[0], (NotificationSeen{"url", 0, "", nullptr, ""}));

    module.Shutdown();
    EXPECT_EQ(system.mServer.GetHandlerCount(kMsgUrlOpened), 0u);
    system.mServer.Clear();
}

}  // namespace
