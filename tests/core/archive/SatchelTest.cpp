/*
 * Tests reading, extracting and creating zip archives with Satchel and ZipUtil against archives
 * built by outside tools. A test builds an archive in a fresh temporary folder, with the zip
 * command, the Python fixture script or Satchel itself, then opens it from a path or from bytes in
 * memory. Results are compared by diff, by folder listings or by file contents, so a stray or
 * leftover file fails a test as much as a wrong byte. RecordingDelegate captures overwrite
 * questions and error messages. Under AddressSanitizer, an allocation hook also records the
 * largest request, which a test resets just before the call it measures.
 */
#include "core/archive/Satchel.h"
#include "core/archive/ZipUtil.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QZ_WATCH_ALLOCATIONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature. The check is nested, not joined with &&,
// because a preprocessor without __has_feature could not parse the combined expression.
#define QZ_WATCH_ALLOCATIONS 1
#endif
#endif
#ifdef QZ_WATCH_ALLOCATIONS
// The sanitizer runtime exports this hook; GCC installs no header declaring it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::string ReadText(const std::string& path) {
    const Bytes b = QZTest::ReadFileBytes(path);
    return std::string(b.begin(), b.end());
}

// Writes a zip with the given members through the independent fixture writer.
void MakeZip(const std::string& out, const std::vector<std::string>& members, bool stored = false,
             const std::string& declaredSize = "", const std::string& sharedCopies = "") {
    // Each member is one "name=content" argument, passed as a separate argv element. An empty
    // declaredSize or sharedCopies leaves its option out, while "0" is not empty and is passed on
    // as a real size.
    std::vector<std::string> argv = {QZTest::Python(), QZTest::ToolPath("zip_fixture.py")};
    if (stored) argv.push_back("--stored");
    if (!declaredSize.empty()) argv.insert(argv.end(), {"--declare-size", declaredSize});
    if (!sharedCopies.empty()) argv.insert(argv.end(), {"--share-body", sharedCopies});
    argv.push_back(out);
    argv.insert(argv.end(), members.begin(), members.end());
    // ASSERT_EQ needs a function returning void and leaves only this helper. The calling test is
    // marked as failed but keeps running.
    ASSERT_EQ(QZTest::RunCommand(argv).mExitCode, 0);
}

// The largest single allocation since the last reset, where the sanitizer allocator lets us watch.
#ifdef QZ_WATCH_ALLOCATIONS
std::atomic<size_t> gLargestAllocation{0};
// Raises the recorded maximum without a lock. When another thread changes the value first,
// compare_exchange_weak reloads seen and the comparison is repeated, so a larger size is never
// overwritten by a smaller one. This runs for heap allocations, so it must not allocate itself.
void WatchMalloc(const volatile void*, size_t size) {
    size_t seen = gLargestAllocation.load(std::memory_order_relaxed);
    while (size > seen && !gLargestAllocation.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}
// The install function takes its hooks as a pair; frees do not matter to the maximum.
void WatchFree(const volatile void*) {}
#endif

// Every file and folder under `root`, relative, sorted.
std::vector<std::string> Listing(const std::string& root) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error_code overloads, a missing root gives an empty list instead of an exception,
    // and a later error ends the walk with the names found so far. Directory symlinks are listed
    // but not entered, which the test with a link inside the target relies on.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        names.push_back(it->path().lexically_relative(root).string());
    // Directory order is unspecified, so sorting is what lets tests compare against fixed lists.
    std::sort(names.begin(), names.end());
    return names;
}

// Stands in for the user: it notes each overwrite question in the order asked and answers with
// mAnswer, which refuses by default. The lists are never cleared, so they add up over several
// extractions.
struct RecordingDelegate : SatchelDelegate {
    bool OverWriteOperation(const std::string& path) override {
        mAsked.push_back(path);
        return mAnswer;
    }
    void ErrorMessage(const std::string& message) override { mMessages.push_back(message); }
    bool mAnswer = false;
    std::vector<std::string> mAsked;
    std::vector<std::string> mMessages;
};

