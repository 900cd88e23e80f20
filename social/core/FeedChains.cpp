// The feed and story chains, their starters and the challenge story.

#include "social/core/FeedChains.h"

#include "social/core/ChainedRequestManager.h"
#include "social/core/GameInfo.h"
#include "social/core/IdentityRecords.h"
#include "social/core/ProfileChains.h"
#include "social/core/SocialContext.h"
#include "social/data/QZMTX_KAPPAData.h"
#include "social/data/SocialUser.h"
#include "social/data/Social_Info.h"

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

namespace {

// Lets the handlers compare an event with the numeric codes used in this module.
SocialEvent Ev(int32_t code) { return SocialEvent(code); }

// Keeps empty parts: "12,34" gives "12" and "34", "12,,34" gives an empty text between them, and
// an empty text gives one empty part. The feed chain avoids that last case by entering state 3
// only with a non-empty text.
std::vector<std::string> SplitAtCommas(const std::string& text) {
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        const size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return parts;
        start = comma + 1;
    }
}

}  // namespace

// --- CRGetUserFeeds ---

CRGetUserFeeds::CRGetUserFeeds(SocialContext& context, std::optional<std::string> latticeIds,
                               std::optional<std::string> categories, bool includeGlobal, int32_t pageNum,
                               int32_t pageSize, std::optional<Fdn::Date> lastUpdateTime)
    : StepChain(context, 7), m_LatticeIdConcatenation(std::move(latticeIds)), m_Categories(std::move(categories)),
      m_IncludeGlobal(includeGlobal), m_PageNum(pageNum), m_PageSize(pageSize), m_LastUpdateTime(lastUpdateTime) {
    // One -1 replaces both numbers: page 3 with size -1 becomes page 0 of 200, not page 3 of 200.
    if (m_PageNum == -1 || m_PageSize == -1) {
        m_PageNum = 0;
        m_PageSize = 200;
    }
    // Comes after the replacement above, so the cache gets the same page and size as the request
    // sent in state 5.
    if (QZMTX_KAPPAData* cache = context.GetKappaData()) cache->setUserFeedsPaginationNum(m_PageNum, m_PageSize);
    // Given ids skip the friend list and are looked up first. An empty text counts as no ids and
    // starts with the friends.
    m_State = m_LatticeIdConcatenation && !m_LatticeIdConcatenation->empty() ? 3 : 1;
}

// States 1, 3 and 5 each start one request, and the even state after each waits for its answer.
// The 8 handed to Sent is this chain's failure state.
void CRGetUserFeeds::sendNextRequest(ChainedRequestManager&) {
    switch (m_State) {
    // This starts another chain, CRGetFriendList, whose final 103 or 102 is the answer awaited in
    // state 2. Passing false lets it use a friend list that is still fresh in the cache.
    case 1: return Sent(mContext.GetFriendList(false), 8);
    // The ids go in the second list, the lattice ids; the first list takes keystone ids and stays
    // empty.
    case 3: return Sent(mContext.GetUserInfos({}, SplitAtCommas(*m_LatticeIdConcatenation)), 8);
    case 5:
        return Sent(mContext.RequestUserFeeds(m_LatticeIdConcatenation.value_or(""), m_Categories, m_IncludeGlobal,
                                              m_PageNum, m_PageSize, m_LastUpdateTime),
                    8);
    default: return;
    }
}

bool CRGetUserFeeds::isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const {
    switch (m_State) {
    case 2: return Awaits(requestId, event, {102, 103});
    // The user records' failure ends the chain as well as an empty answer does.
    case 4: return Awaits(requestId, event, {165, 166});
    // Both pairs are accepted because GetUserFeeds and GetChallengeFeeds share this class: 42 and
    // 43 belong to the former, 155 and 156 to the latter.
    case 6: return Awaits(requestId, event, {42, 43, 155, 156});
    default: return false;
    }
}

// In the switch, a return means the next state is set, while a break falls to the common failure
// ending below it. A new case that breaks after success would be reported as an error.
void CRGetUserFeeds::handleResponseFromRequestId(int32_t, SocialEvent event, const Fdn::Value& data) {
    m_PendingRequestId = -1;
    // Tested before the state, so a server error in any waiting state ends in 9 with the results
    // emptied.
    if (IsServerError(event)) {
        m_CompletedResults = Fdn::Value();
        m_State = 9;
        return;
    }
    switch (m_State) {
    case 2:
        if (event != Ev(103)) break;
        m_SocialUsersIds = UsersOf(data["friendsList"]);
        // Reset first because the loop appends to it and tests it for the separator. Friends
        // without an id are skipped without leaving a stray comma: "12", none, "34" gives "12,34".
        m_LatticeIdConcatenation = std::string();
        for (const auto& user : m_SocialUsersIds)
            if (user->qzmobileUserId && !user->qzmobileUserId->empty())
                *m_LatticeIdConcatenation += (m_LatticeIdConcatenation->empty() ? "" : ",") + *user->qzmobileUserId;
        // Reached even with no friends; the feed is then requested with an empty id text. State 4
        // differs here, since an empty answer there is a failure.
        m_State = 5;
        return;
    case 4:
        if (event != Ev(166)) break;
        m_SocialUsersIds = UsersOf(data["userInfo"]);
        // The records only confirm that the given users exist; the feed request still uses the id
        // text as the caller passed it.
        if (m_SocialUsersIds.empty()) break;
        m_State = 5;
        return;
    case 6:
        // The feed's answer is kept unchanged for failure too, unlike the earlier steps, whose
        // failures pass through ErrorResult.
        m_CompletedResults = data;
        m_State = event == Ev(42) || event == Ev(155) ? 7 : 8;
        return;
    default: return;
    }
    m_CompletedResults = ErrorResult(data);
    m_State = 8;
}

