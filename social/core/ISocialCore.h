#pragma once
// What the social data, screens and store use of the social core. The core implements it; the
// tests of the layers above use a scriptable double.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value/Value.h"
#include "social/core/MTXRecords.h"
#include "social/core/SocialEvents.h"
#include "social/core/SocialListeners.h"

namespace QZ::Social {

class FacebookUser;
class GameInfo;
class GoogleUser;
class IdentityUserProfile;
class KAPPA_StringManager;
class QZMTX_KAPPAData;
class SocialUser;

// The renewal of the game backend's session key, as the social session starts it.
struct RenewTempestTokenRequest {
    std::optional<std::string> mLatticeId;
    std::optional<std::string> mTempestUserId;
    std::string mAuthMethod;
    std::string mAuthParams;  // the social-platform token: never logged
    int32_t mRequestId = -1;
    SocialEvent mSuccessEvent = SocialEvent::kRenewTokenSucceeded;
    SocialEvent mErrorEvent = SocialEvent::kRenewTokenFailed;
    bool mbRemoveRequestIdOnFinish = false;
};

// What a new account asks of itself once it is signed in. The core sends it as soon as the
// registration's sign-in succeeds, so it reaches the server whatever the screens do when the game
// hears of the sign-in: the profile (none: left as it is), answered to `mProfileListener`, and
// the default privacy (visible to everyone), answered to `mPrivacyListener`.
struct NewAccountSettings {
    std::shared_ptr<IdentityUserProfile> mProfile;
    int32_t mProfileListener = -1;
    bool mbDefaultPrivacy = false;
    int32_t mPrivacyListener = -1;
};

// How a request that failed ended, as its listeners are told it failed: kept under the id its
// listener hears (a chain's own id for a chain) from before its failure event is delivered until
// that id is taken again. Silence and refusal are two outcomes: a change that got no answer may
// have been made, a refused one was not, nor was one that never left the program.
enum class RequestEnd : uint8_t {
    kNotFailed = 0,  // no failure kept: answered, or still out
    kNoAnswer,       // sent and not answered in time, its connection cut, or a 5xx: may have been made
    kRefused,        // the server said no (a 4xx, a result code below zero): not made
    kNotSent,        // never left the program (an earlier step failed, its connection never opened)
};

// The purchase events' (16, 17) keys beyond "itemSellId" and "resultCode", as decimal texts: the
// listener of the payment's asker (the game 0, the store screens 1), and on a 17 whose record the
// server refused, "1" with the transaction's id and the server's reason where it gave one. The
// payment was taken and is finished: the next Buy pays anew.
inline constexpr const char* kPurchaseAskerKey = "askerListener";
inline constexpr const char* kPurchaseRecordRefusedKey = "recordRefused";
inline constexpr const char* kPurchaseTransactionKey = "transactionId";
inline constexpr const char* kPurchaseRefusalMessageKey = "message";
inline constexpr const char* kPurchasePayerKey = "payerUid";

// The purchase being recorded. A queued record request keeps its own copy of these values.
struct CurrentPurchase {
    int32_t mSellId = 0;
    double mPrice = 0;
    std::string mLocalCurrency;
    std::string mTransactionId;
    std::string mReceipt;  // never logged
};

// The sell id as decimal text to the record.
using StoreCatalogue = std::map<std::string, std::shared_ptr<MTXProduct>>;

// The store's purchase observer as the core drives it; store/ makes it through the core's hook.
class IMTXTransObserver {
public:
    virtual ~IMTXTransObserver() = default;

    virtual int32_t requestId() const = 0;
    virtual void setRequestId(int32_t requestId) = 0;
    virtual int32_t m_RestoreState() const = 0;
    virtual void setM_RestoreState(int32_t state) = 0;
    virtual int32_t m_TransState() const = 0;
    virtual void setM_TransState(int32_t state) = 0;
    virtual int32_t m_PurchaseState() const = 0;
    virtual void setM_PurchaseState(int32_t state) = 0;
    // YES once a restore was cut short (state above 1): its queued records are dropped.
    virtual bool restoreAborted() const = 0;

    // Localises the catalogue (transaction state 1) or validates new items (state 2).
    virtual void requestProductData() = 0;
    virtual void getProductForPurchase(const std::string& productIdentifier) = 0;
    // The payment queue's restore of completed transactions.
    virtual void restoreCompletedTransactions() = 0;

