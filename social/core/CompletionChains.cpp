/*
 * Ends chains in the manager's completion pass: the delayed kinds are complete from construction
 * and hand out their stored result, while the ignoring kind claims one request's success, error,
 * time-out or account failure.
 */
#include "social/core/CompletionChains.h"

#include "social/core/ChainedRequestManager.h"

namespace QZ::Social {

void CRDelayedCompleteEvent::sendCompleteEvent(ChainedRequestManager& manager) {
    deliverCompleteEvent(manager, CompletionEvent(), m_Results);
    // Comes last because the callback may give the id back, which the delivery above still uses.
    AfterDelivery();
}

void CRDelayedGameEvent::sendCompleteEvent(ChainedRequestManager& manager) {
    mListeners.VELD_NotifyGame(CompletionEvent(), m_OriginalRequestId, m_Results);
    finishChainedRequest(manager);
    AfterDelivery();
}

bool CRIgnoreResponse::isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const {
    if (requestId != m_PendingRequestId) return false;
    return event == m_OriginalSuccessEvent || event == m_OriginalErrorEvent ||
           event == SocialEvent::kRequestTimedOut || event == SocialEvent::kAccountRequestFailed;
}

}  // namespace QZ::Social
