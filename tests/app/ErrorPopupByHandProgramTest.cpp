// The social interface's error popup worked by hand, with the harness of tests/app/ByHand.h: once
// a block that the server cut off has failed (the error popup, here in its "No answer" face without
// the mark, since a block sent and unanswered may have been made), the popup holds the screen:
// clicks on the page's Back, the category bar and the row behind it do nothing and leave it up,
// until its button, Return or Escape closes it; the screen then answers again.

#include <gtest/gtest.h>

#include <string>

#include "tests/app/FriendsByHand.h"

namespace error_popup_by_hand {

using namespace QZByHand;

// A friend's profile: the page's own Back at its top left.
constexpr Point kBack{115, 14};

class ErrorPopupByHand : public PausedSocialByHand {
protected:
    // Every block the server is asked for is cut off: its answer never comes whole.
    std::string MoreRoutes() const override {
        return R"(
    {"path": "/friends/blockUser", "cut": 0, "headers": {"Content-Type": "application/json"}, "body": "{\"resultCode\": 0}"},)";
    }
    // The block sent and failed: the error popup up, its progress gone. Block is pressed once the
    // popup has settled (a click while it still comes in may fall beside its button, and a popup
    // left without a block is opened again), until a block more than before is asked for.
    bool FailedBlock() {
        const size_t sent = RequestsWith("/friends/blockUser").size();
        return Until(
                   [&] {
                       if (!BlockPopupShown() && !ClickUntil(kProfileBlockLink, [&] { return BlockPopupShown(); })) return false;
                       Settled(kBlockButton.x, kBlockBoxTop.y, kBlockBoxEnd.y, {});
                       return Click(kBlockButton);
                   },
                   [&] { return RequestsWith("/friends/blockUser").size() > sent && !BlockPopupShown(); }) &&
               WaitFor([&] { return ManagerPopupShown() && !ProgressShown(); });
    }
};

TEST_F(ErrorPopupByHand, TheErrorPopupTakesEveryClickUntilItsButtonReturnOrEscape) {
    ASSERT_TRUE(OpenFirstFriendsProfile() && ClickUntil(kProfileSwitch, [&] { return LinksShown(); })) << Output();
    for (const char* key : {"Escape", "Return", ""}) {
        SCOPED_TRACE(*key ? key : "its button");
        ASSERT_TRUE(FailedBlock()) << Output();
        const size_t asked = Requests().size();
        // Back, two categories and the row's switch behind the popup: each click is taken, and
        // nothing moves.
        for (const Point p : {kBack, kCatFriends, kCatNews, kProfileSwitch}) {
            ASSERT_TRUE(Click(p));
            EXPECT_TRUE(ManagerPopupShown()) << "a click at " << p.x << "," << p.y << " closed the popup";
        }
        EXPECT_EQ(Requests().size(), asked) << "a click behind the popup reached the screen";
        if (*key) {
            ASSERT_TRUE(Key(key));
            ASSERT_TRUE(WaitFor([&] { return !ManagerPopupShown(); })) << key << " left the popup up";
        } else {
            ASSERT_TRUE(CloseManagerPopup());
        }
        // The profile behind it as it was: its row still open.
        EXPECT_TRUE(WaitFor([&] { return LinksShown(); })) << "the profile behind the popup changed";
    }
    // Closed, the screen answers again: the row's switch closes the row.
    EXPECT_TRUE(ClickUntil(kProfileSwitch, [&] { return !LinksShown(); })) << Output();
}

}  // namespace error_popup_by_hand
