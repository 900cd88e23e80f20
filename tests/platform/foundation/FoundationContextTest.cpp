/*
 * Runs the services of a FoundationContext (defaults, secrets, log, operation queue, notifications
 * and bundle) against a temporary directory and a run loop that the test itself turns, then checks
 * DateFormatter on its own. Queued work runs apart from the test, but its completions wait until
 * the loop is run, which lets a test cancel them in between. Owners are plain addresses:
 * CancelOwner drops what was registered under one, whether observer, timer, delayed call or
 * completion. Defaults and secrets outlast a context through files in the fixture's directory.
 */
#include "platform/foundation/FoundationContext.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <thread>

#include "platform/foundation/date/DateFormatter.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace QZ::Platform::Foundation;
using QZ::Platform::RunLoop;
using QZTest::TempDir;

// The directory and the loop live outside the context, so a test can build a second context on the
// same files, or turn the loop after a context has gone. The bundle directory is only named here;
// a test that reads from it must create it.
struct Fixture {
    TempDir mDir;
    RunLoop mLoop;
    FoundationPaths Paths() const { return {mDir / "bundle", mDir.Path(), mDir.Path()}; }
};

TEST(FoundationContextTest, DefaultsAndSecretsSurviveANewContext) {
    Fixture f;
    {
        // The inner scope destroys this context before the next one is built, so the values
        // checked below come from disk and not from memory.
        FoundationContext context(f.mLoop, f.Paths());
        EXPECT_TRUE(context.Defaults().SetObject("CacheTime", Value(300)));
        EXPECT_TRUE(context.Defaults().SetObject("list", Value(Array{Value("a"), Value(Date{5.5})})));
        EXPECT_TRUE(context.Defaults().SetObject("gone", Value(true)));
        EXPECT_TRUE(context.Defaults().RemoveObjectForKey("gone"));
        // A null inside an array is refused: the call returns false and the key is still missing
        // in the next context.
        EXPECT_FALSE(context.Defaults().SetObject("bad", Value(Array{Value()})));
        EXPECT_TRUE(context.Secrets().Set("encryptedToken", "tok-123456"));
    }
    FoundationContext context(f.mLoop, f.Paths());
    EXPECT_EQ(context.Defaults().IntegerForKey("CacheTime"), 300);
    EXPECT_EQ(context.Defaults().ObjectForKey("list").GetArray()[1].GetDate().mSince1970, 5.5);
    EXPECT_TRUE(context.Defaults().ObjectForKey("gone").IsNull());
    EXPECT_TRUE(context.Defaults().ObjectForKey("bad").IsNull());
    EXPECT_EQ(context.Secrets().Get("encryptedToken").value_or(""), "tok-123456");
    struct stat info {};
    ASSERT_EQ(stat((f.mDir / SecretStore::kFileName).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Nothing is left of the temporary files, and the defaults never hold the secret.
    EXPECT_NE(stat((f.mDir / "Secrets.plist.tmp").c_str(), &info), 0);
    const auto defaults = QZTest::ReadFileBytes(f.mDir / UserDefaults::kFileName);
    EXPECT_EQ(std::string(defaults.begin(), defaults.end()).find("tok-123456"), std::string::npos);

    // A damaged file reads as empty.
    QZTest::WriteFileText(f.mDir / UserDefaults::kFileName, "bplist00garbage");
    FoundationContext damaged(f.mLoop, f.Paths());
    EXPECT_TRUE(damaged.Defaults().Values().Empty());
}

TEST(FoundationContextTest, LogMasksSecretsInEveryShape) {
    Fixture f;
    FoundationContext context(f.mLoop, f.Paths());
    ASSERT_TRUE(context.Secrets().Set("fb", "S3cr3t+Value"));
    std::vector<std::string> lines;
    context.Log().SetSink([&](const std::string& line) { lines.push_back(line); });
    context.Log().Debug("not printed while debugging is off");
    context.Log().SetDebugEnabled(true);
    // In the first five lines the name beside a value marks it, and the mask must stop where that
    // shape ends the value: at & in a query, at the quote in JSON, at ; in a description, at the
    // line end in a header. In the last line the text stored in Secrets is found by its value,
    // both as it stands and with + written as %2B, while the receipt is masked up to its closing
    // bracket, space included.
    const char* const kLines[] = {
        "GET /user/api/iphone/getEncryptedToken?uid=77&udidHash=abcdef0123&lang=en",
        "KEY: tq_session_key :: VALUE: 9f8e7d",
        R"({"password":"hunter22","user":"bob","authToken": 12345})",
        "{\n    encryptedToken = xyz987;\n    uid = 77;\n}",
        "AuthToken: tokentokentoken\nAccept: */*",
        "posted receipt=<0a1b2c3d 4e> and S3cr3t%2BValue and S3cr3t+Value",
    };
    for (const char* line : kLines) context.Log().Debug(line);
    const std::vector<std::string> expected = {
        "GET /user/api/iphone/getEncryptedToken?uid=77&udidHash=********&lang=en",
        "KEY: tq_session_key :: VALUE: ********",
        R"({"password":"********","user":"bob","authToken": ********})",
        "{\n    encryptedToken = ********;\n    uid = 77;\n}",
        "AuthToken: ********\nAccept: */*",
        "posted receipt=******** and ******** and ********",
    };
    EXPECT_EQ(lines, expected);
}

TEST(FoundationContextTest, OperationQueueRunsOneAtATimeAndPostsBack) {
    Fixture f;
    std::atomic<int> running{0}, most{0}, finished{0};
    std::vector<int> completions;
    {
        FoundationContext context(f.mLoop, f.Paths());
        const int owner = 0;
        for (int i = 0; i < 5; ++i) {
            context.Operations().Add(
                [&] {
                    // running counts the work inside this block at one moment and most keeps its
                    // peak. The sleep gives a second worker time to overlap, which would raise
                    // most to 2.
                    most = std::max(most.load(), ++running);
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    --running;
                    ++finished;
                },
                [&completions, i] { completions.push_back(i); }, i == 3 ? &owner : nullptr);
        }
        // Waits for the work only. The completions are still pending in the loop, so the cancel
        // that follows is in time to drop number 3.
        context.Operations().WaitUntilAllOperationsAreFinished();
        context.CancelOwner(&owner);  // its completion is dropped even though its work ran
        // Turning the loop runs the completions on this thread, which is why a plain vector is
        // enough for them. Four of the five arrive, in the order they were added.
        EXPECT_TRUE(f.mLoop.RunUntil([&] { return completions.size() == 4; }, 5));
        EXPECT_EQ(completions, (std::vector<int>{0, 1, 2, 4}));
        EXPECT_EQ(most.load(), 1);

        // An owner cancelled while its work runs hears nothing of it either.
        std::atomic<bool> started{false}, release{false};
        // The two flags fix the order: the cancel comes after the work has begun and before it may
        // end. The work uses them by reference, so it must be waited for before they go out of
        // scope.
        context.Operations().Add(
            [&] {
                started = true;
                while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            },
            [&completions] { completions.push_back(50); }, &owner);
        while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        context.CancelOwner(&owner);
        release = true;
        context.Operations().WaitUntilAllOperationsAreFinished();
        // A condition that never holds keeps the loop running for the full 0.05 seconds, time
        // enough for a stray completion to show itself.
        f.mLoop.RunUntil([] { return false; }, 0.05);
        EXPECT_EQ(completions.size(), 4u);

        // Work still queued when the context goes is dropped; the running one is waited for.
        for (int i = 0; i < 3; ++i)
            context.Operations().Add([&] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); ++finished; },
                                     [&completions] { completions.push_back(99); });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Five operations were counted before this batch, and the one held by the flags does not
    // count. Had all three of the last batch run, the total would be 8; a limit of 7 leaves room
    // for a second one to start on a slow machine.
    EXPECT_LE(finished.load(), 7);
    f.mLoop.RunOnce(0);
    EXPECT_EQ(completions.size(), 4u);
}

TEST(FoundationContextTest, NotificationsReachLiveObserversAndOwnersCancelEverything) {
    Fixture f;
    FoundationContext context(f.mLoop, f.Paths());
    f.mLoop.UseVirtualClock(1000);
    std::vector<std::string> seen;
    // Only the addresses matter: they tell two owners and a sender apart.
    const int screen = 0, other = 0, sender = 0;
    context.Notifications().AddObserver(&screen, "DM_Friends", [&](const Notification& n) {
        seen.push_back("screen:" + n.mUserInfo["count"].Describe());
        // An observer added during a post first hears the next matching one: "late" is absent from
        // the first list and present in the last.
        context.Notifications().AddObserver(&other, "DM_Friends", [&](const Notification&) { seen.push_back("late"); });
    });
    context.Notifications().AddObserver(&other, "", [&](const Notification& n) { seen.push_back("all:" + n.mName); }, &sender);
    Dictionary info;
    info.Set("count", 3);
    context.Notifications().Post("DM_Friends", &sender, Value(info));
    context.Notifications().Post("DM_News", nullptr);  // not from the sender the second observer wants
    EXPECT_EQ(seen, (std::vector<std::string>{"screen:3", "all:DM_Friends"}));

    int fired = 0;
    f.mLoop.AddTimer(1, true, [&] { ++fired; }, &screen);
    f.mLoop.PerformAfter(0.5, [&] { ++fired; }, &screen);
    // Drops the observer, the repeating timer and the delayed call held under screen. Both timers
    // would otherwise have come due within the three seconds advanced below.
    context.CancelOwner(&screen);
    f.mLoop.Advance(3);
    EXPECT_EQ(fired, 0);
    seen.clear();
    context.Notifications().Post("DM_Friends", &sender);
    EXPECT_EQ(seen, (std::vector<std::string>{"all:DM_Friends", "late"}));
    // Now() follows the loop's virtual clock: 1000 at the start plus the 3 advanced.
    EXPECT_DOUBLE_EQ(context.Now().mSince1970, 1003);
}

TEST(FoundationContextTest, BundleReadsPlainNamesOnly) {
    Fixture f;
    ASSERT_EQ(mkdir((f.mDir / "bundle").c_str(), 0700), 0);
    QZTest::WriteFileText(f.mDir / "bundle/Info.plist",
                          "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>DebugEnabled</key><true/>"
                          "<key>CFBundleVersion</key><string>1.2.3</string></dict></plist>");
    // UTF-16 little-endian JSON with its mark.
    const std::u16string json = u"\xFEFF{\"t\":\"\u00e9\U0001F600\"}";
    std::string bytes;
    // The low byte goes first, so the mark U+FEFF becomes FF FE. The emoji is two units, a
    // surrogate pair that must come out as one four-byte UTF-8 sequence.
    for (char16_t unit : json) {
        bytes += char(unit & 0xFF);
        bytes += char(unit >> 8);
    }
    QZTest::WriteFileText(f.mDir / "bundle/texts.json", bytes);
    // Lies beside the bundle directory, so ../secret names a file that exists and is refused for
    // its name, not for being absent.
    QZTest::WriteFileText(f.mDir / "secret.json", "{}");
    FoundationContext context(f.mLoop, f.Paths());
    EXPECT_TRUE(context.MainBundle().ObjectForInfoDictionaryKey("DebugEnabled").BoolValue());
    EXPECT_EQ(context.MainBundle().ObjectForInfoDictionaryKey("CFBundleVersion").String(), "1.2.3");
    const Result<Value> texts = context.MainBundle().LoadJsonText("texts");
    ASSERT_TRUE(texts.Ok()) << texts.error;
    EXPECT_EQ(texts.value["t"].String(), "\xc3\xa9\xf0\x9f\x98\x80");
    for (const char* name : {"../secret", "..", "", "a/b"}) {
        EXPECT_EQ(context.MainBundle().PathForResource(name, "json"), "") << name;
        EXPECT_FALSE(context.MainBundle().LoadJsonText(name).Ok()) << name;
    }
}

TEST(DateFormatterTest, PatternsAgreeWithPythonDatetime) {
    // Chosen for their edges: among them the last second of a day, 29 February 2000, a quarter of
    // a second before 2024 and a time before 1970.
    const double stamps[] = {0, 1767000000, 1766966400 + 86399, 951782400, 1704067199.75, -86400 * 365.0};
    std::string list;
    for (double stamp : stamps) list += (list.empty() ? "" : ",") + std::to_string(stamp);
    const std::string script =
        "import datetime\n"
        "for s in [" + list + "]:\n"
        "  d = datetime.datetime.fromtimestamp(s, datetime.timezone.utc)\n"
        "  print(d.strftime('%Y%m%d_%H%M%S') + '|' + d.strftime('%b %d, %Y') + '|' + d.strftime('%Y-%m-%d') + '|' +"
        " d.strftime('%a %b ') + str(d.day) + d.strftime(' %H:%M:%S GMT %Y') + '|' +"
        " d.strftime('%-m/%-d/%y %-I:%M %p'))\n";
    const auto python = QZTest::RunCommand({QZTest::Python(), "-c", script});
    ASSERT_EQ(python.mExitCode, 0);
    DateFormatter month("MMM dd, yyyy"), day("yyyy-MM-dd"), gallery("EEE MMM d HH:mm:ss zzz yyyy");
    DateFormatter shortStyle("M/d/yy h:mm a");  // the 12-hour clock of the short styles
    shortStyle.SetUtc();
    month.SetUtc();
    day.SetUtc();
    gallery.SetUtc();
    std::string ours;
    for (double stamp : stamps) {
        const Date date{stamp};
        ours += FormatUTCTimestamp(date) + "|" + month.Format(date) + "|" + day.Format(date) + "|" + gallery.Format(date) + "|" +
                shortStyle.Format(date) + "\n";
        // The gallery pattern reads back what it wrote.
        const auto back = gallery.Parse(gallery.Format(date));
        ASSERT_TRUE(back);
        // The pattern has no fraction, so 1704067199.75 comes back as 1704067199; rounding up
        // would have moved it into 2024.
        EXPECT_EQ(back->mSince1970, std::floor(stamp));
    }
    EXPECT_EQ(ours, python.mOutput);
    // 2025-12-29 is the Monday of ISO week 1 of 2026, so a week-based year would print 2026 here.
    EXPECT_EQ(FormatUTCTimestamp(Date{1766966400 + 3600}), "20251229_010000");  // the calendar year, not the week's
    EXPECT_EQ(FormatUTCTimestamp(std::nullopt), "");
}

TEST(DateFormatterTest, ParsingIsStrict) {
    DateFormatter released("yyyyMMdd");
    released.SetUtc();
    EXPECT_EQ(released.Parse("20240229")->mSince1970, 1709164800);
    DateFormatter gallery("EEE MMM d HH:mm:ss zzz yyyy");
    EXPECT_EQ(gallery.Parse("Tue Mar 15 10:20:30 PST 2011")->mSince1970, 1300213230);
    // An offset ahead of GMT is subtracted: 10:20:30 at GMT+01:00 is 09:20:30 UTC.
    EXPECT_EQ(gallery.Parse("Tue Mar 15 10:20:30 GMT+01:00 2011")->mSince1970, 1300180830);
    // An impossible day is refused, not rolled over into March: 20230229 fails because 2023 is no
    // leap year. 2024022 is one digit short, and 20240229x has a character left over after the
    // pattern is used up.
    for (const char* bad : {"20230229", "20240230", "2024022", "20240229x", "2024-02-29", "20241301", ""}) {
        EXPECT_FALSE(released.Parse(bad)) << bad;
    }
    EXPECT_FALSE(gallery.Parse("Tue Mar 15 10:20:30 XYZ 2011"));
    EXPECT_FALSE(gallery.Parse("Tue Mar 15 24:20:30 GMT 2011"));
    // A local-zone formatter reads back its own text.
    DateFormatter local("yyyy-MM-dd HH:mm:ss");
    EXPECT_EQ(local.Parse(local.Format(Date{1767000000}))->mSince1970, 1767000000);
}

}  // namespace
