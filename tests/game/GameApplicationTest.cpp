// The game application module on the real framework, launched off screen on Mesa's EGL with the
// immediate OpenGL ES 1.1 context, with the UI and glue recorders.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/io/Volume.h"
#include "framework/app/AppDelegate.h"
#include "framework/app/AppModules.h"
#include "framework/display/EAGLView.h"
#include "framework/dovozeda/ToolManager.h"
#include "framework/locale/Localization.h"
#include "game/GameApplication.h"
#include "game/GameData.h"
#include "game/GameOptions.h"
#include "game/GameSession.h"
#include "graphics/DisplayContextFactory.h"
#include "graphics/GraphicsContextFactory.h"
#include "graphics/IOpenGLES11.h"
#include "net/game/DownloadCache.h"
#include "net/game/HttpMgr.h"
#include "net/game/NSHttpsClient.h"
#include "net/game/ServerRequestManager.h"
#include "tests/game/support/GameRecorders.h"
#include "tests/net/game/GameServerPeer.h"
#include "tests/support/TestSupport.h"

namespace {

// Runs the real application against temporary folders while the recorders log what it asks of the
// UI and the glue. Tests drive it through the delegate and its view, then compare the recorded
// calls.
class GameApplicationTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QZ::IO::SetResourceFolder(mDir.Path().c_str()));
        ASSERT_TRUE(QZ::IO::SetDocumentsFolder((mDir / "Documents").c_str()));
        ASSERT_TRUE(QZ::IO::SetCachesFolder((mDir / "Caches").c_str()));
        QZTest::RunShell("mkdir -p '" + mDir / "Documents" + "'");
        // The options are one shared object, so they are reset before and after a test; otherwise
        // volumes or unlock flags would leak into the next one.
        GameOptions::Get() = GameOptions{};
        // The graphics factory and the module registration are global and must be in place before
        // DidFinishLaunching, which brings up the game module. TearDown takes both out again.
        QZMCore::SetGraphicsContextFactory(&QZ::Graphics::DisplayContextFactory());
        ZORBMQ::SetAppModuleRegistration(&GameApplication::Register);
    }
    // The application is finished first, while its folders and factories are still installed. A
    // test that called Finish itself has a null delegate here, so it is not terminated twice.
    void TearDown() override {
        if (mpDelegate) Finish();
        ZORBMQ::SetAppModuleRegistration(nullptr);
        QZMCore::SetGraphicsContextFactory(nullptr);
        ServerRequestManager::Destroy();
        QZ::IO::SetResourceFolder(nullptr);
        QZ::IO::SetDocumentsFolder(nullptr);
        QZ::IO::SetCachesFolder(nullptr);
        GameOptions::Get() = GameOptions{};
    }
    // Kept out of SetUp so that a test can write settings, set the clock or install handlers
    // before the application starts. The instance is fetched last because launching creates it.
    void Launch(uint32_t width = 320, uint32_t height = 480) {
        mpDelegate = std::make_unique<AppDelegate>();
        AppDelegate::LaunchSettings settings;
        settings.mScreenWidth = width;
        settings.mScreenHeight = height;
        mpDelegate->DidFinishLaunching(settings);
        mpApplication = GameApplication::GetInstance();
    }
    // Terminate runs the orderly shutdown before the delegate is destroyed. The application
    // pointer is cleared because its object does not outlive this.
    void Finish() {
        mpDelegate->Terminate(false);
        mpDelegate.reset();
        mpApplication = nullptr;
    }
    std::string OptionsPath() const { return mDir / "Documents/options.ini"; }

    // Members are destroyed in reverse order, so a delegate would go before the recorders it
    // reports to and before the folder holding its files.
    QZTest::TempDir mDir;
    QZTest::GameUiRecorder mUi;
    QZTest::AppGlueRecorder mGlue;
    std::unique_ptr<AppDelegate> mpDelegate;
    GameApplication* mpApplication = nullptr;
};

