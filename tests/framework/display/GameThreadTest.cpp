// The view's game thread: the system starts on it and it draws one frame per tick of the view's
// run loop, while the main thread only ticks, at the display's frame rate. The loop's clock is
// virtual: ticks are counted against the frames of a span of it.
#include <fcntl.h>
#include <semaphore.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/app/MessageIds.h"
#include "framework/display/EAGLView.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "tests/framework/app/FakeSystem.h"

namespace {

using namespace QZMCore;

// Where glibc keeps the named semaphore.
constexpr char kSemaphorePath[] = "/dev/shm/sem.mGameTicSemaphore";

// The steps of the frames with the thread that took each; any thread adds.
class StepLog {
public:
    using Step = std::pair<std::string, std::thread::id>;

    void Add(const char* step) {
        std::lock_guard<std::mutex> lock(mLock);
        mSteps.emplace_back(step, std::this_thread::get_id());
        mChanged.notify_all();
    }
    // Waits until `step` has been taken `count` times. The limit only keeps a broken run from
    // hanging: no frame takes anywhere near it.
    bool WaitFor(const std::string& step, size_t count) {
        std::unique_lock<std::mutex> lock(mLock);
        return mChanged.wait_for(lock, std::chrono::minutes(2), [&] { return Count(step) >= count; });
    }
    std::vector<Step> Steps() {
        std::lock_guard<std::mutex> lock(mLock);
        return mSteps;
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const Step& step : Steps()) names.push_back(step.first);
        return names;
    }

private:
    size_t Count(const std::string& step) const {
        size_t count = 0;
        for (const Step& taken : mSteps) count += taken.first == step;
        return count;
    }

    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<Step> mSteps;
};

class LoggingRenderer : public QZ::Platform::ESRenderer {
public:
    explicit LoggingRenderer(StepLog& log) : mLog(log) {}
    bool ResizeFromLayer(const QZ::Platform::GLLayer&) override {
        mLog.Add("resize");
        return true;
    }
    void BeginRender() override { mLog.Add("begin"); }
    void EndRender() override { mLog.Add("end"); }
    void InitSecondaryThread() override {}
    int32_t GetBackingWidth() const override { return 1; }
    int32_t GetBackingHeight() const override { return 1; }
    bool ReadPixels(std::vector<uint8_t>&, uint32_t&, uint32_t&) override { return false; }

private:
    StepLog& mLog;
};

class LoggingSystem : public QZTest::FakeSystem {
public:
    explicit LoggingSystem(StepLog& log) : mLog(log) {}
    bool Start() override {
        mLog.Add("start");
        return true;
    }

private:
    StepLog& mLog;
};

// Logs the frame ticks; while closed, the frame that reaches it waits for it to open.
class TickLogger : public QZ::Messaging::IHandler {
public:
    explicit TickLogger(StepLog& log) : mLog(log) {}
    bool HandleMessage(uint32_t, QZ::Messaging::IMessage*) override {
        mLog.Add("tick");
        std::unique_lock<std::mutex> lock(mLock);
        mOpened.wait(lock, [this] { return mOpen; });
        return true;
    }
    void SetOpen(bool open) {
        std::lock_guard<std::mutex> lock(mLock);
        mOpen = open;
        mOpened.notify_all();
    }

private:
    StepLog& mLog;
    std::mutex mLock;
    std::condition_variable mOpened;
    bool mOpen = true;
};

// A semaphore under the view's name, as a run that ended without removing it would leave it, with
// ticks nobody took. Made afresh, so that it is this test's own even when another process's view
// holds the name for an instant.
sem_t* LeaveSemaphore(unsigned count) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        sem_t* semaphore = sem_open(EAGLView::kGameTicSemaphoreName, O_CREAT | O_EXCL, 0700, count);
        if (semaphore != SEM_FAILED) return semaphore;
        if (errno != EEXIST) break;
        sem_unlink(EAGLView::kGameTicSemaphoreName);
    }
    return nullptr;
}

class GameThreadTest : public ::testing::Test {
protected:
    GameThreadTest() {
        mSystem.mServer.AddHandler(&mTicks, kMsgFrameTick, false, 0);
        mView.SetRunLoop(&mLoop);
        mView.SetSystem(&mSystem);
        mView.SetAllocator(mSystem.GetAllocator());
        mView.SetDispatcher(&mSystem.mServer);
        mView.SetRenderer(&mRenderer);
        mView.SetUseGameThread(true);
        mLoop.UseVirtualClock(0);
    }
    ~GameThreadTest() override { mTicks.SetOpen(true); }
    // Starts the thread and the animation, once the thread has started the system.
    void StartGameThread() {
        ASSERT_TRUE(mView.CreateGameThread());
        ASSERT_TRUE(mLog.WaitFor("start", 1));
        EXPECT_TRUE(mView.GetGameThreadCreated());
        mView.StartAnimation();
    }
    // Moves the clock on by one refresh per frame: each ticks once, and the frame it asks for is
    // waited for.
    void DrawFrames(size_t frames) {
        for (size_t frame = 1; frame <= frames; ++frame) {
            mLoop.Advance(kRefresh);
            ASSERT_TRUE(mLog.WaitFor("end", frame)) << "frame " << frame;
        }
    }

    static constexpr double kRefresh = 1.0 / EAGLView::kDisplayRefreshRate;

