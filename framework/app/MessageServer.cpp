#include "framework/app/MessageServer.h"

#include <iterator>

namespace QZ::Messaging {

using QZ::Thread::FutexLock;

void MessageQueue::Insert(const Message& message) {
    const int32_t priority = message.mPriority;
    if (mMessages.empty() || mMessages.back().mPriority >= priority) {
        mMessages.push_back(message);
    } else if (mMessages.front().mPriority < priority) {
        mMessages.push_front(message);
    } else if (priority > 0) {
        // High priorities sit near the front: search forward for the first lower one.
        auto it = mMessages.begin();
        while (it->mPriority >= priority) ++it;
        mMessages.insert(it, message);
    } else {
        // Low priorities sit near the back: search backward for the last one at least as high.
        auto it = mMessages.end();
        while (std::prev(it)->mPriority < priority) --it;
        mMessages.insert(it, message);
    }
}

bool MessageQueue::PopFront(Message& message) {
    if (mMessages.empty()) return false;
    message = mMessages.front();
    mMessages.pop_front();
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
            mLocal[mnLocal++] = info;
        } else {
            mOverflow.push_back(info);
        }
    }

    template <typename F>
    void ForEach(F&& call) {
        for (size_t i = 0; i < mnLocal; ++i) call(mLocal[i]);
        for (const Server::HandlerInfo& info : mOverflow) call(info);
    }

private:
    static constexpr size_t kLocalCapacity = 32;
    Server::HandlerInfo mLocal[kLocalCapacity];
    size_t mnLocal = 0;
    QZMCore::CoreVector<Server::HandlerInfo> mOverflow;
};

}  // namespace

Server::~Server() { Clear(); }

void Server::Init(ICoreAllocator* allocator) {
    Clear();
    FutexLock handlerLock(mHandlerLock);
    FutexLock queueLock(mQueueLock);
    mpAllocator = allocator ? allocator : QZ::Allocator::GetDefaultAllocator();
    QZMCore::ResetContainer(mHandlers, mpAllocator);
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
        if (list->empty()) {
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
    HandlerSnapshot snapshot(mpAllocator);
    {
        FutexLock lock(mHandlerLock);
        auto collect = [&](uint32_t key) {
            auto found = mHandlers.find(key);
            if (found == mHandlers.end()) return;
            for (const HandlerInfo& info : *found->second) {
                // The reference keeps the handler alive if it is removed before its call.
                if (info.mbAddRef) info.mpHandler->AddRef();
                snapshot.Add(info);
            }
        };
        collect(kAllMessages);
        if (id != kAllMessages) collect(id);
    }
    snapshot.ForEach([&](const HandlerInfo& info) {
        info.mpHandler->HandleMessage(id, message);
        if (info.mbAddRef) info.mpHandler->Release();
    });
}

void Server::MessagePost(uint32_t id, IMessage* message, int32_t priority, IHandler* target) {
    if (message) message->AddRef();
    if (target) target->AddRef();
    FutexLock lock(mQueueLock);
    mQueue.Insert({id, message, target, priority});
}

int32_t Server::ProcessQueue() {
    int32_t delivered = 0;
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
            MessageSend(queued.mId, queued.mpMessage, nullptr);
        }
        if (queued.mpMessage) queued.mpMessage->Release();
    }
    return delivered;
}

bool Server::Clear() {
    // Everything is taken out under the locks and released after them, since releasing a
    // handler or a message may call back into the server.
    // Both containers were built over mpAllocator, so the swap and the splice keep their nodes.
    HandlerMap handlers{HandlerMap::allocator_type(mpAllocator)};
    MessageQueue::List queued{MessageQueue::List::allocator_type(mpAllocator)};
    {
        FutexLock handlerLock(mHandlerLock);
        FutexLock queueLock(mQueueLock);
        handlers.swap(mHandlers);
        mQueue.MoveAllTo(queued);
    }
    for (auto& [id, list] : handlers) {
        for (const HandlerInfo& info : *list)
            if (info.mbAddRef) info.mpHandler->Release();
        QZ::Allocator::DeleteObject(mpAllocator, list);
    }
    for (const MessageQueue::Message& message : queued) {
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