TEST_F(GameApplicationTest, InitAndShutdownInOrder) {
    ASSERT_TRUE(QZTest::WriteFileText(mDir / "ZORBMQ.ini",
                                      "[default]\ngameserver=https://game.example\ntimeout=0\nunlockall=true\n"
                                      "requestkeybasis=0x811C9DC5\nrequestkeymultiplier=16777619\n"
                                      "requestkeyemptyuser=0x5EED\n"));
    // The value has 49 significant bits above twelve zero bits, so a double holds it exactly and
    // the key can be compared digit for digit. It is set before Launch because the request key is
    // made during start-up.
    mGlue.mClockNs = 1311768467463786496.0;  // 0x123456789ABCD000: both halves count
    Launch();
    ASSERT_NE(mpApplication, nullptr);
    // The whole list is compared, so an extra or misplaced call fails too. Memory hooks, graphics
    // and allocator are handed over before Init, which gets the screen size from Launch.
    EXPECT_EQ(mUi.mCalls, (std::vector<std::string>{
                              "SetFontScalerMemoryHooks()", "SetGraphics(gl)", "SetAllocator()", "Init(320,480)",
                              "AddListener()", "SetShouldLoop(1)", "SetupRenderState()", "ImageCacheInit()",
                              "InstallBitmapDrawer()", "LoadMovie(MainMenu)", "SetShouldLoop(1)",
                              "RegisterLocalManagerObject()"}));
    EXPECT_EQ(mGlue.mCalls, (std::vector<std::string>{"AppInitPlatformServices()", "AppSetLandscapeOrientation(0)",
                                                      "AppShowSplash()"}));
    EXPECT_NE(mpApplication->GetGraphics(), nullptr);
    // The settings file asks for a timeout of 0, yet the manager ends up with 20: zero is not
    // passed on as it stands.
    EXPECT_EQ(HttpMgr::Instance()->GetTimeout(), 20);
    EXPECT_EQ(HttpMgr::Instance()->GetRetryTimeout(), 5);
    EXPECT_STREQ(ServerRequestManager::Instance()->GetServer(), "https://game.example");
    // The key carries the settings' constants: the fake game server computes the same one.
    const HttpHeaderList* headers = ServerRequestManager::Instance()->GetHeaders();
    ASSERT_TRUE(headers && !headers->empty());
    // The script gets the three constants from the settings file and the clock value as an
    // integer. Its output ends with a line break, so one is added to the header value for the
    // comparison.
    const auto expected = QZTest::RunShell("'" + QZTest::Python() + "' '" + QZTest::ToolPath("fake_game_server.py") +
                                           "' key 0x811C9DC5 16777619 0x5EED '' 1311768467463786496");
    EXPECT_EQ(std::string(headers->front().GetValue()) + "\n", expected.mOutput);
    EXPECT_TRUE(GameOptions::Get().mbUnlockAll);
    ASSERT_NE(GameSession::Peek(), nullptr);
    EXPECT_NE(GameData::GetInstance(), nullptr);
    EXPECT_FALSE(std::string(GameSession::Peek()->GetUdid()).empty());

    // Dropping the start-up calls lets the lists below cover the shutdown alone.
    mUi.mCalls.clear();
    mGlue.mCalls.clear();
    Finish();
    EXPECT_EQ(mGlue.mCalls, (std::vector<std::string>{"AppTrackEvent1(1545,15,0)", "AppShutdownServices(0)"}));
    // The movie is destroyed and the listener removed before the UI shuts down; the image cache is
    // cleared last.
    EXPECT_EQ(mUi.mCalls, (std::vector<std::string>{"Destroy()", "RemoveListener()", "Shutdown()", "ImageCacheClear()"}));
    // Shutdown also takes down the shared session, game data and HTTP manager, so a later launch
    // starts without them.
    EXPECT_EQ(GameSession::Peek(), nullptr);
    EXPECT_EQ(GameData::GetInstance(), nullptr);
    EXPECT_EQ(HttpMgr::Instance(), nullptr);
}

