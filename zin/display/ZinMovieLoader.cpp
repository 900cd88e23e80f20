/*
 * Carries a movie request from the call that makes it to a clip that shows the movie.
 * ZinLoadMovieIntoTarget records a handle and its target as a pending entry;
 * ZinAdvanceMovieHandles asks the host for the images and queues handles whose imports are ready;
 * ZinProcessMovieLoads carries out unload requests and binds queued movies. The host answers
 * through ZinAttachMovieData or ZinFailMovieLoad. Scripts can run in the middle of these steps and
 * change the lists, so entries, handles and targets are counted while in use and walks start over.
 * During input playback a map from names to states can hold unloading and binding back.
 */
#include "zin/display/ZinMovieLoader.h"

#include <strings.h>

#include <cstring>
#include <new>

#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinGarbage.h"
#include "zin/display/ZinDisplayHelpers.h"
#include "zin/display/ZinDisplayList.h"
#include "zin/display/ZinInstance.h"
#include "zin/display/ZinMovie.h"
#include "zin/display/ZinPlayer.h"
#include "zin/display/ZinScriptCalls.h"
#include "zin/display/ZinTimeline.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinRuntimeLock.h"
#include "zin/vm/ZinVariables.h"

namespace {

constexpr const char* kFiltersName = "Zin-Flash-Native-Filters";

// Gives null without a pool or without memory. The object must go back through the pool's Free
// with the same size, not through delete.
template <class T>
T* PoolNew() {
    void* memory = gZinMainPool ? gZinMainPool->Alloc(sizeof(T)) : nullptr;
    return memory ? new (memory) T() : nullptr;
}

// Takes the entry at `link` off the list, dropping the list's reference.
void Unlist(ZinPendingLoad** link) {
    ZinPendingLoad* entry = *link;
    *link = entry->mNext;
    // The entry is fully detached before its release, because dropping the handle and target can
    // set off further code that walks the list.
    entry->mNext = nullptr;
    // CarryOutUnload and BindEntry hold their own reference and read this flag to learn that the
    // request was taken back.
    entry->mListed = false;
    entry->Release();
}

// Takes the entry off the list when it is still there.
void DropEntry(ZinMovieLoader* loader, ZinPendingLoad* entry) {
    for (ZinPendingLoad** link = &loader->mPending; *link; link = &(*link)->mNext) {
        if (*link != entry) continue;
        Unlist(link);
        return;
    }
}

// Only a clip that still waits is set back to normal; one that was parked meanwhile keeps its
// state.
void ClearLoadPending(ZinInstance* clip) {
    if (clip->State() == ZinClipState::LoadPending) clip->SetState(ZinClipState::Normal);
}

// Input recording: a movie-name record {time, 6, name and its NUL}.
void RecordName(const char* name) {
    if (!gZinInputRecorder || !gZinHostCallbacks.RecordWrite) return;
    const size_t n = std::strlen(name);
    // The longest accepted name fills 4 + 1 + 1024 + 1 = 1030 of the 1032 bytes, so the copy below
    // stays inside the record.
    if (n > 1024) return;
    uint8_t record[1032];
    std::memcpy(record, &gZinRuntimeClock, 4);
    record[4] = 6;
    std::memcpy(record + 5, name, n + 1);
    // "menu" gives 10 bytes: 4 of clock, the 6, and 5 for the name with its NUL.
    gZinHostCallbacks.RecordWrite(record, uint32_t(n + 6));
}

// A fresh empty clip takes the target's place (a parked target stays with the zombies). Requests
// made for the target while it was unloaded go to the fresh clip.
void ReplaceTargetWithEmpty(ZinMovieLoader* loader, ZinInstance* target) {
    ZinAnimationTarget* animation = ZinCurrentTarget();
    ZinInstance* parent = target->mParent;
    ZinInstance** list = parent && parent->mData ? parent->mData->ChildList() : (animation ? &animation->mLevels : nullptr);
    if (!list) return;
    // A target that is no longer in the list has no place to hand on, so no replacement is made
    // for it.
    bool linked = false;
    for (ZinInstance* c = *list; c && !linked; c = c->mNext) linked = c == target;
    if (!linked) return;
    ZinInstance* fresh = ZinInstance::Create(ZinCharacter{}, parent);
    if (!fresh || !fresh->Record()) return;
    fresh->mName.Assign(target->mName);
    // The target's own state is parked, which the fresh clip is not.
    if (loader->MoveTarget(target, fresh)) {
        // At least one request moved over, so the fresh clip waits for it, inactive, just as
        // ZinLoadMovieIntoTarget leaves a target.
        fresh->SetState(ZinClipState::LoadPending);
        fresh->SetActive(false, false);
    }
    const int32_t depth = target->Record() ? target->Record()->mDepth : 0;
    ZinUnlinkChild(list, target);  // the list's reference stays with the parked clip
    ZinDisplayList::InsertAtDepth(list, depth, fresh);
    if (parent && !target->mName.IsEmpty()) {
        // The parent's property of that name is pointed at the fresh clip, so lookups by name find
        // it rather than the parked one.
        if (ZinPropertyTable* table = parent->GetPropertyTable()) table->Set(fresh->mName, fresh);
    }
    // Scripts holding the target now hold its replacement; its functions keep the parked clip.
    ZinReplaceReferences(target, fresh, nullptr, 0);
}

// Carries out an unload request on its target and takes it off the list. The unload handlers it
// runs may remove the target or ask for another movie for it, which takes the entry off the list
// first: what they did stands, and the entry is held until the end.
void CarryOutUnload(ZinMovieLoader* loader, ZinPendingLoad* entry) {
    // Through the entry this also keeps the target alive when a handler takes the entry off the
    // list.
    entry->AddRef();
    ZinInstance* target = entry->mTarget;
    ClearLoadPending(target);
    // Read before the removal so that a target that keeps its place can get the same depth back
    // below.
    const int32_t depth = target->Record() ? target->Record()->mDepth : 0;
    ZinRemoveInstance(target, true);
    // False means a handler already dropped the request, so the handle's state is then left alone.
    const bool current = entry->mListed;
    if (current) DropEntry(loader, entry);
    if (target->State() == ZinClipState::Parked) {
        ReplaceTargetWithEmpty(loader, target);
        if (current) entry->mHandle->SetState(5);
    } else {
        // The target was not parked and stays in use, so it gets blank data if the removal left it
        // without any.
        if (!target->mData) target->mData = ZinCIHData::Create(ZinCharacter{});
        if (target->Record()) target->Record()->mDepth = int16_t(depth);
    }
    entry->Release();
}

// Binds the entry's movie into its target. The target's old children go first; when one of their
// unload handlers removes the target or asks for another movie for it, the entry leaves the list
// and the bind is off.
void BindEntry(ZinPendingLoad* entry) {
    entry->AddRef();
    ZinMovieHandle* handle = entry->mHandle;
    ZinInstance* target = entry->mTarget;
    // Set before any handler runs. ZinProcessMovieLoads picks entries that are not done, so
    // without this a bind that is called off would be picked again endlessly.
    entry->mDone = true;
    if (target->mData) ZinRemoveChildren(target, &entry->mListed);
    // mListed is tested afresh here and below, since the handlers of the removed children may have
    // cleared it.
    if (target->mData && target->mData->mTable && entry->mListed) target->mData->mTable->Reset();
    ZinMovieCIHData* data = entry->mListed ? ZinMovieCIHData::Create(handle) : nullptr;
    // ZinProcessMovieLoads holds its own references to the handle and the target, so both outlast
    // the entry.
    entry->Release();
    if (!data) return;
    // The version is taken from a bound movie only while it is still 0; once set, later movies do
    // not change it.
    if (gZinScriptVersion == 0 && handle->mUserData != kZinNoHostContext) {
        gZinScriptVersion = ZinMovie::ImageVersion(handle->mMovie->Record(), handle->mMovie->RecordSize());
    }
    ClearLoadPending(target);
    ZinReplaceInstanceData(target, data, true);
    target->SetHeaderBits(ZinHeader::kLive, true);
    data->mCurrentFrame = -1;
    data->mFlags |= ZinSpriteFlags::kNew;
    ZinResetInitActions(target);
    target->SetActive(true, false);
    ZinAdvanceFrame(target);
    target->SetActive(true, true);
    if (gZinHostCallbacks.MovieLoadedIntoClip) {
        ZinString path;
        target->GetDotPath(path);
        gZinHostCallbacks.MovieLoadedIntoClip(handle->mName.CStr(), path.CStr());
    }
    RecordName(handle->mName.CStr());
    if (gZinInputPlayback) {
        // A name at 1 was learned before the bind and goes to 3; any other, including an absent
        // one that reads as 0, is stored as 2.
        const int32_t state = ZinNameStateMapOps::Get(handle->mName.CStr());
        ZinNameStateMapOps::Set(handle->mName.CStr(), state == 1 ? 3 : 2);
    }
}

// The movie's imports are unloaded unless a pending load still needs them; `chain` stops cycles.
void UnloadChain(ZinMovieList* list, ZinMovieHandle* handle, ZinMovieHandle** chain, int depth) {
    // If A imports B and B imports A, A is stored in chain[0], B in chain[1], and the second visit
    // to A returns here.
    for (int i = 0; i < depth; ++i) {
        if (chain[i] == handle) return;
    }
    // Unlink below may drop the last other reference, and the handle is still used after it.
    handle->AddRef();
    ZinSendMovieHandleLoadEvent(handle, 3);
    ZinMovieLoader* loader = ZinPlayerMovieLoader();
    if (handle->mState == 2) {
        // A handle in state 2 can hold a host context that no attached movie took over. It is
        // handed back here, and clearing mUserData keeps it from being handed back twice.
        if (handle->mUserData && handle->mUserData != kZinNoHostContext) {
            auto* context = reinterpret_cast<ZinMovieContext*>(handle->mUserData);
            if (gZinHostCallbacks.ReleaseArchive) gZinHostCallbacks.ReleaseArchive(context);
            if (gZinHostCallbacks.ReleaseMovieContext) gZinHostCallbacks.ReleaseMovieContext(context);
            handle->mUserData = 0;
        }
        list->Unlink(handle);
    } else if (handle->mState == 1) {
        list->Unlink(handle);
    } else if (handle->mState >= 3 && handle->mState <= 5 && handle->mMovie && depth < 64) {
        // The array has 64 slots and the test above keeps the index at 63 or less. A handle deeper
        // than that still gets its event, but its imports are not followed.
        chain[depth] = handle;
        ZinMovie* movie = handle->mMovie;
        // The movie is compared again on each turn, because unloading an import may change this
        // handle; a null import ends the walk.
        for (uint32_t k = 0; handle->mMovie == movie && movie->ImportHandle(k); ++k) {
            ZinMovieHandle* imported = movie->ImportHandle(k);
            if (loader && loader->ImportedByPending(imported)) continue;
            // Comparing with the listed handle skips an import that has left the list or whose
            // name now belongs to another handle.
            if (list->Find(imported->mName.CStr()) == imported) UnloadChain(list, imported, chain, depth + 1);
        }
    }
    handle->Release();
}

}  // namespace

