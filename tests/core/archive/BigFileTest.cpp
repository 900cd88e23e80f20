/*
 * Builds packed members and whole archives in memory and checks what BigFile and ZipCodex make of
 * them, good and damaged alike. The small helpers write big-endian fields, member headers and raw
 * deflate data; UnpackInto then runs a member through BigFile::Unpack into an exactly sized
 * buffer. The LZ stream builders write the commands and, beside them, the output those commands
 * mean, so the expected bytes do not come from the code under test. MakeArchive lays out
 * directories by hand for the lookup tests, while the fixture at the end gets its archives from
 * the Python writer and compares them with the files it put on disk.
 */
#include "core/archive/BigFile.h"
#include "core/archive/ZipCodex.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Joins the parts in the order given, so nested calls can spell out a member from front to back;
// an empty part adds nothing.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::string Repeat(const std::string& s, int times) {
    std::string r;
    for (int i = 0; i < times; ++i) r += s;
    return r;
}

// Fills from the last byte backwards, taking the low 8 bits each time: BigEndian(0x1234, 3) gives
// 00 12 34. Bytes of the value beyond the width are dropped, and a width of 0 gives an empty
// field, which MakeArchive relies on for digit 0.
Bytes BigEndian(uint64_t value, int width) {
    Bytes b(static_cast<size_t>(width), 0);
    for (int i = width - 1; i >= 0; --i, value >>= 8) b[size_t(i)] = uint8_t(value);
    return b;
}

// A packed member header: flags, 0xFB, the additional field when flags bit 0 is set, the size.
Bytes PackedHeader(uint8_t flags, uint32_t unpacked, uint32_t extra = 0xABCDEF) {
    // Flags bit 7 widens both fields together. The header is thus 5 bytes for 0x10, 8 for 0x11, 6
    // for 0x90 and 10 for 0x91.
    const int width = (flags & 0x80) ? 4 : 3;
    Bytes h{flags, 0xFB};
    // The additional field comes before the size, so a reader that took the first field after 0xFB
    // would return `extra` instead of the unpacked size.
    if (flags & 1) h = Concat({h, BigEndian(extra, width)});
    return Concat({h, BigEndian(unpacked, width)});
}

// Negative window bits ask zlib for a bare deflate stream, with no zlib header or checksum around
// it; that is the form the tests place right after a member header.
Bytes RawDeflate(const Bytes& data) {
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives room for the worst case, so the single deflate call with Z_FINISH can
    // reach Z_STREAM_END. The surplus is cut off by total_out below.
    Bytes out(deflateBound(&s, uLong(data.size())));
    // zlib declares next_in without const by default, though deflate only reads from it.
    s.next_in = const_cast<Bytef*>(data.data());
    s.avail_in = uInt(data.size());
    s.next_out = out.data();
    s.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// Unpacks into a buffer of exactly `room` bytes (so that the sanitizer sees any write past it).
struct Unpacked {
    // What Unpack returned: the unpacked size, or 0 for a failure.
    uint32_t mResult = 0;
    Bytes mData;
};
Unpacked UnpackInto(const Bytes& member, size_t room) {
    Unpacked u;
    // The 0xEE fill makes output bytes that were not written show up as differences when the
    // buffer is compared.
    u.mData.assign(room, 0xEE);
    u.mResult = BigFile::Unpack(member.data(), member.size(), u.mData.data(), u.mData.size());
    return u;
}

// One hand-written stream per command form. For 0x1D 0x00 'A', the low two bits give 1 literal,
// the next three give 7 + 3 = 10 bytes to copy, and the distance is 0 + 1. The 'A' followed by ten
// copies of the byte before makes 11 of them.
TEST(BigFileLZ, CommandTable) {
    struct Case {
        const char* what;
        Bytes body;      // the commands after the header
        std::string out; // expected output
    } cases[] = {
        {"literal run and end", {0xE0, 'a', 'b', 'c', 'd', 0xFC}, "abcd"},
        {"end with three literals", {0xFF, 'x', 'y', 'z'}, "xyz"},
        {"2-byte match, distance 1, length 10", {0x1D, 0x00, 'A', 0xFC}, std::string(11, 'A')},
        {"2-byte match, overlapping distance 2", {0x02 | (2 << 2), 0x01, 'a', 'b', 0xFC}, "ababa" "ba"},
        {"3-byte match, 2 literals, distance 2", {0x80 | 60, 0x80 | 0x00, 0x01, 'q', 'r', 0xFC},
         Repeat("qr", 33)},
        {"4-byte match, length over 256", {0xC1 | 0x04, 0x00, 0x00, 0x00, 'z', 0xFC},
         std::string(1 + 256 + 5, 'z')},
        {"112 literals in one command", Concat({{0xFB}, Bytes(112, 'L'), {0xFC}}), std::string(112, 'L')},
    };
    // The 4-byte case reads the same way: 0xC5 holds 1 literal and the length's high bits, worth
    // 256, so the copy is 256 + 0 + 5 = 261 bytes, and with the literal 262 come out. 0xFB is the
    // longest literal run, 27 * 4 + 4 = 112; the next value, 0xFC, is already an end command.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes member = Concat({PackedHeader(0x10, uint32_t(c.out.size())), c.body});
        Bytes out(c.out.size());
        uint32_t consumed = 0;
        EXPECT_EQ(BigFile::UnpackLZ(out.data(), out.size(), member.data(), member.size(), &consumed),
                  c.out.size());
        EXPECT_EQ(std::string(out.begin(), out.end()), c.out);
        // The consumed count covers the header and the end command with its literals, which here
        // is the whole member.
        EXPECT_EQ(consumed, member.size());
        EXPECT_EQ(BigFile::GetUnpackedSize(member.data(), member.size()), c.out.size());
    }
}

