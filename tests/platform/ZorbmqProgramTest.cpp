// The zorbmq program as a user runs it: off screen with a screenshot, and in a window on an X
// server of the test's own (Xvfb), whose frame buffer the test reads back.
// One suite per theme (and one per long demo run), so CTest runs them side by side.

#include <png.h>
#include <poll.h>
#include <signal.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/support/XServerProcess.h"
#include "tools/moviebuilder/ArchiveBuilder.h"
#include "tools/moviebuilder/MovieBuilder.h"

// Last: Xlib's macros would rename parts of the test framework.
#include <X11/Xlib.h>
#undef None
#undef Bool
#undef Status

namespace {

using Clock = std::chrono::steady_clock;

// The program with folders in the test's temporary folder, whose bundle is there even if empty.
std::vector<std::string> Program(const QZTest::TempDir& dir, std::vector<std::string> arguments) {
    mkdir((dir / "MainBundle").c_str(), 0700);
    std::vector<std::string> argv = {"env", "-u", "DISPLAY", QZTest::ZorbmqPath(), "--bundle", dir.Path(), "--documents",
                                     dir / "Documents", "--caches", dir / "Caches"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

// The program spawned with its output in the file: on the display given, or off screen for none.
pid_t SpawnProgram(const QZTest::TempDir& dir, const std::vector<std::string>& arguments, const std::string& display,
                   const std::string& outputPath, bool errorsToo = false) {
    std::vector<std::string> argv = Program(dir, arguments);
    argv.erase(argv.begin(), argv.begin() + 3);  // the spawn leaves the test's own DISPLAY out
    std::vector<std::string> environment;
    if (!display.empty()) environment.push_back("DISPLAY=" + display);
    return QZTest::SpawnLogged(argv, environment, outputPath, errorsToo);
}

struct Picture {
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    std::vector<uint8_t> mRgba;
};

// Read with libpng's own reader.
bool ReadPng(const std::string& path, Picture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    picture.mWidth = image.width;
    picture.mHeight = image.height;
    picture.mRgba.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, picture.mRgba.data(), 0, nullptr) != 0;
}

bool AllPixelsAre(const Picture& picture, const uint8_t (&rgba)[4]) {
    for (size_t i = 0; i + 4 <= picture.mRgba.size(); i += 4)
        if (std::memcmp(&picture.mRgba[i], rgba, 4) != 0) return false;
    return !picture.mRgba.empty();
}

constexpr uint8_t kGreen[4] = {0, 255, 0, 255};

// The screenshot is a frame of the given size cleared to the view's green. The game turns the
// portrait screen of --size to landscape, so the frame's sides are the screen's swapped.
void ExpectGreenPicture(const std::string& path, uint32_t width, uint32_t height) {
    Picture picture;
    ASSERT_TRUE(ReadPng(path, picture)) << path;
    EXPECT_EQ(picture.mWidth, width);
    EXPECT_EQ(picture.mHeight, height);
    EXPECT_TRUE(AllPixelsAre(picture, kGreen));
}

TEST(ZorbmqHeadlessTest, HeadlessFramesAtTheLimiterPaceAndScreenshot) {
    QZTest::TempDir dir;
    const auto start = Clock::now();
    const QZTest::CommandResult run = QZTest::RunCommand(Program(dir, {"--frames", "60", "--screenshot", dir / "out.png"}));
    const auto elapsed = Clock::now() - start;
    ASSERT_EQ(run.mExitCode, 0) << run.mOutput;
    EXPECT_NE(run.mOutput.find("zorbmq "), std::string::npos);
    // The frame limiter holds 33 ms a frame: 60 frames cannot end sooner than 59 periods.
    EXPECT_GE(elapsed, std::chrono::milliseconds(59 * 33));
    ExpectGreenPicture(dir / "out.png", 480, 320);
}

TEST(ZorbmqHeadlessTest, ScreenSizeOption) {
    QZTest::TempDir dir;
    const auto run = QZTest::RunCommand(Program(dir, {"--size", "64x40", "--frames", "2", "--screenshot", dir / "s.png"}));
    ASSERT_EQ(run.mExitCode, 0);
    ExpectGreenPicture(dir / "s.png", 40, 64);
}

// A view-layer window of the bundle's nib: a red box at the corner and a blue button, nothing
// else, over the landscape frame of the default screen.
void WriteOverlayNib(const QZTest::TempDir& dir) {
    ASSERT_TRUE(QZTest::WriteProgramNib(dir.Path(), "Over", R"({"class": "View", "frame": [0, 0, 480, 320],
 "children": [
  {"class": "View", "frame": [0, 0, 100, 100], "properties": {"backgroundColor": [1, 0, 0, 1]}},
  {"class": "Button", "frame": [200, 100, 80, 60], "properties": {"backgroundColor": [0, 0, 1, 1]},
   "actions": [{"event": "touchUpInside", "action": "go"}]}]})"));
    ASSERT_TRUE(QZTest::WriteProgramNib(dir.Path(), "Bad", R"({"class": "Gadget", "frame": [0, 0, 1, 1]})"));
}

struct Probe {
    uint32_t mX, mY;
    uint32_t mRgb;
};
// Red box, blue button, green around and between them.
constexpr Probe kOverlayProbes[] = {{5, 5, 0xFF0000},     {99, 99, 0xFF0000},   {100, 100, 0x00FF00},
                                    {205, 105, 0x0000FF}, {279, 159, 0x0000FF}, {280, 160, 0x00FF00},
                                    {150, 50, 0x00FF00},  {470, 310, 0x00FF00}};

TEST(ZorbmqHeadlessTest, ViewLayerNibOverTheGreenFrame) {
    QZTest::TempDir dir;
    WriteOverlayNib(dir);
    const auto run = QZTest::RunCommand(Program(dir, {"--frames", "3", "--nib", "Over", "--screenshot", dir / "o.png"}));
    ASSERT_EQ(run.mExitCode, 0) << run.mOutput;
    Picture picture;
    ASSERT_TRUE(ReadPng(dir / "o.png", picture));
    ASSERT_EQ(picture.mWidth, 480u);
    ASSERT_EQ(picture.mHeight, 320u);
    for (const Probe& probe : kOverlayProbes) {
        const uint8_t* p = &picture.mRgba[(size_t{probe.mY} * picture.mWidth + probe.mX) * 4];
        EXPECT_EQ(uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2], probe.mRgb) << probe.mX << "," << probe.mY;
        EXPECT_EQ(p[3], 255);
    }
    // A nib that cannot be loaded stops the program, naming it.
    EXPECT_EQ(QZTest::RunCommand(Program(dir, {"--frames", "1", "--nib", "Bad"})).mExitCode, 2);
    EXPECT_EQ(QZTest::RunCommand(Program(dir, {"--frames", "1", "--nib", "Missing"})).mExitCode, 2);
}

// The bundle's "MainMenu" movie, a red screen with a blue corner, drawn by the game's UI binding.
TEST(ZorbmqHeadlessTest, TheGameDrawsTheBundlesMainMenu) {
    QZTest::TempDir dir;
    ASSERT_EQ(mkdir((dir / "MainBundle").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir / "MainBundle/flash").c_str(), 0700), 0);
    MovieBuilder::Movie movie(480, 320, 33);
    movie.RootFrames().resize(1);
    const int32_t red = movie.AddShape({0, 0, 480, 320});
    const int32_t blue = movie.AddShape({0, 0, 100, 100});
    for (const auto& [shape, depth] : {std::pair{red, 1}, std::pair{blue, 2}}) {
        MovieBuilder::Place place;
        place.flags = 2 | 4;
        place.character = shape;
        place.depth = depth;
        movie.RootFrames()[0].Place2(place);
    }
    const auto solid = [](float w, float h, uint32_t colour) {
        MovieBuilder::GeoPart part;
        part.vertices = {0, 0, 0, h, w, h, w, h, w, 0, 0, 0};
        part.colour = colour;
        return part;
    };
    std::vector<uint8_t> record, constants;
    ASSERT_TRUE(movie.Build(&record, &constants));
    const std::vector<uint8_t> archive = MovieBuilder::BuildArchive(
        {{"MainMenu.zin", record}, {"MainMenu.const", constants},
         {"MainMenu.geo", MovieBuilder::BuildGeometry({{uint32_t(red), {solid(480, 320, 0xFFFF0000)}},
                                                       {uint32_t(blue), {solid(100, 100, 0xFF0000FF)}}})}});
    ASSERT_TRUE(QZTest::WriteFileBytes(dir / "MainBundle/flash/MainMenu.big", archive.data(), archive.size()));

