/*
 * Checks how PathString stores and edits its text. The first test watches a recording allocator
 * while a path outgrows the inline buffer, and the second edits strings from inside themselves and
 * checks that copies stay independent.
 */
#include "core/io/PathString.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/core/io/RecordingAllocator.h"

using QZ::IO::PathString;

namespace {

TEST(PathString, StaysInlineUpTo95BytesThenMovesToTheHeapAndFreesWithItsCapacity) {
    // Declared outside the block so that it outlives path and its records can still be read after
    // the destructor has run.
    QZTest::RecordingAllocator allocator;
    {
        PathString path("/data/", &allocator);
        path += std::string(89, 'a').c_str();  // 95 bytes: still inline
        EXPECT_EQ(path.size(), 95u);
        EXPECT_EQ(path.capacity(), 95u);
        EXPECT_TRUE(allocator.mRequests.empty());

        path += 'b';  // 96: moves out
        ASSERT_EQ(allocator.mRequests.size(), 1u);
        EXPECT_EQ(path.size(), 96u);
        std::string expected("/data/");
        expected.append(89, 'a');
        expected += 'b';
        EXPECT_EQ(path.c_str(), expected);
        // Index 96 is the terminator, which is not counted in size().
        EXPECT_EQ(path.c_str()[96], 0);
    }
    ASSERT_EQ(allocator.mFrees.size(), 1u);
    EXPECT_EQ(allocator.mFrees[0].first, allocator.mRequests[0].block);
    EXPECT_EQ(allocator.mFrees[0].second, allocator.mRequests[0].size);
    EXPECT_EQ(allocator.mnLive, 0);
}

TEST(PathString, AppendsItselfAcrossAGrowthAndCopiesIndependently) {
    PathString path(std::string(60, 'x').c_str());
    path.append(path.begin(), path.end());  // source is freed by the growth it causes
    EXPECT_EQ(std::string(path.c_str()), std::string(120, 'x'));

    PathString copy(path);
    copy.truncate(3);
    copy.append("/f.ini");
    EXPECT_TRUE(copy == "xxx/f.ini");
    EXPECT_EQ(path.size(), 120u);

    copy = path;
    EXPECT_TRUE(copy == path);
    // The source starts at 118 of 120, so only the last two characters remain, and they must
    // survive being moved within their own buffer.
    copy.assign(copy.begin() + 118, copy.end());  // from inside itself
    EXPECT_TRUE(copy == "xx");
    copy.resize(5, '/');
    EXPECT_TRUE(copy == "xx///");
    copy.resize(200);
    EXPECT_EQ(copy.size(), 200u);
    // Without a fill argument the added characters are zero bytes.
    EXPECT_EQ(copy[199], 0);
    copy.resize(1);
    EXPECT_TRUE(copy == "x");
    copy.assign(nullptr);
    EXPECT_TRUE(copy.empty());
    copy.clear();
    EXPECT_TRUE(copy.empty());
    EXPECT_TRUE(copy == "");
}

}  // namespace
