// Walks over a child list that run scripts, and scripts that take the clips of the walk apart.
// A loaded movie clip whose movie keeps a live function is unloaded or removed: it is parked and its
// children leave one by one, each running its onUnload. One child's onUnload removes, or loads a
// movie into, an earlier sibling, a later sibling, the parent or itself. Every onUnload runs once,
// nothing is released twice, and the frames after it advance and render. And a frame advance
// whose child's script removes a later sibling goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/zin/display/ZinMovieHost.h"
#include "tests/zin/vm/ZinVmFixture.h"
#include "zin/display/ZinInstance.h"
#include "zin/display/ZinPlayer.h"
#include "zin/display/ZinRender.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinGlobals.h"

namespace {

using namespace QZTest;

constexpr uint8_t kSetMember = 0x4F, kGetVariableInline = 0xA4;
constexpr int32_t kShapeDepth = 20;

// `object.member = <value read from path>`.
void SetFromPath(MB::Code& code, const std::string& object, const std::string& member, const std::string& path) {
    code.Text(kGetVariableInline, object).Push({S(member)}).Text(kGetVariableInline, path).Op(kSetMember);
}

// `object.onUnload = function () { trace(object + " unload"); body }`.
void SetOnUnload(MB::Code& code, const std::string& object, const std::function<void(MB::Code&)>& body) {
    code.Text(kGetVariableInline, object).Push({S("onUnload")});
    code.DefineFunction("", {}, [&](MB::Code& f) {
        f.Push({S(object + " unload")}).Op(kTrace);
        if (body) body(f);
    });
    code.Op(kSetMember);
}

enum class Leave { Unload, Remove };
enum class Act { Remove, Load };

struct Partner {
    const char* name;
    const char* path;  // as the inner movie's frame script reads it
};
const Partner kPartners[] = {
    {"EarlierSibling", "kid0"}, {"LaterSibling", "kid2"}, {"Parent", "this"}, {"Itself", "kid"}};

using Case = std::tuple<Leave, Act, Partner>;

class ChildWalkTest : public ZinRuntimeFixture {
protected:
    void TearDown() override {
        gZinExecContext.PopN(gZinExecContext.mStack.mCount);
        ZinRuntimeFixture::TearDown();
    }

    // A sprite of two frames tracing `text` on each.
    static int32_t AddTicker(MB::Movie& movie, const std::string& text) {
        const int32_t ticker = movie.AddSprite();
        movie.SpriteFrames(ticker).resize(2);
        movie.SpriteFrames(ticker)[0].DoAction(TraceEnd(text));
        movie.SpriteFrames(ticker)[1].DoAction(TraceEnd(text));
        return ticker;
    }

    // `frame` stores a function of its movie in _global: the movie's clip is parked when it goes.
    static void KeepAFunction(MB::Code& frame) {
        frame.Push({S("_global")}).Op(kGetVariable).Push({S("keep")});
        frame.DefineFunction("", {}, [](MB::Code& f) { f.Push({I(1)}).Op(kReturn); });
        frame.Op(kSetMember);
    }


    Host mHost;
    ZinCapturingPrint mPrint;
    TraceReader mTraces{mPrint};
};

class OnUnloadActingOnAPartner : public ChildWalkTest, public ::testing::WithParamInterface<Case> {
protected:
    // Main: the empty sprite "holder", a shape, a two-frame sprite tracing "tick" on each frame, and
    // the functions leave() (unloads or removes holder). Inner (loaded into holder): kid0, kid and
    // kid2; kid's onUnload removes its partner or loads Other into it; a function kept in _global
    // keeps the movie's functions alive, so holder is parked when it goes.
    void AddMovies(Leave leave, Act act, const Partner& partner) {
        MB::Movie main = Simple();
        const int32_t empty = main.AddSprite();
        main.SpriteFrames(empty).resize(1);
        const int32_t ticker = AddTicker(main, "tick");
        const int32_t shape = main.AddShape({0, 0, 10, 10});
        MB::Code script;
        script.DefineFunction("leave", {}, [leave](MB::Code& f) {
            CallOn(f, "holder", leave == Leave::Unload ? "unloadMovie" : "removeMovieClip");
        });
        main.RootFrames()[0].Place2(Named(empty, 5, "holder")).Place2(Named(ticker, 6, "ticker"));
        main.RootFrames()[0].Place2(Shape(shape, kShapeDepth)).DoAction(script.End());
        mHost.Add("Main", main);

        MB::Movie other = Simple();
        other.RootFrames()[0].DoAction(TraceEnd("other frame"));
        mHost.Add("Other", other);

        MB::Movie inner = Simple();
        const int32_t kidSprite = inner.AddSprite();
        inner.SpriteFrames(kidSprite).resize(1);
        inner.RootFrames()[0].Place2(Named(kidSprite, 1, "kid0")).Place2(Named(kidSprite, 2, "kid"));
        inner.RootFrames()[0].Place2(Named(kidSprite, 3, "kid2"));
        MB::Code frame;
        SetFromPath(frame, "kid", "partner", partner.path);
        SetOnUnload(frame, "kid0", nullptr);
        SetOnUnload(frame, "kid", [act](MB::Code& f) {
            if (act == Act::Remove) {
                CallOn(f, "this.partner", "removeMovieClip");
            } else {
                CallOn(f, "this.partner", "loadMovie", "Other.swf");
            }
        });
        SetOnUnload(frame, "kid2", nullptr);
        KeepAFunction(frame);
        inner.RootFrames()[0].DoAction(frame.End());
        mHost.Add("Inner", inner);
    }

