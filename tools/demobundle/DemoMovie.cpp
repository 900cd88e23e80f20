// The demo's movie "MainMenu", a small football-manager front end on the game's natives. Its
// screens, one root frame each:
//   Loading  the social sign-in, then the game-server login (once a sign-in); it stays until the
//            login is done and the team has arrived.
//   Home     the HUD (team name, level with its progress bar, coins, premium coins, match
//            credits) and the eleven players on a pitch in their formation, a name and a rating
//            under each; "Messages" puts the social module's floating logo over the game and asks
//            for its next message, "More games" opens the catalogue of the maker's games.
//   Staff    a table of the staff with a header row (name, role, level, price, description).
//   Social   the social module's interface over the game, opened as the game's natives open it;
//            closing it brings Home back.
//   Store    the game's premium store: the platform store's products, a title and a price each;
//            a failed list says so with "Try again"; a purchase holds the rows still until its
//            credit at the game server ends, however it ends; "Item shop" opens the social
//            module's own store.
//   Error    the dispatcher's message, or the failed automatic sign-in's, and a Retry button that
//            sends the login again (or, with nobody signed in, restarts the game, which signs in
//            afresh); a message's OK instead (over Loading: the start-up goes on), and both when a
//            purchase's credit got no answer.
//   SignIn   after a sign-out (the game restarts, "RestartGame"): a Sign in button that opens the
//            social module's sign-in; once signed in, Loading logs in again.
// A tab bar (Home, Staff, Social, Store) sits under the four screens; the current one is marked.
// The movie traces each screen it shows and what it reads.

#include "tools/demobundle/DemoMovie.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tools/moviebuilder/ArchiveBuilder.h"
#include "tools/moviebuilder/MovieBuilder.h"

namespace {

namespace MB = MovieBuilder;
using MB::Code;
using MB::Constant;
using Emit = std::function<void(Code&)>;

// A name with a number after it ("p3", "s2_4"), built by appends: gcc 12 at -O3 warns of a false
// overlap when a literal is added to the temporary of std::to_string.
std::string Numbered(const char* prefix, int number, const char* between = nullptr, int second = -1) {
    std::string name(prefix);
    name += std::to_string(number);
    if (between) {
        name += between;
        name += std::to_string(second);
    }
    return name;
}

constexpr int32_t kWidth = 480, kHeight = 320;
constexpr uint8_t kPop = 0x17, kNot = 0x12, kTrace = 0x26, kSetVariable = 0x1D, kCallFunction = 0x3D,
                  kCallMethod = 0x52, kGetVariable = 0xA4, kIf = 0x9D, kJump = 0x99, kSubtract = 0x0B, kAdd = 0x0A,
                  kMultiply = 0x0C, kDivide = 0x0D, kAdd2 = 0x47, kLess2 = 0x48, kEquals2 = 0x49, kGetMember = 0x4E,
                  kIncrement = 0x50, kDefineLocal = 0x3C, kSetProperty = 0x23, kStringLength = 0x14,
                  kStringExtract = 0x15, kReturn = 0x3E, kInitArray = 0x42,
                  kModulo = 0x3F, kAnd = 0x10, kOr = 0x11;
constexpr int32_t kPropertyX = 0, kPropertyY = 1, kPropertyXScale = 2, kPropertyVisible = 7;

// Colours (0xAARRGGBB); the program's tests probe some of them.
constexpr uint32_t kLoadingColour = 0xFF203060, kHomeColour = 0xFF1E2A36, kStaffColour = 0xFF2A2230,
                   kSocialColour = 0xFF1E2A36, kStoreColour = 0xFF1E2A36, kErrorColour = 0xFF7A1E1E;
constexpr uint32_t kPitchColour = 0xFF2E8B3A, kPitchStripe = 0xFF349A41, kLineColour = 0xFFE8F0E8,
                   kDiscColour = 0xFFC62828, kNamePlate = 0xFF1E5A28;
constexpr uint32_t kHudColour = 0xFF101820, kBarBack = 0xFF44505C, kBarFill = 0xFFF2C230;
constexpr uint32_t kHeaderColour = 0xFF4A3A58, kRowColours[2] = {0xFF352C3E, 0xFF3E3448};
// A store row under the pointer and pressed.
constexpr uint32_t kRowOver = 0xFF54476A, kRowDown = 0xFF241D2B;
constexpr uint32_t kTabUp = 0xFF33475B, kTabOver = 0xFF46627E, kTabDown = 0xFF1F2C38, kTabMark = 0xFFF2C230;
constexpr uint32_t kWhite = 0xFFFFFFFF, kGrey = 0xFFA8B4C0;

struct Screen {
    const char* mpName;
    uint32_t mColour;
};
constexpr Screen kScreens[] = {{"Loading", kLoadingColour}, {"Home", kHomeColour},   {"Staff", kStaffColour},
                               {"Social", kSocialColour},   {"Store", kStoreColour}, {"Error", kErrorColour},
                               {"SignIn", kLoadingColour}};
// The tabs, in the bar's order, and what each calls.
struct Tab {
    const char* mpLabel;
    const char* mpGo;
};
constexpr Tab kTabs[] = {{"Home", "GoHome"}, {"Staff", "GoStaff"}, {"Social", "GoSocial"}, {"Store", "GoStore"}};
constexpr float kTabTop = 284, kTabWidth = 120, kTabHeight = 36;
constexpr int32_t kTourMs = 1000;  // half a screen's time in the tour
// The screens' own small buttons (Home's in the pitch's lower corners, the store's under its rows).
constexpr float kSmallButtonWidth = 96, kSmallButtonHeight = 24, kCornerButtonTop = 246;

// The store: rows of a title and its price, the fields a product has in the game's premium list.
constexpr int kStoreRows = 4, kStoreFields = 5, kStoreTitleChars = 28;
constexpr float kStoreTop = 56, kStoreRowHeight = 50;
// Tour ticks a screen waits for what it shows (the store's list, the social interface over the
// game): long enough for a loaded machine, bounded so a missing service does not stop the tour.
constexpr int32_t kScreenWaits = 30;

// The pitch and the players' places.
constexpr float kPitchLeft = 10, kPitchTop = 62, kPitchWidth = 460, kPitchHeight = 214;
constexpr int kPlayers = 11;
constexpr int kNameChars = 14;  // a name's characters before its ellipsis
constexpr int kMaxLines = 4;  // outfield lines a formation's text may name

// The staff table: its columns, their widths and the characters a cell holds before its ellipsis.
struct Column {
    const char* mpHeader;
    float mWidth;
    int mChars;
};
constexpr Column kStaffColumns[] = {{"Name", 112, 16}, {"Role", 74, 10}, {"Level", 54, 7}, {"Price", 86, 12},
                                    {"Description", 134, 17}};
constexpr float kTableLeft = 10, kTableTop = 8, kHeaderHeight = 28, kRowHeight = 30;
constexpr int kStaffRows = 8;
constexpr int kTrainerFields = 16;  // a coach's or an investor's entry has one field fewer

// Depths: the screen's background, its contents, the tab bar and its mark above.
constexpr int32_t kBackgroundDepth = 1, kContentDepth = 2, kTabDepth = 300, kMarkDepth = 310;

// ---- script helpers ----

Code& Str(Code& c, const std::string& s) { return c.Push({Constant::String(s)}); }
Code& Int(Code& c, int32_t i) { return c.Push({Constant::Integer(i)}); }
Code& Get(Code& c, const std::string& name) { return c.Text(kGetVariable, name); }
// name = value
Code& Set(Code& c, const std::string& name, const Emit& value) {
    Str(c, name);
    value(c);
    return c.Op(kSetVariable);
}
// var name = value, in a function
Code& Local(Code& c, const std::string& name, const Emit& value) {
    Str(c, name);
    value(c);
    return c.Op(kDefineLocal);
}
// object[key], the object and key pushed by the emitters.
Code& Member(Code& c, const Emit& object, const Emit& key) {
    object(c);
    key(c);
    return c.Op(kGetMember);
}
Emit Var(const std::string& name) {
    return [name](Code& c) { Get(c, name); };
}
Emit Text(const std::string& s) {
    return [s](Code& c) { Str(c, s); };
}
Emit Number(int32_t i) {
    return [i](Code& c) { Int(c, i); };
}
Emit Bool(bool b) {
    return [b](Code& c) { c.Push({Constant::Boolean(b)}); };
}
// The screen shown is `name`.
Emit ScreenIs(const std::string& name) {
    return [name](Code& c) {
        Get(c, "screen");
        Str(c, name).Op(kEquals2);
    };
}
// array[index] with a constant index
Emit At(const std::string& array, int32_t index) {
    return [array, index](Code& c) { Member(c, Var(array), Number(index)); };
}

// object.method(arguments), the result left on the stack.
Code& Method(Code& c, const std::string& object, const std::string& method, const std::vector<Emit>& arguments = {}) {
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) (*it)(c);
    Int(c, int32_t(arguments.size()));
    Get(c, object);
    Str(c, method);
    return c.Op(kCallMethod);
}
// A native of the game's extension object.
Code& Native(Code& c, const std::string& name, const std::vector<Emit>& arguments = {}) {
    return Method(c, "ZinLocalManagerObject", name, arguments);
}
// function(arguments), the result left on the stack.
Code& Call(Code& c, const std::string& function, const std::vector<Emit>& arguments = {}) {
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) (*it)(c);
    Int(c, int32_t(arguments.size()));
    Str(c, function);
    return c.Op(kCallFunction);
}
Code& TraceText(Code& c, const std::string& text) { return Str(c, text).Op(kTrace); }
// if (condition) then; else otherwise
void IfElse(Code& c, const Emit& condition, const Emit& then, const Emit& otherwise = {}) {
    const int yes = c.NewLabel(), done = c.NewLabel();
    condition(c);
    c.Branch(kIf, yes);
    if (otherwise) otherwise(c);
    c.Branch(kJump, done);
    c.Bind(yes);
    then(c);
    c.Bind(done);
}
// for (var name = from; name < limit; ++name) body
void For(Code& c, const std::string& name, const Emit& from, const Emit& limit, const Emit& body) {
    const int loop = c.NewLabel(), done = c.NewLabel();
    Local(c, name, from);
    c.Bind(loop);
    Get(c, name);
    limit(c);
    c.Op(kLess2).Op(kNot).Branch(kIf, done);
    body(c);
    Str(c, name);
    Get(c, name).Op(kIncrement).Op(kSetVariable);
    c.Branch(kJump, loop);
    c.Bind(done);
}
// setProperty(target, property, value)
Code& SetProperty(Code& c, const Emit& target, int32_t property, const Emit& value) {
    target(c);
    Int(c, property);
    value(c);
    return c.Op(kSetProperty);
}
// The name prefix + index, as a variable or instance name.
Emit Indexed(const std::string& prefix, const std::string& index, const std::string& suffix = "") {
    return [prefix, index, suffix](Code& c) {
        Str(c, prefix);
        Get(c, index).Op(kAdd2);
        if (!suffix.empty()) Str(c, suffix).Op(kAdd2);
    };
}

