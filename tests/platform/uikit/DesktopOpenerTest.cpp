// Links leaving the program reach the desktop's opener: a stand-in `xdg-open` first on PATH
// writes down what it was started with.

#include "platform/uikit/DesktopOpener.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/uikit/Application.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServerProcess.h"

namespace {

using namespace QZ::Platform::UI;
using QZ::Platform::RunLoop;
namespace Fdn = QZ::Platform::Foundation;

class DesktopOpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash";
        // bash, unlike dash, hands the signal mask it was started with to what it runs: grep
        // shows the opener's own. The stand-in writes its argument count, its argument, its pid,
        // its session and that mask, then stays until released, as an opener waiting on a browser.
        const std::string script = "#!/bin/bash\n"
                                   "read -r -a stat < /proc/$$/stat\n"
                                   "{ printf '%s\\n' \"$#\" \"$1\" \"$$\" \"${stat[5]}\"; grep '^SigBlk:' /proc/self/status; } > " +
                                   mDir / "record.tmp" + "\nmv " + mDir / "record.tmp" + " " + mDir / "record" +
                                   "\nfor i in $(seq 400); do [ -e " + mDir / "release" + " ] && exit 0; sleep 0.05; done\n";
        ASSERT_EQ(::mkdir((mDir / "bin").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((mDir / "empty").c_str(), 0700), 0);
        ASSERT_TRUE(QZTest::WriteFileText(mDir / "bin/xdg-open", script));
        ASSERT_EQ(::chmod((mDir / "bin/xdg-open").c_str(), 0700), 0);
        const char* path = std::getenv("PATH");
        mSavedPath = path ? path : "";
        setenv("PATH", (mDir / "bin:" + mSavedPath).c_str(), 1);
    }
    void TearDown() override {
        if (!mSavedPath.empty()) setenv("PATH", mSavedPath.c_str(), 1);
        Release();
    }

    // What the last opener started wrote down, once it did; the file is then taken away.
    std::string TakeRecord() const {
        std::vector<uint8_t> bytes;
        QZTest::WaitFor([&] { return !(bytes = QZTest::ReadFileBytes(mDir / "record")).empty(); }, QZTest::kHangGuard);
        ::unlink((mDir / "record").c_str());
        return std::string(bytes.begin(), bytes.end());
    }
    void Release() const { QZTest::WriteFileText(mDir / "release", ""); }
    static bool Exists(const std::string& pid) { return ::access(("/proc/" + pid).c_str(), F_OK) == 0; }

    QZTest::TempDir mDir;
    RunLoop mLoop;
    std::string mSavedPath;
};

// Each link reaches the opener unchanged as its one argument (no shell reads it), in a session of
// its own with no signal blocked, though the program blocks some. Open returns while the openers
// still run; the loop reaps each once it has ended: no zombie is left.
TEST_F(DesktopOpenerTest, WebAndMailLinksReachTheOpenerAsOneArgument) {
    DesktopOpener opener(mLoop);
    const std::vector<std::string> urls = {
        "https://example.com/terms of use?q=\"a b\"&c='d';$(touch " + mDir / "pwned" + ")`touch " + mDir / "pwned" + "`#top",
        "HTTP://Example.com",
        "mailto:coach@example.com?subject=Hi there&body=$HOME",
    };
    sigset_t blocked, saved;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &saved), 0);
    std::vector<std::string> pids;
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        const bool opened = opener.Open(url);
        const std::string record = TakeRecord();
        ASSERT_TRUE(opened);
        const size_t argument = record.find('\n') + 1, pid = record.find('\n', argument) + 1;
        const size_t session = record.find('\n', pid) + 1, mask = record.find('\n', session) + 1;
        EXPECT_EQ(record.substr(0, argument), "1\n");
        EXPECT_EQ(record.substr(argument, pid - argument - 1), url);
        pids.push_back(record.substr(pid, session - pid - 1));
        EXPECT_EQ(record.substr(session, mask - session - 1), pids.back());
        EXPECT_EQ(record.substr(mask), "SigBlk:\t0000000000000000\n");
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    EXPECT_NE(::access((mDir / "pwned").c_str(), F_OK), 0);
    ASSERT_EQ(opener.Running(), urls.size());
    for (const std::string& pid : pids) EXPECT_TRUE(Exists(pid)) << pid;

    Release();
    EXPECT_TRUE(mLoop.RunUntil([&] { return opener.Running() == 0; }, 20));
    for (const std::string& pid : pids) EXPECT_FALSE(Exists(pid)) << pid;
}

// Other schemes and malformed links start nothing; neither does a missing opener. Through the
// application, a refusal is the caller's failure, even for a scheme it can name.
TEST_F(DesktopOpenerTest, OtherSchemesAndAMissingOpenerAreFailures) {
    Release();
    DesktopOpener opener(mLoop);
    const char* refused[] = {"file:///etc/passwd", "javascript:alert(1)", "qz42://nimbus/news", "redirozo://news",
                             "ftp://example.com/", "about:blank", "", "https://", "mailto:", "example.com",
                             "https://example.com/\nsecond line", "https://example.com/\x7f"};
    for (const char* url : refused) {
        EXPECT_FALSE(opener.Open(url)) << url;
        EXPECT_EQ(opener.Running(), 0u) << url;
    }
    EXPECT_FALSE(opener.Open("https://example.com/" + std::string(DesktopOpener::kMaxUrlLength, 'a')));

    Fdn::FoundationContext foundation(mLoop, {mDir.Path(), mDir.Path(), mDir.Path()});
    Application application(foundation);
    application.OpenUrlsOnDesktop();
    application.InstallScheme("qz200");
    EXPECT_FALSE(application.OpenUrl("qz200://launch"));
    EXPECT_TRUE(application.OpenUrl("https://example.com/a"));
    EXPECT_NE(TakeRecord().find("\nhttps://example.com/a\n"), std::string::npos);

    setenv("PATH", (mDir / "empty").c_str(), 1);
    EXPECT_FALSE(opener.Open("https://example.com/"));
    EXPECT_EQ(opener.Running(), 0u);
    EXPECT_FALSE(application.OpenUrl("https://example.com/b"));
}

}  // namespace
