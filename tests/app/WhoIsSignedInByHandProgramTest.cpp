// Who is signed in across a hide and show of the window, worked by hand on the plain demo: the
// automatic sign-in the foreground starts finds the person who signed in last on the device, and
// one that a server leaves unanswered keeps that person signed in rather than fall back to an
// anonymous user; a later sign-in by another person makes its own game login.

#include <gtest/gtest.h>

#include <string>

#include "tests/app/ByHand.h"

// In the harness's namespace, so its names come first whatever the other files of a batch define.
namespace QZByHand {
namespace who_is_signed_in {

// The account set-up of an address the identity service knows and this game does not: Continue
// under the user name it proposes.
constexpr Point kSetupContinue{240, 264};
// The social transfer limit of these runs.
constexpr int kLimitSeconds = 8;

class WhoIsSignedInByHand : public GameScreensByHand {
protected:
    std::vector<std::string> ExtraOptions() const override { return {"--social-limit", std::to_string(kLimitSeconds)}; }
    void TearDown() override {
        if (mPausedGame) Signal(SIGCONT);
        GameScreensByHand::TearDown();
    }

    bool Signal(int number) {
        const std::string pid = FileText(Work("game.pid"));
        if (pid.empty() || kill(pid_t(std::stol(pid)), number) != 0) return false;
        mPausedGame = number == SIGSTOP;
        return true;
    }
    // The game's logins on the game server.
    size_t GameLogins() const { return GameRequests("/tq/games/zorbmarquee/users?"); }
    // From the open social interface Ann signs out; Kim signs in (an address the game does not
    // know yet: the account set-up follows), and the game is back at Home.
    bool SignOutAndSignInKim() {
        if (!SignOutToGameSignIn()) return false;
        const size_t homes = Printed("zorbmq: trace Home\n");
        return SignInWith("kim@zorbmq.example", "kimpass1") && AwaitRequest("/user/api/core/getAvailableUsername") &&
               ClickUntil(kSetupContinue, [&] { return !RequestsWith("/user/api/core/setUserName").empty(); }) &&
               WaitFor([&] { return Printed("zorbmq: trace Home\n") > homes; });
    }
    // The uid the last auth-token request of the social server asked for.
    std::string LastAuthTokenUid() const {
        const auto requests = RequestsWith(kForegroundSignIn);
        if (requests.empty()) return "";
        const std::string& line = requests.back().mLine;
        const size_t at = line.find("uid=");
        return at == std::string::npos ? "" : line.substr(at + 4, line.find_first_of("& ", at) - at - 4);
    }

