// A new account made by hand after another user signed out, with the harness of
// tests/app/ByHand.h, against the plain demo's answers (the form offers the real name): the game
// logs in once the account is signed in and closes the interface before the account flow ends;
// its Social tab then opens on a fresh Add Friends page with the account-created message.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/ByHand.h"

namespace QZByHand {

class NewAccountByHand : public SocialByHand {
protected:
    std::string Routes() const override { return DemoRoutes(); }

    // The pixels along a row of points, left to right.
    std::vector<long> Row(int y, int left, int right) const {
        const auto screen = mServer->Screen();
        std::vector<long> pixels;
        for (int x = left; x < right; ++x) pixels.push_back(QZTest::XwdPixel(screen, uint32_t(x), uint32_t(y)));
        return pixels;
    }
    // The account-created popup over the screens: its dark box.
    bool AccountCreatedShown() const {
        return PixelsIn({110, 110}, {370, 200}, [](long p) { return Near(p, kPopupBlack); }, 2) > 4000;
    }

    static constexpr long kPopupBlack = 0x191919, kTickGrey = 0xECF0F1, kTickGreen = 0x27AE60;
    // Add Friends wheeled to its end: the invitation row's SMS tick box.
    static constexpr Point kSmsTick{131, 296};
    // The registration form with the real name's row: the password, its confirmation and the age;
    // at the form's end the terms' box and Sign Up; the form's title; the popup's Start Now.
    static constexpr Point kPassword{265, 181}, kConfirm{265, 232}, kAge{190, 284}, kTermsBox{102, 135},
        kSignUp{240, 219}, kFormTitle{280, 20}, kStartNow{240, 215};
};

// As Ann: Add Friends searched for "zzz", wheeled to its end, SMS ticked; the profile's Sign out.
// The game's Sign in with a new address, the form filled, Sign Up: the game logs in and closes
// the interface. Its Social tab shows the account-created message over Add Friends at its top,
// the search field empty and SMS unticked.
TEST_F(NewAccountByHand, ANewAccountStartsOnFreshScreensAndHearsItWasMade) {
    ASSERT_TRUE(OpenCategory(kCatFriends, "/friends/user/5001/globalgroup/friendIds")) << Output();
    ASSERT_TRUE(ClickUntil(kRightTab, [&] { return Pixel(kSearchFieldEnd) == 0xFFFFFF; })) << Output();
    // The empty search field as a fresh page shows it (its placeholder).
    const std::vector<long> emptyField = Row(kSearchField.y, 125, 305);
    ASSERT_TRUE(Focus(kSearchField, {120, 40}, {310, 130}));
    ASSERT_TRUE(Type("zzz"));
    ASSERT_TRUE(Click(kSearchGo));
    ASSERT_TRUE(AwaitRequest("searchString=zzz&")) << Output();
    // Nobody found: the no-results row stands at the list's top before the list is wheeled.
    ASSERT_TRUE(WaitFor([&] { return Near(Pixel(kNoResultsAlert), kAlertYellow); })) << "no no-results row";
    ASSERT_TRUE(Wheel(kNetworkList, 8));
    ASSERT_TRUE(WaitFor([&] { return Near(Pixel(kSmsTick), kTickGrey); }));
    ASSERT_TRUE(ClickUntil(kSmsTick, [&] { return Near(Pixel(kSmsTick), kTickGreen); }));

    ASSERT_TRUE(OpenOwnProfile()) << Output();
    const size_t closed = Printed("zorbmq: trace Social closed\n");
    ASSERT_TRUE(ClickUntil(kSignOut, [&] { return Printed("zorbmq: trace Social closed\n") > closed; }));
    ASSERT_TRUE(OpenGameSignIn()) << Output();
    ASSERT_TRUE(Focus(kEmailField, {90, 150}, {390, 230}));
    ASSERT_TRUE(Type("rio.ruiz@zorbmq.example"));
    ASSERT_TRUE(Click(kEmailContinue));
    // The form checks the user name it makes of the address.
    ASSERT_TRUE(AwaitRequest("/user/api/core/isUsernameAvailableWithProfanity")) << Output();
    ASSERT_TRUE(AwaitRequest("/z2e/api/core/getOptionalRegistrationFields")) << Output();
    ASSERT_TRUE(Focus(kPassword, {165, 166}, {365, 197}));
    ASSERT_TRUE(Type("secret1"));
    ASSERT_TRUE(Focus(kConfirm, {165, 217}, {365, 248}));
    ASSERT_TRUE(Type("secret1"));
    ASSERT_TRUE(Focus(kAge, {165, 269}, {215, 300}));
    ASSERT_TRUE(Type("30"));
    ASSERT_TRUE(Click(kFormTitle));
    const std::vector<long> top = Settled(240, 100, 200, {});
    ASSERT_TRUE(Wheel(kFormMiddle, 10));
    Settled(240, 100, 200, top);
    ASSERT_TRUE(Click(kTermsBox));
    const size_t socialClosed = Printed("zorbmq: trace Social closed\n");
    ASSERT_TRUE(ClickUntil(kSignUp, [&] { return !RequestsWith("/user/api/core/registerUser").empty(); })) << Output();

    // The game logs in once the account is signed in, closing the interface, and goes Home.
    ASSERT_TRUE(WaitFor([&] {
        const std::string output = Output();
        return Printed("zorbmq: trace Social closed\n") > socialClosed &&
               output.find("zorbmq: trace Home\n", output.rfind("zorbmq: trace Social closed\n")) != std::string::npos;
    })) << Output();

    OpenSocialTab();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(WaitFor([&] { return AccountCreatedShown(); })) << "the new account was not told";
    ASSERT_TRUE(ClickUntil(kStartNow, [&] { return !AccountCreatedShown(); })) << Output();
    // Add Friends at its top, its search field empty.
    EXPECT_TRUE(WaitFor([&] { return Pixel(kSearchFieldEnd) == 0xFFFFFF && Row(kSearchField.y, 125, 305) == emptyField; }))
        << "Add Friends kept the last user's page";
    ASSERT_TRUE(Wheel(kNetworkList, 8));
    EXPECT_TRUE(WaitFor([&] { return Near(Pixel(kSmsTick), kTickGrey); })) << "SMS still ticked";
}

}  // namespace QZByHand
