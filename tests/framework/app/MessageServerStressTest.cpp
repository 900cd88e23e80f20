// Four threads post while the main thread processes. Also built alone with ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "framework/app/MessageServer.h"

namespace {

using QZ::Messaging::IHandler;
using QZ::Messaging::IMessage;
using QZ::Messaging::kAnyPriority;
using QZ::Messaging::Server;
using QZMCore::EventMessage;

constexpr uint32_t kMessageId = QZMCore::MakeMessageId(3, 0x42);
// Together 8000 messages. Each is identified by its thread, 0 to 3, and its number within the
// thread, 0 to 1999.
constexpr int kThreads = 4;
constexpr int kPerThread = 2000;

// Counts what is still allocated; any thread may allocate and free.
class CountingAllocator : public ICoreAllocator {
public:
    using ICoreAllocator::Alloc;
    void* Alloc(uint32_t size, const char*, uint32_t) override { return Take(size); }
    void* Alloc(uint32_t size, const char*, uint32_t, uint32_t, uint32_t) override { return Take(size); }
    void Free(void* block, uint32_t) override {
        // A null block was never counted, so it must not lower the count.
        if (!block) return;
        mLive.fetch_sub(1, std::memory_order_relaxed);
        std::free(block);
    }
    // Relaxed updates are enough, since the total is read only after all threads have been joined.
    std::atomic<int> mLive{0};

private:
    void* Take(uint32_t size) {
        mLive.fetch_add(1, std::memory_order_relaxed);
        // malloc(0) may return null, which a caller could take for a failed allocation, so at
        // least one byte is requested.
        return std::malloc(size ? size : 1);
    }
};

// Called on the processing thread only.
class CountingHandler : public IHandler {
public:
    bool HandleMessage(uint32_t, IMessage* message) override {
        // The cast relies on every message of this id being an EventMessage. Its source id and
        // argument index the table unchecked, so producers must stay within kThreads and
        // kPerThread.
        auto* event = static_cast<EventMessage*>(message);
        ++mDeliveries[event->GetSourceId()][event->GetArgument()];
        return true;
    }
    std::vector<std::vector<int>> mDeliveries =
        std::vector<std::vector<int>>(kThreads, std::vector<int>(kPerThread, 0));
};

class IgnoringHandler : public IHandler {
public:
    bool HandleMessage(uint32_t, IMessage*) override { return true; }
};

TEST(MessageServerStressTest, EveryMessagePostedFromFourThreadsIsDeliveredOnce) {
    CountingAllocator allocator;
    {
        // The inner scope destroys the server before the allocator's count is checked.
        Server server;
        server.Init(&allocator);
        CountingHandler counter;
        server.AddHandler(&counter, kMessageId, false, 0);

        // Handlers live until every send that may have gathered them has returned.
        IgnoringHandler passersBy[kThreads];
        std::atomic<int> running{kThreads};
        std::vector<std::thread> producers;
        for (int thread = 0; thread < kThreads; ++thread) {
            // The thread number is captured by value because the loop goes on changing it. The
            // rest is captured by reference and outlives the threads, which are joined below.
            producers.emplace_back([&, thread] {
                IgnoringHandler& passerBy = passersBy[thread];
                for (int i = 0; i < kPerThread; ++i) {
                    EventMessage* message = EventMessage::Create(&allocator, "stress");
                    message->SetSourceId(thread);
                    message->SetArgument(static_cast<uint32_t>(i));
                    // The three priorities make messages overtake one another while others are
                    // being taken out. The test therefore checks that each arrives once, not in
                    // which order.
                    server.MessagePost(kMessageId, message, i % 3);
                    // Registrations change while the main thread sends through the same list.
                    if (i % 64 == 0) server.AddHandler(&passerBy, kMessageId, false, -1);
                    if (i % 64 == 32) server.RemoveHandler(&passerBy, kMessageId, kAnyPriority);
                }
                // Needed because the loop ends between an add and its removal: the last add is at
                // 1984 (31 * 64), and the removal would come at 2016, past the last number, 1999.
                server.RemoveHandler(&passerBy, kMessageId, kAnyPriority);
                // Pairs with the acquire load below: once the main thread reads 0, it also sees
                // every post made before.
                running.fetch_sub(1, std::memory_order_release);
            });
        }

        int delivered = 0;
        while (running.load(std::memory_order_acquire) > 0) {
            const int count = server.ProcessQueue();
            if (count == 0) std::this_thread::yield();
            delivered += count;
        }
        for (std::thread& producer : producers) producer.join();
        // Picks up messages posted after the last pass of the loop came back but before the
        // counter was read as 0.
        delivered += server.ProcessQueue();

        EXPECT_EQ(delivered, kThreads * kPerThread);
        // Counts messages and not handler calls, so the passers-by do not add to it.
        EXPECT_EQ(server.GetProcessedCount(), static_cast<uint64_t>(kThreads * kPerThread));
        for (int thread = 0; thread < kThreads; ++thread)
            for (int i = 0; i < kPerThread; ++i)
                ASSERT_EQ(counter.mDeliveries[thread][i], 1) << "thread " << thread << " message " << i;
        EXPECT_EQ(server.GetHandlerCount(kMessageId), 1u);
    }
    EXPECT_EQ(allocator.mLive.load(), 0);
}

}  // namespace
