/*
 * Exercises the default allocator directly, and the helpers built on the allocator interface
 * through a mock that pins down the arguments and the block they pass. Mocked calls return local
 * buffers, so the tests can inspect the memory layout and compare addresses without real
 * allocation. A counting subclass of the default allocator checks that a standard container
 * balances its blocks and bytes.
 */
#include "core/runtime/Allocator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

using QZ::Allocator::GetDefaultAllocator;
using ::testing::_;
using ::testing::Return;

class MockAllocator : public ICoreAllocator {
public:
    using ICoreAllocator::Alloc;
    // The two Alloc overloads are mocked separately, and an expectation selects one by its number
    // of arguments.
    MOCK_METHOD(void*, Alloc, (uint32_t, const char*, uint32_t), (override));
    MOCK_METHOD(void*, Alloc, (uint32_t, const char*, uint32_t, uint32_t, uint32_t), (override));
    MOCK_METHOD(void, Free, (void*, uint32_t), (override));
};

TEST(Allocator, DefaultAllocatorIsOneInstanceForAllThreads) {
    std::vector<ICoreAllocator*> seen(8);
    std::vector<std::thread> threads;
    // Each thread writes only its own element of a vector sized beforehand, and the joins come
    // before the reads, so no lock is needed.
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = GetDefaultAllocator(); });
    for (auto& t : threads) t.join();
    for (ICoreAllocator* a : seen) EXPECT_EQ(a, GetDefaultAllocator());
    EXPECT_NE(GetDefaultAllocator(), nullptr);
}

TEST(Allocator, DefaultAllocatorBothFormsGiveUsableBlocks) {
    ICoreAllocator* a = GetDefaultAllocator();
    void* object = a->Alloc(64, "QZTest::Object", QZ::Allocator::kObjectFlags, 4, 0);
    ASSERT_NE(object, nullptr);
    // The block must suit any ordinary type, although the request passes 4.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % alignof(std::max_align_t), 0u);
    std::memset(object, 0xAB, 64);
    a->Free(object, 64);
    void* buffer = a->Alloc(10, nullptr, 0);
    ASSERT_NE(buffer, nullptr);
    // The size may be left out when freeing, unlike the 64 passed for the object above.
    a->Free(buffer);
    a->Free(nullptr, 0);  // freeing null does nothing
}

TEST(Allocator, AllocDebugForwardsTheRecordNameToAlloc) {
    MockAllocator mock;
    char block[16];
    ICoreAllocator::DebugParams params{"QZTest/Debug", "file.cpp", 12};
    // The name is matched by pointer, not by text, so AllocDebug must forward the very pointer
    // held in the record.
    EXPECT_CALL(mock, Alloc(32u, params.mpName, 7u)).WillOnce(Return(block));
    // Returning block + 1 here and block above shows which overload produced each result.
    EXPECT_CALL(mock, Alloc(48u, params.mpName, 1u, 16u, 4u)).WillOnce(Return(block + 1));
    EXPECT_EQ(mock.AllocDebug(32, params, 7), block);
    EXPECT_EQ(mock.AllocDebug(48, params, 1, 16, 4), block + 1);
}

TEST(Allocator, CountPrefixedArrayLayout) {
    ICoreAllocator* a = GetDefaultAllocator();
    // A 5-character string: count 6 (terminator included), 2 * 5 + 6 = 16 bytes.
    MockAllocator mock;
    alignas(4) unsigned char storage[16];
    EXPECT_CALL(mock, Alloc(16u, nullptr, 0u)).WillOnce(Return(storage));
    char16_t* s = QZ::Allocator::NewArray16(&mock, 6);
    // The characters start after a 4-byte count: 4 + 6 * 2 = 16 bytes, the size expected from
    // Alloc.
    ASSERT_EQ(reinterpret_cast<unsigned char*>(s), storage + 4);
    uint32_t stored;
    std::memcpy(&stored, storage, 4);
    EXPECT_EQ(stored, 6u);
    EXPECT_EQ(QZ::Allocator::ArrayCount16(s), 6u);

    // DeleteArray has to step back over the count to the start of the block, and it passes 0 as
    // the size.
    EXPECT_CALL(mock, Free(static_cast<void*>(storage), 0u)).Times(1);
    QZ::Allocator::DeleteArray(s, &mock);

    char16_t* real = QZ::Allocator::NewArray16(a, 3);
    ASSERT_NE(real, nullptr);
    real[0] = u'a';
    real[2] = 0;
    QZ::Allocator::DeleteArray(real, a);
}

