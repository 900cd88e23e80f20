/*
 * Tests the view that drives the frames: what one DrawView does and in which order, when the run
 * loop ticks it, how the pace drops while the picture stands still, and how touches become
 * messages. Renderer, system and message handler write their steps to one global list, so their
 * order can be compared directly. Most tests call DrawView themselves to control the exact number
 * of frames; the others let a local run loop do it. Touch messages are only queued, and reach the
 * recorder when the queue is processed.
 */
#include "framework/display/EAGLView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/app/EventMessage.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/shell/Screen.h"
#include "tests/framework/app/FakeSystem.h"

namespace {

using namespace QZMCore;

// Shared by the renderer, the system and the tick handler, so that their steps form one sequence.
// The fixture's constructor clears it.
std::vector<std::string> gEAGLViewSteps;

class RecordingRenderer : public QZ::Platform::ESRenderer {
public:
    bool ResizeFromLayer(const QZ::Platform::GLLayer& layer) override {
        gEAGLViewSteps.push_back("resize " + std::to_string(layer.mWidth) + "x" + std::to_string(layer.mHeight));
        return true;
    }
    void BeginRender() override { gEAGLViewSteps.push_back("begin"); }
    void EndRender() override { gEAGLViewSteps.push_back("end"); }
    void InitSecondaryThread() override {}
    int32_t GetBackingWidth() const override { return 1; }
    int32_t GetBackingHeight() const override { return 1; }
    // Hands back one RGBA pixel, 4 bytes for 1 x 1, so the size and the buffer agree.
    bool ReadPixels(std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height) override {
        gEAGLViewSteps.push_back("read");
        rgba.assign(4, 7);
        width = height = 1;
        return true;
    }
};

class RecordingSystem : public QZTest::FakeSystem {
public:
    void LimitFps() override { gEAGLViewSteps.push_back("limit"); }
};

// Records the tick, and posts one more message from inside the frame's processing.
class TickHandler : public QZ::Messaging::IHandler {
public:
    explicit TickHandler(QZ::Messaging::Server& server) : mServer(server) {}
    bool HandleMessage(uint32_t id, QZ::Messaging::IMessage*) override {
        if (id == kMsgFrameTick) {
            gEAGLViewSteps.push_back("tick");
            // Posted while the queue is being processed, to show that the same frame still
            // delivers it. The handler must be registered for both ids to see it.
            mServer.MessagePost(kMsgMemoryWarning, nullptr, 0, nullptr);
        } else {
            gEAGLViewSteps.push_back("posted in the frame");
        }
        return true;
    }

private:
    QZ::Messaging::Server& mServer;
};

// A touch message as the view sends it: position in pixels at payload offsets 0 and 4, the touch's
// id at offset 8, and the source id from the record.
struct TouchRecord {
    uint32_t mId;
    float mX;
    float mY;
    uint32_t mTouch;
    int32_t mSource;
};

class EAGLViewTouchRecorder : public QZ::Messaging::IHandler {
public:
    bool HandleMessage(uint32_t id, QZ::Messaging::IMessage* message) override {
        auto* record = static_cast<EventMessage*>(message);
        // Reads the record without a null check, so it may be registered only for messages that
        // carry one, as touch messages do, the cancelling one included.
        mSeen.push_back({id, record->GetPayload<float>(0), record->GetPayload<float>(4),
                         record->GetPayload<uint32_t>(8), record->GetSourceId()});
        return true;
    }
    std::vector<TouchRecord> mSeen;
};

class EAGLViewTest : public ::testing::Test {
protected:
    EAGLViewTest() {
        gEAGLViewSteps.clear();
        QZ::Platform::SetMainScreenScale(1.0f);
        mView.SetSystem(&mSystem);
        mView.SetAllocator(mSystem.GetAllocator());
        mView.SetDispatcher(&mSystem.mServer);
        for (uint32_t id : {kMsgTouchBegan, kMsgTouchMoved, kMsgTouchEnded, kMsgTouchesCancelled})
            mSystem.mServer.AddHandler(&mTouches, id, false, 0);
    }
    // Processes the queue and empties the record, so each call returns only the touches sent since
    // the last one.
    std::vector<TouchRecord> Delivered() {
        mSystem.mServer.ProcessQueue();
        auto seen = mTouches.mSeen;
        mTouches.mSeen.clear();
        return seen;
    }

