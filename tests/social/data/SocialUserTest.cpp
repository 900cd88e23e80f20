/*
 * Pins down how social users, achievements and profiles are built from JSON and dictionaries, then
 * copied, compared and stored. User JSON goes through SocialUserJson into a Value, an init
 * function makes the record from it, and the expectations read its fields. SocialUserFullUser
 * supplies the populated user that the copy, archive and profile tests start from, so its values
 * recur in their expectations. Nil and empty text are kept apart, and flags such as is_friend hold
 * 0, 1 or 2 rather than a bool. The archive test also has a Python tool read the stored bytes.
 */
#include "social/data/SocialUser.h"

#include <gtest/gtest.h>

#include "platform/foundation/archive/KeyedArchive.h"
#include "platform/foundation/value/ValueJson.h"
#include "social/core/SocialClasses.h"
#include "social/data/FacebookUser.h"
#include "social/data/KAPPA_MyProfile.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace QZ::Social;
using namespace QZ::Platform::Foundation;
using QZTest::TempDir;

// A parse failure is reported with EXPECT, so the calling test is marked failed with the offending
// text but still runs on with whatever value the failed result holds.
Value SocialUserJson(const std::string& text) {
    Result<Value> parsed = ValueFromJson(text);
    EXPECT_TRUE(parsed.Ok()) << text;
    return parsed.value;
}

std::shared_ptr<IdentityUserProfile> Profile(const char* first, const char* last, int gender, const char* mobile) {
    auto profile = std::make_shared<IdentityUserProfile>();
    profile->first_name = first;
    profile->last_name = last;
    profile->gender = gender;
    profile->mobileNumber = mobile;
    return profile;
}

// The dictionary step alone would leave is_friend at 2, is_app_user at 0 and gender at 2. The
// lines after it replace these, so the later tests see values that the initializer does not
// produce by itself.
std::shared_ptr<SocialUser> SocialUserFullUser() {
    auto user = SocialUser::initWithKappaDictionaryContents(
        SocialUserJson(R"({"username":"ann","displayName":"Ann B","uid":1001,"keystoneId":"77","personaId":5,
                 "lastLogin":"2025-12-29T10:00Z","email":"ann@example.com","facebookId":"fb1",
                 "lastHardwareId":"hw9"})"),
        true, std::nullopt);
    user->tempestUserId = "t-1";
    user->is_app_user = 2;
    user->is_friend = 1;
    user->avatar = std::make_shared<IdentityAvatar>();
    user->avatar->avatarId = 12;
    user->avatar->imageUrl = "https://cdn/a.png";
    // Goes through setProfile rather than plain assignment because that call also copies the
    // names, the mobile number and the gender into the user's own fields.
    user->setProfile(Profile("Ann", "Berg", 1, "+100"));
    auto game = std::make_shared<GameInfo>();
    // The sell id and the product id differ, so a lookup that mixed up the two kinds of number
    // would show: 1002 is owned as a sell id but not as a product id.
    game->m_sellId = 1002;
    game->m_productId = 55;
    user->gamesOwned = GameList{game};
    return user;
}

