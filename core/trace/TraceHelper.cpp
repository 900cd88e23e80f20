/*
 * Registers trace sites in a shared table and keeps each one pointing at the current tracer. A
 * helper settles its group, level and output flags in its constructor, then adds itself to the
 * table from GetHelperTable, which hands it the tracer at once and again at each later change. Its
 * destructor takes it out again. The table stores plain pointers and does not own the helpers. Its
 * list changes only under mLock, which Refresh and CreateHelper can take again while holding it,
 * so the lock must be recursive.
 */
#include "core/trace/TraceHelper.h"

#include <algorithm>

#include "core/trace/Tracer.h"

namespace QZ::Trace {

TraceHelper::TraceHelper(int32_t kind, const char* groupName, int32_t level,
                         const SourceLocation& location)
    : mnKind(kind), mnLevel(level), mpGroupName(groupName), mLocation(location) {
    constexpr const char* kUnknown = "<Unknown>";
    constexpr int32_t kAlertLevel = 150;
    constexpr int32_t kTraceLevel = 25;
    // A level of 0 stands for "not given": an assertion passed 0 gets 150 and one passed 40 keeps
    // 40, while a failure gets 150 either way. An unlisted kind keeps even a level of 0.
    switch (kind) {
        case kKindAssert:
        case kKindVerify:
            if (!mpGroupName) mpGroupName = kind == kKindAssert ? "Assert" : "Verify";
            mnOutputFlags = kOutputPrint | kOutputAlert;
            if (mnLevel == 0) mnLevel = kAlertLevel;
            break;
        case kKindFail:
            if (!mpGroupName) mpGroupName = "Fail";
            mnOutputFlags = kOutputPrint | kOutputAlert;
            mnLevel = kAlertLevel;
            break;
        case kKindTrace:
            if (!mpGroupName) mpGroupName = kUnknown;
            mnOutputFlags = kOutputPrint;
            if (mnLevel == 0) mnLevel = kTraceLevel;
            break;
        default:
            if (!mpGroupName) mpGroupName = kUnknown;
            mnOutputFlags = kOutputPrint;
            break;
    }
    if (ITraceHelperTable* table = GetHelperTable()) {
        table->AddHelper(this);
    } else {
        mbEnabled = false;
        mbOrphan = true;
    }
}

TraceHelper::~TraceHelper() {
    if (ITraceHelperTable* table = GetHelperTable()) table->RemoveHelper(this);
}

void* TraceHelper::operator new(size_t size) noexcept {
    // A larger size would be truncated by the cast below. As the operator is noexcept, a null
    // result makes the new expression yield null without running the constructor.
    if (size > UINT32_MAX) return nullptr;
    return QZ::Allocator::GetDefaultAllocator()->Alloc(static_cast<uint32_t>(size), "QZTrace/TraceHelper",
                                                       QZ::Allocator::kObjectFlags,
                                                       QZ::Allocator::kObjectAlignment, 0);
}

void TraceHelper::operator delete(void* block) noexcept {
    QZ::Allocator::GetDefaultAllocator()->Free(block, 0);
}

void TraceHelper::SetTracer(ITracer* tracer) {
    mpTracer = tracer;
    mbTracerChanged = true;
    mbOrphan = false;
}

TraceHelperTable::~TraceHelperTable() {
    // Helpers that outlive the table must not keep its tracer.
    for (TraceHelper* helper : mHelpers) helper->SetTracer(nullptr);
}

int32_t TraceHelperTable::AddRef() { return mnRefCount.fetch_add(1) + 1; }

int32_t TraceHelperTable::Release() {
    const int32_t count = mnRefCount.fetch_sub(1) - 1;
    if (count == 0) {
        // Raised to 1 so that a balanced AddRef and Release during destruction goes 1, 2, 1 and
        // cannot reach 0 and delete twice.
        mnRefCount.store(1);
        delete this;
    }
    return count;
}

void* TraceHelperTable::AsInterface(uint32_t id) {
    if (id == kIdTraceObject) return static_cast<ITraceObject*>(this);
    if (id == kIdTraceHelperTable) return static_cast<ITraceHelperTable*>(this);
    return nullptr;
}

void TraceHelperTable::Refresh() {
    QZ::Thread::MutexLock lock(mLock);
    SetTracer(mpTracer);
}

void TraceHelperTable::SetTracer(ITracer* tracer) {
    QZ::Thread::MutexLock lock(mLock);
    mpTracer = tracer;
    for (TraceHelper* helper : mHelpers) helper->SetTracer(tracer);
}

void TraceHelperTable::SetHelpersEnabled(bool enabled) {
    QZ::Thread::MutexLock lock(mLock);
    for (TraceHelper* helper : mHelpers) helper->SetEnabled(enabled);
}

void TraceHelperTable::AddHelper(TraceHelper* helper) {
    if (!helper) return;
    QZ::Thread::MutexLock lock(mLock);
    helper->SetTracer(mpTracer);
    if (mHelpers.empty()) mHelpers.reserve(kInitialCapacity);
    mHelpers.push_back(helper);
}

void TraceHelperTable::RemoveHelper(TraceHelper* helper) {
    if (!helper) return;
    QZ::Thread::MutexLock lock(mLock);
    // The tracer is cleared even when the helper is not in this table's list.
    helper->SetTracer(nullptr);
    auto it = std::find(mHelpers.begin(), mHelpers.end(), helper);
    if (it != mHelpers.end()) mHelpers.erase(it);
}

TraceHelper* TraceHelperTable::CreateHelper(int32_t kind, const char* groupName, int32_t level,
                                            const SourceLocation& location) {
    QZ::Thread::MutexLock lock(mLock);
    // The constructor registers the helper with the table from GetHelperTable, so nothing is added
    // here. The result is null when the allocation fails.
    return new TraceHelper(kind, groupName, level, location);
}

size_t TraceHelperTable::GetHelperCount() const {
    QZ::Thread::MutexLock lock(mLock);
    return mHelpers.size();
}

}  // namespace QZ::Trace
