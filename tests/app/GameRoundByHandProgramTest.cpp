// A round of the game's requests, from a login to the error that ends it, worked by hand in the
// plain demo: the Error screen's Retry starts a new round, and what the round before it left
// behind neither comes back as an error over the new one nor takes the sign-in's welcome back.
// The game server holds a request the test names (a route "hold" on a file the test makes), so no
// step waits on a transfer limit.

#include "tests/app/ByHand.h"

namespace QZGameRoundByHand {

using namespace QZByHand;

// The demo movie's screens: the Error screen's background (read at a corner) and its Retry.
constexpr Point kCorner{5, 5}, kRetry{240, 221};
constexpr long kErrorScreenRed = 0x7A1E1E;
constexpr const char* kLogin = "/tq/games/zorbmarquee/users?";

class GameRoundByHand : public GameScreensByHand {
protected:
    // Each case starts the demo itself, with its own game routes.
    void SetUp() override {}

    // The game server reads its routes before each request: a change holds from the next one.
    bool SetGameRoutes(const std::vector<std::pair<std::string, std::string>>& answers) {
        const std::string routes = DemoGameRoutes(answers);
        return !routes.empty() && QZTest::WriteFileText(mDir / "game_routes.json", routes);
    }
    // The demo in a window against the game routes of `answers` and the demo's social routes.
    void StartWith(const std::vector<std::pair<std::string, std::string>>& answers) {
        if (QZTest::RunShell("command -v xdotool >/dev/null").mExitCode != 0) GTEST_SKIP() << "no xdotool";
        mServer = std::make_unique<QZTest::XvfbServer>(mDir / "fb");
        if (mServer->Display().empty()) GTEST_SKIP() << "Xvfb did not start";
        ASSERT_TRUE(SetGameRoutes(answers));
        ASSERT_TRUE(QZTest::WriteFileText(mDir / "social_routes.json", DemoRoutes()));
        mDemo = QZTest::SpawnLogged({QZTest::Python(), QZTest::ToolPath("run_demo.py"), "--program", QZ_PROGRAM, "--demo",
                                     QZ_DEMO_DIR, "--work", mDir / "work", "--game-routes", mDir / "game_routes.json",
                                     "--social-routes", mDir / "social_routes.json"},
                                    {"DISPLAY=" + mServer->Display()}, mDir / "output.txt", true);
        ASSERT_GT(mDemo, 0);
    }

    bool Release(const std::string& name) { return QZTest::WriteFileText(Work(name), ""); }
    size_t GameAnswers(const std::string& line) const {
        return Occurrences(FileText(Work("game.log")), QZTest::Joined({"\nANSWER ", line}));
    }

    bool ErrorShown() const { return Near(Pixel(kCorner), kErrorScreenRed); }
    bool HomeShown() const { return Near(Pixel(kPitch), kPitchGreen) && Printed("zorbmq: trace Home\n") > 0; }
    // What the program traced since the last Retry.
    std::string SinceRetry() const {
        const std::string output = Output();
        const size_t retry = output.rfind("zorbmq: trace Retry\n");
        return retry == std::string::npos ? std::string() : output.substr(retry);
    }
    static bool HasError(const std::string& traced) {
        for (const char* error : {"trace NetworkError\n", "trace GameError\n", "trace ConnectionError\n", "trace Error\n"})
            if (traced.find(error) != std::string::npos) return true;
        return false;
    }
    // The Error screen, over a round whose login went out (the user is signed in: Retry logs in
    // again rather than starting the game afresh).
    bool ErrorAfterTheLogin() {
        return WaitFor([&] { return ErrorShown() && GameRequests(kLogin) > 0; });
    }
    bool PressRetry() { return ClickUntil(kRetry, [&] { return !ErrorShown() && !SinceRetry().empty(); }); }
};

// The round's login, still unanswered when its start failed (the constants answered with a 500),
// is dropped by the server only after the Retry's login went out (and so is a sending again of it,
// as the client does once for a kept connection the server closed): the new round carries on to
// Home, with no error shown for the login of the round before.
TEST_F(GameRoundByHand, ALateFailureOfTheRoundBeforeTheRetryChangesNoScreen) {
    StartWith({{"/tq/games/zorbmarquee/action/static/constants*", "\"status\": 500"},
               {"/tq/games/zorbmarquee/users*", QZTest::Joined({HeldUntil("first"), ", \"drop\": true"})}});
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(ErrorAfterTheLogin()) << Output();
    ASSERT_EQ(GameRequests(kLogin), 1u);
    // The Retry's login is held in its turn, until the first one has been dropped.
    ASSERT_TRUE(SetGameRoutes({{"/tq/games/zorbmarquee/users*", HeldUntil("second")}}));
    ASSERT_TRUE(PressRetry()) << Output();
    ASSERT_TRUE(WaitFor([&] { return GameRequests(kLogin) == 2; })) << Output();
    ASSERT_TRUE(SetGameRoutes({{"/tq/games/zorbmarquee/users*", "\"drop\": true"}}));
    ASSERT_TRUE(Release("first"));
    ASSERT_TRUE(WaitFor([&] { return GameAnswers(QZTest::Joined({"0 GET ", kLogin})) > 0; })) << Output();
    ASSERT_TRUE(Release("second"));
    ASSERT_TRUE(WaitFor([&] { return HomeShown() || HasError(SinceRetry()); })) << Output();
    EXPECT_FALSE(HasError(SinceRetry())) << Output();
    EXPECT_TRUE(HomeShown()) << Output();
}

// A game-server error that holds the start-up (the constants'), then Retry to Home: Home's first
// Messages still shows the sign-in's welcome back (a message of the program's own, asked of no
// server), whose end asks for the server's global message.
TEST_F(GameRoundByHand, TheWelcomeBackOutlivesAGameServerError) {
    StartWith({{"/tq/games/zorbmarquee/action/static/constants*", "\"status\": 500"}});
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(ErrorAfterTheLogin()) << Output();
    ASSERT_TRUE(SetGameRoutes({}));
    ASSERT_TRUE(PressRetry()) << Output();
    ASSERT_TRUE(WaitFor([&] { return HomeShown(); })) << Output();
    const size_t asked = RequestsWith("/z2e/api/core/getLogoMessages").size();
    const size_t global = RequestsWith("messageType=nimbus_logo_dynamic").size();
    // Messages until a bubble stands by the logo: each press is looked after for a while.
    ASSERT_TRUE(Until([&] { return Click(kMessages); }, [&] { return BubbleClose().has_value(); })) << Output();
    EXPECT_EQ(RequestsWith("/z2e/api/core/getLogoMessages").size(), asked)
        << "the first bubble was a server's message, not the welcome back";
    // The welcome back closes by itself.
    EXPECT_TRUE(WaitFor([&] { return RequestsWith("messageType=nimbus_logo_dynamic").size() > global; })) << Output();
}

}  // namespace QZGameRoundByHand
