/*
 * Exercises folder listing, entry-by-entry search, stat queries, creation and removal on a real
 * file system, often with find or stat supplying the expected answer. Tests build trees in
 * temporary folders, pass paths through U16 to the UTF-16 calls, and turn listings back into
 * sorted UTF-8 strings with Names or Described, so both sides compare as plain vectors. The
 * FontTree fixture gives the listing tests one shared layout, while the plain tests make their
 * own. Open descriptors and the working directory belong to the whole process, so the tests that
 * involve them compare counts or restore the old value.
 */
#include "core/io/FileDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/runtime/TextConversion.h"
#include "tests/support/TestSupport.h"

using namespace QZ::IO;

namespace {

// Converts in two passes: the first call, with no buffer, returns the length without the
// terminator, and the second fills the string. The capacity of size() + 1 lets the terminator land
// on the string's own closing null.
std::u16string U16(const std::string& utf8) {
    const int32_t n = QZ::StdC::Utf8ToUtf16(nullptr, utf8.c_str(), 0);
    std::u16string out(static_cast<size_t>(n), u'\0');
    QZ::StdC::Utf8ToUtf16(out.data(), utf8.c_str(), out.size() + 1);
    return out;
}

// Measures first, as U16 does, because the lengths differ between encodings: U+00E9 is one UTF-16
// unit but two UTF-8 bytes.
std::string U8(const std::u16string& utf16) {
    const int32_t n = QZ::StdC::Utf16ToUtf8(nullptr, utf16.c_str(), 0);
    std::string out(static_cast<size_t>(n), '\0');
    QZ::StdC::Utf16ToUtf8(out.data(), utf16.c_str(), out.size() + 1);
    return out;
}

// Sorts because neither find nor a directory read promises an order. Empty text gives an empty
// vector, so a search without matches compares equal to an empty listing.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// `find` run in the UTF-8 locale, so that '?' takes one character as the matcher does.
std::vector<std::string> Find(std::vector<std::string> arguments) {
    // Going through env sets the locale for the child process alone.
    arguments.insert(arguments.begin(), {"env", "LC_ALL=C.UTF-8", "find"});
    const QZTest::CommandResult result = QZTest::RunCommand(arguments);
    // EXPECT and not ASSERT, which returns without a value and so cannot be used in a function
    // that returns a vector.
    EXPECT_EQ(result.mExitCode, 0);
    return Lines(result.mOutput);
}

// Entries as "name|size|mtime|ctime", sorted like find's lines.
std::vector<std::string> Described(const DirectoryEntryList& list) {
    // The field order must match the -printf format used by the callers. mnCreationTime is held
    // against find's %C, the inode's status change time, not a birth time.
    std::vector<std::string> lines;
    for (const DirectoryEntry& e : list)
        lines.push_back(U8(e.mName) + "|" + std::to_string(e.mnSize) + "|" +
                        std::to_string(e.mnModificationTime) + "|" + std::to_string(e.mnCreationTime));
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Folder names keep the trailing '/' they are listed with, so expected values need it too.
std::vector<std::string> Names(const DirectoryEntryList& list) {
    std::vector<std::string> names;
    for (const DirectoryEntry& e : list) names.push_back(U8(e.mName));
    std::sort(names.begin(), names.end());
    return names;
}

// The count includes ".", ".." and the descriptor that opendir itself holds. That surplus is the
// same in each call, so only a comparison of two counts means anything.
int OpenDescriptors() {
    int count = 0;
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (readdir(fds)) ++count;
        closedir(fds);
    }
    return count;
}

// A font folder: mixed-case extensions, hidden and non-ASCII names, nested folders.
class FontTree : public testing::Test {
protected:
    void SetUp() override {
        // The && chain turns a failure of any step into a failed command, and a failed ASSERT here
        // keeps the test body from running. The layout holds 11 files and 5 folders, of which 7
        // files and 3 folders are at the top; later tests rely on these counts, so adding an entry
        // changes them.
        const QZTest::CommandResult made = QZTest::RunShell(
            "cd '" + mDir.Path() + "' && mkdir -p fonts/deep Fonts2/x.ttf empty && "
            "printf 1 > a.ttf && printf 22 > b.TTF && printf 333 > c.ffs && printf 4 > .hidden.ttf && "
            "printf 55555 > 'space name.ttf' && printf 6 > '\xc3\xa9t\xc3\xa9.ttf' && "
            "printf 7 > '\xe6\x97\xa5.ffs' && printf 88 > fonts/x.ttf && printf 9 > fonts/deep/y.TTF && "
            "printf 10 > fonts/deep/z.ffs && printf 11 > Fonts2/x.ttf/inner.ttf");
        ASSERT_EQ(made.mExitCode, 0);
    }
    QZTest::TempDir mDir;
};

TEST_F(FontTree, ReadListsWhatFindListsForEachPattern) {
    const std::u16string dir = U16(mDir.Path());
    // "?.ffs" must match both c.ffs and the name starting with U+65E5, which is three bytes in
    // UTF-8 but one character. "f*" must list fonts and not Fonts2, since Read matches folders
    // case-sensitively, unlike ReadRecursive.
    for (const char* pattern : {"*", "*.ttf", "*.TTF", "[a-c]*", "?.ffs", ".*", "*\xc3\xa9*", "f*"}) {
        SCOPED_TRACE(pattern);
        DirectoryEntryList files;
        const uint32_t count = Directory::Read(dir.c_str(), files, U16(pattern).c_str(), kReadFiles, 1000);
        EXPECT_EQ(count, files.size());
        // -mindepth 1 leaves out the start folder itself, and -maxdepth 1 keeps find from
        // descending, as Read does not descend either.
        EXPECT_EQ(Described(files), Find({mDir.Path(), "-mindepth", "1", "-maxdepth", "1", "-type",
                                          "f", "-name", pattern, "-printf", "%f|%s|%Ts|%Cs\n"}));
        for (const DirectoryEntry& e : files) EXPECT_EQ(e.mnType, kEntryTypeFile);

        DirectoryEntryList folders;
        Directory::Read(dir.c_str(), folders, U16(pattern).c_str(), kReadDirectories, 1000);
        EXPECT_EQ(Names(folders), Find({mDir.Path(), "-mindepth", "1", "-maxdepth", "1", "-type", "d",
                                        "-name", pattern, "-printf", "%f/\n"}));
        for (const DirectoryEntry& e : folders) EXPECT_EQ(e.mnType, kEntryTypeDirectory);
    }
}

TEST_F(FontTree, ReadRecursiveListsWhatFindListsForEachPattern) {
    const std::u16string dir = U16(mDir.Path());
    const std::u16string dirSlash = dir + u"/";
    for (const char* pattern : {"*", "*.ttf", "F*", "deep"}) {
        for (const bool startFiles : {false, true}) {
            for (const bool fullPaths : {false, true}) {
                SCOPED_TRACE(testing::Message() << pattern << " start files " << startFiles
                                                << " full paths " << fullPaths);
                // Files case-sensitively, folders case-insensitively, as find's -name and -iname.
                const std::string format = fullPaths ? "%p" : "%P";
                // startFiles governs only files directly in the start folder: when it is false,
                // a.ttf at depth 1 drops out while fonts/x.ttf at depth 2 stays. Folders at depth
                // 1 are expected either way.
                std::vector<std::string> expected =
                    Find({mDir.Path(), "-mindepth", startFiles ? "1" : "2", "-type", "f", "-name",
                          pattern, "-printf", format + "\n"});
                // With "F*" this yields both fonts/ and Fonts2/, although no file name matches.
                for (const std::string& folder : Find({mDir.Path(), "-mindepth", "1", "-type", "d",
                                                       "-iname", pattern, "-printf", format + "/\n"}))
                    expected.push_back(folder);
                // The folders were appended behind the sorted files, so the merged list needs
                // sorting again before it can equal the output of Names.
                std::sort(expected.begin(), expected.end());

                // The start folder named with or without its '/' gives the same names.
                for (const std::u16string* start : {&dir, &dirSlash}) {
                    if (fullPaths && start == &dirSlash) continue;  // find prints one form only
                    DirectoryEntryList list;
                    ReadRecursiveState state{};
                    const uint32_t count =
                        Directory::ReadRecursive(state, start->c_str(), list, U16(pattern).c_str(),
                                                 kReadFiles | kReadDirectories, startFiles, fullPaths, 1000);
                    EXPECT_EQ(count, list.size());
                    // The depth is back at zero once the walk has left the folders it entered.
                    EXPECT_EQ(state.mnDepth, 0);
                    EXPECT_EQ(Names(list), expected);
                }
            }
        }
    }
}

TEST_F(FontTree, ReadRecursiveListsFoldersBeforeWhatTheyHoldAndStopsAtTheMaximum) {
    const std::u16string dir = U16(mDir.Path());
    DirectoryEntryList list;
    ReadRecursiveState state{};
    Directory::ReadRecursive(state, dir.c_str(), list, nullptr, kReadFiles | kReadDirectories, true,
                             false, 1000);
    std::set<std::string> seen;
    for (const DirectoryEntry& e : list) {
        const std::string name = U8(e.mName);
        // Starting at size() - 2 skips a folder's own trailing '/'. For "fonts/deep/" (11
        // characters) the search starts at index 9 and finds index 5, so the parent is "fonts/",
        // which must have been seen already. "empty/" has no other slash and therefore no parent
        // to check.
        const size_t slash = name.rfind('/', name.size() - 2);
        if (slash != std::string::npos) {
            EXPECT_TRUE(seen.count(name.substr(0, slash + 1))) << name;
        }
        seen.insert(name);
    }
    // 11 files and 5 folders; as a set drops repeats, this also shows that 16 different names were
    // listed.
    EXPECT_EQ(seen.size(), 16u);

    // The limits are all below the 16 entries present, so each walk has to stop early. Each one
    // starts from its own zeroed state.
    for (const uint32_t limit : {1u, 3u, 9u}) {
        DirectoryEntryList limited;
        ReadRecursiveState fresh{};
        EXPECT_EQ(Directory::ReadRecursive(fresh, dir.c_str(), limited, nullptr,
                                           kReadFiles | kReadDirectories, true, false, limit),
                  limit);
        EXPECT_EQ(limited.size(), limit);
    }
}

TEST_F(FontTree, ReadAddsDotEntriesInFrontAndHonoursTheMaximum) {
    const std::u16string dir = U16(mDir.Path());
    DirectoryEntryList list;
    // Three folders at the top plus the two dot entries make five; a null pattern filters nothing
    // out.
    EXPECT_EQ(Directory::Read(dir.c_str(), list, nullptr, kReadDirectories | kReadDotEntry | kReadParentEntry,
                              1000),
              5u);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list.front().mName, u"../");
    EXPECT_EQ(std::next(list.begin())->mName, u"./");
    for (const DirectoryEntry& e : list) EXPECT_EQ(e.mnType, kEntryTypeDirectory);

