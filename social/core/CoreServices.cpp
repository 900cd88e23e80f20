// The social core's remaining plain services: the social cache's and the picture cache's
// entries, the Facebook, Gmail and Tempest helpers, the single-request submitters, the wall-post
// message and news-feed requests, and the notification-resume record.

#include <cctype>
#include <cstdio>

#include "platform/foundation/value/ValueJson.h"
#include "platform/services/Services.h"
#include "social/core/CoreController.h"
#include "social/core/CoreText.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/SocialContext.h"
#include "social/data/PictureImageCache.h"
#include "social/data/QZMTX_KAPPAData.h"
#include "social/data/Social_Info.h"

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

namespace {

using Kind = CoreRequestKind;

// The parts of a comma-separated text, each once, in order; "0" left out when asked.
std::string JoinedOnce(const std::string& text, bool skipZero) {
    // Works through the text part by part. With skipZero, "12,0,12,,123" gives "12,123": the zero,
    // the repeat and the empty part are left out. Parts are not trimmed, so " 12" and "12" count
    // as two different ids.
    std::string joined;
    size_t start = 0;
    // After a trailing comma the start equals the text's size. That last pass is legal for substr
    // and gives an empty part, which is dropped. An empty text likewise takes one pass and returns
    // an empty result.
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Whole ids are compared: "12" after "123" is an id of its own.
        if (!part.empty() && !(skipZero && part == "0") && ("," + joined + ",").find("," + part + ",") == std::string::npos)
            joined += (joined.empty() ? "" : ",") + part;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return joined;
}

}  // namespace

// --- The social cache and the picture cache -----------------------------------------------------

void SocialContext::DeleteNewsFeedsFromUser(const std::string& latticeId) {
    // Without a cache the call does nothing and reports nothing, like the other void wrappers
    // around the social cache below.
    if (QZMTX_KAPPAData* cache = GetKappaData()) cache->deleteNewsFeedsFromUser(latticeId);
}

void SocialContext::ClearReceivedInvites() {
    if (QZMTX_KAPPAData* cache = GetKappaData()) cache->clearReceivedInvites();
}

void SocialContext::ClearCachedFriendIds() {
    if (QZMTX_KAPPAData* cache = GetKappaData()) cache->clearCachedAllFriendsIds();
}

bool SocialContext::HasCachedFriends() {
    QZMTX_KAPPAData* cache = GetKappaData();
    // No cache, no list yet and an empty list all read as false, so a caller cannot tell "not
    // loaded" from "has no friends".
    return cache && cache->getFriendIdList() && !cache->getFriendIdList()->empty();
}

std::shared_ptr<SocialUser> SocialContext::GetSocialUserByKeystoneId(const std::string& keystoneId) {
    QZMTX_KAPPAData* cache = GetKappaData();
    // The text "0" counts as no id, just like an empty one, and is turned away before the cache is
    // searched.
    if (!cache || keystoneId.empty() || keystoneId == "0") return nullptr;
    const auto users = cache->getFullSocialUserWithKeystoneIds(TextList{keystoneId}, std::nullopt);
    return users.empty() ? nullptr : users.front();
}

// The same lookup with the id in the second list. One list is filled and the other is nullopt, so
// the cache is asked by one kind of id at a time. The first match is returned, or null if there is
// none.
std::shared_ptr<SocialUser> SocialContext::GetSocialUserByLatticeId(const std::string& latticeId) {
    QZMTX_KAPPAData* cache = GetKappaData();
    if (!cache || latticeId.empty() || latticeId == "0") return nullptr;
    const auto users = cache->getFullSocialUserWithKeystoneIds(std::nullopt, TextList{latticeId});
    return users.empty() ? nullptr : users.front();
}

void SocialContext::SetChallengesFeedsBadgeCounter(int32_t count) {
    if (QZMTX_KAPPAData* cache = GetKappaData()) cache->setChallengesFeedsBadgeCounter(count);
}

