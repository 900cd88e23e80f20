// The start-up's automatic sign-in worked by hand when the social server refuses Ann's auth token
// (an answer: asking again meets the same no) or leaves it unanswered (asking again may work):
// the refusal is told once in the server's words and its OK leads to the sign-in screen, from
// which Ann signs in and reaches Home; the unanswered one keeps Retry.

#include <gtest/gtest.h>

#include <string>

#include "tests/app/ByHand.h"

// In the harness's namespace, so its names come first whatever the other files of a batch define.
namespace QZByHand {
namespace refused_sign_in {

// The demo movie's Error screen: a point of its background, and its one button (OK or Retry).
constexpr Point kCorner{5, 5}, kErrorButton{240, 221};
constexpr long kErrorScreenRed = 0x7A1E1E;

class RefusedSignInByHand : public GameScreensByHand {
protected:
    // Each case starts the demo itself, with Ann's first auth token answered `answer`.
    void SetUp() override {}

    void StartWithAuthToken(const std::string& answer) {
        if (QZTest::RunShell("command -v xdotool >/dev/null").mExitCode != 0) GTEST_SKIP() << "no xdotool";
        mServer = std::make_unique<QZTest::XvfbServer>(mDir / "fb");
        if (mServer->Display().empty()) GTEST_SKIP() << "Xvfb did not start";
        ASSERT_TRUE(QZTest::WriteFileText(
            mDir / "social_routes.json",
            WithFirstRoutes(DemoRoutes(), R"(
    {"path": "/user/api/core/getAuthToken", "query": {"uid": "1001"}, "times": 1, )" + answer + "},")));
        mDemo = QZTest::SpawnLogged({QZTest::Python(), QZTest::ToolPath("run_demo.py"), "--program", QZ_PROGRAM, "--demo",
                                     QZ_DEMO_DIR, "--work", mDir / "work", "--social-routes", mDir / "social_routes.json"},
                                    {"DISPLAY=" + mServer->Display()}, mDir / "output.txt", true);
        ASSERT_GT(mDemo, 0);
    }
    bool ErrorShown() const { return Near(Pixel(kCorner), kErrorScreenRed); }
    // The Error screen shows, `message` traced.
    bool ErrorSays(const std::string& message) const {
        return ErrorShown() && Printed("zorbmq: trace " + message + "\n") > 0;
    }
};

TEST_F(RefusedSignInByHand, ARefusalIsToldInTheServersWordsThenTheSignInLeadsHome) {
    StartWithAuthToken(R"("status": 403, "headers": {"Content-Type": "application/json"}, "body": "{\"resultCode\": -1, \"userMessage\": \"Ann may not sign in from here.\"}")");
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor([&] { return ErrorSays("The server refused the sign-in: Ann may not sign in from here."); }))
        << Output();
    // Told once: its OK leads on to the sign-in screen, not back to the same refusal.
    ASSERT_TRUE(ClickUntil(kErrorButton, [&] { return !ErrorShown(); })) << Output();
    ASSERT_TRUE(WaitFor([&] { return Printed("zorbmq: trace SignIn\n") > 0; })) << Output();
    EXPECT_EQ(Printed("zorbmq: trace OK\n"), 1u) << Output();
    EXPECT_EQ(Printed("zorbmq: trace Retry\n"), 0u) << Output();
    EXPECT_EQ(Printed("zorbmq: trace SignInFailed\n"), 1u) << Output();
    ASSERT_TRUE(OpenGameSignIn()) << Output();
    ASSERT_TRUE(SignInWith("ann@zorbmq.example", "kickoff7")) << Output();
    EXPECT_TRUE(WaitFor([&] { return Printed("zorbmq: trace Home\n") > 0 && Near(Pixel(kPitch), kPitchGreen); }))
        << Output();
    EXPECT_EQ(GameRequests("/tq/games/zorbmarquee/users?"), 1u) << FileText(Work("game.log"));
}

TEST_F(RefusedSignInByHand, NoAnswerKeepsRetry) {
    StartWithAuthToken(R"("status": 503, "body": "")");
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor([&] { return ErrorSays("Could not sign in. Check the connection."); })) << Output();
    ASSERT_TRUE(ClickUntil(kErrorButton, [&] { return Printed("zorbmq: trace Retry\n") > 0; })) << Output();
    EXPECT_EQ(Printed("zorbmq: trace OK\n"), 0u) << Output();
}

}  // namespace refused_sign_in
}  // namespace QZByHand
