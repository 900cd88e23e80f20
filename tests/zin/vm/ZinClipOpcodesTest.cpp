// The clip-control opcodes in scripts of loaded builder movies: frame jumps by number and label,
// frame calls, URL loads and host commands, clone and remove, and drags with their drop targets.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/ZinTestHost.h"
#include "tests/zin/display/ZinMovieHost.h"
#include "tests/zin/vm/ZinVmFixture.h"
#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinInstance.h"
#include "zin/vm/ZinClipOpcodes.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinVariables.h"

namespace {

using namespace QZTest;


enum : uint8_t {
    kCloneSprite = 0x24, kRemoveSprite = 0x25, kStartDrag = 0x27, kEndDrag = 0x28, kGotoFrame = 0x81, kGoToLabel = 0x8C,
    kSetTarget = 0x8B, kGetURL2 = 0x9A, kCall = 0x9E, kGotoFrame2 = 0x9F, kZinClipOpcodesGetMember = 0x4E
};

std::vector<std::pair<std::string, std::string>> gCommands;

// trace(path._currentframe)
MB::Code& TraceFrame(MB::Code& code, const std::string& path) {
    return code.Text(0xA4, path).Push({S("_currentframe")}).Op(kZinClipOpcodesGetMember).Op(kTrace);
}

class ZinClipOpcodesTest : public ZinRuntimeFixture {
protected:
    void SetUp() override {
        ZinRuntimeFixture::SetUp();
        gCommands.clear();
        gZinHostCallbacks.ExternalCommand = [](const char* command, const char* argument) {
            gCommands.emplace_back(command, argument);
        };
    }
    void TearDown() override {
        gZinExecContext.PopN(gZinExecContext.mStack.mCount);
        ZinRuntimeFixture::TearDown();
    }
    // The movie in _level0 for a few frames; its traces.
    std::vector<std::string> Run(const MB::Movie& movie, int frames = 3) {
        mHost.Add("Main", movie);
        ZinLoadMovie("Main", "_level0");
        for (int i = 0; i < frames; ++i) mHost.Frame();
        return ZinTraceLines(mPrint.Text());
    }
    static ZinInstance* Clip(const char* path) {
        ZinInstance* root = ZinGetLevel(0);
        return ZinAsClip(ZinResolvePath(root, root, ZinString(path)));
    }

    Host mHost;
    ZinCapturingPrint mPrint;
};

// A four-frame sprite without scripts; frame 2 is labelled "two" and frame 4 "four".
int32_t AddCounter(MB::Movie& movie) {
    const int32_t sprite = movie.AddSprite();
    movie.SpriteFrames(sprite).resize(4);
    movie.SpriteFrames(sprite)[1].Label("two");
    movie.SpriteFrames(sprite)[3].Label("four");
    return sprite;
}

TEST_F(ZinClipOpcodesTest, FrameJumpsByNumberAndLabel) {
    MB::Movie movie(320, 240, 33);
    const int32_t counter = AddCounter(movie);
    MB::Code code;
    // tellTarget("s") { gotoAndStop(3) } and the other jumps aim at the SetTarget clip.
    code.Text(kSetTarget, "s").Word(kGotoFrame, 2).Text(kSetTarget, "");
    TraceFrame(code, "s");
    code.Text(kSetTarget, "s").Text(kGoToLabel, "four").Text(kGoToLabel, "missing").Text(kSetTarget, "");
    TraceFrame(code, "s");
    // GotoFrame2: the Integer 1 is the first frame; a label (here by path, looked up in s) plays.
    code.Text(kSetTarget, "s").Push({I(1)}).Word(kGotoFrame2, 0).Text(kSetTarget, "");
    TraceFrame(code, "s");
    code.Text(kSetTarget, "s").Push({S("_root.s:two")}).Word(kGotoFrame2, 1).Text(kSetTarget, "");
    TraceFrame(code, "s");
    // Any other value is popped and nothing happens.
    code.Text(kSetTarget, "s").Push({S("marker"), MB::Constant::Float(3.0f)}).Word(kGotoFrame2, 0).Text(kSetTarget, "");
    code.Op(kTrace);
    TraceFrame(code, "s");
    movie.RootFrames().resize(1);
    movie.RootFrames()[0].Place2(Named(counter, 1, "s")).DoAction(code.Op(0x07).End());
    EXPECT_EQ(Run(movie, 1), (std::vector<std::string>{"3", "4", "1", "2", "marker", "2"}));
    // Only the last jump left it playing.
    ZinInstance* s = Clip("s");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->IsPlaying());
    mHost.Frame();
    EXPECT_EQ(ZinToInteger(ZinGetVariable(s, "_currentframe")), 3);
}

