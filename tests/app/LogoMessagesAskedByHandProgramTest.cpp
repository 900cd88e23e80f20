// Home's Messages pressed in quick succession, with the harness of tests/app/ByHand.h: the
// message a press asks of the server is shown when it comes, also while the welcome back (which
// closes by itself) stands by the floating logo.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/app/ByHand.h"

namespace QZByHand {

class LogoMessagesAskedByHand : public GameScreensByHand {
protected:
    // A bubble by the logo with a button (the game's named messages have one; the welcome back
    // and the global message have none).
    bool ButtonBubbleShown() const {
        return PixelsIn({150, 0}, {425, 130}, [](long p) { return Near(p, kBubbleButtonGreen); }, 2) > 100;
    }
    static constexpr long kBubbleButtonGreen = 0x00B894;
};

// The first press after the sign-in brings the welcome back; the presses that follow at once
// reach the game's next message, which replaces the welcome.
TEST_F(LogoMessagesAskedByHand, AMessageAskedWhileTheWelcomeStandsIsShown) {
    const size_t logos = Printed("zorbmq: trace Logo\n");
    ASSERT_TRUE(ClickUntil(kMessages, [&] { return Printed("zorbmq: trace Logo\n") > logos; })) << Output();
    ASSERT_TRUE(WaitFor([&] { return BubbleClose().has_value(); })) << "no welcome back";
    ASSERT_FALSE(ButtonBubbleShown());
    // One burst of presses, within the welcome's few seconds: the game's pace lets a message
    // through within them.
    const size_t before = Printed("zorbmq: trace Logo\n");
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(kMessages.x), std::to_string(kMessages.y), "click", "--repeat", "12",
                         "--delay", "80", "1"}));
    ASSERT_TRUE(WaitFor([&] { return Printed("zorbmq: trace Logo\n") >= before + 12; })) << Output();
    EXPECT_TRUE(WaitFor([&] { return ButtonBubbleShown(); })) << "the message asked for was not shown\n" << Output();
}

}  // namespace QZByHand
