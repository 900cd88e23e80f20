// The account layer's state, entry points, event handler, token renewal and parked replies.

#include "social/core/KappaAccount.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "social/core/ChainedRequestManager.h"
#include "social/core/CoreController.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/ISocialSession.h"
#include "social/core/IdentityRecords.h"
#include "social/core/SocialContext.h"
#include "social/data/QZMTX_KAPPAData.h"
#include "social/data/SocialUser.h"

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

namespace {

// Null is tested first and counts as missing, whatever text Describe would give for it.
bool NonEmptyText(const Fdn::Value& value) { return !value.IsNull() && !value.Describe().empty(); }

// A Keystone id that names somebody: not empty and not "0".
bool RealId(const std::string& id) { return !id.empty() && Fdn::Value(id).LongLongValue() != 0; }

// An absent or non-array member gives one shared empty array, so callers can loop without a check.
// The result otherwise refers into the data, so it must not be used once the data is gone.
const Fdn::Array& ArrayMember(const Fdn::Value& data, const char* key) {
    static const Fdn::Array kNone;
    const Fdn::Value& member = data[key];
    return member.IsArray() ? member.GetArray() : kNone;
}

// A copy of the data (a fresh dictionary for anything else) with the member set.
Fdn::Value With(const Fdn::Value& data, const char* key, Fdn::Value value) {
    // The member is set on a copy because the handler gets replies as const; the other members of
    // the reply travel on unchanged beside the new one.
    Fdn::Dictionary copy = data.IsDictionary() ? data.GetDictionary() : Fdn::Dictionary();
    copy.Set(key, std::move(value));
    return Fdn::Value(std::move(copy));
}

}  // namespace

// --- FriendListDependentRequestMgr ---

void FriendListDependentRequestMgr::addDependentRequestWithEventId(SocialEvent successEvent, SocialEvent errorEvent,
                                                                    int32_t requestId, Fdn::Value resultDictionary) {
    // Both events are kept because the outcome of the friend-id fetch is still open; Release picks
    // one of the two for every parked entry.
    m_PendingRequests.push_back({successEvent, errorEvent, requestId, std::move(resultDictionary)});
}

void FriendListDependentRequestMgr::Release(bool success) {
    std::vector<Entry> entries;
    entries.swap(m_PendingRequests);
    // Each reply goes back through the handler under the event that fits the outcome and with
    // delayed false. Without a handler the entries are simply dropped, as they have already left
    // the pending list.
    for (const Entry& entry : entries)
        if (m_EventHandler)
            m_EventHandler(success ? entry.mSuccessEventId : entry.mErrorEventId, entry.mRequestId,
                           entry.mResultDictionary, false);
}

// --- AuthTokenRenewer ---

void AuthTokenRenewer::resetTimerWithInterval(double seconds) {
    // Cancelling first keeps at most one timer pending, however often the interval is reset.
    stopTimer();
    mRenewAuthTokenTimer = mRunLoop.PerformAfter(seconds, [this] {
        // The id is cleared before the callback runs. If the callback arms a new timer, its id
        // then survives, and a later stopTimer does not try to cancel the one that has already
        // fired.
        mRenewAuthTokenTimer = 0;
        if (mExpired) mExpired();
    });
}

void AuthTokenRenewer::stopTimer() {
    // An id of 0 means no timer, so stopping twice or before the first start does nothing.
    if (mRenewAuthTokenTimer) mRunLoop.CancelTimer(mRenewAuthTokenTimer);
    mRenewAuthTokenTimer = 0;
}

// --- KappaAccount ---

KappaAccount::KappaAccount(SocialContext& context)
    : mContext(context), mRenewer(context.GetRunLoop(), [this] { renewTimerExpired(); }) {
    // The controller reads the sign-in state, the token and the id through these callbacks at the
    // moment it needs them, so it sees every change made here. They capture this object, which is
    // why the destructor replaces them with empty ones.
    context.GetController().SetAccountHooks(
        {[this] { return mbInitialized && mbSignedIn && HasToken(); }, [this] { return mAuthToken; },
         [this]() -> OptText {
             // A zero id means that no session exists, so the answer is "no id" and not the text
             // "0".
             if (!mSession.mKeystoneId) return std::nullopt;
             return SessionKeystoneIdText();
         }});
}

KappaAccount::~KappaAccount() {
    // The controller outlives the account layer: its hooks must not call into this object.
    mContext.GetController().SetAccountHooks({});
    // After KappaShutdown the module pointer is null and the module is already unregistered; this
    // covers an account destroyed while still initialised.
    if (mModule) mContext.UnregisterCoreModule(mModule.get());
}

std::string KappaAccount::SessionKeystoneIdText() const {
    // The largest 64-bit value, 18446744073709551615, has 20 digits, so with the terminator it
    // needs 21 of the 24 bytes.
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%" PRIu64, mSession.mKeystoneId);
    return buffer;
}

