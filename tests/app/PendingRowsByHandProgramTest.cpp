// Rows whose change got no answer, worked by hand with the harness of tests/app/ByHand.h while the
// social server is paused (SIGSTOP: the kernel still takes its connections, nothing answers) or
// frozen on the change itself (it took the request and answers nothing more) past a short transfer
// limit, and once it answers again (SIGCONT). A row whose change may have been made shows it
// pending and offers nothing until a read of the server succeeded, whether the read after it
// failed or the person pressed Cancel; the read that succeeds shows what the server did, and the
// server's log holds the change once. A read that fails keeps the list on show.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/app/FriendsByHand.h"

namespace pending_rows_by_hand {

using namespace QZByHand;

// My friends: Leo's row from y 70, Mia's from y 135; Mia's row opened, its Remove friend.
constexpr int kLeoTop = 70, kMiaTop = 135;
constexpr Point kMiaRow{200, 170}, kMiaRemove{345, 190};
constexpr long kLeoPicture = kFirstFriendPicture, kMiaPicture = 0x8E44AD;
// News invites: Kai's invitation from y 45, Mia's challenge below it from y 110; Kai's row opened,
// its Decline; Mia's challenge opened, its Accept and Ignore.
constexpr int kKaiTop = 45, kChallengeTop = 110;
constexpr Point kChallengeRow{240, 150}, kKaiDecline{262, 95}, kChallengeAccept{184, 160}, kChallengeIgnore{270, 160};
constexpr long kKaiPicture = 0x2980B9;
// News updates: the first story's picture (the Zorb Cup's).
constexpr long kCupPicture = 0xB7950B;
// The progress popup's Cancel.
constexpr Point kProgressCancel{240, 194};
// A row's disclosure mark at its right end, and the light grey of its text.
constexpr int kMarkX = 376;
constexpr long kMarkGrey = 0xAAB7B8;

class PendingRowsByHand : public PausedSocialByHand {
protected:
    std::vector<std::string> ExtraOptions() const override { return {"--social-limit", "6"}; }
    // "No answer" or "You stopped waiting": a popup of the manager without the error mark and
    // without progress.
    bool OutcomeNotKnownShown() const { return ManagerPopupShown() && !ErrorPopupShown() && !ProgressShown(); }
    // A row from `top` (65 points high) showing this picture.
    bool PictureAt(int top, long picture) const {
        const std::vector<long> column = Column(kAvatars, top, top + 65);
        return std::count_if(column.begin(), column.end(), [&](long pixel) { return Near(pixel, picture); }) > 20;
    }
    // A row from `top` that offers something: its disclosure mark drawn.
    bool MarkAt(int top) const { return Count({kMarkX, top + 20}, {kMarkX + 16, top + 50}, kMarkGrey, 1) > 0; }
    // Light text in the band from `left` to `right` across, `top` to `bottom` down.
    bool TextIn(int left, int right, int top, int bottom) const {
        return PixelsIn({left, top}, {right, bottom}, [](long p) {
                   return p >= 0 && (p >> 16 & 0xFF) > 0x90 && (p >> 8 & 0xFF) > 0x90 && (p & 0xFF) > 0x90;
               }) >= 5;
    }
    // A row shown pending: its second line is the short "Pending" (nothing where the last login
    // or the message would go on), and no disclosure mark.
    bool PendingAt(int top, int lineTop) const { return !MarkAt(top) && !TextIn(200, 300, lineTop, lineTop + 16); }
    // Buttons of an opened row in the band from `top` to `top` + 65.
    bool OpenedAt(int top) const {
        return Count({kAvatars, top}, {kAvatars + 1, top + 65}, kButtonBlue, 1) > 0 ||
               Count({140, top}, {400, top + 65}, kButtonBlue, 4) > 40;
    }
    // True once `done` holds, each error popup shown meanwhile closed by its button, as a person
    // closes them one after another; `closedOne` tells whether one was.
    bool CloseFailuresUntil(const std::function<bool()>& done, bool* closedOne = nullptr) {
        bool closed = true;
        return WaitFor([&] {
                   if (ErrorPopupShown()) {
                       closed = CloseManagerPopup();
                       if (closedOne) *closedOne = true;
                   }
                   return !closed || done();
               }) &&
               closed;
    }
    // The read failed against the silent server: "Cannot connect" shown and closed (with any other
    // failure that comes meanwhile), no popup left, and the window showing `shown` at rest.
    bool ReadFailureClosed(const std::function<bool()>& shown) {
        bool told = false;
        return CloseFailuresUntil([&] { return told && !ProgressShown() && !ManagerPopupShown() && shown(); }, &told);
    }
    // A click on a row that offers nothing: the click taken and the picture at rest after it.
    bool ClickAndRest(Point p) {
        if (!Click(p)) return false;
        AtRest();
        return true;
    }

