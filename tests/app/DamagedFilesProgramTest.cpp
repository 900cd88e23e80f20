// The program started over saved files that are damaged or are no regular files (a FIFO in a
// file's place): it starts all the same, names each such file and the reason in one line, keeps
// it aside as "<name>.damaged", and the next start is clean.
// Saved files, FIFOs and bundle files are suites of their own, so CTest runs them side by side.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

// The program over the bundle in `dir` (or `bundle`) for three frames, standard error with its
// output. A program that does not end within the (generous) bound is killed and gives 137.
QZTest::CommandResult RunProgram(const QZTest::TempDir& dir, const std::vector<std::string>& extra = {},
                                 const std::string& bundle = "") {
    std::string command = "env -u DISPLAY timeout -s KILL 120 '" + std::string(QZ_PROGRAM) + "' --bundle '" +
                          (bundle.empty() ? dir.Path() : bundle) + "' --documents '" + (dir / "Documents") +
                          "' --caches '" + (dir / "Caches") + "' --frames 3";
    for (const std::string& argument : extra) command += " '" + argument + "'";
    return QZTest::RunShell(command + " 2>&1");
}

void MakeFolders(const QZTest::TempDir& dir) {
    for (const char* folder : {"MainBundle", "Documents", "Caches"}) ASSERT_EQ(mkdir((dir / folder).c_str(), 0700), 0);
}

// What Python's plistlib writes for {"k": "\u00e9\u0000"}: the text holds U+0000.
std::vector<uint8_t> PlistWithNul() {
    const auto made = QZTest::RunCommand(
        {QZTest::Python(), "-c",
         "import plistlib, sys; sys.stdout.buffer.write(plistlib.dumps({'k': '\\u00e9\\u0000'}, fmt=plistlib.FMT_BINARY))"});
    return std::vector<uint8_t>(made.mOutput.begin(), made.mOutput.end());
}

bool IsFifo(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

TEST(DamagedSavedFilesProgramTest, SavedPlistWithNulInATextIsKeptAsideAndTheStoreStartsEmpty) {
    const std::vector<uint8_t> plist = PlistWithNul();
    ASSERT_EQ(plist.size(), 53u);
    for (const char* name : {"Secrets.plist", "UserDefaults.plist"}) {
        SCOPED_TRACE(name);
        QZTest::TempDir dir;
        MakeFolders(dir);
        const std::string path = dir / (std::string("Documents/") + name);
        ASSERT_TRUE(QZTest::WriteFileBytes(path, plist.data(), plist.size()));
        const auto first = RunProgram(dir);
        EXPECT_EQ(first.mExitCode, 0) << first.mOutput;
        EXPECT_NE(first.mOutput.find("zorbmq: " + path + ": property list text holding U+0000; kept as " + path +
                                     ".damaged\n"),
                  std::string::npos)
            << first.mOutput;
        EXPECT_EQ(QZTest::ReadFileBytes(path + ".damaged"), plist);
        const auto second = RunProgram(dir);
        EXPECT_EQ(second.mExitCode, 0) << second.mOutput;
        EXPECT_EQ(second.mOutput.find("damaged"), std::string::npos) << second.mOutput;
    }
}

TEST(DamagedBundleFilesProgramTest, BundleInfoPlistWithNulInATextIsNamed) {
    const std::vector<uint8_t> plist = PlistWithNul();
    QZTest::TempDir dir;
    MakeFolders(dir);
    const std::string path = dir / "MainBundle/Info.plist";
    ASSERT_TRUE(QZTest::WriteFileBytes(path, plist.data(), plist.size()));
    const auto run = RunProgram(dir);
    EXPECT_EQ(run.mExitCode, 0) << run.mOutput;
    EXPECT_NE(run.mOutput.find("zorbmq: " + path + ": property list text holding U+0000\n"), std::string::npos)
        << run.mOutput;
    // The bundle is read only: its file stays.
    EXPECT_EQ(QZTest::ReadFileBytes(path), plist);
}

TEST(FifoFilesProgramTest, FifosAmongTheSavedFilesAreKeptAsideWithoutWaiting) {
    // The files a start reads ("appUsers.bin" waits for a sign-in; the glue reads it as "appState.bin").
    const char* const names[] = {"Documents/Secrets.plist", "Documents/UserDefaults.plist", "Documents/appState.bin",
                                 "Documents/mtxprods",      "Documents/options.ini",        "Caches/kappaCache"};
    struct Case {
        QZTest::TempDir mDir;
        std::string mPath;
        bool mbFifoAside = false;
        bool mbFifoInPlace = true;
        std::future<std::pair<QZTest::CommandResult, QZTest::CommandResult>> mRuns;
    };
    Case cases[std::size(names)];
    // Each case's two starts follow each other; the cases, each in a folder of its own, go side by
    // side (a start mostly waits on its sanitizer's set-up and the frame pace).
    for (size_t i = 0; i < std::size(names); ++i) {
        Case& c = cases[i];
        MakeFolders(c.mDir);
        c.mPath = c.mDir / names[i];
        ASSERT_EQ(mkfifo(c.mPath.c_str(), 0600), 0);
        c.mRuns = std::async(std::launch::async, [&c] {
            // The demo's bundle, so that the social module and the store start as they do for a user.
            auto first = RunProgram(c.mDir, {}, QZ_DEMO_DIR);
            c.mbFifoAside = IsFifo(c.mPath + ".damaged");
            c.mbFifoInPlace = IsFifo(c.mPath);
            return std::pair{std::move(first), RunProgram(c.mDir, {}, QZ_DEMO_DIR)};
        });
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.mPath);
        const auto [first, second] = c.mRuns.get();
        EXPECT_EQ(first.mExitCode, 0) << first.mOutput;
        EXPECT_NE(first.mOutput.find("zorbmq: " + c.mPath + ": not a regular file; kept as " + c.mPath + ".damaged\n"),
                  std::string::npos)
            << first.mOutput;
        EXPECT_TRUE(c.mbFifoAside);
        EXPECT_FALSE(c.mbFifoInPlace);
        EXPECT_EQ(second.mExitCode, 0) << second.mOutput;
        EXPECT_EQ(second.mOutput.find("not a regular file"), std::string::npos) << second.mOutput;
    }
}

