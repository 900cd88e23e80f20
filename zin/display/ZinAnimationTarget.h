#pragma once
// The player's animation target: the fixed-capacity sets of clips and objects that take input and
// listener events, the level list, the interval timers, the action queue and the pointer and focus
// state. Every table is sized once from ZinInitParmsT; a full one reports its limit descriptor and
// drops the operation.

#include <cstdint>

#include "zin/display/ZinMovieLoader.h"
#include "zin/vm/ZinLimits.h"
#include "zin/vm/ZinObject.h"

struct ZinInstance;
struct ZinCIHData;

// A fixed-capacity set of counted values; slots hold null when free.
struct ZinListenerSet {
    uint16_t mCount = 0;
    uint16_t mCapacity = 0;
    ZinValue** mItems = nullptr;
    int32_t mLimit = -1;  // descriptor id, -1 for none

    // Capacity modulo 65536, slots cleared; false without memory.
    bool Create(int32_t capacity, int32_t limitId);
    // Stores with a reference in a free slot; a full set reports its limit and stores nothing.
    bool Add(ZinValue* value);
    // Add unless the value is there already.
    bool AddOnce(ZinValue* value) { return Contains(value) || Add(value); }
    // 1 when the value was there (its slot cleared, its reference released), else 0.
    int Remove(ZinValue* value);
    bool Contains(ZinValue* value) const;
    // Releases every member; the slots stay.
    void Clear();
    // Releases every member and frees the slots.
    void Destroy();
    // Reports every member to the reference visitor (kind 0).
    void VisitReferences(ZinValue* owner, const char* tag);
};

// One interval timer: a function called every `mInterval` ms with up to six parameters.
struct ZinIntervalTimer {
    static constexpr int32_t kMaxParams = 6;
    int32_t mInUse = 0;
    ZinValue* mFunction = nullptr;  // counted
    float mInterval = 0;
    float mRemaining = 0;
    ZinValue* mContext = nullptr;  // counted
    int32_t mParamCount = 0;
    int32_t mParamCapacity = kMaxParams;
    ZinValue** mParams = nullptr;  // kMaxParams counted slots
    int32_t mId = 0;

    // Releases the parameters from the last to the first.
    void ReleaseParams();
    // Releases function, context and parameters and marks the entry free (the id stays).
    void Stop();
};

// An entry of the action queue.
struct ZinActionEntry {
    enum Kind : int32_t { kFree = 0, kClipAction = 1, kFunctionCall = 2 };
    int32_t mKind = kFree;
    uint32_t mEvent = 0;
    int32_t mFrameGuard = 0;         // clip actions: -n runs only while the clip shows frame n
    ZinValue* mThis = nullptr;       // function calls, counted
    const uint8_t* mBlock = nullptr;  // clip actions: the block to run
    ZinValue* mFunction = nullptr;   // function calls, counted
    ZinInstance* mClip = nullptr;    // clip actions, counted
    int32_t mArgumentCount = 0;      // function calls
};

// The action queue: a ring of fixed capacity; one slot stays empty, so capacity - 1 entries fit.
struct ZinAnimationPoolData {
    ZinActionEntry* mEntries = nullptr;
    int32_t mCapacity = 0;
    int32_t mHead = 0;
    int32_t mTail = 0;
    int32_t mCursor = -1;  // the entry the runner is executing, -1 between runs

    bool Create(int32_t capacity);
    void Destroy();
    bool PushAction(const uint8_t* block, ZinInstance* clip, uint32_t event);
    bool PushActionFront(const uint8_t* block, ZinInstance* clip, uint32_t event);
    bool PushFunction(ZinValue* self, ZinValue* function, int32_t argumentCount, uint32_t event);
    bool PushFunctionFront(ZinValue* self, ZinValue* function, int32_t argumentCount, uint32_t event);
    // Releases every queued entry and empties the queue.
    void Clear();
    // The first queued clip action of the clip other than the running one leaves the queue.
    void RemoveInstance(ZinInstance* clip);
    void VisitReferences();
    int32_t Count() const { return mCapacity ? (mTail - mHead + mCapacity) % mCapacity : 0; }
    // The i-th queued entry from the head.
    ZinActionEntry& At(int32_t i) { return mEntries[(mHead + i) % mCapacity]; }
    // Whether a clip action's frame guard lets it run now.
    static bool IsDue(const ZinActionEntry& entry);

private:
    ZinActionEntry* Slot(bool front);
};

// One analog axis event of the extended input: the two axis values (float bits), state and code.
struct ZinExtendedInputEntry {
    uint32_t mValues[2] = {0, 0};
    int32_t mState = 0;
    int32_t mCode = 0;
};

struct ZinAnimationTarget {
    static constexpr int32_t kStickEntries = 10;    // key code 501
    static constexpr int32_t kTriggerEntries = 20;  // key code 502