TEST_F(ZinClipOpcodesTest, CallRunsAnotherFramesActions) {
    MB::Movie movie(320, 240, 33);
    movie.RootFrames().resize(3);
    MB::Code code;
    code.Push({S("sub")}).Op(kCall).Push({I(2)}).Op(kCall).Push({S("nowhere")}).Op(kCall).Push({S("loop")}).Op(kCall);
    code.Push({S("done")}).Op(kTrace);
    TraceFrame(code, "_root");
    movie.RootFrames()[0].DoAction(code.Op(0x07).End());
    movie.RootFrames()[1].Label("sub").DoAction(TraceEnd("sub ran"));
    // A frame that calls itself ends at the call stack's limit.
    MB::Code loop;
    loop.Push({S("loop")}).Op(kCall).End();
    movie.RootFrames()[2].Label("loop").DoAction(loop);
    // The calls moved nothing.
    EXPECT_EQ(Run(movie, 1), (std::vector<std::string>{"sub ran", "sub ran", "done", "1"}));
}

TEST_F(ZinClipOpcodesTest, UrlsLoadMoviesAndVariablesAndReachTheHost) {
    gZinHostCallbacks.LoadTextFile = [](const char* path) -> ZinValue* {
        return ZinCreateString(std::string(path) == "vars.txt" ? "a=1&b=x%20y&c&d=4" : "e=5");
    };
    MB::Movie menu(320, 240, 33);
    menu.RootFrames().resize(1);
    menu.RootFrames()[0].DoAction(TraceEnd("menu"));
    mHost.Add("menu", menu);
    MB::Movie movie(320, 240, 33);
    const int32_t holder = movie.AddSprite();
    movie.SpriteFrames(holder).resize(1);
    MB::Code code;
    code.GetURL("FSCommand:quit", "now");
    code.GetURL("menu.SWF", "_level1");
    code.GetURL("http://example.com/", "_level2");
    code.Push({S("FSCommand:vibrate"), I(1)}).Op(kGetURL2);
    // Variables into the clip the target names (by path or as the clip itself).
    code.Push({S("vars.txt"), S("b")}).Op(kGetURL2);
    code.Push({S("more.txt")}).Text(0xA4, "b").Op(kGetURL2);
    // A movie into the clip the target reads as.
    code.Push({S("menu.swf")}).Text(0xA4, "h").Op(kGetURL2);
    for (const char* name : {"a", "b", "c", "d", "e"}) code.Text(0xA4, "b").Push({S(name)}).Op(kZinClipOpcodesGetMember).Op(kTrace);
    movie.RootFrames().resize(1);
    movie.RootFrames()[0].Place2(Named(holder, 1, "b")).Place2(Named(holder, 2, "h")).DoAction(code.Op(0x07).End());
    EXPECT_EQ(Run(movie), (std::vector<std::string>{"1", "x y", "", "", "5", "menu", "menu"}));
    EXPECT_EQ(gCommands, (std::vector<std::pair<std::string, std::string>>{{"quit", "now"}, {"vibrate", "1"}}));
    EXPECT_TRUE(mHost.Logged("bound menu _level1"));
    EXPECT_TRUE(mHost.Logged("bound menu _level0.h"));
    EXPECT_FALSE(mHost.Logged("load http://example.com/"));
    gZinHostCallbacks.LoadTextFile = nullptr;
}

