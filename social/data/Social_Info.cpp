/*
 * Holds the social session's state and turns the results of the game backend, Facebook and Google
 * contacts into requests to the core or events for the game. Login stores the user and token, and
 * didReceiveGetUserIndirectWithTempestUserID then marks the session connected. A friends list
 * first has its missing backend ids looked up, after which makeFriendsStatsRequest asks for the
 * leaderboards. The agents report back through delegate methods, most of which end in Send. Much
 * of this shares requestId and mFriendsList, so these must be set before the core is called.
 */
#include "social/data/Social_Info.h"

#include <algorithm>

#include "platform/foundation/url/UrlEscape.h"
#include "social/data/QZMTX_KAPPAData.h"

namespace QZ::Social {

namespace {

// Texts of the session reach the log only in this form.
std::string Redacted(const std::string& secret) { return secret.empty() ? "" : Fdn::Log::kMask; }

// Unlike TextOfValue this gives a text for null and containers too, so that each post parameter
// has a value.
std::string Text(const Fdn::Value& value) { return value.IsString() ? value.String() : value.Describe(); }

// "a,b,c" from the texts, without a trailing comma.
std::string JoinIds(const std::vector<std::string>& ids) {
    // An empty list gives "", which didReceiveFriendsList takes to mean that no ids need looking
    // up.
    std::string out;
    for (const std::string& id : ids) out += (out.empty() ? "" : ",") + id;
    return out;
}

// Keeps the order of the records, on which the sorted leaderboard in didReceiveUserInfo depends.
template <class T>
Fdn::Value ArrayOf(const std::vector<std::shared_ptr<T>>& records) {
    Fdn::Array array;
    for (const auto& record : records) array.emplace_back(record);
    return Fdn::Value(std::move(array));
}

}  // namespace

// Makes no agents: the Facebook one comes with initSocial and the Google one with the first
// googleAgent call, so the other methods must allow for their absence.
Social_Info::Social_Info(ISocialCore& core, Fdn::FoundationContext& foundation,
                         QZ::Platform::Services::PlatformServices& services)
    : mCore(core), mFoundation(foundation), mServices(services) {}

// The renewal timer captures this and is registered with it as owner, so it must be cancelled
// before the object goes. Clearing the delegates keeps the agents from calling back into an object
// being destroyed.
Social_Info::~Social_Info() {
    mFoundation.Loop().CancelTimers(this);
    if (mFacebookAgent) mFacebookAgent->setDelegate(nullptr);
    if (mGoogleAgent) mGoogleAgent->setDelegate(nullptr);
}

void Social_Info::initSocial(const std::string& facebookAppId) {
    mFacebookAgent = std::make_unique<FacebookAgent>(*mServices.mSocialNetwork, mFoundation, facebookAppId, mPermissions);
    // Set before fbResume, so that a result reported during the resume already finds its receiver.
    mFacebookAgent->setDelegate(this);
    mFacebookAgent->fbResume();
}

// May be called before or after initSocial: before, the list waits in mPermissions until the agent
// is made; after, it goes straight to the agent. Nil changes nothing.
void Social_Info::setExtPermissions(const std::optional<std::vector<std::string>>& permissions) {
    if (!permissions) return;
    if (mFacebookAgent) mFacebookAgent->setPermissions(*permissions);
    else mPermissions = permissions;
}

// The agent is made on first use and kept, so later calls return the same one with its delegate
// already set.
GoogleAgent& Social_Info::googleAgent() {
    if (!mGoogleAgent) {
        mGoogleAgent = std::make_unique<GoogleAgent>(*mServices.mContacts, mFoundation.Log());
        mGoogleAgent->setDelegate(this);
    }
    return *mGoogleAgent;
}

// ---- Game-backend session

void Social_Info::didLoginToSocialNetwork(const std::string& appUserId, const std::string& accessToken,
                                          std::shared_ptr<SocialUser> user) {
    Log("Social received didLoginToSocialNetwork AppUserId:(" + appUserId + "), Access Token:(" +
        Redacted(accessToken) + ")");
    // The user may be null, in which case the token and application id are still stored but there
    // is no current user.
    socialCurrentUser = std::move(user);
    socialNetworkAuthToken = accessToken;
    applicationUserId = appUserId;
    // The id given at login wins over the one the user was built with, which
    // initWithKappaDictionaryContents takes from "uid".
    if (socialCurrentUser) socialCurrentUser->tempestApplicationUserId = appUserId;
}

void Social_Info::didLoginToSocialNetwork(const std::string& appUserId, const std::string& accessToken,
                                          const Fdn::Value& userInfo) {
    // Passing true and nil treats the player as a friend with no field filter, so the e-mail
    // address, Facebook id and hardware id are all read.
    didLoginToSocialNetwork(appUserId, accessToken, SocialUser::initWithKappaDictionaryContents(userInfo, true, std::nullopt));
}

// Needs a current user, so login has to come first; without one it returns false and changes
// nothing. Only here does the session become connected, since login alone does not set
// socialNetworkIsConnected.
bool Social_Info::didReceiveGetUserIndirectWithTempestUserID(const std::string& tempestUserId, const std::string& qzmId) {
    if (!socialCurrentUser) return false;
    socialCurrentUser->tempestUserId = tempestUserId;
    socialCurrentUser->qzmobileUserId = qzmId;
    if (QZMTX_KAPPAData* cache = mCore.GetKappaData()) cache->updateLatticeIdTempestIdMap(qzmId, tempestUserId);
    // Ends a renewal begun by getToken, so Facebook login failures and cancellations are reported
    // to the game again.
    renewToken = false;
    socialNetworkIsConnected = true;
    return true;
}

void Social_Info::resetRenewTokenTimer(int32_t seconds) {
    // Leaves at most one renewal pending, however often a new token arrives.
    stopRenewTokenTimer();
    renewToken = false;
    // Renews a minute before expiry when there is room: 3600 seconds give a delay of 3540, while
    // 45 are used as they are. Zero or a negative value falls back to kFallbackRenewSeconds.
    const int32_t delay = seconds > 60 ? seconds - 60 : seconds > 0 ? seconds : kFallbackRenewSeconds;
    mRenewTokenTimer = mFoundation.Loop().PerformAfter(
        delay,
        [this] {
            // The timer has fired, so its id is spent; zero means no timer and keeps getToken from
            // cancelling a stale id.
            mRenewTokenTimer = 0;
            getToken();
        },
        this);
}

void Social_Info::stopRenewTokenTimer() {
    if (mRenewTokenTimer) mFoundation.Loop().CancelTimer(mRenewTokenTimer);
    mRenewTokenTimer = 0;
}

// Starts a renewal, whether called by the timer or directly. Its outcome arrives as one of the two
// renewal events set in the request.
void Social_Info::getToken() {
    stopRenewTokenTimer();
    // While this is set, userLogInFailed and userLogInCancelled send no event, so a renewal in the
    // background does not look like a failed login.
    renewToken = true;
    RenewTempestTokenRequest request;
    // Without a current user the two ids keep the request's defaults, and the request is started
    // all the same.
    if (socialCurrentUser) {
        request.mLatticeId = socialCurrentUser->qzmobileUserId;
        request.mTempestUserId = socialCurrentUser->tempestUserId;
    }
    request.mAuthMethod = mCore.IsNimbusUserSignedIn() ? "lattice" : "lattice_device";
    request.mAuthParams = socialNetworkAuthToken;
    request.mRequestId = -1;
    request.mSuccessEvent = SocialEvent::kRenewTokenSucceeded;
    request.mErrorEvent = SocialEvent::kRenewTokenFailed;
    request.mbRemoveRequestIdOnFinish = false;
    mCore.StartRenewTempestToken(request);
}

void Social_Info::didLogoutFromSocialNetwork() {
    // Logged first, because the connected flag it reads is cleared below.
    Log(isSocialNetworkConnected() ? "didLogoutFromSocialNetwork, was LOGGED IN. Logging out."
                                   : "didLogoutFromSocialNetwork, NOT logged in to begin with.");
    socialCurrentUser.reset();
    mTqSessionKey.clear();
    // A timer left running would call getToken and ask for a renewal after the session has ended.
    stopRenewTokenTimer();
    renewToken = false;
    applicationUserId.clear();
    socialNetworkAuthToken.clear();
    achievementTypes.clear();
    clearTempestSocialUserArrays();
    // Only the friends of the Facebook side are dropped here; its id, token and user stay until
    // userLoggedOut.
    fbFriendsArray.clear();
    socialNetworkIsConnected = false;
}

// Never returns null: without a current user the result is a default one. Changing the copy's
// fields leaves the current user alone, but the avatar, profile and game records are shared with
// it.
std::shared_ptr<SocialUser> Social_Info::getSocialCurrentUserByValue() const {
    auto user = std::make_shared<SocialUser>();
    if (socialCurrentUser) user->initWithSocialUser(*socialCurrentUser);
    return user;
}

OptText Social_Info::getSocialCurrentUserAppId() const {
    return socialCurrentUser ? socialCurrentUser->tempestApplicationUserId : std::nullopt;
}

OptText Social_Info::getSocialCurrentUserTempestId() const {
    return socialCurrentUser ? socialCurrentUser->tempestUserId : std::nullopt;
}

void Social_Info::clearTempestSocialUserArrays() {
    socialFriendsListFromSocialNetwork.reset();
    socialFriendApplicationIdsToAskTempest.reset();
    socialFriendTempestIds.reset();
}

// ---- Game-backend friends and leaderboards

void Social_Info::didReceiveFriendsList(const std::vector<std::shared_ptr<SocialUser>>& friends,
                                        const std::string& network, int32_t id) {
    // Takes the list in and decides on the next step: friends still lacking a backend id are
    // looked up first, otherwise the leaderboard request follows at once.
    friendsLastUpdatedTime = mFoundation.Now();
    Log("Get " + network + " Friends Finished: No Of Friends: " + std::to_string(friends.size()) + "\n" +
        ArrayOf(friends).Describe());
    friendsArray = friends;
    std::vector<std::string> ids;
    // Collects the application ids of friends without a tempestUserId; a friend with neither id is
    // skipped. If one friend has an id and two with application ids "a" and "b" have none,
    // mFriendsList becomes "a,b".
    for (const auto& user : friends)
        if (user && (!user->tempestUserId || user->tempestUserId->empty()) && user->tempestApplicationUserId)
            ids.push_back(*user->tempestApplicationUserId);
    mFriendsList = JoinIds(ids);
    // Must precede the branch below, as both ways use requestId for the core request.
    requestId = id;
    if (!mFriendsList->empty()) mCore.AddState(CoreRequestKind::kGetTempestFriendIds, requestId);
    else makeFriendsStatsRequest();
}

// Reuses mFriendsList, now for backend ids instead of application ids, with the player's own id
// first so that he is included among his friends.
void Social_Info::makeFriendsStatsRequest() {
    std::vector<std::string> ids;
    if (const OptText own = getSocialCurrentUserTempestId(); own && !own->empty()) ids.push_back(*own);
    for (const auto& user : friendsArray)
        if (user && user->tempestUserId && Fdn::LongLongValueOf(*user->tempestUserId) > 0)
            ids.push_back(*user->tempestUserId);
    mFriendsList = JoinIds(ids);
    if (!friendsLBQ.Empty()) {
        // Loops over a copy, so a change to friendsLBQ while AddState runs cannot disturb the
        // iteration.
        const Fdn::Dictionary queue = friendsLBQ;
        for (const auto& [key, entry] : queue.Entries()) {
            // The queue is keyed by request id as text, so "12" becomes 12. The id, stat type and
            // period are members set anew for each entry, and must be in place before its AddState
            // call. After the loop requestId holds the last entry's id.
            requestId = Fdn::IntValueOf(key.ToText());
            mCurrentStatType = TextOfValue(entry["statType"]);
            mCurrentPeriod = TextOfValue(entry["period"]);
            mCore.AddState(CoreRequestKind::kGetTempestFriendsLeaderboard, requestId);
        }
        friendsLBQ.Clear();
    } else {
        // With nothing queued, one request goes out under the current requestId, with the stat
        // type and period left as they were.
        mCore.AddState(CoreRequestKind::kGetTempestFriendsLeaderboard, requestId);
    }
    mCore.SetFriendLeaderboardRequested(false);
}

Fdn::Value Social_Info::getLeaderboard(int32_t id) const { return leaderboardsIndex.Get(std::to_string(id)); }

// Keeps a leaderboard under its request id until didReceiveUserInfo has merged the users into it
// and removes it.
void Social_Info::setLeaderboard(const Fdn::Value& leaderboard, int32_t id) {
    leaderboardsIndex.Set(std::to_string(id), leaderboard);
}

std::vector<std::string> Social_Info::getRequestIdsFromFriendsLeaderboardQueue() const {
    std::vector<std::string> keys;
    for (const auto& entry : friendsLBQ.Entries()) keys.push_back(entry.first.ToText());
    return keys;
}

void Social_Info::didReceiveUserInfo(std::vector<std::shared_ptr<SocialUser>> users, const std::string& network) {
    Log("Get Users Info from " + network + " Finished: No Of Users: " + std::to_string(users.size()));
    // The leaderboard is looked up by the current requestId, so setLeaderboard must have stored it
    // under that id. This local value also backs the entry references in the loop.
    const Fdn::Value leaderboard = getLeaderboard(requestId);
    std::vector<std::shared_ptr<SocialUser>> kept;
    for (const auto& user : users) {
        if (!user || !user->tempestApplicationUserId) continue;
        // Entries are keyed by application user id. Users without an id or an entry are left out
        // of the result, so it can be shorter than the list received.
        const Fdn::Value& entry = leaderboard[*user->tempestApplicationUserId];
        if (!entry.IsDictionary()) continue;
        user->tempestUserId = TextOfValue(entry["tempestUserId"]);
        // A missing value, rank or metadata leaves the user's field as it was, whereas
        // tempestUserId is always overwritten.
        if (!entry["value"].IsNull()) user->score = entry["value"].LongLongValue();
        if (!entry["rank"].IsNull()) user->rank = entry["rank"].IntValue();
        if (!entry["metadata"].IsNull()) user->metaData = TextOfValue(entry["metadata"]);
        kept.push_back(user);
    }
    // Lowest rank first; a stable sort keeps users of equal rank in the order received.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a->rank < b->rank; });
    Log("No Of Users in Global Leaderboard: " + std::to_string(kept.size()));
    Fdn::Dictionary data;
    data.Set("leaderkey", ArrayOf(kept));
    Send(SocialEvent::kLeaderboardUsersReceived, requestId, Fdn::Value(std::move(data)));
    // Removed only after the event is sent, since each stored leaderboard serves a single answer.
    leaderboardsIndex.Remove(std::to_string(requestId));
    mCore.SetBResponseInPending(false);
}

// ---- Post parameters

void Social_Info::setPostParams(const Fdn::Dictionary& parameters) {
    // An empty dictionary keeps the earlier params. Otherwise they are replaced, with key and
    // value escaped and "&" after each pair: "a" with 1 gives "a=1&".
    if (!parameters.Empty()) {
        std::string text;
        for (const auto& [key, value] : parameters.Entries())
            text += Fdn::PercentEncodeValue(key.ToText()) + "=" + Fdn::PercentEncodeValue(Text(value)) + "&";
        params = std::move(text);
    }
    Log("Params: " + params.value_or("(null)"));
}

// Takes the text as it is, without escaping, so it must already be in its final form. Nil keeps
// the earlier params.
void Social_Info::setPostParamsData(const OptText& text) {
    if (text) params = text;
}

// Gives no bytes when no params were set, and leaves them in place, so repeated calls return the
// same data.
Fdn::Bytes Social_Info::getParamsData() const {
    mFoundation.Log().Debug("Get Params: " + params.value_or("(null)"));
    const std::string text = params.value_or("");
    return Fdn::Bytes(text.begin(), text.end());
}

// ---- Facebook

bool Social_Info::isFbFriendListFresh() const {
    // False until friends have been fetched once. The comparison is strict, so a list exactly as
    // old as CacheTime is no longer fresh.
    return fbFriendsLastUpdatedTime &&
           mFoundation.Now().mSince1970 - fbFriendsLastUpdatedTime->mSince1970 < mCore.CacheTime();
}

void Social_Info::savePrevFBUid(const std::string& facebookId) {
    Log("savePrevFBUid");
    const Fdn::Result<Fdn::Bytes> archive = Fdn::ArchiveRootObject(Fdn::Value(facebookId));
    // If archiving fails nothing is written and the id stored earlier stays.
    if (archive.Ok() && !archive.value.empty()) mCore.SaveDataForKey(archive.value, kPrevFbUidKey, false);
}

// Returns nil for missing, empty or unreadable data alike; userLoggedIn then treats the id as
// changed and saves it again.
OptText Social_Info::loadPrevFBUid() {
    Log("loadPrevFBUid");
    const std::optional<Fdn::Bytes> data = mCore.LoadDataForKey(kPrevFbUidKey, false);
    if (!data || data->empty()) return std::nullopt;
    const Fdn::Result<Fdn::Value> id = Fdn::UnarchiveRootObject(
        std::string_view(reinterpret_cast<const char*>(data->data()), data->size()), mFoundation.Classes());
    // An archive that decodes but holds something other than a text is rejected too, before String
    // is called on it.
    if (!id.Ok() || !id.value.IsString()) {
        Log("Exception unarchiving 'prevfbuid'!");
        return std::nullopt;
    }
    return id.value.String();
}

// The code is carried as text, and the unused entries are present as "" so a reader finds each
// key.
Fdn::Value Social_Info::FacebookErrorDict(int32_t code) {
    Fdn::Dictionary error;
    error.Set("errorType", "Facebook Connection Error");
    error.Set("errorCode", std::to_string(code));
    error.Set("errorField", "");
    error.Set("errorReason", "");
    error.Set("errorSeverity", "");
    return Fdn::Value(std::move(error));
}

// Updates the sign-in flag, user, id and token before sending the event, so its receivers see the
// finished login.
void Social_Info::userLoggedIn(const Fdn::Value& row, const std::string& accessToken) {
    Log("Facebook User Logged In :: Access Token:" + Redacted(accessToken) + ", FB Id:" + row["uid"].Describe());
    mCore.SetFacebookSignedIn(true);
    mUser = FacebookUser::initWithFacebookDictionaryContents(row);
    fbuid = TextOfValue(row["uid"]).value_or("");
    fbAccessToken = accessToken;
    mUser->facebookId = fbuid;
    const OptText previous = loadPrevFBUid();
    // Writes to storage only when the account differs from the last one or none was stored.
    if (!previous || *previous != fbuid) savePrevFBUid(fbuid);
    // The id is handed on to the backend account only if a user is signed in there.
    if (mCore.IsNimbusUserSignedIn()) mCore.KappaSetFacebookId(fbuid);
    Fdn::Dictionary data;
    data.Set("userInfo", row);
    data.Set("facebookUser", Fdn::Value(mUser));
    Send(SocialEvent::kFacebookLoginDone, mFbLoginRequestId, Fdn::Value(std::move(data)));
}

void Social_Info::userLogInFailed() {
    if (!renewToken) Send(SocialEvent::kFacebookLoginFailed, mFbLoginRequestId, FacebookErrorDict(-1003));
}

void Social_Info::userLogInCancelled() {
    if (!renewToken) Send(SocialEvent::kFacebookLoginCancelled, mFbLoginRequestId);
}

// Clears the Facebook state but not the stored previous id, so the next login can still be
// compared with it.
void Social_Info::userLoggedOut() {
    mCore.QueueDelayedEvent(SocialEvent::kFacebookLoggedOut, requestId, Fdn::Value());
    fbFriendsArray.clear();
    fbuid.clear();
    fbAccessToken.clear();
    mCore.SetFacebookSignedIn(false);
    mUser.reset();
}

void Social_Info::getFriendsFinished(const Fdn::Value& rows) {
    // The time isFbFriendListFresh measures from; a failed fetch leaves it unchanged.
    fbFriendsLastUpdatedTime = mFoundation.Now();
    Log("Get FB Friends Finished: No Of Friends: " + std::to_string(rows.GetArray().size()) + "\n" + rows.Describe());
    std::vector<std::shared_ptr<FacebookUser>> users;
    for (const Fdn::Value& row : rows.GetArray()) users.push_back(FacebookUser::initWithFacebookDictionaryContents(row));
    // With Nimbus initialized the core takes over and is given both events to report with, so
    // nothing is sent from here and fbFriendsArray stays as it was. Otherwise the list is stored
    // and sent directly.
    if (mCore.IsNimbusInitialized()) {
        mCore.StartGetFacebookFriends(users, requestId, SocialEvent::kFacebookFriendsReceived,
                                      SocialEvent::kFacebookFriendsFailed);
        return;
    }
    fbFriendsArray = std::move(users);
    Fdn::Dictionary data;
    data.Set("friendsList", ArrayOf(fbFriendsArray));
    Send(SocialEvent::kFacebookFriendsReceived, requestId, Fdn::Value(std::move(data)));
}

void Social_Info::getFriendsFailed() { Send(SocialEvent::kFacebookFriendsFailed, requestId, FacebookErrorDict(-1003)); }

void Social_Info::getUsersInfoFinished(const Fdn::Value& rows) {
    // The rows are only counted for the log; no event is sent.
    Log("Get Users Info Finished: No Of Users: " + std::to_string(rows.GetArray().size()));
}

// Nothing reaches the game: no event is defined for it.
void Social_Info::getUsersInfoFailed() {}

void Social_Info::getLikeFinished(bool liked) { Send(SocialEvent::kFacebookLikeReceived, requestId, liked ? "1" : "0"); }

void Social_Info::getLikeFailed() { Send(SocialEvent::kFacebookLikeFailed, requestId, FacebookErrorDict(-1003)); }

void Social_Info::askPermissionFinished(bool success, int32_t kind) {
    // The kind goes along as text on success, failure and cancellation, so the receiver can tell
    // which permission is meant.
    Send(success ? SocialEvent::kFacebookPermissionGranted : SocialEvent::kFacebookPermissionFailed, requestId,
         std::to_string(kind));
}

void Social_Info::askPermissionCancelled(int32_t kind) {
    Send(SocialEvent::kFacebookPermissionCancelled, requestId, std::to_string(kind));
}

void Social_Info::postStreamFBFinished(bool success) {
    Send(success ? SocialEvent::kFacebookPostFinished : SocialEvent::kFacebookPostFailed, requestId);
}

void Social_Info::postStreamFBCancelled() { Send(SocialEvent::kFacebookPostCancelled, requestId); }

void Social_Info::fbDialogCancelled() {
    Log("Social Info: FBDialog Cancelled");
    // The dialog events and the token expiry are sent with -1 instead of requestId, so they cannot
    // be matched to a request.
    Send(SocialEvent::kFacebookDialogCancelled, -1);
}

void Social_Info::fbDialogFailed() {
    Log("Social Info: FBDialog Failed To Load");
    Send(SocialEvent::kFacebookDialogFailed, -1);
}

void Social_Info::dialogWillAppear() {
    Log("Social Info: FBDialog Will Appear");
    Send(SocialEvent::kFacebookDialogWillAppear, -1);
}

void Social_Info::dialogWillDisappear() {
    Log("Social Info: FBDialog Will Disappear");
    Send(SocialEvent::kFacebookDialogWillDisappear, -1);
}

void Social_Info::fbTokenExpired() {
    Log("Social Info: FB Access Token Expired");
    Send(SocialEvent::kFacebookTokenExpired, -1);
}

// ---- Gmail

void Social_Info::contactsFetched(const std::vector<std::shared_ptr<GoogleUser>>& contacts) {
    // The same choice as for Facebook friends: the core finishes the work if Nimbus is
    // initialized, else the contacts go out at once. No copy of them is kept here.
    if (mCore.IsNimbusInitialized()) {
        mCore.StartGetGoogleContacts(contacts, requestId, SocialEvent::kGoogleContactsReceived,
                                     SocialEvent::kGoogleContactsFailed);
        return;
    }
    Fdn::Dictionary data;
    data.Set("contactsList", ArrayOf(contacts));
    Send(SocialEvent::kGoogleContactsReceived, requestId, Fdn::Value(std::move(data)));
}

void Social_Info::contactsFetchedError() {
    // Uses the same dictionary layout as the Facebook failures, with "-1008" as the code.
    Send(SocialEvent::kGoogleContactsFailed, requestId, FacebookErrorDict(-1008));
}

}  // namespace QZ::Social