// Show(n): the screen's name traced, kept in "screen", and the root timeline stopped at its frame.
void DefineShow(Code& c) {
    c.DefineFunction("Show", {"n"}, [](Code& body) {
        Set(body, "screen", Var("n"));
        Get(body, "n").Op(kTrace);
        Method(body, "_root", "gotoAndStop", {Var("n")}).Op(kPop);
    });
}

// TraceRows(p, a, from, tail): traces p and each element of a from `from` up to `tail` before its
// end, one line each.
void DefineTraceRows(Code& c) {
    c.DefineFunction("TraceRows", {"p", "a", "from", "tail"}, [](Code& body) {
        For(
            body, "i", Var("from"),
            [](Code& limit) {
                Member(limit, Var("a"), Text("length"));
                Get(limit, "tail").Op(kSubtract);
            },
            [](Code& row) {
                Get(row, "p");
                Str(row, " ").Op(kAdd2);
                Member(row, Var("a"), Var("i")).Op(kAdd2).Op(kTrace);
            });
    });
}

// Fit(t, n): t, or its first n - 1 characters and an ellipsis when it is longer than n.
void DefineFit(Code& c) {
    c.DefineFunction("Fit", {"t", "n"}, [](Code& body) {
        const int fits = body.NewLabel();
        Get(body, "n");
        Get(body, "t").Op(kStringLength);
        body.Op(kLess2).Op(kNot).Branch(kIf, fits);
        Get(body, "t");
        Int(body, 1);
        Get(body, "n");
        Int(body, 1).Op(kSubtract).Op(kStringExtract);
        Str(body, "\u2026").Op(kAdd2).Op(kReturn);
        body.Bind(fits);
        Get(body, "t").Op(kReturn);
    });
}

// FillHome(): the HUD's fields and the players at their places in the team's formation.
void DefineFillHome(Code& c) {
    // ReadHud(): the HUD's fields from the game's counters.
    c.DefineFunction("ReadHud", {}, [](Code& body) {
        Local(body, "hud", [](Code& v) { Native(v, "OnHUD"); });
        IfElse(
            body, [](Code& v) { Get(v, "hud").Push({Constant::Undefined()}).Op(kEquals2).Op(kNot); },
            [](Code& v) {
                Set(v, "hudTeam", At("hud", 0));
                Set(v, "hudLevel", At("hud", 5));
                Set(v, "hudCoins", At("hud", 7));
                Set(v, "hudPremium", At("hud", 8));
                Set(v, "hudCredits", At("hud", 3));
                SetProperty(v, Text("bar"), kPropertyXScale, At("hud", 6));
            });
    });
    // The game's counters changed (a purchase's answer among others): the HUD reads them again,
    // and a change of the premium coins is traced.
    c.DefineFunction("RefreshHud", {}, [](Code& body) {
        Local(body, "before", Var("hudPremium"));
        Call(body, "ReadHud").Op(kPop);
        IfElse(body, [](Code& v) { Get(v, "before"); Get(v, "hudPremium").Op(kEquals2).Op(kNot); },
               [](Code& v) {
                   Str(v, "Premium ");
                   Get(v, "hudPremium").Op(kAdd2).Op(kTrace);
               });
    });
    c.DefineFunction("FillHome", {}, [](Code& body) {
        Call(body, "ReadHud").Op(kPop);
        // The formation's line counts (defenders first) give the players of each line; the
        // players follow, goalkeeper first, so the first player of line l is 1 + the players of
        // the lines before it. Line l of T stands at x = 100 + (l + 0.5) * 370 / T.
        Local(body, "lines", [](Code& v) { Member(v, Var("team"), Number(1)); });
        Call(body, "PlaceMark", {Number(0), Number(48), Number(0), Number(1)}).Op(kPop);
        const auto digit = [](int line) {
            return [line](Code& v) { Member(v, Var("lines"), Number(line)); };
        };
        // T: the lines, the leading counts above 0.
        Local(body, "T", Number(0));
        for (int line = 0; line < kMaxLines; ++line) {
            IfElse(
                body,
                [line, digit](Code& v) {
                    Int(v, 0);
                    digit(line)(v);
                    v.Op(kLess2);
                    Get(v, "T");
                    Int(v, line).Op(kEquals2).Op(kAnd);
                },
                [](Code& v) { Set(v, "T", [](Code& x) { Get(x, "T").Op(kIncrement); }); });
        }
        for (int line = 0; line < kMaxLines; ++line) {
            const auto first = [line, digit](Code& v) {
                Int(v, 1);
                for (int before = 0; before < line; ++before) digit(before)(v), v.Op(kAdd2);
            };
            const auto column = [line](Code& v) {
                v.Push({Constant::Float(float(line) + 0.5f)});
                v.Push({Constant::Float(370)}).Op(kMultiply);
                Get(v, "T").Op(kDivide);
                v.Push({Constant::Float(100)}).Op(kAdd);
            };
            const int skip = body.NewLabel();
            Int(body, line);
            Get(body, "T").Op(kLess2).Op(kNot).Branch(kIf, skip);
            For(body, "j", Number(0), digit(line), [line, first, column, digit](Code& v) {
                Call(v, "PlaceMark",
                     {[first](Code& w) {
                          first(w);
                          Get(w, "j").Op(kAdd2);
                      },
                      column, Var("j"), digit(line)})
                    .Op(kPop);
            });
            body.Bind(skip);
        }
    });
    // PlaceMark(i, column, j, n): player i's mark in the column, the j-th of n spread down the
    // pitch, with the name and rating under it (the mark's own variables "nm" and "rt").
    c.DefineFunction("PlaceMark", {"i", "column", "j", "n"}, [](Code& body) {
        Local(body, "player", [](Code& x) { Member(x, Var("team"), [](Code& y) { Get(y, "i"); Int(y, 2).Op(kAdd2); }); });
        Local(body, "mark", Indexed("p", "i"));
        SetProperty(body, Var("mark"), kPropertyX, Var("column"));
        SetProperty(body, Var("mark"), kPropertyY, [](Code& x) {
            Get(x, "j");
            x.Push({Constant::Float(0.5f)}).Op(kAdd);
            x.Push({Constant::Float(kPitchHeight - 28)}).Op(kMultiply);
            Get(x, "n").Op(kDivide);
            x.Push({Constant::Float(kPitchTop - 4)}).Op(kAdd);
        });
        Get(body, "mark");
        Str(body, ".nm").Op(kAdd2);
        Call(body, "Fit",
             {[](Code& x) {
                  Member(x, Var("player"), Number(0));
                  Str(x, " ").Op(kAdd2);
                  Member(x, Var("player"), Number(1)).Op(kAdd2);
              },
              Number(kNameChars)});
        body.Op(kSetVariable);
        Get(body, "mark");
        Str(body, ".rt").Op(kAdd2);
        Member(body, Var("player"), Number(5));
        body.Op(kSetVariable);
    });
}

