/*
 * Runs the tracer against the real standard output, redirected into a file, and compares the
 * printed lines with the expected ones. Tracer, helper table and alert hook are shared by the
 * whole process, so a test that changes one puts it back before it ends. Helpers describe a trace
 * site and get their tracer through the table; alerts also pass through the hook, whose answer
 * becomes the result of Trace. Shutdown can't be undone and is therefore tested in a child
 * process.
 */
#include "core/trace/Tracer.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/trace/LogReporter.h"
#include "tests/support/TestSupport.h"

using namespace QZ::Trace;

namespace {

// Redirects standard output into a file while alive; Lines() stops and returns what was printed.
class StdoutCapture {
public:
    // Text already buffered is flushed first so that it goes to the old output. The old descriptor
    // is kept in mSaved for Stop() to restore.
    StdoutCapture() : mPath(mDir / "stdout") {
        std::fflush(stdout);
        mSaved = dup(STDOUT_FILENO);
        const int fd = open(mPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Descriptor 1 now refers to the file by itself, so the extra descriptor can be closed.
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
    // Restores the output even when a failed assertion leaves the test early.
    ~StdoutCapture() { Stop(); }

    // Stopping first flushes the last text into the file, so the read sees everything. Later calls
    // read the same file again.
    std::string Text() {
        Stop();
        const std::vector<uint8_t> bytes = QZTest::ReadFileBytes(mPath);
        return std::string(bytes.begin(), bytes.end());
    }

    // Line feeds are removed, and one at the very end adds no empty line: "a\nb\n" gives two
    // lines. An empty line in the middle is kept.
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        std::istringstream in(Text());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    // A negative mSaved means already stopped, which lets Text() and the destructor both call
    // this. The flush has to come before dup2, or buffered text would end up on the restored
    // output.
    void Stop() {
        if (mSaved < 0) return;
        std::fflush(stdout);
        dup2(mSaved, STDOUT_FILENO);
        close(mSaved);
        mSaved = -1;
    }

    // Must stay declared before mPath, whose initializer uses it.
    QZTest::TempDir mDir;
    std::string mPath;
    int mSaved = -1;
};

// Turns variable arguments into the va_list that TraceFormatted takes. The result is held in a
// local because va_end has to run before returning.
int32_t TraceF(const TraceHelper* helper, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t result = GetTracer()->TraceFormatted(helper, format, args);
    va_end(args);
    return result;
}

SourceLocation Here(int32_t line) { return {"game/Match.cpp", line, "Match::Kickoff"}; }

// Replaces the alert hook's function for the life of the object.
class HookOverride {
public:
    // Getting the shared hook takes a reference that the destructor gives back. Overrides may
    // nest, as each one restores what it found, provided they end in reverse order.
    HookOverride(AlertFunction function, void* context)
        : mpHook(reinterpret_cast<AlertHook*>(QZ::StdC::GetSharedObject(kKeyAlertHook, nullptr))) {
        mpSavedFunction = mpHook->mpFunction;
        mpSavedContext = mpHook->mpContext;
        mpHook->mpFunction = function;
        mpHook->mpContext = context;
    }
    // The old values go back before the reference is released, since the hook must not be touched
    // afterwards.
    ~HookOverride() {
        mpHook->mpFunction = mpSavedFunction;
        mpHook->mpContext = mpSavedContext;
        QZ::StdC::ReleaseSharedObject(&mpHook->mHeader);
    }

private:
    AlertHook* mpHook;
    AlertFunction mpSavedFunction = nullptr;
    void* mpSavedContext = nullptr;
};

TEST(Tracer, PrintsTextLineEndsAndLocationLines) {
    ITracer* tracer = GetTracer();
    ASSERT_NE(tracer, nullptr);
    TraceHelper trace(TraceHelper::kKindTrace, nullptr, 0, Here(10));
    // The group name "Net" appears nowhere in the expected output; only text and location are
    // printed.
    TraceHelper level99(TraceHelper::kKindTrace, "Net", 99, Here(20));
    TraceHelper level100(TraceHelper::kKindTrace, "Net", 100, Here(30));
    // An explicit level of 10 is kept for an assert, so no location line follows, whereas the
    // failure below is raised to 150 in spite of its 10 and gets one.
    TraceHelper quietAssert(TraceHelper::kKindAssert, nullptr, 10, Here(40));
    TraceHelper failure(TraceHelper::kKindFail, nullptr, 10, Here(50));
    // The lambda captures nothing, which lets it convert to the plain function pointer the hook
    // stores.
    HookOverride silent([](const char*, const char*, void*) -> int32_t { return 7; }, nullptr);

    StdoutCapture capture;
    EXPECT_EQ(tracer->Trace(&trace, "plain"), 0);
    tracer->Trace(&trace, "ends in a line feed\n");
    tracer->Trace(&trace, "");  // nothing at all
    // Null text is treated like empty text: no output, not even a line feed, and result 0.
    EXPECT_EQ(tracer->Trace(&trace, nullptr), 0);
    tracer->Trace(&level99, "level 99");
    tracer->Trace(&level100, "level 100");
    EXPECT_EQ(tracer->Trace(&quietAssert, "assert at level 10"), 7);  // alert bit: the hook answers
    EXPECT_EQ(tracer->Trace(&failure, "failure"), 7);
    EXPECT_EQ(TraceF(&trace, "%d goals by %s", 3, "Ortiz"), 0);
    // Standard output is restored here, so a mismatch in the comparison below is reported on the
    // console.
    const std::vector<std::string> lines = capture.Lines();

    const std::vector<std::string> expected = {
        "plain",
        "ends in a line feed",
        "level 99",
        "level 100",
        "game/Match.cpp(30): Match::Kickoff",
        "assert at level 10",
        "failure",
        "game/Match.cpp(50): Match::Kickoff",
        "3 goals by Ortiz",
    };
    EXPECT_EQ(lines, expected);
}

TEST(Tracer, LongFormattedTextIsCutWithAMarker) {
    TraceHelper trace(TraceHelper::kKindTrace, nullptr, 0, Here(60));
    // One byte of the buffer goes to the terminating null, so kBufferSize - 1 characters are the
    // longest text that fits whole and kBufferSize the shortest that is cut.
    const std::string fits(Tracer::kBufferSize - 1, 'a');
    const std::string tooLong(Tracer::kBufferSize, 'b');
    std::string accents;  // two-byte characters, so a cut can fall inside one
    while (accents.size() < 3 * Tracer::kBufferSize) accents += "\xC3\xA9";

    StdoutCapture capture;
    TraceF(&trace, "%s", fits.c_str());
    TraceF(&trace, "%s", tooLong.c_str());
    TraceF(&trace, "x%s", accents.c_str());
    const std::vector<std::string> lines = capture.Lines();

    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], fits);
    const std::string marker = Tracer::kCutMarker;
    // The marker takes its room from the text: kept characters plus marker together fill
    // kBufferSize - 1 bytes.
    const size_t kept = Tracer::kBufferSize - 1 - marker.size();
    EXPECT_EQ(lines[1], std::string(kept, 'b') + marker);
    // The cut falls on a character boundary: "x", whole "é"s, then the marker.
    const std::string& cut = lines[2];
    ASSERT_GT(cut.size(), marker.size() + 1);
    // Not an exact length, because dropping a split character can leave the line a byte shorter
    // than the limit.
    EXPECT_LE(cut.size(), Tracer::kBufferSize - 1);
    EXPECT_EQ(cut.substr(cut.size() - marker.size()), marker);
    // Takes off the leading "x" and the marker. What remains must have an even size, as half a
    // character would make it odd.
    const std::string body = cut.substr(1, cut.size() - 1 - marker.size());
    EXPECT_EQ(body.size() % 2, 0u);
    EXPECT_EQ(body, accents.substr(0, body.size()));
}

// What the hook saw during an alert. nestedResult starts at -1 so that a 0 can only come from the
// nested call.
struct AlertLog {
    std::string category, text;
    void* context = nullptr;
    int32_t nestedResult = -1;
};

TEST(Tracer, AlertsGoToTheHookAndATraceInsideATracePrintsNothing) {
    ITracer* tracer = GetTracer();
    TraceHelper verify(TraceHelper::kKindVerify, nullptr, 0, Here(70));
    TraceHelper trace(TraceHelper::kKindTrace, nullptr, 0, Here(71));

    // The default hook answers 1.
    {
        // Keeps the traced text out of the test's own output; the lines themselves aren't checked.
        StdoutCapture capture;
        EXPECT_EQ(tracer->Trace(&verify, "default hook"), 1);
        capture.Text();
    }

    AlertLog log;
    // Declared after log, so the hook is restored before the log it points to goes away.
    HookOverride hook(
        [](const char* category, const char* text, void* context) -> int32_t {
            auto* seen = static_cast<AlertLog*>(context);
            // Copies the strings, so the checks after the call don't depend on how long the tracer
            // keeps them.
            seen->category = category;
            seen->text = text;
            seen->context = context;
            // Runs while the outer Trace is still in progress on this thread. It has to return at
            // once with 0 instead of printing or waiting for the outer call.
            seen->nestedResult = GetTracer()->Trace(nullptr, "nested");
            return 42;
        },
        &log);
    StdoutCapture capture;
    EXPECT_EQ(tracer->Trace(&verify, "keeper off his line"), 42);
    // Shows that the tracer prints again once the alert is over, so the nested call left nothing
    // blocked.
    EXPECT_EQ(tracer->Trace(&trace, "after the alert"), 0);
    const std::vector<std::string> lines = capture.Lines();

    EXPECT_EQ(log.category, "Alert");
    EXPECT_EQ(log.text, "keeper off his line");
    EXPECT_EQ(log.context, &log);
    EXPECT_EQ(log.nestedResult, 0);
    // "nested" is absent. The location line is there because a verify helper given level 0 gets
    // level 150.
    const std::vector<std::string> expected = {"keeper off his line", "game/Match.cpp(70): Match::Kickoff",
                                               "after the alert"};
    EXPECT_EQ(lines, expected);
}

// Lines from several threads come out whole.
TEST(Tracer, ConcurrentTracesDoNotInterleave) {
    constexpr int kThreads = 4, kLines = 200;
    StdoutCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, since the loop goes on changing it while the thread runs. Each
        // thread has its own helper, so they share just the tracer and its output.
        threads.emplace_back([t] {
            TraceHelper trace(TraceHelper::kKindTrace, nullptr, 0, Here(80));
            for (int i = 0; i < kLines; ++i) TraceF(&trace, "thread %d line %03d of the match report", t, i);
        });
    }
    // All threads must be done before the capture stops, or late lines would miss the file.
    for (std::thread& thread : threads) thread.join();
    const std::vector<std::string> lines = capture.Lines();
    ASSERT_EQ(lines.size(), size_t(kThreads * kLines));
    // Next line number expected from each thread. Threads may mix in any order, but the lines of
    // one thread must keep theirs.
    std::vector<int> next(kThreads, 0);
    for (const std::string& line : lines) {
        int t = -1, i = -1;
        // sscanf returns 2 as soon as both numbers are read and doesn't report a damaged tail,
        // which is why the line is rebuilt and compared below.
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d of the match report", &t, &i), 2) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        EXPECT_EQ(i, next[t]++) << line;
        char rebuilt[64];
        // The number is padded to three digits as when it was traced: 7 becomes "007".
        std::snprintf(rebuilt, sizeof rebuilt, "thread %d line %03d of the match report", t, i);
        EXPECT_EQ(line, rebuilt);
    }
}

