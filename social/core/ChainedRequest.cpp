#include "social/core/ChainedRequest.h"

#include "social/core/ChainedRequestManager.h"

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

void ChainedRequest::finishChainedRequest(ChainedRequestManager& manager) {
    if (m_RemoveRequestIdOnFinish && m_OriginalRequestId >= 0) manager.RequestIds().Release(m_OriginalRequestId);
}

void ChainedRequest::deliverCompleteEvent(ChainedRequestManager& manager, SocialEvent event, const Fdn::Value& data) {
    if (manager.isChainedRequestWaitingforResponseFromRequestId(m_OriginalRequestId, event))
        manager.handleResponseFromRequestId(m_OriginalRequestId, event, data);
    else
        manager.SendToListeners(event, m_OriginalRequestId, data);
    finishChainedRequest(manager);
}

Fdn::Value ChainedRequest::logErrorStageInResultDictionary(const Fdn::Value& result, const std::string& stage) {
    if (!result.IsNull() && !result.IsDictionary()) return result;
    Fdn::Value copy = result.IsDictionary() ? result : Fdn::Value(Fdn::Dictionary{});
    Fdn::Dictionary& dictionary = copy.MutableDictionary();
    Fdn::Array stages;
    if (const Fdn::Value* old = dictionary.Find("errorStages"); old && old->IsArray()) stages = old->GetArray();
    stages.insert(stages.begin(), Fdn::Value(stage));
    dictionary.Set("errorStages", Fdn::Value(std::move(stages)));
    return copy;
}

}  // namespace QZ::Social