// ---- the loader ----

bool ZinMovieLoader::QueueForBinding(ZinMovieHandle* handle) {
    // A handle is queued once. A repeat returns true without counting as a change, so it does not
    // make the binding loop start over.
    for (int32_t i = 0; i < mQueueCount; ++i) {
        if (mQueue[i] == handle) return true;
    }
    if (mQueueCount == mQueueCapacity) {
        // The capacity goes 8, 16, 32 and so on. If memory runs out the old array stays as it was
        // and the handle is not queued.
        const int32_t capacity = mQueueCapacity ? mQueueCapacity * 2 : 8;
        auto** grown = gZinMainPool ? static_cast<ZinMovieHandle**>(gZinMainPool->Alloc(sizeof(void*) * size_t(capacity))) : nullptr;
        if (!grown) return false;
        if (mQueue) {
            std::memcpy(grown, mQueue, sizeof(void*) * size_t(mQueueCount));
            gZinMainPool->Free(mQueue, sizeof(void*) * size_t(mQueueCapacity));
        }
        mQueue = grown;
        mQueueCapacity = capacity;
    }
    handle->AddRef();
    mQueue[mQueueCount++] = handle;
    ++mQueueChanges;
    return true;
}

void ZinMovieLoader::ClearQueue() {
    while (mQueueCount > 0) {
        // The slot leaves the queue before the release, so code run by the release does not find
        // the handle there.
        ZinMovieHandle* handle = mQueue[--mQueueCount];
        mQueue[mQueueCount] = nullptr;
        handle->Release();
    }
    ++mQueueChanges;
}

