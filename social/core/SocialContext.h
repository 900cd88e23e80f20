#pragma once
// The social module's shared instances and module-wide values, whose plain functions are its
// members: the request engine (which holds the request ids in use), the listeners, the chained-request manager, the error
// message log, the login counter and the helpers that deliver an answer later or swallow one.
// Nothing is process-wide: the program owns one context, tests make fresh ones.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/net/Reachability.h"
#include "platform/foundation/value/Value.h"
#include "platform/uikit/View.h"
#include "social/core/IKAPPAUIMainViewController.h"
#include "social/core/ISocialCore.h"
#include "social/core/SocialEvents.h"
#include "social/core/SocialListeners.h"
#include "social/core/StoryChains.h"
#include "social/data/KAPPA_UniversalUtilities.h"
#include "social/data/PictureAction.h"

// The context's members that only the files using them see in full.
namespace QZ::Platform {
class RunLoop;
}
namespace QZ::Platform::Foundation {
class FoundationContext;
class XmlDocument;
}
namespace QZ::Platform::Services {
class IAttribution;
struct PlatformServices;
}
namespace QZ::Platform::UI {
class AlertView;
class Application;
class Window;
}

namespace QZ::Social {

class Banner;
class ChainedRequest;
class ChainedRequestManager;
class ConversionTracker;
class CoreController;
class CoreUserInfo;
class FacebookUser;
class GameInfo;
class GoogleUser;
class IdentityUserProfile;
class ISocialSession;
class KAPPA_DataManager;
class KAPPA_StringManager;
class KAPPA_Utilities;
class KappaAccount;
class KappaCacheEntry;
class MTX_Module;
class PictureImageCache;
class QZMTX_KAPPAData;
class RequestIdRegistry;
class SocialUser;
class Social_Info;
class Ticker;
class TrackingStore;
struct FBLoginButton;

// Server messages of failed requests, by request id, until their event is delivered.
class ErrorMessageLog {
public:
    // A null message is not kept (and is reported to the debug log).
    void logMessage(const std::optional<std::string>& message, int32_t requestId);
    void SetDebugLog(std::function<void(const std::string&)> log) { mDebugLog = std::move(log); }
    std::optional<std::string> getMessage(int32_t requestId) const;
    void removeMessage(int32_t requestId) { mRequestIdMessageMap.erase(requestId); }
    std::map<int32_t, std::string> getAllMessages() const { return mRequestIdMessageMap; }
    size_t getNumMessages() const { return mRequestIdMessageMap.size(); }

private:
    std::map<int32_t, std::string> mRequestIdMessageMap;
    std::function<void(const std::string&)> mDebugLog;
};

class SocialContext : public ISocialCore {
public:
    explicit SocialContext(QZ::Platform::RunLoop& runLoop);
    // With the Foundation services, on their run loop: the services that need files, the
    // operation queue or the bundle (the picture cache) can be made.
    explicit SocialContext(QZ::Platform::Foundation::FoundationContext& foundation);
    SocialContext(const SocialContext&) = delete;
    SocialContext& operator=(const SocialContext&) = delete;

    ~SocialContext();

    QZ::Platform::RunLoop& GetRunLoop() { return mRunLoop; }
    // The request engine, and the request ids in use it holds.
    CoreController& GetController() { return *mController; }
    RequestIdRegistry& RequestIds();
    // The module's lazy start: the controller is started and its tick runs from the first call.
    void CheckMTXController();
    bool IsControllerStarted() const { return mbControllerStarted; }
    SocialListeners& Listeners() { return mListeners; }
    ErrorMessageLog& GetErrorMessageLog() { return mErrorMessageLog; }
    // Made on first use; ResetChainedRequestManager drops every running chain without events.
    ChainedRequestManager& GetChainedRequestManager();
    void ResetChainedRequestManager();

    int32_t getNextRequestId();
    // An id that is not registered is reported to the debug log.
    void RemoveNetworkRequestId(int32_t requestId);
    // Gives the id back unless a chain, a queued request or a running transfer holds it.
    void ReleaseUnheldRequestId(int32_t requestId);
    // The module's debug log: written only while the application's "DebugEnabled" is on, and
    // masked; nothing on a context without the Foundation services.
    void CoreMainLog(const std::string& text) override;

    // Listener 0 is the game's handler.
    int SetGameEventCallback(SocialListener callback);
    // To the listener bound to the request id. The events that end a Facebook login (67, 68,
    // 70) also give back the login's request id.
    void SendEventToGame(SocialEvent event, int32_t requestId, const QZ::Platform::Foundation::Value& data) override;
    void VELD_QueueDelayedGameEvent(SocialEvent event, int32_t requestId,
                                    const QZ::Platform::Foundation::Value& data) override;

    // The five texts of a failure event, "" for what is not given.
    static QZ::Platform::Foundation::Value MakeErrorDict(const std::string& errorType, const std::string& errorField,
                                                         const std::string& errorCode, const std::string& errorReason,
                                                         const std::string& errorSeverity);
    // (event, id, data) on the next completion pass, after the caller holds its id. After
    // delivery the id is given back unless a chain or the request engine (the held hook) still
    // holds it, so answers that need no network do not use ids up.
    void QueueDelayedEvent(SocialEvent event, int32_t requestId, const QZ::Platform::Foundation::Value& data) override;
    // A fresh id whose event carries {"errorCode": code} later.
    int32_t QueueDelayedError(SocialEvent event, int32_t errorCode);
    // The pending request's answer (or its time-out or account failure) reaches no listener.
    void QueueIgnoreResponse(int32_t pendingRequestId, SocialEvent successEvent, SocialEvent errorEvent);
    void CancelChainedRequest(int32_t requestId);

    // social/ui's hook making the root controller of the social interface.
    void SetKappaUIRootFactory(KappaUIRootFactory factory) { mKappaUIRootFactory = std::move(factory); }
    // The one root controller, made through the hook the first time with the game's window (null
    // without a hook).
    IKAPPAUIMainViewController* CreateKappaUIMainViewController();
    // Null until it was made.
    IKAPPAUIMainViewController* GetKappaUIMainViewController() { return mKappaUIMainViewController.get(); }

    // The social session (`Social_Info`), or null before it is made. The Tempest friends,
    // leaderboard, achievement and wall-post answers continue in the full session.
    ISocialSession* GetSocialSession() const { return mpSocialSession; }
    void SetSocialSession(ISocialSession* session) { mpSocialSession = session; }
    // The module's start sets its game version and platform word (at once when it ran already).
    void SetSocialInfo(Social_Info* session);
    // With them the module's start makes its own social session when none was handed in.
    void SetPlatformServices(QZ::Platform::Services::PlatformServices* services) { mpServices = services; }
    Social_Info* GetSocialInfo() const { return mpSocialInfo; }
    // Set while a friends leaderboard waits for the friends' Tempest ids.
    void SetFriendLeaderboardRequested(bool requested) override { mbFriendLeaderboardRequested = requested; }

    // The account layer (made on first use): its state, entry points and request module.
    KappaAccount& GetKappaAccount();
    // The account layer's forwards.
    void InitKappaModule();
    bool IsNimbusInitialized() const override;
    bool IsNimbusUserSignedIn() const override;
    std::shared_ptr<SocialUser> GetNimbusCurrentUser();
    std::optional<std::string> GetNimbusAuthToken() const;
    void ClearNimbusCache();
    int ShutdownNimbus();
    // The report-user request, or a delayed 240 with "-21003" when the account layer refuses.
    int32_t ReportNimbusUser(uint64_t keystoneId, int32_t issue, const std::string& message,
                             const std::optional<std::string>& country);

    // The account layer's public requests. Those refused by the account layer (not initialised,
    // nobody signed in) answer a fresh id whose failure event brings "-21003" later.
    int32_t RequestDeleteFriend(uint64_t friendId);
    // Source 1 "mobile", 2 "googlecontact", 3 "facebook"; another sends none.
    int32_t RequestInviteFriend(uint64_t friendId, int32_t source);
    int32_t RequestConfirmInvitation(uint64_t inviterId);
    int32_t RejectInvitation(uint64_t inviterId);
    int32_t RequestReceivedInvites();
    int32_t RequestSentInvites();
    int32_t BlockUser(uint64_t otherId);
    int32_t UnblockUser(uint64_t otherId);
    int32_t GetFacebookOptinStatus();
    int32_t ChangeFacebookOptinStatus(bool discoverable);
    int32_t RequestAvatarGalleries(const std::optional<std::string>& locale);
    int32_t GetEmailOptinStatus();
    int32_t ChangeEmailDiscoverability(bool discoverable);
    int32_t ChangeEmailOptinStatus(int32_t visible);
    int32_t RequestFriendProfileVisibility(const std::string& friendKeystoneId);
    int32_t RequestProfileVisibility();
    int32_t SetProfileVisibility(int32_t visible);
    int32_t ChangeKappaPassword(const std::string& newPassword);
    // Never refused: they only need the module.
    int32_t GetRegisteredUsersByEmail(const QZ::Platform::Foundation::Array& emails);
    int32_t IsUsernameAvailable(const std::string& userName);
    int32_t SearchUserByEmailOrUsername(const std::string& text, int32_t page);
    int32_t ForgotPassword(const std::string& email);
    int32_t GetDocument(const std::string& documentType);
    int32_t SearchUsersByFacebookIds(const QZ::Platform::Foundation::Array& facebookIds);
    int32_t SearchUsersByEmails(const QZ::Platform::Foundation::Array& emails);
    int32_t GetAvailableUsername(const std::string& keystoneUid);

