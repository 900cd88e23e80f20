/*
 * Calls the natives behind the script object ZinUtil and compares their results as text. The
 * formatting and replacing calls hand a native straight to ZinCallNative with a list of arguments;
 * the array and trim calls first fetch the native by name from the object, which checks the
 * binding as well. Text maps the undefined singleton to a word, so refused arguments can stand in
 * the same tables as good ones. Number formatting is further compared with rows printed by a
 * Python script.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/zin/vm/ZinVmFixture.h"
#include "zin/vm/ZinArray.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinToString.h"
#include "zin/vm/ZinUtilObject.h"
#include "zin/vm/ZinVariables.h"

using QZTest::ZinCallNative;

namespace {

using ZinUtilObjectTest = ZinRuntimeFixture;

// The singleton is picked out before the conversion, so a refused call reads as "undefined" in the
// tables whatever ToString makes of that value.
std::string Text(ZinValue* v) {
    if (v == gZinUndefined) return "undefined";
    ZinString s;
    ZinConvertText::ToString(v, s);
    return s.CStr();
}

ZinValue* I(int32_t n) { return ZinCreateInteger(n); }
ZinValue* F(float x) { return ZinCreateFloat(x); }
ZinValue* S(const char* t) { return ZinCreateString(t); }

TEST_F(ZinUtilObjectTest, MembersAndVersion) {
    ZinValue* util = ZinResolveName(gZinGlobalObject, ZinString("ZinUtil"), nullptr, false);
    ASSERT_EQ(util, gZinUtilObject);
    // Each name must give the same native whether the first argument of GetMember is null or the
    // object itself.
    for (const char* name : {"formatNumberString", "replaceString", "trimString", "trimLeftString", "trimRightString",
                             "searchArray", "reverseSearchArray", "countArray", "getZinVersion"}) {
        ZinValue* native = util->GetMember(nullptr, ZinString(name));
        ASSERT_NE(native, nullptr) << name;
        EXPECT_EQ(util->GetMember(util, ZinString(name)), native);
    }
    // Names are case-sensitive, and the new member x is refused: SetMember answers 0.
    EXPECT_EQ(util->GetMember(util, ZinString("formatnumberstring")), nullptr);
    EXPECT_EQ(util->SetMember(util, ZinString("x"), I(1)), 0);
    ZinValue* version = ZinCallNative(ZinNativeGetZinVersion, util, {});
    ZinPropertyTable* members = version->GetPropertyTable();
    ASSERT_NE(members, nullptr);
    EXPECT_EQ(Text(members->Get(ZinString("Major"))), "2");
    EXPECT_EQ(Text(members->Get(ZinString("Minor"))), "10");
    EXPECT_EQ(Text(members->Get(ZinString("SubMinor"))), "0");
    EXPECT_EQ(Text(members->Get(ZinString("Patch"))), "0");
    EXPECT_EQ(Text(members->Get(ZinString("Version"))), "2.10.00");
}

TEST_F(ZinUtilObjectTest, FormatAndReplaceEdges) {
    // The arguments are made while the table is built and nothing holds a reference to them, so no
    // drain of pending releases may come before the last row has run.
    const struct {
        ZinNativeCallback native;
        std::vector<ZinValue*> arguments;
        const char* answer;
    } cases[] = {
        {ZinNativeFormatNumberString, {I(1234567), I(0), gZinTrue}, "1,234,567"},
        {ZinNativeFormatNumberString, {F(-1234.5f), I(2), gZinTrue}, "-1,234.50"},
        {ZinNativeFormatNumberString, {F(999.999f), I(2)}, "1000.00"},
        {ZinNativeFormatNumberString, {F(999.999f), I(2), gZinTrue}, "1,000.00"},
        {ZinNativeFormatNumberString, {F(999.5f), F(0.9f), gZinFalse}, "999"},
        {ZinNativeFormatNumberString, {I(-5), I(0), gZinUndefined}, "-5"},
        {ZinNativeFormatNumberString, {I(100), I(-1)}, "undefined"},
        {ZinNativeFormatNumberString, {F(7.6f), F(-0.5f)}, "7"},  // -0.5 is precision 0
        {ZinNativeFormatNumberString, {S("5"), I(1)}, "undefined"},
        {ZinNativeFormatNumberString, {F(3e9f), I(1)}, "undefined"},
        {ZinNativeFormatNumberString, {F(2147483648.0f), I(0), gZinTrue}, "2,147,483,648"},
        {ZinNativeFormatNumberString, {I(5), I(1), I(1)}, "undefined"},
        {ZinNativeFormatNumberString, {I(5)}, "undefined"},
        {ZinNativeFormatNumberString, {F(0.5f), I(40)}, "0.50000000000000000000000000000000"},
        {ZinNativeReplaceString, {S("aAa"), S("a"), S("b")}, "bAb"},
        {ZinNativeReplaceString, {S("aAa"), S("a"), S("b"), gZinTrue}, "bbb"},
        {ZinNativeReplaceString, {S("aAa"), S(""), S("b")}, "aAa"},
        {ZinNativeReplaceString, {S("aaa"), S("aa"), S("b")}, "ba"},
        {ZinNativeReplaceString, {S("aAa"), S("a"), S("b"), I(1)}, "undefined"},
        {ZinNativeReplaceString, {S("aAa"), I(1), S("b")}, "undefined"},
        {ZinNativeReplaceString, {S("aAa"), S("a")}, "undefined"},
    };
    // Precision 0 cuts the fraction (7.6 gives 7, 999.5 gives 999), while 999.999 at precision 2
    // rounds to 1000.00, and grouping comes after that carry, giving 1,000.00. A number where a
    // Boolean belongs makes the whole answer undefined. Replacement runs left to right without
    // overlap, so aaa with aa turned into b gives ba.
    for (const auto& c : cases) {
        EXPECT_EQ(Text(ZinCallNative(c.native, gZinUtilObject, c.arguments)), c.answer) << c.answer;
    }
    // 32 decimals for a precision of 40.
    const std::string wide = Text(ZinCallNative(ZinNativeFormatNumberString, gZinUtilObject, {F(0.5f), I(40)}));
    // Without a point, find would give npos and the unsigned sum would come to the whole length,
    // so an answer of "undefined" fails here with 9.
    EXPECT_EQ(wide.size() - wide.find('.') - 1, 32u);
}

TEST_F(ZinUtilObjectTest, FormatNumberAgainstPython) {
    const QZTest::CommandResult table =
        QZTest::RunCommand({QZTest::Python(), QZTest::ToolPath("zin_numbers.py"), "7", "400"});
    ASSERT_EQ(table.mExitCode, 0);
    std::istringstream rows(table.mOutput);
    std::string bits, plain, grouped;
    int32_t precision = 0, cases = 0;
    // The stream splits at white space, so a row is four non-empty words. A row that does not
    // parse ends the loop early, which the count of 400 below catches.
    while (rows >> bits >> precision >> plain >> grouped) {
        ++cases;
        const uint32_t word = uint32_t(std::stoul(bits, nullptr, 16));
        float x = 0;
        // The bits travel as hexadecimal and are copied into the float, so both sides format the
        // same number with no decimal text in between.
        std::memcpy(&x, &word, sizeof(x));
        EXPECT_EQ(Text(ZinCallNative(ZinNativeFormatNumberString, gZinUtilObject, {F(x), I(precision)})), plain) << bits;
        EXPECT_EQ(Text(ZinCallNative(ZinNativeFormatNumberString, gZinUtilObject, {F(x), I(precision), gZinTrue})),
                  grouped)
            << bits;
        // Drops this row's unreferenced arguments and results, which would otherwise pile up over
        // 400 rows.
        ZinDrainPendingReleases();
    }
    EXPECT_EQ(cases, 400);
}

TEST_F(ZinUtilObjectTest, ArrayFunctionsThroughTheObject) {
    ZinValue* items[] = {I(1), F(1.0005f), S("1"), I(2)};
    ZinArray* array = ZinNewArray(4, items);
    auto call = [](const char* name, std::vector<ZinValue*> arguments) {
        ZinValue* native = gZinUtilObject->GetMember(gZinUtilObject, ZinString(name));
        // Calling through the fetched member's own callback checks which native a name is bound
        // to. The name has to exist, since a null member would be dereferenced.
        return Text(ZinCallNative(static_cast<ZinNativeFunction*>(native)->mCallback, gZinUtilObject, arguments));
    };
    // Counts 1 and 1.0005, which is near enough to match; the string "1" and the 2 do not count.
    EXPECT_EQ(call("countArray", {array, I(0), I(1)}), "2");
    EXPECT_EQ(call("searchArray", {ZinNewArray(0, nullptr), I(0), I(1)}), "-1");
    // A start of 99 is clamped to the last index, 3. Forward from there just the 2 is seen, so the
    // answer is -1; backward the search passes 2 and "1" and stops at index 1.
    EXPECT_EQ(call("searchArray", {array, I(99), I(1)}), "-1");
    EXPECT_EQ(call("reverseSearchArray", {array, I(99), I(1)}), "1");
    EXPECT_EQ(call("trimString", {S("  x  ")}), "x");
    // With a field name only plain Objects count: an Array with that member is skipped.
    ZinArray* inner = ZinNewArray(0, nullptr);
    inner->mTable.Set(ZinString("k"), I(1));
    ZinScriptObject* object = ZinCreateObject(4);
    object->mTable.Set(ZinString("k"), I(1));
    ZinValue* records[] = {inner, object};
    EXPECT_EQ(call("searchArray", {ZinNewArray(2, records), I(0), I(1), S("k")}), "1");
}

}  // namespace
