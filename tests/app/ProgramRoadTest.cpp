// The zorbmq program as tools/run_demo.py runs it, against both fake servers with the demo's
// answers: the sign-in authenticates with the game backend where the director names it, keeps its
// session key out of every output and file, and renews it; the movie's traces print names in any
// script as they are.

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/GameProgram.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServerProcess.h"

namespace {

namespace fs = std::filesystem;

// A server log's requests: the request line and the header lines that follow it.
struct Logged {
    std::string mLine;
    std::string mHeaders;
};
std::vector<Logged> Requests(const std::string& path) {
    std::vector<Logged> requests;
    const std::string log = QZTest::ReadFileText(path);
    for (size_t at = 0, end; at < log.size(); at = end + 1) {
        end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(at, end - at);
        if (line.rfind("REQUEST ", 0) == 0)
            requests.push_back({line, ""});
        else if (line.rfind("H ", 0) == 0 && !requests.empty())
            requests.back().mHeaders += line.substr(2) + "\n";
    }
    return requests;
}
size_t FirstOf(const std::vector<Logged>& requests, const std::string& start, size_t from = 0) {
    for (size_t i = from; i < requests.size(); ++i)
        if (requests[i].mLine.rfind(start, 0) == 0) return i;
    return requests.size();
}

// One run of the demo for the whole suite: the demo's game answers, copied with its staff renamed
// in Latin with accents, in Arabic, and with a backslash and a tab.
class ProgramRoadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sDir = std::make_unique<QZTest::TempDir>();
        const QZTest::TempDir& dir = *sDir;
        const fs::path demo = QZTest::ToolPath("demobundle");
        fs::copy(demo / "game", dir / "game", fs::copy_options::recursive);
        // The demo's key lives an hour; this run's lives 65 seconds, so it is renewed within the run.
        std::string routes = QZTest::ReadFileText(demo / "game_routes.json");
        const size_t life = routes.find("0:1:00:00");
        ASSERT_NE(life, std::string::npos);
        routes.replace(life, 9, "0:0:01:05");
        ASSERT_TRUE(QZTest::WriteFileText(dir / "game_routes.json", routes));
        std::string staff = QZTest::ReadFileText(dir / "game/staff.json");
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"Coach Ana", "Zoë Núñez"},
                                       {"Coach Bo", "عمر الفاروق"},
                                       {"Trainer Cy", R"(Cy\\Ray\t)"}}) {
            const size_t at = staff.find("\"" + from + "\"");
            ASSERT_NE(at, std::string::npos) << from;
            staff.replace(at + 1, from.size(), to);
        }
        ASSERT_TRUE(QZTest::WriteFileText(dir / "game/staff.json", staff));

        std::string command;
        for (const std::string& argument :
             {QZTest::Python(), QZTest::ToolPath("run_demo.py"), std::string("--program"), std::string(QZ_PROGRAM),
              std::string("--demo"), std::string(QZ_DEMO_DIR), std::string("--work"), dir / "work",
              std::string("--game-routes"), dir / "game_routes.json", std::string("--"), std::string("--frames"),
              std::string("450")})
            command += "'" + argument + "' ";
        sRun = QZTest::RunShell(command + "2>&1");
    }
    static void TearDownTestSuite() { sDir.reset(); }

    static std::string Work(const std::string& name) { return *sDir / ("work/" + name); }

    static std::unique_ptr<QZTest::TempDir> sDir;
    static QZTest::CommandResult sRun;
};
std::unique_ptr<QZTest::TempDir> ProgramRoadTest::sDir;
QZTest::CommandResult ProgramRoadTest::sRun;