    // Sign-in. The requests the sign-in chains send (each a fresh request id), the chains'
    // starters, the automatic sign-in's chain under a given id (events 118 / 120), the sign-out
    // and what follows a sign-in.
    int32_t RequestLatestUidForLogin();
    int32_t RequestEncryptedToken(const std::optional<std::string>& uid);
    int32_t RequestTempestUser(const std::string& application, const std::optional<std::string>& applicationUserId);
    int32_t RequestCreateTempestUser(const std::string& application, const std::optional<std::string>& applicationUserId,
                                     const std::string& authMethod, const std::string& authParams);
    int32_t RequestTempestToken(const std::optional<std::string>& latticeUserId,
                                const std::optional<std::string>& tempestUserId, const std::string& authMethod,
                                const std::string& authParams);
    int32_t AuthenticateTempest(const std::optional<std::string>& latticeId, const std::string& authMethod,
                                const std::string& authParams);
    int32_t AuthenticateEncryptedToken(const std::optional<std::string>& latticeId,
                                       const std::optional<std::string>& encryptedToken);
    int32_t AuthenticateManual(const std::optional<std::string>& email, const std::optional<std::string>& password);
    int32_t AuthenticateKeystoneOnly(const std::optional<std::string>& email, const std::optional<std::string>& password,
                                     const std::optional<std::string>& username);
    int32_t KappaAuthenticateKeystoneOnly(const std::optional<std::string>& email,
                                          const std::optional<std::string>& password,
                                          const std::optional<std::string>& username);
    // Signs the current user out first; with nobody signed in and no force, a delayed 112.
    int32_t AnonymousLogin(bool force);
    void StartAutoLoginChain(int32_t requestId);
    int NimbusSignOut();
    void CheckOwnedGameForUser();
    int32_t SetOwnedGame();
    int32_t QueueSetOwnedGame(int32_t requestId);
    int32_t GetGamesOwnedPrivate(const std::vector<std::string>& uids);
    void RefreshAfterSignIn();
    // The social-authentication switch (on until InitNimbus sets it): the sign-in chains read it.
    bool IsSocialAuthEnabled() const { return mbSocialAuthentication; }
    // InitNimbus's switch alone, for a caller that starts its own sign-in.
    void SetSocialAuthEnabled(bool enabled) { mbSocialAuthentication = enabled; }
    // The account layer's controller requests (AccountRequests.cpp): a fresh id, the kind's
    // parameters or JSON body, the kind queued. A story without owner answers 46 "-2000" later.
    int32_t RequestPostStory(const std::optional<std::string>& owner, const std::optional<std::string>& category,
                             const std::optional<std::string>& templateLabel,
                             const std::optional<QZ::Platform::Foundation::Dictionary>& overrideValues,
                             const std::optional<std::string>& actionLink, const std::optional<std::string>& metadata,
                             const std::optional<std::string>& imageUrl);
    int32_t RequestIsAppUser(const std::vector<std::string>& uids);
    int32_t RequestUserProfile(const std::string& keystoneId);
    // Sends what the record sets, then brings the cached display name in line with it.
    int32_t ChangeUserProfile(const std::shared_ptr<IdentityUserProfile>& profile);
    int32_t GetGameInfoPrivate(const std::vector<int32_t>& sellIds);
    int32_t GetPostStoryPrivacySettings();
    int32_t ChangePostStoryPrivacySettings(const QZ::Platform::Foundation::Dictionary& settings);
    int32_t GetSwitchesBasedOnSellId();
    int32_t RequestTempestIdsByLatticeIds(const std::vector<std::string>& latticeIds);
    int32_t GetMessageFromTemplate(const std::optional<std::string>& templateTypeCode,
                                   const QZ::Platform::Foundation::Dictionary& overrideValues);
    // Through the session's Facebook agent; without the application's Facebook id it waits for
    // the director's answer (asking for one unless queued). Answers the login's request id.
    int32_t FacebookLogin(const std::optional<std::vector<std::string>>& permissions);
    // A push message from a template to another user (88 / 89); without target, 89 later.
    int32_t SendPushNotificationTemplate(const std::optional<std::string>& targetUserId,
                                         const std::optional<std::string>& templateCode,
                                         const std::optional<QZ::Platform::Foundation::Dictionary>& overrideValues,
                                         const std::optional<QZ::Platform::Foundation::Dictionary>& customValues);
    // {"name": key, "value": value} for each entry, in order.
    static QZ::Platform::Foundation::Array NameValueList(const QZ::Platform::Foundation::Dictionary& values);
    // The application's activation changes (CoreLifecycle.cpp). Background: requests and chains
    // end without events and nothing is sent. Foreground: a new telemetry session, the director
    // asked again when stale, a new automatic sign-in, then the store's kept callbacks replayed.
    void BackgroundCoreMain();
    void ForegroundCoreMain();
    // The registration and token chains' starters (RegistrationChains.cpp): an account (248 /
    // 247, then 128 and 129 to the game), a password change with the new sign-in (196 / 195),
    // Tempest ids cached first (104 / 105), and the auth-token renewal under id -1 (113 / 114,
    // silent on success), which the account layer's timer starts.
    int32_t RegisterKappaUser(const std::string& userName, const std::string& email, const std::string& password,
                              const std::string& birthDate, const std::string& termsVersion, const std::string& status,
                              bool globalOptIn, bool thirdPartyOptIn, const NewAccountSettings& settings = {});
    int32_t ChangePassword(const std::string& newPassword);
    int32_t GetTempestIds(const std::vector<std::string>& latticeIds);
    void StartRenewAuthToken(const std::optional<std::string>& latticeId, const std::string& encryptedToken);
    // A registration told to the attribution package.
    void RecordRegistration();
    // The application became active: messages put away are shown again and the token renewal
    // re-armed (or the automatic sign-in started when the token expired).
    void ResumeCoreMain();

    // Request modules, named by their list index ORed with 0x10000. Register answers that id (1
    // for a module already listed, nothing for none); Unregister sets the module's id to 0.
    int32_t RegisterCoreModule(MTX_Module* module);
    void UnregisterCoreModule(MTX_Module* module);
    MTX_Module* GetCoreModule(int32_t moduleId) const;

    // Device facts: the machine's hardware name, the device id the backend knows this device by
    // (Linux has no platform identifier: a made-up one kept in the user record), and the free
    // bytes of Documents (0 when 5 MB or less remain).
    std::string GetDeviceModel() const;
    std::string GetVeldDeviceId() override;
    uint64_t GetDownloadFreeSpace() override;
    // The free bytes as the module counts them: 0 when 5 MB or less remain.
    static uint64_t CountedFreeSpace(uint64_t freeBytes);

    // The store's state that requests carry: the purchase being recorded and the catalogue.
    CurrentPurchase& GetCurrentPurchase() override { return mCurrentPurchase; }
    StoreCatalogue& GetStoreCatalogue() override { return mStoreCatalogue; }
    // The pack size of a catalogue item, 0 when it is unknown.
    int32_t GetItemPackSize(int32_t sellId) const;

    // Start-up and configuration. The first CheckMTXController reads the Info.plist (server
    // environment, deployment hosts, debug switch, cache time, bundle version), makes the user
    // record, queues the director request and loads the social cache; later calls restart a
    // stopped tick. Hosts are deployment data: the Info.plist dictionary "SocialDeployment".
    std::string GetServiceBaseURL(const std::string& environment, const std::string& service) const;
    // Queued URLs move from the compiled-in bases to the current ones (after the director answer).
    void ReplaceServiceURLsInPendingRequests();
    const std::string& ServerEnvironment() const { return mServerEnvironment; }
    bool IsCustomEnvironment() const { return mbCustomEnvironment; }
    int32_t GetCacheTime() const { return mCacheTime; }
    // A build configuration the module cannot run with ("" when none): logged and kept.
    const std::string& ConfigurationError() const { return mConfigurationError; }
    std::string GetTempestServerURL() const;
    std::string GetUserServiceURL() const;
    std::string GetAssetServerURL() const { return mAssetBase; }
    // The IAC configuration: -1 unset, 0 "DL", 1 "UI"; only one may be chosen.
    bool SetIACConfiguration(int32_t configuration);
    int32_t GetIACConfiguration() const { return mIACConfiguration; }
    bool IsRequestAllowedByConfiguration(int32_t requestId, CoreRequestKind kind);
    // The account layer started, the social-authentication switch kept, the automatic sign-in
    // begun; 1. The game calls it once at launch.
    int InitNimbus(bool socialAuthentication, bool ignored);
    // Tells the game (117, id 0) and starts the automatic sign-in under a new id (118 / 120).
    int32_t StartAutoLogin();
    // The final shutdown: caches saved, the tick told to stop, module state dropped.
    int ShutdownMTXController();