    // My friends with both friends listed, their pictures in.
    bool OpenMyFriends() {
        return OpenCategory(kCatFriends, "/friends/user/5001/globalgroup/friendIds") &&
               ClickUntil(kLeftTab, [&] { return PictureAt(kMiaTop, kMiaPicture) && PictureAt(kLeoTop, kLeoPicture); }) &&
               !Settled(kAvatars, kLeoTop, kMiaTop + 65, {}, true).empty();
    }
    bool MiaShownPending() const { return PictureAt(kMiaTop, kMiaPicture) && PendingAt(kMiaTop, kMiaTop + 39); }
    // My friends read again (its tab pressed) once the server answers: the list it shows.
    bool ReadMyFriends() {
        const std::string friendIds = "/friends/user/5001/globalgroup/friendIds";
        const size_t reads = AnswersWith(friendIds);
        return CloseFailuresUntil([&] { return !ManagerPopupShown(); }) && ClickUntil(kLeftTab, [&] { return AnswersWith(friendIds) > reads; }) &&
               CloseFailuresUntil([&] { return !ProgressShown() && !ManagerPopupShown(); });
    }

    // News' invites with Kai's invitation and Mia's challenge listed, their pictures in.
    bool OpenInvites() {
        return OpenNews() && OpenCategory(kRightTab, "/friends/retrieveInvitation") &&
               WaitFor([&] { return PictureAt(kKaiTop, kKaiPicture) && PictureAt(kChallengeTop, kMiaPicture); }) &&
               !Settled(kAvatars, kKaiTop, kChallengeTop + 65, {}, true).empty();
    }
    bool KaiShownPending() const { return PictureAt(kKaiTop, kKaiPicture) && PendingAt(kKaiTop, kKaiTop + 25); }
    bool ChallengeShownPending() const {
        return PictureAt(kChallengeTop, kMiaPicture) && PendingAt(kChallengeTop, kChallengeTop + 27);
    }
    // The invites read again (a pull past the list's top) once the server answers.
    bool ReadInvites() {
        const size_t reads = AnswersWith("/friends/retrieveInvitation");
        return CloseFailuresUntil([&] { return !ManagerPopupShown(); }) && DragUntil({200, 60}, {200, 250}, [&] { return AnswersWith("/friends/retrieveInvitation") > reads; }) &&
               CloseFailuresUntil([&] { return !ProgressShown() && !ManagerPopupShown(); });
    }
};

// The server frozen on the change itself: it took the request, which then got no answer.
class FrozenRemovalByHand : public PendingRowsByHand {
protected:
    std::string MoreRoutes() const override {
        return R"(
    {"path": "/friends/deleteFriend", "times": 1, "freeze": true, "drop": {"friends.{query.keystoneId}": "query.friendId"}, "headers": {"Content-Type": "application/xml"}, "body": "<?xml version=\"1.0\" encoding=\"UTF-8\"?><response><error code=\"0\"/></response>"},)";
    }
};
class FrozenIgnoreByHand : public PendingRowsByHand {
protected:
    std::string MoreRoutes() const override {
        return R"(
    {"path": "/z2e/api/core/deleteStory", "times": 1, "freeze": true, "add": {"deleted.{header.QZM-USER-ID}": "query.newsFeedId"}, "headers": {"Content-Type": "application/json"}, "body": "{\"resultCode\": 0}"},)";
    }
};

