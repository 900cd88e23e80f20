// The welcome back after a sign-in by the form, worked by hand with the harness of
// tests/app/ByHand.h: as at start-up, the first press of Home's Messages brings it, and once it
// closes the game asks the server for the global message that follows a welcome back.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "tests/app/ByHand.h"

namespace {

using namespace QZByHand;

class WelcomeBackByHand : public GameScreensByHand {
protected:
    // The global message's requests so far.
    size_t GlobalAsked() const { return RequestsWith("messageType=nimbus_logo_dynamic").size(); }
    // A bubble by the floating logo within a few looks after one press of Messages.
    std::optional<QZByHand::Point> BubbleAfterOnePress() {
        if (!Click(kMessages)) return std::nullopt;
        std::optional<QZByHand::Point> close;
        WaitFor([&] { return (close = BubbleClose()).has_value() || Printed("zorbmq: trace Logo\n") > mLogoPresses; });
        for (int look = 0; look < 50 && !close; ++look) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            close = BubbleClose();
        }
        mLogoPresses = Printed("zorbmq: trace Logo\n");
        return close;
    }
    // Closed by hand (or by its own time).
    bool CloseBubble(QZByHand::Point close) { return Click(close) && WaitFor([&] { return !BubbleClose(); }); }

    size_t mLogoPresses = 0;
};

// Start-up's welcome back first (the game paces its messages: Messages is pressed until a bubble
// comes), then Sign out, the game's Sign in with Ann's address and password by the form, Home:
// the first press of Messages brings the welcome back, and closing it brings the global message's
// request without another press.
TEST_F(WelcomeBackByHand, TheFirstMessagesAfterASignInByTheFormWelcomesBack) {
    std::optional<QZByHand::Point> startUp;
    for (int press = 0; press < 20 && !startUp; ++press) startUp = BubbleAfterOnePress();
    ASSERT_TRUE(startUp) << "no welcome back at start-up: " << Output();
    ASSERT_TRUE(CloseBubble(*startUp));

    OpenSocialTab();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(SignInAgainToHome()) << Output();
    const size_t asked = GlobalAsked();
    const std::optional<QZByHand::Point> welcome = BubbleAfterOnePress();
    ASSERT_TRUE(welcome) << "the first Messages after the sign-in showed no bubble: " << Output();
    EXPECT_EQ(GlobalAsked(), asked) << "the bubble is the server's, not the welcome back";
    ASSERT_TRUE(CloseBubble(*welcome));
    EXPECT_TRUE(WaitFor([&] { return GlobalAsked() > asked; })) << "no global message asked after the welcome back";
}

}  // namespace
