/*
 * Checks image decoding and encoding against independent tools: PNG pixels must match Pillow's,
 * JPEG pixels djpeg's, and damaged or impossible input must give no image. Each test that needs
 * files works in its own temporary directory and asserts the exit code of the tools it runs before
 * using their output. Decoded images hold four bytes a pixel (RGBA) while PPM holds three, so the
 * JPEG test leaves alpha out when it compares.
 */
#include "platform/uikit/Image.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <sstream>

#include "tests/support/TestSupport.h"

namespace {

using QZ::Platform::UI::Image;

// Two lowercase digits a byte, as Python's bytes.hex() prints them, so the two strings compare
// directly: {0, 171} gives "00ab".
std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// The RGB bytes of a binary PPM (P6, maxval 255) as djpeg writes it.
std::vector<uint8_t> PpmPixels(const std::vector<uint8_t>& ppm, int& width, int& height) {
    // Only the start is copied, as the header is short text and the rest is binary.
    std::string header(ppm.begin(), ppm.begin() + std::min<size_t>(ppm.size(), 64));
    std::istringstream in(header);
    std::string magic;
    int maxval = 0;
    in >> magic >> width >> height >> maxval;
    // Exactly one whitespace byte separates maxval from the pixels. Skipping whitespace in general
    // would eat pixels whose value is 10 or 32. For "P6\n40 24\n255\n" the stream stops at 12 and
    // the pixels start at 13.
    const size_t start = size_t(in.tellg()) + 1;
    return std::vector<uint8_t>(ppm.begin() + std::ptrdiff_t(start), ppm.end());
}

TEST(ImageTest, PngPixelsEqualPillows) {
    QZTest::TempDir dir;
    ASSERT_EQ(QZTest::RunCommand({QZTest::Python(), QZTest::ToolPath("png_corpus.py"), dir.Path()}).mExitCode, 0);
    std::vector<std::string> files;
    DIR* folder = opendir(dir.Path().c_str());
    while (dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        // Up to 8 bits a sample: 16-bit samples have no one 8-bit reading to agree on.
        if (name.size() > 4 && name.substr(name.size() - 4) == ".png" && name.find("-d16-") == std::string::npos &&
            name != "rgb16.png" && name != "palette-past.png")
            files.push_back(name);
    }
    closedir(folder);
    // Keeps an empty or shrunken corpus from passing with nothing compared.
    ASSERT_GT(files.size(), 50u);
    // Converting to RGBA brings grey and palette images to the same four bytes a pixel as ours.
    std::string script = "import sys\nfrom PIL import Image\nfor n in sys.argv[1:]:\n"
                         "  print(n, Image.open(n).convert('RGBA').tobytes().hex())\n";
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
    for (const std::string& name : files) argv.push_back(dir / name);
    const QZTest::CommandResult pillow = QZTest::RunCommand(argv);
    ASSERT_EQ(pillow.mExitCode, 0);
    std::istringstream lines(pillow.mOutput);
    std::string path, hex;
    int compared = 0;
    while (lines >> path >> hex) {
        const auto image = Image::FromData(QZTest::ReadFileBytes(path));
        ASSERT_TRUE(image) << path;
        EXPECT_EQ(Hex(image->Pixels()), hex) << path;
        ++compared;
    }
    // Every file passed in must have come back as a line, or some would go unchecked.
    EXPECT_EQ(compared, int(files.size()));
}

TEST(ImageTest, JpegPixelsEqualDjpegsAndOurJpegDecodes) {
    QZTest::TempDir dir;
    // A 40x24 picture with gradients, made into a JPEG by cjpeg.
    std::string ppm = "P6\n40 24\n255\n";
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 40; ++x) {
            // The largest samples are 39 * 6 = 234, 23 * 10 = 230 and (39 + 23) * 4 = 248, so none
            // wraps past 255.
            const char pixel[] = {char(x * 6), char(y * 10), char((x + y) * 4)};
            // The length is given because samples can be zero, as all three are in the first
            // pixel.
            ppm.append(pixel, 3);
            rgba.insert(rgba.end(), {uint8_t(x * 6), uint8_t(y * 10), uint8_t((x + y) * 4), 255});
        }
    }
    QZTest::WriteFileText(dir / "in.ppm", ppm);
    ASSERT_EQ(QZTest::RunShell("cjpeg -quality 85 '" + dir / "in.ppm" + "' > '" + dir / "in.jpg" + "'").mExitCode, 0);
    ASSERT_EQ(QZTest::RunShell("djpeg -pnm '" + dir / "in.jpg" + "' > '" + dir / "out.ppm" + "'").mExitCode, 0);
    int width = 0, height = 0;
    const std::vector<uint8_t> reference = PpmPixels(QZTest::ReadFileBytes(dir / "out.ppm"), width, height);
    const auto image = Image::FromData(QZTest::ReadFileBytes(dir / "in.jpg"));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->Width(), 40);
    ASSERT_EQ(image->Height(), 24);
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < image->Pixels().size(); i += 4) rgb.insert(rgb.end(), image->Pixels().begin() + i, image->Pixels().begin() + i + 3);
    // Both sides decode the same file, so they must agree exactly, with no tolerance.
    EXPECT_EQ(rgb, reference);

    // Ours at 0.8 is a JPEG djpeg reads, close to the picture.
    const auto source = Image::FromPixels(40, 24, rgba);
    ASSERT_TRUE(source);
    const std::vector<uint8_t> ours = source->JpegRepresentation(0.8);
    ASSERT_FALSE(ours.empty());
    ASSERT_TRUE(QZTest::WriteFileBytes(dir / "ours.jpg", ours.data(), ours.size()));
    ASSERT_EQ(QZTest::RunShell("djpeg -pnm '" + dir / "ours.jpg" + "' > '" + dir / "ours.ppm" + "'").mExitCode, 0);
    const std::vector<uint8_t> decoded = PpmPixels(QZTest::ReadFileBytes(dir / "ours.ppm"), width, height);
    ASSERT_EQ(decoded.size(), size_t(40 * 24 * 3));
    int worst = 0;
    // Maps a byte of the RGB data to its place in RGBA: byte 7 is pixel 2, channel 1, so it is
    // compared with rgba[9].
    for (size_t i = 0; i < decoded.size(); ++i) worst = std::max(worst, std::abs(int(decoded[i]) - int(rgba[i / 3 * 4 + i % 3])));
    // Compression is lossy, so a bound on the worst single sample takes the place of equality.
    EXPECT_LT(worst, 40);
}

