// The glue's start-up, life cycle and shutdown over a real social core, its event store and
// "appState.bin", read back by Python's sqlite3 and plistlib.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "game/IAppGlue.h"
#include "game/screens/glue/GlueContext.h"
#include "platform/foundation/FoundationContext.h"
#include "social/core/SocialContext.h"
#include "platform/foundation/archive/KeyedArchive.h"
#include "platform/foundation/defaults/SecretStore.h"
#include "platform/foundation/value/Digest.h"
#include "social/data/SocialUser.h"
#include "platform/uikit/Application.h"
#include "tests/glue/GlueFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using QZTest::AppRun;
using QZTest::MakeBundle;
using QZTest::SignedIn;
using QZTest::StoredEvents;
using QZ::Platform::Foundation::Dictionary;
using QZ::Platform::Foundation::Value;

// "appState.bin"'s root dictionary resolved through its archive's references, as "key=value ...".
std::string AppStateFile(QZTest::TempDir& dir) {
    // In a keyed archive the root and the entries are references, numbers into the "$objects"
    // list, which plistlib gives as objects with a "data" index. A dictionary is two parallel
    // lists, so the script looks up keys and values and zips them; sorting by key makes the text
    // independent of the archive's order.
    const auto read = QZTest::RunCommand(
        {QZTest::Python(), "-c",
         "import plistlib, sys\n"
         "a = plistlib.load(open(sys.argv[1], 'rb'))\n"
         "o = a['$objects']\n"
         "d = o[a['$top']['root'].data]\n"
         "keys = [o[k.data] for k in d['NS.keys']]\n"
         "vals = [o[v.data] for v in d['NS.objects']]\n"
         "print(' '.join('%s=%s' % kv for kv in sorted(zip(keys, vals))))",
         dir / "appState.bin"});
    // Python's print ends the line with a newline, which is cut here. Without one, find gives npos
    // and substr keeps the whole text.
    return read.mOutput.substr(0, read.mOutput.find('\n'));
}

// The runs share one Documents folder and must stay in this order: what a run leaves in
// "appState.bin" decides which start type the next one logs.
TEST(GlueStartUp, LaunchTelemetryAndTheStateFileAcrossRuns) {
    QZTest::TempDir dir;
    MakeBundle(dir / "v1", "1.0");
    MakeBundle(dir / "v2", "2.0");
    std::string expected;
    const auto check = [&](const std::string& events) {
        // The store is not emptied between runs, so the expected text grows: "10002 20000" after
        // the first, "10002 20000 10000 20003 10004" after the second. An event logged twice or
        // late by an earlier run would show here as well.
        expected += (expected.empty() ? "" : " ") + events;
        EXPECT_EQ(StoredEvents(dir), expected);
    };
    {  // First start after installation: 10002 and platform event 17, once.
        AppRun run(dir, "v1");
        run.glue->AppInitPlatformServices(nullptr, nullptr);
        EXPECT_EQ(run.platformEvents, std::vector<int32_t>{17});
        EXPECT_EQ(AppStateFile(dir), "disaster=1 install=0 tracking=0 version=1.0");
        struct stat info{};
        ASSERT_EQ(stat((dir / "appState.bin").c_str(), &info), 0);
        // The mask drops the file type bits and leaves the permissions: read and write for the
        // owner, nothing for group or others.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // An orderly shutdown takes "disaster" from 1 back to 0, which is why the next start logs
        // no 20001.
        run.glue->AppShutdownPlatformServices(0);
        EXPECT_EQ(AppStateFile(dir), "disaster=0 install=0 tracking=0 version=1.0");
        // Logged events sit in the core's cache until this moves them to the store, and
        // StoredEvents reads the database file alone, so the flush has to come before the check.
        run.Flush();
        check("10002 20000");
    }
    {  // An ordinary start, a trip to the background and back; the run is then killed while active.
        AppRun run(dir, "v1");
        run.glue->AppInitPlatformServices(nullptr, nullptr);
        EXPECT_TRUE(run.platformEvents.empty());
        // Going to the background lowers "disaster" to 0 just as a shutdown does, and coming back
        // raises it to 1. The flag in the file thus stands at 1 while the application is active.
        run.glue->AppOnBackground();
        run.glue->AppFlushOnBackground();
        EXPECT_EQ(AppStateFile(dir), "disaster=0 install=0 tracking=0 version=1.0");
        EXPECT_TRUE(run.social->AppInBackground());
        run.glue->AppOnForeground();
        EXPECT_FALSE(run.social->AppInBackground());
        // No shutdown follows in this block, so the file keeps "disaster=1" and the next run finds
        // it.
        EXPECT_EQ(AppStateFile(dir), "disaster=1 install=0 tracking=0 version=1.0");
        run.Flush();
        // The core's own: the background's last type (20003) and the new session (10004).
        check("10000 20003 10004");
    }
    {  // After the killed run: 20001, then the start type.
        AppRun run(dir, "v1");
        run.glue->AppInitPlatformServices(nullptr, nullptr);
        run.glue->AppShutdownPlatformServices(0);
        run.Flush();
        check("20001 10000 20000");
    }
    {  // A new bundle version.
        // The folder is the same but the bundle says 2.0 while the file still says 1.0; that
        // difference gives 10003 in place of 10000.
        AppRun run(dir, "v2");
        run.glue->AppInitPlatformServices(nullptr, nullptr);
        EXPECT_EQ(AppStateFile(dir), "disaster=1 install=0 tracking=0 version=2.0");
        run.glue->AppShutdownPlatformServices(0);
        run.Flush();
        check("10003 20000");
    }
    {  // Launched from a notification: 10001 alone.
        AppRun run(dir, "v2");
        Dictionary notification;
        notification.Set("custom_LANDING_PAGE", Value("store"));
        Dictionary options;
        // The notification is a dictionary nested in the launch options under UIKit's own key; its
        // presence there turns the start type into 10001.
        options.Set("UIApplicationLaunchOptionsRemoteNotificationKey", Value(std::move(notification)));
        run.glue->AppInitPlatformServices(&options, nullptr);
        run.glue->AppShutdownPlatformServices(0);
        run.Flush();
        check("10001 20000");
    }
}

