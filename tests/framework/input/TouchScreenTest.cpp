/*
 * Runs a touch-screen module against a fake system, feeding it raw touch, display and life-cycle
 * messages through the system's message server and checking what comes out. One recorder is both
 * message handler and touch listener, so its single log shows the notice message and the listener
 * call for an event, and their order. The fixture's posting helpers also run the queue, so results
 * are in the log when they return, and Take empties it between steps. The last test builds the
 * module through the registry and module manager instead.
 */
#include "framework/input/TouchScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "framework/app/LifeCycle.h"
#include "framework/app/ModuleManager.h"
#include "framework/app/ModuleRegistry.h"
#include "tests/core/io/RecordingAllocator.h"
#include "tests/framework/app/FakeSystem.h"

namespace {

using namespace QZMCore;
using QZ::Flare::ITouchScreen;

std::string Event(const char* kind, uint32_t index, float x, float y) {
    char text[96];
    // %g writes whole floats without decimals, so index 1 at 479,319 gives `began 1 479,319` and
    // expected texts stay short.
    std::snprintf(text, sizeof text, "%s %u %g,%g", kind, index, static_cast<double>(x), static_cast<double>(y));
    return text;
}

// Records the framework messages ("msg began 1 479,319") and the listener calls ("began 1
// 479,319") in one sequence.
class TouchScreenRecorder : public QZ::Messaging::IHandler, public QZ::Flare::ITouchListener {
public:
    bool HandleMessage(uint32_t id, QZ::Messaging::IMessage* message) override {
        const auto* record = static_cast<EventMessage*>(message);
        // An id other than the three named here counts as cancelled; the fixture registers one
        // such id, kMsgTouch. In the payload x is at byte 0, y at 4 and the index at 8.
        const char* kind = id == kMsgTouchBeganNotice   ? "began"
                           : id == kMsgTouchMovedNotice ? "moved"
                           : id == kMsgTouchEndedNotice ? "ended"
                                                        : "cancelled";
        EXPECT_EQ(record->GetSourceId(), kTouchScreenModuleId);
        mLog.push_back("msg " + Event(kind, record->GetPayload<uint32_t>(8), record->GetPayload<float>(0),
                                      record->GetPayload<float>(4)));
        return true;
    }
    void OnTouchBegan(ITouchScreen* screen, uint32_t index, float x, float y) override { Call(screen, "began", index, x, y); }
    void OnTouchMoved(ITouchScreen* screen, uint32_t index, float x, float y) override { Call(screen, "moved", index, x, y); }
    void OnTouchEnded(ITouchScreen* screen, uint32_t index, float x, float y) override { Call(screen, "ended", index, x, y); }
    void OnTouchCancelled(ITouchScreen* screen, uint32_t index, float x, float y) override {
        Call(screen, "cancelled", index, x, y);
    }
    std::vector<std::string> Take() { return std::exchange(mLog, {}); }