// FillStaff(s): the table's cells from the staff screen's entries (the last three entries are the
// active members, not rows). Each entry is a coach, a trainer or an investor, in that order; a
// trainer's entry has one field more (its uses). Cells are the variables "s<row>_<column>".
void DefineFillStaff(Code& c) {
    c.DefineFunction("FillStaff", {"s"}, [](Code& body) {
        Local(body, "n", [](Code& v) {
            Member(v, Var("s"), Text("length"));
            Int(v, 3).Op(kSubtract);
        });
        Local(body, "trainers", [](Code& v) { v.Push({Constant::Boolean(false)}); });
        For(body, "r", Number(0), Number(kStaffRows), [](Code& v) {
            const auto cell = [](Code& w, int column, const Emit& value) {
                Indexed("s", "r", Numbered("_", column))(w);
                value(w);
                w.Op(kSetVariable);
            };
            IfElse(
                v, [](Code& w) { Get(w, "r"); Get(w, "n").Op(kLess2); },
                [cell](Code& w) {
                    Local(w, "e", [](Code& x) { Member(x, Var("s"), Var("r")); });
                    Local(w, "size", [](Code& x) { Member(x, Var("e"), Text("length")); });
                    Local(w, "role", Text("Coach"));
                    IfElse(
                        w, [](Code& x) { Get(x, "size"); Int(x, kTrainerFields).Op(kEquals2); },
                        [](Code& x) {
                            Set(x, "role", Text("Trainer"));
                            Set(x, "trainers", [](Code& y) { y.Push({Constant::Boolean(true)}); });
                        },
                        [](Code& x) { IfElse(x, Var("trainers"), [](Code& y) { Set(y, "role", Text("Investor")); }); });
                    const auto fit = [](const Emit& text, int chars) {
                        return [text, chars](Code& x) { Call(x, "Fit", {text, Number(chars)}); };
                    };
                    // The entry's field `from` its end.
                    const auto last = [](int from) {
                        return [from](Code& x) {
                            Member(x, Var("e"), [from](Code& y) {
                                Get(y, "size");
                                Int(y, from).Op(kSubtract);
                            });
                        };
                    };
                    cell(w, 0, fit([](Code& x) { Member(x, Var("e"), Number(1)); }, kStaffColumns[0].mChars));
                    cell(w, 1, Var("role"));
                    // A locked member shows the level that unlocks it.
                    cell(w, 2, [last](Code& x) {
                        IfElse(
                            x, last(2),
                            [last](Code& y) {
                                Str(y, "Lv ");
                                last(1)(y);
                                y.Op(kAdd2);
                            },
                            [](Code& y) { Str(y, "\u2014"); });
                    });
                    cell(w, 3, fit(
                                   [](Code& x) {
                                       Member(x, Var("e"), Number(9));
                                       Str(x, " c / ").Op(kAdd2);
                                       Member(x, Var("e"), Number(10)).Op(kAdd2);
                                       Str(x, " p").Op(kAdd2);
                                   },
                                   kStaffColumns[3].mChars));
                    cell(w, 4, fit(last(3), kStaffColumns[4].mChars));
                },
                [cell](Code& w) {
                    for (int column = 0; column < int(std::size(kStaffColumns)); ++column) cell(w, column, Text(""));
                });
        });
    });
}

// The Error screen's calls: the dispatcher's four and the failed automatic sign-in, each with the
// kind of trouble in a player's words above its message.
struct ErrorKind {
    const char* mpCall;
    const char* mpTitle;
};
constexpr ErrorKind kErrorKinds[] = {{"NetworkError", "Network trouble"},
                                     {"ConnectionError", "No network connection"},
                                     {"GameError", "A message from the game"},
                                     {"UserWasDisconnected", "Signed out of the game"},
                                     {"SignInFailed", "Sign-in failed"}};

// The error calls: the Error screen with the call's name traced and its message. An error whose
// retry flag is "false" (a cancelled purchase, a refused action, a start-up request Home does not
// need) over a screen of the tab bar or Loading is a message: its OK goes back to that screen; any
// other error offers Retry, the login again. An
// error over a tab's screen that came with the end of a purchase's credit (the game server did not
// answer it) offers both: Retry sends the receipt again with the login, OK goes back to the game,
// the receipt kept for the next login.
void DefineErrors(Code& c) {
    // ErrorBack(): back to the screen the error came over.
    c.DefineFunction("ErrorBack", {}, [](Code& body) {
        for (const Tab& tab : kTabs) {
            IfElse(body, [&tab](Code& w) { Get(w, "errBack"); Str(w, tab.mpGo).Op(kEquals2); },
                   [&tab](Code& w) { Call(w, tab.mpGo).Op(kPop); });
        }
    });
    // ErrorButtons(): the OK beside Retry shows only when both are offered. Called again by the
    // Error frame, whose placing makes the button afresh.
    c.DefineFunction("ErrorButtons", {}, [](Code& body) {
        SetProperty(body, Text("errOk"), kPropertyVisible, [](Code& v) { Get(v, "errBoth").Op(kNot).Op(kNot); });
    });
    c.DefineFunction("ErrorOk", {}, [](Code& body) {
        TraceText(body, "OK");
        Set(body, "errBoth", Bool(false));
        Call(body, "ErrorBack").Op(kPop);
    });
    for (const ErrorKind& kind : kErrorKinds) {
        c.DefineFunction(kind.mpCall, {"a", "b"}, [kind](Code& body) {
            Call(body, "StopTour").Op(kPop);
            IfElse(body, [](Code& v) { ScreenIs("Error")(v); v.Op(kNot); }, [](Code& v) {
                Set(v, "errBack", Text(""));
                for (const Tab& tab : kTabs) {
                    // The social interface closes by its own hand: back to Home under it.
                    const char* go = std::string(tab.mpLabel) == "Social" ? "GoHome" : tab.mpGo;
                    IfElse(v, ScreenIs(tab.mpLabel), [go](Code& w) { Set(w, "errBack", Text(go)); });
                }
                // Over Loading, a message the start-up goes on after (a part of the game's data
                // refused, a kept receipt not credited) leads back to Loading, which goes Home once
                // the login, the team and the constants are in.
                IfElse(v, ScreenIs("Loading"), [](Code& w) { Set(w, "errBack", Text("GoHome")); });
            });
            IfElse(
                body,
                [](Code& v) {
                    Get(v, "b");
                    Str(v, "false").Op(kEquals2);
                    Get(v, "errBack");
                    Str(v, "").Op(kEquals2).Op(kNot).Op(kAnd);
                },
                [](Code& v) { Set(v, "errButton", Text("OK")); }, [](Code& v) { Set(v, "errButton", Text("Retry")); });
            Set(body, "errBoth", [](Code& v) {
                Get(v, "errButton");
                Str(v, "Retry").Op(kEquals2);
                Get(v, "errBack");
                Str(v, "").Op(kEquals2).Op(kNot).Op(kAnd);
                Get(v, "crediting");
                Get(v, "creditEnded").Op(kOr).Op(kAnd);
            });
            Call(body, "Show", {Text("Error")}).Op(kPop);
            Call(body, "ErrorButtons").Op(kPop);
            TraceText(body, kind.mpCall);
            Get(body, "a").Op(kTrace);
            TraceText(body, kind.mpTitle);
            Set(body, "errKind", Text(kind.mpTitle));
            Set(body, "errText", Var("a"));
            IfElse(body, [](Code& v) { Get(v, "a").Push({Constant::Undefined()}).Op(kEquals2); },
                   [](Code& v) { Set(v, "errText", Text("The connection to the game server is lost.")); });
        });
    }
    // Retry: the login again, and Loading until it is done and the team is there; as OK, back to
    // the screen the message came over. Without a signed-in user the login has nothing to send: the
    // game restarts, which signs in afresh, and the login follows the sign-in.
    c.DefineFunction("Retry", {}, [](Code& body) {
        const int done = body.NewLabel();
        IfElse(body, [](Code& v) { Get(v, "errButton"); Str(v, "OK").Op(kEquals2); }, [done](Code& v) {
            TraceText(v, "OK");
            Call(v, "ErrorBack").Op(kPop);
            v.Branch(kJump, done);
        });
        TraceText(body, "Retry");
        Set(body, "errBoth", Bool(false));
        Set(body, "loggedIn", [](Code& v) { v.Push({Constant::Boolean(false)}); });
        Call(body, "Show", {Text("Loading")}).Op(kPop);
        IfElse(
            body, [](Code& v) { Native(v, "IsUserLoggedIn"); },
            [](Code& v) {
                Set(v, "sent", Bool(true));
                Native(v, "DoLoginOnGameServer").Op(kPop);
            },
            [](Code& v) {
                for (const char* flag : {"sent", "startData", "ready"}) Set(v, flag, Bool(false));
                // After a sign-out the user signs in instead: Loading gives way to the sign-in screen.
                IfElse(
                    v,
                    [](Code& w) {
                        Native(w, "UserStartedLogginIn");
                        Get(w, "restarted").Op(kOr).Op(kNot);
                    },
                    [](Code& w) {
                        TraceText(w, "Sign in again");
                        Native(w, "OnRestart").Op(kPop);
                    });
            });
        body.Bind(done);
    });
}

