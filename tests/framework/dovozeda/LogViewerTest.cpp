// The log viewer's formatter, and its plug-in with the system's tracer (no log server) and with a
// tracer that offers one.

#include "core/trace/Tracer.h"
#include "framework/dovozeda/LogViewer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace QZMLogViewerRuntime;
using QZ::Trace::ILogReporter;

// One formatter object serves every case in turn, so text left over from an earlier record would
// show up as a mismatch in a later one.
TEST(LogViewer, FormatterPutsTheGroupInBrackets) {
    struct Case {
        const char* mpGroup;
        const char* mpText;
        const char* mpExpected;
    };
    // A text that itself opens with a bracket follows the group without a space, so "[Tag] hello"
    // in "Net" gives "[Net][Tag] hello". The group "<Unknown>" is left out altogether, and that
    // match is case sensitive: "<unknown>" is kept like any other group. An empty text still
    // leaves the space after the bracket.
    const Case cases[] = {
        {"Net", "hello", "[Net] hello"},
        {"Net", "[Tag] hello", "[Net][Tag] hello"},
        {"<Unknown>", "bare text", "bare text"},
        {"<unknown>", "bare text", "[<unknown>] bare text"},
        {"Net", "", "[Net] "},
    };
    // The formatter is held by the reference taken here and given back by the Release after the
    // loop; nothing deletes it directly.
    auto* formatter = new LogFormatter(nullptr, "\n");
    formatter->AddRef();
    EXPECT_STREQ(formatter->GetName(), "QZMLogViewerRuntime/LogFormatter");
    for (const Case& c : cases) {
        QZ::Trace::TraceHelper helper(QZ::Trace::TraceHelper::kKindFail, c.mpGroup, 150, {"f.cpp", 1, "F"});
        const QZ::Trace::LogRecord record(c.mpText, "Fail", &helper);
        // No line end and no location line, even above level 99.
        EXPECT_STREQ(formatter->Format(&record), c.mpExpected);
    }
    formatter->Release();
}

namespace {

// Keeps reporters in the order they were added, holding one reference to each, and counts commits.
// Its own AddRef and Release answer a constant 1 because it lives as a member of the tracer below,
// so its lifetime does not depend on a count.
class FakeLogServer : public QZ::Trace::ILogServer {
public:
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    void* AsInterface(uint32_t id) override { return id == QZ::Trace::kIdLogServer ? this : nullptr; }
    void Commit() override { ++mCommits; }
    void AddReporter(ILogReporter* reporter, int32_t) override {
        reporter->AddRef();
        mReporters.push_back(reporter);
    }
    void RemoveReporter(ILogReporter* reporter) override {
        // The entry leaves the list before its reference is dropped, so the list never holds a
        // reporter that the Release may have destroyed. The erase invalidates the iterator, hence
        // the return straight after it. A reporter that is not listed is left alone.
        for (auto it = mReporters.begin(); it != mReporters.end(); ++it) {
            if (*it == reporter) {
                mReporters.erase(it);
                reporter->Release();
                return;
            }
        }
    }
    // Compares names by content. A hit carries a reference of its own, which the caller must
    // release; on a miss the out pointer is not written.
    bool GetReporter(const char* name, ILogReporter** out, int32_t) override {
        for (ILogReporter* reporter : mReporters) {
            if (std::string(reporter->GetName()) == name) {
                reporter->AddRef();
                *out = reporter;
                return true;
            }
        }
        return false;
    }
    void AddFormatter(QZ::Trace::ILogFormatter*) override {}
    ICoreAllocator* GetAllocator() override { return QZ::Allocator::GetDefaultAllocator(); }

    std::vector<ILogReporter*> mReporters;
    int mCommits = 0;
};

class TracerWithServer : public QZ::Trace::ITracer {
public:
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    void* AsInterface(uint32_t id) override {
        // The cast comes before the conversion to void*, so the caller gets exactly the ILogServer
        // pointer it will cast back to.
        return id == QZ::Trace::kIdLogServer ? static_cast<QZ::Trace::ILogServer*>(&mServer) : nullptr;
    }
    int32_t Trace(const QZ::Trace::TraceHelper*, const char*) override { return 0; }
    int32_t TraceFormatted(const QZ::Trace::TraceHelper*, const char*, va_list) override { return 0; }
    int32_t GetReserved() override { return 0; }
    void SetFlushOutput(bool) override {}
    bool GetFlushOutput() override { return false; }
    void Destroy() override {}

