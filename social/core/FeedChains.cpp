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

SocialEvent Ev(int32_t code) { return SocialEvent(code); }


}  // namespace

// --- CRDeleteStory ---

void CRDeleteStory::sendNextRequest(ChainedRequestManager&) { Sent(mContext.DeleteNewsFeedStory(m_NewsFeedId), 4); }

void CRDeleteStory::handleResponseFromRequestId(int32_t, SocialEvent event, const Fdn::Value& data) {
    m_PendingRequestId = -1;
    m_CompletedResults = data;
    if (event != Ev(47)) {
        m_State = 4;
        return;
    }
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

void CRPostUserListStatsGetUserInfo::sendCompleteEvent(ChainedRequestManager& manager) {
    if (m_State == 5) return DeliverTimedOut(manager);
    if (m_State != 3) return Deliver(manager, m_OriginalErrorEvent);
    if (Social_Info* session = mContext.GetSocialInfo()) {
        session->requestId = m_OriginalRequestId;
        session->didReceiveUserInfo(UsersOf(m_CompletedResults["userInfo"]), "kappa");
    }
    finishChainedRequest(manager);
}

void SocialContext::StartLeaderboardUserInfo(int32_t leaderboardRequestId, const std::vector<std::string>& latticeIds) {
    auto chain = std::make_shared<CRPostUserListStatsGetUserInfo>(*this, std::vector<std::string>(), latticeIds);
    chain->initOriginalRequestId(leaderboardRequestId, SocialEvent(-1), Ev(81));
    GetChainedRequestManager().addChainedRequest(std::move(chain));
}

}  // namespace QZ::Social
