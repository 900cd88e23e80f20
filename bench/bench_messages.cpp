// The message server's post and delivery against a plain queue: a std::mutex guarding a std::deque
// of (id, message) pairs, popped under the lock and handed to the handlers registered for the id
// (looked up in a std::unordered_map and copied out under a second mutex, as the server does). One message, or a
// burst of 16, is posted and then delivered; then the ratios of each side's best of five runs.
#include "framework/app/MessageServer.h"

#include "bench/BenchRatios.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <deque>
#include <iterator>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

using QZ::Messaging::IHandler;
using QZ::Messaging::IMessage;

constexpr uint32_t kId = 0x5001;

// A message owned by the benchmark: counted, never destroyed by Release. Its calls are kept out of
// line: the compiler sees its type beside the plain queue and would inline them there, while to the
// server (and in the program) a message is known by its interface only.
class CountedMessage : public IMessage {
public:
    [[gnu::noinline]] int32_t AddRef() override { return ++mCount; }
    [[gnu::noinline]] int32_t Release() override { return --mCount; }

private:
    std::atomic<int32_t> mCount{1};
};

class CountingHandler : public IHandler {
public:
    [[gnu::noinline]] bool HandleMessage(uint32_t id, IMessage* message) override {
        mSum += id + (message != nullptr);
        return true;
    }
    uint64_t mSum = 0;
};

class PlainQueue {
public:
    void AddHandler(uint32_t id, IHandler* handler) {
        std::lock_guard lock(mHandlerMutex);
        mHandlers[id].push_back(handler);
    }
    void Post(uint32_t id, IMessage* message) {
        message->AddRef();
        std::lock_guard lock(mQueueMutex);
        mQueue.push_back({id, message});
    }
    int Process() {
        int delivered = 0;
        for (;;) {
            std::pair<uint32_t, IMessage*> next;
            {
                std::lock_guard lock(mQueueMutex);
                if (mQueue.empty()) break;
                next = mQueue.front();
                mQueue.pop_front();
            }
            // Copied under the lock, as any bus must whose handlers may register or leave meanwhile.
            IHandler* handlers[8];
            size_t count = 0;
            {
                std::lock_guard lock(mHandlerMutex);
                auto found = mHandlers.find(next.first);
                if (found != mHandlers.end())
                    for (IHandler* h : found->second)
                        if (count < std::size(handlers)) handlers[count++] = h;
            }
            for (size_t i = 0; i < count; ++i) handlers[i]->HandleMessage(next.first, next.second);
            next.second->Release();
            ++delivered;
        }
        return delivered;
    }

private:
    std::mutex mQueueMutex;
    std::deque<std::pair<uint32_t, IMessage*>> mQueue;
    std::mutex mHandlerMutex;
    std::unordered_map<uint32_t, std::vector<IHandler*>> mHandlers;
};

void BM_ServerPost(benchmark::State& state) {
    const int burst = static_cast<int>(state.range(0));
    QZ::Messaging::Server server;
    server.Init(nullptr);
    CountingHandler handler;
    server.AddHandler(&handler, kId, false, 0);
    CountedMessage message;
    for (auto _ : state) {
        for (int i = 0; i < burst; ++i) server.MessagePost(kId, &message);
        benchmark::DoNotOptimize(server.ProcessQueue());
    }
    benchmark::DoNotOptimize(handler.mSum);
    state.SetItemsProcessed(state.iterations() * burst);
}
BENCHMARK(BM_ServerPost)->Name("ours/post_deliver")->Arg(1)->Arg(16)->Repetitions(5);

void BM_PlainQueuePost(benchmark::State& state) {
    const int burst = static_cast<int>(state.range(0));
    PlainQueue queue;
    CountingHandler handler;
    queue.AddHandler(kId, &handler);
    CountedMessage message;
    for (auto _ : state) {
        for (int i = 0; i < burst; ++i) queue.Post(kId, &message);
        benchmark::DoNotOptimize(queue.Process());
    }
    benchmark::DoNotOptimize(handler.mSum);
    state.SetItemsProcessed(state.iterations() * burst);
}
BENCHMARK(BM_PlainQueuePost)->Name("plain/post_deliver")->Arg(1)->Arg(16)->Repetitions(5);

// A send alone: the handlers of the id called at once.
void BM_ServerSend(benchmark::State& state) {
    QZ::Messaging::Server server;
    server.Init(nullptr);
    CountingHandler handler;
    server.AddHandler(&handler, kId, false, 0);
    CountedMessage message;
    for (auto _ : state) server.MessageSend(kId, &message);
    benchmark::DoNotOptimize(handler.mSum);
}
BENCHMARK(BM_ServerSend)->Name("ours/send")->Repetitions(5);

}  // namespace

int main(int argc, char** argv) { return QZBench::RunWithRatios(argc, argv, "ours/", "plain/", "plain/ours"); }