// The two clock readings belong together: OnApplicationActive works out the token's age from both.
// They are taken even when the token is empty, so a stored time does not prove that a token
// exists; HasToken looks at the token itself.
void KappaAccount::KappaSetAuthToken(OptText token) {
    const QZ::Platform::Clock& clock = mContext.GetRunLoop().GetClock();
    mAuthTokenTime = Fdn::Date::Now(clock);
    mAuthTokenClockNs = clock.MonotonicNs();
    mAuthToken = std::move(token);
}

void KappaAccount::KappaInit() {
    // A repeated call changes nothing, which lets KappaGetFriendIds call this before every fetch
    // without losing the session.
    if (mbInitialized) return;
    mSession = {};
    mModule = std::make_unique<QZMTX_KAPPAModule>(mContext);
    // The handler is in place before the context learns of the module, so no event can find the
    // module without one.
    mModule->SetHandler([this](SocialEvent event, int32_t requestId, const Fdn::Value& data, bool delayed) {
        KappaModuleEventHandler(event, requestId, data, delayed);
    });
    mContext.RegisterCoreModule(mModule.get());
    // The context's start may have loaded the cache already: loading again would drop what the
    // answers since then put in it.
    if (!mContext.GetKappaData() && mContext.Foundation()) {
        QZMTX_KAPPAData& cache = mContext.CreateKappaData();
        // When nothing could be loaded, the new cache is written out at once.
        if (!cache.load()) cache.save();
    }
    // This runs on every init, also when the cache was loaded earlier by the context.
    if (QZMTX_KAPPAData* cache = mContext.GetKappaData()) cache->clearSessionCache();
    // Released replies enter the same handler as fresh ones. They were parked before any
    // conversion, so this second pass is where their user records get built.
    mFriendListManager.setEventHandler([this](SocialEvent event, int32_t requestId, const Fdn::Value& data, bool delayed) {
        KappaModuleEventHandler(event, requestId, data, delayed);
    });
    // Set once the module and the handlers are in place: until then entry points answer -1 and
    // CommonDelivery drops events.
    mbInitialized = true;
    mContext.ResetLoginInProgress();
}

void KappaAccount::LogNewsCountEvent() {
    QZMTX_KAPPAData* cache = mContext.GetKappaData();
    // Without a cache the event is still logged, with a count of 0.
    const int32_t count = cache ? cache->getNewsFeedsCountNewerThanLoginTime() : 0;
    mContext.LogTrackingEvent(80049, 8, Fdn::Value(std::to_string(count)), 0, Fdn::Value(),
                              Fdn::Date::Now(mContext.GetRunLoop().GetClock()));
}

int KappaAccount::KappaLogout() {
    if (!mbInitialized || !mbSignedIn) return 0;
    // The count comes from the cache, so it has to be logged before the cache is cleared below.
    LogNewsCountEvent();
    if (QZMTX_KAPPAData* cache = mContext.GetKappaData()) {
        cache->clear();
        // Saving right after clearing removes the signed-out user's data from the stored copy too,
        // not just from memory.
        cache->save();
    }
    // The account stays initialised and keeps its module, so another user can sign in without a
    // new KappaInit. From here on, entry points that need a user answer -2.
    mbSignedIn = false;
    mAuthToken.reset();
    mSession = {};
    mRenewer.stopTimer();
    return 1;
}

void KappaAccount::KappaShutdown() {
    if (!mbInitialized) return;
    mContext.Listeners().VELD_UnregisterListener(kListenerCore);
    // Parked replies are discarded here, not released: no listener hears of them as success or as
    // failure.
    mFriendListManager.Clear();
    mFriendIdsRequests.clear();
    LogNewsCountEvent();
    // The cache stays with the context for the run (the session and the broker hold it).
    if (QZMTX_KAPPAData* cache = mContext.GetKappaData()) cache->save();
    mAuthToken.reset();
    // The context holds a plain pointer to the module, so it must let go of it before the module
    // is destroyed.
    mContext.UnregisterCoreModule(mModule.get());
    mModule.reset();
    mSession = {};
    // From now on CommonDelivery drops whatever still arrives, and entry points answer -1 before
    // they would touch the null module.
    mbInitialized = false;
}

// Empties the cache in memory and in storage, but leaves the sign-in, the token and the session as
// they are.
void KappaAccount::KappaClearCache() {
    if (!mbInitialized) return;
    if (QZMTX_KAPPAData* cache = mContext.GetKappaData()) {
        cache->clear();
        cache->save();
    }
}

