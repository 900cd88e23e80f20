// Telemetry on a virtual clock: the cache's eviction by priority, the upload schedule from the
// sending parameters, the store's row cap, the session id.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "social/core/CoreController.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/SocialContext.h"
#include "social/core/TrackingStore.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace QZ::Social;
using QZ::Platform::RunLoop;
using QZ::Platform::Foundation::Date;
using QZ::Platform::Foundation::Dictionary;
using QZ::Platform::Foundation::FoundationContext;
using QZ::Platform::Foundation::Value;

// A Foundation context whose bundle holds the empty event store tools/tracking_db.py writes.
struct CoreTelemetryFixture {
    using Interfaces = std::vector<QZ::Platform::Foundation::Reachability::Interface>;
    // `atStart`: the network interfaces the module sees when it starts (the machine's without).
    explicit CoreTelemetryFixture(std::optional<Interfaces> atStart = std::nullopt) {
        loop.UseVirtualClock(1767000000);
        mkdir((dir / "bundle").c_str(), 0700);
        const auto made =
            QZTest::RunCommand({QZTest::Python(), QZTest::ToolPath("tracking_db.py"), dir / "bundle/trackingdb.sqlite"});
        EXPECT_EQ(made.mExitCode, 0) << made.mOutput;
        foundation = std::make_unique<FoundationContext>(
            loop, QZ::Platform::Foundation::FoundationPaths{dir / "bundle", dir.Path(), dir.Path()});
        foundation->Log().SetSink([](const std::string&) {});
        context = std::make_unique<SocialContext>(*foundation);
        if (atStart) context->GetReachability().InjectInterfaces(atStart);
        context->CheckMTXController();
        controller().requestsQ.clear();  // the start's director request
        context->GetCoreUserInfo()->m_iHWID = 5;
        context->GetCoreUserInfo()->m_QZUID = "42";
        controller().mFreeSpace = uint64_t(1) << 30;
    }
    CoreController& controller() { return context->GetController(); }
    Date Now() const { return Date::Now(loop.GetClock()); }
    // The Python sqlite3 module's view of the store: "type:step" per row in upload order.
    std::string Rows() {
        const auto read = QZTest::RunCommand(
            {QZTest::Python(), "-c",
             "import sqlite3, sys\n"
             "db = sqlite3.connect(sys.argv[1])\n"
             "rows = db.execute('select eventType, step from trackingdb order by priority, session, step, rowid')\n"
             "print(' '.join('%d:%d' % r for r in rows))",
             context->GetTrackingStore()->Path()});
        return read.mOutput.substr(0, read.mOutput.find('\n'));
    }

    QZTest::TempDir dir;
    RunLoop loop;
    std::unique_ptr<FoundationContext> foundation;
    std::unique_ptr<SocialContext> context;
};

