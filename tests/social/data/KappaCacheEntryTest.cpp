/*
 * Archives a cache entry, reads it back through a registry of the social classes and expects an
 * equal value, for a filled entry and an empty one.
 */
#include "social/data/KappaCacheEntry.h"

#include <gtest/gtest.h>

#include "social/core/SocialClasses.h"

namespace {

using namespace QZ::Social;
using namespace QZ::Platform::Foundation;

TEST(KappaCacheEntry, StoredFormAndDescription) {
    ClassRegistry registry;
    RegisterSocialCoreClasses(registry);
    auto entry = std::make_shared<KappaCacheEntry>();
    entry->mUpdateTimeStamp = Date{1767000000.5};
    entry->mData = Value(true);
    for (const auto& stored : {entry, std::make_shared<KappaCacheEntry>()}) {
        const Result<Bytes> bytes = ArchiveRootObject(Value(stored));
        ASSERT_TRUE(bytes.Ok());
        const Result<Value> read =
            UnarchiveRootObject({reinterpret_cast<const char*>(bytes.value.data()), bytes.value.size()}, registry);
        ASSERT_TRUE(read.Ok()) << read.error;
        EXPECT_EQ(read.value, Value(stored));
    }
    EXPECT_EQ(KappaCacheEntry().description(), "TimeStamp((null)) Data((null))");
    // The stamp ends in .5, but the text stops at whole seconds. Only the start is compared, as
    // the data's own text follows.
    EXPECT_EQ(entry->description().rfind("TimeStamp(2025-12-29 09:20:00 +0000) Data(", 0), 0u) << entry->description();
}

}  // namespace
