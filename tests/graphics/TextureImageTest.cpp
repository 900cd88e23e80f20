/*
 * Tests the PNG and JPEG loaders, which turn a file into 32-bit words with alpha on top, then red,
 * green and blue, in an image padded with zeros to power-of-two sides. Correct decoding is judged
 * against other decoders: libpng in ReferenceDecode for the PNG files, the djpeg command for JPEG.
 * Damaged input comes from PngBuilder, from cutting files short and from changing bytes at random.
 * A refused file must leave the caller's outputs as they were. The PNG files are generated once
 * for the PngFiles suite by a Python tool, and the JPEG tests make their own with cjpeg or
 * libjpeg.
 */
#include "graphics/TextureImage.h"

#include "core/io/QZStreamMemory.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

using namespace QZ::Graphics;
using QZTest::TempDir;

namespace {

using Bytes = std::vector<uint8_t>;

// ---- PNG helpers -------------------------------------------------------------------------------

struct Decoded {
    // Starts as the failure value; DecodePngImage gives 0 for success and -1 for a refusal.
    int result = -1;
    // Takes over the array that the decoder allocates. It stays null if the decoder refuses the
    // file.
    std::unique_ptr<uint32_t[]> pixels;
    int32_t width = 0, height = 0, pow2Width = 0, pow2Height = 0, bitsPerPixel = 0;
    // Rows are as long as the padded width, not the image width. In a 3-pixel-wide image padded to
    // 4, pixel (2, 1) is word 1 * 4 + 2 = 6.
    uint32_t At(int x, int y) const { return pixels[size_t(y) * pow2Width + x]; }
};

// Runs the decoder on a whole file in memory and gathers its outputs. A substitute, if given,
// replaces the colours of the file's palette.
Decoded Decode(const Bytes& file, const uint8_t* substitute = nullptr) {
    Decoded d;
    uint32_t* pixels = nullptr;
    d.result = DecodePngImage(file.data(), static_cast<uint32_t>(file.size()), &pixels, &d.width, &d.height,
                              &d.pow2Width, &d.pow2Height, &d.bitsPerPixel, substitute);
    d.pixels.reset(pixels);
    return d;
}

// libpng's reading of a file with the transforms of a texture upload, as B, G, R, A words.
bool ReferenceDecode(const Bytes& file, std::vector<uint32_t>* words, uint32_t* width, uint32_t* height) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    struct Source {
        const Bytes* file;
        size_t at;
    } source{&file, 0};
    // Both vectors are declared before setjmp. libpng reports an error by jumping back there,
    // which runs no destructors, so objects created later in the function could not be relied on
    // to be released.
    std::vector<png_bytep> rowPointers;
    std::vector<uint8_t> bytes;
    // An error inside libpng arrives here as a second return, and the file counts as undecodable.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, [](png_structp p, png_bytep out, png_size_t n) {
        auto* s = static_cast<Source*>(png_get_io_ptr(p));
        // png_error does not return, so the copy below never reads past the end of the file.
        if (s->at + n > s->file->size()) png_error(p, "short");
        std::memcpy(out, s->file->data() + s->at, n);
        s->at += n;
    });
    png_read_info(png, info);
    const int type = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    // This also turns a palette's tRNS entries into an alpha channel, which the test for alpha
    // further down takes into account.
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if ((type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) && depth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (depth == 16) png_set_strip_16(png);
    png_set_bgr(png);
    // A tRNS chunk counts only for palette files. Grey and RGB files without an alpha channel get
    // 0xFF from the filler, so that a pixel has four bytes in either case.
    const bool hasAlpha = (type & PNG_COLOR_MASK_ALPHA) ||
                          (type == PNG_COLOR_TYPE_PALETTE && png_get_valid(png, info, PNG_INFO_tRNS));
    if (!hasAlpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Has to follow the transforms chosen above: from here on libpng reports the row size after
    // they are applied, which the check for 4 bytes a pixel needs.
    png_read_update_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    if (rowBytes != size_t{*width} * 4) png_error(png, "not 4 bytes a pixel");
    bytes.assign(rowBytes * *height, 0);
    for (uint32_t y = 0; y < *height; ++y) rowPointers.push_back(bytes.data() + y * rowBytes);
    png_read_image(png, rowPointers.data());
    png_destroy_read_struct(&png, &info, nullptr);
    words->resize(bytes.size() / 4);
    // The bytes B, G, R, A read as a little-endian word give 0xAARRGGBB, the form the decoder's
    // own pixels are compared in.
    std::memcpy(words->data(), bytes.data(), bytes.size());
    return true;
}

// A PNG assembled from chunks, for the cases a well-formed writer would never make.
struct PngBuilder {
    // The signature copied from a static table: gcc 12 at -O2 warns that the constant array of a
    // braced list in a member initialiser may be read uninitialised.
    static constexpr uint8_t kSignature[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes bytes{std::begin(kSignature), std::end(kSignature)};

    // Writes length, type, data and CRC, numbers with the high byte first. The declared length is
    // separate from the data so that a chunk can claim a size it does not have. The CRC covers the
    // type and the bytes really written, whatever length is declared.
    PngBuilder& Chunk(const char* type, const Bytes& data, uint32_t declaredLength) {
        for (int s = 24; s >= 0; s -= 8) bytes.push_back(uint8_t(declaredLength >> s));
        bytes.insert(bytes.end(), type, type + 4);
        bytes.insert(bytes.end(), data.begin(), data.end());
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
        crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
        for (int s = 24; s >= 0; s -= 8) bytes.push_back(uint8_t(crc >> s));
        return *this;
    }
    PngBuilder& Chunk(const char* type, const Bytes& data) {
        return Chunk(type, data, static_cast<uint32_t>(data.size()));
    }
    // Builds the 13 bytes of IHDR: two sides of 4 bytes, then depth, colour type, compression
    // method, filter method and interlace. Nothing is checked, so that impossible combinations can
    // be made.
    PngBuilder& Header(uint32_t width, uint32_t height, uint8_t depth, uint8_t type, uint8_t interlace = 0) {
        Bytes h;
        for (uint32_t v : {width, height}) {
            for (int s = 24; s >= 0; s -= 8) h.push_back(uint8_t(v >> s));
        }
        h.insert(h.end(), {depth, type, 0, 0, interlace});
        return Chunk("IHDR", h);
    }
    // Compresses rows that already carry their filter bytes. compressBound gives the largest size
    // possible; compress then stores the real one in size, and the buffer is cut to it.
    PngBuilder& Data(const Bytes& raw) {
        uLongf size = compressBound(static_cast<uLong>(raw.size()));
        Bytes packed(size);
        compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
        packed.resize(size);
        return Chunk("IDAT", packed);
    }
    PngBuilder& End() { return Chunk("IEND", {}); }
};

// Raw rows (filter byte 0) of a width x height 8-bit RGB image.
Bytes RgbRows(uint32_t width, uint32_t height) {
    Bytes raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        // The samples count up along the row and shift by one per line. A 4 x 3 image gives three
        // rows of 1 + 12 bytes, 39 in all.
        for (uint32_t x = 0; x < width * 3; ++x) raw.push_back(uint8_t(x + y));
    }
    return raw;
}

// Shares one directory of generated PNG files among its tests. The directory is made before the
// first test and removed after the last, and the tests only read from it.
class PngFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sDir = new TempDir;
        const auto made = QZTest::RunCommand({QZTest::Python(), QZTest::ToolPath("png_corpus.py"), sDir->Path()});
        ASSERT_EQ(made.mExitCode, 0);
    }
    static void TearDownTestSuite() {
        delete sDir;
        sDir = nullptr;
    }
    static Bytes File(const std::string& name) { return QZTest::ReadFileBytes(*sDir / name); }
    // Lists the files whose names begin with "corpus-", in the order the directory returns them,
    // not sorted. The hand-picked examples have other names and are left out. If the directory
    // cannot be opened the list is empty.
    static std::vector<std::string> Corpus() {
        std::vector<std::string> names;
        DIR* dir = opendir(sDir->Path().c_str());
        while (dirent* entry = dir ? readdir(dir) : nullptr) {
            if (std::strncmp(entry->d_name, "corpus-", 7) == 0) names.push_back(entry->d_name);
        }
        if (dir) closedir(dir);
        return names;
    }
    static TempDir* sDir;
};
TempDir* PngFiles::sDir = nullptr;