// A damaged state file is read as absent: the start goes on and rewrites it.
TEST(GlueStartUp, ADamagedStateFileIsRewritten) {
    QZTest::TempDir dir;
    MakeBundle(dir / "v1", "1.0");
    // The text starts with the binary property list signature, so it is the content after the
    // signature that fails to read, not the first bytes.
    std::ofstream(dir / "appState.bin") << "bplist00 not an archive";
    AppRun run(dir, "v1");
    run.glue->AppInitPlatformServices(nullptr, nullptr);
    EXPECT_EQ(AppStateFile(dir), "disaster=1 install=0 tracking=0 version=1.0");
}

TEST(GlueStartUp, ServerConstantsAndOverlayReset) {
    QZTest::TempDir dir;
    MakeBundle(dir / "v1", "1.0");
    AppRun run(dir, "v1");
    // A reference to the live state: the checks below see what later calls change without fetching
    // it again.
    const auto& state = run.glue->State();
    EXPECT_EQ(state.interstitialCountdown, -1);
    EXPECT_EQ(state.logoMessageCountdown, -1);
    run.glue->AppInitPlatformServices(nullptr, nullptr);
    EXPECT_EQ(state.interstitialCountdown, -1);  // no interstitial before the constants
    EXPECT_EQ(state.logoMessageInterval, 7);
    // The start sets the interval and the running countdown to the same 7, whereas the
    // interstitial countdown stays at -1 until a first value comes from the server.
    EXPECT_EQ(state.logoMessageCountdown, 7);
    EXPECT_TRUE(state.bannerListIgnored);
    // No store support: nothing of the store was asked for.
    EXPECT_EQ(run.social->GetStoreObserver(), nullptr);

    // The setters are called through the interface the game uses, and their effect is read from
    // the glue's own state.
    IAppGlue& game = *run.glue;
    // Counts are kept one lower than given: a first countdown of 3 is held as 2, a repeat of 5 as
    // 4, and a logo message count of 4 as 3 in both interval and countdown. The two rewards, 11
    // and 12, are amounts and are kept unchanged.
    game.AppSetInterstitialFirstCountdown(3);
    game.AppSetInterstitialRepeatCountdown(5);
    game.AppSetLogoMessageCountdown(4);
    game.AppSetWelcomeBackMatchCredits(11);
    game.AppSetWelcomeBackGoldCoins(12);
    EXPECT_EQ(state.interstitialCountdown, 2);
    EXPECT_EQ(state.interstitialInterval, 4);
    EXPECT_EQ(state.logoMessageInterval, 3);
    EXPECT_EQ(state.logoMessageCountdown, 3);
    EXPECT_EQ(state.matchCreditsReward, 11);
    EXPECT_EQ(state.goldCoinsReward, 12);

    game.AppResetTransferState();
    EXPECT_FALSE(state.bannerWanted);
    EXPECT_TRUE(state.logoMessagesAllowed);
}

