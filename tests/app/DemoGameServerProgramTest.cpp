// The plain demo through tools/run_demo.py against its game server: every request of the demo's
// start finds its route (the server answers a path without one with a 404, which the game
// reports as an error), and the equipment store's timed refresh finds its route too, the demo
// staying on its screens without an error. A run that waits for one event ends as soon as the
// event is seen, by SIGTERM, rather than after a count of frames.

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/support/XServerProcess.h"

namespace {
namespace demo_game_server {

namespace fs = std::filesystem;

// The lines of the game server's log that begin with `start`.
std::vector<std::string> LogLines(const std::string& log, const std::string& start) {
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < log.size(); at = end + 1) {
        end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        if (log.compare(at, start.size(), start) == 0) lines.push_back(log.substr(at, end - at));
    }
    return lines;
}

// run_demo.py in `dir` with its options, the program for `frames` frames (at most 30 a second);
// standard output and error together.
QZTest::CommandResult RunDemo(const QZTest::TempDir& dir, const std::vector<std::string>& options, const char* frames) {
    std::vector<std::string> argv = {QZTest::Python(), QZTest::ToolPath("run_demo.py"), "--program", QZ_PROGRAM,
                                     "--demo", QZ_DEMO_DIR, "--work", dir / "work"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"--", "--frames", frames});
    std::string command;
    for (const std::string& argument : argv) command += "'" + argument + "' ";
    return QZTest::RunShell(command + "2>&1");
}