// A random tree with nested, empty and binary content.
void MakeTree(const std::string& root, uint32_t seed) {
    // The standard fixes mt19937's output, so a given seed yields the same tree on each run.
    std::mt19937 random(seed);
    const std::vector<std::string> files = {"a.txt", "sub/b.bin", "sub/deeper/c.dat", "sub/deeper/empty",
                                            "Mixed Case Name.TXT", "other/d.json"};
    for (const std::string& name : files) {
        fs::create_directories(fs::path(root + "/" + name).parent_path());
        // Sizes range from 0 to 69999 bytes.
        std::string data(size_t(random() % 70000), '\0');
        // Every seventh byte is random and the others cycle through 'a' to 'm', so the data is
        // binary yet still compressible. Index 7 is random, for example, and index 8 is 'i'.
        for (size_t i = 0; i < data.size(); ++i) data[i] = char(i % 7 == 0 ? random() : 'a' + i % 13);
        if (name.ends_with("empty")) data.clear();
        ASSERT_TRUE(QZTest::WriteFileBytes(root + "/" + name, data.data(), data.size()));
    }
    // A folder without files shows up in a comparison only if the archive carries folder entries
    // of its own.
    fs::create_directories(root + "/empty-folder");
}

TEST(Satchel, ZipToolArchivesExtractToEqualTrees) {
    QZTest::TempDir dir;
    const std::string tree = dir / "tree";
    MakeTree(tree, 7);
    // Running zip inside the tree makes the names relative to it, and writing the archive one
    // level up keeps it out of its own contents. The recursive option also stores folders, so
    // empty-folder must reappear for diff to succeed.
    ASSERT_EQ(QZTest::RunShell("cd '" + tree + "' && zip -q -r ../t.zip .").mExitCode, 0);

    Satchel fromFile;
    ASSERT_TRUE(fromFile.UnzipOpenFile(dir / "t.zip"));
    EXPECT_NE(fromFile.GetUnZipFP(), nullptr);
    EXPECT_TRUE(fromFile.UnzipFileTo(dir / "out1", false));
    EXPECT_TRUE(fromFile.UnzipCloseFile());
    EXPECT_TRUE(fromFile.UnzipCloseFile());  // a second close does nothing
    EXPECT_EQ(fromFile.GetUnZipFP(), nullptr);
    EXPECT_EQ(QZTest::RunCommand({"diff", "-r", tree, dir / "out1"}).mExitCode, 0);

    const Bytes bytes = QZTest::ReadFileBytes(dir / "t.zip");
    Satchel fromData;
    ASSERT_TRUE(fromData.UnzipOpenData(bytes.data(), bytes.size()));
    EXPECT_TRUE(fromData.UnzipFileTo(dir / "out2", true));
    EXPECT_EQ(QZTest::RunCommand({"diff", "-r", tree, dir / "out2"}).mExitCode, 0);

    // Two archives read from memory at once keep their own data.
    MakeZip(dir / "small.zip", {"only.txt=small"});
    const Bytes small = QZTest::ReadFileBytes(dir / "small.zip");
    Satchel second;
    ASSERT_TRUE(second.UnzipOpenData(small.data(), small.size()));
    // This is the second extraction from fromData without reopening, now with another archive open
    // beside it.
    EXPECT_TRUE(fromData.UnzipFileTo(dir / "out3", false));
    EXPECT_TRUE(second.UnzipFileTo(dir / "out4", false));
    EXPECT_EQ(QZTest::RunCommand({"diff", "-r", tree, dir / "out3"}).mExitCode, 0);
    EXPECT_EQ(Listing(dir / "out4"), std::vector<std::string>{"only.txt"});
}

// Covers the writing side: files are added one at a time between CreateZipFile2 and CloseZipFile2,
// and the separate unzip tool judges the result. Adding before the archive is created, adding a
// missing file or a folder, and closing twice must each return false, and the two refused
// additions must not spoil the archive being written.
TEST(Satchel, CreatedArchivesReadBackWithUnzip) {
    QZTest::TempDir dir;
    const std::string tree = dir / "tree";
    MakeTree(tree, 11);
    Satchel writer;
    EXPECT_FALSE(writer.addFileToZip(tree + "/a.txt", "a.txt"));  // no archive yet
    ASSERT_TRUE(writer.CreateZipFile2(dir / "made.zip"));
    for (const std::string& name : Listing(tree)) {
        if (fs::is_directory(tree + "/" + name)) continue;
        EXPECT_TRUE(writer.addFileToZip(tree + "/" + name, name)) << name;
    }
    EXPECT_FALSE(writer.addFileToZip(dir / "missing", "missing"));
    EXPECT_FALSE(writer.addFileToZip(tree + "/sub", "sub"));
    EXPECT_TRUE(writer.CloseZipFile2());
    EXPECT_FALSE(writer.CloseZipFile2());

    ASSERT_EQ(QZTest::RunCommand({"unzip", "-q", dir / "made.zip", "-d", dir / "out"}).mExitCode, 0);
    // Only files were added, so unzip can recreate sub and other from member paths but not the
    // empty folder. It is removed from the source tree before the comparison.
    fs::remove(tree + "/empty-folder");
    EXPECT_EQ(QZTest::RunCommand({"diff", "-r", tree, dir / "out"}).mExitCode, 0);
    const std::string listing = QZTest::RunCommand({"unzip", "-Z", "-T", dir / "made.zip"}).mOutput;
    // The zipinfo listing marks normally deflated members with defN, so finding it proves that at
    // least one member was compressed and not just stored.
    EXPECT_NE(listing.find("defN"), std::string::npos) << listing;
}

