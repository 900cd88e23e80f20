/*
 * Holds the process-wide folder paths and swaps the formatter of one log reporter. InitPathsAndLog
 * sets up the allocator before it fills the paths, then runs InitAppLog, which keeps the
 * reporter's former formatter in gPreviousFormatter for ShutdownAppLog to put back.
 * RegisterLogFormatter works on the same reporter for the framework. Each of these steps looks the
 * reporter up afresh and releases it when done.
 */
#include "core/trace/AppLog.h"

#include "core/io/Volume.h"
#include "core/runtime/Allocator.h"
#include "core/trace/LogFormatters.h"
#include "core/trace/LogReporter.h"
#include "core/trace/Tracer.h"

namespace ZORBMQ {

namespace {

// A function's static is built at the first call, so the paths do not depend on the order in which
// the program's globals are initialised.
QZ::IO::PathString& DataPath() {
    static QZ::IO::PathString path;
    return path;
}
QZ::IO::PathString& DocumentsPath() {
    static QZ::IO::PathString path;
    return path;
}
QZ::IO::PathString& ResourcePath() {
    static QZ::IO::PathString path;
    return path;
}

// The reporter's formatter from before InitAppLog, counted; put back by ShutdownAppLog.
QZ::Trace::ILogFormatter* gPreviousFormatter = nullptr;

// The "AppDebugger" reporter of the log server, counted; null without a server or reporter.
QZ::Trace::ILogReporter* FindAppReporter(QZ::Trace::ILogServer*& server) {
    // The server is handed out even when the reporter is missing; ShutdownAppLog tells the two
    // cases apart.
    server = QZ::Trace::GetLogServer();
    QZ::Trace::ILogReporter* reporter = nullptr;
    if (server && !server->GetReporter(kAppReporterName, &reporter, 0)) reporter = nullptr;
    return reporter;
}

// Each path is emptied first, so a folder that cannot be named leaves no stale value.
void FillPath(QZ::IO::PathString& path, bool (*get)(QZ::IO::PathString&)) {
    path.clear();
    // Cleared again because a getter that fails may already have written part of a path.
    if (!get(path)) path.clear();
}

}  // namespace

const QZ::IO::PathString& AppDataPath() { return DataPath(); }
const QZ::IO::PathString& AppDocumentsPath() { return DocumentsPath(); }
const QZ::IO::PathString& AppResourcePath() { return ResourcePath(); }

void InitPathsAndLog() {
    QZ::Allocator::InitAllocator();
    FillPath(DataPath(), [](QZ::IO::PathString& out) { return QZ::IO::GetVolumePath(QZ::IO::kVolumeCaches, out); });
    FillPath(DocumentsPath(), &QZ::IO::GetDocumentsPath);
    FillPath(ResourcePath(), &QZ::IO::GetResourcePath);
    InitAppLog();
}

void InitAppLog() {
    QZ::Trace::ILogServer* server = nullptr;
    QZ::Trace::ILogReporter* reporter = FindAppReporter(server);
    if (!reporter) return;

    ICoreAllocator* allocator = server->GetAllocator();
    auto* formatter = new (allocator, LogFormatter::kTag) LogFormatter(LogFormatter::kName, "\n", allocator);
    if (formatter) {
        // This has to come before SetFormatter, after which the reporter no longer has the former
        // formatter to give.
        QZ::Trace::AssignCounted(gPreviousFormatter, reporter->GetFormatter());
        reporter->SetFormatter(formatter);
    }
    if (QZ::Trace::ILogGroupFilter* filter = reporter->GetFilter()) {
        if (auto* groups = static_cast<QZ::Trace::ILogGroupFilter*>(filter->AsInterface(QZ::Trace::kIdLogGroupFilter))) {
            groups->SetGroup("", 1);
            groups->SetGroup(kAppLogGroup, 1);
        }
    }
    // Gives back the reference that FindAppReporter obtained.
    reporter->Release();
}

void ShutdownAppLog() {
    QZ::Trace::ILogServer* server = nullptr;
    QZ::Trace::ILogReporter* reporter = FindAppReporter(server);
    if (!server) return;
    if (reporter) {
        reporter->SetFormatter(gPreviousFormatter);
        reporter->Release();
    }
    // Dropped only after the reporter has been given the formatter, so our reference keeps it
    // alive until then. This also runs when the server has no such reporter.
    QZ::Trace::AssignCounted(gPreviousFormatter, static_cast<QZ::Trace::ILogFormatter*>(nullptr));
}

}  // namespace ZORBMQ

namespace QZMCore {

// Unlike InitAppLog, this does not keep the formatter it replaces.
void RegisterLogFormatter() {
    static bool done = false;
    if (done) return;
    QZ::Trace::ILogServer* server = nullptr;
    QZ::Trace::ILogReporter* reporter = ZORBMQ::FindAppReporter(server);
    if (!reporter) return;
    ICoreAllocator* allocator = server->GetAllocator();
    // Inside this namespace LogFormatter is the framework's class, not the game's class of the
    // same name used in InitAppLog.
    if (auto* formatter = new (allocator, LogFormatter::kTag) LogFormatter(LogFormatter::kName, allocator)) {
        server->AddFormatter(formatter);
        reporter->SetFormatter(formatter);
        // Set only once the formatter is in place, so a missing reporter or a failed allocation
        // leaves the next call free to try again.
        done = true;
    }
    reporter->Release();
}

void ShutdownTrace() { QZ::Trace::Shutdown(); }

}  // namespace QZMCore
