/*
 * Checks script functions: what they hold references to, and what a call swaps in and out.
 * TakeActivation stores the caller's state in a two-pointer buffer and RestoreActivation puts it
 * back from the same buffer, so the two calls must be paired and nested. Between them the callee
 * has its own activation object and register window. Further tests cover the recognition of
 * MovieClip classes and the members of Error objects.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/zin/vm/ZinVmFixture.h"
#include "zin/display/ZinInstance.h"
#include "zin/vm/ZinFunction.h"

namespace {

using ZinFunctionTest = ZinRuntimeFixture;

// An activation table starts with room for 4 entries and reaches 16 after twelve locals. Restoring
// saves that capacity as the function's hint, so its next activation starts at 16 without growing
// again. The second function still starts at 4, which shows that the hint belongs to one function
// and is not shared.
TEST_F(ZinFunctionTest, ActivationsRememberTheirSize) {
    ZinFunction* grown = ZinCreateFunction(kZinTypeFunction, nullptr, nullptr, nullptr, nullptr);
    ZinFunction* fresh = ZinCreateFunction(kZinTypeFunction, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(grown, nullptr);
    grown->AddRef();
    fresh->AddRef();
    void* saved[2];
    grown->TakeActivation(saved);
    ZinValue* activation = ZinCreateFrameStackObject(grown);
    ASSERT_NE(activation, nullptr);
    EXPECT_EQ(activation->GetPropertyTable()->Capacity(), 4);
    for (int i = 0; i < 12; ++i) {
        activation->GetPropertyTable()->Set(ZinString(("local" + std::to_string(i)).c_str()), ZinCreateInteger(i));
    }
    EXPECT_EQ(activation->GetPropertyTable()->Capacity(), 16);
    grown->RestoreActivation(saved);
    // No activation was current before the call, so restoring brings back null.
    EXPECT_EQ(gZinCurrentActivation, nullptr);
    EXPECT_EQ(grown->mActivationHint, 16);
    grown->TakeActivation(saved);
    EXPECT_EQ(ZinCreateFrameStackObject(grown)->GetPropertyTable()->Capacity(), 16);
    grown->RestoreActivation(saved);
    fresh->TakeActivation(saved);
    EXPECT_EQ(ZinCreateFrameStackObject(fresh)->GetPropertyTable()->Capacity(), 4);
    fresh->RestoreActivation(saved);
    grown->Release();
    fresh->Release();
}

TEST_F(ZinFunctionTest, RegisterWindowsNest) {
    ZinFunction* callee = ZinCreateFunction(kZinTypeFunction2, nullptr, nullptr, nullptr, nullptr);
    callee->AddRef();
    ZinValue** callerBase = gZinRegisters.mBase;
    for (int i = 0; i < 3; ++i) ZinRegisters::Set(i, ZinCreateInteger(10 + i));
    void* saved[2];
    callee->TakeActivation(saved);
    // The caller has filled registers 0 to 2, so the callee's window begins three slots further on
    // and its own count starts at 0.
    EXPECT_EQ(gZinRegisters.mBase, callerBase + 3);
    EXPECT_EQ(gZinRegisters.mUsed, 0);
    ZinValue* local = ZinCreateInteger(99);
    ZinRegisters::Set(0, local);
    ZinRegisters::Set(1, local);
    // Each register holds a reference of its own, even when two of them hold the same value.
    EXPECT_EQ(local->RefCount(), 2u);
    callee->RestoreActivation(saved);
    EXPECT_EQ(gZinRegisters.mBase, callerBase);
    EXPECT_EQ(gZinRegisters.mUsed, 3);
    // Restoring overwrites the callee's slots with undefined; that gives back both references, and
    // the count falls from 2 to 0.
    EXPECT_EQ(callerBase[3], gZinUndefined);
    EXPECT_EQ(callerBase[4], gZinUndefined);
    EXPECT_EQ(local->RefCount(), 0u);
    // Register 2 is the caller's again and still holds 10 + 2 = 12.
    EXPECT_EQ(static_cast<ZinIntegerValue*>(ZinRegisters::Get(2))->mValue, 12);
    callee->Release();
    ZinRegisters::PopFrame(callerBase);
}

TEST_F(ZinFunctionTest, FunctionsHoldTheirClipsAndScope) {
    ZinInstance* root = ZinInstance::Create(ZinCharacter{}, nullptr);
    ZinInstance* clip = ZinInstance::Create(ZinCharacter{}, root);
    root->AddRef();
    clip->AddRef();
    ZinScriptObject* scope = ZinCreateObject(0);
    ZinFunction* f = ZinCreateFunction(kZinTypeFunction3, clip, root, scope, nullptr);
    f->AddRef();
    // The function's hold on the root is counted in a bit field inside mFlags and needs mask and
    // shift to read. The clip is held by an ordinary reference instead: the test's one plus the
    // function's makes 2.
    EXPECT_EQ((root->mFlags & ZinClipFlags::kFunctionRefMask) >> ZinClipFlags::kFunctionRefShift, 1u);
    EXPECT_EQ(clip->RefCount(), 2u);
    const std::vector<std::string> tags = QZTest::ReferenceTags(f);
    ASSERT_GE(tags.size(), 3u);
    // Only the last three tags are compared, as others may come before them; their order, scope,
    // clip, root, is part of the check.
    EXPECT_EQ(std::vector<std::string>(tags.end() - 3, tags.end()),
              (std::vector<std::string>{"ParentScope/0", "CIH/0", "ParentAnim/0"}));
    EXPECT_EQ(f->GetTypeName(), nullptr);
    EXPECT_TRUE(ZinIsScriptFunction(f));
    f->Release();
    // The holds are checked after the drain, because a released object may wait in the pending
    // list before it lets go of its clips.
    ZinDrainPendingReleases();
    EXPECT_EQ((root->mFlags & ZinClipFlags::kFunctionRefMask) >> ZinClipFlags::kFunctionRefShift, 0u);
    EXPECT_EQ(clip->RefCount(), 1u);
    clip->ClearMembers();
    clip->Release();
    root->Release();
}

// The MovieClip prototype itself counts as a class, and so does an object that reaches it through
// its prototype chain, over one link or two. A chain that leads elsewhere, or an object without a
// prototype set, does not.
TEST_F(ZinFunctionTest, MovieClipClasses) {
    ZinScriptObject* subclass = ZinCreateObject(4);
    subclass->mTable.SetProto(gZinMovieClipPrototype);
    ZinScriptObject* deeper = ZinCreateObject(4);
    deeper->mTable.SetProto(subclass);
    ZinScriptObject* plain = ZinCreateObject(4);
    plain->mTable.SetProto(gZinObjectPrototype);
    EXPECT_TRUE(ZinIsMovieClipClass(gZinMovieClipPrototype));
    EXPECT_TRUE(ZinIsMovieClipClass(subclass));
    EXPECT_TRUE(ZinIsMovieClipClass(deeper));
    EXPECT_FALSE(ZinIsMovieClipClass(plain));
    EXPECT_FALSE(ZinIsMovieClipClass(ZinCreateObject(0)));

    // The super-constructor link of a prototype.
    ZinValue* constructor = ZinCreateNativeFunction(&ZinNativeReturnUndefined);
    constructor->AddRef();
    // The prototype takes a reference to the constructor and gives it back when null replaces it:
    // 1, 2, then 1 again.
    gZinObjectPrototype->SetSuperConstructor(constructor);
    EXPECT_EQ(constructor->RefCount(), 2u);
    gZinObjectPrototype->SetSuperConstructor(nullptr);
    EXPECT_EQ(constructor->RefCount(), 1u);
    constructor->Release();
}

TEST_F(ZinFunctionTest, ErrorMembers) {
    // A null message falls back to the text "Error".
    ZinError* error = ZinCreateError(nullptr);
    ASSERT_NE(error, nullptr);
    error->AddRef();
    ZinValue* first = error->GetMember(error, ZinString("message"));
    ZinValue* second = error->GetMember(error, ZinString("message"));
    ASSERT_NE(first, nullptr);
    // Each read makes a new string, so a caller must not expect pointer equality between two
    // reads.
    EXPECT_NE(first, second);
    EXPECT_STREQ(ZinStringOf(first)->CStr(), "Error");
    EXPECT_STREQ(ZinStringOf(second)->CStr(), "Error");
    // 1 means that the name was accepted. The value is stored as text, so the integer 5 reads back
    // as "5".
    EXPECT_EQ(error->SetMember(error, ZinString("name"), ZinCreateInteger(5)), 1);
    EXPECT_STREQ(ZinStringOf(error->GetMember(error, ZinString("name")))->CStr(), "5");
    EXPECT_EQ(error->GetMember(error, ZinString("Message")), nullptr);
    // Names are case-sensitive: "Message" is not a member, and setting it answers 0.
    EXPECT_EQ(error->SetMember(error, ZinString("Message"), ZinCreateInteger(1)), 0);
    ZinError* custom = ZinCreateError("bad thing");
    EXPECT_STREQ(custom->mMessage.CStr(), "bad thing");
    EXPECT_STREQ(custom->mName.CStr(), "Error");
    error->Release();
}

}  // namespace