void ZinPendingLoad::Release() {
    if (--mRefCount > 0) return;
    // Both pointers are copied out because the entry's memory goes back to the pool before they
    // are released.
    ZinMovieHandle* handle = mHandle;
    ZinInstance* target = mTarget;
    if (gZinMainPool) gZinMainPool->Free(this, sizeof(ZinPendingLoad));
    if (handle) handle->Release();
    if (target) target->Release();
}

// Pending entries and the queue hold separate references, so both are emptied before the array
// itself is freed.
void ZinMovieLoader::Clear() {
    while (mPending) Unlist(&mPending);
    ClearQueue();
    if (mQueue && gZinMainPool) gZinMainPool->Free(mQueue, sizeof(void*) * size_t(mQueueCapacity));
    mQueue = nullptr;
    mQueueCapacity = 0;
}

void ZinMovieLoader::RemoveTarget(ZinInstance* clip) {
    for (ZinPendingLoad** link = &mPending; *link;) {
        ZinPendingLoad* entry = *link;
        if (entry->mTarget != clip) {
            link = &entry->mNext;
            continue;
        }
        // `link` stays where it is, because it now leads to the following entry.
        Unlist(link);
    }
}

bool ZinMovieLoader::HasTarget(const ZinInstance* clip) const {
    for (ZinPendingLoad* entry = mPending; entry; entry = entry->mNext) {
        if (entry->mTarget == clip) return true;
    }
    return false;
}

