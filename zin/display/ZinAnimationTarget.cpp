/*
 * Keeps the state that one player's scripts run against: listener sets, interval timers, a ring of
 * queued actions, the pointer and focus fields, and the movie levels. Containers take fixed arrays
 * from gZinMainPool, sized mostly from the player's settings, and refuse new items when full
 * instead of growing. Storing a value takes a reference and removing it gives that reference back,
 * so each path that empties a slot must release exactly once. Timer functions are called straight
 * from UpdateIntervals, while clip actions and queued function calls wait in the ring. The order
 * of life is create, shutdown, destroy: shutdown drops references but leaves the target installed,
 * and destroy then frees the arrays and the target itself.
 */
#include "zin/display/ZinAnimationTarget.h"

#include <cstring>
#include <new>

#include "zin/display/ZinDisplayList.h"
#include "zin/display/ZinInstance.h"
#include "zin/display/ZinPlayer.h"
#include "zin/display/ZinScriptCalls.h"
#include "zin/vm/ZinClipSupport.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinFunction.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinRuntime.h"

namespace {

// The last id handed out. ZinNextTimerId increments before returning, so the first id after a
// reset to 0 is 1.
int32_t gTimerIds = 0;

// Allocates from the main pool and constructs each item with T(), which makes pointer and integer
// items zero; the sets rely on this because a null slot means free. A count of zero or less gives
// null just as a failed allocation does, so callers have to tell the two apart by the count.
template <class T>
T* MainArray(int32_t count) {
    if (count <= 0 || !gZinMainPool) return nullptr;
    void* memory = gZinMainPool->Alloc(size_t(count) * sizeof(T));
    if (!memory) return nullptr;
    T* items = static_cast<T*>(memory);
    for (int32_t i = 0; i < count; ++i) new (&items[i]) T();
    return items;
}

// The pool is told the size on release, so count must be the one the array was allocated with.
// Callers therefore zero their capacity only after this call. No destructors run, so references
// held by the items must be dropped first.
template <class T>
void FreeArray(T*& items, int32_t count) {
    if (!items) return;
    if (gZinMainPool) gZinMainPool->Free(items, size_t(count) * sizeof(T));
    items = nullptr;
}

// The slot is emptied before the release, so code reached through Release never finds the old
// pointer in it.
void Drop(ZinValue*& slot) {
    ZinValue* old = slot;
    slot = nullptr;
    if (old) old->Release();
}

// The new value gains its reference before the old one loses its own. If both are the same object
// with a single reference, the opposite order would free it while it is being stored.
void Hold(ZinValue*& slot, ZinValue* value) {
    if (value) value->AddRef();
    ZinValue* old = slot;
    slot = value;
    if (old) old->Release();
}

bool IsNative(ZinValue* v) { return v && v->IsLiveType(kZinTypeNativeFunction); }

// A script function whose defining clip is gone or has no instance data, or is this clip.
bool DefinedIn(ZinValue* function, ZinInstance* clip) {
    // Natives fail this test, so a timer that runs a native is never matched to a clip. Clips are
    // compared by mData, not by address, so two instances sharing the same data count as the same
    // definer.
    if (!ZinIsScriptFunction(function)) return false;
    ZinValue* base = static_cast<ZinFunction*>(function)->mDefiningClip;
    ZinInstance* defining = ZinAsClip(base);
    if (base && !defining) return false;  // bound to a listener object
    return !defining || !defining->mData || (clip && defining->mData == clip->mData);
}

// Natives, and script functions whose defining clip is live and not empty.
bool Callable(ZinValue* function) {
    if (IsNative(function)) return true;
    if (!ZinIsScriptFunction(function)) return false;
    ZinValue* defining = static_cast<ZinFunction*>(function)->mDefiningClip;
    ZinInstance* clip = ZinAsClip(defining);
    // A handler bound to a listener object runs while the object lives.
    if (!clip) return defining && defining->IsLive();
    return clip->IsLive() && clip->Kind() != kZinInstEmpty;
}

}  // namespace

// ---- sets ----