TEST(Allocator, DeleteArrayWithNullArgumentsReleasesNothing) {
    MockAllocator mock;
    EXPECT_CALL(mock, Free(_, _)).Times(0);
    QZ::Allocator::DeleteArray(nullptr, &mock);
    // The pointer passed below leaves 4 bytes in front for a count, like a real array, so only the
    // allocator is null in this case.
    alignas(4) unsigned char storage[8] = {};
    QZ::Allocator::DeleteArray(reinterpret_cast<char16_t*>(storage + 4), nullptr);
}

TEST(Allocator, ContainersAllocateAndFreeThroughTheirAllocator) {
    struct Counting : QZ::Allocator::DefaultAllocator {
        using ICoreAllocator::Alloc;
        int allocs = 0, frees = 0;
        size_t liveBytes = 0;
        void* Alloc(uint32_t size, const char* name, uint32_t flags) override {
            ++allocs;
            liveBytes += size;
            return DefaultAllocator::Alloc(size, name, flags);
        }
        void Free(void* block, uint32_t size) override {
            ++frees;
            // Balances only if Free receives the same size that Alloc was given; a container
            // passing 0 would leave bytes counted as live.
            liveBytes -= size;
            DefaultAllocator::Free(block, size);
        }
    } counting;
    {
        // The inner scope destroys the vector before the totals are compared, so its last block is
        // counted too.
        std::vector<int, QZ::Allocator::CoreStdAllocator<int>> v{
            QZ::Allocator::CoreStdAllocator<int>(&counting)};
        // Growing to 100 elements makes the vector replace its block several times, so frees occur
        // during the loop as well as at the end.
        for (int i = 0; i < 100; ++i) v.push_back(i);
        EXPECT_EQ(v[99], 99);
        EXPECT_GT(counting.allocs, 0);
    }
    EXPECT_EQ(counting.allocs, counting.frees);
    EXPECT_EQ(counting.liveBytes, 0u);  // the container passes the byte size of each block
}

TEST(Allocator, ObjectsReturnToTheAllocatorThatMadeThem) {
    struct Tracked {
        explicit Tracked(int* flag) : mFlag(flag) {}
        // Sets an int outside the object, so the destructor's run can still be checked after the
        // object is gone.
        ~Tracked() { *mFlag = 1; }
        int* mFlag;
    };
    MockAllocator mock;
    alignas(8) unsigned char storage[sizeof(Tracked)];
    // StrEq compares the name by text, and the fourth argument is left open.
    EXPECT_CALL(mock, Alloc(sizeof(Tracked), ::testing::StrEq("QZTest::Tracked"), 1u, _, 0u))
        .WillOnce(Return(storage));
    int destroyed = 0;
    Tracked* t = QZ::Allocator::NewObject<Tracked>(&mock, "QZTest::Tracked", &destroyed);
    ASSERT_EQ(static_cast<void*>(t), storage);
    EXPECT_CALL(mock, Free(static_cast<void*>(storage), 0u)).Times(1);
    QZ::Allocator::DeleteObject(&mock, t);
    EXPECT_EQ(destroyed, 1);

    // When Alloc returns null, NewObject must return null without running the constructor, which
    // would write through that pointer.
    EXPECT_CALL(mock, Alloc(_, _, _, _, _)).WillOnce(Return(nullptr));
    EXPECT_EQ(QZ::Allocator::NewObject<Tracked>(&mock, "QZTest::Tracked", &destroyed), nullptr);
}

TEST(Allocator, ArrayOperatorOverloadsReleaseWithPlainArrayDelete) {
    char* a = new ("QZTest", 0, 0u, __FILE__, __LINE__) char[24];
    // The second form takes two extra size_t arguments, yet both blocks must be releasable by the
    // ordinary delete[], which receives none of the extra arguments.
    char* b = new (size_t(16), size_t(0), "QZTest", 0, 0u, __FILE__, __LINE__) char[24];
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    delete[] a;
    delete[] b;
}

}  // namespace
