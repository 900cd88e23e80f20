#pragma once
// A queue of one worker thread: operations run one at a time, in order; each may hand a
// completion back to the run loop. Cancelling (by owner or all) drops operations not yet started
// and the completions not yet run, that of the operation running at the time included. The destructor cancels everything, waits for the running
// operation and joins the worker, so no thread outlives the queue.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/foundation/runloop/RunLoop.h"

namespace QZ::Platform::Foundation {

class OperationQueue {
public:
    using Owner = const void*;

    explicit OperationQueue(RunLoop& loop);
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    // `work` runs on the worker; `done`, when given, later on the run loop's thread.
    void Add(std::function<void()> work, std::function<void()> done = {}, Owner owner = nullptr);
    void Cancel(Owner owner);
    void CancelAll();
    // Operations queued or running.
    size_t OperationCount() const;
    // Blocks until no operation is queued or running (completions may still be waiting).
    void WaitUntilAllOperationsAreFinished();

private:
    struct Operation {
        std::function<void()> mWork;
        std::function<void()> mDone;
        Owner mOwner;
        std::shared_ptr<bool> mCancelled;  // read and written under mLock
    };
    // Shared with completions posted to the loop, which may run after the queue is gone.
    struct Shared {
        std::mutex mLock;
        bool mAlive = true;
    };

    void WorkerMain();

    RunLoop& mLoop;
    mutable std::mutex mLock;
    std::condition_variable mWake;
    std::condition_variable mIdle;
    std::deque<Operation> mQueue;
    std::vector<Operation> mInFlight;  // finished work whose completion is still posted
    // The operation whose work runs now: cancelling its owner drops its completion too.
    Owner mRunningOwner = nullptr;
    std::shared_ptr<bool> mRunningCancelled;
    bool mbRunning = false;
    bool mbStopping = false;
    std::shared_ptr<Shared> mShared = std::make_shared<Shared>();
    std::thread mWorker;
};

}  // namespace QZ::Platform::Foundation
