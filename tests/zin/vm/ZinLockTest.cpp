// Also built with ThreadSanitizer: uses only the runtime lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "zin/vm/ZinRuntimeLock.h"

TEST(ZinRuntimeLock, RecursionAndOwner) {
    ZinLock();
    ZinLock();
    EXPECT_TRUE(gZinRuntimeLock.HasLock());
    EXPECT_EQ(gZinRuntimeLock.RecursionCount(), 2u);
    ZinUnlock();
    EXPECT_TRUE(gZinRuntimeLock.HasLock());
    ZinUnlock();
    EXPECT_EQ(gZinRuntimeLock.OwnerId(), 0u);
    EXPECT_EQ(gZinRuntimeLock.UseCount(), 0u);
}

TEST(ZinRuntimeLock, SecondThreadWaitsForTheOuterUnlock) {
    std::atomic<int> stage{0};
    int shared = 0;  // written under the lock by both threads
    ZinLock();
    ZinLock();
    std::thread other([&] {
        stage = 1;
        ZinLock();
        stage = 2;
        shared += 1;
        ZinUnlock();
    });
    while (stage.load() != 1) std::this_thread::yield();
    for (int i = 0; i < 20 && gZinRuntimeLock.UseCount() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(gZinRuntimeLock.UseCount(), 3u);  // holder twice plus the waiter
    shared += 10;
    ZinUnlock();  // the inner level: the other thread must still wait
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(stage.load(), 1);
    ZinUnlock();
    other.join();
    EXPECT_EQ(stage.load(), 2);
    ZinLock();
    EXPECT_EQ(shared, 11);
    ZinUnlock();
    EXPECT_EQ(gZinRuntimeLock.UseCount(), 0u);
}