// Mia's Remove friend with the server paused: "No answer"; the list read again then fails with
// "Cannot connect" and stays, Mia's row pending with nothing to open (no second removal). The
// server, let go, removes her once; her row offers nothing still until My Friends is read, which
// then shows Leo alone.
TEST_F(PendingRowsByHand, ARemovalWithNoAnswerLeavesTheRowPendingThroughAFailedRead) {
    ASSERT_TRUE(OpenMyFriends()) << Output();
    ASSERT_TRUE(ClickUntil(kMiaRow, [&] { return OpenedAt(kMiaTop); })) << "the row did not open";
    ASSERT_TRUE(Pause(true));
    ASSERT_TRUE(ClickUntil(kMiaRemove, [&] { return ProgressShown(); })) << "no progress while the friend is removed";
    ASSERT_TRUE(WaitFor([&] { return OutcomeNotKnownShown(); })) << "the time-out was not told as not known";
    ASSERT_TRUE(CloseManagerPopup()) << "the popup stayed";
    ASSERT_TRUE(ReadFailureClosed([&] { return PictureAt(kLeoTop, kLeoPicture) && MiaShownPending(); }))
        << "the list went with the failed read, or Mia's row does not show the removal pending";
    ASSERT_TRUE(ClickAndRest(kMiaRow));
    EXPECT_FALSE(OpenedAt(kMiaTop)) << "Remove friend offered again";

    ASSERT_TRUE(Pause(false));
    ASSERT_TRUE(WaitFor([&] { return AnswersWith("/friends/deleteFriend") == 1; })) << Output();
    ASSERT_TRUE(CloseFailuresUntil([&] { return !ProgressShown() && !ManagerPopupShown(); })) << Output();
    ASSERT_TRUE(ClickAndRest(kMiaRow));
    EXPECT_FALSE(OpenedAt(kMiaTop)) << "Remove friend offered before a read";
    ASSERT_TRUE(ReadMyFriends()) << Output();
    EXPECT_TRUE(WaitFor([&] { return PictureAt(kLeoTop, kLeoPicture) && !PictureAt(kMiaTop, kMiaPicture); }))
        << "the list does not show what the server did";
    EXPECT_EQ(RequestsWith("/friends/deleteFriend?").size(), 1u);
}

// Mia's Remove friend taken by the server, which answers nothing more; Cancel on its progress: the
// person is told only the wait stopped, the list read then fails and stays, Mia's row pending
// with nothing to open. Let go, the server has removed her once, and My Friends read shows it.
TEST_F(FrozenRemovalByHand, ARemovalCancelledOnceSentLeavesTheRowPendingUntilARead) {
    ASSERT_TRUE(OpenMyFriends()) << Output();
    ASSERT_TRUE(ClickUntil(kMiaRow, [&] { return OpenedAt(kMiaTop); })) << "the row did not open";
    ASSERT_TRUE(ClickUntil(kMiaRemove, [&] { return ProgressShown(); })) << "no progress while the friend is removed";
    ASSERT_TRUE(WaitFor([&] { return RequestsWith("/friends/deleteFriend?").size() == 1; })) << Output();
    mPaused = true;  // frozen on the removal until continued
    ASSERT_TRUE(ClickUntil(kProgressCancel, [&] { return OutcomeNotKnownShown(); })) << "Cancel was not told as not known";
    ASSERT_TRUE(CloseManagerPopup()) << "the popup stayed";
    ASSERT_TRUE(ReadFailureClosed([&] { return PictureAt(kLeoTop, kLeoPicture) && MiaShownPending(); }))
        << "the list went with the failed read, or Mia's row does not show the removal pending";
    ASSERT_TRUE(ClickAndRest(kMiaRow));
    EXPECT_FALSE(OpenedAt(kMiaTop)) << "Remove friend offered again";

    ASSERT_TRUE(Pause(false));
    ASSERT_TRUE(WaitFor([&] { return AnswersWith("/friends/deleteFriend") == 1; })) << Output();
    ASSERT_TRUE(ReadMyFriends()) << Output();
    EXPECT_TRUE(WaitFor([&] { return PictureAt(kLeoTop, kLeoPicture) && !PictureAt(kMiaTop, kMiaPicture); }))
        << "the list does not show what the server did";
    EXPECT_EQ(RequestsWith("/friends/deleteFriend?").size(), 1u);
}

