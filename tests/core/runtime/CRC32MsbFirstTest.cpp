/*
 * Compares CRC32MsbFirst with a Python reference over random buffers, then with fixed values for a
 * nine-digit text. The reference runs once over all the files and its output is read back in the
 * order they were written, so argv and buffers must grow together. The third argument is the
 * running value and the last one chooses whether the result is inverted at the end.
 */
#include "core/runtime/CRC32MsbFirst.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

using QZ::StdC::CRC32MsbFirst;

namespace {

// Random buffers of awkward lengths against crcmod's predefined CRC-32/BZIP2 and CRC-32/MPEG-2.
TEST(CRC32MsbFirst, MatchesTheBzip2AndMpeg2Reference) {
    QZTest::TempDir dir;
    std::mt19937 random(20261212);
    const size_t lengths[] = {0, 1, 2, 3, 7, 8, 9, 255, 256, 1000, 4096, 65537, 300000};
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<std::string> argv{QZTest::Python(), QZTest::ToolPath("crc32_msb_reference.py")};
    for (size_t n : lengths) {
        std::vector<uint8_t> data(n);
        for (uint8_t& b : data) b = uint8_t(random());
        const std::string path = dir / ("data" + std::to_string(n));
        ASSERT_TRUE(QZTest::WriteFileBytes(path, data.data(), data.size()));
        argv.push_back(path);
        buffers.push_back(std::move(data));
    }
    const QZTest::CommandResult reference = QZTest::RunCommand(argv);
    ASSERT_EQ(reference.mExitCode, 0);
    std::istringstream lines(reference.mOutput);
    for (const std::vector<uint8_t>& data : buffers) {
        std::string bzip2, mpeg2;
        ASSERT_TRUE(lines >> bzip2 >> mpeg2);
        const int64_t n = int64_t(data.size());
        // Eight hex digits and the terminator.
        char got[9];
        std::snprintf(got, sizeof got, "%08x", CRC32MsbFirst(data.data(), n, 0xFFFFFFFF, true));
        EXPECT_EQ(got, bzip2) << "bzip2, " << n << " bytes";
        std::snprintf(got, sizeof got, "%08x", CRC32MsbFirst(data.data(), n, 0xFFFFFFFF, false));
        EXPECT_EQ(got, mpeg2) << "mpeg2, " << n << " bytes";
    }
}

TEST(CRC32MsbFirst, CheckValuesChainingAndEmptyInput) {
    const char digits[] = "123456789";
    EXPECT_EQ(CRC32MsbFirst(digits, 9, 0xFFFFFFFF, true), 0xFC891918u);
    EXPECT_EQ(CRC32MsbFirst(digits, 9, 0xFFFFFFFF, false), 0x0376E6E7u);
    EXPECT_EQ(CRC32MsbFirst(digits, 0, 0, false), 0u);
    // A negative length counts as empty input: the start value comes back, inverted if the last
    // argument is true.
    EXPECT_EQ(CRC32MsbFirst(digits, -5, 0x12345678, false), 0x12345678u);
    EXPECT_EQ(CRC32MsbFirst(digits, -5, 0x12345678, true), ~0x12345678u);
    // Null data gives back the start value, even with a length of 9.
    EXPECT_EQ(CRC32MsbFirst(nullptr, 9, 0xFFFFFFFF, false), 0xFFFFFFFFu);
    // Feeding the text in two pieces gives the CRC of the whole.
    const uint32_t head = CRC32MsbFirst(digits, 4, 0xFFFFFFFF, false);
    // head was taken without the final inversion, so it can go on as the running value; only the
    // last piece asks for the inversion.
    EXPECT_EQ(CRC32MsbFirst(digits + 4, 5, head, true), 0xFC891918u);
}

}  // namespace
