#pragma once
// The runtime's initialisation record, its set-up in a fixed order, the public value interface for
// hosts and natives, input words and the shutdown that gives everything back.

#include <cstddef>
#include <cstdint>

#include "zin/vm/ZinValue.h"

namespace QZ::IO {
class IStream;
}
struct ZinAnimationTarget;

// The runtime's initialisation record: 15 sizes and 6 flag bytes (66 bytes).
struct ZinInitParmsT {
    int32_t iButtonSetSize;
    int32_t iInputSetSize;
    int32_t iListenerSetSize;
    int32_t iActionPoolSize;
    int32_t iMaxIntervalFunctions;
    int32_t iMaxButtonInstances;
    int32_t iMaxNewMovieClipsPerFrame;
    int32_t iMaxQueuedInputs;
    int32_t iStackSize;
    int32_t iCallStackDepth;
    int32_t iPendingReleaseListSize;
    int32_t iStringTableSize;
    int32_t iRegArraySize;
    int32_t iLookupArraySize;
    int32_t iZombieVectorSize;
    uint8_t bEditTextInput;      // byte +60
    uint8_t bReserved1;          // byte +61
    uint8_t bClipOptionA;
    uint8_t bReserved2;
    uint8_t bClipOptionB;
    uint8_t bInterpreterOption;  // the last byte: the interpreter's skip flag
};
static_assert(offsetof(ZinInitParmsT, bEditTextInput) == 60 && offsetof(ZinInitParmsT, bInterpreterOption) == 65,
              "the record's layout is the host's");
inline constexpr size_t kZinInitParmsBytes = 66;

extern const ZinInitParmsT kZinDefaultInitParms;
// The runtime's private copy.
extern ZinInitParmsT gZinInitParms;
// Runtime flags copied from bytes +60 and +61.
extern uint8_t gZinEditTextInput;
extern uint8_t gZinReservedFlag;
extern bool gZinInitialised;
extern bool gZinInputPlayback;

// Per-player record: limits and the display side's movie and load bookkeeping.
struct ZinListRecord {
    uintptr_t mWord0;
    uintptr_t mWord1;
    uintptr_t mWord2;
    void* mInline;  // points at itself while the list keeps no storage of its own
    void* mNull0;
    void* mNull1;
};

struct ZinPlayerState {
    int32_t mMaxIntervalFunctions;
    int32_t mMaxQueuedInputs;
    int32_t mListenerSetSize;
    int32_t mInputSetSize;
    int32_t mButtonSetSize;
    int32_t mActionPoolSize;
    ZinAnimationTarget* mTarget;
    void** mListHead;
    ZinListRecord* mList;
    void* mNull;
    uintptr_t mZero;
    void** mSecondCell;
};
extern ZinPlayerState* gZinCurrentPlayer;
extern ZinPlayerState* gZinFirstPlayer;

struct ZinZombieVector {
    int32_t mCapacity;
    int32_t mCount;
    ZinValue** mItems;
};
extern ZinZombieVector* gZinZombieVector;

// Input playback's name-state map: two inline entries.
struct ZinNameStateEntry {
    ZinString mName;
    ZinValue* mValue;
};
struct ZinNameStateMap {
    int32_t mCount;
    int32_t mCapacity;
    ZinNameStateEntry* mEntries;
    ZinNameStateEntry mInline[2];
};
extern ZinNameStateMap* gZinNameStateMap;

// The display side's runtime-wide target arrays.
struct ZinButtonInstanceEntry {
    ZinValue* mClip;
    float mMatrix[6];
};
struct ZinButtonInstanceList {
    int32_t mCount;
    int32_t mCapacity;
    ZinButtonInstanceEntry mEntries[1];
};
extern ZinButtonInstanceList* gZinButtonInstances;
extern ZinValue** gZinAncestorScratch;  // 20 entries
extern ZinValue** gZinNewInstances;
extern int32_t gZinNewInstanceCount;
extern ZinValue** gZinDelayedReleaseList;
extern int32_t gZinDelayedReleaseCount;
inline constexpr int32_t kZinAncestorScratchSize = 20;

bool ZinInitTargetArrays();
void ZinFreeTargetArrays();

// Set-up in the documented order. parms null takes the defaults; createPlayer makes the player
// state. 0 when the memory is not ready or cannot hold the runtime's tables.
int ZinInitialize(const ZinInitParmsT* parms, int createPlayer);
int ZinInitializeCore(const ZinInitParmsT* parms, int createPlayer);
int ZinInitRenderBuffers();
// Everything given back in the documented order; ZinShutdownMemory may follow.
void ZinShutdown();

// Observes the named steps of set-up and shutdown (tests record the order).
extern void (*gZinStepObserver)(const char* step);

// Public value interface (each takes the runtime lock).
// The value i places below the top of the value stack: argument i of the running native.
ZinValue* ZinGetArgument(int32_t i);
// Argument i of a call of argumentCount arguments: the undefined value for one the call did not
// pass (never the value below the call on the stack).
ZinValue* ZinGetArgument(int32_t i, int32_t argumentCount);
using ZinNativeCallback = ZinValue* (*)(ZinValue* self, int32_t argumentCount);
ZinValue* ZinCreateNativeFunction(ZinNativeCallback callback);
// The undefined value, for natives with nothing to answer.
ZinValue* ZinNativeReturnUndefined(ZinValue* self, int32_t argumentCount);
// Object.registerClass.
ZinValue* ZinRegisterClass(ZinValue* self, int32_t argumentCount);

// Input words as queued on the animation target.
uint32_t ZinKeyInputWord(int32_t controller, int32_t key, int32_t state);
uint32_t ZinPointerInputWord(int32_t x, int32_t y);
// Queue a word unless playback runs or the runtime is not initialised; 1 when queued.
int ZinQueueKeyInput(int32_t controller, int32_t key, int32_t state);
int ZinQueuePointerInput(int32_t x, int32_t y);
void ZinSetInputRecorder(QZ::IO::IStream* stream);
extern QZ::IO::IStream* gZinInputRecorder;
extern int32_t gZinRecordedFrame;

// Shutdown sweeps.
void ZinReleaseAllObjects();
