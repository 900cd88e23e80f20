// The MovieClip natives and the clip natives of the interpreter as scripts of a loaded builder
// movie reach them, seen through what the scripts trace and what the host is asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/ZinTestHost.h"
#include "tests/zin/display/ZinMovieHost.h"
#include "tests/zin/vm/ZinVmFixture.h"
#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinDisplayHelpers.h"
#include "zin/display/ZinInstance.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinMovieClipNatives.h"
#include "zin/vm/ZinVariables.h"

namespace {

using namespace QZTest;

MB::Constant U() { return MB::Constant::Undefined(); }

enum : uint8_t { kZinMovieClipNativesCallMethod = 0x52, kZinMovieClipNativesGetMember = 0x4E, kZinMovieClipNativesSetMember = 0x4F, kTypeOf = 0x44, kInitObject = 0x43 };

// object.method(arguments...) with its result on the stack; the object is a variable or path.
MB::Code& ZinMovieClipNativesMethod(MB::Code& code, const std::string& object, const std::string& method,
                 std::vector<MB::Constant> arguments) {
    std::vector<MB::Constant> pushed(arguments.rbegin(), arguments.rend());
    pushed.push_back(I(int32_t(arguments.size())));
    code.Push(pushed).Text(0xA4, object).Push({S(method)}).Op(kZinMovieClipNativesCallMethod);
    return code;
}
// The same, its result dropped.
MB::Code& Call(MB::Code& code, const std::string& object, const std::string& method, std::vector<MB::Constant> arguments) {
    return ZinMovieClipNativesMethod(code, object, method, std::move(arguments)).Op(kPop);
}
// trace(object.member)
MB::Code& TraceMember(MB::Code& code, const std::string& object, const std::string& member) {
    return code.Text(0xA4, object).Push({S(member)}).Op(kZinMovieClipNativesGetMember).Op(kTrace);
}
// trace(typeof name)
MB::Code& TraceType(MB::Code& code, const std::string& name) { return code.Text(0xA4, name).Op(kTypeOf).Op(kTrace); }

// A 50 by 50 shape in a three-frame sprite exported as "Ball" (it stops on its first frame).
struct Ids {
    int32_t shape, ball;
};
Ids AddBall(MB::Movie& movie) {
    const int32_t shape = movie.AddShape({0, 0, 50, 50});
    const int32_t ball = movie.AddSprite();
    movie.SpriteFrames(ball).resize(3);
    movie.SpriteFrames(ball)[0].Place2(Shape(shape, 1)).DoAction(MB::Code().Op(0x07).End());
    movie.AddExport("Ball", ball);
    return {shape, ball};
}

class ZinMovieClipNativesTest : public ZinRuntimeFixture {
protected:
    void TearDown() override {
        gZinHostCallbacks.LoadTextFile = nullptr;
        gZinHostCallbacks.ShapeHitTest = nullptr;
        gZinHostCallbacks.BytesLoaded = nullptr;
        gZinHostCallbacks.BytesTotal = nullptr;
        gZinExecContext.PopN(gZinExecContext.mStack.mCount);
        ZinRuntimeFixture::TearDown();
    }
    // A movie with the ball whose root runs the code once, loaded into _level0; the traces.
    std::vector<std::string> RunMovie(MB::Code code, const std::function<void(MB::Movie&)>& more = {}) {
        MB::Movie movie(320, 240, 33);
        AddBall(movie);
        if (more) more(movie);
        movie.RootFrames().resize(1);
        movie.RootFrames()[0].DoAction(code.Op(0x07).End());
        mHost.Add("Main", movie);
        ZinLoadMovie("Main", "_level0");
        for (int i = 0; i < 3; ++i) mHost.Frame();
        return ZinTraceLines(mPrint.Text());
    }
    ZinInstance* Clip(const char* path) {
        ZinInstance* root = ZinGetLevel(0);
        return ZinAsClip(ZinResolvePath(root, root, ZinString(path)));
    }
    // "menu": a movie whose one frame traces "menu".
    void AddMenu() {
        MB::Movie menu(320, 240, 33);
        menu.RootFrames().resize(1);
        menu.RootFrames()[0].DoAction(TraceEnd("menu"));
        mHost.Add("menu", menu);
    }
    static int32_t RecordDepth(ZinInstance* clip) { return clip && clip->Record() ? clip->Record()->mDepth : -1; }