// A long random stream, so that most commands go through the unchecked fast loop: every command
// form, matches at every short distance (the overlapping copies) and of every length, and a tail
// that packs well (the last few input bytes make many kilobytes of output). Returns the member and
// fills `expected` with the command table's byte-by-byte meaning.
Bytes RandomStream(std::mt19937& random, Bytes& expected) {
    Bytes body;
    expected.clear();
    // Literal bytes go into the stream as they are and straight to the output, so both vectors
    // receive the same byte.
    const auto literals = [&](size_t n) {
        for (size_t i = 0; i < n; ++i) {
            // Three in four come from a three-letter alphabet, the rest from the whole byte range.
            const uint8_t b = uint8_t(random() % 4 == 0 ? random() : 'a' + random() % 3);
            body.push_back(b);
            expected.push_back(b);
        }
    };
    // The output grows past 131072 bytes, the farthest distance a 4-byte command can hold, so the
    // longest distances can occur near the end.
    while (expected.size() < 150000) {
        const uint32_t pick = random() % 8;
        // The stream has to open with literals, since a match needs output to copy from; runs go
        // on until at least 8 bytes are written.
        if (pick == 0 || expected.size() < 8) {
            // Runs are multiples of 4 from 4 to 112, so the command byte lies between 0xE0 and
            // 0xFB, below the end commands that start at 0xFC.
            const size_t n = 4 * (1 + random() % 28);
            body.push_back(uint8_t(0xE0 | ((n - 4) >> 2)));
            literals(n);
            continue;
        }
        const size_t lit = random() % 4;
        // A command's own literals are output before its copy, so the distance may reach into them
        // and is limited by the size including them.
        const size_t written = expected.size() + lit;
        // Picks 1 to 3 choose a short distance of 1 to 40, which often overlaps the copy; picks 4
        // to 7 range over what is written, up to 131072. The clamp below matters early on, when
        // fewer than 40 bytes exist.
        size_t distance = pick < 4 ? 1 + random() % 40 : 1 + random() % std::min<size_t>(written, 131072);
        distance = std::min(distance, written);
        size_t length;
        // The 2-byte form holds lengths 3 to 10 and distances to 1024. Distance 1000 is stored as
        // 999 = 0x3E7: its two top bits become 0x60 in the first byte and 0xE7 is the second.
        if (distance <= 1024 && random() % 3 == 0) {
            length = 3 + random() % 8;
            body.push_back(uint8_t((((distance - 1) >> 3) & 0x60) | ((length - 3) << 2) | lit));
            body.push_back(uint8_t(distance - 1));
        } else if (distance <= 16384 && random() % 2 == 0) {
            // The 3-byte form holds lengths 4 to 67 in the first byte, and the literal count
            // shares the second byte with the upper 6 bits of a 14-bit distance.
            length = 4 + random() % 64;
            body.push_back(uint8_t(0x80 | (length - 4)));
            body.push_back(uint8_t((lit << 6) | ((distance - 1) >> 8)));
            body.push_back(uint8_t(distance - 1));
        } else {
            // The 4-byte form holds lengths 5 to 1028 and a 17-bit distance. Distance 70000 is
            // stored as 69999 = 0x1116F: bit 16 becomes 0x10 in the first byte, then 0x11 and 0x6F
            // follow. The length less 5 puts its bits 8 and 9 into 0x0C and the rest into the last
            // byte.
            length = 5 + random() % 1024;
            const size_t n = length - 5;
            body.push_back(uint8_t(0xC0 | (((distance - 1) >> 12) & 0x10) | ((n >> 6) & 0x0C) | lit));
            body.push_back(uint8_t((distance - 1) >> 8));
            body.push_back(uint8_t(distance - 1));
            body.push_back(uint8_t(n));
        }
        // The literals stand after the complete command in the stream, so they can be added once
        // its bytes are out, and they must reach `expected` before the copy does.
        literals(lit);
        // The size is read anew for each byte, so when the distance is shorter than the length the
        // copy repeats bytes it has just written, as the format means it to.
        for (size_t i = 0; i < length; ++i) expected.push_back(expected[expected.size() - distance]);
    }
    // The tail is 24 commands of 4 bytes with no literals: 96 input bytes for up to 24 * 1028 =
    // 24672 output bytes. The input's end is thus near while much output is still to come.
    // Distances of at most 7 leave the second byte 0.
    for (int k = 0; k < 24; ++k) {
        const size_t distance = 1 + random() % 7, length = 5 + random() % 1024;
        const size_t n = length - 5;
        body.insert(body.end(), {uint8_t(0xC0 | ((n >> 6) & 0x0C)), 0, uint8_t(distance - 1), uint8_t(n)});
        for (size_t i = 0; i < length; ++i) expected.push_back(expected[expected.size() - distance]);
    }
    // 0xFE ends the stream and carries two last literals.
    body.push_back(0xFE);
    literals(2);
    return Concat({PackedHeader(0x90, uint32_t(expected.size())), body});
}

TEST(BigFileLZ, RandomStreamsMatchTheTablesMeaning) {
    // The fixed seed gives the same streams on each run, so a failing round can be repeated.
    std::mt19937 random(2026);
    for (int round = 0; round < 6; ++round) {
        Bytes expected;
        const Bytes member = RandomStream(random, expected);
        const Unpacked u = UnpackInto(member, expected.size());
        ASSERT_EQ(u.mResult, expected.size());
        // Compared inside ASSERT_TRUE, so a mismatch does not print two buffers of over 150000
        // bytes.
        ASSERT_TRUE(u.mData == expected);
    }
}

