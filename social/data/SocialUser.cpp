/*
 * Builds, copies, stores and compares user records, and reads achievement types from backend
 * dictionaries. A user comes from a backend dictionary or from an archive, and its public fields
 * can be filled in further by whoever holds it. setProfile ties the names, gender and mobile
 * number to the profile, so copying calls it last, while decoding bypasses it to keep the stored
 * names. Copying, encoding, decoding and comparing each list the fields by hand, so a new field
 * must be added to each list it concerns.
 */
#include "social/data/SocialUser.h"

#include <cctype>

#include "social/core/SocialRecord.h"

namespace QZ::Social {

namespace {

// Keeps a missing text apart from an empty one in descriptions: nil prints as (null), an empty
// text prints as nothing.
std::string Described(const OptText& text) { return text ? *text : "(null)"; }

// Compares two records by content, so separately decoded or cloned records can still be equal.
template <class T>
bool SameShared(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b) {
    // Also settles the case of two null pointers, which count as equal.
    if (a == b) return true;
    // Reached with at most one null pointer; the null tests make that case unequal before a is
    // dereferenced.
    return a && b && a->isEqual(*b);
}

}  // namespace

// Lets the backend send an id as a number or as a text: 42 and "42" both end up as the text 42.
OptText TextOfValue(const Fdn::Value& value) {
    if (value.IsString()) return value.String();
    if (value.IsNumber()) return value.Describe();
    return std::nullopt;
}

// Leaves tempestUserId, the profile, the avatar and the owned games unset, because the dictionary
// is not read for them; they count as not fetched until someone fills them in.
std::shared_ptr<SocialUser> SocialUser::initWithKappaDictionaryContents(const Fdn::Value& contents, bool isFriend,
                                                                        const OptText& allowField) {
    auto user = std::make_shared<SocialUser>();
    user->username = TextOfValue(contents["username"]);
    user->displayname = user->username;
    // The username stands in as display name unless the backend sends a non-empty one, so
    // displayname is nil only when both are missing.
    const OptText shownName = TextOfValue(contents["displayName"]);
    if (shownName && !shownName->empty()) user->displayname = shownName;

    // Missing ids become "" here rather than nil, so the matching Fetched methods answer true for
    // a user built this way even when the backend sent no id.
    user->qzmobileUserId = TextOfValue(contents["uid"]).value_or("");
    user->keystoneId = TextOfValue(contents["keystoneId"]).value_or("");
    user->tempestApplicationUserId = user->qzmobileUserId;
    user->personaId = TextOfValue(contents["personaId"]).value_or("");

    const Fdn::Value& lastLogin = contents["lastLogin"];
    if (!lastLogin.IsNull()) user->lastLogin = VELDKeystoneEntitlement::ParseKeystoneDate(lastLogin);

    // This test does not look at isFriend: with allowField "facebookId" the e-mail address is left
    // out for friends too.
    if (!allowField || *allowField == "email") user->email = TextOfValue(contents["email"]);

    user->gender = 2;
    user->is_app_user = 0;
    // A friend's Facebook id is read whatever allowField says, and only a friend gets
    // lastHardwareId. For others the Facebook id needs a nil allowField or "facebookId".
    if (isFriend) {
        user->is_friend = 2;
        user->facebookId = TextOfValue(contents["facebookId"]);
        user->lastHardwareId = TextOfValue(contents["lastHardwareId"]);
    } else {
        user->is_friend = 1;
        if (!allowField || *allowField == "facebookId") user->facebookId = TextOfValue(contents["facebookId"]);
    }
    // Keeps the rule that facebookId is nil rather than empty, on which isFacebookIdFetched
    // relies.
    if (user->facebookId && user->facebookId->empty()) user->facebookId.reset();
    return user;
}

// Replaces the four dependent fields outright, so values set on them by hand are lost, and a null
// profile clears them.
void SocialUser::setProfile(std::shared_ptr<IdentityUserProfile> profile) {
    mProfile = std::move(profile);
    gender = mProfile ? mProfile->gender : 2;
    first_name = mProfile ? mProfile->first_name : std::nullopt;
    last_name = mProfile ? mProfile->last_name : std::nullopt;
    mobileNumber = mProfile ? mProfile->mobileNumber : std::nullopt;
}

// Copies the list of games but not the GameInfo objects in it, which both users then share along
// with the avatar and the profile. CopyFieldsInto replaces these with copies.
void SocialUser::initWithSocialUser(const SocialUser& other) {
    displayname = other.displayname;
    username = other.username;
    first_name = other.first_name;
    last_name = other.last_name;
    qzmobileUserId = other.qzmobileUserId;
    keystoneId = other.keystoneId;
    lastHardwareId = other.lastHardwareId;
    facebookId = other.facebookId;
    tempestApplicationUserId = other.tempestApplicationUserId;
    tempestUserId = other.tempestUserId;
    email = other.email;
    mobileNumber = other.mobileNumber;
    gender = other.gender;
    avatar = other.avatar;
    gamesOwned = other.gamesOwned;
    is_app_user = other.is_app_user;
    is_friend = other.is_friend;
    lastLogin = other.lastLogin;
    score = other.score;
    rank = other.rank;
    metaData = other.metaData;
    personaId = other.personaId;
    // Overrides the names, gender and mobile number copied above. For a user without a profile
    // they end as nil and gender 2, even if the other user had them set.
    setProfile(other.mProfile);
}

// Starts from the sharing copy and then swaps each shared record for its own copy, so the order
// matters: run first, these steps would be undone by initWithSocialUser.
void SocialUser::CopyFieldsInto(SocialUser& copy) const {
    copy.initWithSocialUser(*this);
    copy.metaData.reset();
    copy.avatar = avatar ? std::make_shared<IdentityAvatar>(*avatar) : nullptr;
    // Without a list nothing is needed, since initWithSocialUser has already carried over the
    // missing state.
    if (gamesOwned) copy.gamesOwned = CloneRecords(*gamesOwned);
    copy.setProfile(mProfile ? std::make_shared<IdentityUserProfile>(*mProfile) : nullptr);
}

std::shared_ptr<Fdn::Object> SocialUser::clone() const {
    auto copy = std::make_shared<SocialUser>();
    CopyFieldsInto(*copy);
    return copy;
}

// Writes no score, rank or metaData, so these come back as 0, 0 and nil after a round trip. The
// keys must match those in DecodeFields; note that qzmobileUserId is stored under "qzUserId".
bool SocialUser::encodeWithCoder(Fdn::KeyedEncoder& coder) const {
    coder.EncodeObject("displayname", TextValue(displayname));
    coder.EncodeObject("username", TextValue(username));
    coder.EncodeObject("first_name", TextValue(first_name));
    coder.EncodeObject("last_name", TextValue(last_name));
    coder.EncodeObject("qzUserId", TextValue(qzmobileUserId));
    coder.EncodeObject("keystoneId", TextValue(keystoneId));
    coder.EncodeObject("lastHardwareId", TextValue(lastHardwareId));
    coder.EncodeObject("facebookId", TextValue(facebookId));
    coder.EncodeObject("tempestApplicationUserId", TextValue(tempestApplicationUserId));
    coder.EncodeObject("tempestUserId", TextValue(tempestUserId));
    coder.EncodeObject("email", TextValue(email));
    coder.EncodeObject("mobileNumber", TextValue(mobileNumber));
    coder.EncodeInt("gender", gender);
    coder.EncodeObject("avatar", avatar ? Fdn::Value(avatar) : Fdn::Value());
    coder.EncodeObject("profile", mProfile ? Fdn::Value(mProfile) : Fdn::Value());
    coder.EncodeObject("gamesOwned", gamesOwned ? RecordsToValue(*gamesOwned) : Fdn::Value());
    coder.EncodeInt("is_app_user", is_app_user);
    coder.EncodeInt("is_friend", is_friend);
    coder.EncodeObject("lastLogin", DateValue(lastLogin));
    coder.EncodeObject("personaId", TextValue(personaId));
    return true;
}

// Fills a user made by the caller, so that a subclass can pass its own object and decode its extra
// fields besides.
void SocialUser::DecodeFields(Fdn::KeyedDecoder& coder, SocialUser& user) {
    user.displayname = DecodeText(coder, "displayname");
    user.username = DecodeText(coder, "username");
    user.first_name = DecodeText(coder, "first_name");
    user.last_name = DecodeText(coder, "last_name");
    user.qzmobileUserId = DecodeText(coder, "qzUserId");
    user.keystoneId = DecodeText(coder, "keystoneId");
    user.lastHardwareId = DecodeText(coder, "lastHardwareId");
    user.facebookId = DecodeText(coder, "facebookId");
    user.tempestApplicationUserId = DecodeText(coder, "tempestApplicationUserId");
    user.tempestUserId = DecodeText(coder, "tempestUserId");
    user.email = DecodeText(coder, "email");
    user.mobileNumber = DecodeText(coder, "mobileNumber");
    user.gender = int32_t(coder.DecodeInt("gender"));
    user.avatar = coder.DecodeObject("avatar").As<IdentityAvatar>(IdentityAvatar::kClassName);
    // Stored names stay as stored: the profile is not applied over them.
    user.mProfile = coder.DecodeObject("profile").As<IdentityUserProfile>(IdentityUserProfile::kClassName);
    const Fdn::Value games = coder.DecodeObject("gamesOwned");
    // If no array was stored the list stays nil, which OwnsGame reports as unknown, unlike an
    // empty list.
    if (games.IsArray()) user.gamesOwned = RecordsFromValue<GameInfo>(games);
    user.is_app_user = int32_t(coder.DecodeInt("is_app_user"));
    user.is_friend = int32_t(coder.DecodeInt("is_friend"));
    user.lastLogin = DecodeDate(coder, "lastLogin");
    user.personaId = DecodeText(coder, "personaId");
}

std::shared_ptr<Fdn::Object> SocialUser::initWithCoder(Fdn::KeyedDecoder& coder) {
    auto user = std::make_shared<SocialUser>();
    DecodeFields(coder, *user);
    return user;
}

// Compares score, rank and metaData as well. A clone of a user with metaData is therefore not
// equal to its original, because cloning drops that text.
bool SocialUser::SameUserFields(const SocialUser& other) const {
    // Both lists must be present or both missing before they are compared, so the other list is
    // never dereferenced when it is nil.
    const bool sameGames = gamesOwned.has_value() == other.gamesOwned.has_value() &&
                           (!gamesOwned || SameRecords(*gamesOwned, *other.gamesOwned));
    return displayname == other.displayname && username == other.username && first_name == other.first_name &&
           last_name == other.last_name && qzmobileUserId == other.qzmobileUserId && keystoneId == other.keystoneId &&
           lastHardwareId == other.lastHardwareId && facebookId == other.facebookId &&
           tempestApplicationUserId == other.tempestApplicationUserId && tempestUserId == other.tempestUserId &&
           email == other.email && mobileNumber == other.mobileNumber && gender == other.gender &&
           SameShared(avatar, other.avatar) && SameShared(mProfile, other.mProfile) && sameGames &&
           is_app_user == other.is_app_user && is_friend == other.is_friend && lastLogin == other.lastLogin &&
           score == other.score && rank == other.rank && metaData == other.metaData && personaId == other.personaId;
}

bool SocialUser::isEqual(const Fdn::Object& other) const {
    // The class names must match before the cast; an object whose className differs, such as a
    // subclass with its own name, is never equal.
    if (std::string_view(other.className()) != className()) return false;
    return SameUserFields(static_cast<const SocialUser&>(other));
}

std::string SocialUser::description() const {
    std::string games = "(null)";
    if (gamesOwned) {
        games = "(";
        for (const auto& game : *gamesOwned) {
            // The text starts as "(" with size 1, so a larger size means an entry was already
            // written. Sell ids 5 and 7 give "(5, 7)", an empty list "()", an unknown one
            // "(null)".
            if (games.size() > 1) games += ", ";
            games += game ? std::to_string(game->m_sellId) : std::string("(null)");
        }
        games += ")";
    }
    return std::string(className()) + " displayname(" + Described(displayname) + ") qzUserId(" +
           Described(qzmobileUserId) + ") keystoneId(" + Described(keystoneId) + ") gamesOwned" + games +
           " personaId(" + Described(personaId) + ")";
}

// Takes the GameInfo field as a member pointer so that sell ids and product ids share one search.
// With sell ids 5 and 7, asking for 7 gives 2 and for 9 gives 1; an empty list also gives 1.
int32_t SocialUser::OwnsGame(int32_t GameInfo::*field, int32_t id) const {
    if (!gamesOwned) return 0;
    for (const auto& game : *gamesOwned)
        if (game && (*game).*field == id) return 2;
    return 1;
}

int SocialUser::compareDisplayname(const SocialUser& other) const {
    // A missing name is treated as "", so it equals an empty name and sorts before any other.
    const std::string& a = displayname ? *displayname : std::string();
    const std::string& b = other.displayname ? *other.displayname : std::string();
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        // The cast is required: tolower is undefined for negative char values, which bytes of
        // non-ASCII text can be.
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // When the common part is equal the shorter name comes first: "ann" against "Anna" compares
    // three letters and gives -1.
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Walks UTF-8 bytes while counting UTF-16 units, so the cut falls after whole characters. For
// plain ASCII a URI of 20 bytes yields its last two.
std::string SocialAchievement::AchievementIdOf(const std::string& uri) {
    constexpr size_t kIdStart = 18;  // UTF-16 units
    size_t units = 0;
    size_t i = 0;
    while (i < uri.size() && units < kIdStart) {
        const unsigned char lead = static_cast<unsigned char>(uri[i]);
        // The lead byte gives the length of the character; a stray continuation byte counts as
        // one.
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // A four-byte character is a surrogate pair in UTF-16 and so counts twice.
        units += length == 4 ? 2 : 1;
        // Clamped so that a character cut off at the end cannot push i past the text, which would
        // make substr throw.
        i = std::min(uri.size(), i + length);
    }
    if (units < kIdStart) return std::string();
    return uri.substr(i);
}

std::shared_ptr<SocialAchievement> SocialAchievement::initWithDictionaryContents(const Fdn::Value& contents) {
    auto achievement = std::make_shared<SocialAchievement>();
    achievement->achievementTypeCode = TextOfValue(contents["achievementTypeCode"]);
    achievement->displayDescription = TextOfValue(contents["description"]);
    achievement->achievementTypeURI = TextOfValue(contents["achievementTypeURI"]);
    // Without a URI the id stays nil, while a URI that is too short gives "".
    if (achievement->achievementTypeURI) achievement->achievementId = AchievementIdOf(*achievement->achievementTypeURI);
    return achievement;
}

}  // namespace QZ::Social
