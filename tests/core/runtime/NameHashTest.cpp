#include "core/runtime/NameHash.h"

#include <gtest/gtest.h>

// Published FNV-1 (32-bit) vectors; FNV-1a would give 0xe40c292c for "a".
static_assert(QZ::NameHash("") == 0x811c9dc5u);
static_assert(QZ::NameHash("a") == 0x050c5d7eu);
static_assert(QZ::NameHash("foobar") == 0x31f0b262u);

TEST(NameHash, FormsAgree) {
    const char bytes[] = {'f', 'o', 'o', 'b', 'a', 'r'};
    EXPECT_EQ(QZ::NameHash(bytes, sizeof bytes), 0x31f0b262u);
    EXPECT_EQ(QZ::NameHash(std::string_view("foobar")), 0x31f0b262u);
    // UTF-16 units hash as their values, so ASCII names hash alike in both widths.
    EXPECT_EQ(QZ::NameHash(u"foobar"), 0x31f0b262u);
    EXPECT_EQ(QZ::NameHash(u"\u00e9", 1), (0x811c9dc5u * 16777619u) ^ 0xe9u);
    // Bytes from 0x80 up are unsigned.
    EXPECT_EQ(QZ::NameHash("\xff"), (0x811c9dc5u * 16777619u) ^ 0xffu);
}
