#pragma once
// The service glue: the one place where the game, the social core, its store and the platform
// meet. It owns the glue's state (no process globals), starts the platform services, follows the
// application's life cycle and keeps "appState.bin" in Documents. The game reaches it through
// IAppGlue, the screen natives through IScreenGlue. Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/IAppGlue.h"
#include "game/screens/IScreenGlue.h"
#include "game/screens/PlatformEvents.h"
#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/value/Value.h"
#include "platform/uikit/AlertView.h"

namespace QZ::Social {
class Banner;
class ISocialCore;
class MTXProduct;
class SocialContext;
class SocialUser;
class Ticker;
enum class SocialEvent : int32_t;
}  // namespace QZ::Social

namespace QZ::Platform::UI {
class Application;
class ImageView;
class ViewController;
}  // namespace QZ::Platform::UI

namespace QZ::Platform::Services {
struct PlatformServices;
}

namespace QZ::Glue {

// Launch telemetry and shutdown event types.
enum class LaunchEvent : int32_t {
    kStart = 10000,
    kNotificationStart = 10001,
    kFirstStart = 10002,
    kNewVersion = 10003,
    kShutdown = 20000,
    kAbnormalExit = 20001,
};

// The glue's state; fields start at their "load" values.
struct GlueState {
    int32_t interstitialCountdown = -1;
    int32_t interstitialInterval = -1;
    int32_t logoMessageCountdown = -1;
    int32_t logoMessageInterval = -1;
    int32_t matchCreditsReward = 0;
    int32_t goldCoinsReward = 0;
    bool ratingPromptArmed = true;
    int32_t bannerOrientation = 1;
    bool installPending = true;
    bool abnormalExit = false;
    bool versionChanged = false;
    bool trackingDisabled = false;
    bool socialUiWanted = false;
    bool socialUiShown = false;
    bool socialUiFullScreen = false;
    bool interstitialOnScreen = false;
    bool bannerWanted = false;
    bool bannerOnScreen = false;
    bool bannerListIgnored = false;
    bool logoMessagesAllowed = true;
    bool welcomeBackShown = false;
    bool signedInAtLogin = false;
    bool socialLoginEnded = false;
    bool socialSignInFailed = false;
    bool avatarsReady = false;
    bool purchaseInProgress = false;
    int32_t newsRewardState = 0;
    QZ::Platform::Foundation::Date sessionStart;
};

// One signed-in user's counters, stored in "appUsers.bin" as 44 little-endian bytes.
struct AppUserRecord {
    static constexpr size_t kSize = 44;
    std::string key;             // the keystoneId text; not stored
    double periodStart = 0;      // seconds since 1970
    double playTime = 0;         // seconds since periodStart
    bool trackingDisabled = false;
    int32_t ratingCounter = 2;   // -1: never ask again
    int32_t objectivesCounter = 0;
    int32_t inviteCounter = 0;
    double lastNewsCheck = 0;    // seconds since 2001, 0 never

    QZ::Platform::Foundation::Bytes Encode() const;
    // Null unless exactly kSize bytes.
    static std::optional<AppUserRecord> Decode(const QZ::Platform::Foundation::Bytes& bytes, std::string key);
};

// Whether a device of that machine name is newer than the oldest models.
bool IsBetterThan3GMachine(const std::string& machine);

// The language code the game supports for an "AppleLanguages" entry ("pt-BR" is "pt").
std::string SupportedLanguageCode(const std::string& language);

// The Documents file name of a pending purchase: "receipt-" and the hex digits of the transaction
// id's bytes (a long id: "receipt-x" and its MD5), so no store id names a path outside Documents or
// another file of it.
std::string PendingPurchaseFileName(const std::string& transactionId);
// The names earlier versions gave a pending purchase's file, newest first: "tx-" and the id's MD5,
// and the id itself when it is a plain name that is none of the application's own files.
std::vector<std::string> LegacyPendingPurchaseFileNames(const std::string& transactionId);

class InterstitialAd;
class InterstitialAdCanvas;
class ChallengeLaunchAlertView;

class GlueContext : public IAppGlue, public IScreenGlue {
public:
    GlueContext(QZ::Social::SocialContext& social, QZ::Platform::Foundation::FoundationContext& foundation);
    ~GlueContext() override;
    GlueContext(const GlueContext&) = delete;
    GlueContext& operator=(const GlueContext&) = delete;

