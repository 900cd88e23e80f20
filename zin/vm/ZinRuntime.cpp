/*
 * Builds the script runtime's shared tables, hands natives their arguments, packs input into words
 * and gives everything back at shutdown. Set-up copies the caller's record first, because the
 * sizes of the later allocations are read from that copy, then makes the tables, the globals, the
 * execution context and, on request, a player with its animation target. Shutdown releases what
 * refers to objects before the objects, and the tables and pools after them. The entry points take
 * the recursive runtime lock, so they may call one another while holding it.
 */
#include "zin/vm/ZinClipSupport.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinMovieClipNatives.h"

#include <cstring>
#include <new>

#include "zin/display/ZinAnimationTarget.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinLimits.h"
#include "zin/vm/ZinPropertyTable.h"
#include "zin/vm/ZinReferencePasses.h"
#include "zin/vm/ZinRuntimeLock.h"

// Values follow the field order of ZinInitParmsT: 384 is the stack size, 32 the call depth, 1024
// the string table, 8 the zombie vector. The string table size is a power of two, which lets the
// intern table pick a chain with a mask. Of the six flags only bReserved1 is set.
const ZinInitParmsT kZinDefaultInitParms = {512, 512, 64, 512, 64, 256, 512, 64, 384, 32, 256, 1024, 256, 128, 8,
                                            0,   1,   0,  0,   0,  0};
ZinInitParmsT gZinInitParms{};
uint8_t gZinEditTextInput = 0;
uint8_t gZinReservedFlag = 0;
bool gZinInitialised = false;
bool gZinInputPlayback = false;
ZinPlayerState* gZinCurrentPlayer = nullptr;
ZinPlayerState* gZinFirstPlayer = nullptr;
ZinZombieVector* gZinZombieVector = nullptr;
ZinNameStateMap* gZinNameStateMap = nullptr;
ZinButtonInstanceList* gZinButtonInstances = nullptr;
ZinValue** gZinAncestorScratch = nullptr;
ZinValue** gZinNewInstances = nullptr;
int32_t gZinNewInstanceCount = 0;
ZinValue** gZinDelayedReleaseList = nullptr;
int32_t gZinDelayedReleaseCount = 0;
void (*gZinStepObserver)(const char* step) = nullptr;
QZ::IO::IStream* gZinInputRecorder = nullptr;
int32_t gZinRecordedFrame = 0;

