#include "framework/app/MessageServer.h"

#include <iterator>
#include <utility>
#include <new>
#include <type_traits>

namespace QZ::Messaging {

using QZ::Thread::FutexLock;

MessageQueue::MessageQueue(ICoreAllocator* allocator)
    : mpAllocator(allocator ? allocator : QZ::Allocator::GetDefaultAllocator()) {}

MessageQueue::~MessageQueue() { FreeAll(); }

void MessageQueue::FreeAll() {
    for (Node* list : {mpHead, mpSpare}) {
        while (list) {
            Node* next = list->mpNext;
            QZ::Allocator::DeleteObject(mpAllocator, list);
            list = next;
        }
    }
    mpHead = mpTail = mpSpare = nullptr;
    mnSize = mnSpare = 0;
}

void MessageQueue::Reset(ICoreAllocator* allocator) {
    FreeAll();
    mpAllocator = allocator ? allocator : QZ::Allocator::GetDefaultAllocator();
}

void MessageQueue::Swap(MessageQueue& other) {
    std::swap(mpAllocator, other.mpAllocator);
    std::swap(mpHead, other.mpHead);
    std::swap(mpTail, other.mpTail);
    std::swap(mnSize, other.mnSize);
    std::swap(mpSpare, other.mpSpare);
    std::swap(mnSpare, other.mnSpare);
}

bool MessageQueue::Place(Node* next, uint32_t id, IMessage* message, IHandler* target, int32_t priority) {
    Node* node = mpSpare;
    if (node) {
        mpSpare = node->mpNext;
        --mnSpare;
    } else {
        node = QZ::Allocator::NewObject<Node>(mpAllocator, "QZMessage/Queue");
        if (!node) return false;
    }
    node->mMessage.mId = id;
    node->mMessage.mpMessage = message;
    node->mMessage.mpTarget = target;
    node->mMessage.mPriority = priority;
    node->mpNext = next;
    node->mpPrev = next ? next->mpPrev : mpTail;
    (node->mpPrev ? node->mpPrev->mpNext : mpHead) = node;
    (next ? next->mpPrev : mpTail) = node;
    ++mnSize;
    return true;
}

bool MessageQueue::Place(Node* next, const Message& message) {
    return Place(next, message.mId, message.mpMessage, message.mpTarget, message.mPriority);
}

bool MessageQueue::Insert(const Message& message) {
    const int32_t priority = message.mPriority;
    if (!mpTail || mpTail->mMessage.mPriority >= priority) return Place(nullptr, message);
    if (mpHead->mMessage.mPriority < priority) return Place(mpHead, message);
    Node* next;
    if (priority > 0) {
        // High priorities sit near the front: search forward for the first lower one.
        next = mpHead;
        while (next->mMessage.mPriority >= priority) next = next->mpNext;
    } else {
        // Low priorities sit near the back: search backward for the last one at least as high.
        next = mpTail;
        while (next->mpPrev->mMessage.mPriority < priority) next = next->mpPrev;
    }
    return Place(next, message);
}

bool MessageQueue::PopFront(Message& message) {
    Node* node = mpHead;
    if (!node) return false;
    message = node->mMessage;
    mpHead = node->mpNext;
    (mpHead ? mpHead->mpPrev : mpTail) = nullptr;
    --mnSize;
    if (mnSpare < kMaxSpare) {
        node->mpNext = mpSpare;
        mpSpare = node;
        ++mnSpare;
    } else {
        QZ::Allocator::DeleteObject(mpAllocator, node);
    }
    return true;
}

namespace {

// The registrations of one send, gathered under the lock and called after it is released.
class HandlerSnapshot {
public:
    explicit HandlerSnapshot(ICoreAllocator* allocator)
        : mOverflow(QZMCore::CoreVector<Server::HandlerInfo>::allocator_type(allocator)) {}

    void Add(const Server::HandlerInfo& info) {
        if (mnLocal < kLocalCapacity) {
            new (&mLocal[mnLocal++]) Server::HandlerInfo(info);
        } else {
            mOverflow.push_back(info);
        }
    }

