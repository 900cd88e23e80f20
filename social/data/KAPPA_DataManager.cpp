/*
 * Runs the social module's fetches and changes and tells of their results through notifications.
 * An operation first files its call records with AddBatch and then sends its requests, an order
 * that matters because a request is assigned to the newest batch. An answer reaches
 * handleDataLayerCallCompleted, which marks the matching records; once a batch has no open record,
 * dispatchEventIfBatchComplete posts one notification with the data under each function's name.
 * Changes to friends and stories whose outcome stays unknown are kept in mPendingChanges until a
 * later successful read settles them.
 */
#include "social/data/KAPPA_DataManager.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <initializer_list>

#include "platform/foundation/date/DateFormatter.h"
#include "social/data/KAPPA_StringManager.h"
#include "social/data/QZMTX_KAPPAData.h"

namespace QZ::Social {

namespace {

// The position is the notification number handed to AddBatch, so an entry may not be moved or
// inserted in the middle: fetchBanner files its batch with 2 and posts "DM_BANNER_RETRIEVED", and
// 39 is the last, "DM_FETCH_NIMBUS_DISABLED_MSG".
const char* const kNotificationNames[] = {
    "DM_NEWS_UPDATES_DATA_RETRIEVED", "DM_NEWS_UPDATES_RETRIEVED", "DM_BANNER_RETRIEVED",
    "DM_NEWS_INVITES_DATA_RETRIEVED", "DM_NEWS_CHALLENGES_RETRIEVED", "DM_FRIENDS_RECEIVED_INVITES_RETRIEVED",
    "DM_MY_FRIENDS_DATA_RETRIEVED", "DM_MY_FRIENDS_RETRIEVED", "DM_FRIENDS_SENT_INVITES_RETRIEVED",
    "DM_PROFILE_DATA_RETRIEVED", "DM_USER_PROFILE_RETRIEVED", "DM_OWNED_GAMES_RETRIEVED",
    "DM_AVATAR_GALLERY_RETRIEVED", "DM_PROFILE_PRIVACY_RETRIEVED", "DM_EMAIL_DISCOVERABLE_RETRIEVED",
    "DM_FACEBOOK_DISCOVERABLE_RETRIEVED", "DM_NEWS_AUTOPOST_RETRIEVED", "DM_SAVE_SETTINGS_RETRIEVED",
    "DM_FRIENDS_SEARCH_RETRIEVED", "DM_FRIENDS_GAMES_RETRIEVED", "DM_GET_TEMPLATE_MESSAGE", "DM_GET_LOGO_MESSAGE",
    "DM_DELETE_FRIEND_FETCHED", "DM_ADD_FRIEND_FETCHED", "DM_ACCEPT_FRIEND_FETCHED", "DM_REJECT_FRIEND_FETCHED",
    "DM_NEWS_STORY_DELETED", "DM_FETCH_HTML_DOCUMENT", "DM_USER_BLOCKED", "DM_USER_REPORTED", "DM_AUTO_LOGIN",
    "DM_FB_LOGIN", "DM_FB_LOGOUT", "DM_LOAD_AVATARS", "DM_FACEBOOK_INVITE", "DM_USER_LOGOUT", "DM_SERVER_ERROR",
    "DM_CUSTOM_SERVER_ERROR_MSG", "DM_FETCH_REGISTRATION_MSG", "DM_FETCH_NIMBUS_DISABLED_MSG",
};

// DL name -> the call it completes, in the order they are tested.
const std::pair<const char*, const char*> kCompletions[] = {
    {"DL_NEWS_UPDATES_RETRIEVED", "fetchNewsUpdates"},
    {"DL_BANNER_RETRIEVED", "fetchBanner:"},
    {"DL_NEWS_CHALLENGES_RETRIEVED", "fetchNewsChallenges"},
    {"DL_FRIENDS_SENT_INVITES_RETRIEVED", "fetchSentInvites"},
    {"DL_FRIENDS_RECEIVED_INVITES_RETRIEVED", "fetchReceivedInvites"},
    {"DL_FRIENDS_RETRIEVED", "fetchMyFriends"},
    {"DL_FRIENDS_SEARCH_RETRIEVED", "fetchSearchFriendsResult:parameters:"},
    {"DL_USER_PROFILE_RETRIEVED", "fetchUserProfile"},
    {"DL_OWNED_GAMES_RETRIEVED", "fetchOwnedGames"},
    {"DL_AVATAR_GALLERY_RETRIEVED", "fetchAvatarGallery"},
    {"DL_SAVE_SETTIGNS_RETRIEVED", "saveProfileSettings:values:"},
    {"DL_GET_TEMPLATE_MESSAGE", "fetchTemplateMessage:parameters:"},
    {"DL_GET_LOGO_MESSAGE", "fetchLogoMessage:overrideValues:"},
    {"DL_PROFILE_PRIVACY_RETRIEVED", "fetchProfilePrivacy"},
    {"DL_EMAIL_DISCOVERABLE_RETRIEVED", "fetchEmailDiscoverable"},
    {"DL_FACEBOOK_DISCOVERABLE_RETRIEVED", "fetchFBDiscoverable"},
    {"DL_NEWS_AUTOPOST_RETRIEVED", "fetchPostStoryPrivacySettings"},
    {"DL_DELETE_FRIEND_FETCHED", "deleteFriend:"},
    {"DL_ADD_FRIEND_FETCHED", "addFriend:"},
    {"DL_ACCEPT_FRIEND_FETCHED", "acceptFriend:"},
    {"DL_REJECT_FRIEND_FETCHED", "rejectFriend:"},
    {"DL_NEWS_STORY_DELETED", "deleteStory:"},
    {"DL_FETCH_HTML_DOCUMENT", "fetchDocument:"},
    {"DL_USER_BLOCKED", "blockUser:"},
    {"DL_USER_RERPORTED", "reportUser:withMessage:"},
    {"DL_AUTO_LOGIN", "notifyAutoLoginDone"},
    {"DL_FB_LOGIN", "fbLogin"},
    {"DL_FB_LOGOUT", "fbLogout"},
    {"DL_LOAD_AVATARS", "notifyAvatarsLoaded"},
    {"DL_FACEBOOK_INVITE", "inviteFacebookFriend:"},
    {"DL_USER_LOGOUT", "userLogout"},
    {"DL_SERVER_ERROR", "notifyServerError"},
    {"DL_CUSTOM_SERVER_ERROR_MSG", "notifyCustomServerErrorMessage"},
    {"DL_FETCH_REGISTRATION_MSG", "fetchRegistrationMessage"},
    {"DL_FETCH_NIMBUS_DISABLED_MSG", "fetchNimbusDisabledMessage"},
};

Fdn::Value EmptySearch() {
    Fdn::Dictionary result;
    result.Set("resultInKappa", Fdn::Value(Fdn::Array{}));
    result.Set("resultNotInKappa", Fdn::Value(Fdn::Array{}));
    return Fdn::Value(std::move(result));
}

Fdn::Array LatticeIds(std::initializer_list<OptText> ids) {
    Fdn::Array array;
    for (const OptText& id : ids) array.emplace_back(id ? Fdn::Value(*id) : Fdn::Value());
    return array;
}

}  // namespace

std::shared_ptr<KAPPA_DataCall> KAPPA_DataCall::dataCallForFunction(std::string functionName, int32_t batchId,
                                                                    int32_t notification) {
    auto call = std::make_shared<KAPPA_DataCall>();
    call->mFunctionName = std::move(functionName);
    call->mBatchId = batchId;
    call->mNotificationName = notification;
    return call;
}

KAPPA_DataManager::KAPPA_DataManager(ISocialCore& core, Fdn::FoundationContext& foundation,
                                     QZ::Platform::Services::PlatformServices& services)
    : mCore(core), mFoundation(foundation), mServices(services) {
    // The callback holds a bare pointer to this object, so the listener has to be removed under
    // the same kListener before the object goes, which the destructor does.
    mCore.VELD_RegisterListener(
        [this](SocialEvent event, int32_t requestId, const Fdn::Value& data) { DataManagerEventCallback(event, requestId, data); },
        kListener);
    mDeviceType = mCore.VELD_GetDeviceModel().find("iPad") != std::string::npos ? 1 : 0;
}

// Nothing calls into a broker that is gone.
KAPPA_DataManager::~KAPPA_DataManager() { mCore.VELD_UnregisterListener(kListener); }

std::string KAPPA_DataManager::getNotificationTypeAsString(int32_t index) {
    if (index < 0 || index >= int32_t(std::size(kNotificationNames))) return "";
    return kNotificationNames[index];
}

// Names are compared letter for letter, so a caller must use the table's spelling; a name not
// listed gives nullopt, and handleDataLayerCallCompleted then does nothing.
std::optional<std::string> KAPPA_DataManager::getCallbackNameFromNotificationName(const std::string& dlName) {
    for (const auto& [name, function] : kCompletions)
        if (dlName == name) return std::string(function);
    return std::nullopt;
}

// Records of these kinds stay in mCalls after their notification is posted, so the same event can
// be told repeatedly without a new AddBatch; they also survive cancelAllPendingNetworkRequests and
// are not counted as open reads by HoldServerError.
bool KAPPA_DataManager::IsPersistent(int32_t notification) {
    return notification == kAutoLogin || notification == kLoadAvatars || notification == kServerError ||
           notification == kCustomServerErrorMessage;
}

// ---- Bookkeeping

void KAPPA_DataManager::AddBatch(const std::vector<std::string>& functions, int32_t notification) {
    // After this the newest batch is mBatchIncrementer - 1, the number that
    // registerRequestWithErrorCallback and fetchProfileBatch rely on. With the counter at 7 the
    // records get batch 7 and the counter becomes 8.
    const int32_t batch = mBatchIncrementer++;
    for (const std::string& function : functions)
        mCalls.push_back(KAPPA_DataCall::dataCallForFunction(function, batch, notification));
}

void KAPPA_DataManager::RegisterPersistent(const std::string& function, const std::string& dlName, int32_t notification) {
    // The earlier record goes first, so that registering a function again does not make its event
    // post twice.
    checkAndRemoveNotification(dlName);
    AddBatch({function}, notification);
}

// One answer completes the function in all batches that wait for it: if fetchMyFriendsBatch and
// fetchNewsChallenges are both out, a friend list marks fetchMyFriends in each. The mb flags and
// mAnsweredRequestId must describe the answer before this is called, because they are read here.
void KAPPA_DataManager::handleDataLayerCallCompleted(const std::string& dlName, const Fdn::Value& result) {
    const std::optional<std::string> function = getCallbackNameFromNotificationName(dlName);
    if (!function) return;
    // Collected first and dispatched after the loop, since a dispatch erases records from mCalls
    // and would break the iteration.
    std::vector<int32_t> batches;
    for (const auto& call : mCalls) {
        if (call->mFunctionName != *function) continue;
        call->mIsComplete = true;
        call->mData = result;
        call->mServerErrorTold = mbFailingAfterServerError;
        call->mOutcomeNotKnown = mbOutcomeNotKnown;
        call->mRefused = mbRefused;
        call->mNotSent = mbNotSent;
        call->mReadFailed = mbReadFailed;
        batches.push_back(call->mBatchId);
        Log("Handle: Call: " + call->mFunctionName + " ::: Complete: 1");
    }
    // A change made that changes who is a friend: the friend ids kept say so, as the server does.
    if (const auto out = mChangesOut.find(mAnsweredRequestId);
        out != mChangesOut.end() && out->second.function == *function && !mbOutcomeNotKnown && result.BoolValue())
        FriendChangeMade(out->second.change, out->second.target);
    // Comes after the friend ids are updated, because it removes the mChangesOut entry which that
    // step reads, and before the dispatch, so that a receiver asking isPending gets the new state.
    ChangeCompleted(*function);
    for (const int32_t batch : batches) dispatchEventIfBatchComplete(batch);
}

// ---- Changes whose outcome is not known

bool KAPPA_DataManager::isPending(KappaChange change, const std::string& target) const {
    return mPendingChanges.count({change, target}) != 0;
}

bool KAPPA_DataManager::isPersonPending(const std::string& keystoneId) const {
    // Story deletions are passed over because their target is a news feed id, not a person's
    // keystone id.
    for (const auto& [key, batch] : mPendingChanges)
        if (key.first != KappaChange::kDeleteStory && key.second == keystoneId) return true;
    return false;
}

bool KAPPA_DataManager::hasPending(KappaChange change) const {
    return std::any_of(mPendingChanges.begin(), mPendingChanges.end(),
                       [&](const auto& entry) { return entry.first.first == change; });
}

void KAPPA_DataManager::RegisterChange(int32_t requestId, SocialEvent errorEvent, const std::string& function,
                                       KappaChange change, std::string target) {
    Register(requestId, errorEvent);
    // The request id is the key by which the answer later finds its change; a negative id is not
    // entered.
    if (requestId >= 0) mChangesOut[requestId] = ChangeOut{function, change, std::move(target)};
}

void KAPPA_DataManager::ChangeCompleted(const std::string& function) {
    const auto change = mChangesOut.find(mAnsweredRequestId);
    // Both must match: the request being answered has to be a change, and the completed function
    // its own. A "DL_SERVER_ERROR" told while a deleteFriend: is answered therefore leaves the
    // entry alone.
    if (change == mChangesOut.end() || change->second.function != function) return;
    const std::pair<KappaChange, std::string> key{change->second.change, change->second.target};
    mChangesOut.erase(change);
    // The number stored is the one the next batch will get, so only a read asked from now on can
    // settle the change. With the counter at 12, batch 11 is already out and may show the state
    // from before the change; batch 12 counts.
    if (mbOutcomeNotKnown) mPendingChanges[key] = mBatchIncrementer;
    else mPendingChanges.erase(key);  // made, refused or never sent: what the server did is known
}

void KAPPA_DataManager::ReadSucceeded(const KAPPA_DataCall& call) {
    // The reads that show what the server did with each change.
    struct Read {
        const char* function;
        std::initializer_list<KappaChange> changes;
    };
    static const Read kReads[] = {
        {"fetchSentInvites", {KappaChange::kInvite}},
        {"fetchReceivedInvites", {KappaChange::kAccept, KappaChange::kDecline}},
        {"fetchMyFriends", {KappaChange::kAccept, KappaChange::kBlock, KappaChange::kReport, KappaChange::kRemove}},
        {"fetchNewsChallenges", {KappaChange::kDeleteStory}},
        {"fetchNewsUpdates", {KappaChange::kDeleteStory}},
        {"fetchUserProfile", {KappaChange::kReport}},
    };
    for (const Read& read : kReads) {
        if (call.mFunctionName != read.function) continue;
        // A change is settled by a covering read whose batch is not older than the number stored
        // with it. A profile read with a subject settles only that person's report and leaves a
        // report of someone else pending. An accept may be settled by either the received invites
        // or the friend list.
        std::erase_if(mPendingChanges, [&](const auto& entry) {
            const bool covered = std::find(read.changes.begin(), read.changes.end(), entry.first.first) != read.changes.end();
            return covered && call.mBatchId >= entry.second && (!call.mSubject || *call.mSubject == entry.first.second);
        });
    }
}

// Works in two passes: the first collects the data and flags and gives up at the first open
// record, before anything has been changed; the rest runs only for a whole batch. When two
// completions name the same batch, the second finds no records and posts nothing, persistent kinds
// excepted.
void KAPPA_DataManager::dispatchEventIfBatchComplete(int32_t batchId) {
    Fdn::Dictionary userInfo;
    std::vector<std::shared_ptr<KAPPA_DataCall>> done;
    std::optional<int32_t> notification;
    Fdn::Array readsFailed;
    for (const auto& call : mCalls) {
        if (call->mBatchId != batchId) continue;
        Log("Dispatch: Call: " + call->mFunctionName + " ::: Complete: " + std::to_string(call->mIsComplete) +
            " ::: BatchId: " + std::to_string(batchId) + " Notification: " + getNotificationTypeAsString(call->mNotificationName));
        if (!call->mIsComplete) return;
        userInfo.Set(call->mFunctionName, call->mData);
        // The flags are joined over the batch: one call that had a server error, an unknown
        // outcome, a refusal or nothing sent marks the whole notification. Only failed reads are
        // listed by function name.
        if (call->mServerErrorTold) userInfo.Set(kServerErrorToldKey, Fdn::Value(true));
        if (call->mOutcomeNotKnown) userInfo.Set(kOutcomeNotKnownKey, Fdn::Value(true));
        if (call->mRefused) userInfo.Set(kRefusedKey, Fdn::Value(true));
        if (call->mNotSent) userInfo.Set(kNotSentKey, Fdn::Value(true));
        if (call->mReadFailed) readsFailed.emplace_back(call->mFunctionName);
        done.push_back(call);
        notification = call->mNotificationName;
    }
    if (!notification) return;  // an earlier completion already posted it
    // The server answered every read of the batch: what it shows settles the changes pending
    // before it was asked (a batch with a failed read shows nothing new, so settles nothing).
    if (std::all_of(done.begin(), done.end(), [](const auto& call) { return !call->mReadFailed && !call->mServerErrorTold; }))
        for (const auto& call : done) ReadSucceeded(*call);
    if (!readsFailed.empty()) userInfo.Set(kReadFailedKey, Fdn::Value(std::move(readsFailed)));
    // The batch's server error, held while its other reads were out, is told once now.
    if (mBatchesFailed.erase(batchId)) handleDataLayerCallCompleted("DL_SERVER_ERROR", Fdn::Value("0"));
    const std::string name = getNotificationTypeAsString(*notification);
    Log("Dispatching notification: " + name + " ::: batch complete: 1");
    // The records go before the notification is posted, so a receiver that starts the same
    // operation again gets new records that this clean-up cannot touch.
    if (!IsPersistent(*notification)) {
        for (const auto& call : done) {
            Log("Removing: Call: " + call->mFunctionName + " ::: Complete: 1 ::: BatchId: " + std::to_string(batchId) +
                " Notification: " + name);
            mCalls.erase(std::find(mCalls.begin(), mCalls.end(), call));
        }
    }
    mFoundation.Notifications().Post(name, this, Fdn::Value(std::move(userInfo)));
}

void KAPPA_DataManager::checkAndRemoveNotification(const std::optional<std::string>& dlName) {
    if (!dlName) return;
    const std::optional<std::string> function = getCallbackNameFromNotificationName(*dlName);
    if (!function) return;
    for (auto it = mCalls.begin(); it != mCalls.end(); ++it) {
        if ((*it)->mFunctionName != *function) continue;
        Log("Removing Call: " + *dlName + " ::: Function: " + *function);
        mCalls.erase(it);
        return;
    }
}

// Returns true when the error of this request is held back for the end of its batch, false when it
// is not held. The batch entry is erased, so asking again for the same request gives false.
bool KAPPA_DataManager::HoldServerError(int32_t requestId) {
    const auto asked = mRequestBatches.find(requestId);
    if (asked == mRequestBatches.end()) return false;
    const int32_t batch = asked->second;
    mRequestBatches.erase(asked);
    // Held only for a batch that has another call still out; told at once otherwise.
    size_t open = 0;
    // Counts on the failing read's own record still being open, so 2 means one other read is out.
    // In fetchMyFriendsBatch a first failure finds 2 and is held; a second finds 1 and, the batch
    // being marked by then, is held as well, giving one error for both.
    for (const auto& call : mCalls)
        if (call->mBatchId == batch && !call->mIsComplete && !IsPersistent(call->mNotificationName)) ++open;
    // The last read out: held when the batch failed already (its error comes with the batch's end,
    // this read's completion).
    if (open < 2) return mBatchesFailed.count(batch) != 0;
    mBatchesFailed.insert(batch);
    return true;
}

void KAPPA_DataManager::registerRequestWithErrorCallback(int32_t requestId, int32_t errorEvent) {
    // Files the request under the newest batch, which is why AddBatch has to run first; before the
    // first batch there is nothing to file it under.
    if (mBatchIncrementer > 0) mRequestBatches[requestId] = mBatchIncrementer - 1;
    mPendingRequests.insert(requestId);
    if (!requestIdCallbacks) requestIdCallbacks.emplace();
    requestIdCallbacks->Set(std::to_string(requestId), std::to_string(errorEvent));
}

// Abandons the running operations: their records are dropped and no notification is posted for
// them. The two logout requests are not cancelled, and persistent records stay.
void KAPPA_DataManager::cancelAllPendingNetworkRequests() {
    // A copy, so the loop is not disturbed if cancelling changes mPendingRequests.
    const std::set<int32_t> pending = mPendingRequests;
    for (const int32_t id : pending) {
        if ((mFacebookLogoutRequestId != -1 && id == mFacebookLogoutRequestId) ||
            (mUserLogoutRequestId != -1 && id == mUserLogoutRequestId))
            continue;
        mCore.VELD_CancelRequest(id);
        // A change the person stopped waiting for may have been made once it had left.
        if (const auto change = mChangesOut.find(id); change != mChangesOut.end()) {
            // Only a request known not to have left is certain to have changed nothing; with any
            // other end the change is marked pending, to be settled by a read from the next batch
            // on.
            if (mCore.GetRequestEnd(id) != RequestEnd::kNotSent)
                mPendingChanges[{change->second.change, change->second.target}] = mBatchIncrementer;
            mChangesOut.erase(change);
        }
    }
    mPendingRequests.clear();
    std::erase_if(mCalls, [](const auto& call) { return !IsPersistent(call->mNotificationName); });
    // A save no longer waited for: the server's words it holds are told now.
    TellHeldServerMessages();
}

// ---- Operations

void KAPPA_DataManager::StartUserFeeds() {
    std::optional<Fdn::Date> since;
    // Asks from five minutes before the last update, so the ranges overlap: an update at 10:05
    // asks from 10:00. Without an earlier update no start is given.
    if (newsFeedLastUpdateDate) since = Fdn::Date{newsFeedLastUpdateDate->mSince1970 - 300};
    Register(mCore.VELD_GetUserFeeds(std::nullopt, Fdn::Value(), true, -1, -1, since, kListener),
             SocialEvent(43));
}

void KAPPA_DataManager::fetchNewsUpdatesBatch() {
    AddBatch({"fetchNewsUpdates", "fetchOwnedGames"}, 0);
    StartUserFeeds();
    // Kept apart from newsFeedLastUpdateDate, so that merely asking does not move the start of the
    // next feed request.
    newsFeedLastUpdateDatePending = mFoundation.Now();
    Register(mCore.VELD_GetGamesOwned(LatticeIds({CurrentUser()->qzmobileUserId}), kListener), SocialEvent(176));
}

void KAPPA_DataManager::fetchNewsUpdates() {
    AddBatch({"fetchNewsUpdates"}, 1);
    StartUserFeeds();
    newsFeedLastUpdateDatePending = mFoundation.Now();
}

void KAPPA_DataManager::fetchBanner(int32_t bannerType) {
    AddBatch({"fetchBanner:"}, 2);
    Register(mCore.VELD_GetBanners(bannerType, kListener), SocialEvent(22));
}

// ---- The friend ids kept

bool KAPPA_DataManager::FriendsFromServer() const {
    // A read that settles a change pending is the server's, not the ids kept from before it.
    if (mFriendsFromServer) return true;
    // These are the changes that a fetchMyFriends read settles; a pending invite, decline or story
    // deletion does not ask for a server read.
    for (const KappaChange change : {KappaChange::kAccept, KappaChange::kBlock, KappaChange::kReport, KappaChange::kRemove})
        if (hasPending(change)) return true;
    return false;
}

void KAPPA_DataManager::ReadFriends(bool fromServer) {
    const QZMTX_KAPPAData* cache = mCore.GetKappaData();
    const std::string me = CurrentUser()->keystoneId.value_or("");
    // The ids are copied before the request goes out, together with the signed-in person's
    // keystone id, so that FriendReadFailed can put them back for that same person. Without a
    // keystone id or a cached list the earlier copy stays.
    if (cache && cache->getFriendIdList() && !me.empty()) mKnownFriendIds.emplace(me, *cache->getFriendIdList());
    Register(mCore.VELD_GetFriendList(fromServer, kListener), SocialEvent(102));
}

void KAPPA_DataManager::FriendsRead() {
    // Ends the demand for a server read; the lines below renew the fallback copy from the list now
    // cached.
    mFriendsFromServer = false;
    const QZMTX_KAPPAData* cache = mCore.GetKappaData();
    const std::string me = CurrentUser()->keystoneId.value_or("");
    if (cache && cache->getFriendIdList() && !me.empty()) mKnownFriendIds.emplace(me, *cache->getFriendIdList());
}

void KAPPA_DataManager::FriendReadFailed() {
    QZMTX_KAPPAData* cache = mCore.GetKappaData();
    const std::string me = CurrentUser()->keystoneId.value_or("");
    // Restores the copy only where it is needed and fits: the cache has no list, and the copy
    // belongs to the person signed in now. After a change of account the earlier person's friends
    // are not put back.
    if (!cache || cache->getFriendIdList() || !mKnownFriendIds || me.empty() || mKnownFriendIds->first != me) return;
    cache->keepCachedAllFriendsIdsUnread(mKnownFriendIds->second);
}

void KAPPA_DataManager::FriendChangeMade(KappaChange change, const std::string& keystoneId) {
    // Only these three alter the friend list; a report, an invite or a decline leaves the ids
    // alone.
    if (change != KappaChange::kBlock && change != KappaChange::kRemove && change != KappaChange::kAccept) return;
    const auto apply = [&](TextList& ids) {
        // Erased first in any case, so an accept cannot enter an id twice: accepting 5 with [5, 8]
        // kept gives [8, 5].
        std::erase(ids, keystoneId);
        if (change == KappaChange::kAccept) ids.push_back(keystoneId);
    };
    // The fallback copy changes along with the cached list; otherwise a failed read could bring a
    // removed friend back.
    if (mKnownFriendIds) apply(mKnownFriendIds->second);
    QZMTX_KAPPAData* cache = mCore.GetKappaData();
    if (!cache || !cache->getFriendIdList()) return;
    TextList ids = *cache->getFriendIdList();
    apply(ids);
    cache->setCachedAllFriendsIds(std::move(ids));
}

void KAPPA_DataManager::fetchNewsInvitesBatch(bool badgesOnly) {
    mBadgesOnlyRequest = badgesOnly;
    AddBatch({"fetchNewsChallenges", "fetchReceivedInvites", "fetchMyFriends"}, 3);
    Register(mCore.VELD_GetReceivedInvites(kListener), SocialEvent(172));
    // A full request reads the friends from the server; a badges-only one is content with the ids
    // kept, unless FriendsFromServer demands more.
    ReadFriends(!badgesOnly || FriendsFromServer());
    Register(mCore.VELD_GetChallengeFeeds(CurrentUser()->qzmobileUserId, true, -1, -1, std::nullopt, kListener),
             SocialEvent(156));
}

void KAPPA_DataManager::fetchNewsChallenges() {
    AddBatch({"fetchNewsChallenges", "fetchMyFriends"}, 4);
    ReadFriends(true);
    Register(mCore.VELD_GetChallengeFeeds(std::nullopt, true, -1, -1, std::nullopt, kListener), SocialEvent(156));
}

void KAPPA_DataManager::fetchReceivedInvites() {
    AddBatch({"fetchReceivedInvites"}, 5);
    Register(mCore.VELD_GetReceivedInvites(kListener), SocialEvent(172));
}

void KAPPA_DataManager::fetchMyFriendsBatch() {
    AddBatch({"fetchMyFriends", "fetchSentInvites"}, 6);
    ReadFriends(FriendsFromServer());
    Register(mCore.VELD_GetSentInvites(kListener), SocialEvent(170));
}

void KAPPA_DataManager::fetchMyFriends() {
    AddBatch({"fetchMyFriends"}, 7);
    ReadFriends(FriendsFromServer());
}

void KAPPA_DataManager::fetchSentInvites() {
    AddBatch({"fetchSentInvites"}, 8);
    Register(mCore.VELD_GetSentInvites(kListener), SocialEvent(170));
}

void KAPPA_DataManager::fetchProfileBatch(const std::shared_ptr<SocialUser>& user) {
    if (!user) return;
    const std::shared_ptr<SocialUser> current = mCore.VELD_GetNimbusCurrentUser();
    const bool own = current && user->qzmobileUserId == current->qzmobileUserId;
    // A change of that person pending: the server says what was done, his profile and whether he
    // is still a friend (the friend list, read from the server: the profile's answer only says
    // what the ids kept from before the change say).
    const bool pending = !own && user->keystoneId && isPersonPending(*user->keystoneId);
    // Each name listed needs a request below that completes it, because a record left open would
    // keep the batch from posting. The own profile makes 7 reads; another person's makes 2, or 3
    // with a change pending.
    std::vector<std::string> functions = {"fetchUserProfile", "fetchOwnedGames"};
    if (own)
        functions.insert(functions.end(), {"fetchAvatarGallery", "fetchProfilePrivacy", "fetchEmailDiscoverable",
                                           "fetchFBDiscoverable", "fetchPostStoryPrivacySettings"});
    if (pending) functions.push_back("fetchMyFriends");
    AddBatch(functions, 9);
    if (own) {
        Register(mCore.VELD_GetDefaultAvatarGallery(kListener), SocialEvent(220));
        Register(mCore.VELD_GetProfilePrivacy(kListener), SocialEvent(180));
        Register(mCore.VELD_GetEmailOptinStatus(kListener), SocialEvent(174));
        Register(mCore.VELD_GetFacebookOptinStatus(kListener), SocialEvent(216));
        Register(mCore.VELD_GetPostStoryPrivacySettings(kListener), SocialEvent(286));
    }
    // From here on mMyProfile holds the person being viewed, who need not be the one signed in.
    setUser(user);
    if (pending) {
        // Entries kept from before the change are dropped, so that the reads below do not find the
        // old profile, visibility or games.
        if (QZMTX_KAPPAData* cache = mCore.GetKappaData()) {
            cache->clearUserProfileCacheWithKeystoneId(*user->keystoneId);
            cache->clearProfileVisibilityWithKeystoneId(*user->keystoneId);
            if (user->qzmobileUserId) cache->clearGamesOwned(*user->qzmobileUserId);
        }
        // Read from the server, the ids kept meanwhile: a read that fails leaves them as they were.
        ReadFriends(true);
    }
    // Names the person whose profile is read, in the batch just made; ReadSucceeded then settles a
    // pending report for that person alone. It must stay ahead of any further AddBatch, which
    // would move the newest number on.
    for (const auto& call : mCalls)
        if (call->mBatchId == mBatchIncrementer - 1 && call->mFunctionName == "fetchUserProfile") call->mSubject = user->keystoneId;
    Register(mCore.VELD_GetUserProfile(user->keystoneId, kListener), SocialEvent(242));
    Register(mCore.VELD_GetGamesOwned(LatticeIds({user->qzmobileUserId, CurrentUser()->qzmobileUserId}), kListener),
             SocialEvent(176));
}

void KAPPA_DataManager::fetchUserProfile() {
    AddBatch({"fetchUserProfile"}, 10);
    Register(mCore.VELD_GetUserProfile(CurrentUser()->keystoneId, kListener), SocialEvent(242));
}

void KAPPA_DataManager::fetchOwnedGames() {
    AddBatch({"fetchOwnedGames"}, 11);
    Register(mCore.VELD_GetGamesOwned(LatticeIds({CurrentUser()->qzmobileUserId}), kListener), SocialEvent(176));
}

void KAPPA_DataManager::fetchAvatarGallery() {
    AddBatch({"fetchAvatarGallery"}, 12);
    Register(mCore.VELD_GetDefaultAvatarGallery(kListener), SocialEvent(220));
}

void KAPPA_DataManager::fetchProfilePrivacy() {
    AddBatch({"fetchProfilePrivacy"}, 13);
    Register(mCore.VELD_GetProfilePrivacy(kListener), SocialEvent(180));
}

void KAPPA_DataManager::fetchEmailDiscoverable() {
    AddBatch({"fetchEmailDiscoverable"}, 14);
    Register(mCore.VELD_GetEmailOptinStatus(kListener), SocialEvent(174));
}

void KAPPA_DataManager::fetchFBDiscoverable() {
    AddBatch({"fetchFBDiscoverable"}, 15);
    Register(mCore.VELD_GetFacebookOptinStatus(kListener), SocialEvent(216));
}

void KAPPA_DataManager::fetchPostStoryPrivacySettings() {
    AddBatch({"fetchPostStoryPrivacySettings"}, 16);
    Register(mCore.VELD_GetPostStoryPrivacySettings(kListener), SocialEvent(286));
}

// Sends one kind of setting, chosen by type, and writes a value given for it into mMyProfile at
// once, ahead of the server's answer. Without a profile held the request still goes out, only
// without the local update. All types share the one "saveProfileSettings:values:" record and so
// post the same notification.
void KAPPA_DataManager::saveProfileSettings(int32_t type, const Fdn::Dictionary& values) {
    AddBatch({"saveProfileSettings:values:"}, 17);
    const std::shared_ptr<IdentityUserProfile> own = mMyProfile ? mMyProfile->profile() : nullptr;
    auto newProfile = [] { return std::make_shared<IdentityUserProfile>(); };
    switch (type) {
        case 0: {
            const std::string password = TextOfValue(values.Get("password")).value_or("");
            if (mMyProfile) mMyProfile->mPassword = password;
            Register(mCore.VELD_ChangePassword(password, kListener), SocialEvent(195));
            // Sent: the profile keeps no password.
            if (mMyProfile) mMyProfile->mPassword.reset();
            return;
        }
        case 1: {
            const auto avatar = values.Get("avatar").As<IdentityAvatar>(IdentityAvatar::kClassName);
            setUserAvatar(avatar);
            // Without an avatar in the values, 0 is sent and the held avatar is cleared.
            Register(mCore.VELD_SetUserAvatar(avatar ? avatar->avatarId : 0, kListener), SocialEvent(238));
            return;
        }
        case 2: {
            auto profile = newProfile();
            if (values.Contains("firstnameType")) {
                profile->first_name = TextOfValue(values.Get("firstnameType"));
                if (own) own->first_name = profile->first_name;
            }
            // A missing last name is sent and stored as an empty text, whereas a missing first
            // name is left unset in the request and unchanged in the profile held.
            profile->last_name = values.Contains("lastnameType") ? TextOfValue(values.Get("lastnameType")) : OptText("");
            if (own) {
                own->last_name = profile->last_name;
                // The fields not being edited are filled from the profile held, so the request
                // carries them along with the new names.
                profile->mobileNumber = own->mobileNumber;
                profile->gender = own->gender;
            }
            Register(mCore.VELD_ChangeUserProfile(profile, kListener), SocialEvent(244));
            return;
        }
        case 3:
            Register(mCore.VELD_ChangeUserProfile(newProfile(), kListener), SocialEvent(244));
            return;
        case 4: {
            auto profile = newProfile();
            profile->gender = values.Get("gender").IntValue() != 0 ? 1 : 0;
            if (own) {
                own->gender = profile->gender;
                profile->mobileNumber = own->mobileNumber;
                profile->first_name = own->first_name;
                profile->last_name = own->last_name;
            }
            Register(mCore.VELD_ChangeUserProfile(profile, kListener), SocialEvent(244));
            return;
        }
        case 6: {
            const bool discoverable = values.Get("emailDiscoverable").BoolValue();
            if (mMyProfile) mMyProfile->emailDiscoverable = discoverable;
            Register(mCore.VELD_ChangeEmailDiscoverability(discoverable, kListener), SocialEvent(226));
            return;
        }
        case 7: {
            auto profile = newProfile();
            profile->mobileNumber = TextOfValue(values.Get("mobile"));
            if (own) {
                profile->first_name = own->first_name;
                profile->last_name = own->last_name;
                profile->gender = own->gender;
                own->mobileNumber = profile->mobileNumber;
            }
            Register(mCore.VELD_ChangeUserProfile(profile, kListener), SocialEvent(244));
            return;
        }
        case 8: {
            const int32_t privacy = values.Get("privacy").IntValue();
            if (mMyProfile) mMyProfile->setPrivacy(privacy);
            const int32_t visibility = translatePrivacyToDataLayer(privacy);
            const int32_t first = mCore.VELD_SetProfileVisibility(visibility, kListener);
            Register(first, SocialEvent(258));
            const int32_t second = mCore.VELD_ChangeEmailOptinStatus(visibility, kListener);
            Register(second, SocialEvent(228));
            // One setting takes two requests but has a single call record, so both ids are kept,
            // and the visibility one also by itself, to tell their answers apart. The fields that
            // hold an earlier save's outcome and messages are cleared for this one.
            mPrivacySaveIds = {first, second};
            mPrivacyVisibilityId = first;
            mPrivacySaveMade = nullptr;
            mPrivacySaveFailure.reset();
            mbPrivacySaveTold = false;
            mbPrivacySaveNotKnown = false;
            mPrivacySaveMessages.clear();
            return;
        }
        case 9: {
            const int32_t discoverable = values.Get("fbDiscoverable").IntValue();
            if (mMyProfile) mMyProfile->facebookDiscoverable = discoverable;
            // Only 2 is sent as true: 0 and 1 both go out as false, while the profile keeps the
            // number itself.
            Register(mCore.VELD_ChangeFacebookOptinStatus(discoverable == 2, kListener), SocialEvent(218));
            return;
        }
        case 12: {
            const Fdn::Value& scores = values.Get("scoresPosting");
            const Fdn::Value& achievements = values.Get("achievementsPosting");
            const Fdn::Value& games = values.Get("gamesPlayedPosting");
            if (mMyProfile) {
                mMyProfile->scoresNewsEnabled = scores.BoolValue();
                mMyProfile->achievementsNewsEnabled = achievements.BoolValue();
                mMyProfile->gamesPlayedNewsEnabled = games.BoolValue();
            }
            Fdn::Dictionary settings;
            settings.Set("nimbus_score", scores);
            settings.Set("nimbus_achievement", achievements);
            settings.Set("nimbus_gameplay", games);
            Register(mCore.VELD_ChangePostStoryPrivacySettings(settings, kListener), SocialEvent(288));
            return;
        }
        default:
            // Nothing to send: the call fails at once rather than wait for ever.
            handleDataLayerCallCompleted("DL_SAVE_SETTIGNS_RETRIEVED", Fdn::Value(Fdn::Array{}));
            return;
    }
}

void KAPPA_DataManager::fetchSearchFriendsResult(int32_t network, const Fdn::Dictionary& parameters) {
    // Contacts gathered by an earlier search must not mix with this one's.
    contactsList.reset();
    const bool signedIn = mCore.IsNimbusUserSignedIn();
    // With a person signed in the result waits for the friend list and the sent invites as well,
    // so all three arrive in one notification; signed out, the search stands alone.
    if (signedIn) AddBatch({"fetchSearchFriendsResult:parameters:", "fetchMyFriends", "fetchSentInvites"}, 18);
    else AddBatch({"fetchSearchFriendsResult:parameters:"}, 18);
    if (signedIn) {
        ReadFriends(true);
        Register(mCore.VELD_GetSentInvites(kListener), SocialEvent(170));
    }
    switch (network) {
        case 0:
            fetchLocalContacts();
            return;
        case 1: {
            const std::string name = TextOfValue(parameters.Get("username")).value_or("");
            // A name with an @ is looked up as an email address; anything else, an empty name
            // included, goes to the search by email or username.
            if (!name.empty() && name.find('@') != std::string::npos)
                Register(mCore.VELD_SearchUsersByEmails(Fdn::Array{Fdn::Value(name)}, kListener), SocialEvent(230));
            else Register(mCore.VELD_SearchUserByEmailOrUsername(name, 1, kListener), SocialEvent(192));
            return;
        }
        case 2:
            // Without a connection only the sign-in is asked for here; the search record stays
            // open until a completion for it arrives.
            if (mCore.VELD_IsFacebookConnected()) Register(mCore.VELD_GetFacebookFriends(kListener), SocialEvent(79));
            else Register(mCore.VELD_FacebookLogin({"offline_access"}, kListener), SocialEvent(68));
            return;
        case 3:
            Register(mCore.VELD_GetGoogleContacts(TextOfValue(parameters.Get("username")).value_or(""),
                                                  TextOfValue(parameters.Get("password")).value_or(""), kListener),
                     SocialEvent(232));
            return;
        default:
            // An unknown network completes the search at once with an empty dictionary; left open,
            // it would hold back the whole batch.
            handleDataLayerCallCompleted("DL_FRIENDS_SEARCH_RETRIEVED", Fdn::Value(Fdn::Dictionary()));
            return;
    }
}

void KAPPA_DataManager::fetchLocalContacts() {
    QZ::Platform::Services::IAddressBook* book = mServices.mAddressBook.get();
    // A missing or forbidden address book counts as a search without results, not as an error.
    if (!book || !book->IsAuthorized()) {
        handleDataLayerCallCompleted("DL_FRIENDS_SEARCH_RETRIEVED", EmptySearch());
        return;
    }
    Fdn::Array people = book->Contacts().GetArray();
    auto nameOf = [](const Fdn::Value& person) {
        std::string name = TextOfValue(person["firstName"]).value_or("");
        const std::string last = TextOfValue(person["lastName"]).value_or("");
        if (!last.empty()) name += " " + last;
        if (name.empty()) name = TextOfValue(person["name"]).value_or("");
        return name;
    };
    const auto ordering = book->SortOrdering();
    std::stable_sort(people.begin(), people.end(), [&](const Fdn::Value& a, const Fdn::Value& b) {
        return QZ::Platform::Services::ComparePeopleByName(a, b, ordering) < 0;
    });
    contactsList.emplace();
    Fdn::Array emails;
    for (const Fdn::Value& person : people) {
        auto result = std::make_shared<KAPPA_SocialUserSearchResult>();
        const std::string name = nameOf(person);
        if (!name.empty()) result->mDisplayName = name;
        result->mFriendStatus = KAPPA_SocialUserSearchResult::kCanInvite;
        // Only the first email is considered, and only without one the first phone number; a
        // person with neither is left out. The address or number found is the key in contactsList
        // and, for a person without a name, the name shown.
        const OptText email = person["emails"].GetArray().empty() ? std::nullopt : TextOfValue(person["emails"].GetArray()[0]);
        if (email && !email->empty()) {
            result->mEmail = email;
            if (name.empty()) result->mDisplayName = email;
            emails.emplace_back(*email);
            contactsList->Set(*email, Fdn::Value(result));
            continue;
        }
        const OptText phone = person["phones"].GetArray().empty() ? std::nullopt : TextOfValue(person["phones"].GetArray()[0]);
        if (phone && !phone->empty()) {
            result->mMobileNo = phone;
            if (name.empty()) result->mDisplayName = phone;
            contactsList->Set(*phone, Fdn::Value(result));
        }
    }
    // One email among all the contacts is enough to ask the server, and the people found by phone
    // stay in contactsList meanwhile. With no email at all there is nothing to look up, so the
    // search completes here and lists all of contactsList under "resultNotInKappa".
    if (!emails.empty()) {
        Register(mCore.VELD_SearchUsersByEmails(emails, kListener), SocialEvent(230));
        return;
    }
    Fdn::Dictionary result;
    result.Set("resultInKappa", Fdn::Value(Fdn::Array{}));
    Fdn::Array notIn;
    for (const auto& entry : contactsList->Entries()) notIn.push_back(entry.second);
    result.Set("resultNotInKappa", Fdn::Value(std::move(notIn)));
    handleDataLayerCallCompleted("DL_FRIENDS_SEARCH_RETRIEVED", Fdn::Value(std::move(result)));
}

std::string KAPPA_DataManager::CurrentDisplayName() { return CurrentUser()->displayname.value_or(""); }

// Never null: with nobody signed in it returns a fresh empty record, so callers can read fields
// directly, but anything written to that record is lost.
std::shared_ptr<SocialUser> KAPPA_DataManager::CurrentUser() const {
    std::shared_ptr<SocialUser> user = mCore.VELD_GetNimbusCurrentUser();
    return user ? user : std::make_shared<SocialUser>();
}

void KAPPA_DataManager::fetchTemplateMessage(const std::string& templateLabel,
                                             const std::optional<Fdn::Dictionary>& parameters) {
    AddBatch({"fetchTemplateMessage:parameters:"}, 20);
    Fdn::Dictionary values;
    // Given parameters replace the default names altogether; they are not merged, so a caller
    // passing its own must include USERNAME and GAMENAME if the template needs them.
    if (parameters) {
        values = *parameters;
    } else {
        values.Set("USERNAME", CurrentDisplayName());
        values.Set("GAMENAME", mCore.VELD_GetGameName().value_or(""));
    }
    Register(mCore.VELD_GetMessageFromTemplate(templateLabel, values, kListener), SocialEvent(96));
}

void KAPPA_DataManager::fetchLogoMessage(const std::optional<std::string>& messageType, const Fdn::Dictionary& overrideValues) {
    AddBatch({"fetchLogoMessage:overrideValues:"}, 21);
    Register(messageType ? mCore.VELD_GetLogoMessages(*messageType, overrideValues, kListener)
                         : mCore.VELD_GetDynamicLogoMessages(kListener),
             SocialEvent(168));
}

void KAPPA_DataManager::deleteFriend(const std::shared_ptr<SocialUser>& user) {
    AddBatch({"deleteFriend:"}, 22);
    // Kept because the request and its pending entry know the person only by keystone id. A null
    // user leaves it unset and sends an empty keystone id.
    mDeleteFriendLatticeId = user ? user->qzmobileUserId : std::nullopt;
    const std::string keystoneId = user ? user->keystoneId.value_or("") : "";
    RegisterChange(mCore.VELD_DeleteFriend(keystoneId, kListener), SocialEvent(204), "deleteFriend:", KappaChange::kRemove,
                   keystoneId);
}

void KAPPA_DataManager::addFriend(const KAPPA_SocialUserSearchResult& result) {
    AddBatch({"addFriend:"}, 23);
    // A result with a Gmail id is sent as 2, one with a Facebook id as 3, any other as 1; with
    // both ids set Gmail wins.
    const int32_t source = result.mGmailId ? 2 : result.mFacebookId ? 3 : 1;
    Fdn::Dictionary push;
    push.Set("USERNAME", CurrentDisplayName());
    Fdn::Dictionary custom;
    custom.Set("SOURCE", "Nimbus");
    custom.Set("LANDING_PAGE", "redirozo://feeds/invites");
    // RegisterChange instead of Register: should the outcome stay unknown, the invite is pending
    // until fetchSentInvites shows what became of it.
    RegisterChange(mCore.VELD_InviteFriend(result.mKeystoneId.value_or(""), source, "nimbus_push_friendadd", push, custom, kListener),
                   SocialEvent(101), "addFriend:", KappaChange::kInvite, result.mKeystoneId.value_or(""));
}

void KAPPA_DataManager::acceptFriend(const std::string& keystoneId) {
    AddBatch({"acceptFriend:"}, 24);
    Fdn::Dictionary push;
    push.Set("USERNAME", CurrentDisplayName());
    Fdn::Dictionary custom;
    custom.Set("LANDING_PAGE", "redirozo://friends/myfriends");
    RegisterChange(mCore.VELD_AcceptInvite(keystoneId, "nimbus_push_friendaccept", push, custom, kListener), SocialEvent(200),
                   "acceptFriend:", KappaChange::kAccept, keystoneId);
}

void KAPPA_DataManager::rejectFriend(const std::string& keystoneId) {
    AddBatch({"rejectFriend:"}, 25);
    mCore.LogTrackingEvent(80058, 0, std::nullopt, 0, std::nullopt, mFoundation.Now());
    RegisterChange(mCore.VELD_RejectInvitation(keystoneId, kListener), SocialEvent(202), "rejectFriend:",
                   KappaChange::kDecline, keystoneId);
}

void KAPPA_DataManager::deleteStory(const std::string& newsFeedId) {
    AddBatch({"deleteStory:"}, 26);
    RegisterChange(mCore.VELD_DeleteStory(newsFeedId, kListener), SocialEvent(48), "deleteStory:", KappaChange::kDeleteStory,
                   newsFeedId);
}

void KAPPA_DataManager::fetchDocument(const std::string& documentType) {
    AddBatch({"fetchDocument:"}, 27);
    Register(mCore.VELD_GetDocument(documentType, kListener), SocialEvent(197));
}

void KAPPA_DataManager::blockUser(const std::string& keystoneId) {
    AddBatch({"blockUser:"}, 28);
    // A block that was made also takes the person out of the friend ids kept; one with an unknown
    // outcome makes the next friend read go to the server.
    RegisterChange(mCore.VELD_BlockUser(keystoneId, kListener), SocialEvent(208), "blockUser:", KappaChange::kBlock, keystoneId);
}

void KAPPA_DataManager::reportUser(const std::string& keystoneId, const std::string& message) {
    AddBatch({"reportUser:withMessage:"}, 29);
    RegisterChange(mCore.VELD_ReportUser(keystoneId, 1, message, kListener), SocialEvent(240), "reportUser:withMessage:",
                   KappaChange::kReport, keystoneId);
}

void KAPPA_DataManager::fbLogin() {
    AddBatch({"fbLogin"}, 31);
    Register(mCore.VELD_FacebookLogin({"offline_access"}, kListener), SocialEvent(68));
}

void KAPPA_DataManager::fbLogout() {
    AddBatch({"fbLogout"}, 32);
    // The id is remembered so that cancelAllPendingNetworkRequests lets the logout run to its end.
    mFacebookLogoutRequestId = mCore.VELD_FacebookLogout(kListener);
    Register(mFacebookLogoutRequestId, SocialEvent(71));
}

void KAPPA_DataManager::inviteFacebookFriend(const KAPPA_SocialUserSearchResult& result) {
    AddBatch({"inviteFacebookFriend:"}, 34);
    Fdn::Dictionary values;
    values.Set("USERNAME", CurrentDisplayName());
    values.Set("GAMENAME", mCore.VELD_GetGameName().value_or(""));
    Register(mCore.VELD_RequestMessageForPost(result.mFacebookId.value_or(""), "nimbus_invite_facebook", values, kListener),
             SocialEvent(144));
}

void KAPPA_DataManager::userLogout() {
    AddBatch({"userLogout"}, 35);
    resetUpdateDates();
    mCore.LogTrackingEvent(80054, 15, std::string("Manual"), 15, std::string(""), mFoundation.Now());
    // The logout is an anonymous sign-in. Its id is stored for cancelAllPendingNetworkRequests to
    // pass over, but unlike the other requests here it is not given to Register, so no error event
    // is named for it.
    mUserLogoutRequestId = mCore.VELD_AnonymousLogin(kListener);
}

void KAPPA_DataManager::fetchRegistrationMessage() {
    AddBatch({"fetchRegistrationMessage"}, 38);
    Register(mCore.VELD_GetRegistrationMessages("10,11", kListener), SocialEvent(234));
}

void KAPPA_DataManager::fetchNimbusDisabledMessage() {
    AddBatch({"fetchNimbusDisabledMessage"}, 39);
    Register(mCore.VELD_GetNimbusDisabledMessage(kListener), SocialEvent(292));
}

// ---- Immediate queries

int32_t KAPPA_DataManager::getGameActionType(int32_t sellId, int32_t productId, int32_t context) {
    const bool installed = mCore.VELD_IsGameInstalled(sellId, productId);
    const bool current = mCore.VELD_IsCurrentGame(sellId, productId);
    // For an installed game, context 0 gives 0 for the current game and 1 for another, while with
    // any other context a challengeable game gives 2, even the current one. The cached info may be
    // missing, which counts as not challengeable.
    if (installed) {
        if (context != 0) {
            const std::shared_ptr<GameInfo> info = mCore.VELD_GetCachedGameInfo(sellId);
            if (info && info->m_isChallengeable) return 2;
        }
        return current ? 0 : 1;
    }
    if (context == 0) return 0;
    // Reached for a game not installed, outside context 0: the answer is 4 unless ownsSellId
    // returns 2, and when it does, context 1 gives 0 and the others 3.
    if (CurrentUser()->ownsSellId(sellId) != 2) return 4;
    return context == 1 ? 0 : 3;
}

std::string KAPPA_DataManager::getProductLink(int32_t productId) const {
    const std::string base = mFoundation.MainBundle().ObjectForInfoDictionaryKey("MGServerAddr").String();
    return base + "/vantor-iphone-gameframe/productlink.jsp?ep=mg&p=" + std::to_string(productId) +
           "&mc=NIMBUS_CH_NowPlaying&u1=Nimbus_NowPlaying";
}

std::string KAPPA_DataManager::getMoreGamesLink() const {
    const std::string base = mFoundation.MainBundle().ObjectForInfoDictionaryKey("MGServerAddr").String();
    return base + "/vantor-iphone-gameframe/moregames.jsp?p=40722&mc=NIMBUS-CH-P1";
}

std::string KAPPA_DataManager::getLastLoginString(const std::optional<Fdn::Date>& date) {
    if (!date) return "";
    const double seconds = mFoundation.Now().mSince1970 - date->mSince1970;
    if (seconds < 0) return "";
    // Counts full spans of 24 hours, not calendar days: a login 23 hours ago is day 0 and shows
    // its time, even if it was yesterday. A date in the future has already given an empty text.
    const int64_t days = int64_t(std::floor(seconds / 86400));
    const KAPPA_StringManager* texts = mCore.sharedStringManager();
    if (!texts) return "";
    if (days == 0)
        return texts->getStringWithKeyAndData(346, "%DATE%",
                                              Fdn::ShortTimeFormatter(texts->getLanguageCode()).Format(*date));
    if (days == 1) return texts->getStringWithKey(347);
    // The branches run from small to large, so each needs only its upper bound. The divisions
    // round down: 20 days give 20 / 7 = 2 weeks, 28 to 59 days the fixed text 351, and 95 days 95
    // / 30 = 3 months.
    if (days < 7) return texts->getStringWithKeyAndData(348, "%DAYS%", std::to_string(days));
    if (days < 14) return texts->getStringWithKey(349);
    if (days < 28) return texts->getStringWithKeyAndData(350, "%WEEKS%", std::to_string(days / 7));
    if (days < 60) return texts->getStringWithKey(351);
    return texts->getStringWithKeyAndData(368, "%MONTHS%", std::to_string(days / 30));
}

std::string KAPPA_DataManager::getFullnameString(const OptText& firstName, const OptText& lastName) {
    if (firstName && lastName) return *firstName + " " + *lastName;
    return firstName ? *firstName : lastName ? *lastName : "";
}

std::string KAPPA_DataManager::interfaceLanguage() {
    const KAPPA_StringManager* texts = mCore.sharedStringManager();
    return texts ? texts->getLanguageCode() : "en";
}

std::string KAPPA_DataManager::getStringFromDate(const std::optional<Fdn::Date>& date) {
    if (!date) return "";
    return Fdn::ShortDateTimeFormatter(interfaceLanguage()).Format(*date);
}

// Null clears the profile held; a user replaces it whole. If the new profile's avatar has not been
// fetched it is asked for, but without a call record, so no batch waits for it.
void KAPPA_DataManager::setUser(const std::shared_ptr<SocialUser>& user) {
    mMyProfile = user ? KAPPA_MyProfile::initWithSocialUser(*user) : nullptr;
    if (mMyProfile && !mMyProfile->isAvatarFetched())
        Register(mCore.VELD_GetAvatarsByUserIds(LatticeIds({mMyProfile->keystoneId}), kListener), SocialEvent(109));
}

void KAPPA_DataManager::setProfileData(std::shared_ptr<IdentityUserProfile> profile) {
    if (mMyProfile) mMyProfile->setProfile(std::move(profile));
}

void KAPPA_DataManager::setUserAvatar(std::shared_ptr<IdentityAvatar> avatar) {
    if (mMyProfile) mMyProfile->avatar = std::move(avatar);
}

void KAPPA_DataManager::handleGoogleContactsSearchRetrieved() {
    // Completes the search with empty lists, so its record no longer holds back the batch.
    handleDataLayerCallCompleted("DL_FRIENDS_SEARCH_RETRIEVED", EmptySearch());
}

void KAPPA_DataManager::RequestAvatars(const Fdn::Array& keystoneIds) {
    if (keystoneIds.empty()) return;
    Register(mCore.VELD_GetAvatarsByUserIds(keystoneIds, kListener), SocialEvent(109));
}

}  // namespace QZ::Social