TEST(TextureImage, PowerOfTwoSizesAndConstruction) {
    // Sides are rounded up to the next power of two: 300 becomes 512, 513 becomes 1024, and a
    // power of two stays as it is. 0 stays 0.
    const uint32_t cases[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {300, 512}, {512, 512}, {513, 1024}, {4096, 4096}};
    for (const auto& c : cases) EXPECT_EQ(PowerOfTwoSize(c[0]), c[1]) << c[0];
    TextureImage image;
    EXPECT_EQ(image.mBitsPerPixel, 32);
    EXPECT_EQ(image.mPow2Width | image.mPow2Height | image.mWidth | image.mHeight, 0);
    EXPECT_EQ(image.mPixels, nullptr);
}

TEST_F(PngFiles, PartExamples) {
    const Decoded rgba = Decode(File("rgba-3x2.png"));
    ASSERT_EQ(rgba.result, 0);
    EXPECT_EQ(rgba.width, 3);
    EXPECT_EQ(rgba.height, 2);
    EXPECT_EQ(rgba.pow2Width, 4);
    EXPECT_EQ(rgba.pow2Height, 2);
    EXPECT_EQ(rgba.bitsPerPixel, 32);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            // Alpha 100 + x + 10y, red 10x + 1, green 20y + 2 and blue 30. Pixel (1, 1) has 111,
            // 11, 22 and 30, which is 0x6F0B161E, the word the stream test looks for as well.
            const uint32_t expected = uint32_t(100 + x + 10 * y) << 24 | uint32_t(10 * x + 1) << 16 |
                                      uint32_t(20 * y + 2) << 8 | 30;
            EXPECT_EQ(rgba.pixels[y * 4 + x], expected) << x << "," << y;
        }
        EXPECT_EQ(rgba.pixels[y * 4 + 3], 0u);  // padding is zeroed
    }

    const Decoded bits = Decode(File("palette1-10.png"));
    ASSERT_EQ(bits.result, 0);
    EXPECT_EQ(bits.width, 10);
    EXPECT_EQ(bits.pow2Width, 16);
    // Describes the file's pixels, not the output: the decoded words have 32 bits here too. The
    // 16-bit RGB file below reports 48 in the same way.
    EXPECT_EQ(bits.bitsPerPixel, 8);
    const uint32_t blue = 0x400000FFu, red = 0x80FF0000u;
    for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(bits.At(x, 0), x % 2 == 0 ? red : blue) << x;
        EXPECT_EQ(bits.At(x, 1), red) << x;
    }

    const Decoded past = Decode(File("palette-past.png"));
    ASSERT_EQ(past.result, 0);
    EXPECT_EQ(past.At(0, 0), 0xFF090807u);
    EXPECT_EQ(past.At(1, 0), 0xFF000000u);  // an index past the palette is opaque black

    const Decoded wide = Decode(File("rgb16.png"));
    const Decoded narrow = Decode(File("rgb8.png"));
    ASSERT_EQ(wide.result, 0);
    ASSERT_EQ(narrow.result, 0);
    EXPECT_EQ(wide.bitsPerPixel, 48);
    EXPECT_EQ(narrow.bitsPerPixel, 24);
    // 7 x 5 is padded to 8 x 8, so this loop compares the padding along with the picture. The two
    // files are expected to give the same colours once 16-bit samples are reduced to 8.
    for (int i = 0; i < 8 * 8; ++i) EXPECT_EQ(wide.pixels[i], narrow.pixels[i]) << i;
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) EXPECT_EQ(narrow.At(x, y) >> 24, 0xFFu);
    }
}

