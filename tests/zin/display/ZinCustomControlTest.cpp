// Custom controls: the once-only classification by members, the parameter string, the kind-16
// record with its renderable in the command stream, and host slots 37 and 38.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/zin/display/ZinMovieHost.h"
#include "tests/zin/vm/ZinVmFixture.h"
#include "zin/display/ZinCustomControl.h"
#include "zin/display/ZinInstance.h"
#include "zin/display/ZinMovie.h"
#include "zin/display/ZinRender.h"
#include "zin/vm/ZinExecContext.h"
#include "zin/vm/ZinVariables.h"
#include "zin/vm/ZinToString.h"

namespace {

using namespace QZTest;

// What the host callbacks were given, and the answers they give back. A test changes mNextHandle
// or mAccept between frames to steer the next call.
struct HostCalls {
    std::vector<std::string> mAccepted;
    std::vector<std::string> mCreated;
    std::vector<uintptr_t> mReleased;
    uintptr_t mNextHandle = 0x70;
    bool mAccept = true;
};
// The callback lambdas capture nothing, so they reach the running test's HostCalls through this
// pointer.
HostCalls* gCalls = nullptr;

// Body for a function-valued member, which the parameter string must leave out.
ZinValue* Ignore(ZinValue*, int32_t) { return gZinUndefined; }

// Installs recording host callbacks and shows a movie with three clips of one sprite on _level0.
// Members that a test sets after SetUp's single frame are still in time, since the clips are
// classified in the next Frame call.
class ZinCustomControlTest : public ZinRuntimeFixture {
protected:
    void SetUp() override {
        ZinRuntimeFixture::SetUp();
        gCalls = &mCalls;
        // Each slot gets a distinct non-null value, for example 0x125 for slot 37. These are
        // markers, not addresses that can be read.
        gZinHostCallbacks.GetSlot = [](ZinMovieContext*, int index, const void*) {
            return reinterpret_cast<void*>(uintptr_t(0x100 + index));
        };
        gZinHostCallbacks.AcceptCustomControl = [](const char* type) {
            gCalls->mAccepted.push_back(type);
            return gCalls->mAccept ? 1 : 0;
        };
        // The current handle is logged in decimal, so 0x70 appears as 112 and a null handle as 0.
        gZinHostCallbacks.CreateCustomControl = [](const char* type, const char* name, void*, void* current, int) {
            gCalls->mCreated.push_back(std::string(type) + " " + name + " " +
                                       std::to_string(reinterpret_cast<uintptr_t>(current)));
            return reinterpret_cast<void*>(gCalls->mNextHandle);
        };
        gZinHostCallbacks.ReleaseCustomControl = [](void* handle) {
            gCalls->mReleased.push_back(reinterpret_cast<uintptr_t>(handle));
        };
        // A sprite holding a shape, placed as "a", "b" and "c".
        MB::Movie movie = Simple();
        const int32_t shape = movie.AddShape({0, 0, 10, 10});
        const int32_t sprite = movie.AddSprite();
        movie.SpriteFrames(sprite).resize(1);
        movie.SpriteFrames(sprite)[0].Place2(Shape(shape, 1));
        movie.RootFrames()[0].Place2(Named(sprite, 1, "a")).Place2(Named(sprite, 2, "b")).Place2(Named(sprite, 3, "c"));
        mHost.Add("Main", movie);
        ZinLoadMovie("Main", "_level0");
        mHost.Frame();
        mRoot = ZinGetLevel(0);
        ASSERT_NE(mRoot, nullptr);
    }
    void TearDown() override {
        // Empties the execution stack while the runtime is still up.
        gZinExecContext.PopN(gZinExecContext.mStack.mCount);
        // The renderable count is checked after the runtime teardown, when the clips' controls
        // should have given theirs up. gCalls is cleared last because a release callback during
        // teardown writes through it.
        ZinRuntimeFixture::TearDown();
        EXPECT_EQ(ZinCustomControlRenderableCount(), 0);
        gCalls = nullptr;
    }
    ZinInstance* Clip(const char* name) { return ZinAsClip(mRoot->GetPropertyTable()->Get(ZinString(name))); }
    static void Set(ZinInstance* clip, const char* name, ZinValue* value) {
        clip->GetPropertyTable()->Set(ZinString(name), value);
    }
    static ZinValue* Text(const char* text) { return ZinCreateString(text); }
    // Null when the clip has no record or one of another kind; the kind check is what makes the
    // cast valid. Ask again after a frame rather than keeping the result, since a frame can change
    // the record.
    static ZinCustomControlInst* Control(ZinInstance* clip) {
        ZinCharacterInst* record = clip->Record();
        return record && record->Kind() == kZinInstCustomControl ? static_cast<ZinCustomControlInst*>(record) : nullptr;
    }
    // Builds the string directly, without a frame or a classification.
    static std::string Parameters(ZinInstance* clip) {
        ZinString out;
        ZinCustomControl::BuildParameters(out, clip);
        return out.CStr();
    }

