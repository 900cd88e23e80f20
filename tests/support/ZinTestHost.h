#pragma once
// UI runtime fixtures: a host callback table that counts the runtime's memory and can fail at a
// chosen allocation. Installing it saves the previous table; the destructor restores it.

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include <string>
#include <vector>

#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinLimits.h"

namespace QZTest {

class ZinCountingHost {
public:
    // Installs Malloc and Free; sized frees reach Free through the runtime's default unless
    // `withSizedFree`, which installs one that also checks the size against the allocation.
    explicit ZinCountingHost(bool withSizedFree = false);
    ~ZinCountingHost();
    ZinCountingHost(const ZinCountingHost&) = delete;
    ZinCountingHost& operator=(const ZinCountingHost&) = delete;

    size_t BytesInUse() const { return mBytes; }
    size_t BlocksInUse() const { return mBlocks.size(); }
    size_t Allocations() const { return mAllocations; }
    size_t SizedFrees() const { return mSizedFrees; }
    // Frees of unknown blocks and sized frees whose size differs from the allocation.
    size_t Mismatches() const { return mMismatches; }
    // The nth allocation from now fails (1 = the next one); 0 = none fails. With `every`, all
    // allocations from the nth on fail.
    void FailAt(size_t n, bool every = false);

private:
    static void* Malloc(size_t size);
    static void Free(void* block);
    static void SizedFree(void* block, size_t size);

    ZinHostCallbacks mSaved;
    std::unordered_map<void*, size_t> mBlocks;
    size_t mBytes = 0;
    size_t mAllocations = 0;
    size_t mSizedFrees = 0;
    size_t mMismatches = 0;
    size_t mFailAt = 0;
    bool mFailEvery = false;
};

// Captures the runtime's print slot (6) while installed; the text formatted as the host would.
class ZinCapturingPrint {
public:
    ZinCapturingPrint();
    ~ZinCapturingPrint();
    ZinCapturingPrint(const ZinCapturingPrint&) = delete;
    ZinCapturingPrint& operator=(const ZinCapturingPrint&) = delete;
    const std::string& Text() const { return mText; }

private:
    static void Print(const char* format, ...);
    void (*mSaved)(const char*, ...);
    std::string mText;
};

// The printed lines, "ZinTrace: " taken off the script traces.
std::vector<std::string> ZinTraceLines(const std::string& text);

// Records every limit report while installed (the runtime's default reporter is silent).
class ZinCapturingLimitReporter : public ZinLimitReporter {
public:
    struct Entry {
        int32_t mId;
        int32_t mUsed;
        std::string mMessage;
    };
    ZinCapturingLimitReporter() { mPrevious = ZinSetLimitReporter(this); }
    ~ZinCapturingLimitReporter() override { ZinSetLimitReporter(mPrevious); }
    int Report(ZinLimitDescriptor* descriptor, void*, void*) override {
        mReports.push_back({descriptor->mId, descriptor->mUsed, descriptor->mMessage});
        return descriptor->mFlag;
    }
    std::vector<Entry> mReports;

private:
    ZinLimitReporter* mPrevious = nullptr;
};

}  // namespace QZTest
