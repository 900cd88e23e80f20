// The launch with the view's game thread: the system starts on that thread, which then draws the
// frames and alone processes the message queue, and the termination it reaches there ends the
// application on the main thread.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/io/Volume.h"
#include "framework/app/AppDelegate.h"
#include "framework/app/AppModules.h"
#include "framework/app/LifeCycle.h"
#include "framework/app/MessageIds.h"
#include "framework/app/MessageServer.h"
#include "framework/display/EAGLView.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace QZMCore;

// The thread on which the system registered the application's modules, while it started.
std::thread::id gStartedOn;

void RecordStartThread(bool) { gStartedOn = std::this_thread::get_id(); }

// The threads of the frames, in order; any thread adds.
class FrameThreads : public QZ::Messaging::IHandler {
public:
    bool HandleMessage(uint32_t, QZ::Messaging::IMessage*) override {
        std::lock_guard<std::mutex> lock(mLock);
        mThreads.push_back(std::this_thread::get_id());
        mChanged.notify_all();
        return true;
    }
    // The limit only keeps a broken run from hanging.
    bool WaitFor(size_t frames) {
        std::unique_lock<std::mutex> lock(mLock);
        return mChanged.wait_for(lock, std::chrono::minutes(2), [&] { return mThreads.size() >= frames; });
    }
    std::vector<std::thread::id> Threads() {
        std::lock_guard<std::mutex> lock(mLock);
        return mThreads;
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<std::thread::id> mThreads;
};

class GameThreadLaunchTest : public ::testing::Test {
protected:
    GameThreadLaunchTest() {
        QZ::IO::SetResourceFolder(mDir.Path().c_str());
        QZ::IO::SetDocumentsFolder((mDir / "Documents").c_str());
        QZ::IO::SetCachesFolder((mDir / "Caches").c_str());
        ZORBMQ::SetAppModuleRegistration(&RecordStartThread);
        gStartedOn = {};
    }
    ~GameThreadLaunchTest() override {
        ZORBMQ::SetAppModuleRegistration(nullptr);
        QZ::IO::SetResourceFolder(nullptr);
        QZ::IO::SetDocumentsFolder(nullptr);
        QZ::IO::SetCachesFolder(nullptr);
    }
    static AppDelegate::LaunchSettings Settings() {
        AppDelegate::LaunchSettings settings;
        settings.mScreenWidth = 32;
        settings.mScreenHeight = 48;
        settings.mbUseGameThread = true;
        return settings;
    }

    QZTest::TempDir mDir;
};

TEST_F(GameThreadLaunchTest, SystemStartsAndDrawsOnTheGameThreadAndEndsOnTheMainOne) {
    {
        FrameThreads frames;
        AppDelegate delegate;
        ASSERT_TRUE(delegate.DidFinishLaunching(Settings()));
        EAGLView* view = delegate.GetGLView();
        EXPECT_TRUE(view->GetGameThreadCreated()) << "the launch waits for the thread";
        EXPECT_TRUE(view->IsAnimating());

        // Each tick of the view asks the game thread for one frame, drawn once the system has
        // started there.
        delegate.GetSystem().GetDispatcher()->AddHandler(&frames, kMsgFrameTick, false, 0);
        view->EventThreadAsyncTic();
        ASSERT_TRUE(frames.WaitFor(1));
        view->EventThreadAsyncTic();
        ASSERT_TRUE(frames.WaitFor(2));
        EXPECT_NE(gStartedOn, std::thread::id());
        EXPECT_NE(gStartedOn, std::this_thread::get_id());
        for (std::thread::id thread : frames.Threads()) EXPECT_EQ(thread, gStartedOn);
        EXPECT_EQ(delegate.GetSystem().GetLifeCycle()->GetState(), LifeCycle::kStateActive);

        // The frame that terminates the life cycle hands the end to the main thread.
        delegate.GetSystem().Exit(3);
        view->EventThreadAsyncTic();
        QZ::Platform::RunLoop& loop = QZ::Platform::RunLoop::Main();
        ASSERT_TRUE(loop.RunUntil([&] { return delegate.HasTerminated(); }, 120));
        EXPECT_EQ(delegate.GetExitCode(), 3);
        EXPECT_FALSE(view->IsAnimating());
        EXPECT_TRUE(loop.IsStopped());
        for (std::thread::id thread : frames.Threads()) EXPECT_EQ(thread, gStartedOn);
    }
}

// The transitions that process the queue at once hand it to the game thread: the main thread
// never processes it while the game thread runs, even with the view stopped (in the background),
// and the termination asked for then ends the application as after a frame.
TEST_F(GameThreadLaunchTest, TransitionsProcessTheQueueOnTheGameThread) {
    FrameThreads transitions;
    AppDelegate delegate;
    ASSERT_TRUE(delegate.DidFinishLaunching(Settings()));
    QZ::Messaging::Server* dispatcher = delegate.GetSystem().GetDispatcher();
    for (uint32_t id : {kMsgWillResignActive, kMsgEnteredBackground, kMsgTerminate})
        dispatcher->AddHandler(&transitions, id, false, 0);

    delegate.ApplicationWillResignActive();
    ASSERT_TRUE(transitions.WaitFor(1));
    delegate.ApplicationDidEnterBackground();
    EXPECT_FALSE(delegate.GetGLView()->IsAnimating());
    ASSERT_TRUE(transitions.WaitFor(2));
    delegate.RequestTermination(4);
    QZ::Platform::RunLoop& loop = QZ::Platform::RunLoop::Main();
    ASSERT_TRUE(loop.RunUntil([&] { return delegate.HasTerminated(); }, 120));
    EXPECT_EQ(delegate.GetExitCode(), 4);
    ASSERT_EQ(transitions.Threads().size(), 3u);
    for (std::thread::id thread : transitions.Threads()) EXPECT_EQ(thread, gStartedOn);
}

}  // namespace
