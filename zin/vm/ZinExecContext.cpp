/*
 * Sets up and tears down the interpreter's working memory: the value stacks, the register file and
 * the call frames, all sized by gZinInitParms and taken from gZinMainPool. Init starts with
 * Destroy, so it can be run again, and needs the pool to exist. Destroy has to run while the pool
 * is still there, or the blocks are not given back. The remaining methods work on the value stack
 * and turn an exhausted limit into a report and, for a full push, a thrown value.
 */
#include "zin/vm/ZinExecContext.h"

#include <cstring>

#include "zin/vm/ZinLimits.h"
#include "zin/vm/ZinMemoryPool.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinValue.h"

ZinExecContext gZinExecContext{};
int64_t gZinScriptStepsLeft = INT64_MAX;

// A negative budget means practically no limit; 0 is kept and leaves no steps.
void ZinSetScriptStepBudget(int64_t steps) { gZinScriptStepsLeft = steps < 0 ? INT64_MAX : steps; }
ZinRegisterWindow gZinRegisters{};
ZinDebugCallFrame* gZinDebugCallFrames = nullptr;
int32_t gZinDebugCallFrameCount = 0;
int32_t gZinLoaderListenerSetSize = 0;
int32_t gZinLoaderPendingSetSize = 0;
ZinValue** gZinRegisterFile = nullptr;
int32_t gZinRegisterFileSize = 0;
ZinValue** gZinRegisterFileEnd = nullptr;

namespace {


// Overwrites mItems without freeing it, so the stack must own nothing on entry. A capacity of 0 or
// less succeeds with an empty stack.
bool NewStack(ZinValueStack& stack, int32_t capacity) {
    stack.mCount = 0;
    stack.mCapacity = 0;
    stack.mItems = nullptr;
    if (capacity <= 0) return true;
    stack.mItems = static_cast<ZinValue**>(gZinMainPool->Alloc(size_t(capacity) * sizeof(ZinValue*)));
    if (!stack.mItems) return false;
    stack.mCapacity = capacity;
    return true;
}

void FreeStack(ZinValueStack& stack) {
    while (stack.mCount > 0) {
        // The count drops before the release, so the stack no longer lists a value that may be
        // going away.
        ZinValue* value = stack.mItems[--stack.mCount];
        if (value) value->Release();
    }
    if (stack.mItems && gZinMainPool) gZinMainPool->Free(stack.mItems, size_t(stack.mCapacity) * sizeof(ZinValue*));
    stack = {};
}

void FreeRegisterWindow() {
    for (int32_t i = 0; gZinRegisterFile && i < gZinRegisterFileSize; ++i) {
        ZinValue* value = gZinRegisterFile[i];
        gZinRegisterFile[i] = nullptr;
        if (value) value->Release();
    }
    // Freed through gZinRegisterFile and its size, not through gZinRegisters.mBase, so the pool
    // gets back exactly the block it gave.
    if (gZinRegisterFile && gZinMainPool) {
        gZinMainPool->Free(gZinRegisterFile, size_t(gZinRegisterFileSize) * sizeof(ZinValue*));
    }
    gZinRegisters = {};
    gZinRegisterFile = nullptr;
    gZinRegisterFileSize = 0;
    gZinRegisterFileEnd = nullptr;
}

void FreeCallFrames() {
    if (gZinDebugCallFrames && gZinMainPool) {
        gZinMainPool->Free(gZinDebugCallFrames, size_t(gZinDebugCallFrameCount) * sizeof(ZinDebugCallFrame));
    }
    gZinDebugCallFrames = nullptr;
    gZinDebugCallFrameCount = 0;
}

}  // namespace

int32_t gZinCallNameDepth = 0;

bool ZinInitCallFrameArray(int32_t depth) {
    FreeCallFrames();
    // A depth of 0 or less is a valid setup without frames; a missing pool is a failure only when
    // frames are wanted.
    if (depth <= 0 || !gZinMainPool) return depth <= 0;
    auto* frames = static_cast<ZinDebugCallFrame*>(gZinMainPool->Alloc(size_t(depth) * sizeof(ZinDebugCallFrame)));
    if (!frames) return false;
    for (int32_t i = 0; i < depth; ++i) frames[i] = ZinDebugCallFrame{"<native>", nullptr, nullptr, nullptr, {}};
    gZinCallNameDepth = 0;
    gZinDebugCallFrames = frames;
    gZinDebugCallFrameCount = depth;
    return true;
}

