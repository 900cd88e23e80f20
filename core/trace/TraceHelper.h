#pragma once
// Trace sites and their process-wide registry. A helper describes one trace, assertion,
// verification or failure site; the table hands every registered helper the current tracer.

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/runtime/Allocator.h"
#include "core/runtime/Mutex.h"
#include "core/trace/TraceObject.h"

namespace QZ::Trace {

class ITracer;

struct SourceLocation {
    const char* mpFile = nullptr;
    int32_t mnLine = 0;
    const char* mpFunction = nullptr;
};

class TraceHelper {
public:
    enum Kind : int32_t {
        kKindAssert = 0,
        kKindVerify = 1,
        kKindTrace = 2,
        kKindFail = 3,
    };
    enum OutputFlags : int32_t {
        kOutputPrint = 1,
        kOutputAlert = 2,
    };
    // A text above this level is followed by its site's file, line and function.
    static constexpr int32_t kLocationLevel = 100;

    // A null group and a level of 0 take the kind's defaults; a failure is always level 150.
    // Registers with the helper table, or is disabled and orphaned when there is none.
    TraceHelper(int32_t kind, const char* groupName, int32_t level, const SourceLocation& location);
    virtual ~TraceHelper();
    TraceHelper(const TraceHelper&) = delete;
    TraceHelper& operator=(const TraceHelper&) = delete;

    // Helpers made by a helper table live in the default allocator.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    virtual void SetTracer(ITracer* tracer);
    virtual int32_t GetKind() const { return mnKind; }
    virtual int32_t GetOutputFlags() const { return mnOutputFlags; }
    virtual int32_t GetLevel() const { return mnLevel; }
    virtual const char* GetGroupName() const { return mpGroupName; }
    virtual const SourceLocation* GetLocation() const { return &mLocation; }
    virtual void SetEnabled(bool enabled) { mbEnabled = enabled; }

    bool GetEnabled() const { return mbEnabled; }
    bool GetOrphan() const { return mbOrphan; }
    bool GetTracerChanged() const { return mbTracerChanged; }
    ITracer* GetTracer() const { return mpTracer; }

private:
    bool mbEnabled = true;
    bool mbTracerChanged = true;
    bool mbOrphan = false;
    int32_t mnKind = 0;
    int32_t mnOutputFlags = 0;
    int32_t mnLevel = 0;
    const char* mpGroupName = nullptr;  // not copied
    SourceLocation mLocation;
    ITracer* mpTracer = nullptr;
};

class ITraceHelperTable : public ITraceObject {
public:
    virtual void Refresh() = 0;
    virtual void SetTracer(ITracer* tracer) = 0;
    virtual void SetHelpersEnabled(bool enabled) = 0;
    virtual void AddHelper(TraceHelper* helper) = 0;
    virtual void RemoveHelper(TraceHelper* helper) = 0;
    virtual TraceHelper* CreateHelper(int32_t kind, const char* groupName, int32_t level,
                                      const SourceLocation& location) = 0;
};

class TraceHelperTable final : public ITraceHelperTable {
public:
    static constexpr const char* kTag = "QZTrace/TraceHelperTable";

    TraceHelperTable() = default;
    ~TraceHelperTable() override;

    int32_t AddRef() override;
    int32_t Release() override;
    void* AsInterface(uint32_t id) override;

    void Refresh() override;
    void SetTracer(ITracer* tracer) override;
    void SetHelpersEnabled(bool enabled) override;
    void AddHelper(TraceHelper* helper) override;
    void RemoveHelper(TraceHelper* helper) override;
    TraceHelper* CreateHelper(int32_t kind, const char* groupName, int32_t level,
                              const SourceLocation& location) override;

    ITracer* GetTracer() const { return mpTracer; }
    size_t GetHelperCount() const;

private:
    // Room reserved when an insertion finds the list empty, so registering sites does not
    // reallocate.
    static constexpr size_t kInitialCapacity = 4096;

    ITracer* mpTracer = nullptr;  // not counted
    std::vector<TraceHelper*, QZ::Allocator::CoreStdAllocator<TraceHelper*>> mHelpers;
    mutable QZ::Thread::Mutex mLock;
    std::atomic<int32_t> mnRefCount{0};
};

}  // namespace QZ::Trace
