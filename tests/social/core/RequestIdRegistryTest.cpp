#include "social/core/RequestIdRegistry.h"

#include <gtest/gtest.h>

namespace {

using QZ::Social::RequestIdRegistry;

TEST(RequestIdRegistry, IdsWrapSkipLiveOnesAndNeverSearchForEver) {
    RequestIdRegistry ids;
    EXPECT_EQ(ids.getNextRequestId(), 1);
    EXPECT_EQ(ids.getNextRequestId(), 2);
    ids.Add(3);
    ids.Add(5);
    EXPECT_EQ(ids.getNextRequestId(), 4);
    EXPECT_EQ(ids.getNextRequestId(), 6);

    // Up to 9999, then 0, skipping the ids still live (1 and 2 are).
    for (int32_t expected = 7; expected <= 9999; ++expected) ASSERT_EQ(ids.getNextRequestId(), expected);
    EXPECT_EQ(ids.getNextRequestId(), 0);
    ids.Release(2);
    EXPECT_EQ(ids.getNextRequestId(), 2);

    // Every id in use: one cycle searched, no id; a released one is found again.
    EXPECT_EQ(ids.Ids().size(), 10000u);
    EXPECT_EQ(ids.getNextRequestId(), RequestIdRegistry::kNoRequestId);
    ids.Release(4321);
    EXPECT_EQ(ids.getNextRequestId(), 4321);
    ids.Add(10000);
    ids.Add(-1);
    EXPECT_EQ(ids.Ids().size(), 10000u);

    // Ids that are released after use keep coming, past any number of wraps.
    ids.Reset();
    for (int i = 0; i < 20000; ++i) {
        const int32_t id = ids.getNextRequestId();
        ASSERT_EQ(id, (i + 1) % 10000) << i;
        ids.Release(id);
    }
    EXPECT_TRUE(ids.Ids().empty());
}

}  // namespace
