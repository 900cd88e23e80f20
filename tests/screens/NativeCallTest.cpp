// The natives' argument reads: bounded by the count the interpreter passed, texts read as atoi reads
// them but held to the 32-bit range.

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "game/screens/NativeCall.h"
#include "tests/screens/support/ScreensHarness.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinRuntimeLock.h"
#include "zin/vm/ZinValue.h"

namespace {

using R = QZTest::ScreensRuntime;

struct Read {
    bool mbPassed = false;
    int32_t mValue = -1;
};

// Reads argument `index` of a call with `count` arguments, the value under test on top.
Read AtoiOf(ZinValue* value, int32_t count, int32_t index) {
    ZinLockGuard lock;
    // A neighbour below the arguments that a read past the count must not see.
    gZinExecContext.Push(ZinCreateString("12345"));
    gZinExecContext.Push(value);
    Read read;
    read.mbPassed = ScreenNatives::NativeArgs(count).AtoiText(index, &read.mValue);
    gZinExecContext.PopN(2);
    ZinDrainPendingReleases();
    return read;
}

TEST(NativeCallTest, AtoiTextsSaturateAndCountsBoundReads) {
    R screens;
    struct Case {
        const char* text;
        int32_t expected;
    };
    const Case cases[] = {
        {"50", 50},   {"  -5x", -5},   {"abc", 0},         {"", 0},       {"+7 things", 7},
        {"99999999999", INT32_MAX},    {"-99999999999", INT32_MIN},       {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},    {"3.9", 3},
    };
    for (const Case& c : cases) {
        const Read read = AtoiOf(R::S(c.text), 1, 0);
        EXPECT_TRUE(read.mbPassed) << c.text;
        EXPECT_EQ(read.mValue, c.expected) << c.text;
    }
    // A number reads through its text.
    EXPECT_EQ(AtoiOf(R::I(-42), 1, 0).mValue, -42);
    // Past the count there is no argument, whatever the stack holds.
    const Read missing = AtoiOf(R::S("9"), 1, 1);
    EXPECT_FALSE(missing.mbPassed);
    EXPECT_EQ(missing.mValue, -1);
    EXPECT_FALSE(AtoiOf(R::S("9"), 0, 0).mbPassed);
}

}  // namespace
