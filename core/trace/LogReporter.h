#pragma once
// The base of log reporters, and the interfaces of the log server and group filter that a tracer
// may offer. This system's tracer offers no log server.

#include <cstdint>

#include "core/trace/LogFormatterSimple.h"
#include "core/trace/TraceObject.h"

namespace QZ::Trace {

class ILogGroupFilter : public ITraceObject {
public:
    virtual int32_t FilterQuery1(int32_t value) = 0;
    virtual int32_t FilterQuery2(int32_t value) = 0;
    virtual void SetName(const char* name) = 0;
    // A null or empty name sets the default value.
    virtual void SetGroup(const char* name, int32_t value) = 0;
};

class ILogReporter : public ITraceObject {
public:
    virtual bool FilterQuery1(int32_t value) = 0;
    virtual bool FilterQuery2(int32_t value) = 0;
    virtual int32_t Report(const LogRecord* record) = 0;
    virtual const char* GetName() = 0;
    virtual void SetName(const char* name) = 0;
    virtual bool GetEnabled() = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual void SetAuxFlag(bool flag) = 0;
    virtual bool GetAuxFlag() = 0;
    virtual void SetFilter(ILogGroupFilter* filter) = 0;
    virtual ILogGroupFilter* GetFilter() = 0;
    virtual void SetFormatter(ILogFormatter* formatter) = 0;
    virtual ILogFormatter* GetFormatter() = 0;
};

class ILogServer : public ITraceObject {
public:
    virtual void Commit() = 0;
    virtual void AddReporter(ILogReporter* reporter, int32_t flags) = 0;
    virtual void RemoveReporter(ILogReporter* reporter) = 0;
    // On success `reporter` receives a counted reference.
    virtual bool GetReporter(const char* name, ILogReporter** reporter, int32_t flags) = 0;
    virtual void AddFormatter(ILogFormatter* formatter) = 0;
    virtual ICoreAllocator* GetAllocator() = 0;
};

// Keeps a filter and a formatter (counted), an enabled flag and a name; Report is the derived
// reporter's.
class LogReporter : public ILogReporter {
public:
    explicit LogReporter(const char* name);
    ~LogReporter() override;

    int32_t AddRef() override;
    int32_t Release() override;
    void* AsInterface(uint32_t id) override;

    // True unless the reporter is enabled with both a filter and a formatter; then the filter's
    // answer.
    bool FilterQuery1(int32_t value) override;
    bool FilterQuery2(int32_t value) override;
    const char* GetName() override { return mName.c_str(); }
    // Also renames the filter and the formatter.
    void SetName(const char* name) override;
    bool GetEnabled() override { return mbEnabled; }
    void SetEnabled(bool enabled) override { mbEnabled = enabled; }
    void SetAuxFlag(bool flag) override { mbAuxFlag = flag; }
    bool GetAuxFlag() override { return mbAuxFlag; }
    void SetFilter(ILogGroupFilter* filter) override { AssignCounted(mpFilter, filter); }
    ILogGroupFilter* GetFilter() override { return mpFilter; }
    void SetFormatter(ILogFormatter* formatter) override { AssignCounted(mpFormatter, formatter); }
    ILogFormatter* GetFormatter() override { return mpFormatter; }

private:
    bool Filtering() const { return mbEnabled && mpFilter && mpFormatter; }

    ILogGroupFilter* mpFilter = nullptr;
    ILogFormatter* mpFormatter = nullptr;
    bool mbEnabled = true;
    bool mbAuxFlag = true;
    int32_t mnRefCount = 0;  // belongs to the thread that owns the log channel
    TraceString mName;
};

}  // namespace QZ::Trace