    // The response path: one answer record of the transport, turned into events.
    bool ProcessResponse(const QZ::Platform::Foundation::Dictionary& response);
    int NetworkHandler_CallBack(CoreRequestKind kind, const std::string& text, int32_t requestId, int32_t moduleId,
                                int32_t moduleState, const std::optional<std::string>& itemIdentifier);
    void HandleFailedResponse(CoreRequestKind kind, int32_t requestId, int32_t moduleId, int32_t moduleState);
    // A purchase record that got no answer: its payment is kept, to be recorded again once the
    // server answers again.
    void KeepUnrecordedPayment(int32_t requestId, const std::string& transactionId);
    // A purchase record that ended without an answer (failed or cancelled): its payment is kept
    // and its asker told (17, "-1111") with the payer of the record `purchase` carried.
    void EndUnrecordedPurchase(int32_t requestId, int32_t sellId, const QZ::Platform::Foundation::Value& purchase);
    // A record answered 401: the person who paid, when signed in now, is signed in afresh once
    // (until a record is answered again), and the kept payments are recorded again after that
    // sign-in has ended rather than at its first answer.
    void SignInAgainForRecord(const QZ::Platform::Foundation::Value& purchase);
    bool IsRecordSignInUnderWay() const;
    // Who hears the end of the record of `transactionId` sent under `requestId`: the Buys waiting
    // on it, else that id.
    std::vector<int32_t> PurchaseEndReceivers(int32_t requestId, const std::string& transactionId);
    void SendPurchaseEnd(SocialEvent event, const std::vector<int32_t>& receivers, const QZ::Platform::Foundation::Value& data);
    // Whether a payment may still be recorded under the id (the platform store runs it, it waits
    // for another asker's payment, or its record went unanswered): the id is not handed out again.
    bool HoldsPaymentId(int32_t requestId) const;
    // A purchase record the server refused: its payment is finished, and its asker told (17) with
    // the transaction and the server's reason.
    void RefusePurchaseRecord(int32_t requestId, int32_t sellId, int32_t code, const std::string& transactionId,
                              const QZ::Platform::Foundation::Dictionary* answer);
    // The event that tells a request's asker it was cancelled, by its kind.
    void SendCancelEvent(int32_t kind, int32_t requestId, int32_t itemSellId,
                         const QZ::Platform::Foundation::Value& purchase);
    // The answer of a JSON service by its kind (answer null when it is no JSON object), through
    // the kinds' table of CoreAnswers.cpp.
    struct JsonAnswer;
    void HandleJsonAnswer(CoreRequestKind kind, const QZ::Platform::Foundation::Dictionary* answer, int32_t code,
                          int32_t requestId, const std::string& text);
    // The Tempest service's XML answers.
    void HandleTempestResponse(CoreRequestKind kind, const std::string& text, int32_t requestId);
    // A failed reply as the error dictionary (null when there was no JSON answer).
    static QZ::Platform::Foundation::Value KappaReplyErrorDict(const QZ::Platform::Foundation::Dictionary* reply);
    // A Tempest session's lifetime "d:h:mm:ss" in seconds; nothing when it does not read.
    static std::optional<int64_t> ParseTempestExpiration(const std::string& text);
    // The message answer shows the queued messages instead of reporting the message (the show
    // flag of the message request).
    void SetShowMessages(bool show) { mbShowMessages = show; }

    // The messaging service's banners and tickers: the last answers' records with when they were
    // parsed; the request functions keep the type and language they asked in.
    struct PromoCaches {
        std::shared_ptr<Banner> mBanner;
        std::optional<std::string> mBannerType;
        std::optional<std::string> mBannerLanguage;
        std::optional<QZ::Platform::Foundation::Date> mBannerTime;
        std::vector<std::shared_ptr<Banner>> mBanners;
        std::optional<QZ::Platform::Foundation::Date> mBannersTime;
        std::vector<std::shared_ptr<Ticker>> mTickers;
        std::optional<std::string> mTickerType;
        std::optional<std::string> mTickerLanguage;
        std::optional<QZ::Platform::Foundation::Date> mTickerTime;
        int32_t mMaxTickers = 0;
    };
    PromoCaches& GetPromoCaches() { return mPromoCaches; }
    // The messaging service's parsers: a banner (stamping the banner's time), the "banners" list
    // (stamping the list's), a ticker, and the "tickers" list (stamping the tickers'). Entries that
    // are no objects are skipped.
    std::shared_ptr<Banner> ParseBanner(const QZ::Platform::Foundation::Value& entry);
    std::vector<std::shared_ptr<Banner>> ParseBanners(const QZ::Platform::Foundation::Dictionary* answer);
    static std::shared_ptr<Ticker> ParseTicker(const QZ::Platform::Foundation::Value& entry);
    std::vector<std::shared_ptr<Ticker>> ParseTickers(const QZ::Platform::Foundation::Dictionary* answer);

    int DownloadItemCallback(CoreRequestKind kind, const QZ::Platform::Foundation::Bytes* bytes, int32_t requestId,
                             const std::optional<std::string>& itemIdentifier);
    // To a chain waiting for (id, event), else to the listener bound to the id.
    void DispatchCoreEvent(SocialEvent event, int32_t requestId, const QZ::Platform::Foundation::Value& data);
    // Ends the request of the id for its asker with its kind's cancel event, whether it is running
    // or still queued (a chain of the id is cancelled instead when it has neither).
    void CancelCoreRequest(int32_t requestId) override;
    // The background hook's: every request but those of the login in progress ends for its asker
    // as a failed transfer once the program is back; the login's go without a word.
    void CancelAllCoreRequests();
    // Queued requests that will never go out: each ends for its asker as a transfer without an
    // answer would, on a later tick (a director or uid request put in front of another request
    // ends through it).
    void EndDroppedRequests(std::vector<QZ::Platform::Foundation::Dictionary> records);
    // The answer being processed is an identity request's (the director, or a uid request a
    // request waits for) whose asker cancelled that request while the answer was in hand: it is
    // processed for its effects, with no word for the asker.
    bool IsCurrentResponseCancelled() const;
    void MoreGamesEventCallback(SocialEvent event, int32_t requestId, const QZ::Platform::Foundation::Value& data);
    // A Facebook login waits for the director's answer.
    bool IsFacebookLoginWaiting() const { return mbFacebookLoginWaiting; }
    void SetFacebookLoginWaiting(bool waiting) { mbFacebookLoginWaiting = waiting; }
    // Store state the response path reads: the items a restore gave back so far, whether item
    // downloads report by identifier, and the purchase observer (null until the store makes one).
    QZ::Platform::Foundation::Array& RestoredItems() { return mRestoredItems; }
    void SetIdentifierDownloads(bool byIdentifier) { mbIdentifierDownloads = byIdentifier; }
    // store/'s entries of the game catalogue: the start loads its cached page, the director's
    // answer logs it in (and re-enters it when shown), the shutdown shuts it down.
    void SetCatalogueHooks(CatalogueHooks hooks) override { mCatalogueHooks = std::move(hooks); }
    const CatalogueHooks& GetCatalogueHooks() const { return mCatalogueHooks; }
    // store/'s hook making the purchase observer; unset, no observer is made.
    void SetMTXObserverFactory(MTXObserverFactory factory) override { mMTXObserverFactory = std::move(factory); }
    // The observer, or null before a purchase, restore or StartMTXStore made it.
    IMTXTransObserver* GetStoreObserver() { return mStoreObserver.get(); }