namespace {

// Either ZinInitializeCore or ZinInitRenderBuffers may come first; this flag makes the one that
// does build the tables and the other skip them.
bool gCoreTablesBuilt = false;
bool gRenderInitialised = false;
// Kept apart from gZinInitParms because a repeated ZinInitializeCore overwrites the record while
// the arrays stay, and the frees must pass the byte counts used at allocation.
int32_t gTargetArraySizes[2] = {0, 0};  // button instances, new clips per frame

void Step(const char* name) {
    if (gZinStepObserver) gZinStepObserver(name);
}

// Stands in for a host that supplies no sized free: the size is dropped and the block goes to the
// plain Free callback.
void DefaultSizedFree(void* block, size_t) {
    if (gZinHostCallbacks.Free) gZinHostCallbacks.Free(block);
}

// Returns raw pool memory with no constructor run, so the caller must fill every field or use
// placement new. Null when the pool is absent or full.
template <class T>
T* MainAlloc(size_t bytes = sizeof(T)) {
    return gZinMainPool ? static_cast<T*>(gZinMainPool->Alloc(bytes)) : nullptr;
}

// Accepts null, so clean-up after a partly failed allocation can pass all its pointers without
// testing them.
void MainFree(void* block, size_t bytes) {
    if (block && gZinMainPool) gZinMainPool->Free(block, bytes);
}

// Null means either a count of zero or less, or no memory; a caller for whom zero is valid has to
// tell the two apart itself.
ZinValue** ZeroedPointers(int32_t count) {
    if (count <= 0) return nullptr;
    auto** items = MainAlloc<ZinValue*>(size_t(count) * sizeof(ZinValue*));
    if (items) std::memset(items, 0, size_t(count) * sizeof(ZinValue*));
    return items;
}

// The struct declares one entry but is allocated with as many as needed, so the size is counted
// from the offset of mEntries. With 8-byte pointers an entry takes 32 bytes, so 256 entries need 8
// + 8192 = 8200 bytes.
size_t ButtonListBytes(int32_t capacity) {
    return offsetof(ZinButtonInstanceList, mEntries) + size_t(capacity > 0 ? capacity : 0) * sizeof(ZinButtonInstanceEntry);
}

bool InitCoreTables() {
    gCoreTablesBuilt = true;
    Step("target arrays");
    bool ok = ZinInitTargetArrays();
    Step("host table");
    Step("name tables");
    // The call stands before "&& ok" so that the names are bound even when the target arrays
    // failed. A size of zero or less becomes 1, because ZinInitNameTables reports failure for 0.
    ok = ZinInitNameTables(uint32_t(gZinInitParms.iStringTableSize > 0 ? gZinInitParms.iStringTableSize : 1)) == 1 && ok;
    Step("pending-release list");
    ok = ZinCreatePendingReleaseList(uint32_t(gZinInitParms.iPendingReleaseListSize > 0 ? gZinInitParms.iPendingReleaseListSize : 1)) && ok;
    return ok;
}

bool CreateZombieVector() {
    const int32_t capacity = gZinInitParms.iZombieVectorSize;
    // A size of zero or less is a valid set-up without a zombie vector, so users of
    // gZinZombieVector must expect null.
    if (capacity <= 0 || gZinZombieVector) return true;
    auto* vector = MainAlloc<ZinZombieVector>();
    if (!vector) return false;
    vector->mCapacity = capacity;
    vector->mCount = 0;
    vector->mItems = ZeroedPointers(capacity);
    if (!vector->mItems) {
        // The global is set only once both blocks exist, so no vector without items is ever
        // published.
        MainFree(vector, sizeof(ZinZombieVector));
        return false;
    }
    gZinZombieVector = vector;
    return true;
}

void FreeZombieVector() {
    if (!gZinZombieVector) return;
    // The items go first, since their byte count is read from the vector itself.
    MainFree(gZinZombieVector->mItems, size_t(gZinZombieVector->mCapacity) * sizeof(ZinValue*));
    MainFree(gZinZombieVector, sizeof(ZinZombieVector));
    gZinZombieVector = nullptr;
}

bool CreateNameStateMap() {
    if (gZinNameStateMap) return true;
    auto* map = MainAlloc<ZinNameStateMap>();
    if (!map) return false;
    // The entries hold ZinString handles, which must be constructed before anything assigns to
    // them; the capacity of 2 is that of mInline.
    new (map) ZinNameStateMap{0, 2, nullptr, {{ZinString(), nullptr}, {ZinString(), nullptr}}};
    // The map points into itself, so it must not be moved by copying its bytes.
    map->mEntries = map->mInline;
    gZinNameStateMap = map;
    return true;
}

void FreeNameStateMap() {
    if (!gZinNameStateMap) return;
    // Releases the strings' buffers, which handing the block back to the pool would not do.
    gZinNameStateMap->~ZinNameStateMap();
    MainFree(gZinNameStateMap, sizeof(ZinNameStateMap));
    gZinNameStateMap = nullptr;
}

// Allocates all four blocks before testing them, so one failure path can return whichever of them
// succeeded.
bool CreatePlayer() {
    auto* player = MainAlloc<ZinPlayerState>();
    auto** head = MainAlloc<void*>();
    auto* list = MainAlloc<ZinListRecord>();
    auto** second = MainAlloc<void*>();
    if (!player || !head || !list || !second) {
        MainFree(player, sizeof(ZinPlayerState));
        MainFree(head, sizeof(void*));
        MainFree(list, sizeof(ZinListRecord));
        MainFree(second, sizeof(void*));
        return false;
    }
    const ZinInitParmsT& p = gZinInitParms;
    *head = nullptr;
    *second = nullptr;
    *list = {0, 0, 0, nullptr, nullptr, nullptr};
    list->mInline = &list->mInline;
    *player = {p.iMaxIntervalFunctions, p.iMaxQueuedInputs, p.iListenerSetSize, p.iInputSetSize, p.iButtonSetSize,
               p.iActionPoolSize, nullptr, head, list, nullptr, 0, second};
    // mTarget is still null at this point; ZinInitializeCore creates the animation target as its
    // next step.
    gZinCurrentPlayer = gZinFirstPlayer = player;
    return true;
}

void FreePlayer() {
    // Goes first, while the player record that points at the target still exists.
    ZinDestroyAnimationTarget();
    ZinPlayerState* player = gZinFirstPlayer;
    gZinCurrentPlayer = gZinFirstPlayer = nullptr;
    if (!player) return;
    MainFree(player->mListHead, sizeof(void*));
    MainFree(player->mList, sizeof(ZinListRecord));
    MainFree(player->mSecondCell, sizeof(void*));
    MainFree(player, sizeof(ZinPlayerState));
}

}  // namespace