    Host mHost;
    ZinCapturingPrint mPrint;
};

TEST_F(ZinMovieClipNativesTest, AttachDuplicateCreateAndRemove) {
    MB::Code code;
    // Depth 0 lands at 16384; a second attach there replaces the first.
    Call(code, "_root", "attachMovie", {S("Ball"), S("b1"), I(0)});
    code.Push({S("b")});
    ZinMovieClipNativesMethod(code, "_root", "attachMovie", {S("Ball"), S("b2"), I(0)});
    code.Op(kSetVariable);
    TraceType(code, "b1");
    ZinMovieClipNativesMethod(code, "b", "getDepth", {}).Op(kTrace);
    // Out of range, too few arguments, an unknown linkage: undefined, nothing placed.
    ZinMovieClipNativesMethod(code, "_root", "attachMovie", {S("Ball"), S("far"), I(20000)}).Op(kTypeOf).Op(kTrace);
    ZinMovieClipNativesMethod(code, "_root", "attachMovie", {S("Ball"), S("few")}).Op(kTypeOf).Op(kTrace);
    ZinMovieClipNativesMethod(code, "_root", "attachMovie", {S("Nothing"), S("none"), I(3)}).Op(kTypeOf).Op(kTrace);
    // An empty clip finds its parent's exports.
    code.Push({S("e")});
    ZinMovieClipNativesMethod(code, "_root", "createEmptyMovieClip", {S("e"), I(5)});
    code.Op(kSetVariable);
    ZinMovieClipNativesMethod(code, "e", "getDepth", {}).Op(kTrace);
    ZinMovieClipNativesMethod(code, "e", "attachMovie", {S("Ball"), S("inner"), I(1)}).Op(kTrace);
    ZinMovieClipNativesMethod(code, "_root", "createEmptyMovieClip", {S("x")}).Op(kTypeOf).Op(kTrace);
    // duplicateMovieClip keeps the source's place beside it.
    ZinMovieClipNativesMethod(code, "b", "duplicateMovieClip", {S("copy"), I(7)}).Op(kTrace);
    ZinMovieClipNativesMethod(code, "copy", "getDepth", {}).Op(kTrace);
    ZinMovieClipNativesMethod(code, "b", "duplicateMovieClip", {S("short")}).Op(kTypeOf).Op(kTrace);
    // removeMovieClip takes a clip off at any depth; a level root stays.
    Call(code, "copy", "removeMovieClip", {});
    TraceType(code, "copy");
    Call(code, "_root", "removeMovieClip", {});
    code.Text(0xA4, "_root").Op(kTrace);
    // createTextField(name, 5, 10, 20, 100, 30): undefined, the field placed at 12, 22 with a 100 by 30
    // box from -2, -2, so its _x and _y read 10 and 20.
    ZinMovieClipNativesMethod(code, "_root", "createTextField", {S("t"), I(6), I(10), I(20), I(100), I(30)}).Op(kTypeOf).Op(kTrace);
    TraceMember(code, "t", "_x");
    TraceMember(code, "t", "_y");
    ZinMovieClipNativesMethod(code, "t", "getDepth", {}).Op(kTrace);
    Call(code, "_root", "createTextField", {S("t5"), I(8), I(10), I(20), I(100)});
    TraceType(code, "t5");
    const std::vector<std::string> traces = RunMovie(code);
    EXPECT_EQ(traces, (std::vector<std::string>{"undefined", "0", "undefined", "undefined", "undefined", "5",
                                                 "_level0.e.inner", "undefined", "_level0.copy", "7", "undefined",
                                                 "undefined", "_level0", "undefined", "10", "20", "6", "undefined"}));
    EXPECT_EQ(RecordDepth(Clip("b2")), 16384);
    EXPECT_EQ(RecordDepth(Clip("e")), 16389);
    EXPECT_EQ(Clip("far"), nullptr);
    ZinInstance* field = Clip("t");
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(field->Kind(), uint32_t(kZinInstEditText));
    const ZinRect box = static_cast<ZinEditTextInst*>(field->Record())->mRect;
    EXPECT_FLOAT_EQ(box.xMax - box.xMin, 100.0f);
    EXPECT_FLOAT_EQ(box.yMax - box.yMin, 30.0f);
    EXPECT_TRUE(field->Record()->mFlags & ZinInstFlags::kEmptyClip);
    EXPECT_FLOAT_EQ(field->Record()->Matrix().tx, 12.0f);
    EXPECT_FLOAT_EQ(field->Record()->Matrix().ty, 22.0f);
}

TEST_F(ZinMovieClipNativesTest, SwapDepthsByClipNameAndNumber) {
    MB::Code code;
    Call(code, "_root", "attachMovie", {S("Ball"), S("a"), I(1)});
    Call(code, "_root", "attachMovie", {S("Ball"), S("b"), I(2)});
    Call(code, "_root", "attachMovie", {S("Ball"), S("c"), I(3)});
    // Its own depth: nothing; an occupied depth: the two trade; a free one: the clip moves there.
    Call(code, "a", "swapDepths", {I(1)});
    Call(code, "a", "swapDepths", {I(2)});
    Call(code, "c", "swapDepths", {I(40)});
    Call(code, "a", "swapDepths", {S("c")});
    code.Text(0xA4, "b").Push({I(1)}).Text(0xA4, "a").Push({S("swapDepths")}).Op(kZinMovieClipNativesCallMethod).Op(kPop);
    Call(code, "a", "swapDepths", {});
    Call(code, "a", "swapDepths", {S("nobody")});
    for (const char* name : {"a", "b", "c"}) ZinMovieClipNativesMethod(code, name, "getDepth", {}).Op(kTrace);
    EXPECT_EQ(RunMovie(code), (std::vector<std::string>{"1", "40", "2"}));
    // The list stays in depth order.
    int32_t last = -1;
    for (ZinInstance* c = *ZinGetLevel(0)->mData->ChildList(); c; c = c->mNext) {
        EXPECT_GT(RecordDepth(c), last);
        last = RecordDepth(c);
    }
}

TEST_F(ZinMovieClipNativesTest, BoundsHitTestsAndCoordinates) {
    gZinHostCallbacks.ShapeHitTest = nullptr;
    MB::Code code;
    code.Push({S("b")});
    ZinMovieClipNativesMethod(code, "_root", "attachMovie", {S("Ball"), S("b"), I(1)});
    code.Op(kSetVariable);
    code.Text(0xA4, "b").Push({S("_x"), I(100)}).Op(kZinMovieClipNativesSetMember);
    code.Text(0xA4, "b").Push({S("_y"), I(10)}).Op(kZinMovieClipNativesSetMember);
    // getBounds: in its own space, in _root's, with two arguments; an empty clip keeps the extremes.
    for (const char* space : {"b", "_root"}) {
        code.Push({S("r")});
        code.Text(0xA4, space).Push({I(1)}).Text(0xA4, "b").Push({S("getBounds")}).Op(kZinMovieClipNativesCallMethod);
        code.Op(kSetVariable);
        for (const char* m : {"xMin", "yMin", "xMax", "yMax"}) TraceMember(code, "r", m);
    }
    ZinMovieClipNativesMethod(code, "b", "getBounds", {I(1), I(2)}).Op(kTypeOf).Op(kTrace);
    Call(code, "_root", "createEmptyMovieClip", {S("e"), I(2)});
    code.Push({S("r")});
    ZinMovieClipNativesMethod(code, "e", "getBounds", {});
    code.Op(kSetVariable);
    code.Text(0xA4, "r").Push({S("xMin")}).Op(kZinMovieClipNativesGetMember).Text(0xA4, "r").Push({S("xMax")}).Op(kZinMovieClipNativesGetMember);
    code.Op(0x67).Op(kTrace);  // xMin > xMax
    // hitTest: points against the bounds (the shape flag falls back without the host's test), clips.
    ZinMovieClipNativesMethod(code, "b", "hitTest", {I(10), I(10), U()}).Op(kTrace);
    ZinMovieClipNativesMethod(code, "b", "hitTest", {I(120), I(30), MB::Constant::Boolean(true)}).Op(kTrace);
    ZinMovieClipNativesMethod(code, "b", "hitTest", {I(151), I(30), MB::Constant::Boolean(true)}).Op(kTrace);
    Call(code, "_root", "attachMovie", {S("Ball"), S("near"), I(3)});
    code.Text(0xA4, "near").Push({S("_x"), I(150)}).Op(kZinMovieClipNativesSetMember);
    code.Text(0xA4, "near").Push({I(1)}).Text(0xA4, "b").Push({S("hitTest")}).Op(kZinMovieClipNativesCallMethod).Op(kTrace);
    code.Text(0xA4, "near").Push({S("_x"), I(151)}).Op(kZinMovieClipNativesSetMember);
    code.Text(0xA4, "near").Push({I(1)}).Text(0xA4, "b").Push({S("hitTest")}).Op(kZinMovieClipNativesCallMethod).Op(kTrace);
    ZinMovieClipNativesMethod(code, "b", "hitTest", {}).Op(kTrace);
    // localToGlobal and globalToLocal on {x: 5, y: 6}.
    code.Push({S("p"), S("x"), I(5), S("y"), I(6), I(2)}).Op(kInitObject).Op(kSetVariable);
    code.Text(0xA4, "p").Push({I(1)}).Text(0xA4, "b").Push({S("localToGlobal")}).Op(kZinMovieClipNativesCallMethod).Op(kPop);
    TraceMember(code, "p", "x");
    TraceMember(code, "p", "y");
    code.Text(0xA4, "p").Push({I(1)}).Text(0xA4, "b").Push({S("globalToLocal")}).Op(kZinMovieClipNativesCallMethod).Op(kPop);
    TraceMember(code, "p", "x");
    TraceMember(code, "p", "y");
    EXPECT_EQ(RunMovie(code), (std::vector<std::string>{"0", "0", "50", "50", "100", "10", "150", "60", "undefined",
                                                         "true", "0", "1", "0", "1", "0", "0", "105", "16", "5",
                                                         "6"}));
}

TEST_F(ZinMovieClipNativesTest, HostShapeTestAndByteCounts) {
    static std::vector<std::string> asked;
    asked.clear();
    gZinHostCallbacks.ShapeHitTest = [](float x, float, void*) { return x < 5 ? 1 : 0; };
    gZinHostCallbacks.BytesLoaded = [](const char* name, int mode) {
        asked.push_back(std::string("loaded ") + name + " " + std::to_string(mode));
        return 7;
    };
    gZinHostCallbacks.BytesTotal = [](const char*, int) { return 9; };
    MB::Code code;
    Call(code, "_root", "attachMovie", {S("Ball"), S("b"), I(1)});
    ZinMovieClipNativesMethod(code, "b", "hitTest", {I(1), I(100), I(1)}).Op(kTrace);
    ZinMovieClipNativesMethod(code, "b", "hitTest", {I(10), I(10), I(1)}).Op(kTrace);
    ZinMovieClipNativesMethod(code, "b", "hitTest", {I(10), I(10), I(0)}).Op(kTrace);
    ZinMovieClipNativesMethod(code, "_root", "getBytesLoaded", {}).Op(kTrace);
    ZinMovieClipNativesMethod(code, "_root", "getBytesTotal", {}).Op(kTrace);
    ZinMovieClipNativesMethod(code, "b", "getBytesTotal", {}).Op(kTrace);
    EXPECT_EQ(RunMovie(code), (std::vector<std::string>{"1", "0", "1", "7", "9", "0"}));
    EXPECT_EQ(asked, std::vector<std::string>{"loaded Main 0"});
}

// globalToLocal walks every ancestor, however deep: 30 nested clips each at _x 1.
TEST_F(ZinMovieClipNativesTest, CoordinatesThroughThirtyAncestors) {
    RunMovie(MB::Code());
    ZinInstance* clip = ZinGetLevel(0);
    for (int i = 0; i < 30; ++i) {
        ZinValue* made = ZinCallNative(ZinNativeCreateEmptyMovieClip, clip, {ZinCreateString("n"), ZinCreateInteger(1)});
        clip = ZinAsClip(made);
        ASSERT_NE(clip, nullptr) << i;
        clip->SetProperty(0, 1.0f, true);
        clip->SetProperty(3, 200.0f, true);  // _yscale: each level doubles y
    }
    ZinScriptObject* point = ZinCreateObject(4);
    point->AddRef();
    point->mTable.Set(ZinString("x"), ZinCreateFloat(40.0f));
    point->mTable.Set(ZinString("y"), ZinCreateFloat(float(1 << 30)));
    ZinCallNative(ZinNativeGlobalToLocal, clip, {point});
    EXPECT_FLOAT_EQ(ZinToNumber(point->mTable.Get(ZinString("x"))), 10.0f);
    EXPECT_FLOAT_EQ(ZinToNumber(point->mTable.Get(ZinString("y"))), 1.0f);
    ZinCallNative(ZinNativeLocalToGlobal, clip, {point});
    EXPECT_FLOAT_EQ(ZinToNumber(point->mTable.Get(ZinString("x"))), 40.0f);
    EXPECT_FLOAT_EQ(ZinToNumber(point->mTable.Get(ZinString("y"))), float(1 << 30));
    point->Release();
}

TEST_F(ZinMovieClipNativesTest, FrameStepsMovieLoadsAndVariables) {
    gZinHostCallbacks.LoadTextFile = [](const char* path) -> ZinValue* {
        return ZinCreateString(std::string(path) == "vars.txt" ? "a=1&b=x%20y&c&d=4" : "e=5");
    };
    MB::Code code;
    code.Push({S("b")});
    ZinMovieClipNativesMethod(code, "_root", "attachMovie", {S("Ball"), S("b"), I(1)});
    code.Op(kSetVariable);
    Call(code, "b", "nextFrame", {});
    TraceMember(code, "b", "_currentframe");
    Call(code, "b", "nextFrame", {});
    Call(code, "b", "nextFrame", {});
    TraceMember(code, "b", "_currentframe");
    Call(code, "b", "prevFrame", {});
    TraceMember(code, "b", "_currentframe");
    // Variables: pairs up to the first without '=', decoded, set on the clip.
    Call(code, "b", "loadVariables", {S("vars.txt")});
    for (const char* name : {"a", "b", "c", "d"}) TraceMember(code, "b", name);
    Call(code, "b", "loadVariables", {S("/etc/passwd")});
    Call(code, "b", "loadVariables", {});
    TraceMember(code, "b", "e");
    // Movie loads: a ".swf" of any case is dropped, another suffix does nothing, levels 0-31 only.
    Call(code, "b", "loadMovie", {S("menu.SWF")});
    Call(code, "b", "loadMovie", {S("menu.png")});
    Call(code, "b", "loadMovie", {S("swf")});
    Call(code, "_root", "loadMovieNum", {S("hud.swf"), I(32)});
    Call(code, "_root", "loadMovieNum", {S("hud.swf"), I(-1)});
    Call(code, "_root", "loadMovieNum", {S("hud.Swf"), I(2)});
    Call(code, "_root", "loadMovieNum", {S("hud")});
    const std::vector<std::string> traces = RunMovie(code);
    EXPECT_EQ(traces, (std::vector<std::string>{"2", "3", "2", "1", "x y", "", "", ""}));
    std::vector<std::string> loads;
    for (const std::string& line : mHost.mLog) {
        if (line.rfind("load ", 0) == 0) loads.push_back(line);
    }
    std::sort(loads.begin(), loads.end());
    EXPECT_EQ(loads, (std::vector<std::string>{"load Main", "load hud", "load menu"}));
}

// An empty clip (a level not loaded) and a removed clip held in a variable: both equalities read
// them as undefined; a live clip is not.
TEST_F(ZinMovieClipNativesTest, EmptyAndRemovedClipsEqualUndefined) {
    MB::Code code;
    code.Push({S("r")});
    ZinMovieClipNativesMethod(code, "_root", "attachMovie", {S("Ball"), S("r"), I(2)});
    code.Op(kSetVariable);
    code.Push({S("k")});
    ZinMovieClipNativesMethod(code, "_root", "attachMovie", {S("Ball"), S("k"), I(3)});
    code.Op(kSetVariable);
    Call(code, "r", "removeMovieClip", {});
    for (const char* name : {"_level5", "r", "k"}) {
        code.Text(0xA4, name).Push({U()}).Op(0x49).Op(kTrace);  // name == undefined
        code.Push({U()}).Text(0xA4, name).Op(0x49).Op(kTrace);  // undefined == name
        code.Text(0xA4, name).Push({U()}).Op(0x66).Op(kTrace);  // name === undefined
    }
    code.Text(0xA4, "r").Text(0xA4, "k").Op(0x49).Op(kTrace);
    // Removing the removed clip again leaves the clip now at its depth.
    Call(code, "_root", "attachMovie", {S("Ball"), S("n"), I(2)});
    Call(code, "r", "removeMovieClip", {});
    TraceType(code, "n");
    EXPECT_EQ(RunMovie(code), (std::vector<std::string>{"true", "true", "true", "true", "true", "true", "false", "false",
                                                        "false", "false", "movieclip"}));
}

// Variables loaded from a running function go onto the clip the call names, not into the
// function's locals; a local of the same name takes its pair.
TEST_F(ZinMovieClipNativesTest, VariablesLoadedInAFunctionLandOnTheirTarget) {
    gZinHostCallbacks.LoadTextFile = [](const char* path) -> ZinValue* {
        return ZinCreateString(std::string(path) == "vars.txt" ? "a=1&n=2" : "g=3&n=4");
    };
    MB::Code code;
    code.Push({S("b")});
    ZinMovieClipNativesMethod(code, "_root", "attachMovie", {S("Ball"), S("b"), I(1)});
    code.Op(kSetVariable);
    code.DefineFunction("f", {}, [](MB::Code& body) {
        body.Push({S("n"), S("local")}).Op(0x3C);
        Call(body, "b", "loadVariables", {S("vars.txt")});
        body.Push({S("more.txt"), S("b")}).Op(0x9A);
        body.Text(0xA4, "a").Op(kTrace).Text(0xA4, "n").Op(kTrace);
    });
    code.Push({I(0), S("f")}).Op(kCallFunction).Op(kPop);
    for (const char* name : {"a", "g", "n"}) TraceMember(code, "b", name);
    EXPECT_EQ(RunMovie(code), (std::vector<std::string>{"", "4", "1", "3", ""}));
}

TEST_F(ZinMovieClipNativesTest, LoadMovieBindsAndAnEmptyUrlUnloads) {
    AddMenu();
    MB::Code code;
    Call(code, "_root", "createEmptyMovieClip", {S("holder"), I(1)});
    Call(code, "holder", "loadMovie", {S("menu.swf")});
    EXPECT_EQ(RunMovie(code), (std::vector<std::string>{"menu"}));
    EXPECT_TRUE(mHost.Logged("bound menu _level0.holder"));
    ZinInstance* holder = Clip("holder");
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->Kind(), uint32_t(kZinInstMovie));
    // unloadMovie: the clip stays, its movie goes.
    ZinCallNative(ZinNativeUnloadMovie, holder, {});
    mHost.Frame();
    EXPECT_NE(holder->Kind(), uint32_t(kZinInstMovie));
    EXPECT_EQ(Clip("holder"), holder);
}

