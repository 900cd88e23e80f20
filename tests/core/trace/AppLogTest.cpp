#include "core/trace/AppLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/io/Volume.h"
#include "core/runtime/Allocator.h"
#include "core/trace/LogFormatters.h"
#include "core/trace/LogReporter.h"
#include "core/trace/Tracer.h"
#include "tests/core/io/RecordingAllocator.h"
#include "tests/support/TestSupport.h"

using namespace QZ::Trace;

namespace {

SourceLocation Site() { return {"game/Session.cpp", 42, "Session::Login"}; }

// The result is returned as a std::string, so the text does not depend on the record, which ends
// with this function.
std::string Format(ILogFormatter& formatter, const char* text, const TraceHelper* helper) {
    LogRecord record(text, "Info", helper);
    return formatter.Format(&record);
}

// A named group becomes a bracketed prefix, followed by a blank unless the text itself starts with
// a bracket. A null group or helper adds nothing, yet the literal <unknown> is treated as a name.
// Between the two levels used, 25 and 150, only the higher one makes the core formatter add the
// source location, on its own line without doubling an existing line break.
TEST(LogFormatters, GroupBracketsAndLocationLines) {
    TraceHelper game(TraceHelper::kKindTrace, "GameApplication", 25, Site());
    TraceHelper unknown(TraceHelper::kKindTrace, nullptr, 25, Site());
    TraceHelper lowerUnknown(TraceHelper::kKindTrace, "<unknown>", 25, Site());
    TraceHelper loud(TraceHelper::kKindTrace, "Net", 150, Site());
    // Far longer than the other texts, to show that the output is not cut to a fixed size.
    const std::string longText(5000, 'q');

    ZORBMQ::LogFormatter gameFormatter(ZORBMQ::LogFormatter::kName, "\n", nullptr);
    QZMCore::LogFormatter coreFormatter(QZMCore::LogFormatter::kName, nullptr);
    const struct {
        const char* text;
        const TraceHelper* helper;
        std::string game;
        std::string core;
    } cases[] = {
        {"login sent", &game, "[GameApplication] login sent", "[GameApplication] login sent"},
        {"[HTTP] 200", &game, "[GameApplication][HTTP] 200", "[GameApplication][HTTP] 200"},
        {"", &game, "[GameApplication] ", "[GameApplication] "},
        {nullptr, &game, "[GameApplication] ", "[GameApplication] "},
        {"bare", &unknown, "bare", "bare"},
        {"bare", nullptr, "bare", "bare"},
        {"cased", &lowerUnknown, "[<unknown>] cased", "[<unknown>] cased"},
        {"100%d", &game, "[GameApplication] 100%d", "[GameApplication] 100%d"},
        {"lost", &loud, "[Net] lost", "[Net] lost\ngame/Session.cpp(42): Session::Login\n"},
        {"lost\n", &loud, "[Net] lost\n", "[Net] lost\ngame/Session.cpp(42): Session::Login\n"},
        {longText.c_str(), &game, "[GameApplication] " + longText, "[GameApplication] " + longText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        // This formatter was given a line end, but Format does not append it: login sent comes
        // back without a line break.
        EXPECT_EQ(Format(gameFormatter, c.text, c.helper), c.game);
        EXPECT_EQ(Format(coreFormatter, c.text, c.helper), c.core);
    }
    EXPECT_STREQ(gameFormatter.GetName(), "Formatter");
    EXPECT_STREQ(gameFormatter.GetLineEnd(), "\n");
    EXPECT_STREQ(coreFormatter.GetName(), "QZMCore/LogFormatter");
    // AsInterface returns a void pointer, so the cast selects the interface part of the object,
    // whose address could differ from that of the whole.
    EXPECT_EQ(coreFormatter.AsInterface(kIdLogFormatter), static_cast<ILogFormatter*>(&coreFormatter));

    // A clone is a plain simple formatter: text and line end, no group.
    ILogFormatter* clone = gameFormatter.Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(Format(*clone, "login sent", &game), "login sent\n");
    clone->Release();
}

// Records the groups it is given.
class RecordingGroupFilter : public ILogGroupFilter {
public:
    int32_t AddRef() override { return ++mnRefs; }
    // Only counts and never deletes, so the final value shows whether every reference taken was
    // released.
    int32_t Release() override { return --mnRefs; }  // lives on the test's stack
    void* AsInterface(uint32_t id) override { return id == kIdLogGroupFilter ? this : nullptr; }
    int32_t FilterQuery1(int32_t) override { return 1; }
    int32_t FilterQuery2(int32_t) override { return 1; }
    void SetName(const char*) override {}
    void SetGroup(const char* name, int32_t value) override {
        mGroups.push_back(std::string(name ? name : "(null)") + "=" + std::to_string(value));
    }
    int32_t mnRefs = 0;
    std::vector<std::string> mGroups;
};

class NullReporter : public LogReporter {
public:
    using LogReporter::LogReporter;
    int32_t Report(const LogRecord*) override { return 0; }
};

// A log server with one reporter, offered by a tracer that prints nothing.
class TestLogServer : public ILogServer {
public:
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }  // lives in the test
    void* AsInterface(uint32_t id) override { return id == kIdLogServer ? this : nullptr; }
    void Commit() override {}
    void AddReporter(ILogReporter*, int32_t) override {}
    void RemoveReporter(ILogReporter*) override {}
    // Hands out a new reference that the caller must release. An unknown name, or no reporter set
    // yet, returns false and leaves the output untouched.
    bool GetReporter(const char* name, ILogReporter** reporter, int32_t) override {
        if (!mpReporter || std::string(name) != mpReporter->GetName()) return false;
        mpReporter->AddRef();
        *reporter = mpReporter;
        return true;
    }
    void AddFormatter(ILogFormatter* formatter) override {
        // Takes a reference for the list, which nothing here releases; the test that uses the
        // server has to do it.
        formatter->AddRef();
        mFormatters.push_back(formatter);
    }
    ICoreAllocator* GetAllocator() override { return &mAllocator; }

    QZTest::RecordingAllocator mAllocator;
    // A plain pointer without a reference: the test that sets it keeps the reporter alive.
    ILogReporter* mpReporter = nullptr;
    std::vector<ILogFormatter*> mFormatters;
};

class ServerTracer : public ITracer {
public:
    explicit ServerTracer(ILogServer* server) : mpServer(server) {}
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    // The one interface this tracer offers, and the way the code under test gets to the server.
    void* AsInterface(uint32_t id) override { return id == kIdLogServer ? mpServer : nullptr; }
    int32_t Trace(const TraceHelper*, const char*) override { return 0; }
    int32_t TraceFormatted(const TraceHelper*, const char*, va_list) override { return 0; }
    int32_t GetReserved() override { return 0; }
    void SetFlushOutput(bool) override {}
    bool GetFlushOutput() override { return false; }
    void Destroy() override {}

