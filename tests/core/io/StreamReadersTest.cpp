/*
 * Checks the free functions that read text lines and byte-ordered integers from an IStream. Most
 * cases run over a small QZStreamMemory built by Over, and one runs over a FileStream to show that
 * stepping back works on a real file too. Since each reader moves the stream it is given,
 * successive calls in a test depend on where the previous one stopped, and the position is checked
 * or reset between them.
 */
#include "core/io/IStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/io/FileStream.h"
#include "core/io/QZStreamMemory.h"
#include "tests/support/TestSupport.h"

using namespace QZ::IO;

namespace {

// A read-only stream over the bytes of `text` (the stream keeps its own copy).
QZStreamMemory Over(const std::string& text) {
    // The constructor takes a non-const pointer, hence the cast. Because the bytes are copied,
    // `text` may be a temporary that dies before the stream does.
    return QZStreamMemory(const_cast<char*>(text.data()), static_cast<uint32_t>(text.size()));
}

TEST(ReadLine, EndsAtCrLfOrCrlfAndLeavesThePositionAfterTheTerminator) {
    // `result` is the length of the whole line, or -2 when nothing is left to read; `stored` is
    // what fits in `capacity` bytes including the terminator. With capacity 2, "abc" stores "a"
    // but still returns 3, and the position passes the line feed to 4.
    struct Case {
        std::string bytes;
        uint32_t capacity;
        int32_t result;
        std::string stored;
        int32_t positionAfter;
    };
    const Case cases[] = {
        {"ab\r\nc", 16, 2, "ab", 4},
        {"ab\rc", 16, 2, "ab", 3},
        {"ab\nc", 16, 2, "ab", 3},
        {"ab\n\nc", 16, 2, "ab", 3},  // a line feed is not followed by a look-ahead
        {"\r\n", 16, 0, "", 2},
        {"ab\r", 16, 2, "ab", 3},     // a carriage return at the very end
        {"abc", 16, 3, "abc", 3},     // the stream ends: the line so far, terminated
        {"", 16, -2, "", 0},
        {"abc\n", 2, 3, "a", 4},      // longer than the buffer: a stored alone, length 3
        {"abc\n", 1, 3, "", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        QZStreamMemory stream = Over(c.bytes);
        char buffer[16];
        // Filled with a non-zero byte so that any terminator found must have been written by
        // ReadLine. That holds for the empty stream too, where the result is -2 but the buffer
        // still becomes "".
        std::memset(buffer, 'X', sizeof buffer);
        EXPECT_EQ(ReadLine(&stream, buffer, c.capacity), c.result);
        EXPECT_EQ(std::string(buffer), c.stored);
        EXPECT_EQ(stream.GetPosition(), c.positionAfter);
    }
}

TEST(ReadLine, MeasuringLeavesThePositionAndCountsWholeLines) {
    QZStreamMemory stream = Over("first line\r\nsecond\n");
    // A null buffer only measures, so the same line can then be read for real. That read ends at
    // 12: ten characters plus the two terminator bytes.
    EXPECT_EQ(ReadLine(&stream, nullptr, 0), 10);
    EXPECT_EQ(stream.GetPosition(), 0);
    char buffer[32];
    EXPECT_EQ(ReadLine(&stream, buffer, sizeof buffer), 10);
    EXPECT_EQ(ReadLine(&stream, nullptr, 0), 6);
    EXPECT_EQ(stream.GetPosition(), 12);
    EXPECT_EQ(ReadLine(&stream, buffer, sizeof buffer), 6);
    EXPECT_STREQ(buffer, "second");
    EXPECT_EQ(ReadLine(&stream, buffer, sizeof buffer), -2);
    EXPECT_EQ(ReadLine(&stream, nullptr, 0), -2);
}

TEST(ReadLine, StepsBackOverTheLookAheadOnAFile) {
    QZTest::TempDir dir;
    const std::string path = dir / "lines.txt";
    // After the lone carriage return the reader must look at the next byte to tell CR from CRLF.
    // Here that byte is the `t` of "two"; if it were not given back, the second line would read
    // "wo".
    ASSERT_TRUE(QZTest::WriteFileText(path, "one\rtwo\r\nthree"));
    FileStream file(path.c_str());
    ASSERT_TRUE(file.Open(kAccessFlagRead, kCDOpenExisting, 0, 0));
    char buffer[8];
    const char* expected[] = {"one", "two", "three"};
    for (const char* line : expected) {
        EXPECT_EQ(ReadLine(&file, buffer, sizeof buffer), static_cast<int32_t>(std::strlen(line)));
        EXPECT_STREQ(buffer, line);
    }
    EXPECT_EQ(ReadLine(&file, buffer, sizeof buffer), -2);
}

TEST(ByteOrderReaders, BigEndianUnlessToldLittle) {
    // The 14 bytes are used up exactly by the five reads below: three of 2 bytes and two of 4. The
    // same pair 12 34 is read in each order, giving 0x1234 and then 0x3412.
    QZStreamMemory stream = Over(std::string("\x12\x34\x12\x34\xFF\xFE\x01\x02\x03\x04\x01\x02\x03\x04", 14));
    uint16_t u16 = 0;
    int16_t i16 = 0;
    uint32_t u32 = 0;
    EXPECT_TRUE(ReadUint16(&stream, &u16, kEndianBig));
    EXPECT_EQ(u16, 0x1234);
    EXPECT_TRUE(ReadUint16(&stream, &u16, kEndianLittle));
    EXPECT_EQ(u16, 0x3412);
    // FF FE read big-endian is 0xFFFE, which is -2 as a signed 16-bit value; little-endian would
    // give 0xFEFF, or -257.
    EXPECT_TRUE(ReadInt16(&stream, &i16, 7));  // any value but 1 is big-endian
    EXPECT_EQ(i16, -2);
    EXPECT_TRUE(ReadUint32(&stream, &u32, kEndianBig));
    EXPECT_EQ(u32, 0x01020304u);
    EXPECT_TRUE(ReadUint32(&stream, &u32, kEndianLittle));
    EXPECT_EQ(u32, 0x04030201u);
    EXPECT_FALSE(ReadUint16(&stream, &u16, kEndianBig));  // nothing left

    QZStreamMemory odd = Over(std::string("\x00\x01\x00\x02\x00", 5));
    uint16_t values[3] = {};
    EXPECT_FALSE(ReadUint16Array(&odd, values, 3, kEndianBig));  // 5 of 6 bytes
    // Rewinds explicitly, so the next read does not depend on how far the failed one got.
    odd.SetPosition(0);
    EXPECT_TRUE(ReadUint16Array(&odd, values, 2, kEndianBig));
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 2);
    odd.SetPosition(0);
    EXPECT_TRUE(ReadUint16Array(&odd, values, 2, kEndianLittle));
    EXPECT_EQ(values[0], 0x100);
    EXPECT_EQ(values[1], 0x200);
}

}  // namespace
