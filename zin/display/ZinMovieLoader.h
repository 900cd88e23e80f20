#pragma once
// The movie loader: load requests waiting for their movie (pending loads, newest first), the queue
// of handles ready to bind, and the per-frame pass that drives the handles' states, carries out
// unload requests and binds ready movies into the clips that asked for them.

#include <cstddef>
#include <cstdint>

#include "zin/display/ZinMovieHandle.h"

struct ZinInstance;
struct ZinValue;

// Counted: the list holds one reference, and so does whoever carries the request out across the
// scripts it runs, which may take it off the list (a removal of its target, a newer request).
struct ZinPendingLoad {
    int32_t mRefCount;
    ZinMovieHandle* mHandle;  // counted
    ZinInstance* mTarget;     // counted
    bool mDone;
    bool mListed;  // still on the pending-load list
    ZinPendingLoad* mNext;

    void AddRef() { ++mRefCount; }
    // Frees the entry at 0, releasing its handle and target.
    void Release();
};

struct ZinMovieLoader {
    ZinPendingLoad* mPending = nullptr;
    ZinMovieHandle** mQueue = nullptr;  // counted, each handle once
    int32_t mQueueCount = 0;
    int32_t mQueueCapacity = 0;
    uint32_t mQueueChanges = 0;

    // Adds the handle unless queued; false without memory.
    bool QueueForBinding(ZinMovieHandle* handle);
    void ClearQueue();
    // Every pending load and queued handle released; the queue's storage freed.
    void Clear();
    // Drops the entries aiming at the clip.
    void RemoveTarget(ZinInstance* clip);
    // Whether an entry aims at the clip.
    bool HasTarget(const ZinInstance* clip) const;
    // The entries aiming at the clip aim at the replacement instead; whether there were any.
    bool MoveTarget(ZinInstance* clip, ZinInstance* replacement);
    bool Push(ZinMovieHandle* handle, ZinInstance* target);
    // Whether a load still waits on a movie that imports the handle.
    bool ImportedByPending(const ZinMovieHandle* handle) const;
};

// The current player's movie list and loader; null without a player.
ZinMovieList* ZinPlayerMovieList();
ZinMovieLoader* ZinPlayerMovieLoader();

// loadMovie and the loader object's loadClip: the movie (".swf" already removed) into the clip the
// path names from _level0 (an empty name unloads it). Returns whether a request was recorded.
bool ZinLoadMovieIntoTarget(ZinMovieLoader* loader, const char* name, const char* targetPath, ZinValue* listener);
// One state pass over the handles, repeated while one reaches state 4.
void ZinAdvanceMovieHandles(ZinMovieList* list);
// Once per frame: handle states, unload requests, binding, then the new movies' first actions.
void ZinProcessMovieLoads(ZinMovieLoader* loader);
// Unloads the movie of that name: its listener hears onLoadError; movies it imports go too unless
// a pending load still imports them.
void ZinUnloadMovie(ZinMovieList* list, const char* name);
void ZinUnloadAllMovies(ZinMovieList* list);

// The host's completed load: images attached to the handle the reference names (the reference is
// consumed). Rejected images unload the movie with onLoadError. Sizes bound every read.
void ZinAttachMovieData(ZinMovieHandle** handleReference, uint8_t* record, size_t recordSize,
                        const uint8_t* constants, size_t constantSize, uintptr_t userData);
// The host could not load the movie the reference names (the reference is consumed): a handle
// still waiting for its images is unloaded with onLoadError.
void ZinFailMovieLoad(ZinMovieHandle** handleReference);
// The public load: a trailing ".swf" (any case) removed, the background colour sent again.
void ZinLoadMovie(const char* name, const char* targetPath);

// Input playback's name-state map: names learn states as recorded movies are named and bound.
struct ZinNameStateMapOps {
    // The state of the name, 0 when absent.
    static int32_t Get(const char* name);
    // Sets (adding when absent); false without memory.
    static bool Set(const char* name, int32_t state);
    // Every entry freed; the map keeps its inline storage.
    static void Clear();
    // Whether every entry is in one of the two states.
    static bool AllIn(int32_t a, int32_t b);
};
// A movie name read from the playback stream: a name in state 2 goes to 3, a new one enters in
// state 3 when its movie is ready, else in state 1.
void ZinLearnPlaybackName(const char* name);
