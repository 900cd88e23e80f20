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

class ReportByHand : public PausedSocialByHand {
protected:
    std::vector<std::string> ExtraOptions() const override { return {"--social-limit", "6"}; }
    // A popup of the manager with no error mark: what was done.
    bool DoneShown() const { return ManagerPopupShown() && !ErrorPopupShown(); }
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

}  // namespace report_by_hand