    // Without the flags neither dot entry appears; the count stops the listing, the handle closes.
    const int before = OpenDescriptors();
    DirectoryEntryList one;
    // Stopping after one entry leaves the folder only partly read, which is the case where a
    // handle could stay open.
    EXPECT_EQ(Directory::Read(dir.c_str(), one, nullptr, kReadFiles | kReadDirectories, 1), 1u);
    EXPECT_EQ(one.size(), 1u);
    EXPECT_NE(one.front().mName, u"./");
    EXPECT_EQ(OpenDescriptors(), before);

    DirectoryEntryList none;
    // A folder that is missing and an empty path both count as zero entries, with no separate
    // error value.
    EXPECT_EQ(Directory::Read((dir + u"/missing").c_str(), none, nullptr, 3, 10), 0u);
    EXPECT_EQ(Directory::Read(u"", none, nullptr, 3, 10), 0u);
    // The folder has no contents, so the single entry counted is the parent entry.
    EXPECT_EQ(Directory::Read((dir + u"/empty").c_str(), none, nullptr, 3 | kReadParentEntry, 10), 1u);
}

TEST_F(FontTree, EntryFindWalksOneFolder) {
    const std::u16string dir = U16(mDir.Path() + "/fonts");
    EntryFindData record;
    // With a record supplied by the caller, the search fills that record and returns its address.
    // A null filter is stored as "*", and the directory gains a trailing '/'.
    EntryFindData* found = EntryFindFirst(dir.c_str(), nullptr, &record);
    ASSERT_EQ(found, &record);
    EXPECT_FALSE(record.mbAllocated);
    EXPECT_EQ(std::u16string(record.mDirectory), dir + u"/");
    EXPECT_EQ(std::u16string(record.mFilter), u"*");
    std::set<std::u16string> names;
    for (; found; found = EntryFindNext(found)) {
        names.insert(found->mName);
        EXPECT_EQ(found->mbIsDirectory, std::u16string(found->mName) == u"deep/");
    }
    // The loop ended with found at null, so the finish has to be given the record itself.
    EntryFindFinish(&record);
    EXPECT_EQ(names, (std::set<std::u16string>{u"x.ttf", u"deep/"}));

    // An allocated record is freed by the finish; a folder with nothing to keep gives null.
    EntryFindData* allocated = EntryFindFirst(dir.c_str(), u"*.ttf");
    ASSERT_NE(allocated, nullptr);
    EXPECT_TRUE(allocated->mbAllocated);
    EXPECT_EQ(std::u16string(allocated->mName), u"x.ttf");
    EXPECT_EQ(allocated->mnSize, 2u);
    // Null from the next call ends the search but does not release the record, which is why the
    // finish still follows.
    EXPECT_EQ(EntryFindNext(allocated), nullptr);
    EntryFindFinish(allocated);
    // When the first call returns null there is no record, and so nothing to finish.
    EXPECT_EQ(EntryFindFirst(dir.c_str(), u"*.none"), nullptr);
    EXPECT_EQ(EntryFindFirst(U16(mDir.Path() + "/empty").c_str()), nullptr);
}

