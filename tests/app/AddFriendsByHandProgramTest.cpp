// Add Friends and the profile worked by hand across a search that finds nobody and a change of
// user, with the harness of tests/app/ByHand.h.

#include <gtest/gtest.h>

#include <string>

#include "tests/app/ByHand.h"

// In the harness's namespace: its names come first here whatever the other files of a batch
// define.
namespace QZByHand {

class AddFriendsStillByHand : public SocialByHand {};
// The plain demo's answers: Kim's address is known to the identity service.
class NewUserByHand : public SocialByHand {
protected:
    std::string Routes() const override { return DemoRoutes(); }
};

// Add Friends wheeled to its end: the invitation row's SMS tick box, grey, green once ticked.
inline constexpr Point kSmsTickScrolled{131, 296};
inline constexpr long kTickGrey = 0xECF0F1, kTickGreen = 0x27AE60;
// The own profile's sign-out link with the table wheeled a notch (40 points).
inline constexpr Point kSignOutWheeled{kSignOut.x, kSignOut.y - 40};
// The account set-up of an address the identity service knows and this game does not: Continue
// under the user name it proposes.
inline constexpr Point kSetupContinue{240, 264};

// After a search that found nobody, a click in the search field takes the no-results row away
// and the rows below stay where they stood: the click on the search's Go right after searches
// again and does not reach Facebook's Go, which lies below it.
TEST_F(AddFriendsStillByHand, GoAfterTheFieldIsClickedSearchesAgain) {
    ASSERT_TRUE(SearchFindingNobody()) << Output();
    const auto alertShown = [&] { return NoResultsShown(); };

    // The search row stands under the no-results row.
    const Point field{kSearchField.x, kSearchField.y + 66}, go{kSearchGo.x, kSearchGo.y + 66};
    const size_t searches = RequestsWith("searchString=Nobody&").size();
    ASSERT_TRUE(ClickUntil(field, [&] { return !alertShown(); }));
    ASSERT_TRUE(Click(go));
    ASSERT_TRUE(WaitFor([&] { return RequestsWith("searchString=Nobody&").size() > searches || ErrorPopupShown(); }))
        << Output();
    EXPECT_EQ(RequestsWith("searchString=Nobody&").size(), searches + 1);
    EXPECT_FALSE(ErrorPopupShown()) << "Facebook's Go was pressed";
    // Nobody again: the no-results row is back where it stood.
    EXPECT_TRUE(WaitFor(alertShown));
}

// Ann wheels Add Friends to its end, ticks SMS and wheels her profile a notch, then signs out; Kim
// signs in (an address the game does not know yet: the account set-up follows) and finds both
// screens at their tops, SMS unticked.
TEST_F(NewUserByHand, TheNextUserStartsOnFreshScreens) {
    ASSERT_TRUE(OpenCategory(kCatFriends, "/friends/user/5001/globalgroup/friendIds")) << Output();
    ASSERT_TRUE(ClickUntil(kRightTab, [&] { return Pixel(kSearchFieldEnd) == 0xFFFFFF; })) << Output();
    ASSERT_TRUE(Wheel(kNetworkList, 8));
    ASSERT_TRUE(WaitFor([&] { return Near(Pixel(kSmsTickScrolled), kTickGrey); }));
    ASSERT_TRUE(ClickUntil(kSmsTickScrolled, [&] { return Near(Pixel(kSmsTickScrolled), kTickGreen); }));
    ASSERT_TRUE(OpenOwnProfile()) << Output();
    ASSERT_TRUE(WaitFor([&] { return Pixel(kProfileEditFace) == kButtonBlue; }));
    ASSERT_TRUE(Wheel(kProfileTable, 1));
    ASSERT_TRUE(WaitFor([&] { return Pixel({kProfileEditFace.x, kProfileEditFace.y - 40}) == kButtonBlue; }));

    const size_t closed = Output().rfind("zorbmq: trace Social closed\n");
    ASSERT_TRUE(ClickUntil(kSignOutWheeled, [&] { return Output().rfind("zorbmq: trace Social closed\n") != closed; }));
    ASSERT_TRUE(OpenGameSignIn()) << Output();
    const size_t homes = Printed("zorbmq: trace Home\n");
    ASSERT_TRUE(SignInWith("kim@zorbmq.example", "kimpass1")) << Output();
    ASSERT_TRUE(AwaitRequest("/user/api/core/getAvailableUsername")) << Output();
    ASSERT_TRUE(ClickUntil(kSetupContinue, [&] { return !RequestsWith("/user/api/core/setUserName").empty(); }))
        << Output();

    // Kim has no friends: the interface opens on Add Friends, from the game's Home once it is back
    // (its tabs take no click while it loads).
    ASSERT_TRUE(WaitFor([&] { return Printed("zorbmq: trace Home\n") > homes; })) << Output();
    OpenSocialTab();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(WaitFor([&] { return Pixel(kSearchFieldEnd) == 0xFFFFFF; })) << "Add Friends did not open at its top";
    ASSERT_TRUE(Wheel(kNetworkList, 8));
    EXPECT_TRUE(WaitFor([&] { return Near(Pixel(kSmsTickScrolled), kTickGrey); })) << "SMS still ticked";
    const size_t profiles = RequestsWith("/user/api/core/getUserProfile").size();
    ASSERT_TRUE(OpenCategory(kCatProfile, "/user/api/core/getUserProfile")) << Output();
    ASSERT_GT(RequestsWith("/user/api/core/getUserProfile").size(), profiles);
    EXPECT_TRUE(WaitFor([&] { return Pixel(kProfileEditFace) == kButtonBlue; })) << "the profile did not open at its top";
}

}  // namespace QZByHand