// Each moved entry trades its reference on the clip for one on the replacement. The caller must
// keep the clip alive itself if it uses it afterwards, as these may be the last references.
bool ZinMovieLoader::MoveTarget(ZinInstance* clip, ZinInstance* replacement) {
    bool moved = false;
    for (ZinPendingLoad* entry = mPending; entry; entry = entry->mNext) {
        if (entry->mTarget != clip) continue;
        replacement->AddRef();
        entry->mTarget = replacement;
        clip->Release();
        moved = true;
    }
    return moved;
}

// The entry starts with count 1 for the list and takes its own references on handle and target, so
// the caller keeps and must drop its own. On failure nothing has been counted. New entries go to
// the front.
bool ZinMovieLoader::Push(ZinMovieHandle* handle, ZinInstance* target) {
    auto* entry = PoolNew<ZinPendingLoad>();
    if (!entry) return false;
    handle->AddRef();
    target->AddRef();
    *entry = {1, handle, target, false, true, mPending};
    mPending = entry;
    return true;
}

// The handle's own entry is passed over, so a movie that imports itself does not count as needed.
bool ZinMovieLoader::ImportedByPending(const ZinMovieHandle* handle) const {
    for (ZinPendingLoad* e = mPending; e; e = e->mNext) {
        if (e->mHandle->mMovie && e->mHandle != handle && e->mHandle->mMovie->ImportsHandle(handle)) return true;
    }
    return false;
}

ZinMovieList* ZinPlayerMovieList() {
    ZinAnimationTarget* target = ZinCurrentTarget();
    return target ? &target->mMovies : nullptr;
}

ZinMovieLoader* ZinPlayerMovieLoader() {
    ZinAnimationTarget* target = ZinCurrentTarget();
    return target ? &target->mLoader : nullptr;
}