    // Makes this glue the game's and the image cache's; the destructor undoes it.
    void Install();

    // Where platform events go: the game's GameOnPlatformEvent unless another sink is set.
    using PlatformEventSink = std::function<void(PlatformEvent kind, const PlatformEventData& data)>;
    void SetPlatformEventSink(PlatformEventSink sink) { mPlatformEventSink = std::move(sink); }
    // The platform's advertising, offer-wall and attribution packages; without them none is used.
    void SetServices(QZ::Platform::Services::PlatformServices* services) { mpServices = services; }
    // The social core the glue's requests on behalf of the game go through (friends who play,
    // avatars, banners, links, leaving the social interface): the social context unless another
    // is given; null gives the social context back.
    void SetSocialCore(QZ::Social::ISocialCore* core);

    // Listener 0 of the social core: its events become the glue's tables and platform events.
    void AppOnSocialEvent(QZ::Social::SocialEvent event, int32_t requestId, const QZ::Platform::Foundation::Value& data);

    // The store item table of the last product list, cheapest first.
    StoreProductListRef AppGetStoreItemList() override { return mStoreItems; }
    int32_t AppGetStoreItemCount() override { return mStoreItems ? int32_t(mStoreItems->mProducts.size()) : 0; }
    int32_t AppGetStoreItemsState() override { return mStoreItemsFailed ? 1 : 0; }
    // Starts the platform purchase of a listed item; an unlisted sell id starts and logs nothing.
    void AppPurchaseStoreItem(int32_t sellId) override;
    // The ticker table of the last ticker list; the first call also shows the core's cached
    // in-app messages.
    TickerListRef AppGetTickers() override;
    int32_t AppGetTickerCount() override { return mTickers ? int32_t(mTickers->size()) : 0; }
    // The banner's image view, made from the last banner record (null without one).
    const std::shared_ptr<QZ::Platform::UI::ImageView>& BannerView() const { return mBannerView; }

    // The social interface.
    void AppShowNimbusUI() override;
    void AppShowAddFriends() override;
    void AppShowPendingLandingPage() override;
    void AppHideNimbusUI() override;
    void AppForceLoginScreen() override;
    void AppDismissNimbusMessage() override;
    void AppLogoutUser() override;
    void AppOpenMoreGames() override;
    // One step of the logo messages' pacing (the native's and the interstitial's close).
    void AppShowLogoMessage() override;

    // Advertising: the interstitial advertisement on the game's view controller, paced by the
    // banner draws, and the social module's banner over the game's view.
    void AppCreateInterstitialAd(QZ::Platform::UI::ViewController* viewController);
    void AppRequestInterstitialCountdown();
    void AppDrawBanner(bool show) override;
    void AppSetBannerHidden(bool hidden) override;
    void AppSetInterstitialCanvas(std::shared_ptr<InterstitialAdCanvas> canvas) { mInterstitialCanvas = std::move(canvas); }
    const std::shared_ptr<InterstitialAdCanvas>& InterstitialCanvas() const { return mInterstitialCanvas; }
    void AppOnInterstitialShown();
    void AppOnInterstitialClosed();
    void AppSetLandscapeOrientation(int orientation) override;

    // Push notifications and the purchase milestones of the game: 0 a notification (from the
    // background, or while running), 1 the device token, 5 a purchase the game server confirmed
    // (data: its transaction id), 6 the signed-in user's pending purchases again, 7 a purchase
    // the game server refused and 8 one it did not answer (data: its transaction id).
    void AppHandleSystemEvent(bool fromBackground, int kind, const char* data) override;
    void AppHandleNotification(bool fromBackground, const QZ::Platform::Foundation::Dictionary& payload);
    // An alert with one "OK" button over the key window.
    void AppShowAlert(const std::string& title, const std::string& message);