TEST_F(PngFiles, SubstitutePaletteSuppliesTheColours) {
    // Four leading bytes are skipped, then come three bytes per palette entry: entry 0 is 1, 2, 3
    // and entry 1 is 4, 5, 6. The alpha is still the file's own, so 0x80 and 0x40 stay while the
    // colours change.
    const uint8_t substitute[4 + 6] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6};
    const Decoded bits = Decode(File("palette1-10.png"), substitute);
    ASSERT_EQ(bits.result, 0);
    EXPECT_EQ(bits.At(0, 0), 0x80040506u);
    EXPECT_EQ(bits.At(1, 0), 0x40010203u);
}

TEST_F(PngFiles, EveryKindDecodesAsLibpng) {
    const auto names = Corpus();
    // Guards against a generator that made little or nothing, with which the loop below would pass
    // without testing much.
    ASSERT_GE(names.size(), 180u);
    std::vector<std::string> all = names;
    all.push_back("paeth4.png");
    all.push_back("rgb16.png");
    for (const std::string& name : all) {
        SCOPED_TRACE(name);
        const Bytes file = File(name);
        std::vector<uint32_t> expected;
        uint32_t width = 0, height = 0;
        ASSERT_TRUE(ReferenceDecode(file, &expected, &width, &height));
        const Decoded ours = Decode(file);
        ASSERT_EQ(ours.result, 0);
        ASSERT_EQ(uint32_t(ours.width), width);
        ASSERT_EQ(uint32_t(ours.height), height);
        EXPECT_EQ(uint32_t(ours.pow2Width), PowerOfTwoSize(width));
        EXPECT_EQ(uint32_t(ours.pow2Height), PowerOfTwoSize(height));
        int mismatches = 0;
        for (uint32_t y = 0; y < uint32_t(ours.pow2Height); ++y) {
            for (uint32_t x = 0; x < uint32_t(ours.pow2Width); ++x) {
                // Outside the picture the expected word is 0, so the padding is checked as
                // strictly as the image.
                const uint32_t want = x < width && y < height ? expected[y * width + x] : 0;
                // The counter goes up only on a mismatch, and just the first three in a file are
                // reported, which keeps a wholly wrong picture from flooding the log.
                if (ours.At(x, y) != want && mismatches++ < 3) {
                    ADD_FAILURE() << "pixel " << x << "," << y << std::hex << " ours " << ours.At(x, y)
                                  << " libpng " << want;
                }
            }
        }
    }
}

