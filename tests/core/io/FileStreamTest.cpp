/*
 * Checks a file stream over a descriptor: how it opens, reads, writes, seeks, resizes, stores its
 * path and counts references. Most tests create a file in a temporary folder, open a stream on it,
 * and judge both the return value and GetState, which holds 0, a kState value or an errno.
 * GetAccessFlags serves as the sign of whether the stream is open, being 0 after a failed open or
 * a close. Contents are checked outside the stream as well, with ReadFileBytes or cmp, so a read
 * and a write that err in the same way would still be noticed.
 */
#include "core/io/FileStream.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

using namespace QZ::IO;

namespace {

// The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on each
// run and a failure can be repeated.
std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
}

TEST(FileStream, DispositionsCreateTruncateOrRefuse) {
    // One row per open: whether a five-byte file is there beforehand, what is asked for, and what
    // must come of it.
    struct Case {
        const char* name;
        bool exists;
        uint32_t access;
        uint32_t disposition;
        bool opens;
        int state;             // after a failed open
        uint32_t resolved;     // disposition recorded after a successful open
        int32_t sizeAfter;     // size once open; the existing file holds 5 bytes
    };
    // Access 1 reads, 2 writes and 3 does both. kCDDefault depends on the access: for reading it
    // needs an existing file and gives ENOENT otherwise, while for writing it creates a missing
    // one. Among the rows with an existing file, the size tells the dispositions apart: open
    // always keeps the 5 bytes, create always and truncate existing leave 0.
    const Case cases[] = {
        {"create new, missing", false, 2, kCDCreateNew, true, 0, kCDCreateNew, 0},
        {"create new, existing", true, 2, kCDCreateNew, false, EEXIST, 0, 0},
        {"create always, existing", true, 3, kCDCreateAlways, true, 0, kCDCreateAlways, 0},
        {"open existing, missing", false, 1, kCDOpenExisting, false, ENOENT, 0, 0},
        {"open existing, existing", true, 1, kCDOpenExisting, true, 0, kCDOpenExisting, 5},
        {"open always, missing", false, 2, kCDOpenAlways, true, 0, kCDOpenAlways, 0},
        {"open always, existing", true, 2, kCDOpenAlways, true, 0, kCDOpenAlways, 5},
        {"truncate existing, missing", false, 2, kCDTruncateExisting, false, ENOENT, 0, 0},
        {"truncate existing, existing", true, 2, kCDTruncateExisting, true, 0, kCDTruncateExisting, 0},
        {"default read, missing", false, 1, kCDDefault, false, ENOENT, 0, 0},
        {"default read, existing", true, 1, kCDDefault, true, 0, kCDOpenExisting, 5},
        {"default write, missing", false, 2, kCDDefault, true, 0, kCDOpenAlways, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row keeps a file created by one row from counting as existing in
        // the next.
        QZTest::TempDir dir;
        const std::string path = dir / "f.bin";
        if (c.exists) {
            ASSERT_TRUE(QZTest::WriteFileText(path, "hello"));
        }
        FileStream stream(path.c_str());
        EXPECT_EQ(stream.Open(c.access, c.disposition, kShareRead, 0), c.opens);
        if (c.opens) {
            EXPECT_EQ(stream.GetState(), 0);
            EXPECT_EQ(stream.GetAccessFlags(), c.access);
            EXPECT_EQ(stream.GetSize(), c.sizeAfter);
        } else {
            EXPECT_EQ(stream.GetState(), c.state);
            // No access flags are left behind by a failed open, so the stream does not pass for an
            // open one.
            EXPECT_EQ(stream.GetAccessFlags(), 0u);
        }
    }
}

TEST(FileStream, OpenTwiceKeepsTheFirstAccessAndAccessZeroFails) {
    QZTest::TempDir dir;
    FileStream stream((dir / "a").c_str());
    // Access 0 asks for neither reading nor writing; it is refused and the state stays at not
    // open, with no errno value.
    EXPECT_FALSE(stream.Open(0, kCDDefault, 0, 0));
    EXPECT_EQ(stream.GetState(), kStateNotOpen);
    ASSERT_TRUE(stream.Open(kAccessFlagReadWrite, kCDCreateAlways, 0, 0));
    // Opening an open stream reports success but changes nothing, so the read-write access from
    // the first call stays in force. Callers cannot take the result as proof that their own flags
    // were applied.
    EXPECT_TRUE(stream.Open(kAccessFlagRead, kCDOpenExisting, 0, 0));
    EXPECT_EQ(stream.GetAccessFlags(), kAccessFlagReadWrite);
    EXPECT_TRUE(stream.Close());
    EXPECT_EQ(stream.GetState(), kStateNotOpen);
    EXPECT_EQ(stream.GetAccessFlags(), 0u);
    // Closing a stream that is already closed counts as success.
    EXPECT_TRUE(stream.Close());
}

TEST(FileStream, ClosedStreamFailsEveryOperation) {
    QZTest::TempDir dir;
    const std::string path = dir / "c";
    ASSERT_TRUE(QZTest::WriteFileText(path, "data"));
    FileStream stream(path.c_str());
    char buffer[4];
    EXPECT_EQ(stream.GetState(), kStateNotOpen);
    EXPECT_EQ(stream.Read(buffer, 4), -1);
    EXPECT_FALSE(stream.Write("x", 1));
    EXPECT_EQ(stream.GetSize(), -1);
    EXPECT_FALSE(stream.SetSize(10));
    EXPECT_FALSE(stream.SetPosition(1));
    EXPECT_EQ(stream.GetPosition(kPositionTypeBegin), -1);
    EXPECT_EQ(stream.GetPosition(kPositionTypeEnd), -1);
    EXPECT_EQ(stream.GetAvailable(), -1);
    // Flush is the exception among these calls: with nothing open there is nothing to write out,
    // so it succeeds.
    EXPECT_TRUE(stream.Flush());
    // The failed calls above must not replace the state with an error of their own.
    EXPECT_EQ(stream.GetState(), kStateNotOpen);
    EXPECT_EQ(QZTest::ReadFileBytes(path).size(), 4u);  // untouched
}

// Written by us, read back by us and compared with a file that Python builds on its own: the bytes
// match exactly, and a seek past the end leaves a hole of zeros.
TEST(FileStream, WritesReadBackByteExactlyWithAHoleOfZeros) {
    QZTest::TempDir dir;
    const std::string path = dir / "hole.bin";
    const std::vector<uint8_t> head = RandomBytes(70000, 1);
    {
        FileStream stream(path.c_str());
        ASSERT_TRUE(stream.Open(kAccessFlagWrite, kCDCreateAlways, 0, 0));
        ASSERT_TRUE(stream.Write(head.data(), static_cast<uint32_t>(head.size())));
        // The position becomes 70000 + 1000 = 71000. Seeking alone does not lengthen the file, so
        // the size stays 70000 until the four bytes are written and bring it to 71004.
        ASSERT_TRUE(stream.SetPosition(1000, kPositionTypeEnd));  // past the end
        EXPECT_EQ(stream.GetSize(), 70000);
        ASSERT_TRUE(stream.Write("tail", 4));
        EXPECT_EQ(stream.GetSize(), 71004);
        EXPECT_EQ(stream.GetState(), 0);
        EXPECT_TRUE(stream.Flush());
    }
    const std::string headPath = dir / "head.bin";
    ASSERT_TRUE(QZTest::WriteFileBytes(headPath, head.data(), head.size()));
    const std::string reference = dir / "reference.bin";
    // Builds the head, 1000 zero bytes and "tail" without using the stream, so that cmp judges the
    // stream's output against an independent file.
    const auto made = QZTest::RunCommand(
        {QZTest::Python(), "-c",
         "import sys; h = open(sys.argv[1], 'rb').read(); "
         "open(sys.argv[2], 'wb').write(h + bytes(1000) + b'tail')",
         headPath, reference});
    ASSERT_EQ(made.mExitCode, 0);
    EXPECT_EQ(QZTest::RunCommand({"cmp", path, reference}).mExitCode, 0);

    FileStream stream(path.c_str());
    ASSERT_TRUE(stream.Open(kAccessFlagRead, kCDOpenExisting, 0, 0));
    std::vector<uint8_t> back(71004 + 10);
    uint32_t total = 0;
    for (int32_t n; (n = stream.Read(back.data() + total, 4096)) > 0;) total += static_cast<uint32_t>(n);
    EXPECT_EQ(total, 71004u);
    EXPECT_EQ(std::memcmp(back.data(), head.data(), head.size()), 0);
    // A vector made from a count alone holds zeros, which is what the hole must read as.
    EXPECT_EQ(std::vector<uint8_t>(back.begin() + 70000, back.begin() + 71000), std::vector<uint8_t>(1000));
    EXPECT_EQ(std::memcmp(back.data() + 71000, "tail", 4), 0);
    // The end of the file gives 0, distinct from the -1 of a failed read.
    EXPECT_EQ(stream.Read(back.data(), 10), 0);  // at the end
}

TEST(FileStream, PositionsAndAvailableBytes) {
    QZTest::TempDir dir;
    const std::string path = dir / "p";
    ASSERT_TRUE(QZTest::WriteFileText(path, "0123456789"));
    FileStream stream(path.c_str());
    ASSERT_TRUE(stream.Open(kAccessFlagRead, kCDDefault, kShareRead, 0));
    char buffer[16];
    EXPECT_EQ(stream.Read(buffer, 3), 3);
    // After 3 of 10 bytes the position is 3 from the beginning, 0 from itself and 3 - 10 = -7 from
    // the end. An unknown position type gives 0.
    EXPECT_EQ(stream.GetPosition(kPositionTypeBegin), 3);
    EXPECT_EQ(stream.GetPosition(kPositionTypeCurrent), 0);
    EXPECT_EQ(stream.GetPosition(kPositionTypeEnd), -7);
    EXPECT_EQ(stream.GetPosition(7), 0);
    EXPECT_EQ(stream.GetAvailable(), 7);
    // One before the end is position 9, which leaves one byte.
    ASSERT_TRUE(stream.SetPosition(-1, kPositionTypeEnd));
    EXPECT_EQ(stream.GetAvailable(), 1);  // one byte left, not a failure
    // From 9 back to 7, so a request for 16 bytes returns just the last three.
    ASSERT_TRUE(stream.SetPosition(-2, kPositionTypeCurrent));
    EXPECT_EQ(stream.Read(buffer, 16), 3);
    EXPECT_EQ(std::string(buffer, 3), "789");
    // Position 20 lies beyond the 10 bytes; what is available is held at 0 and does not go
    // negative, since -1 means failure.
    ASSERT_TRUE(stream.SetPosition(20));
    EXPECT_EQ(stream.GetAvailable(), 0);

    // A failed seek keeps errno and leaves the stream open.
    EXPECT_FALSE(stream.SetPosition(-1, kPositionTypeBegin));
    EXPECT_EQ(stream.GetState(), EINVAL);
    // The refused seek left the position where it was.
    EXPECT_EQ(stream.GetPosition(), 20);
}

TEST(FileStream, ResizingAndFailuresKeepTheirCause) {
    QZTest::TempDir dir;
    const std::string path = dir / "r";
    ASSERT_TRUE(QZTest::WriteFileText(path, "abcdef"));
    {
        FileStream stream(path.c_str());
        ASSERT_TRUE(stream.Open(kAccessFlagReadWrite, kCDOpenExisting, 0, 0));
        ASSERT_TRUE(stream.SetSize(3));
        EXPECT_EQ(stream.GetSize(), 3);
        // Growing from 3 to 8 fills with zeros; the old "def" cut off by the first resize must not
        // come back.
        ASSERT_TRUE(stream.SetSize(8));
        EXPECT_EQ(QZTest::ReadFileBytes(path), (std::vector<uint8_t>{'a', 'b', 'c', 0, 0, 0, 0, 0}));
    }
    {
        FileStream stream(path.c_str());
        ASSERT_TRUE(stream.Open(kAccessFlagRead, kCDOpenExisting, 0, 0));
        EXPECT_FALSE(stream.SetSize(1));  // read-only descriptor
        EXPECT_NE(stream.GetState(), 0);
        EXPECT_FALSE(stream.Write("x", 1));
        // A failed write is reported as kStateWriteFailed, whereas a failed resize is only
        // required to leave some non-zero state.
        EXPECT_EQ(stream.GetState(), kStateWriteFailed);
    }
    {
        // A file that may not grow: the write fails and the stream stays open.
        FileStream full((dir / "limited").c_str());
        ASSERT_TRUE(full.Open(kAccessFlagWrite, kCDCreateAlways, 0, 0));
        rlimit saved;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // By default SIGXFSZ ends the process when a write passes the size limit. Ignored, it lets
        // the write return with an error that the stream can report.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = saved;
        // Only the soft limit is lowered; the hard limit stays, so the process may raise the soft
        // one again afterwards.
        none.rlim_cur = 0;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
        const bool wrote = full.Write("x", 1);
        // The limit and the signal handler apply to the whole process, so both are restored before
        // the checks, whose output may itself go to a file.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        EXPECT_FALSE(wrote);
        EXPECT_EQ(full.GetState(), kStateWriteFailed);
        EXPECT_EQ(full.GetAccessFlags(), kAccessFlagWrite);
    }
}

// Only regular files open: a FIFO named like a settings file would block the opener until a writer
// came, and a device would feed it without end.
TEST(FileStream, OnlyRegularFilesOpen) {
    QZTest::TempDir dir;
    const std::string fifo = dir / "QZMCore.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO, a character device and a folder, each tried with reading, writing and both. If the
    // open waited for the FIFO's other end, the test would hang instead of failing.
    for (const std::string& path : {fifo, std::string("/dev/zero"), dir.Path()}) {
        for (const uint32_t access : {kAccessFlagRead, kAccessFlagWrite, kAccessFlagReadWrite}) {
            SCOPED_TRACE(path + " " + std::to_string(access));
            FileStream stream(path.c_str());
            EXPECT_FALSE(stream.Open(access, kCDOpenExisting, 0, 0));
            EXPECT_NE(stream.GetState(), 0);  // EINVAL, or the open's own error (ENXIO, EISDIR)
        }
    }
    // A link to a regular file is followed.
    const std::string real = dir / "real.ini";
    ASSERT_TRUE(QZTest::WriteFileText(real, "[a]"));
    ASSERT_EQ(symlink(real.c_str(), (dir / "link.ini").c_str()), 0);
    FileStream linked((dir / "link.ini").c_str());
    ASSERT_TRUE(linked.Open(kAccessFlagRead, kCDOpenExisting, 0, 0));
    EXPECT_EQ(linked.GetSize(), 3);
}

TEST(FileStream, PathChangesOnlyWhileClosed) {
    QZTest::TempDir dir;
    const std::string a = dir / "a", b = dir / "b";
    FileStream stream(a.c_str());
    // SetPath returns the stream, so calls can be chained. A null path leaves the earlier one in
    // place, and the cast picks the overload for char.
    stream.SetPath(b.c_str()).SetPath(static_cast<const char*>(nullptr));
    char buffer[512];
    EXPECT_EQ(stream.GetPath(buffer, sizeof buffer), static_cast<int32_t>(b.size()));
    EXPECT_EQ(std::string(buffer), b);
    ASSERT_TRUE(stream.Open(kAccessFlagWrite, kCDDefault, 0, 0));
    // The stream is open, so this call is ignored and the path stays at b.
    stream.SetPath(a.c_str());
    stream.GetPath(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), b);
    // A short buffer gets a terminated prefix and the full length.
    char small[4];
    // Four characters of room hold three of the path and the terminator. The returned length lets
    // a caller see that the text was cut.
    EXPECT_EQ(stream.GetPath(small, 4), static_cast<int32_t>(b.size()));
    EXPECT_EQ(std::string(small), b.substr(0, 3));
}

