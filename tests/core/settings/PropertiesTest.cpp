/*
 * Exercises a string map whose keys fold ASCII case, through its setters, typed getters and
 * ordered walk. Values are stored as text and read as bool or integer only on request, so one
 * entry can be checked through several getters. The last test counts live blocks in two allocators
 * to show which one owns nodes, keys and values before and after Init.
 */
#include "core/settings/Properties.h"

#include "tests/core/io/RecordingAllocator.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using QZMCore::Properties;

namespace {

// Copies the keys in the order the map walks them, so comparing with a vector checks both folding
// and sorting.
std::vector<std::string> Keys(const Properties& p) {
    std::vector<std::string> keys;
    for (const auto& entry : p.GetMap()) keys.emplace_back(entry.first);
    return keys;
}

TEST(Properties, KeysIgnoreCaseAndAreStoredInLowerCase) {
    Properties p;
    p.SetString("Sys.Dev.Name", "iPhone X");
    for (const char* key : {"sys.dev.name", "SYS.DEV.NAME", "sYs.dEv.NaMe"}) {
        EXPECT_TRUE(p.Find(key)) << key;
        EXPECT_STREQ(p.GetString(key), "iPhone X") << key;  // values keep their case
    }
    EXPECT_FALSE(p.Find("sys.dev.nam"));
    EXPECT_FALSE(p.Find("sys.dev.names"));
    // The two leading bytes are a UTF-8 capital letter outside ASCII: they must stay as they are
    // while the K after them becomes k.
    p.SetString("\xC3\x84Key", "v");  // only A to Z fold
    EXPECT_TRUE(p.Find("\xC3\x84key"));
    EXPECT_EQ(Keys(p), (std::vector<std::string>{"sys.dev.name", "\xC3\x84key"}));

    p.SetString("SYS.dev.NAME", "  padded\t");
    EXPECT_EQ(p.GetMap().size(), 2u);  // replaced, not added
    EXPECT_STREQ(p.GetString("sys.dev.name"), "  padded\t");
    // A value set from its own stored text.
    p.SetString("sys.dev.name", p.GetString("SYS.DEV.NAME") + 2);
    EXPECT_STREQ(p.GetString("sys.dev.name"), "padded\t");

    p.Remove("SYS.DEV.NAME");
    EXPECT_FALSE(p.Find("sys.dev.name"));
    EXPECT_STREQ(p.GetString("sys.dev.name"), "");
    p.Remove("absent");
    p.Clear();
    EXPECT_TRUE(p.GetMap().empty());
}

TEST(Properties, MapWalksKeysInByteOrder) {
    Properties p;
    for (const char* key : {"b", "AB", "a.b", "A", "\xC3\xA9", "a", "Z", "aa"}) p.SetString(key, key);
    // Eight insertions leave seven keys. The dot sorts below the letters, which puts a.b before
    // aa, and bytes from 0x80 up sort after z, so bytes compare as unsigned.
    EXPECT_EQ(Keys(p), (std::vector<std::string>{"a", "a.b", "aa", "ab", "b", "z", "\xC3\xA9"}));
    EXPECT_STREQ(p.GetString("a"), "a");  // "A" and "a" are one key; the later value stays
}

TEST(Properties, TypedGetters) {
    Properties p;
    // GetBool accepts true, yes and on in either case with blanks around them, or a leading
    // integer other than 0. GetInt skips leading blanks and stops at the first non-digit: 12abc
    // gives 12, while 0x10 gives 0 and so is false.
    struct {
        const char* value;
        bool boolean;
        int32_t integer;
    } const cases[] = {
        {"true", true, 0},    {"YES", true, 0},   {"  Yes\t", true, 0}, {"On", true, 0},
        {"2", true, 2},       {"-1", true, -1},   {" 7", true, 7},      {"12abc", true, 12},
        {"0", false, 0},      {"false", false, 0}, {"off", false, 0},   {"no", false, 0},
        {"", false, 0},       {"enabled", false, 0}, {"yes please", false, 0}, {"0x10", false, 0},
        {"+00042", true, 42}, {" \t", false, 0},  {"-2147483648", true, INT32_MIN},
    };
    for (const auto& c : cases) {
        p.SetString("Key", c.value);
        EXPECT_EQ(p.GetBool("key"), c.boolean) << '"' << c.value << '"';
        EXPECT_EQ(p.GetInt("KEY"), c.integer) << '"' << c.value << '"';
    }
    EXPECT_FALSE(p.GetBool("absent"));
    EXPECT_EQ(p.GetInt("absent"), 0);

    p.SetInt("Count", -5);
    EXPECT_STREQ(p.GetString("count"), "-5");
    // The lowest value has no positive counterpart in 32 bits, so formatting or parsing by
    // negation would break this round trip.
    p.SetInt("count", INT32_MIN);
    EXPECT_STREQ(p.GetString("count"), "-2147483648");
    EXPECT_EQ(p.GetInt("count"), INT32_MIN);
}

TEST(Properties, MemoryComesFromTheGivenAllocatorAndIsReturned) {
    const std::string longValue(100, 'v');  // beyond any inline string storage
    QZTest::RecordingAllocator strings;
    QZTest::RecordingAllocator everything;
    {
        Properties p(&strings);  // nodes from the default allocator until Init
        p.SetString("a.key.long.enough.to.need.its.own.block", longValue.c_str());
        // Only the key and value are counted here, as the node came from the default allocator.
        EXPECT_EQ(strings.mnLive, 2);

        p.Init(&everything);  // entries move over
        // Zero shows that the moved entries gave their old blocks back instead of carrying them
        // along.
        EXPECT_EQ(strings.mnLive, 0);
        EXPECT_EQ(everything.mnLive, 3);  // node, key and value
        EXPECT_EQ(p.GetString("A.KEY.LONG.ENOUGH.TO.NEED.ITS.OWN.BLOCK"), longValue);

        p.SetString("Second", longValue.c_str());
        // The short key needs no block of its own, so this entry adds two, its node and its value,
        // and Remove returns both.
        EXPECT_EQ(everything.mnLive, 5);
        p.Remove("second");
        EXPECT_EQ(everything.mnLive, 3);
        EXPECT_TRUE(p.GetBool("absent.key.which.is.long.enough.to.need.a.block") == false);
        EXPECT_EQ(everything.mnLive, 3);  // lookups allocate nothing
    }
    EXPECT_EQ(everything.mnLive, 0);
}

}  // namespace
