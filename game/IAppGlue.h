#pragma once
// What the game asks of the service glue (social, store, push, advertising and offer-wall layers).
// The game holds one installed glue; until one is installed, the defaults below hold: they do
// nothing and answer neutral values. Installing a glue also makes it answer the network managers'
// questions (clock, network reachability, friends ready). Main thread only.

#include <cstdint>

// The system events of a premium credit request's end and the resubmission at a login.
enum GameSystemEvent : int {
    kSystemEventPurchaseCredited = 5,
    kSystemEventResubmitPurchases = 6,
    kSystemEventPurchaseRefused = 7,
    kSystemEventPurchaseNotAnswered = 8,
};

// The account facts the game sends with its own game-server login. Every text may be null.
struct GameAccountInfo {
    const char* mpSocialUserId = nullptr;    // qzmobileUserId
    const char* mpLastHardwareId = nullptr;
    const char* mpKeystoneId = nullptr;      // null when nobody is signed in
    const char* mpBundleVersion = nullptr;
    const char* mpAuthToken = nullptr;       // the account module's authentication token
    const char* mpSellId = nullptr;          // the URL-scheme id
    // The game's session is another person's (who was signed in before the glue followed the
    // change): no login is made on it; the glue ends it, and the game starts afresh.
    bool mbOtherSession = false;
};

class IAppGlue {
public:
    virtual ~IAppGlue() = default;

    virtual void AppInitPlatformServices(void* /*launchOptions*/, void* /*viewController*/) {}
    virtual void AppSetLandscapeOrientation(int /*right*/) {}
    virtual void AppShowSplash() {}
    // Events: 0 remote notification (flag: at launch or from the background), 1 push device
    // token, 2 registration failed, 6 resubmit purchases, and the three ends of a premium credit
    // (data: the transaction id), one for each credit request: 5 credited, 7 refused by the game
    // server, 8 not answered.
    virtual void AppHandleSystemEvent(bool /*launchFlag*/, int /*event*/, const char* /*data*/) {}
    virtual void AppTrackEvent(int /*type*/, int /*keyType1*/, const char* /*value1*/, int /*keyType2*/,
                               const char* /*value2*/) {}
    virtual void AppTrackEvent1(int /*type*/, int /*keyType*/, const char* /*value*/) {}
    virtual void AppTrackEvent0(int /*type*/) {}
    virtual void AppShutdownServices(int /*result*/) {}
    virtual void AppClearBadge() {}
    virtual void AppOnForeground() {}
    virtual void AppOnBackground() {}
    virtual void AppFlushOnBackground() {}
    virtual void AppOpenUrl(const char* /*url*/) {}
    virtual bool AppIsNetworkAvailable();
    virtual void AppResetTransferState() {}
    virtual bool AppIsLoginInProgress() { return false; }
    virtual bool AppIsUserLoggedIn() { return false; }
    virtual void AppGetAccountInfo(GameAccountInfo* info) { *info = GameAccountInfo{}; }
    virtual void AppForceLoginScreen() {}
    virtual void AppUpdateAppUserRecord(bool /*flag*/) {}
    virtual void AppHideNimbusUI() {}
    virtual void AppRefreshFriendList() {}
    virtual bool AppHasTempestServer() { return false; }
    virtual const char* AppGetTempestServerURL() { return ""; }
    virtual const char* AppGetBundleVersion() { return ""; }
    // Nanoseconds since 2001-01-01 00:00:00 UTC; the default reads the system clock.
    virtual double AppGetClockNs();
    virtual void AppDismissNimbusMessage() {}
    virtual void AppRefreshStoreItems() {}
    virtual bool AppShouldAskForRating() { return false; }
    virtual void AppPostNewsLevel(const char* /*level*/) {}
    virtual void AppTrackLevelReached(int /*level*/) {}
    virtual void AppSetInterstitialFirstCountdown(int /*n*/) {}
    virtual void AppSetInterstitialRepeatCountdown(int /*n*/) {}
    virtual void AppSetLogoMessageCountdown(int /*n*/) {}
    virtual void AppSetWelcomeBackMatchCredits(int /*n*/) {}
    virtual void AppSetWelcomeBackGoldCoins(int /*n*/) {}
    // The glue's friends-ready flag, asked by the avatar downloads.
    virtual bool AppAreFriendsReady() { return false; }
};

// The installed glue (a default one when none is installed). The glue must outlive its
// installation; null restores the default and the network managers' own answers.
IAppGlue& GetAppGlue();
void SetAppGlue(IAppGlue* glue);