// A long stream cut anywhere near its end, or with bytes changed anywhere, unpacks within its exact
// buffers (the sanitizer sees any step past them) to nothing or to the announced size.
TEST(BigFileLZ, CutAndDamagedStreamsStayInBounds) {
    std::mt19937 random(77);
    Bytes expected;
    const Bytes member = RandomStream(random, expected);
    // Takes the cut through the last 700 bytes one at a time. Even the longest prefix lacks the
    // final literal of the end command, so the result has to be 0.
    for (size_t cut = member.size() - 700; cut < member.size(); ++cut) {
        const Bytes shorter(member.begin(), member.begin() + long(cut));
        ASSERT_EQ(UnpackInto(shorter, expected.size()).mResult, 0u) << cut;
    }
    for (int round = 0; round < 300; ++round) {
        Bytes damaged = member;
        // From one to four bytes are overwritten. A new value may equal the old one or fall on a
        // literal, so the stream can still unpack to its full size; that is why both results are
        // accepted below.
        for (int flips = 1 + int(random() % 4); flips > 0; --flips) {
            // Mostly near the end, where the fast loop hands over to the checked one.
            const size_t from = random() % 2 ? damaged.size() - 2000 : 6;
            // The lower bound of 6 is the length of the 0x90 header, so the announced size stays
            // as it was and still matches the buffer.
            damaged[from + random() % (damaged.size() - from)] = uint8_t(random());
        }
        const uint32_t result = UnpackInto(damaged, expected.size()).mResult;
        ASSERT_TRUE(result == 0 || result == expected.size()) << round;
    }
}

// The longest commands at every distance from the end of the output and of the input: a
// 3-literal, 1028-byte match (a far copy and a run of a pixel) followed by a little more output,
// and two 112-literal runs followed by a little more input. Each unpacks exactly, within exact
// buffers.
TEST(BigFileLZ, LongestCommandsNearBothEnds) {
    // Builds a stream and its output side by side. The methods append in call order, and each
    // match refers to output that earlier calls have already added.
    struct Stream {
        Bytes body;
        Bytes expected;
        void Literals(size_t n) {  // literal-only commands; n a multiple of 4
            for (; n > 0;) {
                const size_t run = std::min<size_t>(n, 112);
                body.push_back(uint8_t(0xE0 | ((run - 4) >> 2)));
                // The value depends on the output position, so a copy from the wrong place shows:
                // neighbours differ by 7, and positions 256 apart differ by 1.
                for (size_t i = 0; i < run; ++i) Add(uint8_t(expected.size() * 7 + (expected.size() >> 8)));
                n -= run;
            }
        }
        // Nothing is checked here: the caller keeps literals within 0 to 3, length within 5 to
        // 1028, and distance no greater than the output including this command's literals.
        void Match(size_t literals, size_t distance, size_t length) {  // the 4-byte form
            const size_t d = distance - 1, n = length - 5;
            body.insert(body.end(), {uint8_t(0xC0 | ((d >> 12) & 0x10) | ((n >> 6) & 0x0C) | literals),
                                     uint8_t(d >> 8), uint8_t(d), uint8_t(n)});
            for (size_t i = 0; i < literals; ++i) Add(uint8_t('a' + i));
            for (size_t i = 0; i < length; ++i) expected.push_back(expected[expected.size() - distance]);
        }
        void End(size_t literals) {
            body.push_back(uint8_t(0xFC | literals));
            for (size_t i = 0; i < literals; ++i) Add(uint8_t('z' - i));
        }
        // Takes the byte by value and adds it to both vectors, which keeps literals in the stream
        // and in the output in step.
        void Add(uint8_t b) {
            body.push_back(b);
            expected.push_back(b);
        }
    };
    std::vector<Stream> streams;
    // Distance 4 repeats a 4-byte pixel through an overlapping copy; 1100 is longer than the
    // 1028-byte match, so there source and destination stay apart.
    for (const size_t distance : {4, 1100}) {
        for (size_t tail = 0; tail < 160; ++tail) {  // output after the long match
            for (size_t shift = 0; shift < 16; ++shift) {  // where the match starts within 16 bytes
                Stream s;
                // 1232 is a multiple of 16 and exceeds the distance 1100. With shift 7, 1232 + 4
                // literals here and 3 in the match put the copy's start at 1239, which is 7 past a
                // multiple of 16.
                s.Literals(1232 + shift / 4 * 4);
                s.Match(shift % 4, distance, 1028);
                // The multiple of 4 goes into literal runs and the remainder into the end command,
                // so exactly `tail` bytes follow the match; 159 splits into 156 and 3.
                s.Literals(tail / 4 * 4);
                s.End(tail % 4);
                // The padding keeps the end of the input far away, so in these streams it is the
                // output's end that lies close to the long command.
                s.body.insert(s.body.end(), 240, 0xE5);  // bytes after the end, never read as commands
                streams.push_back(s);
            }
        }
    }
    // Each match adds 4 input bytes and the end command 1 to 4, so the input left after the runs
    // takes each length from 1 to 40. Two matches and three last literals make 8 + 4 = 12.
    for (size_t matches = 0; matches < 10; ++matches) {  // input after the two literal runs
        for (size_t last = 0; last < 4; ++last) {
            Stream s;
            s.Literals(1232);
            // 224 bytes are exactly two runs of the maximum 112.
            s.Literals(224);
            for (size_t m = 0; m < matches; ++m) s.Match(0, 1100, 1028);
            s.End(last);
            streams.push_back(s);
        }
    }
    for (const Stream& s : streams) {
        SCOPED_TRACE(testing::Message() << s.expected.size() << " bytes from " << s.body.size());
        const Bytes member = Concat({PackedHeader(0x90, uint32_t(s.expected.size())), s.body});
        const Unpacked u = UnpackInto(member, s.expected.size());
        ASSERT_EQ(u.mResult, s.expected.size());
        ASSERT_TRUE(u.mData == s.expected);
    }
}