// Negative sizes count as zero. The button list is allocated even for zero buttons, as a bare
// header with capacity 0, whereas zero clips leave both clip arrays null and still count as
// success.
bool ZinInitTargetArrays() {
    const int32_t buttons = gZinInitParms.iMaxButtonInstances > 0 ? gZinInitParms.iMaxButtonInstances : 0;
    const int32_t clips = gZinInitParms.iMaxNewMovieClipsPerFrame > 0 ? gZinInitParms.iMaxNewMovieClipsPerFrame : 0;
    gZinButtonInstances = MainAlloc<ZinButtonInstanceList>(ButtonListBytes(buttons));
    if (gZinButtonInstances) {
        std::memset(static_cast<void*>(gZinButtonInstances), 0, ButtonListBytes(buttons));
        gZinButtonInstances->mCapacity = buttons;
    }
    gZinAncestorScratch = ZeroedPointers(kZinAncestorScratchSize);
    gZinNewInstances = ZeroedPointers(clips);
    gZinDelayedReleaseList = ZeroedPointers(clips);
    gZinNewInstanceCount = gZinDelayedReleaseCount = 0;
    // Recorded even when an allocation failed, so that ZinFreeTargetArrays can return the arrays
    // that did succeed with their right sizes.
    gTargetArraySizes[0] = buttons;
    gTargetArraySizes[1] = clips;
    return gZinButtonInstances && gZinAncestorScratch && (clips == 0 || (gZinNewInstances && gZinDelayedReleaseList));
}

void ZinFreeTargetArrays() {
    MainFree(gZinNewInstances, size_t(gTargetArraySizes[1]) * sizeof(ZinValue*));
    MainFree(gZinDelayedReleaseList, size_t(gTargetArraySizes[1]) * sizeof(ZinValue*));
    MainFree(gZinAncestorScratch, kZinAncestorScratchSize * sizeof(ZinValue*));
    MainFree(gZinButtonInstances, ButtonListBytes(gTargetArraySizes[0]));
    // With the pointers cleared, a second call frees nothing.
    gZinNewInstances = gZinDelayedReleaseList = gZinAncestorScratch = nullptr;
    gZinButtonInstances = nullptr;
    gZinNewInstanceCount = gZinDelayedReleaseCount = 0;
    gTargetArraySizes[0] = gTargetArraySizes[1] = 0;
}

