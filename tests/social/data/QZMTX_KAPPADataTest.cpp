/*
 * Checks the social data cache of one signed-in account: what an update stores, how long it can be
 * read, what reaches the archive file, and how badges, pages and assembled users follow from the
 * stored data. The tests work on a fixture whose loop has a virtual clock, so ages pass by Advance
 * and not by waiting. Tests of the file first require that its folders were made. A second cache
 * object over the same context plays the next run, sharing the files and the secret store but none
 * of the cached values.
 */
#include "social/data/QZMTX_KAPPAData.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/foundation/value/ValueJson.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/GameInfo.h"
#include "social/core/IdentityRecords.h"
#include "social/core/NewsFeed.h"
#include "social/core/SocialContext.h"
#include "social/data/KappaCacheEntry.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace QZ::Social;
using namespace QZ::Platform::Foundation;
using QZ::Platform::RunLoop;
using QZTest::TempDir;

// Seconds since 1970 at which the virtual clock starts. Story dates are given relative to it, so
// older or newer than "now" can be read from the sign of the offset.
constexpr double kStart = 1767000000;

// Members are built in the order they are declared: the loop serves the foundation, the foundation
// the context, and the context creates the cache. Moving one up would hand out a reference to
// something not yet built. The constructor body runs after all of them, so log exists when the
// sink is set.
struct QZMTX_KAPPADataFixture {
    QZMTX_KAPPADataFixture() {
        loop.UseVirtualClock(kStart);
        // Some tests look for debug lines such as "[getData] bytes(", which need the debug log
        // switched on.
        foundation.Log().SetDebugEnabled(true);
        foundation.Log().SetSink([this](const std::string& line) { log.push_back(line); });
        auto user = std::make_shared<CoreUserInfo>();
        // This uid is why "1001" is special in the tests below: a user record carrying it
        // describes the account itself and supplies its Keystone id.
        user->m_QZUID = "1001";
        user->m_LangCode = "fr";
        context.SetCoreUserInfo(user);
    }
    // A second cache object over the same files, as in the next run.
    std::unique_ptr<QZMTX_KAPPAData> Fresh() { return std::make_unique<QZMTX_KAPPAData>(context); }
    std::string CachePath() const { return dir / "caches/kappaCache"; }
    // Searches all lines since the fixture was built. The log is not emptied between steps, so a
    // hit doesn't tell which step wrote the line.
    bool Logged(const std::string& text) const {
        for (const std::string& line : log)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    TempDir dir;
    RunLoop loop;
    FoundationContext foundation{loop, {dir / "bundle", dir / "documents", dir / "caches"}};
    SocialContext context{foundation};
    QZMTX_KAPPAData& data = context.CreateKappaData();
    std::vector<std::string> log;
    // The folders are made while the members are built. A constructor can't use ASSERT, so the
    // result is kept here for the tests to check.
    bool made = [this] {
        return QZTest::RunShell("mkdir -p '" + dir / "caches" + "' '" + dir / "documents" + "'").mExitCode == 0;
    }();
};

// The second id goes into qzmobileUserId. A null name is allowed and matters for the sorting of
// assembled users.
std::shared_ptr<SocialUser> QZMTX_KAPPADataUser(const std::string& keystoneId, const std::string& latticeId, OptText name) {
    auto user = std::make_shared<SocialUser>();
    user->keystoneId = keystoneId;
    user->qzmobileUserId = latticeId;
    user->displayname = std::move(name);
    return user;
}

// The owner matters just to the test about former friends, which passes its own; the rest take the
// default.
std::shared_ptr<NewsFeed_Content> Story(const std::string& id, double created, const std::string& owner = "5") {
    auto story = std::make_shared<NewsFeed_Content>();
    story->m_newsFeedId = id;
    story->m_createdDate = Date{created};
    story->m_owner = owner;
    return story;
}

NewsFeed Feed(std::vector<std::shared_ptr<NewsFeed_Content>> items) {
    NewsFeed list;
    list.m_newsFeed = std::move(items);
    return list;
}

// Both ends are included, and a higher id is also newer. Stories(1, 4) is dated from kStart - 999
// to kStart - 996, so all of it lies before the start of the clock.
NewsFeed Stories(int from, int to) {
    NewsFeed list;
    for (int i = from; i <= to; ++i) list.m_newsFeed.push_back(Story(std::to_string(i), kStart - 1000 + i));
    return list;
}

// Fills one field after another, saves, and loads into a cache over another context, so that a
// value found there must have come from the file or the secret store.
TEST(KappaData, SaveAndLoadKeepEveryField) {
    QZMTX_KAPPADataFixture f;
    ASSERT_TRUE(f.made);
    f.data.setQzMobileID("1001");
    f.data.setEncryptedToken("tok-123");
    f.data.updateUserAvatarMapWithKeystoneId("k1", 7);
    f.data.updateUserAvatarMapWithKeystoneId("k2", 8);
    auto avatar = std::make_shared<IdentityAvatar>();
    avatar->avatarId = 7;
    f.data.updateAvatarCache(avatar);
    f.data.updateLatticeIdTempestIdMap("1001", "t-9");
    // The record has the account's own uid, and that makes k1 its Keystone id. No other call here
    // sets it.
    f.data.updateBasicUserInfoWithSocialUsers({Value(QZMTX_KAPPADataUser("k1", "1001", "Ann"))});
    f.data.updateNewsFeeds(Stories(1, 4));
    f.data.updateInvites({"31", "32"});
    f.data.setCachedAllFriendsIds(TextList{"k2"});
    // Four new stories would give a badge of 4. Setting 5 shows that the stored number is read
    // back and not counted again.
    f.data.setNewsFeedsBadgeCounter(5);
    f.data.setChallengesFeedsBadgeCounter(3);
    // The switch below is stamped kStart + 0.25. Saving whole seconds would lose the fraction and
    // fail the last check of this test. A quarter is exact in binary, so the doubles can be
    // compared for equality.
    f.loop.Advance(0.25);
    f.context.SetNimbusUIDisabled(true, f.foundation.Now());
    EXPECT_TRUE(f.data.save());

    // The token never reaches the file; the debug dump shows no token either.
    std::ifstream in(f.CachePath(), std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(file.find("tok-123"), std::string::npos);
    EXPECT_FALSE(f.Logged("tok-123"));
    // Proves that the dump was written at all. Without it, the missing token in the log would mean
    // nothing.
    ASSERT_TRUE(f.Logged("[getData] bytes("));

    // A core switch stamped later than the file keeps its value; the others take the file's.
    f.loop.Advance(10);
    // A new context starts with its own switches but uses the same foundation, and so the same
    // secret store, which is where the token is found again.
    SocialContext other(f.foundation);
    other.SetCoreUserInfo(f.context.GetCoreUserInfo());
    // Stamped kStart + 10.25, after the file was saved. The newer side wins switch by switch, so
    // the login switch stays on although the file has it off, and the UI switch comes from the
    // file.
    other.SetNimbusLoginDisabled(true, f.foundation.Now());
    QZMTX_KAPPAData loaded(other);
    EXPECT_TRUE(loaded.load());
    EXPECT_EQ(loaded.getNewsFeedsBadgeCounter(), 5);
    EXPECT_EQ(loaded.getChallengesFeedsBadgeCounter(), 3);
    EXPECT_EQ(loaded.getInvitesBadgeCounter(), 2);
    EXPECT_EQ(loaded.UserAvatarMap().Size(), 2u);
    EXPECT_EQ(loaded.getUserAvatarMapping("k2"), 8);
    EXPECT_EQ(loaded.getAvatar(7)->avatarId, 7);
    EXPECT_EQ(loaded.getLatticeIdTempestIdMapping("1001"), OptText("t-9"));
    EXPECT_EQ(loaded.qzMobileID(), OptText("1001"));
    EXPECT_EQ(loaded.getKeystoneId(), OptText("k1"));
    EXPECT_EQ(loaded.encryptedToken(), OptText("tok-123"));  // from the secret store
    EXPECT_EQ(loaded.NewsFeedCount(), 4u);
    EXPECT_EQ(loaded.getFriendIdList(), TextList{"k2"});
    EXPECT_EQ(loaded.getFeedsLanguage(), OptText("fr"));
    EXPECT_TRUE(other.IsNimbusLoginDisabled());  // newer in the core
    EXPECT_TRUE(other.IsNimbusUIDisabled());     // from the file
    EXPECT_FALSE(other.IsNimbusLogoDisabled());
    // Sub-second stamps come back whole.
    EXPECT_EQ(loaded.NimbusSwitchEntry(2)->mUpdateTimeStamp->mSince1970, kStart + 0.25);
}

// Feeds hand-made archives to a cache that already holds values, to pin what a missing key, an
// empty root and unreadable bytes each do to them.
TEST(KappaData, LoadRulesForMissingKeysGarbageAndOlderFiles) {
    QZMTX_KAPPADataFixture f;
    ASSERT_TRUE(f.made);
    // An archive whose root lacks the keys: the two "only when present" fields keep their values,
    // the last logo message id reads 0, and an older file's token moves to the secret store.
    f.data.mDefaultAvatarGalleryId = 12;
    // Both values differ from those of a new cache, which are -1 and false, so keeping them can't
    // be mistaken for a reset.
    f.data.mMustUpdateNewsFeedsLanguage = true;
    Dictionary root;
    root.Set("qzMobileID", "77");
    root.Set("encryptedToken", "old-token");
    const Result<Bytes> older = ArchiveRootObject(Value(root));
    ASSERT_TRUE(older.Ok());
    EXPECT_TRUE(f.data.loadFromData(older.value));
    EXPECT_EQ(f.data.mDefaultAvatarGalleryId, 12);
    EXPECT_TRUE(f.data.mMustUpdateNewsFeedsLanguage);
    EXPECT_EQ(f.data.mLastGlobalLogoMessageId, 0);
    EXPECT_EQ(f.data.qzMobileID(), OptText("77"));
    // The key in the archive is a source for the secret store, which is where the token is looked
    // up from then on.
    EXPECT_EQ(f.foundation.Secrets().Get(QZMTX_KAPPAData::kTokenSecretKey), std::optional<std::string>("old-token"));

    // An empty root changes nothing.
    EXPECT_TRUE(f.data.loadFromData(ArchiveRootObject(Value(Dictionary())).value));
    EXPECT_EQ(f.data.qzMobileID(), OptText("77"));

    // Garbage answers NO with the log line; the start then writes a fresh file, which loads.
    ASSERT_TRUE(QZTest::WriteFileText(f.CachePath(), "not an archive"));
    EXPECT_FALSE(f.data.load());
    EXPECT_TRUE(f.Logged("[loadFromData] Exception loading from data!"));
    // A failed load must not block saving. The new file replaces the unreadable text, and a
    // separate cache object proves that it loads.
    EXPECT_TRUE(f.data.save());
    EXPECT_TRUE(f.Fresh()->load());
    // No bytes at all count as a failure, unlike the archive with an empty root above, which loads
    // and changes nothing.
    EXPECT_FALSE(QZMTX_KAPPAData(f.context).loadFromData({}));
}

// Loading has to be all or nothing. Two known values are set first, and after every damaged
// archive both must still be there.
TEST(KappaData, DamagedFilesAnswerNoAndChangeNothing) {
    QZMTX_KAPPADataFixture f;
    ASSERT_TRUE(f.made);
    f.data.setQzMobileID("1001");
    f.data.updateUserAvatarMapWithKeystoneId("k1", 7);
    // The archive is taken straight from memory, so this test doesn't depend on the saved file.
    const Bytes good = f.data.getData();
    ASSERT_FALSE(good.empty());

    // Builds an archive that is well formed and has a single key. The load can then fail on
    // nothing but the type of that one value.
    auto wrong = [](const char* key, Value value) {
        Dictionary root;
        root.Set(key, std::move(value));
        return ArchiveRootObject(Value(root)).value;
    };
    auto entryOf = [](Value data) {
        auto entry = std::make_shared<KappaCacheEntry>();
        entry->mData = std::move(data);
        return Value(entry);
    };
    Dictionary userMap;
    // The wrapper is a proper cache entry and only the object inside has the wrong class, so the
    // check has to look into the entry and not stop at its type.
    userMap.Set("k9", entryOf(Value(std::make_shared<IdentityAvatar>())));
    Dictionary notEntries;
    notEntries.Set("k9", Value("text"));
    // Arrays nested 100,000 deep, each referring to the next: flat in the file, deep when read.
    const auto deep = QZTest::RunCommand(
        {QZTest::Python(), "-c",
         "import plistlib,sys\n"
         "n=100000\n"
         "objs=['$null']+[{'NS.objects':[plistlib.UID(i+2)],'$class':plistlib.UID(n+2)} for i in range(n)]\n"
         "objs+=['leaf',{'$classname':'NSArray','$classes':['NSArray','NSObject']}]\n"
         "a={'$archiver':'NSKeyedArchiver','$version':100000,'$top':{'root':plistlib.UID(1)},'$objects':objs}\n"
         "open(sys.argv[1],'wb').write(plistlib.dumps(a,fmt=plistlib.FMT_BINARY))\n",
         f.dir / "deep.archive"});
    // Object 0 is $null, the arrays take 1 to 100000, the leaf is 100001 and the class record
    // 100002. The array at 1 refers to 2, and so on until the one at 100000 refers to the leaf. A
    // reader that calls itself for each level would need 100,000 nested calls and could run out of
    // stack.
    ASSERT_EQ(deep.mExitCode, 0);
    const Bytes deepArchive = QZTest::ReadFileBytes(f.dir / "deep.archive");
    // With one object per level, a file this large shows that the chain was written out in full.
    ASSERT_GT(deepArchive.size(), 100000u);
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"truncated", Bytes(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2))},
        {"user record that is an avatar", wrong("basicUserInfos", Value(userMap))},
        {"entries that are texts", wrong("avatars", Value(notEntries))},
        {"badge that is a text", wrong("newsFeedBadgeData", Value("5"))},
        {"map that is an array", wrong("userAvatarMap", Value(Array{}))},
        {"root that is a text", ArchiveRootObject(Value("root")).value},
        {"deep nesting", deepArchive},
    };
    // The same cache takes every case, one after another. A value lost in one of them would show
    // at once and in the cases after it.
    for (const Case& c : cases) {
        EXPECT_FALSE(f.data.loadFromData(c.bytes)) << c.what;
        EXPECT_EQ(f.data.qzMobileID(), OptText("1001")) << c.what;
        EXPECT_EQ(f.data.UserAvatarMap().Size(), 1u) << c.what;
    }
}

