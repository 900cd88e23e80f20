/*
 * Runs ReadRegularFile, OpenRegularFile and KeepDamagedFileAside against real entries in a
 * temporary folder. One table of paths is read twice, into a string and into a byte vector, and
 * both must give the same result code and bytes. Opening for writing is then tried on a FIFO and
 * on a new file, and a damaged file must move to another name with its bytes intact.
 */
#include "core/io/RegularFile.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

using namespace QZ::IO;

// What each kind of path gives, without ever waiting: a FIFO without a writer, a device, a folder.
TEST(RegularFile, ReadsOnlyRegularFilesWithinTheCap) {
    QZTest::TempDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_TRUE(QZTest::WriteFileText(dir / "file", "twelve bytes"));
    ASSERT_EQ(symlink((dir / "file").c_str(), (dir / "link").c_str()), 0);
    // The text is 12 bytes long, so a cap of 12 takes it whole while a cap of 11 gives kTooBig and
    // no partial bytes. A path below a plain file counts as missing.
    const struct {
        std::string mPath;
        size_t mCap;
        FileRead mResult;
        std::string mBytes;
    } cases[] = {
        {dir / "file", 12, FileRead::kRead, "twelve bytes"},
        {dir / "link", 100, FileRead::kRead, "twelve bytes"},
        {dir / "file", 11, FileRead::kTooBig, ""},
        {dir / "missing", 100, FileRead::kMissing, ""},
        {dir / "file/below", 100, FileRead::kMissing, ""},
        {dir / "fifo", 100, FileRead::kNotRegular, ""},
        {"/dev/zero", 100, FileRead::kNotRegular, ""},
        {dir.Path(), 100, FileRead::kNotRegular, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mPath);
        // Starts non-empty so that a failed read which left the old contents in place would show.
        std::string text = "old";
        EXPECT_EQ(ReadRegularFile(c.mPath.c_str(), c.mCap, text), c.mResult);
        EXPECT_EQ(text, c.mBytes);
        std::vector<uint8_t> bytes;
        EXPECT_EQ(ReadRegularFile(c.mPath.c_str(), c.mCap, bytes), c.mResult);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.mBytes);
    }
    // Writing and creating go through the same open: a FIFO is refused, never waited on.
    EXPECT_LT(OpenRegularFile((dir / "fifo").c_str(), O_WRONLY | O_CREAT, 0600), 0);
    const int created = OpenRegularFile((dir / "new").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(created, 0);
    // The descriptor handed back must be in blocking mode.
    EXPECT_EQ(fcntl(created, F_GETFL) & O_NONBLOCK, 0);
    close(created);
}

TEST(RegularFile, DamagedFilesAreKeptAsideUnderAnotherName) {
    QZTest::TempDir dir;
    ASSERT_TRUE(QZTest::WriteFileText(dir / "store.bin", "garbage"));
    KeepDamagedFileAside(dir / "store.bin", "not an archive");
    EXPECT_EQ(access((dir / "store.bin").c_str(), F_OK), -1);
    const auto kept = QZTest::ReadFileBytes(dir / "store.bin.damaged");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "garbage");
}

}  // namespace
