#pragma once
// The signed-in user's friend list with the friends' records, and a user's profile visibility:
// the two friends chains the feed and profile chains start.

#include <cstdint>
#include <string>
#include <vector>

#include "social/core/StepChain.h"

namespace QZ::Social {

// 1 friend ids, 2 wait; 3 friends' records, 4 wait; 5 success, 6 failure, 7 time-out.
class CRGetFriendList final : public StepChain {
public:
    // A friend list younger than the cache's limit is not fetched again unless forced.
    CRGetFriendList(SocialContext& context, bool forceRefresh);
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override {
        return m_State == 2 ? Awaits(requestId, event, {273, 274}) : Awaits(requestId, event, {165, 166});
    }
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    void sendCompleteEvent(ChainedRequestManager& manager) override;

    std::vector<std::string> m_FriendIds;
};

// 1 visibility, 2 wait; 3 success, 4 failure (a time-out included).
class CRCheckProfileVisibility final : public StepChain {
public:
    CRCheckProfileVisibility(SocialContext& context, std::string keystoneId);
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override {
        return Awaits(requestId, event, {255, 256});
    }
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    void sendCompleteEvent(ChainedRequestManager& manager) override;

    std::string m_KeystoneId;
};

}  // namespace QZ::Social