TEST(Satchel, HostileNamesWriteNothingOutsideTheFolder) {
    QZTest::TempDir dir;
    const std::string outside = dir / "outside";
    const std::string target = dir / "target";
    fs::create_directories(outside);
    fs::create_directories(target);
    // A link that already exists in the target makes link/evil5 look harmless as text, although
    // writing through it would land in outside.
    fs::create_directory_symlink(outside, target + "/link");
    MakeZip(dir / "hostile.zip",
            {"../evil1=x", outside + "/evil2=x", "a/../../evil3=x", "..\\evil4=x", "link/evil5=x",
             "sub/../../outside/evil6=x", "ok/file.txt=fine", "./dot.txt=dot", "../=x", "/=x"});

    RecordingDelegate delegate;
    Satchel satchel;
    satchel.SetDelegate(&delegate);
    ASSERT_TRUE(satchel.UnzipOpenFile(dir / "hostile.zip"));
    // The result is false because some members are refused, but extraction goes on past them:
    // ok/file.txt comes after the six evil names and is still written.
    EXPECT_FALSE(satchel.UnzipFileTo(target, false));

    EXPECT_TRUE(Listing(outside).empty());
    // Listing the whole temporary folder also catches files that climb one level above target, as
    // ../evil1 would. No folder a or sub appears in target, so refused names do not even leave
    // parent folders behind.
    EXPECT_EQ(Listing(dir.Path()),
              (std::vector<std::string>{"hostile.zip", "outside", "target", "target/dot.txt", "target/link",
                                        "target/ok", "target/ok/file.txt"}));
    EXPECT_EQ(ReadText(target + "/ok/file.txt"), "fine");
    // Ten members minus the two written ones leaves eight refusals: the six evil names, "../" and
    // "/".
    EXPECT_EQ(delegate.mMessages.size(), 8u);
}

// Runs one open archive through four extractions to cover the overwrite choices: no delegate, a
// delegate that refuses, one that agrees, and the overwrite flag alone. The member a\b.txt must
// land in a/b.txt, so the file placed there beforehand counts as a conflict.
TEST(Satchel, BackslashNamesAndOverwriting) {
    QZTest::TempDir dir;
    MakeZip(dir / "z.zip", {"a\\b.txt=new", "folder/=", "top.txt=new top"});
    const std::string target = dir / "out";
    fs::create_directories(target + "/a");
    ASSERT_TRUE(QZTest::WriteFileText(target + "/a/b.txt", "old"));

    Satchel satchel;
    ASSERT_TRUE(satchel.UnzipOpenFile(dir / "z.zip"));
    // No delegate and no overwrite: the existing file is kept, the others are written.
    EXPECT_TRUE(satchel.UnzipFileTo(target, false));
    EXPECT_EQ(ReadText(target + "/a/b.txt"), "old");
    EXPECT_EQ(ReadText(target + "/top.txt"), "new top");
    EXPECT_TRUE(fs::is_directory(target + "/folder"));

    RecordingDelegate delegate;
    satchel.SetDelegate(&delegate);
    EXPECT_TRUE(satchel.UnzipFileTo(target, false));
    EXPECT_EQ(ReadText(target + "/a/b.txt"), "old");
    // Questions arrive in archive order with the full target path and forward slashes. top.txt is
    // asked about because the first extraction wrote it; the existing folder raises no question.
    EXPECT_EQ(delegate.mAsked, (std::vector<std::string>{target + "/a/b.txt", target + "/top.txt"}));

    delegate.mAnswer = true;
    ASSERT_TRUE(QZTest::WriteFileText(target + "/top.txt", "changed"));
    EXPECT_TRUE(satchel.UnzipFileTo(target, false));
    EXPECT_EQ(ReadText(target + "/a/b.txt"), "new");
    EXPECT_EQ(ReadText(target + "/top.txt"), "new top");

    // Without a delegate, the overwrite flag alone has to be enough to replace the file.
    satchel.SetDelegate(nullptr);
    ASSERT_TRUE(QZTest::WriteFileText(target + "/a/b.txt", "old"));
    EXPECT_TRUE(satchel.UnzipFileTo(target, true));
    EXPECT_EQ(ReadText(target + "/a/b.txt"), "new");
    // The exact list also rules out temporary files and a file whose name contains a literal
    // backslash.
    EXPECT_EQ(Listing(target), (std::vector<std::string>{"a", "a/b.txt", "folder", "top.txt"}));
}

