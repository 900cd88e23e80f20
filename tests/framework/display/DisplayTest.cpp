/*
 * Exercises the iOS display on top of a real view, with a fake graphics context factory and a fake
 * system. Raw platform messages go into the server's queue; the display updates its size and
 * orientation from them and announces changes twice, as a message with another id and as a
 * listener call, both recorded by one object. Screen scale, status bar orientation and the context
 * factory are process-wide, so the fixture sets them up first and resets the scale and the factory
 * at the end.
 */
#include "framework/display/Display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "framework/app/EventMessage.h"
#include "framework/app/ModuleRegistry.h"
#include "framework/display/EAGLView.h"
#include "graphics/GraphicsContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/shell/Screen.h"
#include "tests/framework/app/FakeSystem.h"

namespace {

using namespace QZMCore;

// A context that answers one interface name, made by a factory that records its calls.
class FakeContext : public QZ::Graphics::IGraphicsContext {
public:
    // Answers null both for a null name and for names it doesn't know.
    void* AsInterface(const char* name) override { return name && std::strcmp(name, "Fake") == 0 ? this : nullptr; }
    void DumpState() override {}
};

// Global because the factory's entries are plain function pointers, whose lambdas can't capture
// anything. The fixture resets it for each test.
struct FactoryLog {
    std::vector<std::pair<int32_t, int32_t>> mCreated;  // type, display API
    int mDestroyed = 0;
} gFactoryLog;

const GraphicsContextFactory kFakeFactory = {
    [](int32_t type, int32_t api, ICoreAllocator* allocator) -> QZ::Graphics::IGraphicsContext* {
        // Logged before the request is judged, so refused attempts are recorded too.
        gFactoryLog.mCreated.emplace_back(type, api);
        if (type != 2 || (api != 4 && api != 5)) return nullptr;
        return QZ::Allocator::NewObject<FakeContext>(allocator, nullptr);
    },
    [](QZ::Graphics::IGraphicsContext* context, ICoreAllocator* allocator) {
        ++gFactoryLog.mDestroyed;
        // Cast back to the type that NewObject made, so that the object is deleted as what it was
        // created as.
        QZ::Allocator::DeleteObject(allocator, static_cast<FakeContext*>(context));
    },
    [](QZ::Graphics::IGraphicsContext* context, const char* name) { return context->AsInterface(name); },
    nullptr,
    nullptr,
};

// Everything the display announces, by message and by listener call.
struct Announcements : QZ::Messaging::IHandler, QZ::Flare::IDisplayListener, QZ::Flare::IDisplayContextListener,
                       QZ::Flare::IDisplayConnectionListener {
    // One announced message: the record's argument, which is the display's index, and the two
    // payload words at byte offsets 0 and 4.
    struct Sent {
        uint32_t mId;
        uint32_t mArgument;
        uint32_t mFirst;
        uint32_t mSecond;
    };
    std::vector<Sent> mMessages;
    std::vector<std::string> mCalls;

    bool HandleMessage(uint32_t id, QZ::Messaging::IMessage* message) override {
        auto* record = static_cast<EventMessage*>(message);
        // A message may come without a record; its fields are then logged as 0.
        mMessages.push_back({id, record ? record->GetArgument() : 0, record ? record->GetPayload<uint32_t>(0) : 0,
                             record ? record->GetPayload<uint32_t>(4) : 0});
        return true;
    }
    void OnDisplaySizeChanged(IDisplay*, uint32_t w, uint32_t h) override {
        mCalls.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
    }
    void OnDisplayOrientationChanged(IDisplay*, int32_t o) override { mCalls.push_back("orientation " + std::to_string(o)); }
    void OnDisplayContextLost(IDisplay*) override { mCalls.push_back("lost"); }
    void OnDisplayContextRestored(IDisplay*) override { mCalls.push_back("restored"); }
    void OnDisplayDisconnected(IDisplay*, int32_t c) override { mCalls.push_back("disconnected " + std::to_string(c)); }
    void OnDisplayConnected(IDisplay*, int32_t c) override { mCalls.push_back("connected " + std::to_string(c)); }
    void Clear() {
        mMessages.clear();
        mCalls.clear();
    }
};

class DisplayTest : public ::testing::Test {
protected:
    // A 320 x 480 point screen at scale 2.
    DisplayTest() {
        // The screen has to be set before the view and the display are built, as they take their
        // size from it: 320 x 480 points at scale 2 make 640 x 960 pixels.
        QZ::Platform::SetMainScreenBounds(320, 480);
        QZ::Platform::SetMainScreenScale(2.0f);
        QZ::Platform::SetStatusBarOrientation(1);
        mpView = std::make_unique<EAGLView>(320, 480, true);
        mpDisplay = std::make_unique<DisplayIos>(mpView.get());
        SetGraphicsContextFactory(&kFakeFactory);
        gFactoryLog = {};
        for (uint32_t id : {kMsgDisplaySize, kMsgDisplayOrientation, kMsgDisplayContextLostNotice,
                            kMsgDisplayContextRestoredNotice, kMsgDisplayDisconnectedNotice, kMsgDisplayConnectedNotice})
            mSystem.mServer.AddHandler(&mSeen, id, false, 0);
        // The listeners and handlers are added before Init, because Init itself already announces
        // the first orientation and size.
        mpDisplay->AddDisplayListener(&mSeen);
        mpDisplay->AddContextListener(&mSeen);
        mpDisplay->AddConnectionListener(&mSeen);
        mpDisplay->Init(&mSystem, &mInfo, mSystem.GetAllocator());
    }
    ~DisplayTest() override {
        // The display holds a plain pointer to the view, so it's shut down and destroyed while the
        // view is still alive. One test has already shut it down, so a second Shutdown must do no
        // harm.
        mpDisplay->Shutdown();
        mpDisplay.reset();
        SetGraphicsContextFactory(nullptr);
        QZ::Platform::SetMainScreenScale(1.0f);
    }

