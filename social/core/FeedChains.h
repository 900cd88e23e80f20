#pragma once
// The news feed's chains: the feed of a set of users (the signed-in user's friends when no ids are
// given), a story posted or deleted, and the profiles that complete a game-backend leaderboard.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value/Value.h"
#include "social/core/StepChain.h"

namespace QZ::Social {

// 1 delete, 2 wait; 3 success, 4 failure (a time-out included, with its data).
class CRDeleteStory final : public StepChain {
public:
    CRDeleteStory(SocialContext& context, std::string newsFeedId) : StepChain(context, 3), m_NewsFeedId(std::move(newsFeedId)) {}
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override {
        return Awaits(requestId, event, {47, 48});
    }
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    void sendCompleteEvent(ChainedRequestManager& manager) override;

    std::string m_NewsFeedId;
};

// Under the leaderboard's own id, which stays registered: 1 user records, 2 wait; 3 success (the
// social session completes the leaderboard, no event), 4 failure (81), 5 time-out (36).
class CRPostUserListStatsGetUserInfo final : public StepChain {
public:
    CRPostUserListStatsGetUserInfo(SocialContext& context, std::vector<std::string> keystoneIds,
                                   std::vector<std::string> latticeIds);
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override {
        return Awaits(requestId, event, {165, 166});
    }
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    void sendCompleteEvent(ChainedRequestManager& manager) override;

    std::vector<std::string> m_KeystoneIds;
    std::vector<std::string> m_LatticeIds;
};

}  // namespace QZ::Social