    const auto run = QZTest::RunCommand(Program(dir, {"--frames", "5", "--screenshot", dir / "menu.png"}));
    ASSERT_EQ(run.mExitCode, 0) << run.mOutput;
    Picture picture;
    ASSERT_TRUE(ReadPng(dir / "menu.png", picture));
    ASSERT_EQ(picture.mWidth, 480u);
    const auto rgb = [&picture](uint32_t x, uint32_t y) {
        const uint8_t* p = &picture.mRgba[(size_t{y} * picture.mWidth + x) * 4];
        return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    };
    EXPECT_EQ(rgb(10, 10), 0x0000FFu);
    EXPECT_EQ(rgb(99, 99), 0x0000FFu);
    EXPECT_EQ(rgb(240, 160), 0xFF0000u);
    EXPECT_EQ(rgb(470, 310), 0xFF0000u);
}

// The lines of a server's request log that begin a request ("REQUEST method path"), each with
// whether a session header followed it.
struct LoggedRequest {
    std::string mLine;
    bool mbSession = false;
};
std::vector<LoggedRequest> LoggedRequests(const std::string& path) {
    std::vector<LoggedRequest> requests;
    const auto bytes = QZTest::ReadFileBytes(path);
    const std::string log(bytes.begin(), bytes.end());
    for (size_t at = 0, end; at < log.size(); at = end + 1) {
        end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(at, end - at);
        if (line.rfind("REQUEST ", 0) == 0) requests.push_back({line});
        if (line.rfind("H tq_session_key: ", 0) == 0 && !requests.empty()) requests.back().mbSession = true;
    }
    return requests;
}

// The demo through tools/run_demo.py, as `scripts/run` plays it: the sign-in at the fake social
// server, the game-server login, Home once the team is there, then the tour of the tabs, each
// screen's picture written when the movie asks; both servers gone afterwards, and no token of the
// fixtures in anything the program printed.
// tools/run_demo.py in the test's folder with its options, the program headless for `frames` frames
// with a screenshot "demo.png" and the screens' pictures in "shots/"; standard output and error
// together.
QZTest::CommandResult RunDemo(const QZTest::TempDir& dir, const std::vector<std::string>& options, const char* frames) {
    mkdir((dir / "shots").c_str(), 0700);
    std::vector<std::string> argv = {QZTest::Python(), QZTest::ToolPath("run_demo.py"), "--program", QZTest::ZorbmqPath(),
                                     "--demo", QZ_DEMO_DIR, "--work", dir.Path()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"--", "--frames", frames, "--screenshot", dir / "demo.png", "--screenshots", dir / "shots"});
    std::string command;
    for (const std::string& argument : argv) command += "'" + argument + "' ";
    return QZTest::RunShell(command + "2>&1");
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The demo's game routes with the answers' files named in full, for a routes file elsewhere.
std::string DemoGameRoutes() {
    const auto bytes = QZTest::ReadFileBytes(QZTest::ToolPath("demobundle/game_routes.json"));
    std::string routes(bytes.begin(), bytes.end());
    const std::string from = "\"bodyFile\": \"game/", to = "\"bodyFile\": \"" + QZTest::ToolPath("demobundle/game/");
    for (size_t at; (at = routes.find(from)) != std::string::npos;) routes.replace(at, from.size(), to);
    return routes;
}

// A picture's pixel as 0xRRGGBB, and the count of pixels of one colour in a box.
struct Shot {
    Picture mPicture;
    bool Read(const std::string& path) { return ReadPng(path, mPicture) && mPicture.mWidth == 480 && mPicture.mHeight == 320; }
    uint32_t Rgb(uint32_t x, uint32_t y) const {
        const uint8_t* p = &mPicture.mRgba[(size_t{y} * mPicture.mWidth + x) * 4];
        return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    }
    size_t CountIn(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t colour) const {
        size_t n = 0;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x) n += Rgb(x, y) == colour;
        return n;
    }
};

constexpr uint32_t kPitch = 0x2E8B3A, kMark = 0xF2C230, kTabFace = 0x33475B, kHeaderBand = 0x4A3A58,
                   kDisc = 0xC62828, kPitchLine = 0xE8F0E8, kSocialBackground = 0x123456, kSocialMarkedTab = 0x16A085,
                   kSocialTab = 0x22313F;

// The tab bar: four labels, the current tab marked, the others plain.
void ExpectTabBar(const Shot& shot, uint32_t current) {
    for (uint32_t tab = 0; tab < 4; ++tab) {
        EXPECT_GT(shot.CountIn(120 * tab + 25, 292, 120 * tab + 95, 312, 0xFFFFFF), 15u) << "label of tab " << tab;
        EXPECT_EQ(shot.Rgb(120 * tab + 60, 285), tab == current ? kMark : kTabFace) << "tab " << tab;
    }
}