TEST(SocialUser, FromBackendDictionaries) {
    struct Case {
        const char* json;
        bool isFriend;
        // Names the single contact field let through for somebody who is not a friend. With
        // nullopt both the e-mail address and the Facebook id come through, yet the hardware id
        // stays nil.
        OptText allow;
        OptText displayname, username, email, facebookId, lastHardwareId;
        const char* uid;
        // Friendship is stored as a three-way number: true gives 2 and false gives 1, which leaves
        // 0 for a user nobody has asked about.
        int isFriendValue;
    };
    const Case cases[] = {
        // An empty display name keeps the user name; an empty Facebook id is nil.
        {R"({"username":"bob","displayName":"","uid":12,"facebookId":"","email":"b@x"})", true, std::nullopt, "bob",
         "bob", "b@x", std::nullopt, std::nullopt, "12", 2},
        // The null object counts as missing.
        {R"({"username":null,"displayName":null,"uid":null,"facebookId":null,"email":null})", true, std::nullopt,
         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "", 2},
        // A friend keeps the hardware id and the Facebook id whatever the allowed field.
        {R"({"username":"c","displayName":"Cee","uid":"3","facebookId":"f3","lastHardwareId":"h3","email":"c@x"})",
         true, "email", "Cee", "c", "c@x", "f3", "h3", "3", 2},
        // Not a friend: "email" lets only the e-mail address through, nil both.
        {R"({"username":"d","uid":4,"facebookId":"f4","lastHardwareId":"h4","email":"d@x"})", false, "email", "d",
         "d", "d@x", std::nullopt, std::nullopt, "4", 1},
        {R"({"username":"d","uid":4,"facebookId":"f4","lastHardwareId":"h4","email":"d@x"})", false, std::nullopt,
         "d", "d", "d@x", "f4", std::nullopt, "4", 1},
        {R"({"username":"d","uid":4,"facebookId":"f4","email":"d@x"})", false, "facebookId", "d", "d", std::nullopt,
         "f4", std::nullopt, "4", 1},
    };
    for (const Case& c : cases) {
        // Adds the row's JSON to each failure message below, since the line number alone does not
        // tell which row failed.
        SCOPED_TRACE(c.json);
        const auto user = SocialUser::initWithKappaDictionaryContents(SocialUserJson(c.json), c.isFriend, c.allow);
        EXPECT_EQ(user->displayname, c.displayname);
        EXPECT_EQ(user->username, c.username);
        EXPECT_EQ(user->email, c.email);
        EXPECT_EQ(user->facebookId, c.facebookId);
        EXPECT_EQ(user->lastHardwareId, c.lastHardwareId);
        // One backend uid fills both ids, always as text: the number 12 gives "12" and the text
        // "3" stays "3". A null uid gives empty text, unlike a null user name, which gives nil.
        EXPECT_EQ(user->qzmobileUserId, OptText(c.uid));
        EXPECT_EQ(user->tempestApplicationUserId, OptText(c.uid));
        EXPECT_EQ(user->keystoneId, OptText(""));
        EXPECT_EQ(user->is_friend, c.isFriendValue);
        // The rows carry neither app use nor gender, so the flag keeps 0 and the gender takes 2,
        // its value for unknown.
        EXPECT_EQ(user->is_app_user, 0);
        EXPECT_EQ(user->gender, 2);
    }
    const auto full = SocialUserFullUser();
    EXPECT_EQ(full->keystoneId, OptText("77"));
    EXPECT_EQ(full->personaId, OptText("5"));
    // Stops here when the date is missing, because the next line dereferences it.
    ASSERT_TRUE(full->lastLogin);
    // 2026-01-01 00:00 UTC is 1767225600. Three days earlier is 1766966400, and ten hours more
    // give 1767002400.
    EXPECT_EQ(full->lastLogin->mSince1970, 1767002400);
    EXPECT_FALSE(SocialUser::initWithKappaDictionaryContents(SocialUserJson(R"({"lastLogin":"yesterday"})"), false, {})->lastLogin);
}

TEST(SocialUser, ProfileCopiesAndTriStates) {
    auto user = SocialUserFullUser();
    // Score, rank and metaData are what separates the two ways of copying: clone() drops metaData,
    // while initWithSocialUser() takes it along with the others.
    user->score = 500;
    user->rank = 3;
    user->metaData = "meta";
    EXPECT_EQ(user->first_name, OptText("Ann"));
    EXPECT_EQ(user->gender, 1);
    EXPECT_TRUE(user->isRealname());

    const auto copy = std::static_pointer_cast<SocialUser>(user->clone());
    EXPECT_EQ(copy->score, 500);
    EXPECT_EQ(copy->rank, 3);
    EXPECT_FALSE(copy->metaData);
    EXPECT_EQ(copy->first_name, OptText("Ann"));
    EXPECT_NE(copy->avatar, user->avatar);  // a copy of its own
    EXPECT_TRUE(copy->avatar->isEqual(*user->avatar));
    // Puts back the field that clone() left out before the two users are compared.
    copy->metaData = "meta";
    EXPECT_TRUE(copy->isEqual(*user));

    SocialUser taken;
    taken.initWithSocialUser(*user);
    EXPECT_EQ(taken.score, 500);
    EXPECT_EQ(taken.rank, 3);
    EXPECT_EQ(taken.metaData, OptText("meta"));
    EXPECT_TRUE(taken.isEqual(*user));

    // A nil profile clears the names and the mobile number and sets gender 2.
    user->setProfile(nullptr);
    EXPECT_FALSE(user->first_name);
    EXPECT_FALSE(user->mobileNumber);
    EXPECT_EQ(user->gender, 2);
    EXPECT_FALSE(user->isRealname());

    SocialUser fresh;
    // Ownership has three answers: 0 while no list of games is there, 1 when the list lacks the
    // game, 2 when it holds it. An empty list therefore counts as an answer, and assigning one
    // moves the result from 0 to 1.
    EXPECT_EQ(fresh.ownsSellId(1002), 0);
    fresh.gamesOwned = GameList{};
    EXPECT_EQ(fresh.ownsSellId(1002), 1);
    EXPECT_EQ(user->ownsSellId(1002), 2);
    EXPECT_EQ(user->ownsProductId(55), 2);
    EXPECT_EQ(user->ownsProductId(1002), 1);
    EXPECT_FALSE(fresh.isIsFriendFetched());
    EXPECT_TRUE(fresh.isKeystoneIdFetched());  // the empty text counts
    EXPECT_FALSE(fresh.isFacebookIdFetched());
    EXPECT_TRUE(user->isIsAppUserFetched());

    SocialUser lower, upper, none;
    lower.displayname = "alice";
    upper.displayname = "ALICE";
    // The comparison ignores case and puts a nil name before a present one. "Ann B" against
    // "alice" gives 1, because the second letter n comes after l.
    EXPECT_EQ(lower.compareDisplayname(upper), 0);
    EXPECT_EQ(none.compareDisplayname(lower), -1);
    EXPECT_EQ(user->compareDisplayname(lower), 1);
    EXPECT_NE(user->description().find("keystoneId(77)"), std::string::npos);
}