int32_t SocialContext::GetChallengesFeedsBadgeCounter() {
    QZMTX_KAPPAData* cache = GetKappaData();
    // Without a cache the answer is 0, the same as having nothing to show.
    return cache ? cache->getChallengesFeedsBadgeCounter() : 0;
}

void SocialContext::MarkAllChallengesAndInvitesDisplayed() {
    QZMTX_KAPPAData* cache = GetKappaData();
    if (!cache) return;
    cache->setAllChallengesFeedsAlreadyDisplayed();
    cache->setAllInvitesAlreadyDisplayed();
}

int32_t SocialContext::GetFriendsBadgeCounter() {
    QZMTX_KAPPAData* cache = GetKappaData();
    return cache ? cache->getFriendsBadgeCounter() : 0;
}

void SocialContext::LoadPictureImage(const std::string& url, PictureOwner delegate, PictureAction action) {
    // Without a picture cache the request is dropped, and this method never calls the action. The
    // delegate given here is also what CancelPictureImageLoads() takes to call the loads off.
    if (PictureImageCache* pictures = sharedPictureImageCache()) pictures->getImageWithDelegate(delegate, std::move(action), url);
}

void SocialContext::CancelPictureImageLoads(PictureOwner delegate) {
    if (PictureImageCache* pictures = sharedPictureImageCache()) pictures->cancelDelegate(delegate);
}

// --- Facebook and Gmail -------------------------------------------------------------------------

int32_t SocialContext::GetFacebookFriends() {
    // Outcomes known at once are queued as events under the returned id: 65 when there is no
    // signed-in user, 78 with the list when it is still fresh, and 79 when there is no agent to
    // ask. Otherwise the agent is asked for the friends.
    CheckMTXController();
    const int32_t requestId = getNextRequestId();
    Social_Info* session = mpSocialInfo;
    if (!mbFacebookSignedIn || !session || !session->mUser) {
        QueueDelayedEvent(SocialEvent(65), requestId, Fdn::Value("-1001"));
        return requestId;
    }
    // A fresh list is answered from fbFriendsArray. The agent is not asked and the session's
    // requestId stays as it was.
    if (session->isFbFriendListFresh()) {
        Fdn::Array friends;
        for (const auto& user : session->fbFriendsArray) friends.push_back(Fdn::Value(user));
        Fdn::Dictionary data;
        data.Set("friendsList", Fdn::Value(std::move(friends)));
        QueueDelayedEvent(SocialEvent(78), requestId, Fdn::Value(std::move(data)));
        return requestId;
    }
    // getFriends() takes no id, so the id is left in the session before the call. The next call
    // that stores its own id there replaces it.
    session->requestId = requestId;
    if (FacebookAgent* agent = session->facebookAgent())
        agent->getFriends();
    else
        QueueDelayedEvent(SocialEvent(79), requestId, Social_Info::FacebookErrorDict(-1003));
    return requestId;
}

int32_t SocialContext::FacebookLogout() {
    CheckMTXController();
    const int32_t requestId = getNextRequestId();
    FacebookAgent* agent = mpSocialInfo ? mpSocialInfo->facebookAgent() : nullptr;
    if (!agent) {
        // Without an agent there is no session to end, but event 69 is still queued so that the
        // returned id gets an answer.
        QueueDelayedEvent(SocialEvent(69), requestId, Fdn::Value());
        return requestId;
    }
    mpSocialInfo->requestId = requestId;
    agent->fbLogout(false);
    return requestId;
}

bool SocialContext::IsFacebookConnected() const { return mpSocialInfo && mpSocialInfo->isConnected(); }

FBLoginButton* SocialContext::GetFacebookLoginButton(int32_t type) {
    FacebookAgent* agent = mpSocialInfo ? mpSocialInfo->facebookAgent() : nullptr;
    // The pointer leads to the object getLoginButton() refers to, so the caller must not delete
    // it. It is null without a session or an agent.
    return agent ? &agent->getLoginButton(type) : nullptr;
}