// Returns 0 at once without the two memory pools. After a failed step the "ok &&" chain skips the
// remaining work, though most step names are still announced, and what was built stays in place
// until ZinShutdown.
int ZinInitializeCore(const ZinInitParmsT* parms, int createPlayer) {
    ZinLockGuard lock;
    if (!gZinMainPool || !gZinObjectPool) return 0;
    Step("parameters");
    // Copies 66 bytes rather than sizeof, which alignment pads to 68: 15 * 4 + 6 = 66, and the
    // host's record need not extend further.
    std::memcpy(&gZinInitParms, parms ? parms : &kZinDefaultInitParms, kZinInitParmsBytes);
    Step("limit descriptors");
    ZinSetupLimitDescriptors();
    Step("runtime flags");
    gZinEditTextInput = gZinInitParms.bEditTextInput;
    gZinReservedFlag = gZinInitParms.bReserved1;
    // The script version comes from this runtime's first movie, not from one an earlier runtime bound.
    gZinScriptVersion = 0;
    Step("sized free");
    if (!gZinHostCallbacks.SizedFree) gZinHostCallbacks.SizedFree = &DefaultSizedFree;
    bool ok = true;
    if (!gCoreTablesBuilt) {
        Step("core tables");
        ok = InitCoreTables();
    }
    Step("zombie vector");
    ok = ok && CreateZombieVector();
    Step("globals");
    ok = ok && ZinSetupGlobals() == 1;
    Step("execution context");
    ok = ok && gZinExecContext.Init();
    Step("name-state map");
    ok = ok && CreateNameStateMap();
    Step("player");
    if (ok && createPlayer) ok = CreatePlayer();
    if (ok && createPlayer) {
        Step("animation target");
        ok = ZinCreateAnimationTarget();
    }
    if (!ok) return 0;
    Step("initialised");
    // Input is refused until this is set, so it comes after every step has succeeded.
    gZinInitialised = true;
    return 1;
}

int ZinInitRenderBuffers() {
    ZinLockGuard lock;
    if (!gCoreTablesBuilt && !InitCoreTables()) return 0;
    Step("render buffers");
    gRenderInitialised = true;
    return ZinCreateRenderBuffers() ? 1 : 0;
}

// Holds the lock across both halves, so no other thread can enter between them.
int ZinInitialize(const ZinInitParmsT* parms, int createPlayer) {
    ZinLockGuard lock;
    return ZinInitializeCore(parms, createPlayer) == 1 && ZinInitRenderBuffers() == 1 ? 1 : 0;
}

// Works in two passes because objects may refer to each other in cycles. The first cuts every
// object's references and members while all are still allocated; the second frees whatever is
// still alive after that.
void ZinReleaseAllObjects() {
    ZinDrainPendingReleases();
    if (gZinObjectPool) {
        gZinSweepActive = true;
        for (void* o = gZinObjectPool->FirstLiveObject(); o; o = gZinObjectPool->NextLiveObject(o)) {
            auto* value = static_cast<ZinValue*>(o);
            value->ClearReferences();
            value->ClearMembers();
        }
        gZinSweepActive = false;
    }
    ZinDrainPendingReleases();
    if (gZinObjectPool) {
        for (void* o = gZinObjectPool->FirstLiveObject(); o;) {
            // Fetched before Free, because the walk cannot continue from an object that is gone.
            void* next = gZinObjectPool->NextLiveObject(o);
            static_cast<ZinValue*>(o)->Free();
            o = next;
        }
    }
    ZinDrainPendingReleases();
    ZinFreeIntegerValuePool();
    ZinFreeFloatValuePool();
    ZinFreeStringValuePool();
}

void ZinShutdown() {
    ZinLockGuard lock;
    Step("quiesce renderer");
    ZinQuiesceRenderer();
    Step("release global caches");
    ZinReleaseGlobalCaches();
    Step("delayed releases");
    if (ZinAnimationTarget* target = ZinCurrentTarget()) target->ProcessDelayedReleaseList();
    Step("zombie purge");
    // The argument 1 forces the purge, so clips that function objects still keep go as well.
    ZinPurgeZombies(1);
    Step("animation target");
    ZinShutdownAnimationTarget();
    // What the interpreter and the class registry hold goes before the objects themselves.
    Step("execution context");
    gZinExecContext.Destroy();
    ZinReleaseClassRegistry();
    Step("release all objects");
    ZinReleaseAllObjects();
    Step("render buffers");
    ZinShutdownRenderBuffers();
    ZinReleaseBuiltinCharacters();
    Step("free target arrays");
    ZinFreeTargetArrays();
    Step("destroy global values");
    ZinDestroyGlobalValues();
    Step("release intern table");
    ZinReleaseInternTable();
    Step("drain");
    ZinDrainPendingReleases();
    Step("free value pools");
    // ZinReleaseAllObjects has emptied these pools once already; the global values and interned
    // strings were released after that, hence the second round.
    ZinFreeIntegerValuePool();
    ZinFreeFloatValuePool();
    ZinFreeStringValuePool();
    // Everything the set-up made is given back, so that a second initialisation builds it afresh.
    FreeZombieVector();
    FreeNameStateMap();
    FreePlayer();
    // Comes after the last drain and after FreePlayer, which still destroys the animation target.
    ZinDestroyPendingReleaseList();
    gCoreTablesBuilt = false;
    gRenderInitialised = false;
    gZinInitialised = false;
    gZinCollectRequested = false;
    gZinHostCallbacks.mDeferredTextureReleases = nullptr;
}

