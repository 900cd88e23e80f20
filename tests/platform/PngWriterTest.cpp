/*
 * Writes small pictures with WritePng and checks both the file's content and what happens to the
 * path on failure. Good output is decoded again with libpng's reader, so the writer is not tested
 * against itself. The failure cases use missing folders, special files, links and a file size
 * limit.
 */
#include "platform/image/PngWriter.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

TEST(PngWriterTest, RoundTripThroughLibpngsReader) {
    QZTest::TempDir dir;
    const std::string path = dir / "picture.png";
    // 3 x 2, top row first, with alpha.
    const std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0,
                                       1,   2, 3, 4,   250, 251, 252, 253, 9, 9, 9, 9};
    ASSERT_TRUE(QZ::Platform::WritePng(path.c_str(), rgba.data(), 3, 2));

    png_image image{};
    // libpng's simplified reader wants a zeroed structure with the version set before the first
    // call.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 2u);
    // Reading the header fills in the file's own format, so RGBA is requested after it and before
    // the size is computed: 3 * 2 * 4 = 24 bytes.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> back(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr));
    EXPECT_EQ(back, rgba);
}

TEST(PngWriterTest, RefusedWrites) {
    QZTest::TempDir dir;
    const uint8_t pixel[4] = {};
    EXPECT_FALSE(QZ::Platform::WritePng((dir / "missing/p.png").c_str(), pixel, 1, 1));
    EXPECT_FALSE(QZ::Platform::WritePng((dir / "empty.png").c_str(), pixel, 0, 1));
    EXPECT_FALSE(QZ::Platform::WritePng(nullptr, pixel, 1, 1));
    EXPECT_NE(access((dir / "empty.png").c_str(), F_OK), 0);
}

// A failed write never removes what the path named: a device or a FIFO is refused untouched, a
// link leads to its regular target and stays a link, and a write that fails half-way leaves the
// old picture and no temporary file.
TEST(PngWriterTest, FailuresLeaveThePathAlone) {
    QZTest::TempDir dir;
    const uint8_t pixel[4] = {1, 2, 3, 4};
    const std::string device = dir / "device.png";
    ASSERT_EQ(symlink("/dev/full", device.c_str()), 0);
    const std::string fifo = dir / "fifo.png";
    // Nothing reads this FIFO, so a plain blocking open for writing would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {device, fifo}) {
        EXPECT_FALSE(QZ::Platform::WritePng(path.c_str(), pixel, 1, 1)) << path;
        // lstat looks at the entry itself, so the device case checks the link and not /dev/full.
        struct stat after;
        EXPECT_EQ(lstat(path.c_str(), &after), 0) << path;
    }

    const std::string real = dir / "real.png";
    ASSERT_TRUE(QZTest::WriteFileText(real, "old"));
    const std::string link = dir / "link.png";
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    ASSERT_TRUE(QZ::Platform::WritePng(link.c_str(), pixel, 1, 1));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // A PNG signature alone is 8 bytes and "old" is 3, so a larger size shows that the picture
    // reached the link's target.
    EXPECT_GT(std::filesystem::file_size(real), 8u);

    ASSERT_TRUE(QZTest::WriteFileText(real, "old"));
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
    // error instead.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, so it can be raised again without privileges.
    small.rlim_cur = 16;  // less than a PNG
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept until the limit and the signal handler are restored, because a failure
    // message written to a log file would be cut by the limit too.
    const bool written = QZ::Platform::WritePng(real.c_str(), pixel, 1, 1);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_EQ(QZTest::ReadFileBytes(real), (std::vector<uint8_t>{'o', 'l', 'd'}));
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) ++entries;
    EXPECT_EQ(entries, 4u);  // device, fifo, real, link
}

}  // namespace
