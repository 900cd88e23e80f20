/*
 * Opens real files through StreamProxy in its two modes and checks that callers see the same
 * stream either way. In kModeFile the inner stream is a FileStream, in kModeMemory a
 * QZStreamMemory holding the whole file. The tests follow a proxy from construction through Open,
 * reads and Close, then cover path clean-up, failed opens and reference counting. Test files live
 * in a temporary folder, and a RecordingAllocator shows which requests reach the proxy's own
 * allocator.
 */
#include "core/io/StreamProxy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "core/io/FileStream.h"
#include "core/io/QZStreamMemory.h"
#include "tests/core/io/RecordingAllocator.h"
#include "tests/support/TestSupport.h"

using namespace QZ::IO;

namespace {

// Writes `size` pseudo-random bytes to `path` and returns them for comparison. The generator is
// seeded with the size, so a given size yields the same bytes on each run and a failure can be
// repeated.
std::vector<uint8_t> MakeFile(const std::string& path, size_t size) {
    std::mt19937 rng(static_cast<unsigned>(size));
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    EXPECT_TRUE(QZTest::WriteFileBytes(path, bytes.data(), bytes.size()));
    return bytes;
}

// Reads from the current position until Read returns 0 or less. An error therefore ends the loop
// just like the end of the stream, and shows up only as missing bytes in the comparison.
std::vector<uint8_t> ReadThrough(IStream& stream, uint32_t chunk) {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> buffer(chunk);
    for (int32_t n; (n = stream.Read(buffer.data(), chunk)) > 0;)
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + n);
    return bytes;
}

TEST(StreamProxy, ReadsWholeFilesInBothModes) {
    QZTest::TempDir dir;
    for (size_t size : {size_t{0}, size_t{500}, size_t{1024}, size_t{10000}, size_t{25000}}) {
        const std::string path = dir / ("f" + std::to_string(size));
        const std::vector<uint8_t> bytes = MakeFile(path, size);
        for (int mode : {StreamProxy::kModeFile, StreamProxy::kModeMemory}) {
            SCOPED_TRACE("size " + std::to_string(size) + ", mode " + std::to_string(mode));
            StreamProxy proxy(path.c_str(), mode);
            ASSERT_TRUE(proxy.Open());
            EXPECT_EQ(proxy.GetType(), mode == StreamProxy::kModeFile ? FileStream::kTypeFileStream
                                                                      : QZStreamMemory::kTypeStreamMemory);
            EXPECT_EQ(proxy.GetSize(), static_cast<int32_t>(size));
            EXPECT_EQ(proxy.GetPosition(), 0);
            EXPECT_EQ(proxy.GetAvailable(), static_cast<int32_t>(size));
            // 777 divides none of the non-zero sizes, so the last read is a short one: 25000 bytes
            // take 32 full chunks and then 136 bytes.
            EXPECT_EQ(ReadThrough(proxy, 777), bytes);
            EXPECT_EQ(proxy.GetAvailable(), 0);
            if (size > 0) {
                // One byte before the end, so exactly the last byte is left to read. An empty file
                // has no such position and is skipped.
                ASSERT_TRUE(proxy.SetPosition(-1, kPositionTypeEnd));
                uint8_t last = 0;
                EXPECT_EQ(proxy.Read(&last, 1), 1);
                EXPECT_EQ(last, bytes.back());
            }
            EXPECT_FALSE(proxy.Write("x", 1));
            EXPECT_FALSE(proxy.SetSize(1));
            EXPECT_TRUE(proxy.Close());
        }
    }
}

TEST(StreamProxy, WholeFileBlockComesFromTheProxysAllocator) {
    QZTest::TempDir dir;
    const std::string path = dir / "small";
    MakeFile(path, 500);
    QZTest::RecordingAllocator allocator;
    {
        StreamProxy proxy(path.c_str(), StreamProxy::kModeMemory, &allocator);
        ASSERT_TRUE(proxy.Open());
        // Just one request arrives here, for the block object. The file's bytes come from the
        // global allocator, as the GetAllocator check below shows, so they never appear in this
        // list.
        ASSERT_EQ(allocator.mRequests.size(), 1u);
        EXPECT_EQ(allocator.mRequests[0].name, "QZIO/QZIOZoneObject");
        auto* memory = static_cast<QZStreamMemory*>(proxy.GetInnerStream());
        EXPECT_EQ(memory->GetSize(), 500);
        EXPECT_EQ(memory->GetCapacity(), 1024u);
        EXPECT_EQ(memory->GetSharedBlock()->GetAllocator(), GetAllocator());  // the data's
        proxy.Close();  // empties the copy
        EXPECT_EQ(proxy.GetSize(), 0);
    }
    // Checked after the inner scope ends, because the proxy has to be destroyed before its block
    // can be back with the allocator.
    EXPECT_EQ(allocator.mnLive, 0);
}