    ZinInstance* mInputMask = nullptr;
    int32_t mTimerCapacity = 0;
    int32_t mQueuedInputCapacity = 0;
    ZinAnimationPoolData mActions;
    ZinListenerSet mListenerSet;
    ZinListenerSet mInputSet;
    ZinInstance* mLevels = nullptr;  // the level list
    ZinIntervalTimer* mTimers = nullptr;
    int32_t mQueuedInputCount = 0;
    uint32_t* mQueuedInputs = nullptr;
    uint64_t mTakenInputCount = 0;  // queued input words taken off the queue so far
    uint64_t mSteps = 0;            // steps run
    uint64_t mInputStep = 0;        // the step that last took input: its actions run in the next
    ZinValue* mPressed = nullptr;
    ZinValue* mHovered = nullptr;
    ZinValue* mUnderPointer = nullptr;
    ZinValue* mDragged = nullptr;
    float mDragBounds[4] = {0, 0, 0, 0};
    float mDragOffset[2] = {0, 0};
    ZinInstance* mFocusButton = nullptr;
    uint8_t mFocusPressed = 0;
    ZinListenerSet mButtonSet;
    ZinListenerSet mMouseListenerSet;
    ZinExtendedInputEntry mExtendedInput501[kStickEntries];
    ZinExtendedInputEntry mExtendedInput502[kTriggerEntries];
    ZinMovieList mMovies;    // the player's movies by name
    ZinMovieLoader mLoader;  // its pending loads and bind queue

    // From the player's limits; false without memory.
    bool Init();
    // Timers, listeners, buttons and levels released; the tables stay.
    void Reset();
    // Frees every table.
    void Destroy();

    // A free timer filled with the function (called with `context` as this, or the function's
    // clip when context is undefined); more than six parameters keep the first six and report
    // descriptor 15. Null, with descriptor 4 reported, when every timer is in use.
    ZinIntervalTimer* StartTimer(ZinValue* function, ZinValue* context, float interval, int32_t id,
                                 ZinValue* const* params, int32_t count);
    // Counts the timers down and calls those due, at most once each per call.
    void UpdateIntervals(float elapsed);
    // Stops the timers whose script function the clip defined.
    void ClearTimersOfClip(ZinInstance* clip);

    // The delayed-release list keeps a removed clip that scripts still hold until the list is
    // processed; a full list is processed first.
    void AddToDelayedReleaseList(ZinInstance* clip);
    // Clears every listed clip; those still referenced are severed from every reference and released.
    void ProcessDelayedReleaseList();
    // The target's references for the collector, and the variant the sever and replace passes walk.
    void VisitReferences();
    void VisitReferencesForUpdate();
    // Off stage: the target's sets, focus, queue and lists forget the clip.
    void RemoveInstanceReferences(ZinInstance* clip, bool keep);
    void RemoveButtonInstance(ZinInstance* clip);

    // Input (ZinInput.cpp). A word is queued unless it repeats the last one or the queue is full
    // (descriptor 7); an extended word needs code 501 or 502 and a state inside its table.
    int QueueInput(uint32_t word);
    int QueueExtendedInput(uint32_t xValue, uint32_t yValue, int32_t state, int32_t code);
    // The drag, then one pointer-and-key pair of words a frame step.
    void ProcessQueuedInput();
    void ProcessInputWord(uint32_t word, bool first);
    void DispatchInput(uint32_t code, uint32_t event, uint32_t word, uint32_t state, bool first);
    // Press, release, roll and drag events from the pointer's pressed, hovered and hit clips.
    void UpdateButtonStates(bool pressedNow, bool releasedNow, uint32_t word);
    void UpdateFocusFromPointer();
    void HandleFocusKey(ZinInstance* candidate, uint32_t code, uint32_t event);
    // The focus moves: the old button up with roll out, the new one over with roll over.
    void SetFocus(ZinInstance* button);
    void ResetFocus();
    // Key and Mouse listeners' handlers queued for the word.
    void NotifyListeners(uint32_t code, uint32_t event, uint32_t word, uint32_t state);
    void NotifyListener(ZinValue* listener, uint32_t mask, uint32_t word);
};

// The current player's target, or null.
ZinAnimationTarget* ZinCurrentTarget();
// The runtime's timer ids: one counter, incremented before each use.
int32_t ZinNextTimerId();

// Listener natives of Key, Mouse and the loader object.
ZinValue* ZinNativeKeyAddListener(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeKeyRemoveListener(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeMouseAddListener(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeMouseRemoveListener(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeLoaderAddListener(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeLoaderRemoveListener(ZinValue* self, int32_t argumentCount);

// The loader object (type 38): its listeners and its pending loads.
struct ZinMovieClipLoader final : ZinScriptObject {
    ZinMovieClipLoader() : ZinScriptObject(kZinTypeMovieClipLoader, 8) {}
    ~ZinMovieClipLoader() override { ClearMembers(); }
    // The two sets; false without memory.
    bool Init();
    // addListener, removeListener, loadClip, getProgress and unloadClip, exactly.
    ZinValue* GetMember(ZinValue* receiver, const ZinString& name) override;
    void ClearMembers() override;
    void EnumerateReferences() override;
    void Free() override { ZinDeleteFromPool(this, gZinObjectPool); }
    ZinListenerSet mListeners;
    ZinListenerSet mPending;
};
