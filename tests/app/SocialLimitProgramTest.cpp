// The social transfer limit of one run: the settings' "sociallimit" (ZORBMQ.ini), replaced for a run
// by --social-limit; without either the limit is 40 s. A value that is no limit in whole seconds
// stops the program at its option, and is said and left at its setting.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "social/core/CoreController.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServerProcess.h"

namespace {
namespace social_limit {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class SocialLimit : public ::testing::Test {
protected:
    SocialLimit() { fs::copy(QZ_DEMO_DIR, mDir / "demo", fs::copy_options::recursive); }

    // The program off screen for a few frames on the demo's bundle, whose settings (ZORBMQ.ini in
    // the resource folder) hold `settings`; no server answers (the limit is taken before any
    // request).
    QZTest::CommandResult Run(const std::string& settings, const std::vector<std::string>& options) {
        EXPECT_TRUE(QZTest::WriteFileText(mDir / "demo/ZORBMQ.ini", "[default]\n" + settings));
        return RunAsIs(options);
    }

    // The program on the bundle's settings as they stand.
    QZTest::CommandResult RunAsIs(const std::vector<std::string>& options) {
        // Appended piece by piece: gcc 12 at -O2 warns of a false out-of-bounds read when a literal
        // is added to a temporary string.
        std::string name = "run";
        name += std::to_string(++mRuns);
        const std::string run = mDir / name;
        fs::create_directories(run + "/Documents");
        fs::create_directories(run + "/Caches");
        std::string command = "env -u DISPLAY '" + std::string(QZ_PROGRAM) + "' --bundle '" + (mDir / "demo") +
                              "' --documents '" + run + "/Documents' --caches '" + run + "/Caches' --frames 5";
        for (const std::string& option : options) command += " '" + option + "'";
        return QZTest::RunShell(command + " 2>&1");
    }

