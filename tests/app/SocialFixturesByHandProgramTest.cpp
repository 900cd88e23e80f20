// The plain demo's social server follows what a person does, worked by hand with the harness of
// tests/app/ByHand.h: Home's Messages keeps bringing messages, and a friend removed stays removed.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/ByHand.h"

namespace {

using namespace QZByHand;

class LogoMessagesByHand : public GameScreensByHand {
protected:
    // Presses Messages until a bubble stands by the logo: the game lets a message through only
    // every few presses, and a bubble asked for comes within moments of its press, so each press
    // is looked after a few times before the next.
    std::optional<Point> PressMessagesUntilBubble() {
        const auto deadline = Clock::now() + kHangGuard;
        while (Clock::now() < deadline) {
            if (!Click(kMessages)) return std::nullopt;
            for (int look = 0; look < 10; ++look) {
                if (const std::optional<Point> close = BubbleClose()) return close;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        return std::nullopt;
    }
    // A bubble may also close by its own time; any bubble over the logo is closed by hand.
    bool CloseBubble() {
        return Until(
            [&] {
                const std::optional<Point> shown = BubbleClose();
                return !shown || Click(*shown);
            },
            [&] { return !BubbleClose(); });
    }
};
class FriendRemovalByHand : public SocialByHand {};

// Home's Messages, pressed again and again: the welcome back after the sign-in, the global
// message after it, and then the game's own messages, one each time the game's pace lets one
// through. Each bubble is closed by its close button before Messages is pressed again.
TEST_F(LogoMessagesByHand, MessagesBringsABubbleAgainAndAgain) {
    for (int bubble = 0; bubble < 4; ++bubble) {
        ASSERT_TRUE(PressMessagesUntilBubble()) << "no bubble " << bubble << "\n" << Output();
        ASSERT_TRUE(CloseBubble()) << Output();
    }
}

// After a sign-out and a sign-in again, Messages still brings the server's messages: the welcome
// back first, then, for a later press that asks the server, its message (the first press after the
// sign-in used to be the last one shown).
TEST_F(LogoMessagesByHand, MessagesBringsTheServersMessagesAfterASignInAgain) {
    OpenSocialTab();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(SignInAgainToHome()) << Output();
    const size_t asked = RequestsWith("/z2e/api/core/getLogoMessages").size();
    for (int bubble = 0; bubble < 3; ++bubble) {
        ASSERT_TRUE(PressMessagesUntilBubble()) << "no bubble " << bubble << "\n" << Output();
        ASSERT_TRUE(CloseBubble()) << Output();
    }
    EXPECT_GT(RequestsWith("/z2e/api/core/getLogoMessages").size(), asked);
}

// My friends: Leo's row opened, its Remove friend removes him; the list the screen loads again,
// and the one it loads when the friends are opened once more, start with Mia.
TEST_F(FriendRemovalByHand, ARemovedFriendStaysRemovedWhenTheListOpensAgain) {
    constexpr Point kOpenedFriendRemove{345, 125};
    constexpr long kSecondFriendPicture = 0x8E44AD;  // Mia's
    const std::string friendIds = "/friends/user/5001/globalgroup/friendIds";
    // Whether the first row's picture is the given one.
    const auto first = [&](long picture) {
        const std::vector<long> column = Column(kAvatars, 75, 140);
        return std::count_if(column.begin(), column.end(), [&](long pixel) { return Near(pixel, picture); }) > 20;
    };
    const auto opened = [&] {
        const std::vector<long> column = Column(kAvatars, 75, 140);
        return std::any_of(column.begin(), column.end(), [](long pixel) { return Near(pixel, kButtonBlue); });
    };
    ASSERT_TRUE(OpenCategory(kCatFriends, friendIds)) << Output();
    ASSERT_TRUE(ClickUntil(kLeftTab, [&] { return first(kFirstFriendPicture); })) << Output();
    ASSERT_TRUE(ClickUntil(kFirstFriend, opened)) << "the row did not open";
    ASSERT_TRUE(ClickUntil(kOpenedFriendRemove, [&] { return !RequestsWith("/friends/deleteFriend?").empty(); })) << Output();
    EXPECT_NE(RequestsWith("/friends/deleteFriend?").back().mLine.find("friendId=5003"), std::string::npos);
    ASSERT_TRUE(WaitFor([&] { return first(kSecondFriendPicture); })) << "Leo is still listed";

    // Away to the own profile and back to My friends: the list shown again still starts with Mia.
    ASSERT_TRUE(OpenOwnProfile()) << Output();
    ASSERT_TRUE(Until([&] { return Click(kCatFriends) && Click(kLeftTab); },
                      [&] { return first(kSecondFriendPicture) || first(kFirstFriendPicture); }))
        << Output();
    EXPECT_TRUE(first(kSecondFriendPicture)) << "Leo came back";
}

}  // namespace