TEST(PngDecoder, RefusesWhatItCannotDecodeWithoutWriting) {
    const Bytes rows = RgbRows(4, 3);
    // Two bytes short of the 39 that a 4 x 3 RGB image needs, so only the last row is incomplete.
    Bytes shortRows(rows.begin(), rows.end() - 2);
    Bytes plte257(257 * 3, 7);
    struct Case {
        const char* what;
        Bytes file;
    };
    // Each file breaks one rule and is otherwise as plain as possible. The chunk declared as 11
    // bytes is followed by 10 of data and 4 of CRC, one byte too few. The header cut short stops
    // at 20 of its 33 bytes. 65535 x 65535 at 4 bytes a pixel would be 17179344900 bytes, more
    // than 32 bits can hold. Width 4097 is one past the largest side accepted.
    const Case cases[] = {
        {"eight bytes", Bytes{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}},
        {"wrong first byte", [] { auto b = PngBuilder().Header(4, 3, 8, 2).Data(RgbRows(4, 3)).End().bytes; b[0] = 0x88; return b; }()},
        {"chunk past the buffer", PngBuilder().Header(4, 3, 8, 2).Chunk("IDAT", Bytes(10), 11).bytes},
        {"length 0xFFFFFFFF", PngBuilder().Header(4, 3, 8, 2).Chunk("IDAT", Bytes(4), 0xFFFFFFFFu).bytes},
        {"header cut short", [] { auto b = PngBuilder().Header(4, 3, 8, 2).bytes; b.resize(20); return b; }()},
        {"first chunk not IHDR", PngBuilder().Chunk("gAMA", Bytes(4)).Header(4, 3, 8, 2).Data(rows).End().bytes},
        {"no IHDR of 13 bytes", PngBuilder().Chunk("IHDR", Bytes(12)).Data(rows).End().bytes},
        {"RGB of depth 4", PngBuilder().Header(4, 3, 4, 2).Data(rows).End().bytes},
        {"grey of depth 3", PngBuilder().Header(4, 3, 3, 0).Data(rows).End().bytes},
        {"colour type 5", PngBuilder().Header(4, 3, 8, 5).Data(rows).End().bytes},
        {"interlace method 2", PngBuilder().Header(4, 3, 8, 2, 2).Data(rows).End().bytes},
        {"palette without PLTE", PngBuilder().Header(4, 3, 8, 3).Data(rows).End().bytes},
        {"palette with empty PLTE", PngBuilder().Header(4, 3, 8, 3).Chunk("PLTE", {}).Data(rows).End().bytes},
        {"palette of 257 entries", PngBuilder().Header(4, 3, 8, 3).Chunk("PLTE", plte257).Data(rows).End().bytes},
        {"inflated data short of the rows", PngBuilder().Header(4, 3, 8, 2).Data(shortRows).End().bytes},
        {"no IDAT", PngBuilder().Header(4, 3, 8, 2).End().bytes},
        {"IDAT not zlib", PngBuilder().Header(4, 3, 8, 2).Chunk("IDAT", Bytes(40, 0xAB)).End().bytes},
        {"width 0", PngBuilder().Header(0, 3, 8, 2).Data(rows).End().bytes},
        {"width 4097", PngBuilder().Header(4097, 1, 8, 2).Data(RgbRows(4097, 1)).End().bytes},
        {"65535 x 65535", PngBuilder().Header(65535, 65535, 8, 6).Data(rows).End().bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The pointer and the five numbers start with marker values that no decoder would produce.
        // If they are unchanged after the call, a refusal has written nothing.
        uint32_t* pixels = reinterpret_cast<uint32_t*>(uintptr_t{0x1234});
        int32_t v[5] = {-7, -7, -7, -7, -7};
        EXPECT_EQ(DecodePngImage(c.file.data(), uint32_t(c.file.size()), &pixels, &v[0], &v[1], &v[2], &v[3],
                                 &v[4], nullptr),
                  -1);
        EXPECT_EQ(pixels, reinterpret_cast<uint32_t*>(uintptr_t{0x1234}));
        for (int32_t value : v) EXPECT_EQ(value, -7);
    }
    // The largest side is accepted.
    const Bytes wide = PngBuilder().Header(4096, 1, 8, 2).Data(RgbRows(4096, 1)).End().bytes;
    EXPECT_EQ(Decode(wide).result, 0);
}

TEST(PngDecoder, DataPastTheRowsIsIgnoredAndFilterTypesAboveFourLeaveRows) {
    Bytes raw = RgbRows(5, 2);
    raw[0] = 9;  // an unknown filter type
    // The two rows need 2 * (1 + 15) = 32 bytes; another mebibyte follows them in the compressed
    // stream. The decoder has to stop at the rows and must not write the rest.
    raw.insert(raw.end(), 1 << 20, 0x5A);
    const Decoded d = Decode(PngBuilder().Header(5, 2, 8, 2).Data(raw).End().bytes);
    ASSERT_EQ(d.result, 0);
    // The row with the unknown filter type is taken as if it were unfiltered, giving samples 0, 1,
    // 2. Pixel (4, 1) starts at sample 12 of row 1, so its samples are 13, 14 and 15.
    EXPECT_EQ(d.At(0, 0), 0xFF000102u);
    EXPECT_EQ(d.At(4, 1), 0xFF0D0E0Fu);
    // A chunk after IEND is never read, even a broken one.
    Bytes tail = PngBuilder().Header(5, 2, 8, 2).Data(RgbRows(5, 2)).End().bytes;
    tail.insert(tail.end(), {0xFF, 0xFF, 0xFF, 0xFF, 'I', 'D'});
    EXPECT_EQ(Decode(tail).result, 0);
}

TEST_F(PngFiles, TruncationsAndMutationsEndCleanly) {
    for (const char* name : {"rgba-3x2.png", "paeth4.png", "corpus-t3-d4-i1-f4-3x28.png"}) {
        const Bytes file = File(name);
        // The last name comes from the generated corpus; a file that is not there reads as empty
        // and is passed over.
        if (file.empty()) continue;
        const Decoded full = Decode(file);
        ASSERT_EQ(full.result, 0) << name;
        // Tries each length from nothing to one byte less than the whole file. Most of the work is
        // in the cuts inside chunks, where a length points past the end.
        for (size_t cut = 0; cut < file.size(); ++cut) {
            const Bytes prefix(file.begin(), file.begin() + cut);
            const Decoded d = Decode(prefix);
            if (d.result == 0) {
                // Only a cut after the image data may still decode, to the same pixels.
                ASSERT_EQ(d.width * d.height, full.width * full.height) << name << " cut " << cut;
                EXPECT_EQ(0, std::memcmp(d.pixels.get(), full.pixels.get(),
                                         size_t(full.pow2Width) * full.pow2Height * 4));
            }
        }
    }

    const auto names = Corpus();
    // A fixed seed gives the same sequence of numbers in each run.
    std::mt19937 random(20261212);
    for (int round = 0; round < 3000; ++round) {
        Bytes file = File(names[random() % names.size()]);
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = random() % file.size();
            // One edit replaces a byte, flips a single bit or cuts the file. A cut leaves at least
            // 9 bytes, so the next edit still has a position to choose and the remainder is never
            // taken by zero.
            switch (random() % 3) {
            case 0: file[at] = uint8_t(random()); break;
            case 1: file[at] ^= uint8_t(1u << (random() % 8)); break;
            default: file.resize(at > 8 ? at : 9); break;
            }
        }
        const Decoded d = Decode(file);
        // A changed file may still decode, to pixels nobody can predict, so only the limits that
        // hold for any success are checked.
        if (d.result == 0) {
            ASSERT_NE(d.pixels, nullptr);
            ASSERT_GE(d.width, 1);
            ASSERT_LE(d.pow2Width, 4096);
        }
    }
}

