// Movies loaded by name through a test host that attaches builder images at once or a frame
// later: handle states, binding and imports, timelines and the action run, time accounting, the
// public entries, input playback and whole runs under the leak checker.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/io/QZStreamMemory.h"
#include "tests/zin/display/ZinMovieHost.h"
#include "tests/zin/vm/ZinVmFixture.h"
#include "tools/moviebuilder/MovieBuilder.h"
#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinDisplayList.h"
#include "zin/display/ZinInstance.h"
#include "zin/display/ZinMovie.h"
#include "zin/display/ZinMovieLoader.h"
#include "zin/display/ZinPlayer.h"
#include "zin/display/ZinRender.h"
#include "zin/display/ZinTimeline.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinRuntimeLock.h"
#include "zin/vm/ZinVariables.h"

namespace MB = MovieBuilder;
using QZTest::ZinCallNative;

namespace {

using namespace QZTest;

class ZinPlayerTest : public ZinRuntimeFixture {
protected:
    void TearDown() override {
        gZinExecContext.PopN(gZinExecContext.mStack.mCount);
        ZinRuntimeFixture::TearDown();
    }
    ZinMovieList* Movies() { return ZinPlayerMovieList(); }
    int32_t State(const char* name) {
        ZinMovieHandle* h = Movies()->Find(name);
        return h ? h->mState : 0;
    }
    ZinInstance* Level(int n) { return ZinGetLevel(n); }
    ZinInstance* Child(ZinInstance* parent, int32_t depth) {
        for (ZinInstance* c = parent && parent->mData && parent->mData->ChildList() ? *parent->mData->ChildList() : nullptr; c;
             c = c->mNext) {
            if (c->Record() && c->Record()->mDepth == depth) return c;
        }
        return nullptr;
    }
    std::vector<std::string> Traces() {
        std::vector<std::string> out = Lines(mPrint.Text());
        std::vector<std::string> fresh(out.begin() + long(mSeen), out.end());
        mSeen = out.size();
        return fresh;
    }