// Fills the cache, clears it fully, fills it again and clears only the session. The two calls drop
// different things, and a new kind of data needs a decision for both.
TEST(KappaData, ClearAndSessionClearKeepWhatTheyShould) {
    QZMTX_KAPPADataFixture f;
    ASSERT_TRUE(f.made);
    // Used twice, because the full clear leaves too little behind for the session clear to be
    // tested on.
    auto fill = [&](QZMTX_KAPPAData& d) {
        d.setQzMobileID("1001");
        d.setEncryptedToken("tok");
        d.updateLatticeIdTempestIdMap("1001", "t-1");
        auto avatar = std::make_shared<IdentityAvatar>();
        avatar->avatarId = 3;
        d.updateAvatarCache(avatar);
        d.updateBasicUserInfoWithSocialUsers({Value(QZMTX_KAPPADataUser("k1", "1001", "Ann"))});
        d.updateUserAvatarMapWithKeystoneId("k1", 3);
        d.setCachedAllFriendsIds(TextList{"k2"});
        d.updateNewsFeeds(Stories(1, 3));
        d.updateCountryCache("NO");
    };
    fill(f.data);
    f.data.save();
    // The full clear removes the file, the token, the id map, the news with their badge and the
    // friend list. The account's uid, its Keystone id and the country stay.
    EXPECT_TRUE(f.data.clear());
    EXPECT_FALSE(std::ifstream(f.CachePath()).good());
    // A cleared token reads as an empty text and not as null, while in the secret store the entry
    // itself is gone.
    EXPECT_EQ(f.data.encryptedToken(), OptText(""));
    EXPECT_FALSE(f.foundation.Secrets().Get(QZMTX_KAPPAData::kTokenSecretKey));
    EXPECT_EQ(f.data.qzMobileID(), OptText("1001"));
    EXPECT_EQ(f.data.getKeystoneId(), OptText("k1"));
    EXPECT_EQ(f.data.getCountry(), OptText("NO"));
    EXPECT_EQ(f.data.LatticeTempestMap().Size(), 0u);
    EXPECT_EQ(f.data.NewsFeedCount(), 0u);
    EXPECT_EQ(f.data.getNewsFeedsBadgeCounter(), 0);
    EXPECT_TRUE(f.data.isFriendListStale());

    fill(f.data);
    // The session clear drops the user records, the user-avatar map and the friend list. The id
    // map, the avatars and the news survive it, so avatar 3 is still known although no user is
    // linked to it any more.
    EXPECT_TRUE(f.data.clearSessionCache());
    EXPECT_EQ(f.data.getLatticeIdTempestIdMapping("1001"), OptText("t-1"));
    EXPECT_NE(f.data.getAvatar(3), nullptr);
    EXPECT_EQ(f.data.BasicUserInfos().Size(), 0u);
    EXPECT_EQ(f.data.UserAvatarMap().Size(), 0u);
    EXPECT_EQ(f.data.NewsFeedCount(), 3u);
    EXPECT_TRUE(f.data.isFriendListStale());
}