// A stream whose size says more than it holds.
class ShortStream : public QZ::IO::QZStreamMemory {
public:
    using QZStreamMemory::QZStreamMemory;
    // Claims 10 bytes more than the stream can deliver, so a loader that reads by this size comes
    // up short and has to notice.
    int32_t GetSize() const override { return QZStreamMemory::GetSize() + 10; }
};

TEST_F(PngFiles, StreamLoader) {
    Bytes file = File("rgba-3x2.png");
    QZ::IO::QZStreamMemory stream(file.data(), uint32_t(file.size()));
    TextureImage image;
    ASSERT_TRUE(LoadPngImageFromStream(&stream, &image));
    EXPECT_EQ(image.mWidth, 3);
    EXPECT_EQ(image.mHeight, 2);
    EXPECT_EQ(image.mPow2Width, 4);
    EXPECT_EQ(image.mPow2Height, 2);
    EXPECT_EQ(image.mBitsPerPixel, 32);
    ASSERT_NE(image.mPixels, nullptr);
    // Word 5 is row 1, column 1, as rows are 4 words long after padding.
    EXPECT_EQ(image.mPixels[5], 0x6F0B161Eu);

    ShortStream shortStream(file.data(), uint32_t(file.size()));
    // Serves both failed loads, so at the end it must still look as it did when constructed, with
    // 32 bits per pixel and no pixels.
    TextureImage untouched;
    EXPECT_FALSE(LoadPngImageFromStream(&shortStream, &untouched));
    Bytes broken = file;
    broken[0] = 0;
    QZ::IO::QZStreamMemory brokenStream(broken.data(), uint32_t(broken.size()));
    EXPECT_FALSE(LoadPngImageFromStream(&brokenStream, &untouched));
    EXPECT_EQ(untouched.mPixels, nullptr);
    EXPECT_EQ(untouched.mWidth | untouched.mPow2Width, 0);
    EXPECT_EQ(untouched.mBitsPerPixel, 32);
}