    // The store catalogue. Every request function starts the module and answers a new request id;
    // item lists come as event 7, purchases as 15-17, restores as 19 and 20, downloads as 12 and 13.
    int32_t GetAllStoreItems();
    int32_t GetOwnedStoreItems();
    int32_t GetNewStoreItems();
    int32_t GetStoreItemsByCategory(const QZ::Platform::Foundation::Value& category);
    bool IsStoreItemOwned(int32_t sellId) override;
    void StartMTXStore();
    void ReleaseStoreObserver() { mStoreObserver.reset(); }
    int32_t PurchaseStoreItem(int32_t sellId);
    int32_t RestoreStoreItems();
    int32_t DownloadStoreItem(int32_t sellId);
    int32_t GetDownloadProgressPercent(int32_t sellId);
    void ClearCategoryBadges(const std::string& category);
    void AddProductToCategoryBadges(const MTXProduct& product);
    void RemoveProductFromCategoryBadges(const MTXProduct& product);
    int32_t GetCategoryBadgeCount(const std::string& category);
    int32_t GetNewBadgeCount() { return GetCategoryBadgeCount("new"); }
    std::shared_ptr<MTXCategory> ParseMTXCategory(const QZ::Platform::Foundation::Value& entry);
    std::vector<std::shared_ptr<MTXCategory>> ParseMTXCategories(const QZ::Platform::Foundation::Dictionary* answer);
    void HandleCategoriesAnswer(const QZ::Platform::Foundation::Dictionary* answer, int32_t requestId);
    // "mtxprods" in Documents: the user record, the catalogue and the badge lists.
    void SaveProductsCache();
    void LoadProductsCache();
    bool CanSaveProductsCache();
    bool IsMTXStoreSupported() override;
    int32_t StorePushToken(const QZ::Platform::Foundation::Bytes& deviceToken,
                           const std::optional<std::string>& revokeId);
    int32_t StorePushTokenNoRevoke(const QZ::Platform::Foundation::Bytes& deviceToken) {
        return StorePushToken(deviceToken, std::nullopt);
    }
    // A link opened from outside: a launch from another of the maker's games is recorded.
    bool HandleOpenURL(const std::string& url);
    // The store's lists and values (list modes: 0 category, 1 owned, 2 all, 3 newest).
    const std::vector<std::string>& CatalogueKeys() const { return mCatalogueKeys; }
    const std::vector<std::shared_ptr<MTXProduct>>& ItemList() const { return mItemList; }
    const std::vector<std::shared_ptr<MTXCategory>>& Categories() const { return mCategories; }
    std::optional<std::vector<std::string>> CategoryBadges(const std::string& category) const;

    // The social cache's entries (nothing, 0 or none before the cache exists); a user by id is the
    // cache's first full record of it (none for "0").
    void DeleteNewsFeedsFromUser(const std::string& latticeId) override;
    void ClearReceivedInvites() override;
    int32_t PostChallengeStory(const std::optional<std::string>& ownerId, const std::optional<std::string>& target,
                               const std::optional<std::string>& pushTemplate,
                               const std::optional<QZ::Platform::Foundation::Dictionary>& pushValues,
                               const std::optional<QZ::Platform::Foundation::Dictionary>& customValues) override;
    void ClearCachedFriendIds() override;
    bool HasCachedFriends() override;
    std::shared_ptr<SocialUser> GetSocialUserByKeystoneId(const std::string& keystoneId);
    std::shared_ptr<SocialUser> GetSocialUserByLatticeId(const std::string& latticeId);
    void SetChallengesFeedsBadgeCounter(int32_t count);
    int32_t GetChallengesFeedsBadgeCounter();
    void MarkAllChallengesAndInvitesDisplayed();
    int32_t GetFriendsBadgeCounter();
    // The picture cache's loads for a delegate.
    void LoadPictureImage(const std::string& url, PictureOwner delegate, PictureAction action);
    void CancelPictureImageLoads(PictureOwner delegate);
    // Facebook and Gmail through the social session; each answers its request id later (65 with
    // "-1001" when no Facebook user is signed in; 69 at once without a Facebook agent).
    void SetFacebookSignedIn(bool signedIn) override { mbFacebookSignedIn = signedIn; }
    int32_t GetFacebookFriends();
    int32_t FacebookLogout();
    bool IsFacebookConnected() const;
    // Null without a Facebook agent.
    FBLoginButton* GetFacebookLoginButton(int32_t type);
    int32_t GetGoogleContacts(const std::string& account, const std::string& password);
    // The game backend.
    bool IsTempestAuthenticated() const;
    int32_t GetTempestAchievements(const std::string& userId);
    // Single requests: kinds 74, 16 and 4.
    int32_t GetGeolocation();
    int32_t DeleteNewsFeedStory(const std::string& newsFeedId);
    int32_t RequestAnonUid(bool updatePriority);
    // A remote notification reached the application: told to the attribution package.
    void RecordNotificationResume();
    // The text of a Facebook wall post (kind 68), made from a template by the messaging service.
    int32_t RequestMessageForPost(const std::optional<std::string>& friendId,
                                  const std::optional<std::string>& templateTypeCode,
                                  const QZ::Platform::Foundation::Dictionary& overrideValues);
    // The profile, avatar, feed, story, games and message chains' starters: each answers the
    // chain's request id at once; its one result event follows (ProfileChains, FeedChains,
    // FriendListChains).
    int32_t GetUserInfos(const std::vector<std::string>& keystoneIds, const std::vector<std::string>& latticeIds);
    // The friends' records (103 / 102) and a user's profile visibility (255 / 256).
    int32_t GetFriendList(bool forceRefresh);
    int32_t CheckProfileVisibility(const std::string& keystoneId);
    // The friends chains (InvitationChains): app users (106 / 107), the invitations sent
    // (169 / 170) and received (171 / 172), accepting one (199 / 200), inviting (100 / 101) and
    // removing a friend (203 / 204).
    int32_t IsAppUser(const std::vector<std::string>& latticeIds);
    int32_t GetSentInvites();
    int32_t GetReceivedInvites();
    int32_t AcceptInvite(const std::string& friendKeystoneId, const std::optional<std::string>& templateLabel,
                         const QZ::Platform::Foundation::Dictionary& overrideValues,
                         const QZ::Platform::Foundation::Dictionary& customParams);
    int32_t InviteFriend(const std::string& friendKeystoneId, int32_t friendSource,
                         const std::optional<std::string>& templateLabel,
                         const QZ::Platform::Foundation::Dictionary& overrideValues,
                         const QZ::Platform::Foundation::Dictionary& customParams);
    int32_t DeleteFriend(const std::string& friendKeystoneId);
    // An invitations answer of the account layer completed with its users' records, under the
    // answer's id and event.
    void StartInviteGetUserInfo(const QZ::Platform::Foundation::Array& invites, int32_t requestId,
                                SocialEvent successEvent);
    // A Facebook-id search answer completed with the full records of the accounts found, under
    // the answer's id (213 / 214).
    void StartRegisteredUsersByFacebookId(const QZ::Platform::Foundation::Array& searchResults, int32_t requestId);
    int32_t GetProfilePrivacy();
    // A user's profile with its visibility (241 / 242).
    int32_t GetUserProfile(const std::string& keystoneId);
    int32_t GetAvatarsByUserIds(const std::vector<std::string>& keystoneIds);
    int32_t GetDefaultAvatarGallery();
    int32_t SetUserAvatar(int32_t avatarId);
    int32_t ReportUser(const std::string& keystoneId, int32_t customerServiceIssue, const std::string& message);
    int32_t GetUserFeeds(const std::optional<std::string>& latticeIds, const std::optional<std::string>& categories,
                         bool includeGlobal, int32_t pageNumber, int32_t pageSize,
                         std::optional<QZ::Platform::Foundation::Date> lastUpdateTime);
    int32_t GetChallengeFeeds(const std::optional<std::string>& latticeIds, bool includeGlobal, int32_t pageNumber,
                              int32_t pageSize, std::optional<QZ::Platform::Foundation::Date> lastUpdateTime);
    int32_t DeleteStory(const std::string& newsFeedId);
    // A story (45 / 46); one without owner fails with "-2000" unsent.
    int32_t PostStory(const CRPostStory::Story& story);
    // A leaderboard's users (kind 60's Lattice ids) completed in the social session under its id.
    void StartLeaderboardUserInfo(int32_t leaderboardRequestId, const std::vector<std::string>& latticeIds);
    // A page of news (kind 14), or of challenges (kind 43) for the category "nimbus_challenge".
    int32_t RequestUserFeeds(const std::string& ownerLatticeIds, const std::optional<std::string>& categories,
                             bool includeGlobal, int32_t pageNumber, int32_t pageSize,
                             std::optional<QZ::Platform::Foundation::Date> lastUpdateTime);

    // IMTXStoreCore
    bool AppInBackground() const override;
    std::optional<std::vector<std::string>>& PendingNewItemIds() override { return mPendingNewItemIds; }
    std::optional<std::vector<std::string>>& PendingFreeItemIds() override { return mPendingFreeItemIds; }
    void SendStoreItemList(int32_t requestId) override;
    void RemoveStoreItemFromCategoryLists(const MTXProduct& product) override { RemoveProductFromCategoryBadges(product); }
    // Kinds 30 and 35 record the purchase the observer gave: its item becomes the current one.
    void AddState(CoreRequestKind kind, int32_t requestId) override;
    int32_t ITotalRestoredItems() const override;
    void SetITotalRestoredItems(int32_t count) override;
    int32_t ListenerOfRequest(int32_t requestId) const override { return mListeners.ListenerOf(requestId); }
    int32_t NewRequestIdFor(int32_t listenerId) override;
    std::string SignedInUid() const override;