// Returns true when a pending entry was recorded, not when the movie is shown; binding happens
// later in ZinProcessMovieLoads. An empty name asks for the target to be unloaded.
bool ZinLoadMovieIntoTarget(ZinMovieLoader* loader, const char* name, const char* targetPath, ZinValue* listener) {
    ZinMovieList* list = ZinPlayerMovieList();
    if (!loader || !list || !name || !targetPath) return false;
    ZinValue* resolved =
        ZinVariables::Get(&gZinExecContext, ZinGetLevel(0), nullptr, ZinString(targetPath), true, false, false);
    ZinInstance* target = ZinAsClip(resolved);
    // The shared placeholder never takes a movie.
    if (!target || target == gZinEmptyCIH) return false;
    // Removing the earlier requests below may drop references on this clip, which is used until
    // the end.
    target->AddRef();
    ZinMovieHandle* handle = nullptr;
    if (*name) {
        if (ZinMovieHandle* loaded = list->FindLoaded(name)) {
            handle = loaded;
            // FindLoaded gives an uncounted handle and FindOrCreate a counted one; this evens them
            // out for the shared Release below.
            handle->AddRef();
            loader->QueueForBinding(handle);
            if (listener && listener->IsLiveType(kZinTypeMovieClipLoader)) {
                ZinSendLoaderEvent(static_cast<ZinMovieClipLoader*>(listener), name, 1);
            }
        } else if ((handle = list->FindOrCreate(name)) != nullptr) {
            handle->SetListener(listener);
            // Takes back a pending unload by swapping the two states: 6 with a previous 4 becomes
            // 4 with a previous 6. A movie that was ready is queued again, since it will not pass
            // through state 3 a second time.
            if (handle->mState == 6) {
                const int32_t previous = handle->mPreviousState;
                handle->mPreviousState = handle->mState;
                handle->mState = previous;
                if (previous == 4) loader->QueueForBinding(handle);
            }
        }
    }
    target->SetHeaderBits(ZinHeader::kLive, true);
    if (!ZinDeferLoadPending(target)) {
        target->SetState(ZinClipState::LoadPending);
        target->SetActive(false, false);
    }
    // The latest request for a clip wins. This must come before Push, or it would remove the new
    // entry as well.
    loader->RemoveTarget(target);
    bool recorded = false;
    if (handle) {
        recorded = loader->Push(handle, target);
        handle->Release();
    } else if (!*name) {
        // The unload request travels on a handle of its own that never enters the movie list. Its
        // count goes from 0 to 1 here and to 2 in Push, then back to 1; if Push fails, the Release
        // below destroys it.
        ZinMovieHandle* request = ZinMovieHandle::Create(ZinString());
        if (request) {
            request->mState = 6;
            request->mPreviousState = 1;
            request->AddRef();
            recorded = loader->Push(request, target);
            request->Release();
        }
    }
    // With no entry recorded nothing would ever end the wait, so the clip is set back.
    if (!recorded) ClearLoadPending(target);
    target->Release();
    return recorded;
}

void ZinAdvanceMovieHandles(ZinMovieList* list) {
    ZinMovieLoader* loader = ZinPlayerMovieLoader();
    if (!list || !loader) return;
    for (bool again = true; again;) {
        again = false;
        ZinMovieListNode* node = list->mHead;
        while (node) {
            ZinMovieHandle* handle = node->mHandle;
            // Unlink or the host call may drop the list's reference while the handle is still in
            // use here.
            handle->AddRef();
            bool restart = false;
            switch (handle->mState) {
            case 1:
                // The state changes before the call, so a host that attaches images inside it
                // moves the handle on to 3 without being overwritten, and the restarted walk does
                // not ask again.
                handle->SetState(2);
                if (gZinHostCallbacks.LoadMovie) gZinHostCallbacks.LoadMovie(handle->mName.CStr(), handle);
                restart = true;  // the host may have attached the images already
                break;
            case 3:
                if (handle->mMovie && handle->mMovie->ImportsReady()) {
                    handle->SetState(4);
                    handle->mMovie->ResolveImports();
                    loader->QueueForBinding(handle);
                    // Another listed movie may have been waiting for this one, so the list is
                    // walked again until a pass makes none ready.
                    again = true;
                }
                break;
            case 2:
            case 4:
            case 5:
            case 6: break;
            default:
                list->Unlink(handle);
                restart = true;
                break;
            }
            // After a restart the current node may already be freed, so its mNext is not read.
            ZinMovieListNode* next = restart ? list->mHead : node->mNext;
            handle->Release();
            node = next;
        }
    }
}

