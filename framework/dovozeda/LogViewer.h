#pragma once
// The log viewer: a reporter that forwards each log line to the desktop log-viewer tool as a
// DovoZeda message, and the tool that installs it on the tracer's log server.

#include "core/trace/LogFormatterGrouped.h"
#include "core/trace/LogReporter.h"
#include "framework/dovozeda/ITool.h"

namespace QZMLogViewerRuntime {

inline constexpr const char* kReporterName = "QZMLogViewerRuntime/LogViewerReporter";
inline constexpr const char* kMessageName = "LogViewerTool";
inline constexpr const char* kChannel = "LogViewer";

class LogFormatter : public QZ::Trace::LogFormatterGrouped {
public:
    static constexpr const char* kTag = "QZMLogViewerRuntime::LogFormatter";
    static constexpr const char* kName = "QZMLogViewerRuntime/LogFormatter";

    LogFormatter(ICoreAllocator* allocator, const char* lineEnd)
        : LogFormatterGrouped(kName, allocator, lineEnd) {}
};

class LogViewerReporter : public QZ::Trace::LogReporter {
public:
    static constexpr const char* kTag = "QZMLogViewerRuntime::LogViewerReporter";

    LogViewerReporter() : LogReporter(kReporterName) {}

    // Sends "LogViewerTool" with the keys "log" (the formatted text) and "level" on the channel
    // "LogViewer"; nothing goes out without a DovoZeda manager. Always 0.
    int32_t Report(const QZ::Trace::LogRecord* record) override;
};

class LogViewerPlugin : public ITool {
public:
    // The name is not kept.
    explicit LogViewerPlugin(const char* name);
    ~LogViewerPlugin() override;

    // Installs the reporter on the log server, unless the server has one by that name already.
    // Without a log server nothing happens.
    void Init(ICoreAllocator* allocator, DovoZeda::DovoZedaManager* manager) override;
    void Update() override {}
    // Takes the reporter this plug-in installed off the log server.
    void Shutdown() override;

    LogViewerReporter* GetReporter() const { return mpReporter; }

private:
    LogViewerReporter* mpReporter = nullptr;
    ICoreAllocator* mpAllocator = nullptr;
};

}  // namespace QZMLogViewerRuntime
