// Changes the social server refused, worked by hand with the harness of tests/app/ByHand.h: a
// refusal is an answer, so the screen says the change was not made (the error popup, with its
// mark), keeps what was typed and offers the change again; the server's log shows what it
// refused and what it then made.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/FriendsByHand.h"

namespace refused_changes_by_hand {

using namespace QZByHand;

// A search's result: the first row's Add, blue.
constexpr Point kFirstResultAdd{348, 108};

class RefusedChangesByHand : public PausedSocialByHand {
protected:
    std::vector<std::string> ExtraOptions() const override { return {"--social-limit", "6"}; }
    // The invitation refused by status, the first report by its result code; later ones are the
    // demo's.
    std::string Routes() const override {
        return WithFirstRoutes(DemoRoutes(), R"(
    {"path": "/friends/inviteFriend", "times": 1, "status": 403, "headers": {"Content-Type": "application/xml"}, "body": ""},
    {"path": "/user/api/core/reportUser", "method": "POST", "times": 1, "headers": {"Content-Type": "application/json"}, "body": "{\"resultCode\": -5}"},)");
    }
    bool AddFriendsShown() const { return Pixel(kSearchFieldEnd) == 0xFFFFFF; }
    // The end of a change: a popup of the manager, no progress.
    bool Ended() const { return ManagerPopupShown() && !ProgressShown(); }
};

// Add on Zoe refused with 403: the error popup (not "No answer"); closed, Add is offered again,
// and the second Add makes the invitation: the row shows her invited.
TEST_F(RefusedChangesByHand, ARefusedInviteIsNotMadeAndAddIsOfferedAgain) {
    ASSERT_TRUE(OpenCategory(kCatFriends, "/friends/user/5001/globalgroup/friendIds")) << Output();
    ASSERT_TRUE(ClickUntil(kRightTab, [&] { return AddFriendsShown(); })) << Output();
    ASSERT_TRUE(Focus(kSearchField, {120, 40}, {310, 130}) && Type("zoe") && Click(kSearchGo));
    ASSERT_TRUE(WaitFor([&] { return Near(Pixel(kFirstResultAdd), kButtonBlue); })) << Output();
    ASSERT_TRUE(ClickUntil(kFirstResultAdd, [&] { return !RequestsWith("/friends/inviteFriend").empty(); })) << Output();
    ASSERT_TRUE(WaitFor([&] { return Ended(); })) << "no end";
    EXPECT_TRUE(ErrorPopupShown()) << "the refusal is told as no answer";
    EXPECT_EQ(AnswersWith("ANSWER 403 GET /friends/inviteFriend"), 1u);
    ASSERT_TRUE(CloseManagerPopup());
    ASSERT_TRUE(WaitFor([&] { return Near(Pixel(kFirstResultAdd), kButtonBlue); })) << "Add is not offered again";
    ASSERT_TRUE(ClickUntil(kFirstResultAdd, [&] { return RequestsWith("/friends/inviteFriend").size() == 2; })) << Output();
    EXPECT_TRUE(WaitFor([&] { return !ProgressShown() && !ManagerPopupShown() && !Near(Pixel(kFirstResultAdd), kButtonBlue); }))
        << "the invitation made is not shown";
    EXPECT_EQ(AnswersWith("ANSWER 200 GET /friends/inviteFriend"), 1u);
}

// A report the server refused by its result code: the error popup, the words kept in the box
// opened again; Report sends them again, and the popup says what was done.
TEST_F(RefusedChangesByHand, ARefusedReportKeepsItsTextAndIsSentAgain) {
    ASSERT_TRUE(OpenFirstFriendsProfile() && ClickUntil(kProfileSwitch, [&] { return LinksShown(); })) << Output();
    ASSERT_TRUE(ClickUntil(kProfileReport, [&] { return ReportBoxShown(); })) << Output();
    ASSERT_TRUE(Focus(kReportBoxMiddle, kReportLiftedTop, kReportLiftedEnd) && Type("He cheated") && Click(kReportSendLifted)) << Output();
    ASSERT_TRUE(WaitFor([&] { return ReportsWith("He cheated") == 1 && Ended(); })) << Output();
    EXPECT_TRUE(ErrorPopupShown()) << "the refusal is told as no answer";
    ASSERT_TRUE(CloseManagerPopup());
    ASSERT_TRUE(ClickUntil(kProfileReport, [&] { return ReportBoxShown(); })) << Output();
    EXPECT_TRUE(BoxFirstLineWritten()) << "the words typed were dropped";
    ASSERT_TRUE(Focus(kReportBoxMiddle, kReportLiftedTop, kReportLiftedEnd) && Click(kReportSendLifted)) << Output();
    ASSERT_TRUE(WaitFor([&] { return ReportsWith("He cheated") == 2 && Ended(); })) << Output();
    EXPECT_FALSE(ErrorPopupShown()) << "the report taken is told as a failure";
    EXPECT_TRUE(CloseManagerPopup());
}

}  // namespace refused_changes_by_hand