TEST(BigFileLZ, AdditionalSizeFieldAndWideFields) {
    const Bytes body{0xFF, 'a', 'b', 'c'};
    // The four flag values combine both field widths with and without the additional field. Its
    // value 77 must not be taken for the size, which is 3 throughout.
    for (uint8_t flags : {0x10, 0x11, 0x90, 0x91}) {
        SCOPED_TRACE(int(flags));
        const Bytes member = Concat({PackedHeader(flags, 3, 77), body});
        EXPECT_EQ(BigFile::GetUnpackedSize(member.data(), member.size()), 3u);
        const Unpacked u = UnpackInto(member, 3);
        EXPECT_EQ(u.mResult, 3u);
        EXPECT_EQ(u.mData, Bytes({'a', 'b', 'c'}));
    }
}

// Malformed streams stop at the announced size and before the output's start, and unpack to 0.
TEST(BigFileLZ, MalformedStreamsFail) {
    // `announced` is the size written in the header and `room` the destination's size. They differ
    // where a case must show which limit stops the stream: with 5 announced and room for 64, a
    // match making 1 + 10 bytes has to fail on the announced size.
    struct Case {
        const char* what;
        uint32_t announced;
        Bytes body;
        size_t room;
    } cases[] = {
        {"match before the output's start", 4, {0x00 | (1 << 2), 0x00, 0xFC}, 4},
        {"match before the start, far from both ends", 4000,
         Concat({{0xE0, 'a', 'b', 'c', 'd', 0xC0, 0x00, 0x04, 0x00}, Bytes(300, 0xFC)}), 4000},
        {"distance one past what was written, in a later round", 4000,
         Concat({{0xE4}, Bytes(20, 'x'), {0xC0, 0x00, 0x14, 0x00}, Bytes(300, 0xE0)}), 4000},
        {"end command far from both ends", 4000, Concat({{0xE0, 'a', 'b', 'c', 'd', 0xFC}, Bytes(300, 0xE0)}), 4000},
        {"distance past what was written", 8, {0x01, 0x05, 'a', 0xFC}, 8},
        {"match past the announced size", 5, {0x1D, 0x00, 'A', 0xFC}, 64},
        {"literals past the announced size", 2, {0xFF, 'a', 'b', 'c'}, 64},
        {"announced size larger than the destination", 11, {0x1D, 0x00, 'A', 0xFC}, 10},
        {"stream shorter than announced", 5, {0xFF, 'a', 'b', 'c'}, 5},
        {"no end command", 4, {0xE0, 'a', 'b', 'c', 'd'}, 4},
        {"literals run off the member", 8, {0xE4, 'a', 'b'}, 8},
        {"command cut short", 11, {0xFF - 0x20 + 0x00, 0x00}, 11},
        {"empty body", 0, {}, 0},
    };
    // In the later-round case 0xE4 writes (4 << 2) + 4 = 20 literals, and 0x14 then means distance
    // 21, one byte before the output. The long fillers keep both ends distant, so the error is met
    // well away from them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes member = Concat({PackedHeader(0x10, c.announced), c.body});
        Unpacked u = UnpackInto(member, c.room);
        EXPECT_EQ(u.mResult, 0u);
        // Starts at a value other than 0, so the check below shows that a failed call resets it.
        uint32_t consumed = 99;
        EXPECT_EQ(BigFile::UnpackLZ(u.mData.data(), u.mData.size(), member.data(), member.size(),
                                    &consumed),
                  0u);
        EXPECT_EQ(consumed, 0u);
    }
    // A header cut short is not a packed member at all.
    const Bytes cut{0x90, 0xFB, 0x00, 0x00};
    // Flags 0x90 call for a 4-byte size, 6 header bytes in all, and there are 4 here.
    EXPECT_EQ(BigFile::GetUnpackedSize(cut.data(), cut.size()), 0u);
}

TEST(BigFileMembers, PlainAndUnsupportedFamilies) {
    Bytes out(16, 0xEE);
    // The second byte is not 0xFB, so this is a plain member: its unpacked size reads as 0 and
    // Unpack has nothing to do.
    const Bytes plain{'h', 'e', 'l', 'l', 'o', 0, 0, 0};
    EXPECT_EQ(BigFile::GetUnpackedSize(plain.data(), plain.size()), 0u);
    EXPECT_EQ(BigFile::Unpack(plain.data(), plain.size(), out.data(), out.size()), 0u);
    // For these flags the header is still read, giving the announced 9 bytes, but unpacking
    // returns 0. A caller must therefore not take a nonzero unpacked size as a promise that Unpack
    // succeeds.
    for (uint8_t flags : {0x18, 0x30, 0x46, 0xC6, 0xB5}) {
        SCOPED_TRACE(int(flags));
        const Bytes member = Concat({PackedHeader(flags, 9), Bytes(9, 1)});
        EXPECT_EQ(BigFile::GetUnpackedSize(member.data(), member.size()), 9u);
        EXPECT_EQ(BigFile::Unpack(member.data(), member.size(), out.data(), out.size()), 0u);
    }
    const Bytes unknownFamily = Concat({PackedHeader(0x20, 9), Bytes(9, 1)});
    EXPECT_EQ(BigFile::GetUnpackedSize(unknownFamily.data(), unknownFamily.size()), 0u);
    // One buffer served the plain member and the five flag values, so this shows that none of
    // those calls wrote to it.
    EXPECT_EQ(out, Bytes(16, 0xEE));
}

