#include "core/io/QZStreamMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/core/io/RecordingAllocator.h"

using namespace QZ::IO;

namespace {

void MakeResizable(QZStreamMemory& stream) {
    stream.SetOption(QZStreamMemory::kOptionResizeEnabled, 1.0f);
}

std::string ReadAll(IStream& stream) {
    stream.SetPosition(0);
    std::string text(static_cast<size_t>(stream.GetSize()), '?');
    EXPECT_EQ(stream.Read(text.data(), static_cast<uint32_t>(text.size())), stream.GetSize());
    return text;
}

TEST(QZStreamMemory, GrowsByItsFactorAndIncrement) {
    QZStreamMemory stream;
    MakeResizable(stream);
    std::vector<uint8_t> bytes(100, 7);
    ASSERT_TRUE(stream.Write(bytes.data(), 100));
    EXPECT_EQ(stream.GetSize(), 100);
    EXPECT_EQ(stream.GetCapacity(), 100u);
    ASSERT_TRUE(stream.Write(bytes.data(), 10));
    EXPECT_EQ(stream.GetSize(), 110);
    EXPECT_EQ(stream.GetCapacity(), 150u);

    // Byte by byte from empty: each step is capacity x 1.5 (in float, truncated), at least the end.
    QZStreamMemory small;
    MakeResizable(small);
    std::vector<uint32_t> steps;
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(small.Write("z", 1));
        if (steps.empty() || steps.back() != small.GetCapacity()) steps.push_back(small.GetCapacity());
    }
    EXPECT_EQ(steps, (std::vector<uint32_t>{1, 2, 3, 4, 6, 9, 13, 19, 28, 42, 63, 94, 141}));
    EXPECT_EQ(ReadAll(small), std::string(100, 'z'));

    QZStreamMemory fast;
    MakeResizable(fast);
    fast.SetOption(QZStreamMemory::kOptionResizeFactor, 2.0f).SetOption(QZStreamMemory::kOptionResizeIncrement, 16.0f);
    ASSERT_TRUE(fast.Write(bytes.data(), 100));
    ASSERT_TRUE(fast.Write(bytes.data(), 1));
    EXPECT_EQ(fast.GetCapacity(), 216u);

    // The factor never drops below 1 and the increment never below 0.
    QZStreamMemory floor;
    MakeResizable(floor);
    floor.SetOption(QZStreamMemory::kOptionResizeFactor, 0.5f).SetOption(QZStreamMemory::kOptionResizeIncrement, -4.0f);
    ASSERT_TRUE(floor.Write(bytes.data(), 100));
    ASSERT_TRUE(floor.Write(bytes.data(), 1));
    EXPECT_EQ(floor.GetCapacity(), 101u);
}