int32_t SocialContext::GetGoogleContacts(const std::string& account, const std::string& password) {
    CheckMTXController();
    const int32_t requestId = getNextRequestId();
    if (!mpSocialInfo) {
        QueueDelayedEvent(SocialEvent(232), requestId, Social_Info::FacebookErrorDict(-1003));
        return requestId;
    }
    // As with the Facebook calls, the id goes into the session first because getContacts() takes
    // only the account and the password.
    mpSocialInfo->requestId = requestId;
    mpSocialInfo->googleAgent().getContacts(account, password);
    return requestId;
}

// --- Tempest ------------------------------------------------------------------------------------

bool SocialContext::IsTempestAuthenticated() const { return mpSocialInfo && mpSocialInfo->isTempestAuthenticated(); }

int32_t SocialContext::GetTempestAchievements(const std::string& userId) {
    CheckMTXController();
    const int32_t requestId = getNextRequestId();
    // addState() carries only a kind and an id, so the user whose achievements are wanted has to
    // be put into the session beforehand.
    if (mpSocialInfo) {
        mpSocialInfo->requestId = requestId;
        mpSocialInfo->setAchievementsUserId(userId);
    }
    // Achievements are asked for directly only when their types are already in the session. With
    // no types, or no session at all, the types are requested first under the same id.
    const bool typesKnown = mpSocialInfo && !mpSocialInfo->achievementTypes.empty();
    mController->addState(typesKnown ? Kind::kGetTempestAchievements : Kind::kGetTempestAchievementTypes, requestId);
    return requestId;
}

// --- Single requests ----------------------------------------------------------------------------

int32_t SocialContext::GetGeolocation() {
    CheckMTXController();
    const int32_t requestId = getNextRequestId();
    mController->addState(Kind::kGetGeolocationFromRequest, requestId);
    return requestId;
}

int32_t SocialContext::DeleteNewsFeedStory(const std::string& newsFeedId) {
    CheckMTXController();
    const int32_t requestId = getNextRequestId();
    // The id is encoded so that an "&" or "=" inside it cannot split the query. "params" is one
    // shared slot, which RequestUserFeeds() fills too, so it is set right before the request is
    // added.
    mController->paramsDictionary.Set("params", "newsFeedId=" + stringURLEncode(newsFeedId));
    mController->addState(Kind::kDeleteStory, requestId);
    return requestId;
}

int32_t SocialContext::RequestAnonUid(bool updatePriority) {
    CheckMTXController();
    const int32_t requestId = getNextRequestId();
    mController->paramsDictionary.Set("updatePriority", updatePriority ? "true" : "false");
    // Zero means that no request waits for this one. The store calls put the kind that should
    // follow into this field before they ask for a uid, and a value left there would be taken for
    // a follow-up of this request.
    mController->iReturnState = 0;
    mController->addState(Kind::kGetAnonUid, requestId);
    return requestId;
}

void SocialContext::RecordNotificationResume() {
    // Nothing is tracked without an attribution service or when the user's logging is disabled.
    if (mpAttribution && !IsUserLoggingDisabled()) mpAttribution->TrackEvent("NotificationResume", Fdn::Value());
}

// --- The wall-post message and the news feed ------------------------------------------------------

