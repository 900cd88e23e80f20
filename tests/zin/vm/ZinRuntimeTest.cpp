/*
 * Brings the script runtime up and down and checks what it leaves behind, then tests a running one
 * through its global state. The ZinInitialize cases own the whole order themselves: ZinInitMemory,
 * ZinInitialize, ZinShutdown, ZinShutdownMemory, with a counting host around it to show that no
 * bytes stay in use. The ZinRuntimeTest cases get a runtime from their fixture and look at
 * globals, natives, the value stack, input words and limit reports. Runtime state is process-wide,
 * so a case that changes a flag, queue or stack has to put it back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/zin/vm/ZinVmFixture.h"
#include "zin/display/ZinAnimationTarget.h"
#include "zin/vm/ZinLimits.h"
#include "zin/vm/ZinPropertyTable.h"

using ZinRuntimeTest = ZinRuntimeFixture;

namespace {

// Filled through gZinStepObserver. It is global because the observer is a plain function with no
// context argument, and it must be cleared before each sequence that is compared.
std::vector<std::string> gSteps;
void RecordStep(const char* step) { gSteps.push_back(step); }

// Goes straight to the global object's own table. The lookup ignores case, so "object" and
// "Object" reach the same entry.
ZinValue* GlobalMember(const char* name) { return gZinGlobalObject->mTable.Get(ZinString(name)); }

// Calls a native as the interpreter does: arguments pushed last-first, then popped.
ZinValue* CallNative(ZinNativeCallback native, std::vector<ZinValue*> arguments) {
    // The reverse order leaves argument 0 on top of the stack. For {one, two}, two is pushed first
    // and one last, so ZinGetArgument(0) yields one.
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) gZinExecContext.Push(*it);
    // The result is a borrowed pointer, and it may be one of the arguments. Popping them can bring
    // its count to zero, but a deferrable value stays readable until the next drain.
    ZinValue* result = native(nullptr, int32_t(arguments.size()));
    gZinExecContext.PopN(int32_t(arguments.size()));
    return result;
}

}  // namespace

TEST(ZinInitialize, DefaultsStepOrderAndNoZombieVector) {
    QZTest::ZinCountingHost host(true);
    gSteps.clear();
    gZinStepObserver = &RecordStep;
    // The observer is already set here, yet the expected list starts with "parameters": setting up
    // memory reports no step.
    ASSERT_EQ(ZinInitMemory(65536, 16384, 65536, 16384), 1);
    ASSERT_EQ(ZinInitialize(nullptr, 1), 1);
    // The comparison is exact, so adding, renaming or moving a startup step means changing this
    // list too. Note that "render buffers" comes after "initialised".
    EXPECT_EQ(gSteps, (std::vector<std::string>{"parameters", "limit descriptors", "runtime flags", "sized free",
                                                "core tables", "target arrays", "host table", "name tables",
                                                "pending-release list", "zombie vector", "globals", "execution context",
                                                "name-state map", "player", "animation target", "initialised",
                                                "render buffers"}));
    // A null record selects the defaults, which must arrive in gZinInitParms byte for byte.
    EXPECT_EQ(std::memcmp(&gZinInitParms, &kZinDefaultInitParms, kZinInitParmsBytes), 0);
    EXPECT_EQ(gZinInitParms.iStackSize, 384);
    EXPECT_EQ(gZinInitParms.iCallStackDepth, 32);
    EXPECT_EQ(gZinInitParms.iLookupArraySize, 128);
    EXPECT_EQ(gZinInitParms.bReserved1, 1);
    EXPECT_EQ(gZinReservedFlag, 1);
    EXPECT_EQ(gZinExecContext.mStack.mCapacity, 384);
    EXPECT_EQ(gZinExecContext.mThisStack.mCapacity, 32);
    EXPECT_GE(gZinPendingReleaseList->Capacity(), 256u);  // grown once for the placeholders
    EXPECT_EQ(ZinInternTableSize(), 1024u);
    ASSERT_NE(gZinZombieVector, nullptr);
    EXPECT_EQ(gZinZombieVector->mCapacity, 8);
    ASSERT_NE(gZinCurrentPlayer, nullptr);
    EXPECT_EQ(gZinCurrentPlayer, gZinFirstPlayer);
    EXPECT_EQ(gZinCurrentPlayer->mMaxIntervalFunctions, 64);
    EXPECT_EQ(gZinCurrentPlayer->mActionPoolSize, 512);
    EXPECT_EQ(gZinRegisters.mUsed, 0);
    // Slot 255 is the last of the 256 registers. It holds the undefined value rather than null
    // even though no register is in use yet.
    EXPECT_EQ(gZinRegisters.mBase[255], gZinUndefined);
    EXPECT_STREQ(gZinDebugCallFrames[31].mName, "<native>");
    EXPECT_EQ(gZinLoaderPendingSetSize, 512);
    EXPECT_NE(gZinHostCallbacks.SizedFree, nullptr);  // the host left it empty: a default is installed

    gSteps.clear();
    ZinShutdown();
    // Shutdown is not startup in reverse: the render buffers are set up last but go eighth of
    // thirteen, and the value pools are freed at the very end, after the last drain.
    EXPECT_EQ(gSteps, (std::vector<std::string>{"quiesce renderer", "release global caches", "delayed releases", "zombie purge",
                                                "animation target", "execution context", "release all objects",
                                                "render buffers", "free target arrays", "destroy global values",
                                                "release intern table", "drain", "free value pools"}));
    gZinStepObserver = nullptr;
    // Has to be read before ZinShutdownMemory, because the main pool pointer is null when there is
    // no memory.
    EXPECT_EQ(gZinMainPool->LiveCount(), 0u);
    ZinShutdownMemory();

    // A record of its own, without a zombie vector or a player; bytes +60/+61 become runtime flags.
    ZinInitParmsT parms = kZinDefaultInitParms;
    // Zero means no vector at all: the pointer stays null instead of leading to an empty one.
    parms.iZombieVectorSize = 0;
    parms.iStackSize = 16;
    parms.bEditTextInput = 1;
    parms.bReserved1 = 0;
    parms.bInterpreterOption = 1;
    ASSERT_EQ(ZinInitMemory(65536, 16384, 65536, 16384), 1);
    // The second argument decides whether a player is created: 1 above gave one, 0 here leaves
    // gZinCurrentPlayer null.
    ASSERT_EQ(ZinInitialize(&parms, 0), 1);
    EXPECT_EQ(gZinZombieVector, nullptr);
    EXPECT_EQ(gZinCurrentPlayer, nullptr);
    EXPECT_EQ(gZinExecContext.mStack.mCapacity, 16);
    EXPECT_EQ(gZinEditTextInput, 1);
    EXPECT_EQ(gZinReservedFlag, 0);
    EXPECT_EQ(gZinExecContext.mSkipFlag, 1);
    // The descriptor takes its limit from the record passed in, 16 here against the default 384.
    EXPECT_EQ(gZinLimitDescriptors[kZinLimitStack].mLimit, 16);
    ZinShutdown();
    ZinShutdownMemory();
    // One host spans both runs, so a byte left over from either of them shows up here.
    EXPECT_EQ(host.BytesInUse(), 0u);
}

TEST(ZinInitialize, WithoutMemoryFails) {
    // Depends on earlier cases having called ZinShutdownMemory. One that leaves memory set up
    // makes this case fail.
    EXPECT_EQ(gZinMainPool, nullptr);
    EXPECT_EQ(ZinInitialize(nullptr, 1), 0);
    EXPECT_FALSE(gZinInitialised);
}

TEST(ZinInitialize, TwiceInOneProcessGivesEverythingBack) {
    QZTest::ZinCountingHost host(true);
    // The second round starts from whatever the first shutdown left in the globals, so a stale
    // pointer or count there would show in round 1.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(ZinInitMemory(65536, 16384, 65536, 16384), 1);
        ASSERT_EQ(ZinInitialize(nullptr, 1), 1);
        // 1,000 values and objects, some stored in objects, some in a cycle, some left as temporaries.
        ZinScriptObject* holder = ZinCreateObject(8);
        gZinGlobalObject->mTable.Set(ZinString("holder"), holder);
        ZinScriptObject* previous = holder;
        for (int i = 0; i < 1000; ++i) {
            const std::string name = "m" + std::to_string(i);
            // Each kind gets 250 of the 1,000 turns: integer members, string members, linked
            // objects and unstored floats.
            switch (i % 4) {
            case 0: holder->mTable.Set(ZinString(name.c_str()), ZinCreateInteger(i)); break;
            case 1: holder->mTable.Set(ZinString(name.c_str()), ZinCreateString(name.c_str())); break;
            case 2: {
                ZinScriptObject* o = ZinCreateObject(8);
                // Builds a chain: at i = 2 holder points to the first object, at i = 6 that one
                // points to the second, and so on. With the links back, reference counts alone
                // can't reach zero, so shutdown has to break the cycles.
                previous->mTable.Set(ZinString("next"), o);
                o->mTable.Set(ZinString("back"), previous);  // a cycle
                previous = o;
                break;
            }
            // Nothing keeps the float, so it is left for a drain or for shutdown to free.
            default: ZinCreateFloat(float(i)); break;
            }
            // Interns ten names, m0 to m900 in steps of 100. Each is also the name of an integer
            // member, as multiples of 100 are multiples of 4.
            if (i % 100 == 0) ZinInternString(name.c_str());
        }
        gZinExecContext.Push(ZinCreateString("left on the stack"));
        gZinRegisters.mBase[3] = ZinCreateInteger(3);
        // The slot was written directly, so the reference it holds is counted by hand.
        gZinRegisters.mBase[3]->AddRef();
        ZinRegisterClassWith(2, ZinCreateString("Holder"), holder);
        ZinShutdown();
        // The pools are inspected between the two shutdown calls, while their memory still exists.
        EXPECT_EQ(gZinObjectPool->FirstLiveObject(), nullptr);
        EXPECT_EQ(gZinObjectPool->LiveCount(), 0u);
        EXPECT_EQ(gZinMainPool->LiveCount(), 0u);
        EXPECT_FALSE(gZinInitialised);
        ZinShutdownMemory();
        EXPECT_EQ(host.BytesInUse(), 0u);
        EXPECT_EQ(host.Mismatches(), 0u);
    }
}

TEST_F(ZinRuntimeTest, GlobalSetUp) {
    // The twelve constructors, reached case-insensitively.
    for (const char* name : {"Object", "Array", "Sound", "Color", "Date", "TextFormat", "MovieClip", "MovieClipLoader",
                             "XML", "LoadVars", "Error", "String"}) {
        ZinValue* constructor = GlobalMember(name);
        ASSERT_NE(constructor, nullptr) << name;
        EXPECT_TRUE(constructor->IsLiveType(kZinTypeNativeFunction));
        // Not being deferrable, a constructor would be destroyed at once when its last reference
        // goes, so the root count of 1 checked next matters.
        EXPECT_FALSE(constructor->IsDeferrable());
        EXPECT_EQ(constructor->RootCount(), 1u);
        ZinPropertyTable* table = constructor->GetPropertyTable();
        ASSERT_NE(table->Prototype(), nullptr);
        EXPECT_TRUE(table->Prototype()->IsLiveType(kZinTypePrototype));
        EXPECT_EQ(table->Prototype()->GetPropertyTable()->Proto(), nullptr);  // prototypes have no __proto__
        // strcmp gives zero just for "Object", whose own __proto__ must be null. The other eleven
        // constructors inherit from the Object prototype.
        EXPECT_EQ(table->Proto(), std::strcmp(name, "Object") ? static_cast<ZinValue*>(gZinObjectPrototype) : nullptr);
    }
    EXPECT_EQ(GlobalMember("object")->GetPropertyTable()->Prototype(), gZinObjectPrototype);
    EXPECT_EQ(GlobalMember("movieclip")->GetPropertyTable()->Prototype(), gZinMovieClipPrototype);
    EXPECT_EQ(gZinGlobalObject->mTable.Capacity(), 16);
    EXPECT_TRUE(gZinGlobalObject->IsLiveType(kZinTypeGlobal));
    EXPECT_TRUE(gZinGlobalExtension->IsLiveType(kZinTypeGlobalExtension));
    EXPECT_EQ(gZinGlobalObject->RootCount(), 1u);
    EXPECT_STREQ(gZinEmptyStringValue->mString.CStr(), "");
    EXPECT_EQ(gZinExternObject.TypeCode(), kZinTypeExtern);
    EXPECT_EQ(gZinIdentityColorTransform.mMultiply, 0xFFFFFFFFu);
    EXPECT_EQ(gZinIdentityMatrix[3], 1.0f);
    ASSERT_NE(gZinRegisterArray, nullptr);
    EXPECT_EQ(gZinRegisterArray->mCount, 256);
    EXPECT_EQ(gZinRegisterArray->Entries()[7].mIndex, 7);
    EXPECT_EQ(gZinRegisterArray->Entries()[7].TypeCode(), kZinTypeRegister);
    EXPECT_EQ(gZinLookupArray->mCount, 128);
    EXPECT_EQ(gZinLookupArray->Entries()[127].TypeCode(), kZinTypeLookup);
    // Everything survives more drains.
    const size_t live = gZinObjectPool->LiveCount();
    ZinDrainPendingReleases();
    // An unchanged count shows that no object made during setup was still waiting to be freed.
    EXPECT_EQ(gZinObjectPool->LiveCount(), live);
    EXPECT_TRUE(GlobalMember("array")->IsLive());
    EXPECT_TRUE(gZinRegisterClassNative->IsLive());
}

TEST_F(ZinRuntimeTest, NativesAndArguments) {
    // A native function never stored survives the drain: it is never on the pending-release list.
    ZinValue* native = ZinCreateNativeFunction([](ZinValue*, int32_t) -> ZinValue* { return ZinGetArgument(0); });
    ASSERT_NE(native, nullptr);
    EXPECT_FALSE(native->IsPending());
    ZinDrainPendingReleases();
    EXPECT_TRUE(native->IsLiveType(kZinTypeNativeFunction));
    auto* function = static_cast<ZinNativeFunction*>(native);
    ZinValue* one = ZinCreateInteger(1);
    ZinValue* two = ZinCreateInteger(2);
    EXPECT_EQ(CallNative(function->mCallback, {one, two}), one);
    // Asking for an argument that isn't there gives undefined, not null, so natives can use the
    // result without a null check.
    EXPECT_EQ(ZinGetArgument(0), gZinUndefined);  // nothing on the stack
    EXPECT_EQ(ZinNativeReturnUndefined(nullptr, 0), gZinUndefined);
    // Takes the count from 0 to 1 and back. After the Release, both native and function point to a
    // destroyed object and must not be used.
    native->AddRef();
    native->Release();  // not deferrable: destroyed at once
    EXPECT_FALSE(gZinObjectPool->LiveCount() == 0);

    // registerClass through its native.
    ZinValue* name = ZinCreateString("Widget");
    ZinScriptObject* constructor = ZinCreateObject(8);
    // Registration needs two arguments and a string as the name. One argument, or the integer 5 as
    // name, returns false.
    EXPECT_EQ(CallNative(&ZinRegisterClass, {name}), gZinFalse);
    EXPECT_EQ(CallNative(&ZinRegisterClass, {ZinCreateInteger(5), constructor}), gZinFalse);
    EXPECT_EQ(CallNative(&ZinRegisterClass, {name, constructor}), gZinTrue);
    EXPECT_EQ(gZinClassRegistry->Get(ZinString("widget")), constructor);
    // Undefined in place of a constructor removes the entry, and the call still returns true.
    EXPECT_EQ(CallNative(&ZinRegisterClass, {name, gZinUndefined}), gZinTrue);
    EXPECT_EQ(gZinClassRegistry->Get(ZinString("widget")), nullptr);
    ZinDrainPendingReleases();
}

TEST_F(ZinRuntimeTest, ValueStackPrimitives) {
    ZinExecContext& c = gZinExecContext;
    ZinValue* values[5];
    for (int i = 0; i < 5; ++i) {
        values[i] = ZinCreateInteger(i);
        ASSERT_TRUE(c.Push(values[i]));
        EXPECT_EQ(values[i]->RefCount(), 1u);
    }
    c.PopN(9);  // fewer than 9: nothing
    EXPECT_EQ(c.mStack.mCount, 5);
    c.Drop(0);
    EXPECT_EQ(c.mStack.mCount, 5);
    // Takes the top three values, 2, 3 and 4, off and pushes value 0. That value is now on the
    // stack twice, hence its count of 2.
    c.ReplaceTop(3, values[0]);  // 0 1 0
    EXPECT_EQ(c.mStack.mCount, 3);
    EXPECT_EQ(c.Peek(0), values[0]);
    EXPECT_EQ(values[0]->RefCount(), 2u);
    // Value 4 has no references left but can still be read, because freeing waits for the drain at
    // the end.
    EXPECT_EQ(values[4]->RefCount(), 0u);
    c.ReplaceTop(4, values[1]);  // fewer than 4: nothing
    EXPECT_EQ(c.mStack.mCount, 3);
    c.Drop(2);
    EXPECT_EQ(c.Peek(0), values[0]);
    c.Pop();
    c.Pop();  // empty: nothing
    EXPECT_EQ(c.mStack.mCount, 0);
    ZinDrainPendingReleases();
}

TEST_F(ZinRuntimeTest, InputWords) {
    // Bit 0 marks a key word, bits 2 to 9 hold the third argument, bits 10 to 16 the second, and
    // the first starts at bit 17. Here that is 65 * 1024 + 1 * 4 + 1 = 66565.
    const uint32_t key = ZinKeyInputWord(0, 65, 1);
    EXPECT_EQ((key >> 10) & 0x7F, 65u);
    EXPECT_EQ((key >> 2) & 0xFF, 1u);
    EXPECT_EQ(key >> 17, 0u);
    EXPECT_EQ(key & 1, 1u);
    // Oversized arguments are cut to their field, 0xFF to 0x7F and 0x1FF to 0xFF, so they can't
    // spill into the neighbouring one.
    EXPECT_EQ(ZinKeyInputWord(3, 0xFF, 0x1FF) , (0x7Fu << 10) | (3u << 17) | (0xFFu << 2) | 1u);
    const uint32_t pointer = ZinPointerInputWord(10, 20);
    EXPECT_EQ(pointer >> 17, 10u);
    EXPECT_EQ((pointer >> 2) & 0x7FFF, 20u);
    EXPECT_EQ(pointer & 1, 0u);
    // Both coordinates keep 15 bits: -1 fills the top fifteen with ones, and 0x8005 loses its high
    // bit and becomes 5.
    EXPECT_EQ(ZinPointerInputWord(-1, 0x8005), 0xFFFE0000u | (5u << 2));
    // Words wait on the target for the next frame step; an exact repeat of the last word is
    // dropped, a full queue reports its limit and drops the word; nothing is queued while playback
    // runs.
    ZinAnimationTarget* target = gZinCurrentPlayer && gZinCurrentPlayer->mTarget ? gZinCurrentPlayer->mTarget : nullptr;
    ASSERT_NE(target, nullptr);
    target->mQueuedInputCount = 0;
    EXPECT_EQ(ZinQueueKeyInput(0, 65, 1), 1);
    EXPECT_EQ(ZinQueuePointerInput(10, 20), 1);
    EXPECT_EQ(target->mQueuedInputs[0], key);
    EXPECT_EQ(target->mQueuedInputs[1], pointer);
    {
        QZTest::ZinCapturingLimitReporter reporter;
        // Alternating between 1 and 2 keeps neighbouring words different. With one fixed key the
        // repeats would be dropped, the count would stop growing and the loop would not end.
        for (int32_t i = 0; target->mQueuedInputCount < target->mQueuedInputCapacity; ++i) ZinQueueKeyInput(0, 1 + i % 2, 1);
        // 65 differs from the last queued key, so the 0 comes from the full queue and not from the
        // repeat check. The single report also shows that filling up to capacity reports nothing.
        EXPECT_EQ(ZinQueueKeyInput(0, 65, 1), 0);
        ASSERT_EQ(reporter.mReports.size(), 1u);
        EXPECT_EQ(reporter.mReports[0].mId, kZinLimitQueuedInputs);
    }
    target->mQueuedInputCount = 0;
    EXPECT_EQ(ZinQueueKeyInput(0, 65, 1), 1);
    EXPECT_EQ(ZinQueueKeyInput(0, 65, 1), 0);
    EXPECT_EQ(ZinQueuePointerInput(10, 20), 1);
    // The same key is accepted again because a pointer word now lies between: the comparison looks
    // at the last word, not at the whole queue.
    EXPECT_EQ(ZinQueueKeyInput(0, 65, 1), 1);
    EXPECT_EQ(target->mQueuedInputCount, 3);
    target->mQueuedInputCount = 0;
    gZinInputPlayback = true;
    EXPECT_EQ(ZinQueuePointerInput(10, 20), 0);
    // The flag is global and would block input in later cases if left set.
    gZinInputPlayback = false;
    ZinSetInputRecorder(nullptr);
    EXPECT_EQ(gZinRecordedFrame, 0);
}

TEST_F(ZinRuntimeTest, LimitDescriptors) {
    // Indexed by limit id, as is the limits array below, so both must follow the order of the ids.
    // Entry 8, for instance, pairs the iStackSize text with 384.
    const char* const expected[kZinLimitCount] = {
        "Please increase ZinInitParmsT::iButtonSetSize, or reduce number of Button objects that receive input during a frame",
        "Please increase ZinInitParmsT::iInputSetSize, or reduce number of controller input events during a frame",
        "Please increase ZinInitParmsT::iListenerSetSize, or reduce number of key/mouse listeners",
        "Please increase ZinInitParmsT::iActionPoolSize",
        "Please increase ZinInitParmsT::iMaxIntervalFunctions, or reduce number of interval timers, otherwise setInterval will return 'undefined'",
        "Please increase ZinInitParmsT::iMaxButtonInstances, or reduce the number of new buttons created during a frame",
        "Please increase ZinInitParmsT::iMaxNewMovieClipsPerFrame, or reduce the number of new movieclips created during a frame",
        "Please increase ZinInitParmsT::iMaxQueuedInputs, or reduce number of controller input events during a frame",
        "Please increase ZinInitParmsT::iStackSize",
        "Please increase ZinInitParmsT::iCallStackDepth",
        "Please increase ZinInitParmsT::iRegArraySize",
        "Please increase ZinInitParmsT::iLookupArraySize",
        "Please increase ZinInitParmsT::iZombieVectorSize",
        "In ZinCharacter, please set a higher value for MAX_FREE_TEXTURES",
        "In ZinRenderableCustomControl, MAX_FREE_CUSTCTRLS has been exceeded, and either the render thread is blocked, or too many custom controls have been created",
        "In ZinAnimationTarget, please set a higher value for MAX_INTERVAL_FUNC_PARAMS",
    };
    const int32_t limits[kZinLimitCount] = {512, 512, 64, 512, 64, 256, 512, 64, 384, 32, 256, 128, 8, 1024, 512, 6};
    QZTest::ZinCapturingLimitReporter reporter;
    for (int32_t id = 0; id < kZinLimitCount; ++id) {
        EXPECT_EQ(gZinLimitDescriptors[id].mId, id);
        EXPECT_EQ(gZinLimitDescriptors[id].mLimit, limits[id]) << id;
        EXPECT_EQ(gZinLimitDescriptors[id].mUsed, 0);
        EXPECT_EQ(gZinLimitDescriptors[id].mFlag, 1);
        ZinReportLimit(ZinLimitId(id), nullptr, nullptr);
        ASSERT_EQ(reporter.mReports.size(), size_t(id + 1));
        EXPECT_EQ(reporter.mReports.back().mId, id);
        // A direct report carries 0x7FFFFFFF as its used count, although the descriptor itself
        // read 0 just before the call.
        EXPECT_EQ(reporter.mReports.back().mUsed, 0x7FFFFFFF);
        EXPECT_EQ(reporter.mReports.back().mMessage, expected[id]);
    }
    // A full value stack reports descriptor 8 and drops the value.
    reporter.mReports.clear();
    ZinValue* v = ZinCreateInteger(1);
    for (int i = 0; i < 384; ++i) ASSERT_TRUE(gZinExecContext.Push(v));
    EXPECT_FALSE(gZinExecContext.Push(v));
    ASSERT_EQ(reporter.mReports.size(), 1u);
    EXPECT_EQ(reporter.mReports[0].mId, kZinLimitStack);
    // The refused 385th push must not take a reference, so the count stays at the 384 slots that
    // hold the value.
    EXPECT_EQ(v->RefCount(), 384u);
    // The number must not exceed what is on the stack, since PopN removes nothing when asked for
    // more than there is.
    gZinExecContext.PopN(384);
    ZinDrainPendingReleases();
}
