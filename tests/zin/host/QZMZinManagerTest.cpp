// The UI manager: its states and frames, the screen-to-movie scale, touches as input words, the
// listener list, the bundle's fonts and the host callback table it installs.
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/zin/host/ZinHostFixture.h"
#include "zin/display/ZinAnimationTarget.h"
#include "zin/host/ZinImplementation.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinVariables.h"

namespace {

using namespace QZTest;

class QZMZinManagerTest : public ZinHostFixture {
protected:
    std::vector<uint32_t> QueuedWords() {
        std::vector<uint32_t> words;
        ZinAnimationTarget* target = gZinCurrentPlayer ? gZinCurrentPlayer->mTarget : nullptr;
        for (int32_t i = 0; target && i < target->mQueuedInputCount; ++i) words.push_back(target->mQueuedInputs[i]);
        return words;
    }
    void RunMovie(int32_t width, int32_t height) {
        MB::Movie movie(width, height, 33);
        movie.RootFrames().resize(2);
        WriteMovie("Main", Archive("Main", movie));
        LoadAndRun("Main");
        ASSERT_EQ(mManager->GetState(), QZMZinManager::kStateRunning);
    }
};

TEST_F(QZMZinManagerTest, StatesFramesAndScale) {
    // Without graphics nothing starts.
    mManager->SetGraphics(nullptr);
    EXPECT_FALSE(Start());
    EXPECT_EQ(mManager->GetState(), QZMZinManager::kStateNone);
    mManager->SetGraphics(mGl.get());

    ASSERT_TRUE(Start(960, 640));
    EXPECT_EQ(mManager->GetState(), QZMZinManager::kStateStarted);
    EXPECT_FALSE(Start(960, 640));  // a second Init while started
    // Before the movie size is known the scale is screen / (480, 320).
    EXPECT_FLOAT_EQ(gZinHostState.mScaleX, 2.0f);
    EXPECT_FLOAT_EQ(gZinHostState.mScaleY, 2.0f);
    EXPECT_FLOAT_EQ(gZinHostState.mScaleZ, 1.0f);
    EXPECT_FLOAT_EQ(gZinHostState.mDepthStep, 0.01f);

    // State 1 updates without drawing; the movie's size moves it to 2 with the real scale.
    mGl->Clear();
    RunMovie(320, 160);
    EXPECT_FLOAT_EQ(gZinHostState.mDepthStep, 0.001f);
    EXPECT_FLOAT_EQ(gZinHostState.mScaleX, 3.0f);
    EXPECT_FLOAT_EQ(gZinHostState.mScaleY, 4.0f);
    EXPECT_FALSE(Start(960, 640));
    // A movie load resets the keyboard focus.
    ZinAnimationTarget* target = gZinCurrentPlayer->mTarget;
    target->SetFocus(ZinGetLevel(0));
    mManager->LoadMovie("Main");
    EXPECT_EQ(target->mFocusButton, nullptr);

    // The frame's GL state: the projection in movie units once per viewport change.
    mGl->Clear();
    mManager->BeginFrame();
    mManager->Update(33);
    mManager->EndFrame();
    mManager->BeginFrame();
    mManager->EndFrame();
    EXPECT_EQ(mGl->Count("glOrthof"), 1u);
    EXPECT_EQ(mGl->Count("glClear"), 2u);
    EXPECT_EQ(mReal->glGetError(), GLenum(GL_NO_ERROR));
    mManager->OnDisplaySizeChanged(nullptr, 640, 320);
    EXPECT_FLOAT_EQ(gZinHostState.mScaleX, 2.0f);
    EXPECT_FLOAT_EQ(gZinHostState.mScaleY, 2.0f);

    EXPECT_TRUE(mManager->Shutdown());
    EXPECT_EQ(mManager->GetState(), QZMZinManager::kStateNone);
    EXPECT_FALSE(mManager->Shutdown());
    EXPECT_EQ(gZinHostFontTable, nullptr);
    // A new start after a shutdown.
    ASSERT_TRUE(Start(960, 640));
    EXPECT_EQ(ZinMovieContextsInUse(), 0);
}

TEST_F(QZMZinManagerTest, TouchesBecomePointerAndKeyWords) {
    ASSERT_TRUE(Start(960, 640));
    mManager->OnTouchBegan(nullptr, 1, 10.0f, 10.0f);  // not running yet: ignored
    RunMovie(480, 320);
    ASSERT_FLOAT_EQ(gZinHostState.mScaleX, 2.0f);
    mManager->Update(33);  // a frame step empties the queue
    ASSERT_TRUE(QueuedWords().empty());

    mManager->OnTouchBegan(nullptr, 1, 301.7f, 99.2f);
    EXPECT_EQ(QueuedWords(), (std::vector<uint32_t>{ZinPointerInputWord(150, 49), ZinKeyInputWord(0, 0, 1)}));

    // One move a frame; an end and a cancel are both up events.
    mManager->OnTouchMoved(nullptr, 1, 40.0f, 20.0f);
    mManager->OnTouchMoved(nullptr, 1, 60.0f, 20.0f);
    mManager->OnTouchEnded(nullptr, 1, 61.9f, 21.0f);
    EXPECT_EQ(QueuedWords(), (std::vector<uint32_t>{ZinPointerInputWord(150, 49), ZinKeyInputWord(0, 0, 1),
                                                    ZinPointerInputWord(20, 10), ZinKeyInputWord(0, 5, 1),
                                                    ZinPointerInputWord(30, 10), ZinKeyInputWord(0, 1, 1)}));
    // A frame step takes one pair; the others wait.
    mManager->Update(33);
    mManager->OnTouchMoved(nullptr, 1, 80.0f, 40.0f);
    mManager->OnTouchCancelled(nullptr, 1, -1.0f, -1.0f);
    EXPECT_EQ(QueuedWords(), (std::vector<uint32_t>{ZinPointerInputWord(20, 10), ZinKeyInputWord(0, 5, 1),
                                                    ZinPointerInputWord(30, 10), ZinKeyInputWord(0, 1, 1),
                                                    ZinPointerInputWord(40, 20), ZinKeyInputWord(0, 5, 1),
                                                    ZinPointerInputWord(0, 0), ZinKeyInputWord(0, 1, 1)}));

    // The game's frame time.
    EXPECT_EQ(QZMZinManager::FrameMilliseconds(2.5), 33u);
    EXPECT_EQ(QZMZinManager::FrameMilliseconds(1.9999), 1999u);
    EXPECT_EQ(QZMZinManager::FrameMilliseconds(0.016), 16u);
}

class Listener : public IZinManagerListener {
public:
    explicit Listener(std::vector<std::string>* log, const char* tag) : mLog(log), mTag(tag) {}
    void OnButtonPressed(const char* name) override {
        mLog->push_back(mTag + " " + name);
        if (mRemove) QZMZinManager::GetInstance()->RemoveListener(mRemove);
    }
    void OnDoneFunction() override { mLog->push_back(mTag + " done"); }
    std::vector<std::string>* mLog;
    std::string mTag;
    IZinManagerListener* mRemove = nullptr;
};

TEST_F(QZMZinManagerTest, ListenersAreNotifiedOnceAndMayRemoveEachOther) {
    ASSERT_TRUE(Start());
    std::vector<std::string> log;
    Listener a(&log, "a"), b(&log, "b"), c(&log, "c");
    mManager->AddListener(&a);
    mManager->AddListener(&a);
    mManager->AddListener(&b);
    mManager->AddListener(&c);
    EXPECT_EQ(mManager->GetListenerCount(), 3u);
    // a removes itself and c during the pass: c is not called, and the list is compacted after.
    a.mRemove = &a;
    b.mRemove = &c;
    mManager->NotifyButtonPressed("ok");
    EXPECT_EQ(log, (std::vector<std::string>{"a ok", "b ok"}));
    EXPECT_EQ(mManager->GetListenerCount(), 1u);
    log.clear();
    b.mRemove = nullptr;
    mManager->NotifyDone();
    EXPECT_EQ(log, (std::vector<std::string>{"b done"}));
    mManager->RemoveListener(&b);
    mManager->NotifyDone();
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(QZMZinManagerTest, LoadsAtMostThirtyTwoFonts) {
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    for (int i = 0; i < 33; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "font%02d.%s", i, i == 32 ? "ffs" : "ttf");
        ASSERT_EQ(::symlink(font.c_str(), (mBundle / "MainBundle/" + name).c_str()), 0);
    }
    WriteBundleFile("MainBundle/broken.ttf", {});  // empty: skipped
    ASSERT_TRUE(Start());
    ASSERT_NE(gZinHostFontTable, nullptr);
    EXPECT_EQ(gZinHostFontTable->mCount, 32);
    const std::u16string family(gZinHostFontTable->mEnglishNames[31]);
    EXPECT_EQ(family, u"DejaVu Sans");
    EXPECT_NE(gZinHostFontTable->mJapaneseNames[31], nullptr);
    // The .ffs file comes after the 32 .ttf files: left out.
    EXPECT_EQ(gZinHostFontTable->mSizes[31], gZinHostFontTable->mSizes[0]);
}

TEST_F(QZMZinManagerTest, InstallsTheHostSlots) {
    QZMZinManager::ZinImplementation::InstallCallbacks();
    void* const* slots = reinterpret_cast<void* const*>(&gZinHostCallbacks);
    for (int slot : {2, 14, 17, 20, 37, 38, 39, 40, 41, 42, 44, 45, 46, 49, 50, 51, 54, 55, 56, 57, 58, 59, 60, 61, 63}) {
        EXPECT_EQ(slots[slot], nullptr) << "slot " << slot;
    }
    for (int slot : {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 18, 19, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30,
                     31, 32, 33, 34, 35, 36, 43, 47, 48, 52, 53, 62}) {
        EXPECT_NE(slots[slot], nullptr) << "slot " << slot;
    }
    // Print discards; the stream name is formatted.
    gZinHostCallbacks.Print("ZinTrace: %s\n", "hidden");
    EXPECT_STREQ(gZinHostCallbacks.StreamSoundName(nullptr, 7), "stream_0007.wav");

    // With slot 2 empty the runtime's sized frees reach slot 1.
    static int frees = 0;
    static void (*hostFree)(void*) = nullptr;
    hostFree = gZinHostCallbacks.Free;
    gZinHostCallbacks.Free = [](void* block) {
        ++frees;
        hostFree(block);
    };
    void* block = ZinHostMalloc(40);
    ASSERT_NE(block, nullptr);
    ZinHostSizedFree(block, 40);
    EXPECT_EQ(frees, 1);

    // Slot 63 is the runtime's while it runs.
    gZinHostCallbacks.Free = hostFree;
    ASSERT_TRUE(Start());
    EXPECT_NE(slots[63], nullptr);
}

}  // namespace
