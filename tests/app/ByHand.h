#pragma once
// The program worked by hand: the demo of tools/run_demo.py in a window on an Xvfb of the test's
// own, against both fake servers, driven by xdotool's pointer, wheel and keys as a user drives it.
// Each check waits for what the program does in answer (a request in a fake server's log, the
// window's pixels), bounded only by a guard against a hang.
//
// Points are in the window, which lies at the screen's corner: the phone's landscape layout of the
// social interface (480 x 320), with the category bar at the right (as tools/uishots draws it in
// the landscape mode; the frames below are those of its view tree).

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/support/XServerProcess.h"

namespace QZByHand {

using Clock = std::chrono::steady_clock;

using QZTest::kHangGuard;

// The social transfer limit of the demos of suites that wait for a request to fail on a paused
// server (the plain demo's is 40 s): long enough for a loaded machine's answers, short enough that
// a failure is not a long wait.
inline constexpr int kTestSocialLimit = 10;
inline std::vector<std::string> TestSocialLimit() { return {"--social-limit", std::to_string(kTestSocialLimit)}; }

inline std::string FileText(const std::string& path) { return QZTest::ReadFileText(path); }

// How often `part` stands in `text`.
inline size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; ++at) ++count;
    return count;
}

// The bytes of a logged body ("B" and its hexadecimal) as text, up to a character that is no
// hexadecimal digit. Decoded by hand: the harness reads the whole log at each look.
inline std::string Unhex(const std::string& hex) {
    const auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int high = digit(hex[i]), low = digit(hex[i + 1]);
        if (high < 0 || low < 0) break;
        out += char(high * 16 + low);
    }
    return out;
}

// A request of the social server's log: its line ("GET /path?query") and its body.
struct Request {
    std::string mLine;
    std::string mBody;
};

struct Point {
    int x, y;
};
// The game's own social tab; the category bar at the window's right (News, Friends, Profile).
inline constexpr Point kSocialTab{300, 304};
inline constexpr Point kCatNews{450, 45}, kCatFriends{450, 125}, kCatProfile{450, 205};
// The screens' column starts at x 80; the tabbed screens' tabs at its top, their table below from
// y 40 to the banner's place (y 270).
inline constexpr Point kLeftTab{212, 20}, kRightTab{337, 20};
// Add friends: the search row's "Name or email" field and its Go.
inline constexpr Point kSearchField{215, 83}, kSearchFieldEnd{300, 75}, kSearchGo{355, 83};
// My friends: the group's header row, its first friend's row, and that row opened: its Profile
// (after Challenge: the friend plays this game).
inline constexpr Point kGroupHeader{240, 62}, kFirstFriend{200, 108}, kOpenedFriendProfile{235, 125};
// The column of the friends' pictures (where an opened row shows its name and Profile instead).
inline constexpr int kAvatars = 113;
// The own profile: its table from y 29 to 320, the sign-out link and Edit of its first row (and a
// point of Edit's face beside its label), and the Terms link of its last row once the table is
// scrolled to its end.
inline constexpr Point kProfileTable{240, 200}, kSignOut{130, 175}, kProfileEdit{350, 175}, kProfileEditFace{320, 175},
                kTermsScrolled{140, 279};
// Settings (table from y 40): the real name row's Edit; its editing row, in the table's middle: the
// field and Save, and Save while the keyboard is up (the row's foot brought up to the keyboard's
// top, 165 points above the window's bottom).
inline constexpr Point kSettingsRow{100, 62}, kRealNameEdit{352, 215}, kRealNameField{247, 180}, kRealNameSaveTyping{360, 137},
                kRealNameSaveEdge{334, 201}, kRealNameSaveTypingEdge{334, 128};
inline constexpr long kButtonBlue = 0x2471A3;
// A web view's link on the interface's dark pages.
inline constexpr long kLinkBlue = 0x8CBFFF;
// A friend's picture before it loads, and the picture the demo's server has for the first friend
// (by name: Leo).
inline constexpr long kPictureGrey = 0x9A9A9A;
inline constexpr long kFirstFriendPicture = 0x16A085;
// Add friends after a search that found nobody: the no-results row's alert, and the list; the
// invitation row's Go once the list is wheeled to its end.
inline constexpr Point kNoResultsAlert{101, 73}, kNetworkList{240, 180}, kInviteGoScrolled{355, 297};
inline constexpr long kAlertYellow = 0xF1C40F;
// An alert's button face as the view layer draws it.
inline constexpr long kAlertButtonFace = 0x40518C;
// The error popup's mark.
inline constexpr long kErrorRed = 0xE74C3C;
// News invitations: the first row and, opened, its Accept.
inline constexpr Point kInvitationRow{240, 78}, kInvitationAccept{184, 95};
// The caret of a field being edited.
inline constexpr long kCaretBlue = 0x426BF2;
// The account flow: the e-mail field and Continue; the registration form's scroll view (y 40 to
// 320) and, scrolled to its end, its Sign-Up.
inline constexpr Point kEmailField{240, 205}, kEmailContinue{240, 254}, kFormMiddle{240, 200}, kSignUpScrolled{240, 219};
// The sign-in screen of a known address: its password field and Sign In.
inline constexpr Point kPasswordField{240, 133}, kPasswordSignIn{240, 180};
// The game's own screens: the other tabs; Home's Messages and More games in the pitch's lower
// corners, a point of the pitch and the team's name; the store's first row and its Item shop; the
// Sign in of the screen a sign-out leaves.
inline constexpr Point kHomeTab{60, 304}, kStaffTab{180, 304}, kStoreTab{420, 304};
inline constexpr Point kMessages{66, 258}, kMoreGames{414, 258}, kPitch{120, 72}, kStoreRow{240, 82}, kItemShop{68, 270},
                kGameSignIn{240, 211};
