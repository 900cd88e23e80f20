/*
 * Feeds trace records to the log viewer. Init puts a reporter with its own formatter on the log
 * server, and Report then turns a record into text, packs it into a heap message and sends it.
 * mpReporter is set only when Init installed a reporter, so Shutdown and the destructor leave one
 * that was there before alone.
 */
#include "framework/dovozeda/LogViewer.h"

#include "core/trace/Tracer.h"
#include "framework/dovozeda/DovoZedaInstance.h"

#include <cstring>

namespace QZMLogViewerRuntime {

namespace {

void AddText(DovoZeda::DovoZedaMessage& message, const char* key, const char* text) {
    if (!text) text = "";
    // The length counts the terminating zero: "warn" goes out as 5 bytes, a null text as 1.
    message.AddKeyContent(key, DovoZeda::StringFormat, text, static_cast<uint32_t>(std::strlen(text)) + 1);
}

}  // namespace

int32_t LogViewerReporter::Report(const QZ::Trace::LogRecord* record) {
    DovoZeda::DovoZedaManager* manager = DovoZeda::GetManager();
    QZ::Trace::ILogFormatter* formatter = GetFormatter();
    if (!manager || !formatter || !record) return 0;
    DovoZeda::DovoZedaMessage* message =
        DovoZeda::DovoZedaMessage::CreateOnHeap(kMessageName, manager->GetInstance());
    if (!message) return 0;
    AddText(*message, "log", formatter->Format(record));
    AddText(*message, "level", record->GetLevelText());
    DovoZeda::SendMessage(kChannel, message);
    message->Release();
    return 0;
}

LogViewerPlugin::LogViewerPlugin(const char*) {}

LogViewerPlugin::~LogViewerPlugin() {
    if (mpReporter) mpReporter->Release();
}

void LogViewerPlugin::Init(ICoreAllocator* allocator, DovoZeda::DovoZedaManager*) {
    mpAllocator = allocator;
    QZ::Trace::ILogServer* server = QZ::Trace::GetLogServer();
    if (!server) return;
    QZ::Trace::ILogReporter* found = nullptr;
    if (server->GetReporter(kReporterName, &found, 0)) {
        if (found) found->Release();
        return;
    }
    auto* reporter = new (mpAllocator, LogViewerReporter::kTag) LogViewerReporter();
    auto* formatter = new (mpAllocator, LogFormatter::kTag) LogFormatter(mpAllocator, "\n");
    if (!reporter || !formatter) {
        delete reporter;
        delete formatter;
        return;
    }
    // The plug-in's own reference, given back by Shutdown or else by the destructor.
    reporter->AddRef();
    reporter->SetFormatter(formatter);
    server->AddReporter(reporter, 0);
    server->Commit();
    mpReporter = reporter;
}

void LogViewerPlugin::Shutdown() {
    QZ::Trace::ILogServer* server = QZ::Trace::GetLogServer();
    if (!server || !mpReporter) return;
    server->RemoveReporter(mpReporter);
    mpReporter->Release();
    // Cleared so that the destructor does not release the reporter a second time.
    mpReporter = nullptr;
}

}  // namespace QZMLogViewerRuntime
