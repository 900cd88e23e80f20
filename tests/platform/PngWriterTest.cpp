#include "platform/image/PngWriter.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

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
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 2u);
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

}  // namespace