TEST(GlueStartUp, InstalledGlueGivesTheClockAndBundleVersion) {
    QZTest::TempDir dir;
    MakeBundle(dir / "v1", "1.0");
    AppRun run(dir, "v1");
    run.glue->Install();
    EXPECT_STREQ(GetAppGlue().AppGetBundleVersion(), "1.0");
    // The fixture's virtual clock stands at 1767000000 seconds since 1970. Taking off the
    // 978307200 seconds up to 2001 leaves 788692800, which the glue gives in nanoseconds.
    EXPECT_DOUBLE_EQ(GetAppGlue().AppGetClockNs(), (1767000000.0 - 978307200.0) * 1e9);
    // Once the installed glue is destroyed, GetAppGlue() must still return an object that can be
    // called; its bundle version is then empty.
    run.glue.reset();
    EXPECT_STREQ(GetAppGlue().AppGetBundleVersion(), "");
}

}  // namespace

namespace {


// "appUsers.bin"'s records through Python's struct, as "key:ratingCounter:trackingDisabled ...".
std::string AppUsersFile(QZTest::TempDir& dir) {
    // The struct format is little-endian without alignment: 4 skipped bytes, two doubles, one
    // byte, 3 skipped, three 32-bit integers and a double, 4+16+1+3+12+8 = 44 bytes. unpack raises
    // an error for any other length, so a record of the wrong size cannot pass as a good one.
    const auto read = QZTest::RunCommand(
        {QZTest::Python(), "-c",
         "import plistlib, struct, sys\n"
         "a = plistlib.load(open(sys.argv[1], 'rb'))\n"
         "o = a['$objects']\n"
         "d = o[a['$top']['root'].data]\n"
         "out = []\n"
         "for k, v in zip(d['NS.keys'], d['NS.objects']):\n"
         "    start, play, tracking, rating, objectives, invites, news = struct.unpack('<4xddB3xiiid', o[v.data])\n"
         "    out.append('%s:%d:%d' % (o[k.data], rating, tracking))\n"
         "print(' '.join(sorted(out)))",
         dir / "appUsers.bin"});
    return read.mOutput.substr(0, read.mOutput.find('\n'));
}

// Three "later" answers in three runs end the prompts; "never" ends them at once.
TEST(GlueFiles, TheRatingPromptAcrossRuns) {
    QZTest::TempDir dir;
    MakeBundle(dir / "v1", "1.0");
    // A new user's counter is 2 and each "later" takes one off, so the file shows 1, 0 and -1
    // after the three runs. The third run still asks, as it starts from 0; the prompts end below
    // zero.
    const char* expected[] = {"77:1:0", "77:0:0", "77:-1:0"};
    for (const char* after : expected) {
        AppRun run(dir, "v1");
        run.glue->AppInitPlatformServices(nullptr, nullptr);
        EXPECT_FALSE(run.glue->AppShouldAskForRating());  // no user selected yet
        // Selecting the user and then touching the record is what puts that user's counter in
        // play; before it the prompt is refused.
        run.glue->AppSetCurrentSocialUser(SignedIn("77", "u77"));
        run.glue->AppTouchAppUser();
        ASSERT_TRUE(run.glue->AppShouldAskForRating());
        run.glue->AppRateThisGame(1);
        EXPECT_FALSE(run.glue->AppShouldAskForRating());  // once per run
        EXPECT_EQ(AppUsersFile(dir), after);
    }
    AppRun run(dir, "v1");
    run.glue->AppInitPlatformServices(nullptr, nullptr);
    run.glue->AppSetCurrentSocialUser(SignedIn("88", "u88"));
    run.glue->AppTouchAppUser();
    EXPECT_EQ(AppUsersFile(dir), "77:-1:0 88:2:0");  // a new user starts at 2
    // Back to the first user within the same run: the -1 read from the file still holds, although
    // 88 could be asked.
    run.glue->AppSetCurrentSocialUser(SignedIn("77", "u77"));
    run.glue->AppTouchAppUser();
    EXPECT_FALSE(run.glue->AppShouldAskForRating());
    run.glue->AppSetCurrentSocialUser(SignedIn("88", "u88"));
    run.glue->AppTouchAppUser();
    // The answer 0 is "never": the counter goes from 2 straight to -1, without the steps that
    // answer 1 takes.
    run.glue->AppRateThisGame(0);
    EXPECT_EQ(AppUsersFile(dir), "77:-1:0 88:-1:0");

    // A record not of 44 bytes is skipped, the others kept.
    Dictionary users;
    // One good record, one of 40 bytes and one that is text, not bytes. A default record has the
    // counter at 2, hence "77:2:0" below.
    users.Set("77", Value(QZ::Glue::AppUserRecord{}.Encode()));
    users.Set("99", Value(QZ::Platform::Foundation::Bytes(40, 0)));
    users.Set("55", Value("text"));
    const auto bytes = QZ::Platform::Foundation::ArchiveRootObject(Value(users));
    ASSERT_TRUE(bytes.Ok());
    ASSERT_TRUE(QZ::Glue::WriteFileAtomically(dir / "appUsers.bin", bytes.value, 0600));
    AppRun again(dir, "v1");
    again.glue->AppLoadAppUsers();
    // Saving one user writes the whole table as loaded, so the new file holds 66 and 77, and the
    // two unreadable entries are gone from it.
    again.glue->AppSaveAppUser(QZ::Glue::AppUserRecord{"66"});
    EXPECT_EQ(AppUsersFile(dir), "66:2:0 77:2:0");
}

// The receipt text is made from the id, so a receipt delivered with another purchase's id would be
// noticed. The keys must keep this exact spelling, "reciptBody" included, for the glue to find
// them.
Dictionary PendingPurchaseRecord(const std::string& id, const char* user) {
    Dictionary record;
    record.Set("trID", Value(id));
    record.Set("sellID", Value("12"));
    record.Set("reciptBody", Value("<receipt " + id + ">"));
    record.Set("user", Value(user));
    return record;
}

// Read in binary so that archives compare byte for byte. A file that can't be opened gives an
// empty string, not an error.
std::string GlueFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The regular files of a folder with their contents, sorted by name.
std::vector<std::pair<std::string, std::string>> GlueFolderFiles(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // Folders such as the bundle "v1" are skipped and not entered.
        if (!entry.is_regular_file()) continue;
        files.emplace_back(entry.path().filename().string(), GlueFileText(entry.path().string()));
    }
    // The iterator's order is unspecified; sorting lets two listings be compared as whole vectors.
    std::sort(files.begin(), files.end());
    return files;
}

