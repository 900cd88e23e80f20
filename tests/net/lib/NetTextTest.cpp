#include "net/lib/NetText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace NetText;

TEST(NetText, Placeholder) { EXPECT_EQ(CompareNoCase("a", "A"), 0); }