ZinValue* ZinGetArgument(int32_t i) {
    ZinLockGuard lock;
    return gZinExecContext.Peek(i);
}

ZinValue* ZinGetArgument(int32_t i, int32_t argumentCount) {
    return i >= 0 && i < argumentCount ? ZinGetArgument(i) : gZinUndefined;
}

// The function is made in the object pool, so the shutdown sweep reaches it too. Null when the
// pool is absent or full.
ZinValue* ZinCreateNativeFunction(ZinNativeCallback callback) {
    ZinLockGuard lock;
    void* memory = gZinObjectPool ? gZinObjectPool->AllocObject(sizeof(ZinNativeFunction)) : nullptr;
    return memory ? ZinConstructAt<ZinNativeFunction>(memory, callback) : nullptr;
}

ZinValue* ZinNativeReturnUndefined(ZinValue*, int32_t) { return gZinUndefined; }

ZinValue* ZinRegisterClass(ZinValue*, int32_t argumentCount) {
    ZinLockGuard lock;
    // The count goes along with the two values because the one-argument ZinGetArgument does not
    // check how many the call passed.
    return ZinRegisterClassWith(argumentCount, ZinGetArgument(0), ZinGetArgument(1));
}

// Bit 0 set marks a key word. The state fills bits 2 to 9, the key bits 10 to 16 and the
// controller the bits from 17 up. Controller 1, key 13, state 1 gives 0x20000 | 0x3400 | 4 | 1 =
// 0x23405.
uint32_t ZinKeyInputWord(int32_t controller, int32_t key, int32_t state) {
    return ((uint32_t(key) & 0x7F) << 10) | (uint32_t(controller) << 17) | ((uint32_t(state) & 0xFF) << 2) | 1u;
}

// Bit 0 stays clear, which tells it from a key word. Both coordinates keep their low 15 bits: x =
// 100, y = 50 gives 0x00C80000 | 0xC8, and y = -1 is stored as 0x7FFF, so a reader must extend the
// sign.
uint32_t ZinPointerInputWord(int32_t x, int32_t y) { return (uint32_t(x) << 17) | ((uint32_t(y) & 0x7FFF) << 2); }

namespace {
// Words wait on the player's animation target for the next frame step; a full queue reports its
// limit and drops the word.
int QueueInputWord(uint32_t word) { return gZinCurrentPlayer->mTarget->QueueInput(word); }
}  // namespace

int ZinQueueKeyInput(int32_t controller, int32_t key, int32_t state) {
    ZinLockGuard lock;
    // During playback live input is refused, so it cannot mix with the played words. The player
    // and its target are tested here because QueueInputWord follows both pointers unchecked.
    if (gZinInputPlayback || !gZinInitialised || !gZinCurrentPlayer || !gZinCurrentPlayer->mTarget) return 0;
    return QueueInputWord(ZinKeyInputWord(controller, key, state));
}

int ZinQueuePointerInput(int32_t x, int32_t y) {
    ZinLockGuard lock;
    if (gZinInputPlayback || !gZinInitialised || !gZinCurrentPlayer || !gZinCurrentPlayer->mTarget) return 0;
    return QueueInputWord(ZinPointerInputWord(x, y));
}

// The frame count restarts with each stream. The stream set before is merely forgotten, not
// closed.
void ZinSetInputRecorder(QZ::IO::IStream* stream) {
    ZinLockGuard lock;
    gZinInputRecorder = stream;
    gZinRecordedFrame = 0;
}
