// The demo's movie "MainMenu". Its screens, one frame each: Loading (waits for the social sign-in,
// then sends the game-server login once), Home (after "LoginDone", once the team has arrived: the
// HUD and the players), Staff (two seconds later: the staff screen's natives, "OnStaffReady" and a
// text row per member) and Error (the dispatcher's error calls). The movie traces each screen it
// shows and what it reads.

#include "tools/demobundle/DemoMovie.h"

#include <string>
#include <vector>

#include "tools/moviebuilder/ArchiveBuilder.h"
#include "tools/moviebuilder/MovieBuilder.h"

namespace {

namespace MB = MovieBuilder;
using MB::Code;
using MB::Constant;

constexpr int32_t kWidth = 480, kHeight = 320;
constexpr uint8_t kPop = 0x17, kNot = 0x12, kTrace = 0x26, kSetVariable = 0x1D, kCallFunction = 0x3D,
                  kCallMethod = 0x52, kGetVariable = 0xA4, kIf = 0x9D, kJump = 0x99, kSubtract = 0x0B, kAdd2 = 0x47,
                  kLess2 = 0x48, kEquals2 = 0x49, kGetMember = 0x4E, kIncrement = 0x50, kDefineLocal = 0x3C;
// The staff screen's text rows, bound to the variables "Staff0" ...
constexpr int kStaffRows = 4;

struct Screen {
    const char* mpName;
    uint32_t mColour;  // 0xAARRGGBB
};
// The colours the program's test probes.
constexpr Screen kScreens[] = {
    {"Loading", 0xFF203060}, {"Home", 0xFF208040}, {"Staff", 0xFFC08020}, {"Error", 0xFFB02020}};

// object.method(arguments), the result left on the stack.
Code& Method(Code& c, const std::string& object, const std::string& method, const std::vector<Constant>& arguments = {}) {
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) c.Push({*it});
    c.Push({Constant::Integer(int32_t(arguments.size()))});
    c.Text(kGetVariable, object).Push({Constant::String(method)});
    return c.Op(kCallMethod);
}

// A native of the game's extension object.
Code& Native(Code& c, const std::string& name, const std::vector<Constant>& arguments = {}) {
    return Method(c, "ZinLocalManagerObject", name, arguments);
}

// function(arguments) with the values already pushed, last argument first.
Code& Call(Code& c, const std::string& function, int32_t count) {
    return c.Push({Constant::Integer(count), Constant::String(function)}).Op(kCallFunction);
}

Code& TraceText(Code& c, const std::string& text) { return c.Push({Constant::String(text)}).Op(kTrace); }

// Show(name): traces the screen's name and stops the root timeline at its frame.
void DefineShow(Code& c) {
    c.DefineFunction("Show", {"n"}, [](Code& body) {
        body.Text(kGetVariable, "n").Op(kTrace);
        body.Text(kGetVariable, "n").Push({Constant::Integer(1)});
        body.Text(kGetVariable, "_root").Push({Constant::String("gotoAndStop")}).Op(kCallMethod).Op(kPop);
    });
}

// TraceRows(p, a, from, tail): traces p and each element of a from `from` up to `tail` before its
// end, one line each, and sets the variable p + index to it (the rows' text fields show them).
void DefineTraceRows(Code& c) {
    c.DefineFunction("TraceRows", {"p", "a", "from", "tail"}, [](Code& body) {
        const int loop = body.NewLabel(), done = body.NewLabel();
        body.Push({Constant::String("i")}).Text(kGetVariable, "from").Op(kDefineLocal);
        body.Bind(loop);
        body.Text(kGetVariable, "i").Text(kGetVariable, "a").Push({Constant::String("length")}).Op(kGetMember);
        body.Text(kGetVariable, "tail").Op(kSubtract).Op(kLess2).Op(kNot).Branch(kIf, done);
        body.Text(kGetVariable, "p").Push({Constant::String(" ")}).Op(kAdd2);
        body.Text(kGetVariable, "a").Text(kGetVariable, "i").Op(kGetMember).Op(kAdd2).Op(kTrace);
        body.Text(kGetVariable, "p").Text(kGetVariable, "i").Op(kAdd2);
        body.Text(kGetVariable, "a").Text(kGetVariable, "i").Op(kGetMember).Op(kSetVariable);
        body.Push({Constant::String("i")}).Text(kGetVariable, "i").Op(kIncrement).Op(kSetVariable);
        body.Branch(kJump, loop);
        body.Bind(done);
    });
}