    bool mPausedGame = false;
};

// Kim signed in last: the foreground's sign-in signs her in again, not Ann, and the game keeps
// her game session.
TEST_F(WhoIsSignedInByHand, TheLastPersonSignedInStaysSignedIn) {
    OpenSocialTab();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(SignOutAndSignInKim()) << Output();
    ASSERT_EQ(LastAuthTokenUid(), "1201");
    const size_t logins = GameLogins();
    HideAndShowTheWindow();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(LastAuthTokenUid(), "1201") << Output();
    EXPECT_EQ(GameLogins(), logins);
}

// Another application of the maker signs Kim in on the device while the game is hidden: the
// foreground's sign-in finds her as the device's last user and signs her in, and the game follows,
// logging in again under her.
TEST_F(WhoIsSignedInByHand, AnotherPersonAtTheForegroundMakesTheirOwnGameLogin) {
    const auto latest = RequestsWith("/user/api/iphone/getLatestUid?");
    ASSERT_FALSE(latest.empty());
    const std::string& line = latest.back().mLine;
    const size_t at = line.find("udid=");
    ASSERT_NE(at, std::string::npos) << line;
    const std::string device = line.substr(at + 5, line.find_first_of("& ", at) - at - 5);
    const size_t logins = GameLogins();
    HideAndShowTheWindow([&] {
        const std::string other = "https://localhost:" + FileText(Work("social.port")) +
                                  "/user/api/iphone/authenticateUser?uid=1201&encryptedToken=enc-k2&udid=" + device;
        ASSERT_EQ(QZTest::RunCommand({"curl", "-sf", "--max-time", "60", "--cacert", QZ_DEMO_DIR "/certs/ca.pem", other}).mExitCode, 0);
    });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(LastAuthTokenUid(), "1201") << Output();
    EXPECT_TRUE(WaitFor([&] { return GameLogins() > logins; })) << Output();
}

// The game server (which holds the game backend's sessions) is paused across a foreground until
// well past the sign-in's limit: no anonymous id is asked for, and once it answers again Ann is
// still signed in (her own profile opens). Signing out and in as Kim then makes a game login.
TEST_F(WhoIsSignedInByHand, ASilentServerAtTheForegroundKeepsThePersonSignedIn) {
    ASSERT_TRUE(Signal(SIGSTOP));
    HideAndShowTheWindow();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(LastAuthTokenUid(), "1001");
    // The sign-in waits on the paused server; nothing may fall back while it does, nor once its
    // limit has passed.
    const auto deadline = Clock::now() + std::chrono::seconds(3 * kLimitSeconds);
    const auto anonymous = [&] { return !RequestsWith("/user/api/iphone/getAnonUid").empty(); };
    WaitFor([&] { return anonymous() || Clock::now() > deadline; });
    EXPECT_FALSE(anonymous()) << FileText(Work("social.log"));
    ASSERT_TRUE(Signal(SIGCONT));

    OpenSocialTab();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(anonymous());

    // Her own profile opens (she signs out from it), then Kim signs in and the game logs in anew.
    const size_t profiles = RequestsWith("/user/api/core/getUserProfile").size();
    const size_t logins = GameLogins();
    ASSERT_TRUE(SignOutAndSignInKim()) << Output();
    const auto asked = RequestsWith("/user/api/core/getUserProfile");
    ASSERT_GT(asked.size(), profiles);
    EXPECT_NE(asked[profiles].mLine.find("keystoneId=5001"), std::string::npos) << asked[profiles].mLine;
    EXPECT_TRUE(WaitFor([&] { return GameLogins() > logins; })) << Output();
}

// At start-up every step of the sign-in is answered within the limit, but slowly enough that the
// steps together take longer: Loading gives way to "Sign-in failed" with Retry at the sign-in's one
// limit, before it sent its later steps; once the server answers quickly, Retry reaches Home.
class StartupSignInLimitByHand : public GameScreensByHand {
protected:
    void SetUp() override {}
};

TEST_F(StartupSignInLimitByHand, TheSignInsWholeWaitHasOneLimit) {
    // The demo movie's Error screen: a point of its background, and its Retry.
    constexpr Point kCorner{5, 5}, kRetry{240, 221};
    constexpr long kErrorScreenRed = 0x7A1E1E;
    if (QZTest::RunShell("command -v xdotool >/dev/null").mExitCode != 0) GTEST_SKIP() << "no xdotool";
    mServer = std::make_unique<QZTest::XvfbServer>(mDir / "fb");
    if (mServer->Display().empty()) GTEST_SKIP() << "Xvfb did not start";
    const std::string stall = std::to_string(kLimitSeconds * 5 / 8);
    ASSERT_TRUE(QZTest::WriteFileText(mDir / "social_routes.json", WithFirstRoutes(DemoRoutes(), R"(
    {"path": "/test/quick", "body": "quick"},
    {"path": "/user/api/iphone/getLatestUid", "until": "/test/quick", "stall": )" + stall + R"(, "headers": {"Content-Type": "application/json"},
     "body": "{\"resultCode\": 0, \"uid\": \"1001\", \"isAnon\": false, \"byPass\": false}"},
    {"path": "/user/api/iphone/getEncryptedToken", "until": "/test/quick", "stall": )" + stall + R"(, "headers": {"Content-Type": "application/json"},
     "body": "{\"resultCode\": 0, \"encryptedToken\": \"enc-a+/=\"}"},)")));
    mDemo = QZTest::SpawnLogged({QZTest::Python(), QZTest::ToolPath("run_demo.py"), "--program", QZ_PROGRAM, "--demo",
                                 QZ_DEMO_DIR, "--work", mDir / "work", "--social-routes", mDir / "social_routes.json",
                                 "--", "--social-limit", std::to_string(kLimitSeconds), "--signin-limit",
                                 std::to_string(kLimitSeconds)},
                                {"DISPLAY=" + mServer->Display()}, mDir / "output.txt", true);
    ASSERT_GT(mDemo, 0);
    const auto shows = [&](long colour) { return Near(Pixel(kCorner), colour); };

    ASSERT_TRUE(WaitFor([&] { return Printed("zorbmq: trace Sign-in failed\n") > 0 && shows(kErrorScreenRed); }))
        << Output();
    EXPECT_EQ(Printed("zorbmq: trace Home\n"), 0u) << Output();
    EXPECT_TRUE(RequestsWith("/user/api/iphone/authenticateUser?").empty()) << FileText(Work("social.log"));
    EXPECT_TRUE(RequestsWith("/user/api/iphone/getAnonUid?").empty()) << FileText(Work("social.log"));

    const std::string quick = "https://localhost:" + FileText(Work("social.port")) + "/test/quick";
    ASSERT_EQ(QZTest::RunCommand({"curl", "-sf", "--max-time", "60", "--cacert", QZ_DEMO_DIR "/certs/ca.pem", quick}).mExitCode, 0);
    ASSERT_TRUE(ClickUntil(kRetry, [&] { return !shows(kErrorScreenRed); })) << Output();
    EXPECT_TRUE(WaitFor([&] { return Printed("zorbmq: trace Home\n") > 0; })) << Output();
}

}  // namespace who_is_signed_in
}  // namespace QZByHand
