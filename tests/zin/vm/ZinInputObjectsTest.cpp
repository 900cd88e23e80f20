/*
 * Checks the Key, Mouse and Stage objects as scripts see them, by resolving their names on the
 * global object and reading members, and then the native that starts dragging a clip. Member reads
 * tell three answers apart: a value, undefined for a known name without one, and null for a name
 * the object does not have. The drag test reads the result from the current target's drag fields.
 * Pointer position and host callbacks are globals that the tests reset themselves, as the fixture
 * alias adds no teardown.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/zin/vm/ZinVmFixture.h"
#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinInstance.h"
#include "zin/vm/ZinInputObjects.h"
#include "zin/vm/ZinMembers.h"
#include "zin/vm/ZinVariables.h"

using QZTest::ZinCallNative;

namespace {

using ZinInputObjectsTest = ZinRuntimeFixture;

// Answers -1 for null or a value that is not an Integer; no code in the table is -1, so a missing
// member fails its comparison.
int32_t IntegerOf(ZinValue* v) {
    return v && v->IsLiveType(kZinTypeInteger) ? static_cast<ZinIntegerValue*>(v)->mValue : -1;
}

TEST_F(ZinInputObjectsTest, KeyMouseAndStageMembers) {
    ZinValue* key = ZinResolveName(gZinGlobalObject, ZinString("Key"), nullptr, false);
    ASSERT_EQ(key, gZinKeyObject);
    const struct {
        const char* name;
        int32_t code;
    } codes[] = {{"BACKSPACE", 8}, {"CAPSLOCK", 20}, {"CONTROL", 17}, {"DELETEKEY", 46}, {"DOWN", 40}, {"END", 35},
                 {"ENTER", 13},    {"ESCAPED", 27},  {"HOME", 36},    {"INSERT", 45},    {"LEFT", 37}, {"PGDN", 34},
                 {"PGUP", 33},     {"RIGHT", 39},    {"SHIFT", 16},   {"SPACE", 32},     {"TAB", 9},   {"UP", 38}};
    for (const auto& c : codes) EXPECT_EQ(IntegerOf(key->GetMember(key, ZinString(c.name))), c.code) << c.name;
    ZinValue* enter = key->GetMember(key, ZinString("ENTER"));
    EXPECT_NE(key->GetMember(key, ZinString("ENTER")), enter);  // a new value each read
    // Names match exactly, including case: the table has ESCAPED, so ESCAPE finds nothing, and
    // neither does "enter".
    EXPECT_EQ(key->GetMember(key, ZinString("ESCAPE")), nullptr);
    EXPECT_EQ(key->GetMember(key, ZinString("enter")), nullptr);
    EXPECT_EQ(key->GetMember(gZinMouseObject, ZinString("ENTER")), nullptr);  // not a Key receiver
    EXPECT_EQ(key->GetMember(key, ZinString("addListener")), ZinMemberNative(ZinNativeSlot::KeyAddListener));
    EXPECT_NE(key->GetMember(key, ZinString("removeListener")), nullptr);

    ZinValue* mouse = ZinResolveName(gZinGlobalObject, ZinString("Mouse"), nullptr, false);
    ASSERT_EQ(mouse, gZinMouseObject);
    // Mouse answers with a null receiver, whereas Stage answers null for one and Key refuses the
    // Mouse object as receiver.
    EXPECT_EQ(mouse->GetMember(nullptr, ZinString("addListener")), ZinMemberNative(ZinNativeSlot::MouseAddListener));
    EXPECT_NE(mouse->GetMember(nullptr, ZinString("removeListener")), nullptr);
    EXPECT_EQ(mouse->GetMember(mouse, ZinString("hide")), nullptr);
    EXPECT_EQ(mouse->GetMember(mouse, ZinString("AddListener")), nullptr);

    ZinValue* stage = ZinResolveName(gZinGlobalObject, ZinString("Stage"), nullptr, false);
    ASSERT_EQ(stage, gZinStageObject);
    // The fallback of -1 keeps a missing or non-Float member apart from a real 0, the width
    // expected while no host callback is set.
    auto number = [stage](const char* name) {
        ZinValue* v = stage->GetMember(stage, ZinString(name));
        return v && v->IsLiveType(kZinTypeFloat) ? static_cast<ZinFloatValue*>(v)->mValue : -1.0f;
    };
    EXPECT_EQ(number("width"), 0.0f);  // no host answer
    gZinHostCallbacks.GetStageWidth = [] { return 480.0f; };
    gZinHostCallbacks.GetStageHeight = [] { return 320.0f; };
    EXPECT_EQ(number("width"), 480.0f);
    EXPECT_EQ(number("height"), 320.0f);
    // Set back to null so that the callbacks do not outlive this test.
    gZinHostCallbacks.GetStageWidth = nullptr;
    gZinHostCallbacks.GetStageHeight = nullptr;
    EXPECT_EQ(stage->GetMember(stage, ZinString("align")), gZinUndefined);
    EXPECT_EQ(stage->GetMember(stage, ZinString("scaleMode")), gZinUndefined);
    EXPECT_EQ(stage->GetMember(stage, ZinString("Width")), nullptr);
    EXPECT_EQ(stage->GetMember(nullptr, ZinString("width")), nullptr);
    // Writes keep the base answer.
    EXPECT_EQ(stage->SetMember(stage, ZinString("width"), ZinCreateInteger(1)), 0);
    EXPECT_EQ(key->SetMember(key, ZinString("ENTER"), ZinCreateInteger(1)), 0);
}

// The offset is the pointer minus the clip's translation: 130-100 = 30 and 70-50 = 20. A true
// first argument makes it 0, 0. Without bounds all four are -9999; once one is given, those left
// out become 0, so a lone 10 gives 10, 0, 0, 0. The string "4" counts as the number 4.
TEST_F(ZinInputObjectsTest, StartDrag) {
    ZinAnimationTarget* target = ZinCurrentTarget();
    ZinInstance* clip = ZinInstance::Create(ZinCharacter{}, nullptr);
    ZinInstance* other = ZinInstance::Create(ZinCharacter{}, nullptr);
    ASSERT_TRUE(clip && other && clip->Record());
    // The test holds both clips itself, so they stay valid whichever one the target is dragging
    // and the count can be compared below.
    clip->AddRef();
    other->AddRef();
    *clip->Record()->MutableMatrix() = {1, 0, 0, 1, 100, 50};
    gZinPointer = {130, 70};
    const struct {
        std::vector<ZinValue*> arguments;
        float offset[2];
        float bounds[4];
    } cases[] = {
        {{}, {30, 20}, {-9999, -9999, -9999, -9999}},
        {{gZinTrue}, {0, 0}, {-9999, -9999, -9999, -9999}},
        {{gZinFalse}, {30, 20}, {-9999, -9999, -9999, -9999}},
        {{gZinTrue, ZinCreateInteger(10)}, {0, 0}, {10, 0, 0, 0}},
        {{gZinTrue, ZinCreateInteger(10), ZinCreateInteger(20), ZinCreateFloat(30.5f)}, {0, 0}, {10, 20, 30.5f, 0}},
        {{gZinFalse, ZinCreateInteger(1), ZinCreateInteger(2), ZinCreateInteger(3), ZinCreateString("4")}, {30, 20}, {1, 2, 3, 4}},
    };
    // The same clip is dragged again in each round, so every call must overwrite the offset and
    // bounds of the one before: the third row has to return to 30, 20 after the second set 0, 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.size());
        EXPECT_EQ(ZinCallNative(ZinStartDrag, clip, c.arguments), gZinUndefined);
        EXPECT_EQ(target->mDragged, clip);
        EXPECT_EQ(target->mDragOffset[0], c.offset[0]);
        EXPECT_EQ(target->mDragOffset[1], c.offset[1]);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(target->mDragBounds[i], c.bounds[i]) << i;
    }
    // Dragging another clip releases the first; a clip without a matrix counts from 0.
    const uint32_t held = clip->RefCount();
    ZinCallNative(ZinStartDrag, other, {});
    // Shows that the target holds one reference to the clip it drags and gives it up when another
    // takes its place.
    EXPECT_EQ(clip->RefCount(), held - 1);
    EXPECT_EQ(target->mDragged, other);
    EXPECT_EQ(target->mDragOffset[0], 130);
    // A receiver that is no clip changes nothing: the earlier drag goes on.
    EXPECT_EQ(ZinCallNative(ZinStartDrag, gZinUndefined, {}), gZinUndefined);
    EXPECT_EQ(target->mDragged, other);
    // Reached as a MovieClip method.
    EXPECT_NE(ZinClipMethodNative(126), nullptr);
    gZinPointer = {};
    clip->Release();
    // Drops just the test's reference; the target still has this clip as its dragged one.
    other->Release();
}

}  // namespace