    // Telemetry. Events are cached in the user record with per-type priorities, moved into the
    // event store in Caches, and uploaded in batches as kind 1 on the controller's schedule.
    bool LogTrackingEvent(int32_t eventType, int32_t keyType1, const QZ::Platform::Foundation::Value& value1,
                          int32_t keyType2, const QZ::Platform::Foundation::Value& value2,
                          QZ::Platform::Foundation::Date date);
    bool IsUserLoggingDisabled() const;
    void SetUserLoggingDisabled(bool disabled);
    bool IsTrackingEventEnabled(int32_t eventType) const;
    bool SetEventsSendingParameters(double startDelay, double interval, double cacheSize);
    int32_t ForcePostTrackingEvents();
    int32_t PostTrackingEventsNow(int32_t limit);
    std::string BuildTrackingUploadBody();
    void NewTrackingSessionId();
    const std::string& TrackingSessionId() const { return mTrackingSessionId; }
    void ResetTrackingStep() { mTrackingStep = 0; }
    // The cached events into the store; those it refuses stay cached.
    void MoveTrackingCacheToStore();
    // Null on a context without the Foundation services.
    TrackingStore* GetTrackingStore();
    // The kind 1 and 10 answers.
    void HandleTrackingAnswer(CoreRequestKind kind, const QZ::Platform::Foundation::Dictionary* answer, int32_t code,
                              int32_t requestId);
    // Launch events go to the attribution package, unless the user opted out.
    void SetAttribution(QZ::Platform::Services::IAttribution* attribution) { mpAttribution = attribution; }
    // The one-shot conversion ping of a goal id.
    void StartConversionTracker(const std::string& goalId);

    // The Foundation services, or null for a context made on a bare run loop.
    QZ::Platform::Foundation::FoundationContext* Foundation() { return mpFoundation; }

    // Files named by a plain key in Caches (flag set) or Documents. Load answers nothing for a
    // missing or unreadable file or a key that is no plain name; Delete whether a file went.
    std::optional<QZ::Platform::Foundation::Bytes> LoadDataForKey(const std::string& key, bool inCaches) override;
    void SaveDataForKey(const QZ::Platform::Foundation::Bytes& data, const std::string& key, bool inCaches) override;
    bool DeleteDataForKey(const std::string& key, bool inCaches);

    // The social cache: made by the account layer's start, kept for the run; null before.
    QZMTX_KAPPAData& CreateKappaData();
    QZMTX_KAPPAData* GetKappaData() override { return mKappaData.get(); }

    // Made on first use, writing into Caches; null on a context without the Foundation services.
    // Its answers' size cap is the Info.plist number "PictureCacheMaxBytes" when positive, else 4 MB.
    PictureImageCache* sharedPictureImageCache();

    // The user record's language code, "en" when it has none.
    std::string GetUserLanguageCode() const override;
    // The social screens' texts, made on first use in the user's language from the bundle's lists;
    // null on a context without the Foundation services.
    KAPPA_StringManager* sharedStringManager() override;
    // Loads the user's language again when the texts were made; does nothing before.
    void ResetTextLanguage();
    KAPPA_UniversalUtilities& sharedUniversalUtilities() { return mUniversalUtilities; }
    // The view layer's application, for the utilities' images and text sizes.
    void SetApplication(QZ::Platform::UI::Application* application) { mpApplication = application; }
    // Made on first use; null until the application is set.
    KAPPA_Utilities* sharedUtilities();
    QZ::Platform::UI::Application* GetApplication() const { return mpApplication; }
    // The text colour of the social interface the game chose (grey when it gives none).
    const QZ::Platform::UI::Color& GetCustomTextColor() const { return mCustomTextColor; }
    void SetCustomTextColor(const QZ::Platform::UI::Color& colour) { mCustomTextColor = colour; }

    bool IsLoginInProgress() const { return mLoginCounter > 0; }
    void UpdateLoginInProgress(bool begin);
    void ResetLoginInProgress() { mLoginCounter = 0; }
    int32_t GetLoginRequestId() const override { return mLoginRequestId; }
    void SetLoginRequestId(int32_t requestId) { mLoginRequestId = requestId; }
    bool IsLoginCancellable() const override { return mLoginCounter > 0 && mLoginRequestId >= 0; }

    // Network access: "N" none (or flags unreadable), "G" over a transient (mobile) link, "W"
    // otherwise. IsNetworkAccessAvailable keeps the answer as the module's one access type, which
    // the controller also takes at its start and telemetry reads.
    std::string GetNetworkAccessType() const;
    bool IsNetworkAccessAvailable() override;
    const std::string& NetworkAccessType() const { return mNetworkAccessType; }
    // The SIM carrier's country and network codes ("000000" on Linux unless a test injects them).
    std::string getCarrierName() const;
    QZ::Platform::Foundation::Reachability& GetReachability() { return mReachability; }

    // Server switches, each a cache entry of a boolean and its time stamp: a value stamped no later
    // than the stored one is ignored; a switch never set reads false.
    void SetNimbusLoginDisabled(bool disabled, QZ::Platform::Foundation::Date stamp) { SetSwitch(0, disabled, stamp); }
    void SetNimbusAutoLoginDisabled(bool disabled, QZ::Platform::Foundation::Date stamp) { SetSwitch(1, disabled, stamp); }
    void SetNimbusUIDisabled(bool disabled, QZ::Platform::Foundation::Date stamp) { SetSwitch(2, disabled, stamp); }
    void SetNimbusLogoDisabled(bool disabled, QZ::Platform::Foundation::Date stamp) { SetSwitch(3, disabled, stamp); }
    bool IsNimbusLoginDisabled() const override { return GetSwitch(0); }
    bool IsNimbusAutoLoginDisabled() const { return GetSwitch(1); }
    bool IsNimbusUIDisabled() const override { return GetSwitch(2); }
    bool IsNimbusLogoDisabled() const override { return GetSwitch(3); }
    // Module shutdown forgets them.
    void ClearServerSwitches();

    // The shared user record (made by the module's start-up).
    const std::shared_ptr<CoreUserInfo>& GetCoreUserInfo() const { return mCoreUserInfo; }
    void SetCoreUserInfo(std::shared_ptr<CoreUserInfo> user) { mCoreUserInfo = std::move(user); }
    void ClearCoreUserUid();
    // Language code -> this game's display name, set by the game at launch. The name for the
    // user's language, else "en", else the table's first value when it is a text, else none.
    void SetGameNames(QZ::Platform::Foundation::Dictionary names) { mGameNames = std::move(names); }
    std::optional<std::string> GetGameName() const;

    bool HasPaidStoreItems() const { return mHasPaidStoreItems; }
    void SetHasPaidStoreItems(bool paid) { mHasPaidStoreItems = paid; }
    bool IsFriendCountLogged() const { return mFriendCountLogged; }
    void SetFriendCountLogged(bool logged) { mFriendCountLogged = logged; }
    bool IsInviteFollowUpEnabled() const { return true; }
    // 300 s unless the server sent a positive interval.
    int32_t GetInvitesPollInterval() const override { return mInvitesPollInterval > 0 ? mInvitesPollInterval : 300; }
    void SetInvitesPollInterval(int32_t seconds) { mInvitesPollInterval = seconds; }
    // No director answer yet, or the last one 300 s or more ago (on the run loop's clock).
    bool IsDirectorAnswerStale() const;
    void SetLastDirectorAnswer(QZ::Platform::Foundation::Date date) { mLastDirectorAnswer = date; }
    const QZ::Platform::Foundation::Bytes& GetPushDeviceToken() const { return mPushDeviceToken; }
    void SetPushDeviceToken(QZ::Platform::Foundation::Bytes token) { mPushDeviceToken = std::move(token); }

