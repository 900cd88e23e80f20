#pragma once
// The bookkeeping of the chains that read and change the social data (profiles, avatars, feeds,
// stories, games, messages): a numbered state whose odd values below the first end state send,
// the one request in flight, and the result the final event carries. A pending request's
// time-out (36) and the account layer's failure (110) reach the chain too, so no chain waits for
// ever on an answer that will not come.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value/Value.h"
#include "social/core/ChainedRequest.h"

namespace QZ::Social {

class SocialContext;
class SocialUser;

class StepChain : public ChainedRequest {
public:
    std::vector<int32_t> getSubRequestIds() const override;
    bool isWaitingToSendNextRequest() const override { return m_State < mFirstEndState && m_State % 2 == 1; }
    bool isComplete() const override { return m_State >= mFirstEndState; }

    int32_t m_State = 1;
    int32_t m_PendingRequestId = -1;
    QZ::Platform::Foundation::Value m_CompletedResults;

    // The failure data as the error dictionary: data holding "errorCode" pass unchanged; a reply
    // gives its "error" (else "resultCode") and "message"; a bare text or number is the code.
    static QZ::Platform::Foundation::Value ErrorResult(const QZ::Platform::Foundation::Value& data);
    // The events a failed step can end with besides its own: a time-out (36) or an account
    // failure (110).
    static bool IsFailureEvent(SocialEvent event) {
        return event == SocialEvent::kRequestTimedOut || event == SocialEvent::kAccountRequestFailed;
    }
    // The step just taken got no answer (or never left): one of those events for a request the
    // server did not refuse. A refused step ends the chain with its error, not as timed out.
    bool IsServerError(SocialEvent event) const;

protected:
    StepChain(SocialContext& context, int32_t firstEndState) : mFirstEndState(firstEndState), mContext(context) {}
    // The answer is for the request in flight and is one of `events`, a time-out or an account
    // failure; only while waiting (an even state).
    bool Awaits(int32_t requestId, SocialEvent event, std::initializer_list<int32_t> events) const;
    // Takes the id of the request just sent; a refused one (negative) ends the chain at once with
    // "-21003" in `failedState`.
    void Sent(int32_t requestId, int32_t failedState);
    // Cancels the request in flight (unless it is the chain's own id) and moves to `canceledState`.
    bool CancelTo(int32_t canceledState);
    // The final event with the result, to a chain waiting for it, else to the listeners; then the
    // chain finishes.
    void Deliver(ChainedRequestManager& manager, SocialEvent event) {
        deliverCompleteEvent(manager, event, m_CompletedResults);
    }
    void DeliverTimedOut(ChainedRequestManager& manager) {
        deliverCompleteEvent(manager, SocialEvent::kRequestTimedOut, QZ::Platform::Foundation::Value());
    }
    // The end of the chains with one success, one failure and one time-out state.
    void DeliverEnd(ChainedRequestManager& manager, int32_t successState, int32_t timedOutState) {
        if (m_State == timedOutState) return DeliverTimedOut(manager);
        Deliver(manager, m_State == successState ? m_OriginalSuccessEvent : m_OriginalErrorEvent);
    }
    // {"userInfo": the cache's full records of the ids, "resultCode": "0"}.
    QZ::Platform::Foundation::Value UserInfoResult(const std::optional<std::vector<std::string>>& keystoneIds,
                                                   const std::optional<std::vector<std::string>>& latticeIds);

    const int32_t mFirstEndState;
    SocialContext& mContext;
};

// ASCII letters compared without regard to case.
bool EqualsIgnoringCase(const std::string& a, const std::string& b);

// The user records of a list; other entries are skipped.
std::vector<std::shared_ptr<SocialUser>> UsersOf(const QZ::Platform::Foundation::Value& list);

// The entries of a list as texts: a text as it is, anything else as it describes itself.
std::vector<std::string> TextsOf(const QZ::Platform::Foundation::Array& values);

}  // namespace QZ::Social
