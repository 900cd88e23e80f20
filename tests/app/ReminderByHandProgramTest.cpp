// The sign-in page's password reminder worked by hand, with the harness of tests/app/ByHand.h: the
// bubble at the category bar's logo leaves the page's links free, so a person who reads it can
// still click Create Account and go back to the e-mail page.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/app/ByHand.h"

namespace {

using namespace QZByHand;

// The sign-in page's Create Account link, under Sign In. The e-mail page: a point of its field's
// face, right of any address it shows.
inline constexpr Point kReminderCreateAccount{240, 223}, kReminderEmailFace{380, 205};
inline constexpr const char* kReminderKnownAddress = "ann@zorbmq.example";

class ReminderByHand : public SocialByHand {
protected:
    std::string Routes() const override { return DemoRoutes(); }

    // The reminder's bubble in a look at the window: its close button's red.
    static bool ReminderIn(const std::vector<uint8_t>& screen) {
        int red = 0;
        for (uint32_t y = 0; y < 320; y += 2)
            for (uint32_t x = 0; x < 480; x += 2) red += Near(QZTest::XwdPixel(screen, x, y), kBubbleCloseRed);
        return red > 40;
    }
    bool ReminderShown() const { return ReminderIn(mServer->Screen()); }
    static bool EmailPageIn(const std::vector<uint8_t>& screen) {
        return QZTest::XwdPixel(screen, uint32_t(kReminderEmailFace.x), uint32_t(kReminderEmailFace.y)) == 0xFFFFFF;
    }

    // From the e-mail page, the known address continued to its sign-in page; done once the page's
    // reminder shows.
    bool OpenPasswordPage() {
        const size_t checks = RequestsWith("/user/api/core/getRegisteredUsersByEmail").size();
        // The field keeps the address typed before: it is emptied first.
        return Focus(kEmailField, {90, 150}, {390, 230}) && Key("End") &&
               Xdotool({"key", "--repeat", "40", "--delay", "10", "BackSpace"}) && Type(kReminderKnownAddress) &&
               Click(kEmailContinue) &&
               WaitFor([&] { return RequestsWith("/user/api/core/getRegisteredUsersByEmail").size() > checks; }) &&
               WaitFor([&] { return ReminderShown(); });
    }
};

// Signed out, on the password page of a known address with the reminder showing: a click on
// Create Account goes back to the e-mail page, and the reminder leaves with its page.
TEST_F(ReminderByHand, CreateAccountIsClickedBesideTheReminder) {
    ASSERT_TRUE(OpenOwnProfile()) << Output();
    ASSERT_TRUE(ClickUntil(kSignOut, [&] { return Printed("zorbmq: trace RestartGame\n") > 0; })) << Output();
    ASSERT_TRUE(WaitFor([&] {
        const std::string output = Output();
        return output.find("zorbmq: trace SignIn\n", output.find("zorbmq: trace RestartGame\n")) != std::string::npos;
    })) << Output();
    ASSERT_TRUE(OpenGameSignIn()) << Output();

    // The reminder closes by itself after a while: on a machine slow enough for it to leave before
    // the finger is down, the page is opened again for another try.
    bool pressedBesideIt = false;
    for (int attempt = 0; attempt < 5 && !pressedBesideIt; ++attempt) {
        ASSERT_TRUE(OpenPasswordPage()) << "no reminder on the sign-in page: " << Output();
        const size_t answered = Answered();
        ASSERT_TRUE(Xdotool({"mousemove", std::to_string(kReminderCreateAccount.x), std::to_string(kReminderCreateAccount.y),
                             "mousedown", "1"}));
        pressedBesideIt = ReminderShown();
        ASSERT_TRUE(Xdotool({"mouseup", "1"}));
        ASSERT_TRUE(WaitFor([&] { return Answered() > answered; })) << Output();
        // Without the reminder the link leads there too; the next try starts from it.
        if (!pressedBesideIt) ASSERT_TRUE(WaitFor([&] { return EmailPageIn(mServer->Screen()); })) << Output();
    }
    ASSERT_TRUE(pressedBesideIt) << "the reminder never stood long enough for a click";
    // The e-mail page, in its first picture without the reminder.
    bool bubbleOnIt = true;
    ASSERT_TRUE(WaitFor([&] {
        const auto screen = mServer->Screen();
        if (!EmailPageIn(screen)) return false;
        bubbleOnIt = ReminderIn(screen);
        return true;
    })) << "Create Account did not lead to the e-mail page: " << Output();
    EXPECT_FALSE(bubbleOnIt) << "the reminder stayed over the e-mail page";
}

}  // namespace
