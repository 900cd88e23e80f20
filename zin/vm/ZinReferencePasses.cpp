/*
 * Breaks the references that keep removed clips alive, and clears parked clips once no function
 * needs them. ProcessDelayedReleaseList marks the clips that are still referenced, and
 * ZinSeverMarkedClips then has targets, registry and pool objects report their slots to
 * SeverVisitor, which overwrites those holding a marked clip. The reporting methods know nothing
 * of that purpose: they hand slot addresses to whichever visitor is current. Marks, the list and
 * its count are shared state, so the count must be right before the pass and the marks must be
 * gone after it.
 */
#include "zin/vm/ZinReferencePasses.h"

#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinInstance.h"
#include "zin/display/ZinMovieHandle.h"
#include "zin/vm/ZinFunction.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinPropertyTable.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinRuntimeLock.h"

bool gZinCollectRequested = false;

namespace {

// Stops a nested call: the releases and clearing done while the list is processed can lead back to
// it.
bool gProcessingDelayedReleases = false;

bool IsClipType(const ZinValue* v) {
    const uint32_t type = v->TypeCode();
    return type == kZinTypeCharacterInstHandle || type == kZinTypeLevelRoot;
}

bool IsMarked(const ZinValue* v) { return (v->mHeader & ZinHeader::kMark) != 0; }

// The size of the whole list, not its filled part, so that any slot within it is recognised; 0
// without a list, which makes the range test fail.
int32_t DelayedListCapacity() {
    return gZinDelayedReleaseList && gZinInitParms.iMaxNewMovieClipsPerFrame > 0 ? gZinInitParms.iMaxNewMovieClipsPerFrame
                                                                                : 0;
}

// The list keeps its own references until its processing ends, so that each kept clip loses its
// mark there; the pass leaves the list's slots alone.
bool IsDelayedListSlot(ZinValue** slot) {
    return slot >= gZinDelayedReleaseList && slot < gZinDelayedReleaseList + DelayedListCapacity();
}

// Nulls the entry without releasing it, and the processing loop skips null entries.
void ClearDelayedListEntry(ZinValue* value) {
    for (int32_t i = 0; i < gZinDelayedReleaseCount; ++i) {
        if (gZinDelayedReleaseList[i] == value) gZinDelayedReleaseList[i] = nullptr;
    }
}

// Clears the flag only; the list entry is the caller's concern. Values other than clips have no
// such flag and are left alone.
void TakeOffDelayedList(ZinValue* value) {
    if (IsClipType(value)) static_cast<ZinInstance*>(value)->mFlags &= ~ZinClipFlags::kOnDelayedList;
}

// Acts only on slots that hold a marked value. Kind 0 slots become undefined, kind 1 slots get the
// empty clip when they held a clip, and kind 2 slots are left alone. In a script function a clip
// always gives way to the empty clip, whatever the kind. Without an empty clip, undefined is used
// throughout.
void SeverVisitor(ZinValue* owner, ZinValue** slot, const char*, int kind) {
    ZinValue* old = *slot;
    if (!old || kind == 2 || !IsMarked(old) || IsDelayedListSlot(slot)) return;
    ZinValue* replacement = gZinUndefined;
    bool levelRoot = false;
    if (IsClipType(old) && gZinEmptyCIH) {
        if (ZinIsScriptFunction(owner)) {
            replacement = gZinEmptyCIH;
            // The function's level root is also counted in the clip's flags, so this slot needs a
            // second release that others do not.
            levelRoot = slot == reinterpret_cast<ZinValue**>(&static_cast<ZinFunction*>(owner)->mLevelRoot);
        } else if (kind == 1) {
            replacement = gZinEmptyCIH;
        }
    }
    if (replacement == old) return;
    *slot = replacement;
    // Must come before the release below, while the slot's reference still keeps the clip alive:
    // it writes the clip's flags and may start a purge.
    if (levelRoot) static_cast<ZinInstance*>(old)->ReleaseFunctionRef();
    if (old->RefCount() == 1) {
        // The slot held the last reference: the list must not release it again.
        ClearDelayedListEntry(old);
        TakeOffDelayedList(old);
    }
    old->Release();
}

// Skips empty slots and reports with no owner, since these references belong to the runtime and
// not to a script value.
void Report(ZinValue** slot, const char* tag, int kind) {
    if (*slot) ZinVisitReference(nullptr, slot, tag, kind);
}

void ReportClip(ZinInstance** slot, const char* tag, int kind) { Report(reinterpret_cast<ZinValue**>(slot), tag, kind); }


// The tags of the references both reports share: new clips (with their kind), button instances
// and the four sets.
struct SharedTags {
    // The two reports differ in kind for new clips. The sever pass runs the update report first
    // when there is a current target, so a marked new clip becomes undefined there before the
    // collector's report arrives.
    const char* mNewInstances;
    int mNewKind;
    const char* mButtons;
    const char* mSets[4];
};
constexpr SharedTags kCollectorTags = {
    "ZinAnimationTarget::mapNewInsts", 1, "ZinAnimationTarget::saButtonInstanceList[i].pCIH",
    {"ZinAnimationTarget::mButtonSet.aElements", "ZinAnimationTarget::mListenerSet.aElements",
     "ZinAnimationTarget::mMouseListenerSet.aElements", "ZinAnimationTarget::inputSet.aElements"}};
constexpr SharedTags kUpdateTags = {
    "mapNewInsts Element", 0, "saButtonInstanceList Element",
    {"mButtonSet Element", "mListenerSet Element", "mMouseListenerSet Element", "inputSet Element"}};

void ReportShared(ZinAnimationTarget& target, const SharedTags& tags) {
    ReportClip(&target.mFocusButton, "ZinAnimationTarget::mpFocusButton", 1);
    ReportClip(&target.mInputMask, "ZinAnimationTarget::mpInputMask", 1);
    for (int32_t i = 0; gZinNewInstances && i < gZinNewInstanceCount; ++i) {
        Report(&gZinNewInstances[i], tags.mNewInstances, tags.mNewKind);
    }
    for (int32_t i = 0; gZinButtonInstances && i < gZinButtonInstances->mCount; ++i) {
        Report(&gZinButtonInstances->mEntries[i].mClip, tags.mButtons, 1);
    }
    // The order must match that of mSets in both tag tables, as one index picks the set and its
    // tag.
    ZinListenerSet* sets[4] = {&target.mButtonSet, &target.mListenerSet, &target.mMouseListenerSet, &target.mInputSet};
    for (int k = 0; k < 4; ++k) sets[k]->VisitReferences(nullptr, tags.mSets[k]);
    // The pointer and drag fields hold undefined when empty.
    Report(&target.mPressed, "ZinAnimationTarget::mpPressed", 0);
    Report(&target.mHovered, "ZinAnimationTarget::mpHovered", 0);
    Report(&target.mUnderPointer, "ZinAnimationTarget::mpUnderPointer", 0);
    Report(&target.mDragged, "ZinAnimationTarget::mpDragInstance", 0);
}

}  // namespace