// Level 0 asks for the default of the kind: 150 for assert and verify, 25 for trace. A fail helper
// has 150 whatever is asked, and the unlisted kind 7 keeps the given level, even 0. A given group
// name replaces the default one.
TEST(TraceHelper, DefaultsByKind) {
    const struct {
        int32_t kind;
        int32_t level;
        const char* group;
        const char* expectedGroup;
        int32_t expectedFlags, expectedLevel;
    } cases[] = {
        {TraceHelper::kKindAssert, 0, nullptr, "Assert", 3, 150},
        {TraceHelper::kKindAssert, 10, nullptr, "Assert", 3, 10},
        {TraceHelper::kKindVerify, 0, nullptr, "Verify", 3, 150},
        {TraceHelper::kKindTrace, 0, nullptr, "<Unknown>", 1, 25},
        {TraceHelper::kKindTrace, 60, "Audio", "Audio", 1, 60},
        {TraceHelper::kKindFail, 10, nullptr, "Fail", 3, 150},
        {TraceHelper::kKindFail, 0, "Store", "Store", 3, 150},
        {7, 0, nullptr, "<Unknown>", 1, 0},
        {7, 120, "Ui", "Ui", 1, 120},
    };
    for (const auto& c : cases) {
        TraceHelper helper(c.kind, c.group, c.level, Here(90));
        EXPECT_STREQ(helper.GetGroupName(), c.expectedGroup) << c.kind;
        EXPECT_EQ(helper.GetOutputFlags(), c.expectedFlags) << c.kind;
        EXPECT_EQ(helper.GetLevel(), c.expectedLevel) << c.kind;
        EXPECT_EQ(helper.GetKind(), c.kind);
        EXPECT_EQ(helper.GetLocation()->mnLine, 90);
        EXPECT_TRUE(helper.GetEnabled());
        EXPECT_FALSE(helper.GetOrphan());
        // The tracer, made on first use, is handed to the registered helpers.
        ITracer* const tracer = GetTracer();
        EXPECT_EQ(helper.GetTracer(), tracer);
    }
}