void WriteGlueArchive(const std::string& path, const Dictionary& root) {
    const auto bytes = QZ::Platform::Foundation::ArchiveRootObject(Value(root));
    // A failed ASSERT returns from this helper alone. The calling test goes on, and the failure is
    // still recorded.
    ASSERT_TRUE(bytes.Ok());
    ASSERT_TRUE(QZ::Glue::WriteFileAtomically(path, bytes.value, 0600));
}

// Any store id, even one naming a file of the application or a path, is saved under a name of the
// receipts' own, read back, resubmitted only for its own user and confirmed away, and no other
// file of Documents changes.
TEST(GlueFiles, PendingPurchasesOfAnyId) {
    QZTest::TempDir dir;
    MakeBundle(dir / "v1", "1.0");
    // The ids cover the application's own file names, path separators and parent steps, the empty
    // id, 300 characters (longer than the usual 255-byte limit on a file name) and text outside
    // ASCII.
    const std::string ids[] = {"t1", "appUsers.bin", "appState.bin", "Secrets.plist", "transTemp.bin.tmp", "/", "..",
                               "a/../b", "", std::string(300, 'q'), "caf\xc3\xa9 \xe2\x82\xac"};
    {
        // This run exists to create the state and user files, so that there is something to
        // protect before the snapshot is taken.
        AppRun run(dir, "v1");
        run.glue->AppInitPlatformServices(nullptr, nullptr);
        run.glue->AppSetCurrentSocialUser(SignedIn("77", "u1"));
        run.glue->AppTouchAppUser();
    }
    ASSERT_TRUE(QZ::Platform::Foundation::SecretStore(dir.Path()).Set("token", "secret"));
    // Taken after the secret is stored and before the first purchase is saved; the checks below
    // compare against it.
    const auto before = GlueFolderFiles(dir.Path());
    {
        AppRun run(dir, "v1");
        run.glue->AppLoadPendingTransactions();
        for (const std::string& id : ids) run.glue->AppSavePendingTransaction(id, PendingPurchaseRecord(id, "u1"));
        run.glue->AppSavePendingTransaction("other", PendingPurchaseRecord("other", "u2"));
    }
    for (const std::string& id : ids) {
        const std::string name = QZ::Glue::PendingPurchaseFileName(id);
        EXPECT_TRUE(name.starts_with("receipt-")) << name;
        EXPECT_LE(name.size(), 255u);
        struct stat info{};
        ASSERT_EQ(stat((dir / name).c_str(), &info), 0) << id;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << id;
    }
    // "transTemp.bin" is left out because it lists the pending purchases and so changes with them.
    for (const auto& [name, contents] : before) {
        if (name != "transTemp.bin") {
            EXPECT_EQ(GlueFileText(dir / name), contents) << name;
        }
    }

    AppRun run(dir, "v1");
    run.glue->AppLoadPendingTransactions();
    EXPECT_EQ(run.GameLogin(), "");
    EXPECT_TRUE(run.platformEvents.empty());  // nobody signed in
    run.SignIn("u1");
    ASSERT_EQ(run.GameLogin(), "u1");
    // Twelve purchases are pending and eleven are sent: the one of "u2" is held back on the
    // session of "u1".
    ASSERT_EQ(run.platformData.size(), std::size(ids));
    // The purchases come in the order they were saved, even after the restart.
    for (size_t i = 0; i < std::size(ids); ++i) {
        const auto& purchase = std::get<PlatformPurchase>(run.platformData[i]);
        EXPECT_EQ(purchase.mTransactionId, ids[i]);
        EXPECT_EQ(purchase.mReceipt, "<receipt " + ids[i] + ">");
        EXPECT_EQ(purchase.mSellId, "12");
    }
    for (const std::string& id : ids) run.glue->AppHandleSystemEvent(false, 5, id.c_str());
    // Confirmation goes by the id, not by who is signed in, so the purchase of "u2" is removed
    // here too.
    run.glue->AppHandleSystemEvent(false, 5, "other");
    EXPECT_EQ(run.glue->PendingTransactions().Size(), 0u);
    auto after = GlueFolderFiles(dir.Path());
    // The index may be present on one side and not on the other, so it is dropped from both. Any
    // receipt file left over would make the listings differ.
    std::erase_if(after, [](const auto& file) { return file.first == "transTemp.bin"; });
    auto expected = before;
    std::erase_if(expected, [](const auto& file) { return file.first == "transTemp.bin"; });
    EXPECT_EQ(after, expected);
}

