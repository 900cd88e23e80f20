#pragma once
// The framework's listener list. Removal only nulls a slot, so a notification walk in progress
// keeps valid indexes; the nulls are squeezed out when the outermost walk ends.

#include <algorithm>
#include <cstdint>

#include "framework/app/ContainerAllocator.h"

namespace QZMCore {

template <typename Listener>
class ListenerVector {
public:
    ListenerVector() = default;
    ~ListenerVector() = default;
    ListenerVector(const ListenerVector&) = delete;
    ListenerVector& operator=(const ListenerVector&) = delete;

    // Takes storage from `allocator` from now on; the listeners present stay.
    void Init(ICoreAllocator* allocator) {
        Compact();
        CoreVector<Listener*> listeners{typename CoreVector<Listener*>::allocator_type(allocator)};
        listeners.assign(mListeners.begin(), mListeners.end());
        ResetContainer(mListeners, allocator);
        mListeners = std::move(listeners);
    }

    // Appends a listener that is not already present; null is ignored.
    void Add(Listener* listener) {
        if (!listener || std::find(mListeners.begin(), mListeners.end(), listener) != mListeners.end())
            return;
        mListeners.push_back(listener);
    }

    // Nulls the listener's slot; null and absent listeners are ignored.
    void Remove(Listener* listener) {
        if (!listener) return;
        auto it = std::find(mListeners.begin(), mListeners.end(), listener);
        if (it == mListeners.end()) return;
        *it = nullptr;
        ++mNullListenerCount;
        if (mnWalkDepth == 0) Compact();
    }

    // Calls `call` with each listener in order. The end is read again after every call, so a
    // listener added meanwhile is reached in the same walk and a removed one is skipped.
    template <typename F>
    void ForEach(F&& call) {
        ++mnWalkDepth;
        for (size_t i = 0; i < mListeners.size(); ++i) {
            if (Listener* listener = mListeners[i]) call(listener);
        }
        // A walk nested in a listener call leaves the squeezing to the outer walk, whose indexes
        // must stay valid.
        if (--mnWalkDepth == 0) Compact();
    }

    bool Contains(const Listener* listener) const {
        return listener && std::find(mListeners.begin(), mListeners.end(), listener) != mListeners.end();
    }
    // Listeners present, not counting nulled slots.
    size_t Count() const { return mListeners.size() - static_cast<size_t>(mNullListenerCount); }

private:
    void Compact() {
        if (mNullListenerCount < 1) return;
        mListeners.erase(std::remove(mListeners.begin(), mListeners.end(), nullptr), mListeners.end());
        mNullListenerCount = 0;
    }

    CoreVector<Listener*> mListeners;
    int32_t mNullListenerCount = 0;
    int32_t mnWalkDepth = 0;
};

}  // namespace QZMCore