    // --- The social interface's control (the root is made on demand through the hook) ---
    // Kept and handed to the root, now when it exists, else when it is made.
    void SetNimbusGameWindow(std::shared_ptr<QZ::Platform::UI::Window> window);
    void SetKappaUIMode(int32_t mode);
    void SetNimbusLogoExpandedPosition(int32_t position);
    void SetNimbusLogoOrientation(int32_t orientation);
    int32_t GetNimbusLogoOrientation() const { return mLogoOrientation; }
    // The logo alone at a position, or (full expand or a landing link) the whole interface. False,
    // with 124 to the game, for the logo alone while the server disabled it.
    bool ShowNimbusUI(int32_t position, int32_t mode, const std::optional<QZ::Platform::UI::Color>& colour,
                      bool fullExpand, const std::optional<std::string>& landingURL, float offsetX, float offsetY);
    void HideNimbusUI() override;
    int ExitNimbusUI();
    bool IsLogoMessageDisplaying();
    bool DismissNimbusMessage();
    int TriggerGlobalNimbusMessage();
    // Each key K of the values is passed as "%K%".
    int TriggerNimbusMessage(const std::string& messageName,
                             const std::optional<QZ::Platform::Foundation::Dictionary>& overrideValues);
    int32_t GetLogoMessages(const std::string& messageType,
                            const std::optional<QZ::Platform::Foundation::Dictionary>& replacements);
    // Without replacements: the user's display name (else text 395) and the game's name.
    int32_t GetDynamicLogoMessages(const std::optional<QZ::Platform::Foundation::Dictionary>& replacements);
    QZ::Platform::Foundation::Dictionary DynamicLogoMessageTokens();
    static bool IsDynamicNimbusLogo(const std::optional<std::string>& name);
    void UpdateLastGlobalLogoMessageId();
    int32_t QueueGetLogoMessages(const std::string& messageType, int32_t requestId);
    // The sign-in screen over an open logo, unless someone is signed in or signing in.
    bool ForceShowLoginUI();
    // Language of the logo messages, news and texts ("en" when none is given).
    void SetCoreLanguage(const std::optional<std::string>& languageCode);
    // The broker whose news dates a language change resets; null when there is none.
    void SetDataManager(KAPPA_DataManager* broker) { mpDataManager = broker; }

    // --- Links and the maker's other games ---
    // This game's scheme, "redirozo://" routes, web and other games' links; "" counts as opened.
    int32_t OpenActionLink(const std::string& link) override;
    int32_t LaunchGameWithURL(const std::string& path, int32_t sellId, int32_t productId, const std::string& source);
    int32_t InitiateChallenge(const std::optional<std::string>& initiatorUid, const std::optional<std::string>& targetUid,
                              int32_t sellId, int32_t productId, const std::string& source);
    int32_t LaunchGameWithParams(int32_t sellId, int32_t productId, const std::string& source,
                                 const std::optional<std::string>& extraParams);
    bool IsGameInstalled(int32_t sellId, int32_t productId) const;
    bool IsCurrentGame(int32_t sellId, int32_t productId) const;
    int32_t GetAppSellId() override;
    int32_t GetAppProdId() const;
    std::shared_ptr<GameInfo> GetCachedGameInfo(int32_t sellId);
    int32_t GetGameInfo(const QZ::Platform::Foundation::Array& sellIds);
    int32_t GetGamesOwned(const QZ::Platform::Foundation::Array& latticeIds);
    // The message shown while the social platform is off (291 / 292).
    int32_t GetNimbusDisabledMessage();
    // The catalogue of the maker's games; its closing comes back as 33.
    int32_t ShowMoreGames(const std::string& contextText);

    // --- Banners, tickers, in-app messages and registration texts ---
    int32_t GetBanners(int32_t bannerType);
    int32_t GetTickers(int32_t tickerType, int32_t maximum);
    int32_t GetMessage(int32_t messageType, bool show);
    bool ShowCachedMessages();
    int32_t GetRegistrationMessages(const std::optional<std::string>& messageTypes);
    int32_t GetOptionalRegistrationFields(const std::optional<std::string>& screenTypes);
    int32_t GetSignInRegistrationMessages();
    // The user record's showMessages: the first queued message as an alert, the record its delegate.
    void ShowUserMessages();
    // The application resigns active: store screens paused, the message alert put away (it comes
    // back on activation), the catalogue paused.
    void PauseCoreMain();
    // The activation's half for messages: an alert put away by PauseCoreMain is shown again.
    void ResumeMessages();
    bool IsMessageAlertVisible() const;
    // The alert on screen (null when none), for the platform's button taps.
    QZ::Platform::UI::AlertView* GetMessageAlert() const;

    // --- The function interface (ISocialCore) ---
    int32_t CacheTime() const override { return mCacheTime; }
    void SetBResponseInPending(bool pending) override;
    int32_t KappaSetFacebookId(const std::string& facebookId) override;
    void StartRenewTempestToken(const RenewTempestTokenRequest& request) override;
    void StartGetFacebookFriends(const std::vector<std::shared_ptr<FacebookUser>>& friends, int32_t requestId,
                                 SocialEvent successEvent, SocialEvent errorEvent) override;
    void StartGetGoogleContacts(const std::vector<std::shared_ptr<GoogleUser>>& contacts, int32_t requestId,
                                SocialEvent successEvent, SocialEvent errorEvent) override;
    void VELD_RegisterListener(SocialListener callback, int32_t listenerId) override {
        mListeners.VELD_RegisterListener(std::move(callback), listenerId);
    }
    void VELD_UnregisterListener(int32_t listenerId) override { mListeners.VELD_UnregisterListener(listenerId); }
    // The request's events go to the listener.
    int32_t VELD_MapRequestToListener(int32_t listenerId, int32_t requestId) {
        mListeners.VELD_MapRequestToListener(listenerId, requestId);
        return requestId;
    }
    void VELD_NotifyGame(SocialEvent event, int32_t requestId, const QZ::Platform::Foundation::Value& data) override {
        mListeners.VELD_NotifyGame(event, requestId, data);
    }
    void VELD_CancelRequest(int32_t requestId) override { mListeners.VELD_CancelRequest(requestId); }
    void LogTrackingEvent(int32_t eventType, int32_t keyType1, const std::optional<std::string>& value1, int32_t keyType2,
                          const std::optional<std::string>& value2, QZ::Platform::Foundation::Date date) override;
    int32_t VELD_ForcePostTrackingEvents(int32_t listenerId) override;
    std::optional<std::string> GetErrorMessage(int32_t requestId) override { return mErrorMessageLog.getMessage(requestId); }
    void RemoveErrorMessage(int32_t requestId) override { mErrorMessageLog.removeMessage(requestId); }
    RequestEnd GetRequestEnd(int32_t requestId) override;
    // How a chain cancelled now ends for its asker: kNotSent while its change never left.
    RequestEnd CancelledChainEnd(const ChainedRequest& chain) const;
    // Keeps how the request of the id failed, before its failure event goes out.
    void SetRequestEnd(int32_t requestId, RequestEnd end);
    void SetStoreScreenHooks(StoreScreenHooks hooks) override { mStoreScreenHooks = std::move(hooks); }
    bool StoreHasPaidItems() override { return mHasPaidStoreItems; }
    int32_t GetNewItemsBadgeCount() override { return GetNewBadgeCount(); }
    bool HasSpaceForStoreCatalogue() override { return CanSaveProductsCache(); }
    int32_t GetStoreDownloadProgress(int32_t sellId) override { return GetDownloadProgressPercent(sellId); }

    // Forwarders: the operation of the same name.
    std::shared_ptr<SocialUser> VELD_GetNimbusCurrentUser() override { return GetNimbusCurrentUser(); }
    std::string VELD_GetDeviceModel() override { return GetDeviceModel(); }
    bool VELD_IsFacebookConnected() override { return IsFacebookConnected(); }
    int32_t VELD_GetFriendsBadgeCounter() override { return GetFriendsBadgeCounter(); }
    void VELD_MarkAllChallengesAndInvitesDisplayed() override { MarkAllChallengesAndInvitesDisplayed(); }
    int32_t VELD_GetChallengesFeedsBadgeCounter() override { return GetChallengesFeedsBadgeCounter(); }
    void VELD_SetChallengesFeedsBadgeCounter(int32_t count) override { SetChallengesFeedsBadgeCounter(count); }
    std::shared_ptr<SocialUser> VELD_GetSocialUserByLatticeId(const std::string& id) override {
        return GetSocialUserByLatticeId(id);
    }
    std::shared_ptr<SocialUser> VELD_GetSocialUserByKeystoneId(const std::string& id) override {
        return GetSocialUserByKeystoneId(id);
    }
    std::shared_ptr<GameInfo> VELD_GetCachedGameInfo(int32_t sellId) override { return GetCachedGameInfo(sellId); }
    std::optional<std::string> VELD_GetGameName() override { return GetGameName(); }
    bool VELD_IsGameInstalled(int32_t sellId, int32_t productId) override { return IsGameInstalled(sellId, productId); }
    bool VELD_IsCurrentGame(int32_t sellId, int32_t productId) override { return IsCurrentGame(sellId, productId); }
    bool VELD_IsNetworkAccessAvailable() { return IsNetworkAccessAvailable(); }
    bool VELD_IsLoginInProgress() override { return IsLoginInProgress(); }
    bool VELD_IsNimbusUserSignedIn() { return IsNimbusUserSignedIn(); }
    int32_t VELD_ExitNimbusUI() override { return ExitNimbusUI(); }
    void VELD_UpdateLastGlobalLogoMessageId() override { UpdateLastGlobalLogoMessageId(); }
    void VELD_LoadPictureImage(const std::string& url, PictureOwner delegate, PictureAction action) {
        LoadPictureImage(url, delegate, std::move(action));
    }
    void VELD_CancelPictureImageLoads(PictureOwner delegate) { CancelPictureImageLoads(delegate); }
    int32_t VELD_LaunchGame(int32_t sellId, int32_t productId, const std::string& source) override;
    int32_t VELD_LaunchGameWithParams(int32_t sellId, int32_t productId, const std::string& source,
                                      const std::optional<std::string>& extraParams) override {
        return LaunchGameWithParams(sellId, productId, source, extraParams);
    }
    int32_t VELD_LaunchGameWithURL(const std::string& path, int32_t sellId, int32_t productId,
                                   const std::string& source) override {
        return LaunchGameWithURL(path, sellId, productId, source);
    }
    int32_t VELD_InitiateChallenge(const std::optional<std::string>& initiatorUserId,
                                   const std::optional<std::string>& targetUserId, int32_t sellId, int32_t productId,
                                   const std::string& source) override {
        return InitiateChallenge(initiatorUserId, targetUserId, sellId, productId, source);
    }

