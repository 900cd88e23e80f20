/*
 * Gives concrete log reporters their reference count, interface lookup, naming and filter queries,
 * and drops the counted filter and formatter on destruction.
 */
#include "core/trace/LogReporter.h"

namespace QZ::Trace {

LogReporter::LogReporter(const char* name) : mName(name ? name : "") {}

LogReporter::~LogReporter() {
    SetFormatter(nullptr);
    SetFilter(nullptr);
}

int32_t LogReporter::AddRef() { return ++mnRefCount; }

// Deletes at a count of 1 or 0, so an object that was never given a reference is destroyed by its
// first Release.
int32_t LogReporter::Release() {
    if (mnRefCount > 1) return --mnRefCount;
    mnRefCount = 0;
    delete this;
    return 0;
}

void* LogReporter::AsInterface(uint32_t id) {
    if (id == kIdTraceObject) return static_cast<ITraceObject*>(this);
    if (id == kIdLogReporter) return static_cast<ILogReporter*>(this);
    return nullptr;
}

bool LogReporter::FilterQuery1(int32_t value) {
    return !Filtering() || mpFilter->FilterQuery1(value) != 0;
}

bool LogReporter::FilterQuery2(int32_t value) {
    return !Filtering() || mpFilter->FilterQuery2(value) != 0;
}

void LogReporter::SetName(const char* name) {
    // A caller may pass GetName() back; the test keeps the string from being assigned from its own
    // buffer.
    if (name != mName.c_str()) mName.assign(name ? name : "");
    if (mpFilter) mpFilter->SetName(mName.c_str());
    if (mpFormatter) mpFormatter->SetName(mName.c_str());
}

}  // namespace QZ::Trace