inline constexpr long kPitchGreen = 0x2E8B3A, kStoreRowPurple = 0x352C3E;
// Over the game: the floating logo in the top right corner, its bubble (a dark box with a red
// close button) beside it.
inline constexpr Point kLogo{448, 22};
inline constexpr long kLogoPink = 0xE84393, kBubbleGrey = 0x2D3436, kBubbleCloseRed = 0xD63031;
// The catalogue's top bar and its back button; the store's top bar and its Exit.
inline constexpr Point kTopBar{240, 22}, kCatalogueBack{21, 22}, kStoreExit{30, 22};
inline constexpr long kCatalogueBarBlue = 0x1B4F72, kStoreBarBlue = 0x154360;
// The store's first item: its Buy Now.
inline constexpr Point kFirstBuyNow{20, 245};
inline constexpr long kBuyNowOrange = 0xB9770E;
// The registration form at its top: the user name field; scrolled by a notch of the wheel (40
// points): the terms sentence's "Terms of Service" link.
inline constexpr Point kUsernameField{265, 79}, kTermsLinkScrolled{275, 273};
// A document over the screens' column (80 to 400, the window's height): its Done, and a point of
// Done's face beside its title.
inline constexpr Point kDone{240, 291}, kDoneFace{196, 278};
inline constexpr long kDoneOrange = 0xE67D21;
// Settings: the table, and the password row's Edit once the table is scrolled to its end; the
// row opened: its two fields and its Save.
inline constexpr Point kSettingsTable{240, 200}, kPasswordEdit{352, 207}, kNewPasswordField{200, 159}, kConfirmField{200, 225},
                kPasswordSaveEdge{334, 244};

class SocialByHand : public ::testing::Test {
protected:
    void SetUp() override {
        StartDemo(Routes());
        if (!IsSkipped() && !HasFatalFailure()) OpenSocialTab();
    }
    // The demo in a window of the test's own Xvfb, its social server answering `routes`, once its
    // tour is ended; the program also gets ExtraOptions() and `options` (e.g. "--social-limit", "5").
    void StartDemo(const std::string& routes, const std::vector<std::string>& options = {}) {
        if (QZTest::RunShell("command -v xdotool >/dev/null").mExitCode != 0) GTEST_SKIP() << "no xdotool";
        mServer = std::make_unique<QZTest::XvfbServer>(mDir / "fb");
        if (mServer->Display().empty()) GTEST_SKIP() << "Xvfb did not start";
        ASSERT_TRUE(QZTest::WriteFileText(mDir / "social_routes.json", routes));
        // The desktop's opener, first on PATH: it writes down each link the program hands it.
        ASSERT_EQ(mkdir((mDir / "bin").c_str(), 0700), 0);
        ASSERT_TRUE(QZTest::WriteFileText(mDir / "bin/xdg-open",
                                          QZTest::Joined({"#!/bin/sh\nprintf '%s\\n' \"$1\" >> ", mDir / "opened.txt", "\n"})));
        ASSERT_EQ(chmod((mDir / "bin/xdg-open").c_str(), 0700), 0);
        const char* path = getenv("PATH");
        std::vector<std::string> command = {QZTest::Python(), QZTest::ToolPath("run_demo.py"), "--program", QZ_PROGRAM, "--demo",
                                            QZ_DEMO_DIR, "--work", mDir / "work", "--social-routes", mDir / "social_routes.json"};
        if (const std::string game = GameRoutes(); !game.empty()) {
            ASSERT_TRUE(QZTest::WriteFileText(mDir / "game_routes.json", game));
            command.insert(command.end(), {"--game-routes", mDir / "game_routes.json"});
        }
        command.push_back("--");
        const std::vector<std::string> extra = ExtraOptions();
        command.insert(command.end(), extra.begin(), extra.end());
        command.insert(command.end(), options.begin(), options.end());
        mDemo = QZTest::SpawnLogged(command,
                                    {"DISPLAY=" + mServer->Display(), QZTest::Joined({"PATH=", mDir / "bin:", path ? path : "/usr/bin:/bin"})},
                                    mDir / "output.txt", true);
        ASSERT_GT(mDemo, 0);
        // The demo's tour of its tabs follows the first Home; a person who clicks a tab ends it, as
        // the case's person does with Home's own tab: the case starts on Home with nothing moving.
        ASSERT_TRUE(WaitFor([&] { return Printed("zorbmq: trace Home\n") > 0; })) << Output();
        if (TourThroughSocial()) {
            ASSERT_TRUE(QZTest::WaitFor([&] { return Printed("zorbmq: trace Social closed\n") > 0 || TourEnded(); },
                                        2 * kHangGuard))
                << Output();
        }
        ASSERT_TRUE(ClickUntil(kHomeTab, [&] { return TourEnded(); })) << Output();
    }
    // The tour ended by a click (or at its end, back at Home).
    bool TourEnded() const {
        const std::string output = Output();
        return output.find("zorbmq: trace Tour stopped\n") != std::string::npos ||
               output.find("zorbmq: trace Tour done\n") != std::string::npos;
    }
    // The game's social tab opens the interface.
    void OpenSocialTab() {
        const size_t shown = ShownCount();
        ASSERT_TRUE(ClickUntil(kSocialTab, [&] { return ShownCount() > shown; })) << Output();
    }
    // The plain demo's own answers.
    static std::string DemoRoutes() { return FileText(QZTest::ToolPath("demobundle/social_routes.json")); }
    // `routes` (a JSON list) with the routes of `first` (one or more, each ending in a comma) at its
    // head, where they win over the list's own answers for their paths.
    static std::string WithFirstRoutes(std::string routes, const std::string& first) {
        const size_t at = routes.find('[');
        if (at != std::string::npos) routes.insert(at + 1, first);
        return routes;
    }
    void TearDown() override {
        if (mDemo <= 0) return;
        kill(mDemo, SIGTERM);
        QZTest::ReapProcess(mDemo, kHangGuard);
    }