// Stores one value per cache, then reads it at exactly its age and one second later.
TEST(KappaData, EachCacheIsValidForItsAgeAndNotASecondMore) {
    struct Case {
        const char* cache;
        double age;
        // store puts one value in, and present asks for it through the getter that applies the
        // age. Reading the raw map instead would miss the rule under test.
        std::function<void(QZMTX_KAPPAData&)> store;
        std::function<bool(QZMTX_KAPPAData&)> present;
    };
    // The two country rows store through the same call and differ in getter and age, so one update
    // has to stamp both. The received invites are stored as an empty array, which must be told
    // apart from null: an empty list is still an answer.
    const Case cases[] = {
        {"avatars", QZMTX_KAPPAData::kAvatarAge,
         [](auto& d) {
             auto avatar = std::make_shared<IdentityAvatar>();
             avatar->avatarId = 4;
             d.updateAvatarCache(avatar);
         },
         [](auto& d) { return d.getAvatar(4) != nullptr; }},
        {"user-avatar map", QZMTX_KAPPAData::kUserAvatarMapAge, [](auto& d) { d.updateUserAvatarMapWithKeystoneId("k", 1); },
         [](auto& d) { return d.getUserAvatarMapping("k").has_value(); }},
        {"id map", QZMTX_KAPPAData::kLatticeTempestAge, [](auto& d) { d.updateLatticeIdTempestIdMap("9", "t"); },
         [](auto& d) { return d.getLatticeIdTempestIdMapping("9").has_value(); }},
        {"app user", QZMTX_KAPPAData::kIsAppUserAge, [](auto& d) { d.updateIsAppUserCacheWithLatticeId("9", true); },
         [](auto& d) { return d.getIsAppUserWithLatticeId("9").has_value(); }},
        {"visibility", QZMTX_KAPPAData::kProfileVisibilityAge,
         [](auto& d) { d.updateProfileVisibilityCacheWithKeystoneId("k", Value(1)); },
         [](auto& d) { return d.getProfileVisibilityWithKeystoneId("k").has_value(); }},
        {"owned games", QZMTX_KAPPAData::kGamesOwnedAge,
         [](auto& d) { d.updateGamesOwned("9", std::vector<int64_t>{1}); },
         [](auto& d) { return d.getGamesOwned("9").has_value(); }},
        {"basic users", QZMTX_KAPPAData::kBasicUserInfoAge,
         [](auto& d) { d.updateBasicUserInfoWithSocialUsers({Value(QZMTX_KAPPADataUser("k", "9", "X"))}); },
         [](auto& d) { return d.getBasicUserInfoWithKeystoneIds({"k"}).size() == 1; }},
        {"received invites", QZMTX_KAPPAData::kInvitesAge, [](auto& d) { d.updateReceivedInvites(Value(Array{})); },
         [](auto& d) { return !d.getReceivedInvites().IsNull(); }},
        {"country", QZMTX_KAPPAData::kCountryAge, [](auto& d) { d.updateCountryCache("SE"); },
         [](auto& d) { return d.getCountry().has_value(); }},
        {"registration country", QZMTX_KAPPAData::kRegistrationCountryAge, [](auto& d) { d.updateCountryCache("SE"); },
         [](auto& d) { return d.getRegistrationCountry().has_value(); }},
    };
    for (const Case& c : cases) {
        // A new fixture for each case sets the clock back to its start, so the age of one cache
        // can't run into the next.
        QZMTX_KAPPADataFixture f;
        c.store(f.data);
        f.loop.Advance(c.age);
        // The limit belongs to the valid time: an entry whose age equals the constant is still
        // returned. Changing the comparison from "at most" to "less than" would fail here for
        // every row.
        EXPECT_TRUE(c.present(f.data)) << c.cache;
        f.loop.Advance(1);
        EXPECT_FALSE(c.present(f.data)) << c.cache;
    }
}