void ZinProcessMovieLoads(ZinMovieLoader* loader) {
    ZinMovieList* list = ZinPlayerMovieList();
    if (!loader || !list) return;
    ZinAdvanceMovieHandles(list);
    // While a name in the map is in another state than 2 or 3, the pending entries and the queue
    // are kept for a later call.
    if (gZinInputPlayback && !ZinNameStateMapOps::AllIn(2, 3)) return;
    // Unload requests.
    for (bool restart = true; restart;) {
        restart = false;
        for (ZinPendingLoad* entry = loader->mPending; entry; entry = entry->mNext) {
            if (entry->mHandle->mState != 6 || !entry->mTarget) continue;
            CarryOutUnload(loader, entry);
            // CarryOutUnload leaves this entry off the list, so the new walk does not meet it
            // again. The old position cannot be trusted after handlers ran.
            restart = true;
            break;
        }
    }
    // Binding.
    const bool anything = loader->mQueueCount > 0;
    for (int32_t q = 0; q < loader->mQueueCount; ++q) {
        ZinMovieHandle* handle = loader->mQueue[q];
        handle->AddRef();
        bool changed = false;
        for (bool more = true; more && !changed;) {
            more = false;
            for (ZinPendingLoad* entry = loader->mPending; entry; entry = entry->mNext) {
                if (entry->mHandle != handle || entry->mDone) continue;
                // The counter shows whether scripts run by the bind queued or cleared anything,
                // which the queue's length alone could miss.
                const uint32_t changes = loader->mQueueChanges;
                ZinInstance* target = entry->mTarget;
                target->AddRef();
                BindEntry(entry);  // scripts may take entries off the list meanwhile
                target->Release();
                changed = loader->mQueueChanges != changes;
                more = true;  // the list may have changed under the bind: walk again
                break;
            }
        }
        ZinSendMovieHandleLoadEvent(handle, 2);
        handle->Release();
        // The loop's ++q turns this into 0. Entries that were bound before the restart are marked
        // done and are not bound twice.
        if (changed) q = -1;  // restart from the start of the queue
    }
    // Bound entries are finished.
    for (ZinPendingLoad** link = &loader->mPending; *link;) {
        ZinPendingLoad* entry = *link;
        // Entries whose movie is not ready yet stay on the list for a later call.
        if (!entry->mDone) {
            link = &entry->mNext;
            continue;
        }
        Unlist(link);
    }
    if (gZinInputPlayback) ZinNameStateMapOps::Clear();
    // Uses the count from before the binding: the action pool runs only if the queue held
    // something then.
    if (anything) {
        loader->ClearQueue();
        ZinRunActionPool(ZinCurrentTarget());
    }
}

void ZinUnloadMovie(ZinMovieList* list, const char* name) {
    ZinMovieHandle* handle = list && name ? list->Find(name) : nullptr;
    if (!handle) return;
    ZinMovieHandle* chain[64];
    UnloadChain(list, handle, chain, 0);
}

void ZinUnloadAllMovies(ZinMovieList* list) {
    // Movies still waiting on their imports may import each other: their hold on each other goes first.
    for (ZinMovieListNode* node = list ? list->mHead : nullptr; node; node = node->mNext) {
        if (node->mHandle->mState == 3 && node->mHandle->mMovie) node->mHandle->mMovie->ReleaseImports();
    }
    while (list && list->mHead) {
        ZinMovieHandle* head = list->mHead->mHandle;
        // The name and the pointer are still needed after the unload, which may take the handle
        // off the list.
        head->AddRef();
        ZinUnloadMovie(list, head->mName.CStr());
        // UnloadChain unlists handles in states 1 and 2 only. The others are unlinked here, so the
        // loop gets past them.
        if (list->mHead && list->mHead->mHandle == head) list->Unlink(head);
        head->Release();
    }
}

