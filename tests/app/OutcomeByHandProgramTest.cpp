// Changes whose answer never came, worked by hand with the harness of tests/app/ByHand.h: the
// social server paused (SIGSTOP: its connections taken, nothing answered) past the program's
// transfer limit (a short one for this run), then let go (SIGCONT), so it makes the change after
// the screen stopped waiting. The screen says the outcome is not known (a popup without the error
// mark, not "Cannot connect"), and the next look shows what the server did.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/FriendsByHand.h"

namespace outcome_by_hand {

using namespace QZByHand;

// A search's result: the first row's Add, blue; once invited the row shows no Add. Zoe's picture
// in the row, the last of the answers the search's page reads.
constexpr Point kFirstResultAdd{348, 108};
constexpr long kZoeRed = 0xC0392B;

class OutcomeByHand : public PausedSocialByHand {
protected:
    std::vector<std::string> ExtraOptions() const override { return {"--social-limit", "6"}; }
    // The plain demo's answers: Ann's address is known, so the sign-in asks her password.
    std::string Routes() const override { return DemoRoutes(); }
    // "No answer": a popup of the manager without the error mark and without progress.
    bool OutcomeNotKnownShown() const { return ManagerPopupShown() && !ErrorPopupShown() && !ProgressShown(); }
    bool AddFriendsShown() const { return Pixel(kSearchFieldEnd) == 0xFFFFFF; }
    bool ZoeFound() {
        const size_t searches = RequestsWith("searchString=zoe&").size();
        return Focus(kSearchField, {120, 40}, {310, 130}) && Type("zoe") && Click(kSearchGo) &&
               WaitFor([&] { return RequestsWith("searchString=zoe&").size() > searches; }) &&
               WaitFor([&] { return Near(Pixel(kFirstResultAdd), kButtonBlue) && Count({kAvatars, 85}, {kAvatars + 1, 130}, kZoeRed, 1) > 20; });
    }
};

// Add on Zoe with the server paused: "Sending request..." until the limit, then "No answer"
// (not "Cannot connect"); the server, let go, takes the invitation. The search is asked again,
// and Zoe's row shows her pending: no Add to send it twice; one invitation reached the server.
TEST_F(OutcomeByHand, AnInviteWithoutAnAnswerSaysSoAndTheNextLookShowsItPending) {
    ASSERT_TRUE(OpenCategory(kCatFriends, "/friends/user/5001/globalgroup/friendIds")) << Output();
    ASSERT_TRUE(ClickUntil(kRightTab, [&] { return AddFriendsShown(); })) << Output();
    ASSERT_TRUE(ZoeFound()) << Output();
    const size_t searches = RequestsWith("searchString=zoe&").size();
    ASSERT_TRUE(Pause(true));
    ASSERT_TRUE(ClickUntil(kFirstResultAdd, [&] { return ProgressShown(); })) << "no progress while the invitation is sent";
    ASSERT_TRUE(WaitFor([&] { return OutcomeNotKnownShown(); })) << "the time-out was not told as not known";
    ASSERT_TRUE(Pause(false));
    ASSERT_TRUE(WaitFor([&] { return RequestsWith("/friends/inviteFriend").size() == 1; })) << Output();
    ASSERT_TRUE(CloseManagerPopup()) << "the popup stayed";
    // Read again: a search went out after the invitation; should it have failed against the
    // paused server, Zoe is searched once more.
    ASSERT_TRUE(WaitFor([&] { return RequestsWith("searchString=zoe&").size() > searches && !ProgressShown(); })) << Output();
    if (ManagerPopupShown()) {
        ASSERT_TRUE(CloseManagerPopup());
        ASSERT_TRUE(ClickUntil(kRightTab, [&] { return AddFriendsShown(); })) << Output();
        // The field still holds the last search.
        ASSERT_TRUE(Focus(kSearchField, {120, 40}, {310, 130}) && EmptyField(12) && Type("zoe") && Click(kSearchGo));
    }
    ASSERT_TRUE(WaitFor([&] { return !ProgressShown() && !ManagerPopupShown() && !AddFriendsShown(); })) << Output();
    EXPECT_TRUE(WaitFor([&] { return !Near(Pixel(kFirstResultAdd), kButtonBlue); })) << "Add offered again";
    EXPECT_EQ(RequestsWith("/friends/inviteFriend").size(), 1u);
}

// A new password saved with the server paused: "No answer" names the password (it may have been
// changed, and the old one is the one to try if the new one is refused); the server, let go,
// changes it once, and the next sign-in with the new password signs in.
TEST_F(OutcomeByHand, APasswordChangeWithoutAnAnswerSaysSoAndTheNewPasswordSignsIn) {
    ASSERT_TRUE(OpenOwnProfile()) << Output();
    ASSERT_TRUE(ClickUntil(kProfileEdit, [&] { return Pixel(kSettingsRow) == 0xFFFFFF; })) << Output();
    ASSERT_TRUE(Wheel(kSettingsTable, 8));
    Settled(kPasswordEdit.x, 40, 320, {});
    ASSERT_TRUE(ClickUntil(kPasswordEdit, [&] { return Pixel(kNewPasswordField) == 0xFFFFFF; })) << Output();
    ASSERT_TRUE(Focus(kNewPasswordField, {80, 0}, {400, 320}));
    ASSERT_TRUE(Type("fresh123") && Key("Tab") && Type("fresh123") && Key("Return"));
    ASSERT_TRUE(WaitFor([&] { return Pixel(kPasswordSaveEdge) == kButtonBlue; })) << Output();
    ASSERT_TRUE(Pause(true));
    ASSERT_TRUE(ClickUntil(kPasswordSaveEdge, [&] { return ProgressShown(); })) << "no progress while the password is saved";
    ASSERT_TRUE(WaitFor([&] { return OutcomeNotKnownShown(); })) << "the time-out was not told as not known";
    ASSERT_TRUE(Pause(false));
    ASSERT_TRUE(WaitFor([&] { return !RequestsWith("/user/api/core/changeUserPassword").empty(); })) << Output();
    ASSERT_TRUE(CloseManagerPopup()) << "the popup stayed";

    // What the server did: it took the new password, once, and keeps it for the next sign-in.
    const auto changes = RequestsWith("/user/api/core/changeUserPassword");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_NE(changes[0].mLine.find("newPassword=fresh123"), std::string::npos) << changes[0].mLine;

    // The next look: signed out, the game's Sign in with the new password signs in (the server
    // answers it as Ann), and the game goes on to Home.
    ASSERT_TRUE(SettingsBackToProfile()) << Output();
    ASSERT_TRUE(ClickUntil(kSignOut, [&] { return Printed("zorbmq: trace RestartGame\n") > 0; })) << Output();
    ASSERT_TRUE(WaitFor([&] {
        const std::string output = Output();
        return output.find("zorbmq: trace SignIn\n", output.find("zorbmq: trace RestartGame\n")) != std::string::npos;
    })) << Output();
    ASSERT_TRUE(OpenGameSignIn()) << Output();
    const size_t homes = Printed("zorbmq: trace Home\n"), signIns = RequestsWith("newPassword=").size();
    ASSERT_TRUE(SignInWith("ann@zorbmq.example", "fresh123")) << Output();
    ASSERT_TRUE(WaitFor([&] {
        for (const Request& request : RequestsWith("/user/api/iphone/authenticateUser"))
            if (request.mLine.find("password=fresh123") != std::string::npos) return true;
        return false;
    })) << Output();
    EXPECT_TRUE(WaitFor([&] { return Printed("zorbmq: trace Home\n") > homes && Near(Pixel(kPitch), kPitchGreen); }))
        << "the new password did not sign in\n" << Output();
    EXPECT_EQ(RequestsWith("newPassword=").size(), signIns) << "the password was sent again";
}

}  // namespace outcome_by_hand
