#pragma once
// The process-wide tracer: prints trace text to standard output and passes alerts to a
// replaceable hook. The tracer, the helper table, a shut-down flag and the alert hook live in
// records of the shared-object registry.

#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "core/runtime/Mutex.h"
#include "core/runtime/SharedObject.h"
#include "core/trace/TraceHelper.h"
#include "core/trace/TraceObject.h"

namespace QZ::Trace {

class ILogServer;

class ITracer : public ITraceObject {
public:
    // Prints the text as the helper's flags ask and returns the alert hook's answer (0 without
    // an alert). Nothing is printed from inside another trace on the same thread.
    virtual int32_t Trace(const TraceHelper* helper, const char* text) = 0;
    virtual int32_t TraceFormatted(const TraceHelper* helper, const char* format, va_list args) = 0;
    virtual int32_t GetReserved() = 0;
    virtual void SetFlushOutput(bool flush) = 0;
    virtual bool GetFlushOutput() = 0;
    virtual void Destroy() = 0;
};

class Tracer final : public ITracer {
public:
    static constexpr const char* kTag = "QZTrace/Tracer";
    static constexpr size_t kBufferSize = 2048;
    // Ends a formatted text that did not fit the buffer.
    static constexpr const char kCutMarker[] = "[...]";

    Tracer() = default;
    ~Tracer() override = default;

    int32_t AddRef() override;
    int32_t Release() override;
    void* AsInterface(uint32_t id) override;

    int32_t Trace(const TraceHelper* helper, const char* text) override;
    // Formats into the tracer's buffer; a text of kBufferSize bytes or more is cut at a character
    // boundary and ends in kCutMarker.
    int32_t TraceFormatted(const TraceHelper* helper, const char* format, va_list args) override;
    int32_t GetReserved() override { return 0; }
    void SetFlushOutput(bool flush) override { mbFlushOutput = flush; }
    bool GetFlushOutput() override { return mbFlushOutput; }
    void Destroy() override { delete this; }

private:
    char mBuffer[kBufferSize] = {};
    bool mbBusy = false;
    bool mbFlushOutput = true;
    std::atomic<int32_t> mnRefCount{0};
    QZ::Thread::Mutex mLock;
};

// Called with ("Alert", text, context); its answer is the result of the trace.
using AlertFunction = int32_t (*)(const char* category, const char* text, void* context);

// The shared record of the alert hook (the default function answers 1).
struct AlertHook {
    QZ::StdC::SharedObjectHeader mHeader;
    AlertFunction mpFunction = nullptr;
    void* mpContext = nullptr;
};

// Registry keys of the process-wide records.
inline constexpr uint32_t kKeyHelperTableSlot = 0xEEA485E3;
inline constexpr uint32_t kKeyTracerSlot = 0x0EA48606;
inline constexpr uint32_t kKeyShutdownFlag = 0x0B97383A;
inline constexpr uint32_t kKeyAlertHook = 0x0B973ACD;

// The tracer, created on first use; null once shut down.
ITracer* GetTracer();
// The helper table, created on first use; null once shut down.
ITraceHelperTable* GetHelperTable();
// The tracer's log server; this system's tracer offers none, so null.
ILogServer* GetLogServer();
// Installs a tracer (counted) and hands it to every helper.
void SetTracer(ITracer* tracer);
// One-way: releases the table and the tracer; from then on the getters answer null.
void Shutdown();

}  // namespace QZ::Trace
