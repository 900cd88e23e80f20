// Invitations on the virtual clock: the chains when the account layer's request fails in
// transfer (each ends with its own error event, carrying what the failure carried), and the
// inviter an answer leaves the cache under.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "social/core/ChainedRequestManager.h"
#include "tests/social/support/ChainHarness.h"

namespace {

using namespace QZ::Social;
using QZ::Platform::Foundation::Dictionary;
using QZTest::ChainHarness;

TEST(InvitationChains, AFailedTransferEndsWithTheChainsErrorEvent) {
    const struct {
        const char* mName;
        std::function<int32_t(SocialContext&)> mStart;
        const char* mKind;  // the account layer's request the chain sends first
        int mError;
    } rows[] = {
        {"accept", [](SocialContext& c) { return c.AcceptInvite("21", std::nullopt, {}, {}); }, "72:25", 200},
        {"invite", [](SocialContext& c) { return c.InviteFriend("21", 1, std::nullopt, {}, {}); }, "72:24", 101},
        {"delete", [](SocialContext& c) { return c.DeleteFriend("21"); }, "72:23", 204},
    };
    for (const auto& row : rows) {
        ChainHarness h;
        h.SignIn();
        const int32_t id = row.mStart(*h.context);
        h.Pass();
        const Dictionary request = h.Take(row.mKind);
        ASSERT_FALSE(request.Empty()) << row.mName;
        h.Fail(request);
        h.Pass();
        EXPECT_EQ(h.heard, std::vector<std::string>{std::to_string(row.mError) + " " + std::to_string(id) + " nil"})
            << row.mName;
        EXPECT_EQ(h.context->GetChainedRequestManager().ChainCount(), 0u) << row.mName;
    }
}

// The inviter answered is kept as its unsigned text, so even an id of 2^63 or more leaves the
// cached invitations once the answer is in.
TEST(InvitationChains, AnsweredInvitationsLeaveTheCacheForAnyId) {
    ChainHarness h;
    h.SignIn();
    const uint64_t inviter = 9223372036854775808ull;
    const std::string text = "9223372036854775808";
    for (const auto& answer : std::vector<std::function<int32_t()>>{
             [&] { return h.account().KappaConfirmInvitation(inviter, std::nullopt); },
             [&] { return h.account().KappaRejectInvitation(inviter); }}) {
        h.cache().updateInvites({text});
        EXPECT_GT(answer(), 0);
        h.cache().removeCurrentInviter();
        EXPECT_FALSE(h.cache().InvitesCached()->Contains(text));
    }
}

}  // namespace