namespace {

// A load that produced no movie: the movie is unloaded (its listener hears onLoadError) and its
// waiting targets are let go.
void FailLoad(ZinMovieHandle* handle) {
    if (ZinMovieList* list = ZinPlayerMovieList()) {
        // The list may hold another handle of the same name, which must not be unloaded in place
        // of this one; then only the event is sent.
        if (list->Find(handle->mName.CStr()) == handle) {
            ZinUnloadMovie(list, handle->mName.CStr());
        } else {
            ZinSendMovieHandleLoadEvent(handle, 3);
        }
    }
    if (ZinMovieLoader* loader = ZinPlayerMovieLoader()) {
        // This goes by handle and not by name, and it also covers a handle that is no longer
        // listed. The caller's reference keeps the handle alive while its entries go.
        for (ZinPendingLoad** link = &loader->mPending; *link;) {
            ZinPendingLoad* entry = *link;
            if (entry->mHandle != handle) {
                link = &entry->mNext;
                continue;
            }
            ClearLoadPending(entry->mTarget);
            Unlist(link);
        }
    }
}

}  // namespace

// Takes over the caller's reference: the slot is set to null and the reference dropped at the end,
// whether or not the images were accepted.
void ZinAttachMovieData(ZinMovieHandle** handleReference, uint8_t* record, size_t recordSize,
                        const uint8_t* constants, size_t constantSize, uintptr_t userData) {
    ZinLockGuard lock;
    ZinMovieHandle* handle = handleReference ? *handleReference : nullptr;
    if (!handle) return;
    *handleReference = nullptr;
    // Only a handle the host was asked for takes images; a second attach would lose the first.
    if (record && (handle->mState == 1 || handle->mState == 2)) {
        if (!handle->AttachData(record, recordSize, constants, constantSize, userData)) {
            // Stored before the failure is handled, because UnloadChain reads it to hand the
            // context of a handle in state 2 back to the host.
            handle->mUserData = userData;
            FailLoad(handle);
        }
    }
    handle->Release();
}

void ZinFailMovieLoad(ZinMovieHandle** handleReference) {
    ZinLockGuard lock;
    ZinMovieHandle* handle = handleReference ? *handleReference : nullptr;
    if (!handle) return;
    *handleReference = nullptr;
    if (handle->mState == 1 || handle->mState == 2) {
        // With 0 here UnloadChain has no context to hand back to the host.
        handle->mUserData = 0;
        FailLoad(handle);
    }
    handle->Release();
}

void ZinLoadMovie(const char* name, const char* targetPath) {
    ZinLockGuard lock;
    if (!name || !targetPath) return;
    ZinString text;
    if (!text.AssignCString(name)) return;
    const size_t n = text.Length();
    // The ending is compared without regard to case and cut off, so "Menu.SWF" with 8 bytes
    // becomes "Menu", and both spellings reach the same handle.
    if (n >= 4 && strncasecmp(text.CStr() + n - 4, ".swf", 4) == 0) {
        ZinString cut;
        if (!cut.AssignBytes(text.CStr(), n - 4)) return;
        text.Assign(cut);
    }
    ZinResetBackgroundColourSent();
    ZinLoadMovieIntoTarget(ZinPlayerMovieLoader(), text.CStr(), targetPath, nullptr);
}

// ---- the playback name-state map ----

namespace {

// The pointer points into the entry array and holds only until Set grows the map or Clear empties
// it.
ZinNameStateEntry* FindName(const char* name) {
    ZinNameStateMap* map = gZinNameStateMap;
    for (int32_t i = 0; map && i < map->mCount; ++i) {
        if (ZinMovieNamesMatch(map->mEntries[i].mName, name)) return &map->mEntries[i];
    }
    return nullptr;
}

// The entries are emptied but not destroyed, so the inline ones can be filled again.
void FreeEntries(ZinNameStateMap* map) {
    for (int32_t i = 0; i < map->mCount; ++i) {
        ZinNameStateEntry& e = map->mEntries[i];
        if (e.mValue) e.mValue->Release();
        e.mValue = nullptr;
        e.mName = ZinString();
    }
    map->mCount = 0;
}

}  // namespace

// 0 stands both for a name that is absent and for an entry without a value.
int32_t ZinNameStateMapOps::Get(const char* name) {
    ZinNameStateEntry* e = FindName(name);
    return e && e->mValue ? ZinToInteger(e->mValue) : 0;
}