// ---- reference reports ----

void ZinListenerSet::VisitReferences(ZinValue* owner, const char* tag) {
    // Runs over the capacity and not a count, so gaps between items do no harm.
    for (uint32_t i = 0; mItems && i < mCapacity; ++i) {
        if (mItems[i]) ZinVisitReference(owner, &mItems[i], tag, 0);
    }
}

void ZinMovieClipLoader::EnumerateReferences() {
    mTable.EnumerateReferences(this);
    mListeners.VisitReferences(this, "ZinMovieClipLoader::mListeners");
    mPending.VisitReferences(this, "ZinMovieClipLoader::mPending");
}

// Each slot is the link that leads to the next clip, so it is reported as kind 2: SeverVisitor
// overwriting it would cut off the rest of the list.
void ZinDisplayListState::VisitReferences(ZinInstance** items, ZinValue* owner) {
    for (ZinInstance** slot = items; slot && *slot; slot = &(*slot)->mNext) {
        ZinVisitReference(owner, reinterpret_cast<ZinValue**>(slot), "ZinDisplayListState::DisplayListItem", 2);
    }
}

// The full report: what both reports share, then levels, queued actions, running timers and the
// delayed list. SeverVisitor recognises that list's own slots and leaves them.
void ZinAnimationTarget::VisitReferences() {
    ReportShared(*this, kCollectorTags);
    ZinDisplayListState::VisitReferences(&mLevels, nullptr);
    mActions.VisitReferences();
    for (int32_t i = 0; mTimers && i < mTimerCapacity; ++i) {
        ZinIntervalTimer& timer = mTimers[i];
        if (!timer.mInUse) continue;
        Report(&timer.mFunction, "ZinAnimationTarget::maIntervalTimers[i].pCBFunction", 0);
        Report(&timer.mContext, "ZinAnimationTarget::maIntervalTimers[i].pContext", 0);
        for (int32_t k = timer.mParamCount - 1; k >= 0; --k) {
            Report(&timer.mParams[k], "ZinAnimationTarget::maIntervalTimers[i].pParams", 0);
        }
    }
    for (int32_t i = 0; gZinDelayedReleaseList && i < gZinDelayedReleaseCount; ++i) {
        Report(&gZinDelayedReleaseList[i], "apDelayedReleaseList[i]", 0);
    }
}

