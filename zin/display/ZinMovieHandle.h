#pragma once
// Movies by name: one counted handle per named movie in the player's movie list. Names match when
// they have the same length and equal bytes after 'a'-'z' go to upper case and '\' to '/'.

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
    ZinValue* mLoaderListener;
    uint8_t* mConstantImage;
    ZinMovie* mMovie;  // the attached movie's side tables

    // A new handle (count 0, state 1), or null without memory.
    static ZinMovieHandle* Create(const ZinString& name);
    void AddRef() { ++mRefCount; }
    void Release();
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
    // Unlinks and releases every handle.
    void Clear();
};

bool ZinMovieNamesMatch(const ZinString& a, const char* b);