// Files an earlier version wrote, under the id itself or "tx-" and its MD5, are still read and then
// moved to the new name; a listed id whose file is not its purchase, or is one of the
// application's own files, is left alone.
TEST(GlueFiles, PendingPurchasesUnderEarlierNames) {
    QZTest::TempDir dir;
    MakeBundle(dir / "v1", "1.0");
    const std::string hashed = "tx-" + QZ::Platform::Foundation::MD5HexString("a/b");
    // Two valid files under the two earlier naming schemes, followed by three that must stay:
    // "notes" holds another id, "appUsers.bin" has the right id but an application file's name,
    // and "plain" can't be read as an archive.
    WriteGlueArchive(dir / "t-old", PendingPurchaseRecord("t-old", "u1"));
    WriteGlueArchive(dir / hashed, PendingPurchaseRecord("a/b", "u1"));
    WriteGlueArchive(dir / "notes", PendingPurchaseRecord("something else", "u1"));
    WriteGlueArchive(dir / "appUsers.bin", PendingPurchaseRecord("appUsers.bin", "u1"));
    std::ofstream(dir / "plain") << "not an archive";
    Dictionary pending;
    // The index lists all five as purchases of "u1", so what keeps three of them from being sent
    // is the check of their files, not the user.
    for (const char* id : {"t-old", "a/b", "notes", "appUsers.bin", "plain"}) pending.Set(id, Value(PendingPurchaseRecord(id, "u1")));
    WriteGlueArchive(dir / "transTemp.bin", pending);

    AppRun run(dir, "v1");
    run.glue->AppLoadPendingTransactions();
    run.SignIn("u1");
    ASSERT_EQ(run.GameLogin(), "u1");
    ASSERT_EQ(run.platformData.size(), 2u);
    EXPECT_EQ(std::get<PlatformPurchase>(run.platformData[0]).mTransactionId, "t-old");
    EXPECT_EQ(std::get<PlatformPurchase>(run.platformData[1]).mReceipt, "<receipt a/b>");
    struct stat info{};
    // The files under the old names must be gone and the one under the new name present; a copy
    // left behind would count as a failure.
    EXPECT_NE(stat((dir / "t-old").c_str(), &info), 0);
    EXPECT_NE(stat((dir / hashed).c_str(), &info), 0);
    EXPECT_EQ(stat((dir / QZ::Glue::PendingPurchaseFileName("t-old")).c_str(), &info), 0);
    for (const char* kept : {"notes", "appUsers.bin"}) EXPECT_EQ(stat((dir / kept).c_str(), &info), 0) << kept;
    EXPECT_EQ(GlueFileText(dir / "plain"), "not an archive");

    // Confirmed: its file goes, under whichever name it was.
    AppRun next(dir, "v1");
    next.glue->AppLoadPendingTransactions();
    // Written after the table was loaded, so this id is not among the loaded purchases. Confirming
    // it must still find and remove the file under its bare id.
    WriteGlueArchive(dir / "t-older", PendingPurchaseRecord("t-older", "u1"));
    for (const char* id : {"t-old", "a/b", "t-older"}) next.glue->AppHandleSystemEvent(false, 5, id);
    for (const std::string& name : {QZ::Glue::PendingPurchaseFileName("t-old"), QZ::Glue::PendingPurchaseFileName("a/b"),
                                   std::string("t-older"), QZ::Glue::PendingPurchaseFileName("t-older")})
        EXPECT_NE(stat((dir / name).c_str(), &info), 0) << name;
}

}  // namespace

