// Changes whose answer never came, worked by hand with the harness of tests/app/ByHand.h while the
// social server is paused (SIGSTOP: the kernel still takes its connections, nothing answers) past
// a short transfer limit, and when it answers again (SIGCONT): what the screen tells is compared
// with what the server's log shows it did. A change that may have been made is not offered again
// until a read of the server succeeded, and a read that fails keeps what the screen shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/app/FriendsByHand.h"

namespace unanswered_changes_by_hand {

using namespace QZByHand;

// A search's result: the first row's Add, blue; Zoe's picture in the row.
constexpr Point kFirstResultAdd{348, 108};
constexpr long kZoeRed = 0xC0392B;
// My friends: the first row opened, its Remove friend; the second friend's picture (Mia's).
constexpr Point kOpenedFriendRemove{345, 125};
constexpr long kSecondFriendPicture = 0x8E44AD;

class UnansweredChangesByHand : public PausedSocialByHand {
protected:
    std::vector<std::string> ExtraOptions() const override { return {"--social-limit", "6"}; }
    std::string Routes() const override { return DemoRoutes(); }
    // "No answer": a popup of the manager without the error mark and without progress.
    bool OutcomeNotKnownShown() const { return ManagerPopupShown() && !ErrorPopupShown() && !ProgressShown(); }
    bool AddFriendsShown() const { return Pixel(kSearchFieldEnd) == 0xFFFFFF; }
    bool ZoeListed() const { return Count({kAvatars, 85}, {kAvatars + 1, 130}, kZoeRed, 1) > 20; }
    bool ZoeFound() {
        const size_t searches = RequestsWith("searchString=zoe&").size();
        return Focus(kSearchField, {120, 40}, {310, 130}) && Type("zoe") && Click(kSearchGo) &&
               WaitFor([&] { return RequestsWith("searchString=zoe&").size() > searches; }) &&
               WaitFor([&] { return Near(Pixel(kFirstResultAdd), kButtonBlue) && ZoeListed(); });
    }
    // The one popup the test expects, closed by one click on its button: then no popup shows but
    // the progress of what its closing asked (another popup under it would stay, not be closed
    // unseen by a second click).
    bool CloseTheExpectedPopup() {
        return ManagerPopupShown() && Click(kManagerPopupButton) &&
               WaitFor([&] { return !ManagerPopupShown() || ProgressShown(); });
    }
    // Whether the first row of my friends shows this picture; whether a row is opened.
    bool FirstFriendIs(long picture) const {
        const std::vector<long> column = Column(kAvatars, 75, 140);
        return std::count_if(column.begin(), column.end(), [&](long pixel) { return Near(pixel, picture); }) > 20;
    }
    bool RowOpened() const {
        const std::vector<long> column = Column(kAvatars, 75, 140);
        return std::any_of(column.begin(), column.end(), [](long pixel) { return Near(pixel, kButtonBlue); });
    }
};

// Add on Zoe with the server paused, still paused when "No answer" is closed: the search read
// again then fails with "Cannot connect", and Zoe's row stays, pending, with no Add to send a
// second invitation. The server, let go, took the one invitation; the next search shows her
// pending, and the server's log holds one invitation.
TEST_F(UnansweredChangesByHand, AnInviteNotKnownIsNotOfferedAgainWhileTheServerIsSilent) {
    ASSERT_TRUE(OpenCategory(kCatFriends, "/friends/user/5001/globalgroup/friendIds")) << Output();
    ASSERT_TRUE(ClickUntil(kRightTab, [&] { return AddFriendsShown(); })) << Output();
    ASSERT_TRUE(ZoeFound()) << Output();
    ASSERT_TRUE(Pause(true));
    ASSERT_TRUE(ClickUntil(kFirstResultAdd, [&] { return ProgressShown(); })) << "no progress while the invitation is sent";
    ASSERT_TRUE(WaitFor([&] { return OutcomeNotKnownShown(); })) << "the time-out was not told as not known";
    ASSERT_TRUE(CloseTheExpectedPopup()) << "the popup stayed, or another came under it";
    // The read against the silent server fails, and says so once ("Cannot connect").
    ASSERT_TRUE(WaitFor([&] { return ErrorPopupShown() && !ProgressShown(); })) << "the failed read was not told\n" << Output();
    ASSERT_TRUE(CloseTheExpectedPopup()) << "the popup stayed, or another came under it";
    EXPECT_TRUE(ZoeListed()) << "the results went with the failed read";
    EXPECT_FALSE(Near(Pixel(kFirstResultAdd), kButtonBlue)) << "Add offered again";

    ASSERT_TRUE(Pause(false));
    ASSERT_TRUE(WaitFor([&] { return AnswersWith("/friends/inviteFriend") == 1; })) << Output();
    // Nothing is told once the server answers again. The next look: a search of her again shows
    // her invited.
    ASSERT_TRUE(WaitFor([&] { return !ProgressShown() && !ManagerPopupShown(); })) << "a popup after the server answered again";
    ASSERT_TRUE(ClickUntil(kRightTab, [&] { return AddFriendsShown(); })) << Output();
    const size_t searches = RequestsWith("searchString=zoe&").size();
    // The field still holds the last search.
    ASSERT_TRUE(Focus(kSearchField, {120, 40}, {310, 130}) && EmptyField(12) && Type("zoe") && Click(kSearchGo));
    ASSERT_TRUE(WaitFor([&] { return RequestsWith("searchString=zoe&").size() > searches; })) << Output();
    ASSERT_TRUE(WaitFor([&] { return !ProgressShown() && !AddFriendsShown() && ZoeListed(); })) << Output();
    EXPECT_FALSE(Near(Pixel(kFirstResultAdd), kButtonBlue)) << "Add offered again";
    EXPECT_EQ(RequestsWith("/friends/inviteFriend").size(), 1u);
}

// Leo's Remove friend with the server paused: "No answer" (not "Something went wrong" with the
// error mark); the server, let go, removes him once; the popup closed, the list is read again from
// the server and starts with Mia.
TEST_F(UnansweredChangesByHand, ARemovalWithoutAnAnswerIsToldSoAndTheListReadAgain) {
    const std::string friendIds = "/friends/user/5001/globalgroup/friendIds";
    ASSERT_TRUE(OpenCategory(kCatFriends, friendIds)) << Output();
    ASSERT_TRUE(ClickUntil(kLeftTab, [&] { return FirstFriendIs(kFirstFriendPicture); })) << Output();
    ASSERT_TRUE(ClickUntil(kFirstFriend, [&] { return RowOpened(); })) << "the row did not open";
    ASSERT_TRUE(Pause(true));
    ASSERT_TRUE(ClickUntil(kOpenedFriendRemove, [&] { return ProgressShown(); })) << "no progress while the friend is removed";
    ASSERT_TRUE(WaitFor([&] { return ManagerPopupShown() && !ProgressShown(); })) << "no end";
    EXPECT_TRUE(OutcomeNotKnownShown()) << "the time-out was told as a failure";
    ASSERT_TRUE(Pause(false));
    ASSERT_TRUE(WaitFor([&] { return AnswersWith("/friends/deleteFriend") == 1; })) << Output();
    const size_t lists = RequestsWith(friendIds).size();
    ASSERT_TRUE(CloseTheExpectedPopup()) << "the popup stayed, or another came under it";
    ASSERT_TRUE(WaitFor([&] { return RequestsWith(friendIds).size() > lists; })) << "the list was not read again\n" << Output();
    // The server answers again: the list is read with no popup.
    ASSERT_TRUE(WaitFor([&] { return !ProgressShown() && FirstFriendIs(kSecondFriendPicture); })) << "Leo is still listed";
    EXPECT_FALSE(ManagerPopupShown()) << "a popup after the server answered again";
    EXPECT_EQ(RequestsWith("/friends/deleteFriend?").size(), 1u);
}

}  // namespace unanswered_changes_by_hand