    RecordingSystem mSystem;
    EAGLView mView{320, 480, true};
    EAGLViewTouchRecorder mTouches;
};

TEST_F(EAGLViewTest, FrameOrder) {
    RecordingRenderer renderer;
    TickHandler ticks(mSystem.mServer);
    mSystem.mServer.AddHandler(&ticks, kMsgFrameTick, false, 0);
    mSystem.mServer.AddHandler(&ticks, kMsgMemoryWarning, false, 0);
    mView.SetRenderer(&renderer);
    mView.SetCapturesFrames(true);
    mView.DrawView();
    // The message posted during the tick is handled before the pixels are read, and they are read
    // before EndRender. The frame limit comes last.
    EXPECT_EQ(gEAGLViewSteps, (std::vector<std::string>{"begin", "tick", "posted in the frame", "read", "end", "limit"}));
    EXPECT_EQ(mView.GetFrameCount(), 1u);
    std::vector<uint8_t> frame;
    uint32_t width = 0, height = 0;
    EXPECT_TRUE(mView.GetCapturedFrame(frame, width, height));

    // Without a renderer the frame still ticks.
    gEAGLViewSteps.clear();
    // The renderer is a local, so the view must let go of it before it's destroyed. Capturing is
    // still on, but with no renderer there is no "read" step.
    mView.SetRenderer(nullptr);
    mView.DrawView();
    EXPECT_EQ(gEAGLViewSteps, (std::vector<std::string>{"tick", "posted in the frame", "limit"}));
}

TEST_F(EAGLViewTest, AnimationOnTheRunLoop) {
    QZ::Platform::RunLoop loop;
    mView.SetRunLoop(&loop);
    EXPECT_TRUE(mView.UsesDisplayLink());
    EXPECT_TRUE(mView.UseGenericFpsLimiter());
    mView.StartAnimation();
    // Starting twice must not count twice: the single StopAnimation below ends it.
    mView.StartAnimation();
    EXPECT_TRUE(mView.IsAnimating());
    EXPECT_TRUE(loop.HasTick());
    EXPECT_EQ(loop.GetTickInterval(), 0.0) << "the display link ticks every turn";
    // One turn of the loop is one tick, and one tick draws one frame.
    loop.RunOnce(0);
    EXPECT_EQ(mView.GetFrameCount(), 1u);
    mView.StopAnimation();
    EXPECT_FALSE(mView.IsAnimating());
    EXPECT_FALSE(loop.HasTick());
    loop.RunOnce(0);
    EXPECT_EQ(mView.GetFrameCount(), 1u);
}

// A renderer that tells whether each frame stood still, as a window's renderer does.
class StillRenderer : public QZ::Platform::ESRenderer {
public:
    bool ResizeFromLayer(const QZ::Platform::GLLayer&) override { return true; }
    void BeginRender() override {}
    void EndRender() override {}
    bool LastFrameStill() const override { return mbStill; }
    void PresentNextFrame() override { ++mnPresentsAsked; }
    void InitSecondaryThread() override {}
    int32_t GetBackingWidth() const override { return 1; }
    int32_t GetBackingHeight() const override { return 1; }
    bool ReadPixels(std::vector<uint8_t>&, uint32_t&, uint32_t&) override { return false; }
    bool mbStill = true;
    int mnPresentsAsked = 0;
};

// Holds the pace from inside the frame, as the game does while its connections work.
class PaceHolder : public QZ::Messaging::IHandler {
public:
    bool HandleMessage(uint32_t, QZ::Messaging::IMessage*) override {
        // The hold lasts for the current frame only, so it's renewed in each tick while mbHold is
        // set.
        if (mbHold) EAGLView::HoldPaceThisFrame();
        return true;
    }
    bool mbHold = false;
};

TEST_F(EAGLViewTest, TicksSlowWhileThePictureStandsStill) {
    QZ::Platform::RunLoop loop;
    StillRenderer renderer;
    PaceHolder holder;
    mSystem.mServer.AddHandler(&holder, kMsgFrameTick, false, 0);
    mView.SetRunLoop(&loop);
    mView.SetRenderer(&renderer);
    mView.StartAnimation();
    // Draws directly instead of running the loop, so the number of frames is exact and doesn't
    // depend on the tick interval.
    const auto stillFrames = [&](uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) mView.DrawView();
    };
    // One frame short of the limit keeps the full pace; the next one reaches it and slows the
    // ticks.
    stillFrames(EAGLView::kStillFramesBeforeSlowTicks - 1);
    EXPECT_EQ(loop.GetTickInterval(), 0.0);
    stillFrames(1);
    EXPECT_TRUE(mView.TicksSlowed());
    EXPECT_DOUBLE_EQ(loop.GetTickInterval(), EAGLView::kSlowTickSeconds);

