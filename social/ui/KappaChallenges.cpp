/*
 * Judges whether a challenge's sender is a friend, first by the batch's friend list and then by
 * the core's cached user, and says so when neither half of that list arrived.
 */
#include "social/ui/KappaChallenges.h"

#include "social/core/ISocialCore.h"
#include "social/data/KAPPA_NewsFeed.h"
#include "social/data/SocialUser.h"

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

ChallengeSender SenderOfChallenge(const KAPPA_NewsFeed& story, const Fdn::Value& friendList, ISocialCore& core) {
    // The broker's friend list: the friends who have this game and those who have not.
    const Fdn::Value& has = friendList["resultHas"];
    const Fdn::Value& hasNot = friendList["resultDontHave"];
    // One of the two arrays is enough to go on with; the cache is not asked when both are absent.
    if (!has.IsArray() && !hasNot.IsArray()) return ChallengeSender::kNotKnown;
    if (!story.mLatticeId) return ChallengeSender::kNotAFriend;
    for (const Fdn::Value* group : {&has, &hasNot}) {
        if (!group->IsArray()) continue;
        for (const Fdn::Value& entry : group->GetArray()) {
            const auto user = entry.As<SocialUser>(SocialUser::kClassName);
            if (user && user->qzmobileUserId == story.mLatticeId) return ChallengeSender::kFriend;
        }
    }
    // Reached when neither group holds the sender: only a cached user whose is_friend is 2 still
    // counts.
    const auto cached = core.VELD_GetSocialUserByLatticeId(*story.mLatticeId);
    return cached && cached->is_friend == 2 ? ChallengeSender::kFriend : ChallengeSender::kNotAFriend;
}

}  // namespace QZ::Social