bool ZinListenerSet::Create(int32_t capacity, int32_t limitId) {
    // Only the low 16 bits are kept: 65536 becomes 0, and 65537 becomes 1. A capacity of 0 is a
    // valid set that holds nothing and refuses every Add.
    mCapacity = uint16_t(uint32_t(capacity) & 0xFFFF);
    mCount = 0;
    // A negative id means that a full set refuses values without reporting a limit.
    mLimit = limitId;
    mItems = nullptr;
    if (mCapacity == 0) return true;
    mItems = MainArray<ZinValue*>(mCapacity);
    if (!mItems) mCapacity = 0;
    return mItems != nullptr;
}

// Takes the first free slot, searching from mCount + 1 and wrapping round, so slots are not filled
// in order: with capacity 4, an empty set tries 1, 2, 3, then 0. Duplicates are not checked here,
// and a value added twice holds two slots and two references.
bool ZinListenerSet::Add(ZinValue* value) {
    for (uint32_t n = 0, slot = mCapacity ? (mCount + 1u) % mCapacity : 0; n < mCapacity; ++n, slot = (slot + 1) % mCapacity) {
        if (mItems[slot]) continue;
        value->AddRef();
        mItems[slot] = value;
        ++mCount;
        return true;
    }
    if (mLimit >= 0) ZinReportLimit(ZinLimitId(mLimit), mItems, value);
    return false;
}

// Removes one occurrence and returns 1, or 0 if there was none. The value must not be null,
// because a free slot would match it. The release comes last since it may end the object's life.
int ZinListenerSet::Remove(ZinValue* value) {
    if (mCount == 0) return 0;
    for (uint32_t i = 0; i < mCapacity; ++i) {
        if (mItems[i] != value) continue;
        mItems[i] = nullptr;
        --mCount;
        value->Release();
        return 1;
    }
    return 0;
}

// Null is ruled out first; otherwise any free slot would count as a match.
bool ZinListenerSet::Contains(ZinValue* value) const {
    for (uint32_t i = 0; value && i < mCapacity; ++i) {
        if (mItems[i] == value) return true;
    }
    return false;
}

void ZinListenerSet::Clear() {
    // Counting the occupied slots lets the loop stop at the last one instead of walking the whole
    // array. Slots may have gaps between them, so mCount alone cannot serve as the end index.
    for (uint32_t i = 0, seen = 0; i < mCapacity && seen < mCount; ++i) {
        if (!mItems[i]) continue;
        ++seen;
        Drop(mItems[i]);
    }
    mCount = 0;
}

void ZinListenerSet::Destroy() {
    Clear();
    FreeArray(mItems, mCapacity);
    mCapacity = 0;
}

// ---- timers ----

void ZinIntervalTimer::ReleaseParams() {
    while (mParamCount > 0) Drop(mParams[--mParamCount]);
}

// Returns the slot to the free state but keeps the mParams array for the next StartTimer.
// ReleaseParams also brings mParamCount down to 0, which StartTimer needs because it appends from
// there.
void ZinIntervalTimer::Stop() {
    Drop(mFunction);
    Drop(mContext);
    ReleaseParams();
    mInUse = 0;
}

int32_t ZinNextTimerId() { return ++gTimerIds; }

ZinIntervalTimer* ZinAnimationTarget::StartTimer(ZinValue* function, ZinValue* context, float interval, int32_t id,
                                                 ZinValue* const* params, int32_t count) {
    ZinIntervalTimer* timer = nullptr;
    for (int32_t i = 0; i < mTimerCapacity && !timer; ++i) {
        if (!mTimers[i].mInUse) timer = &mTimers[i];
    }
    if (!timer) {
        ZinReportLimit(kZinLimitIntervalFunctions, mTimers, function);
        return nullptr;
    }
    timer->mInUse = 1;
    Hold(timer->mFunction, function);
    // A missing context is stored as the undefined value, so the field is not null while the timer
    // is in use.
    Hold(timer->mContext, context ? context : gZinUndefined);
    timer->mInterval = timer->mRemaining = interval;
    timer->mId = id;
    if (count > ZinIntervalTimer::kMaxParams) {
        // Extra parameters are cut off and the timer still starts; the report carries the first
        // one that did not fit.
        ZinReportLimit(kZinLimitIntervalParams, timer->mParams, params[ZinIntervalTimer::kMaxParams]);
        count = ZinIntervalTimer::kMaxParams;
    }
    for (int32_t i = 0; i < count && timer->mParams; ++i) Hold(timer->mParams[timer->mParamCount++], params[i]);
    return timer;
}