TEST(ZipCodexTest, DeflateDataStartsAfterTheHeader) {
    Bytes data;
    for (int i = 0; i < 5000; ++i) data.push_back(uint8_t((i * i) >> 3));
    const Bytes body = RawDeflate(data);
    const struct {
        uint8_t flags;
        size_t start;
    } cases[] = {{0x12, 5}, {0x92, 6}, {0x13, 8}, {0x93, 10}};
    // `start` is the header's length: 2 bytes, then one or two fields of 3 or 4 bytes, so 0x13
    // gives 2 + 3 + 3 = 8.
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.flags));
        const Bytes header = PackedHeader(c.flags, uint32_t(data.size()));
        ASSERT_EQ(header.size(), c.start);
        const Bytes member = Concat({header, body, {0x55, 0x55}});  // trailing bytes are not read
        EXPECT_EQ(ZipCodex::GetUnpackedSize(member.data(), member.size()), data.size());
        Bytes out(data.size());
        uint32_t consumed = 0;
        EXPECT_EQ(ZipCodex::Unpack(out.data(), out.size(), member.data(), member.size(), &consumed),
                  data.size());
        EXPECT_EQ(out, data);
        // The count stops where the deflate stream ends, leaving out the two trailing bytes.
        EXPECT_EQ(consumed, c.start + body.size());
        // The same member goes through BigFile::Unpack as well, which must give the same data for
        // this family.
        EXPECT_EQ(UnpackInto(member, data.size()).mData, data);
    }
}

