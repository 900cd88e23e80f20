#pragma once
// A multi-step backend operation behind one game-facing request id: it issues its sub-requests
// one after another, consumes their events before anybody else sees them and delivers one final
// event under the outer id. The base answers no question and does nothing; chains override.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value/Value.h"
#include "social/core/SocialEvents.h"

namespace QZ::Social {

class ChainedRequestManager;
enum class RequestEnd : uint8_t;

class ChainedRequest {
public:
    ChainedRequest() = default;
    ChainedRequest(int32_t originalRequestId, SocialEvent successEvent, SocialEvent errorEvent) {
        initOriginalRequestId(originalRequestId, successEvent, errorEvent);
    }
    virtual ~ChainedRequest() = default;

    void initOriginalRequestId(int32_t requestId, SocialEvent successEvent, SocialEvent errorEvent) {
        m_OriginalRequestId = requestId;
        m_OriginalSuccessEvent = successEvent;
        m_OriginalErrorEvent = errorEvent;
    }
    void removeRequestIdOnFinish(bool remove) { m_RemoveRequestIdOnFinish = remove; }
    int32_t getOriginalRequestId() const { return m_OriginalRequestId; }
    // The sub-request ids of the call just issued.
    virtual std::vector<int32_t> getSubRequestIds() const { return {}; }

    virtual bool isCanceled() const { return m_IsCanceled; }
    // True: the chain cancelled its pending call, is final and will deliver its own event. The
    // base answers false, so the manager suppresses the chain's event.
    virtual bool cancel() {
        m_IsCanceled = true;
        return false;
    }
    virtual void sendCompleteEvent(ChainedRequestManager& /*manager*/) {}
    virtual bool isComplete() const { return false; }
    virtual void sendNextRequest(ChainedRequestManager& /*manager*/) {}
    virtual bool isWaitingToSendNextRequest() const { return false; }
    virtual bool isWaitingForNotificationEvent(SocialEvent /*event*/) const { return false; }
    virtual bool isWaitingForResponseFromRequestId(int32_t /*requestId*/, SocialEvent /*event*/) const {
        return false;
    }
    virtual bool isWaitingForResponseFromRequestIdState(int32_t /*requestId*/, CoreRequestKind /*kind*/) const {
        return false;
    }
    virtual void handleNotificationEvent(SocialEvent /*event*/) {}
    virtual void handleResponseFromRequestId(int32_t /*requestId*/, SocialEvent /*event*/,
                                             const QZ::Platform::Foundation::Value& /*data*/) {}
    virtual void handleResponseFromRequestIdState(int32_t /*requestId*/, CoreRequestKind /*kind*/,
                                                  const QZ::Platform::Foundation::Value& /*data*/) {}

    // Releases the outer id in the request-id registry when the chain was told to.
    void finishChainedRequest(ChainedRequestManager& manager);
    // How a failure of the chain ended for its listeners (kept under its outer id before its final
    // event other than the success goes out): as the last step whose event it took ended, or, when
    // no step's event came, as a chain whose requests never left.
    virtual RequestEnd failureEnd() const;
    // Where its change (the step the server acts on) stands, for a cancel to tell whether it left:
    // not yet issued, or the step out now.
    virtual bool changeStepAhead() const { return false; }
    virtual bool changeStepOut() const { return !m_StepAnswered; }
    // Delivers the final event: to a running chain waiting for (outer id, event), else to the
    // listeners; then finishes the chain.
    void deliverCompleteEvent(ChainedRequestManager& manager, SocialEvent event,
                              const QZ::Platform::Foundation::Value& data);
    // The result with `stage` put first in its "errorStages" list (a new dictionary for null);
    // anything that is no dictionary comes back unchanged.
    static QZ::Platform::Foundation::Value logErrorStageInResultDictionary(
        const QZ::Platform::Foundation::Value& result, const std::string& stage);

    int32_t m_OriginalRequestId = -1;
    SocialEvent m_OriginalSuccessEvent = SocialEvent(-1);
    SocialEvent m_OriginalErrorEvent = SocialEvent(-1);
    bool m_RemoveRequestIdOnFinish = true;
    bool m_IsCanceled = false;
    std::optional<std::string> m_Comment;
    // How the request of the last event the chain took ended (the manager notes it as it hands
    // the event over), and whether any came.
    RequestEnd m_LastStepEnd{};
    bool m_StepAnswered = false;
};

}  // namespace QZ::Social