TEST(FileStream, WidePathsAreKeptInUtf8) {
    QZTest::TempDir dir;
    const std::string name = "caf\xC3\xA9-\xF0\x9F\x98\x80.txt";  // U+00E9 and U+1F600
    const std::u16string wide = u"caf\u00E9-\U0001F600.txt";
    const std::u32string wide32 = U"caf\u00E9-\U0001F600.txt";
    std::u16string dir16;
    for (char c : dir.Path()) dir16 += static_cast<char16_t>(c);  // the folder is ASCII

    {
        FileStream stream((dir16 + u"/" + wide).c_str());
        ASSERT_TRUE(stream.Open(kAccessFlagWrite, kCDCreateNew, 0, 0));
        ASSERT_TRUE(stream.Write("16", 2));
    }
    // Finding the file under its UTF-8 name shows that the UTF-16 path was converted before the
    // file was created.
    EXPECT_EQ(QZTest::ReadFileBytes(dir / name), (std::vector<uint8_t>{'1', '6'}));

    std::u32string dir32(dir.Path().begin(), dir.Path().end());
    FileStream stream;
    stream.SetPath((dir32 + U"/" + wide32).c_str());
    char path8[512];
    // Lengths are counted in units of the form asked for, without the terminator. The name takes
    // 14 bytes in UTF-8, 11 units in UTF-16, where U+1F600 is a surrogate pair, and 10 in UTF-32;
    // the extra 1 is the slash.
    EXPECT_EQ(stream.GetPath(path8, sizeof path8), static_cast<int32_t>(dir.Path().size() + 1 + name.size()));
    EXPECT_EQ(std::string(path8), dir / name);
    char16_t path16[512];
    EXPECT_EQ(stream.GetPath(path16, 512), static_cast<int32_t>(dir16.size() + 1 + wide.size()));
    EXPECT_EQ(std::u16string(path16), dir16 + u"/" + wide);
    char32_t path32[512];
    EXPECT_EQ(stream.GetPath(path32, 512), static_cast<int32_t>(dir32.size() + 1 + wide32.size()));
    EXPECT_EQ(std::u32string(path32), dir32 + U"/" + wide32);
    char16_t small[4];
    EXPECT_EQ(stream.GetPath(small, 4), static_cast<int32_t>(dir16.size() + 1 + wide.size()));
    EXPECT_EQ(std::u16string(small), dir16.substr(0, 3));

    // A stored path that is not UTF-8 has no wide form.
    FileStream bad("bad\xFF");
    EXPECT_EQ(bad.GetPath(path16, 512), -1);
    EXPECT_EQ(bad.GetPath(path32, 512), -1);
    EXPECT_EQ(bad.GetPath(path8, sizeof path8), 4);
}

TEST(FileStream, ReleaseOnCountZeroOrOneDestroys) {
    // Counts destructor runs, so the test can tell destruction from a mere change of the count
    // without touching a deleted object.
    struct Counted : FileStream {
        explicit Counted(int* destroyed) : mpDestroyed(destroyed) {}
        ~Counted() override { ++*mpDestroyed; }
        int* mpDestroyed;
    };
    int destroyed = 0;
    // A new stream starts at count 0, and a release at that point destroys it and returns 0.
    EXPECT_EQ((new Counted(&destroyed))->Release(), 0);
    EXPECT_EQ(destroyed, 1);

    // Here the count goes 0, 1, 2, then 1 with the object still alive, then 0, which destroys it.
    // The streams must come from new, because Release ends their life.
    auto* stream = new Counted(&destroyed);
    EXPECT_EQ(stream->AddRef(), 1);
    EXPECT_EQ(stream->AddRef(), 2);
    EXPECT_EQ(stream->Release(), 1);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(stream->Release(), 0);
    EXPECT_EQ(destroyed, 2);
}

}  // namespace