    std::vector<std::string> mLog;
    std::vector<ITouchScreen*> mScreens;
    std::function<void()> mOnCall;

private:
    void Call(ITouchScreen* screen, const char* kind, uint32_t index, float x, float y) {
        mScreens.push_back(screen);
        // The entry is logged before mOnCall runs, so a callback that removes this listener still
        // leaves its call in the log.
        mLog.push_back(Event(kind, index, x, y));
        if (mOnCall) mOnCall();
    }
};

// A touch-screen module over a fake system whose life cycle is active.
class TouchScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (uint32_t id : {kMsgTouchBeganNotice, kMsgTouchMovedNotice, kMsgTouchEndedNotice, kMsgTouch})
            mSystem.mServer.AddHandler(&mRecorder, id, false, 0);
        // The life cycle is created, stored in the system and initialised before mScreen.Init, so
        // that the screen is given a system whose life cycle is already active.
        mpLifeCycle = LifeCycle::Create(&mAllocator, &mSystem);
        mSystem.mpLifeCycle = mpLifeCycle;
        mpLifeCycle->Init(&mSystem, &mAllocator);
        mScreen.Init(&mSystem, &mInfo, &mAllocator);
        mScreen.AddListener(&mRecorder);
    }
    void TearDown() override {
        // The screen goes first, while the server and life cycle still exist; the zero counts then
        // show that it left no handler behind. The final Clear drops the recorder's handlers,
        // since the recorder is destroyed before the system.
        mScreen.Shutdown();
        EXPECT_EQ(mSystem.mServer.GetHandlerCount(kMsgTouchBegan), 0u);
        EXPECT_EQ(mSystem.mServer.GetHandlerCount(kMsgActivated), 0u);
        mpLifeCycle->Shutdown();
        LifeCycle::Destroy(&mAllocator, mpLifeCycle);
        mSystem.mServer.Clear();
    }
    // What the view posts, delivered by the next frame.
    void Raw(uint32_t id, uint32_t touch, float x = 0, float y = 0, int32_t source = kTouchScreenModuleId) {
        // The layout matches the notices, except that byte 8 holds the platform's identity for the
        // touch where a notice holds the module's index. The default source is the module's own
        // id, which the module requires of raw touches.
        EventMessage* message = EventMessage::Create(&mAllocator, nullptr);
        message->SetSourceId(source);
        message->SetPayload<float>(0, x);
        message->SetPayload<float>(4, y);
        message->SetPayload<uint32_t>(8, touch);
        mSystem.mServer.MessagePost(id, message);
        mSystem.mServer.ProcessQueue();
    }
    void Size(uint32_t width, uint32_t height) {
        EventMessage* message = EventMessage::Create(&mAllocator, nullptr);
        message->SetPayload<uint32_t>(0, width);
        message->SetPayload<uint32_t>(4, height);
        mSystem.mServer.MessagePost(kMsgDisplaySize, message);
        mSystem.mServer.ProcessQueue();
    }
    void Post(uint32_t id) {
        mSystem.mServer.MessagePost(id, nullptr);
        mSystem.mServer.ProcessQueue();
    }
    // Each event as the message and then the listener call.
    static std::vector<std::string> Both(std::initializer_list<std::string> events) {
        std::vector<std::string> log;
        for (const std::string& event : events) {
            log.push_back("msg " + event);
            log.push_back(event);
        }
        return log;
    }

    QZTest::RecordingAllocator mAllocator;
    QZTest::FakeSystem mSystem{&mAllocator};
    LifeCycle* mpLifeCycle = nullptr;
    ModuleInfo mInfo{kTouchScreenModuleId, 0, kTouchScreenModuleKey, kTouchScreenModuleDescription, 0};
    TouchScreenIos mScreen;
    TouchScreenRecorder mRecorder;
};

TEST_F(TouchScreenTest, IndicesStartAtOneAndAreNeverReused) {
    Raw(kMsgTouchBegan, 100, 1, 2);
    Raw(kMsgTouchBegan, 200, 3, 4);
    // A move of a touch not yet known begins it.
    Raw(kMsgTouchMoved, 300, 5, 6);
    Raw(kMsgTouchEnded, 200, 7, 8);
    // An end of an unknown touch is nothing.
    Raw(kMsgTouchEnded, 999, 7, 8);
    Raw(kMsgTouchBegan, 400, 9, 9);
    // The platform may give a finished touch's identity to a new one: it gets a new index.
    Raw(kMsgTouchBegan, 200, 1, 1);
    EXPECT_EQ(mRecorder.Take(), Both({"began 1 1,2", "began 2 3,4", "began 3 5,6", "ended 2 7,8", "began 4 9,9",
                                      "began 5 1,1"}));
    // Indices 1, 3, 4 and 5 are still down. Identity 200 is active again as index 5, yet index 2
    // stays finished.
    EXPECT_EQ(mScreen.GetTouchCount(), 4u);
    EXPECT_FALSE(mScreen.IsTouchActive(2));
    ASSERT_FALSE(mRecorder.mScreens.empty());
    EXPECT_EQ(mRecorder.mScreens[0], static_cast<ITouchScreen*>(&mScreen));
}

TEST_F(TouchScreenTest, PositionsFollowTheOrientation) {
    struct Case {
        int32_t mOrientation;
        float mRawX, mRawY, mX, mY;
    };
    // With a size of 480 by 320 the largest positions are 479 and 319. Raw 10,20 becomes 20,469
    // under code 2 (axes swapped, 479 - 10), 469,299 under code 4 (both mirrored, 479 - 10 and 319
    // - 20) and 299,10 under code 8 (axes swapped, 319 - 20).
    const Case cases[] = {
        {1, 0, 0, 0, 0},     {1, 10, 20, 10, 20},  {2, 0, 0, 0, 479},   {2, 10, 20, 20, 469},
        {4, 0, 0, 479, 319}, {4, 10, 20, 469, 299}, {8, 0, 0, 319, 0},  {8, 10, 20, 299, 10},
        {3, 10, 20, 10, 20},  // any other code leaves positions as they are
    };
    Size(480, 320);
    uint32_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mOrientation);
        mScreen.SetOrientation(c.mOrientation);
        Raw(kMsgTouchBegan, 7, c.mRawX, c.mRawY);
        // Ending the touch leaves nothing for the next SetOrientation to cancel, which would add
        // entries to the log.
        Raw(kMsgTouchEnded, 7, c.mRawX, c.mRawY);
        ++index;
        EXPECT_EQ(mRecorder.Take(), Both({Event("began", index, c.mX, c.mY), Event("ended", index, c.mX, c.mY)}));
    }
}

