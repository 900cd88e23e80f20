#pragma once
// A user of the maker's social platform as the module knows him, and one achievement type of the
// game backend. Users are stored inside the social cache, so the archive keys are part of its file.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "social/core/GameInfo.h"
#include "social/core/IdentityRecords.h"
#include "social/core/RecordCoding.h"

namespace QZ::Social {

using GameList = std::vector<std::shared_ptr<GameInfo>>;

class SocialUser : public Fdn::Object {
public:
    static constexpr const char* kClassName = "SocialUser";
    const char* className() const override { return kClassName; }
    // A copy owning copies of every record field; the leaderboard metadata is not copied.
    std::shared_ptr<Fdn::Object> clone() const override;
    bool encodeWithCoder(Fdn::KeyedEncoder& coder) const override;
    bool isEqual(const Fdn::Object& other) const override;
    std::string description() const override;
    static std::shared_ptr<Fdn::Object> initWithCoder(Fdn::KeyedDecoder& coder);

    // From a backend dictionary. `allowField` nil lets both the e-mail address and the Facebook
    // id through; "email" or "facebookId" lets only that one through for a user who is no friend.
    static std::shared_ptr<SocialUser> initWithKappaDictionaryContents(const Fdn::Value& contents, bool isFriend,
                                                                       const OptText& allowField);
    // Takes every field of the other user, the leaderboard values included, sharing its records;
    // the profile last, so the names, gender and mobile number follow it.
    void initWithSocialUser(const SocialUser& other);
    // The copy's fields into a fresh record (what clone makes).
    void CopyFieldsInto(SocialUser& copy) const;

    // Names, gender and mobile number follow the profile (a nil profile: gender 2, no names).
    void setProfile(std::shared_ptr<IdentityUserProfile> profile);
    const std::shared_ptr<IdentityUserProfile>& profile() const { return mProfile; }

    bool isRealname() const { return first_name && last_name; }
    bool isIsFriendFetched() const { return is_friend != 0; }
    bool isIsAppUserFetched() const { return is_app_user != 0; }
    bool isAvatarFetched() const { return avatar != nullptr; }
    bool isEmailFetched() const { return email.has_value(); }
    bool isMobileNumberFetched() const { return mobileNumber.has_value(); }
    bool isDisplaynameFetched() const { return displayname.has_value(); }
    bool isUsernameFetched() const { return username.has_value(); }
    bool isFirstNameFetched() const { return first_name.has_value(); }
    bool isLastNameFetched() const { return last_name.has_value(); }
    bool isTempestUserIdFetched() const { return tempestUserId.has_value(); }
    bool isQzmobileUserIdFetched() const { return qzmobileUserId.has_value(); }
    bool isKeystoneIdFetched() const { return keystoneId.has_value(); }
    bool isFacebookIdFetched() const { return facebookId.has_value(); }
    bool isLastHardwareIdFetched() const { return lastHardwareId.has_value(); }
    bool isGamesOwnedFetched() const { return gamesOwned.has_value(); }
    bool isPersonaIdFetched() const { return personaId.has_value(); }

    // 0 while the owned games are unknown, 2 when one of them has the id, else 1.
    int32_t ownsSellId(int32_t sellId) const { return OwnsGame(&GameInfo::m_sellId, sellId); }
    int32_t ownsProductId(int32_t productId) const { return OwnsGame(&GameInfo::m_productId, productId); }
    // Case-insensitive order of the display names (a user without one first): -1, 0 or 1.
    int compareDisplayname(const SocialUser& other) const;

    OptText displayname;
    OptText username;
    OptText first_name;
    OptText last_name;
    OptText qzmobileUserId;  // the Lattice id
    OptText keystoneId = std::string();
    OptText lastHardwareId;
    OptText facebookId;  // nil rather than empty
    OptText tempestApplicationUserId;
    OptText tempestUserId;
    OptText email;
    OptText mobileNumber;
    int32_t gender = 2;  // 0 male, 1 female, 2 not given
    std::shared_ptr<IdentityAvatar> avatar;
    std::optional<GameList> gamesOwned;
    int32_t is_app_user = 0;  // 0 unknown, 1 does not play this game, 2 plays it
    int32_t is_friend = 0;    // 0 unknown, 1 not a friend, 2 friend
    OptDate lastLogin;
    int64_t score = 0;  // leaderboard values, never stored
    int32_t rank = 0;
    OptText metaData;
    OptText personaId;

protected:
    // Every field of both, records by their fields.
    bool SameUserFields(const SocialUser& other) const;
    // The stored fields, for this class and its subclasses.
    static void DecodeFields(Fdn::KeyedDecoder& coder, SocialUser& user);

private:
    int32_t OwnsGame(int32_t GameInfo::*field, int32_t id) const;

    std::shared_ptr<IdentityUserProfile> mProfile;
};

class SocialAchievement final : public Fdn::Object {
public:
    static constexpr const char* kClassName = "SocialAchievement";
    const char* className() const override { return kClassName; }
    std::shared_ptr<Fdn::Object> clone() const override { return std::make_shared<SocialAchievement>(*this); }

    // "achievementTypeCode", "description" and "achievementTypeURI"; the id is the URI from its
    // 18th character (UTF-16 units) on, "" for a shorter URI.
    static std::shared_ptr<SocialAchievement> initWithDictionaryContents(const Fdn::Value& contents);
    static std::string AchievementIdOf(const std::string& uri);

    OptText achievementTypeCode;
    OptText displayDescription;
    OptText achievementTypeURI;
    OptText achievementId;
    int32_t count = 0;
    bool userHasAchievement = false;
};

// A backend value as text: a text as itself, a number in its "%@" form; null and containers
// count as missing.
OptText TextOfValue(const Fdn::Value& value);

}  // namespace QZ::Social