std::shared_ptr<SocialUser> KappaAccount::KappaGetCurrentUser() {
    std::shared_ptr<SocialUser> user;
    const auto& record = mContext.GetCoreUserInfo();
    const OptText uid = record ? record->m_QZUID : std::nullopt;
    if (uid)
        if (QZMTX_KAPPAData* cache = mContext.GetKappaData()) {
            // The lookup goes by the uid of the core user info, passed as a one-element list; the
            // first record found is taken.
            auto users = cache->getFullSocialUserWithKeystoneIds(std::nullopt, TextList{*uid});
            if (!users.empty()) user = users.front();
        }
    if (!user) user = std::make_shared<SocialUser>();
    // Only missing or empty fields are filled in, so values from the cached record win. With no
    // session the id becomes "0", so keystoneId is set in every record returned.
    if (!user->keystoneId || user->keystoneId->empty()) user->keystoneId = SessionKeystoneIdText();
    if (!user->qzmobileUserId || user->qzmobileUserId->empty()) user->qzmobileUserId = uid;
    if (!user->tempestUserId || user->tempestUserId->empty())
        if (ISocialSession* session = mContext.GetSocialSession()) user->tempestUserId = session->getSocialCurrentUserTempestId();
    user->is_app_user = 2;
    return user;
}

int32_t KappaAccount::KappaGetFriendIds() {
    // A fetch may be asked for before anyone initialised the account, so this makes sure that the
    // module exists before it is used below.
    KappaInit();
    // The same conditions as Refusal(true), but a refusal here is reported as a queued error event
    // with a request id, not as -1 or -2, because a chain may be waiting for event 273.
    const bool allowed = mbInitialized && mbSignedIn && HasToken();
    // A refusal's delayed 273 reaches the caller's chain only, not this handler.
    const int32_t requestId = allowed ? mModule->GetFriendIds(mSession.mKeystoneId, mAuthToken)
                                      : mContext.QueueDelayedError(SocialEvent(273), -21003);
    // The id is remembered so that event 110, which can end any request, can be recognised as the
    // end of a friend-id fetch.
    if (allowed && requestId > 0)
        mFriendIdsRequests.insert(requestId);
    else
        FriendIdsFailed(false);  // no fetch runs that could release the parked replies
    // Parked replies may already have been delivered as failures by the time this returns.
    return requestId;
}

// The flag says whether the cached ids are to be dropped: true after a fetch that failed, false
// when no fetch was started and the list in the cache is as good as before.
void KappaAccount::FriendIdsFailed(bool dropCachedList) {
    if (dropCachedList)
        if (QZMTX_KAPPAData* cache = mContext.GetKappaData()) cache->clearCachedAllFriendsIds();
    // Releasing sends the replies back through KappaModuleEventHandler, where Park could find the
    // list still stale, park them again and start another fetch, and so on without end. The flag
    // makes Park decline for as long as the release runs.
    mbReleasingAfterFailure = true;
    mFriendListManager.friendListUpdateError();
    mbReleasingAfterFailure = false;
}

// Initialisation is checked first, so -1 wins when both conditions fail. A token counts as present
// even when its text is empty.
int32_t KappaAccount::Refusal(bool signedInNeeded) const {
    if (!mbInitialized) return -1;
    if (signedInNeeded && (!mbSignedIn || !HasToken())) return -2;
    return 0;
}

// --- Entry points ---

#define QZ_KAPPA_REFUSE(signedIn)                          \
    if (const int32_t refused = Refusal(signedIn); refused) \
    return refused

// Signing in cannot demand a signed-in user, so this and the other calls that pass false need
// nothing but KappaInit. The macro returns the refusal code from the calling method itself.
int32_t KappaAccount::KappaAuthenticateWithToken(const OptText& uid, const OptText& encryptedToken) {
    QZ_KAPPA_REFUSE(false);
    return mModule->AuthenticateWithToken(uid, encryptedToken, mContext.GetVeldDeviceId());
}

int32_t KappaAccount::KappaAuthenticateWithPassword(const OptText& uid, const OptText& email, const OptText& password) {
    QZ_KAPPA_REFUSE(false);
    return mModule->AuthenticateWithPassword(uid, email, password, mContext.GetVeldDeviceId());
}

int32_t KappaAccount::KappaSetUserName(const OptText& email, const OptText& password, const OptText& userName) {
    QZ_KAPPA_REFUSE(false);
    const auto& record = mContext.GetCoreUserInfo();
    // Without core user info the uid is passed on as absent, and the request is still made.
    return mModule->SetUserName(record ? record->m_QZUID : std::nullopt, email, password, userName);
}

int32_t KappaAccount::KappaGetAuthTokenForUid(const OptText& uid, const OptText& encryptedToken) {
    QZ_KAPPA_REFUSE(false);
    return mModule->GetAuthTokenForUid(uid, encryptedToken);
}

int32_t KappaAccount::KappaRegisterUser(const QZMTX_KAPPAModule::Registration& registration) {
    QZ_KAPPA_REFUSE(false);
    return mModule->RegisterUser(registration);
}

int32_t KappaAccount::KappaMapFacebookUser(const OptText& facebookId) {
    QZ_KAPPA_REFUSE(true);
    const auto& record = mContext.GetCoreUserInfo();
    return mModule->MapFacebookUser(record ? record->m_QZUID : std::nullopt, facebookId, mAuthToken);
}