Code MainScript() {
    Code c;
    DefineShow(c);
    DefineTraceRows(c);
    // Poll(): once the social user is signed in, the game-server login goes once; at Home, once
    // the team has arrived, the HUD and the players are traced and Staff follows two seconds later.
    c.DefineFunction("Poll", {}, [](Code& body) {
        const int home = body.NewLabel(), done = body.NewLabel();
        body.Text(kGetVariable, "sent").Branch(kIf, home);
        Native(body, "IsUserLoggedIn").Op(kNot).Branch(kIf, home);
        body.Push({Constant::String("sent"), Constant::Boolean(true)}).Op(kSetVariable);
        TraceText(body, "Login");
        Native(body, "DoLoginOnGameServer").Op(kPop);
        body.Bind(home);
        body.Text(kGetVariable, "atHome").Op(kNot).Branch(kIf, done);
        body.Push({Constant::String("hud")});
        Native(body, "OnHUD").Op(kSetVariable);
        body.Text(kGetVariable, "hud").Push({Constant::Undefined()}).Op(kEquals2).Branch(kIf, done);
        body.Push({Constant::String("atHome"), Constant::Boolean(false)}).Op(kSetVariable);
        body.Push({Constant::String("HUD ")}).Text(kGetVariable, "hud").Op(kAdd2).Op(kTrace);
        // The team: the new-objective count, the lines, the players, the match-credit award.
        body.Push({Constant::Integer(1), Constant::Integer(2)});
        Native(body, "OnMyTeam");
        body.Push({Constant::String("Player")});
        Call(body, "TraceRows", 4).Op(kPop);
        body.Push({Constant::String("homeTimer"), Constant::Integer(2000)}).Text(kGetVariable, "GoStaff");
        Call(body, "setInterval", 2).Op(kSetVariable);
        body.Bind(done);
    });
    // The login is answered: Home, which waits for the team.
    c.DefineFunction("LoginDone", {}, [](Code& body) {
        body.Push({Constant::String("Home")});
        Call(body, "Show", 1).Op(kPop);
        body.Push({Constant::String("atHome"), Constant::Boolean(true)}).Op(kSetVariable);
    });
    c.DefineFunction("GoStaff", {}, [](Code& body) {
        body.Text(kGetVariable, "homeTimer");
        Call(body, "clearInterval", 1).Op(kPop);
        body.Push({Constant::String("Staff")});
        Call(body, "Show", 1).Op(kPop);
        Native(body, "OnStartStaffScreen").Op(kPop);
        Native(body, "OnEnterStaffScreen").Op(kPop);
    });
    // The staff screen: one row per member (the last three entries are the active ones).
    c.DefineFunction("OnStaffReady", {}, [](Code& body) {
        TraceText(body, "OnStaffReady");
        body.Push({Constant::Integer(3), Constant::Integer(0)});
        Native(body, "OnGetStaffScreen");
        body.Push({Constant::String("Staff")});
        Call(body, "TraceRows", 4).Op(kPop);
        body.Push({Constant::String("Ready ")});
        Native(body, "GetStaffReadyCount").Op(kAdd2).Op(kTrace);
    });
    for (const char* error : {"NetworkError", "ConnectionError", "GameError"}) {
        c.DefineFunction(error, {"a", "b"}, [error](Code& body) {
            body.Push({Constant::String("Error")});
            Call(body, "Show", 1).Op(kPop);
            TraceText(body, error);
            body.Text(kGetVariable, "a").Op(kTrace);
        });
    }
    c.Push({Constant::String("Loading")});
    Call(c, "Show", 1).Op(kPop);
    c.Push({Constant::String("pollTimer"), Constant::Integer(250)}).Text(kGetVariable, "Poll");
    Call(c, "setInterval", 2).Op(kSetVariable);
    c.End();
    return c;
}

