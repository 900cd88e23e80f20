// The friend-list chain of the social session.

#include "social/core/SocialInfoChains.h"

#include <string>
#include <vector>

#include "social/core/ChainedRequestManager.h"
#include "social/core/CoreController.h"
#include "social/core/SocialContext.h"
#include "social/data/Social_Info.h"

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

CRSocialInfoGetFriendInfo::CRSocialInfoGetFriendInfo(SocialContext& context, const IdList& /*keystoneIds*/,
                                                     const IdList& /*latticeIds*/)
    : StepChain(context, 3) {}

void CRSocialInfoGetFriendInfo::sendNextRequest(ChainedRequestManager&) {
    Sent(mContext.GetFriendList(false), 4);
}

void CRSocialInfoGetFriendInfo::handleResponseFromRequestId(int32_t, SocialEvent event, const Fdn::Value& data) {
    m_PendingRequestId = -1;
    m_CompletedResults = data;
    if (IsServerError(event))
        m_State = 5;
    else
        m_State = event == SocialEvent(103) ? 3 : 4;
}

void CRSocialInfoGetFriendInfo::sendCompleteEvent(ChainedRequestManager& manager) {
    Social_Info* session = mContext.GetSocialInfo();
    if (m_State == 3) {
        if (session)
            session->didReceiveFriendsList(UsersOf(m_CompletedResults["friendsList"]), kSocialNetwork,
                                           m_OriginalRequestId);
        // The session's requests for the friends' ids or statistics may answer under this id:
        // it is released by their answer then.
        if (!mContext.GetController().HoldsRequestId(m_OriginalRequestId)) finishChainedRequest(manager);
        return;
    }
    if (session) {
        const bool timedOut = m_State == 5;
        const SocialEvent event = timedOut ? SocialEvent::kRequestTimedOut : m_OriginalErrorEvent;
        const Fdn::Value data = timedOut ? Fdn::Value() : m_CompletedResults;
        // Emptied first: a request queued again by a listener of the failure stays queued.
        const std::vector<std::string> waiting = session->getRequestIdsFromFriendsLeaderboardQueue();
        session->clearFriendsLeaderboardQueue();
        for (const std::string& key : waiting) {
            const int32_t requestId = Fdn::IntValueOf(key);
            if (manager.isChainedRequestWaitingforResponseFromRequestId(requestId, event))
                manager.handleResponseFromRequestId(requestId, event, data);
            else
                manager.SendToListeners(event, requestId, data);
            // Answered: the id is free unless a chain or a queued request still runs under it.
            mContext.ReleaseUnheldRequestId(requestId);
        }
    }
    finishChainedRequest(manager);
}

}  // namespace QZ::Social
