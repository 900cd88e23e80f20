/*
 * Stands in for the UI runtime and the service glue by registering itself as the current one when
 * constructed. Calls that ask for something to be done become text lines in mCalls, except the
 * UI's per-frame calls, which go to mFrames. Glue calls that ask a question leave no line and are
 * answered from public fields that a test sets beforehand. GameFixture holds one recorder of each
 * kind as a member, so both are registered before SetUp and stay so through TearDown, and
 * DumpEvents turns what they hold into text.
 */
#pragma once
// Recorders of what the game asks of the UI runtime and of the service glue: every call in order,
// as one text line each ("Name(arg,arg)"). Installed for the life of the object. The UI recorder
// keeps the default host's behaviour (it clears frames when given a graphics interface).

#include <functional>
#include <string>
#include <vector>

#include "game/IAppGlue.h"
#include "game/IGameUi.h"

namespace QZTest {

// Each override logs one line. Only SetGraphics, Init, Shutdown and Update also call the IGameUi
// version; the others replace it entirely, so an override that should keep the default effect must
// call the base itself.
class GameUiRecorder final : public IGameUi {
public:
    GameUiRecorder() { SetGameUi(this); }
    // Sets the registration to null instead of restoring an earlier one. With two recorders alive,
    // the second takes over, and destroying either leaves none registered, so keep one at a time.
    ~GameUiRecorder() override { SetGameUi(nullptr); }
    // The registered pointer is the address of this very object. A copy would not be the
    // registered one, yet its destructor would clear the registration.
    GameUiRecorder(const GameUiRecorder&) = delete;
    GameUiRecorder& operator=(const GameUiRecorder&) = delete;

    bool CallFunction(const char* name, const char* target, char* result, size_t resultCapacity, int argumentCount,
                      const char* const* arguments) override;
    void RegisterLocalManagerObject() override { Record("RegisterLocalManagerObject()"); }
    void SetFontScalerMemoryHooks() override { Record("SetFontScalerMemoryHooks()"); }
    void SetGraphics(QZ::Graphics::IOpenGLES11* gl) override;
    // The pointer is left out of the line, since an address can change from run to run and would
    // upset a comparison with a golden file.
    void SetAllocator(ICoreAllocator*) override { Record("SetAllocator()"); }
    void Init(uint32_t width, uint32_t height) override;
    void AddListener() override { Record("AddListener()"); }
    void RemoveListener() override { Record("RemoveListener()"); }
    void SetShouldLoop(bool loop) override { Record(loop ? "SetShouldLoop(1)" : "SetShouldLoop(0)"); }
    void SetupRenderState() override { Record("SetupRenderState()"); }
    void ImageCacheInit() override { Record("ImageCacheInit()"); }
    void ImageCacheClear() override { Record("ImageCacheClear()"); }
    void InstallBitmapDrawer() override { Record("InstallBitmapDrawer()"); }
    void LoadMovie(const char* name) override { Record("LoadMovie(" + std::string(name) + ")"); }
    void Shutdown() override;
    // BeginFrame, ResetDrawStatistics, Update and EndFrame use Frame instead of Record, so running
    // more frames does not lengthen mCalls.
    void BeginFrame() override { Frame("BeginFrame()"); }
    void ResetDrawStatistics() override { Frame("ResetDrawStatistics()"); }
    void Update(int32_t elapsedMs) override;
    void EndFrame() override { Frame("EndFrame()"); }
    // The four touch overrides differ only in the name they pass; Touch formats the numbers and
    // records the line in mCalls.
    void TouchBegan(int32_t source, int32_t touch, float x, float y) override { Touch("TouchBegan", source, touch, x, y); }
    void TouchMoved(int32_t source, int32_t touch, float x, float y) override { Touch("TouchMoved", source, touch, x, y); }
    void TouchEnded(int32_t source, int32_t touch, float x, float y) override { Touch("TouchEnded", source, touch, x, y); }
    void TouchCancelled(int32_t source, int32_t touch, float x, float y) override {
        Touch("TouchCancelled", source, touch, x, y);
    }

    void Record(std::string call) { mCalls.push_back(std::move(call)); }
    // The calls other than the per-frame ones, which go to mFrames.
    std::vector<std::string> mCalls;
    // Keeps its own order, but nothing ties a position here to one in mCalls, so the two lists
    // cannot tell whether a call came before or after a given frame.
    std::vector<std::string> mFrames;
    std::vector<int32_t> mUpdates;  // the milliseconds of each Update

private:
    void Frame(std::string call) { mFrames.push_back(std::move(call)); }
    void Touch(const char* name, int32_t source, int32_t touch, float x, float y);
};

// Every void call except AppGetAccountInfo is logged, and every call that returns a value is
// answered from a field without a line. A test can therefore not see from mCalls how often the
// game asked a question.
class AppGlueRecorder final : public IAppGlue {
public:
    AppGlueRecorder() { SetAppGlue(this); }
    ~AppGlueRecorder() override { SetAppGlue(nullptr); }
    AppGlueRecorder(const AppGlueRecorder&) = delete;
    AppGlueRecorder& operator=(const AppGlueRecorder&) = delete;