int32_t KappaAccount::KappaChangePassword(const OptText& newPassword) {
    QZ_KAPPA_REFUSE(false);
    // A signed-in user is not required, but a token is. Unlike HasToken, this check also refuses
    // an empty token.
    if (!mAuthToken || mAuthToken->empty()) return -2;
    const auto& record = mContext.GetCoreUserInfo();
    return mModule->ChangeUserPassword(record ? record->m_QZUID : std::nullopt, newPassword, mAuthToken);
}

int32_t KappaAccount::KappaDeleteFriend(uint64_t friendId) {
    QZ_KAPPA_REFUSE(true);
    return mModule->DeleteFriend(mSession.mKeystoneId, friendId, mAuthToken);
}

int32_t KappaAccount::KappaInviteFriend(uint64_t friendId, const OptText& comment, const OptText& emailTemplate,
                                       const OptText& source) {
    QZ_KAPPA_REFUSE(true);
    // The cached sent invites are dropped before the request goes out and whatever its outcome,
    // since the new invitation would be absent from them.
    if (QZMTX_KAPPAData* cache = mContext.GetKappaData()) cache->clearSentInvites();
    return mModule->InviteFriend(mSession.mKeystoneId, friendId, comment, emailTemplate, source, mAuthToken);
}

int32_t KappaAccount::KappaConfirmInvitation(uint64_t inviterId, const OptText& emailTemplate) {
    QZ_KAPPA_REFUSE(true);
    // The inviter is remembered before the request is made, because the handler settles it on
    // events 199 to 202 through cache calls that do not name an id.
    if (QZMTX_KAPPAData* cache = mContext.GetKappaData()) cache->setCurrentInviter(std::to_string(inviterId));
    return mModule->ConfirmInvitation(mSession.mKeystoneId, inviterId, emailTemplate.value_or(""), mAuthToken);
}

int32_t KappaAccount::KappaRejectInvitation(uint64_t inviterId) {
    QZ_KAPPA_REFUSE(true);
    // Remembered for the same reason as in KappaConfirmInvitation: the answering event does not
    // pass the inviter's id to the cache.
    if (QZMTX_KAPPAData* cache = mContext.GetKappaData()) cache->setCurrentInviter(std::to_string(inviterId));
    return mModule->RejectInvitation(mSession.mKeystoneId, inviterId, mAuthToken);
}

int32_t KappaAccount::KappaRetrieveInvitations() {
    QZ_KAPPA_REFUSE(true);
    return mModule->RetrieveInvitations(mSession.mKeystoneId, mAuthToken);
}

int32_t KappaAccount::KappaGetPendingFriends() {
    QZ_KAPPA_REFUSE(true);
    return mModule->GetPendingFriends(mSession.mKeystoneId, mAuthToken);
}

int32_t KappaAccount::KappaBlockUser(uint64_t otherId) {
    QZ_KAPPA_REFUSE(true);
    return mModule->BlockUser(mSession.mKeystoneId, otherId, mAuthToken);
}

int32_t KappaAccount::KappaUnblockUser(uint64_t otherId) {
    QZ_KAPPA_REFUSE(true);
    return mModule->UnblockUser(mSession.mKeystoneId, otherId, mAuthToken);
}

int32_t KappaAccount::KappaGetFacebookOptinStatus() {
    QZ_KAPPA_REFUSE(true);
    // The request itself carries no token, yet the check above still asks for one along with a
    // signed-in user.
    return mModule->GetFacebookOptinStatus(mSession.mKeystoneId);
}

int32_t KappaAccount::KappaChangeFacebookOptinStatus(bool discoverable) {
    QZ_KAPPA_REFUSE(true);
    return mModule->ChangeFacebookOptinStatus(mSession.mKeystoneId, discoverable, mAuthToken);
}

int32_t KappaAccount::KappaGetAvatarGalleries(const OptText& locale) {
    QZ_KAPPA_REFUSE(true);
    return mModule->GetAvatarGalleries(locale, mAuthToken);
}

int32_t KappaAccount::KappaGetGalleryAvatars(int32_t galleryId, const std::optional<Fdn::Array>& sizes,
                                            const OptText& status) {
    QZ_KAPPA_REFUSE(true);
    return mModule->GetGalleryAvatars(galleryId, sizes, status, mAuthToken);
}

int32_t KappaAccount::KappaGetAvatarsByUserIds(const std::vector<std::string>& keystoneIds) {
    QZ_KAPPA_REFUSE(true);
    return mModule->GetAvatarsByUserIds(keystoneIds, mAuthToken);
}

