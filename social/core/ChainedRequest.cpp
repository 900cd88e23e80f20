/*
 * Ends a chain for the code that asked for it: notes how it failed, passes its final event on and
 * gives its outer id back. It also builds the error trail that a failing chain can attach to its
 * result.
 */
#include "social/core/ChainedRequest.h"

#include "social/core/ChainedRequestManager.h"
#include "social/core/ISocialCore.h"

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

void ChainedRequest::finishChainedRequest(ChainedRequestManager& manager) {
    // A negative id means no outer request was ever set, so there is nothing to release.
    if (m_RemoveRequestIdOnFinish && m_OriginalRequestId >= 0) manager.RequestIds().Release(m_OriginalRequestId);
}

RequestEnd ChainedRequest::failureEnd() const {
    if (m_LastStepEnd != RequestEnd::kNotFailed) return m_LastStepEnd;
    // Its step was answered and the chain could not go on with the answer: refused.
    return m_StepAnswered ? RequestEnd::kRefused : RequestEnd::kNotSent;
}

void ChainedRequest::deliverCompleteEvent(ChainedRequestManager& manager, SocialEvent event, const Fdn::Value& data) {
    // The end is noted before the event goes out, because an outer chain taking this event reads
    // it through EndOf in the manager's handleResponseFromRequestId.
    if (event != m_OriginalSuccessEvent && m_OriginalRequestId >= 0)
        manager.RequestIds().SetEnd(m_OriginalRequestId, failureEnd());
    if (manager.isChainedRequestWaitingforResponseFromRequestId(m_OriginalRequestId, event))
        manager.handleResponseFromRequestId(m_OriginalRequestId, event, data);
    else
        manager.SendToListeners(event, m_OriginalRequestId, data);
    // Released last, so the id is still registered while the receivers handle the event.
    finishChainedRequest(manager);
}

Fdn::Value ChainedRequest::logErrorStageInResultDictionary(const Fdn::Value& result, const std::string& stage) {
    if (!result.IsNull() && !result.IsDictionary()) return result;
    Fdn::Value copy = result.IsDictionary() ? result : Fdn::Value(Fdn::Dictionary{});
    Fdn::Dictionary& dictionary = copy.MutableDictionary();
    Fdn::Array stages;
    // An "errorStages" entry that is not an array is replaced by a new list.
    if (const Fdn::Value* old = dictionary.Find("errorStages"); old && old->IsArray()) stages = old->GetArray();
    // The newest stage goes first: "login" logged by an inner step and then "sync" by its caller
    // give ["sync", "login"].
    stages.insert(stages.begin(), Fdn::Value(stage));
    dictionary.Set("errorStages", Fdn::Value(std::move(stages)));
    return copy;
}

}  // namespace QZ::Social
