// Counts the person sees, worked by hand with the harness of tests/app/ByHand.h: after a sign-in
// again by the form, and after a change whose answer never came and which the server made, the
// badges follow the server's lists and the empty list's row shows no person's picture.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/FriendsByHand.h"

namespace counts_by_hand {

using namespace QZByHand;

// The invitations tab's badge and the category bar's News badge (orange while counting), and the
// first row's picture.
constexpr Point kInvitesBadgeTop{370, 2}, kInvitesBadgeEnd{394, 26}, kNewsBadgeTop{438, 6}, kNewsBadgeEnd{466, 32},
                kPictureTop{90, 56}, kPictureEnd{136, 102};
// The opened challenge row's Ignore.
constexpr Point kIgnore{300, 100};
// The floating logo's badge (at the logo's corner, over Home once Messages was pressed).
constexpr Point kLogoBadgeTop{412, 0}, kLogoBadgeEnd{442, 26};
// A badge is orange while its tab is shown, red otherwise.
constexpr long kBadgeOrange = 0xF39C12, kBadgeRed = 0xC0392B, kMiaPurple = 0x8E44AD;

class CountsByHand : public PausedSocialByHand {
protected:
    std::vector<std::string> ExtraOptions() const override { return {"--social-limit", "6"}; }
    // The plain demo's answers without Kai's invitation: Mia's challenge is the only one.
    std::string Routes() const override {
        std::string routes = DemoRoutes();
        routes.insert(routes.find('[') + 1, R"(
    {"path": "/friends/retrieveInvitation", "headers": {"Content-Type": "application/xml"}, "body": "<?xml version=\"1.0\" encoding=\"UTF-8\"?><invitations></invitations>"},)");
        return routes;
    }
    int Badge(Point top, Point end, long colour = kBadgeOrange) const { return Count(top, end, colour, 1); }
    // The game's Home again after a sign-in: its second login's HUD, then Home.
    bool HomeAgain() const {
        const std::string output = Output();
        const size_t hud = output.rfind("zorbmq: trace HUD Zorb United,");
        return hud != output.find("zorbmq: trace HUD Zorb United,") &&
               output.find("zorbmq: trace Home\n", hud) != std::string::npos;
    }
    size_t ChallengesAsked() const { return RequestsWith("categories=nimbus_challenge").size(); }
    int MiaPicture() const { return Count(kPictureTop, kPictureEnd, kMiaPurple, 1); }
    bool OutcomeNotKnownShown() const { return ManagerPopupShown() && !ErrorPopupShown() && !ProgressShown(); }
};

// Mia's challenge is counted after the automatic sign-in (the News badge) and again after a
// sign-out and a sign-in by the form as Ann, which the game follows by closing the interface at
// once: her challenges are asked for again and the floating logo's badge over Home counts hers.
// Then Ignore on it with the server paused: "No answer"; the server, let go, deletes it. The tab
// read again shows "No invites" with both badges gone and no purple picture of Mia's.
TEST_F(CountsByHand, TheCountsFollowTheServerAfterASignInAgainAndAnIgnoreItMade) {
    ASSERT_TRUE(WaitFor([&] { return Badge(kNewsBadgeTop, kNewsBadgeEnd, kBadgeRed) > 100; }))
        << "the automatic sign-in counted no challenge";
    ASSERT_TRUE(SignOutToGameSignIn()) << Output();
    const size_t asked = ChallengesAsked();
    ASSERT_TRUE(SignInWith("ann@zorbmq.example", "kickoff7")) << Output();
    ASSERT_TRUE(WaitFor([&] { return HomeAgain(); })) << Output();
    ASSERT_TRUE(ClickUntil(kMessages, [&] { return Count({420, 0}, {476, 46}, kLogoPink) > 200; })) << Output();
    EXPECT_TRUE(WaitFor([&] { return Badge(kLogoBadgeTop, kLogoBadgeEnd, kBadgeRed) > 100; }))
        << "the logo's badge does not count Mia's challenge";
    EXPECT_GT(ChallengesAsked(), asked) << "her challenges were not asked for after the sign-in";

    OpenSocialTab();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(OpenCategory(kCatNews, "/z2e/api/core/getUserFeedsForAllGames")) << Output();
    ASSERT_TRUE(ClickUntil(kRightTab, [&] { return MiaPicture() > 500 && Badge(kInvitesBadgeTop, kInvitesBadgeEnd) > 100; }))
        << Output();
    ASSERT_GT(Badge(kNewsBadgeTop, kNewsBadgeEnd), 100);
    ASSERT_TRUE(ClickUntil(kInvitationRow, [&] { return MiaPicture() == 0 && Near(Pixel(kIgnore), kButtonBlue); })) << Output();
    ASSERT_TRUE(Pause(true));
    ASSERT_TRUE(ClickUntil(kIgnore, [&] { return ProgressShown(); })) << "no progress while the challenge is ignored";
    ASSERT_TRUE(WaitFor([&] { return OutcomeNotKnownShown(); })) << "the time-out was not told as not known";
    ASSERT_TRUE(Pause(false));
    ASSERT_TRUE(WaitFor([&] { return !RequestsWith("/z2e/api/core/deleteStory").empty(); })) << Output();
    ASSERT_TRUE(CloseManagerPopup()) << "the popup stayed";
    // The list read again once the server answers: both badges go, and the "No invites" row
    // shows its icon, no purple picture like Mia's.
    EXPECT_TRUE(WaitFor([&] {
        return !ProgressShown() && !ManagerPopupShown() && Badge(kInvitesBadgeTop, kInvitesBadgeEnd) == 0 &&
               Badge(kNewsBadgeTop, kNewsBadgeEnd) == 0;
    })) << "a badge still counts the ignored challenge";
    Settled(kAvatars, kPictureTop.y, kPictureEnd.y, {});
    EXPECT_EQ(MiaPicture(), 0) << "the empty row shows a picture like Mia's";
    EXPECT_EQ(RequestsWith("/z2e/api/core/deleteStory").size(), 1u);
}

}  // namespace counts_by_hand
