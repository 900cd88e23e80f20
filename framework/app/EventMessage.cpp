#include "framework/app/EventMessage.h"

namespace QZMCore {

EventMessage::~EventMessage() { delete[] mpText; }

EventMessage* EventMessage::Create(ICoreAllocator* allocator, const char* name) {
    return QZ::Allocator::NewObject<EventMessage>(allocator, name, allocator);
}

int32_t EventMessage::AddRef() { return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

int32_t EventMessage::Release() {
    const int32_t count = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0 && mpAllocator) {
        // Held at 1 while the record is torn down, so that a reference taken and dropped by the
        // destructor's callees cannot free it a second time.
        mRefCount.store(1, std::memory_order_relaxed);
        ICoreAllocator* allocator = mpAllocator;
        this->~EventMessage();
        allocator->Free(this, 0);
    }
    return count;
}

void EventMessage::SetText(const char* text) {
    delete[] mpText;
    mpText = nullptr;
    if (text) {
        const size_t length = std::strlen(text);
        mpText = new char[length + 1];
        std::memcpy(mpText, text, length + 1);
    }
}

}  // namespace QZMCore
