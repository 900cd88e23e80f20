#pragma once
// The social module's session-and-cache object: the signed-in account's identity, the four server
// switches and the time-stamped caches of what the social backend returned (users, avatars,
// galleries, id maps, profiles, owned games, game information, invites, news, logo messages,
// country), kept as one keyed archive, "kappaCache" in Caches.
//
// Numeric keys (avatar, gallery and sell ids) are integer dictionary keys, Keystone and Lattice
// ids texts. Expiry is read lazily on the context's clock: an entry of maximum age A expires when
// its stamp is more than A seconds old; one without a stamp never does. The encrypted sign-in
// token lives in the secret store, never in the file; one found in an older file moves there.
// Reading a file checks every key's kind and every record's class first: a damaged file changes
// nothing and answers NO.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value/Value.h"
#include "social/core/Banner.h"
#include "social/core/GameInfo.h"
#include "social/core/IdentityRecords.h"
#include "social/core/NewsFeed.h"
#include "social/core/RecordCoding.h"
#include "social/core/RegistrationMessage.h"
#include "social/data/KappaCacheEntry.h"
#include "social/data/SocialUser.h"

namespace QZ::Social {

class SocialContext;

using TextList = std::vector<std::string>;

class QZMTX_KAPPAData {
public:
    static constexpr const char* kFileKey = "kappaCache";
    static constexpr const char* kTokenSecretKey = "encryptedToken";
    static constexpr size_t kMaxNewsFeeds = 200;

    // Maximum ages in seconds.
    static constexpr double kBasicUserInfoAge = 7200;
    static constexpr double kAvatarAge = 1209600;
    static constexpr double kAvatarGalleryAge = 604800;
    static constexpr double kUserAvatarMapAge = 7200;
    static constexpr double kLatticeTempestAge = 7776000;
    static constexpr double kIsAppUserAge = 7200;
    static constexpr double kUserProfileAge = 7200;
    static constexpr double kProfileVisibilityAge = 1200;
    static constexpr double kGamesOwnedAge = 86400;
    static constexpr double kGameInfoAge = 604800;
    static constexpr double kFriendListAge = 1200;
    static constexpr double kInvitesAge = 120;
    static constexpr double kCountryAge = 1814400;
    static constexpr double kRegistrationCountryAge = 86400;
    static constexpr double kGlobalLogoMessageAge = 3600;
    static constexpr double kGameLogoMessageAge = 86400;

    // The context must have the Foundation services (files, secrets, log, classes).
    explicit QZMTX_KAPPAData(SocialContext& context);
    QZMTX_KAPPAData(const QZMTX_KAPPAData&) = delete;
    QZMTX_KAPPAData& operator=(const QZMTX_KAPPAData&) = delete;

    // --- Store ---
    bool save();
    bool load();
    bool loadFromData(const Fdn::Bytes& data);
    Fdn::Bytes getData();
    bool clear();
    bool clearSessionCache();

    const OptText& qzMobileID() const { return mQZMobileID; }
    void setQzMobileID(OptText id) { mQZMobileID = std::move(id); }
    OptText encryptedToken() const;
    void setEncryptedToken(const OptText& token);
    const OptText& getKeystoneId() const { return mKeystoneId; }
    void setMKeystoneId(OptText id) { mKeystoneId = std::move(id); }

    bool isNimbusLoginDisabled() const { return SwitchValue(mNimbusLoginDisabled); }
    bool isNimbusAutoLoginDisabled() const { return SwitchValue(mNimbusAutoLoginDisabled); }
    bool isNimbusUIDisabled() const { return SwitchValue(mNimbusUIDisabled); }
    bool isNimbusLogoDisabled() const { return SwitchValue(mNimbusLogoDisabled); }
    void updateNimbusLoginDisabled(bool value) { UpdateSwitch(mNimbusLoginDisabled, value); }
    void updateNimbusAutoLoginDisabled(bool value) { UpdateSwitch(mNimbusAutoLoginDisabled, value); }
    void updateNimbusUIDisabled(bool value) { UpdateSwitch(mNimbusUIDisabled, value); }
    void updateNimbusLogoDisabled(bool value) { UpdateSwitch(mNimbusLogoDisabled, value); }
    const std::shared_ptr<KappaCacheEntry>& NimbusSwitchEntry(size_t index) const;