    // The core's answer to the record request of this transaction: only now is a purchased
    // transaction finished, so none is lost between payment and record.
    virtual void transactionRecorded(const std::string& transactionId) = 0;
    // The record request of this transaction ended without an answer (its transfer failed or was
    // cancelled): the transaction stays unfinished, to be recorded again.
    virtual void transactionRecordFailed(const std::string& /*transactionId*/) {}
    // The server refused this transaction's record (an answer, not silence): the receipt cannot
    // become good by being sent again, so the transaction is finished with the platform store and
    // its asker forgotten; the next purchase of its product pays anew.
    virtual void transactionRecordRefused(const std::string& /*transactionId*/) {}
    // The social server answers again: each payment whose record went unanswered is recorded
    // again, once, on its own asker's path.
    virtual void retryUnrecorded() {}
    // The asker of this request id stopped waiting (a cancel): its own purchase or restore ends,
    // no other asker's.
    virtual void endWait(int32_t /*requestId*/) {}
    // The core's foreground hook, once it cleared AppInBackground: callbacks that arrived in the
    // background run now, in order.
    virtual void resumeAfterBackground() = 0;
};

// What the purchase observer uses of the core: its store state and the requests that record
// purchases. The social context implements it; ISocialCore holds it for the layers above.
class IMTXStoreCore {
public:
    virtual ~IMTXStoreCore() = default;

    // Logging: written only when debug logging is on.
    virtual void CoreMainLog(const std::string& text) = 0;
    // Delivers the event to the listener bound to the request id.
    virtual void SendEventToGame(SocialEvent event, int32_t requestId, const Platform::Foundation::Value& data) = 0;

    virtual StoreCatalogue& GetStoreCatalogue() = 0;
    virtual CurrentPurchase& GetCurrentPurchase() = 0;
    virtual bool AppInBackground() const = 0;
    virtual std::optional<std::vector<std::string>>& PendingNewItemIds() = 0;
    virtual std::optional<std::vector<std::string>>& PendingFreeItemIds() = 0;
    virtual void SendStoreItemList(int32_t requestId) = 0;
    virtual void RemoveStoreItemFromCategoryLists(const MTXProduct& product) = 0;
    virtual uint64_t GetDownloadFreeSpace() = 0;
    // CoreController addState:: queues a backend request of that kind, taking CurrentPurchase.
    virtual void AddState(CoreRequestKind kind, int32_t requestId) = 0;
    virtual int32_t ITotalRestoredItems() const = 0;
    virtual void SetITotalRestoredItems(int32_t count) = 0;
    // The listener a request's events reach: the one it is bound to, else the game.
    virtual int32_t ListenerOfRequest(int32_t /*requestId*/) const { return kListenerGame; }
    // A new request id whose events reach `listenerId`; -1 when none is free.
    virtual int32_t NewRequestIdFor(int32_t /*listenerId*/) { return -1; }
};

using MTXObserverFactory = std::function<std::unique_ptr<IMTXTransObserver>(IMTXStoreCore&)>;

// The game catalogue's entries as the core calls them; store/ installs them. An unset entry does
// nothing (and answers 0 or NO).
struct CatalogueHooks {
    // (request id, hardware id, product id, sell id, language code, version, catalogue game id,
    // context): 1 when the catalogue opened.
    std::function<int(int32_t, int32_t, int32_t, int32_t, const std::string&, const std::string&, int32_t,
                      const std::string&)>
        StartDMG;
    std::function<int()> ExitDMG;
    std::function<int(SocialListener)> SetDMGEventCallback;
    std::function<int(int)> PauseDMG;
    std::function<int(int)> ResumeDMG;
    std::function<void()> ActivateDMGWindow;
    // (hardware id, product id, sell id, version, catalogue game id)
    std::function<void(int32_t, int32_t, int32_t, const std::string&, int32_t)> ReenterDMG;
    std::function<void(int32_t)> LoginDMG;
    std::function<void()> FlushDMGCache;
    std::function<void()> ShutdownDMG;
    std::function<void()> LoadDMGCachedPage;
    std::function<bool()> IsDMGShown;
};

// The module's own store screens as the core's life-cycle hooks reach them; store/ installs them.
struct StoreScreenHooks {
    std::function<void()> MTXStoreDidBecomeActive;
    std::function<void()> MTXStoreWillEnterForeground;
    std::function<void()> MTXStorePauseApp;
    std::function<void()> MTXStoreDidEnterBackground;
};

class ISocialCore : public IMTXStoreCore {
public:
    // store/'s hook making the purchase observer; unset, no observer is made.
    virtual void SetMTXObserverFactory(MTXObserverFactory factory) = 0;