// State 10, cancelled, reaches the default branch: the chain is finished and no event goes out.
void CRGetUserFeeds::sendCompleteEvent(ChainedRequestManager& manager) {
    switch (m_State) {
    case 7: return Deliver(manager, m_OriginalSuccessEvent);
    case 8: return Deliver(manager, m_OriginalErrorEvent);
    case 9: return DeliverTimedOut(manager);
    default: return finishChainedRequest(manager);
    }
}

int32_t SocialContext::GetUserFeeds(const std::optional<std::string>& latticeIds,
                                    const std::optional<std::string>& categories, bool includeGlobal, int32_t pageNumber,
                                    int32_t pageSize, std::optional<Fdn::Date> lastUpdateTime) {
    CheckMTXController();
    // The success code comes before the error code, here and in the other starters.
    return StartChain(*this,
                      std::make_shared<CRGetUserFeeds>(*this, latticeIds, categories, includeGlobal, pageNumber, pageSize,
                                                       lastUpdateTime),
                      42, 43);
}

// The feed chain with its category fixed and its own pair of codes, so listeners can tell a
// challenge feed from an ordinary one.
int32_t SocialContext::GetChallengeFeeds(const std::optional<std::string>& latticeIds, bool includeGlobal,
                                         int32_t pageNumber, int32_t pageSize, std::optional<Fdn::Date> lastUpdateTime) {
    CheckMTXController();
    return StartChain(*this,
                      std::make_shared<CRGetUserFeeds>(*this, latticeIds, std::string("nimbus_challenge"), includeGlobal,
                                                       pageNumber, pageSize, lastUpdateTime),
                      155, 156);
}

// --- CRDeleteStory ---

void CRDeleteStory::sendNextRequest(ChainedRequestManager&) { Sent(mContext.DeleteNewsFeedStory(m_NewsFeedId), 4); }

// Anything other than 47 is a failure and keeps the answer's data, a time-out included.
void CRDeleteStory::handleResponseFromRequestId(int32_t, SocialEvent event, const Fdn::Value& data) {
    m_PendingRequestId = -1;
    m_CompletedResults = data;
    if (event != Ev(47)) {
        m_State = 4;
        return;
    }
    // Runs only after the backend has confirmed the deletion, so a failed attempt leaves the story
    // in the cached feed and in the displayed challenges.
    if (QZMTX_KAPPAData* cache = mContext.GetKappaData()) {
        cache->deleteNewsFeed(m_NewsFeedId);
        cache->deleteChallengesFeedsDisplayed(m_NewsFeedId);
    }
    m_State = 3;
}

void CRDeleteStory::sendCompleteEvent(ChainedRequestManager& manager) {
    Deliver(manager, m_State == 3 ? m_OriginalSuccessEvent : m_OriginalErrorEvent);
}

int32_t SocialContext::DeleteStory(const std::string& newsFeedId) {
    CheckMTXController();
    return StartChain(*this, std::make_shared<CRDeleteStory>(*this, newsFeedId), 47, 48);
}

// --- CRPostUserListStatsGetUserInfo ---

CRPostUserListStatsGetUserInfo::CRPostUserListStatsGetUserInfo(SocialContext& context,
                                                               std::vector<std::string> keystoneIds,
                                                               std::vector<std::string> latticeIds)
    : StepChain(context, 3), m_KeystoneIds(std::move(keystoneIds)), m_LatticeIds(std::move(latticeIds)) {
    // The chain runs under the leaderboard's request id, which has to stay registered after the
    // chain ends.
    removeRequestIdOnFinish(false);
}

void CRPostUserListStatsGetUserInfo::sendNextRequest(ChainedRequestManager&) {
    Sent(mContext.GetUserInfos(m_KeystoneIds, m_LatticeIds), 4);
}

void CRPostUserListStatsGetUserInfo::handleResponseFromRequestId(int32_t, SocialEvent event, const Fdn::Value& data) {
    m_PendingRequestId = -1;
    m_CompletedResults = IsServerError(event) ? Fdn::Value() : data;
    m_State = IsServerError(event) ? 5 : event == Ev(166) ? 3 : 4;
}

// Success sends no event of its own: the records go to the session, which completes the
// leaderboard. With no session the chain still finishes, silently.
void CRPostUserListStatsGetUserInfo::sendCompleteEvent(ChainedRequestManager& manager) {
    if (m_State == 5) return DeliverTimedOut(manager);
    if (m_State != 3) return Deliver(manager, m_OriginalErrorEvent);
    if (Social_Info* session = mContext.GetSocialInfo()) {
        // Set before the call below, so the session handles the records under the leaderboard's
        // id.
        session->requestId = m_OriginalRequestId;
        session->didReceiveUserInfo(UsersOf(m_CompletedResults["userInfo"]), "kappa");
    }
    finishChainedRequest(manager);
}

// Registers the chain under an id that already exists, so it does not go through StartChain and
// returns no id. The success event is -1 because the success path never delivers one; 81 reports a
// failure.
void SocialContext::StartLeaderboardUserInfo(int32_t leaderboardRequestId, const std::vector<std::string>& latticeIds) {
    auto chain = std::make_shared<CRPostUserListStatsGetUserInfo>(*this, std::vector<std::string>(), latticeIds);
    chain->initOriginalRequestId(leaderboardRequestId, SocialEvent(-1), Ev(81));
    GetChainedRequestManager().addChainedRequest(std::move(chain));
}

}  // namespace QZ::Social
