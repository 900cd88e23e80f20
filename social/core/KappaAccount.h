#pragma once
// The account layer's state and entry points: the initialised and signed-in flags, the auth token
// (in memory only) with the time it was stored, the session record (Keystone and Lattice ids),
// the request module, the module's event handler, the token renewer and the store of replies
// waiting for the friend list. The social context owns one; the account data it works on is the
// context's social cache.
//
// Entry points answer -1 before `KappaInit`, -2 when the state they need is missing (nobody signed
// in, no auth token), else the queued request's id.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/runloop/RunLoop.h"
#include "platform/foundation/value/Value.h"
#include "social/core/QZMTX_KAPPAModule.h"
#include "social/core/SocialEvents.h"

namespace QZ::Social {

class SocialContext;
class SocialUser;

// Replies held until the friend list is known, released in the order they came.
class FriendListDependentRequestMgr {
public:
    void setEventHandler(KappaEventHandler handler) { m_EventHandler = std::move(handler); }
    void addDependentRequestWithEventId(SocialEvent successEvent, SocialEvent errorEvent, int32_t requestId,
                                        QZ::Platform::Foundation::Value resultDictionary);
    // The list is taken out before the handler runs, so a reply parked again during a release
    // waits for the next one.
    void friendListUpdated() { Release(true); }
    void friendListUpdateError() { Release(false); }
    size_t PendingCount() const { return m_PendingRequests.size(); }
    void Clear() { m_PendingRequests.clear(); }

private:
    void Release(bool success);
    struct Entry {
        SocialEvent mSuccessEventId;
        SocialEvent mErrorEventId;
        int32_t mRequestId;
        QZ::Platform::Foundation::Value mResultDictionary;
    };
    std::vector<Entry> m_PendingRequests;
    KappaEventHandler m_EventHandler;
};

// Renews the auth token 1140 s after it was stored: one one-shot timer on the run loop.
class AuthTokenRenewer {
public:
    static constexpr double kRenewAfterSeconds = 1140;

    AuthTokenRenewer(QZ::Platform::RunLoop& runLoop, std::function<void()> expired)
        : mRunLoop(runLoop), mExpired(std::move(expired)) {}
    ~AuthTokenRenewer() { stopTimer(); }
    AuthTokenRenewer(const AuthTokenRenewer&) = delete;
    AuthTokenRenewer& operator=(const AuthTokenRenewer&) = delete;

    void resetTimer() { resetTimerWithInterval(kRenewAfterSeconds); }
    void resetTimerWithInterval(double seconds);
    void stopTimer();
    bool IsArmed() const { return mRenewAuthTokenTimer != 0 && mRunLoop.IsTimerValid(mRenewAuthTokenTimer); }
    double SecondsUntilRenewal() const { return IsArmed() ? mRunLoop.TimeUntilFire(mRenewAuthTokenTimer) : -1; }

private:
    QZ::Platform::RunLoop& mRunLoop;
    std::function<void()> mExpired;
    QZ::Platform::RunLoop::TimerId mRenewAuthTokenTimer = 0;
};

class KappaAccount {
public:
    static constexpr double kAuthTokenLifetime = 1200.0;
    using OptText = std::optional<std::string>;

    // The signed-in user; zeroed by init, logout and shutdown.
    struct SessionRecord {
        uint64_t mKeystoneId = 0;
        OptText mLatticeId;
    };

    explicit KappaAccount(SocialContext& context);
    ~KappaAccount();
    KappaAccount(const KappaAccount&) = delete;
    KappaAccount& operator=(const KappaAccount&) = delete;

    // --- State ---
    bool KappaIsInitialized() const { return mbInitialized; }
    bool KappaIsSignedIn() const { return mbSignedIn; }
    const OptText& KappaGetAuthToken() const { return mAuthToken; }
    const std::optional<QZ::Platform::Foundation::Date>& KappaGetAuthTokenTime() const { return mAuthTokenTime; }
    static double KappaGetAuthTokenLifetime() { return kAuthTokenLifetime; }
    // Stores the token and now as its time (on the wall clock and the monotonic one).
    void KappaSetAuthToken(OptText token);
    void KappaStopTokenRenewal() { mRenewer.stopTimer(); }
    void KappaResetTokenRenewal() { mRenewer.resetTimer(); }
    void KappaResetTokenRenewalWithInterval(double seconds) { mRenewer.resetTimerWithInterval(seconds); }
    AuthTokenRenewer& Renewer() { return mRenewer; }
    // Written by the sign-in chains.
    void SetSignedIn(bool signedIn) { mbSignedIn = signedIn; }
    SessionRecord& Session() { return mSession; }
    // "%llu" of the session's Keystone id.
    std::string SessionKeystoneIdText() const;

    // --- Life cycle ---
    void KappaInit();
    // 1 when a user was signed out.
    int KappaLogout();
    void KappaShutdown();
    void KappaClearCache();
    // Never null: the cached record of the uid, or a fresh one, with is_app_user 2.
    std::shared_ptr<SocialUser> KappaGetCurrentUser();
    // Telemetry 80049: the news items newer than the login time.
    void LogNewsCountEvent();
    // Request type 49, or a delayed 273 with "-21003" when refused.
    int32_t KappaGetFriendIds();

    // The request module, null outside init and shutdown.
    QZMTX_KAPPAModule* Module() { return mModule.get(); }
    FriendListDependentRequestMgr& FriendListManager() { return mFriendListManager; }

