// Add Friends and a friend invitation worked by hand, with the harness of tests/app/ByHand.h,
// partly while the social server is paused (SIGSTOP: its connections taken, nothing answered):
// a search's Back leaves no dead "Back" on the bar, a search that failed says so and shows no
// "No results found.", and an Accept that timed out says that its outcome is not known. The
// paused server outlasts a short transfer limit of this run.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/app/FriendsByHand.h"

namespace friends_failures_by_hand {

using namespace QZByHand;

// The tabbed screens' edit/back tab, left of their two tabs.
constexpr Point kEditBackTop{84, 4}, kEditBackEnd{146, 36}, kEditBack{115, 20};
// A search's result: the first row's Add, blue.
constexpr Point kFirstResultAdd{348, 108};
// The chosen tab's light face.
constexpr long kChosenTab = 0xECF0F1;

class FriendsFailuresByHand : public PausedSocialByHand {
protected:
    std::vector<std::string> ExtraOptions() const override { return {"--social-limit", "6"}; }
    // The middle of the error mark across, or -1 without one.
    int ErrorMarkX() const {
        const auto screen = mServer->Screen();
        long count = 0, sum = 0;
        for (int y = kManagerPopupTop.y; y < kManagerPopupEnd.y; ++y)
            for (int x = kManagerPopupTop.x; x < kManagerPopupEnd.x; ++x)
                if (Near(QZTest::XwdPixel(screen, uint32_t(x), uint32_t(y)), kErrorRed)) ++count, sum += x;
        return count > 100 ? int(sum / count) : -1;
    }
    std::vector<long> EditBackTab() const {
        const auto screen = mServer->Screen();
        std::vector<long> pixels;
        for (int y = kEditBackTop.y; y < kEditBackEnd.y; ++y)
            for (int x = kEditBackTop.x; x < kEditBackEnd.x; ++x) pixels.push_back(QZTest::XwdPixel(screen, uint32_t(x), uint32_t(y)));
        return pixels;
    }
    bool AddFriendsShown() const { return Pixel(kSearchFieldEnd) == 0xFFFFFF; }
    // True once `done` holds, each error popup shown meanwhile closed by its button as a person
    // closes them one after another.
    bool CloseFailuresUntil(const std::function<bool()>& done) {
        bool closed = true;
        return WaitFor([&] {
                   if (ErrorPopupShown()) closed = CloseManagerPopup();
                   return !closed || done();
               }) &&
               closed;
    }
    bool Search(const std::string& text) {
        const size_t searches = RequestsWith("searchUserByEmailOrUsername?").size();
        return Focus(kSearchField, {120, 40}, {310, 130}) && EmptyField(40) && Type(text) &&
               Click(kSearchGo) && (mPaused || WaitFor([&] { return RequestsWith("searchUserByEmailOrUsername?").size() > searches; }));
    }

};

// A search that found Zoe turns the tab into Back; Back brings the list again, and the tab is
// as it was before the search (no greyed "Back" that does nothing).
TEST_F(FriendsFailuresByHand, ASearchsBackLeavesNoDeadBackOnTheBar) {
    ASSERT_TRUE(OpenCategory(kCatFriends, "/friends/user/5001/globalgroup/friendIds")) << Output();
    ASSERT_TRUE(ClickUntil(kRightTab, [&] { return AddFriendsShown(); })) << Output();
    const std::vector<long> before = EditBackTab();
    ASSERT_TRUE(Search("zoe")) << Output();
    ASSERT_TRUE(WaitFor([&] { return Near(Pixel(kFirstResultAdd), kButtonBlue) && EditBackTab() != before; })) << "no result";
    ASSERT_TRUE(ClickUntil(kEditBack, [&] { return AddFriendsShown(); })) << "Back did not lead back";
    EXPECT_TRUE(WaitFor([&] { return EditBackTab() == before; })) << "the tab still shows something";
}

// With the server paused a search fails with "Cannot connect"; once closed, the list shows no
// "No results found." (nothing was searched).
TEST_F(FriendsFailuresByHand, AFailedSearchShowsNoNoResults) {
    ASSERT_TRUE(OpenCategory(kCatFriends, "/friends/user/5001/globalgroup/friendIds")) << Output();
    ASSERT_TRUE(ClickUntil(kRightTab, [&] { return AddFriendsShown(); })) << Output();
    ASSERT_TRUE(Pause(true));
    ASSERT_TRUE(Search("Nobody"));
    ASSERT_TRUE(WaitFor([&] { return ErrorPopupShown(); })) << "no failure";
    // A request of the screen's own (a badge's count, a picture) may fail before the search, over
    // its loading: each failure is closed in turn until the search's loading is gone too.
    ASSERT_TRUE(CloseFailuresUntil([&] { return !ManagerPopupShown() && !ProgressShown(); })) << Output();
    // The server answers again before the next look; a request that failed while it was paused
    // may still be told over the list, and is closed too.
    ASSERT_TRUE(Pause(false));
    ASSERT_TRUE(CloseFailuresUntil([&] { return AddFriendsShown(); })) << Output();
    EXPECT_FALSE(Near(Pixel(kNoResultsAlert), kAlertYellow)) << "\"No results found.\" after a failed search";
}

// An invitation's Accept with the server paused may still be made once the server answers: its
// time-out says so in a popup without the error mark (not "Cannot connect", which reads as not
// made, nor "Something went wrong.").
TEST_F(FriendsFailuresByHand, AnAcceptThatTimedOutSaysItsOutcomeIsNotKnown) {
    ASSERT_TRUE(OpenNews()) << Output();
    // The invitations' tab chosen (light) once its list is read.
    ASSERT_TRUE(OpenCategory(kRightTab, "/friends/retrieveInvitation")) << Output();
    ASSERT_TRUE(WaitFor([&] { return Pixel({300, 30}) == kChosenTab; })) << Output();
    // Its first row drawn, at rest.
    Settled(kAvatars, 50, 110, {}, true);
    ASSERT_TRUE(ClickUntil(kInvitationRow, [&] { return Near(Pixel(kInvitationAccept), kButtonBlue); })) << Output();
    ASSERT_TRUE(Pause(true));
    ASSERT_TRUE(ClickUntil(kInvitationAccept, [&] { return ProgressShown(); })) << "no progress while the accept is sent";
    ASSERT_TRUE(WaitFor([&] { return ManagerPopupShown() && !ProgressShown(); })) << "no end";
    EXPECT_EQ(ErrorMarkX(), -1) << "the time-out is told as a failure";
    EXPECT_TRUE(CloseManagerPopup());
}

}  // namespace friends_failures_by_hand