// Without a store the cache keeps the events of the highest priorities and counts the dropped.
TEST(Telemetry, TheFullCacheEvictsByPriority) {
    RunLoop loop;
    loop.UseVirtualClock(1767000000);
    SocialContext context(loop);
    context.CheckMTXController();
    context.GetController().requestsQ.clear();
    context.GetCoreUserInfo()->m_QZUID = "42";
    context.SetEventsSendingParameters(60, 600, 5);
    const auto log = [&](int32_t type) { return context.LogTrackingEvent(type, 1, Value("v"), 0, Value(), Date{1767000000}); };
    const auto cached = [&] {
        std::string out;
        for (const auto& [key, event] : context.GetCoreUserInfo()->m_TrackingData->Entries())
            out += event["eventType"].String() + ":" + event["eventValue01"].String() + " ";
        return out;
    };
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(log(10003));
    EXPECT_TRUE(log(60002));  // dropped, and counted
    EXPECT_TRUE(log(60002));
    EXPECT_EQ(cached(), "10003:v 10003:v 10003:v 10003:v 10003:v 70000:2 ");

    // A higher type makes room by evicting the latest event of the lowest priority held.
    RunLoop loop2;
    loop2.UseVirtualClock(1767000000);
    SocialContext other(loop2);
    other.CheckMTXController();
    other.GetCoreUserInfo()->m_QZUID = "42";
    other.SetEventsSendingParameters(60, 600, 5);
    for (const int32_t type : {10003, 10003, 10003, 60002, 60002})
        other.LogTrackingEvent(type, 1, Value("v"), 0, Value(), Date{1767000000});
    other.LogTrackingEvent(10000, 1, Value("new"), 0, Value(), Date{1767000000});
    std::string out;
    for (const auto& [key, event] : other.GetCoreUserInfo()->m_TrackingData->Entries())
        out += key.ToText().substr(0, key.ToText().find('-', 6)) + "=" + event["eventValue01"].String() + " ";
    EXPECT_EQ(out, "10003-1=v 10003-2=v 10003-3=v 60002-1=v 70000-1=1 10000-1=new ") << out;

    // The user's opt-out records nothing and reports true; a disabled type reports false.
    other.SetUserLoggingDisabled(true);
    const size_t before = other.GetCoreUserInfo()->m_TrackingData->Size();
    EXPECT_TRUE(other.LogTrackingEvent(30000, 1, Value("x"), 0, Value(), Date{1767000000}));
    EXPECT_EQ(other.GetCoreUserInfo()->m_TrackingData->Size(), before);
    other.SetUserLoggingDisabled(false);
    other.GetCoreUserInfo()->m_DisabledEvents = {30000};
    EXPECT_FALSE(other.LogTrackingEvent(30000, 1, Value("x"), 0, Value(), Date{1767000000}));
}

TEST(Telemetry, StopsCarryTheLastTypeAndTheSessionLength) {
    CoreTelemetryFixture f;
    f.context->LogTrackingEvent(10000, 1, Value("a"), 0, Value(), f.Now());
    // The first event asks for the sell id's status.
    ASSERT_FALSE(f.controller().requestsQ.empty());
    EXPECT_EQ(f.controller().requestsQ[0].Get("currState").String(), "10");
    f.loop.Advance(90);
    f.context->LogTrackingEvent(30000, 1, Value("b"), 0, Value(), f.Now());
    f.context->LogTrackingEvent(20000, 1, Value("c"), 0, Value(), f.Now());
    f.context->LogTrackingEvent(20000, 1, Value("d"), 0, Value(), f.Now());
    std::vector<std::string> lines;
    for (const auto& [key, event] : f.context->GetCoreUserInfo()->m_TrackingData->Entries())
        lines.push_back(event["eventType"].String() + " " + event["step"].String() + " " +
                        event["eventKeyType01"].String() + "=" + event["eventValue01"].String());
    // The session length is recorded inside the first stop, so the second stop carries it.
    EXPECT_EQ(lines, (std::vector<std::string>{"10000 1 1=a", "30000 2 1=b", "10005 3 7=90", "20000 4 15=30000",
                                               "20000 5 15=10005"}));
}

// (10, 301, 100): a first upload after 10 s, then one every 301 s; (5, 100, 0) takes 60, 600, 100.
TEST(Telemetry, TheUploadSchedule) {
    for (const bool game : {true, false}) {
        CoreTelemetryFixture f;
        if (game)
            f.context->SetEventsSendingParameters(10, 301, 100);
        else
            f.context->SetEventsSendingParameters(5, 100, 0);
        f.context->LogTrackingEvent(30000, 1, Value("a"), 0, Value(), f.Now());
        f.controller().requestsQ.clear();
        EXPECT_EQ(f.controller().dMaxEventsCache, 100);
        std::vector<int> uploads;
        const double start = f.Now().mSince1970;
        std::optional<Date> last;
        for (int tick = 0; tick < 6 * 1300; ++tick) {
            f.loop.Advance(CoreController::kTickSeconds);
            if (f.controller().mLastUploadTime != last) {
                last = f.controller().mLastUploadTime;
                uploads.push_back(int(last->mSince1970 - start));
            }
        }
        if (game)
            EXPECT_EQ(uploads, (std::vector<int>{10, 311, 612, 913, 1214})) << game;
        else
            EXPECT_EQ(uploads, (std::vector<int>{60, 660, 1260})) << game;
    }
}