TEST_F(GameApplicationTest, OptionsFileVolumes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;  // empty name below: no file
        bool exists;
        int32_t effects, music;
    };
    // The file is two little-endian 32-bit integers, effects first and music second. Three bytes
    // are too few, so both volumes become 50. In the last row 101 is above the range and four 0xFF
    // bytes read as -1, so both fall back to 50 rather than being clamped.
    const Case cases[] = {
        {"no file", {}, false, 50, 50},
        {"three bytes", {1, 2, 3}, true, 50, 50},
        {"two volumes", {70, 0, 0, 0, 20, 0, 0, 0}, true, 70, 20},
        {"outside 0..100", {101, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, true, 50, 50},
    };
    for (const Case& c : cases) {
        // Removes the file of the previous case, which the case without a file would otherwise
        // read.
        unlink(OptionsPath().c_str());
        if (c.exists) {
            ASSERT_TRUE(QZTest::WriteFileBytes(OptionsPath(), c.file.data(), c.file.size()));
        }
        // 7 is neither a default nor a value in the files, so a volume that LoadOptions left
        // untouched would show.
        GameOptions::Get().mEffectsVolume = GameOptions::Get().mMusicVolume = 7;
        GameApplication::LoadOptions();
        EXPECT_EQ(GameOptions::Get().mEffectsVolume, c.effects) << c.name;
        EXPECT_EQ(GameOptions::Get().mMusicVolume, c.music) << c.name;
    }

    // First start: an empty file, written whole when the game goes to the background.
    unlink(OptionsPath().c_str());
    Launch();
    EXPECT_TRUE(QZTest::ReadFileBytes(OptionsPath()).empty());
    // The empty read above does not prove that the file is there, so its existence is checked
    // separately.
    EXPECT_EQ(access(OptionsPath().c_str(), F_OK), 0);
    mpDelegate->ApplicationWillResignActive();
    mpDelegate->ApplicationDidEnterBackground();
    // 0x32 is 50, the default volume, written once for effects and once for music as four bytes
    // each.
    EXPECT_EQ(QZTest::ReadFileBytes(OptionsPath()), (std::vector<uint8_t>{0x32, 0, 0, 0, 0x32, 0, 0, 0}));
    // No temporary file may stay beside the options once the write is complete.
    EXPECT_EQ(access((OptionsPath() + ".tmp").c_str(), F_OK), -1);
    EXPECT_TRUE(mpApplication->IsInBackground());
}

TEST_F(GameApplicationTest, ProjectionIsTheFrustumOfTheDisplay) {
    Launch();
    QZ::Graphics::IOpenGLES11* gl = mpApplication->GetGraphics();
    ASSERT_NE(gl, nullptr);
    // The display's 480 / 320 ratio gives the frustum its vertical half extent of 1.5, while the
    // horizontal one stays at 1.
    mpApplication->OnDisplayResize(320, 480);
    GLfloat matrix[16];
    gl->glGetFloatv(GL_PROJECTION_MATRIX, matrix);
    // glFrustumf(-1, 1, -1.5, 1.5, 1, 100), column by column.
    const GLfloat expected[16] = {1, 0, 0, 0, 0, 2.0f / 3.0f, 0, 0, 0, 0, -101.0f / 99.0f, -1, 0, 0, -200.0f / 99.0f, 0};
    // With near 1 and far 100 the scales are 1 / 1 and 1 / 1.5 = 2/3, the depth terms are -(100 +
    // 1) / (100 - 1) and -2 * 100 * 1 / (100 - 1). OpenGL stores columns first, which puts the -1
    // at index 11.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(matrix[i], expected[i], 1e-5) << i;
    GLint viewport[4];
    gl->glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 320);
    EXPECT_EQ(viewport[3], 480);
    // The resize has to leave the modelview matrix selected, or later matrix calls would alter the
    // projection.
    GLint mode = 0;
    gl->glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
}

TEST_F(GameApplicationTest, OneTouchAtATimeAndTheBackgroundEndsIt) {
    Launch();
    GameApplication& app = *mpApplication;
    // Touch 1 claims the input until it ends or is cancelled. Until then the start, move and end
    // of touch 2 are dropped, so an ignored finger cannot finish the gesture of the first.
    app.OnTouchBegan(nullptr, 1, 10, 20);
    app.OnTouchBegan(nullptr, 2, 30, 40);  // a second finger is ignored
    app.OnTouchMoved(nullptr, 2, 31, 41);
    app.OnTouchMoved(nullptr, 1, 11, 21);
    app.OnTouchEnded(nullptr, 2, 32, 42);
    app.OnTouchEnded(nullptr, 1, 12, 22);
    app.OnTouchBegan(nullptr, 2, 50, 60);  // free again
    app.OnTouchCancelled(nullptr, 2, 51, 61);
    // Left down on purpose, so that going to the background has an unfinished touch to end.
    app.OnTouchBegan(nullptr, 3, 70, 80);
    EXPECT_EQ(app.GetPendingTouch(), 3);
    mpDelegate->ApplicationWillResignActive();
    mpDelegate->ApplicationDidEnterBackground();
    // -1 means that no touch is held. The UI is told through a final TouchEnded with -1 for id and
    // position, since no real end event will come for that finger.
    EXPECT_EQ(app.GetPendingTouch(), -1);
    std::vector<std::string> touches;
    // The launch and life cycle put other calls in the same log, so the touch calls are picked out
    // before comparing.
    for (const std::string& call : mUi.mCalls)
        if (call.rfind("Touch", 0) == 0) touches.push_back(call);
    EXPECT_EQ(touches, (std::vector<std::string>{"TouchBegan(0,1,10,20)", "TouchMoved(0,1,11,21)",
                                                 "TouchEnded(0,1,12,22)", "TouchBegan(0,2,50,60)",
                                                 "TouchCancelled(0,2,51,61)", "TouchBegan(0,3,70,80)",
                                                 "TouchEnded(0,-1,-1,-1)"}));
    const std::vector<std::string> background = {"AppTrackEvent1(1545,15,0)", "AppOnBackground()",
                                                 "AppFlushOnBackground()"};
    // Guards the iterator arithmetic below: end() - 3 needs at least three calls. The tail alone
    // is compared because the launch calls come before it.
    ASSERT_GE(mGlue.mCalls.size(), background.size());
    EXPECT_EQ(std::vector<std::string>(mGlue.mCalls.end() - 3, mGlue.mCalls.end()), background);

    mGlue.mCalls.clear();
    mpDelegate->ApplicationWillEnterForeground();
    mpDelegate->ApplicationDidBecomeActive();
    mpDelegate->GetGLView()->DrawView();  // the life cycle's messages arrive with the frame
    EXPECT_EQ(mGlue.mCalls, (std::vector<std::string>{"AppClearBadge()", "AppOnForeground()"}));
    EXPECT_NE(std::find(mUi.mCalls.begin(), mUi.mCalls.end(), "OnFocusChanged(true)"), mUi.mCalls.end());
}

