#pragma once
// Movies by name: one counted handle per named movie in the player's movie list. Names match when
// they have the same length and equal bytes after 'a'-'z' go to upper case and '\' to '/'.
//
// States: 1 requested, 2 loading (the host was asked), 3 images attached, 4 ready (imports
// resolved, bound to every target that asked), 5 unloaded by replacing its target, 6 an unload
// request (an unlisted handle with an empty name). A handle lives while anything holds it: the
// list, pending loads, the bind queue, other movies' imports, used characters, movie instance data
// and the update's per-frame array.

#include <cstddef>
#include <cstdint>

#include "zin/vm/ZinString.h"

struct ZinValue;
class ZinMovie;

struct ZinMovieHandle {
    int32_t mRefCount;
    ZinString mName;
    int32_t mState;
    int32_t mPreviousState;
    uint8_t* mRecordImage;
    uint32_t mRootOffset;
    uintptr_t mUserData;
    ZinValue* mLoaderListener;  // counted
    uint8_t* mConstantImage;
    ZinMovie* mMovie;  // the attached movie's side tables

    // A new handle (count 0, state 1), or null without memory.
    static ZinMovieHandle* Create(const ZinString& name);
    // The new count.
    int32_t AddRef() { return ++mRefCount; }
    // At 0 the handle is destroyed: an attached movie gets its reverse pass and goes back to the
    // host, the listener hears onLoadError.
    void Release();
    // The destruction itself (deferred releases end here).
    static void DestroyNow(ZinMovieHandle* handle);

    void SetState(int32_t state) {
        mPreviousState = mState;
        mState = state;
    }
    // The attach pass over the images; false (nothing changed) when they are rejected.
    bool AttachData(uint8_t* record, size_t recordSize, const uint8_t* constants, size_t constantSize,
                    uintptr_t userData);
    // The listener replaced (counted), the old one released.
    void SetListener(ZinValue* listener);

private:
    void Destroy();
};

struct ZinMovieListNode {
    ZinMovieHandle* mHandle;  // counted
    ZinMovieListNode* mNext;
};

struct ZinMovieList {
    ZinMovieListNode* mHead = nullptr;

    // A counted handle of that name, made and pushed at the head when missing; null without memory.
    ZinMovieHandle* FindOrCreate(const char* name);
    ZinMovieHandle* Find(const char* name) const;
    // The handle of that name only when it is ready (state 4 or 5); not counted.
    ZinMovieHandle* FindLoaded(const char* name) const;
    // Unlinks the handle's node and releases the list's reference; false when it is not listed.
    bool Unlink(ZinMovieHandle* handle);
    // Stores a counted pointer to each handle, at most `capacity` (the rest are left out); the count.
    int32_t Collect(ZinMovieHandle** out, int32_t capacity) const;
    int32_t Count() const;
    // Unlinks and releases every handle.
    void Clear();
};

bool ZinMovieNamesMatch(const ZinString& a, const char* b);

namespace ZinPlayer {
// The first handle of the list whose name matches (ASCII case and backslash against '/' ignored),
// with a reference for the caller; null when none does.
ZinMovieHandle* FindMovieByName(const ZinMovieList& list, const char* name);
}  // namespace ZinPlayer