    const std::shared_ptr<RegistrationMessage>& getNimbusDisabledMessage() const { return mNimbusDisabledMessage; }
    void updateNimbusDisabledMessage(std::shared_ptr<RegistrationMessage> message) {
        mNimbusDisabledMessage = std::move(message);
    }
    void clearNimbusDisabledMessage() { mNimbusDisabledMessage.reset(); }

    void supportsOrientation(uint32_t orientation);
    bool isOrientationSupported(uint32_t orientation) const;
    void clearSupportedOrientations() { mSupportedOrientations = 0; }

    // --- Users, avatars, id maps, profiles, games, invites, country ---
    void updateBasicUserInfoWithSocialUsers(const Fdn::Array& users);
    void updateKeystoneIdFromLatticeId(const std::string& latticeId);
    void clearBasicUserInfosExceptCurrentUser();
    void updateAvatarCache(const std::shared_ptr<IdentityAvatar>& avatar);
    void updateAvatarCacheWithAvatarArray(const std::vector<std::shared_ptr<IdentityAvatar>>& avatars);
    void addGalleryToAvatarGalleryCache(const std::shared_ptr<IdentityAvatarGallery>& gallery);
    void setDefaultAvatarGallery(const std::shared_ptr<IdentityAvatarGallery>& gallery);
    void updateUserAvatarMapWithKeystoneId(const OptText& keystoneId, int32_t avatarId);
    // Dictionaries with "keystoneId" and "avatar" (an avatar record).
    void updateUserAvatarMapWithArray(const Fdn::Array& pairs);
    void updateLatticeIdTempestIdMap(const OptText& latticeId, const OptText& tempestId);
    // Dictionaries with "latticeId" and "tempestId".
    void updateLatticeIdTempestIdMapWithArray(const Fdn::Array& pairs);
    void updateIsAppUserCacheWithLatticeId(const OptText& latticeId, bool isAppUser);
    void updateIsAppUserCacheWithAppUserLatticeIds(const TextList& appUsers, const TextList& notAppUsers);
    void updateUserProfileCache(const OptText& keystoneId, const std::shared_ptr<IdentityUserProfile>& profile);
    void updateProfileVisibilityCacheWithKeystoneId(const OptText& keystoneId, const Fdn::Value& visible);
    // Repeated sell ids are dropped, each kept at its first place.
    void updateGamesOwned(const OptText& latticeId, const std::optional<std::vector<int64_t>>& sellIds);
    void updateGamesOwnedWithArray(const Fdn::Dictionary& lists);
    void updateGameInfo(const std::shared_ptr<GameInfo>& game);
    void updateGameInfoWithDictionary(const Fdn::Dictionary& games);
    void setCachedAllFriendsIds(std::optional<TextList> ids);
    // Friend ids known but not read since (a read of them failed): kept, and the next read of the
    // friend list asks the server.
    void keepCachedAllFriendsIdsUnread(TextList ids);
    void updateSentInvites(Fdn::Value invites) { UpdateEntry(mSentInvites, std::move(invites)); }
    void updateReceivedInvites(Fdn::Value invites) { UpdateEntry(mReceivedInvites, std::move(invites)); }
    void updateCountryCache(const std::string& country);
    void updateLastUIDBySetOwnedGame(OptText uid) { mLastUIDBySetOwnedGame = std::move(uid); }