    // Whether StartDemo lets the tour open and close the social interface before it ends the
    // tour: a case that pauses the social server does, so that no read of Home's or of the
    // interface's first opening is still out when it pauses (it would fail first, and hold up
    // the change the case makes).
    virtual bool TourThroughSocial() const { return false; }

    // The program's options of a suite's own, for every demo it starts (e.g. a shorter social
    // transfer limit: "--social-limit", "5").
    virtual std::vector<std::string> ExtraOptions() const { return {}; }

    // The game server's routes of a suite's own (a routes file's text); none: the demo's.
    virtual std::string GameRoutes() const { return {}; }
    // The demo's game routes, each "bodyFile" found where the demo keeps it, with `answers` put
    // first into the answers of their routes (route key, then the members to add, e.g. a "hold");
    // empty when a route is missing.
    static std::string DemoGameRoutes(const std::vector<std::pair<std::string, std::string>>& answers = {}) {
        std::string routes = FileText(QZTest::ToolPath("demobundle/game_routes.json"));
        const std::string file = "\"bodyFile\": \"";
        const std::string folder = QZTest::ToolPath("demobundle") + "/";
        for (size_t at = 0; (at = routes.find(file, at)) != std::string::npos; at += file.size() + folder.size())
            routes.insert(at + file.size(), folder);
        for (const auto& [route, members] : answers) {
            const std::string key = QZTest::Joined({"\"", route, "\": {"});
            const size_t at = routes.find(key);
            if (at == std::string::npos) return {};
            routes.insert(at + key.size(), QZTest::Joined({members, ", "}));
        }
        return routes;
    }
    // A route's member holding its answer until the file `name` of the work folder exists.
    std::string HeldUntil(const std::string& name) const { return QZTest::Joined({"\"hold\": \"", Work(name), "\""}); }

    // Routes of a suite's own, before the others (lines of the routes' list, each ending in ",").
    virtual std::string MoreRoutes() const { return {}; }

