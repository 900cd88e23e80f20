#include "zin/display/ZinMovieHandle.h"

#include <cstring>
#include <new>

#include "zin/vm/ZinMemoryPool.h"
#include "zin/vm/ZinValue.h"

namespace {
char MatchByte(char c) {
    if (c >= 'a' && c <= 'z') return char(c - 32);
    return c == '\\' ? '/' : c;
}
}  // namespace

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

ZinMovieHandle* ZinMovieHandle::Create(const ZinString& name) {
    void* memory = gZinMainPool ? gZinMainPool->Alloc(sizeof(ZinMovieHandle)) : nullptr;
    if (!memory) return nullptr;
    auto* handle = new (memory) ZinMovieHandle{0, ZinString(), 1, 1, nullptr, 0, 0, nullptr, nullptr, nullptr};
    handle->mName.Assign(name);
    return handle;
}

void ZinMovieHandle::Release() {
    if (--mRefCount > 0) return;
    if (mLoaderListener) mLoaderListener->Release();
    this->~ZinMovieHandle();
    if (gZinMainPool) gZinMainPool->Free(this, sizeof(ZinMovieHandle));
}

ZinMovieHandle* ZinMovieList::Find(const char* name) const {
    for (ZinMovieListNode* node = mHead; node; node = node->mNext) {
        if (ZinMovieNamesMatch(node->mHandle->mName, name)) return node->mHandle;
    }
    return nullptr;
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
                handle->AddRef();
                handle->Release();
            }
            return nullptr;
        }
        handle->AddRef();  // the list's reference
        mHead = new (memory) ZinMovieListNode{handle, mHead};
    }
    handle->AddRef();
    return handle;
}

void ZinMovieList::Clear() {
    while (ZinMovieListNode* node = mHead) {
        mHead = node->mNext;
        node->mHandle->Release();
        if (gZinMainPool) gZinMainPool->Free(node, sizeof(ZinMovieListNode));
    }
}