    // The cached users themselves, in the order of the ids; the signed-in user's own entry
    // never expires.
    std::vector<std::shared_ptr<SocialUser>> getBasicUserInfoWithKeystoneIds(const TextList& keystoneIds);
    std::vector<std::shared_ptr<SocialUser>> getBasicUserInfoWithLatticeIds(const TextList& latticeIds);
    std::shared_ptr<IdentityAvatar> getAvatar(int32_t avatarId);
    std::shared_ptr<IdentityAvatarGallery> getAvatarGallery(int32_t galleryId);
    std::shared_ptr<IdentityAvatarGallery> getDefaultAvatarGallery() { return getAvatarGallery(mDefaultAvatarGalleryId); }
    std::optional<int32_t> getUserAvatarMapping(const std::string& keystoneId);
    std::shared_ptr<IdentityUserProfile> getUserProfile(const std::string& keystoneId);
    std::shared_ptr<GameInfo> getGameInfo(int32_t sellId);
    // "0" for the Lattice id "0".
    OptText getLatticeIdTempestIdMapping(const std::string& latticeId);
    // 0 for "0", 1 for the signed-in account, else the cached flag.
    std::optional<bool> getIsAppUserWithLatticeId(const std::string& latticeId);
    std::optional<int64_t> getProfileVisibilityWithKeystoneId(const std::string& keystoneId);
    // Empty for "0".
    std::optional<std::vector<int64_t>> getGamesOwned(const std::string& latticeId);
    const std::optional<TextList>& getFriendIdList() const { return mCachedAllFriendsIds; }
    const OptDate& getFriendListUpdateTime() const { return mCachedAllFriendsIdsTimeStamp; }
    bool isFriendListStale() const;
    bool isIdInFriendsList(const std::string& keystoneId) const;
    Fdn::Value getSentInvites() { return ValidOrDrop(mSentInvites, kInvitesAge); }
    Fdn::Value getReceivedInvites() { return ValidOrDrop(mReceivedInvites, kInvitesAge); }
    OptText getCountry();
    OptText getRegistrationCountry();
    bool compareLastUIDBySetOwnedGameWith(const std::string& uid) const {
        return mLastUIDBySetOwnedGame && *mLastUIDBySetOwnedGame == uid;
    }

    void clearUserProfileCacheWithKeystoneId(const std::string& keystoneId) { mUserProfiles.Remove(keystoneId); }
    void clearProfileVisibilityWithKeystoneId(const std::string& keystoneId) { mProfileVisibility.Remove(keystoneId); }
    void clearUserAvatarMappingWithKeystoneId(const std::string& keystoneId) { mUserAvatarMap.Remove(keystoneId); }
    void clearGamesOwned(const std::string& latticeId) { mGamesOwned.Remove(latticeId); }
    void clearAllUserAvatarMappings() { mUserAvatarMap.Clear(); }
    void clearCachedAllFriendsIds();
    void clearSentInvites() { mSentInvites.reset(); }
    void clearReceivedInvites() { mReceivedInvites.reset(); }

    // Copies of the users of both id lists, each once, by display name (none first), filled from
    // the other caches.
    std::vector<std::shared_ptr<SocialUser>> getFullSocialUserWithKeystoneIds(const std::optional<TextList>& keystoneIds,
                                                                            const std::optional<TextList>& latticeIds);

    // --- News, badges, logo messages ---
    void updateNewsFeeds(const NewsFeed& list);
    bool hasNewsFeedsCache() const { return !mNewsFeeds.Empty(); }
    std::vector<std::shared_ptr<NewsFeed_Content>> getNewsFeeds() const;
    void setUserFeedsPaginationNum(int32_t page, int32_t size, int32_t sorting = 1);
    void deleteNewsFeed(const std::string& newsId);
    void deleteNewsFeedsFromUser(const OptText& latticeId);
    void deleteNewsFeedsFromRemovedFriends();
    void clearNewsFeeds();
    void checkNewsFeedsCacheOverLimit();
    // Keeps the `keep` items of the largest ids.
    void TrimNewsFeeds(size_t keep);
    void setLoginTime();
    // 0 while no sign-in completed in this run.
    int32_t getNewsFeedsCountNewerThanLoginTime();
    void setFeedsLanguage(const std::string& language);
    const OptText& getFeedsLanguage() const { return mCachedNewsFeedLanguage; }
    const OptDate& getNewsFeedsLastReceivedTime() const { return mNewsFeedsLastReceivedTime; }
    bool isFriendListUpdatedSinceLastNewsFeedUpdate() const;
    size_t NewsFeedCount() const { return mNewsFeeds.Size(); }

