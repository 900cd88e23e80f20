// The story chain and its starters.

#include "social/core/StoryChains.h"

#include "social/core/ChainedRequestManager.h"
#include "social/core/IdentityRecords.h"
#include "social/core/ProfileChains.h"
#include "social/core/SocialContext.h"
#include "social/data/SocialUser.h"

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

void CRPostStory::sendNextRequest(ChainedRequestManager&) {
    // Without an owner the answer is a delayed 46 on the id answered.
    const Story& s = m_Story;
    Sent(mContext.RequestPostStory(s.ownerId, s.category, s.templateLabel, s.overrideValues, s.actionLink, s.metadata,
                                   s.imageURL),
         4);
}

// Settles the chain on its one answer. The server-error test comes first and drops the data, so a
// time-out ends in state 5 with empty results. Otherwise the data is kept, and event 45 gives
// state 3 while 46 gives state 4.
void CRPostStory::handleResponseFromRequestId(int32_t, SocialEvent event, const Fdn::Value& data) {
    m_PendingRequestId = -1;
    m_CompletedResults = IsServerError(event) ? Fdn::Value() : data;
    m_State = IsServerError(event) ? 5 : event == SocialEvent(45) ? 3 : 4;
}

int32_t SocialContext::PostStory(const CRPostStory::Story& story) {
    CheckMTXController();
    return StartChain(*this, std::make_shared<CRPostStory>(*this, story), 45, 46);
}

// The chain itself still waits for 45 or 46; the pair 97 and 98 is what StartChain is given for a
// challenge. The caller gets the story's request id, not the push's.
int32_t SocialContext::PostChallengeStory(const std::optional<std::string>& ownerId,
                                          const std::optional<std::string>& target,
                                          const std::optional<std::string>& pushTemplate,
                                          const std::optional<Fdn::Dictionary>& pushValues,
                                          const std::optional<Fdn::Dictionary>& customValues) {
    CheckMTXController();
    const std::shared_ptr<SocialUser> user = IsNimbusInitialized() ? GetNimbusCurrentUser() : nullptr;
    CRPostStory::Story story;
    story.ownerId = ownerId;
    story.category = "nimbus_challenge";
    story.templateLabel = "nimbus_news_challenge_casual";
    story.overrideValues.Set("GAMENAME", GetGameName().value_or(""));
    story.actionLink = "redirozo://feeds/invites";
    story.metadata = "nimbus";
    // The detailed metadata needs game info that is already cached; without it the plain "nimbus"
    // stays. Missing parts are written as "(null)": owner "7" with no user and no target gives
    // "nimbus/acceptChallenge/?targetUid=7&initiatorUid=(null)&metadata=(null)".
    if (GetCachedGameInfo(GetAppSellId()))
        story.metadata = "nimbus/acceptChallenge/?targetUid=" + ownerId.value_or("(null)") +
                         "&initiatorUid=" + (user && user->qzmobileUserId ? *user->qzmobileUserId : "(null)") +
                         "&metadata=" + target.value_or("(null)");
    story.imageURL = user && user->avatar ? user->avatar->imageUrl.value_or("") : std::string();
    const int32_t requestId = StartChain(*this, std::make_shared<CRPostStory>(*this, std::move(story)), 97, 98);
    // The push goes out after the story has started, and its answers are queued to be ignored, so
    // its outcome does not change the id returned. ownerId is still usable here because the story
    // was given a copy.
    if (pushTemplate && !pushTemplate->empty())
        QueueIgnoreResponse(SendPushNotificationTemplate(ownerId, pushTemplate, pushValues, customValues), SocialEvent(88),
                            SocialEvent(89));
    return requestId;
}

}  // namespace QZ::Social
