/*
 * Calls the script VM's global natives directly with hand-made values and compares each answer as
 * text that also carries its type. Two tests are tables of calls, one of them run under script
 * versions 6 and 7. The interval test is one long sequence: the ids it expects depend on every
 * earlier call, and callbacks fire when the current target is told how much time has passed. The
 * tests share the global script version and value stack, which the fixture puts back after each
 * test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/zin/vm/ZinVmFixture.h"
#include "zin/display/ZinAnimationTarget.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinGlobalNatives.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinToString.h"

using QZTest::ZinCallNative;

namespace {

class ZinGlobalNativesTest : public ZinRuntimeFixture {
protected:
    void TearDown() override {
        gZinScriptVersion = 0;
        gZinExecContext.PopN(gZinExecContext.mStack.mCount);
        ZinRuntimeFixture::TearDown();
    }
    // The leading letter keeps apart values that print alike: the Integer 1 gives "i1", a Float 1
    // gives "f1", a string "1" gives "s1". Undefined is matched by identity first and skips the
    // conversion; booleans and objects get no letter, so true reads "true".
    static std::string Describe(ZinValue* v) {
        if (v == gZinUndefined) return "undefined";
        ZinString s;
        ZinConvertText::ToString(v, s);
        const char* kind = v->IsLiveType(kZinTypeInteger) ? "i" : v->IsLiveType(kZinTypeFloat) ? "f" : v->IsString() ? "s" : "";
        return std::string(kind) + s.CStr();
    }
};

TEST_F(ZinGlobalNativesTest, ConversionTables) {
    struct Case {
        ZinNativeCallback native;
        std::vector<ZinValue*> arguments;
        const char* result;
    };
    // Rows worth tracing: "017" is read as octal, 1*8+7 = 15; "z" in base 36 is 35; 99999999999
    // less 23 times 2^32 leaves 1215752191. Whole Floats print without decimals (325), others with
    // six. Escape writes a newline as %A, without a leading zero, and answers an empty string for
    // an Integer.
    const Case cases[] = {
        {ZinNativeParseInt, {ZinCreateString("  42abc")}, "i42"},
        {ZinNativeParseInt, {ZinCreateString("-0x1F")}, "undefined"},
        {ZinNativeParseInt, {ZinCreateString("0x1F")}, "i31"},
        {ZinNativeParseInt, {ZinCreateString("017")}, "i15"},
        {ZinNativeParseInt, {ZinCreateString("z"), ZinCreateInteger(36)}, "i35"},
        {ZinNativeParseInt, {ZinCreateString("abc")}, "undefined"},
        {ZinNativeParseInt, {ZinCreateString("-12")}, "i-12"},
        {ZinNativeParseInt, {ZinCreateString("99999999999")}, "i1215752191"},  // 32-bit wrap
        {ZinNativeParseInt, {}, "undefined"},
        {ZinNativeParseFloat, {ZinCreateString("3.25e2")}, "f325"},
        {ZinNativeParseFloat, {ZinCreateString(".5")}, "f0.500000"},
        {ZinNativeParseFloat, {ZinCreateString("1e-3")}, "f1"},
        {ZinNativeParseFloat, {ZinCreateString("-2.5")}, "f-2.500000"},
        {ZinNativeParseFloat, {ZinCreateString("x")}, "undefined"},
        {ZinNativeEscape, {ZinCreateString("a b")}, "sa%20b"},
        {ZinNativeEscape, {ZinCreateString("\n")}, "s%A"},
        {ZinNativeEscape, {ZinCreateInteger(5)}, "s"},
        {ZinNativeUnescape, {ZinCreateString("a+b%21")}, "sa b!"},
        {ZinNativeUnescape, {}, "s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Describe(ZinCallNative(c.native, gZinUndefined, c.arguments)), c.result)
            << c.arguments.size() << " arguments, expecting " << c.result;
    }
}

// Two rows differ between the versions: isNaN(undefined) turns true in 7, and Boolean("abc") turns
// true in 7. A call with no argument is not the same as one with undefined: under version 6
// isNaN() is true but isNaN(undefined) is false.
TEST_F(ZinGlobalNativesTest, IsNaNAndBooleanByScriptVersion) {
    struct Case {
        ZinNativeCallback native;
        std::vector<ZinValue*> arguments;
        const char* version6;
        const char* version7;
    };
    ZinValue* object = ZinCreateObject(0);
    const Case cases[] = {
        {ZinNativeIsNaN, {}, "true", "true"},
        {ZinNativeIsNaN, {ZinCreateString("12")}, "false", "false"},
        {ZinNativeIsNaN, {ZinCreateString("abc")}, "true", "true"},
        {ZinNativeIsNaN, {gZinUndefined}, "false", "true"},
        {ZinNativeIsNaN, {ZinCreateFloat(1.5f)}, "false", "false"},
        {ZinNativeBoolean, {ZinCreateString("")}, "false", "false"},
        {ZinNativeBoolean, {ZinCreateString("abc")}, "false", "true"},
        {ZinNativeBoolean, {ZinCreateString("0")}, "false", "false"},
        {ZinNativeBoolean, {ZinCreateString("2")}, "true", "true"},
        {ZinNativeBoolean, {gZinTrue}, "true", "true"},
        {ZinNativeBoolean, {gZinUndefined}, "false", "false"},
        {ZinNativeBoolean, {object}, "true", "true"},
        {ZinNativeBoolean, {ZinCreateInteger(0)}, "false", "false"},
        {ZinNativeBoolean, {}, "undefined", "undefined"},
    };
    // Leaves the version at 7, so the lookups after the loop run under 7 as well; TearDown sets it
    // back to 0.
    for (int version : {6, 7}) {
        gZinScriptVersion = version;
        for (const Case& c : cases) {
            EXPECT_EQ(Describe(ZinCallNative(c.native, gZinUndefined, c.arguments)), version == 6 ? c.version6 : c.version7)
                << "version " << version;
        }
    }
    // The globals answer through _global's member read and their reserved names.
    EXPECT_EQ(gZinGlobalObject->GetMember(gZinGlobalObject, ZinString("parseInt")), ZinGlobalNative("parseInt"));
    EXPECT_NE(ZinGlobalNative("clearInterval"), nullptr);
}

// The callback below is a plain function pointer and cannot capture, so it reaches the test's
// vector through this global. It points at a local, so the intervals must be cleared before that
// test returns.
std::vector<std::string>* gTicks = nullptr;

TEST_F(ZinGlobalNativesTest, SetIntervalAndClearInterval) {
    std::vector<std::string> ticks;
    gTicks = &ticks;
    // Records one line per call: the argument count, then each argument as an integer, so a call
    // with 42 gives "1 42".
    ZinValue* tick = ZinCreateNativeFunction([](ZinValue*, int32_t n) -> ZinValue* {
        std::string line = std::to_string(n);
        for (int32_t i = 0; i < n; ++i) line += " " + std::to_string(ZinToInteger(ZinGetArgument(i)));
        gTicks->push_back(line);
        return gZinUndefined;
    });
    // The test's own reference keeps the function alive while intervals holding it are cleared;
    // the matching Release ends the test.
    tick->AddRef();
    auto setInterval = [](std::vector<ZinValue*> arguments) {
        return ZinCallNative(ZinNativeSetInterval, gZinUndefined, arguments);
    };
    EXPECT_EQ(Describe(setInterval({tick, ZinCreateInteger(10)})), "i1");
    EXPECT_EQ(Describe(setInterval({tick, ZinCreateInteger(10)})), "i2");
    // A target that is no function gets undefined and uses up no id, which is why the loop below
    // starts at 3.
    EXPECT_EQ(setInterval({gZinUndefined, ZinCreateInteger(10)}), gZinUndefined);
    // 64 in use: the 65th is refused and its id lost.
    QZTest::ZinCapturingLimitReporter reports;
    // The long interval of 1000 keeps these 62 fillers silent when time advances by 15 later.
    // ASSERT stops at the first wrong id, since the later expectations build on the count.
    for (int i = 3; i <= 64; ++i) ASSERT_EQ(Describe(setInterval({tick, ZinCreateInteger(1000)})), "i" + std::to_string(i));
    EXPECT_EQ(setInterval({tick, ZinCreateInteger(10)}), gZinUndefined);
    EXPECT_EQ(gZinLimitDescriptors[kZinLimitIntervalFunctions].mUsed, kZinLimitExceeded);
    // clearInterval stops every entry of its id and ignores an unknown one.
    ZinCallNative(ZinClearInterval, gZinUndefined, {ZinCreateInteger(2)});
    ZinCallNative(ZinClearInterval, gZinUndefined, {ZinCreateInteger(999)});
    EXPECT_EQ(ZinCallNative(ZinClearInterval, gZinUndefined, {}), gZinUndefined);
    // Clearing id 2 freed the slot this call takes, and its id is 66 because the refused call
    // spent 65. Nine extra arguments are passed: the first six are kept and the parameter limit is
    // reported.
    EXPECT_EQ(Describe(setInterval({tick, ZinCreateInteger(10), ZinCreateInteger(1), ZinCreateInteger(2), ZinCreateInteger(3),
                                    ZinCreateInteger(4), ZinCreateInteger(5), ZinCreateInteger(6), ZinCreateInteger(7),
                                    ZinCreateInteger(8), ZinCreateInteger(9)})),
              "i66");
    ASSERT_FALSE(reports.mReports.empty());
    EXPECT_EQ(reports.mReports.back().mId, kZinLimitIntervalParams);
    // After 15, ids 1 and 66 are due at 10; id 2 was cleared and the fillers wait for 1000.
    ZinCurrentTarget()->UpdateIntervals(15);
    EXPECT_EQ(ticks, (std::vector<std::string>{"0", "6 1 2 3 4 5 6"}));
    // Covers 2 and 65 too, which are no longer or never were in use and are ignored. Nothing old
    // may tick in the steps below.
    for (int i = 1; i <= 66; ++i) ZinCallNative(ZinClearInterval, gZinUndefined, {ZinCreateInteger(i)});

    // setInterval(f): the missing interval is undefined (0), not the value under the call.
    ticks.clear();
    // A decoy: if the missing interval were read from the stack below the call, it would be 1000
    // and the update by 15 would tick nothing.
    gZinExecContext.Push(ZinCreateInteger(1000));
    EXPECT_EQ(Describe(setInterval({tick})), "i67");
    gZinExecContext.Pop();
    ZinCurrentTarget()->UpdateIntervals(15);
    EXPECT_EQ(ticks, std::vector<std::string>{"0"});
    ZinCallNative(ZinClearInterval, gZinUndefined, {ZinCreateInteger(67)});

    // The method form: the object's member, with the object as this.
    ticks.clear();
    ZinScriptObject* object = ZinCreateObject(4);
    object->AddRef();
    object->mTable.Set(ZinString("onTick"), tick);
    // With an object first, the name comes second, the interval third and the callback's arguments
    // after it. The update by 10 yields a single tick although 5 fits into it twice.
    EXPECT_EQ(Describe(setInterval({object, ZinCreateString("onTick"), ZinCreateInteger(5), ZinCreateInteger(42)})), "i68");
    ZinCurrentTarget()->UpdateIntervals(10);
    EXPECT_EQ(ticks, std::vector<std::string>{"1 42"});
    ZinCallNative(ZinClearInterval, gZinUndefined, {ZinCreateInteger(68)});
    object->Release();
    tick->Release();
}

}  // namespace
