#pragma once
// The friend list the social session's friend statistics need: the signed-in user's friends go to
// the session, which asks the game backend for their ids and statistics under the chain's request
// id; a failure reaches every request waiting for the friends leaderboard.

#include <cstdint>

#include "platform/foundation/value/Value.h"
#include "social/core/ProfileChains.h"
#include "social/core/StepChain.h"

namespace QZ::Social {

// Delivers no event of its own: on success the friend list goes to the session; otherwise each
// request of the session's friends-leaderboard queue gets the chain's error event with the
// failure's data (36 and no data after a time-out), and the queue is emptied.
// 1 friend list, 2 wait; 3 success, 4 failure, 5 time-out.
class CRSocialInfoGetFriendInfo final : public StepChain {
public:
    static constexpr const char* kSocialNetwork = "kappa";

    // The friend list is always the signed-in user's: the ids are not used.
    CRSocialInfoGetFriendInfo(SocialContext& context, const IdList& keystoneIds, const IdList& latticeIds);
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override {
        return Awaits(requestId, event, {102, 103});
    }
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    void sendCompleteEvent(ChainedRequestManager& manager) override;
};

}  // namespace QZ::Social
