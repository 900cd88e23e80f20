/*
 * Tests a stack allocator that places objects in blocks obtained and released through two
 * callbacks. A recording heap travels as the callbacks' user pointer, so the tests can compare
 * block requests and the order of frees with expected lists. They cover block sizing and
 * alignment, freeing back to an address, moving an unfinished object to a larger block, refused
 * blocks, and the mark list. The heap is declared before the allocator in each scope, because the
 * allocator's destructor still calls into it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "text/StackAllocator.h"

namespace {

// Records the sizes asked for and the blocks freed; given blocks are not heap blocks.
struct Heap {
    std::vector<uint32_t> mRequests;
    std::vector<void*> mFreed;
    std::vector<void*> mOwned;
    // Lowers only the size reported to the allocator; the memory itself keeps the full requested
    // size.
    uint32_t mnShortBy = 0;

    static void* Allocate(uint32_t size, uint32_t* actual, void* user) {
        auto* heap = static_cast<Heap*>(user);
        heap->mRequests.push_back(size);
        void* block = new uint8_t[size];
        heap->mOwned.push_back(block);
        *actual = size - heap->mnShortBy;
        return block;
    }
    static void Free(void* memory, void* user) {
        auto* heap = static_cast<Heap*>(user);
        heap->mFreed.push_back(memory);
        // A block supplied by the test matches no entry here, so its free is recorded but the
        // memory is not deleted.
        for (auto& owned : heap->mOwned) {
            if (owned == memory) {
                delete[] static_cast<uint8_t*>(owned);
                owned = nullptr;
            }
        }
    }
};

}  // namespace

TEST(StackAllocator, BlockSizesAndAlignment) {
    // Sizes 5 and 23 both give 24 bytes, 0 selects the default of 8192, and 512 is used unchanged.
    const struct {
        int32_t mSize;
        uint32_t mBlock;
    } sizes[] = {{5, 24}, {0, 8192}, {23, 24}, {512, 512}};
    for (const auto& c : sizes) {
        Heap heap;
        {
            QZText::StackAllocator stack(nullptr, c.mSize, Heap::Allocate, Heap::Free, &heap);
            ASSERT_EQ(heap.mRequests, std::vector<uint32_t>{c.mBlock});
            EXPECT_EQ(stack.GetEnd() - static_cast<uint8_t*>(stack.GetBlock()), c.mBlock);
        }
        EXPECT_EQ(heap.mFreed.size(), 1u);  // the destructor frees it
    }

    // With the buffer aligned to 16, the offset alone decides the padding. The first object
    // follows a 16-byte header, rounded up to 8: offset 4 gives 4 + 16 = 20, rounded to 24, which
    // is 20 bytes into the block.
    alignas(16) uint8_t buffer[256];
    const struct {
        size_t mOffset;
        ptrdiff_t mFirst;
    } blocks[] = {{4, 20}, {0, 16}, {8, 16}, {12, 20}};
    for (const auto& c : blocks) {
        Heap heap;
        QZText::StackAllocator stack;
        stack.Init(buffer + c.mOffset, 128, Heap::Allocate, Heap::Free, &heap);
        EXPECT_TRUE(heap.mRequests.empty());
        EXPECT_EQ(stack.GetTop() - (buffer + c.mOffset), c.mFirst);
        auto* object = static_cast<uint8_t*>(stack.Alloc(5));
        EXPECT_EQ(object, buffer + c.mOffset + c.mFirst);
        EXPECT_EQ(static_cast<uint8_t*>(stack.Alloc(1)), object + 8);
        stack.FreeAll();
        EXPECT_EQ(heap.mFreed, std::vector<void*>{buffer + c.mOffset});
        EXPECT_EQ(stack.GetBlock(), nullptr);
    }
}

TEST(StackAllocator, GrowsAndFreesBackToAnAddress) {
    Heap heap;
    alignas(16) uint8_t first[16 + 60];
    QZText::StackAllocator stack(first, sizeof first, Heap::Allocate, Heap::Free, &heap);
    // 40 + 32 > 60: a new block of at least the default size.
    void* a = stack.Alloc(40);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(heap.mRequests.size(), 1u);
    EXPECT_EQ(heap.mRequests[0], 8192u);
    EXPECT_NE(stack.GetBlock(), static_cast<void*>(first));
    void* second = stack.GetBlock();
    void* inSecond = stack.Alloc(16);

    // The second block has 8192 - 16 - 40 - 16 = 8120 bytes left.
    ASSERT_NE(stack.Alloc(8150), nullptr);  // does not fit: a third block
    ASSERT_EQ(heap.mRequests.size(), 2u);
    void* third = stack.GetBlock();
    EXPECT_NE(third, second);

    // An address in the second-newest block frees the newest only.
    stack.FreeTo(inSecond);
    EXPECT_EQ(heap.mFreed, std::vector<void*>{third});
    EXPECT_EQ(stack.GetBlock(), second);
    // The freed address becomes the top again, so the object that began there is released too.
    EXPECT_EQ(stack.Alloc(8), inSecond);

    stack.FreeAll();
    // Blocks go newest first, and the caller's own first block is passed to the free callback as
    // well.
    EXPECT_EQ(heap.mFreed, (std::vector<void*>{third, second, static_cast<void*>(first)}));
}

TEST(StackAllocator, GrowCarriesTheUnfinishedObject) {
    const struct {
        uint32_t mUnfinished;
        uint32_t mRequest;
    } cases[] = {{1000, 8192}, {8000, 14120}};  // 16 + 1000 + 250 + 4104 = 5370; 16 + 8000 + 2000 + 4104
    for (const auto& c : cases) {
        Heap heap;
        QZText::StackAllocator stack(nullptr, 16384, Heap::Allocate, Heap::Free, &heap);
        ASSERT_TRUE(stack.Extend(c.mUnfinished));
        std::memset(stack.GetObjectStart(), 0x5A, c.mUnfinished);
        // The 16384-byte block still has room for 16 more bytes, yet Grow must move to a new
        // block.
        ASSERT_TRUE(stack.Grow(16));
        ASSERT_EQ(heap.mRequests.size(), 2u);
        EXPECT_EQ(heap.mRequests[1], c.mRequest);
        const uint8_t* moved = stack.GetObjectStart();
        EXPECT_EQ(stack.GetTop() - moved, c.mUnfinished);
        for (uint32_t i = 0; i < c.mUnfinished; ++i) ASSERT_EQ(moved[i], 0x5A);
        EXPECT_EQ(stack.Finish(), moved);
    }

    // A block smaller than it must be is refused and the allocator stays as it was.
    Heap shortHeap;
    QZText::StackAllocator stack(nullptr, 64, Heap::Allocate, Heap::Free, &shortHeap);
    // Set only after the constructor has its first block. The next request of 8192 bytes is then
    // reported as 2.
    shortHeap.mnShortBy = 8190;
    void* block = stack.GetBlock();
    EXPECT_EQ(stack.Alloc(100), nullptr);
    EXPECT_EQ(stack.GetBlock(), block);
    EXPECT_EQ(stack.Alloc(UINT32_MAX), nullptr);
}

TEST(StackAllocator, MarksGoWithTheirBlock) {
    Heap heap;
    QZText::StackAllocator stack(nullptr, 64, Heap::Allocate, Heap::Free, &heap);
    auto* kept = static_cast<QZText::StackAllocator::Mark*>(stack.Alloc(sizeof(QZText::StackAllocator::Mark)));
    kept->mpNext = nullptr;
    // Taken after the mark's own storage, so freeing to this position keeps the mark itself.
    kept->mpPosition = stack.GetTop();
    stack.SetMarks(kept);
    stack.Alloc(100);  // a new block
    auto* dropped = static_cast<QZText::StackAllocator::Mark*>(stack.Alloc(sizeof(QZText::StackAllocator::Mark)));
    dropped->mpNext = kept;
    dropped->mpPosition = stack.GetTop();
    stack.SetMarks(dropped);
    // This releases the block that holds the newer mark, so the list must step back to the older
    // one or it would point into freed memory.
    stack.FreeTo(kept->mpPosition);
    EXPECT_EQ(stack.GetMarks(), kept);
    EXPECT_EQ(stack.GetTop(), kept->mpPosition);
}