TEST(ZipCodexTest, BadStreamsFailWithAMessage) {
    const Bytes data(3000, 'x');
    const Bytes body = RawDeflate(data);
    struct Case {
        const char* what;
        Bytes member;
        size_t room;
        // Whether the failure prints the inflate message. A destination smaller than the announced
        // size fails without it.
        bool message;
    } cases[] = {
        {"truncated", Concat({PackedHeader(0x12, 3000), Bytes(body.begin(), body.end() - 3)}), 3000, true},
        {"more data than announced", Concat({PackedHeader(0x12, 2999), body}), 3000, true},
        {"less data than announced", Concat({PackedHeader(0x12, 3001), body}), 3001, true},
        {"not deflate", Concat({PackedHeader(0x12, 3000), Bytes(64, 0xFF)}), 3000, true},
        {"destination too small", Concat({PackedHeader(0x12, 3000), body}), 2999, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Output is captured around this one call, so the comparison below sees exactly what
        // unpacking printed, including nothing at all.
        testing::internal::CaptureStdout();
        const Unpacked u = UnpackInto(c.member, c.room);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(u.mResult, 0u);
        EXPECT_EQ(printed, c.message ? "ZIPCODEX - Error in <inflate>\n" : "");
    }
}

// Lays out an archive: header, directory, optional version tag, then the members in order.
struct Member {
    std::string name;
    std::string data;
};
// `digit` counts for kind 3 alone, where it is the width of the offset field and, up to 4, of the
// size field. Digit 6 gives 6-byte offsets and 4-byte sizes.
Bytes MakeArchive(int kind, int digit, const std::vector<Member>& members, const std::string& tag = "") {
    const int offsetWidth = kind == 1 ? 3 : kind == 2 ? 4 : digit;
    const int sizeWidth = kind == 1 ? 3 : kind == 2 ? 4 : (digit < 5 ? digit : 4);
    const size_t start = kind == 1 ? 6 : 16;
    const Bytes tagBytes = tag.empty() ? Bytes() : Concat({Bytes(tag.begin(), tag.end()), {0, 0, 0, 0}});
    // The full header size is needed before the directory is written, because offsets count from
    // the archive's start and the first member begins right after the header. Kind 2 with one
    // member "a" comes to 16 + 4 + 4 + 2 = 26.
    size_t headerSize = start + tagBytes.size();
    for (const Member& m : members) headerSize += size_t(offsetWidth + sizeWidth) + m.name.size() + 1;
    Bytes directory, body;
    for (const Member& m : members) {
        // The offset uses the body's size before this member's data is added, so the directory
        // entry has to be made first.
        directory = Concat({directory, BigEndian(headerSize + body.size(), offsetWidth),
                            BigEndian(m.data.size(), sizeWidth), Bytes(m.name.begin(), m.name.end()), {0}});
        body.insert(body.end(), m.data.begin(), m.data.end());
    }
    Bytes header;
    if (kind == 1) {
        // Kind 1 stores the header size less 4, in two bytes; the reader has to add the 4 back.
        header = Concat({{0xC0, 0xFB}, BigEndian(headerSize - 4, 2), {0, 0}});
    } else {
        const std::string magic = kind == 2 ? "BIGF" : "BIG" + std::to_string(digit);
        header = Concat({Bytes(magic.begin(), magic.end()), Bytes(8, 0), BigEndian(headerSize, 4)});
    }
    // The tag follows the last directory entry and counts towards the header size, so the member
    // offsets already allow for it.
    return Concat({header, directory, tagBytes, body});
}

std::string MemberText(const Bytes& archive, const char* name) {
    uint32_t size = 0;
    const uint8_t* at = BigFile::GetEntryAddressAndSize(archive.data(), archive.size(), name, &size);
    return at ? std::string(reinterpret_cast<const char*>(at), size) : "<none>";
}

TEST(BigFileArchive, HeaderKinds) {
    const struct {
        Bytes start;
        int kind;
    } cases[] = {
        {{0xC0, 0xFB, 0, 2, 0, 0}, 1},
        {{'B', 'I', 'G', 'F'}, 2},
        {{'B', 'I', 'G', '4'}, 3},
        {{'B', 'I', 'G', '0'}, 3},
        {{'B', 'I', 'G', 'x'}, 0},
        {{'b', 'i', 'g', 'f'}, 0},
        {{0xC0, 0xFC}, 0},
        {{0xC0}, 0},
        {{'B', 'I', 'G'}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BigFile::GetHeaderType(c.start.data(), c.start.size()), c.kind);
    }
    EXPECT_EQ(BigFile::GetHeaderType(nullptr, 0), 0);
    const Bytes eight = BigEndian(0x0102030405060708ull, 8);
    for (int width = 1; width <= 8; ++width) {
        // Shifting a 64-bit value by 64 is undefined, so width 8 gets its mask separately. Width 2
        // reads the last two bytes, 0x0708.
        const uint64_t mask = width == 8 ? ~0ull : (1ull << (8 * width)) - 1;
        EXPECT_EQ(BigFile::ReadBigEndian(eight.data() + 8 - width, width), 0x0102030405060708ull & mask);
    }
    // Widths outside 1 to 8 read as 0.
    EXPECT_EQ(BigFile::ReadBigEndian(eight.data(), 0), 0u);
    EXPECT_EQ(BigFile::ReadBigEndian(eight.data(), 9), 0u);
}

TEST(BigFileArchive, LookupByNameIgnoringCaseAndByIndex) {
    const std::vector<Member> members = {{"texdic.bin", "DICT"}, {"image0.tga", "IMG"}, {"a\\b.geo", "G"}};
    for (const auto& [kind, digit] : std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {3, 3}, {3, 4}, {3, 6}}) {
        SCOPED_TRACE(kind * 10 + digit);
        const Bytes archive = MakeArchive(kind, digit, members);
        EXPECT_EQ(BigFile::GetHeaderType(archive.data(), archive.size()), kind);
        // The three members hold 4 + 3 + 1 = 8 bytes, and what comes before them is the header.
        EXPECT_EQ(BigFile::GetHeaderSize(archive.data(), archive.size()), archive.size() - 8);
        EXPECT_EQ(MemberText(archive, "TexDic.BIN"), "DICT");
        EXPECT_EQ(MemberText(archive, "IMAGE0.tga"), "IMG");
        EXPECT_EQ(MemberText(archive, "A\\B.GEO"), "G");
        // A name has to match in full: neither a prefix of an entry nor a longer name finds it.
        EXPECT_EQ(MemberText(archive, "texdic"), "<none>");
        EXPECT_EQ(MemberText(archive, "texdic.bin.x"), "<none>");
        // The data of "image0.tga" starts 4 bytes before the end, its own 3 and the 1 of the last
        // member.
        EXPECT_EQ(BigFile::GetEntryOffset(archive.data(), archive.size(), "image0.tga"), archive.size() - 4);
        EXPECT_EQ(BigFile::GetEntryOffset(archive.data(), archive.size(), nullptr), 0u);
        EXPECT_EQ(BigFile::GetVersionTag(archive.data(), archive.size(), nullptr), 0u);

        uint32_t offset = 1, size = 1;
        for (uint32_t i = 0; i < members.size(); ++i) {
            // With a null name the index selects the entry, in directory order.
            const char* name = BigFile::LookupEntry(archive.data(), archive.size(), nullptr, i, &offset, &size);
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(name, members[i].name);
            EXPECT_EQ(size, members[i].data.size());
        }
        EXPECT_EQ(BigFile::LookupEntry(archive.data(), archive.size(), nullptr, 3, &offset, &size), nullptr);
        // Both outputs still hold the last member's values before the failed lookup, so the zeros
        // show that it resets them.
        EXPECT_EQ(offset, 0u);
        EXPECT_EQ(size, 0u);
    }
}

TEST(BigFileArchive, VersionTagEndsTheDirectory) {
    // With 1-byte fields the tag "V123" + 4 zero bytes would read as an entry named "23".
    const Bytes archive = MakeArchive(3, 1, {{"one", "1"}}, "V123");
    uint32_t version = 0;
    // The returned length covers the four tag characters and the four zero bytes; the number is
    // taken from the three digits after the letter.
    EXPECT_EQ(BigFile::GetVersionTag(archive.data(), archive.size(), &version), 8u);
    EXPECT_EQ(version, 123u);
    EXPECT_EQ(MemberText(archive, "one"), "1");
    EXPECT_EQ(MemberText(archive, "23"), "<none>");
    // Index 1 would be the first entry after "one", so null shows that the walk stops at the tag.
    EXPECT_EQ(BigFile::LookupEntry(archive.data(), archive.size(), nullptr, 1, nullptr, nullptr), nullptr);

    // This tag begins with a digit instead of a letter, so it is not recognised.
    const Bytes withoutLetter = MakeArchive(2, 0, {{"one", "1"}}, "1123");
    EXPECT_EQ(BigFile::GetVersionTag(withoutLetter.data(), withoutLetter.size(), &version), 0u);
}

