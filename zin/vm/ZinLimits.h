#pragma once
// The runtime's fixed-size tables and their limit descriptors: a full table drops the operation and
// reports its descriptor (used set to 0x7FFFFFFF first) through a replaceable reporter, which does
// nothing by default.

#include <cstdint>

struct ZinLimitDescriptor {
    int32_t mId;
    int32_t mLimit;
    int32_t mUsed;  // high-water mark; 0x7FFFFFFF once exceeded
    int32_t mElementSize;
    int32_t mFlag;  // always 1
    const char* mMessage;
};

enum ZinLimitId : int32_t {
    kZinLimitButtonSet = 0,
    kZinLimitInputSet = 1,
    kZinLimitListenerSet = 2,
    kZinLimitActionPool = 3,
    kZinLimitIntervalFunctions = 4,
    kZinLimitButtonInstances = 5,
    kZinLimitNewMovieClips = 6,
    kZinLimitQueuedInputs = 7,
    kZinLimitStack = 8,
    kZinLimitCallStack = 9,
    kZinLimitRegisters = 10,
    kZinLimitLookups = 11,
    kZinLimitZombies = 12,
    kZinLimitFreeTextures = 13,
    kZinLimitFreeCustomControls = 14,
    kZinLimitIntervalParams = 15,
    kZinLimitCount = 16,
};

inline constexpr int32_t kZinLimitExceeded = 0x7FFFFFFF;

extern ZinLimitDescriptor gZinLimitDescriptors[kZinLimitCount];

class ZinLimitReporter {
public:
    virtual ~ZinLimitReporter() = default;
    // Called with the descriptor (its used field already set), the table's storage and the rejected
    // element; callers ignore the result and drop the operation.
    virtual int Report(ZinLimitDescriptor* descriptor, void* storage, void* element);
};

// Replaces the reporter; null restores the silent default. Returns the previous one.
ZinLimitReporter* ZinSetLimitReporter(ZinLimitReporter* reporter);
// Marks the descriptor exceeded and reports it.
void ZinReportLimit(ZinLimitId id, void* storage, void* element);
// Fills the descriptors from the runtime's copy of ZinInitParmsT.
void ZinSetupLimitDescriptors();