// Collects the exceptions to plain lookup: removal on reading, the id "0", the account's own ids,
// repeated games and records of the wrong type.
TEST(KappaData, UserCacheRules) {
    QZMTX_KAPPADataFixture f;
    // A 91-day-old id map entry is gone on reading; the avatar map is untouched.
    f.data.updateLatticeIdTempestIdMap("44", "t-44");
    f.data.updateUserAvatarMapWithKeystoneId("k1", 3);
    f.loop.Advance(91 * 86400.0);
    // Written again after the 91 days, so this entry is fresh when the other map loses its old
    // one.
    f.data.updateUserAvatarMapWithKeystoneId("k1", 3);
    EXPECT_FALSE(f.data.getLatticeIdTempestIdMapping("44"));
    // The getter did more than answer null: it removed the old entry, so reading can shrink the
    // map.
    EXPECT_EQ(f.data.LatticeTempestMap().Size(), 0u);
    EXPECT_EQ(f.data.UserAvatarMap().Size(), 1u);

    // The id "0" answers without the caches.
    EXPECT_EQ(f.data.getGamesOwned("0"), std::vector<int64_t>{});
    EXPECT_EQ(f.data.getIsAppUserWithLatticeId("0"), false);
    EXPECT_EQ(f.data.getLatticeIdTempestIdMapping("0"), OptText("0"));
    // The uid is put together at run time to make sure that ids are compared by their characters
    // and not by the address of the text.
    EXPECT_EQ(f.data.getIsAppUserWithLatticeId(std::string("100") + "1"), true);  // the account's own uid

    f.data.updateGamesOwned("44", std::vector<int64_t>{5, 7, 5, 9});
    // The second 5 is dropped and the first keeps its place, so 5, 7, 5, 9 becomes 5, 7, 9.
    EXPECT_EQ(f.data.getGamesOwned("44"), (std::vector<int64_t>{5, 7, 9}));

    // The signed-in user's own entry outlives its age when asked by an equal text.
    f.data.updateBasicUserInfoWithSocialUsers({Value(QZMTX_KAPPADataUser("k-own", std::string("10") + "01", "Me")), Value("not a user")});
    // The text in the same list is logged and passed over, and the user before it is stored all
    // the same. One bad element doesn't void the update.
    EXPECT_TRUE(f.Logged("Attempt to add non-SocialUser to BasicUserInfo cache!"));
    EXPECT_EQ(f.data.getKeystoneId(), OptText("k-own"));
    f.loop.Advance(3 * 3600.0);
    EXPECT_EQ(f.data.getBasicUserInfoWithKeystoneIds({std::string("k-") + "own"}).size(), 1u);
}

