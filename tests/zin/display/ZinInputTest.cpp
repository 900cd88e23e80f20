// Queued input on builder movies: the words of touches and keys turned into clip events, button
// states, drags, focus and listener calls, seen as the traces of the handlers they run.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/io/QZStreamMemory.h"
#include "tests/support/ZinTestHost.h"
#include "tests/zin/display/ZinMovieHost.h"
#include "tests/zin/vm/ZinVmFixture.h"
#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinDisplayList.h"
#include "zin/display/ZinInput.h"
#include "zin/display/ZinInstance.h"
#include "zin/display/ZinPlayer.h"
#include "zin/display/ZinTextRenderRequest.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinLimits.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinVariables.h"

namespace {

using namespace QZTest;


// target.member = function () { trace(text); }
void Handler(MB::Code& code, const std::string& target, const std::string& member, const std::string& text) {
    code.Text(0xA4, target).Push({S(member)});
    code.DefineFunction("", {}, [text](MB::Code& body) { body.Push({S(text)}).Op(kTrace); });
    code.Op(0x4F);
}

class ZinInputTest : public ZinRuntimeFixture {
protected:
    void TearDown() override {
        gZinExecContext.PopN(gZinExecContext.mStack.mCount);
        ZinRuntimeFixture::TearDown();
    }
    // The movie in _level0, run until its first frame's script ran.
    void Load(const MB::Movie& movie) {
        mHost.Add("Main", movie);
        ZinLoadMovie("Main", "_level0");
        for (int i = 0; i < 3; ++i) mHost.Frame();
        mPrint.Text();
    }
    // Queues a touch's pair of words, then runs frames until the queue is empty and one more, so
    // that the queued handlers ran; answers the traces.
    std::vector<std::string> Touch(int32_t x, int32_t y, int32_t event) {
        ZinQueuePointerInput(x, y);
        ZinQueueKeyInput(0, event, 1);
        return Frames();
    }
    std::vector<std::string> Key(int32_t code, int32_t event) {
        // Words are taken in pairs: the key word goes with one that nothing answers.
        ZinQueueKeyInput(code, event, 0);
        ZinQueueKeyInput(99, 2, 0);
        return Frames();
    }
    std::vector<std::string> Frames(int count = 2) {
        const size_t before = mPrint.Text().size();
        for (int i = 0; i < count; ++i) mHost.Frame();
        return ZinTraceLines(mPrint.Text().substr(before));
    }
    static ZinInstance* Clip(const char* path) { return ZinAsClip(ZinResolvePath(ZinGetLevel(0), nullptr, ZinString(path))); }

