/*
 * Runs the string, encoding, LoadVars and target natives directly and compares their results as
 * text. Host services are replaced by lambdas placed in the global gZinHostCallbacks; they log
 * through gHostCalls into the running test's mHostCalls, so a test can check which host calls were
 * made, with what arguments and in what order. CaptureHost has to run before a test expects such a
 * log, and TearDown takes the lambdas out again. Text and Member turn values into short strings in
 * which a script string, a number, undefined and a missing entry all look different.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/zin/vm/ZinVmFixture.h"
#include "zin/display/ZinInstance.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinCoreNatives.h"
#include "zin/vm/ZinFunction.h"
#include "zin/vm/ZinInputObjects.h"
#include "zin/vm/ZinMembers.h"
#include "zin/vm/ZinToString.h"
#include "zin/vm/ZinVariables.h"

using QZTest::ZinCallNative;

namespace {

// The lambdas in CaptureHost capture nothing, so they reach the fixture's list through this
// pointer. It is set between SetUp and TearDown only.
std::vector<std::string>* gHostCalls = nullptr;

class ZinCoreNativesTest : public ZinRuntimeFixture {
protected:
    void SetUp() override {
        ZinRuntimeFixture::SetUp();
        gHostCalls = &mHostCalls;
    }
    // The callbacks are global and would outlive the test, so those installed by these tests are
    // cleared here. They go before gHostCalls becomes null, because the recording ones write
    // through that pointer.
    void TearDown() override {
        gZinHostCallbacks.LoadTextFile = nullptr;
        gZinHostCallbacks.LoadTextWithoutPath = nullptr;
        gZinHostCallbacks.UrlRequest = nullptr;
        gZinHostCallbacks.BytesTotal = gZinHostCallbacks.BytesLoaded = nullptr;
        gHostCalls = nullptr;
        ZinRuntimeFixture::TearDown();
    }
    // Slots 16, 17 and 20 record their calls; loads answer "a=1&b=x%20y".
    void CaptureHost() {
        gZinHostCallbacks.LoadTextFile = [](const char* path) -> ZinValue* {
            gHostCalls->push_back(std::string("16 ") + path);
            return ZinCreateString("a=1&b=x%20y");
        };
        // Only the presence of the object is logged, since its address differs from run to run.
        gZinHostCallbacks.LoadTextWithoutPath = [](void*, void* object, void*, void*) -> ZinValue* {
            gHostCalls->push_back(std::string("17 ") + (object ? "object" : "none"));
            return ZinCreateString("a=1&b=x%20y");
        };
        gZinHostCallbacks.UrlRequest = [](const char* url, const char* window, const char* method, const char* data,
                                          int kind) {
            gHostCalls->push_back("20 " + std::string(url) + "|" + window + "|" + method + "|" + data + "|" +
                                  std::to_string(kind));
        };
    }
    // The "s:" prefix keeps the type visible: the string "65" gives "s:65", the integer 65 gives
    // "65". Undefined is recognised by identity first, so the string "undefined" would still
    // differ from it, as "s:undefined".
    static std::string Text(ZinValue* v) {
        if (v == gZinUndefined) return "undefined";
        ZinString s;
        ZinConvertText::ToString(v, s);
        return (v->IsString() ? "s:" : "") + std::string(s.CStr());
    }
    // Looks in the object's own table and not through GetMember, so built-in answers such as
    // "loaded" cannot hide whether a variable was really stored or removed.
    static std::string Member(ZinValue* object, const char* name) {
        ZinValue* v = object->GetPropertyTable()->Get(ZinString(name));
        return v ? Text(v) : "absent";
    }

    std::vector<std::string> mHostCalls;
};

// Indexes count characters, not bytes: "h\xC3\xA9llo" has six bytes but five characters, so index
// 1 gives the whole two-byte character. An index equal to the length still answers, with an empty
// string or code 0, while one further or a negative one gives undefined. charCodeAt answers with a
// string, hence "s:65". fromCharCode skips a code of 0, so the "!" after it follows the four-byte
// character directly.
TEST_F(ZinCoreNativesTest, StringCharacters) {
    const struct {
        ZinNativeCallback native;
        const char* self;
        std::vector<ZinValue*> arguments;
        const char* answer;
        ZinValue* below = nullptr;  // a value under the call on the stack
    } cases[] = {
        {ZinNativeStringCharAt, "h\xC3\xA9llo", {ZinCreateInteger(1)}, "s:\xC3\xA9"},
        {ZinNativeStringCharAt, "h\xC3\xA9llo", {ZinCreateInteger(5)}, "s:"},
        {ZinNativeStringCharAt, "h\xC3\xA9llo", {ZinCreateInteger(6)}, "undefined"},
        {ZinNativeStringCharAt, "h\xC3\xA9llo", {ZinCreateInteger(-1)}, "undefined"},
        {ZinNativeStringCharAt, "abc", {ZinCreateString("2")}, "s:c"},
        {ZinNativeStringCharCodeAt, "A", {ZinCreateInteger(0)}, "s:65"},
        {ZinNativeStringCharCodeAt, "h\xC3\xA9", {ZinCreateInteger(1)}, "s:233"},
        {ZinNativeStringCharCodeAt, "A", {ZinCreateInteger(1)}, "s:0"},
        {ZinNativeStringCharCodeAt, "A", {ZinCreateInteger(2)}, "undefined"},
        // A missing index is undefined (0), not the value under the call.
        {ZinNativeStringCharAt, "abc", {}, "s:a", ZinCreateInteger(1)},
        {ZinNativeStringCharCodeAt, "AB", {}, "s:65", ZinCreateInteger(1)},
        {ZinNativeStringFromCharCode, "", {ZinCreateInteger(72), ZinCreateInteger(233)}, "s:H\xC3\xA9"},
        {ZinNativeStringFromCharCode, "", {}, "s:"},
        {ZinNativeStringFromCharCode, "", {ZinCreateInteger(0x1F600), ZinCreateInteger(0), ZinCreateInteger(33)},
         "s:\xF0\x9F\x98\x80!"},
    };
    for (const auto& c : cases) {
        // The extra value 1 lies right under the call. A native that read an argument without
        // checking the count would take it as the index and answer "b" or 66 instead of "a" or 65.
        // It is popped afterwards to keep the stack level for the next case.
        if (c.below) gZinExecContext.Push(c.below);
        EXPECT_EQ(Text(ZinCallNative(c.native, ZinCreateString(c.self), c.arguments)), c.answer) << c.self;
        if (c.below) gZinExecContext.Pop();
    }
    // A String object reaches them through its text; the members are the shared natives.
    ZinValue* text = ZinCreateString("xyz");
    EXPECT_EQ(text->GetMember(text, ZinString("charCodeAt")), ZinMemberNative(ZinNativeSlot::StringCharCodeAt));
}

TEST_F(ZinCoreNativesTest, EncodingErrorAndNothingNatives) {
    ZinLoadVars* vars = ZinCreateLoadVars();
    ZinString out;
    ZinEncodeMembers(out, vars);
    EXPECT_STREQ(out.CStr(), "");
    vars->mTable.Set(ZinString("a"), ZinCreateInteger(1));
    vars->mTable.Set(ZinString("b"), ZinCreateString("x"));
    // The prototype link lives in the same table as the variables, yet it must not turn up in the
    // encoding.
    vars->mTable.SetProto(gZinObjectPrototype);
    ZinEncodeMembers(out, vars);
    // The order of members in the encoding is not part of the contract, so both orders pass. The
    // native below must still match this exact text, as the table has not changed in between.
    EXPECT_TRUE(std::string(out.CStr()) == "a=1&b=x" || std::string(out.CStr()) == "b=x&a=1") << out.CStr();
    EXPECT_EQ(Text(ZinCallNative(ZinNativeEncodeMembers, vars, {})), "s:" + std::string(out.CStr()));
    // The buffer still holds the previous encoding here, so this also shows that a value without
    // members empties it instead of leaving the old text.
    ZinEncodeMembers(out, ZinCreateInteger(3));
    EXPECT_STREQ(out.CStr(), "");

    // Error.toString is the member encoding; the Error's own string form is its message.
    ZinError* error = ZinCreateError("bad");
    EXPECT_EQ(error->GetMember(error, ZinString("toString")), ZinMemberNative(ZinNativeSlot::EncodeMembers));
    EXPECT_EQ(Text(error), "bad");

    EXPECT_EQ(ZinCallNative(ZinNativeReturnFalse, gZinUndefined, {}), gZinFalse);
    EXPECT_EQ(ZinMemberNative(ZinNativeSlot::KeyIsToggled), gZinKeyObject->GetMember(gZinKeyObject, ZinString("isToggled")));
    EXPECT_EQ(ZinCallNative(ZinNativeSoundStart, vars, {}), gZinUndefined);

    // Names the host may load.
    for (const char* name : {"a", "vars/menu.txt", "a-b_c.d", "x/y/z"}) EXPECT_TRUE(ZinIsHostSafeName(name)) << name;
    // Refused are the empty name, a leading slash, parent steps, a leading dot, empty path parts,
    // a trailing slash, backslashes, spaces and URLs. Dots inside a name, as in "a-b_c.d", are
    // fine.
    for (const char* name : {"", "/etc/passwd", "../x", "a/../b", ".hidden", "a//b", "a/", "a\\b", "a b", "http://x"}) {
        EXPECT_FALSE(ZinIsHostSafeName(name)) << name;
    }
    // The limit is inclusive: 200 characters pass, 201 do not.
    EXPECT_FALSE(ZinIsHostSafeName(std::string(201, 'a').c_str()));
    EXPECT_TRUE(ZinIsHostSafeName(std::string(200, 'a').c_str()));
}

// The steps build on each other: the members and the "loaded" flag left by one call are the
// starting point of the next, so their order matters.
TEST_F(ZinCoreNativesTest, LoadVarsThroughTheHost) {
    ZinLoadVars* vars = ZinCreateLoadVars();
    // The test holds its own reference because the object is used across many native calls; the
    // Release at the end matches it.
    vars->AddRef();
    vars->mTable.Set(ZinString("old"), ZinCreateString("gone"));
    vars->mTable.SetProto(gZinObjectPrototype);
    auto member = [vars](const char* name) { return vars->GetMember(vars, ZinString(name)); };
    EXPECT_EQ(member("loaded"), gZinFalse);
    // Each read of contentType makes a new string, so two reads differ as pointers though the text
    // is the same. The natives below are shared and can be compared by pointer.
    EXPECT_NE(member("contentType"), member("contentType"));
    EXPECT_EQ(Text(member("contentType")), "s:application/x-www-form-urlencoded");
    EXPECT_EQ(member("load"), ZinMemberNative(ZinNativeSlot::LoadVarsLoad));
    EXPECT_EQ(member("toString"), ZinMemberNative(ZinNativeSlot::EncodeMembers));
    // Member names are case-sensitive, and a lookup with a null first argument finds nothing.
    EXPECT_EQ(member("Load"), nullptr);
    EXPECT_EQ(vars->GetMember(nullptr, ZinString("load")), nullptr);

    // Without a host nothing is called and the byte counts are 0.
    EXPECT_EQ(Text(ZinCallNative(ZinNativeLoadVarsGetBytesTotal, vars, {})), "0");
    EXPECT_EQ(Text(ZinCallNative(ZinNativeLoadVarsGetBytesLoaded, vars, {})), "0");
    // send reports true even with no UrlRequest installed; its result does not tell whether a host
    // took the request.
    EXPECT_EQ(ZinCallNative(ZinNativeLoadVarsSend, vars, {ZinCreateString("u")}), gZinTrue);

    CaptureHost();
    // Two arguments: false, members untouched.
    EXPECT_EQ(ZinCallNative(ZinNativeLoadVarsLoad, vars, {ZinCreateString("v.txt"), ZinCreateString("x")}), gZinFalse);
    EXPECT_EQ(Member(vars, "old"), "s:gone");
    EXPECT_TRUE(mHostCalls.empty());
    // A path the host must not see is refused.
    EXPECT_EQ(ZinCallNative(ZinNativeLoadVarsLoad, vars, {ZinCreateString("../secret")}), gZinFalse);
    EXPECT_TRUE(mHostCalls.empty());
    EXPECT_EQ(ZinCallNative(ZinNativeLoadVarsLoad, vars, {ZinCreateString("vars/menu.txt")}), gZinTrue);
    EXPECT_EQ(mHostCalls, std::vector<std::string>{"16 vars/menu.txt"});
    // A successful load replaces the variables instead of merging them: "old" is gone, while the
    // prototype link survives the clearing.
    EXPECT_EQ(Member(vars, "old"), "absent");
    EXPECT_EQ(Member(vars, "a"), "s:1");
    // Values are stored as received; the load does not decode "%20".
    EXPECT_EQ(Member(vars, "b"), "s:x%20y");
    EXPECT_EQ(vars->mTable.Proto(), gZinObjectPrototype);
    EXPECT_EQ(member("loaded"), gZinTrue);

    // send: (url, window, method, the encoding, 0).
    mHostCalls.clear();
    // A plain object with the same entry as the sender, to show that send turns down a receiver
    // that is not a LoadVars even when it has something to encode.
    ZinScriptObject* small = ZinCreateObject(4);
    small->mTable.Set(ZinString("k"), ZinCreateString("v"));
    ZinLoadVars* sender = ZinCreateLoadVars();
    sender->mTable.Set(ZinString("k"), ZinCreateString("v"));
    EXPECT_EQ(ZinCallNative(ZinNativeLoadVarsSend, sender, {ZinCreateString("http://h/p"), ZinCreateString("_blank"),
                                                             ZinCreateString("POST")}),
              gZinTrue);
    EXPECT_EQ(ZinCallNative(ZinNativeLoadVarsSend, sender, {}), gZinFalse);
    EXPECT_EQ(ZinCallNative(ZinNativeLoadVarsSend, small, {ZinCreateString("u")}), gZinFalse);
    // A single entry also proves that the two refused calls, one without a URL and one on a plain
    // object, never reached the host.
    EXPECT_EQ(mHostCalls, std::vector<std::string>{"20 http://h/p|_blank|POST|k=v|0"});

    // sendAndLoad: sends with an empty window, then fills the target object; the receiver keeps
    // the variables it sent.
    mHostCalls.clear();
    ZinLoadVars* target = ZinCreateLoadVars();
    target->mTable.Set(ZinString("stale"), ZinCreateInteger(1));
    EXPECT_EQ(ZinCallNative(ZinNativeLoadVarsSendAndLoad, sender, {ZinCreateString("http://h/q"), target,
                                                                    ZinCreateString("GET")}),
              gZinTrue);
    // The request must go out before the load. Its last field is 1 here, where a plain send passes
    // 0.
    EXPECT_EQ(mHostCalls, (std::vector<std::string>{"20 http://h/q||GET|k=v|1", "17 object"}));
    EXPECT_EQ(Member(sender, "k"), "s:v");
    EXPECT_EQ(Member(target, "stale"), "absent");
    EXPECT_EQ(Member(target, "b"), "s:x%20y");
    EXPECT_EQ(target->GetMember(target, ZinString("loaded")), gZinTrue);
    // The flag is set on the receiver as well as on the target, and a later call without arguments
    // resets the receiver's to false.
    EXPECT_EQ(sender->GetMember(sender, ZinString("loaded")), gZinTrue);
    EXPECT_EQ(ZinCallNative(ZinNativeLoadVarsSendAndLoad, sender, {}), gZinFalse);
    EXPECT_EQ(sender->GetMember(sender, ZinString("loaded")), gZinFalse);

    // Pairs named like the prototype links are not variables: the links stay.
    gZinHostCallbacks.LoadTextFile = [](const char*) -> ZinValue* { return ZinCreateString("__PROTO__=x&prototype=y&=z&c"); };
    EXPECT_EQ(ZinCallNative(ZinNativeLoadVarsLoad, vars, {ZinCreateString("v.txt")}), gZinTrue);
    EXPECT_EQ(vars->mTable.Proto(), gZinObjectPrototype);
    EXPECT_EQ(Member(vars, "c"), "s:");
    EXPECT_EQ(Text(ZinCallNative(ZinNativeEncodeMembers, vars, {})), "s:c=");

    // The condition groups as (movie || mode != 3), so 1234 comes back only if the native passes a
    // null movie and mode 3; other arguments would give -1.
    gZinHostCallbacks.BytesTotal = [](const char* movie, int mode) { return movie || mode != 3 ? -1 : 1234; };
    gZinHostCallbacks.BytesLoaded = [](const char*, int) { return 99; };
    EXPECT_EQ(Text(ZinCallNative(ZinNativeLoadVarsGetBytesTotal, vars, {})), "1234");
    EXPECT_EQ(Text(ZinCallNative(ZinNativeLoadVarsGetBytesLoaded, vars, {})), "99");
    vars->Release();
}

// Arguments are counted from the top of the stack: the 3 pushed last is argument 0 and "x" is
// argument 1. The number resolves to level 3, whereas the string comes back as a string.
TEST_F(ZinCoreNativesTest, ArgumentAsTarget) {
    gZinExecContext.Push(ZinCreateString("x"));
    gZinExecContext.Push(ZinCreateInteger(3));
    EXPECT_EQ(ZinGetArgumentAsTarget(0), static_cast<ZinValue*>(ZinGetLevel(3)));
    EXPECT_TRUE(ZinGetArgumentAsTarget(0)->IsLiveType(kZinTypeLevelRoot) || ZinGetArgumentAsTarget(0)->IsLive());
    EXPECT_TRUE(ZinGetArgumentAsTarget(1)->IsString());
    gZinExecContext.PopN(2);
}

}  // namespace