void ZinAnimationTarget::UpdateIntervals(float elapsed) {
    for (int32_t i = 0; i < mTimerCapacity; ++i) {
        ZinIntervalTimer& timer = mTimers[i];
        if (!timer.mInUse) continue;
        timer.mRemaining -= elapsed;
        // Fires only once the remaining time is below zero, not at exactly zero. With an interval
        // of 100 and steps of 40, it goes 60, 20, -20 and fires on the third step.
        if (!(timer.mRemaining < 0)) continue;
        // A function whose definer has gone away ends its timer here, at the moment it would have
        // fired, rather than on every update.
        if (!Callable(timer.mFunction)) {
            timer.Stop();
            continue;
        }
        ZinValue* function = timer.mFunction;
        // The call's this value is the timer's context while that lives, then the script
        // function's definer, then undefined.
        ZinValue* self = timer.mContext && timer.mContext->IsLive() ? timer.mContext : nullptr;
        if (!self && ZinIsScriptFunction(function)) self = static_cast<ZinFunction*>(function)->mDefiningClip;
        if (!self) self = gZinUndefined;
        // The called function may stop its own timer, which drops the timer's references. These
        // two extra ones keep both objects alive until the call has returned.
        self->AddRef();
        function->AddRef();
        const int32_t base = gZinExecContext.mStack.mCount;
        const int32_t savedBase = gZinExecContext.mBlockBase;
        gZinExecContext.mBlockBase = base;
        // Pushed last to first, which leaves the first parameter on top of the stack.
        for (int32_t k = timer.mParamCount - 1; k >= 0; --k) gZinExecContext.Push(timer.mParams[k]);
        // Adding the interval instead of restarting it carries the overshoot: -20 plus 100 leaves
        // 80. A timer fires at most once per update, so interval 10 with a step of 35 goes to -25,
        // then -15, and fires again next time. This is done before the call because the call may
        // stop the timer and reuse its slot.
        timer.mRemaining += timer.mInterval;
        {
            ZinRunBracket bracket;
            gZinExecContext.CallFunction(self, function, timer.mParamCount, nullptr, nullptr, false);
        }
        // Whatever the call left above the base is removed, so the next timer starts from the same
        // stack height.
        if (gZinExecContext.mStack.mCount > base) gZinExecContext.PopN(gZinExecContext.mStack.mCount - base);
        gZinExecContext.mBlockBase = savedBase;
        function->Release();
        self->Release();
    }
}

void ZinAnimationTarget::ClearTimersOfClip(ZinInstance* clip) {
    for (int32_t i = 0; i < mTimerCapacity; ++i) {
        if (mTimers[i].mInUse && DefinedIn(mTimers[i].mFunction, clip)) mTimers[i].Stop();
    }
}

// ---- action queue ----

bool ZinAnimationPoolData::Create(int32_t capacity) {
    mCapacity = capacity > 0 ? capacity : 0;
    mHead = mTail = 0;
    // A cursor of -1 means no run is in progress; RemoveInstance treats zero or more as the slot
    // being run.
    mCursor = -1;
    mEntries = MainArray<ZinActionEntry>(mCapacity);
    if (!mEntries) mCapacity = 0;
    return mCapacity == 0 || mEntries;
}

void ZinAnimationPoolData::Destroy() {
    Clear();
    FreeArray(mEntries, mCapacity);
    mCapacity = 0;
}

// Reserves a slot at either end of the ring. Equal head and tail mean empty, so one slot always
// stays unused: a capacity of 8 holds 7 entries, and a capacity of 1 holds none. The caller must
// fill the slot at once, since it already lies between head and tail.
ZinActionEntry* ZinAnimationPoolData::Slot(bool front) {
    if (mCapacity == 0) {
        ZinReportLimit(kZinLimitActionPool, mEntries, nullptr);
        return nullptr;
    }
    if (front) {
        // Adding mCapacity before the modulo keeps the result from going negative: with capacity 4
        // and head 0, the new head is 3.
        const int32_t slot = (mHead + mCapacity - 1) % mCapacity;
        if (slot == mTail) {
            ZinReportLimit(kZinLimitActionPool, mEntries, nullptr);
            return nullptr;
        }
        mHead = slot;
        return &mEntries[slot];
    }
    const int32_t next = (mTail + 1) % mCapacity;
    if (next == mHead) {
        ZinReportLimit(kZinLimitActionPool, mEntries, nullptr);
        return nullptr;
    }
    ZinActionEntry* entry = &mEntries[mTail];
    mTail = next;
    return entry;
}