TEST(ZorbmqDemoRoadTest, DemoRoadThroughRunDemo) {
    QZTest::TempDir dir;
    const auto run = RunDemo(dir, {}, "900");
    ASSERT_EQ(run.mExitCode, 0) << run.mOutput;
    for (const char* screen : {"trace Loading\n", "trace Login\n", "trace HUD Zorb United,", "trace Player Gus,Keeper,",
                               "trace Home\n", "trace Staff\n", "trace Staff 11,Coach Ana,", "trace Social shown\n",
                               "trace Item Bag of coins $ 0.99\n", "trace Item Chest of coins $ 4.99\n", "trace Tour done\n"})
        EXPECT_NE(run.mOutput.find(screen), std::string::npos) << screen << run.mOutput;
    // The staff handler acts on the staff screen only: its rows once.
    EXPECT_EQ(Count(run.mOutput, "trace OnStaffReady\n"), 1u) << run.mOutput;
    EXPECT_EQ(Count(run.mOutput, "trace Staff 11,Coach Ana,"), 1u) << run.mOutput;
    for (const char* token : {"enc-a+/=", "enc-a2", "auth-a", "sk-a", "demo-session-5e55", "token="})
        EXPECT_EQ(run.mOutput.find(token), std::string::npos) << token;

    // The social server: the director first, then the sign-in at the user service.
    const auto social = LoggedRequests(dir / "social.log");
    ASSERT_GE(social.size(), 3u);
    EXPECT_EQ(social[0].mLine.rfind("REQUEST GET /director/api/iphone/getDirectionByBundle?", 0), 0u) << social[0].mLine;
    const auto firstOf = [](const std::vector<LoggedRequest>& requests, const std::string& part) {
        for (size_t i = 0; i < requests.size(); ++i)
            if (requests[i].mLine.find(part) != std::string::npos) return i;
        return requests.size();
    };
    EXPECT_LT(firstOf(social, "/user/api/iphone/getLatestUid?"), firstOf(social, "/user/api/core/getAuthToken?"));
    EXPECT_LT(firstOf(social, "/user/api/core/getAuthToken?"), social.size());

    // The game server: the constants (which need no session), the login without session headers,
    // then the start data with them; the staff screen uses the staff the start data brought.
    const auto game = LoggedRequests(dir / "game.log");
    const size_t login = firstOf(game, "REQUEST GET /tq/games/zorbmarquee/users?");
    ASSERT_LT(login, game.size());
    EXPECT_FALSE(game[login].mbSession);
    EXPECT_GT(game.size(), login + 5);
    for (size_t i = 0; i < game.size(); ++i) {
        // The sign-in's own game-backend requests (user, key and its renewal) carry no game session.
        if (game[i].mLine.rfind("REQUEST GET /tq/users", 0) == 0) continue;
        if (i < login || game[i].mLine.find("/action/static/constants?") != std::string::npos) {
            EXPECT_FALSE(game[i].mbSession) << game[i].mLine;
        } else if (i > login) {
            EXPECT_TRUE(game[i].mbSession) << game[i].mLine;
        }
    }
    // The staff screen asks again only while the start data's staff answer is out.
    const auto staffRequests = std::count_if(
        game.begin(), game.end(), [](const LoggedRequest& r) { return r.mLine.find("/action/load/staff?") != std::string::npos; });
    EXPECT_GE(staffRequests, 1);
    EXPECT_LE(staffRequests, 2);

    // The screens' pictures, one per tab, their paths printed.
    for (const char* name : {"home", "staff", "social", "store"})
        EXPECT_NE(run.mOutput.find("zorbmq: screenshot " + dir / "shots" + "/" + name + ".png\n"), std::string::npos)
            << name;
    Shot home;
    ASSERT_TRUE(home.Read(dir / "shots/home.png"));
    // The pitch, and the players' names in white at their places: the goalkeeper in his column,
    // a forward in the last of the formation's three lines (4-4-2: the first of two, a quarter
    // down the pitch), nothing between the defenders and the midfielders.
    EXPECT_EQ(home.Rgb(120, 72), kPitch);
    EXPECT_EQ(home.Rgb(200, 160), kPitch);
    EXPECT_GT(home.CountIn(20, 162, 76, 176, 0xFFFFFF), 15u) << "the goalkeeper's name";
    EXPECT_GT(home.CountIn(370, 116, 446, 130, 0xFFFFFF), 15u) << "a forward's name";
    EXPECT_EQ(home.CountIn(200, 116, 225, 130, 0xFFFFFF), 0u) << "between the lines";
    // The shapes drawn from triangle fans: each player's disc (red in a white rim) at his place,
    // the goalkeeper's at (48, 151), and the centre circle's line.
    EXPECT_EQ(home.Rgb(48, 151), kDisc);
    EXPECT_EQ(home.Rgb(48, 145), 0xFFFFFFu);
    EXPECT_GT(home.CountIn(400, 97, 416, 112, kDisc), 50u) << "a forward's disc";
    EXPECT_EQ(home.Rgb(240 + 29, 169), kPitchLine);
    // No line of the pitch runs through a name or a rating: the goalkeeper's cross the left
    // penalty box's line, the forwards' the right box's side and foot, each on its plate.
    EXPECT_EQ(home.CountIn(60, 160, 80, 184, kPitchLine), 0u) << "the goalkeeper's name";
    EXPECT_EQ(home.CountIn(400, 119, 420, 137, kPitchLine), 0u) << "the first forward's name";
    EXPECT_EQ(home.CountIn(372, 206, 444, 230, kPitchLine), 0u) << "the second forward's name";
    // The HUD: the team's name, the level's bar filled to its progress (39%).
    EXPECT_GT(home.CountIn(10, 4, 190, 30, 0xFFFFFF), 40u);
    EXPECT_EQ(home.Rgb(78 + 30, 40), kMark);
    EXPECT_NE(home.Rgb(78 + 50, 40), kMark);
    ExpectTabBar(home, 0);

    Shot staff;
    ASSERT_TRUE(staff.Read(dir / "shots/staff.png"));
    // The header row: its band and its labels; the first row's name in white.
    EXPECT_EQ(staff.Rgb(12, 10), kHeaderBand);
    EXPECT_GT(staff.CountIn(14, 12, 60, 32, kMark), 10u) << "the header's Name";
    EXPECT_GT(staff.CountIn(14, 42, 120, 60, 0xFFFFFF), 20u) << "the first row's name";
    ExpectTabBar(staff, 1);

    // The social interface over the game, on its add-friends page: its own background where the
    // game's screen was, the friends' tabs on top (Add Friends the light one), the page's orange
    // buttons under them, the category bar with Friends marked.
    Shot socialShot;
    ASSERT_TRUE(socialShot.Read(dir / "shots/social.png"));
    EXPECT_EQ(socialShot.Rgb(5, 100), kSocialBackground);
    EXPECT_EQ(socialShot.Rgb(130, 5), 0xBDC3C7u) << "My Friends";
    EXPECT_EQ(socialShot.Rgb(390, 5), 0xECF0F1u) << "Add Friends";
    EXPECT_EQ(socialShot.Rgb(330, 75), 0xE67D21u) << "the first Go";
    EXPECT_EQ(socialShot.Rgb(430, 100), kSocialMarkedTab);

    // The store: the platform store's products, cheapest first, a title and a price each.
    Shot store;
    ASSERT_TRUE(store.Read(dir / "shots/store.png"));
    EXPECT_GT(store.CountIn(34, 70, 200, 100, 0xFFFFFF), 100u) << "the first item's title";
    EXPECT_GT(store.CountIn(330, 70, 420, 100, kMark), 50u) << "the first item's price";
    EXPECT_GT(store.CountIn(330, 220, 420, 250, kMark), 50u) << "the last item's price";
    ExpectTabBar(store, 3);

    // Both servers are gone: their ports no longer take connections.
    for (const char* name : {"game.port", "social.port"}) {
        const std::string port = QZTest::RunShell("cat '" + dir / name + "'").mOutput;
        ASSERT_FALSE(port.empty()) << name;
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(std::stoi(port)));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_NE(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << name;
        ::close(socket);
    }
    EXPECT_TRUE(QZTest::ReadFileBytes(dir / "Documents/appState.bin").size() > 0);
}