TEST(QZStreamMemory, FixedStreamOverCallerDataStaysWithinItsBytes) {
    char data[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    QZStreamMemory stream(data, 8, true, false);
    EXPECT_EQ(stream.GetType(), QZStreamMemory::kTypeStreamMemory);
    EXPECT_EQ(stream.GetAccessFlags(), kAccessFlagReadWrite);
    EXPECT_FALSE(stream.SetSize(4));
    EXPECT_TRUE(stream.SetSize(8));
    EXPECT_FALSE(stream.SetPosition(9));
    EXPECT_EQ(stream.GetPosition(), 8);
    EXPECT_FALSE(stream.SetPosition(-1));  // before the start counts as past the end
    EXPECT_EQ(stream.GetPosition(), 8);

    ASSERT_TRUE(stream.SetPosition(6));
    EXPECT_FALSE(stream.Write("XYZ", 3));  // up to the end only
    EXPECT_EQ(std::string(data, 8), "abcdefXY");
    EXPECT_EQ(stream.GetPosition(), 8);
    EXPECT_EQ(stream.GetSize(), 8);
    ASSERT_TRUE(stream.SetPosition(0));
    EXPECT_TRUE(stream.Write("AB", 2));  // in place, no copy
    EXPECT_EQ(data[0], 'A');

    EXPECT_EQ(stream.GetPosition(kPositionTypeCurrent), 0);
    EXPECT_EQ(stream.GetPosition(kPositionTypeEnd), -6);
    EXPECT_EQ(stream.GetAvailable(), 6);
    // The stream never frees the caller's buffer (it lives on the stack here).
}

TEST(QZStreamMemory, ResizableStreamPastItsEndReadsNothingAndWritesLeaveZeros) {
    QZStreamMemory stream;
    MakeResizable(stream);
    ASSERT_TRUE(stream.Write("abc", 3));
    ASSERT_TRUE(stream.SetPosition(10));
    EXPECT_EQ(stream.GetSize(), 3);
    EXPECT_GE(stream.GetCapacity(), 11u);
    char buffer[4];
    EXPECT_EQ(stream.Read(buffer, 4), 0);
    EXPECT_EQ(stream.GetAvailable(), 0);
    EXPECT_EQ(stream.GetPosition(kPositionTypeEnd), 7);
    ASSERT_TRUE(stream.Write("xy", 2));
    EXPECT_EQ(stream.GetSize(), 12);
    EXPECT_EQ(ReadAll(stream), std::string("abc\0\0\0\0\0\0\0xy", 12));

    ASSERT_TRUE(stream.SetSize(4));  // shrinks, clamping the position
    EXPECT_EQ(stream.GetPosition(), 4);
    ASSERT_TRUE(stream.SetSize(6));  // grows again: the new bytes are zeros
    EXPECT_EQ(ReadAll(stream), std::string("abc\0\0\0", 6));
}

TEST(QZStreamMemory, PositionsAndWritesNeverWrapAround4GB) {
    char bytes[16] = {};
    QZStreamMemory stream;
    MakeResizable(stream);
    ASSERT_TRUE(stream.Write("abc", 3));
    EXPECT_FALSE(stream.SetPosition(-1));  // -1 from the beginning
    EXPECT_FALSE(stream.SetPosition(-4, kPositionTypeCurrent));
    EXPECT_EQ(stream.GetPosition(), 3);
    EXPECT_EQ(stream.GetCapacity(), 3u);

    // A block that claims the whole 32-bit range (only its first bytes are real and none beyond
    // them is touched): positions and writes that would pass 4 GB fail.
    auto* huge = new (nullptr) SharedMemoryBlock(bytes, UINT32_MAX, false, nullptr);
    QZStreamMemory edge(huge, UINT32_MAX);
    edge.SetOption(QZStreamMemory::kOptionResizeEnabled, 1.0f);
    ASSERT_TRUE(edge.SetPosition(-2, kPositionTypeEnd));
    EXPECT_EQ(static_cast<uint32_t>(edge.GetPosition()), UINT32_MAX - 2);
    EXPECT_FALSE(edge.Write("0123456789", 10));
    EXPECT_EQ(static_cast<uint32_t>(edge.GetPosition()), UINT32_MAX - 2);
    EXPECT_EQ(edge.GetSharedBlock(), huge);  // no reallocation was attempted
    EXPECT_FALSE(edge.SetPosition(1, kPositionTypeEnd));
    EXPECT_FALSE(edge.SetPosition(INT32_MAX, kPositionTypeCurrent));
    EXPECT_EQ(static_cast<uint32_t>(edge.GetPosition()), UINT32_MAX - 2);
}

TEST(QZStreamMemory, StreamsShareABlockUntilOneGrows) {
    QZTest::RecordingAllocator allocator;
    {
        auto* block = new (&allocator) SharedMemoryBlock(8, &allocator, nullptr);
        std::memset(block->Data(), '.', 8);
        QZStreamMemory a(block, 8), b(nullptr, 0, false, false, &allocator);
        EXPECT_TRUE(b.SetSharedBlock(block, 8));
        EXPECT_EQ(block->GetRefCount(), 2);

        ASSERT_TRUE(a.SetPosition(2));
        ASSERT_TRUE(a.Write("hi", 2));
        EXPECT_EQ(ReadAll(b), "..hi....");

        a.SetOption(QZStreamMemory::kOptionResizeEnabled, 1.0f);
        ASSERT_TRUE(a.SetPosition(0, kPositionTypeEnd));
        ASSERT_TRUE(a.Write("!", 1));  // grows: a moves to a new block of its own
        EXPECT_NE(a.GetSharedBlock(), block);
        EXPECT_EQ(block->GetRefCount(), 1);
        ASSERT_TRUE(a.SetPosition(0));
        ASSERT_TRUE(a.Write("A", 1));
        EXPECT_EQ(ReadAll(a), "A.hi....!");
        EXPECT_EQ(ReadAll(b), "..hi....");

        // A block lends no more bytes than it has.
        EXPECT_TRUE(b.SetSharedBlock(block, 100));
        EXPECT_EQ(b.GetSize(), 8);
        EXPECT_FALSE(b.SetSharedBlock(nullptr, 8));
        EXPECT_EQ(b.GetSize(), 0);  // the last holder let go: the block is gone
    }
    EXPECT_EQ(allocator.mnLive, 0);
}

TEST(QZStreamMemory, BlocksAreZoneObjectsNamedForTheirOwner) {
    QZTest::RecordingAllocator allocator;
    {
        QZStreamMemory stream(const_cast<char*>("data"), 4, false, false, &allocator);
        ASSERT_EQ(allocator.mRequests.size(), 2u);
        EXPECT_EQ(allocator.mRequests[0].name, "QZIO/QZStreamMemory/data");
        EXPECT_EQ(allocator.mRequests[0].size, 4u);
        const auto& zone = allocator.mRequests[1];
        EXPECT_EQ(zone.name, "QZIO/QZStreamMemory/ptr");
        EXPECT_EQ(zone.size, sizeof(SharedMemoryBlock) + 8);
        EXPECT_EQ(zone.alignmentOffset, 8u);
        EXPECT_EQ(static_cast<char*>(zone.block) + 8, reinterpret_cast<char*>(stream.GetSharedBlock()));
        EXPECT_EQ(ReadAll(stream), "data");
        EXPECT_TRUE(stream.GetSharedBlock()->OwnsData());
    }
    // Both the copy and the block went back to the allocator, the block from 8 bytes in front.
    EXPECT_EQ(allocator.mnLive, 0);
    ASSERT_EQ(allocator.mFrees.size(), 2u);
    EXPECT_EQ(allocator.mFrees[1].first, allocator.mRequests[1].block);

    // A caller's buffer with owns-data set is freed with the block.
    auto* owned = static_cast<char*>(allocator.Alloc(3, "test", 0));
    std::memcpy(owned, "own", 3);
    {
        QZStreamMemory stream(owned, 3, true, true, &allocator, "QZTest/Memory");
        EXPECT_EQ(stream.GetData(), reinterpret_cast<uint8_t*>(owned));
        EXPECT_EQ(allocator.mRequests.back().name, "QZTest/Memory");
    }
    EXPECT_EQ(allocator.mnLive, 0);
}

TEST(QZStreamMemory, AllocationFailureLeavesTheStreamAsItWas) {
    QZTest::RecordingAllocator allocator;
    QZStreamMemory stream(const_cast<char*>("abcd"), 4, false, false, &allocator);
    stream.SetOption(QZStreamMemory::kOptionResizeEnabled, 1.0f);
    SharedMemoryBlock* before = stream.GetSharedBlock();

    allocator.RefuseAfter(0);
    EXPECT_FALSE(stream.SetData(const_cast<char*>("xy"), 2, false, false));
    ASSERT_TRUE(stream.SetPosition(0, kPositionTypeEnd));
    EXPECT_FALSE(stream.Write("efgh", 4));
    EXPECT_FALSE(stream.SetSize(100));
    EXPECT_FALSE(stream.SetPosition(50));
    allocator.RefuseAfter(1);  // the block but not its data
    EXPECT_FALSE(stream.Write("efgh", 4));

    EXPECT_EQ(stream.GetSharedBlock(), before);
    EXPECT_EQ(stream.GetPosition(), 4);
    EXPECT_EQ(ReadAll(stream), "abcd");
    allocator.RefuseAfter(-1);
    stream.Close();
    EXPECT_EQ(allocator.mnLive, 0);
}

TEST(QZStreamMemory, CloseAndSetDataEmptyTheStream) {
    QZStreamMemory stream(const_cast<char*>("abc"), 3);
    EXPECT_TRUE(stream.Close());
    EXPECT_EQ(stream.GetSize(), 0);
    EXPECT_EQ(stream.GetCapacity(), 0u);
    EXPECT_EQ(stream.GetPosition(), 0);
    char buffer[4];
    EXPECT_EQ(stream.Read(buffer, 4), 0);
    EXPECT_FALSE(stream.Write("x", 1));  // not resizable, no room

    // Null data with a size gives zero bytes to write into; with a caller buffer it is refused.
    EXPECT_TRUE(stream.SetData(nullptr, 4, false, false));
    EXPECT_EQ(ReadAll(stream), std::string(4, '\0'));
    EXPECT_FALSE(stream.SetData(nullptr, 4, true, false));
    EXPECT_EQ(stream.GetSize(), 4);
    EXPECT_TRUE(stream.SetData(nullptr, 0, false, false));
    EXPECT_EQ(stream.GetSharedBlock(), nullptr);
}

}  // namespace