    Host mHost;
    QZTest::ZinCapturingPrint mPrint;
    size_t mSeen = 0;
};

std::vector<std::string>* gEvents = nullptr;
ZinValue* OnLoadComplete(ZinValue*, int32_t) {
    gEvents->push_back("complete " + std::string(ZinStringOf(ZinGetArgument(0))->CStr()));
    return gZinUndefined;
}

TEST_F(ZinPlayerTest, HandleStatesNamesAndBinding) {
    mHost.mAtOnce = false;
    mHost.Add("Main", Simple());
    ZinLoadMovie("Main.SWF", "_level0");
    EXPECT_EQ(State("main"), 1);
    EXPECT_EQ(State("MAIN.swf"), 0);  // the suffix went before the lookup
    ZinUpdate(10, ~0u);
    EXPECT_EQ(State("Main"), 2);
    EXPECT_TRUE(mHost.Logged("load Main"));
    mHost.AttachWaiting();
    EXPECT_EQ(State("Main"), 3);
    ZinUpdate(10, ~0u);
    EXPECT_EQ(State("Main"), 4);
    EXPECT_TRUE(mHost.Logged("bound Main _level0"));
    EXPECT_EQ(Level(0)->Kind(), uint32_t(kZinInstMovie));
    // The level-root placeholder's timeline is _level0's.
    EXPECT_EQ(gZinEmptyCIH->GetTimelineRoot(), Level(0));
    int32_t w = -1, h = -1;
    ZinGetMovieSize(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);

    // Case and '\' for '/' name one handle.
    ZinLoadMovie("dir/Sub", "_level1");
    ZinLoadMovie("DIR\\sub.Swf", "_level2");
    EXPECT_EQ(Movies()->Count(), 2);
    EXPECT_EQ(Movies()->Find("Dir/SUB"), Movies()->Find("dir\\sub"));

    // Of two loads into one target in a frame the later binds.
    mHost.mAtOnce = true;
    mHost.Add("A", Simple());
    mHost.Add("B", Simple());
    ZinLoadMovie("A", "_level3");
    ZinLoadMovie("B", "_level3");
    mHost.Frame();
    EXPECT_TRUE(mHost.Logged("bound B _level3"));
    EXPECT_FALSE(mHost.Logged("bound A _level3"));

    // A ready movie loaded into a second target: onLoadComplete at once, bound in the next pass.
    std::vector<std::string> events;
    gEvents = &events;
    auto* loader = ZinConstructAt<ZinMovieClipLoader>(gZinObjectPool->AllocObject(sizeof(ZinMovieClipLoader)));
    loader->AddRef();
    ASSERT_TRUE(loader->Init());
    ZinValue* listener = ZinCreateObject(0);
    listener->GetPropertyTable()->Set(ZinString("onLoadComplete"), ZinCreateNativeFunction(&OnLoadComplete));
    loader->mListeners.Add(listener);
    loader->mPending.Add(ZinCreateString("Main*_level4"));
    ZinLoadMovieIntoTarget(ZinPlayerMovieLoader(), "Main", "_level4", loader);
    EXPECT_EQ(events, std::vector<std::string>{"complete _level4"});
    EXPECT_FALSE(mHost.Logged("bound Main _level4"));
    mHost.Frame();
    EXPECT_TRUE(mHost.Logged("bound Main _level4"));
    loader->Release();
    gEvents = nullptr;
}

TEST_F(ZinPlayerTest, ImportsWaitThenBindInOneFrame) {
    mHost.mAtOnce = false;
    MB::Movie lib = Simple();
    const int32_t box = lib.AddSprite();
    lib.SpriteFrames(box).resize(1);
    lib.SpriteFrames(box)[0].DoAction(TraceEnd("box frame"));
    lib.AddExport("Box", box);
    const int32_t dot = lib.AddShape({0, 0, 5, 5});
    lib.AddExport("Dot", dot);
    lib.RootFrames()[0].DoInitAction(box, TraceEnd("box init"));
    mHost.Add("Lib", lib);
    MB::Movie main = Simple();
    const int32_t slot = main.AddImport("./Lib", "Box");
    const int32_t importedDot = main.AddImport("Lib", "Dot");
    const int32_t ownShape = main.AddShape({0, 0, 5, 5});
    const int32_t morph = main.AddMorph(importedDot, ownShape);
    main.RootFrames()[0].Place2(Named(slot, 1, "box"));
    mHost.Add("Main", main);
    mHost.mWithheld["LIB"] = true;

    ZinLoadMovie("Main", "_level0");
    mHost.Frame();  // Main asked for
    mHost.Frame();  // Main attached; Lib made and asked for
    EXPECT_EQ(State("Main"), 3);
    EXPECT_EQ(State("Lib"), 2);
    mHost.Frame();
    EXPECT_EQ(State("Main"), 3);  // waits on its import
    mHost.mWithheld.clear();
    mHost.Frame();
    EXPECT_EQ(State("Lib"), 4);
    EXPECT_EQ(State("Main"), 4);
    EXPECT_TRUE(mHost.Logged("bound Main _level0"));
    // The imported sprite was placed, its init actions ran in the movie that exports it.
    ZinInstance* placed = Child(Level(0), 1);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->Kind(), uint32_t(kZinInstSprite));
    EXPECT_EQ(Traces(), (std::vector<std::string>{"box init", "box frame"}));
    // A morph's shapes resolve through the imports: its start shape is the exporter's.
    struct Draws final : ZinIgnoringRenderSink {
        std::vector<ZinCharacter> drawn;
        void DrawCharacter(const ZinCharacter& c) override { drawn.push_back(c); }
    } sink;
    ZinMovie* mainMovie = Movies()->Find("Main")->mMovie;
    ZinCharacterInst* record = ZinCharacterInst::Create(ZinCharacter::At(mainMovie, uint32_t(morph)));
    ASSERT_NE(record, nullptr);
    record->AddRef();
    record->Emit(sink);
    record->Release();
    ASSERT_EQ(sink.drawn.size(), 2u);
    EXPECT_EQ(sink.drawn[0].mMovie, Movies()->Find("Lib")->mMovie);
    EXPECT_EQ(sink.drawn[0].mIndex, uint32_t(dot));
    EXPECT_EQ(sink.drawn[1].mMovie, mainMovie);
    EXPECT_EQ(sink.drawn[1].mIndex, uint32_t(ownShape));

    // An import cycle: both stay attached, and unloading walks the cycle once.
    MB::Movie x = Simple(), y = Simple();
    x.AddImport("Y", "Any");
    y.AddImport("X", "Any");
    mHost.Add("X", x);
    mHost.Add("Y", y);
    mHost.mAtOnce = true;
    ZinLoadMovie("X", "_level5");
    for (int i = 0; i < 3; ++i) mHost.Frame();
    EXPECT_EQ(State("X"), 3);
    EXPECT_EQ(State("Y"), 3);
    ZinUnloadMovie(Movies(), "X");
    EXPECT_EQ(State("X"), 3);
}

// A builder place record that sets no clip depth writes -1: its clip is ordinary content, counted in
// its parent's bounds, not a mask layer.
TEST_F(ZinPlayerTest, PlacementsWithoutClipDepthAreOrdinaryContent) {
    MB::Movie main = Simple();
    const int32_t shape = main.AddShape({0, 0, 10, 20});
    const int32_t sprite = main.AddSprite();
    main.SpriteFrames(sprite).resize(1);
    main.SpriteFrames(sprite)[0].Place2(Named(shape, 1, "part"));
    main.RootFrames()[0].Place2(Named(sprite, 1, "holder"));
    mHost.Add("Main", main);
    ZinLoadMovie("Main", "_level0");
    for (int i = 0; i < 3; ++i) mHost.Frame();
    ZinInstance* holder = Child(Level(0), 1);
    ASSERT_NE(holder, nullptr);
    ZinInstance* part = Child(holder, 1);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->Record()->mClipDepth, -1);
    ZinRect bounds;
    holder->GetLocalBounds(&bounds);
    EXPECT_EQ(bounds.xMax, 10);
    EXPECT_EQ(bounds.yMax, 20);
}