// Cut or damaged archives never crash, never report success for bad data and never replace a
// good file with a damaged one.
TEST(Satchel, TruncatedAndCorruptedArchivesFailCleanly) {
    QZTest::TempDir dir;
    const std::string payload(3000, 'P');
    MakeZip(dir / "stored.zip", {"keep.txt=" + payload, "second.txt=" + payload + "2"}, true);
    const Bytes good = QZTest::ReadFileBytes(dir / "stored.zip");

    const std::string target = dir / "out";
    fs::create_directories(target);
    RecordingDelegate delegate;
    delegate.mAnswer = true;

    Bytes corrupt = good;
    // A local header takes 30 bytes and the name keep.txt 8, so offset 1538 is the payload's byte
    // 1500. Flipping one bit in a stored member leaves its length unchanged, so only the checksum
    // can reveal it.
    corrupt[30 + 8 + 1500] ^= 0x01;  // inside keep.txt's stored bytes
    ASSERT_TRUE(QZTest::WriteFileText(target + "/keep.txt", "precious"));
    Satchel satchel;
    satchel.SetDelegate(&delegate);
    ASSERT_TRUE(satchel.UnzipOpenData(corrupt.data(), corrupt.size()));
    // Even with overwriting allowed, the damaged member must leave the old file in place. The
    // result is false, yet second.txt is still extracted.
    EXPECT_FALSE(satchel.UnzipFileTo(target, true));
    EXPECT_EQ(ReadText(target + "/keep.txt"), "precious");
    EXPECT_EQ(ReadText(target + "/second.txt"), payload + "2");
    EXPECT_EQ(Listing(target), (std::vector<std::string>{"keep.txt", "second.txt"}));

    ZipUtil util;
    EXPECT_FALSE(util.GetFileData(corrupt.data(), corrupt.size(), "keep.txt").has_value());

    // A cut that leaves every member whole may still read; whatever reads is the original data.
    for (size_t cut = 0; cut < good.size(); cut += 97) {
        SCOPED_TRACE(cut);
        const Bytes part(good.begin(), good.begin() + long(cut));
        // A folder of its own for each cut ensures that any file found there came from this cut.
        const std::string into = dir / ("cut" + std::to_string(cut));
        Satchel s;
        if (s.UnzipOpenData(part.data(), part.size()) && s.UnzipFileTo(into, false)) {
            EXPECT_EQ(ReadText(into + "/keep.txt"), payload);
            EXPECT_EQ(ReadText(into + "/second.txt"), payload + "2");
        }
        const auto data = util.GetFileData(part.data(), part.size(), "second.txt");
        if (data) {
            EXPECT_EQ(std::string(data->begin(), data->end()), payload + "2");
        }
        // The end record is 22 bytes long when it has no comment. A cut before it removes it
        // completely, and the member directory can no longer be located.
        EXPECT_TRUE(!data || cut > good.size() - 22);  // only cuts inside the end record may read
    }
    std::mt19937 random(5);
    for (int round = 0; round < 60; ++round) {
        Bytes damaged = good;
        // The assignment draws the new byte before the index, an order C++ guarantees since C++17,
        // so the fixed seed repeats the same damage. Two draws may hit the same position.
        for (int f = 0; f < 4; ++f) damaged[random() % damaged.size()] = uint8_t(random());
        Satchel s;
        // The results are ignored because damage may happen to be harmless; these rounds look for
        // crashes. They share one folder, so the listing afterwards covers leftovers from all 60.
        if (s.UnzipOpenData(damaged.data(), damaged.size())) s.UnzipFileTo(dir / "damaged", true);
        util.GetFileData(damaged.data(), damaged.size(), "keep.txt");
    }
    for (const std::string& name : Listing(dir / "damaged")) EXPECT_EQ(name.find(".qzunzip"), std::string::npos);

    // An archive without members extracts nothing and fails. (minizip opens one only after some
    // leading bytes, as a self-extractor has them.)
    const uint8_t endRecord[22] = {'P', 'K', 5, 6};
    Bytes noMembers(16 + sizeof endRecord, 'x');
    std::copy(std::begin(endRecord), std::end(endRecord), noMembers.begin() + 16);
    RecordingDelegate emptyDelegate;
    Satchel empty;
    empty.SetDelegate(&emptyDelegate);
    ASSERT_TRUE(empty.UnzipOpenData(noMembers.data(), noMembers.size()));
    EXPECT_FALSE(empty.UnzipFileTo(dir / "fromempty", true));
    // Both messages are expected, in this order, and the target folder must not be created.
    EXPECT_EQ(emptyDelegate.mMessages, (std::vector<std::string>{"Failed", "Error occurs"}));
    EXPECT_FALSE(fs::exists(dir / "fromempty"));

    EXPECT_FALSE(satchel.UnzipOpenFile(dir / "missing.zip"));
    EXPECT_FALSE(satchel.UnzipOpenData(nullptr, 0));
    // The corrupt archive was still open in satchel before the two failed opens. Extraction
    // failing here shows that a failed open does not leave the earlier archive usable.
    EXPECT_FALSE(satchel.UnzipFileTo(dir / "nothing", false));
    EXPECT_FALSE(fs::exists(dir / "nothing"));
}