// Field k of row r (the variable "r") of a premium list's rows.
Emit StoreField(const std::string& rows, int k) {
    return [rows, k](Code& x) {
        Member(x, Var(rows), [k](Code& y) {
            Get(y, "r");
            Int(y, kStoreFields).Op(kMultiply);
            Int(y, k).Op(kAdd2);
        });
    };
}

// FillStore(): the store's rows from the game's premium list (five fields a product: thumbnail,
// price text, title, day received, sell id), cheapest first; a note while the list is on its way,
// or its failure (OnMTXError) with Try again. Cells are the variables "st<row>_<column>" (title,
// price).
void DefineFillStore(Code& c) {
    // StoreButtons(): while a purchase is under way the rows that light up give way to still ones
    // (which only trace "Buy ignored"); Try again shows only with a failed list. Called again by
    // the Store frame, whose placing makes the buttons afresh.
    c.DefineFunction("StoreButtons", {}, [](Code& body) {
        for (int row = 0; row < kStoreRows; ++row)
            SetProperty(body, Text(Numbered("buy", row)), kPropertyVisible, [](Code& v) { Get(v, "buying").Op(kNot); });
        SetProperty(body, Text("storeRetry"), kPropertyVisible, [](Code& v) { Get(v, "storeFailed").Op(kNot).Op(kNot); });
    });
    c.DefineFunction("FillStore", {}, [](Code& body) {
        const int done = body.NewLabel();
        Set(body, "storeFailed", Bool(false));
        Local(body, "rows", [](Code& v) { Native(v, "OnStartMTXStore"); });
        IfElse(body, [](Code& v) { Get(v, "rows").Push({Constant::Undefined()}).Op(kEquals2); },
               [done](Code& v) {
                   IfElse(v, [](Code& w) { Get(w, "storeFailed").Op(kNot); },
                          [](Code& w) { Set(w, "storeNote", Text("Loading the store\u2026")); });
                   Call(v, "StoreButtons").Op(kPop);
                   v.Branch(kJump, done);
               });
        Set(body, "storeRows", Var("rows"));
        IfElse(body, [](Code& v) { Get(v, "buying").Op(kNot); }, [](Code& v) { Set(v, "storeNote", Text("")); });
        For(body, "r", Number(0), Number(kStoreRows), [](Code& v) {
            const auto field = [](int k) { return StoreField("rows", k); };
            const auto cell = [](Code& w, int column, const Emit& value) {
                Indexed("st", "r", Numbered("_", column))(w);
                value(w);
                w.Op(kSetVariable);
            };
            IfElse(
                v,
                [](Code& w) {
                    Get(w, "r");
                    Int(w, kStoreFields).Op(kMultiply);
                    Member(w, Var("rows"), Text("length")).Op(kLess2);
                },
                [cell, field](Code& w) {
                    cell(w, 0, [field](Code& x) { Call(x, "Fit", {field(2), Number(kStoreTitleChars)}); });
                    cell(w, 1, field(1));
                    IfElse(w, [](Code& x) { Get(x, "storeFilled").Op(kNot); }, [field](Code& x) {
                        Str(x, "Item ");
                        field(2)(x);
                        x.Op(kAdd2);
                        Str(x, " ").Op(kAdd2);
                        field(1)(x);
                        x.Op(kAdd2).Op(kTrace);
                    });
                },
                [cell](Code& w) {
                    cell(w, 0, Text(""));
                    cell(w, 1, Text(""));
                });
        });
        Set(body, "storeFilled", [](Code& v) { v.Push({Constant::Boolean(true)}); });
        Call(body, "StoreButtons").Op(kPop);
        body.Bind(done);
    });
    // The glue's list arrived (platform event 3): a store on show fills; a list not there yet
    // (OnStartMTXStore's own call) leaves the note.
    c.DefineFunction("OnMTXSuccess", {}, [](Code& body) {
        IfElse(body, [](Code& v) { Get(v, "screen"); Str(v, "Store").Op(kEquals2); },
               [](Code& v) { Call(v, "FillStore").Op(kPop); });
    });
    // No list: the request failed (or none can come). The note says so and Try again shows.
    c.DefineFunction("OnMTXError", {}, [](Code& body) {
        Set(body, "storeFailed", Bool(true));
        Set(body, "storeNote", Text("The store could not be loaded."));
        TraceText(body, "Store failed");
        Call(body, "StoreButtons").Op(kPop);
    });
    // Try again: the list asked for anew (the game's refresh native); its arrival fills the store.
    c.DefineFunction("TryStore", {}, [](Code& body) {
        TraceText(body, "Try again");
        Set(body, "storeFailed", Bool(false));
        Set(body, "storeNote", Text("Loading the store\u2026"));
        Native(body, "GetMTXStoreItemsFromServer").Op(kPop);
        Call(body, "StoreButtons").Op(kPop);
    });
    // Buy(r): row r's product bought through the platform store; the rows take no click while a
    // purchase is in flight.
    c.DefineFunction("Buy", {"r"}, [](Code& body) {
        const int done = body.NewLabel();
        IfElse(body, Var("buying"), [done](Code& v) {
            TraceText(v, "Buy ignored");
            v.Branch(kJump, done);
        });
        const auto field = [](int k) { return StoreField("storeRows", k); };
        // A row without a product (or no list yet) buys nothing.
        Get(body, "storeRows").Push({Constant::Undefined()}).Op(kEquals2).Branch(kIf, done);
        Get(body, "r");
        Int(body, kStoreFields).Op(kMultiply);
        Member(body, Var("storeRows"), Text("length")).Op(kLess2).Op(kNot).Branch(kIf, done);
        Set(body, "buying", Bool(true));
        Set(body, "buyTitle", field(2));
        Set(body, "storeNote", [](Code& v) {
            Str(v, "Buying ");
            Get(v, "buyTitle").Op(kAdd2);
            Str(v, "\u2026").Op(kAdd2);
        });
        Call(body, "StoreButtons").Op(kPop);
        Str(body, "Buy ");
        field(2)(body);
        body.Op(kAdd2).Op(kTrace);
        IfElse(body, [field](Code& v) { Native(v, "PurchaseMTXItem", {field(4)}).Op(kNot); }, [](Code& v) {
            Set(v, "buying", Bool(false));
            Call(v, "StoreButtons").Op(kPop);
        });
        body.Bind(done);
    });
    // OnPurchaseComplete(s): the platform purchase ended. With a sell id its receipt went to the
    // game server: the purchase waits, rows still, for the credit, whose end comes without one
    // however it ends, credited, refused or unanswered (a credit's answer also brings the new
    // counters, RefreshHud); without, it ended, bought or not. A credit that ended is marked
    // until the next poll: an error the same answer brings is of that credit.
    c.DefineFunction("OnPurchaseComplete", {"s"}, [](Code& body) {
        const int done = body.NewLabel();
        Get(body, "buying").Op(kNot).Branch(kIf, done);
        IfElse(body, [](Code& v) { Get(v, "s").Push({Constant::Undefined()}).Op(kEquals2).Op(kNot); }, [done](Code& v) {
            Set(v, "crediting", Bool(true));
            Set(v, "storeNote", [](Code& w) {
                Str(w, "Crediting ");
                Get(w, "buyTitle").Op(kAdd2);
                Str(w, "\u2026").Op(kAdd2);
            });
            TraceText(v, "Crediting");
            v.Branch(kJump, done);
        });
        Set(body, "creditEnded", Var("crediting"));
        Set(body, "crediting", Bool(false));
        Set(body, "buying", Bool(false));
        Set(body, "storeNote", Text(""));
        Call(body, "StoreButtons").Op(kPop);
        TraceText(body, "Purchase ended");
        body.Bind(done);
    });
}