TEST_F(ZinPlayerTest, RejectedImagesUnloadAndEmptyNamesUnloadTheirTarget) {
    MB::Movie main = Simple();
    const int32_t holder = main.AddSprite();
    main.SpriteFrames(holder).resize(1);
    main.RootFrames()[0].Place2(Named(holder, 5, "holder"));
    mHost.Add("Main", main);
    mHost.Add("Inner", Simple());
    ZinLoadMovie("Main", "_level0");
    mHost.Frame();
    ZinLoadMovie("Inner", "holder");
    mHost.Frame();
    EXPECT_TRUE(mHost.Logged("bound Inner _level0.holder"));
    ZinInstance* target = Child(Level(0), 5);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->Kind(), uint32_t(kZinInstMovie));
    ZinLoadMovie("", "holder");
    mHost.Frame();
    EXPECT_EQ(Child(Level(0), 5), target);
    EXPECT_EQ(target->Kind(), uint32_t(kZinInstEmpty));
    EXPECT_STREQ(target->mName.CStr(), "holder");
    EXPECT_EQ(target->State(), ZinClipState::Normal);

    // Images the attach pass rejects: the handle goes, the host gets its context back.
    Host::Images& bad = mHost.mImages["BAD"];
    bad.record.assign(64, 0xEE);
    bad.constants.assign(32, 0);
    bad.context = 0x77;
    const std::vector<uint8_t> original = bad.record;
    ZinLoadMovie("Bad", "_level6");
    mHost.Frame();
    EXPECT_EQ(Movies()->Find("Bad"), nullptr);
    EXPECT_TRUE(mHost.Logged("archive 119"));
    EXPECT_TRUE(mHost.Logged("context 119"));
    EXPECT_EQ(bad.record, original);
    EXPECT_NE(Level(6)->State(), ZinClipState::LoadPending);
    EXPECT_NE(Level(6)->Kind(), uint32_t(kZinInstMovie));
}

TEST_F(ZinPlayerTest, OneStepRunsEnterFramesUpwardThenFrameActionsDownward) {
    MB::Movie movie = Simple();
    auto sprite = [&](const std::string& name, int frames) {
        const int32_t id = movie.AddSprite();
        movie.SpriteFrames(id).resize(size_t(frames));
        for (int f = 0; f < frames; ++f) movie.SpriteFrames(id)[size_t(f)].DoAction(TraceEnd(name + " frame"));
        return id;
    };
    auto placeWithEnterFrame = [](MB::Frame& frame, int32_t character, int32_t depth, const std::string& name) {
        MB::Place p = Named(character, depth, name);
        p.flags |= 0x80;
        MB::ClipAction action;
        action.events = 0x2;
        action.code = TraceEnd(name + " enter");
        p.clipActions.push_back(action);
        frame.Place2(p);
    };
    const int32_t a = sprite("A", 2), b = sprite("B", 2), p = sprite("P", 2);
    placeWithEnterFrame(movie.SpriteFrames(p)[0], a, 1, "A");
    placeWithEnterFrame(movie.SpriteFrames(p)[0], b, 2, "B");
    placeWithEnterFrame(movie.RootFrames()[0], p, 1, "P");
    mHost.Add("Main", movie);
    ZinLoadMovie("Main", "_level0");
    mHost.Frame();
    EXPECT_EQ(Traces(), (std::vector<std::string>{"P frame", "A frame", "B frame"}));
    mHost.Frame();
    EXPECT_EQ(Traces(), (std::vector<std::string>{"B enter", "A enter", "P enter", "P frame", "A frame", "B frame"}));
}

// The pass over siblings goes on past one that a script removed meanwhile; a clip waiting for a
// movie load runs none of its queued actions.
TEST_F(ZinPlayerTest, ThePassOutlivesARemovedSiblingAndSkipsLoadPendingClips) {
    MB::Movie menu = Simple();
    menu.RootFrames()[0].DoAction(TraceEnd("menu"));
    mHost.Add("menu", menu);
    MB::Movie movie = Simple();
    auto sprite = [&](const std::string& name) {
        const int32_t id = movie.AddSprite();
        movie.SpriteFrames(id).resize(2);
        for (MB::Frame& f : movie.SpriteFrames(id)) f.DoAction(TraceEnd(name + " frame"));
        return id;
    };
    const int32_t a = sprite("A"), b = sprite("B"), c = sprite("C"), d = sprite("D");
    // A's second frame removes b at once, through an init action.
    MB::Code removeB;
    removeB.Push({I(0)}).Text(0xA4, "_level0.b").Push({S("removeMovieClip")}).Op(0x52).Op(kPop).End();
    movie.SpriteFrames(a)[1].DoInitAction(d, removeB);
    MB::Code loadIntoD;
    loadIntoD.Push({S("menu.swf"), I(1)}).Text(0xA4, "d").Push({S("loadMovie")}).Op(0x52).Op(kPop).End();
    movie.RootFrames()[0].Place2(Named(a, 1, "a")).Place2(Named(b, 2, "b")).Place2(Named(c, 3, "c"));
    movie.RootFrames()[0].Place2(Named(d, 4, "d")).DoAction(loadIntoD);
    mHost.Add("Main", movie);
    ZinLoadMovie("Main", "_level0");
    mHost.Frame();
    EXPECT_EQ(Traces(), (std::vector<std::string>{"A frame", "B frame", "C frame"}));
    mHost.Frame();
    EXPECT_EQ(Traces(), (std::vector<std::string>{"A frame", "C frame", "menu"}));
}

