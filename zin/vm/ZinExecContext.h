#pragma once
// The interpreter's execution context: the value stack with its primitives, the four call-frame
// stacks, the register window and the debug call-frame array. The interpreter loop builds on it.

#include <cstddef>
#include <cstdint>
#include <cstring>

struct ZinValue;
struct ZinLimitDescriptor;
class ZinString;

// A stack of counted value pointers with a fixed capacity.
struct ZinValueStack {
    int32_t mCount;
    int32_t mCapacity;
    ZinValue** mItems;
};

// One entry of the call-name stack (diagnostics only).
struct ZinDebugCallFrame {
    const char* mName;          // the source: "<native>", "<constructor>", a movie name, or null
    ZinValue* mTypeOf;          // the this-object whose type name the entry shows; not counted
    const char* mFunctionName;  // the entry's text buffer, or a name its pusher holds
    ZinValue* mThis;            // not counted
    char mFunctionText[64];
    // The type name of the this-object, looked up when read: the entry's objects live as long as it.
    const char* TypeName() const;
};

// Calls push an entry (the depth always counts; entries past the array are not written) and pop it.
inline void ZinPushCallName(const char* source, const char* functionName);
inline void ZinPopCallName();
extern int32_t gZinCallNameDepth;

// The register file as the running code sees it: register N is mBase[N].
struct ZinRegisterWindow {
    ZinValue** mBase;
    int32_t mUsed;
};

struct ZinExecContext {
    ZinValueStack mStack;
    ZinLimitDescriptor* mStackLimit;
    ZinValueStack mMethodObjects;
    ZinValueStack mSpare;
    ZinValueStack mThisStack;
    ZinValueStack mConstructors;
    ZinValue* mCurrentFunction;
    int32_t mConstantCount;
    ZinValue** mConstants;
    int32_t mKeyEvent;
    ZinValue* mThrown;
    int32_t mBlockBase;
    uint8_t mSkipFlag;    // bInterpreterOption
    uint8_t mUnloadFlag;  // set while a movie is being unloaded
    uint8_t mSpareFlag;

    // Set-up from the runtime's ZinInitParmsT (the register array, call-frame array, stacks); false
    // without memory. Frees what a previous set-up made.
    bool Init();
    // Releases what the stacks hold and frees every array.
    void Destroy();

    // Pops and releases the top when there is one.
    inline void Pop();
    // Pops and releases the top n when the stack holds at least n; otherwise nothing.
    inline void PopN(int32_t n);
    void Drop(int32_t n);
    // With at least n values: the value replaces the top n (the stack shrinks by n - 1).
    void ReplaceTop(int32_t n, ZinValue* value);
    // Pushes with a reference; a full stack reports its limit and drops the value.
    inline bool Push(ZinValue* value);
    bool PushFull(ZinValue* value);
    // The value i places below the top, the undefined value when the stack is not that deep.
    ZinValue* Peek(int32_t i) const;
    // Throws a String naming an exhausted limit (unless a value is already being thrown).
    void ThrowLimit(const char* limit);
    // Calls a native or script function with the top argumentCount values as its arguments
    // (argument 0 on top) and leaves its one result in their place; after a throw the stack is back
    // where the arguments began.
    void CallFunction(ZinValue* self, ZinValue* function, int32_t argumentCount, ZinValue* constructor,
                      ZinValue* super, bool debug);
    // Ends a run the runtime started: a pending throw is traced and dropped, and the register
    // window closes back to the saved base.
    void EndCall(ZinValue** savedBase);

    // `new`: the class value read as a variable from clip (with the scope object), then Construct.
    ZinValue* NewObject(ZinValue* clip, ZinValue* scope, const ZinString& className, int32_t argumentCount,
                        bool callConstructor);
    // Builds an instance of the class value named className from the top argumentCount values
    // (argument 0 on top), which it drops; with callConstructor the class runs as the constructor
    // on the new object. The object comes with one reference for the caller; null when the value
    // is no usable class.
    ZinValue* Construct(ZinValue* classValue, ZinValue* clip, const ZinString& className, int32_t argumentCount,
                        bool callConstructor);

    // Runs a block: length -1 unbounded with the target on the this stack, other negative lengths
    // unbounded, 0 or more the bytes [code, code + length) leaving exactly one result. `image`,
    // `values` and `valueCount` are the movie whose bytecode runs. Returns the address after the
    // last opcode byte read.
    const uint8_t* Execute(const uint8_t* code, ZinValue* target, int32_t length, void* rootRecord,
                           const uint8_t* image, ZinValue* const* values, uint32_t valueCount);
};

extern ZinExecContext gZinExecContext;

// Scripts may loop for ever, as a player's may. A host that must finish whatever it plays (a fuzz
// harness) sets a budget of steps, a step being a backward branch or a block run: once it is spent
// every further step throws kZinScriptStepsText, so a looping script ends as one that exhausted a
// limit, and the thrown value ends any script that catches it at its next step. Negative: none,
// the default.
void ZinSetScriptStepBudget(int64_t steps);
inline constexpr const char* kZinScriptStepsText = "script step budget";
extern int64_t gZinScriptStepsLeft;

