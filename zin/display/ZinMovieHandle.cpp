/*
 * Manages the life of counted movie handles and the singly linked list that finds them by name.
 * FindOrCreate makes a handle and pushes it on the list, and AttachData later gives it its images
 * and moves it to state 3. Unlink and Clear give up the list's reference; the last Release leads
 * to Destroy, either at once or later through DestroyNow when the render context holds the movie
 * back. Handles and nodes live in gZinMainPool memory and are freed with the size they were
 * allocated with.
 */
#include "zin/display/ZinMovieHandle.h"

#include <cstring>
#include <new>

#include "zin/display/ZinDisplayList.h"
#include "zin/display/ZinMovie.h"
#include "zin/display/ZinMovieLoader.h"
#include "zin/display/ZinRender.h"
#include "zin/display/ZinScriptCalls.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinMemoryPool.h"
#include "zin/vm/ZinValue.h"

namespace {
// For example 'b' (98) folds to 'B' (66). Bytes outside a-z, such as those of accented letters,
// are left alone and must match exactly.
char MatchByte(char c) {
    if (c >= 'a' && c <= 'z') return char(c - 32);
    return c == '\\' ? '/' : c;
}
}  // namespace

// `b` must not be null, since its length is taken at once. "ui\Menu" matches "UI/MENU": both have
// 7 bytes and fold to the same text.
bool ZinMovieNamesMatch(const ZinString& a, const char* b) {
    if (a.IsEmpty()) return false;  // handles without a name never match
    const size_t n = std::strlen(b);
    if (a.Length() != n) return false;
    const char* t = a.CStr();
    for (size_t i = 0; i < n; ++i) {
        if (MatchByte(t[i]) != MatchByte(b[i])) return false;
    }
    return true;
}

// The count starts at 0, so the caller must AddRef before any Release: a Release straight away
// would go to -1 and never destroy the handle.
ZinMovieHandle* ZinMovieHandle::Create(const ZinString& name) {
    void* memory = gZinMainPool ? gZinMainPool->Alloc(sizeof(ZinMovieHandle)) : nullptr;
    if (!memory) return nullptr;
    auto* handle = new (memory) ZinMovieHandle{0, ZinString(), 1, 1, nullptr, 0, 0, nullptr, nullptr, nullptr};
    handle->mName.Assign(name);
    return handle;
}

// When ReleaseMovie returns false the handle stays allocated with a count of 0, and DestroyNow has
// to finish it.
void ZinMovieHandle::Release() {
    if (--mRefCount != 0) return;
    // A movie that a render list still draws waits for a later publish.
    if (ZinRenderContext* context = gZinRenderContext.load(); context && mMovie && !context->ReleaseMovie(this)) return;
    DestroyNow(this);
}

void ZinMovieHandle::DestroyNow(ZinMovieHandle* self) { self->Destroy(); }

void ZinMovieHandle::Destroy() {
    // References taken and dropped while the handle goes never bring it back to 0.
    mRefCount = 1 << 30;
    if (ZinMovie* movie = mMovie; movie && mState >= 3 && mState <= 6) {
        // Cleared before the detach, so code reached from there finds no movie on the handle.
        mMovie = nullptr;
        ZinMovie::Detach(movie);
        if (mUserData != kZinNoHostContext) {
            auto* context = reinterpret_cast<ZinMovieContext*>(mUserData);
            if (gZinHostCallbacks.ReleaseArchive) gZinHostCallbacks.ReleaseArchive(context);
            if (gZinHostCallbacks.ReleaseMovie) gZinHostCallbacks.ReleaseMovie(context, mRecordImage, mConstantImage);
        }
    }
    if (!ZinIsShuttingDown()) ZinSendMovieHandleLoadEvent(this, 3);
    // The listener goes only after the event above, which is still sent with the listener in
    // place.
    SetListener(nullptr);
    this->~ZinMovieHandle();
    if (gZinMainPool) gZinMainPool->Free(this, sizeof(ZinMovieHandle));
}