bool ZinNameStateMapOps::Set(const char* name, int32_t state) {
    ZinNameStateMap* map = gZinNameStateMap;
    if (!map) return false;
    ZinValue* value = ZinIntegerValue::Create(state);
    if (!value) return false;
    // This reference passes to the entry that stores the value; the paths that fail must drop it.
    value->AddRef();
    if (ZinNameStateEntry* e = FindName(name)) {
        if (e->mValue) e->mValue->Release();
        e->mValue = value;
        return true;
    }
    if (map->mCount == map->mCapacity) {
        // The first growth goes from the 2 inline entries to 4.
        const int32_t capacity = map->mCapacity * 2;
        void* memory = gZinMainPool ? gZinMainPool->Alloc(sizeof(ZinNameStateEntry) * size_t(capacity)) : nullptr;
        if (!memory) {
            value->Release();
            return false;
        }
        auto* grown = static_cast<ZinNameStateEntry*>(memory);
        // All slots are constructed, including the unused ones, so later assignments to their
        // names work on live strings.
        for (int32_t i = 0; i < capacity; ++i) new (&grown[i]) ZinNameStateEntry{ZinString(), nullptr};
        // The value pointers move over together with their references, which is why the old array
        // does not release them.
        for (int32_t i = 0; i < map->mCount; ++i) grown[i] = map->mEntries[i];
        ZinNameStateEntry* old = map->mEntries;
        const int32_t oldCapacity = map->mCapacity;
        for (int32_t i = 0; i < oldCapacity; ++i) old[i].mName = ZinString();
        // The inline entries belong to the map itself and are used again after Clear, so only a
        // pool array is destroyed and freed.
        if (old != map->mInline) {
            for (int32_t i = 0; i < oldCapacity; ++i) old[i].~ZinNameStateEntry();
            gZinMainPool->Free(old, sizeof(ZinNameStateEntry) * size_t(oldCapacity));
        }
        map->mEntries = grown;
        map->mCapacity = capacity;
    }
    ZinNameStateEntry& e = map->mEntries[map->mCount++];
    if (!e.mName.AssignCString(name)) {
        // The slot was counted before the name was copied; taking it back keeps a half-filled
        // entry out of later searches.
        --map->mCount;
        value->Release();
        return false;
    }
    e.mValue = value;
    return true;
}

void ZinNameStateMapOps::Clear() {
    ZinNameStateMap* map = gZinNameStateMap;
    if (!map) return;
    FreeEntries(map);
    if (map->mEntries != map->mInline) {
        for (int32_t i = 0; i < map->mCapacity; ++i) map->mEntries[i].~ZinNameStateEntry();
        if (gZinMainPool) gZinMainPool->Free(map->mEntries, sizeof(ZinNameStateEntry) * size_t(map->mCapacity));
    }
    // Goes back to the 2 inline entries, so the map can be filled again right away.
    map->mEntries = map->mInline;
    map->mCapacity = 2;
}

// A missing or empty map gives true, so it does not hold back ZinProcessMovieLoads.
bool ZinNameStateMapOps::AllIn(int32_t a, int32_t b) {
    ZinNameStateMap* map = gZinNameStateMap;
    for (int32_t i = 0; map && i < map->mCount; ++i) {
        const int32_t state = map->mEntries[i].mValue ? ZinToInteger(map->mEntries[i].mValue) : 0;
        if (state != a && state != b) return false;
    }
    return true;
}

// Together with BindEntry this brings a name to 3 in either order: learned (1) and then bound, or
// bound (2) and then learned. A name not yet in the map whose movie is already loaded goes
// straight to 3.
void ZinLearnPlaybackName(const char* name) {
    if (std::strcmp(name, kFiltersName) == 0) return;
    const int32_t state = ZinNameStateMapOps::Get(name);
    if (state == 2) {
        ZinNameStateMapOps::Set(name, 3);
    } else if (state == 0) {
        ZinMovieList* list = ZinPlayerMovieList();
        ZinNameStateMapOps::Set(name, list && list->FindLoaded(name) ? 3 : 1);
    }
}