// Takes one step; false, having thrown, once the budget is spent.
inline bool ZinTakeScriptStep(ZinExecContext* c) {
    if (--gZinScriptStepsLeft >= 0) [[likely]]
        return true;
    gZinScriptStepsLeft = -1;
    c->ThrowLimit(kZinScriptStepsText);
    return false;
}
extern ZinRegisterWindow gZinRegisters;
extern ZinDebugCallFrame* gZinDebugCallFrames;
extern int32_t gZinDebugCallFrameCount;

// Inline: every call passes through both.
inline void ZinPushCallName(const char* source, const char* functionName) {
    const int32_t depth = gZinCallNameDepth++;
    if (!gZinDebugCallFrames || depth < 0 || depth >= gZinDebugCallFrameCount) return;
    ZinDebugCallFrame& frame = gZinDebugCallFrames[depth];
    frame.mName = source;
    frame.mTypeOf = nullptr;
    frame.mFunctionName = nullptr;
    frame.mThis = nullptr;
    frame.mFunctionText[0] = '\0';
    if (functionName) {
        // Copy the name only, not the whole buffer.
        size_t n = 0;
        while (n < sizeof(frame.mFunctionText) - 1 && functionName[n]) ++n;
        std::memcpy(frame.mFunctionText, functionName, n);
        frame.mFunctionText[n] = '\0';
        frame.mFunctionName = frame.mFunctionText;
    }
}

[[gnu::always_inline]] inline void ZinPopCallName() {
    if (gZinCallNameDepth <= 0) return;
    const int32_t depth = --gZinCallNameDepth;
    if (gZinDebugCallFrames && depth < gZinDebugCallFrameCount) {
        ZinDebugCallFrame& frame = gZinDebugCallFrames[depth];
        frame.mName = "<native>";
        frame.mTypeOf = nullptr;
        frame.mFunctionName = nullptr;
        frame.mThis = nullptr;
        frame.mFunctionText[0] = '\0';
    }
}
// Sizes every MovieClipLoader gives its listener and pending-load sets.
extern int32_t gZinLoaderListenerSetSize;
extern int32_t gZinLoaderPendingSetSize;

// The register file (iRegArraySize slots) that the windows look into.
extern ZinValue** gZinRegisterFile;
extern int32_t gZinRegisterFileSize;
// Just past the file's last slot; null without a file.
extern ZinValue** gZinRegisterFileEnd;

namespace ZinRegisters {
// Register `index` of the current window; undefined (and descriptor 10 reported) past the file.
inline ZinValue* Get(int32_t index);
// Stores with a reference, releasing the old value; the used count grows to index + 1. Past the
// file nothing is stored and descriptor 10 is reported.
inline bool Set(int32_t index, ZinValue* value);
// Reports descriptor 10; null.
ZinValue** ReportPastFile();
}  // namespace ZinRegisters

// A call-frame array of `depth` entries, each {"<native>", 0, 0, 0}, freeing a previous one.
bool ZinInitCallFrameArray(int32_t depth);
// The register array of iRegArraySize slots, each undefined; window base = the array, used 0.
bool ZinInitRegisterWindow();

#include "zin/vm/ZinValue.h"

inline void ZinExecContext::Pop() {
    if (mStack.mCount < 1) return;
    ZinValue* value = mStack.mItems[--mStack.mCount];
    if (value) ZinDrop(value);
}

inline bool ZinExecContext::Push(ZinValue* value) {
    if (mStack.mCount >= mStack.mCapacity) return PushFull(value);
    if (value) ZinRetain(value);
    mStack.mItems[mStack.mCount++] = value;
    return true;
}

// Inline: every register access and pop of the interpreter loop goes through these.
inline void ZinExecContext::PopN(int32_t n) {
    if (n < 0 || mStack.mCount < n) return;
    for (int32_t i = 0; i < n; ++i) Pop();
}

namespace ZinRegisters {
// Slot `index` of the current window, or null (reported) when it lies past the register file.
inline ZinValue** Slot(int32_t index) {
    ZinValue** base = gZinRegisters.mBase;
    if (base && index >= 0) [[likely]] {
        ZinValue** slot = base + index;
        if (reinterpret_cast<uintptr_t>(slot) < reinterpret_cast<uintptr_t>(gZinRegisterFileEnd)) [[likely]] return slot;
    }
    return ReportPastFile();
}

inline ZinValue* Get(int32_t index) {
    ZinValue** slot = Slot(index);
    return slot && *slot ? *slot : gZinUndefined;
}

inline bool Set(int32_t index, ZinValue* value) {
    ZinValue** slot = Slot(index);
    if (!slot) return false;
    if (index + 1 > gZinRegisters.mUsed) gZinRegisters.mUsed = index + 1;
    if (value) ZinRetain(value);
    ZinValue* old = *slot;
    *slot = value;
    if (old) ZinDrop(old);
    return true;
}
}  // namespace ZinRegisters
