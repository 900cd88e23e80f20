// The game server's answers that the game cannot use, worked by hand in the plain demo's window:
// the constants answered unreadably at the start, and a request answered with status 401 inside a
// 200 again after its re-login. Either shows the Error; its Retry, with the server answering
// normally again, reaches Home. Each check waits for what the program traces or what the game
// server logs.

#include <string>
#include <utility>
#include <vector>

#include "tests/app/ByHand.h"

namespace QZByHand {
namespace wrong_game_answers {

// The Error screen's button.
constexpr Point kErrorButton{240, 221};

class GameAnswersByHand : public GameScreensByHand {
protected:
    void SetUp() override {}

    // The demo's game routes with the answer of `route` replaced by `answer` (a route's members).
    static std::string RoutesAnswering(const std::string& route, const std::string& answer) {
        std::string routes = DemoGameRoutes();
        const std::string key = "\"" + route + "\": {";
        const size_t at = routes.find(key);
        const size_t end = at == std::string::npos ? at : routes.find('}', at + key.size());
        if (end == std::string::npos) return {};
        routes.replace(at + key.size(), end - at - key.size(), answer);
        return routes;
    }
    std::string GameRoutes() const override { return mGameRoutes; }
    std::string GameLog() const { return FileText(Work("game.log")); }
    // The game's logins and re-logins so far (the same path, the login's query after it).
    size_t Logins() const { return Occurrences(GameLog(), "\nREQUEST GET /tq/games/zorbmarquee/users?udid="); }

    // The demo in a window against the demo's social answers and `gameRoutes`, until the program
    // traced `line` (the start goes no further than the Error when the game server's answers fail).
    void StartUntil(const std::string& gameRoutes, const std::string& line) {
        mGameRoutes = gameRoutes;
        ASSERT_FALSE(mGameRoutes.empty());
        if (QZTest::RunShell("command -v xdotool >/dev/null").mExitCode != 0) GTEST_SKIP() << "no xdotool";
        mServer = std::make_unique<QZTest::XvfbServer>(mDir / "fb");
        if (mServer->Display().empty()) GTEST_SKIP() << "Xvfb did not start";
        ASSERT_TRUE(QZTest::WriteFileText(mDir / "social_routes.json", DemoRoutes()));
        ASSERT_TRUE(QZTest::WriteFileText(mDir / "game_routes.json", mGameRoutes));
        mDemo = QZTest::SpawnLogged({QZTest::Python(), QZTest::ToolPath("run_demo.py"), "--program", QZ_PROGRAM, "--demo",
                                     QZ_DEMO_DIR, "--work", mDir / "work", "--social-routes", mDir / "social_routes.json",
                                     "--game-routes", mDir / "game_routes.json"},
                                    {"DISPLAY=" + mServer->Display()}, mDir / "output.txt", true);
        ASSERT_GT(mDemo, 0);
        ASSERT_TRUE(WaitFor([&] { return Printed(line) > 0; })) << Output();
    }
    // The game server answers as in the demo from now on; the Error's Retry is pressed until the
    // movie takes it, then Home shows.
    bool RetryToHome() {
        if (!QZTest::WriteFileText(mDir / "game_routes.json", DemoGameRoutes())) return false;
        return ClickUntil(kErrorButton, [&] { return Printed("zorbmq: trace Retry\n") > 0; }) &&
               WaitFor([&] { return Printed("zorbmq: trace Home\n") > 0; });
    }

    std::string mGameRoutes;
};

// The constants answered without their keys, or not as JSON: the Error names the unread answer;
// Retry asks for them again and, answered, ends in Home.
class UnreadConstantsByHand : public GameAnswersByHand, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnreadConstantsByHand, AreAskedForAgainByRetry) {
    StartUntil(RoutesAnswering("/tq/games/zorbmarquee/action/static/constants*", GetParam()),
               "zorbmq: trace Unreadable answer to request 35\n");
    if (IsSkipped()) return;
    ASSERT_FALSE(HasFatalFailure());
    const auto asked = [&] { return Occurrences(GameLog(), "\nREQUEST GET /tq/games/zorbmarquee/action/static/constants"); };
    const size_t before = asked();
    ASSERT_TRUE(RetryToHome()) << Output();
    EXPECT_GT(asked(), before) << GameLog();
    EXPECT_EQ(Printed("zorbmq: trace Unreadable answer to request 35\n"), 1u) << Output();
}

INSTANTIATE_TEST_SUITE_P(Answers, UnreadConstantsByHand,
                         ::testing::Values(R"("body": "{\"ServerResponse\":{\"status\":0}}")", R"("body": "constants")"));

// The staff answered with status 401 inside a 200, also after the re-login: the game logs in
// again once, then says that the user was signed out; Retry logs in afresh and reaches Home.
TEST_F(GameAnswersByHand, A401InsideA200LogsInAgainOnceThenShowsTheError) {
    StartUntil(RoutesAnswering("/tq/games/zorbmarquee/action/load/staff", R"("body": "{\"ServerResponse\":{\"status\":401}}")"),
               "zorbmq: trace UserWasDisconnected\n");
    if (IsSkipped()) return;
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Logins(), 2u) << GameLog();
    EXPECT_EQ(Occurrences(GameLog(), "\nREQUEST GET /tq/games/zorbmarquee/action/load/staff"), 2u) << GameLog();
    ASSERT_TRUE(RetryToHome()) << Output();
    EXPECT_EQ(Logins(), 3u) << GameLog();
    EXPECT_EQ(Printed("zorbmq: trace UserWasDisconnected\n"), 1u) << Output();
}

}  // namespace wrong_game_answers
}  // namespace QZByHand
