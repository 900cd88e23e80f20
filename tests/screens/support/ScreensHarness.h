#pragma once
// The screens over the real UI runtime: a runtime on a counting host, a builder movie on _level0
// whose ready functions trace their names, the game's UI binding installed with the extension
// object registered, and a screens context whose glue records every call. Natives are called
// from the native table as the interpreter calls them, or by the movie's "Run" functions, which
// call a native of ZinLocalManagerObject by name and trace its result.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/screens/IScreenGlue.h"
#include "game/screens/ScreensContext.h"
#include "game/screens/ZinGameUi.h"
#include "tests/support/ZinTestHost.h"
#include "tests/zin/display/ZinMovieHost.h"

struct ZinValue;

namespace QZTest {

class ScreenGlueRecorder final : public IScreenGlue {
public:
    void AppTrackEvent(int type, int keyType1, const char* value1, int keyType2, const char* value2) override;
    void AppPostNewsBestPlayerGold(const char* playerName) override;
    void AppPostNewsSeasonCup(const char* season) override;
    void AppPostNewsLeagueCompletion(const char* leagueName) override;
    void AppPostNewsObjectiveComplete(const char* title) override;
    bool AppShouldAskForRating() override { return mbShouldAskForRating; }
    StoreProductListRef AppGetStoreItemList() override;
    int32_t AppGetStoreItemsState() override { return mStoreState; }
    int32_t AppGetStoreItemCount() override { return mStoreCount; }
    void AppPurchaseStoreItem(int32_t sellId) override;
    bool AppIsNetworkAvailable() override { return mbNetwork; }

    void AppHideNimbusUI() override { mCalls.push_back("AppHideNimbusUI"); }
    void AppSetLoginEnded() override { mCalls.push_back("AppSetLoginEnded"); }
    void AppTouchAppUser() override { mCalls.push_back("AppTouchAppUser"); }
    void AppGetAccountInfo(GameAccountInfo* info) override { *info = mAccount; }
    double AppGetClockNs() override { return mClockNs; }
    void AppOpenLegalPage(int32_t page) override { mCalls.push_back("AppOpenLegalPage(" + std::to_string(page) + ")"); }
    void AppRateThisGame(int32_t answer) override { mCalls.push_back("AppRateThisGame(" + std::to_string(answer) + ")"); }
    TickerListRef AppGetTickers() override { return mpTickers; }
    int32_t AppGetTickerCount() override { return mTickerCount; }
    bool AppIsBannerVisible() override { return mbBanner; }
    void AppOpenBannerLink() override { mCalls.push_back("AppOpenBannerLink"); }
    void AppTrackEvent1(int type, int keyType, const char* value) override;
    void AppTrackEvent0(int type) override { mCalls.push_back("AppTrackEvent0(" + std::to_string(type) + ")"); }
    void AppRemoveSplash() override { mCalls.push_back("AppRemoveSplash"); }
    void AppShowPendingLandingPage() override { mCalls.push_back("AppShowPendingLandingPage"); }
    void AppResetSocialSession() override { mCalls.push_back("AppResetSocialSession"); }
    void AppInitNimbusUI() override { mCalls.push_back("AppInitNimbusUI"); }
    bool AppIsBetterThan3G() override { return mbBetterThan3G; }

    // Replaces the product list as the glue does when a new one arrives; the count follows it.
    void SetProducts(std::vector<StoreProduct> products);

    std::vector<std::string> mCalls;
    bool mbShouldAskForRating = false;
    StoreProductListRef mpProducts;
    int32_t mStoreState = 0;
    int32_t mStoreCount = 0;
    bool mbNetwork = true;
    GameAccountInfo mAccount;
    double mClockNs = 0.0;
    TickerListRef mpTickers;
    int32_t mTickerCount = 0;
    bool mbBanner = false;
    bool mbBetterThan3G = true;
};

// The ready functions the movie defines, each tracing its own name.
extern const std::vector<std::string> kReadyFunctions;

class ScreensRuntime {
public:
    ScreensRuntime();
    ~ScreensRuntime();
    ScreensRuntime(const ScreensRuntime&) = delete;
    ScreensRuntime& operator=(const ScreensRuntime&) = delete;

    // Argument values of the runtime (temporaries, valid until the call that takes them).
    static ZinValue* I(int32_t number);
    static ZinValue* S(const char* text);
    static ZinValue* B(bool flag);
    // Calls the native of the table's row with the arguments (argument 0 on top of the stack) and
    // answers its result's dump; "<no native>" for a name the table lacks.
    std::string Call(const char* name, std::vector<ZinValue*> arguments = {});
    // The same, one line per element of an array result.
    std::string CallLines(const char* name, std::vector<ZinValue*> arguments = {});
    // The trace lines printed since the last call.
    std::vector<std::string> Traces();

    // The live blocks of the runtime's two pools, after the pending releases are drained.
    size_t LiveBlocks();

    ScreenGlueRecorder mGlue;
    ScreensContext mContext;
    ZinGameUi mUi;

private:
    std::string Invoke(const char* name, std::vector<ZinValue*> arguments, bool lines);

    ZinCountingHost mCounting{true};
    ZinCapturingPrint mPrint;
    Host mHost;
    size_t mSeen = 0;
    bool mbStarted = false;
};

// The canonical text of a script value: undefined, true, 12, "text" (JSON escapes), [a, b].
std::string DumpValue(ZinValue* value);
// One line per element of an array ("i: value"); other values as one line.
std::string DumpLines(ZinValue* value);
// Compares with tests/data/screens/<name>, or rewrites it under QZ_UPDATE_GOLDEN=1.
void ExpectScreensGolden(const std::string& name, const std::string& text);

}  // namespace QZTest
