// The demo's road in one process: the program's own run (its options, the game's contexts, the
// UI binding, the social interface and the store) against both fake servers with the demo's
// answers, its movie's traces caught by a sink of the test and compared with a golden file
// (QZ_UPDATE_GOLDEN=1 rewrites it). The run ends
// as a user ends it, by SIGTERM, once the movie's tour is done.

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/ProgramMain.h"
#include "tests/net/game/GameServerPeer.h"
#include "tests/support/SocialServer.h"
#include "tests/support/TestSupport.h"

namespace {

const std::string kDemo = QZ_DEMO_DIR;

void ExpectGoldenText(const std::string& name, const std::string& text) {
    const std::string path = QZTest::Joined({QZ_TEST_DATA_DIR, "/app/", name});
    const char* update = std::getenv("QZ_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        ASSERT_TRUE(QZTest::WriteFileText(path, text)) << path;
        return;
    }
    const auto bytes = QZTest::ReadFileBytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text) << path;
}

TEST(DemoRoadOneProcessTest, TracedHudPlayersAndStaffRowsEqualTheGolden) {
    QZTest::TempDir dir, gameDir, socialDir;
    const std::string cert = kDemo + "/certs/server.pem", key = kDemo + "/certs/server.key";
    QZTest::GameServerPeer game(gameDir, cert, key,
                                {"--routes", QZTest::ToolPath("demobundle/game_routes.json"), "--fixtures",
                                 QZ_TEST_DATA_DIR "/game"});
    ASSERT_NE(game.Port(), 0);
    const std::string gameBase = game.Base("https", "localhost");
    // The director names the game server, as run_demo.py has it.
    const auto routes = QZTest::ReadFileBytes(QZTest::ToolPath("demobundle/social_routes.json"));
    std::string text(routes.begin(), routes.end());
    for (size_t at; (at = text.find("{gameserver}")) != std::string::npos;) text.replace(at, 12, gameBase);
    ASSERT_TRUE(QZTest::WriteFileText(dir / "social_routes.json", text));
    QZTest::SocialServer social(socialDir, cert, key, dir / "social_routes.json");
    ASSERT_NE(social.Port(), 0);

    std::string traces;
    std::vector<std::string> arguments = {"zorbmq", "--bundle", kDemo, "--documents", dir / "Documents", "--caches",
                                          dir / "Caches", "--game-server", gameBase, "--social-server",
                                          social.Url(""), "--store-script", kDemo + "/store_script.json",
                                          "--frames", "9000"};
    ASSERT_EQ(mkdir((dir / "Documents").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir / "Caches").c_str(), 0700), 0);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int status = ZORBMQ::RunProgram(int(arguments.size()), argv.data(), [&traces](const std::string& line) {
        traces += line + "\n";
        // To the main thread, which leaves SIGTERM to the program's signal descriptor.
        if (line == "Tour done") pthread_kill(pthread_self(), SIGTERM);
    });
    ASSERT_EQ(status, 0);
    ExpectGoldenText("demo_road.golden", traces);
    // The run gave the process its signals back: a child started later (a driven program's
    // launcher) can be ended by SIGTERM.
    sigset_t blocked;
    ASSERT_EQ(sigprocmask(SIG_BLOCK, nullptr, &blocked), 0);
    EXPECT_FALSE(sigismember(&blocked, SIGTERM));
    EXPECT_FALSE(sigismember(&blocked, SIGINT));
}

}  // namespace