// Spreads the facts about a few users over the separate caches, then checks how they are joined
// into whole users, including those for whom most facts are missing.
TEST(KappaData, FullUsersAssembledFromEveryCache) {
    QZMTX_KAPPADataFixture f;
    auto game = std::make_shared<GameInfo>();
    game->m_sellId = 5;
    // Only the game with sellId 5 gets information. Id 6, owned below, has none, so it is logged
    // and left out of the user's games.
    f.data.updateGameInfo(game);
    auto avatar = std::make_shared<IdentityAvatar>();
    avatar->avatarId = 3;
    f.data.updateAvatarCache(avatar);
    f.data.updateBasicUserInfoWithSocialUsers(
        {Value(QZMTX_KAPPADataUser("k1", "11", "bob")), Value(QZMTX_KAPPADataUser("k2", "12", "Al")), Value(QZMTX_KAPPADataUser("k3", "13", std::nullopt))});
    // k9 is a friend without a basic record, which makes it the case where nothing but the id is
    // known.
    f.data.setCachedAllFriendsIds(TextList{"k1", "k9"});
    f.data.updateUserAvatarMapWithKeystoneId("k1", 3);
    f.data.updateLatticeIdTempestIdMap("11", "t-11");
    // The first list names ids that use the app, the second ids that don't. They end up as 2 and 1
    // in is_app_user, and an id in neither list stays 0, for unknown.
    f.data.updateIsAppUserCacheWithAppUserLatticeIds({"11"}, {"12"});
    // Visibility 0 and 1 lead to different results without a cached profile: k1 gets a blank one,
    // k2 gets none.
    f.data.updateProfileVisibilityCacheWithKeystoneId("k1", Value(0));
    f.data.updateProfileVisibilityCacheWithKeystoneId("k2", Value(1));
    f.data.updateGamesOwned("11", std::vector<int64_t>{5, 6});

    // k1 by both routes is one user; unknown ids give placeholders; no display name sorts first.
    const auto users = f.data.getFullSocialUserWithKeystoneIds(TextList{"k1", "k2", "k3", "k9"}, TextList{"11", "99"});
    std::vector<std::string> order;
    // A question mark means a null id. The placeholder for 99 shows as "/99", so its Keystone id
    // is an empty text, while k9 has a null second id.
    for (const auto& user : users) order.push_back(user->keystoneId.value_or("?") + "/" + user->qzmobileUserId.value_or("?"));
    // Six ids were asked for and five users come back, because k1 and 11 are the same one. The
    // three without a name come first, in the order they were asked for, then "Al" and "bob" by
    // name.
    EXPECT_EQ(order, (std::vector<std::string>{"k3/13", "k9/?", "/99", "k2/12", "k1/11"}));
    const auto& bob = users[4];
    // is_friend counts like is_app_user: 2 is yes and 1 is no. Both are numbers and not flags, so
    // testing them for non-zero would take a no for a yes.
    EXPECT_EQ(bob->is_friend, 2);
    EXPECT_EQ(bob->is_app_user, 2);
    EXPECT_EQ(bob->tempestUserId, OptText("t-11"));
    ASSERT_TRUE(bob->avatar);
    EXPECT_EQ(bob->avatar->avatarId, 3);
    ASSERT_TRUE(bob->profile());  // visibility 0: the blank profile
    EXPECT_EQ(bob->profile()->keystoneId, OptText("k1"));
    ASSERT_TRUE(bob->gamesOwned);
    EXPECT_EQ(bob->gamesOwned->size(), 1u);  // 6 has no game information
    EXPECT_TRUE(f.Logged("Error, user has ownedGame (sellId:6) but gameInfo not retrieved!"));
    EXPECT_EQ(users[3]->is_app_user, 1);
    EXPECT_FALSE(users[3]->profile());  // visible, but no profile cached
    EXPECT_EQ(users[1]->is_friend, 2);   // k9: only its id, a friend
    EXPECT_EQ(users[1]->is_app_user, 0);
    EXPECT_EQ(users[2]->is_friend, 1);
    // A null list and an empty one both stand for no ids, and the answer is an empty list.
    EXPECT_TRUE(f.data.getFullSocialUserWithKeystoneIds(std::nullopt, TextList{}).empty());
}