int32_t gChildCharacter = 0;
ZinMovie* gChildMovie = nullptr;
ZinValue* MakeChild(ZinValue*, int32_t) {
    ZinInstance* level = ZinGetLevel(0);
    ZinAttachChild(level, nullptr, ZinCharacter{gChildMovie, uint32_t(gChildCharacter)}, 16384 + 7, "made", nullptr);
    return gZinUndefined;
}

TEST_F(ZinPlayerTest, TimelineJumpsRebuildsAndTheActionRun) {
    MB::Movie movie = Simple(33, 2);
    const int32_t shape = movie.AddShape({0, 0, 10, 10});
    const int32_t other = movie.AddShape({0, 0, 20, 20});
    const int32_t s = movie.AddSprite();
    auto& frames = movie.SpriteFrames(s);
    frames.resize(6);
    MB::Place p1, p2, p3;
    p1.flags = 2;
    p1.depth = 1;
    p1.character = shape;
    p2 = p1;
    p2.depth = 2;
    p3 = p1;
    p3.depth = 3;
    p3.character = other;
    frames[0].Place2(p1).Place2(p2).DoAction(TraceEnd("f0"));
    frames[1].DoAction(TraceEnd("f1"));
    frames[2].Place2(p3).DoAction(TraceEnd("f2"));
    frames[3].Remove(1).DoAction(TraceEnd("f3"));
    frames[4].Label("four").Remove(2).DoAction(TraceEnd("f4"));
    frames[5].DoAction(TraceEnd("f5"));
    const int32_t child = movie.AddSprite();
    movie.SpriteFrames(child).resize(1);
    movie.SpriteFrames(child)[0].DoAction(TraceEnd("child0"));
    movie.RootFrames()[0].DoInitAction(s, TraceEnd("init s")).Place2(Named(s, 1, "s"));
    // The second root frame calls the native that attaches a child during the action run.
    MB::Code call;
    call.Push({MB::Constant::Integer(0), MB::Constant::String("make")}).Op(kCallFunction).Op(kPop).End();
    movie.RootFrames()[1].DoAction(call);
    mHost.Add("Main", movie);
    ZinLoadMovie("Main", "_level0");
    mHost.Frame();
    ZinInstance* root = Level(0);
    ZinInstance* sprite = Child(root, 1);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(Traces(), (std::vector<std::string>{"init s", "f0"}));
    auto current = [&] { return static_cast<ZinSpriteCIHData*>(sprite->mData)->mCurrentFrame; };
    auto run = [&] { ZinRunActionPool(ZinCurrentTarget()); };
    auto go = [&](ZinNativeCallback native, ZinValue* frame) {
        ZinCallNative(native, sprite, {frame});
        run();
    };

    // To the current frame: only stops. To the next: only that row.
    go(&ZinNativeMovieClipGotoAndStop, ZinCreateInteger(1));
    EXPECT_FALSE(sprite->IsPlaying());
    EXPECT_EQ(current(), 0);
    EXPECT_TRUE(Traces().empty());
    go(&ZinNativeMovieClipGotoAndStop, ZinCreateInteger(2));
    EXPECT_EQ(current(), 1);
    EXPECT_EQ(Traces(), std::vector<std::string>{"f1"});

    // A script moves the clip at depth 2, and a script-depth child joins.
    ZinInstance* scripted = Child(sprite, 2);
    ASSERT_NE(scripted, nullptr);
    scripted->SetProperty(0, 50, true);
    ZinMovie* attached = Child(sprite, 1)->Record()->mCharacter.mMovie;
    ZinInstance* kept = ZinAttachChild(sprite, nullptr, ZinCharacter{attached, uint32_t(shape)}, 16384 + 1, "kept", nullptr);
    ASSERT_NE(kept, nullptr);

    // Forward past a row: rows rebuilt, frame 3's removal applied, its actions queued only.
    go(&ZinNativeMovieClipGotoAndStop, ZinCreateInteger(4));
    EXPECT_EQ(current(), 3);
    EXPECT_EQ(Child(sprite, 1), nullptr);
    ASSERT_NE(Child(sprite, 3), nullptr);
    EXPECT_EQ(Child(sprite, 2), scripted);
    EXPECT_FLOAT_EQ(scripted->GetProperty(0), 50);
    EXPECT_EQ(Traces(), std::vector<std::string>{"f3"});

    // Back to the first frame: later children go, the first frame's come back, the script-owned
    // child keeps its place and matrix, script depths stay.
    go(&ZinNativeMovieClipGotoAndStop, ZinCreateInteger(1));
    EXPECT_EQ(current(), 0);
    EXPECT_NE(Child(sprite, 1), nullptr);
    EXPECT_EQ(Child(sprite, 3), nullptr);
    EXPECT_EQ(Child(sprite, 2), scripted);
    EXPECT_FLOAT_EQ(scripted->GetProperty(0), 50);
    EXPECT_EQ(Child(sprite, 16384 + 1), kept);
    EXPECT_EQ(Traces(), std::vector<std::string>{"f0"});

    // A frame without an object at its depth removes even the script-owned child.
    go(&ZinNativeMovieClipGotoAndPlay, ZinCreateString("four"));
    EXPECT_EQ(current(), 4);
    EXPECT_TRUE(sprite->IsPlaying());
    EXPECT_EQ(Child(sprite, 2), nullptr);
    EXPECT_EQ(Traces(), std::vector<std::string>{"f4"});
    go(&ZinNativeMovieClipGotoAndPlay, ZinCreateInteger(1));
    go(&ZinNativeMovieClipGotoAndPlay, ZinCreateInteger(5));
    EXPECT_EQ(current(), 4);
    EXPECT_EQ(Traces(), (std::vector<std::string>{"f0", "f4"}));
    go(&ZinNativeMovieClipGotoAndStop, ZinCreateString("nowhere"));
    EXPECT_EQ(current(), 4);
    EXPECT_TRUE(sprite->IsPlaying());

    // Frame actions of a step are dropped when a script sent the clip elsewhere first; the
    // jump's own actions run.
    ZinAdvanceFrame(sprite);  // queues f5 for frame 5
    ZinSpriteGotoFrame(sprite, 1);
    run();
    EXPECT_EQ(Traces(), std::vector<std::string>{"f1"});

    // Init actions ran once however often the frame was entered.
    size_t inits = 0;
    for (const std::string& line : Lines(mPrint.Text())) inits += line == "init s";
    EXPECT_EQ(inits, 1u);

    // A clip made during the run shows its first frame in that run.
    gChildMovie = attached;
    gChildCharacter = child;
    root->GetPropertyTable()->Set(ZinString("make"), ZinCreateNativeFunction(&MakeChild));
    mHost.Frame();
    const std::vector<std::string> last = Traces();
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back(), "child0");
    EXPECT_NE(Child(root, 16384 + 7), nullptr);
}