// ---- JPEG --------------------------------------------------------------------------------------

// Writes a binary PPM (or PGM with `grey`) of a smooth, varied picture.
std::string WritePnm(const TempDir& dir, const std::string& name, int width, int height, bool grey) {
    std::string text = std::string(grey ? "P5\n" : "P6\n") + std::to_string(width) + " " +
                       std::to_string(height) + "\n255\n";
    Bytes bytes(text.begin(), text.end());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Spreads 0 to 255 across the width, so the last column is 255. For a width of 1 the
            // divisor is 1 instead of 0, and the height below is treated alike.
            bytes.push_back(uint8_t(x * 255 / (width > 1 ? width - 1 : 1)));
            if (grey) continue;
            bytes.push_back(uint8_t(y * 255 / (height > 1 ? height - 1 : 1)));
            bytes.push_back(uint8_t((x * y) ^ (x + y)));
        }
    }
    const std::string path = dir / name;
    QZTest::WriteFileBytes(path, bytes.data(), bytes.size());
    return path;
}

// Runs the cjpeg command and returns the path of the file it writes. A failure is recorded with
// EXPECT, because ASSERT cannot be used in a function that returns a value; the test then
// continues and fails when loading.
std::string Cjpeg(const TempDir& dir, const std::string& input, const std::string& name,
                  std::vector<std::string> options) {
    const std::string out = dir / name;
    std::vector<std::string> argv{"cjpeg"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-outfile", out, input});
    EXPECT_EQ(QZTest::RunCommand(argv).mExitCode, 0) << name;
    return out;
}

// djpeg's RGB bytes of a file (greyscale repeated into the three channels).
bool Djpeg(const std::string& path, int* width, int* height, Bytes* rgb) {
    const auto out = QZTest::RunCommand({"djpeg", "-pnm", path});
    if (out.mExitCode != 0) return false;
    int maxValue = 0, consumed = 0;
    char kind[3] = {};
    // The %n stores how many characters were read and does not count as a conversion, so a full
    // header gives 4.
    if (std::sscanf(out.mOutput.c_str(), "%2s %d %d %d%n", kind, width, height, &maxValue, &consumed) != 4) {
        return false;
    }
    const bool grey = std::string(kind) == "P5";
    // One whitespace character follows the maximum value. For "P6", "300 200" and "255" on lines
    // of their own, 14 characters are consumed and the pixels begin at 15.
    const uint8_t* data = reinterpret_cast<const uint8_t*>(out.mOutput.data()) + consumed + 1;
    const size_t pixels = size_t(*width) * *height;
    rgb->clear();
    for (size_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < 3; ++c) rgb->push_back(grey ? data[i] : data[i * 3 + c]);
    }
    return true;
}

TEST(JpegLoader, PartExamples) {
    TempDir dir;
    const std::string file = Cjpeg(dir, WritePnm(dir, "a.ppm", 300, 200, false), "a.jpg", {});
    TextureImage image;
    ASSERT_EQ(LoadJpegImage(file.c_str(), &image), 1);
    EXPECT_EQ(image.mWidth, 300);
    EXPECT_EQ(image.mHeight, 200);
    // 300 rounds up to 512 and 200 to 256. The picture fills the top left corner with alpha 0xFF,
    // and the rest has to be zero, alpha included.
    EXPECT_EQ(image.mPow2Width, 512);
    EXPECT_EQ(image.mPow2Height, 256);
    EXPECT_EQ(image.mBitsPerPixel, 32);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 512; ++x) {
            const uint32_t word = image.mPixels[y * 512 + x];
            if (x < 300 && y < 200) {
                ASSERT_EQ(word >> 24, 0xFFu) << x << "," << y;
            } else {
                ASSERT_EQ(word, 0u) << x << "," << y;
            }
        }
    }

    const std::string square = Cjpeg(dir, WritePnm(dir, "s.ppm", 256, 256, false), "s.jpg", {});
    TextureImage squareImage;
    ASSERT_EQ(LoadJpegImage(square.c_str(), &squareImage), 1);
    EXPECT_EQ(squareImage.mPow2Width, 256);
    EXPECT_EQ(squareImage.mPow2Height, 256);

    // Filled with unlikely values first, to show that a file that cannot be opened leaves the
    // image alone instead of resetting it.
    TextureImage missing;
    missing.mWidth = 5;
    missing.mPow2Height = 9;
    missing.mBitsPerPixel = 7;
    EXPECT_EQ(LoadJpegImage((dir / "none.jpg").c_str(), &missing), -1);
    EXPECT_EQ(missing.mWidth, 5);
    EXPECT_EQ(missing.mPow2Height, 9);
    EXPECT_EQ(missing.mBitsPerPixel, 7);
    EXPECT_EQ(missing.mPixels, nullptr);
}

