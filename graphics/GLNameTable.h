#pragma once
// The client names of the shadowing contexts. For each managed kind of GL object the context hands
// its caller a name of its own in place of GL's: the index of a slot in this table plus one, so
// never 0, never 0xFFFFFFFF and never an address. A slot holds the object's GL name (replaced when
// the object is made again after a lost context) and a shared reference to its record. Lookups
// are O(1); walks follow creation order. A name of a deleted object is unknown until its slot
// serves a new object, as GL reuses its own names.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace QZ::Graphics {

// The GL name a shadowing context passes for a client name it does not know.
inline constexpr uint32_t kUnknownGLName = 0xFFFFFFFFu;

template <typename Record>
class GLNameTable {
public:
    struct Handle {
        uint32_t mGLName = 0;
        std::shared_ptr<Record> mRecord;
    };

    // Takes a slot for a new object and answers its client name (0 when the table is full).
    uint32_t Add(uint32_t glName, std::shared_ptr<Record> record) {
        uint32_t index;
        if (mFree != kNone) {
            index = mFree;
            mFree = mSlots[index].mNext;
        } else {
            if (mSlots.size() >= kMaxSlots) return 0;
            index = static_cast<uint32_t>(mSlots.size());
            mSlots.emplace_back();
        }
        Slot& slot = mSlots[index];
        slot.mHandle.mGLName = glName;
        slot.mHandle.mRecord = std::move(record);
        slot.mLive = true;
        slot.mPrevious = mLast;
        slot.mNext = kNone;
        (mLast == kNone ? mFirst : mSlots[mLast].mNext) = index;
        mLast = index;
        ++mCount;
        return index + 1;
    }

    // The handle of a live object, or null for 0, names never given and names of deleted objects.
    Handle* Find(uint32_t clientName) {
        const uint32_t index = clientName - 1;
        if (clientName == 0 || index >= mSlots.size() || !mSlots[index].mLive) return nullptr;
        return &mSlots[index].mHandle;
    }
    const Handle* Find(uint32_t clientName) const { return const_cast<GLNameTable*>(this)->Find(clientName); }

    // The GL name to pass for a client name: 0 for 0, the object's GL name, or kUnknownGLName.
    uint32_t Translate(uint32_t clientName) const {
        if (clientName == 0) return 0;
        const Handle* handle = Find(clientName);
        return handle ? handle->mGLName : kUnknownGLName;
    }

    // Frees an object's slot; false when the name is not a live object's.
    bool Remove(uint32_t clientName) {
        if (!Find(clientName)) return false;
        const uint32_t index = clientName - 1;
        Slot& slot = mSlots[index];
        (slot.mPrevious == kNone ? mFirst : mSlots[slot.mPrevious].mNext) = slot.mNext;
        (slot.mNext == kNone ? mLast : mSlots[slot.mNext].mPrevious) = slot.mPrevious;
        slot.mHandle = Handle();
        slot.mLive = false;
        slot.mNext = mFree;
        mFree = index;
        --mCount;
        return true;
    }

    // Calls visit(clientName, handle) for every live object, oldest first. `visit` may remove the
    // object it is given, but no other.
    template <typename Visit>
    void ForEach(Visit&& visit) {
        for (uint32_t index = mFirst; index != kNone;) {
            const uint32_t next = mSlots[index].mNext;
            visit(index + 1, mSlots[index].mHandle);
            index = next;
        }
    }

    template <typename Visit>
    void ForEach(Visit&& visit) const {
        for (uint32_t index = mFirst; index != kNone; index = mSlots[index].mNext) visit(index + 1, mSlots[index].mHandle);
    }

    void Clear() {
        mSlots.clear();
        mFirst = mLast = mFree = kNone;
        mCount = 0;
    }

    size_t Count() const { return mCount; }

private:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    // Client names run from 1 to kMaxSlots, below kUnknownGLName.
    static constexpr size_t kMaxSlots = 0xFFFFFFFEu - 1;

    struct Slot {
        Handle mHandle;
        uint32_t mPrevious = kNone;
        uint32_t mNext = kNone;  // creation order while live, the free list after
        bool mLive = false;
    };

    std::vector<Slot> mSlots;
    uint32_t mFirst = kNone;
    uint32_t mLast = kNone;
    uint32_t mFree = kNone;
    size_t mCount = 0;
};

}  // namespace QZ::Graphics