    // Whether the newest published render list draws the shape.
    static bool ShapeRendered() {
        ZinRenderContext* c = gZinRenderContext.load();
        if (!c) return false;
        const ZinRenderList& list = c->mLists[c->mCompleteIndex.load() % 3];
        for (int32_t i = 0; i < list.mCount.load(); ++i) {
            const ZinCharacterInst* record = list.mCommands[i].mRecord;
            if (record && record->mDepth == kShapeDepth) return true;
        }
        return false;
    }
};

TEST_P(OnUnloadActingOnAPartner, RunsEveryHandlerOnceAndLaterFramesGoOn) {
    const auto& [leave, act, partner] = GetParam();
    AddMovies(leave, act, partner);
    ASSERT_TRUE(LoadInnerInto(mHost, "holder"));
    mTraces.Fresh();

    ZinCallFunction("leave", nullptr, 0, nullptr, 0);
    constexpr int kFrames = 4;
    for (int i = 0; i < kFrames; ++i) {
        mHost.Frame();
        EXPECT_TRUE(ShapeRendered()) << "frame " << i;
    }
    const std::vector<std::string> traces = mTraces.Fresh();
    for (const char* kid : {"kid0", "kid", "kid2"}) {
        EXPECT_EQ(std::count(traces.begin(), traces.end(), std::string(kid) + " unload"), 1) << kid;
    }
    EXPECT_EQ(std::count(traces.begin(), traces.end(), "tick"), kFrames);
}

INSTANTIATE_TEST_SUITE_P(SiblingUnload, OnUnloadActingOnAPartner,
                         ::testing::Combine(::testing::Values(Leave::Unload, Leave::Remove),
                                            ::testing::Values(Act::Remove, Act::Load),
                                            ::testing::ValuesIn(kPartners)),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             const Leave leave = std::get<0>(info.param);
                             const Act act = std::get<1>(info.param);
                             return std::string(leave == Leave::Unload ? "Unloaded" : "Removed") +
                                    (act == Act::Remove ? "Removes" : "LoadsInto") + std::get<2>(info.param).name;
                         });

// A script of the frame advance (the initialize event of a clip that a child's next frame places)
// removes a later sibling that is parked (a loaded movie keeping a function): the walk goes on with
// what follows it, so every other clip still advances every frame.
class AFrameAdvanceScript : public ChildWalkTest {
protected:
    // Main: the sprite "box" and a ticker tracing "tick"; go() lets box's "bomber" play. Box holds
    // bomber (stopped on its first frame; its second places a clip whose initialize event removes
    // box's "holder"), the empty sprite holder and a ticker tracing "box tick". Inner (for holder)
    // keeps a function.
    void AddMovies() {
        MB::Movie main = Simple();
        const int32_t empty = main.AddSprite();
        main.SpriteFrames(empty).resize(1);
        const int32_t bomb = main.AddSprite();
        main.SpriteFrames(bomb).resize(1);
        MB::Place placeBomb = Named(bomb, 1, "bomb");
        placeBomb.flags |= 0x80;
        MB::ClipAction initialize;
        initialize.events = 0x200;
        CallOn(initialize.code, "_parent._parent.holder", "removeMovieClip");
        initialize.code.End();
        placeBomb.clipActions.push_back(initialize);
        const int32_t bomber = main.AddSprite();
        main.SpriteFrames(bomber).resize(2);
        main.SpriteFrames(bomber)[0].DoAction(MB::Code().Op(0x07).End());
        main.SpriteFrames(bomber)[1].Place2(placeBomb);
        const int32_t box = main.AddSprite();
        main.SpriteFrames(box).resize(1);
        main.SpriteFrames(box)[0].Place2(Named(bomber, 1, "bomber")).Place2(Named(empty, 2, "holder"));
        main.SpriteFrames(box)[0].Place2(Named(AddTicker(main, "box tick"), 3, "ticker"));
        MB::Code script;
        script.DefineFunction("go", {}, [](MB::Code& f) { CallOn(f, "box.bomber", "play"); });
        main.RootFrames()[0].Place2(Named(box, 3, "box")).Place2(Named(AddTicker(main, "tick"), 6, "ticker"));
        main.RootFrames()[0].DoAction(script.End());
        mHost.Add("Main", main);

        MB::Movie inner = Simple();
        MB::Code frame;
        KeepAFunction(frame);
        inner.RootFrames()[0].DoAction(frame.End());
        mHost.Add("Inner", inner);
    }
};

TEST_F(AFrameAdvanceScript, RemovingAParkedLaterSiblingLeavesTheRestAdvancing) {
    AddMovies();
    ASSERT_TRUE(LoadInnerInto(mHost, "box.holder"));
    mTraces.Fresh();

    ZinCallFunction("go", nullptr, 0, nullptr, 0);
    for (int frame = 0; frame < 4; ++frame) {
        mHost.Frame();
        const std::vector<std::string> traces = mTraces.Fresh();
        EXPECT_EQ(std::count(traces.begin(), traces.end(), "box tick"), 1) << "frame " << frame;
        EXPECT_EQ(std::count(traces.begin(), traces.end(), "tick"), 1) << "frame " << frame;
    }
}

}  // namespace
