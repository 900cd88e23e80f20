/*
 * Tests the message server and its priority queue on a single thread. The handlers of a test write
 * to one shared log, and most tests compare that log with the expected order of calls. Handlers
 * also count the references the server takes on them, and a recording allocator shows which blocks
 * were requested and freed, so ownership is checked along with order. Hooks inside the handlers
 * change registrations or post messages while a delivery is running, which is where most of the
 * rules lie. The queue has two tests of its own, against a simple model of the order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "framework/app/MessageServer.h"
#include "tests/core/io/RecordingAllocator.h"

namespace {

using QZ::Messaging::IHandler;
using QZ::Messaging::IMessage;
using QZ::Messaging::kAllMessages;
using QZ::Messaging::kAnyPriority;
using QZ::Messaging::MessageQueue;
using QZ::Messaging::Server;
using QZMCore::EventMessage;

struct Call {
    std::string handler;
    uint32_t id;
    bool operator==(const Call&) const = default;
};

// Records each delivery in a log shared by the handlers of a test.
class LoggingHandler : public IHandler {
public:
    // The log is held by reference and has to outlive the handler. In the fixture it is declared
    // before the handlers, so it is destroyed after them.
    LoggingHandler(std::string name, std::vector<Call>& log) : mName(std::move(name)), mLog(log) {}
    bool HandleMessage(uint32_t id, IMessage* message) override {
        mLog.push_back({mName, id});
        mLastMessage = message;
        if (mOnMessage) mOnMessage(id, message);
        return true;
    }
    // These only count. Release never deletes, as the fixture owns the handlers, so mRefs shows
    // how many references the server holds at the moment.
    int32_t AddRef() override { return ++mRefs; }
    int32_t Release() override { return --mRefs; }

    std::string mName;
    std::vector<Call>& mLog;
    IMessage* mLastMessage = nullptr;
    std::function<void(uint32_t, IMessage*)> mOnMessage;
    int32_t mRefs = 0;
};

class MessageServerTest : public ::testing::Test {
protected:
    void SetUp() override { mServer.Init(&mAllocator); }
    void TearDown() override {
        // Queued messages and handler lists count as live memory, so they have to go before the
        // check.
        mServer.Clear();
        EXPECT_EQ(mAllocator.mnLive, 0);
    }

    LoggingHandler& Handler(const std::string& name) {
        // Each handler has its own allocation, so references handed out earlier stay valid when
        // the vector grows, even if a test adds a handler in the middle of a send.
        mHandlers.push_back(std::make_unique<LoggingHandler>(name, mLog));
        return *mHandlers.back();
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const Call& call : mLog) names.push_back(call.handler);
        return names;
    }
    // The tag lets a hook tell messages apart. The message comes from the recording allocator,
    // which is what allows Freed to find its block later.
    EventMessage* NewMessage(int32_t tag) {
        EventMessage* message = EventMessage::Create(&mAllocator, "test message");
        message->SetArgument(static_cast<uint32_t>(tag));
        return message;
    }

    bool Freed(const void* block) const {
        return std::any_of(mAllocator.mFrees.begin(), mAllocator.mFrees.end(),
                           [&](const auto& free) { return free.first == block; });
    }

    QZTest::RecordingAllocator mAllocator;
    Server mServer;
    std::vector<Call> mLog;
    std::vector<std::unique_ptr<LoggingHandler>> mHandlers;
};

TEST_F(MessageServerTest, HandlersRunByPriorityNewestFirstAmongEquals) {
    mServer.AddHandler(&Handler("low"), 7, false, -5);
    mServer.AddHandler(&Handler("first0"), 7, false, 0);
    mServer.AddHandler(&Handler("high"), 7, false, 10);
    mServer.AddHandler(&Handler("second0"), 7, false, 0);
    mServer.AddHandler(&Handler("all"), kAllMessages, false, -100);
    mServer.AddHandler(&Handler("other id"), 8, false, 0);
    // Registering null is accepted and has no effect: the send below calls five handlers and no
    // more.
    mServer.AddHandler(nullptr, 7, false, 0);

    mServer.MessageSend(7, nullptr);
    // Handlers of every message come before those of the id, whatever their priority.
    EXPECT_EQ(Names(), (std::vector<std::string>{"all", "high", "second0", "first0", "low"}));

    mLog.clear();
    // With a target given, only that handler is called, here the second one created, "first0". Not
    // even the handler of all messages hears it.
    mServer.MessageSend(7, nullptr, mHandlers[1].get());
    EXPECT_EQ(Names(), (std::vector<std::string>{"first0"}));
}

TEST_F(MessageServerTest, RemoveMatchesPriorityAndDropsEmptyLists) {
    LoggingHandler& a = Handler("a");
    mServer.AddHandler(&a, 7, false, 3);
    // The same handler at another priority is a second registration, not a replacement, and both
    // share one list.
    mServer.AddHandler(&a, 7, false, 5);
    EXPECT_EQ(mServer.GetHandlerCount(7), 2u);
    const size_t listsMade = std::count_if(mAllocator.mRequests.begin(), mAllocator.mRequests.end(),
                                           [](const auto& r) { return r.name == "QZMessage/List"; });
    EXPECT_EQ(listsMade, 1u);

    // A removal has to name the exact priority or kAnyPriority. There is no registration at 4, so
    // both stay.
    EXPECT_FALSE(mServer.RemoveHandler(&a, 7, 4));
    EXPECT_FALSE(mServer.RemoveHandler(&a, 8, kAnyPriority));
    EXPECT_TRUE(mServer.RemoveHandler(&a, 7, 3));
    EXPECT_EQ(mServer.GetHandlerCount(7), 1u);
    // The list goes with its last registration.
    const int liveWithList = mAllocator.mnLive;
    EXPECT_TRUE(mServer.RemoveHandler(&a, 7, kAnyPriority));
    EXPECT_EQ(mServer.GetHandlerCount(7), 0u);
    EXPECT_LT(mAllocator.mnLive, liveWithList);
    EXPECT_FALSE(mServer.RemoveHandler(&a, 7, kAnyPriority));

    // With the list gone, a new registration has to build a new one and be found by the next send.
    mServer.AddHandler(&a, 7, false, 0);
    mServer.MessageSend(7, nullptr);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a"}));
}

TEST_F(MessageServerTest, RemovalDuringSendKeepsTheSnapshot) {
    LoggingHandler& a = Handler("a");
    LoggingHandler& b = Handler("b");
    LoggingHandler& c = Handler("c");
    // Registered in reverse, because among equal priorities the newest runs first: the calls come
    // as a, b, c.
    mServer.AddHandler(&c, 7, false, 0);
    // The true flag makes the server hold a reference on the handler for as long as it is
    // registered.
    mServer.AddHandler(&b, 7, true, 0);
    mServer.AddHandler(&a, 7, false, 0);
    EXPECT_EQ(b.mRefs, 1);
    // a removes itself and b; c is added to the id during the send.
    a.mOnMessage = [&](uint32_t, IMessage*) {
        EXPECT_TRUE(mServer.RemoveHandler(&a, 7, kAnyPriority));
        EXPECT_TRUE(mServer.RemoveHandler(&b, 7, kAnyPriority));
        // b's registration reference is gone; the send's own keeps it until its call is over.
        EXPECT_EQ(b.mRefs, 1);
        mServer.AddHandler(&Handler("late"), 7, false, 0);
    };
    mServer.MessageSend(7, nullptr);
    // The handlers are gathered before the first call, so b still runs although a has removed it,
    // and "late" does not run yet.
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(b.mRefs, 0);

    mLog.clear();
    mServer.MessageSend(7, nullptr);
    // The next send sees the changed list: a and b are gone, and "late" comes first as the newest.
    EXPECT_EQ(Names(), (std::vector<std::string>{"late", "c"}));
}

TEST_F(MessageServerTest, SendGathersMoreThanThirtyTwoHandlers) {
    // Every second handler is referenced by its registration. The priority equals the number, so
    // the last one added, 39, must be called first.
    for (int i = 0; i < 40; ++i) mServer.AddHandler(&Handler(std::to_string(i)), 7, i % 2 == 0, i);
    mServer.MessageSend(7, nullptr);
    ASSERT_EQ(mLog.size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(mLog[i].handler, std::to_string(39 - i));
    // The references taken for the send are gone again; the even-numbered handlers keep the one
    // from their registration.
    for (const auto& handler : mHandlers)
        EXPECT_EQ(handler->mRefs, std::stoi(handler->mName) % 2 == 0 ? 1 : 0);
}

// The queue keeps descending priority and posting order among equals, wherever it inserts from.
TEST(MessageQueueTest, OrderMatchesAStableSortByPriority) {
    // The fixed seed makes every run use the same sequence. Only seven priorities for 500 messages
    // means many equal ones, which is where the posting order matters.
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> priorities(-3, 3);
    MessageQueue queue;
    std::vector<MessageQueue::Message> expected;
    for (uint32_t i = 0; i < 500; ++i) {
        const MessageQueue::Message message{i, nullptr, nullptr, priorities(random)};
        queue.Insert(message);
        expected.push_back(message);
    }
    // A stable sort keeps equal priorities in the order they were inserted, which is exactly the
    // rule for the queue.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.mPriority > b.mPriority; });
    MessageQueue::Message message;
    for (const MessageQueue::Message& want : expected) {
        ASSERT_TRUE(queue.PopFront(message));
        EXPECT_EQ(message.mId, want.mId);
    }
    EXPECT_FALSE(queue.PopFront(message));
}

// Pops between the posts reuse delivered nodes: the order must still be the stable one, and a steady
// flow must not allocate once the spare nodes exist.
TEST(MessageQueueTest, InterleavedPopsReuseNodesAndKeepTheOrder) {
    QZTest::RecordingAllocator allocator;
    {
        MessageQueue queue(&allocator);
        std::mt19937 random(11);
        std::vector<MessageQueue::Message> model;  // kept in delivery order
        uint32_t next = 0;
        for (int step = 0; step < 3000; ++step) {
            // Three of five steps insert on average, so the queue grows by about one message in
            // five steps, to around 600 at the end, while pops keep handing back nodes.
            if (random() % 5 < 3) {
                const MessageQueue::Message message{next++, nullptr, nullptr, static_cast<int32_t>(random() % 7) - 3};
                ASSERT_TRUE(queue.Insert(message));
                // The place before the first lower priority is also the place behind all equal
                // ones.
                auto at = std::find_if(model.begin(), model.end(),
                                       [&](const auto& m) { return m.mPriority < message.mPriority; });
                model.insert(at, message);
            } else {
                MessageQueue::Message popped;
                // A pop succeeds exactly when the model holds something; on an empty queue it must
                // return false.
                ASSERT_EQ(queue.PopFront(popped), !model.empty());
                if (model.empty()) continue;
                EXPECT_EQ(popped.mId, model.front().mId);
                model.erase(model.begin());
            }
            ASSERT_EQ(queue.Size(), model.size());
        }
        MessageQueue::Message popped;
        // Draining the queue leaves its nodes spare. From here on, one message in and one out has
        // to run on those, so the number of requests must not change.
        while (queue.PopFront(popped)) {}
        const size_t allocations = allocator.mRequests.size();
        for (uint32_t i = 0; i < 100; ++i) {
            ASSERT_TRUE(queue.Insert({i, nullptr, nullptr, 0}));
            ASSERT_TRUE(queue.PopFront(popped));
            EXPECT_EQ(popped.mId, i);
        }
        EXPECT_EQ(allocator.mRequests.size(), allocations);
    }
    // The queue has been destroyed by now and must have returned its spare nodes as well.
    EXPECT_EQ(allocator.mnLive, 0);
}

// A post that gets no node drops the message with the references it took.
TEST_F(MessageServerTest, PostWithoutMemoryReleasesTheMessageAndTarget) {
    LoggingHandler& target = Handler("target");
    EventMessage* message = NewMessage(1);
    // Refusal starts only after the message exists, so what fails is the allocation made by the
    // post.
    mAllocator.RefuseAfter(0);
    mServer.MessagePost(1, message, 0, &target);
    mAllocator.RefuseAfter(-1);
    EXPECT_EQ(mServer.GetQueueLength(), 0u);
    EXPECT_EQ(target.mRefs, 0);
    // The message is freed even though the post failed, so a caller must not touch it after
    // posting, whatever the outcome.
    EXPECT_TRUE(Freed(message));
    EXPECT_EQ(mServer.ProcessQueue(), 0);
}

// The handlers of every message, removed to the last and registered again, or cleared, are found
// anew.
TEST_F(MessageServerTest, EveryMessageHandlersComeAndGo) {
    LoggingHandler& all = Handler("all");
    LoggingHandler& one = Handler("one");
    mServer.AddHandler(&one, 3, false, 0);
    // Each round logs "all", "one" and then "one" alone. The second round shows that registering
    // again works after the last such handler was removed.
    for (int round = 0; round < 2; ++round) {
        mServer.AddHandler(&all, kAllMessages, false, 0);
        mServer.MessageSend(3, nullptr);
        EXPECT_TRUE(mServer.RemoveHandler(&all, kAllMessages, kAnyPriority));
        mServer.MessageSend(3, nullptr);
    }
    mServer.AddHandler(&all, kAllMessages, false, 0);
    mServer.Clear();
    // Clear has dropped both handlers, so this send adds nothing to the log.
    mServer.MessageSend(3, nullptr);
    mServer.AddHandler(&all, kAllMessages, false, 0);
    // Sending the id for all messages itself must call the handler once, not once for each way it
    // could be found.
    mServer.MessageSend(kAllMessages, nullptr);
    EXPECT_EQ(Names(), (std::vector<std::string>{"all", "one", "one", "all", "one", "one", "all"}));
}

TEST_F(MessageServerTest, ProcessQueueDeliversInOrderIncludingPostsMadeMeanwhile) {
    LoggingHandler& a = Handler("a");
    for (uint32_t id : {1u, 2u, 3u, 4u, 5u}) mServer.AddHandler(&a, id, false, 0);
    a.mOnMessage = [&](uint32_t id, IMessage*) {
        // Posted during processing with the default priority, so it queues behind message 2 and is
        // still delivered by the same ProcessQueue call.
        if (id == 1) mServer.MessagePost(5, nullptr);
    };
    mServer.MessagePost(1, nullptr);
    mServer.MessagePost(2, nullptr);
    mServer.MessagePost(3, nullptr, 4);  // overtakes the two already queued
    mServer.MessagePost(4, nullptr, 4);
    EXPECT_EQ(mServer.GetQueueLength(), 4u);

    EXPECT_EQ(mServer.ProcessQueue(), 5);
    std::vector<uint32_t> ids;
    for (const Call& call : mLog) ids.push_back(call.id);
    // 3 and 4 share priority 4 and keep their order; 1 and 2 follow, and then the 5 that was
    // posted by the handler of 1.
    EXPECT_EQ(ids, (std::vector<uint32_t>{3, 4, 1, 2, 5}));
    EXPECT_EQ(mServer.GetProcessedCount(), 5u);
    EXPECT_EQ(mServer.ProcessQueue(), 0);
}

// Consecutive messages of one id are delivered to the registrations as they stand at each message:
// every change made by a handler in between is seen, and a referenced handler is referenced anew
// for every delivery.
TEST_F(MessageServerTest, ABurstOfOneIdSeesEveryChangeOfTheRegistrations) {
    LoggingHandler& a = Handler("a");
    LoggingHandler& late = Handler("late");
    LoggingHandler& counted = Handler("counted");
    LoggingHandler& all = Handler("all");
    mServer.AddHandler(&a, 7, false, 0);
    int aCalls = 0, lateCalls = 0;
    a.mOnMessage = [&](uint32_t, IMessage*) {
        // The first message adds "late", which must wait for the second. There it runs before a,
        // being newer, and a then removes itself.
        if (++aCalls == 1) mServer.AddHandler(&late, 7, false, 0);
        else EXPECT_TRUE(mServer.RemoveHandler(&a, 7, kAnyPriority));
    };
    late.mOnMessage = [&](uint32_t, IMessage*) {
        if (++lateCalls == 2) mServer.AddHandler(&counted, 7, true, 0);
        if (lateCalls == 4) mServer.AddHandler(&all, kAllMessages, false, 0);
    };
    // One reference belongs to the registration and one to the delivery in progress.
    counted.mOnMessage = [&](uint32_t, IMessage*) { EXPECT_EQ(counted.mRefs, 2); };
    for (uint32_t id : {7u, 7u, 7u, 7u, 7u, 8u, 7u}) mServer.MessagePost(id, nullptr);

    EXPECT_EQ(mServer.ProcessQueue(), 7);
    // By message: a; late, a; late; counted, late; counted, late; all; all, counted, late. The
    // sixth message has id 8 and so reaches only the handler of all messages, which was added
    // during the fifth.
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "late", "a", "late", "counted", "late", "counted", "late",
                                                 "all", "all", "counted", "late"}));
    EXPECT_EQ(counted.mRefs, 1);
}

TEST_F(MessageServerTest, PostedMessagesAreFreedThroughTheirAllocatorAfterDelivery) {
    LoggingHandler& keeper = Handler("keeper");
    LoggingHandler& target = Handler("target");
    mServer.AddHandler(&keeper, 9, false, 0);
    IMessage* kept = nullptr;
    keeper.mOnMessage = [&](uint32_t, IMessage* message) {
        // Takes a reference on the second message only, so that it outlives its delivery.
        if (static_cast<EventMessage*>(message)->GetArgument() == 2) (kept = message)->AddRef();
    };

    EventMessage* first = NewMessage(1);
    first->SetText("owned text");
    EventMessage* second = NewMessage(2);
    EventMessage* third = NewMessage(3);
    mServer.MessagePost(9, first);
    // After the post one reference remains, and it belongs to the queue. The test must not release
    // it.
    EXPECT_EQ(first->GetRefCount(), 1);
    mServer.MessagePost(9, second);
    mServer.MessagePost(9, third, 0, &target);
    // The queue references the target too, so that it lasts until the message is delivered.
    EXPECT_EQ(target.mRefs, 1);
    EXPECT_EQ(mServer.ProcessQueue(), 3);

    // The targeted message reached only its target; the first and third were freed, the second
    // lives on with the handler's reference.
    EXPECT_EQ(Names(), (std::vector<std::string>{"keeper", "keeper", "target"}));
    EXPECT_EQ(target.mRefs, 0);
    EXPECT_TRUE(Freed(first));
    EXPECT_FALSE(Freed(second));
    EXPECT_TRUE(Freed(third));
    ASSERT_EQ(kept, second);
    // The handler's reference is the last one, so this release frees the message through the
    // allocator that made it.
    EXPECT_EQ(kept->Release(), 0);
    EXPECT_TRUE(Freed(second));
}

TEST_F(MessageServerTest, ClearReleasesQueuedMessagesTargetsAndFlaggedHandlers) {
    LoggingHandler& flagged = Handler("flagged");
    LoggingHandler& target = Handler("target");
    mServer.AddHandler(&flagged, 1, true, 0);
    mServer.AddHandler(&flagged, 2, true, 0);
    // One reference for each flagged registration, even though both belong to the same handler.
    EXPECT_EQ(flagged.mRefs, 2);
    mServer.MessagePost(1, NewMessage(1));
    mServer.MessagePost(1, NewMessage(2), 0, &target);

    // Clear drops the queued messages without delivering them, so the log stays empty and
    // everything is freed before TearDown.
    EXPECT_TRUE(mServer.Clear());
    EXPECT_EQ(flagged.mRefs, 0);
    EXPECT_EQ(target.mRefs, 0);
    EXPECT_EQ(mServer.GetQueueLength(), 0u);
    EXPECT_EQ(mServer.GetHandlerCount(1), 0u);
    EXPECT_EQ(mAllocator.mnLive, 0);
    EXPECT_EQ(mServer.ProcessQueue(), 0);
    EXPECT_TRUE(mLog.empty());
}

TEST(EventMessageTest, StackRecordSurvivesItsLastReleaseAndPayloadIsBounded) {
    // Not made by Create, so the last release may only lower the count to 0; the object has to
    // stay usable, as the text check shows.
    EventMessage message;
    EXPECT_EQ(message.GetSourceId(), -1);
    message.SetText("hello");
    message.AddRef();
    EXPECT_EQ(message.Release(), 0);
    EXPECT_STREQ(message.GetText(), "hello");

    EXPECT_TRUE(message.SetPayload<float>(0, 1.5f));
    // The last offset that fits: the pointer ends exactly at the end of the payload.
    EXPECT_TRUE(message.SetPayload<void*>(EventMessage::kPayloadSize - sizeof(void*), &message));
    // Four bytes at this offset would run two past the end, so the write is refused.
    EXPECT_FALSE(message.SetPayload<uint32_t>(EventMessage::kPayloadSize - 2, 7));
    // Adding 4 to this offset in 32 bits wraps round to 3, which looks in range. The bounds check
    // has to hold in spite of that.
    EXPECT_FALSE(message.SetPayload<uint32_t>(0xFFFFFFFF, 7));
    EXPECT_EQ(message.GetPayload<float>(0), 1.5f);
    EXPECT_EQ(message.GetPayload<void*>(EventMessage::kPayloadSize - sizeof(void*)), &message);
    // A read that does not fit gives zero and not a part of the stored bytes.
    EXPECT_EQ(message.GetPayload<uint32_t>(EventMessage::kPayloadSize - 2), 0u);
}

}  // namespace