    // The social user and the network.
    void AppRefreshSocialUser();
    // The signed-in user's keystoneId, null when nobody is signed in.
    const char* AppGetKeystoneId();
    void AppGetAccountInfo(GameAccountInfo* info) override;
    bool AppIsUserLoggedIn() override;
    bool AppIsLoginInProgress() override;
    void AppRefreshFriendList() override;
    bool AppIsNetworkAvailable() override;
    bool AppHasTempestServer() override;
    const char* AppGetTempestServerURL() override;
    // Asks for the premium list again unless a request for it is out; with a store that is not
    // supported the list is failed at once (none will come).
    void AppRefreshStoreItems() override;
    // A premium list that failed, or never came, is asked for again (after a sign-in, at the
    // foreground); a list here or on its way is left as it is.
    void AppAskStoreItemsIfMissing();

    // News stories of the signed-in user's achievements; nothing without a signed-in user. A
    // completed objective is posted at the 1st, 6th, 11th... the signed-in user's record counts.
    void AppPostNewsSeasonCup(const char* season) override;
    void AppPostNewsLeagueCompletion(const char* leagueName) override;
    void AppPostNewsLevel(const char* level) override;
    void AppPostNewsBestPlayerGold(const char* playerName) override;
    void AppPostNewsObjectiveComplete(const char* title) override;

    // Telemetry switches and the named events.
    void AppTrackEvent1454(const char* name, const char* value) { AppTrackEvent(1454, 15, name, 21, value); }
    void AppTrackEvent1453(const char* name, const char* value) { AppTrackEvent(1453, 15, name, 21, value); }
    bool AppIsLoggingDisabled() override;
    void AppSetLoggingDisabled(bool disabled) override;

    // Links, opened through the social core's link handler.
    void AppOpenLegalPage(int32_t page) override;
    void AppOpenTickerLink(int32_t tickerId) override;
    void AppOpenBannerLink() override;
    void AppHandleOpenURL(const char* url);
    void AppOpenUrl(const char* url) override { AppHandleOpenURL(url); }


    const GlueState& State() const { return mState; }

    // launchOptions is a QZ::Platform::Foundation::Dictionary, or null for a plain launch.
    void AppInitPlatformServices(void* launchOptions, void* viewController) override;
    void AppShutdownPlatformServices(int32_t value);
    void AppShutdownServices(int result) override { AppShutdownPlatformServices(result); }

    // The server constants.
    void AppSetInterstitialStart(int32_t value) { mState.interstitialCountdown = value - 1; }
    void AppSetInterstitialInterval(int32_t value) { mState.interstitialInterval = value - 1; }
    void AppSetLogoMessageInterval(int32_t value) {
        mState.logoMessageInterval = value - 1;
        mState.logoMessageCountdown = value - 1;
    }
    void AppSetMatchCreditsReward(int32_t value) { mState.matchCreditsReward = value; }
    void AppSetGoldCoinsReward(int32_t value) { mState.goldCoinsReward = value; }
    void AppSetInterstitialFirstCountdown(int n) override { AppSetInterstitialStart(n); }
    void AppSetInterstitialRepeatCountdown(int n) override { AppSetInterstitialInterval(n); }
    void AppSetLogoMessageCountdown(int n) override { AppSetLogoMessageInterval(n); }
    void AppSetWelcomeBackMatchCredits(int n) override { AppSetMatchCreditsReward(n); }
    void AppSetWelcomeBackGoldCoins(int n) override { AppSetGoldCoinsReward(n); }

    // Accessors of the natives and the platform-event sink.
    bool AppIsBannerVisible() override { return mState.bannerWanted; }
    void AppSetLoginEnded() override { mState.socialLoginEnded = true; }
    bool AppIsLoginEnded() override { return mState.socialLoginEnded; }
    std::string AppGetSignInRefusal() override { return mSignInRefusal; }
    bool AppAreAvatarsReady() override { return mState.avatarsReady; }
    bool AppAreFriendsReady() override { return mState.avatarsReady; }
    bool AppIsNimbusFullScreen() override { return mState.socialUiFullScreen; }
    SocialFriendTableRef AppGetSocialFriends() override { return mSocialFriends; }