    // What the social session uses.
    // Delivers the event to the listener bound to the request id on the next completion tick.
    virtual void QueueDelayedEvent(SocialEvent event, int32_t requestId, const Platform::Foundation::Value& data) = 0;
    virtual bool IsNimbusInitialized() const = 0;
    virtual bool IsNimbusUserSignedIn() const = 0;
    // Seconds a fetched friends list stays fresh (the Info.plist "CacheTime").
    virtual int32_t CacheTime() const = 0;
    // The core's Facebook-signed-in flag; its Facebook-friends entry answers only while it is set.
    virtual void SetFacebookSignedIn(bool signedIn) = 0;
    // Set while a friend leaderboard waits for the friends' game-backend ids.
    virtual void SetFriendLeaderboardRequested(bool requested) = 0;
    // CoreController setBResponseInPending:.
    virtual void SetBResponseInPending(bool pending) = 0;
    // Associates the Facebook id with the signed-in account (account-service request 18).
    virtual int32_t KappaSetFacebookId(const std::string& facebookId) = 0;
    // Files named by a plain key in Caches (flag set) or Documents.
    virtual std::optional<Platform::Foundation::Bytes> LoadDataForKey(const std::string& key, bool inCaches) = 0;
    virtual void SaveDataForKey(const Platform::Foundation::Bytes& data, const std::string& key, bool inCaches) = 0;
    // The social cache; null before the account layer started.
    virtual QZMTX_KAPPAData* GetKappaData() = 0;
    // The chained requests: CRRenewTempestToken, CRGetFacebookFriends and CRGetGoogleContacts.
    virtual void StartRenewTempestToken(const RenewTempestTokenRequest& request) = 0;
    virtual void StartGetFacebookFriends(const std::vector<std::shared_ptr<FacebookUser>>& friends, int32_t requestId,
                                         SocialEvent successEvent, SocialEvent errorEvent) = 0;
    virtual void StartGetGoogleContacts(const std::vector<std::shared_ptr<GoogleUser>>& contacts, int32_t requestId,
                                        SocialEvent successEvent, SocialEvent errorEvent) = 0;

    // store/'s catalogue entries, installed at start-up.
    virtual void SetCatalogueHooks(CatalogueHooks hooks) = 0;

    // Listeners: a callback by listener id (replacing an earlier one), and its removal.
    virtual void VELD_RegisterListener(SocialListener callback, int32_t listenerId) = 0;
    virtual void VELD_UnregisterListener(int32_t listenerId) = 0;
    // Telemetry: (event type, key type 1, value 1, key type 2, value 2, date); key type 0 with no
    // value is no second pair.
    virtual void LogTrackingEvent(int32_t eventType, int32_t keyType1, const std::optional<std::string>& value1,
                                  int32_t keyType2, const std::optional<std::string>& value2,
                                  Platform::Foundation::Date date) = 0;
    // Uploads the queued telemetry at the next tick; its end reaches the listener as event 1 or 2
    // with the answered request id.
    virtual int32_t VELD_ForcePostTrackingEvents(int32_t listenerId) = 0;
    // The device id text, never empty.
    virtual std::string GetVeldDeviceId() = 0;

    // What the data broker uses: server messages, immediate queries and the requests.
    virtual void VELD_CancelRequest(int32_t requestId) = 0;
    // ErrorMessageLog getMessage: and removeMessage:.
    virtual std::optional<std::string> GetErrorMessage(int32_t requestId) = 0;
    virtual void RemoveErrorMessage(int32_t requestId) = 0;
    // How the request of this id ended when its failure was delivered (kNotFailed when none was).
    virtual RequestEnd GetRequestEnd(int32_t /*requestId*/) { return RequestEnd::kNotFailed; }
    // Never null.
    virtual std::shared_ptr<SocialUser> VELD_GetNimbusCurrentUser() = 0;
    virtual std::string VELD_GetDeviceModel() = 0;
    virtual bool VELD_IsFacebookConnected() = 0;
    virtual int32_t VELD_GetFriendsBadgeCounter() = 0;
    virtual void VELD_MarkAllChallengesAndInvitesDisplayed() = 0;
    virtual int32_t VELD_GetChallengesFeedsBadgeCounter() = 0;
    virtual void VELD_SetChallengesFeedsBadgeCounter(int32_t count) = 0;
    virtual std::shared_ptr<SocialUser> VELD_GetSocialUserByLatticeId(const std::string& latticeId) = 0;
    virtual std::shared_ptr<SocialUser> VELD_GetSocialUserByKeystoneId(const std::string& keystoneId) = 0;
    virtual std::shared_ptr<GameInfo> VELD_GetCachedGameInfo(int32_t sellId) = 0;
    virtual std::optional<std::string> VELD_GetGameName() = 0;
    virtual std::string GetUserLanguageCode() const = 0;
    virtual bool VELD_IsGameInstalled(int32_t sellId, int32_t productId) = 0;
    virtual bool VELD_IsCurrentGame(int32_t sellId, int32_t productId) = 0;
    virtual int32_t GetAppSellId() = 0;
    virtual void DeleteNewsFeedsFromUser(const std::string& latticeId) = 0;
    // Null on a context without the bundle's texts.
    virtual KAPPA_StringManager* sharedStringManager() = 0;

