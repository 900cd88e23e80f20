/*
 * Runs operations one at a time on a worker thread, in the order added, then posts the done
 * callback, if still wanted, to the run loop. An operation goes from mQueue to running to
 * mInFlight, and one shared flag, mCancelled, follows it so that Cancel can reach it at the later
 * stages. Where both locks are held, mShared->mLock is taken before mLock; the reverse order could
 * deadlock.
 */
#include "platform/foundation/runloop/OperationQueue.h"

#include <algorithm>

namespace QZ::Platform::Foundation {

// The thread starts here and uses the locks, queue and flags at once, so mWorker must be declared
// after them.
OperationQueue::OperationQueue(RunLoop& loop) : mLoop(loop), mWorker([this] { WorkerMain(); }) {}

OperationQueue::~OperationQueue() {
    {
        std::lock_guard<std::mutex> lock(mShared->mLock);
        // Blocks still waiting in the run loop see this, or find Shared gone, and return without
        // touching the queue.
        mShared->mAlive = false;
    }
    {
        std::lock_guard<std::mutex> lock(mLock);
        mbStopping = true;
        mQueue.clear();
    }
    mWake.notify_all();
    // Waits for the operation in progress, which is not interrupted.
    mWorker.join();
}

void OperationQueue::Add(std::function<void()> work, std::function<void()> done, Owner owner) {
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mbStopping) return;
        mQueue.push_back({std::move(work), std::move(done), owner, std::make_shared<bool>(false)});
    }
    mWake.notify_one();
}

void OperationQueue::Cancel(Owner owner) {
    std::lock_guard<std::mutex> shared(mShared->mLock);
    std::lock_guard<std::mutex> lock(mLock);
    std::erase_if(mQueue, [owner](const Operation& op) { return op.mOwner == owner; });
    // The pointer is tested first: with nothing running, mRunningOwner is null and would equal a
    // null owner. Work under way runs on; the flag only stops its done.
    if (mRunningCancelled && mRunningOwner == owner) *mRunningCancelled = true;
    for (Operation& op : mInFlight) {
        if (op.mOwner == owner) *op.mCancelled = true;
    }
    std::erase_if(mInFlight, [](const Operation& op) { return *op.mCancelled; });
}

void OperationQueue::CancelAll() {
    std::lock_guard<std::mutex> shared(mShared->mLock);
    std::lock_guard<std::mutex> lock(mLock);
    mQueue.clear();
    if (mRunningCancelled) *mRunningCancelled = true;
    for (Operation& op : mInFlight) *op.mCancelled = true;
    mInFlight.clear();
}

size_t OperationQueue::OperationCount() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mQueue.size() + (mbRunning ? 1 : 0);
}

// Waits for work only: done callbacks may still be pending on return. Called from inside an
// operation, it would wait for itself.
void OperationQueue::WaitUntilAllOperationsAreFinished() {
    std::unique_lock<std::mutex> lock(mLock);
    mIdle.wait(lock, [this] { return mQueue.empty() && !mbRunning; });
}

void OperationQueue::WorkerMain() {
    std::unique_lock<std::mutex> lock(mLock);
    for (;;) {
        mWake.wait(lock, [this] { return mbStopping || !mQueue.empty(); });
        if (mbStopping) break;
        Operation op = std::move(mQueue.front());
        mQueue.pop_front();
        mbRunning = true;
        mRunningOwner = op.mOwner;
        mRunningCancelled = op.mCancelled;
        lock.unlock();
        // Runs unlocked, so that the work may itself call Add or Cancel.
        op.mWork();
        lock.lock();
        mbRunning = false;
        mRunningOwner = nullptr;
        mRunningCancelled.reset();
        // mLock stays held from clearing the running fields to the entry in mInFlight, so Cancel
        // finds the operation in one or the other. Post must not run the block at once, since the
        // block takes mLock too.
        if (op.mDone && !mbStopping && !*op.mCancelled) {
            std::shared_ptr<bool> cancelled = op.mCancelled;
            std::function<void()> done = std::move(op.mDone);
            mInFlight.push_back({nullptr, nullptr, op.mOwner, cancelled});
            std::weak_ptr<Shared> shared = mShared;
            OperationQueue* self = this;
            mLoop.Post([shared, cancelled, done = std::move(done), self] {
                const std::shared_ptr<Shared> state = shared.lock();
                if (!state) return;
                {
                    std::lock_guard<std::mutex> guard(state->mLock);
                    if (!state->mAlive || *cancelled) return;
                    // Alive: the queue cannot go away before this block ends, as its destructor
                    // takes the same lock first.
                    std::lock_guard<std::mutex> queueLock(self->mLock);
                    std::erase_if(self->mInFlight, [&](const Operation& op) { return op.mCancelled == cancelled; });
                }
                // Called outside both locks, so that done may add or cancel operations without
                // deadlock.
                done();
            });
        }
        if (mQueue.empty()) mIdle.notify_all();
    }
    mIdle.notify_all();
}

}  // namespace QZ::Platform::Foundation