// A run that starts offline and comes online: the module's one access type, refreshed when the
// glue asks for the network, makes telemetry ask for the uid and report "W".
TEST(Telemetry, AnOfflineStartThatComesOnline) {
    const CoreTelemetryFixture::Interfaces offline = {{"lo", true, true, true}};
    CoreTelemetryFixture f(offline);
    f.context->GetCoreUserInfo()->m_QZUID.reset();
    f.context->SetEventsSendingParameters(10, 301, 100);
    const auto uidAsked = [&] {
        for (const Dictionary& record : f.controller().requestsQ)
            if (record.Get("currState").String() == "3") return true;
        return false;
    };
    f.context->LogTrackingEvent(30000, 1, Value("a"), 0, Value(), f.Now());
    EXPECT_FALSE(uidAsked());
    EXPECT_NE(f.context->BuildTrackingUploadBody().find(R"("networkAccess":"N")"), std::string::npos);

    CoreTelemetryFixture::Interfaces online = offline;
    online.push_back({"eth0", true, false, true});
    f.context->GetReachability().InjectInterfaces(online);
    ASSERT_TRUE(f.context->IsNetworkAccessAvailable());
    f.context->LogTrackingEvent(30001, 1, Value("b"), 0, Value(), f.Now());
    EXPECT_TRUE(uidAsked());
    f.controller().requestsQ.clear();
    for (int tick = 0; tick < 6 * 12 && !f.controller().mLastUploadTime; ++tick) f.loop.Advance(CoreController::kTickSeconds);
    ASSERT_TRUE(f.controller().mLastUploadTime);
    EXPECT_NE(f.context->BuildTrackingUploadBody().find(R"("networkAccess":"W")"), std::string::npos);
}

// The store counts its rows: after 10,000 inserts and an upload a whole batch lands again.
TEST(Telemetry, TheStoreCapCountsRows) {
    CoreTelemetryFixture f;
    TrackingStore& store = *f.context->GetTrackingStore();
    const auto fill = QZTest::RunCommand(
        {QZTest::Python(), "-c",
         "import sqlite3, sys\n"
         "db = sqlite3.connect(sys.argv[1])\n"
         "db.executemany('insert into trackingdb values (?,?,?,?,?,?,?,?,?)',"
         " [('s', 30000, i, 0, 1, 'v', 0, '', 't') for i in range(10000)])\n"
         "db.commit()",
         store.Path()});
    ASSERT_EQ(fill.mExitCode, 0) << fill.mOutput;
    EXPECT_EQ(store.GetCount(), 10000);
    Dictionary record;
    record.Set("session", "t");
    record.Set("eventType", "40000");
    record.Set("step", "1");
    const QZ::Platform::Foundation::Array batch(50, Value(record));
    EXPECT_EQ(store.InsertEvents(batch).size(), 50u);  // full: refused, for the cache to keep
    store.DeleteEvents(100);
    EXPECT_EQ(store.GetCount(), 9900);
    EXPECT_TRUE(store.InsertEvents(batch).empty());
    EXPECT_EQ(store.GetCount(), 9950);
    // The deleted rows were the first of the upload order.
    const auto first = store.SelectEvents(1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]["step"].String(), "100");
}