TEST(BigFileArchive, WideOffsetFieldsKeepTheirLow32Bits) {
    Bytes archive = MakeArchive(3, 6, {{"m", "xyz"}});
    // The field's six bytes are at 16 to 21, and the first two lie above the low 32 bits, so the
    // member must still be found where it was.
    archive[16] = 0x7F;  // the top bytes of the 6-byte offset field
    archive[17] = 0x01;
    EXPECT_EQ(MemberText(archive, "m"), "xyz");
    // With digit 0 both fields have no bytes and an entry is just its name. The entry is found,
    // but its offset reads as 0, which counts as having no address.
    const Bytes zeroWidth = MakeArchive(3, 0, {{"m", "xyz"}});
    EXPECT_NE(BigFile::LookupEntry(zeroWidth.data(), zeroWidth.size(), "m", 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(MemberText(zeroWidth, "m"), "<none>");  // offset 0
}

// Entries and headers that do not fit in the archive are not found.
TEST(BigFileArchive, OutOfBoundsEntriesAreNotFound) {
    const Bytes good = MakeArchive(2, 0, {{"a", "AAAA"}, {"b", "BB"}});
    // The header takes 16 + 10 + 10 = 36 bytes, so "a" lies at 36 to 39 and "b" at 40 to 41 of 42.
    const size_t headerSize = good.size() - 6;

    Bytes sizeTooLarge = good;
    // The first entry starts at 16 with a 4-byte offset, so this is the last byte of its 4-byte
    // size. Size 5 ends at 41, inside the archive; size 7 ends at 43, outside it.
    sizeTooLarge[16 + 4 + 3] = 5;  // member "a" reaching into "b" still lies in the archive
    EXPECT_EQ(MemberText(sizeTooLarge, "a"), "AAAAB");
    sizeTooLarge[16 + 4 + 3] = 7;  // one byte past the end
    EXPECT_EQ(MemberText(sizeTooLarge, "a"), "<none>");
    // An entry that does not fit is passed over, and the ones behind it can still be found.
    EXPECT_EQ(MemberText(sizeTooLarge, "b"), "BB");

    Bytes offsetTooLarge = good;
    offsetTooLarge[16] = 0xFF;
    EXPECT_EQ(MemberText(offsetTooLarge, "a"), "<none>");

    // Cut the archive everywhere: nothing is found past the cut, nothing is read past it.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        SCOPED_TRACE(cut);
        const Bytes part(good.begin(), good.begin() + long(cut));
        // The header size is accepted once the whole directory is there, at 36 bytes. Member "b"
        // ends with the archive's last byte, so any shorter copy loses it.
        const bool headerFits = cut >= headerSize;
        EXPECT_EQ(BigFile::GetHeaderSize(part.data(), part.size()), headerFits ? headerSize : 0u);
        EXPECT_EQ(MemberText(part, "b"), cut == good.size() ? "BB" : "<none>");
    }

    // A name that runs off the directory ends the walk.
    Bytes unterminated = MakeArchive(2, 0, {{"abc", ""}});
    unterminated.back() = 'x';  // the name's terminator, the last byte of the directory
    EXPECT_EQ(MemberText(unterminated, "abcx"), "<none>");

    // Header sizes smaller than the fixed header.
    Bytes small = good;
    // Bytes 12 to 15 hold the header size, now 8, which is less than the 16 bytes of the fixed
    // header itself.
    small[15] = 8;
    small[12] = small[13] = small[14] = 0;
    EXPECT_EQ(BigFile::GetHeaderSize(small.data(), small.size()), 0u);
}

// Archives written by the independent writer in tools/, from random folders: every member reads
// back byte-equal.
class BigFileWriterRoundTrip : public testing::Test {
protected:
    // Fills the folder with files of mixed content and keeps a copy of each in mFiles for the
    // later comparison. The words, byte runs and repeated pieces give the packers something to
    // match, and the random bytes give them stretches that pack badly.
    void SetUp() override {
        std::mt19937 random(1234);
        std::uniform_int_distribution<int> byte(0, 255);
        const char* words[] = {"movie", "frame", "texture", "glyph", "shape", "button", "_level0"};
        const std::vector<std::string> files = {
            "texdic.bin", "image0.tga", "image1.tga", "MainMenu.zin", "MainMenu.const", "geo/menu.geo",
            "geo/deep/er/x.bin", "empty.txt", "runs.bin", "random.bin", "big.bin"};
        for (const std::string& name : files) {
            std::string data;
            // The 300000 bytes of "big.bin" exceed the farthest match distance of 131072, and
            // "empty.txt" covers a member with no data.
            const size_t size = name == "empty.txt" ? 0 : name == "big.bin" ? 300000 : size_t(random() % 20000);
            while (data.size() < size) {
                switch (random() % 4) {
                    case 0: data += words[random() % 7]; break;
                    case 1: data.append(size_t(random() % 300), char(random())); break;
                    // Starting at a third of the current size keeps substr in range even while the
                    // string is empty, where it adds nothing.
                    case 2: data.append(data.substr(data.size() / 3, random() % 2000)); break;
                    default: for (int i = 0; i < 40; ++i) data += char(byte(random));
                }
                if (name == "random.bin") for (char& c : data) c = char(byte(random));
            }
            // The last piece usually runs over the chosen size, so the surplus is cut here.
            data.resize(size);
            std::filesystem::create_directories(std::filesystem::path(mRoot / name).parent_path());
            ASSERT_TRUE(QZTest::WriteFileBytes(mRoot / name, data.data(), data.size()));
            mFiles.emplace_back(name, data);
        }
    }

    // Runs the writer and checks every file of the folder against the archive.
    void CheckArchive(const std::vector<std::string>& options) {
        // The archive goes beside the folder and not into it, so it does not become one of its own
        // input files.
        const std::string out = mRoot.Path() + ".big";
        std::vector<std::string> argv = {QZTest::Python(), QZTest::ToolPath("bigfile_writer.py")};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {out, mRoot.Path()});
        const QZTest::CommandResult run = QZTest::RunCommand(argv);
        ASSERT_EQ(run.mExitCode, 0) << run.mOutput;
        const Bytes archive = QZTest::ReadFileBytes(out);
        std::filesystem::remove(out);

        for (const auto& [name, data] : mFiles) {
            SCOPED_TRACE(name);
            std::string upper = name;
            // The lookup uses upper-case names, so it depends on the case being ignored.
            std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
            uint32_t size = 0;
            const uint8_t* member = BigFile::GetEntryAddressAndSize(archive.data(), archive.size(), upper.c_str(), &size);
            ASSERT_NE(member, nullptr);
            const uint32_t unpacked = BigFile::GetUnpackedSize(member, size);
            // An unpacked size of 0 without the 0xFB mark means a member stored as it is, to be
            // compared directly. The size test comes first because a member shorter than 2 bytes
            // has no second byte to look at.
            if (unpacked == 0 && (size < 2 || member[1] != 0xFB)) {
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(member), size), data);
                continue;
            }
            ASSERT_EQ(unpacked, data.size());
            // An exact heap buffer, so that a write past it is caught.
            std::vector<uint8_t> out(unpacked);
            EXPECT_EQ(BigFile::Unpack(member, size, out.data(), out.size()), data.size());
            EXPECT_EQ(std::string(out.begin(), out.end()), data);
        }
        EXPECT_NE(run.mOutput.find("empty.txt"), std::string::npos);
    }

    QZTest::TempDir mRoot;
    // Name and content of each file as written by SetUp, against which the archives are checked.
    std::vector<std::pair<std::string, std::string>> mFiles;
};

