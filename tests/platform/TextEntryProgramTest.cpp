// Keys typed with the X server's keyboard into the running program: a click on a field of a nib
// gives it the keyboard, and the letters, Backspace and Return reach it through the window's
// input method.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/support/XServerProcess.h"

// Last: Xlib's macros would rename parts of the test framework.
#include <X11/Xlib.h>
#undef None
#undef Bool
#undef Status

namespace {

// Gives letters the server's keymap lacks keys of their own, for as long as it lives (the server
// would reset its keymap once its last client left). Without them xdotool binds each letter to a
// spare key just for its press and takes it back at once, before a client has looked the key up.
class ExtraKeys {
public:
    ExtraKeys(const std::string& display, const std::vector<KeySym>& letters) : mpDisplay(XOpenDisplay(display.c_str())) {
        if (!mpDisplay) return;
        int low = 0, high = 0, perKey = 0;
        XDisplayKeycodes(mpDisplay, &low, &high);
        KeySym* map = XGetKeyboardMapping(mpDisplay, KeyCode(low), high - low + 1, &perKey);
        for (int code = high; code >= low && mAdded < letters.size(); --code) {
            bool spare = true;
            for (int i = 0; i < perKey; ++i) spare = spare && map[(code - low) * perKey + i] == 0;
            if (!spare) continue;
            KeySym symbols[2] = {letters[mAdded], letters[mAdded]};
            XChangeKeyboardMapping(mpDisplay, code, 2, symbols, 1);
            ++mAdded;
        }
        XFree(map);
        XSync(mpDisplay, 0);
        mbAll = mAdded == letters.size();
    }
    ~ExtraKeys() {
        if (mpDisplay) XCloseDisplay(mpDisplay);
    }
    bool AllAdded() const { return mbAll; }

private:
    ::Display* mpDisplay;
    size_t mAdded = 0;
    bool mbAll = false;
};

// A red box to see the layer drawn and two fields, whose Return prints their text.
void WriteFormNib(const QZTest::TempDir& dir) {
    ASSERT_TRUE(QZTest::WriteProgramNib(dir.Path(), "Form", R"({"class": "View", "frame": [0, 0, 480, 320],
 "children": [
  {"class": "View", "frame": [0, 0, 40, 40], "properties": {"backgroundColor": [1, 0, 0, 1]}},
  {"class": "TextField", "frame": [100, 100, 240, 31], "properties": {"backgroundColor": [1, 1, 1, 1]},
   "actions": [{"event": "editingDidEndOnExit", "action": "name"}]},
  {"class": "TextField", "frame": [100, 150, 240, 31], "properties": {"backgroundColor": [1, 1, 1, 1]},
   "actions": [{"event": "editingDidEndOnExit", "action": "city"}]}]})"));
}

TEST(TextEntryProgramTest, KeysTypedInTheWindowReachTheClickedField) {
    if (QZTest::RunShell("command -v xdotool >/dev/null").mExitCode != 0) GTEST_SKIP() << "no xdotool";
    QZTest::TempDir dir;
    WriteFormNib(dir);
    QZTest::XvfbServer server(dir / "fb");
    if (server.Display().empty()) GTEST_SKIP() << "Xvfb did not start";
    // e with diaeresis, o with diaeresis (Latin-1 keysyms) and a CJK letter (a Unicode keysym).
    const ExtraKeys keys(server.Display(), {0xEB, 0xF6, 0x1000000 + 0x5F20});
    ASSERT_TRUE(keys.AllAdded());

    const std::string outputPath = dir / "output.txt";
    const pid_t program = QZTest::SpawnLogged({QZTest::ZorbmqPath(), "--bundle", dir.Path(), "--documents", dir / "Documents",
                                               "--caches", dir / "Caches", "--nib", "Form"},
                                              {"DISPLAY=" + server.Display()}, outputPath);
    ASSERT_GT(program, 0);
    // Ended however the test ends.
    struct Stop {
        pid_t mPid;
        ~Stop() {
            if (mPid > 0 && kill(mPid, SIGKILL) == 0) QZTest::ReapProcess(mPid, QZTest::kHangGuard);
        }
    } stop{program};
    // Drawn once the red box shows; a program that ended (a nib it cannot load) is not waited for.
    const bool drawn = QZTest::WaitFor(
        [&] { return server.Pixel(5, 5) == 0xFF0000 || waitpid(program, nullptr, WNOHANG) != 0; }, QZTest::kHangGuard);
    ASSERT_TRUE(drawn && server.Pixel(5, 5) == 0xFF0000);

    auto xdotool = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"env", "DISPLAY=" + server.Display(), "xdotool"});
        const auto run = QZTest::RunCommand(arguments);
        EXPECT_EQ(run.mExitCode, 0) << run.mOutput;
    };
    std::string printed;
    auto printedWith = [&](const std::string& expected) {
        printed = QZTest::WaitForText(outputPath, expected);
        return printed.find(expected) != std::string::npos;
    };
    // Typed before any click: no field has the keyboard, nothing is taken.
    xdotool({"mousemove", "60", "60", "type", "--delay", "30", "lost"});
    xdotool({"mousemove", "200", "115", "click", "1"});
    xdotool({"type", "--delay", "30", "Zo\xc3\xab \xe5\xbc\xa0x"});
    // Backspace takes x, Left steps over the CJK letter, Backspace takes the space before it.
    xdotool({"key", "--delay", "30", "BackSpace", "Left", "BackSpace", "End", "Return"});
    EXPECT_TRUE(printedWith("zorbmq: view action name text=\"Zo\xc3\xab\xe5\xbc\xa0\"\n")) << printed;
    // A click on the other field takes the keyboard from the first.
    xdotool({"mousemove", "200", "165", "click", "1"});
    xdotool({"type", "--delay", "30", "K\xc3\xb6ln"});
    xdotool({"key", "Return"});
    EXPECT_TRUE(printedWith("zorbmq: view action city text=\"K\xc3\xb6ln\"\n")) << printed;
    EXPECT_EQ(printed.find("lost"), std::string::npos) << printed;
    kill(program, SIGTERM);
    EXPECT_EQ(QZTest::ReapProcess(program, QZTest::kHangGuard), 0);
    stop.mPid = -1;
}

}  // namespace