    // A frame that moved brings the pace back, and the count starts again.
    renderer.mbStill = false;
    mView.DrawView();
    EXPECT_FALSE(mView.TicksSlowed());
    EXPECT_EQ(loop.GetTickInterval(), 0.0);
    renderer.mbStill = true;
    // Had the moving frame not reset the count, these frames would already have gone past the
    // limit.
    stillFrames(EAGLView::kStillFramesBeforeSlowTicks - 1);
    EXPECT_FALSE(mView.TicksSlowed());

    // A frame whose handlers hold the pace counts as moving.
    stillFrames(1);
    ASSERT_TRUE(mView.TicksSlowed());
    // The renderer still reports a still picture, so only the hold can bring the pace back.
    holder.mbHold = true;
    mView.DrawView();
    EXPECT_FALSE(mView.TicksSlowed());
    holder.mbHold = false;

    // Input: the pace comes back and the next frame is presented.
    stillFrames(EAGLView::kStillFramesBeforeSlowTicks);
    ASSERT_TRUE(mView.TicksSlowed());
    mView.WakeTicks();
    EXPECT_FALSE(mView.TicksSlowed());
    EXPECT_EQ(loop.GetTickInterval(), 0.0);
    // Only WakeTicks asks for a present; neither the moving frame nor the held one did, so the
    // count is 1 for the whole test.
    EXPECT_EQ(renderer.mnPresentsAsked, 1);

    // Stopped, the view keeps no tick; started again, at the full pace.
    stillFrames(EAGLView::kStillFramesBeforeSlowTicks);
    mView.StopAnimation();
    EXPECT_FALSE(loop.HasTick());
    mView.StartAnimation();
    EXPECT_FALSE(mView.TicksSlowed());
    EXPECT_EQ(loop.GetTickInterval(), 0.0);
    mView.StopAnimation();
    // The view outlives the local renderer and must not keep pointing at it.
    mView.SetRenderer(nullptr);
}