TEST_F(BigFileWriterRoundTrip, EveryKindAndPacking) {
    const std::vector<std::vector<std::string>> configurations = {
        {"--kind", "1", "--pack", "lz"},
        {"--kind", "2", "--pack", "deflate,lz-extra,plain", "--tag", "V042"},
        {"--kind", "3", "--digit", "3", "--pack", "lz-wide,deflate-wide-extra,lz-wide-extra", "--seed", "2"},
        {"--kind", "3", "--digit", "5", "--pack", "deflate-extra,deflate-wide,lz", "--tag", "a999"},
        {"--kind", "3", "--digit", "8", "--pack", "plain,lz"},
    };
    for (const auto& options : configurations) {
        std::ostringstream what;
        for (const std::string& o : options) what << o << ' ';
        SCOPED_TRACE(what.str());
        // A failed ASSERT inside leaves CheckArchive and not this loop, so the remaining
        // configurations still run.
        CheckArchive(options);
    }
}

// Damaged archives: every lookup and unpack stays within its buffers and either fails or
// succeeds with the announced size.
TEST_F(BigFileWriterRoundTrip, DamagedArchivesFailCleanly) {
    const std::string out = mRoot.Path() + ".big";
    const QZTest::CommandResult run = QZTest::RunCommand(
        {QZTest::Python(), QZTest::ToolPath("bigfile_writer.py"), "--kind", "3", "--digit", "4", "--pack",
         "lz,deflate,lz-extra,deflate-wide", out, mRoot.Path()});
    ASSERT_EQ(run.mExitCode, 0);
    const Bytes good = QZTest::ReadFileBytes(out);
    std::filesystem::remove(out);

    std::mt19937 random(99);
    auto readAll = [&](const Bytes& archive) {
        // There is no count to stop at; the walk ends with the first index for which LookupEntry
        // returns null.
        for (uint32_t i = 0;; ++i) {
            uint32_t offset = 0, size = 0;
            if (!BigFile::LookupEntry(archive.data(), archive.size(), nullptr, i, &offset, &size)) break;
            // The sum is made in size_t: in 32 bits a large offset and size could wrap round to a
            // small number and pass.
            ASSERT_LE(size_t(offset) + size, archive.size());
            // An entry may have a name and yet offset 0, which counts as no address; its bytes
            // would be the archive's own header.
            if (offset == 0) continue;
            // The member alone, in an exact buffer.
            const Bytes member(archive.begin() + offset, archive.begin() + offset + size);
            const uint32_t unpacked = BigFile::GetUnpackedSize(member.data(), member.size());
            // A damaged size field can announce gigabytes, so sizes above 4 MiB are skipped before
            // the buffer is allocated. The largest real file has 300000 bytes.
            if (unpacked > (1u << 22)) continue;
            // Damaged deflate members print a message, which is caught and dropped here to keep
            // the test output readable.
            testing::internal::CaptureStdout();
            Bytes dest(unpacked);
            const uint32_t result = BigFile::Unpack(member.data(), member.size(), dest.data(), dest.size());
            testing::internal::GetCapturedStdout();
            // The content is not compared, because a changed literal can give wrong bytes at the
            // right length.
            EXPECT_TRUE(result == 0 || result == unpacked);
        }
    };
    // Each round tries two kinds of damage on fresh copies: one to eight overwritten bytes
    // anywhere, headers and directory included, and a cut at a random length that may be 0.
    for (int round = 0; round < 40; ++round) {
        Bytes damaged = good;
        const int flips = 1 + int(random() % 8);
        for (int f = 0; f < flips; ++f) damaged[random() % damaged.size()] = uint8_t(random());
        readAll(damaged);
        const Bytes cut(good.begin(), good.begin() + long(random() % good.size()));
        readAll(cut);
    }
}

}  // namespace