TEST(ZipUtilTest, GetFileDataFindsMembersIgnoringCase) {
    QZTest::TempDir dir;
    MakeZip(dir / "pack.zip", {"Items/Catalog.JSON={\"a\":1}", "empty.txt=", "other.txt=other"});
    const Bytes zip = QZTest::ReadFileBytes(dir / "pack.zip");

    ZipUtil util;
    const auto catalog = util.GetFileData(zip.data(), zip.size(), "items/catalog.json");
    ASSERT_TRUE(catalog.has_value());
    EXPECT_EQ(std::string(catalog->begin(), catalog->end()), "{\"a\":1}");
    // An empty member gives an optional holding an empty buffer, which callers must tell apart
    // from the nullopt of a missing one.
    const auto empty = util.GetFileData(zip.data(), zip.size(), "EMPTY.TXT");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
    // GetFileData leaves no archive open in util; satchel() is non-null only after
    // CreateAndOpenFile succeeds below.
    EXPECT_EQ(util.satchel(), nullptr);

    testing::internal::CaptureStdout();
    EXPECT_FALSE(util.GetFileData(zip.data(), zip.size(), "missing.txt").has_value());
    // A failed lookup prints this exact line to standard output, with the name as the caller
    // spelled it.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unable to locate file missing.txt in archive\n");

    EXPECT_TRUE(util.CreateAndOpenFile(zip.data(), zip.size()));
    EXPECT_NE(util.satchel(), nullptr);
    EXPECT_TRUE(util.CloseAndDeleteFile());
    EXPECT_FALSE(util.CloseAndDeleteFile());
    EXPECT_FALSE(util.CreateAndOpenFile("not a zip", 9));
}