TEST_F(TouchScreenTest, MovesWithoutAChangeAreDropped) {
    Raw(kMsgTouchBegan, 1, 5, 5);
    // Compared with the last known position, not the starting one: this repeats 5,5 and is
    // dropped, and so is the second 6,5. A change in one coordinate is enough to report a move.
    Raw(kMsgTouchMoved, 1, 5, 5);
    Raw(kMsgTouchMoved, 1, 6, 5);
    Raw(kMsgTouchMoved, 1, 6, 5);
    Raw(kMsgTouchMoved, 1, 6, 7);
    EXPECT_EQ(mRecorder.Take(), Both({"began 1 5,5", "moved 1 6,5", "moved 1 6,7"}));
    float x = 0, y = 0;
    EXPECT_TRUE(mScreen.GetTouchPosition(1, x, y));
    EXPECT_EQ(x, 6.0f);
    EXPECT_EQ(y, 7.0f);
}

TEST_F(TouchScreenTest, OrientationSizeAndDisplayChangesCancelEveryTouchInIndexOrder) {
    // Four separate causes that must have the same effect. The raw cancel carries identity 0,
    // which belongs to none of the three touches, and still cancels them all.
    const std::function<void()> changes[] = {
        [&] { mScreen.SetOrientation(2); },
        [&] { Size(640, 960); },
        [&] { Post(kMsgDisplayOrientation); },
        [&] { Raw(kMsgTouchesCancelled, 0); },
    };
    Size(320, 480);
    mScreen.SetOrientation(1);
    for (size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        // Three touches whose identities run against their indices; the second has moved.
        Raw(kMsgTouchBegan, 30, 1, 1);
        Raw(kMsgTouchBegan, 20, 2, 2);
        Raw(kMsgTouchBegan, 10, 3, 3);
        Raw(kMsgTouchMoved, 20, 4, 4);
        // Three indices are spent in each pass and none comes back, so the passes start at 1, 4, 7
        // and 10.
        const uint32_t first = static_cast<uint32_t>(i * 3 + 1);
        mRecorder.Take();
        changes[i]();
        // The order follows the indices although the identities run 30, 20, 10. The second touch
        // is cancelled at 4,4, its last known position, not at 2,2 where it began.
        EXPECT_EQ(mRecorder.Take(),
                  Both({Event("cancelled", first, 1, 1), Event("cancelled", first + 1, 4, 4),
                        Event("cancelled", first + 2, 3, 3)}));
        EXPECT_EQ(mScreen.GetTouchCount(), 0u);
        // Back to the first orientation and size, with no touch to cancel.
        mScreen.SetOrientation(1);
        Size(320, 480);
        EXPECT_TRUE(mRecorder.Take().empty());
    }
    // The same orientation or size again cancels nothing.
    Raw(kMsgTouchBegan, 1, 1, 1);
    mRecorder.Take();
    mScreen.SetOrientation(1);
    Size(320, 480);
    EXPECT_TRUE(mRecorder.Take().empty());
    float width = 0, height = 0;
    mScreen.GetScreenSize(width, height);
    EXPECT_EQ(width, 320.0f);
    EXPECT_EQ(height, 480.0f);
}

TEST_F(TouchScreenTest, InactiveApplicationHasNoTouches) {
    Raw(kMsgTouchBegan, 1, 1, 1);
    Raw(kMsgTouchBegan, 2, 2, 2);
    mRecorder.Take();
    Post(kMsgWillResignActive);
    EXPECT_EQ(mpLifeCycle->GetState(), LifeCycle::kStateInactive);
    EXPECT_EQ(mRecorder.Take(), Both({"cancelled 1 1,1", "cancelled 2 2,2"}));
    // Touches while inactive are not tracked, but spend their index.
    Raw(kMsgTouchBegan, 3, 3, 3);
    Raw(kMsgTouchMoved, 3, 4, 4);
    Raw(kMsgTouchEnded, 3, 4, 4);
    EXPECT_TRUE(mRecorder.Take().empty());
    EXPECT_EQ(mScreen.GetTouchCount(), 0u);
    Post(kMsgBecameActive);
    Raw(kMsgTouchBegan, 3, 5, 5);
    // Index 5 follows from 1 and 2 before the pause, 3 for the untracked begin and 4 for the move,
    // which counts as a begin because its touch is unknown. The end spends none.
    EXPECT_EQ(mRecorder.Take(), Both({"began 5 5,5"}));
}