TEST(ImageTest, BadDataGivesNoImage) {
    QZTest::TempDir dir;
    ASSERT_EQ(QZTest::RunCommand({QZTest::Python(), QZTest::ToolPath("png_corpus.py"), dir.Path()}).mExitCode, 0);
    const std::vector<uint8_t> png = QZTest::ReadFileBytes(dir / "rgba-3x2.png");
    const auto good = Image::FromData(png);
    ASSERT_TRUE(good);
    EXPECT_EQ(good->Pixels()[0], 1);
    // Every cut before the closing IEND chunk (12 bytes) loses pixel data.
    for (size_t cut = 0; cut + 12 < png.size(); cut += 7) {
        // The first cut is 0, so empty data is covered too.
        EXPECT_FALSE(Image::FromData(std::vector<uint8_t>(png.begin(), png.begin() + std::ptrdiff_t(cut)))) << cut;
    }
    std::vector<uint8_t> corrupt = png;
    // Built from a range, the string keeps the zero bytes before the chunk name.
    const size_t idat = std::string(png.begin(), png.end()).find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    // Four bytes of name and two of zlib header come first, so this flips bits where the
    // compressed data begins, and the chunk's checksum no longer fits.
    corrupt[idat + 6] ^= 0x55;
    EXPECT_FALSE(Image::FromData(corrupt));
    // A header claiming 5000 pixels a side is refused before anything is allocated.
    std::vector<uint8_t> huge = png;
    // The width follows the 8-byte signature and the header chunk's length and name, high byte
    // first: 0x13 * 256 + 0x88 = 5000.
    huge[16] = 0, huge[17] = 0, huge[18] = 0x13, huge[19] = 0x88;
    EXPECT_FALSE(Image::FromData(huge));
    const std::vector<uint8_t> jpeg = Image::FromPixels(8, 8, std::vector<uint8_t>(256, 200))->JpegRepresentation(0.5);
    // The whole file must decode first, so that the refusal of its half is due to the cut.
    ASSERT_TRUE(Image::FromData(jpeg));
    EXPECT_FALSE(Image::FromData(std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() / 2))));
    EXPECT_FALSE(Image::FromData({'G', 'I', 'F', '8'}));
    EXPECT_FALSE(Image::FromPixels(0, 1, {}));
    // Four pixels need 16 bytes; one short is refused.
    EXPECT_FALSE(Image::FromPixels(2, 2, std::vector<uint8_t>(15)));
}

}  // namespace