    int32_t getNewsFeedsBadgeCounter() const { return mNewsFeedsBadgeCounter; }
    void setNewsFeedsBadgeCounter(int32_t count) { mNewsFeedsBadgeCounter = count; }
    void resetNewsFeedsBadgeCounter() { mNewsFeedsBadgeCounter = 0; }
    void decNewsFeedsBadgeCounter() {
        if (mNewsFeedsBadgeCounter > 0) --mNewsFeedsBadgeCounter;
    }
    int32_t getChallengesFeedsBadgeCounter() const { return mChallengesFeedsBadgeCounter; }
    void setChallengesFeedsBadgeCounter(int32_t count) { mChallengesFeedsBadgeCounter = count; }
    void resetChallengesFeedsBadgeCounter() { mChallengesFeedsBadgeCounter = 0; }
    void setChallengesFeedsBadgeCounter() { mChallengesFeedsBadgeCounter = CountUnseen(&mChallengesFeedsDisplayed); }
    int32_t getInvitesBadgeCounter() const { return mInvitesBadgeCounter; }
    void setInvitesBadgeCounter(int32_t count) { mInvitesBadgeCounter = count; }
    void resetInvitesBadgeCounter() { mInvitesBadgeCounter = 0; }
    void setInvitesBadgeCounter() { mInvitesBadgeCounter = CountUnseen(mInvitesCached ? &*mInvitesCached : nullptr); }
    int32_t getAllBadgesCounter() const {
        return mNewsFeedsBadgeCounter + mChallengesFeedsBadgeCounter + mInvitesBadgeCounter;
    }
    int32_t getFriendsBadgeCounter() const { return mChallengesFeedsBadgeCounter + mInvitesBadgeCounter; }

    void updateChallengesFeedsDisplayed(const NewsFeed& list);
    void setAllChallengesFeedsAlreadyDisplayed();
    void deleteChallengesFeedsDisplayed(const std::string& newsId);
    // `whole`: the ids are every invitation there is; the others are gone.
    void updateInvites(const TextList& inviterIds, bool whole = false);
    void setInviteAlreadyDisplayed(const std::string& inviterId);
    void setAllInvitesAlreadyDisplayed();
    void setCurrentInviter(OptText inviterId) { mInviterAcceptedOrDeclined = std::move(inviterId); }
    void cancelCurrentInviter() { mInviterAcceptedOrDeclined.reset(); }
    void removeCurrentInviter();
    const Fdn::Dictionary& ChallengesFeedsDisplayed() const { return mChallengesFeedsDisplayed; }
    const std::optional<Fdn::Dictionary>& InvitesCached() const { return mInvitesCached; }

    void updateGlobalLogoMessages(Fdn::Dictionary messages, const OptText& language);
    void updateGameLogoMessages(Fdn::Dictionary messages, const OptText& language);
    const Fdn::Dictionary& getGlobalLogoMessages() const { return mGlobalLogoMessages; }
    const Fdn::Dictionary& getGameLogoMessages() const { return mGameLogoMessages; }
    bool isGlobalLogoMessageUpdated() const { return Fresh(mGlobalLogoMessageLastUpdatedTime, kGlobalLogoMessageAge); }
    bool isGameLogoMessageUpdated() const { return Fresh(mGameLogoMessageLastUpdatedTime, kGameLogoMessageAge); }
    void setLogoMessageLanguage(const std::string& language);
    void updateLastGlobalLogoMessageId();
    int32_t getLastGlobalLogoMessageId() const { return mLastGlobalLogoMessageId; }
    int32_t mLastGlobalLogoMessageId = -1;

    // Fields without an operation of their own.
    int32_t mDefaultAvatarGalleryId = -1;
    bool mMustUpdateNewsFeedsLanguage = false;
    OptText mCachedLogoMessageLanguage;
    const OptDate& LoginTime() const { return mLoginTime; }