// The social interface, opened over the game as the game's natives open it: on the add-friends
// page, its bars leading to the news, friends and profile. Leaving the tab closes it; closing it
// (its back-to-game button) brings Home back.
void DefineSocial(Code& c) {
    c.DefineFunction("OpenSocial", {}, [](Code& body) {
        Set(body, "socialOpen", [](Code& v) { v.Push({Constant::Boolean(true)}); });
        Set(body, "socialSeen", [](Code& v) { v.Push({Constant::Boolean(false)}); });
        Native(body, "OnActionInviteFriends").Op(kPop);
    });
    c.DefineFunction("LeaveSocial", {}, [](Code& body) {
        IfElse(body, Var("socialOpen"), [](Code& v) {
            Set(v, "socialOpen", [](Code& x) { x.Push({Constant::Boolean(false)}); });
            Native(v, "HideNimbus").Op(kPop);
        });
    });
    // Polled: the interface over the game once, then gone by the user's hand.
    c.DefineFunction("WatchSocial", {}, [](Code& body) {
        const int done = body.NewLabel();
        Get(body, "socialOpen").Op(kNot).Branch(kIf, done);
        IfElse(body, [](Code& v) { Native(v, "IsNimbusFullScreen"); },
               [done](Code& v) {
                   IfElse(v, [](Code& w) { Get(w, "socialSeen").Op(kNot); }, [](Code& w) {
                       Set(w, "socialSeen", [](Code& x) { x.Push({Constant::Boolean(true)}); });
                       TraceText(w, "Social shown");
                   });
                   v.Branch(kJump, done);
               });
        Get(body, "socialSeen").Op(kNot).Branch(kIf, done);
        Set(body, "socialOpen", [](Code& v) { v.Push({Constant::Boolean(false)}); });
        TraceText(body, "Social closed");
        Call(body, "StopTour").Op(kPop);
        // An error that came while the interface was up stays, with its Retry.
        IfElse(body, [](Code& v) { ScreenIs("Error")(v); v.Op(kNot); }, [](Code& v) { Call(v, "GoHome").Op(kPop); });
        body.Bind(done);
    });
}

// What else the game's natives open over the game: the social module's floating logo with its
// messages, the catalogue of the maker's games and the sign-in after a sign-out; and the module's
// own store, which no native of the game opens: the movie asks the program for it (its command
// "store").
void DefineOverlays(Code& c) {
    // Home's Messages: the floating logo over the game and the glue's next logo message. The glue
    // paces them by the server's constants (the first after a sign-in is the welcome back).
    c.DefineFunction("ShowLogo", {}, [](Code& body) {
        TraceText(body, "Logo");
        Set(body, "logoUp", Bool(true));
        Native(body, "ShowNimbus").Op(kPop);
        Native(body, "ShowLogoMessage").Op(kPop);
    });
    // Leaving Home takes the logo, and a message by it, away.
    c.DefineFunction("LeaveHome", {}, [](Code& body) {
        IfElse(body, Var("logoUp"), [](Code& v) {
            Set(v, "logoUp", Bool(false));
            Native(v, "HideNimbus").Op(kPop);
        });
    });
    c.DefineFunction("MoreGames", {}, [](Code& body) {
        TraceText(body, "More games");
        Native(body, "OpenMoreGames").Op(kPop);
    });
    c.DefineFunction("ItemShop", {}, [](Code& body) {
        TraceText(body, "Item shop");
        body.GetURL("FSCommand:store", "open");
    });
    // The social module's sign-in over the game, watched as its interface is.
    c.DefineFunction("SignIn", {}, [](Code& body) {
        TraceText(body, "Sign in");
        Set(body, "socialOpen", Bool(true));
        Set(body, "socialSeen", Bool(false));
        Native(body, "ForceLoginScreen").Op(kPop);
    });
    // The game restarted from scratch (the user signed out): Loading, and the login again once a
    // user is signed in; Home waits for the new team.
    c.DefineFunction("RestartGame", {}, [](Code& body) {
        TraceText(body, "RestartGame");
        Call(body, "StopTour").Op(kPop);
        for (const char* flag : {"sent", "loggedIn", "startData", "ready", "buying", "crediting"}) Set(body, flag, Bool(false));
        Set(body, "restarted", Bool(true));
        Call(body, "Show", {Text("Loading")}).Op(kPop);
    });
}

void DefineScreens(Code& c) {
    // Home once the team is there; before (a sign-in after a restart), Loading.
    c.DefineFunction("GoHome", {}, [](Code& body) {
        Call(body, "LeaveSocial").Op(kPop);
        IfElse(body, Var("ready"), [](Code& v) { Call(v, "Show", {Text("Home")}).Op(kPop); },
               [](Code& v) { Call(v, "Show", {Text("Loading")}).Op(kPop); });
    });
    c.DefineFunction("GoStaff", {}, [](Code& body) {
        Call(body, "LeaveHome").Op(kPop);
        Call(body, "LeaveSocial").Op(kPop);
        Set(body, "staffTraced", [](Code& v) { v.Push({Constant::Boolean(false)}); });
        Call(body, "Show", {Text("Staff")}).Op(kPop);
        Native(body, "OnStartStaffScreen").Op(kPop);
        Native(body, "OnEnterStaffScreen").Op(kPop);
    });
    c.DefineFunction("GoSocial", {}, [](Code& body) {
        Call(body, "LeaveHome").Op(kPop);
        Set(body, "screenWaits", Number(0));
        Call(body, "Show", {Text("Social")}).Op(kPop);
        IfElse(body, [](Code& v) { Get(v, "socialOpen").Op(kNot); }, [](Code& v) { Call(v, "OpenSocial").Op(kPop); });
    });
    c.DefineFunction("GoStore", {}, [](Code& body) {
        Call(body, "LeaveHome").Op(kPop);
        Call(body, "LeaveSocial").Op(kPop);
        Set(body, "storeFilled", [](Code& v) { v.Push({Constant::Boolean(false)}); });
        Set(body, "screenWaits", Number(0));
        Call(body, "ReadHud").Op(kPop);
        Call(body, "Show", {Text("Store")}).Op(kPop);
        Native(body, "OnEnterMTXStore").Op(kPop);
        Call(body, "FillStore").Op(kPop);
    });
    // The tour, once, from the first Home: every two seconds the screen shown asks for its
    // screenshot and the next tab's screen follows, back to Home; a tab's click or an error ends it.
    Str(c, "tourSteps");
    for (auto it = std::rbegin(kTabs); it != std::rend(kTabs); ++it) Str(c, it->mpGo);
    Int(c, int32_t(std::size(kTabs))).Op(kInitArray).Op(kSetVariable);
    c.DefineFunction("StartTour", {}, [](Code& body) {
        Set(body, "touring", [](Code& v) { v.Push({Constant::Boolean(true)}); });
        Set(body, "step", Number(1));
        Set(body, "shot", [](Code& v) { v.Push({Constant::Boolean(false)}); });
        Set(body, "tourTimer", [](Code& v) { Call(v, "setInterval", {Var("Tour"), Number(kTourMs)}); });
    });
    // The program has written the picture (or, without a pictures' folder, skipped it).
    c.DefineFunction("ShotTaken", {}, [](Code& body) {
        Set(body, "shooting", [](Code& v) { v.Push({Constant::Boolean(false)}); });
    });
    // Ended before its end (a tab's click, an error): traced, so that whoever ended it knows.
    c.DefineFunction("StopTour", {}, [](Code& body) {
        IfElse(body, Var("touring"), [](Code& v) {
            Set(v, "touring", [](Code& x) { x.Push({Constant::Boolean(false)}); });
            Call(v, "clearInterval", {Var("tourTimer")}).Op(kPop);
            TraceText(v, "Tour stopped");
        });
    });
    // Every other tick the screen shown asks for its picture; on the ticks between, the next
    // screen follows, until the tour is back at Home.
    c.DefineFunction("Tour", {}, [](Code& body) {
        const int advance = body.NewLabel(), done = body.NewLabel();
        // While a picture is being taken, or the staff table waits for its rows, the tour waits.
        Get(body, "shooting").Branch(kIf, done);
        Get(body, "shot").Branch(kIf, advance);
        IfElse(body, [](Code& v) {
            Get(v, "screen");
            Str(v, "Staff").Op(kEquals2);
            Get(v, "staffTraced").Op(kNot).Op(kAnd);
        }, [done](Code& v) { v.Branch(kJump, done); });
        // The store waits for its list, the social tab for the interface over the game, a
        // bounded number of ticks.
        IfElse(body, [](Code& v) {
            Get(v, "screen");
            Str(v, "Store").Op(kEquals2);
            Get(v, "storeFilled").Op(kNot).Op(kAnd);
            Get(v, "screen");
            Str(v, "Social").Op(kEquals2);
            Get(v, "socialSeen").Op(kNot).Op(kAnd).Op(kOr);
            Get(v, "screenWaits");
            Int(v, kScreenWaits).Op(kLess2).Op(kAnd);
        }, [done](Code& v) {
            Set(v, "screenWaits", [](Code& x) { Get(x, "screenWaits").Op(kIncrement); });
            v.Branch(kJump, done);
        });
        Set(body, "shot", [](Code& v) { v.Push({Constant::Boolean(true)}); });
        IfElse(
            body, [](Code& v) { Get(v, "step"); Int(v, int32_t(std::size(kTabs)) + 1).Op(kLess2); },
            [](Code& v) {
                for (const Tab& tab : kTabs) {
                    std::string shot = tab.mpLabel;
                    for (char& ch : shot) ch = char(std::tolower(static_cast<unsigned char>(ch)));
                    IfElse(v, [&tab](Code& w) { Get(w, "screen"); Str(w, tab.mpLabel).Op(kEquals2); },
                           [shot](Code& w) {
                               Set(w, "shooting", [](Code& x) { x.Push({Constant::Boolean(true)}); });
                               w.GetURL("FSCommand:screenshot", shot);
                           });
                }
            },
            [](Code& v) {
                Set(v, "touring", [](Code& x) { x.Push({Constant::Boolean(false)}); });
                Call(v, "clearInterval", {Var("tourTimer")}).Op(kPop);
                TraceText(v, "Tour done");
            });
        body.Branch(kJump, done);
        body.Bind(advance);
        Set(body, "shot", [](Code& v) { v.Push({Constant::Boolean(false)}); });
        // The next screen's function by its name.
        Int(body, 0);
        Member(body, Var("tourSteps"), [](Code& x) { Get(x, "step"); Int(x, int32_t(std::size(kTabs))).Op(kModulo); });
        body.Op(kCallFunction).Op(kPop);
        Set(body, "step", [](Code& x) { Get(x, "step").Op(kIncrement); });
        body.Bind(done);
    });
    // The staff screen's rows; the handler acts only on the staff screen, and traces the rows once
    // a visit (a staff answer that comes while the screen's own request is out calls it again).
    c.DefineFunction("OnStaffReady", {}, [](Code& body) {
        const int done = body.NewLabel();
        Get(body, "screen");
        Str(body, "Staff").Op(kEquals2).Op(kNot).Branch(kIf, done);
        Local(body, "s", [](Code& v) { Native(v, "OnGetStaffScreen"); });
        Get(body, "s").Push({Constant::Undefined()}).Op(kEquals2).Branch(kIf, done);
        Call(body, "FillStaff", {Var("s")}).Op(kPop);
        Get(body, "staffTraced").Branch(kIf, done);
        Set(body, "staffTraced", [](Code& v) { v.Push({Constant::Boolean(true)}); });
        TraceText(body, "OnStaffReady");
        Call(body, "TraceRows", {Text("Staff"), Var("s"), Number(0), Number(3)}).Op(kPop);
        Str(body, "Ready ");
        Native(body, "GetStaffReadyCount").Op(kAdd2).Op(kTrace);
        body.Bind(done);
    });
}