    Host mHost;
    ZinCapturingPrint mPrint;
};

// A shape 50 by 50 in a sprite: a clip that can be hit.
struct Box {
    int32_t sprite;
};
Box AddBox(MB::Movie& movie) {
    const int32_t shape = movie.AddShape({0, 0, 50, 50});
    const int32_t sprite = movie.AddSprite();
    movie.SpriteFrames(sprite).resize(1);
    movie.SpriteFrames(sprite)[0].Place2(At(shape, 1, "s", 0, 0)).DoAction(MB::Code().Op(0x07).End());
    return {sprite};
}

TEST_F(ZinInputTest, PointerEventsOfClips) {
    MB::Movie movie(320, 480, 33);
    const Box box = AddBox(movie);
    MB::Code code;
    for (const char* clip : {"a", "b"}) {
        for (const char* e : {"onPress", "onRelease", "onReleaseOutside", "onRollOver", "onRollOut", "onDragOver",
                              "onDragOut"}) {
            Handler(code, clip, e, std::string(clip) + " " + (e + 2));
        }
    }
    code.Op(0x07).End();
    movie.RootFrames().resize(1);
    movie.RootFrames()[0].Place2(At(box.sprite, 1, "a", 0, 0)).Place2(At(box.sprite, 2, "b", 200, 0)).DoAction(code);
    Load(movie);
    // Press on a: roll over and press (calls of other events go to the queue's head, roll events
    // to its tail); move off and back: drag out, drag over; release on it.
    EXPECT_EQ(Touch(10, 10, 0), (std::vector<std::string>{"a Press", "a RollOver"}));
    EXPECT_EQ(Touch(100, 10, 5), std::vector<std::string>{"a DragOut"});
    EXPECT_EQ(Touch(20, 10, 5), std::vector<std::string>{"a DragOver"});
    EXPECT_EQ(Touch(20, 10, 1), std::vector<std::string>{"a Release"});
    // Press, move off, release outside.
    EXPECT_EQ(Touch(10, 10, 0), std::vector<std::string>{"a Press"});
    EXPECT_EQ(Touch(100, 10, 5), std::vector<std::string>{"a DragOut"});
    EXPECT_EQ(Touch(100, 10, 1), std::vector<std::string>{"a ReleaseOutside"});
    // The drag out left nothing hovered: the pointer over a rolls over it again; another clip
    // takes the roll; the hovered clip rolls out only once the pointer has left it.
    EXPECT_EQ(Touch(10, 10, 5), std::vector<std::string>{"a RollOver"});
    EXPECT_EQ(Touch(210, 10, 5), (std::vector<std::string>{"a RollOut", "b RollOver"}));
    EXPECT_EQ(Touch(220, 20, 5), std::vector<std::string>{});
    EXPECT_EQ(Touch(300, 300, 5), std::vector<std::string>{"b RollOut"});
    EXPECT_EQ(Touch(310, 300, 5), std::vector<std::string>{});
    // While b is dragged (held where it is), a released over itself gets releaseOutside.
    ZinAnimationTarget* target = ZinCurrentTarget();
    ZinInstance* b = Clip("b");
    ASSERT_NE(b, nullptr);
    b->AddRef();
    ZinValue* old = target->mDragged;
    target->mDragged = b;
    if (old) old->Release();
    for (float& bound : target->mDragBounds) bound = -9999.0f;
    target->mDragOffset[0] = 10 - 200;
    target->mDragOffset[1] = 10;
    EXPECT_EQ(Touch(10, 10, 0), (std::vector<std::string>{"a Press", "a RollOver"}));
    EXPECT_EQ(Touch(10, 10, 1), std::vector<std::string>{"a ReleaseOutside"});
    EXPECT_EQ(ZinToNumber(ZinGetVariable(b, "_x")), 200);
    gZinUndefined->AddRef();
    target->mDragged = gZinUndefined;
    b->Release();
}

TEST_F(ZinInputTest, AnAncestorWithHandlersTakesThePointerFromItsChildren) {
    // p holds the box "kid" under the same point; kid's handlers are set first, so it comes first
    // in the input set.
    MB::Movie movie(320, 480, 33);
    const Box box = AddBox(movie);
    const int32_t panel = movie.AddSprite();
    movie.SpriteFrames(panel).resize(1);
    movie.SpriteFrames(panel)[0].Place2(At(box.sprite, 1, "kid", 0, 0)).DoAction(MB::Code().Op(0x07).End());
    MB::Code code;
    for (const char* clip : {"p.kid", "p"}) {
        for (const char* e : {"onPress", "onRelease"}) Handler(code, clip, e, std::string(clip) + " " + (e + 2));
    }
    code.Op(0x07).End();
    movie.RootFrames().resize(1);
    movie.RootFrames()[0].Place2(At(panel, 1, "p", 0, 0)).DoAction(code);
    Load(movie);
    EXPECT_EQ(Touch(10, 10, 0), std::vector<std::string>{"p Press"});
    EXPECT_EQ(Touch(10, 10, 1), std::vector<std::string>{"p Release"});
}

TEST_F(ZinInputTest, InheritedHandlersRunBoundToTheClip) {
    MB::Movie movie(320, 480, 33);
    const Box box = AddBox(movie);
    MB::Code code;
    // proto = {}; proto.onPress = function () { trace(this._name); trace(_name); }; a.__proto__ = proto
    code.Push({S("proto"), I(0)}).Op(0x43).Op(0x1D);
    code.Text(0xA4, "proto").Push({S("onPress")});
    code.DefineFunction("", {}, [](MB::Code& body) {
        body.Text(0xA4, "this").Push({S("_name")}).Op(0x4E).Op(kTrace);
        body.Text(0xA4, "_name").Op(kTrace);
    });
    code.Op(0x4F);
    code.Text(0xA4, "a").Push({S("__proto__")}).Text(0xA4, "proto").Op(0x4F);
    code.Op(0x07).End();
    movie.RootFrames().resize(1);
    movie.RootFrames()[0].Place2(At(box.sprite, 1, "a", 0, 0)).DoAction(code);
    Load(movie);
    ZinInstance* a = ZinAsClip(ZinResolvePath(ZinGetLevel(0), nullptr, ZinString("a")));
    ASSERT_NE(a, nullptr);
    // The handler is seen through the prototype: the clip takes input.
    EXPECT_TRUE(ZinUpdateEventHandlerFlags(a));
    ZinCurrentTarget()->mInputSet.AddOnce(a);
    EXPECT_EQ(Touch(10, 10, 0), (std::vector<std::string>{"a", "a"}));
}

TEST_F(ZinInputTest, QueueAndWords) {
    MB::Movie movie(320, 480, 33);
    movie.RootFrames().resize(1);
    movie.RootFrames()[0].DoAction(MB::Code().Op(0x07).End());
    Load(movie);
    ZinAnimationTarget* target = ZinCurrentTarget();
    ASSERT_NE(target, nullptr);
    auto words = [target] { return std::vector<uint32_t>(target->mQueuedInputs, target->mQueuedInputs + target->mQueuedInputCount); };
    const uint32_t a = ZinKeyInputWord(1, 0, 0), b = ZinKeyInputWord(2, 0, 0);
    EXPECT_EQ(target->QueueInput(a), 1);
    EXPECT_EQ(target->QueueInput(a), 0);
    EXPECT_EQ(words(), std::vector<uint32_t>{a});
    target->mQueuedInputCount = 0;
    for (uint32_t w : {a, b, a}) target->QueueInput(w);
    EXPECT_EQ(words(), (std::vector<uint32_t>{a, b, a}));
    // Three words: two are taken this step, the third waits.
    target->ProcessQueuedInput();
    EXPECT_EQ(words(), std::vector<uint32_t>{a});
    target->ProcessQueuedInput();
    EXPECT_TRUE(words().empty());
    // Pointer words decode every x and y of 15 bits.
    for (int32_t v = -16384; v <= 16383; ++v) {
        for (const auto& [x, y] : {std::pair<int32_t, int32_t>{v, 0}, {0, v}}) {
            target->ProcessInputWord(ZinPointerInputWord(x, y), true);
            ASSERT_EQ(gZinPointer.x, x);
            ASSERT_EQ(gZinPointer.y, y);
        }
    }
    // Extended words: only codes 501 and 502 with a state inside their tables.
    EXPECT_EQ(target->QueueExtendedInput(1, 2, 3, 501), 1);
    EXPECT_EQ(target->mExtendedInput501[3].mValues[1], 2u);
    EXPECT_EQ(target->QueueExtendedInput(1, 2, 10, 501), 0);
    EXPECT_EQ(target->QueueExtendedInput(1, 2, 19, 502), 1);
    EXPECT_EQ(target->QueueExtendedInput(1, 2, 20, 502), 0);
    EXPECT_EQ(target->QueueExtendedInput(1, 2, -1, 502), 0);
    EXPECT_EQ(target->QueueExtendedInput(1, 2, 0, 503), 0);
    target->mQueuedInputCount = 0;
    // Recorded, an analog word carries its four values; played back, they fill the table again.
    static std::vector<uint8_t>* recorded;
    std::vector<uint8_t> bytes;
    recorded = &bytes;
    gZinHostCallbacks.RecordWrite = [](const void* data, uint32_t length) {
        recorded->insert(recorded->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
    };
    QZ::IO::QZStreamMemory stream;
    ZinSetInputRecorder(&stream);
    EXPECT_EQ(target->QueueExtendedInput(7, 8, 4, 501), 1);
    ZinSetInputRecorder(nullptr);
    ASSERT_EQ(bytes.size(), 24u);
    uint32_t record[6];
    std::memcpy(record, bytes.data(), sizeof(record));
    EXPECT_EQ(record[1], ZinKeyInputWord(501, 0, 4));
    EXPECT_EQ((std::vector<uint32_t>(record + 2, record + 6)), (std::vector<uint32_t>{7, 8, 4, 501}));
    target->mQueuedInputCount = 0;
    target->mExtendedInput501[4] = {};
    ZinStartInputPlayback(bytes.data(), bytes.size());
    ZinUpdate(33, ~0u);
    ZinStartInputPlayback(nullptr, 0);
    EXPECT_EQ(target->mExtendedInput501[4].mValues[0], 7u);
    EXPECT_EQ(target->mExtendedInput501[4].mValues[1], 8u);
    target->mQueuedInputCount = 0;
}

TEST_F(ZinInputTest, DragBoundsAndInputMask) {
    MB::Movie movie(320, 480, 33);
    const Box box = AddBox(movie);
    MB::Code code;
    Handler(code, "a", "onPress", "a Press");
    Handler(code, "b", "onPress", "b Press");
    code.Op(0x07).End();
    movie.RootFrames().resize(1);
    movie.RootFrames()[0].Place2(At(box.sprite, 1, "a", 0, 0)).Place2(At(box.sprite, 2, "b", 200, 0)).DoAction(code);
    Load(movie);
    ZinAnimationTarget* target = ZinCurrentTarget();
    ZinValue* a = ZinResolvePath(ZinGetLevel(0), nullptr, ZinString("a"));
    ASSERT_NE(a, nullptr);
    // A drag with a left bound of 10: the pointer at 4 leaves the clip at 10; unbounded it follows.
    a->AddRef();
    target->mDragged = a;
    target->mDragOffset[0] = target->mDragOffset[1] = 0;
    for (float& bound : target->mDragBounds) bound = -9999.0f;
    target->mDragBounds[0] = 10;
    gZinPointer = {4, 7};
    target->ProcessQueuedInput();
    EXPECT_EQ(ZinToNumber(ZinGetVariable(a, "_x")), 10);
    target->mDragBounds[0] = -9999.0f;
    target->ProcessQueuedInput();
    EXPECT_EQ(ZinToNumber(ZinGetVariable(a, "_x")), 4);
    target->mDragged = gZinUndefined;
    a->Release();
    ZinSetVariable(a, "_x", ZinCreateInteger(0));
    // With the input mask on b, a takes no press.
    ZinSetInputMask("_level0.b");
    EXPECT_EQ(Touch(10, 10, 0), std::vector<std::string>{});
    EXPECT_EQ(Touch(10, 10, 1), std::vector<std::string>{});
    EXPECT_EQ(Touch(210, 10, 0), std::vector<std::string>{"b Press"});
    Touch(210, 10, 1);
    ZinSetInputMask(nullptr);
    EXPECT_EQ(Touch(10, 10, 0), std::vector<std::string>{"a Press"});
}

TEST_F(ZinInputTest, ListenersHearKeysAndWheels) {
    MB::Movie movie(320, 480, 33);
    MB::Code code;
    // listener = {}; listener.onKeyDown = function () { trace(Key.getCode()); }; Key.addListener(listener)
    code.Push({S("listener"), I(0)}).Op(0x43).Op(0x1D);
    code.Text(0xA4, "listener").Push({S("onKeyDown")});
    code.DefineFunction("", {}, [](MB::Code& body) {
        body.Push({I(0)}).Text(0xA4, "Key").Push({S("getCode")}).Op(0x52).Op(kTrace);
    });
    code.Op(0x4F);
    code.Text(0xA4, "listener").Push({S("onMouseWheel")});
    code.DefineFunction("", {"step"}, [](MB::Code& body) { body.Text(0xA4, "step").Op(kTrace); });
    code.Op(0x4F);
    for (const char* object : {"Key", "Mouse"}) {
        code.Text(0xA4, "listener").Push({I(1)}).Text(0xA4, object).Push({S("addListener")}).Op(0x52).Op(0x17);
    }
    code.Op(0x07).End();
    movie.RootFrames().resize(1);
    movie.RootFrames()[0].DoAction(code);
    Load(movie);
    // Code 14 is the up arrow.
    EXPECT_EQ(Key(14, 0), std::vector<std::string>{"38"});
    EXPECT_EQ(Key(14, 1), std::vector<std::string>{});
    // Wheel steps: the code, negative for event 4.
    ZinQueuePointerInput(1, 1);
    ZinQueueKeyInput(3, 4, 1);
    EXPECT_EQ(Frames(), std::vector<std::string>{"-3"});
}

TEST_F(ZinInputTest, TouchesOnButtonsAndKeyConditions) {
    Load(ButtonMovie());
    ZinInstance* button = ZinAsClip(ZinResolvePath(ZinGetLevel(0), nullptr, ZinString("panel.btn_0_0")));
    ASSERT_NE(button, nullptr);
    auto state = [button] { return static_cast<ZinButtonCIHData*>(button->mData)->mState; };
    EXPECT_EQ(state(), 1u);
    // The frame's button instance list held one button: its descriptor keeps that high-water mark.
    EXPECT_EQ(gZinLimitDescriptors[kZinLimitButtonInstances].mUsed, 1);
    // Its up record is placed as a child.
    ASSERT_NE(button->mData->ChildList(), nullptr);
    EXPECT_NE(*button->mData->ChildList(), nullptr);
    // A touch: over and roll over, down and press, then over and release.
    EXPECT_EQ(Touch(10, 10, 0), (std::vector<std::string>{"rollOver", "press"}));
    EXPECT_EQ(state(), 4u);
    EXPECT_EQ(Touch(10, 10, 1), std::vector<std::string>{"release"});
    EXPECT_EQ(state(), 2u);
    // Pressed, moved off, released: release outside and up.
    EXPECT_EQ(Touch(12, 10, 0), std::vector<std::string>{"press"});
    EXPECT_EQ(Touch(100, 10, 5), std::vector<std::string>{});
    EXPECT_EQ(state(), 2u);
    EXPECT_EQ(Touch(100, 10, 1), std::vector<std::string>{"releaseOutside"});
    EXPECT_EQ(state(), 1u);
    // A key-press condition runs once per down event.
    EXPECT_EQ(Key(14, 0), std::vector<std::string>{"key 14"});
    EXPECT_EQ(Key(14, 1), std::vector<std::string>{});
    EXPECT_EQ(Key(15, 0), std::vector<std::string>{});
}

TEST_F(ZinInputTest, ClipEventBlocksAndHandlers) {
    MB::Movie movie(320, 480, 33);
    const Box box = AddBox(movie);
    MB::Place place = At(box.sprite, 1, "c", 0, 0);
    place.flags |= 0x80;
    const std::pair<uint32_t, const char*> blocks[] = {{0x2, "static enterFrame"}, {0x4, "unload 1"}, {0x4, "unload 2"},
                                                       {0x200, "initialize"},      {0x40000, "construct"}};
    for (const auto& [events, text] : blocks) {
        MB::ClipAction action;
        action.events = events;
        action.code = Trace(text);
        // The blocks that run at once run as functions: `var v; v = 5` stays in their activation.
        if (events == 0x40000) action.code.Push({S("v")}).Op(0x41).Push({S("v"), I(5)}).Op(kSetVariable);
        action.code.End();
        place.clipActions.push_back(action);
    }
    MB::Code code;
    code.Push({S("placed")}).Op(kTrace);
    code.Text(0xA4, "c.v").Op(0x44).Op(kTrace);
    Handler(code, "c", "onEnterFrame", "dynamic enterFrame");
    Handler(code, "c", "onUnload", "onUnload");
    code.Op(0x07).End();
    movie.RootFrames().resize(1);
    movie.RootFrames()[0].Place2(place).DoAction(code);
    mHost.Add("Main", movie);
    ZinLoadMovie("Main", "_level0");
    // initialize and construct run once, at placement, before the frame's script; enterFrame waits
    // for the clip's second step.
    EXPECT_EQ(Frames(1), (std::vector<std::string>{"initialize", "construct", "placed", "undefined"}));
    // Both enterFrames run. The static block is dispatched first and the handler after it, each to
    // the queue's head, so the handler runs first.
    EXPECT_EQ(Frames(1), (std::vector<std::string>{"dynamic enterFrame", "static enterFrame"}));
    EXPECT_EQ(Frames(1), (std::vector<std::string>{"dynamic enterFrame", "static enterFrame"}));
    // Leaving the stage: the first unload block alone, then the onUnload member.
    ZinInstance* c = Clip("c");
    ASSERT_NE(c, nullptr);
    const size_t before = mPrint.Text().size();
    {
        ZinLockGuard lock;
        ZinDisplayList::RemoveChild(ZinGetLevel(0)->mData->ChildList(), c);
    }
    EXPECT_EQ(ZinTraceLines(mPrint.Text().substr(before)), (std::vector<std::string>{"unload 1", "onUnload"}));
    EXPECT_EQ(Frames(1), std::vector<std::string>{});
}

TEST_F(ZinInputTest, HandlersInGlobalFlagEveryClip) {
    MB::Movie movie(320, 480, 33);
    const Box box = AddBox(movie);
    MB::Code code;
    Handler(code, "_global", "onPress", "global press");
    code.Op(0x07).End();
    movie.RootFrames().resize(1);
    movie.RootFrames()[0].Place2(At(box.sprite, 1, "a", 0, 0)).Place2(At(box.sprite, 2, "b", 200, 0)).DoAction(code);
    Load(movie);
    for (const char* name : {"a", "b"}) {
        ZinInstance* clip = Clip(name);
        ASSERT_NE(clip, nullptr);
        EXPECT_TRUE(ZinUpdateEventHandlerFlags(clip)) << name;
        EXPECT_NE(clip->GetPropertyTable()->mHandlerFlags & 0x400u, 0u) << name;
        // Already flagged: nothing new.
        EXPECT_FALSE(ZinUpdateEventHandlerFlags(clip)) << name;
    }
}

// In a's script: tag = "a"; _root.listener = {tag: "listener"}; _root.listener.onKeyDown = function () {
// trace(tag); }; Key.addListener(_root.listener)
TEST_F(ZinInputTest, ListenerObjectsRunHandlersOfOtherClipsAsTheirBase) {
    MB::Movie movie(320, 480, 33);
    const int32_t sprite = movie.AddSprite();
    movie.SpriteFrames(sprite).resize(1);
    MB::Code inner;
    inner.Push({S("tag"), S("a")}).Op(kSetVariable);
    inner.Text(0xA4, "_root").Push({S("listener"), S("tag"), S("listener"), I(1)}).Op(0x43).Op(0x4F);
    inner.Text(0xA4, "_root").Push({S("listener")}).Op(0x4E).Push({S("onKeyDown")});
    inner.DefineFunction("", {}, [](MB::Code& body) { body.Text(0xA4, "tag").Op(kTrace); });
    inner.Op(0x4F);
    inner.Text(0xA4, "_root").Push({S("listener")}).Op(0x4E).Push({I(1)}).Text(0xA4, "Key").Push({S("addListener")});
    inner.Op(0x52).Op(kPop).Op(0x07).End();
    movie.SpriteFrames(sprite)[0].DoAction(inner);
    movie.RootFrames().resize(1);
    movie.RootFrames()[0].Place2(Named(sprite, 1, "a")).DoAction(MB::Code().Op(0x07).End());
    Load(movie);
    EXPECT_EQ(Key(14, 0), std::vector<std::string>{"listener"});
}

TEST_F(ZinInputTest, TextFieldsUnderThePointerScrollOnTheWheel) {
    const uint8_t savedInput = gZinEditTextInput;
    gZinEditTextInput = 1;
    // Every text takes ten lines.
    gZinHostCallbacks.TextRender = [](ZinTextRenderRequest* request) -> ZinHostText* {
        request->mRenderResult = 10;
        return nullptr;
    };
    MB::Movie movie(320, 480, 33);
    MB::Code code;
    // createTextField("t", 1, 0, 0, 100, 100); t.text = "lines"; _global.onPress = function () {};
    code.Push({I(100), I(100), I(0), I(0), I(1), S("t"), I(6)}).Text(0xA4, "_root").Push({S("createTextField")});
    code.Op(0x52).Op(kPop);
    code.Text(0xA4, "t").Push({S("text"), S("lines")}).Op(0x4F);
    Handler(code, "_global", "onPress", "press");
    // wheel = {}; wheel.onMouseWheel = function (step) { trace(step); }; Mouse.addListener(wheel)
    code.Push({S("wheel"), I(0)}).Op(0x43).Op(kSetVariable);
    code.Text(0xA4, "wheel").Push({S("onMouseWheel")});
    code.DefineFunction("", {"step"}, [](MB::Code& body) { body.Text(0xA4, "step").Op(kTrace); });
    code.Op(0x4F);
    code.Text(0xA4, "wheel").Push({I(1)}).Text(0xA4, "Mouse").Push({S("addListener")}).Op(0x52).Op(kPop);
    code.Op(0x07).End();
    movie.RootFrames().resize(1);
    movie.RootFrames()[0].DoAction(code);
    Load(movie);
    ZinValue* t = ZinResolvePath(ZinGetLevel(0), nullptr, ZinString("t"));
    ASSERT_NE(ZinAsClip(t), nullptr);
    // The onPress a field holding members sees makes it a clip that can be under the pointer.
    ASSERT_NE(ZinAsClip(t)->mData->EnsureTable(), nullptr);
    EXPECT_TRUE(ZinUpdateEventHandlerFlags(ZinAsClip(t)));
    // Under the pointer the field takes the step as its scroll; the other listener hears the wheel.
    ZinQueuePointerInput(10, 10);
    ZinQueueKeyInput(3, 3, 1);
    EXPECT_EQ(Frames(), std::vector<std::string>{"3"});
    EXPECT_EQ(ZinToInteger(ZinGetVariable(t, "scroll")), 3);
    // Away from it the field keeps its line.
    ZinQueuePointerInput(300, 300);
    ZinQueueKeyInput(5, 3, 1);
    EXPECT_EQ(Frames(), std::vector<std::string>{"5"});
    EXPECT_EQ(ZinToInteger(ZinGetVariable(t, "scroll")), 3);
    gZinEditTextInput = savedInput;
}

}  // namespace