namespace {

TEST(GlueDevice, LanguagesMachinesSplashAndModalBox) {
    // The region is cut off ("pt-BR" gives "pt"), and an unsupported or empty language falls back
    // to "en".
    const std::pair<const char*, const char*> languages[] = {{"pt-BR", "pt"}, {"ja", "en"}, {"fr", "fr"}, {"", "en"}};
    for (const auto& [language, code] : languages) EXPECT_EQ(QZ::Glue::SupportedLanguageCode(language), code) << language;
    // An empty machine name counts as an old one.
    for (const char* old : {"i386", "iPhone1,1", "iPhone1,2", "iPod1,1", "iPod1,2", ""})
        EXPECT_FALSE(QZ::Glue::IsBetterThan3GMachine(old)) << old;
    EXPECT_TRUE(QZ::Glue::IsBetterThan3GMachine("x86_64"));

    QZTest::TempDir dir;
    MakeBundle(dir / "v1", "1.0");
    AppRun run(dir, "v1");
    QZ::Platform::Foundation::Array list;
    list.push_back(Value("pt-BR"));
    run.foundation->Defaults().SetObject("AppleLanguages", Value(std::move(list)));
    EXPECT_EQ(run.glue->AppGetLanguageCode(), "pt");

    // No "Default" image: no splash and no view.
    QZ::Platform::UI::Application application(*run.foundation);
    auto window = std::make_shared<QZ::Platform::UI::Window>();
    application.MakeKeyAndVisible(window);
    run.glue->SetApplication(&application);
    run.glue->AppShowSplash();
    EXPECT_EQ(run.glue->SplashView(), nullptr);
    EXPECT_TRUE(window->Subviews().empty());
    // Removing the splash when none was shown has to be harmless.
    run.glue->AppRemoveSplash();

    // No buttons: the answer stays -1 until the alert is dismissed.
    const std::string buttons[3] = {"OK", "Cancel", "More"};
    // The last argument says how many of the three titles are used: 0 gives an alert without
    // buttons, 2 gives "OK" and "Cancel" and leaves "More" out.
    QZ::Glue::ModalBox none("message", "title", buttons, 0);
    none.Show(*window);
    EXPECT_EQ(none.Alert().NumberOfButtons(), 0);
    EXPECT_EQ(none.GetResult(), -1);
    EXPECT_FALSE(none.GetWasClicked());
    QZ::Glue::ModalBox two("message", "title", buttons, 2);
    two.Show(*window);
    ASSERT_EQ(two.Alert().NumberOfButtons(), 2);
    // The result is the zero-based index of the button, so tapping "Cancel" gives 1; the -1 of an
    // unanswered box can't be mistaken for a button.
    two.Alert().TapButton(1);
    EXPECT_EQ(two.GetResult(), 1);
    EXPECT_TRUE(two.GetWasClicked());
}

}  // namespace