TEST_F(ZinMovieClipNativesTest, RemovingAClipDropsItsPendingLoad) {
    AddMenu();
    // held = createEmptyMovieClip("c", 1); c.loadMovie("menu.swf"); c.removeMovieClip()
    MB::Code code;
    code.Push({S("held")});
    ZinMovieClipNativesMethod(code, "_root", "createEmptyMovieClip", {S("c"), I(1)});
    code.Op(kSetVariable);
    Call(code, "c", "loadMovie", {S("menu.swf")});
    Call(code, "c", "removeMovieClip", {});
    TraceType(code, "c");
    // The clip is off stage, still referenced: nothing binds into it, the movie's first frame never runs.
    EXPECT_EQ(RunMovie(code), std::vector<std::string>{"undefined"});
    EXPECT_TRUE(mHost.Logged("load menu"));
    for (const std::string& line : mHost.mLog) EXPECT_EQ(line.rfind("bound menu", 0), std::string::npos) << line;
    EXPECT_EQ(ZinPlayerMovieLoader()->mPending, nullptr);
}

TEST_F(ZinMovieClipNativesTest, NewClipsShowTheirFirstFrameWithinTheAction) {
    // Holder: a sprite exported as "Holder" whose first frame places a shape named "dot".
    auto holder = [](MB::Movie& movie) {
        const int32_t shape = movie.AddShape({0, 0, 10, 10});
        const int32_t sprite = movie.AddSprite();
        movie.SpriteFrames(sprite).resize(2);
        movie.SpriteFrames(sprite)[0].Place2(Named(shape, 1, "dot")).DoAction(MB::Code().Op(0x07).End());
        movie.AddExport("Holder", sprite);
    };
    MB::Code code;
    // Object.registerClass("Holder", function () { trace(typeof this.dot); trace(this._currentframe); })
    code.DefineFunction("", {}, [](MB::Code& body) {
        body.Text(0xA4, "this").Push({S("dot")}).Op(kZinMovieClipNativesGetMember).Op(kTypeOf).Op(kTrace);
        body.Text(0xA4, "this").Push({S("_currentframe")}).Op(kZinMovieClipNativesGetMember).Op(kTrace);
    });
    code.Push({S("Holder"), I(2)}).Text(0xA4, "Object").Push({S("registerClass")}).Op(kZinMovieClipNativesCallMethod).Op(kPop);
    Call(code, "_root", "attachMovie", {S("Holder"), S("h"), I(1)});
    // duplicateMovieClip and CloneSprite (of a clip of no class): the copies are on their first
    // frame at once.
    Call(code, "_root", "attachMovie", {S("Ball"), S("b"), I(2)});
    Call(code, "b", "duplicateMovieClip", {S("copy"), I(3)});
    TraceMember(code, "copy", "_currentframe");
    code.Text(0xA4, "b").Push({S("clone"), I(16388)}).Op(0x24);
    TraceMember(code, "clone", "_currentframe");
    EXPECT_EQ(RunMovie(code, holder), (std::vector<std::string>{"object", "1", "1", "1"}));
}