// Walks through the numbers shown to the user: the news cap and badge, pages, the sign-in count,
// challenges, invites and logo messages. The parts share one cache, so the last badge sums depend
// on the steps before them.
TEST(KappaData, NewsCapBadgesPagesAndLanguages) {
    QZMTX_KAPPADataFixture f;
    // The cap: a 201st item evicts the smallest id, also past 32 bits.
    NewsFeed big;
    // The ids run from 5000000000 to 5000000199 and exceed the largest 32-bit number, 4294967295.
    // Comparing them in 32 bits would give wrong values when the smallest is looked for.
    for (int i = 0; i < 200; ++i) big.m_newsFeed.push_back(Story(std::to_string(5000000000LL + i), kStart + i));
    f.data.updateNewsFeeds(big);
    EXPECT_EQ(f.data.getNewsFeedsBadgeCounter(), 200);
    NewsFeed one;
    one.m_newsFeed.push_back(Story("7000000000", kStart + 500));
    f.data.updateNewsFeeds(one);
    EXPECT_EQ(f.data.NewsFeedCount(), 200u);
    // The badge is set anew by each update and not added to: after 200 it becomes 1, for the one
    // item that was new.
    EXPECT_EQ(f.data.getNewsFeedsBadgeCounter(), 1);
    // A page of 300 has room for all 200 items, so back() is the last one kept. 5000000000 had to
    // go for the new item, which leaves 5000000001.
    f.data.setUserFeedsPaginationNum(0, 300, 0);
    EXPECT_EQ(f.data.getNewsFeeds().back()->m_newsFeedId, OptText("5000000001"));
    f.data.clearNewsFeeds();

    // The badge is the number of new items, with the language flag too.
    f.data.updateNewsFeeds(Stories(1, 7));
    // Seven of these ten are already held, which leaves 8, 9 and 10 as new.
    f.data.updateNewsFeeds(Stories(1, 10));
    EXPECT_EQ(f.data.getNewsFeedsBadgeCounter(), 3);
    f.data.setFeedsLanguage("de");
    EXPECT_TRUE(f.data.mMustUpdateNewsFeedsLanguage);
    // Nothing here is new, so the badge falls to 0. The update is also what takes the language
    // flag back, since the news have now been fetched in the new language.
    f.data.updateNewsFeeds(Stories(1, 10));
    EXPECT_EQ(f.data.getNewsFeedsBadgeCounter(), 0);
    EXPECT_FALSE(f.data.mMustUpdateNewsFeedsLanguage);
    // Counting down from zero must stay at zero and not turn negative.
    f.data.decNewsFeedsBadgeCounter();
    EXPECT_EQ(f.data.getNewsFeedsBadgeCounter(), 0);

    // Pages over 60 items, newest first.
    f.data.clearNewsFeeds();
    f.data.updateNewsFeeds(Stories(1, 60));
    // Pages count from 0. With 25 to a page and the newest first, page 0 holds ids 60 to 36, page
    // 1 holds 35 to 11, and page 2 the last ten, 10 to 1.
    f.data.setUserFeedsPaginationNum(2, 25);
    const auto page = f.data.getNewsFeeds();
    ASSERT_EQ(page.size(), 10u);
    EXPECT_EQ(page.front()->m_newsFeedId, OptText("10"));
    EXPECT_EQ(page.back()->m_newsFeedId, OptText("1"));
    // Page 3 would start at item 75 of 60. It is empty, and no error.
    f.data.setUserFeedsPaginationNum(3, 25);
    EXPECT_TRUE(f.data.getNewsFeeds().empty());
    EXPECT_EQ(f.data.getNewsFeedsCountNewerThanLoginTime(), 0);  // no sign-in yet
    // Sign-in happens at kStart, and the newest of the sixty stories is dated kStart - 940, so
    // none counts. Story 61, one second after kStart, is the first that does.
    f.data.setLoginTime();
    EXPECT_EQ(f.data.getNewsFeedsCountNewerThanLoginTime(), 0);
    f.data.updateNewsFeeds(Feed({Story("61", kStart + 1)}));
    EXPECT_EQ(f.data.getNewsFeedsCountNewerThanLoginTime(), 1);
    EXPECT_EQ(f.data.getNewsFeeds().size(), 0u);  // still page 3

    // News of former friends go; those of friends stay.
    f.data.clearNewsFeeds();
    f.data.updateNewsFeeds(Feed({Story("1", kStart, "11"), Story("2", kStart, "12"), Story("3", kStart, "0")}));
    // A news item names its owner by the second id, the friend list holds Keystone ids. These
    // records are what connects 11 to k11 and 12 to k12.
    f.data.updateBasicUserInfoWithSocialUsers({Value(QZMTX_KAPPADataUser("k11", "11", "A")), Value(QZMTX_KAPPADataUser("k12", "12", "B"))});
    f.data.setCachedAllFriendsIds(TextList{"k11"});
    f.data.deleteNewsFeedsFromRemovedFriends();
    // Owner 12 is known and no longer a friend, so that item goes. The item of owner "0" stays
    // although no friend has that id. The badge follows the removal, from 3 down to 2.
    EXPECT_EQ(f.data.NewsFeedCount(), 2u);
    EXPECT_EQ(f.data.getNewsFeedsBadgeCounter(), 2);

    // Challenges and invites.
    f.data.updateChallengesFeedsDisplayed(Feed({Story("c1", kStart), Story("c2", kStart)}));
    EXPECT_EQ(f.data.getChallengesFeedsBadgeCounter(), 2);
    f.data.setAllChallengesFeedsAlreadyDisplayed();
    // Called without a number, so the badge has to come from the marks just set. Both challenges
    // have been shown, which gives 0.
    f.data.setChallengesFeedsBadgeCounter();
    EXPECT_EQ(f.data.getChallengesFeedsBadgeCounter(), 0);
    // An update replaces the set of challenges: c1 is missing and forgotten, c2 keeps its mark as
    // shown, and c3 is the one that counts.
    f.data.updateChallengesFeedsDisplayed(Feed({Story("c2", kStart), Story("c3", kStart)}));
    EXPECT_FALSE(f.data.ChallengesFeedsDisplayed().Contains("c1"));
    EXPECT_EQ(f.data.getChallengesFeedsBadgeCounter(), 1);
    f.data.updateInvites({"1", "2"});
    f.data.setInviteAlreadyDisplayed("1");
    // Invites behave differently from challenges: "2" is missing from this list but stays. "1"
    // keeps its mark, so 2 and 3 make up the badge.
    f.data.updateInvites({"1", "3"});
    EXPECT_EQ(f.data.InvitesCached()->Get("1"), Value("true"));
    EXPECT_EQ(f.data.getInvitesBadgeCounter(), 2);
    // Taking the inviter out also takes out the invite under that id, so "2" stops counting and
    // "3" is left.
    f.data.setCurrentInviter("2");
    f.data.removeCurrentInviter();
    EXPECT_EQ(f.data.getInvitesBadgeCounter(), 1);
    // The friends badge adds one challenge and one invite. All badges add the two news items left
    // from above, which makes 4.
    EXPECT_EQ(f.data.getFriendsBadgeCounter(), 2);
    EXPECT_EQ(f.data.getAllBadgesCounter(), 4);

    // Logo messages: the same language changes nothing, another forgets them.
    auto message = std::make_shared<LogoMessage>();
    message->m_messageId = 42;
    Dictionary messages;
    messages.Set("nimbus_logo_dynamic", Value(message));
    f.data.updateGlobalLogoMessages(messages, "en");
    // The id is read from the messages held at that moment. It gives 42 now, and 0 when the same
    // call is made below after the messages were forgotten.
    f.data.updateLastGlobalLogoMessageId();
    EXPECT_EQ(f.data.mLastGlobalLogoMessageId, 42);
    f.data.setLogoMessageLanguage("en");
    EXPECT_TRUE(f.data.isGlobalLogoMessageUpdated());
    f.data.setLogoMessageLanguage("sv");
    EXPECT_FALSE(f.data.isGlobalLogoMessageUpdated());
    EXPECT_TRUE(f.data.getGlobalLogoMessages().Empty());
    f.data.updateLastGlobalLogoMessageId();
    EXPECT_EQ(f.data.mLastGlobalLogoMessageId, 0);
}

