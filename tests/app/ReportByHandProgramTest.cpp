// A friend reported and blocked by hand, with the harness of tests/app/ByHand.h, while the
// social server is paused (SIGSTOP: the kernel still takes its connections, nothing answers) and
// once it answers again (SIGCONT), past a short transfer limit of this run: each send shows its
// progress with its Cancel, a report without an answer says so and is not offered again with its
// text (the server would file it twice), and an answered one says what was done, without the
// error popup's mark.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/app/FriendsByHand.h"

namespace report_by_hand {

using namespace QZByHand;

// A friend's profile: the info row's layout switch, and the opened row's Block and Report links.
constexpr Point kSwitch{377, 48}, kBlockLink{240, 196}, kReport{340, 196};
// The report popup as it opens (its box from y 154 to 250, its first line's band at the top), and
// with the keyboard up (lifted to the window's top: the box from y 86, Report beside the box's foot).
constexpr Point kBoxMiddle{240, 220}, kBoxTop{122, 155}, kBoxFirstLineEnd{358, 175},
                kLiftedTop{120, 86}, kLiftedEnd{360, 250}, kSendLifted{175, 216};
// The block popup: its box, and its Block button.
constexpr Point kBlockBoxTop{105, 115}, kBlockBoxEnd{375, 275}, kBlockButton{175, 245};
constexpr long kPopupGrey = 0x191919;

class ReportByHand : public PausedSocialByHand {
protected:
    std::vector<std::string> ExtraOptions() const override { return {"--social-limit", "6"}; }
    static bool Dark(long p) { return p >= 0 && (p >> 16 & 0xFF) < 0x60 && (p >> 8 & 0xFF) < 0x60 && (p & 0xFF) < 0x60; }
    // The opened info row's links: the light text of Report in its band.
    bool LinksShown() const {
        return PixelsIn({kReport.x - 20, kReport.y - 6}, {kReport.x + 20, kReport.y + 8}, [](long p) {
                   return p >= 0 && (p >> 16 & 0xFF) > 0xA0 && (p >> 8 & 0xFF) > 0xA0 && (p & 0xFF) > 0xA0;
               }) >= 10;
    }
    // The report popup as it opens: its comment box white across its middle.
    bool ReportBoxShown() const {
        return PixelsIn({kBoxTop.x + 3, kBoxMiddle.y}, {kBoxFirstLineEnd.x - 3, kBoxMiddle.y + 1},
                        [](long p) { return p != 0xFFFFFF; }, 5) == 0;
    }
    // Text in the first line of that box.
    bool BoxFirstLineWritten() const { return PixelsIn(kBoxTop, kBoxFirstLineEnd, Dark) >= 20; }
    bool BlockPopupShown() const { return Count(kBlockBoxTop, kBlockBoxEnd, kPopupGrey) > 6000; }
    // A popup of the manager with no error mark: what was done.
    bool DoneShown() const { return ManagerPopupShown() && !ErrorPopupShown(); }
    // The first friend's profile, once in, with its row opened to its links.
    bool OpenFriendLinks() { return OpenFirstFriendsProfile() && ClickUntil(kSwitch, [&] { return LinksShown(); }); }
};

// Report with the server paused: "Sending report..." with its Cancel until the limit, then a
// popup without the error mark (it may have been filed); the box opened again is empty. Once the
// server answers, a new one typed and sent reaches it and the popup says what was done; the first
// reached the server at most once.
TEST_F(ReportByHand, AReportWithoutAnAnswerIsNotSentAgainAndAnAnsweredOneSaysItWasDone) {
    ASSERT_TRUE(OpenFriendLinks()) << Output();
    ASSERT_TRUE(ClickUntil(kReport, [&] { return ReportBoxShown(); })) << Output();
    ASSERT_TRUE(Focus(kBoxMiddle, kLiftedTop, kLiftedEnd)) << Output();
    ASSERT_TRUE(Type("He cheated"));
    ASSERT_TRUE(Pause(true));
    ASSERT_TRUE(Click(kSendLifted));
    ASSERT_TRUE(WaitFor([&] { return ProgressShown(); })) << "no progress while the report is sent";
    ASSERT_TRUE(WaitFor([&] { return ManagerPopupShown() && !ProgressShown(); })) << "no end";
    EXPECT_FALSE(ErrorPopupShown()) << "the time-out is told as a failure";
    ASSERT_TRUE(CloseManagerPopup()) << "the popup stayed";

    ASSERT_TRUE(Pause(false));
    ASSERT_TRUE(ClickUntil(kReport, [&] { return ReportBoxShown(); })) << Output();
    EXPECT_FALSE(BoxFirstLineWritten()) << "the report box offers the report again";
    ASSERT_TRUE(Focus(kBoxMiddle, kLiftedTop, kLiftedEnd)) << Output();
    ASSERT_TRUE(Type("And again"));
    ASSERT_TRUE(Click(kSendLifted));
    const auto with = [&](const std::string& words) {
        size_t count = 0;
        for (const Request& request : RequestsWith("/user/api/core/reportUser")) count += request.mBody.find(words) != std::string::npos;
        return count;
    };
    ASSERT_TRUE(WaitFor([&] { return with("And again") == 1; })) << Output();
    ASSERT_TRUE(WaitFor([&] { return DoneShown(); })) << "the answered report does not say it was done";
    EXPECT_TRUE(CloseManagerPopup());
    // The first report reached the server at most once (it may never have left the client).
    EXPECT_LE(with("He cheated"), 1u);
}

// Block with the server paused: "Blocking player..." with its Cancel until the server answers
// again; then the popup says what was done, and its OK closes it.
TEST_F(ReportByHand, ABlockShowsItsProgressUntilAnsweredAndSaysItWasDone) {
    ASSERT_TRUE(OpenFriendLinks()) << Output();
    ASSERT_TRUE(ClickUntil(kBlockLink, [&] { return BlockPopupShown(); })) << Output();
    ASSERT_TRUE(Pause(true));
    ASSERT_TRUE(ClickUntil(kBlockButton, [&] { return ProgressShown(); })) << "no progress while the block is sent";
    ASSERT_TRUE(Pause(false));
    ASSERT_TRUE(WaitFor([&] { return DoneShown(); })) << "the answered block does not say it was done";
    EXPECT_FALSE(RequestsWith("/friends/blockUser").empty());
    EXPECT_TRUE(CloseManagerPopup());
}

}  // namespace report_by_hand