// Home and Staff switch by their buttons at the top right.
MB::Button SwitchButton(int32_t face, const std::string& target) {
    MB::Button button;
    button.hitVertices = {{0, 0}, {0, 40}, {80, 40}, {80, 0}};
    button.hitTriangles = {0, 1, 2, 2, 3, 0};
    MB::ButtonRecord record;
    record.states = 1 | 2 | 4 | 8;
    record.character = face;
    button.records.push_back(record);
    Code release;
    release.Push({Constant::String(target)});
    Call(release, "Show", 1).Op(kPop);
    release.End();
    button.conditions.push_back({8, std::move(release)});  // released over the button
    return button;
}

std::vector<float> Rect(float x, float y, float w, float h) { return {x, y, x, y + h, x + w, y + h, x + w, y + h, x + w, y, x, y}; }

MB::GeoPart Solid(float x, float y, float w, float h, uint32_t colour) {
    MB::GeoPart part;
    part.vertices = Rect(x, y, w, h);
    part.colour = colour;
    return part;
}

MB::Place At(int32_t character, int32_t depth, float x = 0, float y = 0) {
    MB::Place place;
    place.flags = 2 | 4;
    place.character = character;
    place.depth = depth;
    place.matrix[4] = x;
    place.matrix[5] = y;
    return place;
}

}  // namespace

namespace DemoBundle {

bool BuildMainMenu(MainMenuImages& images) {
    MB::Movie movie(kWidth, kHeight, 33);
    const int32_t font = movie.AddFont("DejaVu Sans", {});
    std::vector<MB::GeoShape> shapes;
    movie.RootFrames().resize(std::size(kScreens));
    const int32_t face = movie.AddShape({0, 0, 80, 40});
    shapes.push_back({uint32_t(face), {Solid(0, 0, 80, 40, 0xFFE0E0E0)}});
    const int32_t toHome = movie.AddButton(SwitchButton(face, "Home"));
    const int32_t toStaff = movie.AddButton(SwitchButton(face, "Staff"));
    for (size_t i = 0; i < std::size(kScreens); ++i) {
        const int32_t background = movie.AddShape({0, 0, float(kWidth), float(kHeight)});
        shapes.push_back({uint32_t(background), {Solid(0, 0, kWidth, kHeight, kScreens[i].mColour)}});
        MB::Frame& frame = movie.RootFrames()[i];
        frame.Label(kScreens[i].mpName);
        if (i > 0) {
            frame.Remove(1).Remove(2);
            for (int row = 0; row < kStaffRows; ++row) frame.Remove(3 + row);
        }
        frame.Place2(At(background, 1));
        const std::string name = kScreens[i].mpName;
        if (name == "Home") frame.Place2(At(toStaff, 2, kWidth - 90, 10));
        if (name == "Staff") {
            frame.Place2(At(toHome, 2, kWidth - 90, 10));
            for (int row = 0; row < kStaffRows; ++row) {
                const std::string variable = "Staff" + std::to_string(row);
                const int32_t field = movie.AddEditText({0, 0, 440, 40}, font, "", variable, 0xFFFFFFFF, 20.0f);
                frame.Place2(At(field, 3 + row, 20, 70 + 60 * float(row)));
            }
        }
    }
    movie.RootFrames()[0].DoAction(MainScript());
    if (!movie.Build(&images.mRecord, &images.mConstants)) return false;
    images.mGeometry = MB::BuildGeometry(shapes);
    return true;
}

std::vector<uint8_t> MainMenuArchive() {
    MainMenuImages images;
    if (!BuildMainMenu(images)) return {};
    return MovieBuilder::BuildArchive({{"MainMenu.zin", images.mRecord, true},
                                       {"MainMenu.const", images.mConstants, true},
                                       {"MainMenu.geo", images.mGeometry, true}});
}

}  // namespace DemoBundle