// A file holding far more news than the cap, as an older or damaged run may leave it: reading it
// keeps the 200 of the largest ids, and news arriving then evict one each.
TEST(KappaData, AnOverfullNewsFileIsTrimmedWhenRead) {
    QZMTX_KAPPADataFixture f;
    ASSERT_TRUE(f.made);
    // The nine-digit id serves as a mark in the archive's JSON, long enough not to turn up there
    // by chance when the script replaces it.
    f.data.updateNewsFeeds(Feed({Story("123456789", kStart)}));
    f.data.save();
    // The one item copied under the ids 1 to 1200 in a shuffled order, by the archive tool.
    const std::string script =
        "import json, random, subprocess, sys\n"
        "tool, path = sys.argv[1], sys.argv[2]\n"
        "typed = json.loads(subprocess.run([sys.executable, tool, 'to-json', path], capture_output=True, check=True).stdout)\n"
        "news = next(pair[1] for pair in typed['dict'] if pair[0] == 'newsFeedData')\n"
        "item = json.dumps(news['dict'][0][1])\n"
        "ids = list(range(1, 1201))\n"
        "random.Random(7).shuffle(ids)\n"
        "news['dict'] = [[str(i), json.loads(item.replace('\"123456789\"', '\"%d\"' % i))] for i in ids]\n"
        "json.dump(typed, open(path + '.json', 'w'))\n"
        "subprocess.run([sys.executable, tool, 'from-json', path + '.json', path], check=True)\n";
    // The script turns the archive into JSON, takes the one news entry, writes it 1200 times with
    // the key and the id inside changed together, and converts it back over the same file. The
    // seed is fixed, so the shuffled order is the same in each run. The shuffle matters: keeping
    // merely the first or last 200 read would give other ids.
    const auto made = QZTest::RunCommand({QZTest::Python(), "-c", script, QZTest::ToolPath("keyed_archive.py"), f.CachePath()});
    ASSERT_EQ(made.mExitCode, 0) << made.mOutput;

    auto fresh = f.Fresh();
    ASSERT_TRUE(fresh->load());
    // A page of 5000 shows everything that is held, so items beyond the cap would be seen and not
    // hidden by paging.
    const auto Ids = [&] {
        fresh->setUserFeedsPaginationNum(0, 5000, 0);
        std::vector<int> ids;
        for (const auto& item : fresh->getNewsFeeds()) ids.push_back(std::stoi(item->m_newsFeedId.value_or("0")));
        return ids;
    };
    std::vector<int> expected;
    // These are the ids 1200 down to 1001, which is 200 of them. The copies share one creation
    // date, so the order seen here rests on the ids.
    for (int id = 1200; id > 1000; --id) expected.push_back(id);
    EXPECT_EQ(Ids(), expected);

    // 1201 is new and pushes out 1001, the smallest. 1150 is held already and must not push out
    // another, so the count stays at 200.
    fresh->updateNewsFeeds(Feed({Story("1201", kStart), Story("1150", kStart)}));
    expected.pop_back();
    expected.insert(expected.begin(), 1201);
    EXPECT_EQ(Ids(), expected);
}

// Something other than a file at "kappaCache", with "kappaCache.damaged" taken by an earlier
// one: it is kept aside under a free name and the saves go on; a save that fails still is named.
TEST(KappaData, WhatStandsInTheFilesWayIsKeptAside) {
    QZMTX_KAPPADataFixture f;
    ASSERT_TRUE(f.made);
    const std::string path = f.CachePath();
    // A directory can't be read or replaced like a file, so it blocks the cache's path until it is
    // moved.
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    ASSERT_TRUE(QZTest::WriteFileText(path + ".damaged", "earlier"));
    // Puts the outcome of a save into one text: the id that a new cache object reads, or "no" if
    // it can't load, then whatever was written to stderr. Capturing ends before the new object
    // loads, so messages from that load are not mixed in.
    const auto Saved = [&](const std::string& id) {
        testing::internal::CaptureStderr();
        f.data.setQzMobileID(id);
        f.data.save();
        const std::string said = testing::internal::GetCapturedStderr();
        auto fresh = f.Fresh();
        return (fresh->load() ? fresh->qzMobileID().value_or("-") : "no") + (said.empty() ? "" : " | " + said);
    };
    // Found when read, or only when saved.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(f.data.load());
    EXPECT_NE(testing::internal::GetCapturedStderr().find(path + ".damaged.1"), std::string::npos);
    // The load above has already moved the directory away, so this save finds the path free and
    // says nothing.
    EXPECT_EQ(Saved("1"), "1");
    ASSERT_EQ(unlink(path.c_str()), 0);
    // The good file is swapped for a directory after the last load, so this time the save itself
    // comes upon it. The names .damaged and .damaged.1 are in use, which leads to .damaged.2.
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    EXPECT_EQ(Saved("2"), "2 | zorbmq: " + path + ": not a regular file; kept as " + path + ".damaged.2\n");
    const auto earlier = QZTest::ReadFileBytes(path + ".damaged");
    EXPECT_EQ(std::string(earlier.begin(), earlier.end()), "earlier");
    struct stat info {};
    // The directory was moved as it stood, not deleted, and the earlier file above still has its
    // text.
    EXPECT_TRUE(stat((path + ".damaged.1").c_str(), &info) == 0 && S_ISDIR(info.st_mode));

    // The temporary file's place taken: nothing can be written, and that is said.
    ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0700), 0);
    // The failed save leaves the last good file alone: the cache object holds "3" in memory, but
    // the next run still reads "2".
    EXPECT_EQ(Saved("3"), "2 | zorbmq: " + path + ": could not be saved: File exists\n");
}