// The director names the fake game server as the game backend: the user lookup and the token go
// there, before the game login; the key is in no output and no file; its renewal comes once the
// key has less than a minute left (this run's key lives 65 seconds).
TEST_F(ProgramRoadTest, TheSignInAuthenticatesWithTheGameBackendTheDirectorNames) {
    ASSERT_EQ(sRun.mExitCode, 0) << sRun.mOutput;
    const auto game = Requests(Work("game.log"));
    const size_t lookup = FirstOf(game, "REQUEST GET /tq/users?");
    const size_t token = FirstOf(game, "REQUEST GET /tq/users/t-a/token?");
    const size_t login = FirstOf(game, "REQUEST GET /tq/games/zorbmarquee/users?");
    ASSERT_LT(lookup, game.size());
    ASSERT_LT(token, game.size());
    EXPECT_LT(lookup, token);
    EXPECT_NE(game[lookup].mLine.find("&application=lattice&applicationUserId=1001"), std::string::npos)
        << game[lookup].mLine;
    EXPECT_LT(token, login);
    EXPECT_NE(game[token].mLine.find("game=ZMQ"), std::string::npos) << game[token].mLine;
    EXPECT_NE(game[token].mHeaders.find("tq_auth_method: lattice\n"), std::string::npos) << game[token].mHeaders;
    EXPECT_NE(game[token].mHeaders.find("lattice_uid: 1001\n"), std::string::npos) << game[token].mHeaders;
    // The renewal asks for the key again.
    EXPECT_LT(FirstOf(game, "REQUEST GET /tq/users/t-a/token?", token + 1), game.size());
    // Nothing of the game backend at the social server.
    for (const Logged& request : Requests(Work("social.log")))
        EXPECT_EQ(request.mLine.find(" /tq/"), std::string::npos) << request.mLine;

    EXPECT_EQ(sRun.mOutput.find("sk-a"), std::string::npos);
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(Work(""))) {
        if (!entry.is_regular_file() || entry.path().extension() == ".log") continue;
        ++files;
        if (entry.path().filename() == "Secrets.plist") continue;
        EXPECT_EQ(QZTest::ReadFileText(entry.path()).find("sk-a"), std::string::npos) << entry.path();
    }
    EXPECT_GT(files, 2u);
}

// Names in any script print as they are; a backslash and a control character are escaped.
TEST_F(ProgramRoadTest, TracesPrintNamesInAnyScriptAsTheyAre) {
    ASSERT_EQ(sRun.mExitCode, 0) << sRun.mOutput;
    for (const char* line : {"zorbmq: trace Staff 11,Zoë Núñez,", "zorbmq: trace Staff 12,عمر الفاروق,",
                             R"(zorbmq: trace Staff 21,Cy\x5CRay\x09,)"})
        EXPECT_NE(sRun.mOutput.find(line), std::string::npos) << line << "\n" << sRun.mOutput;
}

// The demo runner started from a shell without the tests' sanitizer options: the sanitizer build
// reads the project's suppressions, so the system libraries' own leaks (fontconfig keeps its
// configuration) do not turn a clean end by SIGTERM into a failure.
TEST(DemoRunner, ASanitizerProgramEndsCleanlyBySigtermWithoutTheCallersLeakOptions) {
    QZTest::TempDir dir;
    const std::string output = dir / "output.txt";
    const pid_t demo = QZTest::SpawnLogged({"env", "-u", "LSAN_OPTIONS", QZTest::Python(), QZTest::ToolPath("run_demo.py"),
                                            "--program", QZ_PROGRAM, "--demo", QZ_DEMO_DIR, "--work", dir / "work"},
                                           {}, output, true);
    ASSERT_GT(demo, 0);
    const std::string shown = QZTest::WaitForText(output, "zorbmq: trace Home\n");
    kill(demo, SIGTERM);
    EXPECT_EQ(QZTest::ReapProcess(demo, QZTest::kHangGuard), 0) << QZTest::ReadFileText(output);
    EXPECT_NE(shown.find("zorbmq: trace Home\n"), std::string::npos) << shown;
    EXPECT_EQ(QZTest::ReadFileText(output).find("LeakSanitizer"), std::string::npos) << QZTest::ReadFileText(output);
}

// What the console gets of outside text: whole UTF-8 characters as they are, anything that is not
// one, or is a control character or the backslash, byte by byte as \xNN.
TEST(ProgramPrintable, ValidTextStaysEverythingElseIsEscaped) {
    const std::pair<std::string, std::string> cases[] = {
        {"Zoë Núñez", "Zoë Núñez"},
        {"عمر الفاروق", "عمر الفاروق"},
        {"שלום Ёж 足球 😀", "שלום Ёж 足球 😀"},
        {"a\\b\tc\x7F\x1B[2J", "a\\x5Cb\\x09c\\x7F\\x1B[2J"},
        {std::string("nul\0in", 6), "nul\\x00in"},
        {"\xC2\x85 next line", "\\xC2\\x85 next line"},        // a C1 control
        {"\xC3(", "\\xC3("},                                // a lead byte without its continuation
        {"\xC0\xAF \xE0\x80\xAF", "\\xC0\\xAF \\xE0\\x80\\xAF"},  // over-long forms
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                   // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},             // above U+10FFFF
        {"cut \xE2\x82", "cut \\xE2\\x82"},                    // a sequence cut at the end
    };
    for (const auto& [text, printed] : cases) EXPECT_EQ(ZORBMQ::Printable(text), printed) << printed;
}

}  // namespace
