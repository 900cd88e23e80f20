#include "core/io/Wildcard.h"

#include <gtest/gtest.h>

#include <fnmatch.h>

#include <random>
#include <string>

using namespace QZ::IO;

namespace {

std::u16string Widen(const std::string& s) {
    return std::u16string(s.begin(), s.end());  // ASCII only
}

bool Match(const std::string& pattern, const std::string& name, uint32_t flags) {
    return WildcardMatch16(Widen(pattern).c_str(), Widen(name).c_str(), flags);
}

// One row per behaviour of each flag; the same name and pattern often flip with the flag.
TEST(WildcardMatch16, FlagTable) {
    struct Case {
        const char* pattern;
        const char* name;
        uint32_t flags;
        bool matches;
    };
    const Case cases[] = {
        // flags 0: case-sensitive, '*' crosses separators, backslash escapes
        {"*.ttf", "Arial.ttf", 0, true},
        {"*.ttf", ".ttf", 0, true},
        {"*.ttf", "ARIAL.TTF", 0, false},
        {"*", "a/b", 0, true},
        {"a?c", "abc", 0, true},
        {"a?c", "ac", 0, false},
        {"[a-c]x", "bx", 0, true},
        {"[a-c]x", "dx", 0, false},
        {"[!a-c]x", "dx", 0, true},
        {"[^a-c]x", "ax", 0, false},
        {"[]x", "x", 0, false},
        {"[]x", "]x", 0, false},
        {"[!]", "q", 0, true},
        {"[a-]", "-", 0, true},
        {"[ab", "a", 0, false},
        {"[\\]]", "]", 0, true},
        {"[a\\-z]", "b", 0, false},
        {"\\*", "*", 0, true},
        {"\\*", "a", 0, false},
        {"a\\", "a\\", 0, true},
        {"**b", "aab", 0, true},
        {"", "", 0, true},
        {"", "a", 0, false},
        // 0x01: wildcards never match the separator
        {"*", "a/b", kWildcardPathName, false},
        {"*/b", "a/b", kWildcardPathName, true},
        {"a?b", "a/b", kWildcardPathName, false},
        {"a[/]b", "a/b", kWildcardPathName, false},
        {"a[/]b", "a/b", 0, true},
        {"*b", "a/b", kWildcardPathName, false},
        {"*/", "abc", kWildcardPathName, false},
        // 0x02: backslash is ordinary
        {"\\*", "\\x", kWildcardNoEscape, true},
        {"\\*", "*", kWildcardNoEscape, false},
        {"[\\]a", "\\a", kWildcardNoEscape, true},
        // 0x04: a leading '.' needs a literal '.'
        {"*", ".profile", kWildcardPeriod, false},
        {"?profile", ".profile", kWildcardPeriod, false},
        {"[.]profile", ".profile", kWildcardPeriod, false},
        {".*", ".profile", kWildcardPeriod, true},
        {"a*", "a.b", kWildcardPeriod, true},
        {"a/*", "a/.b", kWildcardPeriod, true},
        {"a/*", "a/.b", kWildcardPeriod | kWildcardPathName, false},
        {"a/.*", "a/.b", kWildcardPeriod | kWildcardPathName, true},
        // 0x08: the pattern may end where the name goes on with a separator
        {"a", "a/b", kWildcardLeadingDir, true},
        {"a", "a/b", kWildcardPathName | kWildcardLeadingDir, true},
        {"a", "ab", kWildcardLeadingDir, false},
        {"a*", "ab/c", kWildcardPathName | kWildcardLeadingDir, true},
        {"a*", "ab/c", kWildcardPathName, false},
        // 0x10: a name that ends at a directory of the pattern
        {"a/b", "a", kWildcardPrefixDirs, true},
        {"a/b", "a", 0, false},
        {"/b", "", kWildcardPrefixDirs, false},
        {"/x", "/", kWildcardPrefixDirs, true},
        {"ab", "a", kWildcardPrefixDirs, false},
        // 0x20: ASCII case folding, in sets too
        {"*.ttf", "ARIAL.TTF", kWildcardCaseFold, true},
        {"[a-c]x", "BX", kWildcardCaseFold, true},
        {"[A-C]x", "bX", kWildcardCaseFold, true},
        {"[!a-c]x", "BX", kWildcardCaseFold, false},
        // 0x40: backslash separates and escapes nothing
        {"*", "a\\b", kWildcardBackslash | kWildcardPathName, false},
        {"*\\b", "a\\b", kWildcardBackslash | kWildcardPathName, true},
        {"*", "a/b", kWildcardBackslash | kWildcardPathName, true},
        {"a\\*", "a\\x", kWildcardBackslash, true},
        {"a", "a\\b", kWildcardBackslash | kWildcardLeadingDir, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.pattern << "\" vs \"" << c.name << "\" flags 0x"
                                        << std::hex << c.flags);
        EXPECT_EQ(Match(c.pattern, c.name, c.flags), c.matches);
    }
}

TEST(WildcardMatch16, CaseFoldingStopsAt256) {
    EXPECT_TRUE(WildcardMatch16(u"\u00e9*", u"\u00e9t\u00e9", kWildcardCaseFold));
    EXPECT_FALSE(WildcardMatch16(u"\u00c9", u"\u00e9", kWildcardCaseFold));  // not ASCII
    EXPECT_FALSE(WildcardMatch16(u"\u0100", u"\u0101", kWildcardCaseFold));
    EXPECT_TRUE(WildcardMatch16(u"?.ttf", u"\u65e5.ttf", 0));  // one unit
    EXPECT_FALSE(WildcardMatch16(nullptr, u"a", 0));
}

// Many stars against a long name that almost matches: finishes at once instead of trying every
// split.
TEST(WildcardMatch16, ManyStarsStayFast) {
    const std::string name(4000, 'a');
    EXPECT_FALSE(Match("*a*a*a*a*a*a*a*a*a*a*b", name, 0));
    EXPECT_FALSE(Match("*a*a*a*a*a*a*a*a*a*a*b", name, kWildcardPathName | kWildcardPeriod));
    // A separator in the name stops each star, so every split used to be tried again; segments
    // after the first are matched the same way.
    struct Path {
        const char* before;
        size_t letters;
        const char* after;
    };
    for (const Path& parts : {Path{"", 60, "/b"}, Path{"", 8000, "/b"}, Path{"x/", 8000, "/b/"}, Path{"", 8000, "/ab/ab"}}) {
        std::string path(parts.before);
        path.append(parts.letters, 'a');
        path += parts.after;
        for (const char* pattern : {"*a*a*a*a*a*a*a*a*b", "*a*a*a*a*a*a*a*a*/b", "*a*a*a*a*a*a*a*a*/c", "x/*a*a*a*b/b/",
                                    "x/*a*a*a*a*/b/", "*/*a*b", "*a/*b/*b", "*a*a*a*a*a*a*a*a*/*a*a*"}) {
            SCOPED_TRACE(testing::Message() << pattern << " vs " << path.size() << " units");
            EXPECT_EQ(Match(pattern, path, kWildcardPathName), fnmatch(pattern, path.c_str(), FNM_PATHNAME) == 0);
            EXPECT_EQ(Match(pattern, path, kWildcardPathName | kWildcardLeadingDir),
                      fnmatch(pattern, path.c_str(), FNM_PATHNAME | FNM_LEADING_DIR) == 0);
        }
    }
}

// glibc's fnmatch is the reference wherever the two share a meaning: flags 0x01, 0x02, 0x04,
// 0x08 and 0x20 (FNM_CASEFOLD there). Patterns avoid the forms whose meaning differs on purpose:
// "[]" (an empty set here), an unclosed '[', a trailing backslash and "[:class:]". With FNM_PERIOD,
// glibc treats a '.' reached through "*?" as leading ("*?[.]" fails on "a."), which it is not:
// those pairs are not compared.
TEST(WildcardMatch16, AgreesWithGlibcFnmatch) {
    std::mt19937 rng(20261212);
    const char nameChars[] = "ab.A/";
    const char* const atoms[] = {"a", "b", ".", "/", "*", "?", "A", "[ab]", "[!a]", "[a-c]", "[.]",
                                 "[/]", "\\*", "\\a", "[\\]]", "[B-a]"};
    const uint32_t flagBits[] = {kWildcardPathName, kWildcardNoEscape, kWildcardPeriod,
                                 kWildcardLeadingDir, kWildcardCaseFold};
    const int glibcBits[] = {FNM_PATHNAME, FNM_NOESCAPE, FNM_PERIOD, FNM_LEADING_DIR, FNM_CASEFOLD};
    int compared = 0;
    for (int round = 0; round < 50000; ++round) {
        // Every tenth pair is longer, so that stars nest over names with several separators.
        const bool longer = round % 10 == 0;
        std::string pattern;
        for (int n = static_cast<int>(rng() % (longer ? 10 : 5)); n >= 0; --n) pattern += atoms[rng() % std::size(atoms)];
        std::string name;
        for (int n = static_cast<int>(rng() % (longer ? 16 : 6)); n > 0; --n) name += nameChars[rng() % 5];
        const unsigned pick = rng() % 32;
        uint32_t flags = 0;
        int glibcFlags = 0;
        for (int bit = 0; bit < 5; ++bit) {
            if (pick & (1u << bit)) {
                flags |= flagBits[bit];
                glibcFlags |= glibcBits[bit];
            }
        }
        if ((flags & kWildcardPeriod) && pattern.find("*?") != std::string::npos) continue;
        const bool expected = fnmatch(pattern.c_str(), name.c_str(), glibcFlags) == 0;
        ASSERT_EQ(Match(pattern, name, flags), expected)
            << '"' << pattern << "\" vs \"" << name << "\" flags 0x" << std::hex << flags;
        ++compared;
    }
    EXPECT_GT(compared, 45000);
}

}  // namespace