TEST_F(ZinPlayerTest, ANewCharacterAtADepthTakesTheOldChildrenAway) {
    // Root frame 0 places sprite A (its child "kid" traces its unload) as "s"; frame 1 places
    // sprite B at that depth without removing: s stays, showing B, and A's children go.
    MB::Movie movie = Simple(33, 2);
    const int32_t kid = movie.AddSprite();
    movie.SpriteFrames(kid).resize(1);
    // A sprite holding "kid", whose unload block is the one given.
    auto holderOfKid = [&](MB::Code unload) {
        const int32_t holder = movie.AddSprite();
        movie.SpriteFrames(holder).resize(1);
        MB::Place place = Named(kid, 1, "kid");
        place.flags |= 0x80;
        place.clipActions.push_back({4, 0, std::move(unload)});
        movie.SpriteFrames(holder)[0].Place2(place);
        return holder;
    };
    const int32_t a = holderOfKid(TraceEnd("kid unload"));
    const int32_t b = movie.AddSprite();
    movie.SpriteFrames(b).resize(1);
    // A second holder, "s2", whose kid's unload takes s2 itself off the stage meanwhile.
    MB::Code removeParent;
    removeParent.Push({I(0)}).Text(0xA4, "_parent").Push({S("removeMovieClip")}).Op(0x52).Op(kPop).End();
    const int32_t a2 = holderOfKid(removeParent);
    MB::Code probe;
    probe.Text(0xA4, "s.kid").Op(0x44).Op(kTrace);
    MB::Code stop = probe;
    movie.RootFrames()[0].Place2(Named(a, 1, "s")).Place2(Named(a2, 2, "s2")).DoAction(probe.End());
    movie.RootFrames()[1].Place2(Shape(b, 1)).Place2(Shape(b, 2)).DoAction(stop.Op(0x07).End());
    mHost.Add("Main", movie);
    ZinLoadMovie("Main", "_level0");
    ZinInstance* before = nullptr;
    for (int i = 0; i < 2; ++i) {
        mHost.Frame();
        if (!before) before = Child(Level(0), 1);
    }
    ASSERT_NE(before, nullptr);
    mHost.Frame();
    EXPECT_EQ(Traces(), (std::vector<std::string>{"movieclip", "kid unload", "undefined"}));
    ZinInstance* s = Child(Level(0), 1);
    EXPECT_EQ(s, before);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Record()->mCharacter.mIndex, uint32_t(b));
    EXPECT_EQ(Child(s, 1), nullptr);
    EXPECT_EQ(Child(Level(0), 2), nullptr);
}