// The picture at rest is told once per rest: after enough unchanged frames since the last change
// and the last input, whether or not the frames' handlers hold the pace.
TEST_F(EAGLViewTest, ThePictureAtRestIsToldOncePerRest) {
    QZ::Platform::RunLoop loop;
    StillRenderer renderer;
    PaceHolder holder;
    mSystem.mServer.AddHandler(&holder, kMsgFrameTick, false, 0);
    int rests = 0;
    // The observer refers to a local variable, so it's removed again at the end of the test.
    mView.SetRestObserver([&] { ++rests; });
    mView.SetRunLoop(&loop);
    mView.SetRenderer(&renderer);
    mView.StartAnimation();
    const auto frames = [&](uint32_t count, bool still) {
        renderer.mbStill = still;
        for (uint32_t i = 0; i < count; ++i) mView.DrawView();
    };
    frames(EAGLView::kStillFramesBeforeSlowTicks - 1, true);
    EXPECT_EQ(rests, 0);
    frames(1, true);
    EXPECT_EQ(rests, 1);
    // Three more times the limit, and still the same rest: the observer isn't called once per
    // limit reached.
    frames(3 * EAGLView::kStillFramesBeforeSlowTicks, true);
    EXPECT_EQ(rests, 1) << "told again while still at rest";

    // A changed frame, or input, starts the count again.
    frames(1, false);
    frames(EAGLView::kStillFramesBeforeSlowTicks - 1, true);
    // The frames on either side of the input are each one short of the limit. Together they would
    // pass it, so the unchanged count shows that the input started it again.
    mView.WakeTicks();
    frames(EAGLView::kStillFramesBeforeSlowTicks - 1, true);
    EXPECT_EQ(rests, 1) << "input did not start the count again";
    frames(1, true);
    EXPECT_EQ(rests, 2);

    // A held pace (connections in flight) keeps the frame pace, not the picture from resting.
    holder.mbHold = true;
    // A moving frame is needed to end the previous rest; without it no further rest could be told.
    frames(1, false);
    frames(EAGLView::kStillFramesBeforeSlowTicks, true);
    EXPECT_EQ(rests, 3);
    // The two effects part here: the rest was told, while the held pace kept the ticks at full
    // speed.
    EXPECT_FALSE(mView.TicksSlowed());
    holder.mbHold = false;
    mView.StopAnimation();
    mView.SetRenderer(nullptr);
    mView.SetRestObserver(nullptr);
}

TEST_F(EAGLViewTest, TimerPathOnOlderSystems) {
    QZ::Platform::RunLoop loop;
    // Version 3.0 has no display link, so the view falls back to a timer with a real interval,
    // 1/60 s unless a limit is set.
    EAGLView view(320, 480, true, "3.0");
    view.SetRunLoop(&loop);
    EXPECT_FALSE(view.UseGenericFpsLimiter());
    view.StartAnimation();
    EXPECT_DOUBLE_EQ(loop.GetTickInterval(), 1.0 / 60);
    // Changing the limit while animating must replace the running timer with one at the new
    // interval.
    view.SetFpsLimit(30);
    EXPECT_TRUE(view.IsAnimating());
    EXPECT_DOUBLE_EQ(loop.GetTickInterval(), 1.0 / 30);
    EXPECT_EQ(view.GetFpsLimit(), 30u);

    // The parts are compared as numbers, not as text: "3.10" is above "3.1" and "10.0" is above
    // "3.1". A version without a minor part, such as "3", is refused.
    for (const char* version : {"3.1", "3.1.3", "4.0", "10.0", "3.10"}) EXPECT_TRUE(EAGLView::IsDisplayLinkVersion(version)) << version;
    for (const char* version : {"3.0", "2.2.1", "", "3"}) EXPECT_FALSE(EAGLView::IsDisplayLinkVersion(version)) << version;
}

TEST_F(EAGLViewTest, TouchesOfOneFingerTooMany) {
    EAGLView::Touch fingers[6];
    // The ids run from 100 to 105, and the position equals the finger's index.
    for (uint32_t i = 0; i < 6; ++i) fingers[i] = {100 + i, float(i), float(i)};
    mView.TouchesBegan(fingers, 5);
    EXPECT_EQ(Delivered().size(), 5u);

    // A sixth finger on a phone cancels everything.
    mView.TouchesBegan(fingers + 5, 1);
    auto seen = Delivered();
    // Five tracked touches and one new one make six. The result is one cancelling message, not one
    // per finger, and the sixth touch isn't reported as begun.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].mId, kMsgTouchesCancelled);
    EXPECT_EQ(seen[0].mSource, 1000);
    // The cancellation cleared the tracking, so the fingers still on the screen count as unknown
    // from here on.
    mView.TouchesMoved(fingers, 5);
    mView.TouchesEnded(fingers, 5);
    EXPECT_TRUE(Delivered().empty()) << "the forgotten touches report nothing";

    // The next new touch is reported normally.
    mView.TouchesBegan(fingers + 5, 1);
    seen = Delivered();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].mId, kMsgTouchBegan);
    EXPECT_EQ(seen[0].mTouch, 105u);
}