    Host mHost;
    HostCalls mCalls;
    ZinInstance* mRoot = nullptr;
};

TEST_F(ZinCustomControlTest, ClassificationIsMadeOnceFromTheMembers) {
    ZinInstance* a = Clip("a");
    ZinInstance* b = Clip("b");
    ZinInstance* c = Clip("c");
    ASSERT_TRUE(a && b && c);
    // "a" is typed by _type although it also has _CustomControlType; "b" has no such member when
    // it is first looked at; "c" is typed by _CustomControlType.
    Set(a, "_type", Text("Slider"));
    Set(a, "_CustomControlType", Text("Other"));
    Set(a, "_w", ZinCreateInteger(10));
    Set(c, "_CustomControlType", Text("Web"));
    // Read before the frame, because the control record that takes this record's place must keep
    // its depth.
    const int32_t depth = a->Record()->mDepth;
    mHost.Frame();

    ZinCustomControlInst* control = Control(a);
    ASSERT_NE(control, nullptr);
    EXPECT_STREQ(control->mTypeName.CStr(), "Slider");
    EXPECT_STREQ(control->mTargetPath.CStr(), "/a");
    // Both orders are accepted, as the string follows the table's slot order. _type is absent,
    // while _CustomControlType counts as an ordinary parameter here.
    const std::string parameters = control->mParameters.CStr();
    EXPECT_TRUE(parameters == "_w=10&_CustomControlType=Other" || parameters == "_CustomControlType=Other&_w=10")
        << parameters;
    EXPECT_EQ(control->mDepth, depth);
    // One entry only: "c", typed by _CustomControlType, becomes a control without the accept
    // callback being asked.
    EXPECT_EQ(mCalls.mAccepted, std::vector<std::string>{"Slider"});
    EXPECT_EQ(Control(b), nullptr);
    // bClipOptionA is off: "c" becomes a control without asking the host for a handle.
    ASSERT_NE(Control(c), nullptr);
    EXPECT_TRUE(mCalls.mCreated.empty());
    EXPECT_EQ(Control(c)->mRenderable->mControl, nullptr);

    // Decided once: a _type added later changes nothing.
    Set(b, "_type", Text("Slider"));
    mHost.Frame();
    EXPECT_EQ(Control(b), nullptr);
    EXPECT_EQ(ZinCustomControl::Update(b), 0);

    // Typed controls rebuild their parameters while the host accepts them.
    a->GetPropertyTable()->Remove(ZinString("_CustomControlType"));
    Set(a, "_w", ZinCreateInteger(12));
    mHost.Frame();
    EXPECT_STREQ(Control(a)->mParameters.CStr(), "_w=12");
    // Once the host refuses, the last accepted string stays: _w is now 14, but the control still
    // holds "_w=12".
    mCalls.mAccept = false;
    Set(a, "_w", ZinCreateInteger(14));
    mHost.Frame();
    EXPECT_STREQ(Control(a)->mParameters.CStr(), "_w=12");
}

TEST_F(ZinCustomControlTest, HostHandlesThroughSlot38) {
    // Must be on before the frame that classifies "c", because that frame already asks the host
    // for a handle.
    gZinInitParms.bClipOptionA = 1;
    ZinInstance* c = Clip("c");
    Set(c, "_CustomControlType", Text("Web"));
    mHost.Frame();
    ASSERT_NE(Control(c), nullptr);
    ZinCustomControlRenderHandle* first = Control(c)->mRenderable;
    EXPECT_EQ(first->mControl, reinterpret_cast<void*>(0x70));
    // The same handle keeps the renderable; a new one replaces it and the old one goes back.
    mHost.Frame();
    EXPECT_EQ(Control(c)->mRenderable, first);
    mCalls.mNextHandle = 0x71;
    mHost.Frame();
    EXPECT_EQ(Control(c)->mRenderable->mControl, reinterpret_cast<void*>(0x71));
    // One call per frame, each passing the handle held so far: 0 at first, then 112 (0x70) twice,
    // because the third call is the one that returns 0x71.
    EXPECT_EQ(mCalls.mCreated, (std::vector<std::string>{"Web /c 0", "Web /c 112", "Web /c 112"}));
    gZinInitParms.bClipOptionA = 0;
}

// Of the five members only _w and _label belong in the string: "width" has no underscore, _type is
// left out, and _fn holds a function.
TEST_F(ZinCustomControlTest, ParameterStringTakesUnderscoreMembersInSlotOrder) {
    ZinInstance* a = Clip("a");
    Set(a, "_w", ZinCreateInteger(10));
    Set(a, "_label", Text("OK"));
    Set(a, "_type", Text("Button"));
    Set(a, "width", ZinCreateInteger(3));
    Set(a, "_fn", ZinCreateNativeFunction(&Ignore));
    ZinPropertyTable* table = a->GetPropertyTable();
    std::string expected;
    // Walks the slots in the table's own order, so the expected string is right whichever of the
    // two members comes first.
    for (ZinPropertySlot* slot = table->First(); slot; slot = table->Next(slot)) {
        const std::string name = slot->Name().CStr();
        if (name == "_w") expected += (expected.empty() ? "" : "&") + std::string("_w=10");
        if (name == "_label") expected += (expected.empty() ? "" : "&") + std::string("_label=OK");
    }
    // Checks the expectation itself, so a walk that missed a member can't agree with an equally
    // short result.
    EXPECT_TRUE(expected == "_w=10&_label=OK" || expected == "_label=OK&_w=10") << expected;
    EXPECT_EQ(Parameters(a), expected);
    // A clip without members, and a dead clip, give an empty string.
    EXPECT_EQ(Parameters(Clip("b")), "");
    EXPECT_EQ(Parameters(nullptr), "");
}

TEST_F(ZinCustomControlTest, ControlsDrawTheirRenderableOverTheFirstChild) {
    ZinInstance* a = Clip("a");
    Set(a, "_type", Text("Slider"));
    mHost.Frame();
    ZinCustomControlInst* control = Control(a);
    ASSERT_NE(control, nullptr);
    ZinInstance* child = *a->mData->ChildList();
    ASSERT_NE(child, nullptr);
    const ZinCharacter& shape = child->Record()->mCharacter;
    ZinRenderContext* context = gZinRenderContext.load();
    // The complete index picks one of three lists by its remainder; an index of 4, for example,
    // reads list 1.
    const ZinRenderList& list = context->mLists[context->mCompleteIndex.load() % 3];
    int found = 0;
    for (int32_t i = 0; i < list.mCount.load(); ++i) {
        const ZinRenderCommand& command = list.mCommands[i];
        if (command.mRecord == child->Record()) ADD_FAILURE() << "a control's children are not drawn";
        if (command.mRenderable != control->mRenderable) continue;
        ++found;
        EXPECT_EQ(command.mRecord, control);
        // The command carries the control's record but takes its geometry from the first child's
        // shape.
        EXPECT_EQ(command.mSource, shape.mMovie->Side(shape.mIndex).mGeometry);
    }
    EXPECT_EQ(found, 1);
    EXPECT_STREQ(control->mRenderable->mBitmap.CStr(), "Slider");
    EXPECT_STREQ(control->mRenderable->mClipPath.CStr(), "/a");

    // A copy shares the strings and has a renderable of its own, without a handle.
    ZinCharacterInst* copy = control->Clone();
    ASSERT_NE(copy, nullptr);
    // The test holds its own reference to the copy and gives it back below; a copy kept alive
    // would leave its renderable in the count that TearDown expects to be zero.
    copy->AddRef();
    auto* copied = static_cast<ZinCustomControlInst*>(copy);
    EXPECT_EQ(copied->Kind(), uint32_t(kZinInstCustomControl));
    // Compares the character pointers, not the text, which shows that the storage is shared.
    EXPECT_EQ(copied->mTypeName.CStr(), control->mTypeName.CStr());
    EXPECT_NE(copied->mRenderable, control->mRenderable);
    EXPECT_EQ(copied->mRenderable->mControl, nullptr);
    copy->Release();
}

// A movie that names a type in its first frame keeps its movie record.
TEST_F(ZinCustomControlTest, MovieClipKeepsItsMovieRecord) {
    MB::Movie panel = Simple();
    MB::Code code;
    // Pushes the name, then the value, for the set-variable action to assign.
    code.Push({MB::Constant::String("_type"), MB::Constant::String("Panel")}).Op(kSetVariable).End();
    panel.RootFrames()[0].DoAction(code);
    mHost.Add("Panel", panel);
    ZinLoadMovie("Panel", "_level1");
    mHost.Frame();
    mHost.Frame();
    ZinInstance* level = ZinGetLevel(1);
    // Proves that the action did set _type, so the checks below don't pass merely because the
    // member is missing.
    ASSERT_NE(level->GetPropertyTable()->Get(ZinString("_type")), nullptr);
    EXPECT_EQ(level->Record()->Kind(), uint32_t(kZinInstMovie));
    EXPECT_EQ(ZinCustomControl::Update(level), 0);
    EXPECT_TRUE(mCalls.mAccepted.empty());
}

}  // namespace