// Home waits for the team: under a game server that answers every request 150 ms late, and after
// a login that moved the server (the answer's "Gs_url" names it under another name), the HUD and
// the eleven players are read before Home shows, once.
TEST(ZorbmqDemoHomeTest, DemoShowsHomeOnlyWithTheTeam) {
    struct Case {
        const char* mpName;
        std::vector<std::string> mOptions;
        bool mbRedirect;
        QZTest::TempDir mDir;
        std::future<QZTest::CommandResult> mRun;
    };
    Case cases[] = {{"late server", {"--game-delay", "150"}, false, {}, {}}, {"redirected login", {}, true, {}, {}}};
    // The runs mostly wait on the frame pace and the servers: they go side by side.
    for (Case& c : cases) {
        std::vector<std::string> options = c.mOptions;
        if (c.mbRedirect) {
            std::string routes = DemoGameRoutes();
            const std::string login = "\"bodyFile\": \"" + QZTest::ToolPath("demobundle/game/login.json") + "\"";
            const size_t at = routes.find(login);
            ASSERT_NE(at, std::string::npos);
            routes.insert(at + login.size(), ", \"headers\": {\"Gs_url\": \"https://127.0.0.1:{port}\"}");
            ASSERT_TRUE(QZTest::WriteFileText(c.mDir / "routes.json", routes));
            options.insert(options.end(), {"--game-routes", c.mDir / "routes.json"});
        }
        c.mRun = std::async(std::launch::async, [&c, options] { return RunDemo(c.mDir, options, "600"); });
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        const QZTest::TempDir& dir = c.mDir;
        const auto run = c.mRun.get();
        ASSERT_EQ(run.mExitCode, 0) << run.mOutput;
        const size_t hud = run.mOutput.find("trace HUD Zorb United,");
        const size_t home = run.mOutput.find("trace Home\n");
        ASSERT_NE(hud, std::string::npos) << run.mOutput;
        ASSERT_NE(home, std::string::npos) << run.mOutput;
        EXPECT_LT(hud, home);
        EXPECT_EQ(Count(run.mOutput.substr(hud, home - hud), "trace Player "), 11u) << run.mOutput;
        EXPECT_EQ(Count(run.mOutput, "trace HUD "), 1u) << run.mOutput;
        const auto game = LoggedRequests(dir / "game.log");
        EXPECT_EQ(std::count_if(game.begin(), game.end(),
                                [](const LoggedRequest& r) { return r.mLine.find("/zorbmarquee/users?") != std::string::npos; }),
                  c.mbRedirect ? 2 : 1);
        Shot shot;
        ASSERT_TRUE(shot.Read(dir / "shots/home.png")) << run.mOutput;
        EXPECT_GT(shot.CountIn(20, 162, 76, 176, 0xFFFFFF), 15u) << "the goalkeeper's name";
    }
}

// Every error the dispatcher raises at the login shows the Error screen with the call's message,
// the bundle's text for the dispatcher's own messages: a dropped connection (NetworkError), a
// refused login (401: UserWasDisconnected), a server's message (800: GameError).
TEST(ZorbmqDemoLoginErrorTest, DemoShowsItsErrorScreenWhenTheLoginFails) {
    struct Case {
        const char* mpRoute;
        const char* mpCall;
        const char* mpMessage;
    };
    const Case cases[] = {
        {R"("drop": true)", "NetworkError", "The game server did not answer.\n"},
        {R"("body": "{\"ServerResponse\":{\"status\":401}}")", "UserWasDisconnected",
         "You were signed out of the game.\n"},
        {R"("body": "{\"ServerResponse\":{\"status\":800,\"message\":\"Club closed today\"}}")", "GameError",
         "Club closed today"},
    };
    // The runs mostly wait on the frame pace and the servers: they go side by side.
    QZTest::TempDir dirs[std::size(cases)];
    std::future<QZTest::CommandResult> runs[std::size(cases)];
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QZTest::TempDir& dir = dirs[i];
        // The demo's routes (the sign-in's game-backend key among them) with the login's answer replaced.
        std::string routes = DemoGameRoutes();
        const std::string answer = "\"bodyFile\": \"" + QZTest::ToolPath("demobundle/game/login.json") + "\"";
        const size_t at = routes.find(answer);
        ASSERT_NE(at, std::string::npos);
        routes.replace(at, answer.size(), cases[i].mpRoute);
        ASSERT_TRUE(QZTest::WriteFileText(dir / "routes.json", routes));
        runs[i] = std::async(std::launch::async, [&dir] { return RunDemo(dir, {"--game-routes", dir / "routes.json"}, "300"); });
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.mpCall);
        const QZTest::TempDir& dir = dirs[i];
        const auto run = runs[i].get();
        ASSERT_EQ(run.mExitCode, 0) << run.mOutput;
        const size_t login = run.mOutput.find("trace Login\n");
        const size_t error = run.mOutput.find(std::string("trace Error\nzorbmq: trace ") + c.mpCall + "\nzorbmq: trace " +
                                              c.mpMessage);
        ASSERT_NE(login, std::string::npos) << run.mOutput;
        ASSERT_NE(error, std::string::npos) << run.mOutput;
        EXPECT_LT(login, error);
        EXPECT_EQ(run.mOutput.find("trace Home"), std::string::npos);
        // The screen's colour, its message in white and the Retry button's label.
        Shot shot;
        ASSERT_TRUE(shot.Read(dir / "demo.png"));
        EXPECT_EQ(shot.Rgb(5, 5), 0x7A1E1Eu);
        EXPECT_GT(shot.CountIn(20, 110, 460, 140, 0xFFFFFF), 30u);
        EXPECT_GT(shot.CountIn(200, 208, 280, 236, 0xFFFFFF), 15u);
    }
}