TEST_F(GameApplicationTest, FramesTakeTheirTimeFromTheGlueClock) {
    Launch();
    EAGLView* view = mpDelegate->GetGLView();
    // The clock counts nanoseconds, so the steps below are 2500 ms and 40 ms.
    mGlue.mClockNs = 1.0e12;
    view->DrawView();
    mGlue.mClockNs += 2500.0e6;
    view->DrawView();
    mGlue.mClockNs += 40.0e6;
    view->DrawView();
    ASSERT_GE(mUi.mUpdates.size(), 3u);
    // The first of these frames reports 0 ms. The gap of 2500 ms is replaced by 33 ms, so a long
    // pause does not make the game leap ahead, while an ordinary 40 ms step passes unchanged.
    EXPECT_EQ(std::vector<int32_t>(mUi.mUpdates.end() - 3, mUi.mUpdates.end()), (std::vector<int32_t>{0, 33, 40}));
    // The rate follows from the last step: 1000 / 40 = 25 frames per second.
    EXPECT_FLOAT_EQ(mpApplication->GetFrameRate(), 25.0f);
}

TEST_F(GameApplicationTest, SettingsReachTheToolsAndTheAnswerLimits) {
    ASSERT_TRUE(QZTest::WriteFileText(mDir / "ZORBMQ.ini", "[default]\nuseTools=true\nhttpmaxanswerbytes=4096\n"
                                                           "downloadmaxanswerbytes=2048\n"));
    // The tools' device section is the device's name; the model's section is not read.
    char host[256] = {};
    // The size passed leaves the last byte of the zeroed buffer alone, so the name is terminated
    // even when it is cut short.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    const std::string model = QZTest::RunShell("uname -m").mOutput;
    // The test can tell the two sections apart only if their names differ. The output of uname
    // ends with a line break, hence the one added to the host name.
    ASSERT_NE(std::string(host) + "\n", model);
    // Three different values show which section won: 5 from the defaults, 3 from the device name,
    // 7 from the model. The model's line break is cut off to form a valid section header.
    ASSERT_TRUE(QZTest::WriteFileText(mDir / "QZMToolManager.ini",
                                      "[default]\ndovozedamaxhandlers=5\n[device:" + std::string(host) +
                                          "]\ndovozedamaxhandlers=3\n[device:" + model.substr(0, model.size() - 1) +
                                          "]\ndovozedamaxhandlers=7\n"));
    Launch();
    ASSERT_NE(mpApplication, nullptr);
    ASSERT_NE(mpApplication->GetToolManager(), nullptr);
    EXPECT_EQ(mpApplication->GetToolManager()->GetSettings().GetInt("dovozedamaxhandlers"), 3);
    // The two limits go to different places: the HTTP one to the manager, the download one to both
    // the asset and the avatar cache.
    EXPECT_EQ(HttpMgr::Instance()->GetMaxAnswerBytes(), 4096);
    EXPECT_EQ(AssetCache::Instance()->GetMaxAnswerBytes(), 2048);
    EXPECT_EQ(AvatarCache::Instance()->GetMaxAnswerBytes(), 2048);
}

