/*
 * Checks that the registry of loaded requests tells paths apart by their text, even when their
 * hashes are equal. One test pins the hash to known FNV-1 values, and another covers adding,
 * replacing and removing. The last needs two real paths with one hash, which a search over
 * generated paths supplies.
 */
#include <gtest/gtest.h>

#include <string>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/runtime/NameHash.h"
#include "tests/game/support/GameFixture.h"

namespace {

using QZTest::GameFixture;

// The tests check exact counts on a shared instance, so each needs to start with an empty
// registry.
class LoadedRequestRegistryTest : public GameFixture {};

// Two different paths with one FNV-1 hash, found by a birthday search over numbered paths: sort
// the hashes of enough paths that two are all but sure to meet (the search is deterministic).
// Numbers are spread by a multiplicative step: FNV-1 over plain consecutive decimals collides far
// later than chance says.
std::string NumberedPath(uint32_t i) {
    char path[64];
    // The product wraps at 32 bits, and the odd factor keeps different numbers different: 1 gives
    // 9e3779b1 and 2 gives 3c6ef362. Equal hashes therefore come from different paths.
    snprintf(path, sizeof path, "/tq/games/zorbmarquee/p%08x", i * 2654435761u);
    return path;
}

std::pair<std::string, std::string> CollidingPaths() {
    // 200000 paths make about 2e10 pairs, so over 2^32 hash values some 4.7 collisions are
    // expected.
    constexpr uint32_t kPaths = 200000;
    std::vector<std::pair<uint32_t, uint32_t>> hashes(kPaths);
    for (uint32_t i = 0; i < kPaths; ++i) hashes[i] = {QZ::NameHash(NumberedPath(i).c_str()), i};
    std::sort(hashes.begin(), hashes.end());
    for (size_t i = 1; i < hashes.size(); ++i) {
        // Sorting put equal hashes side by side, so comparing neighbours is enough.
        if (hashes[i].first == hashes[i - 1].first) return {NumberedPath(hashes[i - 1].second), NumberedPath(hashes[i].second)};
    }
    return {};
}

TEST_F(LoadedRequestRegistryTest, KeysPathsByFnv1) {
    EXPECT_EQ(QZ::NameHash("foobar"), 0x31f0b262u);
    EXPECT_EQ(QZ::NameHash(""), 0x811c9dc5u);
}

TEST_F(LoadedRequestRegistryTest, RegistersPathsWithTheirLastId) {
    LoadedRequestRegistry* registry = LoadedRequestRegistry::GetInstance();
    EXPECT_EQ(registry, LoadedRequestRegistry::GetInstance());
    const char* staff = "/tq/games/zorbmarquee/action/load/staff";
    const char* constants = "/tq/games/zorbmarquee/action/static/constants?ver=1.0";
    EXPECT_FALSE(registry->Contains(staff));
    registry->Add(75, staff);
    registry->Add(constants, 35);
    // Adding a held path again replaces its id, 75 by 11, and leaves the count at 2.
    registry->Add(11, staff);
    EXPECT_TRUE(registry->Contains(staff));
    EXPECT_EQ(registry->GetRequestId(staff), 11);
    EXPECT_EQ(registry->GetCount(), 2u);
    registry->Remove(constants);
    EXPECT_FALSE(registry->Contains(constants));
    EXPECT_TRUE(registry->Contains(staff));
    registry->Remove("/never/added");
    registry->Add(1, nullptr);
    EXPECT_FALSE(registry->Contains(nullptr));
    EXPECT_EQ(registry->GetCount(), 1u);
}

TEST_F(LoadedRequestRegistryTest, CollidingPathsStayTwoEntries) {
    const auto [first, second] = CollidingPaths();
    ASSERT_FALSE(first.empty());
    ASSERT_NE(first, second);
    ASSERT_EQ(QZ::NameHash(first.c_str()), QZ::NameHash(second.c_str()));

    LoadedRequestRegistry* registry = LoadedRequestRegistry::GetInstance();
    registry->Add(40, first.c_str());
    // A lookup by hash alone would already find the second path here.
    EXPECT_FALSE(registry->Contains(second.c_str()));
    registry->Add(41, second.c_str());
    EXPECT_EQ(registry->GetCount(), 2u);
    EXPECT_EQ(registry->GetRequestId(first.c_str()), 40);
    EXPECT_EQ(registry->GetRequestId(second.c_str()), 41);
    registry->Remove(first.c_str());
    EXPECT_FALSE(registry->Contains(first.c_str()));
    EXPECT_TRUE(registry->Contains(second.c_str()));
}

}  // namespace