namespace {
// Encodes a condition in the sign. A clip at frame 5 gives -5 while it is entering the frame and 5
// otherwise; other kinds of instance give 0. IsDue holds back only the negative ones.
int32_t FrameGuardOf(ZinInstance* clip) {
    const uint32_t kind = clip ? clip->Kind() : 0;
    if (kind != kZinInstSprite && kind != kZinInstMovie) return 0;
    auto* data = static_cast<ZinSpriteCIHData*>(clip->mData);
    return data->mEnteringFrame ? -data->mCurrentFrame : data->mCurrentFrame;
}
}  // namespace

// Queues at the tail. The entry holds a reference on the clip but only a bare pointer to the
// block, so the block's memory must outlive the entry. When the ring is full, no reference is
// taken.
bool ZinAnimationPoolData::PushAction(const uint8_t* block, ZinInstance* clip, uint32_t event) {
    ZinActionEntry* e = Slot(false);
    if (!e) return false;
    *e = {ZinActionEntry::kClipAction, event, FrameGuardOf(clip), nullptr, block, nullptr, clip, 0};
    if (clip) clip->AddRef();
    return true;
}

bool ZinAnimationPoolData::PushActionFront(const uint8_t* block, ZinInstance* clip, uint32_t event) {
    ZinActionEntry* e = Slot(true);
    if (!e) return false;
    *e = {ZinActionEntry::kClipAction, event, FrameGuardOf(clip), nullptr, block, nullptr, clip, 0};
    if (clip) clip->AddRef();
    return true;
}

// Only the number of arguments is stored, not their values; the entry keeps just this and the
// function alive.
bool ZinAnimationPoolData::PushFunction(ZinValue* self, ZinValue* function, int32_t argumentCount, uint32_t event) {
    ZinActionEntry* e = Slot(false);
    if (!e) return false;
    *e = {ZinActionEntry::kFunctionCall, event, 0, self, nullptr, function, nullptr, argumentCount};
    if (self) self->AddRef();
    if (function) function->AddRef();
    return true;
}

bool ZinAnimationPoolData::PushFunctionFront(ZinValue* self, ZinValue* function, int32_t argumentCount,
                                             uint32_t event) {
    ZinActionEntry* e = Slot(true);
    if (!e) return false;
    *e = {ZinActionEntry::kFunctionCall, event, 0, self, nullptr, function, nullptr, argumentCount};
    if (self) self->AddRef();
    if (function) function->AddRef();
    return true;
}

namespace {
// Which fields hold references depends on mKind, so the kind is set to free only after they are
// dropped. A second call on the same entry then does nothing.
void ReleaseEntry(ZinActionEntry& e) {
    if (e.mKind == ZinActionEntry::kClipAction) {
        ZinValue* clip = e.mClip;
        e.mClip = nullptr;
        if (clip) clip->Release();
    } else if (e.mKind == ZinActionEntry::kFunctionCall) {
        Drop(e.mThis);
        Drop(e.mFunction);
    }
    e.mKind = ZinActionEntry::kFree;
}
}  // namespace

void ZinAnimationPoolData::Clear() {
    for (int32_t i = mHead; mCapacity && i != mTail; i = (i + 1) % mCapacity) ReleaseEntry(mEntries[i]);
    mHead = mTail = 0;
    mCursor = -1;
}

// Takes out the first clip action queued for this clip, at most one per call, and leaves function
// calls alone.
void ZinAnimationPoolData::RemoveInstance(ZinInstance* clip) {
    // During a run only entries after the running one are looked at: closing a gap behind the
    // runner would move the entry it stands on.
    const int32_t first = mCursor >= 0 && mCapacity ? (mCursor + 1) % mCapacity : mHead;
    for (int32_t i = first; mCapacity && i != mTail; i = (i + 1) % mCapacity) {
        ZinActionEntry& e = mEntries[i];
        if (e.mKind != ZinActionEntry::kClipAction || e.mClip != clip || i == mCursor) continue;
        ReleaseEntry(e);
        // Close the gap: the later entries move down one place.
        for (int32_t k = i, next = (i + 1) % mCapacity; next != mTail; k = next, next = (next + 1) % mCapacity) {
            // A plain copy moves the reference along with the entry, so no counts change. With A,
            // B, C in slots 0 to 2, removing A puts B in 0 and C in 1, and the tail goes from 3 to
            // 2.
            mEntries[k] = mEntries[next];
        }
        mTail = (mTail + mCapacity - 1) % mCapacity;
        // The vacated slot still has a copy of the last entry's pointers. It is blanked without a
        // release because the reference now belongs to the moved entry.
        mEntries[mTail] = ZinActionEntry{};
        return;
    }
}