int32_t SocialContext::RequestMessageForPost(const std::optional<std::string>& friendId,
                                             const std::optional<std::string>& templateTypeCode,
                                             const Fdn::Dictionary& overrideValues) {
    CheckMTXController();
    const int32_t requestId = getNextRequestId();
    const CoreUserInfo& user = *mCoreUserInfo;
    // The friend is kept twice: as the session's current friend, which the next post overwrites,
    // and in friendsIdsQ under this request's id, where it can still be found after another post
    // has started.
    if (mpSocialInfo) {
        mpSocialInfo->requestId = requestId;
        mpSocialInfo->friendId = friendId.value_or("");
        mpSocialInfo->friendsIdsQ.Set(std::to_string(requestId), *mpSocialInfo->friendId);
    }
    CoreMainLog("Requesting for message post on friend(" + friendId.value_or("") +
                ")'s wall. Request Id: " + std::to_string(requestId));
    Fdn::Dictionary body;
    body.Set("clientApiVersion", "1.0.2");
    body.Set("hwId", std::to_string(user.m_iHWID));
    body.Set("sellId", std::to_string(user.m_iAppSellId));
    body.Set("templateTypeCode", templateTypeCode.value_or(""));
    body.Set("language", user.m_LangCode ? Fdn::Value(*user.m_LangCode) : Fdn::Value());
    // The member is left out when there are no overrides, rather than sent as an empty list.
    if (!overrideValues.Empty()) body.Set("overrideValues", NameValueList(overrideValues));
    // The body travels through the session, since addState() takes no data. If it cannot be
    // written as JSON, an empty value is stored and the request is added all the same.
    const auto json = Fdn::ValueToJson(Fdn::Value(std::move(body)));
    if (mpSocialInfo) mpSocialInfo->setPostParamsData(json.Ok() ? OptText(json.value) : OptText());
    mController->addState(Kind::kGetMessageFromTemplateForPost, requestId);
    return requestId;
}

int32_t SocialContext::RequestUserFeeds(const std::string& ownerLatticeIds, const std::optional<std::string>& categories,
                                        bool includeGlobal, int32_t pageNumber, int32_t pageSize,
                                        std::optional<Fdn::Date> lastUpdateTime) {
    CheckMTXController();
    const int32_t requestId = getNextRequestId();
    // Owners "5,0,5,7" become "5,7". For the categories below, zero is not filtered. No categories
    // at all selects the six defaults, while a present but empty text stays empty.
    const std::string owners = ownerLatticeIds.empty() ? std::string() : JoinedOnce(ownerLatticeIds, true);
    const std::string kinds = categories ? JoinedOnce(*categories, false)
                                         : "nimbus_promotion,nimbus_score,nimbus_achievement,nimbus_news,nimbus_info,"
                                           "nimbus_gameplay";
    std::string query = "owners=" + stringURLEncode(owners, ",") + "&categories=" + stringURLEncode(kinds, ",") +
                        "&includeGlobal=" + (includeGlobal ? "true" : "false") +
                        "&locale=" + stringURLEncode(GetUserLanguageCode()) + "&page=" + std::to_string(pageNumber) +
                        "&pageSize=" + std::to_string(pageSize);
    QZMTX_KAPPAData* cache = GetKappaData();
    // When the friend list has changed since the last news feed update, the time is left out even
    // if the caller gave one, so the request is not limited to what is newer than that.
    if (cache && cache->isFriendListUpdatedSinceLastNewsFeedUpdate()) {
        CoreMainLog("Friend list updated since last newsfeed update. Omit lastUpdatedTime parameter in getUserFeeds "
                    "request.");
    } else if (lastUpdateTime) {
        char seconds[32];
        // "%.0f" writes whole seconds, rounded and without an exponent: 1700000000.6 becomes
        // "1700000001".
        std::snprintf(seconds, sizeof seconds, "%.0f", lastUpdateTime->mSince1970);
        query += std::string("&lastUpdatedTime=") + seconds;
    }
    mController->paramsDictionary.Set("params", query);
    // The lowered copy serves only to choose the request kind; the query keeps the caller's
    // spelling. The whole text must match, so "nimbus_challenge,nimbus_news" goes out as an
    // ordinary feed request.
    std::string lowered = categories.value_or("");
    // The cast matters: tolower() is undefined for a negative char, which a byte above 127 can be.
    for (char& c : lowered) c = char(std::tolower(static_cast<unsigned char>(c)));
    mController->addState(lowered == "nimbus_challenge" ? Kind::kGetChallengeFeeds : Kind::kGetUserFeedsForAllGames,
                          requestId);
    return requestId;
}

}  // namespace QZ::Social
