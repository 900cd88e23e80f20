#pragma once
// Messages of the message server: the reference-counted message interface and the framework's one
// message record.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/runtime/Allocator.h"

namespace QZ::Messaging {

class IMessage {
public:
    virtual ~IMessage() = default;
    // Both return the new count.
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
};

}  // namespace QZ::Messaging

namespace QZMCore {

// A message record. A posted record comes from an allocator with count 0: the queue's reference
// is the only one, and dropping it destroys the record and returns it to that allocator. A record
// without an allocator (built on the stack to be sent) is never destroyed by Release; its owner
// destroys it.
class EventMessage : public QZ::Messaging::IMessage {
public:
    // Room for the producer's values: coordinates, codes, flags and object pointers.
    static constexpr uint32_t kPayloadSize = 40;

    explicit EventMessage(ICoreAllocator* allocator = nullptr) : mpAllocator(allocator) {}
    ~EventMessage() override;
    EventMessage(const EventMessage&) = delete;
    EventMessage& operator=(const EventMessage&) = delete;

    // A record in storage from `allocator` (object form), count 0; null when the allocation fails.
    static EventMessage* Create(ICoreAllocator* allocator, const char* name);

    int32_t AddRef() override;
    int32_t Release() override;
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_relaxed); }
    ICoreAllocator* GetAllocator() const { return mpAllocator; }

    int32_t GetSourceId() const { return mSourceId; }
    void SetSourceId(int32_t id) { mSourceId = id; }
    uint32_t GetArgument() const { return mArgument; }
    void SetArgument(uint32_t value) { mArgument = value; }
    uint32_t GetArgument2() const { return mArgument2; }
    void SetArgument2(uint32_t value) { mArgument2 = value; }

    // The message keeps its own copy of the text; null clears it.
    void SetText(const char* text);
    const char* GetText() const { return mpText; }

    // Payload values at byte offsets chosen by the producer. A value that does not fit inside the
    // payload is not stored, and reads as a zero value.
    template <typename T>
    bool SetPayload(uint32_t offset, const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (offset > kPayloadSize || sizeof(T) > kPayloadSize - offset) return false;
        std::memcpy(mPayload + offset, &value, sizeof(T));
        return true;
    }
    template <typename T>
    T GetPayload(uint32_t offset) const {
        static_assert(std::is_trivially_copyable_v<T>);
        T value{};
        if (offset <= kPayloadSize && sizeof(T) <= kPayloadSize - offset)
            std::memcpy(&value, mPayload + offset, sizeof(T));
        return value;
    }

private:
    std::atomic<int32_t> mRefCount{0};
    ICoreAllocator* mpAllocator = nullptr;
    int32_t mSourceId = -1;
    uint32_t mArgument = 0;
    char* mpText = nullptr;
    uint32_t mArgument2 = 0;
    alignas(8) unsigned char mPayload[kPayloadSize] = {};
};

}  // namespace QZMCore