// Kai's Decline with the server paused: "No answer"; the invites read again fail and stay, Kai's
// row pending and not opening (no Accept on an invitation that may be declined). The server, let
// go, declines once; Kai's row still offers nothing until the invites are read, which then show
// Mia's challenge alone. One rejectInvitation, no confirmInvitation.
TEST_F(PendingRowsByHand, ADeclineWithNoAnswerOffersNoAcceptUntilARead) {
    ASSERT_TRUE(OpenInvites()) << Output();
    ASSERT_TRUE(ClickUntil(kInvitationRow, [&] { return Near(Pixel(kInvitationAccept), kButtonBlue); })) << Output();
    ASSERT_TRUE(Pause(true));
    ASSERT_TRUE(ClickUntil(kKaiDecline, [&] { return ProgressShown(); })) << "no progress while the invitation is declined";
    ASSERT_TRUE(WaitFor([&] { return OutcomeNotKnownShown(); })) << "the time-out was not told as not known";
    ASSERT_TRUE(CloseManagerPopup()) << "the popup stayed";
    ASSERT_TRUE(ReadFailureClosed([&] { return PictureAt(kChallengeTop, kMiaPicture) && KaiShownPending(); }))
        << "the list went with the failed read, or Kai's row does not show the decline pending";
    ASSERT_TRUE(ClickAndRest(kInvitationRow));
    EXPECT_FALSE(OpenedAt(kKaiTop)) << "Accept and Decline offered again";

    ASSERT_TRUE(Pause(false));
    ASSERT_TRUE(WaitFor([&] { return AnswersWith("/friends/rejectInvitation") == 1; })) << Output();
    ASSERT_TRUE(CloseFailuresUntil([&] { return !ProgressShown() && !ManagerPopupShown(); })) << Output();
    ASSERT_TRUE(ClickAndRest(kInvitationRow));
    EXPECT_FALSE(OpenedAt(kKaiTop)) << "Accept offered before a read";
    ASSERT_TRUE(ReadInvites()) << Output();
    EXPECT_TRUE(WaitFor([&] { return PictureAt(kKaiTop, kMiaPicture) && !PictureAt(kChallengeTop, kMiaPicture); }))
        << "the list does not show what the server did";
    EXPECT_EQ(RequestsWith("/friends/rejectInvitation?").size(), 1u);
    EXPECT_EQ(RequestsWith("/friends/confirmInvitation?").size(), 0u);
}