// For running timers this goes into what the function and context refer to, without reporting the
// timer's own two slots; VisitReferences reports those.
void ZinAnimationTarget::VisitReferencesForUpdate() {
    ReportShared(*this, kUpdateTags);
    for (int32_t i = 0; mTimers && i < mTimerCapacity; ++i) {
        ZinIntervalTimer& timer = mTimers[i];
        if (!timer.mInUse) continue;
        if (timer.mFunction) timer.mFunction->EnumerateReferences();
        if (timer.mContext) timer.mContext->EnumerateReferences();
        for (int32_t k = 0; k < timer.mParamCount; ++k) {
            ZinValue* before = timer.mParams[k];
            Report(&timer.mParams[k], "IntervalTimerParam", 0);
            // Whatever the visitor put in, a replaced parameter ends as undefined, so a timer
            // never passes on a placeholder clip.
            if (timer.mParams[k] != before) timer.mParams[k] = gZinUndefined;
        }
    }
}

// The class registry belongs to no target, so it is reported separately and without an owner.
void ZinVisitAllTargets() {
    if (gZinFirstPlayer && gZinFirstPlayer->mTarget) gZinFirstPlayer->mTarget->VisitReferences();
    if (gZinClassRegistry) gZinClassRegistry->EnumerateReferences(nullptr);
}

// ---- the sever pass and the delayed-release list ----

void ZinSeverMarkedClips(void* const* objects, size_t count) {
    // The scope makes SeverVisitor the current visitor for this call. The roots come first, then
    // the listed objects; a null list limits the pass to the roots.
    ZinReferenceVisitorScope scope(&SeverVisitor);
    if (ZinAnimationTarget* target = ZinCurrentTarget()) target->VisitReferencesForUpdate();
    ZinVisitAllTargets();
    for (size_t i = 0; objects && i < count; ++i) {
        auto* object = static_cast<ZinValue*>(objects[i]);
        // The list is a snapshot: an object released earlier in this pass may be freed by the time
        // its entry is reached, and the header bit tells.
        if (object && (object->mHeader & ZinHeader::kAllocated)) object->EnumerateReferences();
    }
}