    // The demo's social answers, with more news stories than the list shows at once and the
    // account flow's answers (of the registration tests' routes) for an address nobody uses.
    virtual std::string Routes() const {
        std::string routes = FileText(QZTest::ToolPath("demobundle/social_routes.json"));
        // Stories go into the body of the news answer, a JSON text inside the routes' JSON.
        const std::string list = R"(\"newsFeed\": [)";
        const size_t at = routes.find(list + R"({\"newsFeedId\": \"n1\")");
        if (at == std::string::npos) return routes;
        // Texts here are appended piece by piece: gcc 12 at -O2 warns of a false out-of-bounds
        // read when a literal is added to a temporary string.
        std::string more;
        for (int i = 3; i <= 12; ++i) {
            const std::string n = std::to_string(i);
            more += R"({\"newsFeedId\": \"n)";
            more += n;
            more += R"(\", \"owner\": 1002, \"categoryLabel\": \"nimbus_news\", \"message\": \"Story )";
            more += n;
            more += R"(\"}, )";
        }
        routes.insert(at + list.size(), more);
        std::string extra;
        std::string accountPath = QZ_TEST_DATA_DIR;
        accountPath += "/social/account/register_routes.json";
        const std::string account = FileText(accountPath);
        for (size_t from = 0, end; from < account.size(); from = end + 1) {
            end = account.find('\n', from);
            if (end == std::string::npos) end = account.size();
            std::string line = account.substr(from, end - from);
            const bool wanted = line.find("\"query\"") == std::string::npos &&
                                (line.find("getRegisteredUsersByEmail") != std::string::npos ||
                                 line.find("getRegistrationMessages") != std::string::npos ||
                                 line.find("getOptionalRegistrationFields") != std::string::npos ||
                                 line.find("getDocument") != std::string::npos ||
                                 line.find("isUsernameAvailableWithProfanity") != std::string::npos ||
                                 line.find("getGeolocationFromRequest") != std::string::npos ||
                                 line.find("getAnonUid") != std::string::npos ||
                                 line.find("changeUserProfile") != std::string::npos);
            if (!wanted) continue;
            while (!line.empty() && (line.back() == ',' || line.back() == ' ')) line.pop_back();
            extra += "\n    ";
            extra += line;
            extra += ",";
        }
        const size_t first = routes.find('[');
        if (first != std::string::npos) routes.insert(first + 1, MoreRoutes() + extra);
        return routes;
    }

    std::string Output() const { return FileText(mDir / "output.txt"); }
    // How often the social interface was shown so far.
    size_t ShownCount() const { return Printed("zorbmq: trace Social shown\n"); }
    std::string Work(const std::string& name) const { return mDir / ("work/" + name); }

    // The social server's requests so far.
    std::vector<Request> Requests() const { return RequestsWith(""); }
    // The requests whose line holds `part`; only their bodies are decoded.
    std::vector<Request> RequestsWith(const std::string& part) const {
        std::vector<Request> found;
        const std::string log = FileText(Work("social.log"));
        bool wanted = false;
        for (size_t at = 0, end; at < log.size(); at = end + 1) {
            end = log.find('\n', at);
            if (end == std::string::npos) end = log.size();
            if (log.compare(at, 8, "REQUEST ") == 0) {
                const std::string_view line(log.data() + at + 8, end - at - 8);
                wanted = line.find(part) != std::string_view::npos;
                if (wanted) found.push_back({std::string(line), ""});
            } else if (wanted && log.compare(at, 2, "B ") == 0) {
                found.back().mBody = Unhex(log.substr(at + 2, end - at - 2));
            }
        }
        return found;
    }

    // The social server's answers to requests whose path holds `part` (it logs the path alone).
    size_t AnswersWith(const std::string& part) const {
        const std::string log = FileText(Work("social.log"));
        size_t count = 0;
        for (size_t at = 0, end; at < log.size(); at = end + 1) {
            end = log.find('\n', at);
            if (end == std::string::npos) end = log.size();
            count += log.compare(at, 7, "ANSWER ") == 0 && std::string_view(log.data() + at, end - at).find(part) != std::string_view::npos;
        }
        return count;
    }

    // True once `done` holds, polled until the guard against a hang.
    static bool WaitFor(const std::function<bool()>& done) { return QZTest::WaitFor(done, kHangGuard); }