// Mia's challenge ignored, the server frozen on the deletion; Cancel on its progress, then Cancel on
// the read that follows (nothing read at all): the row is pending and does not open; the next
// read fails and keeps it so. Let go, the server deleted the story once, and the invites read
// show Kai's invitation alone.
TEST_F(FrozenIgnoreByHand, AnIgnoreCancelledOnceSentIsNotOfferedAgainWithoutARead) {
    ASSERT_TRUE(OpenInvites()) << Output();
    ASSERT_TRUE(ClickUntil(kChallengeRow, [&] { return OpenedAt(kChallengeTop); })) << Output();
    ASSERT_TRUE(ClickUntil(kChallengeIgnore, [&] { return ProgressShown(); })) << "no progress while the challenge is ignored";
    ASSERT_TRUE(WaitFor([&] { return RequestsWith("/z2e/api/core/deleteStory?").size() == 1; })) << Output();
    mPaused = true;  // frozen on the deletion until continued
    ASSERT_TRUE(ClickUntil(kProgressCancel, [&] { return OutcomeNotKnownShown(); })) << "Cancel was not told as not known";
    ASSERT_TRUE(CloseManagerPopup()) << "the popup stayed";
    // The invites read again under their progress: Cancel there too, and nothing is read (on a
    // machine slow to close the popup, the read may have failed under it by then).
    ASSERT_TRUE(WaitFor([&] { return ProgressShown() || ErrorPopupShown(); })) << "the invites are not read again";
    if (ProgressShown()) {
        ASSERT_TRUE(ClickUntil(kProgressCancel, [&] { return !ProgressShown(); })) << Output();
    }
    ASSERT_TRUE(CloseFailuresUntil([&] { return !ProgressShown() && !ManagerPopupShown(); })) << Output();
    AtRest();
    EXPECT_TRUE(WaitFor([&] { return ChallengeShownPending(); })) << "the challenge does not show the ignore pending";
    ASSERT_TRUE(ClickAndRest(kChallengeRow));
    EXPECT_FALSE(OpenedAt(kChallengeTop)) << "Accept and Ignore offered again";
    // The next read fails against the frozen server.
    ASSERT_TRUE(Drag({200, 60}, {200, 250}));
    ASSERT_TRUE(ReadFailureClosed([&] { return ChallengeShownPending(); })) << "the challenge does not show the ignore pending";
    ASSERT_TRUE(ClickAndRest(kChallengeRow));
    EXPECT_FALSE(OpenedAt(kChallengeTop)) << "Accept and Ignore offered again";

    ASSERT_TRUE(Pause(false));
    ASSERT_TRUE(WaitFor([&] { return AnswersWith("/z2e/api/core/deleteStory") == 1; })) << Output();
    ASSERT_TRUE(ReadInvites()) << Output();
    EXPECT_TRUE(WaitFor([&] { return PictureAt(kKaiTop, kKaiPicture) && !PictureAt(kChallengeTop, kMiaPicture); }))
        << "the list does not show what the server did";
    EXPECT_EQ(RequestsWith("/z2e/api/core/deleteStory?").size(), 1u);
}

// News with the server paused: a pull on the updates fails with "Cannot connect" and the stories
// stay; the invites tab pressed shows its last rows under its loading until the read fails, and
// keeps them; the updates tab pressed likewise.
TEST_F(PendingRowsByHand, NewsKeepsItsRowsWhileTheServerIsSilent) {
    ASSERT_TRUE(OpenInvites()) << Output();
    const std::string feeds = "/z2e/api/core/getUserFeedsForAllGames";
    const size_t updates = AnswersWith(feeds);
    ASSERT_TRUE(ClickUntil(kLeftTab, [&] { return AnswersWith(feeds) > updates; })) << Output();
    ASSERT_TRUE(WaitFor([&] { return PictureAt(kKaiTop + 5, kCupPicture) && !ProgressShown(); })) << Output();
    // The stories above the banner, at rest.
    const std::vector<long> stories = Settled(kAvatars, 45, 265, {}, true);
    ASSERT_TRUE(Pause(true));
    // Pulled past the top: the stories move down while the read is out.
    ASSERT_TRUE(DragUntil({200, 60}, {200, 250}, [&] { return Column(kAvatars, 45, 265) != stories; })) << Output();
    ASSERT_TRUE(ReadFailureClosed([&] { return Column(kAvatars, 45, 265) == stories; })) << "the stories went with the failed read";

    ASSERT_TRUE(ClickUntil(kRightTab, [&] { return ProgressShown(); })) << Output();
    EXPECT_TRUE(WaitFor([&] { return PictureAt(kKaiTop, kKaiPicture); })) << "the invites tab shows nothing while it is read";
    ASSERT_TRUE(ReadFailureClosed([&] { return PictureAt(kKaiTop, kKaiPicture) && PictureAt(kChallengeTop, kMiaPicture); }))
        << "the invites went with the failed read";

    ASSERT_TRUE(ClickUntil(kLeftTab, [&] { return ProgressShown(); })) << Output();
    EXPECT_TRUE(WaitFor([&] { return PictureAt(kKaiTop + 5, kCupPicture); })) << "the updates tab shows nothing while it is read";
    ASSERT_TRUE(ReadFailureClosed([&] { return Column(kAvatars, 45, 265) == stories; })) << "the stories went with the failed read";
}

}  // namespace pending_rows_by_hand
