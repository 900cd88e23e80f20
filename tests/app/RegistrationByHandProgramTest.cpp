// A new account made by hand in the program's window, with the harness of tests/app/ByHand.h,
// against the plain demo's social answers with the three optional fields offered: the form's
// fields typed (Tab to the next on the screen), the gender and the terms clicked, Sign Up. The
// game logs in once the new account is signed in and closes the interface; the profile and the
// default privacy still reach the server, and the new profile, opened again, reads them back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/ByHand.h"

namespace {

using namespace QZByHand;

// The form's points with its three optional rows: at its top, the real name's female box; scrolled
// to its end, the terms' box.
constexpr Point kFemaleBox{267, 232}, kTermsBoxScrolled{102, 135}, kFormTitle{280, 20};
// The form's real-name row under the user name (x 165 to 365, y 115 to 146): its text, and its
// clear button at its right end; the form's Back in its bar.
constexpr Point kRealNameRow{240, 130}, kRealNameTextFrom{170, 118}, kRealNameTextTo{338, 143}, kRealNameClear{351, 130},
                kRealNameClearFrom{340, 119}, kRealNameClearTo{364, 142}, kFormBack{366, 21};
constexpr long kClearButtonGrey = 0x9E9EA6;

class RegistrationByHand : public SocialByHand {
protected:
    std::string Routes() const override {
        std::string routes = DemoRoutes();
        const std::string optional =
            R"({"path": "/z2e/api/core/getOptionalRegistrationFields", "headers": {"Content-Type": "application/json"},)"
            R"( "body": "{\"resultCode\": 0, \"optionalRegistrationFields\": [{\"fieldId\": 1, \"fieldType\": 1, \"label\":)"
            R"( \"Real name\", \"position\": 1, \"screenType\": 1}, {\"fieldId\": 2, \"fieldType\": 2, \"label\": \"Phone\",)"
            R"( \"position\": 2, \"screenType\": 1}, {\"fieldId\": 3, \"fieldType\": 3, \"label\": \"Gender\", \"position\":)"
            R"( 3, \"screenType\": 1}]}"},)";
        return WithFirstRoutes(routes, optional);
    }
};

TEST_F(RegistrationByHand, ANewAccountsOptionalFieldsReachItsProfile) {
    ASSERT_TRUE(OpenRegistrationForm("rio.ruiz@zorbmq.example")) << Output();
    ASSERT_TRUE(AwaitRequest("/z2e/api/core/getOptionalRegistrationFields")) << Output();
    // From the user name on, Tab leads through the fields as they stand on the screen: the real
    // name and the phone number under it, the password, its confirmation and the age.
    ASSERT_TRUE(Focus(kUsernameField, {160, 60}, {370, 100}));
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(Key("BackSpace"));
    for (const char* text : {"rioruiz", "Rio Ruiz", "0123456789", "secret1", "secret1", "30"}) {
        if (std::string(text) != "rioruiz") {
            ASSERT_TRUE(Key("Tab"));
        }
        ASSERT_TRUE(Type(text));
    }
    // The keyboard goes by a click beside the fields; the form's top shows the gender boxes.
    ASSERT_TRUE(Click(kFormTitle));
    ASSERT_TRUE(Wheel(kFormMiddle, 10, false));
    const std::vector<long> top = Settled(240, 100, 200, {});
    ASSERT_TRUE(Click(kFemaleBox));
    // At the form's end: the terms' box and Sign Up.
    ASSERT_TRUE(Wheel(kFormMiddle, 10));
    Settled(240, 100, 200, top);
    ASSERT_TRUE(Click(kTermsBoxScrolled));
    const size_t closed = Printed("zorbmq: trace Social closed\n");
    ASSERT_TRUE(Click(kSignUpScrolled));
    const auto registered = AwaitRequest("/user/api/core/registerUser");
    ASSERT_TRUE(registered) << Output();
    EXPECT_NE(registered->mBody.find("rioruiz"), std::string::npos) << registered->mBody;

    // The game logs in once the new account is signed in, closing the interface, and goes Home.
    ASSERT_TRUE(WaitFor([&] {
        const std::string output = Output();
        return Printed("zorbmq: trace Social closed\n") > closed &&
               output.find("zorbmq: trace Home\n", output.rfind("zorbmq: trace Social closed\n")) != std::string::npos;
    })) << Output();
    // The profile with the typed values, and the default privacy, reached the server.
    const auto profile = AwaitRequest("/user/api/core/changeUserProfile");
    ASSERT_TRUE(profile) << Output();
    for (const char* part : {"\"firstName\":\"Rio\"", "\"lastName\":\"Ruiz\"", "\"gender\":\"female\"",
                             "\"mobileNumber\":\"(012) 345-6789\""})
        EXPECT_NE(profile->mBody.find(part), std::string::npos) << part << " in " << profile->mBody;
    // The server hands each new account a keystone of its own: the visibility's path names it.
    std::optional<Request> visibility;
    WaitFor([&] {
        for (const Request& request : RequestsWith("/visibility"))
            if (request.mLine.starts_with("POST /friends/user/")) visibility = request;
        return visibility.has_value();
    });
    ASSERT_TRUE(visibility) << Output();
    EXPECT_EQ(visibility->mBody, "Everyone");
    const std::string user = "POST /friends/user/";
    const std::string keystone = visibility->mLine.substr(user.size(), visibility->mLine.find('/', user.size()) - user.size());
    ASSERT_TRUE(AwaitRequest("&keystoneUid=" + keystone + "&visible=EVERYONE&")) << Output();

    // Opened again, the own profile is the new account's, asked after its change was taken (the
    // new account is first told it was made; Start Now closes that).
    OpenSocialTab();
    ASSERT_FALSE(HasFatalFailure());
    const auto told = [&] {
        return PixelsIn({110, 110}, {370, 200}, [](long p) { return Near(p, 0x191919); }, 2) > 4000;
    };
    ASSERT_TRUE(WaitFor(told)) << "the new account was not told";
    ASSERT_TRUE(ClickUntil(Point{240, 215}, [&] { return !told(); })) << Output();
    const auto asked = [&] {
        size_t count = 0;
        for (const Request& request : RequestsWith("/user/api/core/getUserProfile?"))
            count += request.mLine.find("keystoneId=" + keystone) != std::string::npos;
        return count;
    };
    const size_t before = asked();
    ASSERT_TRUE(OpenOwnProfile()) << Output();
    EXPECT_GT(asked(), before) << Output();
}