TEST(TraceHelperTable, RegistersHelpersAndHandsOverTheTracer) {
    // The cast to the concrete class is needed for the members used below, such as the helper
    // count.
    auto* table = static_cast<TraceHelperTable*>(GetHelperTable());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->AsInterface(kIdTraceHelperTable), static_cast<ITraceHelperTable*>(table));
    EXPECT_EQ(table->AsInterface(kIdTracer), nullptr);
    ITracer* original = GetTracer();
    EXPECT_EQ(table->GetTracer(), original);
    // Helpers from elsewhere in the program may be registered already, so the counts are checked
    // relative to this one.
    const size_t before = table->GetHelperCount();

    // The caller owns the helper the table makes and deletes it at the end of the test.
    TraceHelper* made = table->CreateHelper(TraceHelper::kKindTrace, "Made", 0, Here(100));
    ASSERT_NE(made, nullptr);
    // A helper registers itself when constructed, so it counts without a call to the table.
    TraceHelper local(TraceHelper::kKindTrace, "Local", 0, Here(101));
    EXPECT_EQ(table->GetHelperCount(), before + 2);
    EXPECT_EQ(made->GetTracer(), original);

    table->SetHelpersEnabled(false);
    EXPECT_FALSE(made->GetEnabled());
    EXPECT_FALSE(local.GetEnabled());
    table->SetHelpersEnabled(true);
    EXPECT_TRUE(local.GetEnabled());

    // A new tracer is counted and reaches every helper; the old one stays alive while held.
    original->AddRef();
    auto* other = new (nullptr, Tracer::kTag) Tracer();
    ASSERT_NE(other, nullptr);
    SetTracer(other);
    EXPECT_EQ(GetTracer(), other);
    EXPECT_EQ(made->GetTracer(), other);
    EXPECT_EQ(local.GetTracer(), other);
    // A new tracer starts at 0, so 2 means the slot took exactly one reference.
    EXPECT_EQ(other->AddRef(), 2);  // the slot's reference and ours
    other->Release();
    SetTracer(other);  // the same one again changes nothing
    EXPECT_EQ(other->AddRef(), 2);
    other->Release();
    SetTracer(original);  // releases `other`, which is then destroyed
    // The remaining reference is the slot's, as it was before the test.
    EXPECT_EQ(original->Release(), 1);
    EXPECT_EQ(local.GetTracer(), original);

    // Removal also clears the helper's tracer pointer, and Refresh hands the tracer only to
    // helpers still in the table.
    table->RemoveHelper(&local);
    EXPECT_EQ(local.GetTracer(), nullptr);
    EXPECT_EQ(table->GetHelperCount(), before + 1);
    table->Refresh();
    EXPECT_EQ(local.GetTracer(), nullptr);  // no longer registered
    EXPECT_EQ(made->GetTracer(), original);
    // Deleting a helper takes it out of the table, which brings the count back to where it began.
    delete made;
    EXPECT_EQ(table->GetHelperCount(), before);
}

