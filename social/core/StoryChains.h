#pragma once
// A news story posted for a user: the story chain, under the plain story's events (45 / 46) or a
// challenge's (97 / 98).

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/value/Value.h"
#include "social/core/StepChain.h"

namespace QZ::Social {

// 1 post, 2 wait; 3 success, 4 failure, 5 time-out. Without an owner the post fails with "-2000"
// and nothing goes out.
class CRPostStory final : public StepChain {
public:
    struct Story {
        std::optional<std::string> ownerId;
        std::optional<std::string> category;
        std::optional<std::string> templateLabel;
        QZ::Platform::Foundation::Dictionary overrideValues;
        std::optional<std::string> actionLink;
        std::optional<std::string> metadata;
        std::optional<std::string> imageURL;
    };

    CRPostStory(SocialContext& context, Story story) : StepChain(context, 3), m_Story(std::move(story)) {}
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override {
        return Awaits(requestId, event, {45, 46});
    }
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    void sendCompleteEvent(ChainedRequestManager& manager) override { DeliverEnd(manager, 3, 5); }

    Story m_Story;
};

}  // namespace QZ::Social