int32_t KappaAccount::KappaSetUserAvatar(int64_t avatarId) {
    QZ_KAPPA_REFUSE(true);
    // The id comes from the current user's record: the cached Keystone id if there is one, else
    // the session's. KappaGetCurrentUser fills the field in, so the empty fallback is not reached.
    return mModule->SetUserAvatar(avatarId, KappaGetCurrentUser()->keystoneId.value_or(""), mAuthToken);
}

int32_t KappaAccount::KappaGetEmailOptinStatus() {
    QZ_KAPPA_REFUSE(true);
    return mModule->GetEmailOptinStatus(mSession.mKeystoneId);
}

int32_t KappaAccount::KappaChangeEmailDiscoverability(bool discoverable) {
    QZ_KAPPA_REFUSE(true);
    return mModule->ChangeEmailDiscoverability(mSession.mKeystoneId, discoverable, mAuthToken);
}

int32_t KappaAccount::KappaChangeEmailOptinStatus(int32_t visible) {
    QZ_KAPPA_REFUSE(true);
    return mModule->ChangeEmailOptinStatus(mSession.mKeystoneId, visible, mAuthToken);
}

int32_t KappaAccount::KappaReportUser(uint64_t targetId, const OptText& message, const OptText& country) {
    QZ_KAPPA_REFUSE(true);
    const auto& record = mContext.GetCoreUserInfo();
    // The reporter's id is found as in KappaSetUserAvatar; the language code is absent when there
    // is no core user info.
    return mModule->ReportUser(KappaGetCurrentUser()->keystoneId.value_or(""), targetId, message, country,
                               record ? record->m_LangCode : std::nullopt, mAuthToken);
}

int32_t KappaAccount::KappaGetFriendProfileVisibility(const std::string& friendKeystoneId) {
    QZ_KAPPA_REFUSE(true);
    return mModule->GetFriendProfileVisibility(mSession.mKeystoneId, friendKeystoneId, mAuthToken);
}

int32_t KappaAccount::KappaGetProfileVisibility() {
    QZ_KAPPA_REFUSE(true);
    return mModule->GetProfileVisibility(mSession.mKeystoneId, mAuthToken);
}

int32_t KappaAccount::KappaSetProfileVisibility(int32_t visible) {
    QZ_KAPPA_REFUSE(true);
    return mModule->SetProfileVisibility(mSession.mKeystoneId, visible, mAuthToken);
}

int32_t KappaAccount::KappaGetAvailableUsername(const OptText& keystoneUid) {
    QZ_KAPPA_REFUSE(false);
    return mModule->GetAvailableUsername(keystoneUid);
}

#undef QZ_KAPPA_REFUSE

// --- Events ---

bool KappaAccount::IsFriendListStale() const {
    const QZMTX_KAPPAData* cache = mContext.GetKappaData();
    // Without a cache nothing is known about friends, which counts as stale.
    return !cache || cache->isFriendListStale();
}

bool KappaAccount::IsFriend(const std::string& keystoneId) const {
    const QZMTX_KAPPAData* cache = mContext.GetKappaData();
    return cache && cache->isIdInFriendsList(keystoneId);
}

// True means that the reply has been taken over and the caller must return without delivering it.
// Replies are not parked when nobody is signed in, because the friend-id fetch would be refused.
bool KappaAccount::Park(SocialEvent successEvent, SocialEvent errorEvent, int32_t requestId, const Fdn::Value& data) {
    if (mbReleasingAfterFailure || !mbSignedIn || !IsFriendListStale()) return false;
    // The reply is stored before the fetch is requested: a refused fetch releases the store at
    // once, and a reply added afterwards would miss that release. Every parked reply asks for a
    // fetch, and the first answer releases all that wait.
    mFriendListManager.addDependentRequestWithEventId(successEvent, errorEvent, requestId, data);
    KappaGetFriendIds();
    return true;
}

// Replaces the raw entries with user records. Entries that are not dictionaries are left out, and
// a reply without the member gets an empty array.
Fdn::Value KappaAccount::UsersOfUserInfo(const Fdn::Value& data) {
    Fdn::Array users;
    for (const Fdn::Value& entry : ArrayMember(data, "userInfo")) {
        if (!entry.IsDictionary()) continue;
        const bool isFriend = IsFriend(entry["keystoneId"].IsNull() ? std::string() : entry["keystoneId"].Describe());
        users.push_back(Fdn::Value(SocialUser::initWithKappaDictionaryContents(entry, isFriend, std::nullopt)));
    }
    return With(data, "userInfo", Fdn::Value(std::move(users)));
}