// The typed JSON writes a dictionary as a list of [key, value] pairs, which keeps the order and
// allows keys that are numbers, so a name has to be searched for. A missing one gives a text that
// no expected value here equals.
Value Field(const Value& object, const std::string& name) {
    for (const Value& pair : object["dict"].GetArray())
        if (pair.GetArray().size() == 2 && pair.GetArray()[0] == Value(name)) return pair.GetArray()[1];
    return Value("<absent>");
}

// Checks the file from outside, through the archive tool: first the names, order and types of what
// is written, then that the tool's own output can be loaded.
TEST(KappaData, ArchiveToolReadsAndWritesTheFile) {
    QZMTX_KAPPADataFixture f;
    ASSERT_TRUE(f.made);
    f.data.setQzMobileID("1001");
    f.data.setEncryptedToken("tok");
    auto avatar = std::make_shared<IdentityAvatar>();
    avatar->avatarId = 7;
    f.data.updateAvatarCache(avatar);
    f.data.updateBasicUserInfoWithSocialUsers({Value(QZMTX_KAPPADataUser("k1", "1001", "Ann"))});
    f.data.setCachedAllFriendsIds(TextList{"k1"});
    f.data.save();
    const auto typed = QZTest::RunCommand({QZTest::Python(), QZTest::ToolPath("keyed_archive.py"), "to-json", f.CachePath()});
    ASSERT_EQ(typed.mExitCode, 0);
    const Result<Value> json = ValueFromJson(typed.mOutput);
    ASSERT_TRUE(json.Ok());
    std::vector<std::string> keys;
    for (const Value& pair : json.value["dict"].GetArray()) keys.push_back(pair.GetArray()[0].String());
    // Names and order are both compared, so a new field has to be entered at the place where it is
    // written. A token was set above, and its key is absent from this list.
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "qzMobileID", "keystoneId", "newsFeedData", "newsFeedBadgeData", "challengesFeedData",
                        "challengesFeedBadgeData", "invitesBadgeData", "basicUserInfos", "avatars", "avatarGalleries",
                        "defaultAvatarGalleryId", "userAvatarMap", "latticeTempestMap", "isAppUser", "userProfiles",
                        "profileVisibility", "lastGlobalLogoMessageId", "globalLogoMessages", "gameLogoMessages",
                        "gamesInfo", "gamesOwned", "cachedAllFriendsIds", "cachedAllFriendsIdsTimeStamp",
                        "mustUpdateNewsFeedsLanguage", "nimbusLoginDisabled", "nimbusAutoLoginDisabled",
                        "nimbusUIDisabled", "nimbusLogoDisabled"}));
    EXPECT_EQ(Field(json.value, "qzMobileID"), Value("1001"));
    // The tool wraps whole numbers as "int" and dates as "date", while texts and booleans stand
    // bare. The comparisons below follow from that.
    EXPECT_EQ(Field(json.value, "newsFeedBadgeData")["int"], Value(0));
    // No default gallery was set in this test, and -1 is how that is stored.
    EXPECT_EQ(Field(json.value, "defaultAvatarGalleryId")["int"], Value(-1));
    EXPECT_EQ(Field(json.value, "mustUpdateNewsFeedsLanguage"), Value(false));
    // The clock stands on a whole second here, so the number may come through JSON with or without
    // a fraction. Both forms are accepted.
    EXPECT_TRUE(Field(json.value, "cachedAllFriendsIdsTimeStamp")["date"].IsDouble() ||
                Field(json.value, "cachedAllFriendsIdsTimeStamp")["date"].IsInt());
    // The avatar id stays a number key, the Keystone id a text key.
    const Value avatars = Field(json.value, "avatars");
    // The indexes go from the first pair to its key and then to the number in it. Written as a
    // text, the key would not be found again by the numeric id.
    EXPECT_EQ(avatars["dict"].GetArray()[0].GetArray()[0]["int"], Value(7));
    EXPECT_EQ(Field(json.value, "basicUserInfos")["dict"].GetArray()[0].GetArray()[0], Value("k1"));
    const Value entry = Field(json.value, "basicUserInfos")["dict"].GetArray()[0].GetArray()[1];
    EXPECT_EQ(entry["object"], Value("KappaCacheEntry"));

    // A file written by the tool loads.
    ASSERT_TRUE(QZTest::WriteFileText(f.dir / "typed.json", typed.mOutput));
    const auto made = QZTest::RunCommand(
        {QZTest::Python(), QZTest::ToolPath("keyed_archive.py"), "from-json", f.dir / "typed.json", f.CachePath()});
    ASSERT_EQ(made.mExitCode, 0);
    // The file now holds what the tool made from its own JSON. Reading it in a new object shows
    // that the way out and back loses neither the number key nor the cache entries around the
    // records.
    auto fresh = f.Fresh();
    EXPECT_TRUE(fresh->load());
    EXPECT_EQ(fresh->getAvatar(7)->avatarId, 7);
    EXPECT_EQ(fresh->getBasicUserInfoWithKeystoneIds({"k1"}).size(), 1u);
}

}  // namespace