TEST(StreamProxy, SeparatorRunsCollapseAndInvalidPathsOpenNothing) {
    QZTest::TempDir dir;
    ASSERT_EQ(QZTest::RunCommand({"mkdir", dir / "sub"}).mExitCode, 0);
    ASSERT_TRUE(QZTest::WriteFileText(dir / "sub/file.ini", "k=v"));
    for (int mode : {StreamProxy::kModeFile, StreamProxy::kModeMemory}) {
        StreamProxy proxy((dir.Path() + "////sub///file.ini").c_str(), mode);
        ASSERT_TRUE(proxy.Open());
        EXPECT_EQ(proxy.GetSize(), 3);
    }
    // A path that is not UTF-8 is taken as the empty path, though the file exists.
    const std::string bad = dir / "bad\xFF";
    ASSERT_TRUE(QZTest::WriteFileText(bad, "x"));
    // Opening the same name directly proves that the file is there and readable, so the failures
    // below come from the proxy's handling of the path.
    FileStream direct(bad.c_str());
    EXPECT_TRUE(direct.Open(kAccessFlagRead, kCDOpenExisting, 0, 0));
    for (int mode : {StreamProxy::kModeFile, StreamProxy::kModeMemory}) {
        StreamProxy proxy(bad.c_str(), mode);
        EXPECT_FALSE(proxy.Open());
    }

    // Backslashes are not separators here: a run of them collapses but stays a backslash.
    ASSERT_TRUE(QZTest::WriteFileText(dir / "a\\b", "x"));
    // The literal holds three backslashes, which collapse to one and so name the file `a\b`
    // created above. Had they been turned into slashes, the proxy would have looked for `b` in a
    // folder `a` and failed.
    StreamProxy proxy((dir.Path() + "/a\\\\\\b").c_str(), StreamProxy::kModeFile);
    EXPECT_TRUE(proxy.Open());
}

TEST(StreamProxy, MissingFilesAndOtherModesFailToOpen) {
    QZTest::TempDir dir;
    const std::string missing = dir / "missing";
    StreamProxy file(missing.c_str(), StreamProxy::kModeFile);
    EXPECT_NE(file.GetInnerStream(), nullptr);
    EXPECT_FALSE(file.Open());
    EXPECT_EQ(file.GetState(), ENOENT);

    // Unlike file mode, which keeps an inner stream whose state tells why the open failed, memory
    // mode has no inner stream at all for a missing file.
    StreamProxy memory(missing.c_str(), StreamProxy::kModeMemory);
    EXPECT_EQ(memory.GetInnerStream(), nullptr);
    EXPECT_FALSE(memory.Open());

    // A folder opens but its reads fail: the whole-file copy is refused rather than left empty.
    StreamProxy folder(dir.Path().c_str(), StreamProxy::kModeMemory);
    EXPECT_FALSE(folder.Open());

    ASSERT_TRUE(QZTest::WriteFileText(dir / "present", "x"));
    // 2 is neither of the two modes. The file exists, yet the proxy does not open, and its calls
    // answer with -1 or false instead of crashing.
    StreamProxy other((dir / "present").c_str(), 2);
    EXPECT_FALSE(other.Open());
    char c;
    EXPECT_EQ(other.Read(&c, 1), -1);
    EXPECT_EQ(other.GetSize(), -1);
    EXPECT_FALSE(other.SetPosition(0));
    EXPECT_EQ(other.Release(), 0);
}

TEST(StreamProxy, ReleaseFreesTheInnerStreamButNeverTheProxy) {
    QZTest::TempDir dir;
    const std::string path = dir / "r";
    MakeFile(path, 100);
    for (int mode : {StreamProxy::kModeFile, StreamProxy::kModeMemory}) {
        StreamProxy proxy(path.c_str(), mode);  // on the stack, as its users keep it
        ASSERT_TRUE(proxy.Open());
        // The count starts at 0, not 1, so the first AddRef gives 1 and two AddRefs need two
        // Releases to reach 0.
        EXPECT_EQ(proxy.AddRef(), 1);
        EXPECT_EQ(proxy.AddRef(), 2);
        EXPECT_EQ(proxy.Release(), 1);
        EXPECT_EQ(proxy.Release(), 0);  // the inner stream is gone, the proxy stays usable
        EXPECT_EQ(proxy.GetInnerStream(), nullptr);
        EXPECT_EQ(proxy.GetType(), 0u);
        char c;
        EXPECT_EQ(proxy.Read(&c, 1), -1);
        EXPECT_FALSE(proxy.Open());
    }
}

}  // namespace
