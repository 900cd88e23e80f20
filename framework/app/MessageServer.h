#pragma once
// The framework's event bus. Handlers register per message id with a priority; a message is either
// sent (delivered at once, on the caller's thread, to every handler of its id) or posted (queued by
// priority and delivered by the next ProcessQueue).
//
// Any thread may post, send, register or process. The handler lock guards the handler lists and
// the queue lock the queue; neither is held while a handler runs, so handlers may re-enter the
// server.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>

#include "core/runtime/Allocator.h"
#include "core/runtime/Futex.h"
#include "framework/app/ContainerAllocator.h"
#include "framework/app/EventMessage.h"
#include "framework/app/MessageIds.h"

namespace QZ::Messaging {

class IHandler {
public:
    virtual ~IHandler() = default;
    // The result is not examined.
    virtual bool HandleMessage(uint32_t id, IMessage* message) = 0;
    // Called only for registrations made with the add-reference flag and for post targets.
    virtual int32_t AddRef() { return 1; }
    virtual int32_t Release() { return 1; }
};

// Matches a registration of any priority in RemoveHandler.
inline constexpr int32_t kAnyPriority = -9999;

// Queued messages in delivery order: by descending priority, first in first out among equals. A
// doubly linked list of nodes from the allocator; delivered nodes are kept for the next posts (up
// to kMaxSpare), so a steady flow of messages allocates nothing.
class MessageQueue {
public:
    struct Message {
        uint32_t mId = 0;
        IMessage* mpMessage = nullptr;
        IHandler* mpTarget = nullptr;  // null: every handler of the id
        int32_t mPriority = 0;
    };

    explicit MessageQueue(ICoreAllocator* allocator = nullptr);
    ~MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // Frees every node, queued or spare, and uses `allocator` from then on.
    void Reset(ICoreAllocator* allocator);
    // False when no node could be allocated (the message is not queued).
    bool Insert(const Message& message);
    bool PopFront(Message& message);
    size_t Size() const { return mnSize; }
    // Exchanges the contents, allocators included.
    void Swap(MessageQueue& other);

private:
    struct Node {
        Message mMessage;
        Node* mpPrev;
        Node* mpNext;
    };
    static constexpr size_t kMaxSpare = 64;

    void FreeAll();
    // Links a node holding the message before `next` (null: at the back). Field by field: the caller
    // has just written the message that way, and a wider copy out of memory would wait on those stores.
    bool Place(Node* next, uint32_t id, IMessage* message, IHandler* target, int32_t priority);
    bool Place(Node* next, const Message& message);

    ICoreAllocator* mpAllocator;
    Node* mpHead = nullptr;
    Node* mpTail = nullptr;
    size_t mnSize = 0;
    Node* mpSpare = nullptr;  // singly linked through mpNext
    size_t mnSpare = 0;
};

class Server {
public:
    struct HandlerInfo {
        IHandler* mpHandler = nullptr;
        int32_t mPriority = 0;
        bool mbAddRef = false;
    };

    Server() = default;
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Empty queue and map over `allocator`, processed count 0.
    void Init(ICoreAllocator* allocator);

    // Inserts in front of the first registration of a lower or equal priority, so that among equal
    // priorities the newest runs first. A null handler is ignored. With `addRef` the handler is
    // referenced for as long as it stays registered.
    void AddHandler(IHandler* handler, uint32_t id, bool addRef, int32_t priority);
    // Removes the first registration of `handler` for `id` with this priority (kAnyPriority: any).
    bool RemoveHandler(IHandler* handler, uint32_t id, int32_t priority);

    // Delivers now: to `target` alone when given, otherwise to the handlers of kAllMessages and
    // then to those of `id`, as registered when the call starts. The message's count is untouched.
    void MessageSend(uint32_t id, IMessage* message, IHandler* target = nullptr);
    // Queues the message, taking a reference on it and on the target.
    void MessagePost(uint32_t id, IMessage* message, int32_t priority = 0, IHandler* target = nullptr);
    // Delivers queued messages until the queue is empty, including those posted meanwhile.
    // Returns the number delivered.
    int32_t ProcessQueue();
    // Drops every registration and every queued message.
    bool Clear();

    uint64_t GetProcessedCount();
    size_t GetQueueLength();
    size_t GetHandlerCount(uint32_t id);

private:
    struct Gathered;  // the registrations gathered for one delivery (MessageServer.cpp)

    // MessageSend without a target. With `kept`, the registrations gathered for the previous message
    // are used again when they are of the same id and none has changed since.
    void Deliver(uint32_t id, IMessage* message, Gathered& gathered, bool kept);
    // Counts a change of the registrations; called under the handler lock.
    void RegistrationsChanged() { mRegistrations.store(mRegistrations.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

    using HandlerList = std::list<HandlerInfo, QZ::Allocator::CoreStdAllocator<HandlerInfo>>;
    using HandlerMap =
        std::unordered_map<uint32_t, HandlerList*, std::hash<uint32_t>, std::equal_to<uint32_t>,
                           QZ::Allocator::CoreStdAllocator<std::pair<const uint32_t, HandlerList*>>>;

    ICoreAllocator* mpAllocator = QZ::Allocator::GetDefaultAllocator();  // handler lists
    MessageQueue mQueue;
    QZ::Thread::Futex mQueueLock;
    uint64_t mProcessedCount = 0;
    HandlerMap mHandlers;
    HandlerList* mpAllMessagesList = nullptr;  // mHandlers' list for kAllMessages: one look-up less per send
    QZ::Thread::Futex mHandlerLock;
    // Changes of the registrations so far, read without the lock: a burst of posts of one id is
    // delivered with one gathering under the handler lock instead of one per message.
    std::atomic<uint64_t> mRegistrations{0};
};

}  // namespace QZ::Messaging