bool ZinInitRegisterWindow() {
    FreeRegisterWindow();
    const int32_t size = gZinInitParms.iRegArraySize;
    if (size <= 0 || !gZinMainPool) return size <= 0;
    auto** slots = static_cast<ZinValue**>(gZinMainPool->Alloc(size_t(size) * sizeof(ZinValue*)));
    if (!slots) return false;
    for (int32_t i = 0; i < size; ++i) slots[i] = gZinUndefined;
    gZinRegisters.mBase = slots;
    gZinRegisters.mUsed = 0;
    gZinRegisterFile = slots;
    gZinRegisterFileSize = size;
    gZinRegisterFileEnd = slots + size;
    return true;
}

bool ZinExecContext::Init() {
    Destroy();
    if (!gZinMainPool) return false;
    const ZinInitParmsT& p = gZinInitParms;
    bool ok = ZinInitCallFrameArray(p.iCallStackDepth);
    // After one failure the && chain skips the later allocations. Their stacks are still empty
    // from the Destroy above, so the Destroy at the end can run over a half-built context.
    ok = ok && NewStack(mStack, p.iStackSize);
    mStackLimit = &gZinLimitDescriptors[kZinLimitStack];
    ok = ok && NewStack(mMethodObjects, p.iCallStackDepth) && NewStack(mSpare, p.iCallStackDepth) &&
         NewStack(mThisStack, p.iCallStackDepth) && NewStack(mConstructors, p.iCallStackDepth);
    mBlockBase = 0;
    mUnloadFlag = 0;
    mSpareFlag = 0;
    mSkipFlag = p.bInterpreterOption;
    ok = ok && ZinInitRegisterWindow();
    gZinLoaderListenerSetSize = p.iListenerSetSize;
    gZinLoaderPendingSetSize = p.iMaxNewMovieClipsPerFrame;
    if (!ok) Destroy();
    return ok;
}

void ZinExecContext::Destroy() {
    FreeStack(mStack);
    FreeStack(mMethodObjects);
    FreeStack(mSpare);
    FreeStack(mThisStack);
    FreeStack(mConstructors);
    if (mThrown) mThrown->Release();
    mThrown = nullptr;
    // The function and the constants are only forgotten here; unlike mThrown, they get no Release.
    mCurrentFunction = nullptr;
    mConstantCount = 0;
    mConstants = nullptr;
    mKeyEvent = 0;
    mBlockBase = 0;
    mStackLimit = nullptr;
    FreeRegisterWindow();
    FreeCallFrames();
}

void ZinExecContext::Drop(int32_t n) {
    if (n >= 1) PopN(n);
}

void ZinExecContext::ReplaceTop(int32_t n, ZinValue* value) {
    if (n < 0 || mStack.mCount < n) return;
    // Taken before the pops, because value may be one of the popped items and the stack may hold
    // its last reference. With a, b, c on the stack, n = 2 and value b, the result is a, b.
    if (value) value->AddRef();
    for (int32_t i = 0; i < n; ++i) Pop();
    // Popping makes room, so this is reached only for n = 0, which is a plain push.
    if (mStack.mCount >= mStack.mCapacity) {
        ZinReportLimit(kZinLimitStack, mStack.mItems, value);
        if (value) value->Release();
        return;
    }
    mStack.mItems[mStack.mCount++] = value;  // the reference taken above
}

bool ZinExecContext::PushFull(ZinValue* value) {
    ZinReportLimit(kZinLimitStack, mStack.mItems, value);
    ThrowLimit("iStackSize");
    return false;
}

void ZinExecContext::ThrowLimit(const char* limit) {
    // Scripts see the exhausted limit as a thrown String naming it; the running blocks end.
    if (mThrown) return;
    // Without memory for the String, undefined is thrown instead, so mThrown is set all the same
    // and the limit still counts as thrown.
    ZinValue* thrown = ZinStringValue::Create(limit);
    if (!thrown) thrown = gZinUndefined;
    thrown->AddRef();
    mThrown = thrown;
}

ZinValue* ZinExecContext::Peek(int32_t i) const {
    // Index 0 is the top: with three items, 2 reads mItems[0]. No reference is added for the
    // caller.
    if (i < 0 || i >= mStack.mCount) return gZinUndefined;
    ZinValue* value = mStack.mItems[mStack.mCount - 1 - i];
    return value ? value : gZinUndefined;
}

namespace ZinRegisters {

// Unlike PushFull this only reports the limit and throws nothing; the null tells the caller there
// is no slot.
ZinValue** ReportPastFile() {
    ZinReportLimit(kZinLimitRegisters, gZinRegisterFile, nullptr);
    return nullptr;
}

}  // namespace ZinRegisters
