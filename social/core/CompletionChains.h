#pragma once
// Chains that only use the manager's completion pass: a known result delivered on the next pass
// rather than inside the caller (so the caller holds its request id first), the same straight to
// the game, and the swallowing of one answer nobody wants any more.

#include <cstdint>
#include <functional>

#include "social/core/ChainedRequest.h"
#include "social/core/SocialListeners.h"

namespace QZ::Social {

class CRDelayedCompleteEvent : public ChainedRequest {
public:
    // Both events are `event`; the request id stays registered when the chain finishes.
    CRDelayedCompleteEvent(int32_t requestId, SocialEvent event, QZ::Platform::Foundation::Value results)
        : ChainedRequest(requestId, event, event), m_Results(std::move(results)) {
        removeRequestIdOnFinish(false);
    }
    bool isComplete() const override { return true; }
    // To a chain waiting for (id, event), else to the listener bound to the id.
    void sendCompleteEvent(ChainedRequestManager& manager) override;
    // Run after delivery with the request id (the module gives the id back there unless
    // something still holds it).
    void SetAfterDelivery(std::function<void(int32_t)> afterDelivery) { mAfterDelivery = std::move(afterDelivery); }

protected:
    SocialEvent CompletionEvent() const {
        return int32_t(m_OriginalSuccessEvent) >= 0 ? m_OriginalSuccessEvent : m_OriginalErrorEvent;
    }
    void AfterDelivery() {
        if (mAfterDelivery) mAfterDelivery(m_OriginalRequestId);
    }
    QZ::Platform::Foundation::Value m_Results;
    std::function<void(int32_t)> mAfterDelivery;
};

class CRDelayedGameEvent final : public CRDelayedCompleteEvent {
public:
    CRDelayedGameEvent(SocialListeners& listeners, int32_t requestId, SocialEvent event,
                       QZ::Platform::Foundation::Value results)
        : CRDelayedCompleteEvent(requestId, event, std::move(results)), mListeners(listeners) {}
    // Straight to the game, whatever waits or is bound.
    void sendCompleteEvent(ChainedRequestManager& manager) override;

private:
    SocialListeners& mListeners;
};

class CRIgnoreResponse final : public ChainedRequest {
public:
    CRIgnoreResponse(int32_t pendingRequestId, SocialEvent successEvent, SocialEvent errorEvent)
        : ChainedRequest(pendingRequestId, successEvent, errorEvent), m_PendingRequestId(pendingRequestId) {}
    // The answer's success or error event, and also the time-out (36) and the account module's
    // failure (110), so a failed request does not keep the chain, and its id, for ever.
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override;
    void handleResponseFromRequestId(int32_t, SocialEvent, const QZ::Platform::Foundation::Value&) override {
        m_State = 2;
    }
    bool isComplete() const override { return m_State == 2; }

    int32_t m_PendingRequestId = -1;
    int32_t m_State = 1;  // 0 new, 1 waiting, 2 answered
};

}  // namespace QZ::Social