// Opened URLs reach the application through the push-notification module, oldest first; outside
// text is printed on one line with its other bytes escaped.
TEST(ZorbmqOptionsTest, OpenedUrlsReachTheApplicationInOrder) {
    QZTest::TempDir dir;
    const auto run = QZTest::RunCommand(
        Program(dir, {"--frames", "2", "--open-url", "zorbmq://first", "--open-url", "zorbmq://second\nline"}));
    ASSERT_EQ(run.mExitCode, 0) << run.mOutput;
    const size_t first = run.mOutput.find("zorbmq: opened URL zorbmq://first\n");
    const size_t second = run.mOutput.find("zorbmq: opened URL zorbmq://second\\x0Aline\n");
    ASSERT_NE(first, std::string::npos) << run.mOutput;
    ASSERT_NE(second, std::string::npos) << run.mOutput;
    EXPECT_LT(first, second);
}

TEST(ZorbmqOptionsTest, BadOptionsAndUnwritableScreenshot) {
    QZTest::TempDir dir;
    const std::vector<std::vector<std::string>> refused = {
        {"--size", "0x10"}, {"--size", "64"}, {"--size", "9000x10"}, {"--frames", "0"},
        {"--frames", "x"},  {"--frames"},     {"--unknown", "1"}, {"--open-url", ""}, {"--nib", ""},
        // Servers only as "https://host[:port]".
        {"--game-server", "http://localhost:1"}, {"--game-server", "https://localhost/tq"},
        {"--social-server", "ftp://localhost"}, {"--social-server", ""},
    };
    for (const auto& arguments : refused) {
        SCOPED_TRACE(arguments[0]);
        EXPECT_EQ(QZTest::RunCommand(Program(dir, arguments)).mExitCode, 2);
    }
    // A screenshot that cannot be written is a failure, not a success.
    const auto run = QZTest::RunCommand(Program(dir, {"--frames", "1", "--screenshot", dir / "missing/out.png"}));
    EXPECT_EQ(run.mExitCode, 1);
}

TEST(ZorbmqOptionsTest, ABadStoreScriptStopsTheProgramNamingThePlace) {
    QZTest::TempDir dir;
    QZTest::WriteFileText(dir / "bad.json", R"({"key": "k", "products": {"com.qz.mtx.1": {"outcome": "stolen"}}})");
    QZTest::WriteFileText(dir / "good.json", R"({"key": "k", "products": {"com.qz.mtx.1": {"outcome": "purchased"}}})");
    auto line = [&](const std::string& script) {
        std::string command;
        for (const std::string& argument : Program(dir, {"--frames", "1", "--store-script", script}))
            command += "'" + argument + "' ";
        return QZTest::RunShell(command + "2>&1");
    };
    const auto bad = line(dir / "bad.json");
    EXPECT_EQ(bad.mExitCode, 2);
    EXPECT_NE(bad.mOutput.find("script: products.com.qz.mtx.1.outcome: unknown outcome 'stolen'"), std::string::npos)
        << bad.mOutput;
    EXPECT_EQ(line(dir / "missing.json").mExitCode, 2);
    EXPECT_EQ(line(dir / "good.json").mExitCode, 0);
}

TEST(ZorbmqWindowTest, DrawsIntoAWindowUnderXvfbAndEndsOnSigterm) {
    QZTest::TempDir dir;
    QZTest::XvfbServer server(dir / "fb");
    if (server.Display().empty()) GTEST_SKIP() << "Xvfb did not start";

    const std::string outputPath = dir / "output.txt";
    const pid_t program = SpawnProgram(dir, {"--size", "200x150", "--screenshot", dir / "window.png", "--open-url", "zorbmq://running"}, server.Display(), outputPath);
    ASSERT_GT(program, 0);

    // The window sits at the screen's corner (no window manager), turned to landscape by the game:
    // its pixels turn green, the rest of the screen stays black.
    EXPECT_TRUE(QZTest::WaitFor(
        [&] {
            const auto screen = server.Screen();
            return QZTest::XwdPixel(screen, 5, 5) == 0x00FF00 && QZTest::XwdPixel(screen, 149, 199) == 0x00FF00 &&
                   QZTest::XwdPixel(screen, 160, 5) == 0 && QZTest::XwdPixel(screen, 5, 210) == 0;
        },
        QZTest::kHangGuard));
    // The window is green before start-up ends; the URL is delivered by the first frame.
    const std::string url = "opened URL zorbmq://running";
    EXPECT_NE(QZTest::WaitForText(outputPath, url).find(url), std::string::npos);

    kill(program, SIGTERM);
    EXPECT_EQ(QZTest::ReapProcess(program, QZTest::kHangGuard), 0);
    ExpectGreenPicture(dir / "window.png", 150, 200);
}

// The window's mouse is the touch screen's one finger: a press, a drag and a release made with
// xdotool reach the application as one touch in the view's pixels.
TEST(ZorbmqWindowTest, MouseInTheWindowIsATouch) {
    if (QZTest::RunShell("command -v xdotool >/dev/null").mExitCode != 0) GTEST_SKIP() << "no xdotool";
    QZTest::TempDir dir;
    QZTest::XvfbServer server(dir / "fb");
    if (server.Display().empty()) GTEST_SKIP() << "Xvfb did not start";

    const std::string outputPath = dir / "output.txt";
    const pid_t program = SpawnProgram(dir, {"--size", "200x150"}, server.Display(), outputPath);
    ASSERT_GT(program, 0);
    // Drawn once the window's corner is green.
    QZTest::WaitFor([&] { return server.Pixel(5, 5) == 0x00FF00; }, QZTest::kHangGuard);

    const auto mouse = QZTest::RunCommand({"env", "DISPLAY=" + server.Display(), "xdotool", "mousemove", "20", "30",
                                           "mousedown", "1", "mousemove", "40", "50", "mouseup", "1"});
    EXPECT_EQ(mouse.mExitCode, 0) << mouse.mOutput;
    const std::string expected =
        "zorbmq: touch began 1 at 20.0,30.0\nzorbmq: touch moved 1 at 40.0,50.0\nzorbmq: touch ended 1 at 40.0,50.0\n";
    const std::string printed = QZTest::WaitForText(outputPath, expected);
    EXPECT_NE(printed.find(expected), std::string::npos) << printed;
    kill(program, SIGTERM);
    EXPECT_EQ(QZTest::ReapProcess(program, QZTest::kHangGuard), 0);
}