    // Requests bound to a listener; each answers its request id (events in the social core's table).
    virtual int32_t VELD_GetUserFeeds(const std::optional<std::string>& latticeIds, const Platform::Foundation::Value& categories,
                                      bool includeGlobal, int32_t page, int32_t pageSize,
                                      std::optional<Platform::Foundation::Date> since, int32_t listener) = 0;
    virtual int32_t VELD_GetChallengeFeeds(const std::optional<std::string>& latticeIds, bool includeGlobal, int32_t page,
                                           int32_t pageSize, std::optional<Platform::Foundation::Date> since,
                                           int32_t listener) = 0;
    virtual int32_t VELD_DeleteStory(const std::string& newsFeedId, int32_t listener) = 0;
    virtual int32_t VELD_GetBanners(int32_t bannerType, int32_t listener) = 0;
    virtual int32_t VELD_GetFriendList(bool forceRefresh, int32_t listener) = 0;
    virtual int32_t VELD_IsAppUser(const Platform::Foundation::Array& latticeIds, int32_t listener) = 0;
    virtual int32_t VELD_GetSentInvites(int32_t listener) = 0;
    virtual int32_t VELD_GetReceivedInvites(int32_t listener) = 0;
    virtual int32_t VELD_GetGamesOwned(const Platform::Foundation::Array& latticeIds, int32_t listener) = 0;
    virtual int32_t VELD_GetUserProfile(const std::optional<std::string>& keystoneId, int32_t listener) = 0;
    virtual int32_t VELD_GetAvatarsByUserIds(const Platform::Foundation::Array& keystoneIds, int32_t listener) = 0;
    virtual int32_t VELD_GetDefaultAvatarGallery(int32_t listener) = 0;
    virtual int32_t VELD_GetProfilePrivacy(int32_t listener) = 0;
    virtual int32_t VELD_SetProfileVisibility(int32_t visibility, int32_t listener) = 0;
    virtual int32_t VELD_GetEmailOptinStatus(int32_t listener) = 0;
    virtual int32_t VELD_ChangeEmailOptinStatus(int32_t visibility, int32_t listener) = 0;
    virtual int32_t VELD_ChangeEmailDiscoverability(bool discoverable, int32_t listener) = 0;
    virtual int32_t VELD_GetFacebookOptinStatus(int32_t listener) = 0;
    virtual int32_t VELD_ChangeFacebookOptinStatus(bool optIn, int32_t listener) = 0;
    virtual int32_t VELD_GetPostStoryPrivacySettings(int32_t listener) = 0;
    virtual int32_t VELD_ChangePostStoryPrivacySettings(const Platform::Foundation::Dictionary& settings,
                                                        int32_t listener) = 0;
    virtual int32_t VELD_ChangeUserProfile(const std::shared_ptr<IdentityUserProfile>& profile, int32_t listener) = 0;
    virtual int32_t VELD_ChangePassword(const std::string& password, int32_t listener) = 0;
    virtual int32_t VELD_SetUserAvatar(int32_t avatarId, int32_t listener) = 0;
    virtual int32_t VELD_SearchUsersByEmails(const Platform::Foundation::Array& emails, int32_t listener) = 0;
    virtual int32_t VELD_SearchUserByEmailOrUsername(const std::string& text, int32_t mode, int32_t listener) = 0;
    virtual int32_t VELD_GetFacebookFriends(int32_t listener) = 0;
    virtual int32_t VELD_GetGoogleContacts(const std::string& userName, const std::string& password, int32_t listener) = 0;
    virtual int32_t VELD_FacebookLogin(const std::vector<std::string>& permissions, int32_t listener) = 0;
    virtual int32_t VELD_FacebookLogout(int32_t listener) = 0;
    virtual int32_t VELD_RequestMessageForPost(const std::string& facebookId, const std::string& templateLabel,
                                               const Platform::Foundation::Dictionary& values, int32_t listener) = 0;
    virtual int32_t VELD_InviteFriend(const std::string& keystoneId, int32_t source, const std::string& pushTemplate,
                                      const Platform::Foundation::Dictionary& pushValues,
                                      const Platform::Foundation::Dictionary& customValues, int32_t listener) = 0;
    virtual int32_t VELD_AcceptInvite(const std::string& keystoneId, const std::string& pushTemplate,
                                      const Platform::Foundation::Dictionary& pushValues,
                                      const Platform::Foundation::Dictionary& customValues, int32_t listener) = 0;
    virtual int32_t VELD_RejectInvitation(const std::string& keystoneId, int32_t listener) = 0;
    virtual int32_t VELD_DeleteFriend(const std::string& keystoneId, int32_t listener) = 0;
    virtual int32_t VELD_BlockUser(const std::string& keystoneId, int32_t listener) = 0;
    virtual int32_t VELD_ReportUser(const std::string& keystoneId, int32_t issue, const std::string& message,
                                    int32_t listener) = 0;
    virtual int32_t VELD_GetMessageFromTemplate(const std::string& templateLabel,
                                                const Platform::Foundation::Dictionary& values, int32_t listener) = 0;
    virtual int32_t VELD_GetLogoMessages(const std::string& messageType, const Platform::Foundation::Dictionary& values,
                                         int32_t listener) = 0;
    virtual int32_t VELD_GetDynamicLogoMessages(int32_t listener) = 0;
    virtual int32_t VELD_GetNimbusDisabledMessage(int32_t listener) = 0;
    virtual int32_t VELD_GetDocument(const std::string& documentType, int32_t listener) = 0;
    virtual int32_t VELD_GetRegistrationMessages(const std::string& messageTypes, int32_t listener) = 0;
    virtual int32_t VELD_AnonymousLogin(int32_t listener) = 0;
    virtual int32_t VELD_GetGameInfo(const Platform::Foundation::Array& sellIds, int32_t listener) = 0;

