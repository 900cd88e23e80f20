/*
 * Checks that the social records survive storage, load from archives written by a Python tool, and
 * are built correctly from JSON and XML input. Builder functions make filled-in records, and
 * RoundTrip and LoadToolArchive turn archive bytes back into values through a registry of the
 * record classes. The tests then compare the results as whole objects or field by field. The
 * Python tool reads and writes the same archive format, so a mistake mirrored in both C++
 * directions can still show. The builders hand out new objects on every call, so a test may change
 * its records without touching another's.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/archive/KeyedArchive.h"
#include "platform/foundation/value/ValueJson.h"
#include "platform/foundation/xml/XmlDocument.h"
#include "social/core/Banner.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/GameInfo.h"
#include "social/core/IdentityRecords.h"
#include "social/core/NewsFeed.h"
#include "social/core/RegistrationMessage.h"
#include "social/core/SocialClasses.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace QZ::Social;
using namespace QZ::Platform::Foundation;
using QZTest::TempDir;

// Reading needs this registry to find a type for each stored class name, whereas ArchiveRootObject
// works without one.
ClassRegistry RecordsRegistry() {
    ClassRegistry registry;
    RegisterSocialCoreClasses(registry);
    return registry;
}

// The view borrows the buffer, so the Bytes must outlive it. The explicit size lets zero bytes
// inside an archive through.
std::string_view View(const Bytes& bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// A failure to write comes back in the same Result as a failure to read, so callers need only one
// Ok check.
Result<Value> RoundTrip(const Value& value) {
    const Result<Bytes> bytes = ArchiveRootObject(value);
    if (!bytes.Ok()) return Result<Value>::Fail(bytes.error);
    return UnarchiveRootObject(View(bytes.value), RecordsRegistry());
}

// Two calls with the same id give separate objects. The queue test relies on that to tell a kept
// message from a later one with an equal id.
std::shared_ptr<IAMessage> Message(int64_t id, const char* title) {
    auto message = std::make_shared<IAMessage>();
    message->mID = id;
    message->mTitle = title;
    message->mBut1Title = "No, Thanks";
    message->mBut2Title = "YES";
    return message;
}

// The values are constants on purpose: the copy test calls this a second time to get an untouched
// reference to compare with. The password stays unset, and tests that need one set it themselves.
std::shared_ptr<CoreUserInfo> FullUser() {
    auto user = std::make_shared<CoreUserInfo>();
    // Must not be zero, because the round trip test expects 0 after reading and would prove
    // nothing if it started there.
    user->m_iHWID = 4242;
    user->m_iAppProdId = 17;
    user->m_iAppSellId = 1001;
    // A negative id shows that the sign survives; the Python test expects the text "-3".
    user->m_iDMGId = -3;
    user->m_bMarketOpt = true;
    user->m_bUserRegistered = true;
    user->m_QZUID = "98765";
    user->m_BundleId = "com.example.zorbmq";
    user->m_Email = "casey@example.com";
    user->m_DOB = "";
    user->m_LangCode = "fr";
    user->m_AppVersion = "1.2.3";
    user->m_DeviceToken = "<0a1b2c3d>";
    // Fractions of .25 and .5 are exact in binary floating point, so the dates can be compared for
    // equality after storage. The second one lies before 1970, which covers negative times.
    user->m_ItemsLastUpdatedTime = Date{1767000000.25};
    user->m_ListLastUpdatedTime = Date{-86400.5};
    // The two escaped bytes are é in UTF-8. The escape ends at the y because that is no hex digit;
    // a letter from a to f there would be read as part of it.
    user->m_UserName = "Cas\xc3\xa9y";
    user->m_Country = "GB";
    Dictionary event;
    event.Set("eventType", 18);
    event.Set("value", "x");
    Dictionary tracking;
    // The copy test looks up this key and changes "value" in the inner dictionary, so both must
    // keep their names.
    tracking.Set("18-1-abc", Value(event));
    user->m_TrackingData = tracking;
    Dictionary counter;
    counter.Set("18", "1");
    user->m_EventsCounter = counter;
    user->m_bAppLoggingDisabled = true;
    user->m_DisabledEvents = {4, 9};
    // The Python test reads the id of the first message, so 7 has to stay in front.
    user->m_Messages = {Message(7, "Hello"), Message(8, "Again")};
    user->m_ExcludedMessageIds = {1, 2};
    user->m_TempestGameCode = "ZMQ";
    user->m_FacebookAppId = "1234567890";
    user->m_DeviceId = "233533342F2Dcafe";
    return user;
}

// One of every record, each field set to something other than its default.
std::vector<std::shared_ptr<Object>> EveryRecord() {
    // The order matters. The Python test puts the user at index 0 and these records after it, then
    // picks them by number: the banner is list[1] and the ticker, eighth here, is list[8]. A
    // record inserted in the middle shifts those indexes and the expected list of names.
    std::vector<std::shared_ptr<Object>> records;
    auto banner = std::make_shared<Banner>();
    banner->m_iBannerId = 31;
    banner->m_Title = "Sale";
    banner->m_URL = "https://example.com/b";
    // A byte above 0x7f and a closing zero byte would be damaged if the data were handled as text
    // or as a C string.
    banner->m_ImgData = Bytes{0x89, 'P', 'N', 'G', 0};
    banner->m_Type = "promo";
    records.push_back(banner);
    auto logo = std::make_shared<LogoMessage>();
    logo->m_messageId = 5;
    logo->m_messageType = "news";
    logo->m_title = "T";
    logo->m_body = "B";
    logo->m_imageURL = "https://example.com/i.png";
    logo->m_buttonTitle = "Go";
    logo->m_actionLink = "redirozo://news";
    logo->m_requiredLoginStatusToView = 2;
    records.push_back(logo);
    records.push_back(Message(11, "Msg"));
    auto link = std::make_shared<NewsFeed_ActionLink>();
    link->m_actionId = 3;
    link->m_action = "Play";
    link->m_link = "qz1001://";
    auto story = std::make_shared<NewsFeed_Content>();
    story->m_newsFeedId = "77";
    story->m_productId = 12;
    story->m_sellId = 1001;
    story->m_actor = "a";
    story->m_owner = "o";
    story->m_categoryIconUrl = "c";
    story->m_categoryLabel = "l";
    story->m_imageUrl = "i";
    story->m_message = "m";
    story->m_metadata = "{}";
    story->m_createdDate = Date{1700000000};
    story->m_title = "t";
    story->m_displayname = "d";
    story->m_actionLinks = {link};
    story->m_challengeable = true;
    records.push_back(story);
    auto feed = std::make_shared<NewsFeed>();
    // The story is also a record of its own, so when all records go into one archive the same
    // object is reached twice. The second entry is an empty story, which covers a nested record
    // with nothing set.
    feed->m_newsFeed = {story, std::make_shared<NewsFeed_Content>()};
    records.push_back(feed);
    auto field = std::make_shared<OptionalRegistrationField>();
    field->m_fieldId = 1;
    field->m_fieldType = 2;
    field->m_label = "Team";
    field->m_textMsg = "Your team";
    field->m_position = 3;
    field->m_screenType = 4;
    records.push_back(field);
    auto registration = std::make_shared<RegistrationMessage>();
    registration->m_messageId = 6;
    registration->m_title = "Join";
    registration->m_message = "Now";
    registration->m_URL = "https://example.com/j";
    registration->m_type = 1;
    records.push_back(registration);
    auto ticker = std::make_shared<Ticker>();
    ticker->m_iTickerId = -8;
    ticker->m_Title = "News";
    ticker->m_URL = "u";
    ticker->m_Message = "msg";
    ticker->m_Type = "1";
    records.push_back(ticker);
    auto game = std::make_shared<GameInfo>();
    game->m_sellId = 1002;
    game->m_vantorDMGId = 55;
    game->m_productId = 66;
    game->m_bundleId = "b";
    game->m_bundleIdentifier = "bi";
    game->m_title = "Other Game";
    game->m_imageUrl = "https://example.com/icon.png";
    game->m_gameUrl = "g";
    game->m_storeUrl = "s";
    game->m_isChallengeable = true;
    records.push_back(game);
    auto right = std::make_shared<VELDKeystoneEntitlement>();
    right->entitlementId = "e1";
    right->version = "2";
    right->keystoneProductId = "p";
    right->grantDate = Date{1767000060};
    right->terminationDate = Date{1800000000};
    right->managedLifeCycle = true;
    right->status = "ACTIVE";
    right->useCount = -2;
    right->isConsumable = true;
    right->productCatalog = "pc";
    right->entitlementTag = "tag";
    right->statusReasonCode = "src";
    right->groupName = "gn";
    right->entitlementSource = "es";
    right->entitlementType = "et";
    right->projectId = "pid";
    records.push_back(right);
    auto avatar = std::make_shared<IdentityAvatar>();
    avatar->avatarId = 9;
    avatar->order = 2;
    avatar->imageUrl = "s.png";
    avatar->imageUrlMedium = "m.png";
    avatar->imageUrlLarge = "l.png";
    avatar->isRecent = true;
    avatar->statusName = "ok";
    avatar->statusId = 1;
    avatar->typeName = "free";
    avatar->typeId = 3;
    avatar->galleryId = 4;
    avatar->galleryName = "Sport";
    records.push_back(avatar);
    auto gallery = std::make_shared<IdentityAvatarGallery>();
    gallery->galleryId = 4;
    gallery->galleryName = "Sport";
    gallery->galleryText = "Balls";
    gallery->statusName = "ok";
    gallery->statusId = 1;
    gallery->lastUpdateTime = Date{1767000000.75};
    // As with the story in the feed, this avatar is shared with the record list above.
    gallery->avatars = {avatar};
    records.push_back(gallery);
    auto profile = std::make_shared<IdentityUserProfile>();
    profile->qzmobileUserId = "";
    profile->keystoneId = "123456789012";
    profile->first_name = "Ann";
    profile->last_name = "Lee";
    profile->mobileNumber = "+44";
    // The gender is not set here; the Python test expects the 2 that a new profile starts with.
    profile->useRealnameAsDisplayname = 2;
    records.push_back(profile);
    records.push_back(std::make_shared<IdentityUserProfile>());
    return records;
}

TEST(SocialRecords, EveryRecordReadsBackEqualButTheUserRecordsHardwareId) {
    for (const auto& record : EveryRecord()) {
        // Reading creates new objects, so this equality can only hold by content, not by identity.
        const Result<Value> read = RoundTrip(Value(record));
        ASSERT_TRUE(read.Ok()) << record->className() << ": " << read.error;
        EXPECT_EQ(read.value, Value(record)) << record->className();
    }

    auto user = FullUser();
    user->m_Password = "hunter2";
    const Result<Value> read = RoundTrip(Value(user));
    ASSERT_TRUE(read.Ok()) << read.error;
    auto back = read.value.As<CoreUserInfo>(CoreUserInfo::kClassName);
    ASSERT_TRUE(back);
    // The id does get written, as the Python test shows with "4242", but reading leaves the field
    // at 0.
    EXPECT_EQ(back->m_iHWID, 0);
    EXPECT_FALSE(back->m_Password);
    // Clearing the two fields that storage does not bring back lets a single isEqual compare the
    // rest.
    user->m_iHWID = 0;
    user->m_Password.reset();
    EXPECT_TRUE(back->isEqual(*user));

    // A new record keeps its defaults through storage.
    const Result<Value> fresh = RoundTrip(Value(std::make_shared<CoreUserInfo>()));
    ASSERT_TRUE(fresh.Ok());
    EXPECT_TRUE(fresh.value.GetObject()->isEqual(CoreUserInfo()));
}

// plistlib, through the archive tool, sees the class names, the keys and the decimal texts.
TEST(SocialRecords, PythonSeesClassNamesKeysAndDecimalTexts) {
    TempDir dir;
    auto user = FullUser();
    // Set so that the search for this text in the tool's output has something to miss.
    user->m_Password = "hunter2";
    Array root{Value(user)};
    for (const auto& record : EveryRecord()) root.emplace_back(record);
    const Result<Bytes> bytes = ArchiveRootObject(Value(root));
    ASSERT_TRUE(bytes.Ok()) << bytes.error;
    ASSERT_TRUE(QZTest::WriteFileBytes(dir / "records.archive", bytes.value.data(), bytes.value.size()));
    const auto typed =
        QZTest::RunCommand({QZTest::Python(), QZTest::ToolPath("keyed_archive.py"), "to-json", dir / "records.archive"});
    ASSERT_EQ(typed.mExitCode, 0);
    // The whole output is searched, so the password would be found under any key, not just an
    // expected one.
    EXPECT_EQ(typed.mOutput.find("hunter2"), std::string::npos);
    const Result<Value> json = ValueFromJson(typed.mOutput);
    ASSERT_TRUE(json.Ok()) << json.error;
    const Array& list = json.value["array"].GetArray();
    // The fixed indexes used below depend on this size, hence a check that stops the test.
    ASSERT_EQ(list.size(), root.size());

    // The tool lists fields as pairs of name and value, and the first pair with the name wins. A
    // missing key gives the text "<absent>", so the comparison fails with a readable value instead
    // of indexing past the end.
    auto field = [](const Value& object, const std::string& name) -> Value {
        for (const Value& pair : object["fields"].GetArray())
            if (pair.GetArray().size() == 2 && pair.GetArray()[0].String() == name) return pair.GetArray()[1];
        return Value("<absent>");
    };
    const Value& stored = list[0];
    EXPECT_EQ(stored["object"].String(), "CoreUserInfo");
    // Kept as a list rather than a set, so that the order of the keys and any repeated key are
    // checked as well. No password key is expected, although the user has a password.
    std::vector<std::string> keys;
    for (const Value& pair : stored["fields"].GetArray()) keys.push_back(pair.GetArray()[0].String());
    const std::vector<std::string> expected = {
        "username", "email", "dob", "langCode", "appVersion", "devToken", "listUpdatedTime", "itemsUpdatedTime",
        "trackingData", "country", "eventsCounter", "bundle_Id", "qzuid", "hwid", "dmgId", "appProdId", "appSellId",
        "marketOpt", "registered", "userLoggingDisabled", "appLoggingDisabled", "disabledEvents", "messages",
        "excludedMessages", "tempestGamecode", "facebookAppId", "deviceId"};
    EXPECT_EQ(keys, expected);
    // The user record stores numbers and flags as decimal texts, so the expected values are
    // strings: 4242 becomes "4242" and true becomes "1".
    EXPECT_EQ(field(stored, "hwid"), Value("4242"));
    EXPECT_EQ(field(stored, "appSellId"), Value("1001"));
    EXPECT_EQ(field(stored, "dmgId"), Value("-3"));
    EXPECT_EQ(field(stored, "registered"), Value("1"));
    // FullUser never sets this flag, so the "0" shows that a default is written out and not
    // skipped.
    EXPECT_EQ(field(stored, "userLoggingDisabled"), Value("0"));
    // A message inside the user keeps its id as an integer, unlike the texts of the record around
    // it.
    EXPECT_EQ(field(field(stored, "messages")["array"].GetArray()[0], "id")["int"], Value(7));

    std::vector<std::string> names;
    // Starts at 1 because index 0 is the user, whose class name was checked above.
    for (size_t i = 1; i < list.size(); ++i) names.push_back(list[i]["object"].String());
    EXPECT_EQ(names, (std::vector<std::string>{"Banner", "LogoMessage", "IAMessage", "NewsFeed_Content", "NewsFeed",
                                               "OptionalRegistrationField", "RegistrationMessage", "Ticker",
                                               "GameInfo", "VELDKeystoneEntitlement", "IdentityAvatar",
                                               "IdentityAvatarGallery", "IdentityUserProfile",
                                               "IdentityUserProfile"}));
    // The records differ in how they store numbers: a story's product id is the text "12", while a
    // game's sell id below is an inline integer.
    EXPECT_EQ(field(list[4], "m_productId"), Value("12"));
    EXPECT_EQ(field(list[4], "m_challengeable")["inline"], Value(true));
    EXPECT_EQ(field(list[1], "m_iBannerId"), Value("31"));
    // Stored keys need not match the member names: m_iTickerId is kept under "tickerId", and
    // first_name under "firstname".
    EXPECT_EQ(field(list[8], "tickerId"), Value("-8"));
    EXPECT_EQ(field(list[9], "m_sellId")["inline"]["int"], Value(1002));
    EXPECT_EQ(field(list[13], "firstname"), Value("Ann"));
    EXPECT_EQ(field(list[13], "gender")["inline"]["int"], Value(2));
}

// Takes the path of a typed JSON file, lets the tool turn it into an archive and reads that with
// the C++ code. A non-zero exit code becomes a failed Result, so callers see a broken tool run and
// a rejected archive in the same way.
Result<Value> LoadToolArchive(const std::string& typedJson) {
    TempDir dir;
    const auto made = QZTest::RunCommand(
        {QZTest::Python(), QZTest::ToolPath("keyed_archive.py"), "from-json", typedJson, dir / "tool.archive"});
    if (made.mExitCode != 0) return Result<Value>::Fail("keyed_archive.py failed");
    const Bytes bytes = QZTest::ReadFileBytes(dir / "tool.archive");
    return UnarchiveRootObject(View(bytes), RecordsRegistry());
}

TEST(SocialRecords, ArchivesOfThePythonToolLoad) {
    // The earlier class name: a plain record without device id or password; texts read as numbers
    // where they hold one, a field of another kind reads as absent.
    const Result<Value> legacy = LoadToolArchive(QZ_TEST_DATA_DIR "/social/legacy_user_info.json");
    ASSERT_TRUE(legacy.Ok()) << legacy.error;
    // Asking for the current class name works although the archive holds an earlier one, so the
    // old name leads to the same type.
    auto user = legacy.value.As<CoreUserInfo>(CoreUserInfo::kClassName);
    ASSERT_TRUE(user);
    EXPECT_FALSE(user->m_DeviceId);
    EXPECT_FALSE(user->m_Password);
    EXPECT_EQ(user->m_UserName, "Casey");
    EXPECT_EQ(user->m_QZUID, "98765");
    EXPECT_EQ(user->m_iHWID, 0);
    EXPECT_EQ(user->m_iAppSellId, 0);
    EXPECT_EQ(user->m_iAppProdId, 17);
    EXPECT_EQ(user->m_iDMGId, 9);
    EXPECT_TRUE(user->m_bUserRegistered);
    EXPECT_FALSE(user->m_bMarketOpt);
    EXPECT_FALSE(user->m_bAppLoggingDisabled);
    EXPECT_TRUE(user->m_bUserLoggingDisabled);
    EXPECT_FALSE(user->m_Country);
    EXPECT_EQ(user->m_DisabledEvents, (std::vector<int32_t>{3, 12}));
    EXPECT_EQ(user->m_ExcludedMessageIds, (std::vector<int64_t>{5}));
    EXPECT_TRUE(user->m_Messages.empty());

    // A message of a specialised class reads back as a plain message; the current class keeps
    // its device id.
    const Result<Value> current = LoadToolArchive(QZ_TEST_DATA_DIR "/social/user_info_messages.json");
    ASSERT_TRUE(current.Ok()) << current.error;
    user = current.value.As<CoreUserInfo>(CoreUserInfo::kClassName);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->m_DeviceId, "233533342F2Dfeed");
    ASSERT_EQ(user->m_Messages.size(), 2u);
    EXPECT_STREQ(user->m_Messages[1]->className(), "IAMessage");
    EXPECT_EQ(user->m_Messages[1]->mID, 2);
    EXPECT_EQ(user->m_Messages[1]->mTitle, "Special");
    EXPECT_EQ(user->m_Messages[1]->mURL, "https://example.com/promo");
    EXPECT_EQ(user->m_Messages[0]->mBut2Title, "YES");

    // The earlier ticker class reads as a plain ticker.
    TempDir dir;
    // The id is the text "12" and must read as the number 12. The url is an integer where a text
    // belongs, so it must come back unset, not as "3".
    ASSERT_TRUE(QZTest::WriteFileText(dir / "ticker.json", R"({"object": "QZMTX_Ticker", "fields": [
        ["tickerId", "12"], ["title", "Cup"], ["url", {"int": 3}]]})"));
    const Result<Value> ticker = LoadToolArchive(dir / "ticker.json");
    ASSERT_TRUE(ticker.Ok()) << ticker.error;
    auto line = ticker.value.As<Ticker>(Ticker::kClassName);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->m_iTickerId, 12);
    EXPECT_EQ(line->m_Title, "Cup");
    EXPECT_FALSE(line->m_URL);
}

TEST(SocialRecords, ServerFedEdges) {
    auto json = [](const char* text) {
        Result<Value> value = ValueFromJson(text);
        // An EXPECT is used because the lambda returns a value, and a fatal ASSERT only compiles
        // in functions returning void.
        EXPECT_TRUE(value.Ok()) << text;
        return value.value;
    };

    // The first story mixes up its types: the id 77 must become the text "77", the sell id "1001"
    // the number 1001, the owner 5 the text "5", and challengeable 1 must count as true. The third
    // entry is no object and is dropped, which leaves two stories.
    auto feed = NewsFeed::FromJson(json(R"({"newsFeed":[
        {"newsFeedId":77,"productId":12,"sellId":"1001","owner":5,"createdDate":0,"challengeable":1,
         "actionLinks":[{"actionId":3,"action":"Play","link":"qz1://"}]},
        {"createdDate":1700000000,"challengeable":false},
        "not a story"]})"));
    ASSERT_EQ(feed->m_newsFeed.size(), 2u);
    const auto& first = *feed->m_newsFeed[0];
    EXPECT_EQ(first.m_newsFeedId, "77");
    EXPECT_EQ(first.m_owner, "5");
    EXPECT_EQ(first.m_productId, 12);
    EXPECT_EQ(first.m_sellId, 1001);
    // A createdDate of 0 is a real date, the start of 1970, and must not be taken for a missing
    // one.
    ASSERT_TRUE(first.m_createdDate);
    EXPECT_EQ(DescribeDate(*first.m_createdDate), "1970-01-01 00:00:00 +0000");
    EXPECT_TRUE(first.m_challengeable);
    ASSERT_EQ(first.m_actionLinks.size(), 1u);
    EXPECT_EQ(first.m_actionLinks[0]->m_link, "qz1://");
    const auto& second = *feed->m_newsFeed[1];
    EXPECT_FALSE(second.m_newsFeedId);
    EXPECT_FALSE(second.m_challengeable);
    EXPECT_TRUE(second.m_actionLinks.empty());
    // Texts that are unset print as (null), so the line keeps its shape for a partly filled story.
    EXPECT_EQ(first.description(),
              "newsFeedId(77) productId(12) sellId(1001) createdDate(1970-01-01 00:00:00 +0000) owner(5) "
              "display((null)) cat((null)) msg((null))");

    // The flag may arrive as a boolean or a number, and a missing one reads as false.
    struct GameCase {
        const char* entry;
        bool challengeable;
    };
    for (const GameCase& c : std::vector<GameCase>{{R"({"challengeable":true})", true},
                                                   {R"({"challengeable":1})", true},
                                                   {R"({"challengeable":0})", false},
                                                   {R"({})", false}}) {
        auto game = GameInfo::FromJson(json(c.entry));
        EXPECT_EQ(game->m_isChallengeable, c.challengeable) << c.entry;
        EXPECT_EQ(game->m_sellId, 0);
        EXPECT_FALSE(game->m_title);
    }
    // The server's keys differ from the fields: talloSellId fills m_sellId and dmgIconURL fills
    // m_imageUrl. The product id comes as the text "66" and is read as a number.
    auto game = GameInfo::FromJson(json(R"({"talloSellId":1002,"talloProductId":"66","dmgIconURL":"i","title":"G"})"));
    EXPECT_EQ(game->description(), "GameInfo sellId(1002) bundleId((null)) title(G)");
    EXPECT_EQ(game->m_productId, 66);
    EXPECT_EQ(game->m_imageUrl, "i");

    struct DateCase {
        // A Value rather than a string, so that null and a plain number can be tried too.
        Value text;
        std::optional<double> since1970;
    };
    // Of these forms only the one with minutes and a closing Z is a date. 2026-03-04T05:06Z is
    // 1772582400 for midnight plus 5 * 3600 + 6 * 60 = 18360, which gives 1772600760. Added
    // seconds, a missing Z, a date alone, empty text, null and a number all give no date.
    for (const DateCase& c : std::vector<DateCase>{{"2026-03-04T05:06Z", 1772600760.0},
                                                   {"2026-03-04", std::nullopt},
                                                   {"2026-03-04T05:06:07Z", std::nullopt},
                                                   {"2026-03-04T05:06", std::nullopt},
                                                   {"", std::nullopt},
                                                   {Value(), std::nullopt},
                                                   {12, std::nullopt}}) {
        const OptDate date = VELDKeystoneEntitlement::ParseKeystoneDate(c.text);
        EXPECT_EQ(date.has_value(), c.since1970.has_value()) << c.text.Describe();
        // The check above does not stop the test on a mismatch, so both sides are tested before
        // either is dereferenced.
        if (date && c.since1970) {
            EXPECT_EQ(date->mSince1970, *c.since1970) << c.text.Describe();
        }
    }
    auto right = VELDKeystoneEntitlement::initWithKeystoneDictionary(
        json(R"({"managedLifeCycle":true,"isConsumable":true,"useCount":4294967298,"productId":"kp",
                 "grantDate":"2026-03-04T05:06Z"})"));
    // Keys are matched with their exact case: "managedLifeCycle" is ignored, and only
    // "managedLifecycle", used further down, sets the flag.
    EXPECT_FALSE(right->managedLifeCycle);
    EXPECT_TRUE(right->isConsumable);
    // 4294967298 is 2^32 + 2, and the 32-bit field keeps the low part, 2.
    EXPECT_EQ(right->useCount, 2);
    EXPECT_EQ(right->keystoneProductId, "kp");
    EXPECT_TRUE(VELDKeystoneEntitlement::initWithKeystoneDictionary(json(R"({"managedLifecycle":true})"))
                    ->managedLifeCycle);

    struct ProfileCase {
        const char* reply;
        int32_t gender;
        int32_t display;
    };
    // Only the exact texts MALE and FEMALE give 0 and 1; lower case or a number gives 2. The
    // display value is 1 when the switch is missing or 0, and 2 for the switches 1 and "3".
    for (const ProfileCase& c : std::vector<ProfileCase>{{R"({"gender":"MALE"})", 0, 1},
                                                         {R"({"gender":"FEMALE","displayNameSwitch":1})", 1, 2},
                                                         {R"({"gender":"male","displayNameSwitch":"3"})", 2, 2},
                                                         {R"({"gender":1,"displayNameSwitch":0})", 2, 1}}) {
        auto profile = IdentityUserProfile::initWithServerResponse(json(c.reply));
        EXPECT_EQ(profile->gender, c.gender) << c.reply;
        EXPECT_EQ(profile->useRealnameAsDisplayname, c.display) << c.reply;
    }
    auto profile = IdentityUserProfile::initWithServerResponse(
        json(R"({"uid":98765,"keystoneId":"k","firstName":"Ann","lastName":"Lee","mobileNumber":"1"})"));
    EXPECT_EQ(profile->qzmobileUserId, "98765");
    EXPECT_EQ(profile->first_name, "Ann");
    // A missing uid leaves the id unset instead of turning it into some text.
    EXPECT_FALSE(IdentityUserProfile::initWithServerResponse(json("{}"))->qzmobileUserId);
    // A null reply still gives a usable profile, with the same gender as a new one.
    EXPECT_EQ(IdentityUserProfile::initWithServerResponse(Value())->gender, 2);
    auto blank = IdentityUserProfile::initBlankValuesWithKeystoneId(std::string("k1"));
    // A blank profile has empty texts for its names, while the user id stays unset.
    EXPECT_EQ(blank->first_name, "");
    EXPECT_FALSE(blank->qzmobileUserId);
    EXPECT_EQ(blank->gender, 2);

    auto ticker = Ticker::FromJson(json(R"({"tickerId":"4","title":"T","url":"u","type":"t","message":"m"})"));
    EXPECT_EQ(ticker->m_iTickerId, 4);
    EXPECT_EQ(ticker->m_Message, "m");
    auto registration = RegistrationMessage::FromJson(json(R"({"messageId":6,"url":"u","type":2})"));
    EXPECT_EQ(registration->m_URL, "u");
    EXPECT_EQ(registration->m_type, 2);
    auto field = OptionalRegistrationField::FromJson(json(R"({"fieldId":1,"screenType":3,"label":"L"})"));
    EXPECT_EQ(field->m_screenType, 3);
    EXPECT_EQ(field->m_label, "L");
}

TEST(SocialRecords, AvatarFromXmlElement) {
    struct Case {
        const char* xml;
        OptText small, medium, large;
    };
    // The link holds up to three addresses split at semicolons, in the order small, medium, large.
    // With "a.png;b.png;c.png;d.png" the fourth is dropped. An empty first part gives an empty
    // text, whereas an absent part or link leaves the field unset.
    const std::vector<Case> cases = {
        {"<avatar><avatarId>9</avatarId><link>a.png</link></avatar>", "a.png", std::nullopt, std::nullopt},
        {"<avatar><link>a.png;b.png</link></avatar>", "a.png", "b.png", std::nullopt},
        {"<avatar><link>a.png;b.png;c.png;d.png</link></avatar>", "a.png", "b.png", "c.png"},
        {"<avatar><link>;b.png</link></avatar>", "", "b.png", std::nullopt},
        {"<avatar/>", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        auto document = XmlDocument::Parse(c.xml);
        ASSERT_TRUE(document.Ok()) << c.xml;
        auto avatar = IdentityAvatar::FromXmlElement(document.value->Root());
        EXPECT_EQ(avatar->imageUrl, c.small) << c.xml;
        EXPECT_EQ(avatar->imageUrlMedium, c.medium) << c.xml;
        EXPECT_EQ(avatar->imageUrlLarge, c.large) << c.xml;
    }
    auto document = XmlDocument::Parse(
        "<avatar><avatarId>9</avatarId><orderNumber>2</orderNumber><isRecent>true</isRecent>"
        "<statusName>ok</statusName><statusId>1</statusId><typeName>free</typeName><typeId>3</typeId>"
        "<galleryName>Sport</galleryName><galleryId>4</galleryId><avatarId>10</avatarId></avatar>");
    ASSERT_TRUE(document.Ok());
    auto avatar = IdentityAvatar::FromXmlElement(document.value->Root());
    // The element carries avatarId twice, first 9 and at the end 10; the first one counts.
    EXPECT_EQ(avatar->avatarId, 9);
    EXPECT_EQ(avatar->order, 2);
    EXPECT_TRUE(avatar->isRecent);
    EXPECT_EQ(avatar->statusName, "ok");
    EXPECT_EQ(avatar->typeId, 3);
    EXPECT_EQ(avatar->galleryId, 4);
    EXPECT_EQ(avatar->galleryName, "Sport");
}

TEST(SocialRecords, MessageQueueAndIndependentCopies) {
    auto user = std::make_shared<CoreUserInfo>();
    user->m_ExcludedMessageIds = {3};
    auto first = Message(1, "one");
    user->addMessage(first);
    user->addMessage(Message(1, "one again"));
    user->addMessage(Message(3, "excluded"));
    ASSERT_EQ(user->m_Messages.size(), 1u);
    // Comparing the pointers shows that the queue holds the very object that was added. The second
    // message has the same id and is dropped, not swapped in, and the third is refused because its
    // id 3 is excluded.
    EXPECT_EQ(user->m_Messages[0], first);

    // With true the message stays queued and the exclusions do not change. With false, as below,
    // it leaves the queue and its id is appended, giving {3, 1}.
    user->messageFinished(first, true);
    EXPECT_EQ(user->m_Messages.size(), 1u);
    EXPECT_EQ(user->m_ExcludedMessageIds, (std::vector<int64_t>{3}));
    user->messageFinished(first, false);
    EXPECT_TRUE(user->m_Messages.empty());
    EXPECT_EQ(user->m_ExcludedMessageIds, (std::vector<int64_t>{3, 1}));
    // A new object with the finished id is refused as well, since exclusion goes by id.
    user->addMessage(Message(1, "finished"));
    EXPECT_TRUE(user->m_Messages.empty());

    user->assignSignedOutQZID(Value(int64_t(98765)));
    EXPECT_EQ(user->m_QZUID, "98765");

    // A copy shares nothing: lists, dictionaries and messages change on one side only.
    auto source = FullUser();
    auto copy = source->copy();
    EXPECT_TRUE(copy->isEqual(*source));
    copy->m_Messages[0]->mTitle = "changed";
    copy->m_Messages.push_back(Message(9, "new"));
    copy->m_ExcludedMessageIds.push_back(9);
    copy->m_DisabledEvents.clear();
    // This changes a dictionary nested inside another, which a copy of the outer level alone would
    // still share with the source.
    copy->m_TrackingData->Find("18-1-abc")->MutableDictionary().Set("value", "y");
    copy->m_EventsCounter->Set("18", "2");
    // The source is compared with a newly built user, so any of the edits above that leaked
    // through would show.
    EXPECT_TRUE(source->isEqual(*FullUser()));

    Ticker ticker;
    ticker.m_Title = "before";
    // The cast itself checks nothing; the className test below confirms that clone kept the type.
    auto tickerCopy = std::static_pointer_cast<Ticker>(ticker.clone());
    tickerCopy->m_Title = "after";
    EXPECT_EQ(ticker.m_Title, "before");
    EXPECT_STREQ(tickerCopy->className(), "Ticker");

    IdentityAvatarGallery gallery;
    gallery.avatars = {std::make_shared<IdentityAvatar>()};
    auto galleryCopy = std::static_pointer_cast<IdentityAvatarGallery>(gallery.clone());
    // The change goes to a nested avatar, so it would reach the original if clone copied only the
    // list of pointers.
    galleryCopy->avatars[0]->avatarId = 5;
    EXPECT_EQ(gallery.avatars[0]->avatarId, 0);
}

// Damaged stored forms load or fail cleanly: every byte flipped, every truncation.
TEST(SocialRecords, DamagedArchivesFailCleanly) {
    // Few and short values keep the archive small. The loop below reads it twice for every byte,
    // so the work grows with the square of its size.
    auto user = std::make_shared<CoreUserInfo>();
    user->m_QZUID = "1";
    user->m_iAppSellId = 5;
    user->m_Messages = {Message(2, "m")};
    user->m_TrackingData = Dictionary{};
    auto story = std::make_shared<NewsFeed_Content>();
    story->m_createdDate = Date{0};
    story->m_actionLinks = {std::make_shared<NewsFeed_ActionLink>()};
    const Result<Bytes> bytes = ArchiveRootObject(Value(Array{Value(user), Value(story)}));
    ASSERT_TRUE(bytes.Ok());
    const ClassRegistry registry = RecordsRegistry();
    int loaded = 0;
    for (size_t i = 0; i < bytes.value.size(); ++i) {
        Bytes damaged = bytes.value;
        // Inverting all eight bits changes the byte whatever it was, for example 0x00 to 0xff.
        damaged[i] ^= 0xff;
        // A flipped byte may fall inside plain content and still load, so the outcome is counted,
        // not judged. The point is that the call returns normally.
        loaded += UnarchiveRootObject(View(damaged), registry).Ok();
        // Tries each proper prefix, from empty to one byte short; none may load.
        EXPECT_FALSE(UnarchiveRootObject(View(bytes.value).substr(0, i), registry).Ok());
    }
    // If no damaged archive loaded at all, a reader that refuses everything would pass the
    // truncation checks too. This rules that out.
    EXPECT_GT(loaded, 0);
}

}  // namespace