TEST(Tracer, InterfacesAndNoLogServer) {
    ITracer* tracer = GetTracer();
    EXPECT_EQ(tracer->AsInterface(kIdTracer), tracer);
    EXPECT_EQ(tracer->AsInterface(kIdTraceObject), static_cast<ITraceObject*>(tracer));
    EXPECT_EQ(tracer->AsInterface(kIdLogServer), nullptr);
    EXPECT_EQ(tracer->GetReserved(), 0);
    EXPECT_EQ(GetLogServer(), nullptr);
    EXPECT_TRUE(tracer->GetFlushOutput());
    tracer->SetFlushOutput(false);
    EXPECT_FALSE(tracer->GetFlushOutput());
    // The tracer is shared with the other tests, so flushing is switched back on.
    tracer->SetFlushOutput(true);
}

// Shutting down is one-way, so it runs in a child process.
TEST(TracerDeathTest, ShutdownIsFinalAndLaterHelpersAreOrphans) {
    // In this style the child starts the test program afresh instead of continuing from a fork,
    // which matters because other tests start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child gathers its checks in ok and reports through stderr and the exit code, since
    // failed expectations there would not reach the parent. std::exit doesn't destroy the two
    // local helpers, so their destructors don't run after the shutdown.
    EXPECT_EXIT(
        {
            TraceHelper before(TraceHelper::kKindTrace, nullptr, 0, Here(110));
            bool ok = GetTracer() && GetHelperTable() && before.GetTracer() == GetTracer();
            Shutdown();
            ok = ok && !GetTracer() && !GetHelperTable() && !GetLogServer();
            ok = ok && before.GetTracer() == nullptr;  // the table let go of it
            TraceHelper after(TraceHelper::kKindTrace, nullptr, 0, Here(111));
            ok = ok && after.GetOrphan() && !after.GetEnabled() && after.GetTracer() == nullptr;
            Shutdown();  // again: nothing more happens
            SetTracer(nullptr);
            std::fprintf(stderr, ok ? "shutdown ok\n" : "shutdown wrong\n");
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "shutdown ok");
}

}  // namespace