// Keeps what the response handler was last given. It is global because the handler below captures
// nothing, and the count reveals a client that is handed over twice or not at all.
struct HandedClient {
    int32_t mRequestId = 0;
    int32_t mStatus = -1;
    int32_t mMessageId = 0;
    int mCount = 0;
} gHandedClient;

TEST_F(GameApplicationTest, FramesPollTheHttpsClientsWithTheBundlesTexts) {
    QZTest::TempDir scratch, serverDir;
    // All six languages carry the same text, so the expected message does not depend on the
    // language the machine reports.
    ASSERT_TRUE(QZTest::WriteFileText(scratch / "spec.json", R"({
      "index": [["Server returned error :d", 0]],
      "languages": {"ENG_US": {"strings": ["The server answered %d"]}, "FRE_FR": {"strings": ["The server answered %d"]},
                    "SPA_ES": {"strings": ["The server answered %d"]}, "GER_DE": {"strings": ["The server answered %d"]},
                    "ITA_IT": {"strings": ["The server answered %d"]}, "POR_BR": {"strings": ["The server answered %d"]}}
    })"));
    QZTest::RunShell("mkdir -p '" + mDir / "MainBundle/locale" + "'");
    // Builds the binary tables from the spec inside the bundle folder. This has to precede the
    // launch, and a failed tool run stops the test here.
    ASSERT_EQ(QZTest::RunCommand({QZTest::Python(), QZTest::ToolPath("locale_tables.py"), scratch / "spec.json",
                                  mDir / "MainBundle/locale"})
                  .mExitCode,
              0);
    QZTest::GameServerPeer server(serverDir);
    ASSERT_NE(server.Port(), 0);
    Localization::Unload();  // the tables of this bundle, whatever ran before
    gHandedClient = HandedClient{};
    SetHttpsClientResponseHandler([](int32_t requestId, int32_t status, int32_t messageId, const char*, size_t,
                                     const NSHttpsClient::HeaderMap&) {
        // The struct is replaced as a whole, but the old count is read before the assignment, so
        // it keeps adding up across calls.
        gHandedClient = HandedClient{requestId, status, messageId, gHandedClient.mCount + 1};
    });
    Launch();

    NSHttpsClient* refused = NSHttpsClient::InitWithUrl((server.Base("http") + "/status/404/x").c_str(), 7);
    NSHttpsClient* answered = NSHttpsClient::InitWithUrl((server.Base("http") + "/x").c_str(), 8);
    ASSERT_TRUE(refused && answered);
    // The clients are entered under their own request ids so that the frames can find and poll
    // them.
    HttpsClientTable()[7] = refused;
    HttpsClientTable()[8] = answered;
    ASSERT_TRUE(refused->SendRequest());
    ASSERT_TRUE(answered->SendRequest());
    // Only the frames move the transfers on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Both outcomes are awaited: a handed answer for one client and a recorded error for the
    // other. The deadline turns a stalled transfer into a failure instead of an endless loop.
    while ((gHandedClient.mCount == 0 || !refused->GetResponseError()) && std::chrono::steady_clock::now() < deadline)
        mpDelegate->GetGLView()->DrawView();
    // The handler ran once, for request 8. The client that got a 404 reports through its response
    // error and is not handed over.
    EXPECT_EQ(gHandedClient.mCount, 1);
    EXPECT_EQ(gHandedClient.mRequestId, 8);
    EXPECT_EQ(gHandedClient.mStatus, NSHttpsClient::kStatusFinished);
    EXPECT_EQ(gHandedClient.mMessageId, 200);
    ASSERT_NE(refused->GetResponseError(), nullptr);
    // The text comes from the bundle's table, with the HTTP status filled in for %d.
    EXPECT_EQ(refused->GetResponseError()->mDescription, "The server answered 404");
    // A refused client keeps the sending status and stays in the table.
    ASSERT_EQ(HttpsClientTable().size(), 1u);
    // The answered client has left the table by itself, but the refused one is still the test's to
    // release. It is taken out of the table first, so no later frame can poll a released client.
    HttpsClientTable().clear();
    refused->ReleaseInternal();
    SetHttpsClientResponseHandler(nullptr);
    Finish();
    // Unloaded after the application has finished, so that later tests do not pick up this
    // bundle's texts.
    Localization::Unload();
}

}  // namespace
