#pragma once
// Recorders of what the game asks of the UI runtime and of the service glue: every call in order,
// as one text line each ("Name(arg,arg)"). Installed for the life of the object.

#include <string>
#include <vector>

#include "game/IAppGlue.h"
#include "game/IGameUi.h"

namespace QZTest {

class GameUiRecorder final : public IGameUi {
public:
    GameUiRecorder() { SetGameUi(this); }
    ~GameUiRecorder() override { SetGameUi(nullptr); }
    GameUiRecorder(const GameUiRecorder&) = delete;
    GameUiRecorder& operator=(const GameUiRecorder&) = delete;

    bool CallFunction(const char* name, const char* target, char* result, size_t resultCapacity, int argumentCount,
                      const char* const* arguments) override;
    void RegisterLocalManagerObject() override { mCalls.push_back("RegisterLocalManagerObject()"); }

    std::vector<std::string> mCalls;
};

class AppGlueRecorder final : public IAppGlue {
public:
    AppGlueRecorder() { SetAppGlue(this); }
    ~AppGlueRecorder() override { SetAppGlue(nullptr); }
    AppGlueRecorder(const AppGlueRecorder&) = delete;
    AppGlueRecorder& operator=(const AppGlueRecorder&) = delete;

    void AppTrackEvent(int type, int keyType1, const char* value1, int keyType2, const char* value2) override;
    void AppTrackEvent1(int type, int keyType, const char* value) override;
    void AppTrackEvent0(int type) override;
    void AppOpenUrl(const char* url) override { Record("AppOpenUrl(" + std::string(url ? url : "") + ")"); }
    void AppRefreshStoreItems() override { Record("AppRefreshStoreItems()"); }
    void AppResetTransferState() override { Record("AppResetTransferState()"); }
    void AppDismissNimbusMessage() override { Record("AppDismissNimbusMessage()"); }
    void AppPostNewsLevel(const char* text) override { Record("AppPostNewsLevel(" + std::string(text ? text : "") + ")"); }
    void AppTrackLevelReached(int value) override { Record("AppTrackLevelReached(" + std::to_string(value) + ")"); }
    void AppSetInterstitialFirstCountdown(int n) override { Record("AppSetInterstitialFirstCountdown(" + std::to_string(n) + ")"); }
    void AppSetInterstitialRepeatCountdown(int n) override { Record("AppSetInterstitialRepeatCountdown(" + std::to_string(n) + ")"); }
    void AppSetLogoMessageCountdown(int n) override { Record("AppSetLogoMessageCountdown(" + std::to_string(n) + ")"); }
    void AppSetWelcomeBackMatchCredits(int n) override { Record("AppSetWelcomeBackMatchCredits(" + std::to_string(n) + ")"); }
    void AppSetWelcomeBackGoldCoins(int n) override { Record("AppSetWelcomeBackGoldCoins(" + std::to_string(n) + ")"); }
    double AppGetClockNs() override { return mClockNs; }
    bool AppIsNetworkAvailable() override { return mbNetworkAvailable; }
    bool AppAreFriendsReady() override { return mbFriendsReady; }

    void Record(std::string call) { mCalls.push_back(std::move(call)); }

    std::vector<std::string> mCalls;
    double mClockNs = 0.0;
    bool mbNetworkAvailable = true;
    bool mbFriendsReady = false;
};

}  // namespace QZTest