    bool Xdotool(const std::vector<std::string>& arguments) {
        std::vector<std::string> command = {"env", "DISPLAY=" + mServer->Display(), "xdotool"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return QZTest::RunCommand(command).mExitCode == 0;
    }
    // How often the program printed `line` so far: each pointer event the views or the game took
    // is printed once it was answered.
    size_t Printed(const std::string& line) const { return Occurrences(Output(), line); }
    // The program's word that its picture came to rest after moving.
    static constexpr const char* kRest = "zorbmq: picture at rest\n";
    // Presses answered so far: a press the views leave to the game is printed as missed at once
    // (the game prints its own touches).
    size_t Answered() const { return Printed(" touch ended ") + Printed("zorbmq: view touch missed "); }
    bool Press(const std::vector<std::string>& arguments) {
        const size_t before = Answered();
        return Xdotool(arguments) && WaitFor([&] { return Answered() > before; });
    }
    bool Click(Point p) { return Press({"mousemove", std::to_string(p.x), std::to_string(p.y), "click", "1"}); }
    // A finger's drag: pressed at `from`, moved in steps, released at `to`.
    bool Drag(Point from, Point to, int steps = 12) {
        std::vector<std::string> arguments = {"mousemove", std::to_string(from.x), std::to_string(from.y), "mousedown", "1"};
        for (int i = 1; i <= steps; ++i) {
            arguments.insert(arguments.end(), {"mousemove", std::to_string(from.x + (to.x - from.x) * i / steps),
                                               std::to_string(from.y + (to.y - from.y) * i / steps), "sleep", "0.03"});
        }
        arguments.insert(arguments.end(), {"mouseup", "1"});
        return Press(arguments);
    }
    // Mouse-wheel notches at a point: button 5 scrolls the content up (later rows), 4 down. The
    // window's events are answered in order: a click after them waits for them too.
    bool Wheel(Point p, int notches, bool down = true) {
        return Xdotool({"mousemove", std::to_string(p.x), std::to_string(p.y), "click", "--repeat", std::to_string(notches),
                        "--delay", "30", down ? "5" : "4"});
    }
    // xdotool types a letter missing from the keyboard map by binding it to a spare key for the
    // moment of the keystroke: a program still busy reads the key after the map went back. The
    // letter gets a spare key of the server's map for the whole test instead (the program's
    // connection keeps the server from resetting the map).
    bool KeepKeysym(const std::string& keysym) {
        const std::string map = mDir / "keymap.xkb", display = mServer->Display();
        return QZTest::RunShell("xkbcomp -w 0 -xkb " + display + " " + map + " && sed -i 's/key <FK13> {[^}]*};/key <FK13> { [ " +
                                keysym + " ] };/' " + map + " && grep -q 'key <FK13> { \\[ " + keysym + " ' " + map +
                                " && xkbcomp -w 0 " + map + " " + display)
                   .mExitCode == 0;
    }
    bool Type(const std::string& text) { return Xdotool({"type", "--delay", "60", text}); }
    bool Key(const std::string& name) { return Xdotool({"key", name}); }
    // The focused text field emptied from its end (the fields have no select-all): as many
    // BackSpaces as `chars`, at least its length.
    bool EmptyField(int chars) {
        return Key("End") && Xdotool({"key", "--repeat", std::to_string(chars), "--delay", "10", "BackSpace"});
    }

    // Acts again while the program, having taken the act, has not done what it asks: a screen
    // still taking its answers locks its bars and lists. Each try waits a while for `done`.
    bool Until(const std::function<bool()>& act, const std::function<bool()>& done) {
        const auto deadline = Clock::now() + kHangGuard;
        while (Clock::now() < deadline) {
            if (!act()) return false;
            for (int look = 0; look < 100; ++look) {
                if (done()) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        return false;
    }
    bool ClickUntil(Point p, const std::function<bool()>& done) { return Until([&] { return Click(p); }, done); }
    bool DragUntil(Point from, Point to, const std::function<bool()>& done) {
        return Until([&] { return Drag(from, to); }, done);
    }
    // A click on a text field until it edits: its caret drawn in the box of points from `topLeft`
    // to `bottomRight` (where the field lies once the screen made room for the keyboard).
    bool Focus(Point field, Point topLeft, Point bottomRight) {
        return ClickUntil(field, [&] { return PixelsIn(topLeft, bottomRight, [](long p) { return Near(p, kCaretBlue); }) > 0; });
    }
    // How many points of the box from `topLeft` to `bottomRight` (every `step`-th in each
    // direction) show a colour that `match` takes, in one look at the screen.
    int PixelsIn(Point topLeft, Point bottomRight, const std::function<bool(long)>& match, int step = 1) const {
        const auto screen = mServer->Screen();
        int count = 0;
        for (int y = topLeft.y; y < bottomRight.y; y += step)
            for (int x = topLeft.x; x < bottomRight.x; x += step) count += match(QZTest::XwdPixel(screen, uint32_t(x), uint32_t(y)));
        return count;
    }
    // Colours within a step of rounding of each other.
    static bool Near(long a, long b) {
        if (a < 0 || b < 0) return false;
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(((a >> shift) & 0xFF) - ((b >> shift) & 0xFF)) > 2) return false;
        return true;
    }

    // The middle of the button of the alert on screen (one button, the view layer's alert face),
    // or none while no alert with a button shows.
    std::optional<Point> AlertButton(const std::vector<uint8_t>& screen) const {
        long count = 0, sumX = 0, sumY = 0;
        for (int y = 0; y < 320; y += 2) {
            for (int x = 0; x < 480; x += 2) {
                if (!Near(QZTest::XwdPixel(screen, uint32_t(x), uint32_t(y)), kAlertButtonFace)) continue;
                ++count, sumX += x, sumY += y;
            }
        }
        if (count < 500) return std::nullopt;
        return Point{int(sumX / count), int(sumY / count)};
    }
    std::optional<Point> AlertButton() const { return AlertButton(mServer->Screen()); }
    long Pixel(Point p) const { return mServer->Pixel(uint32_t(p.x), uint32_t(p.y)); }
    // An error popup over the screen: its mark's red.
    bool ErrorPopupShown() const {
        return PixelsIn({80, 0}, {400, 320}, [](long p) { return Near(p, kErrorRed); }, 2) > 40;
    }
    // The pixels of a column of points, top to bottom: what a list shows along it.
    std::vector<long> Column(int x, int top, int bottom) const {
        const auto screen = mServer->Screen();
        std::vector<long> pixels;
        for (int y = top; y < bottom; ++y) pixels.push_back(QZTest::XwdPixel(screen, uint32_t(x), uint32_t(y)));
        return pixels;
    }

    // A column of pixels once it differs from `from` and the program has said its picture came to
    // rest since the column last changed (counted in frames, which a loaded machine draws late,
    // rather than in time); with `drawn`, once it shows more than one colour too. A column that
    // holds for a few seconds while something elsewhere keeps moving (a spinner) counts as
    // settled too.
    std::vector<long> Settled(int x, int top, int bottom, const std::vector<long>& from, bool drawn = false) const {
        std::vector<long> last = Column(x, top, bottom), now;
        // A rest told after the column was looked at is a rest of what it showed then or later.
        size_t rests = Printed(kRest);
        auto since = Clock::now();
        WaitFor([&] {
            const size_t rested = Printed(kRest);
            now = Column(x, top, bottom);
            if (now != last) {
                last = now;
                rests = Printed(kRest);
                since = Clock::now();
                return false;
            }
            const bool plain = std::count(now.begin(), now.end(), now.front()) == long(now.size());
            const bool atRest = rested > rests || Clock::now() - since >= std::chrono::seconds(3);
            return atRest && now != from && !(drawn && plain);
        });
        return now;
    }

    // Opens a screen by its category (a loading screen locks the bar: the click may come again),
    // once it has taken the answer to its `request`: its loading popup, whose dots keep the picture
    // moving and which takes no click, is gone when the picture comes to rest after the answer.
    bool OpenCategory(Point category, const std::string& request) {
        const size_t before = RequestsWith(request).size();
        const std::string path = request.substr(0, request.find('?'));
        const size_t answers = AnswersWith(path);
        if (!ClickUntil(category, [&] { return RequestsWith(request).size() > before; }) ||
            !WaitFor([&] { return AnswersWith(path) > answers; }))
            return false;
        AtRest();
        return true;
    }
    // Waits for the program to tell that its picture came to rest from now on; a picture already
    // at rest that nothing changes any more is not told again: a few seconds end the wait.
    void AtRest() const {
        const size_t rests = Printed(kRest);
        QZTest::WaitFor([&] { return Printed(kRest) > rests; }, std::chrono::seconds(3));
    }

    // News by its category, once its updates are in: the banner it asks after them is the last of
    // its answers (its tabs take no click until then).
    bool OpenNews() { return OpenCategory(kCatNews, "/z2e/api/core/getBanner?"); }

    // The own profile, opened by its category, once its answers are in: its own banner (type 11)
    // is asked for last.
    bool OpenOwnProfile() {
        return OpenCategory(kCatProfile, "/user/api/core/getUserProfile") && WaitFor([&] {
                   const auto banners = RequestsWith("/z2e/api/core/getBanner?");
                   return !banners.empty() && banners.back().mLine.find("type=11") != std::string::npos;
               });
    }
    // The first friend's profile from my friends: his row opened, then its Profile, until his
    // profile is in (its loading closed; the banner of another's profile, type 12, is asked next).
    bool OpenFirstFriendsProfile() {
        if (!OpenCategory(kCatFriends, "/friends/user/5001/globalgroup/friendIds")) return false;
        const auto shows = [&](const std::function<bool(long)>& match, long least) {
            const std::vector<long> column = Column(kAvatars, 75, 140);
            return std::count_if(column.begin(), column.end(), match) >= least;
        };
        const size_t profiles = RequestsWith("/user/api/core/getUserProfile").size();
        const auto othersBanners = [&] {
            const auto asked = RequestsWith("/z2e/api/core/getBanner?");
            return std::count_if(asked.begin(), asked.end(),
                                 [](const Request& r) { return r.mLine.find("&type=12") != std::string::npos; });
        };
        const auto banners = othersBanners();
        // The core keeps the last banner asked for an hour: when it is the one of another's profile,
        // the profile takes it from there and asks nothing.
        const auto asked = RequestsWith("/z2e/api/core/getBanner?");
        const bool cached = !asked.empty() && asked.back().mLine.find("&type=12") != std::string::npos;
        // The list's pictures come after its rows, each drawing it again: the row is opened once
        // they are in.
        if (!ClickUntil(kLeftTab, [&] { return shows([](long p) { return Near(p, kPictureGrey) || Near(p, kFirstFriendPicture); }, 21); }))
            return false;
        Settled(kAvatars, 75, 140, {}, true);
        return ClickUntil(kFirstFriend, [&] { return shows([](long p) { return Near(p, kButtonBlue); }, 1); }) &&
               ClickUntil(kOpenedFriendProfile, [&] { return RequestsWith("/user/api/core/getUserProfile").size() > profiles; }) &&
               (cached ? (AtRest(), true) : WaitFor([&] { return othersBanners() > banners; }));
    }

    // After a sign-out the game restarted: its Sign in opens the interface's sign-in, whose empty
    // e-mail field (its placeholder) is awaited until it holds still.
    bool OpenGameSignIn() {
        const size_t shown = ShownCount();
        if (!ClickUntil(kGameSignIn, [&] { return ShownCount() > shown; })) return false;
        Settled(kEmailField.x - 140, kEmailField.y - 10, kEmailField.y + 10, {});
        return true;
    }
    // From the own profile: Sign out, the game restarted and back at its Sign in, whose click
    // opens the interface's sign-in.
    bool SignOutToGameSignIn() {
        if (!OpenOwnProfile() || !ClickUntil(kSignOut, [&] { return Printed("zorbmq: trace RestartGame\n") > 0; }))
            return false;
        return WaitFor([&] {
                   const std::string output = Output();
                   return output.find("zorbmq: trace SignIn\n", output.find("zorbmq: trace RestartGame\n")) != std::string::npos;
               }) &&
               OpenGameSignIn();
    }
    // Add Friends, "Nobody" searched and the no-results row shown above the search row.
    bool SearchFindingNobody() {
        return OpenCategory(kCatFriends, "/friends/user/5001/globalgroup/friendIds") &&
               ClickUntil(kRightTab, [&] { return Pixel(kSearchFieldEnd) == 0xFFFFFF; }) &&
               Focus(kSearchField, {120, 40}, {310, 130}) && Type("Nobody") && Click(kSearchGo) &&
               AwaitRequest("searchString=Nobody&") && WaitFor([&] { return NoResultsShown(); });
    }
    bool NoResultsShown() const { return Near(Pixel(kNoResultsAlert), kAlertYellow); }
    // On the sign-in's e-mail page: the address typed and Continue pressed until the page asks the
    // server about it, then the password typed and Sign In pressed until the sign-in is asked. After
    // a sign-out the server's message can come up by the bars' logo over Continue: it is closed by
    // its button first, and a press its coming took is made again.
    bool SignInWith(const std::string& email, const std::string& password) {
        const std::string check = "/user/api/core/getRegisteredUsersByEmail";
        // The sign-in by an address and its password (not the automatic one by a stored token).
        const auto signIns = [&] {
            const auto requests = RequestsWith("/user/api/iphone/authenticateUser?");
            return std::count_if(requests.begin(), requests.end(),
                                 [](const Request& r) { return r.mLine.find("email=") != std::string::npos; });
        };
        const auto pressContinue = [&] {
            if (const auto close = FootBubbleClose())
                if (!Click(*close) || !WaitFor([&] { return !FootBubbleClose(); })) return false;
            return Click(kEmailContinue);
        };
        const auto checks = RequestsWith(check).size();
        if (!Focus(kEmailField, {90, 150}, {390, 230}) || !Type(email)) return false;
        // The password page comes with the server's answer: its field is pressed once it is drawn
        // and holds still (a press on the e-mail page before would be lost).
        const int fieldColumn = kPasswordField.x - 140, fieldTop = kPasswordField.y - 15, fieldBottom = kPasswordField.y + 15;
        const std::vector<long> emailPage = Column(fieldColumn, fieldTop, fieldBottom);
        if (!Until(pressContinue, [&] { return RequestsWith(check).size() > checks; })) return false;
        Settled(fieldColumn, fieldTop, fieldBottom, emailPage);
        const auto before = signIns();
        return Focus(kPasswordField, {90, 118}, {390, 148}) && Type(password) &&
               ClickUntil(kPasswordSignIn, [&] { return signIns() > before; });
    }
    // The middle of the close button of a message bubble within the box from `topLeft` to
    // `bottomRight`, while one shows there.
    std::optional<Point> BubbleCloseIn(Point topLeft, Point bottomRight) const {
        const auto screen = mServer->Screen();
        size_t grey = 0, red = 0;
        long sumX = 0, sumY = 0;
        for (int y = topLeft.y; y < bottomRight.y; ++y) {
            for (int x = topLeft.x; x < bottomRight.x; ++x) {
                const long pixel = QZTest::XwdPixel(screen, uint32_t(x), uint32_t(y));
                if (Near(pixel, kBubbleGrey)) ++grey;
                if (Near(pixel, kBubbleCloseRed)) ++red, sumX += x, sumY += y;
            }
        }
        if (grey < 1000 || red < 50) return std::nullopt;
        return Point{int(sumX / long(red)), int(sumY / long(red))};
    }
    // A bubble by the bars' logo, at the page's foot.
    std::optional<Point> FootBubbleClose() const { return BubbleCloseIn({150, 160}, {440, 320}); }
    // Signs out from the own profile and opens the interface again: the account flow's e-mail
    // screen takes the address typed, and the form opens for it (an address nobody uses).
    bool OpenRegistrationForm(const std::string& email) {
        if (!OpenOwnProfile()) return false;
        const size_t closed = Output().rfind("zorbmq: trace Social closed\n");
        if (!ClickUntil(kSignOut, [&] { return Output().rfind("zorbmq: trace Social closed\n") != closed; })) return false;
        if (!OpenGameSignIn()) return false;
        const size_t checks = RequestsWith("/user/api/core/getRegisteredUsersByEmail").size();
        return Focus(kEmailField, {90, 150}, {390, 230}) && Type(email) && Click(kEmailContinue) &&
               WaitFor([&] { return RequestsWith("/user/api/core/getRegisteredUsersByEmail").size() > checks; }) &&
               AwaitRequest("/user/api/core/isUsernameAvailableWithProfanity").has_value();
    }
    // The last request whose line holds `part`, once one came; none by the guard against a hang.
    std::optional<Request> AwaitRequest(const std::string& part) const {
        std::vector<Request> found;
        WaitFor([&] { return !(found = RequestsWith(part)).empty(); });
        if (found.empty()) return std::nullopt;
        return std::move(found.back());
    }

    QZTest::TempDir mDir;
    std::unique_ptr<QZTest::XvfbServer> mServer;
    pid_t mDemo = -1;
};

// The game's own screens over the plain demo's answers: what the game's natives open over the
// game, and the sign-in again after a sign-out.
class GameScreensByHand : public SocialByHand {
protected:
    void SetUp() override { StartDemo(DemoRoutes()); }

    // The game server's requests whose line holds `part`.
    size_t GameRequests(const std::string& part) const {
        return Occurrences(FileText(Work("game.log")), "\nREQUEST GET " + part);
    }
    // The middle of the bubble's close button, while a bubble stands by the floating logo.
    std::optional<Point> BubbleClose() const { return BubbleCloseIn({150, 0}, {425, 80}); }
    // The game server's requests whose line starts with `line` ("POST /path"), with their bodies.
    std::vector<Request> GameServerRequests(const std::string& line) const {
        std::vector<Request> requests;
        const std::string log = FileText(Work("game.log"));
        bool wanted = false;
        for (size_t at = 0, end; at < log.size(); at = end + 1) {
            end = log.find('\n', at);
            if (end == std::string::npos) end = log.size();
            const std::string text = log.substr(at, end - at);
            if (text.rfind("REQUEST ", 0) == 0) {
                wanted = text.compare(8, line.size(), line) == 0;
                if (wanted) requests.push_back({text.substr(8), ""});
            } else if (wanted && text.rfind("B ", 0) == 0) {
                requests.back().mBody = Unhex(text.substr(2));
            }
        }
        return requests;
    }
    // The store simulator's state file: its transactions still waiting to be finished (a payment
    // is finished once its record was answered), and every payment made for a product.
    std::string StoreState() const { return FileText(Work("Documents/StoreState.json")); }
    bool NoneUnfinished() const {
        const std::string state = StoreState();
        const size_t list = state.find("\"unfinished\"");
        const size_t open = list == std::string::npos ? list : state.find('[', list);
        const size_t next = open == std::string::npos ? open : state.find_first_not_of(" \t\r\n", open + 1);
        return next != std::string::npos && state[next] == ']';
    }
    size_t Payments(const std::string& product) const { return Occurrences(StoreState(), "\"" + product + "\""); }
    // The program's background and foreground: its window hidden and shown again (`whileHidden`
    // done between), until `taken` tells that both were taken; by default the social core's
    // sign-in on entering the foreground tells it.
    void HideAndShowTheWindow(const std::function<void()>& whileHidden = {}, std::function<bool()> taken = {}) {
        const size_t signIns = RequestsWith(kForegroundSignIn).size();
        if (!taken) taken = [&] { return RequestsWith(kForegroundSignIn).size() > signIns; };
        const auto found = QZTest::RunCommand({"env", "DISPLAY=" + mServer->Display(), "xdotool", "search", "--name", "^zorbmq$"});
        ASSERT_EQ(found.mExitCode, 0) << found.mOutput;
        const std::string window = found.mOutput.substr(0, found.mOutput.find('\n'));
        ASSERT_TRUE(Xdotool({"windowunmap", "--sync", window}));
        if (whileHidden) whileHidden();
        ASSERT_TRUE(Xdotool({"windowmap", "--sync", window})) << Output();
        ASSERT_TRUE(WaitFor(taken)) << Output();
    }
    static constexpr const char* kForegroundSignIn = "/user/api/core/getAuthToken";
    size_t ViewPresses() const { return Printed("zorbmq: view touch ended at "); }
    // From the own profile: Sign out, then the game's Sign in with the demo's known account, until
    // the game has logged in a second time and Home shows again.
    bool SignInAgainToHome() {
        return SignOutToGameSignIn() && SignInWith("ann@zorbmq.example", "kickoff7") && WaitFor([&] {
                   const std::string output = Output();
                   const size_t hud = output.rfind("zorbmq: trace HUD Zorb United,");
                   const bool twice = hud != output.find("zorbmq: trace HUD Zorb United,");
                   return GameRequests("/tq/games/zorbmarquee/users?") == 2 && twice &&
                          output.find("zorbmq: trace Home\n", hud) != std::string::npos;
               });
    }
};

}  // namespace QZByHand