    void Clear() {
        mnLocal = 0;
        mOverflow.clear();
    }

    template <typename F>
    void ForEach(F&& call) {
        const auto* local = std::launder(reinterpret_cast<const Server::HandlerInfo*>(mLocal));
        for (size_t i = 0; i < mnLocal; ++i) call(local[i]);
        for (const Server::HandlerInfo& info : mOverflow) call(info);
    }

private:
    // Left uninitialised: a send fills only the slots it uses (zeroing them all cost more than the
    // rest of a send).
    static constexpr size_t kLocalCapacity = 32;
    static_assert(std::is_trivially_destructible_v<Server::HandlerInfo>);
    struct alignas(Server::HandlerInfo) Slot {
        unsigned char mBytes[sizeof(Server::HandlerInfo)];
    };
    Slot mLocal[kLocalCapacity];
    size_t mnLocal = 0;
    QZMCore::CoreVector<Server::HandlerInfo> mOverflow;
};

}  // namespace

struct Server::Gathered {
    explicit Gathered(ICoreAllocator* allocator) : mSnapshot(allocator) {}

    HandlerSnapshot mSnapshot;
    uint32_t mId = 0;
    uint64_t mRegistrations = 0;  // the count of changes they were gathered at
    bool mReusable = false;       // none holds a reference that a later delivery would need again
};

Server::~Server() { Clear(); }

void Server::Init(ICoreAllocator* allocator) {
    Clear();
    FutexLock handlerLock(mHandlerLock);
    FutexLock queueLock(mQueueLock);
    mpAllocator = allocator ? allocator : QZ::Allocator::GetDefaultAllocator();
    QZMCore::ResetContainer(mHandlers, mpAllocator);
    RegistrationsChanged();
    mQueue.Reset(mpAllocator);
    mProcessedCount = 0;
}

void Server::AddHandler(IHandler* handler, uint32_t id, bool addRef, int32_t priority) {
    if (!handler) return;
    if (addRef) handler->AddRef();
    const HandlerInfo info{handler, priority, addRef};

    FutexLock lock(mHandlerLock);
    auto found = mHandlers.find(id);
    if (found != mHandlers.end()) {
        HandlerList& list = *found->second;
        auto it = list.begin();
        while (it != list.end() && it->mPriority > priority) ++it;
        list.insert(it, info);
        RegistrationsChanged();
        return;
    }
    HandlerList* list = QZ::Allocator::NewObject<HandlerList>(mpAllocator, "QZMessage/List",
                                                              HandlerList::allocator_type(mpAllocator));
    if (!list) {
        if (addRef) handler->Release();
        return;
    }
    list->push_back(info);
    mHandlers.emplace(id, list);
    if (id == kAllMessages) mpAllMessagesList = list;
    RegistrationsChanged();
}

bool Server::RemoveHandler(IHandler* handler, uint32_t id, int32_t priority) {
    HandlerInfo removed;
    {
        FutexLock lock(mHandlerLock);
        auto found = mHandlers.find(id);
        if (found == mHandlers.end()) return false;
        HandlerList* list = found->second;
        auto it = list->begin();
        while (it != list->end() &&
               !(it->mpHandler == handler && (priority == kAnyPriority || it->mPriority == priority)))
            ++it;
        if (it == list->end()) return false;
        removed = *it;
        list->erase(it);
        RegistrationsChanged();
        if (list->empty()) {
            if (list == mpAllMessagesList) mpAllMessagesList = nullptr;
            mHandlers.erase(found);
            QZ::Allocator::DeleteObject(mpAllocator, list);
        }
    }
    // Released outside the lock: the last release may destroy a handler that calls back in.
    if (removed.mbAddRef) removed.mpHandler->Release();
    return true;
}

void Server::MessageSend(uint32_t id, IMessage* message, IHandler* target) {
    if (target) {
        target->HandleMessage(id, message);
        return;
    }
    Gathered gathered(mpAllocator);
    Deliver(id, message, gathered, false);
}

void Server::Deliver(uint32_t id, IMessage* message, Gathered& gathered, bool kept) {
    HandlerSnapshot& snapshot = gathered.mSnapshot;
    // Unchanged registrations gathered for this id need neither the lock nor a new gathering: the
    // changes counted since then are none, so gathering now would give the same list.
    const bool reuse = kept && gathered.mReusable && gathered.mId == id &&
                       mRegistrations.load(std::memory_order_acquire) == gathered.mRegistrations;
    if (!reuse) {
        snapshot.Clear();
        bool counted = false;
        FutexLock lock(mHandlerLock);
        auto collect = [&](const HandlerList* list) {
            if (!list) return;
            for (const HandlerInfo& info : *list) {
                // The reference keeps the handler alive if it is removed before its call.
                if (info.mbAddRef) {
                    info.mpHandler->AddRef();
                    counted = true;
                }
                snapshot.Add(info);
            }
        };
        collect(mpAllMessagesList);
        if (id != kAllMessages) {
            auto found = mHandlers.find(id);
            if (found != mHandlers.end()) collect(found->second);
        }
        gathered.mId = id;
        gathered.mRegistrations = mRegistrations.load(std::memory_order_relaxed);
        gathered.mReusable = !counted;
    }
    snapshot.ForEach([&](const HandlerInfo& info) {
        info.mpHandler->HandleMessage(id, message);
        if (info.mbAddRef) info.mpHandler->Release();
    });
}

void Server::MessagePost(uint32_t id, IMessage* message, int32_t priority, IHandler* target) {
    if (message) message->AddRef();
    if (target) target->AddRef();
    {
        FutexLock lock(mQueueLock);
        if (mQueue.Insert({id, message, target, priority})) return;
    }
    // Out of memory: the message is dropped with the references it would have held.
    if (target) target->Release();
    if (message) message->Release();
}

int32_t Server::ProcessQueue() {
    int32_t delivered = 0;
    Gathered gathered(mpAllocator);
    // Emptiness is decided under the queue lock: a length read without it may still be 0 just
    // after another thread's post, which would end the drain early.
    for (;;) {
        MessageQueue::Message queued;
        {
            FutexLock lock(mQueueLock);
            if (!mQueue.PopFront(queued)) break;
            ++mProcessedCount;
        }
        ++delivered;
        if (queued.mpTarget) {
            queued.mpTarget->HandleMessage(queued.mId, queued.mpMessage);
            queued.mpTarget->Release();
        } else {
            Deliver(queued.mId, queued.mpMessage, gathered, true);
        }
        if (queued.mpMessage) queued.mpMessage->Release();
    }
    return delivered;
}

bool Server::Clear() {
    // Everything is taken out under the locks and released after them, since releasing a
    // handler or a message may call back into the server.
    // The map was built over mpAllocator, so the swap keeps its nodes.
    HandlerMap handlers{HandlerMap::allocator_type(mpAllocator)};
    MessageQueue queued(mpAllocator);
    {
        FutexLock handlerLock(mHandlerLock);
        FutexLock queueLock(mQueueLock);
        handlers.swap(mHandlers);
        mpAllMessagesList = nullptr;
        RegistrationsChanged();
        mQueue.Swap(queued);
    }
    for (auto& [id, list] : handlers) {
        for (const HandlerInfo& info : *list)
            if (info.mbAddRef) info.mpHandler->Release();
        QZ::Allocator::DeleteObject(mpAllocator, list);
    }
    for (MessageQueue::Message message; queued.PopFront(message);) {
        if (message.mpTarget) message.mpTarget->Release();
        if (message.mpMessage) message.mpMessage->Release();
    }
    return true;
}

uint64_t Server::GetProcessedCount() {
    FutexLock lock(mQueueLock);
    return mProcessedCount;
}

size_t Server::GetQueueLength() {
    FutexLock lock(mQueueLock);
    return mQueue.Size();
}

size_t Server::GetHandlerCount(uint32_t id) {
    FutexLock lock(mHandlerLock);
    auto found = mHandlers.find(id);
    return found == mHandlers.end() ? 0 : found->second->size();
}

}  // namespace QZ::Messaging