    // Both pointers are dropped, so the line shows only that the call happened.
    void AppInitPlatformServices(void*, void*) override { Record("AppInitPlatformServices()"); }
    void AppSetLandscapeOrientation(int right) override { Record("AppSetLandscapeOrientation(" + std::to_string(right) + ")"); }
    void AppShowSplash() override { Record("AppShowSplash()"); }
    void AppHandleSystemEvent(bool launchFlag, int event, const char* data) override;
    void AppTrackEvent(int type, int keyType1, const char* value1, int keyType2, const char* value2) override;
    void AppTrackEvent1(int type, int keyType, const char* value) override;
    void AppTrackEvent0(int type) override;
    void AppShutdownServices(int result) override { Record("AppShutdownServices(" + std::to_string(result) + ")"); }
    void AppClearBadge() override { Record("AppClearBadge()"); }
    void AppOnForeground() override { Record("AppOnForeground()"); }
    void AppOnBackground() override { Record("AppOnBackground()"); }
    void AppFlushOnBackground() override { Record("AppFlushOnBackground()"); }
    void AppOpenUrl(const char* url) override { Record("AppOpenUrl(" + std::string(url ? url : "") + ")"); }
    void AppResetTransferState() override { Record("AppResetTransferState()"); }
    bool AppIsLoginInProgress() override { return mbLoginInProgress; }
    bool AppIsUserLoggedIn() override { return mbUserLoggedIn; }
    // Copies the whole of mAccount over the caller's struct, so info must point to a valid object;
    // what a test puts in mAccount is what the game reads.
    void AppGetAccountInfo(GameAccountInfo* info) override { *info = mAccount; }
    void AppForceLoginScreen() override { Record("AppForceLoginScreen()"); }
    void AppUpdateAppUserRecord(bool flag) override { Record(flag ? "AppUpdateAppUserRecord(1)" : "AppUpdateAppUserRecord(0)"); }
    // Both server answers come from mTempestServer, so they always agree: while it is empty this
    // returns false and the URL is "", and once a test fills it both change together.
    bool AppHasTempestServer() override { return !mTempestServer.empty(); }
    // The pointer belongs to the string member and holds only until that string is changed or the
    // recorder is destroyed; the same goes for the bundle version below.
    const char* AppGetTempestServerURL() override { return mTempestServer.c_str(); }
    const char* AppGetBundleVersion() override { return mBundleVersion.c_str(); }
    void AppDismissNimbusMessage() override { Record("AppDismissNimbusMessage()"); }
    void AppRefreshStoreItems() override { Record("AppRefreshStoreItems()"); }
    bool AppShouldAskForRating() override { return mbShouldAskForRating; }
    void AppPostNewsLevel(const char* text) override { Record("AppPostNewsLevel(" + std::string(text ? text : "") + ")"); }
    void AppTrackLevelReached(int value) override { Record("AppTrackLevelReached(" + std::to_string(value) + ")"); }
    void AppSetInterstitialFirstCountdown(int n) override { Record("AppSetInterstitialFirstCountdown(" + std::to_string(n) + ")"); }
    void AppSetInterstitialRepeatCountdown(int n) override { Record("AppSetInterstitialRepeatCountdown(" + std::to_string(n) + ")"); }
    void AppSetLogoMessageCountdown(int n) override { Record("AppSetLogoMessageCountdown(" + std::to_string(n) + ")"); }
    void AppSetWelcomeBackMatchCredits(int n) override { Record("AppSetWelcomeBackMatchCredits(" + std::to_string(n) + ")"); }
    void AppSetWelcomeBackGoldCoins(int n) override { Record("AppSetWelcomeBackGoldCoins(" + std::to_string(n) + ")"); }
    // Time stands still until a test changes mClockNs. Two reads with no change between them
    // differ by 0, which keeps timing results repeatable.
    double AppGetClockNs() override { return mClockNs; }
    bool AppIsNetworkAvailable() override { return mbNetworkAvailable; }
    bool AppAreFriendsReady() override { return mbFriendsReady; }

    void Record(std::string call) { mCalls.push_back(std::move(call)); }

    // Holds the glue lines only; the order between these and the UI recorder's lines is not kept,
    // which is why DumpEvents promises order only within each.
    std::vector<std::string> mCalls;
    double mClockNs = 0.0;
    // The one flag that starts true: by default the game sees a network, but no friends ready, no
    // login under way, no logged-in user and no rating prompt due. A test for another state sets
    // the field before the game asks.
    bool mbNetworkAvailable = true;
    bool mbFriendsReady = false;
    bool mbLoginInProgress = false;
    bool mbShouldAskForRating = false;
    bool mbUserLoggedIn = false;
    GameAccountInfo mAccount;
    std::string mTempestServer;  // empty: the social layer does not know the server yet
    std::string mBundleVersion = "1.0";
    // Called after each system event is recorded, as the glue would act on it.
    std::function<void(int event, const char* data)> mOnSystemEvent;
};

}  // namespace QZTest