// The new listener is counted before the old one is released, so setting the same listener again
// cannot drop its last reference.
void ZinMovieHandle::SetListener(ZinValue* listener) {
    if (listener) listener->AddRef();
    ZinValue* old = mLoaderListener;
    mLoaderListener = listener;
    if (old) old->Release();
}

bool ZinMovieHandle::AttachData(uint8_t* record, size_t recordSize, const uint8_t* constants, size_t constantSize,
                                uintptr_t userData) {
    ZinMovie* movie = ZinMovie::Attach(record, recordSize, constants, constantSize, userData, this, ZinPlayerMovieList());
    if (!movie) return false;
    mMovie = movie;
    ZinSendMovieHandleLoadEvent(this, 1);
    mRecordImage = record;
    mConstantImage = const_cast<uint8_t*>(constants);
    mRootOffset = movie->RootOffset();
    mUserData = userData;
    // The movie and image fields are filled in by now; ZinAdvanceMovieHandles acts on them once it
    // sees state 3.
    SetState(3);
    if (userData != kZinNoHostContext && gZinHostCallbacks.DataAttached) gZinHostCallbacks.DataAttached(mConstantImage);
    return true;
}

ZinMovieHandle* ZinMovieList::Find(const char* name) const {
    for (ZinMovieListNode* node = mHead; node; node = node->mNext) {
        if (ZinMovieNamesMatch(node->mHandle->mName, name)) return node->mHandle;
    }
    return nullptr;
}

ZinMovieHandle* ZinPlayer::FindMovieByName(const ZinMovieList& list, const char* name) {
    ZinMovieHandle* handle = name ? list.Find(name) : nullptr;
    if (handle) handle->AddRef();
    return handle;
}

ZinMovieHandle* ZinMovieList::FindLoaded(const char* name) const {
    ZinMovieHandle* handle = Find(name);
    return handle && (handle->mState == 4 || handle->mState == 5) ? handle : nullptr;
}

// Walking the links rather than the nodes removes the head and a middle node the same way. The
// release comes last, when the list is whole again; it may destroy the handle unless the caller
// holds a reference.
bool ZinMovieList::Unlink(ZinMovieHandle* handle) {
    for (ZinMovieListNode** link = &mHead; *link; link = &(*link)->mNext) {
        ZinMovieListNode* node = *link;
        if (node->mHandle != handle) continue;
        *link = node->mNext;
        if (gZinMainPool) gZinMainPool->Free(node, sizeof(ZinMovieListNode));
        handle->Release();
        return true;
    }
    return false;
}

// The caller must release each of the returned pointers.
int32_t ZinMovieList::Collect(ZinMovieHandle** out, int32_t capacity) const {
    int32_t n = 0;
    for (ZinMovieListNode* node = mHead; node && n < capacity; node = node->mNext) {
        node->mHandle->AddRef();
        out[n++] = node->mHandle;
    }
    return n;
}

int32_t ZinMovieList::Count() const {
    int32_t n = 0;
    for (ZinMovieListNode* node = mHead; node; node = node->mNext) ++n;
    return n;
}

ZinMovieHandle* ZinMovieList::FindOrCreate(const char* name) {
    ZinMovieHandle* handle = Find(name);
    if (!handle) {
        ZinString text;
        if (!text.AssignCString(name)) return nullptr;
        handle = ZinMovieHandle::Create(text);
        void* memory = gZinMainPool && handle ? gZinMainPool->Alloc(sizeof(ZinMovieListNode)) : nullptr;
        if (!memory) {
            if (handle) {
                // The new handle has count 0, so going to 1 and back to 0 is what destroys it.
                handle->AddRef();
                handle->Release();
            }
            return nullptr;
        }
        handle->AddRef();  // the list's reference
        mHead = new (memory) ZinMovieListNode{handle, mHead};
    }
    // A new handle leaves with count 2, one for the list and one for the caller.
    handle->AddRef();
    return handle;
}

void ZinMovieList::Clear() {
    while (ZinMovieListNode* node = mHead) {
        // The head moves on before the release, so code run by a handle's destruction does not
        // meet this node.
        mHead = node->mNext;
        node->mHandle->Release();
        if (gZinMainPool) gZinMainPool->Free(node, sizeof(ZinMovieListNode));
    }
}
