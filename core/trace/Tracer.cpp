/*
 * Prints trace text, passes alerts to a hook, and creates, replaces and retires the process-wide
 * tracer and helper table. Both objects live in slots that Records obtains from the shared-object
 * registry, and each filled slot holds one reference. The getters create an object on first use
 * under gSlotLock and lend it without adding a reference. TraceFormatted builds its text in the
 * tracer's buffer and hands it to Trace, which prints it and then calls the hook. Shutdown sets a
 * flag that stops the getters from creating anything again.
 */
#include "core/trace/Tracer.h"

#include <cstdio>
#include <cstring>
#include <pthread.h>

#include "core/runtime/Printf.h"
#include "core/trace/LogReporter.h"

namespace QZ::Trace {

namespace {
int32_t CallAlertHook(const char* text);
}

// ---------------------------------------------------------------------------------------------
// Tracer

int32_t Tracer::AddRef() { return mnRefCount.fetch_add(1) + 1; }

int32_t Tracer::Release() {
    const int32_t count = mnRefCount.fetch_sub(1) - 1;
    if (count == 0) {
        // The count is parked at 1 so that a paired AddRef and Release during Destroy cannot bring
        // it to 0 a second time.
        mnRefCount.store(1);
        Destroy();
    }
    return count;
}

void* Tracer::AsInterface(uint32_t id) {
    if (id == kIdTraceObject) return static_cast<ITraceObject*>(this);
    if (id == kIdTracer) return static_cast<ITracer*>(this);
    return nullptr;
}

int32_t Tracer::Trace(const TraceHelper* helper, const char* text) {
    if (!text) return 0;
    QZ::Thread::MutexLock lock(mLock);
    if (mbBusy) return 0;  // a trace from inside a trace on this thread
    // Stays set through the alert hook, so a trace made by the hook on this thread returns 0
    // instead of recursing.
    mbBusy = true;
    const int32_t flags = helper ? helper->GetOutputFlags() : TraceHelper::kOutputPrint;
    int32_t result = 0;
    if (flags & TraceHelper::kOutputPrint) {
        QZ::StdC::Printf("%s", text);
        const size_t length = std::strlen(text);
        if (length > 0 && text[length - 1] != '\n') QZ::StdC::Printf("\n");
        // The location goes out from level 100 upward, 100 included: a default assertion at 150
        // shows it, a default trace at 25 does not.
        if (helper && helper->GetLevel() >= TraceHelper::kLocationLevel) {
            const SourceLocation* where = helper->GetLocation();
            QZ::StdC::Printf("%s(%d): %s\n", where->mpFile ? where->mpFile : "", where->mnLine,
                             where->mpFunction ? where->mpFunction : "");
        }
        if (mbFlushOutput) std::fflush(stdout);
    }
    if (flags & TraceHelper::kOutputAlert) result = CallAlertHook(text);
    mbBusy = false;
    return result;
}

int32_t Tracer::TraceFormatted(const TraceHelper* helper, const char* format, va_list args) {
    if (!format) return 0;
    QZ::Thread::MutexLock lock(mLock);
    // Tested before formatting, because mBuffer may hold the text that the outer trace is still
    // passing to the hook.
    if (mbBusy) return 0;
    const int32_t length = QZ::StdC::Vsnprintf(mBuffer, kBufferSize, format, args);
    if (length < 0) return 0;
    if (static_cast<size_t>(length) >= kBufferSize) {
        // Keep what fits, cut at a character boundary, and say that the text goes on.
        size_t cut = std::strlen(mBuffer);
        // The marker takes 6 bytes with its terminator, so 2048 - 6 leaves 2042 for text. If byte
        // 2042 is a UTF-8 continuation byte, the cut moves back to that character's lead byte and
        // the character is dropped whole.
        const size_t room = kBufferSize - sizeof kCutMarker;
        if (cut > room) cut = room;
        while (cut > 0 && (static_cast<unsigned char>(mBuffer[cut]) & 0xC0) == 0x80) --cut;
        std::memcpy(mBuffer + cut, kCutMarker, sizeof kCutMarker);
    }
    return Trace(helper, mBuffer);
}

// ---------------------------------------------------------------------------------------------
// Process-wide records

namespace {

template <typename T>
struct ObjectSlot {
    // Must stay first: the registry deals in header pointers, and Records casts them back to the
    // whole record.
    QZ::StdC::SharedObjectHeader mHeader;
    std::atomic<T*> mpObject{nullptr};  // holds one reference
    ICoreAllocator* mpAllocator = nullptr;
};

struct ShutdownFlag {
    QZ::StdC::SharedObjectHeader mHeader;
    std::atomic<bool> mbShutDown{false};
};

int32_t DefaultAlert(const char*, const char*, void*) { return 1; }

// Only the makers below name these statics; the rest of the file goes through the pointers that
// the registry gave Records.
ObjectSlot<ITraceHelperTable> gTableSlot;
ObjectSlot<ITracer> gTracerSlot;
ShutdownFlag gShutdownFlag;
AlertHook gAlertHook;

QZ::StdC::SharedObjectHeader* MakeTableSlot() {
    gTableSlot.mpObject.store(nullptr);
    gTableSlot.mpAllocator = nullptr;
    return &gTableSlot.mHeader;
}
QZ::StdC::SharedObjectHeader* MakeTracerSlot() {
    gTracerSlot.mpObject.store(nullptr);
    gTracerSlot.mpAllocator = nullptr;
    return &gTracerSlot.mHeader;
}
QZ::StdC::SharedObjectHeader* MakeShutdownFlag() {
    gShutdownFlag.mbShutDown.store(false);
    return &gShutdownFlag.mHeader;
}
QZ::StdC::SharedObjectHeader* MakeAlertHook() {
    gAlertHook.mpFunction = DefaultAlert;
    gAlertHook.mpContext = nullptr;
    return &gAlertHook.mHeader;
}

// Serialises creating and replacing the table and the tracer. Statically initialised, so it
// works during static construction and exit.
pthread_mutex_t gSlotLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

// Nested use is expected: GetTracer calls GetHelperTable, and Shutdown calls SetTracer, with the
// lock already held.
struct SlotGuard {
    SlotGuard() { pthread_mutex_lock(&gSlotLock); }
    ~SlotGuard() { pthread_mutex_unlock(&gSlotLock); }
};

// Set once the records have been given back at exit; trivially destructible, so still readable
// by destructors that run later.
std::atomic<bool> gRecordsGone{false};

// The records this module holds, taken in order (the two slots, then the flag and the hook) and
// given back in reverse order at exit. A slot given back for the last time releases its object.
struct Records {
    ICoreAllocator* mpDefaultAllocator;
    ObjectSlot<ITraceHelperTable>* mpTable;
    ObjectSlot<ITracer>* mpTracer;
    ShutdownFlag* mpShutdown;
    AlertHook* mpAlertHook;