    // store/'s store-screen hooks, installed at start-up.
    virtual void SetStoreScreenHooks(StoreScreenHooks hooks) = 0;

    // Store requests bound to a listener; each answers its request id. Item lists come as event
    // 7, purchases as 15, 16 and 17, installs as 12 and 13, restores as 19 and 20.
    virtual int32_t VELD_GetNewStoreItems(int32_t listenerId) = 0;
    virtual int32_t VELD_GetOwnedStoreItems(int32_t listenerId) = 0;
    virtual int32_t VELD_GetStoreItemsByCategory(const std::string& category, int32_t listenerId) = 0;
    virtual int32_t VELD_PurchaseStoreItem(int32_t sellId, int32_t listenerId) = 0;
    virtual int32_t VELD_RestoreStoreItems(int32_t listenerId) = 0;
    virtual int32_t VELD_DownloadStoreItem(int32_t sellId, int32_t listenerId) = 0;
    // Opens the catalogue of the maker's games with the source's context.
    virtual int32_t VELD_ShowMoreGames(const std::string& source, int32_t listenerId) = 0;
    virtual void CancelCoreRequest(int32_t requestId) = 0;
    // To the game's listener at once, without a request binding.
    virtual void VELD_NotifyGame(SocialEvent event, int32_t requestId, const Platform::Foundation::Value& data) = 0;
    virtual bool IsMTXStoreSupported() = 0;
    virtual bool StoreHasPaidItems() = 0;
    // The catalogue holds the item and it is free or granted.
    virtual bool IsStoreItemOwned(int32_t sellId) = 0;
    virtual int32_t GetNewItemsBadgeCount() = 0;
    // The free space exceeds what a fresh catalogue file would add.
    virtual bool HasSpaceForStoreCatalogue() = 0;
    // Percent of the item's install received, 0 when it is not running.
    virtual int32_t GetStoreDownloadProgress(int32_t sellId) = 0;
    // The core's link handler: the maker's applications, deep links or the browser. 0 when the
    // system could not open a link; nil or empty counts as opened.
    virtual int32_t OpenActionLink(const std::string& link) = 0;