Fdn::Array KappaAccount::InvitesOf(const Fdn::Value& data, bool received, std::vector<std::string>* ids) {
    Fdn::Array invites;
    for (const Fdn::Value& entry : ArrayMember(data, "invitations")) {
        // The two lists differ in shape: a received invitation is a dictionary with a "userId",
        // while a sent one is the bare id.
        const Fdn::Value& idValue = received ? entry["userId"] : entry;
        if (idValue.IsNull() || idValue.IsArray() || idValue.IsDictionary()) continue;
        const std::string id = idValue.Describe();
        auto user = std::make_shared<SocialUser>();
        // The user carries nothing but the id here; the invitation hook, when installed, completes
        // the record.
        user->keystoneId = id;
        std::shared_ptr<IdentityInvite> invite;
        if (received)
            invite = std::make_shared<IdentityReceivedInvite>();
        else
            invite = std::make_shared<IdentitySentInvite>();
        invite->user = std::move(user);
        invites.push_back(Fdn::Value(std::shared_ptr<Fdn::Object>(invite)));
        // An id is added for each invitation kept, so for a list that starts empty both results
        // have the same length and order.
        if (ids) ids->push_back(id);
    }
    return invites;
}

void KappaAccount::KappaModuleEventHandler(SocialEvent event, int32_t requestId, const Fdn::Value& data, bool delayed) {
    // The cache can be null, so each use below checks it, and replies are still delivered without
    // it.
    QZMTX_KAPPAData* cache = mContext.GetKappaData();
    const int32_t code = int32_t(event);
    switch (code) {
    case 110:
        // A friend-id fetch that failed on the way ends here, not as 273.
        if (mFriendIdsRequests.erase(requestId)) FriendIdsFailed(true);
        // The timeout is delivered for every request. If it ended a friend-id fetch, the parked
        // replies have gone out as failures by now.
        return CommonDelivery(SocialEvent::kRequestTimedOut, requestId, data, delayed);
    case 113:
        // A renewal answer can arrive as 113 and still carry an error. With a resultCode of 5, for
        // example, it goes out as 114, and CommonDelivery then swaps its body for the error
        // dictionary.
        return CommonDelivery(data["resultCode"].IntValue() != 0 ? SocialEvent(114) : event, requestId, data, delayed);
    case 164:
    case 289: {
        auto user = SocialUser::initWithKappaDictionaryContents(data["user"], true, std::string("email"));
        // The login time is the mark from which LogNewsCountEvent later counts newer news items.
        if (cache) cache->setLoginTime();
        return CommonDelivery(event, requestId, With(data, "userInfo", Fdn::Value(user)), delayed);
    }
    case 248:
        // The record is built only when the reply has a "user", so listeners get no blank user
        // otherwise.
        if (data.IsDictionary() && data.GetDictionary().Contains("user"))
            return CommonDelivery(event, requestId,
                                  With(data, "userInfo", Fdn::Value(SocialUser::initWithKappaDictionaryContents(
                                                             data["user"], true, std::nullopt))),
                                  delayed);
        return CommonDelivery(event, requestId, data, delayed);
    case 183:
    case 184: {
        // The success event is 184 and the error event 183. A parked reply comes back under one of
        // these two, chosen by the friend-id fetch and not by the event it first came with.
        if (Park(SocialEvent(184), SocialEvent(183), requestId, data)) return;
        Fdn::Array users;
        for (const Fdn::Value& entry : ArrayMember(data, "registeredUsersData")) {
            if (!entry.IsDictionary()) continue;
            const std::string keystoneId = entry["keystoneId"].IsNull() ? std::string() : entry["keystoneId"].Describe();
            // An entry without an account (id empty or "0") or without an email is skipped.
            if (!RealId(keystoneId) || !NonEmptyText(entry["email"])) continue;
            auto user = SocialUser::initWithKappaDictionaryContents(entry, IsFriend(keystoneId), std::string("email"));
            if (!user->username && NonEmptyText(entry["kappaUsername"])) user->username = entry["kappaUsername"].Describe();
            // This follows the user name fallback above, so a name taken from "kappaUsername" also
            // serves as the display name.
            if (!user->displayname) user->displayname = user->username;
            users.push_back(Fdn::Value(user));
        }
        // When no entry qualifies, the reply goes out untouched, so "registeredUsersData" may then
        // still hold raw entries and not user records.
        if (users.empty()) return CommonDelivery(event, requestId, data, delayed);
        return CommonDelivery(event, requestId, With(data, "registeredUsersData", Fdn::Value(std::move(users))), delayed);
    }
    case 229:
    case 230: {
        if (Park(SocialEvent(229), SocialEvent(230), requestId, data)) return;
        Fdn::Array users;
        for (const Fdn::Value& entry : ArrayMember(data, "bulkEmailSearchResults")) {
            if (!entry.IsDictionary()) continue;
            const std::string userId = entry["userId"].IsNull() ? std::string() : entry["userId"].Describe();
            if (!RealId(userId) || !NonEmptyText(entry["emailAddress"])) continue;
            auto user = std::make_shared<SocialUser>();
            user->keystoneId = userId;
            user->email = entry["emailAddress"].Describe();
            if (!entry["displayName"].IsNull()) user->displayname = entry["displayName"].Describe();
            // The field holds 2 for a friend and 1 for anyone else, which is why the friend list
            // must be known before this point.
            user->is_friend = IsFriend(userId) ? 2 : 1;
            users.push_back(Fdn::Value(user));
        }
        // The users go under the key that events 183 and 184 use, while the raw
        // "bulkEmailSearchResults" stay in the reply. Here the list is set even when it is empty.
        return CommonDelivery(event, requestId, With(data, "registeredUsersData", Fdn::Value(std::move(users))), delayed);
    }
    case 166:
        // If the friend ids cannot be had, the reply returns as 165 and takes the branch below,
        // which does not park.
        if (Park(SocialEvent(166), SocialEvent(165), requestId, data)) return;
        return CommonDelivery(event, requestId, UsersOfUserInfo(data), delayed);
    case 191:
        if (Park(SocialEvent(191), SocialEvent(192), requestId, data)) return;
        return CommonDelivery(event, requestId, UsersOfUserInfo(data), delayed);
    case 165:
    case 192:
        // Failure events do not wait for the friend list; their users are marked with whatever
        // list the cache has.
        return CommonDelivery(event, requestId, UsersOfUserInfo(data), delayed);
    case 213:
    case 214: {
        // No friend flag is set on these records, so this search does not need the friend list and
        // is not parked.
        Fdn::Array results;
        for (const Fdn::Value& entry : ArrayMember(data, "bulkPersonas")) {
            if (!entry.IsDictionary()) continue;
            const std::string userId = entry["userId"].IsNull() ? std::string() : entry["userId"].Describe();
            if (!RealId(userId)) continue;
            auto user = std::make_shared<SocialUser>();
            user->facebookId = entry["facebookId"].IsNull() ? std::nullopt : OptText(entry["facebookId"].Describe());
            user->keystoneId = userId;
            results.push_back(Fdn::Value(user));
        }
        // A failed search stays a failure: only found accounts are completed.
        if (code == 213 && mHooks.mStartRegisteredUsersByFacebookId)
            return mHooks.mStartRegisteredUsersByFacebookId(std::move(results), requestId);
        // Reached by event 214, and by 213 when no hook is installed. With the hook, the chain it
        // starts takes over the answer and nothing is delivered here.
        return CommonDelivery(event, requestId, With(data, "userInfo", Fdn::Value(std::move(results))), delayed);
    }
    case 274: {
        mFriendIdsRequests.erase(requestId);
        std::vector<std::string> ids;
        Fdn::Array idValues;
        for (const Fdn::Value& entry : ArrayMember(data, "users")) {
            // An entry without an id is kept as "0", so the logged count equals the number of
            // entries in the reply.
            const std::string id = entry["userId"].IsNull() ? std::string("0") : entry["userId"].Describe();
            ids.push_back(id);
            idValues.push_back(Fdn::Value(id));
        }
        // The count is logged once and then held back by a flag in the context, however many
        // fetches follow.
        if (!mContext.IsFriendCountLogged()) {
            mContext.LogTrackingEvent(80040, 8, Fdn::Value(std::to_string(ids.size())), 0, Fdn::Value(),
                                      Fdn::Date::Now(mContext.GetRunLoop().GetClock()));
            mContext.SetFriendCountLogged(true);
        }
        // The ids must be in the cache before the release on the next line, because the released
        // replies test staleness and friendship against it.
        if (cache) cache->setCachedAllFriendsIds(ids);
        mFriendListManager.friendListUpdated();
        ChainedRequestManager& chains = mContext.GetChainedRequestManager();
        // The friend ids are not delivered to listeners. A chain waiting for this very request
        // gets them as a plain array of ids; otherwise the answer ends here.
        if (chains.isChainedRequestWaitingforResponseFromRequestId(requestId, event))
            chains.handleResponseFromRequestId(requestId, event, Fdn::Value(std::move(idValues)));
        return;
    }
    case 273: {
        mFriendIdsRequests.erase(requestId);
        // The cached ids are dropped and the parked replies fail before the waiting chain is told.
        FriendIdsFailed(true);
        ChainedRequestManager& chains = mContext.GetChainedRequestManager();
        if (chains.isChainedRequestWaitingforResponseFromRequestId(requestId, event))
            chains.handleResponseFromRequestId(requestId, event, data);
        return;
    }
    case 199:
        if (cache) {
            cache->removeCurrentInviter();
            // The cached ids are dropped here and on event 207, so friendship is not judged by the
            // old list after such a change.
            cache->clearCachedAllFriendsIds();
        }
        return CommonDelivery(event, requestId, data, delayed);
    case 200:
    case 202:
        // These two events cancel the remembered inviter, whereas 199 and 201 remove it.
        if (cache) cache->cancelCurrentInviter();
        return CommonDelivery(event, requestId, data, delayed);
    case 201:
        if (cache) cache->removeCurrentInviter();
        return CommonDelivery(event, requestId, data, delayed);
    case 207:
        if (cache) cache->clearCachedAllFriendsIds();
        return CommonDelivery(event, requestId, data, delayed);
    case 169:
    case 171: {
        std::vector<std::string> ids;
        // Event 171 carries received invitations, 169 sent ones; the flag selects the matching
        // entry shape and record type.
        Fdn::Array invites = InvitesOf(data, code == 171, &ids);
        // The whole list: invitations gone at the server leave the badge.
        if (code == 171 && cache) cache->updateInvites(ids, true);
        // The hook gets the event as well, since the chain it starts serves both kinds of
        // invitation and has to report under the right one.
        if (mHooks.mStartInviteGetUserInfo) return mHooks.mStartInviteGetUserInfo(std::move(invites), requestId, event);
        Fdn::Dictionary result;
        result.Set("invitations", std::move(invites));
        // The fallback reply is built from scratch with just these two members, and "0" reads as
        // success in CommonDelivery.
        result.Set("resultCode", "0");
        return CommonDelivery(event, requestId, Fdn::Value(std::move(result)), delayed);
    }
    case 170:
        InvitesOf(data, false, nullptr);
        return CommonDelivery(event, requestId, data, delayed);
    case 172: {
        std::vector<std::string> ids;
        InvitesOf(data, true, &ids);
        // Unlike 171, this is not treated as the whole list: the flag is left out, and an empty
        // reply leaves the stored invitations alone.
        if (!ids.empty() && cache) cache->updateInvites(ids);
        return CommonDelivery(event, requestId, data, delayed);
    }
    case 271:
    case 272:
        // These two events end here and reach no listener.
        return;
    default:
        return CommonDelivery(event, requestId, data, delayed);
    }
}