// In a window the view layer shows over the frame and takes the pointer first: a click on its
// button fires the button's action and makes no touch; a click beside it is the game's touch.
TEST(ZorbmqWindowTest, ViewLayerInAWindowTakesItsClicks) {
    if (QZTest::RunShell("command -v xdotool >/dev/null").mExitCode != 0) GTEST_SKIP() << "no xdotool";
    QZTest::TempDir dir;
    WriteOverlayNib(dir);
    QZTest::XvfbServer server(dir / "fb");
    if (server.Display().empty()) GTEST_SKIP() << "Xvfb did not start";

    const std::string outputPath = dir / "output.txt";
    const pid_t program = SpawnProgram(dir, {"--nib", "Over"}, server.Display(), outputPath);
    ASSERT_GT(program, 0);
    auto shown = [&] {
        const auto screen = server.Screen();
        for (const Probe& probe : kOverlayProbes)
            if (QZTest::XwdPixel(screen, probe.mX, probe.mY) != static_cast<long>(probe.mRgb)) return false;
        return true;
    };
    EXPECT_TRUE(QZTest::WaitFor(shown, QZTest::kHangGuard));

    auto click = [&](const char* x, const char* y) {
        return QZTest::RunCommand({"env", "DISPLAY=" + server.Display(), "xdotool", "mousemove", x, y, "click", "1"})
            .mExitCode;
    };
    auto printedWith = [&](const std::string& expected) { return QZTest::WaitForText(outputPath, expected); };
    EXPECT_EQ(click("240", "130"), 0);
    std::string printed = printedWith("zorbmq: view action go\n");
    EXPECT_NE(printed.find("zorbmq: view action go\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("touch began"), std::string::npos) << printed;
    // Beside the button the click is the game's touch.
    EXPECT_EQ(click("400", "250"), 0);
    printed = printedWith("zorbmq: touch ended 1 at 400.0,250.0\n");
    EXPECT_NE(printed.find("zorbmq: touch began 1 at 400.0,250.0\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("view action go\n", printed.find("view action go\n") + 1), std::string::npos) << printed;
    kill(program, SIGTERM);
    EXPECT_EQ(QZTest::ReapProcess(program, QZTest::kHangGuard), 0);
}

// The window's pointer is one finger of the view layer's touch path: a press on a button that
// drags off it and lifts outside is its touch-down, drag-exit and touch-up-outside, never its
// touch-up-inside, and the game hears none of it.
TEST(ZorbmqWindowTest, APressDraggedOffAButtonLeavesItOutside) {
    if (QZTest::RunShell("command -v xdotool >/dev/null").mExitCode != 0) GTEST_SKIP() << "no xdotool";
    QZTest::TempDir dir;
    ASSERT_TRUE(QZTest::WriteProgramNib(dir.Path(), "Track", R"({"class": "View", "frame": [0, 0, 480, 320],
 "children": [
  {"class": "Button", "frame": [200, 100, 80, 60], "properties": {"backgroundColor": [0, 0, 1, 1]},
   "actions": [{"event": "touchDown", "action": "down"}, {"event": "touchDragExit", "action": "exit"},
               {"event": "touchUpOutside", "action": "outside"}, {"event": "touchUpInside", "action": "inside"}]}]})"));
    QZTest::XvfbServer server(dir / "fb");
    if (server.Display().empty()) GTEST_SKIP() << "Xvfb did not start";

    const std::string outputPath = dir / "output.txt";
    const pid_t program = SpawnProgram(dir, {"--nib", "Track"}, server.Display(), outputPath);
    ASSERT_GT(program, 0);
    QZTest::WaitFor([&] { return server.Pixel(240, 130) == 0x0000FF; }, QZTest::kHangGuard);

    const auto mouse = QZTest::RunCommand({"env", "DISPLAY=" + server.Display(), "xdotool", "mousemove", "240", "130",
                                           "mousedown", "1", "mousemove", "250", "140", "mousemove", "400", "250",
                                           "mouseup", "1"});
    EXPECT_EQ(mouse.mExitCode, 0) << mouse.mOutput;
    const std::string expected =
        "zorbmq: view action down\nzorbmq: view action exit\nzorbmq: view action outside\n";
    const std::string printed = QZTest::WaitForText(outputPath, expected);
    EXPECT_NE(printed.find(expected), std::string::npos) << printed;
    EXPECT_EQ(printed.find("view action inside"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("zorbmq: touch"), std::string::npos) << printed;
    kill(program, SIGTERM);
    EXPECT_EQ(QZTest::ReapProcess(program, QZTest::kHangGuard), 0);
}

}  // namespace

namespace {

TEST(ZorbmqLifecycleTest, SignalsEndTheProgramThroughTheLifeCycle) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        QZTest::TempDir dir;
        const std::string outputPath = dir / "output.txt";
        const pid_t program = SpawnProgram(
            dir, {"--size", "16x16", "--screenshot", dir / "last.png", "--open-url", "zorbmq://running"}, "", outputPath);
        ASSERT_GT(program, 0);
        // Frames run once the first one has delivered the URL; they run until the signal, and the
        // last one is still written.
        const std::string url = "opened URL zorbmq://running";
        EXPECT_NE(QZTest::WaitForText(outputPath, url).find(url), std::string::npos);
        kill(program, signal);
        EXPECT_EQ(QZTest::ReapProcess(program, QZTest::kHangGuard), 0);
        ExpectGreenPicture(dir / "last.png", 16, 16);
    }
}

}  // namespace

namespace {

std::string FileText(const std::string& path) {
    const auto bytes = QZTest::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The program in a window on an Xvfb of the test's own, with its output in a file, once it has
// drawn; the test then acts on the window as another client.
class WindowedProgram {
public:
    WindowedProgram() : mServer(mDir / "fb") {}
    ~WindowedProgram() {
        if (mpDisplay) XCloseDisplay(mpDisplay);
        if (mPid > 0) QZTest::WaitProcess(mPid, std::chrono::milliseconds(0));
    }

    // False (the test skips) when Xvfb does not start.
    bool Start() {
        if (mServer.Display().empty()) return false;
        mPid = SpawnProgram(mDir, {"--size", "200x150"}, mServer.Display(), OutputPath(), true);
        QZTest::WaitFor([&] { return mServer.Pixel(5, 5) == 0x00FF00; }, QZTest::kHangGuard);
        mpDisplay = XOpenDisplay(mServer.Display().c_str());
        return mpDisplay != nullptr;
    }

    // The program's top-level window, found by its name.
    Window FindWindow() {
        Window root = DefaultRootWindow(mpDisplay), parent = 0, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(mpDisplay, root, &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && !found; ++i) {
                char* name = nullptr;
                if (XFetchName(mpDisplay, children[i], &name) && name) {
                    if (std::strcmp(name, "zorbmq") == 0) found = children[i];
                    XFree(name);
                }
            }
            if (children) XFree(children);
        }
        return found;
    }

    ::Display* X() const { return mpDisplay; }
    void CloseX() {
        if (mpDisplay) XCloseDisplay(mpDisplay);
        mpDisplay = nullptr;
    }
    QZTest::XvfbServer& Server() { return mServer; }
    // The exit status, or -1 when the program has not ended within the limit.
    int Wait(std::chrono::milliseconds limit) {
        const int status = QZTest::WaitProcess(mPid, limit);
        mPid = -1;
        return status;
    }
    std::string Output() const { return FileText(OutputPath()); }

    // The window turns green before start-up has finished: a click that comes back as a touch
    // shows that the run loop is handling the window's events.
    bool WaitUntilRunning(Window window) {
        XEvent click{};
        click.xbutton.window = window;
        click.xbutton.button = Button1;
        click.xbutton.x = click.xbutton.y = 4;
        click.xbutton.same_screen = True;
        click.xbutton.type = ButtonPress;
        XSendEvent(mpDisplay, window, False, ButtonPressMask, &click);
        click.xbutton.type = ButtonRelease;
        XSendEvent(mpDisplay, window, False, ButtonReleaseMask, &click);
        XFlush(mpDisplay);
        return QZTest::WaitForText(OutputPath(), "touch ended").find("touch ended") != std::string::npos;
    }

private:
    std::string OutputPath() const { return mDir / "output.txt"; }

    QZTest::TempDir mDir;
    QZTest::XvfbServer mServer;
    pid_t mPid = -1;
    ::Display* mpDisplay = nullptr;
};

// Unmapped (so no frame runs), then asked to close, mapped and pressed, all in one batch: the
// close ends the application at once, and the events after it are dropped instead of reaching
// the freed system.
TEST(ZorbmqLifecycleTest, WindowEventsAfterTheCloseAreDropped) {
    WindowedProgram program;
    if (!program.Start()) GTEST_SKIP() << "Xvfb did not start";
    ::Display* x = program.X();
    const Window window = program.FindWindow();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(program.WaitUntilRunning(window)) << program.Output();

    XEvent unmap{};
    unmap.xunmap.type = UnmapNotify;
    unmap.xunmap.event = unmap.xunmap.window = window;
    XSendEvent(x, window, False, StructureNotifyMask, &unmap);
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    XSendEvent(x, window, False, NoEventMask, &close);
    XEvent map{};
    map.xmap.type = MapNotify;
    map.xmap.event = map.xmap.window = window;
    XSendEvent(x, window, False, StructureNotifyMask, &map);
    XEvent press{};
    press.xbutton.type = ButtonPress;
    press.xbutton.window = window;
    press.xbutton.button = Button1;
    press.xbutton.x = press.xbutton.y = 10;
    press.xbutton.same_screen = True;
    XSendEvent(x, window, False, ButtonPressMask, &press);
    XFlush(x);

    const int status = program.Wait(QZTest::kHangGuard);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << program.Output();
    const std::string output = program.Output();
    EXPECT_EQ(output.find("touch began", output.find("touch began") + 1), std::string::npos) << output;
}

// Another client destroys the window: the program ends through its life cycle with status 0.
TEST(ZorbmqLifecycleTest, DestroyedWindowEndsTheProgram) {
    WindowedProgram program;
    if (!program.Start()) GTEST_SKIP() << "Xvfb did not start";
    const Window window = program.FindWindow();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(program.WaitUntilRunning(window)) << program.Output();
    XDestroyWindow(program.X(), window);
    XFlush(program.X());
    const int status = program.Wait(QZTest::kHangGuard);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << program.Output();
}

// The X server goes away: the program says so and ends with status 1.
TEST(ZorbmqLifecycleTest, LostXConnectionEndsTheProgram) {
    WindowedProgram program;
    if (!program.Start()) GTEST_SKIP() << "Xvfb did not start";
    ASSERT_TRUE(program.WaitUntilRunning(program.FindWindow())) << program.Output();
    program.CloseX();
    program.Server().Kill();
    const int status = program.Wait(QZTest::kHangGuard);
    const std::string output = program.Output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << output;
    EXPECT_NE(output.find("zorbmq: lost the connection to the X server"), std::string::npos) << output;
    EXPECT_EQ(output.find("XIO"), std::string::npos) << output;
}

// Start-up that waits on an X server which accepts the connection but never answers still ends
// on SIGTERM, as the signal's default action would; a FIFO among the saved files, read before,
// holds nothing up.
TEST(ZorbmqLifecycleTest, SigtermEndsAStartupThatWaits) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int display = -1;
    for (int number = 40; number < 100 && display < 0; ++number) {
        address.sin_port = htons(static_cast<uint16_t>(6000 + number));
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) display = number;
    }
    ASSERT_GE(display, 0);
    ASSERT_EQ(listen(listener, 4), 0);

    QZTest::TempDir dir;
    ASSERT_EQ(mkdir((dir / "Documents").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((dir / "Documents/Secrets.plist").c_str(), 0600), 0);
    const std::string outputPath = dir / "output.txt";
    const pid_t program = SpawnProgram(dir, {"--size", "16x16"}, "127.0.0.1:" + std::to_string(display), outputPath, true);
    ASSERT_GT(program, 0);
    // Connected: the server side has a pending connection once the program waits for its answer.
    pollfd entry{listener, POLLIN, 0};
    EXPECT_EQ(poll(&entry, 1, static_cast<int>(std::chrono::milliseconds(QZTest::kHangGuard).count())), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(program, SIGTERM);
    const int status = QZTest::WaitProcess(program, QZTest::kHangGuard);
    close(listener);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status << "\n" << FileText(outputPath);
}

// A FIFO named like the settings file (in the bundle) or the device id (in Documents) is passed
// over: start-up does not wait for a writer.
TEST(ZorbmqLifecycleTest, FifosInPlaceOfFilesDoNotHoldUpStartup) {
    QZTest::TempDir dir;
    ASSERT_EQ(mkfifo((dir / "QZMCore.ini").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir / "Documents").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((dir / "Documents/device-id").c_str(), 0600), 0);
    std::vector<std::string> argv = Program(dir, {"--size", "16x16", "--frames", "3"});
    const pid_t program = QZTest::SpawnProcess(argv, {});
    ASSERT_GT(program, 0);
    const int status = QZTest::WaitProcess(program, QZTest::kHangGuard);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace

namespace {

// The demo in a window, as `scripts/run` opens it with DISPLAY set: a refused login shows Error,
// whose Retry (once the server takes the login) brings Home; after the tour each tab's click shows
// its screen with its tab marked (Social: the social interface over the screen, whose category bar
// leads to the news and the profile, closed by its logo, which brings Home back). SIGTERM to run_demo.py ends the program through its life cycle
// and the script with its status.
TEST(ZorbmqDemoWindowTest, DemoInAWindowTheTabsAndRetryTakeClicks) {
    if (QZTest::RunShell("command -v xdotool >/dev/null").mExitCode != 0) GTEST_SKIP() << "no xdotool";
    QZTest::TempDir dir;
    QZTest::XvfbServer server(dir / "fb");
    if (server.Display().empty()) GTEST_SKIP() << "Xvfb did not start";
    std::string refused = DemoGameRoutes();
    const std::string login = "\"bodyFile\": \"" + QZTest::ToolPath("demobundle/game/login.json") + "\"";
    const size_t at = refused.find(login);
    ASSERT_NE(at, std::string::npos);
    refused.replace(at, login.size(), R"("body": "{\"ServerResponse\":{\"status\":401}}")");
    ASSERT_TRUE(QZTest::WriteFileText(dir / "routes.json", refused));

    const std::string outputPath = dir / "output.txt";
    const pid_t demo = QZTest::SpawnLogged({QZTest::Python(), QZTest::ToolPath("run_demo.py"), "--program", QZTest::ZorbmqPath(),
                                            "--demo", QZ_DEMO_DIR, "--work", dir.Path(), "--game-routes", dir / "routes.json"},
                                           {"DISPLAY=" + server.Display()}, outputPath, true);
    ASSERT_GT(demo, 0);
    // The window sits at the screen's corner; each probe is a list of points and their colours.
    using Points = std::vector<std::pair<std::pair<uint32_t, uint32_t>, long>>;
    const auto shows = [&](const Points& points) {
        const auto screen = server.Screen();
        return std::all_of(points.begin(), points.end(),
                           [&](const auto& p) { return QZTest::XwdPixel(screen, p.first.first, p.first.second) == p.second; });
    };
    const auto showing = [&](const Points& points) { return QZTest::WaitFor([&] { return shows(points); }, QZTest::kHangGuard); };
    const auto click = [&](uint32_t x, uint32_t y) {
        const auto run = QZTest::RunCommand({"env", "DISPLAY=" + server.Display(), "xdotool", "mousemove",
                                             std::to_string(x), std::to_string(y), "click", "1"});
        EXPECT_EQ(run.mExitCode, 0);
    };
    const long error = 0x7A1E1E, screen = 0x1E2A36;
    ASSERT_TRUE(showing({{{5, 5}, error}, {{470, 310}, error}})) << FileText(outputPath);
    ASSERT_TRUE(QZTest::WriteFileText(dir / "routes.json", DemoGameRoutes()));
    click(240, 221);
    EXPECT_TRUE(showing({{{120, 72}, kPitch}, {{60, 285}, kMark}})) << FileText(outputPath);
    QZTest::WaitForText(outputPath, "trace Tour done");
    struct Tab {
        uint32_t mIndex;
        Points mPoints;
    };
    // The social tab opens the social interface over the whole screen; its logo (the category
    // bar's foot) goes back to the game, which shows Home.
    const Tab tabs[] = {{1, {{{12, 10}, kHeaderBand}, {{180, 285}, kMark}}},
                        {2, {{{5, 100}, kSocialBackground}, {{430, 100}, kSocialMarkedTab}}},
                        {3, {{{5, 100}, screen}, {{340, 85}, kMark}, {{420, 285}, kMark}}},
                        {0, {{{120, 72}, kPitch}, {{60, 285}, kMark}}}};
    for (const Tab& tab : tabs) {
        SCOPED_TRACE(tab.mIndex);
        click(120 * tab.mIndex + 60, 304);
        EXPECT_TRUE(showing(tab.mPoints)) << FileText(outputPath);
        if (tab.mIndex != 2) continue;
        // The category bar leads to the news and the profile, each marked in its turn; while a
        // page loads the interface locks its bars, so a click may have to come again.
        const auto clickUntil = [&](uint32_t x, uint32_t y, const Points& points) {
            return QZTest::WaitFor(
                [&] {
                    click(x, y);
                    return QZTest::WaitFor([&] { return shows(points); }, std::chrono::seconds(1));
                },
                QZTest::kHangGuard);
        };
        EXPECT_TRUE(clickUntil(450, 44, {{{430, 30}, kSocialMarkedTab}, {{430, 100}, kSocialTab}})) << FileText(outputPath);
        EXPECT_TRUE(clickUntil(450, 204, {{{430, 220}, kSocialMarkedTab}, {{430, 30}, kSocialTab}}))
            << FileText(outputPath);
        EXPECT_TRUE(clickUntil(450, 262, {{{120, 72}, kPitch}, {{60, 285}, kMark}})) << FileText(outputPath);
    }
    kill(demo, SIGTERM);
    EXPECT_EQ(QZTest::ReapProcess(demo, QZTest::kHangGuard), 0) << FileText(outputPath);
    const std::string text = FileText(outputPath);
    EXPECT_NE(text.find("zorbmq: trace UserWasDisconnected\n"), std::string::npos);
    EXPECT_NE(text.find("zorbmq: trace Retry\n"), std::string::npos);
    EXPECT_LT(text.find("zorbmq: trace Retry\n"), text.find("zorbmq: trace Home\n"));
    EXPECT_LT(text.find("zorbmq: trace Social shown\n"), text.find("zorbmq: trace Social closed\n"));
    EXPECT_NE(text.find("zorbmq: trace Social closed\n"), std::string::npos);
}

}  // namespace
