#pragma once
// The formatter of the application's log channels: the record's log group in square brackets,
// then its text. A text that carries its own bracketed tag follows the group's bracket directly.

#include "core/trace/LogFormatterSimple.h"

namespace QZ::Trace {

// The group name of records whose site names no group.
inline constexpr const char* kUnknownGroup = "<Unknown>";

class LogFormatterGrouped : public LogFormatterSimple {
public:
    // `lineEnd` is kept for the channels that end their lines themselves.
    LogFormatterGrouped(const char* name, ICoreAllocator* allocator, const char* lineEnd);

    // "[group]text" or "[group] text"; the bare text for the group "<Unknown>" (exact case) and
    // for records without a site. No line end is added and nothing is cut.
    const char* Format(const LogRecord* record) override;

    const char* GetLineEnd() const { return mLineEnd.c_str(); }

protected:
    TraceString mLineEnd;
};

}  // namespace QZ::Trace