TEST(SocialUser, ArchiveKeysReadByPlistlib) {
    TempDir dir;
    const auto user = SocialUserFullUser();
    // A score other than zero is needed here: reading back 0 further down then proves that the
    // archive left it out.
    user->score = 9;
    const Result<Bytes> bytes = ArchiveRootObject(Value(user));
    ASSERT_TRUE(bytes.Ok()) << bytes.error;
    ASSERT_TRUE(QZTest::WriteFileBytes(dir / "user.archive", bytes.value.data(), bytes.value.size()));
    const auto typed =
        QZTest::RunCommand({QZTest::Python(), QZTest::ToolPath("keyed_archive.py"), "to-json", dir / "user.archive"});
    ASSERT_EQ(typed.mExitCode, 0);
    const Value json = SocialUserJson(typed.mOutput);
    EXPECT_EQ(json["object"], Value("SocialUser"));
    // The vector keeps the order in which the fields were written, and the dictionary allows
    // lookup by name.
    std::vector<std::string> keys;
    Dictionary fields;
    for (const Value& pair : json["fields"].GetArray()) {
        keys.push_back(pair.GetArray()[0].String());
        fields.Set(pair.GetArray()[0].String(), pair.GetArray()[1]);
    }
    // The order is compared as well as the names, so adding, renaming or moving an archived field
    // has to be matched here. Score, rank and metaData are absent from the list.
    EXPECT_EQ(keys, (std::vector<std::string>{"displayname", "username", "first_name", "last_name", "qzUserId",
                                              "keystoneId", "lastHardwareId", "facebookId", "tempestApplicationUserId",
                                              "tempestUserId", "email", "mobileNumber", "gender", "avatar", "profile",
                                              "gamesOwned", "is_app_user", "is_friend", "lastLogin", "personaId"}));
    EXPECT_EQ(fields.Get("is_app_user")["inline"]["int"], Value(2));
    EXPECT_EQ(fields.Get("is_friend")["inline"]["int"], Value(1));
    EXPECT_EQ(fields.Get("gender")["inline"]["int"], Value(1));
    EXPECT_EQ(fields.Get("qzUserId"), Value("1001"));
    EXPECT_EQ(fields.Get("avatar")["object"], Value("IdentityAvatar"));
    EXPECT_EQ(fields.Get("gamesOwned")["array"].GetArray().size(), 1u);

    // The reader gets its classes from this registry, so it has to be filled before the
    // unarchiving calls. The same one serves the second archive with the profile in it.
    ClassRegistry registry;
    RegisterSocialCoreClasses(registry);
    const Result<Value> back = UnarchiveRootObject(
        std::string_view(reinterpret_cast<const char*>(bytes.value.data()), bytes.value.size()), registry);
    ASSERT_TRUE(back.Ok()) << back.error;
    const auto read = back.value.As<SocialUser>(SocialUser::kClassName);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->is_app_user, 2);
    EXPECT_EQ(read->is_friend, 1);
    EXPECT_EQ(read->score, 0);  // leaderboard values are not stored
    // Brings the original to the value the restored user has, since the score was lost on the way
    // and the two are to compare equal.
    user->score = 0;
    EXPECT_TRUE(read->isEqual(*user));

    // A new user keeps its defaults; a profile record stored as such reads as one.
    const auto myProfile = KAPPA_MyProfile::initWithSocialUser(SocialUser());
    // Puts a base record and a derived one into a single array, so both have to come back as their
    // own class in one read.
    const Result<Bytes> profileBytes = ArchiveRootObject(Value(Array{Value(std::make_shared<SocialUser>()), Value(myProfile)}));
    ASSERT_TRUE(profileBytes.Ok());
    const Result<Value> profileBack = UnarchiveRootObject(
        std::string_view(reinterpret_cast<const char*>(profileBytes.value.data()), profileBytes.value.size()), registry);
    ASSERT_TRUE(profileBack.Ok()) << profileBack.error;
    EXPECT_TRUE(profileBack.value.GetArray()[0].GetObject()->isEqual(SocialUser()));
    EXPECT_TRUE(profileBack.value.GetArray()[1].GetObject()->isEqual(*myProfile));
}