Code MainScript() {
    Code c;
    DefineShow(c);
    DefineTraceRows(c);
    DefineFit(c);
    DefineFillHome(c);
    DefineFillStaff(c);
    DefineErrors(c);
    DefineFillStore(c);
    DefineSocial(c);
    DefineOverlays(c);
    DefineScreens(c);
    // Poll(): once the social user is signed in, the game-server login goes once; Loading turns
    // into Home once the login is done and the team has arrived.
    c.DefineFunction("Poll", {}, [](Code& body) {
        Set(body, "creditEnded", Bool(false));
        Call(body, "WatchSocial").Op(kPop);
        // After a restart nobody may be signed in: Loading gives way to the sign-in.
        IfElse(body, [](Code& v) { Get(v, "sent").Op(kNot); },
               [](Code& v) {
                   IfElse(
                       v, [](Code& w) { Native(w, "IsUserLoggedIn"); },
                       [](Code& w) {
                           Set(w, "sent", Bool(true));
                           TraceText(w, "Login");
                           Native(w, "DoLoginOnGameServer").Op(kPop);
                           IfElse(w, ScreenIs("SignIn"), [](Code& x) { Call(x, "Show", {Text("Loading")}).Op(kPop); });
                       },
                       [](Code& w) {
                           // Loading with no sign-in under way and nobody signed in: after a
                           // restart the user signs in; at start-up the automatic sign-in failed.
                           IfElse(
                               w,
                               [](Code& x) {
                                   ScreenIs("Loading")(x);
                                   Native(x, "UserStartedLogginIn").Op(kNot).Op(kAnd);
                               },
                               [](Code& x) {
                                   IfElse(x, Var("restarted"), [](Code& y) { Call(y, "Show", {Text("SignIn")}).Op(kPop); },
                                          [](Code& y) {
                                              // A refusal is an answer: told as the
                                              // server's no, in its words.
                                              Local(y, "r", [](Code& z) { Native(z, "GetSignInRefusal"); });
                                              IfElse(
                                                  y, [](Code& z) { Get(z, "r"); Str(z, "").Op(kEquals2); },
                                                  [](Code& z) {
                                                      Call(z, "SignInFailed",
                                                           {Text("Could not sign in. Check the connection."),
                                                            Text("true")})
                                                          .Op(kPop);
                                                  },
                                                  [](Code& z) {
                                                      // Asking again meets the same no: told once,
                                                      // its OK leads to the sign-in screen.
                                                      Set(z, "restarted", Bool(true));
                                                      Call(z, "SignInFailed",
                                                           {[](Code& w) {
                                                                Str(w, "The server refused the sign-in: ");
                                                                Get(w, "r").Op(kAdd2);
                                                            },
                                                            Text("false")})
                                                          .Op(kPop);
                                                  });
                                          });
                               });
                       });
               });
        const int done = body.NewLabel();
        Get(body, "screen");
        Str(body, "Loading").Op(kEquals2).Op(kNot).Branch(kIf, done);
        Get(body, "loggedIn").Op(kNot).Branch(kIf, done);
        // The start data: the answers the download tracker counts after the login are all in
        // once its progress is 100, and parsed by the next poll (the game parses an answer in
        // the frame it ends, after the movie's own update).
        IfElse(body, [](Code& v) { Get(v, "startData").Op(kNot); }, [done](Code& v) {
            IfElse(v, [](Code& w) { Native(w, "GetUpdatingProgress"); Int(w, 100).Op(kEquals2); },
                   [](Code& w) { Set(w, "startData", [](Code& x) { x.Push({Constant::Boolean(true)}); }); });
            v.Branch(kJump, done);
        });
        // The HUD, once the constants' credit limit is known (its 15th field, -1 before).
        Local(body, "h", [](Code& v) { Native(v, "OnHUD"); });
        Get(body, "h").Push({Constant::Undefined()}).Op(kEquals2).Branch(kIf, done);
        Member(body, Var("h"), Number(14));
        Int(body, -1).Op(kEquals2).Branch(kIf, done);
        // The team: the new-objective count, the lines, the players, the match-credit award.
        Local(body, "t", [](Code& v) { Native(v, "OnMyTeam"); });
        Get(body, "t").Push({Constant::Undefined()}).Op(kEquals2).Branch(kIf, done);
        Set(body, "team", Var("t"));
        Str(body, "HUD ");
        Get(body, "h").Op(kAdd2).Op(kTrace);
        Call(body, "TraceRows", {Text("Player"), Var("team"), Number(2), Number(1)}).Op(kPop);
        Set(body, "ready", Bool(true));
        Call(body, "GoHome").Op(kPop);
        IfElse(body, [](Code& v) { Get(v, "toured").Op(kNot); },
               [](Code& v) {
                   Set(v, "toured", [](Code& x) { x.Push({Constant::Boolean(true)}); });
                   Call(v, "StartTour").Op(kPop);
               });
        body.Bind(done);
    });
    // The login is answered; Home waits for the team.
    c.DefineFunction("LoginDone", {}, [](Code& body) {
        Set(body, "loggedIn", [](Code& v) { v.Push({Constant::Boolean(true)}); });
    });
    Call(c, "Show", {Text("Loading")}).Op(kPop);
    Set(c, "pollTimer", [](Code& v) { Call(v, "setInterval", {Var("Poll"), Number(250)}); });
    c.End();
    return c;
}

// ---- shapes ----

std::vector<float> Rect(float x, float y, float w, float h) { return {x, y, x, y + h, x + w, y + h, x + w, y + h, x + w, y, x, y}; }