TEST_F(ZinPlayerTest, ElapsedTimeBecomesWholeFrames) {
    mHost.Add("Main", Simple(33));
    ZinLoadMovie("Main", "_level0");
    mHost.Frame(0);
    auto frameRan = [&](int32_t ms) {
        const int32_t before = gZinRuntimeClock;
        ZinUpdate(ms, ~0u);
        return (gZinRuntimeClock - before) / 33;
    };
    std::vector<int> ran;
    for (int update = 1; update <= 10; ++update) {
        if (frameRan(20)) ran.push_back(update);
    }
    EXPECT_EQ(ran, (std::vector<int>{2, 4, 5, 7, 9, 10}));
    auto* data = static_cast<ZinMovieCIHData*>(Level(0)->mData);
    data->mFrameRemainder = 0;
    EXPECT_EQ(frameRan(100), 3);
    EXPECT_EQ(data->mFrameRemainder, 1);

    // Recording: one frame per update, whatever the time; each frame leaves a marker.
    std::vector<std::string> markers;
    static std::vector<std::string>* gMarkers;
    gMarkers = &markers;
    gZinHostCallbacks.RecordFrameMarker = [](const char* text) { gMarkers->push_back(text); };
    QZ::IO::QZStreamMemory stream;
    ZinSetInputRecorder(&stream);
    EXPECT_EQ(frameRan(100), 1);
    EXPECT_EQ(frameRan(100), 1);
    EXPECT_EQ(markers.size(), 2u);
    ZinSetInputRecorder(nullptr);

    // Unloading _level0 during a frame ends that update's frames.
    ZinLoadMovie("", "_level0");
    EXPECT_EQ(frameRan(100), 1);
    EXPECT_NE(Level(0)->Kind(), uint32_t(kZinInstMovie));
    const int32_t clock = gZinRuntimeClock;
    ZinUpdate(100, ~0u);
    EXPECT_EQ(gZinRuntimeClock, clock + 1);  // no movie: the clock moves by one
}

// What one runtime moved (its clock, the pointer, the script version its first movie gave, the
// transform stack's depth warning) starts afresh in the next runtime of the process.
TEST_F(ZinPlayerTest, ASecondRuntimeStartsItsWordsAfresh) {
    mHost.Add("Seven", MB::Movie(320, 240, 33, 7));
    mHost.Add("Plain", Simple(33));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) {
            ZinShutdown();
            ASSERT_EQ(ZinInitialize(nullptr, 1), 1);
        }
        EXPECT_EQ(gZinRuntimeClock, 0);
        EXPECT_EQ(gZinPointer.x, 0);
        EXPECT_EQ(gZinPointer.y, 0);
        EXPECT_EQ(gZinScriptVersion, 0);
        EXPECT_EQ(gZinTransformOverflows, 0u);

        ZinLoadMovie(round == 0 ? "Seven" : "Plain", "_level0");
        mHost.Frame(0);
        EXPECT_EQ(gZinScriptVersion, round == 0 ? 7 : 6);
        ZinQueuePointerInput(40, 50);
        ZinQueueKeyInput(0, 5, 1);
        const int32_t clock = gZinRuntimeClock;
        mHost.Frame(33);
        EXPECT_EQ(gZinRuntimeClock, clock + 33);
        EXPECT_EQ(gZinPointer.x, 40);
        EXPECT_EQ(gZinPointer.y, 50);

        const size_t printed = mPrint.Text().size();
        const ZinMatrix2x3 identity{};
        const ZinColorPair colour{};
        const int32_t index = gZinTransformStack.mIndex;
        while (gZinTransformStack.Push(identity, colour)) {
        }
        gZinTransformStack.mIndex = index;
        EXPECT_EQ(gZinTransformOverflows, 1u);
        EXPECT_NE(mPrint.Text().find("nest deeper than the 128 transform entries", printed), std::string::npos);
    }
}

// A native that answers whether the pending-release list is empty.
ZinValue* Drained(ZinValue*, int32_t) {
    return gZinPendingReleaseList && gZinPendingReleaseList->Count() != 0 ? static_cast<ZinValue*>(gZinFalse) : gZinTrue;
}