void ZinAnimationPoolData::VisitReferences() {
    for (int32_t i = mHead; mCapacity && i != mTail; i = (i + 1) % mCapacity) {
        ZinActionEntry& e = mEntries[i];
        if (e.mKind == ZinActionEntry::kClipAction) {
            // The cast treats a ZinInstance pointer field as a ZinValue pointer field, which works
            // only while the ZinValue base sits at the start of ZinInstance.
            ZinVisitReference(nullptr, reinterpret_cast<ZinValue**>(&e.mClip), "ZinAnimationPoolData::action.pCIH", 1);
        } else if (e.mKind == ZinActionEntry::kFunctionCall) {
            ZinVisitReference(nullptr, &e.mThis, "ZinAnimationPoolData::function.pContext", 2);
            ZinVisitReference(nullptr, &e.mFunction, "ZinAnimationPoolData::function.pFuncDef", 2);
        }
    }
}

// An action with a guard of -5 is due only if its clip is still a sprite or movie standing at
// frame 5. If the clip has since moved to another frame or changed kind, the action is not due.
bool ZinAnimationPoolData::IsDue(const ZinActionEntry& entry) {
    if (entry.mKind != ZinActionEntry::kClipAction || entry.mFrameGuard >= 0) return true;
    ZinInstance* clip = entry.mClip;
    const uint32_t kind = clip ? clip->Kind() : 0;
    if (kind != kZinInstSprite && kind != kZinInstMovie) return false;
    return static_cast<ZinSpriteCIHData*>(clip->mData)->mCurrentFrame == -entry.mFrameGuard;
}

// ---- the target ----

bool ZinAnimationTarget::Init() {
    const ZinPlayerState* p = gZinCurrentPlayer;
    if (!p) return false;
    mTimerCapacity = p->mMaxIntervalFunctions > 0 ? p->mMaxIntervalFunctions : 0;
    mQueuedInputCapacity = p->mMaxQueuedInputs > 0 ? p->mMaxQueuedInputs : 0;
    // The chain stops at the first Create that fails, while the timer and input arrays below are
    // still allocated; ok carries the combined result.
    bool ok = mActions.Create(p->mActionPoolSize) && mListenerSet.Create(p->mListenerSetSize, kZinLimitListenerSet) &&
              mInputSet.Create(p->mInputSetSize, kZinLimitInputSet) &&
              mButtonSet.Create(p->mButtonSetSize, kZinLimitButtonSet) &&
              mMouseListenerSet.Create(p->mListenerSetSize, kZinLimitListenerSet);
    mTimers = MainArray<ZinIntervalTimer>(mTimerCapacity);
    for (int32_t i = 0; mTimers && i < mTimerCapacity; ++i) {
        mTimers[i].mParams = MainArray<ZinValue*>(ZinIntervalTimer::kMaxParams);
        ok = ok && mTimers[i].mParams;
    }
    mQueuedInputs = MainArray<uint32_t>(mQueuedInputCapacity);
    ok = ok && (mTimerCapacity == 0 || mTimers) && (mQueuedInputCapacity == 0 || mQueuedInputs);
    mPressed = mHovered = mUnderPointer = mDragged = gZinUndefined;
    if (gZinButtonInstances) gZinButtonInstances->mCount = 0;
    return ok;
}

// Drops references and empties the levels but keeps the arrays, so the target can go on being
// used. The action ring and the input set are left for the caller to clear.
void ZinAnimationTarget::Reset() {
    mButtonSet.Clear();
    for (int32_t i = 0; mTimers && i < mTimerCapacity; ++i) {
        if (mTimers[i].mInUse) mTimers[i].Stop();
    }
    mListenerSet.Clear();
    mMouseListenerSet.Clear();
    if (gZinButtonInstances) {
        for (int32_t i = 0; i < gZinButtonInstances->mCount; ++i) Drop(gZinButtonInstances->mEntries[i].mClip);
        gZinButtonInstances->mCount = 0;
    }
    ZinDisplayList::Destroy(&mLevels);
}

