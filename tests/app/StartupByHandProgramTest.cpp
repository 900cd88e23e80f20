// The program's start-up worked by hand while one of its servers is paused (SIGSTOP: the kernel
// still takes its connections, nothing answers) right after it read one request of the start-up,
// and resumed once the held request's limit has passed (SIGCONT): the game leaves Loading (for Home,
// or for its Error screen), and once the server answers again it reaches a signed-in Home, by
// itself or through the error's Retry. One suite a case: each pause costs its limit.

#include "tests/app/ByHand.h"

namespace QZStartupByHand {

using namespace QZByHand;

// The demo movie's screens: Loading's and the Error screen's backgrounds (read at a corner), the
// Error screen's Retry.
constexpr Point kCorner{5, 5}, kRetry{240, 221};
constexpr long kLoadingBlue = 0x203060, kErrorScreenRed = 0x7A1E1E;
// A pause past the held request's limit: the social one of the test's demo, or the game's own
// (20 s, with its retry's 5 s), and a margin.
constexpr auto kSocialPause = std::chrono::seconds(kTestSocialLimit + 5);
constexpr auto kGamePause = std::chrono::seconds(20 + 5 + 5);

// A request the test holds on a server: the route's path (as its server's routes file names it)
// and what the server's log shows once it read the request.
struct Held {
    const char* mpServer;  // "game" or "social"
    const char* mpRoute;
    const char* mpLogged;
};

class StartupByHand : public GameScreensByHand {
protected:
    // Each case starts the demo itself, with its held request.
    void SetUp() override {}
    void TearDown() override {
        if (mPausedPid > 0) kill(mPausedPid, SIGCONT);
        GameScreensByHand::TearDown();
    }

    // The demo's social routes; at the first request for the path of `held` (a social route) the
    // server freezes, so that nothing after it is answered however late the pause comes.
    static std::string SocialRoutes(const Held* held) {
        if (!held) return DemoRoutes();
        return WithFirstRoutes(DemoRoutes(), std::string("\n    {\"path\": \"") + held->mpRoute +
                                                 R"(", "times": 1, "freeze": true, "status": 503, "body": ""},)");
    }

    // The demo in a window, its servers answering the demo's routes, but for the request `held`,
    // which the server reads and leaves unanswered: then the server is paused.
    void StartPausedAt(const Held& held) {
        if (QZTest::RunShell("command -v xdotool >/dev/null").mExitCode != 0) GTEST_SKIP() << "no xdotool";
        mServer = std::make_unique<QZTest::XvfbServer>(mDir / "fb");
        if (mServer->Display().empty()) GTEST_SKIP() << "Xvfb did not start";
        const bool game = std::string(held.mpServer) == "game";
        // A held game route answers only once the test has resumed the server.
        const std::string gameRoutes = game ? DemoGameRoutes({{held.mpRoute, HeldUntil("resumed")}}) : DemoGameRoutes();
        ASSERT_FALSE(gameRoutes.empty()) << held.mpRoute;
        ASSERT_TRUE(QZTest::WriteFileText(mDir / "game_routes.json", gameRoutes));
        ASSERT_TRUE(QZTest::WriteFileText(mDir / "social_routes.json", SocialRoutes(game ? nullptr : &held)));
        mDemo = QZTest::SpawnLogged({QZTest::Python(), QZTest::ToolPath("run_demo.py"), "--program", QZ_PROGRAM, "--demo",
                                     QZ_DEMO_DIR, "--work", mDir / "work", "--game-routes", mDir / "game_routes.json",
                                     "--social-routes", mDir / "social_routes.json", "--", TestSocialLimit()[0],
                                     TestSocialLimit()[1]},
                                    {"DISPLAY=" + mServer->Display()}, mDir / "output.txt", true);
        ASSERT_GT(mDemo, 0);
        const std::string log = Work(std::string(held.mpServer) + ".log");
        ASSERT_TRUE(WaitFor([&] { return QZByHand::FileText(log).find(held.mpLogged) != std::string::npos; })) << Output();
        const std::string pid = QZByHand::FileText(Work(std::string(held.mpServer) + ".pid"));
        ASSERT_FALSE(pid.empty());
        ASSERT_EQ(kill(pid_t(std::stol(pid)), SIGSTOP), 0);
        mPausedPid = pid_t(std::stol(pid));
    }
    // The server answers again, the held request too.
    void Resume() {
        ASSERT_TRUE(QZTest::WriteFileText(Work("resumed"), ""));
        ASSERT_EQ(kill(mPausedPid, SIGCONT), 0);
        mPausedPid = -1;
    }

