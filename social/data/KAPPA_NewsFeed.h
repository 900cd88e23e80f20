#pragma once
// One row of the news feed screen: a feed story, a challenge story or a received friend
// invitation, built by the data broker from the backend's records. Memory only, never stored.

#include <cstdint>
#include <memory>
#include <string_view>

#include "social/core/NewsFeed.h"
#include "social/data/KAPPA_StringManager.h"
#include "social/data/SocialUser.h"

namespace QZ::Social {

class KAPPA_NewsFeed final : public Fdn::Object {
public:
    static constexpr const char* kClassName = "KAPPA_NewsFeed";
    // Row kinds; 1 to 4 are never made.
    enum FeedType : int32_t {
        kInformation = 0,
        kChallenge = 5,
        kFriendInvitation = 6,
        kPromotion = 7,
        kScore = 8,
        kAchievement = 9,
        kNews = 10,
        kInfo = 11,
        kGameplay = 12,
    };
    // Text 98, the body of an invitation row.
    static constexpr int32_t kInvitationBodyText = 98;

    const char* className() const override { return kClassName; }
    std::shared_ptr<Fdn::Object> clone() const override { return std::make_shared<KAPPA_NewsFeed>(*this); }

    // The kind of a feed story's category label (exact match), 0 for any other.
    static int32_t FeedTypeForCategory(const OptText& categoryLabel);
    // The created date's month is named in `language`, the interface's language code.
    static std::shared_ptr<KAPPA_NewsFeed> FromFeedStory(const NewsFeed_Content& story, std::string_view language = "en");
    static std::shared_ptr<KAPPA_NewsFeed> FromChallengeStory(const NewsFeed_Content& story,
                                                              std::string_view language = "en");
    static std::shared_ptr<KAPPA_NewsFeed> FromInvitation(const SocialUser& inviter, const KAPPA_StringManager& texts);

    OptText mNewsFeedId;
    OptText mUserName;
    OptText mPictureLink;
    OptText mMessage;
    OptText mCreatedTime;  // "MMM dd, yyyy", the month named in the interface's language
    int32_t mFeedType = kInformation;
    OptText mTargetLink;
    OptText mKeystoneId;
    OptText mLatticeId;
    OptText mSellId;
    OptText mProductId;
    OptText mMetadata;
    OptText mTitle;
    bool mChallengeable = false;

private:
    // The fields feed and challenge stories share.
    static std::shared_ptr<KAPPA_NewsFeed> FromStory(const NewsFeed_Content& story, std::string_view language);
};

}  // namespace QZ::Social