TEST_F(ZinPlayerTest, FusedCallsAssignmentsAndTheClockRunInAPlayingMovie) {
    gZinGlobalObject->mTable.Set(ZinString("drained"), ZinCreateNativeFunction(Drained));
    using C = MB::Constant;
    auto S = [](const char* s) { return C::String(s); };
    auto traceVariable = [&](MB::Code& c, const char* name) { c.Text(0xA4, name).Op(kTrace); };
    // trace(drained()): made temporaries are gone only after a drain.
    auto traceDrained = [&](MB::Code& c) { c.Push({C::Integer(0), S("drained")}).Op(kCallFunction).Op(kTrace); };
    MB::Movie movie = Simple(33, 3);
    MB::Code first;
    // Pool entries 0 and 1 name the function and the method for the Constant8 forms.
    first.ConstantPool({S("make"), S("m")});
    first.Op(0x34).Op(kTrace);
    // make(a) and o.m(a) note their argument in "last" and answer a new String.
    first.DefineFunction("make", {"a"}, [&](MB::Code& body) {
        body.Push({S("last"), S("a")}).Op(kGetVariable).Op(kSetVariable);
        body.Push({S("made:"), S("a")}).Op(kGetVariable).Op(0x47).Op(kReturn);
    });
    first.Push({S("o"), C::Integer(0)}).Op(0x43).Op(kSetVariable);
    first.Push({S("o")}).Op(kGetVariable).Push({S("m")});
    first.DefineFunction("", {"a"}, [&](MB::Code& body) {
        body.Push({S("last"), S("a")}).Op(kGetVariable).Op(kSetVariable);
        body.Push({S("m:"), S("a")}).Op(kGetVariable).Op(0x47).Op(kReturn);
    });
    first.Op(0x4F);
    // Each form once, each followed by what it left: the argument the callee saw, the assigned
    // result, and whether the temporaries were drained.
    first.Push({S("a1"), C::Integer(1), S("make")}).Op(0x5B);
    traceDrained(first);
    traceVariable(first, "last");
    first.Push({S("v2"), S("a2"), C::Integer(1), S("make")}).Op(0x5C);
    traceDrained(first);
    traceVariable(first, "v2");
    first.Push({S("a3"), C::Integer(1), S("o")}).Op(kGetVariable).Push({S("m")}).Op(0x5D);
    traceDrained(first);
    traceVariable(first, "last");
    first.Push({S("v4"), S("a4"), C::Integer(1), S("o")}).Op(kGetVariable).Push({S("m")}).Op(0x5E);
    traceDrained(first);
    traceVariable(first, "v4");
    first.Push({S("a5"), C::Integer(1)}).Byte(0xB0, 0);
    traceDrained(first);
    traceVariable(first, "last");
    first.Push({S("v6"), S("a6"), C::Integer(1)}).Byte(0xB1, 0);
    traceDrained(first);
    traceVariable(first, "v6");
    first.Push({S("a7"), C::Integer(1), S("o")}).Op(kGetVariable).Byte(0xB2, 1);
    traceDrained(first);
    traceVariable(first, "last");
    first.Push({S("v8"), S("a8"), C::Integer(1), S("o")}).Op(kGetVariable).Byte(0xB3, 1);
    traceDrained(first);
    traceVariable(first, "v8");
    first.Push({S("v9")}).Op(0x72);
    traceDrained(first);
    first.Text(0xA4, "v9").Op(0x44).Op(kTrace);  // typeof: a number
    traceVariable(first, "v9");
    // With a value left below, the stack is not empty after the call: no drain until it goes.
    first.Push({S("kept"), S("a10"), C::Integer(1), S("make")}).Op(0x5B);
    traceDrained(first);
    first.Op(kPop);
    traceDrained(first);
    // A callee that throws leaves nothing to pop or assign: the block ends there.
    first.DefineFunction("fail", {}, [&](MB::Code& body) { body.Push({S("thrown")}).Op(0x2A); });
    first.Push({S("v11"), C::Integer(0), S("fail")}).Op(0x5C);
    first.Push({S("not reached")}).Op(kTrace).End();
    movie.RootFrames()[0].DoAction(first);
    movie.RootFrames()[1].DoAction(MB::Code().Op(0x34).Op(kTrace).Text(0xA4, "v11").Op(kTrace).End());
    movie.RootFrames()[2].DoAction(MB::Code().Op(0x34).Op(kTrace).Op(0x07).End());
    mHost.Add("Main", movie);
    ZinLoadMovie("Main", "_level0");
    std::vector<int32_t> clocks;
    std::vector<std::string> traces;
    for (int frame = 0; frame < 3; ++frame) {
        clocks.push_back(gZinRuntimeClock);
        mHost.Frame(33);
        for (const std::string& line : Traces()) traces.push_back(line);
    }
    const std::vector<std::string> expected = {
        std::to_string(clocks[0]),
        "true", "a1",
        "true", "made:a2",
        "true", "a3",
        "true", "m:a4",
        "true", "a5",
        "true", "made:a6",
        "true", "a7",
        "true", "m:a8",
        "true", "number", "0",
        "false", "true",
        std::to_string(clocks[1]), "",  // v11 was never assigned
        std::to_string(clocks[2]),
    };
    EXPECT_EQ(traces, expected);
    // The clock moves by one frame interval for each frame the movie plays (the first update, which
    // bound the movie, moved it by 1 only).
    EXPECT_EQ(clocks[2] - clocks[1], 33);
    EXPECT_LT(clocks[0], clocks[1]);
    EXPECT_EQ(gZinExecContext.mStack.mCount, 0);
}