    // Life cycle.
    void AppOnGameActive();
    void AppMarkRunning();
    void AppMarkStopped();
    void AppOnGameInactive();
    void AppOnForeground() override {
        AppOnGameActive();
        AppMarkRunning();
    }
    void AppOnBackground() override { AppMarkStopped(); }
    void AppFlushOnBackground() override { AppOnGameInactive(); }
    void AppClearBadge() override { SetBadgeNumber(0); }
    int32_t BadgeNumber() const { return mBadgeNumber; }

    void AppResetOverlayState();
    void AppResetTransferState() override;
    void AppResetSocialSession() override;
    // The social module's sign-in and interface set-up, at start-up and at the game's restart.
    void AppInitNimbusUI() override;

    // The signed-in social user as the social-event handler last fetched it; null when none.
    void AppSetCurrentSocialUser(std::shared_ptr<QZ::Social::SocialUser> user) { mCurrentSocialUser = std::move(user); }

    // Purchases the game server has not confirmed: "transTemp.bin" and one file per purchase.
    void AppLoadPendingTransactions();
    void AppSavePendingTransaction(const std::string& transactionId, const QZ::Platform::Foundation::Dictionary& purchase);
    void AppRemovePendingTransaction(const std::string& transactionId);
    const QZ::Platform::Foundation::Dictionary& PendingTransactions() const { return mPendingTransactions; }

    // The app users of "appUsers.bin" and the rating prompt.
    bool AppLoadAppUsers();
    void AppSaveAppUser(const AppUserRecord& record);
    void AppSelectAppUser(const std::string& key);
    const std::optional<AppUserRecord>& CurrentAppUser() const { return mCurrentAppUser; }
    bool AppShouldAskForRating() override;
    void AppRateThisGame(int32_t answer) override;
    void AppTouchAppUser(bool reset);
    void AppTouchAppUser() override { AppTouchAppUser(false); }
    // Reports the signed-in user's days and minutes played since the period began (70005, 70006)
    // with the game's value, and starts a new period.
    void AppReportAppUserPeriod(int32_t value);
    void AppUpdateAppUserRecord(bool flag) override { AppTouchAppUser(flag); }

    // The application state file.
    bool AppLoadAppState();
    void AppSaveAppState();

    // Telemetry, through the social core's event cache; a null value is an empty pair.
    void AppTrackEvent(int type, int keyType1, const char* value1, int keyType2, const char* value2) override;
    void AppTrackEvent1(int type, int keyType, const char* value) override { AppTrackEvent(type, keyType, value, 0, nullptr); }
    void AppTrackEvent0(int type) override { AppTrackEvent(type, 0, nullptr, 0, nullptr); }
    // A reached level, told to the install-attribution package.
    void AppTrackLevelReached(int level) override;

    // Device helpers.
    double AppGetSeconds1970() const { return mFoundation.Now().mSince1970; }
    // The Linux device answers the phone idiom.
    bool AppIsIPad() const { return false; }
    // False for the oldest models and the simulator, or when uname fails.
    bool AppIsBetterThan3G() override;
    // "fr", "it", "de", "es", "ko" or "pt" from the first of the user's "AppleLanguages", else "en".
    std::string AppGetLanguageCode() const;
    // The application whose key window shows the splash; without one there is no splash.
    void SetApplication(QZ::Platform::UI::Application* application) { mpApplication = application; }
    // The bundle's "Default" image over the key window, once; nothing without the image.
    void AppShowSplash() override;
    void AppRemoveSplash() override;
    const std::shared_ptr<QZ::Platform::UI::ImageView>& SplashView() const { return mSplashView; }