    // The default allocator is made first so that it outlives the objects freed here at exit.
    Records()
        : mpDefaultAllocator(QZ::Allocator::GetDefaultAllocator()),
          mpTable(reinterpret_cast<ObjectSlot<ITraceHelperTable>*>(
              QZ::StdC::GetSharedObject(kKeyHelperTableSlot, MakeTableSlot))),
          mpTracer(reinterpret_cast<ObjectSlot<ITracer>*>(
              QZ::StdC::GetSharedObject(kKeyTracerSlot, MakeTracerSlot))),
          mpShutdown(reinterpret_cast<ShutdownFlag*>(
              QZ::StdC::GetSharedObject(kKeyShutdownFlag, MakeShutdownFlag))),
          mpAlertHook(reinterpret_cast<AlertHook*>(QZ::StdC::GetSharedObject(kKeyAlertHook, MakeAlertHook))) {}

    ~Records() {
        SlotGuard guard;
        // Set before anything is released, so a destructor run from here that asks for the tracer
        // or the table gets null rather than the dying records.
        gRecordsGone.store(true);
        QZ::StdC::ReleaseSharedObject(&mpAlertHook->mHeader);
        QZ::StdC::ReleaseSharedObject(&mpShutdown->mHeader);
        if (QZ::StdC::ReleaseSharedObject(&mpTracer->mHeader))
            if (ITracer* tracer = mpTracer->mpObject.exchange(nullptr)) tracer->Release();
        if (QZ::StdC::ReleaseSharedObject(&mpTable->mHeader))
            if (ITraceHelperTable* table = mpTable->mpObject.exchange(nullptr)) table->Release();
    }
};

// Null once the records are gone at exit.
Records* GetRecords() {
    // Tested before the static below is reached, since that object is destroyed at exit.
    if (gRecordsGone.load()) return nullptr;
    static Records records;
    return &records;
}

// Takes the records during this file's static initialisation at the latest, not at the first
// trace.
[[maybe_unused]] const bool kRecordsTaken = GetRecords() != nullptr;

bool IsShutDown(const Records* records) {
    return !records || records->mpShutdown->mbShutDown.load();
}

int32_t CallAlertHook(const char* text) {
    const Records* records = GetRecords();
    const AlertHook* hook = records ? records->mpAlertHook : nullptr;
    return hook && hook->mpFunction ? hook->mpFunction("Alert", text, hook->mpContext) : 0;
}

}  // namespace

ITraceHelperTable* GetHelperTable() {
    Records* records = GetRecords();
    if (IsShutDown(records)) return nullptr;
    if (ITraceHelperTable* table = records->mpTable->mpObject.load()) return table;
    SlotGuard guard;
    // Shutdown may have run while this thread waited, or another thread may have stored a table,
    // so both are tested again under the lock.
    if (IsShutDown(records)) return nullptr;
    if (ITraceHelperTable* table = records->mpTable->mpObject.load()) return table;
    auto* table = new (records->mpTable->mpAllocator, TraceHelperTable::kTag) TraceHelperTable();
    if (!table) return nullptr;
    // This reference belongs to the slot; it is added before other threads can see the pointer.
    table->AddRef();
    records->mpTable->mpObject.store(table);
    return table;
}

ITracer* GetTracer() {
    Records* records = GetRecords();
    if (IsShutDown(records)) return nullptr;
    if (ITracer* tracer = records->mpTracer->mpObject.load()) return tracer;
    SlotGuard guard;
    if (IsShutDown(records)) return nullptr;
    if (ITracer* tracer = records->mpTracer->mpObject.load()) return tracer;
    ITraceHelperTable* table = GetHelperTable();
    auto* tracer = new (records->mpTracer->mpAllocator, Tracer::kTag) Tracer();
    if (!tracer) return nullptr;
    tracer->AddRef();
    records->mpTracer->mpObject.store(tracer);
    if (table) table->SetTracer(tracer);
    return tracer;
}

ILogServer* GetLogServer() {
    ITracer* tracer = GetTracer();
    return tracer ? static_cast<ILogServer*>(tracer->AsInterface(kIdLogServer)) : nullptr;
}

// A null tracer empties the slot; unless shut down, the next GetTracer then makes a fresh default
// one.
void SetTracer(ITracer* tracer) {
    Records* records = GetRecords();
    if (!records) return;
    SlotGuard guard;
    ITracer* old = records->mpTracer->mpObject.load();
    if (old == tracer) return;
    if (tracer) tracer->AddRef();
    records->mpTracer->mpObject.store(tracer);
    if (old) old->Release();
    if (ITraceHelperTable* table = GetHelperTable()) table->SetTracer(tracer);
}

void Shutdown() {
    Records* records = GetRecords();
    if (!records) return;
    SlotGuard guard;
    // Set first: SetTracer below calls GetHelperTable, which would otherwise create a new table
    // for the emptied slot.
    records->mpShutdown->mbShutDown.store(true);
    // The table goes before the tracer: if this was its last reference, its destructor clears the
    // tracer pointer in the helpers still registered.
    if (ITraceHelperTable* table = records->mpTable->mpObject.exchange(nullptr)) table->Release();
    SetTracer(nullptr);
}

}  // namespace QZ::Trace