TEST_F(EAGLViewTest, TabletTakesElevenFingers) {
    // The tablet idiom raises the limit to 11, so ten fingers are still accepted.
    mView.SetUserInterfaceIdiom(1);
    EXPECT_EQ(mView.GetPointerCountMax(), 11);
    std::vector<EAGLView::Touch> fingers;
    for (uint32_t i = 0; i < 12; ++i) fingers.push_back({i + 1, 0, 0});
    mView.TouchesBegan(fingers.data(), 10);
    Delivered();
    // 10 + 2 = 12 is over the limit, so the whole batch is turned down: not even its first finger,
    // which would have fitted, is reported as begun.
    mView.TouchesBegan(fingers.data() + 10, 2);
    const auto seen = Delivered();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].mId, kMsgTouchesCancelled);
    EXPECT_EQ(mView.GetTrackedTouchCount(), 0u);
}

TEST_F(EAGLViewTest, TouchesAreScaledAndFollowed) {
    QZ::Platform::SetMainScreenScale(2.0f);
    // Built after the scale was set; the fixture's own view was built before that.
    EAGLView view(320, 480, true);
    view.SetAllocator(mSystem.GetAllocator());
    view.SetDispatcher(&mSystem.mServer);
    const EAGLView::Touch finger{7, 100, 50};
    const EAGLView::Touch stranger{8, 1, 1};
    view.TouchesMoved(&stranger, 1);
    view.TouchesEnded(&stranger, 1);
    EXPECT_TRUE(Delivered().empty()) << "a touch never tracked reports nothing";

    view.TouchesBegan(&finger, 1);
    view.TouchesMoved(&finger, 1);
    view.TouchesEnded(&finger, 1);
    // The touch has ended and is no longer tracked, so this move adds no message: three arrive,
    // not four.
    view.TouchesMoved(&finger, 1);
    const auto seen = Delivered();
    ASSERT_EQ(seen.size(), 3u);
    const uint32_t ids[] = {kMsgTouchBegan, kMsgTouchMoved, kMsgTouchEnded};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[i].mId, ids[i]);
        // Positions are scaled from points to pixels: 100 * 2 = 200 and 50 * 2 = 100.
        EXPECT_FLOAT_EQ(seen[i].mX, 200.0f);
        EXPECT_FLOAT_EQ(seen[i].mY, 100.0f);
        EXPECT_EQ(seen[i].mTouch, 7u);
        EXPECT_EQ(seen[i].mSource, 1000);
    }
    view.TouchesBegan(&finger, 1);
    view.TouchesCancelled();
    EXPECT_EQ(view.GetTrackedTouchCount(), 0u);
    // The scale is process-wide, and the next fixture builds its view before its constructor body
    // sets the scale, so it's put back here.
    QZ::Platform::SetMainScreenScale(1.0f);
}

TEST_F(EAGLViewTest, BoundsChangeLaysOutOnTheNextTurn) {
    QZ::Platform::RunLoop loop;
    RecordingRenderer renderer;
    mView.SetRunLoop(&loop);
    mView.SetRenderer(&renderer);
    mView.SetBounds(480, 320);
    // The same bounds again must not lead to a second layout; one "resize" is expected below.
    mView.SetBounds(480, 320);
    EXPECT_TRUE(gEAGLViewSteps.empty());
    loop.RunOnce(0);
    // The layout resizes the renderer and then draws a whole frame. There is no "tick" because
    // this test registers no handler for it.
    EXPECT_EQ(gEAGLViewSteps, (std::vector<std::string>{"resize 480x320", "begin", "end", "limit"}));
}

}  // namespace