// run_demo.py in `dir` with its options until `done` holds of the program's output and the game
// server's log (the guard against a hang aside), then ended by SIGTERM, which the program takes
// through its life cycle: its exit status and its output (standard output and error together).
QZTest::CommandResult RunDemoUntil(const QZTest::TempDir& dir, const std::vector<std::string>& options,
                                   const std::function<bool(const std::string& output, const std::string& log)>& done) {
    std::vector<std::string> argv = {QZTest::Python(), QZTest::ToolPath("run_demo.py"), "--program", QZ_PROGRAM,
                                     "--demo", QZ_DEMO_DIR, "--work", dir / "work"};
    argv.insert(argv.end(), options.begin(), options.end());
    const std::string output = dir / "output.txt";
    const pid_t demo = QZTest::SpawnLogged(argv, {}, output, true);
    if (demo <= 0) return {-1, "run_demo.py did not start"};
    QZTest::WaitFor([&] { return done(QZTest::ReadFileText(output), QZTest::ReadFileText(dir / "work/game.log")); }, QZTest::kHangGuard);
    kill(demo, SIGTERM);
    const int status = QZTest::ReapProcess(demo, QZTest::kHangGuard);
    return {status, QZTest::ReadFileText(output)};
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void ExpectNoErrorScreen(const std::string& output) {
    for (const char* error : {"trace Error\n", "trace NetworkError\n", "trace ConnectionError\n", "trace GameError\n",
                              "trace UserWasDisconnected\n"})
        EXPECT_EQ(output.find(error), std::string::npos) << error << output;
}

// Every request of the demo's start is answered from a route: none gets the server's 404.
TEST(DemoGameServerProgramTest, TheDemoStartFindsARouteForEveryRequest) {
    QZTest::TempDir dir;
    const auto run = RunDemo(dir, {}, "450");
    ASSERT_EQ(run.mExitCode, 0) << run.mOutput;
    EXPECT_NE(run.mOutput.find("trace Home\n"), std::string::npos) << run.mOutput;
    const std::string log = QZTest::ReadFileText(dir / "work/game.log");
    // (A request still in flight when the program ends may have no answer line.)
    const auto answers = LogLines(log, "ANSWER ");
    EXPECT_GT(answers.size(), 5u) << log;
    for (const std::string& answer : answers) EXPECT_EQ(answer.rfind("ANSWER 200 ", 0), 0u) << answer;
    ExpectNoErrorScreen(run.mOutput);
}

// The store's equipment list comes again once its refresh time is over (3 seconds in this test's
// copy of the store answer, 600 in the demo's): the request has its route, and the demo carries
// on without an error.
TEST(DemoGameServerProgramTest, TheEquipmentStoreRefreshIsAnswered) {
    QZTest::TempDir dir;
    const std::string fixtures = dir / "fixtures";
    fs::copy(fs::path(QZ_TEST_DATA_DIR "/game"), fs::path(fixtures), fs::copy_options::recursive);
    std::string store = QZTest::ReadFileText(fixtures + "/store.json");
    const size_t refresh = store.find("\"refresh\":600");
    ASSERT_NE(refresh, std::string::npos);
    store.replace(refresh, 13, "\"refresh\":3");
    ASSERT_TRUE(QZTest::WriteFileText(fixtures + "/store.json", store));

    // Ended once the list is answered and Home shows (or an error shows).
    const auto run = RunDemoUntil(dir, {"--fixtures", fixtures}, [](const std::string& output, const std::string& log) {
        return (Has(log, "ANSWER 200 GET /tq/games/store/game/100/action/3/store?category=3&screen=-1&requestid=") &&
                Has(output, "zorbmq: trace Home\n")) ||
               Has(output, "zorbmq: trace Error\n");
    });
    ASSERT_EQ(run.mExitCode, 0) << run.mOutput;
    const std::string log = QZTest::ReadFileText(dir / "work/game.log");
    const auto refreshes =
        LogLines(log, "ANSWER 200 GET /tq/games/store/game/100/action/3/store?category=3&screen=-1&requestid=");
    EXPECT_FALSE(refreshes.empty()) << log;
    EXPECT_TRUE(LogLines(log, "ANSWER 404 ").empty()) << log;
    EXPECT_NE(run.mOutput.find("trace Home\n"), std::string::npos) << run.mOutput;
    ExpectNoErrorScreen(run.mOutput);
}

// The state letter of a process ("T" stopped, "Z" ended and not reaped), "" when there is none.
std::string ProcessState(const std::string& pid) {
    const std::string stat = QZTest::ReadFileText("/proc/" + pid + "/stat");
    const size_t name = stat.rfind(')');
    return name == std::string::npos || name + 2 >= stat.size() ? "" : stat.substr(name + 2, 1);
}

// A server paused (SIGSTOP) outlives the shell that started the run: when an interactive shell
// ends, the kernel hangs up each of its jobs' process groups that holds a stopped process, and a
// server in the run's group would die of it; in a session of its own it stays paused, and runs on
// once continued.
TEST(DemoGameServerProgramTest, APausedServerOutlivesTheShellThatStartedTheRun) {
    QZTest::TempDir dir;
    const std::string work = dir / "work", quote = "'";
    // Job control, as an interactive shell has it: the run is a job (a process group) of its own.
    const std::string script = "set -m\n" + quote + QZTest::Python() + "' '" + QZTest::ToolPath("run_demo.py") +
                               "' --program '" QZ_PROGRAM "' --demo '" QZ_DEMO_DIR "' --work '" + work +
                               "' -- --frames 1000000 >'" + (dir / "output.txt") + "' 2>&1 &\necho $! >'" +
                               (dir / "demo.pid") + "'\nfor i in $(seq 600); do [ -s '" + work +
                               "/game.pid' ] && break; sleep 0.1; done\nkill -STOP $(cat '" + work + "/game.pid')\n";
    ASSERT_TRUE(QZTest::WriteFileText(dir / "pause.sh", script));
    ASSERT_EQ(QZTest::RunShell("setsid -w bash '" + (dir / "pause.sh") + "' 2>&1").mExitCode, 0);
    std::string game = QZTest::ReadFileText(work + "/game.pid"), demo = QZTest::ReadFileText(dir / "demo.pid");
    game.erase(game.find_last_not_of("\n") + 1);
    demo.erase(demo.find_last_not_of("\n") + 1);
    ASSERT_FALSE(game.empty() || demo.empty());
    EXPECT_EQ(ProcessState(game), "T");
    kill(std::stoi(game), SIGCONT);
    EXPECT_TRUE(QZTest::WaitFor([&] { return ProcessState(game) != "T"; }, QZTest::kHangGuard));
    EXPECT_NE(ProcessState(game), "Z");
    EXPECT_NE(ProcessState(game), "");
    kill(std::stoi(demo), SIGTERM);
    EXPECT_TRUE(QZTest::WaitFor([&] { return ProcessState(demo).empty() || ProcessState(demo) == "Z"; }, QZTest::kHangGuard));
}

// A failure at the start leaves Loading for the Error screen, which names the kind of trouble in
// words above its message (traced after it): a sign-in the social server does not answer (its
// latest user id answered with a 503), one it refuses (403, with and without its words, and a
// result code with its words), and a login the game server drops.
TEST(DemoGameServerProgramTest, AFailedStartShowsTheErrorScreenWithItsKindInWords) {
    struct Case {
        const char* mpServer;
        const char* mpRoute;
        const char* mpTraced;
    };
    const Case cases[] = {
        {"social", R"({"path": "/user/api/iphone/getLatestUid", "status": 503, "body": ""},)",
         "Error\nzorbmq: trace SignInFailed\nzorbmq: trace Could not sign in. Check the connection.\nzorbmq: trace "
         "Sign-in failed\n"},
        // A refusal is an answer: the server's no in its words, not the connection blamed.
        {"social", R"({"path": "/user/api/iphone/getLatestUid", "status": 403, "body": "{\"message\": \"This device may not sign in.\"}"},)",
         "Error\nzorbmq: trace SignInFailed\nzorbmq: trace The server refused the sign-in: This device may not sign "
         "in.\nzorbmq: trace Sign-in failed\n"},
        {"social", R"({"path": "/user/api/iphone/getLatestUid", "status": 403, "body": ""},)",
         "Error\nzorbmq: trace SignInFailed\nzorbmq: trace The server refused the sign-in: HTTP 403\nzorbmq: trace "
         "Sign-in failed\n"},
        // A refusal by result code inside a 200, its words under "userMessage".
        {"social", R"({"path": "/user/api/core/getAuthToken", "status": 200, "body": "{\"resultCode\": -2, \"userMessage\": \"Refused by the server\"}"},)",
         "Error\nzorbmq: trace SignInFailed\nzorbmq: trace The server refused the sign-in: Refused by the server\nzorbmq: "
         "trace Sign-in failed\n"},
        {"game", R"(, "/tq/games/zorbmarquee/users*": {"drop": true})",
         "Error\nzorbmq: trace NetworkError\nzorbmq: trace The game server did not answer.\nzorbmq: trace Network "
         "trouble\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpServer);
        QZTest::TempDir dir;
        // The social server takes the first route that fits, the game server the last of two equal
        // keys.
        const bool social = std::string(c.mpServer) == "social";
        std::string routes = QZTest::ReadFileText(QZTest::ToolPath(social ? "demobundle/social_routes.json" : "demobundle/game_routes.json"));
        if (!social) {
            // The game routes' files, found from the test's copy.
            const std::string file = "\"bodyFile\": \"", folder = QZTest::ToolPath("demobundle") + "/";
            for (size_t at = 0; (at = routes.find(file, at)) != std::string::npos; at += file.size() + folder.size())
                routes.insert(at + file.size(), folder);
        }
        const size_t at = social ? routes.find('[') + 1 : routes.rfind('}');
        ASSERT_LE(at, routes.size());
        routes.insert(at, c.mpRoute);
        ASSERT_TRUE(QZTest::WriteFileText(dir / "routes.json", routes));
        // Ended once the error's message is traced, or once Home shows instead.
        const auto run = RunDemoUntil(dir, {social ? "--social-routes" : "--game-routes", dir / "routes.json"},
                                      [&](const std::string& output, const std::string&) {
                                          return Has(output, std::string("zorbmq: trace ") + c.mpTraced) ||
                                                 Has(output, "zorbmq: trace Home\n");
                                      });
        ASSERT_EQ(run.mExitCode, 0) << run.mOutput;
        EXPECT_NE(run.mOutput.find(std::string("zorbmq: trace ") + c.mpTraced), std::string::npos) << run.mOutput;
        EXPECT_EQ(run.mOutput.find("trace Home\n"), std::string::npos) << run.mOutput;
    }
}

}  // namespace demo_game_server
}  // namespace