    bool Shows(long colour) const { return Near(Pixel(kCorner), colour); }
    bool HomeShown() const { return Near(Pixel(kPitch), kPitchGreen) && Printed("zorbmq: trace Home\n") > 0; }
    // Signed in at the game: Home, reached by itself or through Retry on each error shown on the way.
    bool ReachHome() {
        const auto deadline = Clock::now() + kHangGuard;
        while (Clock::now() < deadline) {
            if (!WaitFor([&] { return HomeShown() || Shows(kErrorScreenRed); })) return false;
            if (HomeShown()) return true;
            if (!ClickUntil(kRetry, [&] { return !Shows(kErrorScreenRed); })) return false;
        }
        return false;
    }

    // The whole case: the pause, the game leaving Loading while paused or once resumed, then Home.
    void LeavesLoadingAndSignsIn(const Held& held) {
        StartPausedAt(held);
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(WaitFor([&] { return Shows(kLoadingBlue); })) << Output();
        std::this_thread::sleep_for(std::string(held.mpServer) == "game" ? kGamePause : kSocialPause);
        Resume();
        ASSERT_TRUE(WaitFor([&] { return !Shows(kLoadingBlue); })) << "still on Loading\n" << Output();
        ASSERT_TRUE(ReachHome()) << Output();
        // The game's own login was answered after the pause.
        EXPECT_GT(GameRequests("/tq/games/zorbmarquee/users?"), 0u);
        EXPECT_NE(Output().find("zorbmq: trace Login\n"), std::string::npos);
    }

    pid_t mPausedPid = -1;
};

// The game server reads the game's first request, its constants, and answers nothing more: both the
// constants and the sign-in's user lookup at the game server fail.
class StartupGameServerFirstRequestByHand : public StartupByHand {};
TEST_F(StartupGameServerFirstRequestByHand, PausedAfterTheConstantsTheGameLeavesLoadingAndSignsIn) {
    LeavesLoadingAndSignsIn({"game", "/tq/games/zorbmarquee/action/static/constants*",
                             "REQUEST GET /tq/games/zorbmarquee/action/static/constants?"});
}

// The game server answers the constants, then reads the sign-in's user lookup (/tq/users) and
// answers nothing more: the automatic sign-in fails.
class StartupGameServerSecondRequestByHand : public StartupByHand {};
TEST_F(StartupGameServerSecondRequestByHand, PausedAfterTheUserLookupTheGameLeavesLoadingAndSignsIn) {
    LeavesLoadingAndSignsIn({"game", "/tq/users?appVer=*", "REQUEST GET /tq/users?appVer="});
}

// The social server reads the program's first request, the director's, and answers nothing more.
class StartupSocialServerFirstRequestByHand : public StartupByHand {};
TEST_F(StartupSocialServerFirstRequestByHand, PausedAtTheDirectorTheGameLeavesLoadingAndSignsIn) {
    LeavesLoadingAndSignsIn(
        {"social", "/director/api/iphone/getDirectionByBundle", "REQUEST GET /director/api/iphone/getDirectionByBundle?"});
}

// The social server answers up to the start-up's tickers, then reads the store's item list and
// answers nothing more.
class StartupSocialServerItemListByHand : public StartupByHand {};
TEST_F(StartupSocialServerItemListByHand, PausedAfterTheTickersTheGameLeavesLoadingAndSignsIn) {
    LeavesLoadingAndSignsIn(
        {"social", "/product/api/core/getAvailableItems", "REQUEST GET /product/api/core/getAvailableItems?"});
}

}  // namespace QZStartupByHand