TEST_F(TouchScreenTest, ListenerRemovedDuringAWalkIsSkippedAndDropped) {
    TouchScreenRecorder second;
    mScreen.AddListener(&second);
    mScreen.AddListener(&second);  // once only
    // The first listener removes itself and the second while told of the first touch.
    mRecorder.mOnCall = [&] {
        // Removal has to work inside the walk: `second` is next in line and must not be called any
        // more. It is also a local that dies before TearDown shuts the screen down, so it has to
        // be off the list by then.
        mScreen.RemoveListener(&mRecorder);
        mScreen.RemoveListener(&second);
    };
    Raw(kMsgTouchBegan, 1, 1, 1);
    // The message still arrives because the recorder's handlers on the server are separate from
    // the listener list.
    EXPECT_EQ(mRecorder.Take(), (std::vector<std::string>{"msg began 1 1,1", "began 1 1,1"}));
    EXPECT_TRUE(second.Take().empty());
    Raw(kMsgTouchBegan, 2, 2, 2);
    EXPECT_EQ(mRecorder.Take(), (std::vector<std::string>{"msg began 2 2,2"}));
    EXPECT_TRUE(second.Take().empty());
}

TEST_F(TouchScreenTest, QueriesAndForeignSources) {
    float width = 0, height = 0;
    mScreen.GetScreenSize(width, height);
    EXPECT_EQ(width, -1.0f);
    EXPECT_EQ(height, -1.0f);
    EXPECT_EQ(mScreen.GetMaxTouchCount(), 5);

    // Messages with a foreign source id are ignored and spend no index, so the next touch below
    // still gets 1.
    Raw(kMsgTouchBegan, 1, 10, 20, 999);
    Raw(kMsgTouchesCancelled, 1, 0, 0, 999);
    EXPECT_TRUE(mRecorder.Take().empty()) << "raw touches from another source";

    Raw(kMsgTouchBegan, 1, 10, 20);
    Raw(kMsgTouchBegan, 2, 30, 40);
    EXPECT_TRUE(mScreen.IsTouchInRect(1, 10, 20, 10, 20)) << "bounds are inclusive";
    EXPECT_FALSE(mScreen.IsTouchInRect(1, 11, 20, 30, 30));
    EXPECT_FALSE(mScreen.IsTouchInRect(3, 0, 0, 100, 100)) << "not active";
    EXPECT_TRUE(mScreen.IsAnyTouchInRect(25, 35, 30, 40));
    EXPECT_FALSE(mScreen.IsAnyTouchInRect(50, 50, 60, 60));
    float x = -5, y = -5;
    EXPECT_FALSE(mScreen.GetTouchPosition(3, x, y));
    // A failed query leaves the caller's variables untouched.
    EXPECT_EQ(x, -5.0f);
    // Raw 13 cancels one touch.
    mRecorder.Take();
    // Here the cancel is reported at the position the message carries, 31,41, not at the last
    // known 30,40. Touch 1 stays down.
    Raw(kMsgTouchGroup, 2, 31, 41);
    EXPECT_EQ(mRecorder.Take(), Both({"cancelled 2 31,41"}));
    EXPECT_EQ(mScreen.GetTouchCount(), 1u);
}

// The factory makes nothing on a system without a touch screen.
TEST(TouchScreenModuleTest, CreatedOnlyWithATouchScreen) {
    for (const char* count : {"0", "1"}) {
        SCOPED_TRACE(count);
        QZTest::RecordingAllocator allocator;
        // The registry has to exist before the module registers with it, and the property has to
        // be set before the manager's Init, so that the factory can see the count.
        ASSERT_TRUE(ModuleRegistry::Create(&allocator));
        RegisterTouchScreenModule();
        QZTest::FakeSystem system(&allocator);
        system.mProperties["sys.touchScreenCount"] = count;
        ModuleManager manager;
        system.mpModuleManager = &manager;
        manager.Init(&allocator, &system);
        IModule* module = manager.FindModule(kTouchScreenModuleId, 0);
        EXPECT_EQ(module != nullptr, count[0] == '1');
        if (module) {
            EXPECT_STREQ(module->GetKey(), "TouchScreen");
            EXPECT_TRUE(std::any_of(allocator.mRequests.begin(), allocator.mRequests.end(),
                                    [](const auto& request) { return request.name == "QZMCore::TouchScreenIos"; }));
            // The module found is handed back before the manager shuts down; with a count of 0
            // there is none to release.
            manager.ReleaseModule(module);
        }
        // The manager goes before the registry, and both go while the allocator, declared first,
        // is still alive.
        manager.Shutdown();
        ModuleRegistry::Destroy();
        system.mServer.Clear();
    }
}

}  // namespace