// The runtime culls back faces, and its projection turns the movie's y axis down: a triangle is
// drawn only when its corners run counter-clockwise as seen on the screen (negative area in the
// movie's coordinates). Each triangle is put in that order.
MB::GeoPart Solid(std::vector<float> vertices, uint32_t colour) {
    for (size_t t = 0; t + 6 <= vertices.size(); t += 6) {
        float* v = &vertices[t];
        const float area = (v[2] - v[0]) * (v[5] - v[1]) - (v[3] - v[1]) * (v[4] - v[0]);
        if (area > 0) std::swap(v[2], v[4]), std::swap(v[3], v[5]);
    }
    MB::GeoPart part;
    part.vertices = std::move(vertices);
    part.colour = colour;
    return part;
}
MB::GeoPart Box(float x, float y, float w, float h, uint32_t colour) { return Solid(Rect(x, y, w, h), colour); }

// A ring between two radii (inner 0: a disc), as triangles.
std::vector<float> Ring(float cx, float cy, float inner, float outer, int segments = 32) {
    std::vector<float> v;
    for (int i = 0; i < segments; ++i) {
        const float a0 = float(2 * M_PI * i / segments), a1 = float(2 * M_PI * (i + 1) / segments);
        const float ox0 = cx + outer * std::cos(a0), oy0 = cy + outer * std::sin(a0);
        const float ox1 = cx + outer * std::cos(a1), oy1 = cy + outer * std::sin(a1);
        const float ix0 = cx + inner * std::cos(a0), iy0 = cy + inner * std::sin(a0);
        const float ix1 = cx + inner * std::cos(a1), iy1 = cy + inner * std::sin(a1);
        v.insert(v.end(), {ix0, iy0, ox0, oy0, ox1, oy1});
        if (inner > 0) v.insert(v.end(), {ix0, iy0, ox1, oy1, ix1, iy1});
    }
    return v;
}

// The outline of a rectangle, `t` thick.
void Outline(std::vector<MB::GeoPart>& parts, float x, float y, float w, float h, float t, uint32_t colour) {
    parts.push_back(Box(x, y, w, t, colour));
    parts.push_back(Box(x, y + h - t, w, t, colour));
    parts.push_back(Box(x, y, t, h, colour));
    parts.push_back(Box(x + w - t, y, t, h, colour));
}

std::vector<MB::GeoPart> Pitch() {
    const float x = kPitchLeft, y = kPitchTop, w = kPitchWidth, h = kPitchHeight;
    std::vector<MB::GeoPart> parts = {Box(x, y, w, h, kPitchColour)};
    for (int stripe = 1; stripe < 10; stripe += 2) parts.push_back(Box(x + w * float(stripe) / 10, y, w / 10, h, kPitchStripe));
    Outline(parts, x + 4, y + 4, w - 8, h - 8, 2, kLineColour);
    parts.push_back(Box(x + w / 2 - 1, y + 4, 2, h - 8, kLineColour));
    parts.push_back(Solid(Ring(x + w / 2, y + h / 2, 28, 30), kLineColour));
    parts.push_back(Solid(Ring(x + w / 2, y + h / 2, 0, 3, 12), kLineColour));
    Outline(parts, x + 4, y + h / 2 - 50, 56, 100, 2, kLineColour);
    Outline(parts, x + w - 60, y + h / 2 - 50, 56, 100, 2, kLineColour);
    return parts;
}

MB::Place At(int32_t character, int32_t depth, float x = 0, float y = 0, const std::string& name = "") {
    MB::Place place;
    place.flags = 2 | 4 | (name.empty() ? 0 : 0x20);
    place.character = character;
    place.depth = depth;
    place.matrix[4] = x;
    place.matrix[5] = y;
    place.name = name;
    return place;
}

// A button of `w` by `h` whose release ends the tour and calls `function` with `arguments`: its
// face in the up, over and down states (colours in that order, framed in the down colour or in
// `frameColour` when given), and the label above when there is one (0: none).
MB::Button FacedButton(MB::Movie& movie, std::vector<MB::GeoShape>& shapes, int32_t label, float w, float h,
                       const uint32_t (&colours)[3], const std::string& function, const std::vector<Emit>& arguments = {},
                       uint32_t frameColour = 0) {
    if (frameColour == 0) frameColour = colours[2];
    MB::Button button;
    button.hitVertices = {{0, 0}, {0, h}, {w, h}, {w, 0}};
    button.hitTriangles = {0, 1, 2, 2, 3, 0};
    // The up face is also the hit state's shape.
    const uint32_t states[] = {1 | 8, 2, 4};
    for (int k = 0; k < 3; ++k) {
        const int32_t face = movie.AddShape({0, 0, w, h});
        shapes.push_back({uint32_t(face), {Box(0, 0, w, h, frameColour), Box(1, 1, w - 2, h - 2, colours[k])}});
        MB::ButtonRecord record;
        record.states = states[k];
        record.character = face;
        button.records.push_back(record);
    }
    if (label != 0) {
        MB::ButtonRecord text;
        text.states = 1 | 2 | 4;
        text.character = label;
        button.records.push_back(text);
    }
    Code release;
    Call(release, "StopTour").Op(kPop);
    Call(release, function, arguments).Op(kPop);
    release.End();
    button.conditions.push_back({8, std::move(release)});  // released over the button
    return button;
}
MB::Button LabelledButton(MB::Movie& movie, std::vector<MB::GeoShape>& shapes, int32_t label, float w, float h,
                          const std::string& function) {
    return FacedButton(movie, shapes, label, w, h, {kTabUp, kTabOver, kTabDown}, function);
}

}  // namespace