    // Request wrappers: the operation's request id bound to the listener, and returned.
    int32_t VELD_GetNimbusDisabledMessage(int32_t listener) override;
    int32_t VELD_GetGeolocation(int32_t listener) override;
    int32_t VELD_GetSwitchesBasedOnSellId(int32_t listener);
    int32_t VELD_GetPostStoryPrivacySettings(int32_t listener) override;
    int32_t VELD_ChangePostStoryPrivacySettings(const QZ::Platform::Foundation::Dictionary& settings,
                                                int32_t listener) override;
    int32_t VELD_GetAvailableUsername(const std::string& keystoneId, int32_t listener) override;
    int32_t VELD_DeleteStory(const std::string& newsFeedId, int32_t listener) override;
    int32_t VELD_RejectInvitation(const std::string& keystoneId, int32_t listener) override;
    int32_t VELD_AcceptInvite(const std::string& keystoneId, const std::string& pushTemplate,
                              const QZ::Platform::Foundation::Dictionary& pushValues,
                              const QZ::Platform::Foundation::Dictionary& customValues, int32_t listener) override;
    int32_t VELD_DeleteFriend(const std::string& keystoneId, int32_t listener) override;
    int32_t VELD_SetUserAvatar(int32_t avatarId, int32_t listener) override;
    int32_t VELD_ChangeFacebookOptinStatus(bool optIn, int32_t listener) override;
    int32_t VELD_GetEmailOptinStatus(int32_t listener) override;
    int32_t VELD_ChangeEmailOptinStatus(int32_t visibility, int32_t listener) override;
    int32_t VELD_ChangeEmailDiscoverability(bool discoverable, int32_t listener) override;
    int32_t VELD_GetFacebookOptinStatus(int32_t listener) override;
    int32_t VELD_GetDefaultAvatarGallery(int32_t listener) override;
    int32_t VELD_GetGameInfo(const QZ::Platform::Foundation::Array& sellIds, int32_t listener) override;
    int32_t VELD_GetGamesOwned(const QZ::Platform::Foundation::Array& latticeIds, int32_t listener) override;
    int32_t VELD_IsAppUser(const QZ::Platform::Foundation::Array& latticeIds, int32_t listener) override;
    int32_t VELD_GetSentInvites(int32_t listener) override;
    int32_t VELD_GetReceivedInvites(int32_t listener) override;
    int32_t VELD_ShowMoreGames(const std::string& source, int32_t listener) override;
    int32_t VELD_RestoreStoreItems(int32_t listener) override;
    int32_t VELD_DownloadStoreItem(int32_t sellId, int32_t listener) override;
    int32_t VELD_PurchaseStoreItem(int32_t sellId, int32_t listener) override;
    int32_t VELD_GetStoreItemsByCategory(const std::string& category, int32_t listener) override;
    int32_t VELD_GetOwnedStoreItems(int32_t listener) override;
    int32_t VELD_GetNewStoreItems(int32_t listener) override;
    int32_t VELD_BlockUser(const std::string& keystoneId, int32_t listener) override;
    int32_t VELD_GetFriendList(bool forceRefresh, int32_t listener) override;
    int32_t VELD_GetBanners(int32_t bannerType, int32_t listener) override;
    int32_t VELD_ChangeUserProfile(const std::shared_ptr<IdentityUserProfile>& profile, int32_t listener) override;
    int32_t VELD_GetDynamicLogoMessages(int32_t listener) override;
    int32_t VELD_GetLogoMessages(const std::string& messageType, const QZ::Platform::Foundation::Dictionary& values,
                                 int32_t listener) override;
    int32_t VELD_GetChallengeFeeds(const std::optional<std::string>& latticeIds, bool includeGlobal, int32_t page,
                                   int32_t pageSize, std::optional<QZ::Platform::Foundation::Date> since,
                                   int32_t listener) override;
    int32_t VELD_GetUserFeeds(const std::optional<std::string>& latticeIds,
                              const QZ::Platform::Foundation::Value& categories, bool includeGlobal, int32_t page,
                              int32_t pageSize, std::optional<QZ::Platform::Foundation::Date> since,
                              int32_t listener) override;
    int32_t VELD_SetProfileVisibility(int32_t visibility, int32_t listener) override;
    int32_t VELD_GetProfilePrivacy(int32_t listener) override;
    int32_t VELD_GetUserProfile(const std::optional<std::string>& keystoneId, int32_t listener) override;
    int32_t VELD_ReportUser(const std::string& keystoneId, int32_t issue, const std::string& message,
                            int32_t listener) override;
    int32_t VELD_GetMessageFromTemplate(const std::string& templateLabel, const QZ::Platform::Foundation::Dictionary& values,
                                        int32_t listener) override;
    int32_t VELD_GetDocument(const std::string& documentType, int32_t listener) override;
    int32_t VELD_IsUsernameAvailable(const std::string& userName, int32_t listener) override;
    int32_t VELD_GetRegistrationMessages(const std::string& messageTypes, int32_t listener) override;
    int32_t VELD_GetRegisteredUsersByEmail(const QZ::Platform::Foundation::Array& emails, int32_t listener) override;
    int32_t VELD_GetOptionalRegistrationFields(const std::string& screenTypes, int32_t listener) override;
    int32_t VELD_ChangePassword(const std::string& password, int32_t listener) override;
    int32_t VELD_AnonymousLogin(int32_t listener) override;
    int32_t VELD_ForgotPassword(const std::string& email, int32_t listener) override;
    int32_t VELD_RegisterKappaUser(const std::string& userName, const std::string& email, const std::string& password,
                                   const std::string& birthDate, const std::string& termsVersion,
                                   const std::string& status, bool globalOptIn, bool thirdPartyOptIn,
                                   const NewAccountSettings& settings, int32_t listener) override;
    int32_t VELD_AuthenticateKeystoneOnly(const std::string& email, const std::string& password,
                                          const std::string& userName, int32_t listener) override;
    int32_t VELD_AuthenticateManual(const std::string& email, const std::string& password, int32_t listener) override;
    int32_t VELD_SearchUsersByEmails(const QZ::Platform::Foundation::Array& emails, int32_t listener) override;
    int32_t VELD_SearchUserByEmailOrUsername(const std::string& text, int32_t page, int32_t listener) override;
    int32_t VELD_GetGoogleContacts(const std::string& userName, const std::string& password, int32_t listener) override;
    int32_t VELD_FacebookLogout(int32_t listener) override;
    int32_t VELD_FacebookLogin(const std::vector<std::string>& permissions, int32_t listener) override;
    int32_t VELD_RequestMessageForPost(const std::string& facebookId, const std::string& templateLabel,
                                       const QZ::Platform::Foundation::Dictionary& values, int32_t listener) override;
    int32_t VELD_InviteFriend(const std::string& keystoneId, int32_t source, const std::string& pushTemplate,
                              const QZ::Platform::Foundation::Dictionary& pushValues,
                              const QZ::Platform::Foundation::Dictionary& customValues, int32_t listener) override;
    int32_t VELD_GetAvatarsByUserIds(const QZ::Platform::Foundation::Array& keystoneIds, int32_t listener) override;
    int32_t VELD_GetFacebookFriends(int32_t listener) override;

private:
    void SetSwitch(size_t index, bool value, QZ::Platform::Foundation::Date stamp);
    bool GetSwitch(size_t index) const;
    void ReleaseDelayedEventId(const ChainedRequest* chain, int32_t requestId);

