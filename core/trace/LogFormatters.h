#pragma once
// The formatters that the application puts on its log channel "AppDebugger": the game's and the
// framework's. Both write the record's group in square brackets before its text; the framework's
// also adds the site's location to loud texts.

#include "core/trace/LogFormatterGrouped.h"

namespace ZORBMQ {

// The game's formatter, installed on the "AppDebugger" reporter at launch.
class LogFormatter : public QZ::Trace::LogFormatterGrouped {
public:
    static constexpr const char* kTag = "ZORBMQ::LogFormatter::formatter";
    static constexpr const char* kName = "Formatter";

    LogFormatter(const char* name, const char* lineEnd, ICoreAllocator* allocator)
        : LogFormatterGrouped(name, allocator, lineEnd) {}
};

}  // namespace ZORBMQ

namespace QZMCore {

// The framework's formatter: a text at level 100 or more ends its line and is followed by
// "file(line): function".
class LogFormatter : public QZ::Trace::LogFormatterGrouped {
public:
    static constexpr const char* kTag = "QZMCore::LogFormatter::formatter";
    static constexpr const char* kName = "QZMCore/LogFormatter";

    LogFormatter(const char* name, ICoreAllocator* allocator) : LogFormatterGrouped(name, allocator, "") {}

    const char* Format(const QZ::Trace::LogRecord* record) override;
};

}  // namespace QZMCore
