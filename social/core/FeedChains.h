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

// 1 friend list, 2 wait; 3 user records, 4 wait; 5 feed page, 6 wait; 7 success, 8 failure,
// 9 time-out, 10 cancelled (nothing delivered).
class CRGetUserFeeds final : public StepChain {
public:
    // A page number or size of -1 asks for page 0 of 200.
    CRGetUserFeeds(SocialContext& context, std::optional<std::string> latticeIds, std::optional<std::string> categories,
                   bool includeGlobal, int32_t pageNum, int32_t pageSize,
                   std::optional<QZ::Platform::Foundation::Date> lastUpdateTime);
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override;
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    void sendCompleteEvent(ChainedRequestManager& manager) override;
    bool cancel() override { return CancelTo(10); }

    std::optional<std::string> m_LatticeIdConcatenation;
    std::optional<std::string> m_Categories;
    bool m_IncludeGlobal = true;
    int32_t m_PageNum = 0;
    int32_t m_PageSize = 25;
    std::optional<QZ::Platform::Foundation::Date> m_LastUpdateTime;
    std::vector<std::shared_ptr<SocialUser>> m_SocialUsersIds;
};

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