    FakeLogServer mServer;
};

}  // namespace

TEST(LogViewer, PluginWithoutLogServerInstallsNothing) {
    // Precondition: with a log server installed the null reporter below would prove nothing.
    ASSERT_EQ(QZ::Trace::GetLogServer(), nullptr);
    LogViewerPlugin plugin("LogViewer");
    plugin.Init(QZ::Allocator::GetDefaultAllocator(), nullptr);
    EXPECT_EQ(plugin.GetReporter(), nullptr);
    // Update and Shutdown must both cope with an Init that installed no reporter.
    plugin.Update();
    plugin.Shutdown();
    EXPECT_EQ(plugin.GetReporter(), nullptr);
}

namespace {

// Installs a tracer for one scope, and takes it out again whatever the test's outcome.
class ScopedTracer {
public:
    explicit ScopedTracer(QZ::Trace::ITracer* tracer) { QZ::Trace::SetTracer(tracer); }
    ~ScopedTracer() { QZ::Trace::SetTracer(nullptr); }
    // A copy would take the tracer out when it is destroyed, while the first scope still relies on
    // it.
    ScopedTracer(const ScopedTracer&) = delete;
    ScopedTracer& operator=(const ScopedTracer&) = delete;
};

// Kept as a void function because a failing ASSERT returns from it; the caller then learns of the
// failure through HasFailure.
void PluginInstallsOneReporterOnALogServer() {
    TracerWithServer tracer;
    // Declared after the tracer and so destroyed before it: the tracer is taken out while it still
    // exists.
    ScopedTracer installed(&tracer);
    ASSERT_NE(QZ::Trace::GetLogServer(), nullptr);
    FakeLogServer& server = tracer.mServer;
    {
        LogViewerPlugin first("LogViewer");
        first.Init(QZ::Allocator::GetDefaultAllocator(), nullptr);
        ASSERT_NE(first.GetReporter(), nullptr);
        ASSERT_EQ(server.mReporters.size(), 1u);
        EXPECT_STREQ(server.mReporters[0]->GetName(), kReporterName);
        EXPECT_STREQ(server.mReporters[0]->GetFormatter()->GetName(), LogFormatter::kName);
        EXPECT_EQ(server.mCommits, 1);

        // A second plug-in finds the reporter and leaves it to the first.
        LogViewerPlugin second("LogViewer");
        second.Init(nullptr, nullptr);
        EXPECT_EQ(second.GetReporter(), nullptr);
        EXPECT_EQ(server.mReporters.size(), 1u);
        // The second plug-in does not own the reporter, so its Shutdown must leave the count at 1;
        // only the first one's Shutdown empties the list.
        second.Shutdown();
        EXPECT_EQ(server.mReporters.size(), 1u);

        // Without a DovoZeda link a report goes nowhere and still answers 0.
        QZ::Trace::TraceHelper helper(QZ::Trace::TraceHelper::kKindTrace, "Net", 25, {});
        const QZ::Trace::LogRecord record("lost", "Trace", &helper);
        EXPECT_EQ(first.GetReporter()->Report(&record), 0);

        first.Shutdown();
        EXPECT_TRUE(server.mReporters.empty());
        EXPECT_EQ(first.GetReporter(), nullptr);
    }
}

}  // namespace

// The trace shuts down for good when an application terminates, which earlier tests of this
// program do: this one runs in a fresh process of its own.
TEST(LogViewerDeathTest, PluginInstallsOneReporterOnALogServer) {
    // In this style the child process runs the test program afresh instead of continuing from a
    // fork, so it does not inherit the state earlier tests left behind.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The parent sees only the exit code, so failed expectations in the child are turned into exit
    // code 1. Leaving through _Exit skips static destructors and atexit handlers.
    EXPECT_EXIT(
        {
            PluginInstallsOneReporterOnALogServer();
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}