    // What the social screens use of the game links and the interface.
    // Leaves the social interface for game play; 1.
    virtual int32_t VELD_ExitNimbusUI() = 0;
    // Opens another of the maker's games by its "qz%d://" scheme, sell id first, then product id;
    // 1 when one opened. The extra parameters are appended to the launch parameters.
    virtual int32_t VELD_LaunchGame(int32_t sellId, int32_t productId, const std::string& source) = 0;
    virtual int32_t VELD_LaunchGameWithParams(int32_t sellId, int32_t productId, const std::string& source,
                                              const std::optional<std::string>& extraParams) = 0;
    // The path handed to the other game (this game gets event 141 for its own ids; 142 when none
    // opened).
    virtual int32_t VELD_LaunchGameWithURL(const std::string& path, int32_t sellId, int32_t productId,
                                           const std::string& source) = 0;
    // The challenge link to the target's game (event 139 for this game, 140 when none opened).
    virtual int32_t VELD_InitiateChallenge(const std::optional<std::string>& initiatorUserId,
                                           const std::optional<std::string>& targetUserId, int32_t sellId,
                                           int32_t productId, const std::string& source) = 0;
    // Forgets the cached received invitations, so the next invitations batch asks the server.
    virtual void ClearReceivedInvites() = 0;
    // A casual challenge story to the owner (the story-post chain; events 97 and 98).
    virtual int32_t PostChallengeStory(const std::optional<std::string>& ownerId, const std::optional<std::string>& target,
                                       const std::optional<std::string>& pushTemplate,
                                       const std::optional<Platform::Foundation::Dictionary>& pushValues,
                                       const std::optional<Platform::Foundation::Dictionary>& customValues) = 0;

    // The account flow's requests, bound to a listener (events in the social core's table).
    // Passwords travel only in the requests themselves, never in a log.
    virtual bool IsNimbusLoginDisabled() const = 0;
    virtual int32_t VELD_GetRegisteredUsersByEmail(const Platform::Foundation::Array& emails, int32_t listener) = 0;
    virtual int32_t VELD_GetOptionalRegistrationFields(const std::string& screenTypes, int32_t listener) = 0;
    virtual int32_t VELD_GetGeolocation(int32_t listener) = 0;
    virtual int32_t VELD_IsUsernameAvailable(const std::string& userName, int32_t listener) = 0;
    virtual int32_t VELD_GetAvailableUsername(const std::string& keystoneId, int32_t listener) = 0;
    // Birth date "yyyy-MM-dd"; the core adds the language and the registration country, and sends
    // `settings` once the new account is signed in.
    virtual int32_t VELD_RegisterKappaUser(const std::string& userName, const std::string& email,
                                           const std::string& password, const std::string& birthDate,
                                           const std::string& termsVersion, const std::string& status,
                                           bool globalOptIn, bool thirdPartyOptIn,
                                           const NewAccountSettings& settings, int32_t listener) = 0;
    virtual int32_t VELD_AuthenticateManual(const std::string& email, const std::string& password, int32_t listener) = 0;
    virtual int32_t VELD_AuthenticateKeystoneOnly(const std::string& email, const std::string& password,
                                                  const std::string& userName, int32_t listener) = 0;
    virtual int32_t VELD_ForgotPassword(const std::string& email, int32_t listener) = 0;

    // What the social interface's root uses: the server switches, the sign-in in progress (its
    // request id is known when it can be cancelled), the cached friend ids, the network, the
    // invitation badge's interval and the game's delayed events.
    virtual bool IsNimbusUIDisabled() const = 0;
    virtual bool IsNimbusLogoDisabled() const = 0;
    virtual bool VELD_IsLoginInProgress() = 0;
    virtual bool IsLoginCancellable() const = 0;
    virtual int32_t GetLoginRequestId() const = 0;
    virtual bool HasCachedFriends() = 0;
    virtual void ClearCachedFriendIds() = 0;
    // Leaves the social interface to the game and removes the floating logo.
    virtual void HideNimbusUI() = 0;
    virtual bool IsNetworkAccessAvailable() = 0;
    virtual int32_t GetInvitesPollInterval() const = 0;
    // Records the dynamic global logo message last shown in the social cache.
    virtual void VELD_UpdateLastGlobalLogoMessageId() = 0;
    // To the game's listener on the core's next completion tick.
    virtual void VELD_QueueDelayedGameEvent(SocialEvent event, int32_t requestId,
                                            const Platform::Foundation::Value& data) = 0;
};

}  // namespace QZ::Social