    // Posts a raw display message with a record for display `index`.
    void PostRaw(uint32_t id, uint32_t index, uint32_t first = 0, uint32_t second = 0) {
        // The index travels as the record's argument; what `first` and `second` mean depends on
        // the message, for example width and height, or a native orientation.
        EventMessage* record = EventMessage::Create(mSystem.GetAllocator(), nullptr);
        record->SetArgument(index);
        record->SetPayload<uint32_t>(0, first);
        record->SetPayload<uint32_t>(4, second);
        mSystem.mServer.MessagePost(id, record, 0, nullptr);
    }

    QZTest::FakeSystem mSystem;
    ModuleInfo mInfo{kDisplayModuleId, 0, "Display0", "display 0", 0};
    Announcements mSeen;
    std::unique_ptr<EAGLView> mpView;
    std::unique_ptr<DisplayIos> mpDisplay;
};

TEST_F(DisplayTest, StartsPortraitAtTheScreenSizeInPixels) {
    EXPECT_EQ(mpDisplay->GetOrientation(), kDisplayPortrait);
    EXPECT_EQ(mpDisplay->GetWidth(), 640u);
    EXPECT_EQ(mpDisplay->GetHeight(), 960u);
    // The orientation comes before the size, and the messages follow the same order, which is why
    // the size is entry 1 below.
    EXPECT_EQ(mSeen.mCalls, (std::vector<std::string>{"orientation 1", "size 640x960"}));
    ASSERT_EQ(mSeen.mMessages.size(), 2u);
    EXPECT_EQ(mSeen.mMessages[1].mId, kMsgDisplaySize);
    EXPECT_EQ(mSeen.mMessages[1].mFirst, 640u);
    EXPECT_EQ(mSeen.mMessages[1].mSecond, 960u);
    // Without a view's renderer the platform part turned nothing and posted nothing.
    EXPECT_EQ(mSystem.mServer.GetQueueLength(), 0u);
    // The display listens to kMsgDisplaySizeChanged, the raw message, and announces with
    // kMsgDisplaySize; the two must not be mixed up.
    EXPECT_EQ(mSystem.mServer.GetHandlerCount(kMsgDisplaySizeChanged), 1u);
    EXPECT_EQ(mpDisplay->GetApi(), kDisplayApiNone);
}

TEST_F(DisplayTest, OneViewApiAtATime) {
    EXPECT_FALSE(mpDisplay->IsApiSupported(1));
    EXPECT_FALSE(mpDisplay->IsApiSupported(4));
    EXPECT_TRUE(mpDisplay->IsApiSupported(5));
    EXPECT_TRUE(mpDisplay->IsApiSupported(6)) << "Mesa offers OpenGL ES 2.0";
    EXPECT_FALSE(mpDisplay->CreateView(1));

    ASSERT_TRUE(mpDisplay->CreateView(5));
    QZ::Platform::ESRenderer* renderer = mpDisplay->GetRenderer();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(mpView->GetRenderer(), renderer);
    EXPECT_EQ(renderer->GetBackingWidth(), 640);
    EXPECT_EQ(renderer->GetBackingHeight(), 960);
    // Asking again for the current API succeeds and keeps the same renderer. Another API is
    // refused until DestroyView has been called.
    EXPECT_TRUE(mpDisplay->CreateView(5));
    EXPECT_EQ(mpDisplay->GetRenderer(), renderer);
    EXPECT_FALSE(mpDisplay->CreateView(6));
    EXPECT_EQ(mpDisplay->GetApi(), 5);

    mpDisplay->DestroyView();
    EXPECT_EQ(mpView->GetRenderer(), nullptr);
    EXPECT_EQ(mpDisplay->GetApi(), kDisplayApiNone);
    EXPECT_TRUE(mpDisplay->CreateView(6));
    EXPECT_EQ(mpDisplay->GetApi(), 6);
}

TEST_F(DisplayTest, OneGraphicsContextAtATime) {
    EXPECT_EQ(mpDisplay->GetGraphicsInterface("Fake"), nullptr);
    ASSERT_TRUE(mpDisplay->CreateView(5));
    ASSERT_TRUE(mpDisplay->CreateGraphics(2));
    EXPECT_EQ(mpDisplay->GetGraphicsType(), 2);
    EXPECT_NE(mpDisplay->GetGraphicsInterface("Fake"), nullptr);
    EXPECT_EQ(mpDisplay->GetGraphicsInterface("QZ::Graphics::IOpenGLES20"), nullptr);
    // Refused by the display itself: the log below still holds a single entry, so the factory
    // wasn't asked a second time.
    EXPECT_FALSE(mpDisplay->CreateGraphics(2));
    // The factory judges the type against the display's API.
    EXPECT_EQ(gFactoryLog.mCreated, (std::vector<std::pair<int32_t, int32_t>>{{2, 5}}));

    mpDisplay->ReleaseGraphics();
    EXPECT_EQ(gFactoryLog.mDestroyed, 1);
    EXPECT_EQ(mpDisplay->GetGraphicsType(), 0);
    EXPECT_EQ(mpDisplay->GetGraphicsInterface("Fake"), nullptr);
    EXPECT_EQ(mpDisplay->GetApi(), 5) << "the view stays";
    // Here the factory does the refusing, as it makes only type 2. A failed attempt must leave the
    // display free to try again, which the next line does.
    EXPECT_FALSE(mpDisplay->CreateGraphics(5));
    EXPECT_TRUE(mpDisplay->CreateGraphics(2));

    // The context goes back to the factory that made it.
    SetGraphicsContextFactory(nullptr);
    // The display must remember the factory that made the context, since the current one has just
    // been removed.
    mpDisplay->ReleaseGraphics();
    EXPECT_EQ(gFactoryLog.mDestroyed, 2);
    EXPECT_FALSE(mpDisplay->CreateGraphics(2)) << "no factory, no context";
    SetGraphicsContextFactory(&kFakeFactory);
}

TEST_F(DisplayTest, TurningToLandscapeSwapsTheSize) {
    ASSERT_TRUE(mpDisplay->CreateView(5));
    mSeen.Clear();
    ASSERT_TRUE(mpDisplay->SetOrientation(kDisplayLandscapeFlipped));
    EXPECT_EQ(QZ::Platform::GetStatusBarOrientation(), 4);
    // Display orientation 8 is native orientation 4, a quarter turn the negative way: -pi / 2.
    EXPECT_FLOAT_EQ(mpView->GetTransformAngle(), -1.5707964f);
    // The bounds are in points and swap to 480 x 320, while the centre stays in the middle of the
    // unturned screen, at 160, 240.
    EXPECT_EQ(mpView->GetBoundsWidth(), 480u);
    EXPECT_EQ(mpView->GetBoundsHeight(), 320u);
    EXPECT_EQ(mpView->GetCenterX(), 160u);
    EXPECT_EQ(mpView->GetCenterY(), 240u);
    // The orientation is announced at once; the size comes with the queued messages.
    EXPECT_EQ(mSeen.mCalls, (std::vector<std::string>{"orientation 8"}));
    ASSERT_EQ(mSeen.mMessages.size(), 1u);
    EXPECT_EQ(mSeen.mMessages[0].mId, kMsgDisplayOrientation);
    EXPECT_EQ(mSeen.mMessages[0].mFirst, 8u);
    // Two messages wait, yet processing them announces just the size: the orientation is already
    // current by then.
    EXPECT_EQ(mSystem.mServer.GetQueueLength(), 2u);

    mSeen.Clear();
    mSystem.mServer.ProcessQueue();
    EXPECT_EQ(mSeen.mCalls, (std::vector<std::string>{"size 960x640"}));
    ASSERT_EQ(mSeen.mMessages.size(), 1u);
    EXPECT_EQ(mSeen.mMessages[0].mArgument, 0u);
    // The new bounds times the scale: 480 * 2 = 960 and 320 * 2 = 640.
    EXPECT_EQ(mSeen.mMessages[0].mFirst, 960u);
    EXPECT_EQ(mSeen.mMessages[0].mSecond, 640u);

    // The view lays out after the current work: the renderer takes the landscape size.
    QZ::Platform::RunLoop::Main().RunOnce(0);
    EXPECT_EQ(mpDisplay->GetRenderer()->GetBackingWidth(), 960);
    EXPECT_EQ(mpDisplay->GetRenderer()->GetBackingHeight(), 640);
}

TEST_F(DisplayTest, TurningToTheSameOrientationAgainAnnouncesNothing) {
    ASSERT_TRUE(mpDisplay->CreateView(5));
    ASSERT_TRUE(mpDisplay->SetOrientation(kDisplayLandscape));
    mSystem.mServer.ProcessQueue();
    EXPECT_FLOAT_EQ(mpView->GetTransformAngle(), 1.5707964f);
    EXPECT_EQ(QZ::Platform::GetStatusBarOrientation(), 3);
    mSeen.Clear();

    // Moves the status bar away from the display's orientation, so that the next call can be seen
    // to set it again.
    QZ::Platform::SetStatusBarOrientation(1);
    ASSERT_TRUE(mpDisplay->SetOrientation(kDisplayLandscape));
    EXPECT_EQ(QZ::Platform::GetStatusBarOrientation(), 3) << "the platform part runs again";
    EXPECT_EQ(mSystem.mServer.GetQueueLength(), 2u);
    // The queued messages repeat values the display already has, and unchanged values are not
    // announced.
    mSystem.mServer.ProcessQueue();
    EXPECT_TRUE(mSeen.mCalls.empty());
    EXPECT_TRUE(mSeen.mMessages.empty());
}

TEST_F(DisplayTest, OrientationSetsOutsideTheSupportedOne) {
    ASSERT_TRUE(mpDisplay->CreateView(5));
    mSeen.Clear();
    // The supported set is 1 + 2 + 4 + 8 = 15. 16 lies outside it, and -1 has every bit set, so it
    // reaches outside as well.
    EXPECT_FALSE(mpDisplay->SetOrientation(16));
    EXPECT_FALSE(mpDisplay->SetOrientation(-1));
    EXPECT_EQ(mpDisplay->GetOrientation(), kDisplayPortrait);
    EXPECT_TRUE(mSeen.mCalls.empty());
    // A subset that names no single orientation is stored and announced, and turns nothing.
    EXPECT_TRUE(mpDisplay->SetOrientation(3));
    EXPECT_EQ(mpDisplay->GetOrientation(), 3);
    EXPECT_EQ(mSeen.mCalls, (std::vector<std::string>{"orientation 3"}));
    EXPECT_EQ(mSystem.mServer.GetQueueLength(), 0u);
    EXPECT_TRUE(mpDisplay->IsOrientationSupported(15));
    // 17 is 16 + 1; one bit outside the set is enough to be refused, even beside a supported one.
    EXPECT_FALSE(mpDisplay->IsOrientationSupported(17));
    EXPECT_EQ(DisplayOrientationToNative(2), 3);
    EXPECT_EQ(NativeToDisplayOrientation(3), 2);
    // A native value without a counterpart gives 0.
    EXPECT_EQ(NativeToDisplayOrientation(5), 0);
}

TEST_F(DisplayTest, RawMessagesForThisDisplayOnly) {
    mSeen.Clear();
    PostRaw(kMsgDisplaySizeChanged, 1, 10, 20);  // another display's
    // A size or connection message without a record names no display and is ignored, unlike the
    // lost context further down, which then concerns them all.
    mSystem.mServer.MessagePost(kMsgDisplaySizeChanged, nullptr, 0, nullptr);
    mSystem.mServer.MessagePost(kMsgDisplayConnected, nullptr, 0, nullptr);
    mSystem.mServer.ProcessQueue();
    EXPECT_TRUE(mSeen.mCalls.empty());
    EXPECT_EQ(mpDisplay->GetWidth(), 640u);

    PostRaw(kMsgDisplaySizeChanged, 0, 10, 20);
    // The payload is a native orientation: 4 is announced as 8.
    PostRaw(kMsgDisplayOrientationChanged, 0, 4);
    PostRaw(kMsgDisplayContextLost, 1);                                // another display's
    mSystem.mServer.MessagePost(kMsgDisplayContextLost, nullptr, 0, nullptr);  // every display's
    PostRaw(kMsgDisplayContextRestored, 0);
    PostRaw(kMsgDisplayDisconnected, 0);
    PostRaw(kMsgDisplayConnected, 0);
    mSystem.mServer.ProcessQueue();
    EXPECT_EQ(mSeen.mCalls, (std::vector<std::string>{"size 10x20", "orientation 8", "lost", "restored",
                                                      "disconnected 0", "connected 0"}));
    ASSERT_EQ(mSeen.mMessages.size(), 6u);
    EXPECT_EQ(mSeen.mMessages[5].mId, kMsgDisplayConnectedNotice);
    // The connection notice carries the display's current size, here the 10 x 20 set by the first
    // message of this batch.
    EXPECT_EQ(mSeen.mMessages[5].mFirst, 10u);
    EXPECT_EQ(mSeen.mMessages[5].mSecond, 20u);
}

TEST_F(DisplayTest, ShutdownLetsGoOfEverything) {
    ASSERT_TRUE(mpDisplay->CreateView(5));
    ASSERT_TRUE(mpDisplay->CreateGraphics(2));
    // Context and view are deliberately left in place, so Shutdown has to release both and take
    // its handlers off the server. The fixture's destructor calls it once more.
    mpDisplay->Shutdown();
    EXPECT_EQ(gFactoryLog.mDestroyed, 1);
    EXPECT_EQ(mpView->GetRenderer(), nullptr);
    EXPECT_EQ(mSystem.mServer.GetHandlerCount(kMsgDisplaySizeChanged), 0u);
    EXPECT_EQ(mSystem.mServer.GetHandlerCount(kMsgDisplayConnected), 0u);
}

// Runs without the fixture, so it creates and destroys the registry itself. The index passed in
// appears in the key, in the description and in the module info.
TEST(DisplayRegistrationTest, KeyAndDescriptionCarryTheIndex) {
    ASSERT_TRUE(ModuleRegistry::Create(QZ::Allocator::GetDefaultAllocator()));
    RegisterDisplayModule(1);
    const ModuleRegistryEntry* entry = ModuleRegistry::Find("Display1");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mInfo.GetId(), 400);
    EXPECT_EQ(entry->mInfo.GetIndex(), 1);
    EXPECT_STREQ(entry->mInfo.GetDescription(), "display 1");
    EXPECT_EQ(entry->mAutoCreate, 0);
    ModuleRegistry::Destroy();
}

}  // namespace