namespace DemoBundle {

bool BuildMainMenu(MainMenuImages& images) {
    MB::Movie movie(kWidth, kHeight, 33);
    const int32_t font = movie.AddFont("DejaVu Sans", {});
    std::vector<MB::GeoShape> shapes;
    const auto shape = [&movie, &shapes](MB::Bounds bounds, std::vector<MB::GeoPart> parts) {
        const int32_t id = movie.AddShape(bounds);
        shapes.push_back({uint32_t(id), std::move(parts)});
        return id;
    };
    // Fixed texts and fields bound to variables: left-aligned unless centred.
    const auto text = [&movie, font](float x, float y, float w, float h, const std::string& value, float size,
                                     uint32_t colour, bool centred = false, const std::string& variable = "") {
        return movie.AddEditText({x, y, x + w, y + h}, font, value, variable, colour, size, centred ? 2u : 0u);
    };

    // The tab bar's buttons and the current tab's mark.
    std::vector<int32_t> tabs;
    for (const Tab& tab : kTabs) {
        const int32_t label = text(0, 9, kTabWidth, 20, tab.mpLabel, 15, kWhite, true);
        tabs.push_back(movie.AddButton(LabelledButton(movie, shapes, label, kTabWidth, kTabHeight, tab.mpGo)));
    }
    const int32_t mark = shape({0, 0, kTabWidth, 4}, {Box(0, 0, kTabWidth, 4, kTabMark)});
    // A small labelled button of a screen's own.
    const auto smallButton = [&](const char* label, const char* function) {
        const int32_t title = text(0, 4, kSmallButtonWidth, 16, label, 12, kWhite, true);
        return movie.AddButton(LabelledButton(movie, shapes, title, kSmallButtonWidth, kSmallButtonHeight, function));
    };

    // A player's mark: a disc, the name and the rating under it (the variables "nm" and "rt").
    // The mark stands within 40 units, under the 46 between two players of a line of four.
    const int32_t disc =
        shape({0, 0, 14, 14}, {Solid(Ring(7, 7, 0, 7), kWhite), Solid(Ring(7, 7, 0, 5.5f), kDiscColour)});
    // The name and the rating stand on a plate of their own, so that no line of the pitch (a
    // penalty box's, the halfway line, the centre circle) runs through them; the plate is as wide
    // as the longest name the mark shows and narrower than the gap between two lines of players.
    const int32_t plate = shape({-38, 8, 38, 34}, {Box(-38, 8, 76, 26, kNamePlate)});
    const int32_t name = text(-50, 8, 100, 14, "", 10, kWhite, true, "nm");
    const int32_t rating = text(-50, 20, 100, 14, "", 10, kBarFill, true, "rt");
    const int32_t player = movie.AddSprite();
    movie.SpriteFrames(player).resize(1);
    movie.SpriteFrames(player)[0].Place2(At(disc, 1, -7, -7)).Place2(At(plate, 2)).Place2(At(name, 3)).Place2(At(rating, 4));

    std::vector<MB::Frame> frames(1 + std::size(kScreens));
    frames[0].Label("Start").DoAction(MainScript());
    int32_t lastDepth = kContentDepth;
    for (size_t i = 0; i < std::size(kScreens); ++i) {
        const std::string screen = kScreens[i].mpName;
        MB::Frame& frame = frames[1 + i];
        frame.Label(screen);
        frame.Place2(At(shape({0, 0, float(kWidth), float(kHeight)}, {Box(0, 0, kWidth, kHeight, kScreens[i].mColour)}),
                        kBackgroundDepth));
        int32_t depth = kContentDepth;
        const auto place = [&frame, &depth](int32_t character, float x = 0, float y = 0, const std::string& instance = "") {
            frame.Place2(At(character, depth++, x, y, instance));
        };
        if (screen == "Loading") {
            place(text(0, 130, kWidth, 30, "Loading\u2026", 22, kWhite, true));
            place(text(0, 168, kWidth, 20, "Signing in, then fetching your team", 12, kGrey, true));
        } else if (screen == "Home") {
            place(shape({0, 0, float(kWidth), 56}, {Box(0, 0, kWidth, 56, kHudColour)}));
            place(text(10, 4, 180, 26, "", 18, kWhite, false, "hudTeam"));
            place(text(10, 33, 40, 16, "Level", 11, kGrey));
            place(text(46, 31, 30, 18, "", 13, kWhite, false, "hudLevel"));
            place(shape({0, 0, 100, 10}, {Box(0, 0, 100, 10, kBarBack)}), 78, 36);
            // The bar's fill is a clip of its own, which the script scales to the progress.
            const int32_t bar = movie.AddSprite();
            movie.SpriteFrames(bar).resize(1);
            movie.SpriteFrames(bar)[0].Place2(At(shape({0, 0, 100, 10}, {Box(0, 0, 100, 10, kBarFill)}), 1));
            place(bar, 78, 36, "bar");
            const char* labels[] = {"Coins", "Premium", "Credits"};
            const char* variables[] = {"hudCoins", "hudPremium", "hudCredits"};
            // The counters leave the top right corner to the social module's floating logo.
            for (int k = 0; k < 3; ++k) {
                place(text(190 + 80 * float(k), 5, 76, 16, labels[k], 11, kGrey));
                place(text(190 + 80 * float(k), 22, 76, 24, "", 17, kWhite, false, variables[k]));
            }
            place(shape({kPitchLeft, kPitchTop, kPitchLeft + kPitchWidth, kPitchTop + kPitchHeight}, Pitch()));
            for (int k = 0; k < kPlayers; ++k) place(player, -100, -100, Numbered("p", k));
            // In the pitch's lower corners, under the players' lines.
            place(smallButton("Messages", "ShowLogo"), kPitchLeft + 8, kCornerButtonTop);
            place(smallButton("More games", "MoreGames"), kPitchLeft + kPitchWidth - 8 - kSmallButtonWidth,
                  kCornerButtonTop);
        } else if (screen == "Staff") {
            float x = kTableLeft;
            std::vector<MB::GeoPart> bands = {Box(kTableLeft, kTableTop, 460, kHeaderHeight, kHeaderColour)};
            for (int row = 0; row < kStaffRows; ++row)
                bands.push_back(Box(kTableLeft, kTableTop + kHeaderHeight + kRowHeight * float(row), 460, kRowHeight,
                                    kRowColours[row % 2]));
            place(shape({kTableLeft, kTableTop, kTableLeft + 460, kTableTop + kHeaderHeight + kRowHeight * kStaffRows},
                        bands));
            for (size_t column = 0; column < std::size(kStaffColumns); ++column) {
                const Column& c = kStaffColumns[column];
                place(text(x + 6, kTableTop + 6, c.mWidth - 6, 18, c.mpHeader, 12, kBarFill));
                for (int row = 0; row < kStaffRows; ++row) {
                    const std::string variable = Numbered("s", row, "_", int(column));
                    place(text(x + 6, kTableTop + kHeaderHeight + 7 + kRowHeight * float(row), c.mWidth - 6, 18, "", 12,
                               kWhite, false, variable));
                }
                x += c.mWidth;
            }
        } else if (screen == "Social") {
            place(text(0, 110, kWidth, 30, "Social", 22, kWhite, true));
            place(text(0, 148, kWidth, 20, "Friends, news and your profile open over the game", 12, kGrey, true));
        } else if (screen == "Store") {
            place(text(20, 12, 300, 30, "Store", 22, kWhite));
            // The note between the title and the first row, beside the premium coins.
            place(text(20, 38, 270, 16, "", 12, kGrey, false, "storeNote"));
            // The premium coins, as the HUD has them: a purchase raises them.
            place(text(300, 8, 80, 16, "Premium", 11, kGrey));
            place(text(300, 22, 80, 24, "", 17, kWhite, false, "hudPremium"));
            // Each row is a button that buys its product ("buy<row>"), over a still one of the same
            // face that stands in while a purchase is under way; the texts lie over both.
            for (int row = 0; row < kStoreRows; ++row) {
                const uint32_t face = kRowColours[row % 2];
                const float y = kStoreTop + kStoreRowHeight * float(row) + 4;
                place(movie.AddButton(FacedButton(movie, shapes, 0, 440, kStoreRowHeight - 8, {face, face, face}, "Buy",
                                                  {Number(row)}, kRowDown)),
                      20, y);
                place(movie.AddButton(FacedButton(movie, shapes, 0, 440, kStoreRowHeight - 8,
                                                  {face, kRowOver, kRowDown}, "Buy", {Number(row)})),
                      20, y, Numbered("buy", row));
            }
            for (int row = 0; row < kStoreRows; ++row) {
                const float y = kStoreTop + kStoreRowHeight * float(row) + 14;
                const std::string cell = Numbered("st", row) + "_";
                place(text(34, y, 300, 24, "", 16, kWhite, false, cell + "0"));
                place(text(330, y, 116, 24, "", 16, kBarFill, false, cell + "1"));
            }
            place(smallButton("Item shop", "ItemShop"), 20, kStoreTop + kStoreRowHeight * kStoreRows + 2);
            place(smallButton("Try again", "TryStore"), 20 + kSmallButtonWidth + 12, kStoreTop + kStoreRowHeight * kStoreRows + 2,
                  "storeRetry");
        } else if (screen == "Error") {
            place(text(20, 50, 440, 30, "Something went wrong", 22, kWhite));
            place(text(20, 86, 440, 18, "", 12, kGrey, false, "errKind"));
            place(text(20, 110, 440, 60, "", 15, kWhite, false, "errText"));
            const int32_t label = text(0, 10, 120, 22, "Retry", 16, kWhite, true, "errButton");
            place(movie.AddButton(LabelledButton(movie, shapes, label, 120, 42, "Retry")), 180, 200);
            const int32_t ok = text(0, 10, 120, 22, "OK", 16, kWhite, true);
            place(movie.AddButton(LabelledButton(movie, shapes, ok, 120, 42, "ErrorOk")), 320, 200, "errOk");
        } else if (screen == "SignIn") {
            place(text(0, 110, kWidth, 30, "Signed out", 22, kWhite, true));
            place(text(0, 148, kWidth, 20, "Sign in to play: your team waits", 12, kGrey, true));
            const int32_t label = text(0, 10, 120, 22, "Sign in", 16, kWhite, true);
            place(movie.AddButton(LabelledButton(movie, shapes, label, 120, 42, "SignIn")), 180, 190);
        }
        if (screen == "Home") frame.DoAction([] {
                Code fill;
                Call(fill, "FillHome").Op(kPop);
                fill.End();
                return fill;
            }());
        if (screen == "Store") frame.DoAction([] {
                Code buttons;
                Call(buttons, "StoreButtons").Op(kPop);
                buttons.End();
                return buttons;
            }());
        if (screen == "Error") frame.DoAction([] {
                Code buttons;
                Call(buttons, "ErrorButtons").Op(kPop);
                buttons.End();
                return buttons;
            }());
        for (size_t t = 0; t < std::size(kTabs); ++t) {
            if (screen != kTabs[t].mpLabel) continue;
            for (size_t k = 0; k < tabs.size(); ++k) frame.Place2(At(tabs[k], kTabDepth + int32_t(k), kTabWidth * float(k), kTabTop));
            frame.Place2(At(mark, kMarkDepth, kTabWidth * float(t), kTabTop));
        }
        lastDepth = std::max(lastDepth, depth);
    }
    // Each screen's frame first clears what any other placed.
    for (size_t i = 1; i < frames.size(); ++i) {
        MB::Frame clear;
        clear.Remove(kBackgroundDepth);
        for (int32_t depth = kContentDepth; depth < lastDepth; ++depth) clear.Remove(depth);
        for (size_t k = 0; k < std::size(kTabs); ++k) clear.Remove(kTabDepth + int32_t(k));
        clear.Remove(kMarkDepth);
        frames[i].controls.insert(frames[i].controls.begin(), clear.controls.begin(), clear.controls.end());
    }
    movie.RootFrames() = std::move(frames);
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
