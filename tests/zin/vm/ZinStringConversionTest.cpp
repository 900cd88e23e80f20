/*
 * Checks how script values turn into text, and how the string natives, the string helpers,
 * extension objects and object clones behave. Tests build values with the short creators S and I,
 * run a conversion or a native, and read the outcome back through Text or Joined, so a broken text
 * conversion shows up in several tests at once. The text of undefined depends on the global
 * gZinScriptVersion, so a test sets that before the calls that rely on it, and the tear-down puts
 * it back to 0. Tests that create script values end by draining the pending releases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/zin/vm/ZinVmFixture.h"
#include "zin/vm/ZinArray.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinExtensionObject.h"
#include "zin/vm/ZinStringNatives.h"
#include "zin/vm/ZinToString.h"

namespace {

// Puts back the global state a test may have changed: the script version goes to 0 and whatever is
// left on the execution stack is popped. Both happen before the base tear-down, while the runtime
// that owns them is still up.
class ZinStringConversionTest : public ZinRuntimeFixture {
protected:
    void TearDown() override {
        gZinScriptVersion = 0;
        gZinExecContext.PopN(gZinExecContext.mStack.mCount);
        ZinRuntimeFixture::TearDown();
    }
};

// Converts through the same ToString the tests examine. The result is built from pointer and
// length, so a zero byte inside the text would not cut it short.
std::string Text(ZinValue* v) {
    ZinString s;
    ZinConvertText::ToString(v, s);
    return std::string(s.CStr(), s.Length());
}

// A stand-in value of a given type code (clips and the utility object come later).
struct Typed final : ZinValue {
    // Instances live on the C++ stack, so the count starts at 1 and Free does nothing; the runtime
    // must not hand this memory to its pool.
    explicit Typed(uint32_t type) : ZinValue(type) { SetRefCount(1); }
    void Free() override {}
    int IsCollectable() override { return 0; }
    void EnumerateReferences() override {}
};

using QZTest::ZinCallNative;


ZinValue* S(const char* text) { return ZinCreateString(text); }
ZinValue* I(int32_t n) { return ZinCreateInteger(n); }

// Puts a bar between elements, so an empty last element stays visible: a, b and an empty text give
// "a|b|". An empty array and an array with one empty text both give "", so those cases need a
// length check instead.
std::string Joined(ZinValue* array) {
    std::string out;
    auto* a = static_cast<ZinArray*>(array);
    for (int32_t i = 0; i < a->Length(); ++i) out += (i ? "|" : "") + Text(a->GetElement(i));
    return out;
}

// Lets the platform's own formatter supply the expected text for NaN and infinity, whose spelling
// can differ between C libraries.
std::string Printf(const char* format, double x) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), format, x);
    return buffer;
}

}  // namespace

TEST_F(ZinStringConversionTest, ToStringRows) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A float with a whole value prints like an integer; one with a fraction prints with six
    // decimals, so 2.5 becomes "2.500000".
    EXPECT_EQ(Text(ZinCreateFloat(3.0f)), "3");
    EXPECT_EQ(Text(ZinCreateFloat(2.5f)), "2.500000");
    EXPECT_EQ(Text(ZinCreateFloat(-0.25f)), "-0.250000");
    EXPECT_EQ(Text(ZinCreateFloat(nan)), Printf("%f", double(nan)));
    EXPECT_EQ(Text(ZinCreateFloat(inf)), Printf("%f", double(inf)));
    EXPECT_EQ(Text(I(-12)), "-12");
    EXPECT_EQ(Text(gZinTrue), "true");
    EXPECT_EQ(Text(gZinFalse), "false");
    ZinValue* elements[] = {I(1), S("a"), gZinUndefined};
    ZinValue* array = ZinCreateArray(3, elements);
    // The same array is converted under two versions. At 6 undefined becomes an empty text, which
    // leaves "1,a," with its trailing comma; at 7 it becomes the word itself. The version is read
    // at conversion time, not when the array is made.
    gZinScriptVersion = 6;
    EXPECT_EQ(Text(array), "1,a,");
    EXPECT_EQ(Text(gZinUndefined), "");
    gZinScriptVersion = 7;
    EXPECT_EQ(Text(array), "1,a,undefined");
    EXPECT_EQ(Text(gZinUndefined), "undefined");
    // The text depends on the type code here: two of these codes print as a bracketed hexadecimal
    // number, while the math code prints like an ordinary object.
    Typed level(kZinTypeLevelRoot), util(kZinTypeZinUtil), math(kZinTypeMath);
    EXPECT_EQ(Text(&level), "[Type=0x25]");
    EXPECT_EQ(Text(&util), "[Type=0x27]");
    EXPECT_EQ(Text(&math), "[object Object]");
    EXPECT_EQ(Text(gZinObjectPrototype), "[object (prototype)]");
    EXPECT_EQ(Text(gZinGlobalObject), "[object Object]");
    auto* native = static_cast<ZinNativeFunction*>(gZinRegisterClassNative);
    char expected[64];
    // The expected text is made with the same %p conversion because the form of a printed pointer
    // is up to the C library; some already add their own 0x.
    std::snprintf(expected, sizeof(expected), "[native function 0x%p]", reinterpret_cast<void*>(native->mCallback));
    EXPECT_EQ(Text(native), expected);
    // An array holding itself stops joining at a bounded depth.
    static_cast<ZinArray*>(array)->SetAt(3, array);
    EXPECT_FALSE(Text(array).empty());
    // Overwriting slot 3 takes the array out of itself again, so no reference cycle is left behind
    // when the test ends.
    static_cast<ZinArray*>(array)->SetAt(3, gZinUndefined);

    // ToCString cuts at a character boundary.
    char small[6];
    // Six bytes hold a, b, the three-byte euro sign and the terminator, so c and d are dropped.
    // The return value, 5, counts the bytes written without the terminator.
    EXPECT_EQ(ZinConvertText::ToCString(S("ab\xE2\x82\xAC" "cd"), small, sizeof(small)), 5u);
    EXPECT_STREQ(small, "ab\xE2\x82\xAC");
    char tiny[5];
    // Five bytes leave four for text. After a and b only two remain, too few for the three-byte
    // character, so it is left out whole and the count is 2.
    EXPECT_EQ(ZinConvertText::ToCString(S("ab\xE2\x82\xAC"), tiny, sizeof(tiny)), 2u);
    EXPECT_STREQ(tiny, "ab");

    // 10 sorts before 9: the texts are compared.
    ZinValue* ten = I(10);
    ZinValue* nine = I(9);
    // The comparison takes pointers to value pointers, the shape a sort over an array of values
    // needs. "10" comes before "9" because '1' is less than '9'.
    EXPECT_LT(ZinCompareValuesAsStrings(&ten, &nine), 0);

    // AppendString assigns into an empty target and appends otherwise.
    ZinString target;
    ZinConvertText::AppendString(I(4), target);
    ZinConvertText::AppendString(S("x"), target);
    EXPECT_STREQ(target.CStr(), "4x");
    ZinDrainPendingReleases();
}

TEST_F(ZinStringConversionTest, IsNaN) {
    // The flag is 1 when the text is not a number. An exponent mark without digits still passes
    // ("1e"), but "0x" needs at least one hexadecimal digit, and an empty text or a leading space
    // fails.
    const struct {
        const char* text;
        int nan;
    } cases[] = {{"12", 0},  {"-1.5", 0}, {".5", 0},   {"1e5", 0},   {"1e", 0},   {"0x1A", 0}, {"", 1},
                 {"+", 1},   {"0x", 1},   {"0xZZ", 1}, {"1.2.3", 1}, {"1e5e", 1}, {" 1", 1},   {"abc", 1}};
    for (const auto& c : cases) EXPECT_EQ(ZinConvertText::IsNaN(S(c.text)), c.nan) << '"' << c.text << '"';
    EXPECT_EQ(ZinConvertText::IsNaN(I(3)), 0);
    // Undefined counts as a number at version 6 and as NaN at version 7, so the version has to be
    // set before each call. The check on true below runs at 7 as well.
    gZinScriptVersion = 6;
    EXPECT_EQ(ZinConvertText::IsNaN(gZinUndefined), 0);
    gZinScriptVersion = 7;
    EXPECT_EQ(ZinConvertText::IsNaN(gZinUndefined), 1);
    EXPECT_EQ(ZinConvertText::IsNaN(gZinTrue), 1);
    ZinDrainPendingReleases();
}

TEST_F(ZinStringConversionTest, ExternWritesReachTheHost) {
    // The hook is a plain function pointer, so the lambda cannot capture; a static vector is
    // reachable without a capture. It outlives the test body, hence the clear, which keeps a
    // repeated run from seeing old entries.
    static std::vector<std::string> seen;
    seen.clear();
    // The callback table is global, so the old hook is kept and put back before the expectations
    // run.
    auto saved = gZinHostCallbacks.ExternalCommand2;
    gZinHostCallbacks.ExternalCommand2 = [](const char* name, const char* text) { seen.push_back(std::string(name) + "=" + text); };
    // Setting a member on the extern object passes the name and the value's text to the host. The
    // integer 12 arrives as "12" and true as "true", in the order of the writes.
    gZinExternObject.SetMember(&gZinExternObject, ZinString("score"), I(12));
    gZinExternObject.SetMember(&gZinExternObject, ZinString("flag"), gZinTrue);
    gZinHostCallbacks.ExternalCommand2 = saved;
    EXPECT_EQ(seen, (std::vector<std::string>{"score=12", "flag=true"}));
    ZinDrainPendingReleases();
}

TEST_F(ZinStringConversionTest, StringUtilities) {
    // Matches are taken from left to right without overlap: "aaa" with "aa" replaced by "b" gives
    // "ba" and a count of 1, since the last a has no partner. An empty pattern matches nothing, so
    // the text stays and the count is 0.
    const struct {
        const char* text;
        const char* pattern;
        const char* replacement;
        bool ignoreCase;
        const char* result;
        int count;
    } replaces[] = {{"aaaa", "aa", "b", false, "bb", 2}, {"aaa", "aa", "b", false, "ba", 1}, {"aAa", "A", "x", true, "xxx", 3},
                    {"abc", "", "x", false, "abc", 0},  {"abc", "z", "x", false, "abc", 0}, {"a.b.c", ".", "::", false, "a::b::c", 2}};
    for (const auto& r : replaces) {
        ZinString s(r.text);
        // The copy is there to catch a replacement that edits a shared buffer in place; the text
        // must be separated from its other holders before it changes.
        ZinString other(s);
        EXPECT_EQ(s.ReplaceAll(r.pattern, r.replacement, r.ignoreCase), r.count) << r.text;
        EXPECT_STREQ(s.CStr(), r.result);
        EXPECT_STREQ(other.CStr(), r.text);  // another holder keeps the old text
    }
    ZinString q("a=1&");
    ZinString keep(q);
    EXPECT_TRUE(q.RemoveSuffix("&"));
    EXPECT_STREQ(q.CStr(), "a=1");
    EXPECT_STREQ(keep.CStr(), "a=1&");
    // The suffix is already gone, so the second call reports false.
    EXPECT_FALSE(q.RemoveSuffix("&"));
    EXPECT_FALSE(ZinString::Equals(ZinString("abc"), ZinString("ABC")));
    EXPECT_TRUE(ZinString::Equals(ZinString("abc"), ZinString("abc")));
    EXPECT_TRUE(ZinString("prefix").StartsWithCString("pre"));
    EXPECT_FALSE(ZinString("pre").StartsWithCString("prefix"));
    ZinString lower("MiXeD");
    lower.ToLower();
    EXPECT_STREQ(lower.CStr(), "mixed");
    // The search starts at the given index, so the slash at 1 is passed over and the one at 3 is
    // found. A start beyond the end, as in the next check, yields -1 instead of reading past the
    // text.
    EXPECT_EQ(ZinString("a/b/c").IndexOfChar('/', 2), 3);
    EXPECT_EQ(ZinString("a/b").IndexOfChar('/', 9), -1);
    EXPECT_EQ(ZinString("Hello").Find("LL", 0, true), 2);
    // An empty pattern is not found in an empty text, the same answer the indexOf native gives
    // below.
    EXPECT_EQ(ZinString("").Find("", 0, false), -1);
}

TEST_F(ZinStringConversionTest, StringNatives) {
    // At this version undefined converts to an empty text, so a row that expects "" accepts either
    // an empty string or undefined as the native's result.
    gZinScriptVersion = 6;
    // Four characters in five bytes, because the accented letter takes two. The letter l is
    // therefore character 2 but byte 3, which tells the two kinds of index apart.
    const std::string helo = "h\xC3\xA9lo";
    struct Case {
        ZinNativeCallback native;
        std::string self;
        std::vector<ZinValue*> arguments;
        std::string result;
    };
    // With 4 and 2, slice returns nothing while substring swaps its bounds and returns "cd".
    // Negative starts differ too: slice counts from the end (-2 gives "ef"), substring clamps to
    // 0, and substr with -5 on "abc" returns the whole text whatever the count. The trim natives
    // take the text as their first argument, not as the receiver, so self is empty there; an
    // optional second argument lists the characters to strip.
    const std::vector<Case> cases = {
        {ZinNativeStringIndexOf, helo, {S("l")}, "2"},
        {ZinNativeStringLastIndexOf, helo, {S("l")}, "3"},  // a byte offset, unlike indexOf
        {ZinNativeStringLastIndexOf, helo, {S("l"), I(2)}, "-1"},  // from is a byte offset too
        {ZinNativeStringLastIndexOf, helo, {S("o"), I(4)}, "4"},
        {ZinNativeStringLastIndexOf, "abcabc", {S("bc"), I(3)}, "1"},
        {ZinNativeStringIndexOf, "abc", {S("")}, "0"},
        {ZinNativeStringIndexOf, "abc", {S(""), I(3)}, "-1"},
        {ZinNativeStringIndexOf, "", {S("")}, "-1"},
        {ZinNativeStringIndexOf, "abcabc", {S("b"), I(2), I(9)}, "1"},  // three arguments: the start is ignored
        {ZinNativeStringIndexOf, "abc", {}, ""},
        {ZinNativeStringSlice, "abcdef", {I(-2)}, "ef"},
        {ZinNativeStringSlice, "abcdef", {I(4), I(2)}, ""},
        {ZinNativeStringSlice, helo, {I(1), I(3)}, "\xC3\xA9l"},
        {ZinNativeStringSubstring, "abcdef", {I(4), I(2)}, "cd"},
        {ZinNativeStringSubstring, "abcdef", {I(-3), I(2)}, "ab"},
        {ZinNativeStringSubstr, "abc", {I(-5), I(2)}, "abc"},
        {ZinNativeStringSubstr, "abcdef", {I(2), I(3)}, "cde"},
        {ZinNativeStringSubstr, "abc", {I(1), I(0)}, ""},
        {ZinNativeStringConcat, "a", {S("b"), I(1)}, "ab1"},
        {ZinNativeStringToUpperCase, "a\xC3\xA9\xC4\xA0\xC5\xBC", {}, "A\xC3\x89\xC4\xA0\xC5\xBB"},
        {ZinNativeStringToLowerCase, "\xC3\x84\xC4\x80Z", {}, "\xC3\xA4\xC4\x80z"},
        {ZinNativeTrimString, "", {S("abxba"), S("ab")}, "x"},
        {ZinNativeTrimString, "", {S(" \t\r\nx\f ")}, "x"},
        {ZinNativeTrimLeftString, "", {S("  x  ")}, "x  "},
        {ZinNativeTrimRightString, "", {S("  x  ")}, "  x"},
        {ZinNativeTrimString, "", {I(5)}, ""},
    };
    for (const Case& c : cases) {
        // Adds the receiver text to a failure message, since the rows share one loop.
        SCOPED_TRACE(c.self);
        ZinValue* result = ZinCallNative(c.native, S(c.self.c_str()), c.arguments);
        EXPECT_EQ(Text(result), c.result);
    }
    // split
    EXPECT_EQ(Joined(ZinCallNative(ZinNativeStringSplit, S("a,b,"), {S(",")})), "a|b|");
    // The trailing separator produces a third, empty piece.
    EXPECT_EQ(static_cast<ZinArray*>(ZinCallNative(ZinNativeStringSplit, S("a,b,"), {S(",")}))->Length(), 3);
    EXPECT_EQ(Joined(ZinCallNative(ZinNativeStringSplit, S("abc"), {S("")})), "a|b|c");
    // Checked by length because Joined gives "" both for no elements and for one empty element. A
    // limit of 0 yields no pieces, while splitting an empty text below yields one.
    EXPECT_EQ(static_cast<ZinArray*>(ZinCallNative(ZinNativeStringSplit, S("abc"), {S(","), I(0)}))->Length(), 0);
    EXPECT_EQ(Joined(ZinCallNative(ZinNativeStringSplit, S("a-b-c"), {S("-"), I(2)})), "a|b");
    EXPECT_EQ(static_cast<ZinArray*>(ZinCallNative(ZinNativeStringSplit, S(""), {S(",")}))->Length(), 1);
    ZinValue* self = S("whole");
    ZinValue* single = ZinCallNative(ZinNativeStringSplit, self, {});
    // Without a separator the array holds the receiver itself, so this compares pointers and not
    // texts.
    EXPECT_EQ(static_cast<ZinArray*>(single)->GetElement(0), self);
    ZinDrainPendingReleases();
}

TEST_F(ZinStringConversionTest, CaseMappingsAgainstPython) {
    // An external script supplies the reference table, so the test needs a working Python
    // interpreter; a failed run stops here instead of comparing against nothing.
    const QZTest::CommandResult table = QZTest::RunCommand({QZTest::Python(), QZTest::ToolPath("case_table.py")});
    ASSERT_EQ(table.mExitCode, 0);
    std::istringstream rows(table.mOutput);
    uint32_t cp, upper, lower;
    int count = 0;
    while (rows >> cp >> upper >> lower) {
        // Room for the longest UTF-8 form, four bytes, plus a terminator. The zero fill matters
        // because Encode's bytes are then read as a zero-terminated text.
        char bytes[5] = {};
        ZinUtf8::Encode(cp, bytes);
        ZinString u(bytes), l(bytes);
        u.ToUpperCase();
        l.ToLowerCase();
        uint32_t gotUpper, gotLower;
        ZinUtf8::Decode(u.CStr(), &gotUpper);
        ZinUtf8::Decode(l.CStr(), &gotLower);
        EXPECT_EQ(gotUpper, upper) << "U+" << std::hex << cp;
        EXPECT_EQ(gotLower, lower) << "U+" << std::hex << cp;
        ++count;
    }
    // Guards against short output: with no rows the loop would not run and the test would
    // otherwise pass. 0x17F is 383 rows.
    EXPECT_EQ(count, 0x17F);
}

namespace {
// The smallest concrete extension object. It asks for 5 members, and the test below sees a table
// capacity of 8.
struct Widget final : ZinExtensionObject {
    Widget() : ZinExtensionObject(5) {}
    const char* ClassName() override { return "Widget"; }
};
}  // namespace

TEST_F(ZinStringConversionTest, ExtensionObjectsAndClones) {
    // The default record is the runtime-default column of the host's table.
    const ZinInitParmsT expected = {512, 512, 64, 512, 64, 256, 512, 64, 384, 32, 256, 1024, 256, 128, 8, 0, 1, 0, 0, 0, 0};
    // The bytes are compared as a block, so a change in the order or width of a field fails as
    // well as a changed default.
    EXPECT_EQ(std::memcmp(&kZinDefaultInitParms, &expected, kZinInitParmsBytes), 0);

    // The size passed to the allocator has to be the full derived size, because it is recorded in
    // the block and the pool walk below relies on it.
    auto* widget = ZinConstructExtension<Widget>(ZinAllocateObject(sizeof(Widget)));
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->IsLiveType(kZinTypeExtension));
    EXPECT_FALSE(widget->IsDeferrable());
    EXPECT_FALSE(widget->IsPending());
    EXPECT_EQ(widget->mBlockSize, sizeof(Widget));
    // Ties the constant to the real position of the field; adding or moving a base member without
    // updating the constant fails here.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&widget->mBlockSize) - reinterpret_cast<uint8_t*>(widget),
              ptrdiff_t(kZinExtensionBlockSizeOffset));
    EXPECT_EQ(widget->mTable->Capacity(), 8);
    EXPECT_TRUE(widget->AddMember("value", I(1)));
    widget->SetMember(widget, ZinString("value"), I(2));  // a script assignment keeps the first value
    // The lookup uses other letter case on purpose: member names match without regard to case.
    EXPECT_EQ(static_cast<ZinIntegerValue*>(widget->GetMember(widget, ZinString("VALUE")))->mValue, 1);
    widget->SetMember(widget, ZinString("other"), I(3));  // a new name is stored
    EXPECT_EQ(static_cast<ZinIntegerValue*>(widget->GetMember(widget, ZinString("other")))->mValue, 3);
    EXPECT_TRUE(widget->AddMember("value", I(4)));  // AddMember replaces
    EXPECT_EQ(static_cast<ZinIntegerValue*>(widget->GetMember(widget, ZinString("value")))->mValue, 4);
    EXPECT_EQ(Text(widget), "[Extension]");
    // The walk steps over it by its recorded size.
    bool found = false;
    for (void* o = gZinObjectPool->FirstLiveObject(); o; o = gZinObjectPool->NextLiveObject(o)) found |= o == widget;
    EXPECT_TRUE(found);
    widget->AddRef();
    widget->Release();  // not deferrable: gone at once
    // Getting the same address back shows that the release really returned the block. From here on
    // widget is used just as an address to compare, since its object is gone.
    auto* bare = ZinConstructExtension<Widget>(ZinAllocateObject(sizeof(Widget)));
    EXPECT_EQ(bare, widget);  // the same block again
    bare->AddRef();
    bare->Release();

    // Clones: numbers only keep an array's numbers and leave its objects undefined.
    ZinScriptObject* source = ZinCreateObject(8);
    // The test takes its own reference so the source outlives both clone calls; the Release
    // further down gives it back.
    source->AddRef();
    // Low bits are set next to the class flag to show that the clone keeps the class flag and
    // drops the rest.
    source->mFlags = ZinObjectFlags::kClassFlag | 3;
    ZinValue* items[] = {ZinCreateObject(8), I(7), ZinCreateFloat(1.5f)};
    source->mTable.Set(ZinString("list"), ZinCreateArray(3, items));
    source->mTable.Set(ZinString("name"), S("n"));
    source->mTable.Set(ZinString("flag"), gZinTrue);
    source->mTable.Set(ZinString("object"), ZinCreateObject(8));
    source->mTable.SetProto(gZinObjectPrototype);
    auto* clone = static_cast<ZinScriptObject*>(ZinCloneMembers(source, true));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->mFlags, ZinObjectFlags::kClassFlag);
    EXPECT_EQ(clone->mTable.Proto(), gZinObjectPrototype);
    auto* list = static_cast<ZinArray*>(clone->mTable.Get(ZinString("list")));
    ASSERT_EQ(list->Length(), 3);
    // The object's place is filled with undefined instead of being removed, so 7 stays at index 1
    // and the length stays 3.
    EXPECT_EQ(list->GetElement(0), gZinUndefined);
    EXPECT_EQ(static_cast<ZinIntegerValue*>(list->GetElement(1))->mValue, 7);
    EXPECT_NE(list->GetElement(1), items[1]);  // a new value
    EXPECT_EQ(Text(clone->mTable.Get(ZinString("name"))), "n");
    EXPECT_EQ(clone->mTable.Get(ZinString("flag")), gZinTrue);
    // As a direct member an object is left out altogether: the lookup gives a null pointer, not
    // undefined as inside the array. The string and the boolean are carried over.
    EXPECT_EQ(clone->mTable.Get(ZinString("object")), nullptr);
    auto* full = static_cast<ZinScriptObject*>(ZinCloneMembers(source, false));
    // The full clone refers to the very same inner object, so a change made through one array's
    // element shows in the other.
    EXPECT_EQ(static_cast<ZinArray*>(full->mTable.Get(ZinString("list")))->GetElement(0), items[0]);
    source->Release();

    // SetIfDefined: only a record already holding the name takes the value.
    void* memory = gZinObjectPool->AllocObject(sizeof(ZinFrameStackObject));
    auto* inner = ZinConstructAt<ZinFrameStackObject>(memory);
    auto* outer = ZinConstructAt<ZinFrameStackObject>(gZinObjectPool->AllocObject(sizeof(ZinFrameStackObject)));
    // Links the two records so that a name missing from the inner one is looked for in the outer
    // one.
    inner->SetOuter(outer);
    outer->mTable.Set(ZinString("x"), I(1));
    EXPECT_EQ(ZinScope::SetIfDefined(inner, ZinString("y"), I(2)), 0);
    // The failed write must not leave a new entry in either record; the one member counted is x.
    EXPECT_EQ(inner->mTable.Count() + outer->mTable.Count(), 1u);
    // "X" finds the outer record's "x" without regard to case, and the value is written there, not
    // into the inner record.
    EXPECT_EQ(ZinScope::SetIfDefined(inner, ZinString("X"), I(5)), 1);
    EXPECT_EQ(static_cast<ZinIntegerValue*>(outer->mTable.Get(ZinString("x")))->mValue, 5);
    ZinDrainPendingReleases();
}
