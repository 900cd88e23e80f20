// The sign-in page's password reminder worked by hand, with the harness of tests/app/ByHand.h: the
// bubble at the category bar's logo leaves the page's links free, so a person who reads it can
// still click Create Account and go back to the e-mail page.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/ByHand.h"

namespace {

using namespace QZByHand;

// The sign-in page: its Create Account link under Sign In, a point of Sign In's face left of its
// title, its back button. The e-mail page: a point of its field's face, right of any address it shows.
inline constexpr Point kReminderCreateAccount{240, 223}, kReminderSignInFace{185, 181}, kReminderSignInBack{366, 20},
                kReminderEmailFace{380, 205};
inline constexpr long kReminderSignInOrange = 0xE67D21;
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
    static bool EmailPageIn(const std::vector<uint8_t>& screen) {
        return QZTest::XwdPixel(screen, uint32_t(kReminderEmailFace.x), uint32_t(kReminderEmailFace.y)) == 0xFFFFFF;
    }
    static bool PasswordPageIn(const std::vector<uint8_t>& screen) {
        return Near(QZTest::XwdPixel(screen, uint32_t(kReminderSignInFace.x), uint32_t(kReminderSignInFace.y)),
                    kReminderSignInOrange);
    }

    // On the e-mail page: the known address typed and continued, until the server was asked for it.
    bool ContinueWithKnownAddress() {
        const size_t checks = RequestsWith("/user/api/core/getRegisteredUsersByEmail").size();
        // The field keeps the address typed before: it is emptied first.
        return Focus(kEmailField, {90, 150}, {390, 230}) && Key("End") &&
               Xdotool({"key", "--repeat", "40", "--delay", "10", "BackSpace"}) && Type(kReminderKnownAddress) &&
               Click(kEmailContinue) &&
               WaitFor([&] { return RequestsWith("/user/api/core/getRegisteredUsersByEmail").size() > checks; });
    }
    // Whether the reminder stood in the first look at the window showing a page; nullopt when the
    // page never came.
    std::optional<bool> ReminderOnceDrawn(bool (*page)(const std::vector<uint8_t>&)) const {
        std::optional<bool> reminder;
        WaitFor([&] {
            const auto screen = mServer->Screen();
            if (!page(screen)) return false;
            reminder = ReminderIn(screen);
            return true;
        });
        return reminder;
    }
    bool ToEmailPage() { return WaitFor([&] { return EmailPageIn(mServer->Screen()); }); }
};

// Signed out, on the password page of a known address with the reminder showing: a click on
// Create Account goes back to the e-mail page, and the reminder leaves with its page.
TEST_F(ReminderByHand, CreateAccountIsClickedBesideTheReminder) {
    ASSERT_TRUE(SignOutToGameSignIn()) << Output();

    // The reminder closes by itself after a while: on a machine slow enough for it to leave before
    // it is seen or before the finger is down, the page is opened again for another try.
    bool pressedBesideIt = false;
    for (int attempt = 0; attempt < 5 && !pressedBesideIt; ++attempt) {
        ASSERT_TRUE(ContinueWithKnownAddress()) << "the address was not sent: " << Output();
        const std::optional<bool> reminder = ReminderOnceDrawn(PasswordPageIn);
        ASSERT_TRUE(reminder.has_value()) << "no password page for the known address: " << Output();
        if (!*reminder) {
            ASSERT_TRUE(Click(kReminderSignInBack) && ToEmailPage()) << Output();
            continue;
        }
        const size_t answered = Answered();
        ASSERT_TRUE(Xdotool({"mousemove", std::to_string(kReminderCreateAccount.x), std::to_string(kReminderCreateAccount.y),
                             "mousedown", "1"}));
        pressedBesideIt = ReminderIn(mServer->Screen());
        ASSERT_TRUE(Xdotool({"mouseup", "1"}));
        ASSERT_TRUE(WaitFor([&] { return Answered() > answered; })) << Output();
        // Without the reminder the link leads there too; the next try starts from it.
        if (!pressedBesideIt) {
            ASSERT_TRUE(ToEmailPage()) << Output();
        }
    }
    ASSERT_TRUE(pressedBesideIt) << "the reminder never stood long enough for a click";
    // The e-mail page, in its first picture without the reminder.
    const std::optional<bool> bubbleOnIt = ReminderOnceDrawn(EmailPageIn);
    ASSERT_TRUE(bubbleOnIt.has_value()) << "Create Account did not lead to the e-mail page: " << Output();
    EXPECT_FALSE(*bubbleOnIt) << "the reminder stayed over the e-mail page";
    // A new account starts again with another address: the field holds none (its text is black,
    // its placeholder grey), so Continue cannot lead back to this password page.
    const int typed = PixelsIn({kEmailField.x - 140, kEmailField.y - 10}, {kEmailField.x + 140, kEmailField.y + 10},
                               [](long p) { return p >= 0 && (p >> 16 & 0xFF) < 0x50 && (p >> 8 & 0xFF) < 0x50 && (p & 0xFF) < 0x50; });
    EXPECT_EQ(typed, 0) << "the e-mail page still holds the address";
}

}  // namespace