    // "CFBundleVersion" of the main bundle, "" without one.
    const char* AppGetBundleVersion() override { return mBundleVersion.c_str(); }
    // Nanoseconds since 2001-01-01 00:00:00 UTC by the run loop's clock.
    double AppGetClockNs() override;

private:
    void SetBadgeNumber(int32_t number);
    void RaisePlatformEvent(PlatformEvent kind, const PlatformEventData& data = {});
    void ClearFriends();
    void ClearStoreItems();
    void TakeStoreProducts(const QZ::Platform::Foundation::Value& data);
    void TakeBanner(const std::shared_ptr<QZ::Social::Banner>& banner);
    void TakeTickers(const QZ::Platform::Foundation::Value& data);
    // The ends of a payment: only the game's own (its asker listener 0) are the game's to keep
    // and credit, or to tell of.
    void PurchaseRecorded(const QZ::Platform::Foundation::Value& data);
    void PurchaseFailed(const QZ::Platform::Foundation::Value& data);
    // The store item of that sell id, or null.
    const StoreProduct* FindStoreItem(int32_t sellId) const;
    // The game server's credit of a receipt ended (credited, refused or unanswered): the
    // purchase the store waits on ends with it.
    void CreditEnded(const std::string& transactionId);
    // The signed-in social user's uid; "" with nobody signed in (an anonymous user included).
    std::string SignedInUid();
    // At an end of a sign-in: a game session logged in under another identity than the one
    // signed in now ends, and the game logs in again under the new one.
    void FollowSocialIdentity();
    // The game's session ends: the signed-in user's state goes and the game restarts from scratch.
    void EndGameSession();
    // The premium list's request, when the store is supported; none while one is out.
    void AskStoreItems();
    // The list request ended without a list: the store says so (platform event 3, no list).
    void StoreItemsFailed();
    // The list request out is given up (the background hook cuts it); its late end is not ours.
    void ForgetStoreItemsRequest() { mStoreListRequest.reset(); }
    void AddAppUsersToFriends(const QZ::Platform::Foundation::Value& data);
    void TakeFriendAvatars(const QZ::Platform::Foundation::Value& data);
    void RemoveFriend(const QZ::Platform::Foundation::Value& data);
    // Adds one to the signed-in user's invite counter; true when it became exactly 3.
    bool CountInvitation();
    // The table entry of that user id, or null.
    const SocialFriendRecord* FindFriend(const std::string& userId) const;
    // The social interface's operations of the social core the glue drives.
    void ShowSocialUi(bool fullExpand, const std::string& landingUrl);
    void TriggerLogoMessage(const std::string& name, const std::optional<QZ::Platform::Foundation::Dictionary>& values);
    void TriggerGlobalLogoMessage();
    // A story of the signed-in user from the template, with the user's name and the one token.
    void PostNewsStory(const char* templateLabel, const char* token, const char* text);
    // An Info property list text, "" without one.
    std::string InfoText(const char* key) const;
    std::string DocumentsFile(const std::string& name) const;
    // A damaged file is kept aside unless `onlyIfOurs` (a file that may be another's is left alone).
    std::optional<QZ::Platform::Foundation::Dictionary> LoadDictionary(const std::string& name, bool onlyIfOurs = false) const;
    void SaveDictionary(const std::string& name, const QZ::Platform::Foundation::Dictionary& root) const;
    // Selects the signed-in user's record; false without one.
    bool SelectSignedInAppUser();
    // The play time since it was last counted (nothing while the application is stopped), counted.
    double TakePlayTime();
    // A pending purchase's own file: under its name, else under an earlier version's name, which
    // is then moved to its name; a damaged one is written anew from "transTemp.bin". Null without
    // one (a missing file is a removal cut short).
    std::optional<QZ::Platform::Foundation::Dictionary> LoadPendingPurchase(const std::string& transactionId);
    // Whether the game's session is the payer's own, logged in under the payer's uid: only there is
    // a payment credited.
    bool IsPayersSession(const std::string& payer) const;
    // The uid of a recorded purchase's payer, as its event names it.
    std::string PayerOf(const QZ::Platform::Foundation::Value& data);

