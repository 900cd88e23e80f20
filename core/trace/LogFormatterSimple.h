#pragma once
// Log records and the simple formatter from which log channels' formatters are built.

#include <cstdint>
#include <string>

#include "core/runtime/Allocator.h"
#include "core/trace/TraceHelper.h"
#include "core/trace/TraceObject.h"

namespace QZ::Trace {

using TraceString = std::basic_string<char, std::char_traits<char>, QZ::Allocator::CoreStdAllocator<char>>;

// Appends printf-style formatted text (the framework's own engine) to the string.
void AppendFormat(TraceString& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// What a log server hands to reporters and formatters for one message.
class LogRecord {
public:
    LogRecord(const char* text, const char* levelText, const TraceHelper* helper)
        : mpText(text), mpLevelText(levelText), mpHelper(helper) {}

    const char* GetText() const { return mpText; }  // may be null
    const char* GetLevelText() const { return mpLevelText; }
    const TraceHelper* GetHelper() const { return mpHelper; }

private:
    const char* mpText;
    const char* mpLevelText;
    const TraceHelper* mpHelper;
};

class ILogFormatter : public ITraceObject {
public:
    // The formatted text, owned by the formatter and valid until its next Format.
    virtual const char* Format(const LogRecord* record) = 0;
    virtual void SetName(const char* name) = 0;
    virtual const char* GetName() = 0;
    virtual ILogFormatter* Clone() = 0;
};

// Writes the record's text, ends it with a line feed, and adds the site's location for texts
// above level 99. Outputs are never cut.
class LogFormatterSimple : public ILogFormatter {
public:
    static constexpr const char* kTag = "QZTrace/LogFormatterSimple";

    // A null allocator means the default one.
    LogFormatterSimple(const char* name, ICoreAllocator* allocator);
    ~LogFormatterSimple() override = default;

    int32_t AddRef() override;
    int32_t Release() override;
    void* AsInterface(uint32_t id) override;

    const char* Format(const LogRecord* record) override;
    void SetName(const char* name) override;
    const char* GetName() override { return mName.c_str(); }
    // A plain simple formatter with the same name and allocator, also for derived formatters.
    ILogFormatter* Clone() override;

    ICoreAllocator* GetAllocator() const { return mpAllocator; }

protected:
    ICoreAllocator* mpAllocator;
    int32_t mnRefCount = 0;  // belongs to the thread that owns the log channel
    TraceString mName;
    TraceString mOutput;
};

}  // namespace QZ::Trace