void ZinAnimationTarget::Destroy() {
    FreeArray(mQueuedInputs, mQueuedInputCapacity);
    // Each parameter array is reachable only through its timer, so it is freed before the timer
    // array. Stop comes first because it still reads the parameters.
    for (int32_t i = 0; mTimers && i < mTimerCapacity; ++i) {
        mTimers[i].Stop();
        FreeArray(mTimers[i].mParams, ZinIntervalTimer::kMaxParams);
    }
    FreeArray(mTimers, mTimerCapacity);
    mActions.Destroy();
    mMouseListenerSet.Destroy();
    mButtonSet.Destroy();
    ZinDisplayList::Destroy(&mLevels);
    mInputSet.Destroy();
    mListenerSet.Destroy();
}

// The flag keeps a clip from being listed twice. A full list is processed first to make room; if
// there is still none, or no list exists, the clip is left out with neither the flag nor a
// reference added.
void ZinAnimationTarget::AddToDelayedReleaseList(ZinInstance* clip) {
    if (!clip || (clip->mFlags & ZinClipFlags::kOnDelayedList)) return;
    const int32_t capacity = gZinInitParms.iMaxNewMovieClipsPerFrame;
    if (gZinDelayedReleaseList && gZinDelayedReleaseCount >= capacity) ProcessDelayedReleaseList();
    if (!gZinDelayedReleaseList || gZinDelayedReleaseCount >= capacity) return;
    clip->AddRef();
    clip->mFlags |= ZinClipFlags::kOnDelayedList;
    gZinDelayedReleaseList[gZinDelayedReleaseCount++] = clip;
}

void ZinAnimationTarget::RemoveButtonInstance(ZinInstance* clip) {
    ZinButtonInstanceList* list = gZinButtonInstances;
    if (!list) return;
    int32_t kept = 0;
    for (int32_t i = 0; i < list->mCount; ++i) {
        if (list->mEntries[i].mClip == clip) {
            Drop(list->mEntries[i].mClip);
            continue;
        }
        // Closes the gaps in place and keeps the order: A, B, A without A becomes B with a count
        // of 1. Copies left beyond the new count own no reference.
        list->mEntries[kept++] = list->mEntries[i];
    }
    list->mCount = kept;
}

ZinAnimationTarget* ZinCurrentTarget() { return gZinCurrentPlayer ? gZinCurrentPlayer->mTarget : nullptr; }

bool ZinCreateAnimationTarget() {
    if (!gZinCurrentPlayer || !gZinMainPool) return false;
    void* memory = gZinMainPool->Alloc(sizeof(ZinAnimationTarget));
    if (!memory) return false;
    auto* target = new (memory) ZinAnimationTarget();
    gZinCurrentPlayer->mTarget = target;
    // A new runtime counts its timers, its clock (getTimer, recorded input's stamps) and its pointer
    // from the start, whatever a runtime before it in this process left.
    gTimerIds = 0;
    gZinRuntimeClock = 0;
    gZinPointer = {};
    // If Init returns false the target stays installed, so ZinDestroyAnimationTarget is still
    // needed to free it.
    return target->Init();
}

void ZinShutdownAnimationTarget() {
    ZinAnimationTarget* target = ZinCurrentTarget();
    if (!target) return;
    // Every reference the target holds goes before the objects are swept.
    ZinSetShuttingDown(true);
    ZinStartInputPlayback(nullptr, 0);
    target->mLoader.Clear();
    target->Reset();
    target->mActions.Clear();
    target->mInputSet.Clear();
    for (ZinValue** field : {&target->mPressed, &target->mHovered, &target->mUnderPointer, &target->mDragged}) {
        // These fields rest on the undefined value, as Init leaves them, and not on null.
        Hold(*field, gZinUndefined);
    }
    if (ZinInstance* focus = target->mFocusButton) {
        target->mFocusButton = nullptr;
        focus->Release();
    }
    // Movies no clip holds go now; the others with the last clip that shows them.
    ZinUnloadAllMovies(&target->mMovies);
    target->mLoader.Clear();
    ZinNameStateMapOps::Clear();
    ZinSetShuttingDown(false);
}

