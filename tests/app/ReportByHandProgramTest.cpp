// A friend reported and blocked by hand, with the harness of tests/app/ByHand.h, while the
// social server is paused (SIGSTOP: the kernel still takes its connections, nothing answers) and
// once it answers again (SIGCONT), past a short transfer limit of this run: each send shows its
// progress with its Cancel; a report that never left the program says it was not sent and keeps
// its text; one sent without an answer says so and is not offered again with its text (the
// server would file it twice); an answered one says what was done, without the error popup's mark.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/app/FriendsByHand.h"

namespace report_by_hand {

using namespace QZByHand;

// The progress popup's Cancel; the friend profile's Remove friend; the confirmation's Remove.
constexpr Point kProgressCancel{240, 214}, kProfileRemove{140, 196}, kRemoveConfirm{305, 218};
// Mia's picture: the first row of my friends once Leo is gone.
constexpr long kMiaPicture = 0x8E44AD;

class ReportByHand : public PausedSocialByHand {
protected:
    std::vector<std::string> ExtraOptions() const override { return {"--social-limit", "6"}; }
    // A popup of the manager with no error mark: what was done, or "No answer" (no progress).
    bool DoneShown() const { return ManagerPopupShown() && !ErrorPopupShown(); }
    bool OutcomeNotKnownShown() const { return ManagerPopupShown() && !ErrorPopupShown() && !ProgressShown(); }
    // Whether the first row of my friends shows this picture.
    bool FirstFriendIs(long picture) const {
        const std::vector<long> column = Column(kAvatars, 75, 140);
        return std::count_if(column.begin(), column.end(), [&](long pixel) { return Near(pixel, picture); }) > 20;
    }
    // My friends read again, from the server while a change of Leo's is pending: the list shows
    // what the server made, Leo gone and Mia first.
    bool LeoGoneFromMyFriends() {
        return OpenCategory(kCatFriends, "/friends/user/5001/globalgroup/friendIds") &&
               ClickUntil(kLeftTab, [&] { return !ProgressShown() && FirstFriendIs(kMiaPicture); });
    }
    // The first friend's profile, once in, with its row opened to its links.
    bool OpenFriendLinks() { return OpenFirstFriendsProfile() && ClickUntil(kProfileSwitch, [&] { return LinksShown(); }); }
    // Typed in the box and sent.
    bool TypeAndSend(const std::string& words) {
        return ClickUntil(kProfileReport, [&] { return ReportBoxShown(); }) && Focus(kReportBoxMiddle, kReportLiftedTop, kReportLiftedEnd) && Type(words) &&
               Click(kReportSendLifted);
    }
};

// The report itself taken by the server, which freezes on it (answering nothing more) until it is
// let go, past the limit.
class SentReportByHand : public ReportByHand {
protected:
    std::string Routes() const override {
        return WithFirstRoutes(DemoRoutes(), R"(
    {"path": "/user/api/core/reportUser", "method": "POST", "times": 1, "freeze": true, "headers": {"Content-Type": "application/json"}, "body": "{\"resultCode\": 0}"},)");
    }
};

// Report with the server paused before its first step (the country lookup) is answered: nothing
// was sent, so the popup says it was not made (the error mark), and the box opened again holds
// the words typed. Once the server answers, Report sends them, and the server's log holds that one
// report.
TEST_F(ReportByHand, AReportWhoseFirstStepGotNoAnswerIsNotSentAndKeepsItsText) {
    ASSERT_TRUE(OpenFriendLinks()) << Output();
    ASSERT_TRUE(Pause(true));
    ASSERT_TRUE(TypeAndSend("He cheated")) << Output();
    ASSERT_TRUE(WaitFor([&] { return ProgressShown(); })) << "no progress while the report is sent";
    ASSERT_TRUE(WaitFor([&] { return ManagerPopupShown() && !ProgressShown(); })) << "no end";
    EXPECT_TRUE(ErrorPopupShown()) << "a report never sent is told as one that may have been";
    ASSERT_TRUE(CloseManagerPopup()) << "the popup stayed";

    ASSERT_TRUE(Pause(false));
    ASSERT_TRUE(WaitFor([&] { return !RequestsWith("/cipgl/api/core/getGeolocationFromRequest").empty(); })) << Output();
    EXPECT_EQ(ReportsWith("He cheated"), 0u);
    ASSERT_TRUE(ClickUntil(kProfileReport, [&] { return ReportBoxShown(); })) << Output();
    EXPECT_TRUE(BoxFirstLineWritten()) << "the words typed were dropped";
    ASSERT_TRUE(Focus(kReportBoxMiddle, kReportLiftedTop, kReportLiftedEnd) && Click(kReportSendLifted)) << Output();
    ASSERT_TRUE(WaitFor([&] { return ReportsWith("He cheated") == 1; })) << Output();
    ASSERT_TRUE(WaitFor([&] { return DoneShown(); })) << "the answered report does not say it was done";
    EXPECT_TRUE(CloseManagerPopup());
    EXPECT_EQ(AnswersWith("/user/api/core/reportUser"), 1u);
}

// A report that reached the server, which answered only past the limit: "Sending report..." with
// its Cancel until the limit, then a popup without the error mark (it may have been filed); Report
// is not offered until a read of the server succeeded (the one while it is frozen fails), and the
// box opened then is empty. A new one typed and sent reaches the server and the popup says what
// was done; the first reached the server once.
TEST_F(SentReportByHand, AReportSentWithoutAnAnswerIsNotSentAgainAndAnAnsweredOneSaysItWasDone) {
    ASSERT_TRUE(OpenFriendLinks()) << Output();
    ASSERT_TRUE(TypeAndSend("He cheated")) << Output();
    ASSERT_TRUE(WaitFor([&] { return ProgressShown(); })) << "no progress while the report is sent";
    ASSERT_TRUE(WaitFor([&] { return ReportsWith("He cheated") == 1; })) << Output();
    mPaused = true;  // frozen on the report until continued
    ASSERT_TRUE(WaitFor([&] { return ManagerPopupShown() && !ProgressShown(); })) << "no end";
    EXPECT_FALSE(ErrorPopupShown()) << "the time-out is told as a failure";
    ASSERT_TRUE(CloseManagerPopup()) << "the popup stayed";
    // His profile read again against the frozen server fails; Report stays gone.
    ASSERT_TRUE(WaitFor([&] { return ErrorPopupShown() && !ProgressShown(); })) << Output();
    ASSERT_TRUE(CloseManagerPopup()) << "the popup stayed";
    AtRest();
    EXPECT_FALSE(LinksShown()) << "Report offered while the report is not known";

    ASSERT_TRUE(Pause(false));
    // The profile opened again reads him, and Report comes back.
    ASSERT_TRUE(OpenFriendLinks()) << Output();
    ASSERT_TRUE(ClickUntil(kProfileReport, [&] { return ReportBoxShown(); })) << Output();
    EXPECT_FALSE(BoxFirstLineWritten()) << "the report box offers the report again";
    ASSERT_TRUE(Focus(kReportBoxMiddle, kReportLiftedTop, kReportLiftedEnd)) << Output();
    ASSERT_TRUE(Type("And again"));
    ASSERT_TRUE(Click(kReportSendLifted));
    ASSERT_TRUE(WaitFor([&] { return ReportsWith("And again") == 1; })) << Output();
    ASSERT_TRUE(WaitFor([&] { return DoneShown(); })) << "the answered report does not say it was done";
    EXPECT_TRUE(CloseManagerPopup());
    EXPECT_EQ(ReportsWith("He cheated"), 1u);
}

// Block with the server paused: "Blocking player..." with its Cancel until the server answers
// again; then the popup says what was done, and its OK closes it.
TEST_F(ReportByHand, ABlockShowsItsProgressUntilAnsweredAndSaysItWasDone) {
    ASSERT_TRUE(OpenFriendLinks()) << Output();
    ASSERT_TRUE(ClickUntil(kProfileBlockLink, [&] { return BlockPopupShown(); })) << Output();
    ASSERT_TRUE(Pause(true));
    ASSERT_TRUE(ClickUntil(kBlockButton, [&] { return ProgressShown(); })) << "no progress while the block is sent";
    ASSERT_TRUE(Pause(false));
    ASSERT_TRUE(WaitFor([&] { return DoneShown(); })) << "the answered block does not say it was done";
    EXPECT_FALSE(RequestsWith("/friends/blockUser").empty());
    EXPECT_TRUE(CloseManagerPopup());
}

// Block with the server paused before the click: "No answer", closed while the server is still
// silent; the profile read again then fails, and Block and Report are offered nowhere (the block
// popup does not open). The server, let go, took the one block: its log holds one, and my friends,
// read again, no longer list Leo.
TEST_F(ReportByHand, ABlockWithoutAnAnswerIsPendingUntilAReadSucceededAndGoesOnce) {
    ASSERT_TRUE(OpenFriendLinks()) << Output();
    ASSERT_TRUE(ClickUntil(kProfileBlockLink, [&] { return BlockPopupShown(); })) << Output();
    ASSERT_TRUE(Pause(true));
    ASSERT_TRUE(ClickUntil(kBlockButton, [&] { return ProgressShown(); })) << "no progress while the block is sent";
    ASSERT_TRUE(WaitFor([&] { return OutcomeNotKnownShown(); })) << "the time-out was not told as not known";
    ASSERT_TRUE(CloseManagerPopup()) << "the popup stayed";
    // His profile read again against the silent server fails, and says so.
    ASSERT_TRUE(WaitFor([&] { return ErrorPopupShown() && !ProgressShown(); })) << Output();
    ASSERT_TRUE(CloseManagerPopup()) << "the popup stayed";
    AtRest();
    EXPECT_FALSE(LinksShown()) << "Report offered while the block is not known";
    ASSERT_TRUE(Click(kProfileBlockLink));
    AtRest();
    EXPECT_FALSE(BlockPopupShown()) << "Block offered again";

    ASSERT_TRUE(Pause(false));
    ASSERT_TRUE(WaitFor([&] { return AnswersWith("/friends/blockUser") == 1; })) << Output();
    AtRest();
    EXPECT_FALSE(ManagerPopupShown()) << "a popup came when the server answered again";
    EXPECT_TRUE(LeoGoneFromMyFriends()) << "the read does not show the block made\n" << Output();
    EXPECT_EQ(RequestsWith("/friends/blockUser").size(), 1u);
}

// Report with the server paused before its country lookup answered, then its Cancel: the popup says
// it was not made (the error mark), and no report reached the server. Once it answers again, the box
// holds the words typed, and they reach the server once.
TEST_F(ReportByHand, AReportCancelledDuringItsCountryLookupIsNotSentAndKeepsItsText) {
    ASSERT_TRUE(OpenFriendLinks()) << Output();
    ASSERT_TRUE(Pause(true));
    ASSERT_TRUE(TypeAndSend("He cheated")) << Output();
    ASSERT_TRUE(WaitFor([&] { return ProgressShown(); })) << "no progress while the report is sent";
    ASSERT_TRUE(ClickUntil(kProgressCancel, [&] { return !ProgressShown(); })) << "Cancel did not stop the wait";
    ASSERT_TRUE(WaitFor([&] { return ManagerPopupShown(); })) << "the cancel was not told";
    EXPECT_TRUE(ErrorPopupShown()) << "a report never sent is told as one that may have been";
    ASSERT_TRUE(CloseManagerPopup()) << "the popup stayed";

    ASSERT_TRUE(Pause(false));
    ASSERT_TRUE(WaitFor([&] { return !RequestsWith("/cipgl/api/core/getGeolocationFromRequest").empty(); })) << Output();
    AtRest();
    EXPECT_EQ(ReportsWith("He cheated"), 0u);
    ASSERT_TRUE(ClickUntil(kProfileReport, [&] { return ReportBoxShown(); })) << Output();
    EXPECT_TRUE(BoxFirstLineWritten()) << "the words typed were dropped";
    ASSERT_TRUE(Focus(kReportBoxMiddle, kReportLiftedTop, kReportLiftedEnd) && Click(kReportSendLifted)) << Output();
    ASSERT_TRUE(WaitFor([&] { return ReportsWith("He cheated") == 1; })) << Output();
    ASSERT_TRUE(WaitFor([&] { return DoneShown(); })) << "the answered report does not say it was done";
    EXPECT_TRUE(CloseManagerPopup());
    EXPECT_EQ(RequestsWith("/user/api/core/reportUser").size(), 1u);
}

// The profile's Remove friend with the server paused: "No answer" stays until the person closes it
// (the screen does not move under it); his profile read again while the server is silent fails and
// keeps him shown, with no link. The server, let go, took the one removal: its log holds one, and
// my friends, read again, no longer list Leo.
TEST_F(ReportByHand, AProfileRemovalWithoutAnAnswerIsToldUntilClosedAndGoesOnce) {
    ASSERT_TRUE(OpenFriendLinks()) << Output();
    ASSERT_TRUE(ClickUntil(kProfileRemove, [&] { return ManagerPopupShown(); })) << Output();
    ASSERT_TRUE(Pause(true));
    ASSERT_TRUE(ClickUntil(kRemoveConfirm, [&] { return ProgressShown(); })) << "no progress while the friend is removed";
    ASSERT_TRUE(WaitFor([&] { return OutcomeNotKnownShown(); })) << "the time-out was not told as not known";
    AtRest();
    EXPECT_TRUE(OutcomeNotKnownShown()) << "the popup went without the person";
    ASSERT_TRUE(CloseManagerPopup()) << "the popup stayed";
    ASSERT_TRUE(WaitFor([&] { return ErrorPopupShown() && !ProgressShown(); })) << Output();
    ASSERT_TRUE(CloseManagerPopup()) << "the popup stayed";
    AtRest();
    EXPECT_FALSE(LinksShown()) << "his links offered while the removal is not known";

    ASSERT_TRUE(Pause(false));
    ASSERT_TRUE(WaitFor([&] { return AnswersWith("/friends/deleteFriend") == 1; })) << Output();
    AtRest();
    EXPECT_FALSE(ManagerPopupShown()) << "a popup came when the server answered again";
    EXPECT_TRUE(LeoGoneFromMyFriends()) << "the read does not show the removal made\n" << Output();
    EXPECT_EQ(RequestsWith("/friends/deleteFriend").size(), 1u);
}

}  // namespace report_by_hand