    // --- Entry points ---
    int32_t KappaAuthenticateWithToken(const OptText& uid, const OptText& encryptedToken);
    int32_t KappaAuthenticateWithPassword(const OptText& uid, const OptText& email, const OptText& password);
    int32_t KappaSetUserName(const OptText& email, const OptText& password, const OptText& userName);
    int32_t KappaGetAuthTokenForUid(const OptText& uid, const OptText& encryptedToken);
    int32_t KappaRegisterUser(const QZMTX_KAPPAModule::Registration& registration);
    int32_t KappaMapFacebookUser(const OptText& facebookId);
    int32_t KappaChangePassword(const OptText& newPassword);
    int32_t KappaDeleteFriend(uint64_t friendId);
    int32_t KappaInviteFriend(uint64_t friendId, const OptText& comment, const OptText& emailTemplate,
                              const OptText& source);
    int32_t KappaConfirmInvitation(uint64_t inviterId, const OptText& emailTemplate);
    int32_t KappaRejectInvitation(uint64_t inviterId);
    int32_t KappaRetrieveInvitations();
    int32_t KappaGetPendingFriends();
    int32_t KappaBlockUser(uint64_t otherId);
    int32_t KappaUnblockUser(uint64_t otherId);
    int32_t KappaGetFacebookOptinStatus();
    int32_t KappaChangeFacebookOptinStatus(bool discoverable);
    int32_t KappaGetAvatarGalleries(const OptText& locale);
    int32_t KappaGetGalleryAvatars(int32_t galleryId, const std::optional<QZ::Platform::Foundation::Array>& sizes,
                                   const OptText& status);
    int32_t KappaGetAvatarsByUserIds(const std::vector<std::string>& keystoneIds);
    int32_t KappaSetUserAvatar(int64_t avatarId);
    int32_t KappaGetEmailOptinStatus();
    int32_t KappaChangeEmailDiscoverability(bool discoverable);
    int32_t KappaChangeEmailOptinStatus(int32_t visible);
    int32_t KappaReportUser(uint64_t targetId, const OptText& message, const OptText& country);
    int32_t KappaGetFriendProfileVisibility(const std::string& friendKeystoneId);
    int32_t KappaGetProfileVisibility();
    int32_t KappaSetProfileVisibility(int32_t visible);
    int32_t KappaGetAvailableUsername(const OptText& keystoneUid);

    // --- Events ---
    // Every event of the module passes here: post-processing, parking, then delivery now or on
    // the next completion pass.
    void KappaModuleEventHandler(SocialEvent event, int32_t requestId, const QZ::Platform::Foundation::Value& data,
                                 bool delayed);

    // The application became active: re-arm the renewal for the token's remaining life (60 s
    // early when more than a minute is left), or sign in again once it expired.
    void OnApplicationActive();
    // The timer fired: a renewal starts when someone is signed in with an encrypted token and no
    // login runs.
    void renewTimerExpired();

    // Chains of later layers, installed by them. Unset, the renewal and the automatic sign-in do
    // nothing, and invitation and Facebook-search answers are delivered with the records built
    // from the reply.
    struct Hooks {
        // (Lattice id, encrypted token): the renewal chain under request id -1, events 113 / 114.
        std::function<void(const OptText&, const std::string&)> mStartRenewAuthToken;
        std::function<void()> mStartAutoLogin;
        // (invitations, request id, success event): completes the invitations' user records.
        std::function<void(QZ::Platform::Foundation::Array, int32_t, SocialEvent)> mStartInviteGetUserInfo;
        // (search results, request id): full user records for a Facebook-id search.
        std::function<void(QZ::Platform::Foundation::Array, int32_t)> mStartRegisteredUsersByFacebookId;
    };
    void SetHooks(Hooks hooks) { mHooks = std::move(hooks); }
    Hooks& GetHooks() { return mHooks; }

private:
    // 0 when the state holds, else -1 (not initialised) or -2.
    int32_t Refusal(bool signedInNeeded) const;
    bool HasToken() const { return mAuthToken.has_value(); }
    bool IsFriendListStale() const;
    bool IsFriend(const std::string& keystoneId) const;
    void CommonDelivery(SocialEvent event, int32_t requestId, QZ::Platform::Foundation::Value data, bool delayed);
    // Parks the reply when someone is signed in and the friend list is stale; true when parked.
    bool Park(SocialEvent successEvent, SocialEvent errorEvent, int32_t requestId,
              const QZ::Platform::Foundation::Value& data);
    QZ::Platform::Foundation::Value UsersOfUserInfo(const QZ::Platform::Foundation::Value& data);
    QZ::Platform::Foundation::Array InvitesOf(const QZ::Platform::Foundation::Value& data, bool received,
                                              std::vector<std::string>* ids);
    // The friend ids could not be had (a failed reply, a failed transfer or a refusal): the
    // parked replies go out as failures.
    void FriendIdsFailed(bool dropCachedList);

    SocialContext& mContext;
    bool mbInitialized = false;
    bool mbSignedIn = false;
    OptText mAuthToken;
    std::optional<QZ::Platform::Foundation::Date> mAuthTokenTime;
    // The token time on the run loop's monotonic scale, which no setting of the wall clock moves.
    int64_t mAuthTokenClockNs = 0;
    SessionRecord mSession;
    std::unique_ptr<QZMTX_KAPPAModule> mModule;
    FriendListDependentRequestMgr mFriendListManager;
    AuthTokenRenewer mRenewer;
    Hooks mHooks;
    // Replies released by a failed friend-id fetch are delivered as failures, never parked again.
    bool mbReleasingAfterFailure = false;
    // The friend-id fetches under way: a failed transfer of one ends as event 110, not 273.
    std::set<int32_t> mFriendIdsRequests;
};

}  // namespace QZ::Social
