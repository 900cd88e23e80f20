/*
 * Exercises display helpers against a small movie built in memory: stacking order, focus moves,
 * button events, frame labels, init actions, text formats, Color and Sound objects, and opcode
 * handlers that act on clips. The fixture attaches the movie, makes an instance of its sprite as
 * the root, and tests hang further clips under that root through Place. Host sound callbacks are
 * swapped for logging ones and put back afterwards. Much of the state touched is global (action
 * queue, new-instance list, VM stack), so TearDown empties it in a fixed order before the movie is
 * detached.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/zin/vm/ZinVmFixture.h"
#include "tools/moviebuilder/MovieBuilder.h"
#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinDisplayHelpers.h"
#include "zin/display/ZinDisplayList.h"
#include "zin/display/ZinMovie.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinOpcodes.h"
#include "zin/vm/ZinToString.h"

namespace MB = MovieBuilder;
using QZTest::ZinCallNative;
using namespace ZinOp;

namespace {

// The host callbacks are lambdas without captures and can't reach the fixture, so the sound log
// goes through this pointer. It has to be set before a sound starts.
std::vector<std::string>* gSounds = nullptr;

// Holds one shape, text field, sound, sprite and button for the tests to place. The fixture owns
// one reference on mRoot, taken in SetUp and given back in TearDown.
class ZinDisplayHelpersTest : public ZinRuntimeFixture {
protected:
    void SetUp() override {
        ZinRuntimeFixture::SetUp();
        // Saved whole before two entries are overwritten, so TearDown can restore the table for
        // other tests.
        mSaved = gZinHostCallbacks;
        // A handle is 0x500 plus the character index, so index 4 gives 0x504. The offset keeps the
        // handle non-null for index 0 too, and SoundStart gets the index back by subtracting it.
        gZinHostCallbacks.SoundForCharacter = [](ZinMovieContext*, int index, const char*) {
            return reinterpret_cast<void*>(uintptr_t(0x500 + index));
        };
        gZinHostCallbacks.SoundStart = [](void* sound, void*) {
            gSounds->push_back(std::to_string(reinterpret_cast<uintptr_t>(sound) - 0x500));
        };
        gSounds = &mSoundLog;
        MB::Movie movie(320, 480, 33);
        mShape = movie.AddShape({0, 0, 10, 10});
        // The shape doubles as the font's one glyph, so it must be added first; the text field in
        // turn needs the font's id.
        const int32_t font = movie.AddFont("Sans", {mShape});
        mText = movie.AddEditText({0, 0, 100, 20}, font, "", "");
        mSound = movie.AddSound();
        mSprite = movie.AddSprite();
        movie.SpriteFrames(mSprite).resize(3);
        movie.SpriteFrames(mSprite)[1].Label("loop");
        MB::Button button;
        button.conditions.emplace_back(0x08u, MB::Code().Op(0x06).End());  // on release
        button.conditions.emplace_back(0x04u, MB::Code().Op(0x07).End());  // on press
        // 0x0C is 0x08 | 0x04, so this block answers both release and press. A release therefore
        // matches the first and third blocks, a press the second and third.
        button.conditions.emplace_back(0x0Cu, MB::Code().Op(0x06).End());
        button.hasSounds = true;
        button.sounds[3] = mSound;  // release
        mButton = movie.AddButton(button);
        movie.AddExport("Beep", mSound);
        movie.AddExport("Spr", mSprite);
        movie.RootFrames().resize(1);
        // Gives the root's first frame the control that the init action test looks up and marks.
        movie.RootFrames()[0].DoInitAction(mSprite, MB::Code().End());
        ASSERT_TRUE(movie.Build(&mRecord, &mConstants));
        mMovie = ZinMovie::Attach(mRecord.data(), mRecord.size(), mConstants.data(), mConstants.size(), 77, nullptr,
                                  nullptr);
        ASSERT_NE(mMovie, nullptr);
        mRoot = ZinInstance::Create(Char(mSprite), nullptr);
        mRoot->AddRef();
        mRoot->Record()->mDepth = 0;
    }
    void TearDown() override {
        // Queued actions refer to clips, so the queue is emptied before the clips go.
        ZinCurrentTarget()->mActions.Clear();
        ZinDisplayList::RemoveAll(mRoot->mData->ChildList(), false);
        for (int32_t i = 0; i < gZinNewInstanceCount; ++i) {
            // The list holds a reference on the clips in it. A slot can be null, because removing
            // a clip clears its slot.
            if (ZinValue* clip = gZinNewInstances[i]) clip->Release();
        }
        gZinNewInstanceCount = 0;
        mRoot->ClearMembers();
        mRoot->Release();
        // Releases can be deferred, so the pending ones are drained while the movie is still
        // attached; the clips' characters point to it.
        ZinDrainPendingReleases();
        ZinMovie::Detach(mMovie);
        gZinHostCallbacks = mSaved;
        // Drops whatever a test or handler left on the VM stack, so the next test starts with an
        // empty one.
        gZinExecContext.PopN(gZinExecContext.mStack.mCount);
        ZinRuntimeFixture::TearDown();
    }
    ZinCharacter Char(int32_t id) const { return {mMovie, uint32_t(id)}; }
    // Places into the child list of the parent's own instance data, so the parent must be a clip
    // that can have children, such as a sprite. The result comes back without an added reference;
    // a test that needs it after removal must take one.
    ZinInstance* Place(ZinInstance* parent, int32_t depth, int32_t character, const char* name) {
        ZinPlacement r;
        r.list = parent->mData->ChildList();
        r.depth = depth;
        r.character = Char(character);
        r.name = name;
        r.parent = parent;
        return ZinDisplayList::PlaceObject(r);
    }

    ZinHostCallbacks mSaved{};
    std::vector<std::string> mSoundLog;
    std::vector<uint8_t> mRecord, mConstants;
    ZinMovie* mMovie = nullptr;
    int32_t mShape = 0, mText = 0, mSound = 0, mSprite = 0, mButton = 0;
    ZinInstance* mRoot = nullptr;
};

TEST(ZinDisplayHelpers, GridNamesAndConditionFlags) {
    struct Case {
        const char* name;
        bool ok;
        int32_t a, b;
    };
    // A name must end in two numbers joined by an underscore, while the underscore before the
    // first is optional: btn2_3 gives 2 and 3. btn_2 and _3 hold one number, and x_1_ has nothing
    // after its last underscore.
    const Case cases[] = {{"btn_2_3", true, 2, 3}, {"btn2_3", true, 2, 3}, {"_0_15", true, 0, 15}, {"btn_2", false, 0, 0},
                          {"", false, 0, 0},        {"_3", false, 0, 0},    {"x_1_", false, 0, 0}};
    for (const Case& c : cases) {
        int32_t a = 0, b = 0;
        EXPECT_EQ(ZinParseNameGridSuffix(c.name, &a, &b), c.ok) << c.name;
        // The outputs are compared only for accepted names; nothing is expected of them after a
        // rejection.
        if (c.ok) {
            EXPECT_EQ(a, c.a) << c.name;
            EXPECT_EQ(b, c.b) << c.name;
        }
    }
    // The seven low condition bits together give seven clip event flags, with 0x08 alone giving
    // 0x800. 0x180 sets only bits 7 and 8, which have no counterpart and yield 0.
    EXPECT_EQ(ZinButtonCondToClipEventFlags(0x7F), 0x2000u | 0x4000 | 0x400 | 0x800 | 0x10000 | 0x8000 | 0x1000);
    EXPECT_EQ(ZinButtonCondToClipEventFlags(0x08), 0x800u);
    EXPECT_EQ(ZinButtonCondToClipEventFlags(0x180), 0u);
}

TEST_F(ZinDisplayHelpersTest, StackingOrderAndFocus) {
    ZinInstance* a = Place(mRoot, 1, mSprite, "_1_1");
    ZinInstance* b = Place(mRoot, 2, mSprite, "_0_1");
    ZinInstance* c = Place(mRoot, 3, mSprite, "_0_5");
    ZinInstance* inner = Place(a, 7, mShape, "inner");
    // Clips are compared at the level where their ancestors are siblings. Against inner, b is
    // weighed at depth 2 versus a's 1, so inner's own depth 7 doesn't count. A clip is not above
    // itself, nor is the root above its child.
    EXPECT_TRUE(ZinIsAbove(b, a));
    EXPECT_FALSE(ZinIsAbove(a, b));
    EXPECT_TRUE(ZinIsAbove(b, inner));
    EXPECT_FALSE(ZinIsAbove(inner, b));
    EXPECT_FALSE(ZinIsAbove(a, a));
    EXPECT_FALSE(ZinIsAbove(mRoot, a));
    // The second argument is a level below the root: level 2 of inner is inner itself at depth 7,
    // level 1 is its parent a at depth 1. a has no level 2, hence -1.
    EXPECT_EQ(ZinAncestorDepth(inner, 2), 7);
    EXPECT_EQ(ZinAncestorDepth(inner, 1), 1);
    EXPECT_EQ(ZinAncestorDepth(a, 2), -1);

    // Moving left from _1_1: _0_1 scores 1, _0_5 scores 41.
    ZinInstance* panel = Place(mRoot, 8, mSprite, "panel");
    ZinInstance* left = Place(panel, 4, mButton, "b_0_1");
    Place(panel, 5, mButton, "b_0_5");
    ZinInstance* current = Place(panel, 6, mButton, "b_1_1");
    (void)c;
    // Direction 1 looks for a smaller first number. The scores fit ten per step off the line plus
    // one per step along it: _0_5 is 4 off and 1 along, 4 * 10 + 1 = 41, so _0_1 with 1 wins.
    EXPECT_EQ(ZinFindNearestFocusTarget(1, panel, current), left);
    EXPECT_EQ(ZinFindNearestFocusTarget(14, panel, current), nullptr);
    // Without a current one the first grid-named member wins; a sprite winner is searched inside.
    EXPECT_NE(ZinFindNearestFocusTarget(1, panel, nullptr), nullptr);

    // Event handlers: the placement's flags first, then the members' handler bits up the chain.
    b->Record()->mEventFlags = 0x2;
    // The answer is the part of the mask that is handled, not a plain yes or no: 0x3 asked and 0x2
    // present gives 0x2.
    EXPECT_EQ(ZinHasEventHandler(b, 0x3), 0x2u);
    ZinScriptObject* proto = ZinCreateObject(4);
    proto->mTable.mHandlerFlags = 0x400;
    b->GetPropertyTable()->SetProto(proto);
    EXPECT_EQ(ZinHasEventHandler(b, 0x400), 0x400u);
    EXPECT_EQ(ZinHasEventHandler(b, 0x800), 0u);
}

TEST_F(ZinDisplayHelpersTest, ButtonEventsQueueActionsThenHandlersThenSound) {
    ZinInstance* button = Place(mRoot, 1, mButton, "b");
    ZinValue* handler = ZinCreateNativeFunction(&ZinNativeReturnUndefined);
    button->GetPropertyTable()->Set(ZinString("onRelease"), handler);
    button->GetPropertyTable()->Set(ZinString("onPress"), handler);
    // Marks both handlers as present in clip event numbering: 0x800 is release and 0x400 is press.
    button->GetPropertyTable()->mHandlerFlags = 0x800 | 0x400;
    ZinAnimationTarget* target = ZinCurrentTarget();
    // Event 8 matches conditions 0x08 and 0x0C, so two blocks are queued ahead of the onRelease
    // call. The blocks run on the button's parent, mRoot, while the handler gets the button as
    // this.
    ZinButtonOnButtonEvent(target, button, 8);
    ZinAnimationPoolData& queue = target->mActions;
    ASSERT_EQ(queue.Count(), 3);
    EXPECT_EQ(queue.At(0).mKind, ZinActionEntry::kClipAction);
    EXPECT_EQ(queue.At(0).mClip, mRoot);
    EXPECT_EQ(*queue.At(0).mBlock, 0x06);
    EXPECT_EQ(queue.At(1).mKind, ZinActionEntry::kClipAction);
    EXPECT_EQ(queue.At(2).mKind, ZinActionEntry::kFunctionCall);
    // The low part is 5 for both events and the argument sits from bit 10 up. Release carries 1,
    // giving 1024 + 5 = 1029; press carries 0 and leaves 5.
    EXPECT_EQ(queue.At(2).mEvent, (1u << 10) | 5);
    EXPECT_EQ(queue.At(2).mThis, button);
    EXPECT_EQ(mSoundLog, std::vector<std::string>{std::to_string(mSound)});
    queue.Clear();
    ZinButtonOnButtonEvent(target, button, 4);  // press: one block, onPress with argument 0, no sound
    ASSERT_EQ(queue.Count(), 3);
    EXPECT_EQ(*queue.At(0).mBlock, 0x07);
    EXPECT_EQ(queue.At(2).mEvent, 5u);
    EXPECT_EQ(mSoundLog.size(), 1u);
}

TEST_F(ZinDisplayHelpersTest, ListStatesHintsLabelsAndInitActions) {
    ZinDisplayListState state;
    // Items go in out of order and depth 3 twice. The list ends up sorted with a single item for
    // depth 3, which gives "135".
    for (int32_t d : {5, 1, 3, 3}) state.InsertItem(ZinDisplayListState::NewItem(nullptr, 3, d));
    std::string depths;
    for (ZinDisplayListItem* i = state.mSentinel.mNext; i; i = i->mNext) depths += std::to_string(i->mDepth);
    EXPECT_EQ(depths, "135");
    state.Clear();
    EXPECT_EQ(state.mSentinel.mNext, nullptr);

    // Ten small updates in a row bring the hint down to 4, not to 2. A large value is taken at
    // once, and nine small updates after it are not enough to lower it again.
    for (int i = 0; i < 10; ++i) ZinUpdateRenderListSizeHint(2);
    EXPECT_EQ(gZinRenderListSizeHint, 4);
    ZinUpdateRenderListSizeHint(300);
    for (int i = 0; i < 9; ++i) ZinUpdateRenderListSizeHint(2);
    EXPECT_EQ(gZinRenderListSizeHint, 300);

    // Frame numbers count from zero, so the label on the second of three frames gives 1. An
    // unknown or null label gives -1.
    EXPECT_EQ(ZinFindFrameLabel(mRoot, "loop"), 1);
    EXPECT_EQ(ZinFindFrameLabel(mRoot, "absent"), -1);
    EXPECT_EQ(ZinFindFrameLabel(mRoot, nullptr), -1);

    // The root's first frame holds one init action: marked run (negated), then re-armed.
    const uint32_t root = mMovie->RootOffset();
    // Follows offsets through the movie data: the root's word at 20 leads to its first frame, the
    // frame's word at 4 to its control list, and the first entry there to the control. The type
    // check below guards the path before anything is written.
    const uint32_t control = mMovie->Word(mMovie->Word(mMovie->Word(root + 20) + 4));
    ASSERT_EQ(mMovie->Word(control), 8u);
    const uint32_t id = mMovie->Word(control + 4);
    // Negation marks the action as run without running it; an id of 5 would be stored as
    // 0xFFFFFFFB. The reset must turn it back into the plain id.
    mMovie->WriteWord(control + 4, uint32_t(-int32_t(id)));
    ZinResetInitActions(mRoot);
    EXPECT_EQ(mMovie->Word(control + 4), id);
}

TEST_F(ZinDisplayHelpersTest, SetTextFormatMerges) {
    ZinInstance* field = Place(mRoot, 1, mText, "t");
    auto* record = static_cast<ZinEditTextInst*>(field->Record());
    auto* format = ZinConstructAt<ZinTextFormatObject>(gZinObjectPool->AllocObject(sizeof(ZinTextFormatObject)));
    format->mRecord.mSize = 0;
    format->mRecord.mColor = 0x112233;
    format->mRecord.mBoolean = 1;
    format->mRecord.mFont.AssignCString("Sans");
    // Cleared first, so that finding the flag set afterwards proves the call asked for a new
    // layout.
    record->mChanges &= ~ZinTextChange::kLayoutNeeded;
    EXPECT_EQ(ZinCallNative(ZinNativeSetTextFormat, field, {format}), gZinUndefined);
    // A size of 0 is raised to a font height of 1.
    EXPECT_EQ(record->mFontHeight, 1.0f);
    // The format's color has no alpha; the field stores it fully opaque, so 0x112233 becomes
    // 0xFF112233.
    EXPECT_EQ(record->mTextColor, 0xFF112233u);
    EXPECT_NE(record->mChanges & ZinTextChange::kLayoutNeeded, 0u);
    ASSERT_NE(record->mFormatRecord, nullptr);
    EXPECT_STREQ(record->mFormatRecord->mFont.CStr(), "Sans");
    // A second format merges: unset fields keep the first one's values, the boolean is the OR.
    auto* second = ZinConstructAt<ZinTextFormatObject>(gZinObjectPool->AllocObject(sizeof(ZinTextFormatObject)));
    second->mRecord.mSize = 18;
    second->mRecord.mBoolean = 0;
    ZinCallNative(ZinNativeSetTextFormat, field, {second});
    EXPECT_EQ(record->mFormatRecord->mSize, 18);
    EXPECT_EQ(record->mFormatRecord->mColor, 0x112233);
    EXPECT_EQ(record->mFormatRecord->mBoolean, 1u);
    EXPECT_EQ(record->mFontHeight, 18);
    // Not a TextFormat, or too many arguments: nothing.
    EXPECT_EQ(ZinCallNative(ZinNativeSetTextFormat, field, {ZinCreateObject(0)}), gZinUndefined);
    // format has size 0, which would bring the height back to 1. Staying at 18 shows that a call
    // with four arguments is refused as a whole.
    ZinCallNative(ZinNativeSetTextFormat, field, {format, format, format, format});
    EXPECT_EQ(record->mFontHeight, 18);
    // No argument: nothing, whatever lies under the call.
    gZinExecContext.Push(format);
    // Reading an argument without looking at the count would pick up the format pushed above and
    // change the height to 1.
    ZinCallNative(ZinNativeSetTextFormat, field, {});
    gZinExecContext.Pop();
    EXPECT_EQ(record->mFontHeight, 18);
}

TEST_F(ZinDisplayHelpersTest, ColorAndSound) {
    ZinInstance* sprite = Place(mRoot, 1, mSprite, "s");
    ZinInstance* text = Place(mRoot, 2, mText, "t");
    ZinInstance* button = Place(mRoot, 3, mButton, "b");
    auto newColor = [](ZinValue* target) {
        auto* color = ZinConstructAt<ZinScriptColor>(gZinObjectPool->AllocObject(sizeof(ZinScriptColor)));
        // This reference belongs to the test and is given back by the Release calls below.
        color->AddRef();
        ZinInitScriptColor(color, target);
        return color;
    };
    ZinScriptColor* spriteColor = newColor(sprite);
    ZinScriptColor* textColor = newColor(text);
    ZinScriptColor* buttonColor = newColor(button);
    EXPECT_EQ(spriteColor->mTarget, sprite);
    EXPECT_EQ(textColor->mTarget, text);
    // A button is not accepted as a target, unlike a sprite or a text field, yet the Color object
    // still exists and answers member lookups.
    EXPECT_EQ(buttonColor->mTarget, nullptr);
    ZinValue* setRGB = spriteColor->GetMember(spriteColor, ZinString("setRGB"));
    ASSERT_NE(setRGB, nullptr);
    EXPECT_EQ(buttonColor->GetMember(nullptr, ZinString("SETRGB")), setRGB);
    EXPECT_EQ(spriteColor->GetMember(spriteColor, ZinString("setRGBA")), nullptr);
    // The Color object holds one reference on its target. It is given back when the object is
    // destroyed, which may wait until the pending releases are drained.
    const uint32_t held = sprite->RefCount();
    spriteColor->Release();
    ZinDrainPendingReleases();
    EXPECT_EQ(sprite->RefCount(), held - 1);
    textColor->Release();
    buttonColor->Release();

    // attachSound ignores case, keeps its state for other names, answers undefined.
    auto* sound = ZinConstructAt<ZinSound>(gZinObjectPool->AllocObject(sizeof(ZinSound)), mMovie);
    sound->AddRef();
    ZinValue* attach = sound->GetMember(sound, ZinString("attachSound"));
    ASSERT_NE(attach, nullptr);
    EXPECT_EQ(sound->GetMember(nullptr, ZinString("attachSound")), nullptr);
    EXPECT_EQ(ZinCallNative(ZinNativeSoundAttachSound, sound, {ZinCreateString("bEEP")}), gZinUndefined);
    EXPECT_EQ(sound->mSoundHandle, reinterpret_cast<void*>(uintptr_t(0x500 + mSound)));
    // The linkage takes the export's own spelling, "Beep", not the "bEEP" that was passed.
    EXPECT_STREQ(sound->mLinkage, "Beep");
    // The first name has no export. The second does find Spr once case is ignored, so its refusal
    // rests on the character being a sprite. Neither disturbs the sound already attached.
    ZinCallNative(ZinNativeSoundAttachSound, sound, {ZinCreateString("nothing")});
    ZinCallNative(ZinNativeSoundAttachSound, sound, {ZinCreateString("spr")});  // not a sound
    EXPECT_STREQ(sound->mLinkage, "Beep");
    sound->Release();
}

TEST_F(ZinDisplayHelpersTest, ClipCasesOfTheHandlers) {
    ZinInstance* running = Place(mRoot, 1, mSprite, "run");
    ZinInstance* other = Place(mRoot, 2, mSprite, "other");
    running->SetPlaying(false);
    other->SetPlaying(false);
    ZinActionFrame frame{};
    frame.mBaseTarget = running;
    frame.mCurrentTarget = other;
    // Play and Stop act on the current target when there is one and fall back to the base target
    // otherwise. The two clips are kept in opposite states, so a change to the wrong one shows.
    Play(&gZinExecContext, &frame);
    EXPECT_TRUE(other->IsPlaying());
    EXPECT_FALSE(running->IsPlaying());
    running->SetPlaying(true);
    Stop(&gZinExecContext, &frame);
    EXPECT_FALSE(running->IsPlaying());
    EXPECT_TRUE(other->IsPlaying());
    frame.mCurrentTarget = nullptr;
    Play(&gZinExecContext, &frame);
    EXPECT_TRUE(running->IsPlaying());
    // An empty running clip does nothing, even with a target.
    ZinInstance* empty = ZinInstance::Create(ZinCharacter{}, mRoot);
    // This clip is created directly and never placed, so removing the root's children doesn't
    // reach it. The test owns this reference and releases it at the end.
    empty->AddRef();
    frame.mBaseTarget = empty;
    frame.mCurrentTarget = other;
    other->SetPlaying(false);
    Play(&gZinExecContext, &frame);
    EXPECT_FALSE(other->IsPlaying());

    // TypeOf replaces the value on top of the stack with its type name, so one Pop leaves the
    // stack as it was.
    auto typeOf = [](ZinValue* v) {
        ZinActionFrame f{};
        gZinExecContext.Push(v);
        TypeOf(&gZinExecContext, &f);
        ZinString s;
        ZinConvertText::ToString(gZinExecContext.Peek(0), s);
        gZinExecContext.Pop();
        return std::string(s.CStr());
    };
    EXPECT_EQ(typeOf(running), "movieclip");
    EXPECT_EQ(typeOf(Place(mRoot, 3, mButton, "b")), "object");
    EXPECT_EQ(typeOf(Place(mRoot, 4, mShape, "sh")), "object");
    EXPECT_EQ(typeOf(empty), "undefined");

    // The handler takes two operands and leaves one result, which is popped here. For InstanceOf
    // the object lies below and the constructor on top. Comparing with gZinTrue accepts only the
    // boolean itself, not another truthy value.
    auto binary = [](void (*handler)(ZinExecContext*, ZinActionFrame*), ZinValue* below, ZinValue* top) {
        ZinActionFrame f{};
        gZinExecContext.Push(below);
        gZinExecContext.Push(top);
        handler(&gZinExecContext, &f);
        const bool r = gZinExecContext.Peek(0) == gZinTrue;
        gZinExecContext.Pop();
        return r;
    };
    // instanceof through the clip's __proto__: a registered class's prototype.
    ZinValue* constructor = ZinCreateNativeFunction(&ZinNativeReturnUndefined);
    ZinScriptObject* prototype = ZinCreateObject(4);
    constructor->AddRef();
    prototype->AddRef();
    prototype->mTable.SetProto(gZinMovieClipPrototype);
    constructor->GetPropertyTable()->SetPrototype(prototype);
    EXPECT_FALSE(binary(InstanceOf, running, constructor));
    running->GetPropertyTable()->SetProto(prototype);
    // The chain is now running, prototype, gZinMovieClipPrototype. It meets the new class first
    // and still reaches the built-in one, so both constructors match.
    EXPECT_TRUE(binary(InstanceOf, running, constructor));
    ZinValue* movieClipConstructor = gZinGlobalObject->mTable.Get(ZinString("movieclip"));
    EXPECT_TRUE(binary(InstanceOf, running, movieClipConstructor));
    EXPECT_TRUE(binary(InstanceOf, other, movieClipConstructor));
    // An empty clip is undefined under StrictEquals.
    EXPECT_TRUE(binary(StrictEquals, empty, gZinUndefined));
    EXPECT_TRUE(binary(StrictEquals, gZinUndefined, empty));
    EXPECT_FALSE(binary(StrictEquals, running, gZinUndefined));
    EXPECT_TRUE(binary(StrictEquals, running, running));
    empty->ClearMembers();
    empty->Release();
    constructor->Release();
    prototype->Release();
}

}  // namespace