void ZinDestroyAnimationTarget() {
    ZinAnimationTarget* target = ZinCurrentTarget();
    if (!target) return;
    // Unhooked before the teardown, so ZinCurrentTarget returns null to code reached while the
    // members are destroyed.
    gZinCurrentPlayer->mTarget = nullptr;
    target->Destroy();
    // The object was built by placement new in pool memory, so its destructor is called by hand
    // and the memory goes back to the pool.
    target->~ZinAnimationTarget();
    if (gZinMainPool) gZinMainPool->Free(target, sizeof(ZinAnimationTarget));
}

// ---- listener natives ----

namespace {

// A value that may listen: live, and not a clip in a parked, removed or loading state.
bool MayListen(ZinValue* v) {
    if (!v->IsLive()) return false;
    ZinInstance* clip = ZinAsClip(v);
    return !clip || clip->State() == ZinClipState::Normal;
}

// The member pointer selects the key or the mouse set. Exactly one argument is required, and the
// script gets undefined whether or not the listener was added.
ZinValue* AddListener(ZinListenerSet ZinAnimationTarget::*set, int32_t argumentCount) {
    ZinAnimationTarget* target = ZinCurrentTarget();
    ZinValue* listener = ZinGetArgument(0);
    if (target && argumentCount == 1 && MayListen(listener)) (target->*set).AddOnce(listener);
    return gZinUndefined;
}

ZinValue* RemoveListener(ZinListenerSet ZinAnimationTarget::*set, int32_t argumentCount) {
    ZinAnimationTarget* target = ZinCurrentTarget();
    ZinValue* listener = ZinGetArgument(0);
    // Being live is enough here, unlike in AddListener, so a clip that has left the normal state
    // after it was added can still be removed.
    const bool removed = target && argumentCount == 1 && listener->IsLive() && (target->*set).Remove(listener);
    return ZinGetBoolean(removed ? 1 : 0);
}

}  // namespace

ZinValue* ZinNativeKeyAddListener(ZinValue*, int32_t n) { return AddListener(&ZinAnimationTarget::mListenerSet, n); }
ZinValue* ZinNativeKeyRemoveListener(ZinValue*, int32_t n) {
    return RemoveListener(&ZinAnimationTarget::mListenerSet, n);
}
ZinValue* ZinNativeMouseAddListener(ZinValue*, int32_t n) {
    return AddListener(&ZinAnimationTarget::mMouseListenerSet, n);
}
ZinValue* ZinNativeMouseRemoveListener(ZinValue*, int32_t n) {
    return RemoveListener(&ZinAnimationTarget::mMouseListenerSet, n);
}

ZinValue* ZinNativeLoaderAddListener(ZinValue* self, int32_t argumentCount) {
    ZinValue* listener = ZinGetArgument(0);
    // Only plain objects may listen to a loader, and further arguments are ignored, whereas the
    // key and mouse natives refuse a call with more than one.
    if (self && self->IsLiveType(kZinTypeMovieClipLoader) && argumentCount >= 1 && listener->IsLiveType(kZinTypeObject)) {
        static_cast<ZinMovieClipLoader*>(self)->mListeners.AddOnce(listener);
    }
    return gZinUndefined;
}

ZinValue* ZinNativeLoaderRemoveListener(ZinValue* self, int32_t argumentCount) {
    ZinValue* listener = ZinGetArgument(0);
    if (self && self->IsLiveType(kZinTypeMovieClipLoader) && argumentCount >= 1 && listener->IsLive()) {
        static_cast<ZinMovieClipLoader*>(self)->mListeners.Remove(listener);
    }
    return gZinUndefined;
}

bool ZinMovieClipLoader::Init() {
    const ZinPlayerState* p = gZinCurrentPlayer;
    // The -1 makes both sets refuse values without a report when they are full. With no current
    // player the listener set gets capacity 0: Init can still succeed, but no listener will fit.
    return mListeners.Create(p ? p->mListenerSetSize : 0, -1) &&
           mPending.Create(gZinInitParms.iMaxNewMovieClipsPerFrame, -1);
}

void ZinMovieClipLoader::ClearMembers() {
    mListeners.Destroy();
    mPending.Destroy();
    mTable.Clear();
}
