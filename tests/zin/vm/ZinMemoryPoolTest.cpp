/*
 * Drives a pool allocator through its public calls and checks each result against its own byte and
 * object counters and a counting host that tracks outstanding blocks and bytes. Sizes up to 256
 * are carved from chunks, while larger ones take a host block each. For object pools, the walk
 * over live objects relies on header words, so the helpers write a type and size into every new
 * block before walking. Blocks go back with the size they were requested with, and the pool is
 * destroyed while its host still exists, so that the final byte count can be compared with zero.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "tests/support/ZinTestHost.h"
#include "zin/vm/ZinMemoryPool.h"

namespace {

// The type occupies the bits of word 1 from 25 up; bit 0 of the same word is set while the object
// is live.
constexpr uint32_t kTypeShift = 25;
constexpr uint32_t kSmallTypeA = 2;  // test entries in the size table, restored afterwards
constexpr uint32_t kSmallTypeB = 4;

// A pool shaped like the object pool, with small chunks so that many are taken.
ZinMemoryPool* NewObjectPool(size_t initial = 1024, size_t chunk = 2048) {
    // The 256 is the largest size served from chunks. The plain pools below pass 4, false and 0
    // where this one passes 8, true and kZinWord.
    return ZinMemoryPool::Create(initial, chunk, 8, 256, 0, true, kZinWord, true);
}

// Objects of 16 and 24 bytes are too short to have a word 3, so their size has to come from this
// table by type. Keep an instance in scope for as long as such objects are walked.
struct SizeTableEntries {
    SizeTableEntries() {
        savedA = gZinObjectSizeTable[kSmallTypeA];
        savedB = gZinObjectSizeTable[kSmallTypeB];
        gZinObjectSizeTable[kSmallTypeA] = 16;
        gZinObjectSizeTable[kSmallTypeB] = 24;
    }
    ~SizeTableEntries() {
        gZinObjectSizeTable[kSmallTypeA] = savedA;
        gZinObjectSizeTable[kSmallTypeB] = savedB;
    }
    uint32_t savedA, savedB;
};

// An object of n bytes as the value classes lay it out: header in word 1, and for the extension
// type its block size in word 3.
void* NewObject(ZinMemoryPool* pool, size_t n) {
    // n must be 16, 24 or at least 32: other sizes get type 29, whose size goes in word 3, bytes
    // 24 to 31 of the block.
    void* block = pool->AllocObject(n);
    if (!block) return nullptr;
    auto* words = static_cast<uintptr_t*>(block);
    EXPECT_EQ(words[1] & 1, 1u);
    const uint32_t type = n == 16 ? kSmallTypeA : n == 24 ? kSmallTypeB : 29;
    // This overwrites the whole word, so the live bit that the allocator set has to be put back
    // along with the type.
    words[1] = (uintptr_t(type) << kTypeShift) | 1;
    if (type == 29) words[3] = n;
    return block;
}

std::vector<void*> Walk(ZinMemoryPool* pool) {
    std::vector<void*> found;
    for (void* o = pool->FirstLiveObject(); o; o = pool->NextLiveObject(o)) {
        // The cap ends a walk that runs in a circle; the oversized result then fails the caller's
        // comparison instead of hanging the test.
        found.push_back(o);
        if (found.size() > 100000) break;
    }
    return found;
}

}  // namespace

TEST(ZinMemoryPool, EdgeCases) {
    QZTest::ZinCountingHost host(true);
    ZinMemoryPool* pool = ZinMemoryPool::Create(4096, 4096, 4, 256, 0, false, 0, true);
    ASSERT_NE(pool, nullptr);
    // Taken after creation, so the pool's own host blocks are part of the baseline.
    const size_t hostBlocks = host.BlocksInUse();

    struct Case {
        size_t n;
        bool small;
        // Counters move by the size rounded up to 8: a request for 0 still takes 8, and 257 passes
        // the limit and counts as 264.
        size_t rounded;
    } cases[] = {{0, true, 8}, {1, true, 8}, {9, true, 16}, {256, true, 256}, {257, false, 264}, {5000, false, 5000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        const size_t small = pool->SmallBytes(), big = pool->BigBytes();
        void* block = pool->Alloc(c.n);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kZinWord, 0u);
        EXPECT_EQ(pool->SmallBytes() - small, c.small ? c.rounded : 0);
        EXPECT_EQ(pool->BigBytes() - big, c.small ? 0 : c.rounded);
        EXPECT_EQ(host.BlocksInUse(), hostBlocks + (c.small ? 0 : 1));
        std::memset(block, 0xAB, c.n);
        // The result tells the route taken: 1 for a block kept by the pool, 0 for one handed back
        // to the host.
        EXPECT_EQ(pool->Free(block, c.n), c.small ? 1 : 0);
        EXPECT_EQ(host.BlocksInUse(), hostBlocks);
    }

    // Last freed, first reused, for any request of the same rounded size.
    void* a = pool->Alloc(20);
    void* b = pool->Alloc(24);
    pool->Free(a, 20);
    pool->Free(b, 24);
    // 20, 24 and 17 all round to 24 and so share one free list. b was freed last and comes out
    // first, then a.
    EXPECT_EQ(pool->Alloc(17), b);
    EXPECT_EQ(pool->Alloc(24), a);
    pool->Free(a, 24);
    pool->Free(b, 17);

    EXPECT_EQ(pool->SmallBytes(), 0u);
    EXPECT_EQ(pool->BigBytes(), 0u);
    EXPECT_EQ(pool->LiveCount(), 0u);
    ZinMemoryPool::Destroy(pool);
    EXPECT_EQ(host.BytesInUse(), 0u);
    EXPECT_EQ(host.Mismatches(), 0u);
}

TEST(ZinMemoryPool, OlderChunkWithRoomIsUsedBeforeANewOne) {
    QZTest::ZinCountingHost host(true);
    ZinMemoryPool* pool = ZinMemoryPool::Create(1024, 2048, 4, 256, 0, false, 0, true);
    ASSERT_NE(pool, nullptr);
    std::vector<std::pair<void*, size_t>> blocks;
    auto take = [&](size_t n) {
        blocks.emplace_back(pool->Alloc(n), n);
        return blocks.back().first;
    };
    // First chunk: 992 usable bytes; three 256-byte blocks leave 224.
    take(256);
    take(256);
    take(256);
    const size_t chunks = host.BlocksInUse();
    take(256);  // does not fit: a second chunk
    EXPECT_EQ(host.BlocksInUse(), chunks + 1);
    while (host.BlocksInUse() == chunks + 1) take(256);  // fill the second chunk (and open a third)
    // Leave the newest chunk (2016 usable bytes) with 192 free: too little for 200 bytes, which an
    // older chunk (224 free) still has.
    const size_t now = host.BlocksInUse();
    // The loop stops on the allocation that opened the third chunk, so the last block is the first
    // one in it.
    auto* newest = static_cast<uint8_t*>(blocks.back().first);
    // Seven blocks of 256 use 1792 of the 2016 bytes and leave 224; the 32 after them brings that
    // to 192.
    for (int i = 0; i < 6; ++i) take(256);
    take(32);
    ASSERT_EQ(host.BlocksInUse(), now);
    auto* older = static_cast<uint8_t*>(take(200));
    EXPECT_EQ(host.BlocksInUse(), now);
    // The host may place chunks in either order, so the block may lie below the newest chunk or
    // beyond its 2048 bytes.
    EXPECT_TRUE(older < newest || older >= newest + 2048);
    for (auto& [block, n] : blocks) pool->Free(block, n);
    ZinMemoryPool::Destroy(pool);
    EXPECT_EQ(host.BytesInUse(), 0u);
}

TEST(ZinMemoryPool, WalkStepsOverFreedObjectsAndFindsReuse) {
    QZTest::ZinCountingHost host(true);
    SizeTableEntries table;
    ZinMemoryPool* pool = NewObjectPool();
    ASSERT_NE(pool, nullptr);
    void* a = NewObject(pool, 48);
    void* b = NewObject(pool, 48);
    void* c = NewObject(pool, 16);
    EXPECT_EQ(Walk(pool), (std::vector<void*>{a, b, c}));
    pool->Free(b, 48);
    // A size is a multiple of 8, so bit 0 reads 0 here, which tells a free block from a live
    // object.
    EXPECT_EQ(static_cast<uintptr_t*>(b)[1], 48u);  // the free block's size word
    EXPECT_EQ(Walk(pool), (std::vector<void*>{a, c}));
    void* d = NewObject(pool, 48);
    EXPECT_EQ(d, b);
    // The walk follows position in the chunk, not age: d sits in b's old place and is found
    // between a and c.
    EXPECT_EQ(Walk(pool), (std::vector<void*>{a, d, c}));
    void* big = NewObject(pool, 600);
    // At 600 bytes this object has its own host block, and the walk reports it after those in
    // chunks.
    EXPECT_EQ(Walk(pool), (std::vector<void*>{a, d, c, big}));
    for (auto [o, n] : {std::pair{a, 48}, {d, 48}, {c, 16}, {big, 600}}) pool->Free(o, size_t(n));
    EXPECT_TRUE(Walk(pool).empty());
    ZinMemoryPool::Destroy(pool);
    EXPECT_EQ(host.BytesInUse(), 0u);
}

TEST(ZinMemoryPool, RandomAllocsAndFreesWalkExactlyTheLiveSet) {
    QZTest::ZinCountingHost host(true);
    SizeTableEntries table;
    ZinMemoryPool* pool = NewObjectPool();
    ASSERT_NE(pool, nullptr);
    // A fixed seed repeats the same sequence on every run, so a failure can be reproduced.
    std::mt19937 rng(43);
    std::vector<std::pair<void*, size_t>> live;
    for (int step = 0; step < 4000; ++step) {
        if (live.empty() || rng() % 100 < 60) {
            // Every size class from 16 to 256 bytes, and big blocks above.
            size_t n = rng() % 10 == 0 ? 257 + rng() % 800 : 16 + (rng() % 31) * 8;
            if (n == 16 || n == 24 || n >= 32) {
                void* o = NewObject(pool, n);
                ASSERT_NE(o, nullptr);
                // Filling starts after the first four words, because the walk needs the type in
                // word 1 and the size in word 3 intact.
                std::memset(static_cast<uint8_t*>(o) + 4 * kZinWord, 0x5A, n > 32 ? n - 32 : 0);
                live.emplace_back(o, n);
            }
        } else {
            const size_t i = rng() % live.size();
            pool->Free(live[i].first, live[i].second);
            live[i] = live.back();
            live.pop_back();
        }
        if (step % 500 == 499) {
            std::vector<void*> walked = Walk(pool);
            std::set<void*> expected;
            for (auto& [o, n] : live) expected.insert(o);
            // Counts are compared before the sets, since a set would hide an object that the walk
            // reported twice.
            ASSERT_EQ(walked.size(), live.size());
            EXPECT_EQ(std::set<void*>(walked.begin(), walked.end()), expected);
            size_t slots = 0;
            void** list = pool->ListLiveObjects(&slots);
            ASSERT_EQ(slots, live.size());
            EXPECT_EQ(std::vector<void*>(list, list + slots), walked);
            // The caller owns the returned array and frees it by its exact size, one word per
            // slot; otherwise the final byte check would fail.
            ZinHostSizedFree(list, slots * kZinWord);
        }
    }
    for (auto& [o, n] : live) pool->Free(o, n);
    EXPECT_EQ(pool->LiveCount(), 0u);
    EXPECT_EQ(pool->SmallBytes() + pool->BigBytes(), 0u);
    ZinMemoryPool::Destroy(pool);
    EXPECT_EQ(host.BytesInUse(), 0u);
    EXPECT_EQ(host.Mismatches(), 0u);
}

TEST(ZinMemoryPool, HostFailingAtItsNthAllocation) {
    for (size_t failAt = 1; failAt <= 40; ++failAt) {
        SCOPED_TRACE(failAt);
        QZTest::ZinCountingHost host(true);
        host.FailAt(failAt);
        ZinMemoryPool* pool = ZinMemoryPool::Create(512, 512, 8, 256, 0, true, kZinWord, true);
        if (!pool) {
            // A failed creation must give back whatever it had already obtained.
            EXPECT_EQ(host.BytesInUse(), 0u);
            continue;
        }
        std::vector<std::pair<void*, size_t>> live;
        for (size_t i = 0; i < 60; ++i) {
            // Every fifth size is big, from 300 to 355, and the rest run from 32 to 248. All have
            // a word 3, so type 29 fits each one and no table entries are needed.
            const size_t n = i % 5 == 0 ? 300 + i : 32 + (i % 28) * 8;
            // A refused allocation is skipped and the loop goes on, so the pool has to stay usable
            // afterwards.
            if (void* o = pool->AllocObject(n)) {
                static_cast<uintptr_t*>(o)[1] = (uintptr_t(29) << kTypeShift) | 1;
                static_cast<uintptr_t*>(o)[3] = n;
                live.emplace_back(o, n);
            }
        }
        // Refused requests must leave no trace in the live count or in the walk.
        EXPECT_EQ(pool->LiveCount(), live.size());
        EXPECT_EQ(Walk(pool).size(), live.size());
        for (auto& [o, n] : live) pool->Free(o, n);
        ZinMemoryPool::Destroy(pool);
        EXPECT_EQ(host.BytesInUse(), 0u);
    }
}

TEST(ZinMemoryPool, InitAndShutdownMemory) {
    // The object allocated below is the 7th, so values 1 to 6 fall within initialization, and 0
    // matches no allocation.
    for (size_t failAt = 0; failAt <= 7; ++failAt) {
        SCOPED_TRACE(failAt);
        QZTest::ZinCountingHost host(true);
        host.FailAt(failAt);
        const int ok = ZinInitMemory(65536, 16384, 65536, 16384);
        EXPECT_EQ(ok == 1, gZinMainPool && gZinObjectPool);
        if (ok) {
            // A big block of the object pool: the 7th allocation.
            const size_t size = gZinObjectPool->SmallLimit() + 16;
            void* ext = ZinAllocateObject(size);
            if (failAt == 7) {
                EXPECT_EQ(ext, nullptr);
                ZinShutdownMemory();
                continue;
            }
            ASSERT_NE(ext, nullptr);
            EXPECT_EQ(static_cast<uintptr_t*>(ext)[3], size);
            // Word 3 is already filled in here, so just the type is missing; the OR keeps the live
            // bit.
            static_cast<uintptr_t*>(ext)[1] |= uintptr_t(29) << kTypeShift;
            EXPECT_EQ(gZinObjectPool->FirstLiveObject(), ext);
            EXPECT_EQ(gZinObjectPool->NextLiveObject(ext), nullptr);
            ZinFreeObjectMemory(ext, size);
        }
        // Also reached when initialization failed, so shutdown must cope with pools that do not
        // exist and leave both globals null.
        ZinShutdownMemory();
        EXPECT_EQ(gZinMainPool, nullptr);
        EXPECT_EQ(gZinObjectPool, nullptr);
        EXPECT_EQ(host.BytesInUse(), 0u);
        EXPECT_EQ(host.Mismatches(), 0u);
    }
}