    QZ::Social::SocialContext& mSocial;
    QZ::Platform::Foundation::FoundationContext& mFoundation;
    GlueState mState;
    std::string mBundleVersion;
    int32_t mBadgeNumber = 0;
    bool mInstalled = false;
    PlatformEventSink mPlatformEventSink = GameOnPlatformEvent;
    QZ::Platform::UI::Application* mpApplication = nullptr;
    QZ::Platform::Services::PlatformServices* mpServices = nullptr;
    QZ::Social::ISocialCore* mpCore;  // never null
    bool mCachedMessagesShown = false;
    std::vector<std::shared_ptr<QZ::Social::MTXProduct>> mStoreProducts;
    StoreProductListRef mStoreItems;
    bool mStoreItemsFailed = false;
    bool mStoreStarted = false;                 // the list was first asked for (start-up)
    std::optional<int32_t> mStoreListRequest;   // the list request out
    // The game has logged in since its start (its login resubmitted the pending purchases): a
    // purchase recorded from now on goes to the game server at once.
    bool mGameLoggedIn = false;
    std::string mCreditingTransaction;          // the purchase the store waits on, at the game server
    // The social uid the game's session logged in under; none before its login and once it ended.
    std::optional<std::string> mGameSessionUid;
    // The game restarted and has not logged in since: a sign-out then restarts nothing more.
    bool mGameRestarted = false;
    std::shared_ptr<QZ::Social::Banner> mBanner;
    std::shared_ptr<QZ::Platform::UI::ImageView> mBannerView;
    std::vector<std::shared_ptr<QZ::Social::Ticker>> mTickerRecords;
    TickerListRef mTickers;
    QZ::Platform::UI::ViewController* mpGameViewController = nullptr;
    std::unique_ptr<InterstitialAd> mInterstitialAd;
    std::shared_ptr<InterstitialAdCanvas> mInterstitialCanvas;
    void PruneAlerts();
    // Adds the banner view to the game's view; on screen only when there is one.
    void PutBannerOnScreen();

    std::vector<std::shared_ptr<QZ::Platform::UI::AlertView>> mAlerts;
    std::vector<std::unique_ptr<ChallengeLaunchAlertView>> mChallengeAlerts;
    std::string mTempestServerUrl;
    std::string mKeystoneId;
    std::string mSignInRefusal;
    std::string mAccountTexts[5];
    std::shared_ptr<QZ::Platform::UI::ImageView> mSplashView;
    std::string mMachineName;
    std::string mPendingLandingPage;
    std::shared_ptr<QZ::Social::SocialUser> mCurrentSocialUser;
    QZ::Platform::Foundation::Dictionary mAppState;
    QZ::Platform::Foundation::Dictionary mPendingTransactions;
    std::optional<QZ::Platform::Foundation::Dictionary> mAppUsers;
    std::optional<AppUserRecord> mCurrentAppUser;
    // Play time is counted up to this moment; it does not run while the application is stopped.
    QZ::Platform::Foundation::Date mPlayCountedTo;
    bool mPlayStopped = false;
    QZ::Platform::Foundation::Dictionary mFriendsById;
    SocialFriendTableRef mSocialFriends;
};

// An alert whose answer a caller polls: the message, the title and up to three buttons.
class ModalBox : public QZ::Platform::UI::AlertViewDelegate {
public:
    ModalBox(std::string message, std::string title, const std::string (&buttons)[3], int32_t buttonCount);
    void Show(QZ::Platform::UI::Window& window);
    int32_t GetResult() const { return mResult; }
    bool GetWasClicked() const { return mWasClicked; }
    QZ::Platform::UI::AlertView& Alert() { return *mAlert; }
    void DidDismissWithButtonIndex(QZ::Platform::UI::AlertView& alert, int index) override;

private:
    std::shared_ptr<QZ::Platform::UI::AlertView> mAlert;
    int32_t mResult = -1;
    bool mWasClicked = false;
};

// Writes bytes to path through a temporary file beside it, renamed over it; mode is the file's.
bool WriteFileAtomically(const std::string& path, const QZ::Platform::Foundation::Bytes& bytes, unsigned mode);

}  // namespace QZ::Glue