void KappaAccount::CommonDelivery(SocialEvent event, int32_t requestId, Fdn::Value data, bool delayed) {
    // Answers that come in after KappaShutdown are dropped here.
    if (!mbInitialized) return;
    if (data.IsDictionary()) {
        const Fdn::Dictionary& dict = data.GetDictionary();
        const auto nonZero = [&](const char* key) {
            const Fdn::Value* value = dict.Find(key);
            // Going through the text form treats the number 5 and the text "5" alike. A missing
            // member counts as no error.
            return value && Fdn::Value(value->Describe()).IntValue() != 0;
        };
        // The event number stays the same and only the body changes. The dictionary reference
        // points into the data replaced here, so it must not be used after this line.
        if (nonZero("resultCode") || nonZero("error")) data = SocialContext::KappaReplyErrorDict(&dict);
    }
    if (delayed)
        mContext.QueueDelayedEvent(event, requestId, data);
    else
        mContext.DispatchCoreEvent(event, requestId, data);
}

void KappaAccount::OnApplicationActive() {
    if (!mbInitialized || !mbSignedIn) return;
    // With no stored token time the full life is assumed: 1200 less the 60 below gives 1140 s, the
    // renewer's usual interval.
    double remaining = kAuthTokenLifetime;
    if (mAuthTokenTime) {
        // The age on the clock that only goes forward, so a wall clock set back cannot stretch
        // the delay past the token's life. That clock stands still while the machine sleeps and
        // the wall clock does not: the larger age of the two counts.
        const QZ::Platform::Clock& clock = mContext.GetRunLoop().GetClock();
        const double elapsed = double(clock.MonotonicNs() - mAuthTokenClockNs) / 1e9;
        const double age = std::max(elapsed, Fdn::Date::Now(clock).mSince1970 - mAuthTokenTime->mSince1970);
        if (age >= kAuthTokenLifetime) {
            // The token has run out, so a full sign-in takes the place of a renewal and no timer
            // is armed.
            if (mHooks.mStartAutoLogin) mHooks.mStartAutoLogin();
            return;
        }
        // An age of 300.7 s is floored to 300 and leaves 900, so the timer is set to 840 s. An age
        // of 1170.5 s leaves 30, which is used as it is.
        remaining = kAuthTokenLifetime - std::floor(age);
    }
    if (remaining > 60) remaining -= 60;
    mRenewer.resetTimerWithInterval(remaining);
}

void KappaAccount::renewTimerExpired() {
    // The state is checked again because it may have changed since the timer was armed: the user
    // may have signed out, or another login may be running.
    if (!mbInitialized || !mbSignedIn || !HasToken() || mContext.IsLoginInProgress()) return;
    QZMTX_KAPPAData* cache = mContext.GetKappaData();
    const OptText token = cache ? cache->encryptedToken() : std::nullopt;
    // The renewal needs the encrypted token from the cache, not the one in memory. Without it
    // nothing happens, and the one-shot timer is not armed again here.
    if (!token || token->empty()) return;
    const auto& record = mContext.GetCoreUserInfo();
    if (mHooks.mStartRenewAuthToken) mHooks.mStartRenewAuthToken(record ? record->m_QZUID : std::nullopt, *token);
}

}  // namespace QZ::Social