TEST_F(ZinMovieClipNativesTest, TextColorOverridesTheFormatsColour) {
    // t = createTextField(...); f = new TextFormat(); f.color = 0xFF0000; t.setTextFormat(f);
    // t.textColor = 0x0000FF; trace(t.getTextFormat().color)
    MB::Code code;
    Call(code, "_root", "createTextField", {S("t"), I(1), I(0), I(0), I(100), I(20)});
    code.Push({S("f"), I(0), S("TextFormat")}).Op(0x40).Op(kSetVariable);
    code.Text(0xA4, "f").Push({S("color"), I(0xFF0000)}).Op(kZinMovieClipNativesSetMember);
    code.Text(0xA4, "f").Push({I(1)}).Text(0xA4, "t").Push({S("setTextFormat")}).Op(kZinMovieClipNativesCallMethod).Op(kPop);
    ZinMovieClipNativesMethod(code, "t", "getTextFormat", {}).Push({S("color")}).Op(kZinMovieClipNativesGetMember).Op(kTrace);
    code.Text(0xA4, "t").Push({S("textColor"), I(0x0000FF)}).Op(kZinMovieClipNativesSetMember);
    ZinMovieClipNativesMethod(code, "t", "getTextFormat", {}).Push({S("color")}).Op(kZinMovieClipNativesGetMember).Op(kTrace);
    TraceMember(code, "t", "textColor");
    EXPECT_EQ(RunMovie(code), (std::vector<std::string>{"16711680", "255", "255"}));
    // The field draws in the format's colour, which followed.
    ZinInstance* field = Clip("t");
    ASSERT_NE(field, nullptr);
    auto* record = static_cast<ZinEditTextInst*>(field->Record());
    ASSERT_NE(record->mFormatRecord, nullptr);
    EXPECT_EQ(record->mFormatRecord->mColor, 0x0000FF);
}

}  // namespace