TEST(FileDirectory, NamesThatAreNotUtf8AreSkipped) {
    QZTest::TempDir dir;
    // The bytes 0xFF and 0xFE never occur in UTF-8, so this name has no UTF-16 form to list.
    const std::string bad = dir / "\xff\xfe.ttf";
    const std::string overlong = dir / "\xc0\xaf.ttf";  // an over-long '/'
    for (const std::string& path : {bad, overlong, dir / "good.ttf"}) ASSERT_TRUE(QZTest::WriteFileText(path, "x"));
    DirectoryEntryList list;
    Directory::Read(U16(dir.Path()).c_str(), list, nullptr, kReadFiles, 10);
    EXPECT_EQ(Names(list), std::vector<std::string>{"good.ttf"});
}

TEST(FileDirectory, SymbolicLinksAreListedAsFilesAndNeverFollowed) {
    QZTest::TempDir dir;
    QZTest::TempDir outside;
    ASSERT_TRUE(QZTest::WriteFileText(outside / "keep.ttf", "keep"));
    ASSERT_EQ(symlink(outside.Path().c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(mkdir((dir / "loop").c_str(), 0777), 0);
    // The target is resolved from the folder holding the link, so loop/up leads back to the root
    // of the tree. A walk that followed it would go round in a circle.
    ASSERT_EQ(symlink("..", (dir / "loop/up").c_str()), 0);

    DirectoryEntryList list;
    ReadRecursiveState state{};
    Directory::ReadRecursive(state, U16(dir.Path()).c_str(), list, nullptr, 3, true, false, 1000);
    // The links carry no trailing '/', and the absence of link/keep.ttf shows that the link to the
    // other folder was not entered.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"link", "loop/", "loop/up"}));
    for (const DirectoryEntry& e : list)
        EXPECT_EQ(e.mnType, U8(e.mName).back() == '/' ? kEntryTypeDirectory : kEntryTypeFile);

    // Removing the tree removes the links, not what they point at.
    EXPECT_TRUE(Directory::Remove16(U16(dir.Path()).c_str(), true));
    EXPECT_FALSE(DirectoryExists(dir.Path().c_str()));
    EXPECT_TRUE(FileExists16(U16(outside / "keep.ttf").c_str()));
}

TEST(FileDirectory, StatQueriesAgreeWithStat) {
    QZTest::TempDir dir;
    const std::string file = dir / "f.bin";
    ASSERT_TRUE(QZTest::WriteFileText(file, "hello"));
    // The order of the format, status change, modification, access, must match the order of
    // extraction below.
    const QZTest::CommandResult times = QZTest::RunCommand({"stat", "-c", "%Z %Y %X", file});
    ASSERT_EQ(times.mExitCode, 0);
    std::istringstream in(times.mOutput);
    uint32_t ctime = 0, mtime = 0, atime = 0;
    in >> ctime >> mtime >> atime;

    const std::u16string path = U16(file);
    EXPECT_EQ(GetFileTime16(path.c_str(), kFileTimeCreation), ctime);
    EXPECT_EQ(GetFileTime16(path.c_str(), kFileTimeModification), mtime);
    EXPECT_EQ(GetFileTime16(path.c_str(), kFileTimeAccess), atime);
    // A time kind outside the three named ones gives 0, the same value as a missing file.
    EXPECT_EQ(GetFileTime16(path.c_str(), 3), 0u);
    EXPECT_EQ(GetFileSize16(path.c_str()), 5);
    EXPECT_TRUE(FileExists16(path.c_str()));
    EXPECT_FALSE(DirectoryExists16(path.c_str()));
    EXPECT_TRUE(DirectoryExists16(U16(dir.Path()).c_str()));
    EXPECT_TRUE(DirectoryExists(dir.Path().c_str()));
    EXPECT_FALSE(FileExists16(U16(dir.Path()).c_str()));

    // Sizes past 4 GB are whole (a sparse file takes no space).
    const std::string big = dir / "big.bin";
    ASSERT_EQ(QZTest::RunCommand({"truncate", "-s", "5G", big}).mExitCode, 0);
    // 5 * 1024^3 bytes. Cut to 32 bits, the size would read as 1073741824.
    EXPECT_EQ(GetFileSize16(U16(big).c_str()), 5368709120LL);

    // Missing, empty, null and too long for the 1024-byte buffer all read as missing.
    const std::u16string missing = U16(dir / "missing");
    // The 1100 units of the name alone exceed the buffer, whatever the length of the temporary
    // path.
    const std::u16string tooLong = U16(dir.Path()) + u"/" + std::u16string(1100, u'x');
    // The cast gives the null the same type as the other elements; a bare nullptr would stop the
    // list's element type from being deduced.
    for (const char16_t* p : {missing.c_str(), u"", static_cast<const char16_t*>(nullptr), tooLong.c_str()}) {
        EXPECT_FALSE(FileExists16(p));
        EXPECT_FALSE(DirectoryExists16(p));
        // The size of a missing file is -1, since 0 is a valid size for an empty file.
        EXPECT_EQ(GetFileSize16(p), -1);
        EXPECT_EQ(GetFileTime16(p, kFileTimeModification), 0u);
        EXPECT_FALSE(File::Remove16(p));
    }
    EXPECT_FALSE(DirectoryExists(nullptr));
    EXPECT_FALSE(DirectoryExists(""));

    EXPECT_TRUE(File::Remove16(path.c_str()));
    EXPECT_FALSE(FileExists16(path.c_str()));
    ASSERT_TRUE(QZTest::WriteFileText(file, "again"));
    EXPECT_TRUE(File::Remove(file.c_str()));
    EXPECT_FALSE(File::Remove(file.c_str()));
}

TEST(FileDirectory, CreateMakesMissingParentsAndRollsBackOnFailure) {
    QZTest::TempDir dir;
    const std::string r = dir.Path();
    EXPECT_TRUE(Directory::Create16(U16(r + "/x/y").c_str()));
    EXPECT_TRUE(DirectoryExists((r + "/x").c_str()));
    EXPECT_TRUE(DirectoryExists((r + "/x/y").c_str()));
    EXPECT_TRUE(Directory::Create((r + "/x/y/").c_str()));  // exists already
    // The doubled slash counts as one separator, and the new parent has a non-ASCII name.
    EXPECT_TRUE(Directory::Create((r + "/\xc3\xa9//z").c_str()));
    EXPECT_TRUE(DirectoryExists((r + "/\xc3\xa9/z").c_str()));

    // The second new level cannot be made (a prefix of 254 units or more, though the name itself
    // would do): the first goes again.
    const std::string longName(250, 'n');
    // The prefix up to the long name is r.size() + 3 + 250 units, so it reaches 254 with even a
    // one-character root. By then p has been created, and it must be taken away again.
    EXPECT_FALSE(Directory::Create16(U16(r + "/p/" + longName + "/q").c_str()));
    EXPECT_FALSE(DirectoryExists((r + "/p").c_str()));

    // A file in the way fails; what existed stays.
    ASSERT_TRUE(QZTest::WriteFileText(r + "/x/file", "f"));
    EXPECT_FALSE(Directory::Create((r + "/x/file/sub").c_str()));
    EXPECT_TRUE(FileExists16(U16(r + "/x/file").c_str()));
    EXPECT_TRUE(DirectoryExists((r + "/x/y").c_str()));

    EXPECT_FALSE(Directory::Create(""));
    EXPECT_FALSE(Directory::Create(nullptr));
    EXPECT_FALSE(Directory::Create16(u""));
    EXPECT_FALSE(Directory::EnsureExists(""));
    EXPECT_TRUE(Directory::EnsureExists((r + "/e/f").c_str()));
    // The second call finds the folder in place and still succeeds.
    EXPECT_TRUE(Directory::EnsureExists((r + "/e/f").c_str()));

    // A relative path creates its first component too.
    char cwd[4096];
    // The working directory is shared by the whole process, so it is saved here and restored
    // before the result is checked.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(r.c_str()), 0);
    const bool relative = Directory::Create16(u"rel/sub");
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_TRUE(relative);
    EXPECT_TRUE(DirectoryExists((r + "/rel/sub").c_str()));
}

TEST(FileDirectory, RemoveTakesAWholeTreeOrOnlyAnEmptyFolder) {
    QZTest::TempDir dir;
    const std::string root = dir / "tree";
    // The hidden files .h and .g matter: a removal that passed over them would leave folders that
    // are not empty and cannot be removed.
    ASSERT_EQ(QZTest::RunShell("mkdir -p '" + root + "/a/b/c' '" + root + "/d' && cd '" + root +
                               "' && touch .h a/f a/b/.g a/b/c/h d/i")
                  .mExitCode,
              0);
    EXPECT_FALSE(Directory::Remove16(U16(root).c_str(), false));  // not empty
    EXPECT_TRUE(DirectoryExists(root.c_str()));
    EXPECT_TRUE(Directory::Remove16(U16(root + "/").c_str(), true));
    EXPECT_FALSE(DirectoryExists(root.c_str()));
    // Searching the parent folder shows that no part of the tree was left behind or moved aside.
    EXPECT_EQ(Find({dir.Path(), "-mindepth", "1"}), std::vector<std::string>{});

    ASSERT_EQ(mkdir(root.c_str(), 0777), 0);
    EXPECT_TRUE(Directory::Remove16(U16(root).c_str(), false));
    EXPECT_FALSE(Directory::Remove16(U16(root).c_str(), true));  // gone already
    EXPECT_FALSE(Directory::Remove16(u"", true));
}

}  // namespace
