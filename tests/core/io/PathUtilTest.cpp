/*
 * Exercises the path helpers through tables of short ASCII paths. The finders return a pointer
 * into their argument, so a case states its result as an offset and the checks subtract the start
 * of the path. The separator, join and normalising tests compare whole strings instead, including
 * inputs that must stay as they were.
 */
#include "core/io/PathUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace QZ::IO;

namespace {

std::u16string U(const char* s) {
    return std::u16string(s, s + std::strlen(s));  // ASCII only
}

// Offset of a helper's result in its argument, so that cases read as numbers.
using Finder = const char16_t* (*)(const char16_t*, const char16_t*);

struct FindCase {
    const char* path;
    long offset;  // -1: the end of the path
};

// Runs each case with a null end, where the helper has to find the terminator itself, and again
// with the end given. A negative offset becomes the path's length, so "dir/" with -1 expects 4.
void CheckFinder(Finder find, const char* what, std::initializer_list<FindCase> cases) {
    for (const FindCase& c : cases) {
        SCOPED_TRACE(testing::Message() << what << "(\"" << c.path << "\")");
        const std::u16string path = U(c.path);
        const long expected = c.offset < 0 ? static_cast<long>(path.size()) : c.offset;
        EXPECT_EQ(find(path.c_str(), nullptr) - path.c_str(), expected);
        // An explicit end gives the same answer.
        EXPECT_EQ(find(path.c_str(), path.c_str() + path.size()) - path.c_str(), expected);
    }
}

TEST(PathUtil, FileNameExtensionAndComponents) {
    CheckFinder(GetFileName16, "GetFileName16",
                {{"dir/f.ttf", 4}, {"dir/", -1}, {"f.ttf", 0}, {"", 0}, {"/a/b/c", 5}});
    // The result starts at the last dot of the file name: 5 in "a.tar.gz". Dots in a directory or
    // a server name do not count, so "a.b/c" and "\\srv.x" give the end of the path.
    CheckFinder(GetFileExtension16, "GetFileExtension16",
                {{"font.ttf", 4},
                 {"a.b/c", -1},
                 {"dir/", -1},
                 {"a.tar.gz", 5},
                 {".profile", 0},
                 {"\\\\srv.x", -1},
                 {"\\\\srv.x/a.b", 9},
                 {"", 0}});
    // A server prefix counts as one piece, so in "\\srv/x" the next one starts at 6, behind the
    // whole "\\srv/".
    CheckFinder(FindComponentFwd16, "FindComponentFwd16",
                {{"a/b", 2}, {"abc", -1}, {"/a", 1}, {"\\\\srv/x", 6}, {"\\\\srv", -1}});
    // A trailing separator belongs to the piece before it, so "a/b/" gives 2. "//x" is a lone
    // server prefix and gives 0, while "/x" gives 1.
    CheckFinder(FindComponentRvs16, "FindComponentRvs16",
                {{"a/b/c", 4}, {"a/b/", 2}, {"x", 0}, {"/x", 1}, {"//x", 0}, {"//x/y", 4}, {"", 0}});
}

TEST(PathUtil, FindComponentWalksPieces) {
    struct Case {
        const char* path;
        size_t from;
        int count;
        size_t offset;
    };
    // A negative count walks back from the end of the path: in "a/b/c", -1 gives 4 and -2 gives 2.
    // Counts beyond the pieces stop at the end or the start, and 0 does not move.
    const Case cases[] = {
        {"/a/b/", 0, 1, 2},  // the empty piece before the root's '/' is skipped
        {"/a/b/", 2, 1, 4},  {"/a/b/", 4, 1, 5}, {"x/y/z", 0, 1, 3}, {"x/y/z", 0, 2, 5},
        {"x/y/z", 0, 9, 5},  {"a//b", 0, 1, 2},  {"abc", 0, 1, 3},   {"abc", 1, 0, 1},
        {"a/b/c", 0, -1, 4}, {"a/b/c", 0, -2, 2}, {"a/b/c/", 0, -2, 2}, {"a/b/c", 0, -9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path << " from " << c.from << " count " << c.count);
        const std::u16string path = U(c.path);
        // Measured from the start of the path and not from c.from, so "/a/b/" from 2 expects 4.
        EXPECT_EQ(static_cast<size_t>(FindComponent16(path.c_str() + c.from, c.count) - path.c_str()),
                  c.offset);
    }
}

TEST(PathUtil, SeparatorsAndJoin) {
    EXPECT_TRUE(IsRelative16(u""));
    EXPECT_TRUE(IsRelative16(u"a/b"));
    EXPECT_FALSE(IsRelative16(u"/a"));
    EXPECT_TRUE(HasTrailingSeparator16(u"a/"));
    EXPECT_TRUE(HasTrailingSeparator16(u"a/b", 2));
    EXPECT_FALSE(HasTrailingSeparator16(u"a/b"));
    EXPECT_FALSE(HasTrailingSeparator16(u""));

    // Four units are exactly enough for "ab", the added '/' and the terminator.
    char16_t buffer[4] = u"ab";
    EXPECT_TRUE(EnsureTrailingSeparator16(buffer, 4));
    EXPECT_EQ(std::u16string(buffer), u"ab/");
    EXPECT_FALSE(EnsureTrailingSeparator16(buffer, 4));  // already there
    char16_t tight[3] = u"ab";
    EXPECT_FALSE(EnsureTrailingSeparator16(tight, 3));  // no room for '/' and the terminator
    EXPECT_EQ(std::u16string(tight), u"ab");
    char16_t empty[4] = u"";
    EXPECT_FALSE(EnsureTrailingSeparator16(empty, 4));  // "here" never becomes the root

    PathString path8("dir");
    EnsureTrailingSeparator(path8);
    EXPECT_EQ(path8, "dir/");
    RemoveTrailingSeparator(path8);
    EXPECT_EQ(path8, "dir");
    // Here the separator is the whole path, and removing it would turn the root into an empty
    // relative path.
    PathString root("/");
    RemoveTrailingSeparator(root);
    EXPECT_EQ(root, "/");

    struct Case {
        const char* string;
        const char* path;
        const char* joined;
    };
    // An absolute second path replaces the first, and an empty one adds no separator.
    for (const Case& c : {Case{"a", "b", "a/b"}, Case{"a/", "b/", "a/b/"}, Case{"", "b", "b"},
                          Case{"a", "/x", "/x"}, Case{"a", "", "a"}}) {
        String16 s = U(c.string);
        Join16(s, U(c.path).c_str());
        EXPECT_EQ(s, U(c.joined)) << c.string << " + " << c.path;
    }
}

TEST(PathUtil, NormalizePath) {
    struct Case {
        const char* path;
        bool convert;
        const char* normalised;
    };
    // A ".." takes away the ordinary piece before it and is kept when there is none: "a/../../x"
    // loses "a" to the first ".." and keeps the second. A removed last piece leaves its separator,
    // so "a/b/.." becomes "a/".
    const Case cases[] = {
        {"a/./b//c/../d", false, "a/b/d"},
        {"../x", false, "../x"},
        {"a/../../x", false, "../x"},
        {"../../x", false, "../../x"},
        {"/a/../b", false, "/b"},
        {"/../x", false, "/../x"},
        {"./a", false, "a"},
        {"a/b/..", false, "a/"},
        {"a/.", false, "a/"},
        {"//a///b/", false, "/a/b/"},
        {"\\\\srv/share/../x", true, "//srv/x"},
        {"\\\\srv/share/../x", false, "\\\\srv/x"},
        {"\\\\srv/../x", true, "//srv/../x"},  // the server name stays
        {"a\\b/../c", true, "c"},             // later backslashes are ordinary
        {"", false, ""},
    };
    for (const Case& c : cases) {
        PathString path(c.path);
        NormalizePath(path, c.convert);
        EXPECT_EQ(path, c.normalised) << c.path;
        // The stored size and the terminator must still agree after the text has been shortened.
        EXPECT_EQ(std::strlen(path.c_str()), path.size());
    }
}

}  // namespace