    QZ::Platform::RunLoop& mRunLoop;
    QZ::Platform::Foundation::FoundationContext* mpFoundation = nullptr;
    std::unique_ptr<CoreController> mController;
    bool mbControllerStarted = false;
    ISocialSession* mpSocialSession = nullptr;
    KappaUIRootFactory mKappaUIRootFactory;
    Social_Info* mpSocialInfo = nullptr;
    bool mbFriendLeaderboardRequested = false;
    std::vector<MTX_Module*> mCoreModules;
    std::unique_ptr<KappaAccount> mKappaAccount;
    CurrentPurchase mCurrentPurchase;
    StoreCatalogue mStoreCatalogue;
    // Values of the products file's catalogue that are no products: no list shows them, but the
    // file is written back with them until a catalogue answer replaces the catalogue.
    QZ::Platform::Foundation::Dictionary mCatalogueOtherValues;
    bool mbStarting = false;
    std::string mServerEnvironment = "live";
    bool mbCustomEnvironment = false;
    std::string mAssetBase;
    int32_t mCacheTime = 3600;
    std::string mConfigurationError;
    int32_t mIACConfiguration = -1;
    bool mbFacebookLoginWaiting = false;
    QZ::Platform::Foundation::Array mRestoredItems;
    bool mbIdentifierDownloads = false;
    // The store (kinds 13, 26-38).
    void RequestStoreItems(int32_t requestId);
    IMTXTransObserver* StoreObserver();
    void FillProductData(const QZ::Platform::Foundation::Dictionary* answer, int32_t requestId);
    void ApplyGrantAnswer(CoreRequestKind kind, const QZ::Platform::Foundation::Dictionary* answer, int32_t requestId);
    void ApplyOwnedSellIds(const QZ::Platform::Foundation::Dictionary* answer, bool granted, int32_t requestId);
    void HandleBadgeCountAnswer(const QZ::Platform::Foundation::Dictionary* answer, int32_t requestId);
    // The store's answers by kind; false for the other kinds.
    bool HandleStoreAnswer(CoreRequestKind kind, const QZ::Platform::Foundation::Dictionary* answer, int32_t code,
                           int32_t requestId);
    QZ::Platform::Foundation::Bytes ProductsArchive();
    MTXObserverFactory mMTXObserverFactory;
    CatalogueHooks mCatalogueHooks;
    std::unique_ptr<IMTXTransObserver> mStoreObserver;
    std::vector<std::string> mCatalogueKeys;
    std::vector<std::shared_ptr<MTXProduct>> mItemList;
    int32_t mListMode = 0;
    std::optional<std::string> mCurrentCategory;
    std::optional<std::string> mCatalogueLanguage;
    // Category -> sell ids (decimal texts) that count as new there; "new" holds every new item.
    std::optional<std::map<std::string, std::vector<std::string>>> mCategoryBadges;
    std::vector<std::shared_ptr<MTXCategory>> mCategories;
    std::optional<QZ::Platform::Foundation::Date> mCategoriesTime;
    std::optional<std::vector<std::string>> mPendingNewItemIds;
    std::optional<std::vector<std::string>> mPendingFreeItemIds;
    std::optional<bool> mbStoreSupported;
    bool mbFacebookSignedIn = false;
    bool mbSocialAuthentication = true;
    // Telemetry.
    void CacheTrackingEvent(int32_t eventType, QZ::Platform::Foundation::Dictionary event);
    void RecordDroppedEvent();
    QZ::Platform::Foundation::Dictionary MakeTrackingEvent(int32_t eventType, int32_t keyType1, const std::string& value1,
                                                            int32_t keyType2, const std::string& value2,
                                                            QZ::Platform::Foundation::Date date);
    int32_t TrackingCount(int32_t eventType) const;
    void SetTrackingCount(int32_t eventType, int32_t count);
    std::unique_ptr<TrackingStore> mTrackingStore;
    std::vector<int32_t> mTrackingPriorities;
    std::string mTrackingSessionId;
    int32_t mTrackingStep = 0;
    int32_t mLastTrackedType = 0;
    bool mbFirstTrackingEvent = true;
    void HandleUidAnswer(CoreRequestKind kind, const QZ::Platform::Foundation::Dictionary* answer, int32_t code,
                         int32_t requestId);
    void HandleDirectorAnswer(const QZ::Platform::Foundation::Dictionary* answer, int32_t code, int32_t requestId);
    void HandleSwitchesAnswer(const QZ::Platform::Foundation::Dictionary* answer, int32_t code, int32_t requestId);
    void FillNewsFeed(const QZ::Platform::Foundation::Dictionary* answer, int32_t requestId, int32_t code, bool challenges);
    void HandleMessageAnswer(const QZ::Platform::Foundation::Dictionary* answer, int32_t code, int32_t requestId);
    void HandleIpLocation(const std::string& text, int32_t requestId);
    // The answers that continue in the social session; false when there is none.
    bool HandleSessionTempestAnswer(CoreRequestKind kind, const QZ::Platform::Foundation::XmlDocument* document,
                                    const std::string& text, int32_t requestId);
    int32_t mCurrentModuleId = 0;
    int32_t mCurrentModuleState = 0;
    bool mbShowMessages = false;
    PromoCaches mPromoCaches;
    void ConfigureSocialInfo();
    QZ::Platform::Services::PlatformServices* mpServices = nullptr;
    std::unique_ptr<Social_Info> mOwnedSocialInfo;
    // The answer record being processed.
    const QZ::Platform::Foundation::Dictionary* mpCurrentResponse = nullptr;
    // A payment's record went unanswered: the server's next answer has the observer record the
    // kept payments again.
    bool mbRecordUnanswered = false;
    // The answer being processed could not be read: not the server answering again.
    bool mbAnswerUnread = false;
    // The ids a payment may still be recorded under: of purchases asked for until their end (16,
    // 17), and of records whose payment is kept until the observer records it again.
    std::set<int32_t> mPaymentIds;
    std::set<int32_t> mKeptPaymentIds;
    // The sign-in a record's 401 made (its request id), and whether one was made since a record
    // was last answered.
    int32_t mRecordSignInId = -1;
    bool mbRecordSignInMade = false;
    QZ::Platform::Services::IAttribution* mpAttribution = nullptr;
    std::unique_ptr<ConversionTracker> mConversionTracker;
    SocialListeners mListeners;
    ErrorMessageLog mErrorMessageLog;
    std::unique_ptr<ChainedRequestManager> mChainedRequestManager;
    int32_t mLoginCounter = 0;
    int32_t mLoginRequestId = -1;
    // The automatic sign-in's one wait: when it began (run-loop seconds; for a restarted one, as if
    // it had a whole limit). One cut by the background keeps what was left of its limit
    // (mSignInWaitLeft) for the sign-in the foreground starts again.
    double mSignInWaitStart = 0;
    std::optional<double> mSignInWaitLeft;
    QZ::Platform::Foundation::Reachability mReachability;
    std::string mNetworkAccessType = "N";
    // nimbusLoginDisabled, nimbusAutoLoginDisabled, nimbusUIDisabled, nimbusLogoDisabled.
    std::shared_ptr<KappaCacheEntry> mSwitches[4];
    std::shared_ptr<CoreUserInfo> mCoreUserInfo;
    QZ::Platform::Foundation::Dictionary mGameNames;
    bool mHasPaidStoreItems = true;
    bool mFriendCountLogged = false;
    int32_t mInvitesPollInterval = 0;
    std::optional<QZ::Platform::Foundation::Date> mLastDirectorAnswer;
    QZ::Platform::Foundation::Bytes mPushDeviceToken;
    std::unique_ptr<PictureImageCache> mPictureImageCache;
    std::unique_ptr<QZMTX_KAPPAData> mKappaData;
    std::unique_ptr<KAPPA_StringManager> mStringManager;
    KAPPA_UniversalUtilities mUniversalUtilities;
    QZ::Platform::UI::Application* mpApplication = nullptr;
    std::unique_ptr<KAPPA_Utilities> mUtilities;
    QZ::Platform::UI::Color mCustomTextColor = kDefaultInterfaceTextColor;
    // The interface's control, links and messages.
    std::string LaunchKeys(const std::string& source) const;
    bool OpenPlatformURL(const std::string& url);
    // "qz<id>://" + tail: this game's link is told to the game (ownEvent); another game's opens by
    // its sell id, else its product id, else the game hears missingEvent.
    int32_t OpenGameLink(int32_t sellId, int32_t productId, const std::string& tail, int32_t ownEvent,
                         int32_t missingEvent);
    std::shared_ptr<QZ::Platform::UI::Window> mGameWindow;
    int32_t mLogoOrientation = 1;
    KAPPA_DataManager* mpDataManager = nullptr;
    StoreScreenHooks mStoreScreenHooks;
    class MessageAlert;
    std::unique_ptr<MessageAlert> mMessageAlert;
    bool mbMessageDismissedByApp = false;
    // Last: it goes first, while what it uses still stands.
    std::unique_ptr<IKAPPAUIMainViewController> mKappaUIMainViewController;
};

}  // namespace QZ::Social