TEST_F(ZinPlayerTest, NamedCallsVariablesAndTheirCapacities) {
    MB::Movie movie = Simple();
    MB::Code code;
    code.Push({MB::Constant::String("v"), MB::Constant::String("hello")}).Op(kSetVariable);
    code.DefineFunction("echo", {"a"}, [](MB::Code& body) {
        body.Push({MB::Constant::String("a")}).Op(kGetVariable).Op(kReturn);
    });
    code.End();
    movie.RootFrames()[0].DoAction(code);
    mHost.Add("Main", movie);
    ZinLoadMovie("Main", "_level0");
    mHost.Frame();
    char buffer[64];
    ZinGetVariableAsString("v", buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "hello");
    ZinGetVariableAsString("v", buffer, 4);
    EXPECT_STREQ(buffer, "hel");
    ZinGetVariableAsString("missing", buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "");  // undefined's text under version 6
    ZinCallFunction("echo", buffer, sizeof(buffer), nullptr, 1, "text");
    EXPECT_STREQ(buffer, "text");
    ZinCallFunction("echo", buffer, 3, "_level0", 2, "text", "more");
    EXPECT_STREQ(buffer, "te");
    std::strcpy(buffer, "unchanged");
    const char* a = "x";
    ZinCallFunction("echo", buffer, sizeof(buffer), nullptr, 33, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a,
                    a, a, a, a, a, a, a, a, a, a, a, a, a, a, a);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(gZinExecContext.mStack.mCount, 0);
}

// A recorded stream: a movie name at time 0, key inputs, a marker, host data.
std::vector<uint8_t> RecordedStream() {
    std::vector<uint8_t> s;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) s.push_back(uint8_t(v >> (8 * i)));
    };
    u32(0);
    s.push_back(6);
    for (char c : std::string("Main")) s.push_back(uint8_t(c));
    s.push_back(0);
    for (uint32_t t = 1; t < 6; ++t) {
        u32(t);
        u32(ZinKeyInputWord(0, 65, 1));
        u32(t);
        s.push_back(3);
        u32(t);
        s.push_back(7);
        s.push_back(0);
        s.push_back(3);
        s.push_back(0);
        s.insert(s.end(), {1, 2, 3});
    }
    return s;
}

TEST_F(ZinPlayerTest, PlaybackStreamsEndCleanlyWhateverTheirBytes) {
    mHost.Add("Main", Simple(33, 3));
    ZinLoadMovie("Main", "_level0");
    mHost.Frame();
    const std::vector<uint8_t> whole = RecordedStream();
    std::vector<std::vector<uint8_t>> streams = {whole};
    for (size_t cut : {size_t(3), size_t(7), size_t(12), whole.size() - 2}) {
        streams.emplace_back(whole.begin(), whole.begin() + long(cut));
    }
    std::mt19937 random(7);
    for (int i = 0; i < 20; ++i) {
        std::vector<uint8_t> bytes(1 + random() % 200);
        for (uint8_t& b : bytes) b = uint8_t(random() % 8 == 0 ? random() : random() % 12);
        streams.push_back(bytes);
    }
    // The host hears the end of a stream read to its end as (1, 0).
    static std::vector<std::pair<int32_t, int32_t>> ends;
    ends.clear();
    gZinHostCallbacks.PlaybackEnd = [](int32_t finished, int32_t reserved) { ends.emplace_back(finished, reserved); };
    for (const std::vector<uint8_t>& stream : streams) {
        // Each stream on the heap of its own size, so reads past it are caught.
        auto* copy = new uint8_t[stream.size()];
        std::memcpy(copy, stream.data(), stream.size());
        ZinStartInputPlayback(copy, stream.size());
        for (int update = 0; update < 40 && ZinInputPlaybackRunning(); ++update) ZinUpdate(2, ~0u);
        ZinStartInputPlayback(nullptr, 0);
        delete[] copy;
        if (&stream == &streams.front()) {
            EXPECT_EQ(ends, (std::vector<std::pair<int32_t, int32_t>>{{1, 0}}));
        }
    }
    EXPECT_FALSE(ZinInputPlaybackRunning());
    for (const auto& end : ends) EXPECT_EQ(end, (std::pair<int32_t, int32_t>{1, 0}));
}

// Whole runs from memory to shutdown, twice: every block of the runtime and the host goes back.
TEST(ZinPlayerRun, LoadPlayAndShutDownTwice) {
    for (int run = 0; run < 2; ++run) {
        QZTest::ZinCountingHost counting(true);
        ASSERT_EQ(ZinInitMemory(65536, 16384, 65536, 16384), 1);
        ASSERT_EQ(ZinInitialize(nullptr, 1), 1);
        {
            Host host;
            MB::Movie lib = Simple();
            const int32_t box = lib.AddSprite();
            lib.SpriteFrames(box).resize(2);
            lib.AddExport("Box", box);
            host.Add("Lib", lib);
            MB::Movie main = Simple(33, 2);
            const int32_t slot = main.AddImport("Lib", "Box");
            MB::Place place;
            place.flags = 2;
            place.character = slot;
            main.RootFrames()[0].Place2(place);
            main.RootFrames()[1].DoAction(TraceEnd("tick"));
            host.Add("Main", main);
            ZinLoadMovie("Main", "_level0");
            for (int i = 0; i < 6; ++i) host.Frame(40);
            ZinShutdown();
            EXPECT_EQ(gZinObjectPool->LiveCount(), 0u);
            EXPECT_EQ(gZinMainPool->LiveCount(), 0u);
        }
        ZinShutdownMemory();
        EXPECT_EQ(counting.BytesInUse(), 0u);
    }
}

}  // namespace