TEST_F(ZinClipOpcodesTest, CloneAndRemove) {
    MB::Movie movie(320, 240, 33);
    const int32_t counter = AddCounter(movie);
    MB::Code code;
    // The clone's depth is taken as it is (no script offset); one beyond the record's range is refused.
    code.Push({S("s"), S("c"), I(5)}).Op(kCloneSprite);
    code.Push({S("s"), S("far"), I(70000)}).Op(kCloneSprite);
    code.Push({S("nothing"), S("n"), I(6)}).Op(kCloneSprite);
    code.Text(0xA4, "c").Op(kTrace);
    code.Push({S("c")}).Op(kRemoveSprite).Text(0xA4, "c").Op(0x44).Op(kTrace);
    code.Text(0xA4, "s").Op(kRemoveSprite).Text(0xA4, "s").Op(0x44).Op(kTrace);
    code.Push({S("nothing")}).Op(kRemoveSprite);
    movie.RootFrames().resize(1);
    movie.RootFrames()[0].Place2(Named(counter, 1, "s")).DoAction(code.Op(0x07).End());
    EXPECT_EQ(Run(movie), (std::vector<std::string>{"_level0.c", "undefined", "undefined"}));
    EXPECT_EQ(Clip("far"), nullptr);
}

TEST_F(ZinClipOpcodesTest, DragsLockConstrainAndDrop) {
    MB::Movie movie(320, 240, 33);
    const int32_t shape = movie.AddShape({0, 0, 50, 50});
    const int32_t box = movie.AddSprite();
    movie.SpriteFrames(box).resize(1);
    movie.SpriteFrames(box)[0].Place2(Shape(shape, 1)).DoAction(MB::Code().Op(0x07).End());
    movie.RootFrames().resize(1);
    // Two overlapping clips under the dragged one.
    movie.RootFrames()[0].Place2(At(box, 1, "low", 0, 0)).Place2(At(box, 2, "high", 10, 10)).Place2(At(box, 3, "d", 100, 40));
    movie.RootFrames()[0].DoAction(MB::Code().Op(0x07).End());
    Run(movie);
    ZinAnimationTarget* target = ZinCurrentTarget();
    ZinInstance* d = Clip("d");
    ASSERT_NE(d, nullptr);
    // Each block runs as a movie's script in another level.
    int loaded = 0;
    auto runBlock = [&](MB::Code code) {
        MB::Movie m(320, 240, 33);
        m.RootFrames().resize(1);
        m.RootFrames()[0].DoAction(code.Op(0x07).End());
        const std::string name = "Block" + std::to_string(++loaded);
        mHost.Add(name, m);
        ZinLoadMovie(name.c_str(), ("_level" + std::to_string(loaded)).c_str());
        for (int i = 0; i < 2; ++i) mHost.Frame();
    };
    auto drag = [&](const std::vector<MB::Constant>& operands) { runBlock(MB::Code().Push(operands).Op(kStartDrag)); };
    gZinPointer = {130, 45};
    // Lock as Integer 0 still locks: no offset. Constrained by left 10, top 20, right 300, bottom 400.
    drag({I(10), I(20), I(300), I(400), I(1), I(0), S("_level0.d")});
    EXPECT_EQ(ZinAsClip(target->mDragged), d);
    EXPECT_EQ(target->mDragOffset[0], 0.0f);
    EXPECT_EQ(target->mDragOffset[1], 0.0f);
    EXPECT_EQ((std::vector<float>(target->mDragBounds, target->mDragBounds + 4)), (std::vector<float>{10, 20, 300, 400}));
    runBlock(MB::Code().Op(kEndDrag));
    EXPECT_FALSE(ZinAsClip(target->mDragged));
    EXPECT_STREQ(ZinDropTarget(d), "");
    // A Boolean lock counts as clear: the pointer keeps its offset; no constraint, all sides open.
    ZinSetVariable(d, "_x", ZinCreateInteger(100));
    ZinSetVariable(d, "_y", ZinCreateInteger(40));
    drag({MB::Constant::Boolean(true), MB::Constant::Boolean(true), S("_level0.d")});
    EXPECT_EQ(target->mDragOffset[0], 130.0f - 100.0f);
    EXPECT_EQ(target->mDragOffset[1], 45.0f - 40.0f);
    EXPECT_EQ((std::vector<float>(target->mDragBounds, target->mDragBounds + 4)), (std::vector<float>{-9999, -9999, -9999, -9999}));
    // Dropped over both others (the pointer puts it at 20, 20): the lower depth is the drop target.
    gZinPointer = {50, 25};
    runBlock(MB::Code().Op(kEndDrag));
    EXPECT_FALSE(ZinAsClip(target->mDragged));
    EXPECT_STREQ(ZinDropTarget(d), "/low");
}

}  // namespace