// The real-name row's clear button, as a person works it: the row clicked and typed into shows
// the button at its right end; a click on it empties the row, whose example name shows again;
// Back leaves the form.
TEST_F(RegistrationByHand, TheRealNameRowsClearButtonEmptiesIt) {
    ASSERT_TRUE(OpenRegistrationForm("ria.ruiz@zorbmq.example")) << Output();
    ASSERT_TRUE(AwaitRequest("/z2e/api/core/getOptionalRegistrationFields")) << Output();
    // The row's typed letters (black), its example name (light grey; typed letters have grey
    // edges too, so it counts only where nothing black is) and its clear button, by their colours.
    const auto grey = [](long p, long from, long to) {
        const long r = (p >> 16) & 0xFF;
        return p >= 0 && Near(p, r * 0x010101) && r >= from && r <= to;
    };
    const auto typed = [&] { return PixelsIn(kRealNameTextFrom, kRealNameTextTo, [&](long p) { return grey(p, 0, 0x30); }); };
    const auto example = [&] { return PixelsIn(kRealNameTextFrom, kRealNameTextTo, [&](long p) { return grey(p, 0xA8, 0xD0); }); };
    const auto button = [&] {
        return PixelsIn(kRealNameClearFrom, kRealNameClearTo, [](long p) { return Near(p, kClearButtonGrey); });
    };
    ASSERT_TRUE(WaitFor([&] { return example() > 40 && typed() == 0; })) << "the real-name row is not shown";
    ASSERT_TRUE(Focus(kRealNameRow, kRealNameTextFrom, kRealNameClearTo));
    ASSERT_TRUE(Type("Rio Ruiz"));
    ASSERT_TRUE(WaitFor([&] { return typed() > 40 && button() > 60; })) << Output();
    ASSERT_TRUE(Click(kRealNameClear));
    ASSERT_TRUE(WaitFor([&] { return typed() == 0 && example() > 40 && button() == 0; })) << Output();
    // Back leaves the form for the e-mail page (its Continue in the buttons' orange).
    ASSERT_TRUE(ClickUntil(kFormBack, [&] { return Near(Pixel(kEmailContinue), kDoneOrange); })) << Output();
}

}  // namespace