TEST(FifoFilesProgramTest, FifoAsTheStoreScriptStopsTheProgramNamingIt) {
    QZTest::TempDir dir;
    MakeFolders(dir);
    const std::string script = dir / "script.json";
    ASSERT_EQ(mkfifo(script.c_str(), 0600), 0);
    const auto run = RunProgram(dir, {"--store-script", script});
    EXPECT_EQ(run.mExitCode, 2) << run.mOutput;
    EXPECT_NE(run.mOutput.find("zorbmq: --store-script " + script + ": not a regular file\n"), std::string::npos)
        << run.mOutput;
}

TEST(DamagedBundleFilesProgramTest, MissingBundleFoldersStopTheProgramNamingThem) {
    QZTest::TempDir dir;
    ASSERT_EQ(mkdir((dir / "empty").c_str(), 0700), 0);
    const struct {
        std::string mBundle;
        std::string mMissing;
    } cases[] = {{dir / "nowhere", dir / "nowhere"}, {dir / "empty", dir / "empty/MainBundle"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mBundle);
        const auto run = RunProgram(dir, {}, c.mBundle);
        EXPECT_EQ(run.mExitCode, 2) << run.mOutput;
        EXPECT_NE(run.mOutput.find("zorbmq: --bundle: no folder " + c.mMissing + "\n"), std::string::npos) << run.mOutput;
        EXPECT_EQ(run.mOutput.find("BundleVersion"), std::string::npos) << run.mOutput;
    }
}

TEST(DamagedBundleFilesProgramTest, DamagedMainMenuIsNamedWithTheReason) {
    const auto demo = QZTest::ReadFileBytes(QZ_DEMO_DIR "/MainBundle/flash/MainMenu.big");
    ASSERT_GT(demo.size(), 64u);
    const std::string garbage = "not an archive of the game's movies";
    const std::vector<std::vector<uint8_t>> damaged = {std::vector<uint8_t>(garbage.begin(), garbage.end()),
                                                       std::vector<uint8_t>(demo.begin(), demo.begin() + demo.size() / 2)};
    for (const auto& bytes : damaged) {
        QZTest::TempDir dir;
        MakeFolders(dir);
        ASSERT_EQ(mkdir((dir / "MainBundle/flash").c_str(), 0700), 0);
        const std::string path = dir / "MainBundle/flash/MainMenu.big";
        ASSERT_TRUE(QZTest::WriteFileBytes(path, bytes.data(), bytes.size()));
        const auto run = RunProgram(dir);
        EXPECT_EQ(run.mExitCode, 0) << run.mOutput;
        EXPECT_NE(run.mOutput.find("zorbmq: " + path + ": no readable movie image MainMenu.zin in the archive\n"),
                  std::string::npos)
            << run.mOutput;
    }
}

}  // namespace