// The list owns one reference to each clip. A clip with 3 first drops what it refers to itself; if
// that ends a cycle and leaves 1, the release here finishes it. If 2 remain, the clip is marked
// and kept, the sever pass takes the outside reference away, and the second loop releases the
// list's own.
void ZinAnimationTarget::ProcessDelayedReleaseList() {
    if (gProcessingDelayedReleases || !gZinDelayedReleaseList) return;
    gProcessingDelayedReleases = true;
    const int32_t count = gZinDelayedReleaseCount;
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        ZinValue* value = gZinDelayedReleaseList[i];
        gZinDelayedReleaseList[i] = nullptr;
        if (!value) continue;
        TakeOffDelayedList(value);
        if (!IsClipType(value)) continue;
        if (static_cast<ZinInstance*>(value)->State() == ZinClipState::Parked) {
            value->Release();  // a parked clip keeps its last reference by its state
            continue;
        }
        if (value->RefCount() > 1) {
            value->ClearReferences();
            value->ClearMembers();
            if (value->RefCount() > 1) {
                static_cast<ZinInstance*>(value)->mFlags |= ZinClipFlags::kOnDelayedList;
                value->mHeader |= ZinHeader::kMark;
                // Kept clips are packed to the front. The index never passes the one being read,
                // so no unread entry is overwritten.
                gZinDelayedReleaseList[kept++] = value;
                continue;
            }
        }
        value->Release();
    }
    // Set before the pass, because both the report of the list and ClearDelayedListEntry walk up
    // to this count.
    gZinDelayedReleaseCount = kept;
    if (kept > 0) {
        size_t slots = 0;
        void** objects = gZinObjectPool ? gZinObjectPool->ListLiveObjects(&slots) : nullptr;
        ZinSeverMarkedClips(objects, slots);
        for (int32_t i = 0; i < kept; ++i) {
            ZinValue* value = gZinDelayedReleaseList[i];
            gZinDelayedReleaseList[i] = nullptr;
            // An entry nulled during the pass has already lost its last reference.
            if (!value) continue;
            // A clip that outlives this release must not carry the mark into the next pass, which
            // would sever it again.
            value->mHeader &= ~ZinHeader::kMark;
            TakeOffDelayedList(value);
            value->Release();
        }
        if (objects) ZinHostSizedFree(objects, slots * kZinWord);
    }
    gZinDelayedReleaseCount = 0;
    gProcessingDelayedReleases = false;
}

// ---- zombies ----

void ZinInstance::AddFunctionRef() {
    // The count is a bit field within mFlags and stops rising at 65535.
    const uint32_t count = (mFlags & ZinClipFlags::kFunctionRefMask) >> ZinClipFlags::kFunctionRefShift;
    if (count < 0xFFFF) mFlags += 1u << ZinClipFlags::kFunctionRefShift;
}

void ZinInstance::ReleaseFunctionRef() {
    const uint32_t count = (mFlags & ZinClipFlags::kFunctionRefMask) >> ZinClipFlags::kFunctionRefShift;
    if (count == 0) return;  // never wraps
    mFlags = (mFlags & ~ZinClipFlags::kFunctionRefMask) | ((count - 1) << ZinClipFlags::kFunctionRefShift);
    // When the last function lets go, a parked clip has no more reason to wait. The zero is
    // already stored, so the purge can take this clip too.
    if (count == 1) ZinPurgeZombies(0);
}

// Walks from the end and takes parked clips that no function counts on, or all parked clips when
// force is not 0.
void ZinPurgeZombies(int force) {
    ZinLockGuard lock;
    ZinZombieVector* zombies = gZinZombieVector;
    if (!zombies) return;
    // Clearing a clip can release functions whose release purges again: the walk re-reads the count.
    for (int32_t i = zombies->mCount - 1; i >= 0; --i) {
        // If a nested purge leaves 2 entries while i is 3, i becomes 2 and the loop's decrement
        // resumes at 1, the new last entry.
        if (i >= zombies->mCount) {
            i = zombies->mCount;
            continue;
        }
        auto* clip = static_cast<ZinInstance*>(zombies->mItems[i]);
        if (!clip || clip->State() != ZinClipState::Parked) continue;
        const uint32_t functions = (clip->mFlags & ZinClipFlags::kFunctionRefMask) >> ZinClipFlags::kFunctionRefShift;
        if (!force && functions != 0) continue;
        // The clip leaves the list before it is cleared, so a nested purge cannot meet it again;
        // the shift keeps the others in order.
        for (int32_t k = i; k + 1 < zombies->mCount; ++k) zombies->mItems[k] = zombies->mItems[k + 1];
        zombies->mItems[--zombies->mCount] = nullptr;
        if (!clip->mData) continue;
        clip->SetState(ZinClipState::Normal);
        if (clip->Kind() == kZinInstMovie) {
            if (ZinMovieHandle* handle = static_cast<ZinMovieCIHData*>(clip->mData)->mHandle) {
                handle->mPreviousState = handle->mState;
                handle->mState = 4;
            }
        }
        clip->SetRootCount(0);
        // Holds the clip through ClearMembers, which may drop other references to it; the matching
        // release may then be the last.
        clip->AddRef();
        clip->ClearMembers();
        gZinCollectRequested = true;
        clip->Release();
    }
}