namespace {

// The runtime's own characters come from an image the movie builder writes alike.
TEST_F(ZinMovieClipNativesTest, BuiltinCharactersMatchTheFormat) {
    const ZinCharacter empty = ZinEmptyClipCharacter();
    const ZinCharacter text = ZinDefaultEditTextCharacter();
    ASSERT_TRUE(empty.IsSet());
    ASSERT_TRUE(text.IsSet());
    EXPECT_EQ(empty.mMovie, text.mMovie);
    EXPECT_EQ(empty.Kind(), uint32_t(kZinCharSprite));
    EXPECT_EQ(empty.FrameCount(), 0);
    EXPECT_EQ(text.Kind(), uint32_t(kZinCharEditText));
    EXPECT_FLOAT_EQ(text.Float(44), 12.0f);
    EXPECT_STREQ(text.TextAt(60), "");

    MB::Movie movie(0, 0, 33);
    movie.AddSprite();
    movie.AddEditText({-2, -2, 2, 2}, 0, "", "", 0xFF000000, 12.0f);
    std::vector<uint8_t> record, constants;
    ASSERT_TRUE(movie.Build(&record, &constants));
    const ZinMovie* image = empty.mMovie;
    ASSERT_EQ(image->RecordSize(), record.size());
    EXPECT_EQ(std::vector<uint8_t>(image->Record(), image->Record() + record.size()), record);
}

}  // namespace
