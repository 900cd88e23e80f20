/*
 * Turns backend stories and friend invitations into rows for the feed screen. Feed and challenge
 * stories both pass through FromStory for their common fields, then each sets its own kind and
 * lattice id. An invitation skips that path and is built from the inviter and one text of the
 * string manager.
 */
#include "social/data/KAPPA_NewsFeed.h"

#include "platform/foundation/date/DateFormatter.h"

namespace QZ::Social {

namespace {

struct CategoryRow {
    const char* mLabel;
    int32_t mType;
};
constexpr CategoryRow kCategories[] = {
    {"nimbus_promotion", KAPPA_NewsFeed::kPromotion}, {"nimbus_score", KAPPA_NewsFeed::kScore},
    {"nimbus_achievement", KAPPA_NewsFeed::kAchievement}, {"nimbus_news", KAPPA_NewsFeed::kNews},
    {"nimbus_info", KAPPA_NewsFeed::kInfo}, {"nimbus_gameplay", KAPPA_NewsFeed::kGameplay}};

// "%@" of a text: nil prints "(null)".
std::string Described(const OptText& text) { return text.value_or("(null)"); }

}  // namespace

// Searches the table by exact text: "nimbus_score" gives kScore (8), while "Nimbus_Score", an
// unlisted label or no label gives kInformation (0).
int32_t KAPPA_NewsFeed::FeedTypeForCategory(const OptText& categoryLabel) {
    if (!categoryLabel) return kInformation;
    for (const CategoryRow& row : kCategories)
        if (*categoryLabel == row.mLabel) return row.mType;
    return kInformation;
}

std::shared_ptr<KAPPA_NewsFeed> KAPPA_NewsFeed::FromStory(const NewsFeed_Content& story, std::string_view language) {
    auto row = std::make_shared<KAPPA_NewsFeed>();
    row->mUserName = story.m_title;
    row->mMessage = story.m_message;
    // A story without a date leaves mCreatedTime unset. The language is set before Format because
    // it decides the month's name.
    if (story.m_createdDate) {
        Fdn::DateFormatter formatter("MMM dd, yyyy");
        formatter.SetLanguage(language);
        row->mCreatedTime = formatter.Format(*story.m_createdDate);
    }
    row->mPictureLink = story.m_imageUrl;
    row->mChallengeable = story.m_challengeable;
    // Only the first link counts; an empty list or a null first entry leaves mTargetLink unset.
    if (!story.m_actionLinks.empty() && story.m_actionLinks.front())
        row->mTargetLink = story.m_actionLinks.front()->m_link;
    row->mNewsFeedId = story.m_newsFeedId;
    row->mMetadata = story.m_metadata;
    // The ids become decimal text, so an id of 0 is stored as "0", not as unset; invitation rows
    // leave both unset.
    row->mSellId = std::to_string(story.m_sellId);
    row->mProductId = std::to_string(story.m_productId);
    return row;
}

std::shared_ptr<KAPPA_NewsFeed> KAPPA_NewsFeed::FromFeedStory(const NewsFeed_Content& story, std::string_view language) {
    auto row = FromStory(story, language);
    // FromStory has already put the same title in mUserName; challenge rows leave mTitle unset.
    row->mTitle = story.m_title;
    row->mFeedType = FeedTypeForCategory(story.m_categoryLabel);
    // Without an owner this holds the text "(null)", so a check for an unset id does not catch it.
    row->mLatticeId = Described(story.m_owner);
    return row;
}

std::shared_ptr<KAPPA_NewsFeed> KAPPA_NewsFeed::FromChallengeStory(const NewsFeed_Content& story, std::string_view language) {
    auto row = FromStory(story, language);
    row->mFeedType = kChallenge;
    row->mLatticeId = Described(story.m_actor);
    return row;
}

std::shared_ptr<KAPPA_NewsFeed> KAPPA_NewsFeed::FromInvitation(const SocialUser& inviter,
                                                               const KAPPA_StringManager& texts) {
    auto row = std::make_shared<KAPPA_NewsFeed>();
    row->mUserName = inviter.displayname;
    // The avatar is dereferenced only once it is fetched; until then the row has no picture link.
    if (inviter.isAvatarFetched()) row->mPictureLink = inviter.avatar->imageUrl;
    row->mKeystoneId = inviter.keystoneId;
    row->mMessage = texts.getStringWithKey(kInvitationBodyText);
    row->mFeedType = kFriendInvitation;
    return row;
}

}  // namespace QZ::Social