    ILogServer* mpServer;
};

// Installs a tracer for the test and puts the process's tracer back afterwards.
class TracerSwap {
public:
    explicit TracerSwap(ITracer* tracer) : mpSaved(GetTracer()) {
        // The extra reference keeps the saved tracer alive while another is installed in its
        // place.
        if (mpSaved) mpSaved->AddRef();
        SetTracer(tracer);
    }
    ~TracerSwap() {
        // Installed again first and released after, so the saved tracer is never left without a
        // reference in between.
        SetTracer(mpSaved);
        if (mpSaved) mpSaved->Release();
    }

private:
    ITracer* mpSaved;
};

TEST(AppLog, WithoutLogServerEveryStepIsANoOp) {
    // The whole test depends on this: with a server present, the calls below would have something
    // to act on.
    ASSERT_EQ(GetLogServer(), nullptr);
    ZORBMQ::InitAppLog();
    ZORBMQ::ShutdownAppLog();
    QZMCore::RegisterLogFormatter();
    EXPECT_EQ(GetLogServer(), nullptr);
}

TEST(AppLog, ChannelSetUpAndShutDownWithALogServer) {
    TestLogServer server;
    RecordingGroupFilter filter;
    ServerTracer tracer(&server);
    auto* reporter = new NullReporter(ZORBMQ::kAppReporterName);
    // The test's own reference, released near the end once the reporter's formatter and filter
    // have been checked.
    reporter->AddRef();
    auto* original = new LogFormatterSimple("Original", nullptr);
    reporter->SetFormatter(original);
    reporter->SetFilter(&filter);

    // Without a log server the framework's formatter waits for a later call.
    QZMCore::RegisterLogFormatter();
    {
        TracerSwap swap(&tracer);
        ZORBMQ::InitAppLog();  // the server has no "AppDebugger" reporter yet
        EXPECT_TRUE(filter.mGroups.empty());
        server.mpReporter = reporter;

        ZORBMQ::InitAppLog();
        ILogFormatter* game = reporter->GetFormatter();
        EXPECT_STREQ(game->GetName(), "Formatter");
        // The formatter must come from the server's allocator, which is also what makes the final
        // count of live blocks meaningful.
        EXPECT_EQ(ITraceObject::OwnerOf(game), &server.mAllocator);
        EXPECT_EQ(server.mAllocator.mRequests.front().name, ZORBMQ::LogFormatter::kTag);
        // Two groups are enabled, in this order: the one with an empty name, then GameApplication.
        EXPECT_EQ(filter.mGroups, (std::vector<std::string>{"=1", "GameApplication=1"}));
        EXPECT_EQ(original->AddRef(), 2);  // the kept one and this
        original->Release();

        QZMCore::RegisterLogFormatter();
        ASSERT_EQ(server.mFormatters.size(), 1u);
        EXPECT_STREQ(server.mFormatters[0]->GetName(), "QZMCore/LogFormatter");
        // Registering does two things: it adds the formatter to the server and makes it the
        // reporter's current one, replacing the one InitAppLog had set.
        EXPECT_EQ(reporter->GetFormatter(), server.mFormatters[0]);
        QZMCore::RegisterLogFormatter();  // once per process
        EXPECT_EQ(server.mFormatters.size(), 1u);

        ZORBMQ::ShutdownAppLog();
        // The formatter from before InitAppLog returns, even though another one was registered in
        // the meantime.
        EXPECT_EQ(reporter->GetFormatter(), original);
        // AddRef gives 2 for the reporter's reference plus this one, so the reference kept for
        // restoring is gone.
        EXPECT_EQ(original->AddRef(), 2);
        original->Release();
    }
    // Gives back the references from AddFormatter; without this the formatters would still count
    // as live blocks below.
    for (ILogFormatter* formatter : server.mFormatters) formatter->Release();
    reporter->Release();
    // Releasing the reporter must also drop its hold on the filter, which lives on this stack and
    // ends with the test.
    EXPECT_EQ(filter.mnRefs, 0);
    EXPECT_EQ(server.mAllocator.mnLive, 0);
}

TEST(AppLog, InitPathsAndLogFillsTheThreeFolders) {
    QZTest::TempDir caches, documents, bundle;
    ASSERT_TRUE(QZ::IO::SetCachesFolder(caches.Path().c_str()));
    ASSERT_TRUE(QZ::IO::SetDocumentsFolder((documents / "Documents").c_str()));
    ASSERT_TRUE(QZ::IO::SetResourceFolder(bundle.Path().c_str()));

    // The counter runs for the whole process, so the test compares against its starting value
    // instead of expecting 1.
    const uint32_t allocatorStarts = QZ::Allocator::InitAllocatorCalls();
    ZORBMQ::InitPathsAndLog();
    EXPECT_EQ(QZ::Allocator::InitAllocatorCalls(), allocatorStarts + 1);
    // Folders are set without a trailing slash, and the resulting paths must end in one.
    EXPECT_STREQ(ZORBMQ::AppDataPath().c_str(), (caches.Path() + "/").c_str());
    EXPECT_STREQ(ZORBMQ::AppDocumentsPath().c_str(), (documents / "Documents/").c_str());
    EXPECT_STREQ(ZORBMQ::AppResourcePath().c_str(), (bundle.Path() + "/").c_str());

    // These settings outlive the test, so they are replaced here to stop the temporary paths from
    // staying in use.
    QZ::IO::SetCachesFolder(nullptr);
    QZ::IO::SetDocumentsFolder(nullptr);
    QZ::IO::SetResourceFolder(nullptr);
}

}  // namespace