    const std::thread::id mMainThread = std::this_thread::get_id();
    StepLog mLog;
    LoggingSystem mSystem{mLog};
    LoggingRenderer mRenderer{mLog};
    TickLogger mTicks{mLog};
    QZ::Platform::RunLoop mLoop;
    EAGLView mView{32, 48, false};
};

TEST_F(GameThreadTest, FramesArePacedByTicksOnTheGameThread) {
    StartGameThread();
    // The layout resizes on the main thread and leaves the drawing to the game thread.
    mView.LayoutSubviews();
    DrawFrames(3);
    mView.StopAnimation();
    mView.EndGameThread();

    EXPECT_EQ(mLog.Names(), (std::vector<std::string>{"start", "resize", "begin", "tick", "end", "begin", "tick", "end",
                                                      "begin", "tick", "end"}));
    const auto steps = mLog.Steps();
    const std::thread::id gameThread = steps[0].second;
    EXPECT_NE(gameThread, mMainThread);
    for (const auto& [name, thread] : steps)
        EXPECT_EQ(thread, name == "resize" ? mMainThread : gameThread) << name;
    EXPECT_EQ(mView.GetFrameCount(), 3u);
}

// Turns of the loop between two refreshes tick nothing; a span of the clock ticks once per frame
// of the display link (a frame interval of 1) or of the timer's rate.
TEST_F(GameThreadTest, TicksComeAtTheFrameRate) {
    StartGameThread();
    for (int turn = 0; turn < 200; ++turn) mLoop.RunOnce(0);
    EXPECT_EQ(mView.GetTickCount(), 0u) << "the main thread spins";
    mLoop.Advance(1.0);
    EXPECT_EQ(mView.GetTickCount(), uint64_t(EAGLView::kDisplayRefreshRate));
    EXPECT_LE(mView.GetPendingWakes(), 1);
    mView.StopAnimation();
    mLoop.Advance(1.0);
    EXPECT_EQ(mView.GetTickCount(), uint64_t(EAGLView::kDisplayRefreshRate)) << "no tick while stopped";
}

TEST(GameThreadTimerTest, TicksComeAtTheTimersRate) {
    QZTest::FakeSystem system;
    QZ::Platform::RunLoop loop;
    loop.UseVirtualClock(0);
    EAGLView view{32, 48, false, "3.0"};
    view.SetRunLoop(&loop);
    view.SetSystem(&system);
    view.SetDispatcher(&system.mServer);
    view.SetUseGameThread(true);
    ASSERT_TRUE(view.CreateGameThread());
    view.SetFpsLimit(30);
    view.StartAnimation();
    for (int turn = 0; turn < 200; ++turn) loop.RunOnce(0);
    loop.Advance(2.0);
    EXPECT_EQ(view.GetTickCount(), 60u);
    view.StopAnimation();
    view.EndGameThread();
}

// Ticks that come while a frame runs wake the thread once: they make one frame more, not one each.
TEST_F(GameThreadTest, TicksDuringAFrameMakeOneFrameMore) {
    StartGameThread();
    mTicks.SetOpen(false);
    mLoop.Advance(kRefresh);
    ASSERT_TRUE(mLog.WaitFor("tick", 1));
    mLoop.Advance(1.0);
    EXPECT_EQ(mView.GetTickCount(), uint64_t(EAGLView::kDisplayRefreshRate) + 1);
    EXPECT_EQ(mView.GetPendingWakes(), 1);
    mTicks.SetOpen(true);
    ASSERT_TRUE(mLog.WaitFor("end", 2));
    mView.StopAnimation();
    mView.EndGameThread();
    EXPECT_EQ(mView.GetFrameCount(), 2u);
}

TEST_F(GameThreadTest, ASemaphoreLeftUnderTheNameIsNeitherUsedNorKept) {
    sem_t* left = LeaveSemaphore(5);
    ASSERT_NE(left, nullptr);
    struct stat before {};
    const bool named = stat(kSemaphorePath, &before) == 0;

    StartGameThread();
    DrawFrames(2);
    mView.StopAnimation();
    mView.EndGameThread();

    EXPECT_EQ(mView.GetFrameCount(), 2u) << "only the ticks made frames";
    int value = -1;
    EXPECT_EQ(sem_getvalue(left, &value), 0);
    EXPECT_EQ(value, 5) << "the view neither waited on nor posted the old semaphore";
    struct stat after {};
    if (named && stat(kSemaphorePath, &after) == 0) {
        EXPECT_NE(after.st_ino, before.st_ino) << "the name still leads to the old semaphore";
        if (after.st_ino == before.st_ino) sem_unlink(EAGLView::kGameTicSemaphoreName);
    }
    sem_close(left);
}

TEST_F(GameThreadTest, WithoutASemaphoreTheMainThreadDraws) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // The semaphore needs a file descriptor, and none may be opened.
            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            const rlim_t usual = limit.rlim_cur;
            limit.rlim_cur = 0;
            setrlimit(RLIMIT_NOFILE, &limit);
            const bool created = mView.CreateGameThread();
            limit.rlim_cur = usual;
            setrlimit(RLIMIT_NOFILE, &limit);
            EXPECT_FALSE(created);
            EXPECT_FALSE(mView.GetUseGameThread());

            mView.StartAnimation();
            mLoop.RunOnce(0);
            EXPECT_EQ(mLog.Names(), (std::vector<std::string>{"begin", "tick", "end"}));
            for (const auto& step : mLog.Steps()) EXPECT_EQ(step.second, mMainThread) << step.first;
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "sem_open: ");
}

}  // namespace
