// The glue's start-up, life cycle and shutdown over a real social core, its event store and
// "appState.bin", read back by Python's sqlite3 and plistlib.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "game/IAppGlue.h"
#include "game/screens/glue/GlueContext.h"
#include "platform/foundation/FoundationContext.h"
#include "social/core/SocialContext.h"
#include "tests/support/TestSupport.h"

namespace {

using QZ::Glue::GlueContext;
using QZ::Platform::RunLoop;
using QZ::Platform::Foundation::Dictionary;
using QZ::Platform::Foundation::FoundationContext;
using QZ::Platform::Foundation::Value;
using QZ::Social::SocialContext;

// A bundle of the given version holding the empty event store tools/tracking_db.py writes.
void MakeBundle(const std::string& folder, const std::string& version) {
    mkdir(folder.c_str(), 0700);
    std::ofstream(folder + "/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleVersion</key><string>" << version << "</string></dict></plist>\n";
    const auto made = QZTest::RunCommand({QZTest::Python(), QZTest::ToolPath("tracking_db.py"), folder + "/trackingdb.sqlite"});
    EXPECT_EQ(made.mExitCode, 0) << made.mOutput;
}

// One run of the application: fresh contexts over the shared Documents and Caches folder.
struct AppRun {
    AppRun(QZTest::TempDir& dir, const std::string& bundle) {
        loop.UseVirtualClock(1767000000);
        foundation = std::make_unique<FoundationContext>(
            loop, QZ::Platform::Foundation::FoundationPaths{dir / bundle, dir.Path(), dir.Path()});
        foundation->Log().SetSink([](const std::string&) {});
        social = std::make_unique<SocialContext>(*foundation);
        social->CheckMTXController();
        social->GetController().requestsQ.clear();
        social->GetCoreUserInfo()->m_QZUID = "42";
        glue = std::make_unique<GlueContext>(*social, *foundation);
        glue->SetPlatformEventSink([this](int32_t kind, const char*) { platformEvents.push_back(kind); });
    }
    // The cached events go to the store, as the core's upload pass would move them.
    void Flush() {
        social->MoveTrackingCacheToStore();
        social->SaveProductsCache();
    }

    RunLoop loop;
    std::unique_ptr<FoundationContext> foundation;
    std::unique_ptr<SocialContext> social;
    std::unique_ptr<GlueContext> glue;
    std::vector<int32_t> platformEvents;
};

// The types of the stored events in the order they were logged, but for the core's own play-time
// events (10005).
std::string StoredEvents(QZTest::TempDir& dir) {
    const auto read = QZTest::RunCommand(
        {QZTest::Python(), "-c",
         "import sqlite3, sys\n"
         "db = sqlite3.connect(sys.argv[1])\n"
         "rows = db.execute('select eventType from trackingdb where eventType != 10005 order by rowid')\n"
         "print(' '.join(str(r[0]) for r in rows))",
         dir / "trackingdb.sqlite"});
    return read.mOutput.substr(0, read.mOutput.find('\n'));
}

// "appState.bin"'s root dictionary resolved through its archive's references, as "key=value ...".
std::string AppStateFile(QZTest::TempDir& dir) {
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
    return read.mOutput.substr(0, read.mOutput.find('\n'));
}

TEST(GlueStartUp, LaunchTelemetryAndTheStateFileAcrossRuns) {
    QZTest::TempDir dir;
    MakeBundle(dir / "v1", "1.0");
    MakeBundle(dir / "v2", "2.0");
    std::string expected;
    const auto check = [&](const std::string& events) {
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
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        run.glue->AppShutdownPlatformServices(0);
        EXPECT_EQ(AppStateFile(dir), "disaster=0 install=0 tracking=0 version=1.0");
        run.Flush();
        check("10002 20000");
    }
    {  // An ordinary start; the run is then killed while active.
        AppRun run(dir, "v1");
        run.glue->AppInitPlatformServices(nullptr, nullptr);
        EXPECT_TRUE(run.platformEvents.empty());
        run.glue->AppOnBackground();
        EXPECT_EQ(AppStateFile(dir), "disaster=0 install=0 tracking=0 version=1.0");
        run.glue->AppOnForeground();
        EXPECT_EQ(AppStateFile(dir), "disaster=1 install=0 tracking=0 version=1.0");
        run.Flush();
        check("10000");
    }
    {  // After the killed run: 20001, then the start type.
        AppRun run(dir, "v1");
        run.glue->AppInitPlatformServices(nullptr, nullptr);
        run.glue->AppShutdownPlatformServices(0);
        run.Flush();
        check("20001 10000 20000");
    }
    {  // A new bundle version.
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
    std::ofstream(dir / "appState.bin") << "bplist00 not an archive";
    AppRun run(dir, "v1");
    run.glue->AppInitPlatformServices(nullptr, nullptr);
    EXPECT_EQ(AppStateFile(dir), "disaster=1 install=0 tracking=0 version=1.0");
}

TEST(GlueStartUp, ServerConstantsAndOverlayReset) {
    QZTest::TempDir dir;
    MakeBundle(dir / "v1", "1.0");
    AppRun run(dir, "v1");
    const auto& state = run.glue->State();
    EXPECT_EQ(state.interstitialCountdown, -1);
    EXPECT_EQ(state.logoMessageCountdown, -1);
    run.glue->AppInitPlatformServices(nullptr, nullptr);
    EXPECT_EQ(state.interstitialCountdown, -1);  // no interstitial before the constants
    EXPECT_EQ(state.logoMessageInterval, 7);
    EXPECT_EQ(state.logoMessageCountdown, 7);
    EXPECT_TRUE(state.bannerListIgnored);
    // No store support: nothing of the store was asked for.
    EXPECT_EQ(run.social->GetStoreObserver(), nullptr);

    IAppGlue& game = *run.glue;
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
    EXPECT_DOUBLE_EQ(GetAppGlue().AppGetClockNs(), (1767000000.0 - 978307200.0) * 1e9);
    run.glue.reset();
    EXPECT_STREQ(GetAppGlue().AppGetBundleVersion(), "");
}

}  // namespace