// A store that fills in the middle of a move: what it took leaves the cache, what it refused stays
// and is counted again, so the cache keeps to its limit (and the one dropped-events record).
TEST(Telemetry, AStoreFullInTheMiddleOfAMoveKeepsTheCacheCounted) {
    CoreTelemetryFixture f;
    SocialContext& c = *f.context;
    const auto fill = QZTest::RunCommand(
        {QZTest::Python(), "-c",
         "import sqlite3, sys\n"
         "db = sqlite3.connect(sys.argv[1])\n"
         "db.executemany('insert into trackingdb values (?,?,?,?,?,?,?,?,?)',"
         " [('s', 30000, i, 0, 1, 'v', 0, '', 't') for i in range(9998)])\n"
         "db.commit()",
         c.GetTrackingStore()->Path()});
    ASSERT_EQ(fill.mExitCode, 0) << fill.mOutput;
    c.SetEventsSendingParameters(60, 600, 5);
    const auto log = [&](int32_t type) { c.LogTrackingEvent(type, 1, Value("v"), 0, Value(), f.Now()); };
    for (const int32_t type : {60002, 60002, 10003, 10003, 10003, 10003}) log(type);
    // The two oldest went to the store; the cache holds the refused three and the new one.
    const std::string rows = f.Rows();
    EXPECT_NE(rows.find("60002:1 60002:2"), std::string::npos);
    EXPECT_EQ(rows.find("10003:"), std::string::npos);
    CoreUserInfo& user = *c.GetCoreUserInfo();
    const auto counted = [&] {
        std::map<std::string, int> cached;
        for (const auto& [key, event] : user.m_TrackingData->Entries()) ++cached[event["eventType"].String()];
        for (const auto& [type, count] : user.m_EventsCounter->Entries())
            EXPECT_EQ(count.IntValue(), cached[type.ToText()]) << type.ToText();
    };
    counted();
    for (int i = 0; i < 4; ++i) log(10003);
    EXPECT_LE(user.m_TrackingData->Size(), 6u);
    counted();
}

TEST(Telemetry, SessionIds) {
    CoreTelemetryFixture f;
    const auto id = [&](std::optional<std::string> uid, std::string device) {
        f.context->GetCoreUserInfo()->m_QZUID = std::move(uid);
        f.context->GetCoreUserInfo()->m_DeviceId = std::move(device);
        f.context->NewTrackingSessionId();
        return f.context->TrackingSessionId();
    };
    const std::string stamp = "20251229" "092000";  // the virtual clock's date, without "_"
    EXPECT_EQ(f.Now().mSince1970, 1767000000);
    std::string longUid = "abcdefghijklmnopqrst0123456789";  // 30 characters: its last 10 fit
    EXPECT_EQ(id(longUid, "X"), stamp + "0123456789");
    const std::string fromDevice = id(std::nullopt, "233533342F2D00000000000000000000000000FF");
    EXPECT_EQ(fromDevice.substr(0, 17), stamp + "255");
    EXPECT_EQ(fromDevice.size(), 24u);
    EXPECT_EQ(fromDevice.find_first_not_of("0123456789"), std::string::npos);
    const std::string plain = id(std::nullopt, "not-hex!");
    EXPECT_EQ(plain.size(), 24u);
}

// The first event of a module not yet started: making its session id starts the module, which
// reads the user record an earlier run saved in place of the one the event began with.
TEST(Telemetry, TheFirstEventBeforeTheStartGoesToTheSavedUser) {
    QZTest::TempDir dir;
    RunLoop loop;
    loop.UseVirtualClock(1767000000);
    mkdir((dir / "bundle").c_str(), 0700);
    FoundationContext foundation(loop, QZ::Platform::Foundation::FoundationPaths{dir / "bundle", dir.Path(), dir.Path()});
    foundation.Log().SetSink([](const std::string&) {});
    {
        SocialContext earlier(foundation);
        earlier.CheckMTXController();
        earlier.GetCoreUserInfo()->m_iAppSellId = 9;
        earlier.GetCoreUserInfo()->m_DeviceId = "233533342F2D00000000000000000000000000FF";
        earlier.SaveProductsCache();
    }
    SocialContext context(foundation);
    EXPECT_TRUE(context.LogTrackingEvent(10000, 1, Value("a"), 0, Value(), Date::Now(loop.GetClock())));
    const auto& user = context.GetCoreUserInfo();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->m_iAppSellId, 9);
    EXPECT_EQ(context.TrackingSessionId().substr(14, 3), "255");  // from the saved device id
    ASSERT_TRUE(user->m_TrackingData);
    EXPECT_EQ(user->m_TrackingData->Size(), 1u);
    ASSERT_TRUE(user->m_EventsCounter);
    EXPECT_EQ(user->m_EventsCounter->Get("10000"), Value("1"));
}

}  // namespace
