/*
 * Extends the grouped line with the source location once the record's level reaches
 * kLocationLevel.
 */
#include "core/trace/LogFormatters.h"

namespace QZMCore {

const char* LogFormatter::Format(const QZ::Trace::LogRecord* record) {
    // The result is left in mOutput, which the lines below extend, so the returned pointer is not
    // needed.
    LogFormatterGrouped::Format(record);
    const QZ::Trace::TraceHelper* helper = record ? record->GetHelper() : nullptr;
    if (helper && helper->GetLevel() >= QZ::Trace::TraceHelper::kLocationLevel) {
        if (mOutput.empty() || mOutput.back() != '\n') mOutput.push_back('\n');
        const QZ::Trace::SourceLocation* where = helper->GetLocation();
        QZ::Trace::AppendFormat(mOutput, "%s(%d): %s\n", where->mpFile ? where->mpFile : "", where->mnLine,
                                where->mpFunction ? where->mpFunction : "");
    }
    return mOutput.c_str();
}

}  // namespace QZMCore
