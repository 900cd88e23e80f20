/*
 * Provides the appending printf helper and the basic formatter that the others derive from. Format
 * rebuilds mOutput on each call and returns a pointer into it, so one formatter cannot serve two
 * texts at once. Name and output use the allocator settled in the constructor, which Clone passes
 * on.
 */
#include "core/trace/LogFormatterSimple.h"

#include <cstdarg>

#include "core/runtime/Printf.h"

namespace QZ::Trace {

void AppendFormat(TraceString& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // This first pass writes nothing and only measures. An empty result or an error leaves `out`
    // as it was.
    const int32_t length = QZ::StdC::Vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length <= 0) return;
    const size_t start = out.size();
    out.resize(start + static_cast<size_t>(length));
    // The measuring pass used up the arguments, so they are started again. For a text of 8
    // characters the string grows by 8 and the engine is given 9.
    va_start(args, format);
    // The string keeps room for its terminator, which the engine writes last.
    QZ::StdC::Vsnprintf(out.data() + start, static_cast<size_t>(length) + 1, format, args);
    va_end(args);
}

LogFormatterSimple::LogFormatterSimple(const char* name, ICoreAllocator* allocator)
    : mpAllocator(allocator ? allocator : QZ::Allocator::GetDefaultAllocator()),
      mName(name ? name : "", QZ::Allocator::CoreStdAllocator<char>(mpAllocator)),
      mOutput(QZ::Allocator::CoreStdAllocator<char>(mpAllocator)) {}

int32_t LogFormatterSimple::AddRef() { return ++mnRefCount; }

// The count starts at 0, so a Release without any AddRef destroys the formatter, just as the last
// counted one does.
int32_t LogFormatterSimple::Release() {
    if (mnRefCount > 1) return --mnRefCount;
    mnRefCount = 0;
    delete this;
    return 0;
}

void* LogFormatterSimple::AsInterface(uint32_t id) {
    if (id == kIdTraceObject) return static_cast<ITraceObject*>(this);
    if (id == kIdLogFormatter || id == kIdLogFormatterAlt) return static_cast<ILogFormatter*>(this);
    return nullptr;
}

const char* LogFormatterSimple::Format(const LogRecord* record) {
    const char* text = record ? record->GetText() : nullptr;
    mOutput.assign(text ? text : "");
    if (mOutput.empty() || mOutput.back() != '\n') mOutput.push_back('\n');
    const TraceHelper* helper = record ? record->GetHelper() : nullptr;
    if (helper && helper->GetLevel() >= TraceHelper::kLocationLevel) {
        const SourceLocation* where = helper->GetLocation();
        AppendFormat(mOutput, "%s(%d): %s\n", where->mpFile ? where->mpFile : "", where->mnLine,
                     where->mpFunction ? where->mpFunction : "");
    }
    return mOutput.c_str();
}

void LogFormatterSimple::SetName(const char* name) {
    // A caller may pass back the pointer from GetName, which leaves the name untouched.
    if (name != mName.c_str()) mName.assign(name ? name : "");
}

ILogFormatter* LogFormatterSimple::Clone() {
    return new (mpAllocator, kTag) LogFormatterSimple(mName.c_str(), mpAllocator);
}

}  // namespace QZ::Trace