    QZTest::TempDir mDir;
    int mRuns = 0;
};

// What a run takes as its limit: a line says it; nothing is said for the 40 s of no setting.
TEST_F(SocialLimit, TheSettingOrTheOptionGivesTheLimit) {
    struct Case {
        const char* mpSettings;
        std::vector<std::string> mOptions;
        const char* mpSaid;  // the program's line, or null for none
    };
    const Case cases[] = {
        {"", {}, nullptr},
        {"sociallimit=7\n", {}, "zorbmq: social transfer limit 7 s\n"},
        {"", {"--social-limit", "3"}, "zorbmq: social transfer limit 3 s\n"},
        {"sociallimit=7\n", {"--social-limit", "3"}, "zorbmq: social transfer limit 3 s\n"},
        // The sign-in's whole wait is its own: a shorter transfer limit leaves it as it is.
        {"signinlimit=9\n", {}, "zorbmq: sign-in limit 9 s\n"},
        {"", {"--signin-limit", "5"}, "zorbmq: sign-in limit 5 s\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mpSettings) + (c.mOptions.empty() ? "" : c.mOptions.back()));
        const QZTest::CommandResult run = Run(c.mpSettings, c.mOptions);
        EXPECT_EQ(run.mExitCode, 0) << run.mOutput;
        if (c.mpSaid) {
            EXPECT_NE(run.mOutput.find(c.mpSaid), std::string::npos) << run.mOutput;
        } else {
            EXPECT_EQ(run.mOutput.find("social transfer limit"), std::string::npos) << run.mOutput;
        }
    }
}

// The demo bundle's settings are where the program reads them: a limit added to them is taken,
// the demo's own values kept beside it.
TEST_F(SocialLimit, TheDemoBundlesSettingsAreTheOnesRead) {
    const std::string path = mDir / "demo/ZORBMQ.ini";
    const std::string settings = QZTest::ReadFileText(path);
    EXPECT_NE(settings.find("timeout=20\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("rtimeout=5\n"), std::string::npos) << settings;
    ASSERT_TRUE(QZTest::WriteFileText(path, settings + "sociallimit=7\n"));
    const QZTest::CommandResult run = RunAsIs({});
    EXPECT_EQ(run.mExitCode, 0) << run.mOutput;
    EXPECT_NE(run.mOutput.find("zorbmq: social transfer limit 7 s\n"), std::string::npos) << run.mOutput;
}

// A setting that is no limit is said and the run keeps 40 s; an option that is none stops the run.
TEST_F(SocialLimit, NonsenseIsRejected) {
    // Each setting costs a start of the program; each option is refused before it starts.
    const std::set<std::string> settings = {"0", "5s", "99999999999"};
    for (const char* value : {"0", "-5", "abc", "5s", "3.5", "3601", "99999999999", ""}) {
        SCOPED_TRACE(value);
        if (settings.count(value)) {
            const QZTest::CommandResult set = Run(std::string("sociallimit=") + value + "\n", {});
            EXPECT_EQ(set.mExitCode, 0) << set.mOutput;
            EXPECT_EQ(set.mOutput.find("zorbmq: social transfer limit"), std::string::npos) << set.mOutput;
            EXPECT_NE(set.mOutput.find("zorbmq: sociallimit: not a limit in seconds"), std::string::npos) << set.mOutput;
        }
        const QZTest::CommandResult option = Run("", {"--social-limit", value});
        EXPECT_EQ(option.mExitCode, 2) << option.mOutput;
        EXPECT_NE(option.mOutput.find("zorbmq: bad value for --social-limit"), std::string::npos) << option.mOutput;
    }
}

// The demo whose social server reads the director's request and leaves it unanswered: with the
// option the program gives the request up within its shorter limit and asks again, long before
// the 40 s of the plain demo.
TEST_F(SocialLimit, AnUnansweredRequestIsGivenUpWithinTheShorterLimit) {
    std::string routes = QZTest::ReadFileText(QZTest::ToolPath("demobundle/social_routes.json"));
    const size_t first = routes.find('[');
    ASSERT_NE(first, std::string::npos);
    routes.insert(first + 1, R"(
    {"path": "/director/api/iphone/getDirectionByBundle", "times": 1, "stall": 600, "status": 503, "body": ""},)");
    ASSERT_TRUE(QZTest::WriteFileText(mDir / "social_routes.json", routes));
    const pid_t demo = QZTest::SpawnLogged({QZTest::Python(), QZTest::ToolPath("run_demo.py"), "--program", QZ_PROGRAM,
                                            "--demo", QZ_DEMO_DIR, "--work", mDir / "work", "--social-routes",
                                            mDir / "social_routes.json", "--", "--social-limit", "3"},
                                           {}, mDir / "output.txt", true);
    ASSERT_GT(demo, 0);
    const std::string log = mDir / "work/social.log";
    // The request lines of the social server's log.
    const auto requests = [&] {
        std::vector<std::string> lines;
        const std::string text = QZTest::ReadFileText(log);
        for (size_t at = 0, end; at < text.size(); at = end + 1) {
            end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            if (text.compare(at, 8, "REQUEST ") == 0) lines.push_back(text.substr(at, end - at));
        }
        return lines;
    };
    const bool asked = QZTest::WaitFor([&] { return !requests().empty(); }, QZTest::kHangGuard);
    const auto started = Clock::now();
    // The director's request is the first; once given up, the program sends the next.
    const bool again = asked && QZTest::WaitFor([&] { return requests().size() >= 2; }, QZTest::kHangGuard);
    const auto took = Clock::now() - started;
    kill(demo, SIGTERM);
    QZTest::ReapProcess(demo, QZTest::kHangGuard);
    const std::string output = QZTest::ReadFileText(mDir / "output.txt");
    ASSERT_TRUE(again) << output;
    EXPECT_EQ(requests().front().rfind("REQUEST GET /director/api/iphone/getDirectionByBundle?", 0), 0u);
    EXPECT_NE(output.find("zorbmq: social transfer limit 3 s\n"), std::string::npos) << output;
    // A loaded machine may add to the three seconds, not the rest of the plain limit.
    EXPECT_LT(took, std::chrono::seconds(int(QZ::Social::CoreController::kTransferLimitSeconds) - 10)) << output;
}

}  // namespace social_limit
}  // namespace
