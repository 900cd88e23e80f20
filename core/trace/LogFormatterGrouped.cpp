/*
 * Builds each line in the inherited mOutput, so the returned text lasts until the next Format.
 */
#include "core/trace/LogFormatterGrouped.h"

#include <cstring>

namespace QZ::Trace {

LogFormatterGrouped::LogFormatterGrouped(const char* name, ICoreAllocator* allocator,
                                         const char* lineEnd)
    : LogFormatterSimple(name, allocator),
      mLineEnd(lineEnd ? lineEnd : "", QZ::Allocator::CoreStdAllocator<char>(mpAllocator)) {}

const char* LogFormatterGrouped::Format(const LogRecord* record) {
    const char* text = record && record->GetText() ? record->GetText() : "";
    const TraceHelper* helper = record ? record->GetHelper() : nullptr;
    const char* group = helper && helper->GetGroupName() ? helper->GetGroupName() : kUnknownGroup;
    mOutput.clear();
    if (std::strcmp(group, kUnknownGroup) == 0) {
        mOutput.assign(text);
    } else {
        // Group "Net" turns "ok" into "[Net] ok" and "[Http] ok" into "[Net][Http] ok".
        AppendFormat(mOutput, text[0] == '[' ? "[%s]%s" : "[%s] %s", group, text);
    }
    return mOutput.c_str();
}

}  // namespace QZ::Trace
