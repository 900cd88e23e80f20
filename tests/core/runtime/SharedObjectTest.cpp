/*
 * Exercises a registry that keeps one reference-counted record per 32-bit key. The factories hand
 * out two static records instead of allocating, so a test can tell by address which one supplied a
 * record, and gFactoryCalls shows how often they ran. The records outlive each test, so every test
 * releases as many references as it took and leaves its keys unregistered.
 */
#include "core/runtime/SharedObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace QZ::StdC;

namespace {

struct Record {
    SharedObjectHeader header;
    int value = 0;
};

std::atomic<int> gFactoryCalls{0};
Record gRecordA, gRecordB;

SharedObjectHeader* MakeA() {
    gFactoryCalls.fetch_add(1);
    return &gRecordA.header;
}
SharedObjectHeader* MakeB() {
    gFactoryCalls.fetch_add(1);
    return &gRecordB.header;
}

TEST(SharedObject, OneRecordPerKeyUntilTheLastRelease) {
    gFactoryCalls = 0;
    const uint32_t key = 0x9209AE98;
    SharedObjectHeader* first = GetSharedObject(key, MakeA);
    // The key is already registered, so MakeB is passed but not run; the call only raises the
    // count from 1 to 2.
    SharedObjectHeader* second = GetSharedObject(key, MakeB);
    EXPECT_EQ(first, &gRecordA.header);
    EXPECT_EQ(second, first);
    EXPECT_EQ(gFactoryCalls.load(), 1);
    EXPECT_EQ(first->mRefCount.load(), 2);
    EXPECT_EQ(first->mKey, key);

    EXPECT_FALSE(ReleaseSharedObject(first));
    EXPECT_TRUE(ReleaseSharedObject(first));
    EXPECT_FALSE(ReleaseSharedObject(first));  // no longer registered: refused, list intact

    // A null factory makes the call a pure lookup, so null here proves the key is gone before
    // MakeB registers it afresh.
    EXPECT_EQ(GetSharedObject(key, nullptr), nullptr);
    EXPECT_EQ(GetSharedObject(key, MakeB), &gRecordB.header);
    EXPECT_EQ(gFactoryCalls.load(), 2);
    EXPECT_TRUE(ReleaseSharedObject(&gRecordB.header));
}

TEST(SharedObject, UnknownKeyWithoutFactoryChangesNothing) {
    SharedObjectHeader* held = GetSharedObject(0x5EED0A11, MakeA);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(GetSharedObject(0x12345678, nullptr), nullptr);
    EXPECT_EQ(held->mRefCount.load(), 1);
    EXPECT_TRUE(ReleaseSharedObject(held));
}

TEST(SharedObject, ManyThreadsShareOneRecordAndTheFactoryRunsOnce) {
    gFactoryCalls = 0;
    constexpr int kThreads = 8;
    std::vector<SharedObjectHeader*> got(kThreads);
    std::atomic<int> removals{0};
    // Holds the workers back until all of them have been created, so that their calls overlap as
    // far as possible.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();
            got[i] = GetSharedObject(0xC0FFEE, MakeA);
        });
    }
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(gFactoryCalls.load(), 1);
    for (SharedObjectHeader* r : got) EXPECT_EQ(r, &gRecordA.header);
    EXPECT_EQ(gRecordA.header.mRefCount.load(), kThreads);

    threads.clear();
    // Eight releases take the count from 8 to 0, and just the one that reaches 0 may report a
    // removal.
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] { removals += ReleaseSharedObject(got[i]) ? 1 : 0; });
    for (auto& t : threads) t.join();
    EXPECT_EQ(removals.load(), 1);
    EXPECT_EQ(GetSharedObject(0xC0FFEE, nullptr), nullptr);
}

}  // namespace