    // Entry maps, for the social core and the tests.
    const Fdn::Dictionary& BasicUserInfos() const { return mBasicUserInfos; }
    const Fdn::Dictionary& Avatars() const { return mAvatars; }
    const Fdn::Dictionary& UserAvatarMap() const { return mUserAvatarMap; }
    const Fdn::Dictionary& LatticeTempestMap() const { return mLatticeTempestMap; }

private:
    Fdn::Date Now() const;
    bool Expired(const KappaCacheEntry& entry, double maxAge) const;
    // Stamps now: updates the key's entry in place or adds one.
    void Store(Fdn::Dictionary& cache, const Fdn::Key& key, Fdn::Value value);
    // The valid value of the key, or null; an expired entry is removed.
    Fdn::Value Valid(Fdn::Dictionary& cache, const Fdn::Key& key, double maxAge);
    Fdn::Value ValidOrDrop(std::shared_ptr<KappaCacheEntry>& entry, double maxAge);
    void UpdateEntry(std::shared_ptr<KappaCacheEntry>& entry, Fdn::Value value);
    void UpdateSwitch(std::shared_ptr<KappaCacheEntry>& entry, bool value) { UpdateEntry(entry, Fdn::Value(value)); }
    static bool SwitchValue(const std::shared_ptr<KappaCacheEntry>& entry) {
        return entry && entry->mData.BoolValue();
    }
    bool Fresh(const OptDate& stamp, double maxAge) const;
    static int32_t CountUnseen(const Fdn::Dictionary* seen);
    OptText AccountUid() const;
    void Debug(const std::string& line) const;
    // The cached items sorted by the page order.
    std::vector<std::shared_ptr<NewsFeed_Content>> SortedNewsFeeds() const;

    SocialContext& mContext;

    OptText mQZMobileID;
    mutable OptText mEncryptedToken;  // mirrors the secret store
    mutable bool mbTokenRead = false;
    OptText mKeystoneId;
    std::optional<TextList> mCachedAllFriendsIds;
    OptDate mCachedAllFriendsIdsTimeStamp;
    Fdn::Dictionary mAvatarGalleries;
    Fdn::Dictionary mBasicUserInfos;
    Fdn::Dictionary mAvatars;
    Fdn::Dictionary mUserAvatarMap;
    Fdn::Dictionary mLatticeTempestMap;
    Fdn::Dictionary mIsAppUser;
    Fdn::Dictionary mUserProfiles;
    Fdn::Dictionary mProfileVisibility;
    Fdn::Dictionary mNewsFeeds;
    int32_t mNewsFeedsBadgeCounter = 0;
    OptDate mLoginTime;
    OptDate mNewsFeedsLastReceivedTime;
    Fdn::Dictionary mChallengesFeedsDisplayed;
    int32_t mChallengesFeedsBadgeCounter = 0;
    OptText mCachedNewsFeedLanguage;
    int32_t mInvitesBadgeCounter = 0;
    std::optional<Fdn::Dictionary> mInvitesCached;
    OptText mInviterAcceptedOrDeclined;
    OptDate mGlobalLogoMessageLastUpdatedTime;
    OptDate mGameLogoMessageLastUpdatedTime;
    Fdn::Dictionary mGlobalLogoMessages;
    Fdn::Dictionary mGameLogoMessages;
    Fdn::Dictionary mGamesOwned;
    Fdn::Dictionary mGamesInfo;
    int32_t mFeedPageNum = 0;
    int32_t mFeedPageSize = 25;
    int32_t mFeedSorting = 1;
    OptText mLastUIDBySetOwnedGame;
    std::shared_ptr<KappaCacheEntry> mCountryCache;
    std::shared_ptr<KappaCacheEntry> mRegistrationCountryCache;
    std::shared_ptr<KappaCacheEntry> mSentInvites;
    std::shared_ptr<KappaCacheEntry> mReceivedInvites;
    std::shared_ptr<RegistrationMessage> mNimbusDisabledMessage;
    std::shared_ptr<KappaCacheEntry> mNimbusLoginDisabled;
    std::shared_ptr<KappaCacheEntry> mNimbusAutoLoginDisabled;
    std::shared_ptr<KappaCacheEntry> mNimbusUIDisabled;
    std::shared_ptr<KappaCacheEntry> mNimbusLogoDisabled;
    uint32_t mSupportedOrientations = 0;
};

}  // namespace QZ::Social