// An entry may declare any uncompressed size; the reader neither trusts it for memory nor accepts a
// member that ends short of it or runs past it, even though minizip skips the CRC check then.
TEST(ZipUtilTest, MembersWhoseDeclaredSizeLiesAreRefused) {
#ifdef QZ_WATCH_ALLOCATIONS
    // The static makes the hooks install once per process, even if the test is repeated. Zero
    // means the installation failed, and the allocation limit below would then pass without
    // measuring anything.
    static const bool watching = __sanitizer_install_malloc_and_free_hooks(WatchMalloc, WatchFree) != 0;
    ASSERT_TRUE(watching);
#endif
    QZTest::TempDir dir;
    std::string payload;
    for (int i = 0; i < 3000; ++i) payload += char('a' + i * 7 % 26);
    const std::string member = "big.txt=" + payload;
    const std::string target = dir / "out";
    fs::create_directories(target);
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "stored" : "deflated");
        // The honest archive is the control: the same member reads back correctly, so the refusals
        // below come from the declared size alone.
        MakeZip(dir / "honest.zip", {member}, stored);
        const Bytes honest = QZTest::ReadFileBytes(dir / "honest.zip");
        ZipUtil util;
        const auto data = util.GetFileData(honest.data(), honest.size(), "big.txt");
        ASSERT_TRUE(data.has_value());
        EXPECT_EQ(std::string(data->begin(), data->end()), payload);

        // The payload has 3000 bytes, so 3001 and 2999 miss by one on either side. The two huge
        // values would show up at once if memory were reserved from the declared size.
        for (const std::string declared : {"0xFFFFFFF0", "0x7FFFFFFF", "3001", "2999", "0"}) {
            SCOPED_TRACE(declared);
            MakeZip(dir / "liar.zip", {member}, stored, declared);
            const Bytes liar = QZTest::ReadFileBytes(dir / "liar.zip");
#ifdef QZ_WATCH_ALLOCATIONS
            // Reset after the fixture has been built and loaded, so that only the read itself is
            // measured.
            gLargestAllocation = 0;
#endif
            EXPECT_FALSE(util.GetFileData(liar.data(), liar.size(), "big.txt").has_value());
#ifdef QZ_WATCH_ALLOCATIONS
            // The limit is 1 MiB, far above what 3000 bytes need and far below the sizes near 2
            // and 4 GiB declared above.
            EXPECT_LT(gLargestAllocation.load(), size_t(1) << 20);
#endif

            ASSERT_TRUE(QZTest::WriteFileText(target + "/big.txt", "precious"));
            Satchel satchel;
            ASSERT_TRUE(satchel.UnzipOpenData(liar.data(), liar.size()));
            EXPECT_FALSE(satchel.UnzipFileTo(target, true));
            EXPECT_EQ(ReadText(target + "/big.txt"), "precious");
            EXPECT_EQ(Listing(target), std::vector<std::string>{"big.txt"});
        }
    }
}

// Members are bounded all together: an entry that declares more than is left is refused before it
// is inflated, and extraction stops there; entries sharing one compressed body are refused.
TEST(ZipUtilTest, SizeCapAndSharedBodies) {
    QZTest::TempDir dir;
    const std::string chunk(3000, 'z');  // deflates to a few bytes
    MakeZip(dir / "three.zip", {"a.txt=" + chunk, "b.txt=" + chunk, "c.txt=" + chunk});
    const Bytes three = QZTest::ReadFileBytes(dir / "three.zip");
    ZipUtil util;
    // The cap is inclusive: a member of 3000 bytes is refused at 2999 and accepted at 3000.
    EXPECT_FALSE(util.GetFileData(three.data(), three.size(), "a.txt", 2999).has_value());
    EXPECT_TRUE(util.GetFileData(three.data(), three.size(), "a.txt", 3000).has_value());
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored);
        MakeZip(dir / "three.zip", {"a.txt=" + chunk, "b.txt=" + chunk, "c.txt=" + chunk}, stored);
        const Bytes archive = QZTest::ReadFileBytes(dir / "three.zip");
        const std::string capped = dir / (stored ? "capped-stored" : "capped");
        Satchel satchel;
        ASSERT_TRUE(satchel.UnzipOpenData(archive.data(), archive.size()));
        // a.txt and b.txt use 6000 of the 6500 bytes, leaving 500, so c.txt with 3000 is refused.
        // The files already written stay.
        EXPECT_FALSE(satchel.UnzipFileTo(capped, true, 6500));
        EXPECT_EQ(Listing(capped), (std::vector<std::string>{"a.txt", "b.txt"}));
        const std::string whole = dir / (stored ? "whole-stored" : "whole");
        ASSERT_TRUE(satchel.UnzipOpenData(archive.data(), archive.size()));
        // Three members of 3000 bytes fill the cap of 9000 exactly, which is still allowed.
        EXPECT_TRUE(satchel.UnzipFileTo(whole, true, 9000));
        EXPECT_EQ(Listing(whole).size(), 3u);

        // Fifty names over one body: only the first is written.
        MakeZip(dir / "shared.zip", {"body.txt=" + chunk}, stored, "", "50");
        const Bytes shared = QZTest::ReadFileBytes(dir / "shared.zip");
        const std::string out = dir / (stored ? "shared-stored" : "shared");
        ASSERT_TRUE(satchel.UnzipOpenData(shared.data(), shared.size()));
        EXPECT_FALSE(satchel.UnzipFileTo(out, true));
        EXPECT_EQ(Listing(out), std::vector<std::string>{"copy0001"});
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both 3000-character strings.
        EXPECT_TRUE(ReadText(out + "/copy0001") == chunk);
    }
}

}  // namespace