TEST(JpegLoader, DecodesAsDjpeg) {
    TempDir dir;
    struct Case {
        const char* name;
        int width, height;
        bool grey;
        std::vector<std::string> options;
    };
    // The options vary what the loader meets: sampling, progressive scans, restart markers and
    // grey files. The odd sizes, down to a width of 1, end inside a JPEG block, so the unused part
    // of the last blocks has to be dropped.
    const Case cases[] = {
        {"baseline-444", 64, 48, false, {"-sample", "1x1"}},
        {"progressive", 64, 48, false, {"-progressive"}},
        {"greyscale", 40, 30, true, {}},
        {"greyscale-from-colour", 40, 30, false, {"-grayscale"}},
        {"420", 64, 48, false, {"-sample", "2x2"}},
        {"restarts", 64, 48, false, {"-restart", "1B"}},
        {"odd-422", 37, 23, false, {"-sample", "2x1", "-quality", "60"}},
        {"odd-420-progressive", 1, 17, false, {"-progressive", "-sample", "2x2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = WritePnm(dir, std::string(c.name) + ".pnm", c.width, c.height, c.grey);
        const std::string file = Cjpeg(dir, input, std::string(c.name) + ".jpg", c.options);
        int width = 0, height = 0;
        Bytes rgb;
        ASSERT_TRUE(Djpeg(file, &width, &height, &rgb));
        TextureImage image;
        ASSERT_EQ(LoadJpegImage(file.c_str(), &image), 1);
        ASSERT_EQ(image.mWidth, width);
        ASSERT_EQ(image.mHeight, height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // djpeg's rows follow each other without padding, three bytes a pixel, while the
                // loader's rows are mPow2Width words long, hence the two ways of indexing. The
                // comparison is exact, so the loader has to upsample and round as djpeg does by
                // default.
                const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
                const uint32_t want = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                ASSERT_EQ(image.mPixels[y * image.mPow2Width + x], want) << x << "," << y;
            }
        }
    }
}

// A four-patch CMYK (or YCCK) file made by libjpeg's compressor, inks stored inverted as Adobe
// writes them.
struct Ink {
    // Amounts of ink: 0 is none and 255 is full.
    uint8_t c, m, y, k;
};
// Writes a 32 x 32 file of four 16 x 16 patches, stored either as CMYK or converted to YCCK by
// libjpeg. The error handler is libjpeg's standard one, which ends the process on a fatal error,
// so there is no failure to return.
void WriteCmykJpeg(const std::string& path, const Ink (&patches)[4], J_COLOR_SPACE stored) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    jpeg_stdio_dest(&info, file);
    info.image_width = 32;
    info.image_height = 32;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    // Sets the defaults from the input colour space, so it comes after that is given. The stored
    // colour space and the sampling are changed afterwards, or this call would overwrite them.
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, stored);
    jpeg_set_quality(&info, 95, TRUE);
    // Full sampling for each component, so that colours do not run from one patch into the next.
    for (int i = 0; i < info.num_components; ++i) info.comp_info[i].h_samp_factor = info.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    Bytes row(32 * 4);
    while (info.next_scanline < 32) {
        for (int x = 0; x < 32; ++x) {
            const Ink& ink = patches[(info.next_scanline / 16) * 2 + x / 16];
            row[x * 4 + 0] = uint8_t(255 - ink.c);
            row[x * 4 + 1] = uint8_t(255 - ink.m);
            row[x * 4 + 2] = uint8_t(255 - ink.y);
            row[x * 4 + 3] = uint8_t(255 - ink.k);
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    // Writes out what is still buffered, so it has to run before the file is closed.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

TEST(JpegLoader, CmykAndYcckBecomeTheirColours) {
    TempDir dir;
    const Ink patches[4] = {{0, 255, 255, 0}, {0, 0, 0, 0}, {255, 0, 255, 0}, {0, 0, 0, 128}};
    // Magenta with yellow gives red, no ink gives white, cyan with yellow gives green. Black at
    // 128 leaves 255 - 128 = 127, or 0x7F, in each channel.
    const uint32_t colours[4] = {0xFFFF0000u, 0xFFFFFFFFu, 0xFF00FF00u, 0xFF7F7F7Fu};
    for (J_COLOR_SPACE stored : {JCS_CMYK, JCS_YCCK}) {
        SCOPED_TRACE(stored);
        const std::string path = dir / "cmyk.jpg";
        WriteCmykJpeg(path, patches, stored);
        TextureImage image;
        ASSERT_EQ(LoadJpegImage(path.c_str(), &image), 1);
        for (int p = 0; p < 4; ++p) {
            // Takes the middle of each patch, away from its edges. For patch 3 that is row 24,
            // column 24, word 24 * 32 + 24 = 792. The small tolerance allows for JPEG being lossy.
            const uint32_t word = image.mPixels[((p / 2) * 16 + 8) * 32 + (p % 2) * 16 + 8];
            for (int shift : {0, 8, 16, 24}) {
                const int got = int((word >> shift) & 0xFF), want = int((colours[p] >> shift) & 0xFF);
                EXPECT_NEAR(got, want, 2) << "patch " << p << " shift " << shift;
            }
        }
    }
}

TEST(JpegLoader, DamagedFilesFailCleanly) {
    TempDir dir;
    const std::string good = Cjpeg(dir, WritePnm(dir, "g.ppm", 24, 16, false), "g.jpg", {"-progressive"});
    const Bytes bytes = QZTest::ReadFileBytes(good);
    ASSERT_GT(bytes.size(), 100u);
    const std::string cut = dir / "cut.jpg";
    // Goes through the lengths one by one up to 64 and then in growing steps, to keep the number
    // of runs down. libjpeg on its own only warns when data ends early and fills in the rest, so
    // the loader has to treat that as a failure itself.
    for (size_t length = 0; length < bytes.size(); length += 1 + length / 64) {
        QZTest::WriteFileBytes(cut, bytes.data(), length);
        TextureImage image;
        image.mWidth = 3;
        EXPECT_EQ(LoadJpegImage(cut.c_str(), &image), -1) << length;
        EXPECT_EQ(image.mPixels, nullptr);
        EXPECT_EQ(image.mWidth, 3);
    }
    // Not a JPEG at all, and a side over the limit.
    QZTest::WriteFileText(cut, "GIF89a and then some bytes that are not an image");
    TextureImage notJpeg;
    EXPECT_EQ(LoadJpegImage(cut.c_str(), &notJpeg), -1);
    const std::string wide = Cjpeg(dir, WritePnm(dir, "w.pgm", 4097, 8, true), "w.jpg", {});
    TextureImage tooWide;
    EXPECT_EQ(LoadJpegImage(wide.c_str(), &tooWide), -1);
    EXPECT_EQ(tooWide.mPixels, nullptr);
    // A small progressive file whose header claims 60000 x 60000: refused from the header alone
    // (the library would otherwise hold coefficients for the whole image, gigabytes, first).
    Bytes huge = QZTest::ReadFileBytes(Cjpeg(dir, WritePnm(dir, "p.pgm", 13, 9, true), "p.jpg", {"-progressive"}));
    // Looks for FF C2, the marker that starts a progressive frame. After its two bytes come a
    // length of 2 and a precision of 1, so the height is at +5 and the width at +7. The limit of
    // +9 keeps both writes inside the file.
    size_t frame = 0;
    while (frame + 9 < huge.size() && !(huge[frame] == 0xFF && huge[frame + 1] == 0xC2)) ++frame;
    ASSERT_LT(frame + 9, huge.size());
    for (size_t at : {frame + 5, frame + 7}) {
        // 60000 is 0xEA60, stored with the high byte first as EA 60.
        huge[at] = 60000 >> 8;
        huge[at + 1] = 60000 & 0xFF;
    }
    QZTest::WriteFileBytes(cut, huge.data(), huge.size());
    TextureImage tooLarge;
    EXPECT_EQ(LoadJpegImage(cut.c_str(), &tooLarge), -1);
    EXPECT_EQ(tooLarge.mPixels, nullptr);

    // Flipped bytes: decoded or refused, never more.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        Bytes mutated = bytes;
        for (int e = 0; e < 3; ++e) mutated[random() % mutated.size()] = uint8_t(random());
        QZTest::WriteFileBytes(cut, mutated.data(), mutated.size());
        TextureImage image;
        const int8_t result = LoadJpegImage(cut.c_str(), &image);
        // Either outcome is accepted, since a changed byte may only alter the picture, but a
        // refusal must not leave pixels behind.
        EXPECT_TRUE(result == 1 || (result == -1 && image.mPixels == nullptr));
    }
}

}  // namespace