TEST(SocialAchievement, IdIsTheUriFromItsEighteenthCharacter) {
    struct Case {
        const char* uri;
        const char* id;
    };
    // The first 18 positions are dropped: "urn:achievements:" takes 17 and the x one more, leaving
    // "y42". Positions count UTF-16 units, as the last row shows: the emoji takes two, so the
    // prefix up to "xy" is 4 + 1 + 2 + 8 + 1 + 2 = 18 and "abc" remains. A shorter URI gives empty
    // text, not nil.
    for (const Case& c : {Case{"urn:achievements:x", ""}, Case{"urn:achievements:xy42", "y42"}, Case{"short", ""},
                          Case{"urn:\xC3\xA9\xF0\x9F\x98\x80hievemen:xyabc", "abc"}}) {
        Dictionary contents;
        contents.Set("achievementTypeCode", "first_goal");
        contents.Set("description", "Score");
        contents.Set("achievementTypeURI", c.uri);
        const auto achievement = SocialAchievement::initWithDictionaryContents(Value(contents));
        EXPECT_EQ(achievement->achievementId, OptText(c.id)) << c.uri;
        EXPECT_EQ(achievement->displayDescription, OptText("Score"));
        EXPECT_EQ(achievement->count, 0);
        EXPECT_FALSE(achievement->userHasAchievement);
    }
}

TEST(FacebookUser, FromAFriendsRow) {
    const auto user = FacebookUser::initWithFacebookDictionaryContents(
        SocialUserJson(R"({"first_name":"Eve","last_name":null,"name":"Eve L","uid":123456789012,"sex":"female",
                 "is_app_user":"1","pic_square":"https://fb/p.jpg"})"));
    EXPECT_EQ(user->first_name, OptText("Eve"));
    EXPECT_FALSE(user->last_name);
    EXPECT_EQ(user->full_name, OptText("Eve L"));
    // The uid does not fit in 32 bits, so this also checks that it reaches the text without losing
    // digits.
    EXPECT_EQ(user->facebookId, OptText("123456789012"));
    EXPECT_EQ(user->gender, 1);
    // The row holds the text "1", which is read as a number.
    EXPECT_EQ(user->is_app_user, 1);
    // Gender is 1 for female and 0 for male. A null, unknown or missing value gives 2 and not 0,
    // which would read as male.
    for (const char* sex : {R"({"sex":null})", R"({"sex":"other"})", "{}"})
        EXPECT_EQ(FacebookUser::initWithFacebookDictionaryContents(SocialUserJson(sex))->gender, 2) << sex;
    EXPECT_EQ(FacebookUser::initWithFacebookDictionaryContents(SocialUserJson(R"({"sex":"male"})"))->gender, 0);
    const auto copy = std::static_pointer_cast<FacebookUser>(user->clone());
    EXPECT_EQ(copy->pic_square, user->pic_square);
    EXPECT_EQ(copy->gender, 1);
}

TEST(KAPPA_MyProfile, DefaultsAndCopyBackAfterEditing) {
    KAPPA_MyProfile fresh;
    EXPECT_EQ(fresh.getPrivacy(), 0);
    EXPECT_EQ(fresh.facebookDiscoverable, 0);

    const auto shown = KAPPA_MyProfile::initWithSocialUser(*SocialUserFullUser());
    shown->metaData = "m";
    shown->score = 40;
    // The settings screen edits a working copy and copies it back after a save.
    KAPPA_MyProfile working;
    // Starts from a full copy because the later copy back makes the shown profile equal to the
    // working one, untouched fields included.
    working.initFromOtherProfile(*shown);
    EXPECT_TRUE(working.isEqual(*shown));
    working.setPrivacy(2);
    working.mPassword = "s3cret";
    working.age = "31";
    working.home = "Oslo";
    working.emailDiscoverable = true;
    working.facebookDiscoverable = 2;
    working.scoresNewsEnabled = true;
    working.achievementsNewsEnabled = true;
    working.gamesPlayedNewsEnabled = true;
    working.displayname = "Edited";
    working.setProfile(Profile("Ed", "Ited", 0, "+200"));
    EXPECT_FALSE(working.isEqual(*shown));
    shown->initFromOtherProfile(working);
    EXPECT_TRUE(shown->isEqual(working));
    // The name was changed through setProfile on the working copy, so this shows that the copied
    // profile carries its derived fields with it.
    EXPECT_EQ(shown->first_name, OptText("Ed"));
    EXPECT_EQ(shown->metaData, OptText("m"));
    const auto cloned = shown->clone();
    EXPECT_EQ(std::string(cloned->className()), "KAPPA_MyProfile");
    // The password stays out of the description, so a printed profile does not reveal it.
    EXPECT_EQ(cloned->description().find("s3cret"), std::string::npos);
}

}  // namespace
