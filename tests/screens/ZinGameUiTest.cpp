// The game's UI binding over the real UI host: the start-up of the game application through
// IGameUi (manager, image cache and its bitmap drawing, the movie, the game's extension object),
// the frames, a script call into the movie reaching a native, touches, the stop, and the calls
// that wait on the input the movie has not taken yet.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "game/screens/PlatformEvents.h"
#include "game/screens/ZinGameUi.h"
#include "tests/support/ZinTestHost.h"
#include "tests/zin/display/ZinMovieHost.h"
#include "tests/zin/host/ZinHostFixture.h"
#include "zin/display/ZinAnimationTarget.h"
#include "zin/host/ZinImageCache.h"
#include "zin/vm/ZinRuntime.h"

namespace {

using namespace QZTest;

class ZinGameUiTest : public ZinHostFixture {
protected:
    void TearDown() override {
        SetGameUi(nullptr);
        ZinHostFixture::TearDown();
    }
    ZinGameUi mUi;
};

TEST_F(ZinGameUiTest, StartFramesCallsAndStop) {
    // The movie defines a function that calls a native by name and traces its answer.
    MB::Movie movie(480, 320, 33);
    movie.RootFrames().resize(2);
    MB::Code code;
    code.DefineFunction("Ask", {"n"}, [](MB::Code& body) {
        body.Push({MB::Constant::Integer(0)}).Text(0xA4, "ZinLocalManagerObject").Text(0xA4, "n").Op(0x52).Op(kTrace);
    });
    code.End();
    movie.RootFrames()[0].DoAction(code);
    WriteMovie("MainMenu", Archive("MainMenu", movie));

    // The game application's start of the UI host, in its order.
    SetGameUi(&mUi);
    IGameUi& ui = GetGameUi();
    EXPECT_FALSE(ui.IsInitialised());
    ui.SetFontScalerMemoryHooks();
    ui.SetGraphics(mGl.get());
    EXPECT_EQ(ui.GetGraphics(), mGl.get());
    ui.SetAllocator(mAllocator);
    ui.Init(960, 640);
    EXPECT_TRUE(ui.IsInitialised());
    ui.AddListener();
    EXPECT_EQ(mManager->GetListenerCount(), 1u);
    ui.SetShouldLoop(true);
    ui.SetupRenderState();
    ui.ImageCacheInit();
    ui.InstallBitmapDrawer();
    EXPECT_EQ(gZinHostCallbacks.DrawBitmap, &ZinImageCache::DrawBitmap);
    EXPECT_EQ(ui.GetDisplayListener(), static_cast<QZ::Flare::IDisplayListener*>(mManager));
    ui.LoadMovie("MainMenu");
    ui.RegisterLocalManagerObject();
    ZinCapturingPrint print;
    for (int i = 0; i < 5 && mManager->GetState() != QZMZinManager::kStateRunning; ++i) {
        ui.BeginFrame();
        ui.ResetDrawStatistics();
        ui.Update(33);
        ui.EndFrame();
    }
    ASSERT_EQ(mManager->GetState(), QZMZinManager::kStateRunning);
    EXPECT_EQ(mReal->glGetError(), GLenum(GL_NO_ERROR));

    // A named call from the game reaches the native through the movie.
    const char* arguments[] = {"OnIsTrainingActive"};
    EXPECT_TRUE(ui.CallFunction("Ask", nullptr, nullptr, 0, 1, arguments));
    EXPECT_EQ(QZTest::Lines(print.Text()), std::vector<std::string>{"0"});

    // A touch reaches the runtime's input queue only while it runs.
    ui.TouchBegan(0, 1, 100.0f, 100.0f);
    ui.TouchEnded(0, 1, 100.0f, 100.0f);
    ZinAnimationTarget* target = gZinCurrentPlayer ? gZinCurrentPlayer->mTarget : nullptr;
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->mQueuedInputCount, 4);

    // The stop: listener off, host down, cache cleared.
    ui.RemoveListener();
    EXPECT_EQ(mManager->GetListenerCount(), 0u);
    ui.Shutdown();
    EXPECT_FALSE(ui.IsInitialised());
    ui.ImageCacheClear();
    EXPECT_EQ(ZinImageCache::Get().GetEntryCount(), 0);
}

// The end of a purchase reaches the movie after the click it received before it, which the runtime
// takes one press or release a step: a double click's second click, come while the purchase was on
// its way, finds it still on. Calls put off keep their order; with nothing queued a call runs at once.
TEST_F(ZinGameUiTest, APurchasesEndFollowsTheClickReceivedBeforeIt) {
    MB::Movie movie = ButtonMovie();
    MB::Code note;
    note.DefineFunction("Note", {"n"}, [](MB::Code& body) { body.Text(0xA4, "n").Op(kTrace); });
    note.DefineFunction("OnPurchaseComplete", {}, [](MB::Code& body) { body.Push({MB::Constant::String("ended")}).Op(kTrace); });
    note.End();
    movie.RootFrames()[0].DoAction(note);
    WriteMovie("MainMenu", Archive("MainMenu", movie));
    SetGameUi(&mUi);
    IGameUi& ui = GetGameUi();
    ui.SetGraphics(mGl.get());
    ui.SetAllocator(mAllocator);
    ui.Init(640, 960);
    ui.LoadMovie("MainMenu");
    ui.RegisterLocalManagerObject();
    for (int i = 0; i < 5 && mManager->GetState() != QZMZinManager::kStateRunning; ++i) ui.Update(33);
    ASSERT_EQ(mManager->GetState(), QZMZinManager::kStateRunning);
    for (int i = 0; i < 2; ++i) ui.Update(33);  // the button placed

    ZinCapturingPrint print;
    ui.AfterQueuedInput([] { GameUiCall("Note", "at once"); });
    EXPECT_EQ(QZTest::Lines(print.Text()), std::vector<std::string>{"at once"});

    ui.TouchBegan(0, 1, 20.0f, 20.0f);
    ui.TouchEnded(0, 1, 22.0f, 20.0f);
    GameOnPlatformEvent(PlatformEvent::kPurchaseEnded, {});
    ui.AfterQueuedInput([] { GameUiCall("Note", "next"); });
    for (int i = 0; i < 5; ++i) ui.Update(33);
    const std::vector<std::string> lines = QZTest::Lines(print.Text());
    const auto at = [&](const char* line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
    ASSERT_LT(at("release"), std::ptrdiff_t(lines.size())) << print.Text();
    ASSERT_LT(at("next"), std::ptrdiff_t(lines.size())) << print.Text();
    EXPECT_LT(at("press"), at("ended"));
    EXPECT_LT(at("release"), at("ended"));
    EXPECT_LT(at("ended"), at("next"));
    ui.Shutdown();
}

}  // namespace
