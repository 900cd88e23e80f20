#pragma once
// Objects a host adds to the runtime: type 29, a member table of their own in the main pool, the
// block size in the word after it. Every operation on the table takes the runtime lock: host
// threads may build extension objects while scripts run.

#include <cstddef>
#include <cstdint>
#include <new>

#include "zin/vm/ZinObject.h"
#include "zin/vm/ZinPropertyTable.h"
#include "zin/vm/ZinValue.h"

struct ZinExtensionObject : ZinValue {
    explicit ZinExtensionObject(uint32_t memberCapacity);
    ~ZinExtensionObject() override;

    ZinPropertyTable* GetPropertyTable() override { return mTable; }
    int IsObject() override { return 1; }
    // The whole member lookup: the table, under the lock.
    ZinValue* GetMember(ZinValue* receiver, const ZinString& name) override;
    // A script assignment stores only a new name; it is always taken.
    int SetMember(ZinValue* receiver, const ZinString& name, ZinValue* value) override;
    void Free() override;
    void ClearMembers() override;
    int IsCollectable() override { return 1; }
    void EnumerateReferences() override;
    // The name the object is registered under, and its natives (host classes override both).
    virtual const char* ClassName() { return ""; }
    virtual void RegisterNatives() {}

    // Sets a member, replacing an existing one (unlike a script assignment). False without memory.
    bool AddMember(const char* name, ZinValue* value);

    ZinPropertyTable* mTable;
    uintptr_t mBlockSize;  // written by ZinAllocateObject
};
// Builds T (a ZinExtensionObject) in a block from ZinAllocateObject, keeping its block size.
template <class T, class... Args>
T* ZinConstructExtension(void* memory, Args&&... args) {
    if (!memory) return nullptr;
    const uintptr_t size = *reinterpret_cast<uintptr_t*>(static_cast<uint8_t*>(memory) + kZinExtensionBlockSizeOffset);
    T* object = ZinConstructAt<T>(memory, std::forward<Args>(args)...);
    object->mBlockSize = size;
    return object;
}

// A scope record (type 10), also a function call's activation: its table holds the locals, the
// word after it links the next outer scope (counted).
struct ZinFrameStackObject final : ZinObject {
    explicit ZinFrameStackObject(uint32_t capacity = 8) : ZinObject(kZinTypeFrameStack, capacity), mOuter(nullptr) {}
    ~ZinFrameStackObject() override { ClearReferences(); }
    void SetOuter(ZinValue* outer) {
        if (outer) outer->AddRef();
        ClearReferences();
        mOuter = outer;
    }
    void ClearReferences() override {
        ZinValue* outer = mOuter;
        mOuter = nullptr;
        if (outer) outer->Release();
    }
    void ClearMembers() override {
        ClearReferences();
        mTable.Clear();
    }
    void EnumerateReferences() override {
        mTable.EnumerateReferences(this);
        ZinVisitReference(this, &mOuter, "ParentScope", 0);
    }
    void Free() override { ZinDeleteFromPool(this, gZinObjectPool); }
    ZinValue* mOuter;
};

namespace ZinScope {
// Assigns in the first record of the chain whose table already holds the name: 1, or 0 when none.
int SetIfDefined(ZinValue* firstScope, const ZinString& name, ZinValue* value);
}  // namespace ZinScope

// A generic object copying the source's flags, links and members (numbersOnly: arrays keep only
// their numbers); null without memory.
ZinValue* ZinCloneMembers(ZinValue* source, bool numbersOnly);
