/*
 * Checks the built-in members of the runtime's values: how names resolve, what member reads and
 * writes do, and what the native functions behind them return. Two plain tests compare the keyword
 * lookups with a text table and with fixed event flags. The others run on a fixture whose helpers
 * build values, go through GetMember and SetMember, and turn results into text or integers for
 * comparison. Natives are called directly with a receiver and arguments, and several tests also
 * count references or live pool objects, so when pending releases are drained matters to them.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/zin/vm/ZinVmFixture.h"
#include "zin/vm/ZinArray.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinKeywords.h"
#include "zin/vm/ZinMembers.h"
#include "zin/vm/ZinToString.h"

namespace {

using QZTest::ZinCallNative;
using Lookup = const ZinKeyword* (*)(const char*, size_t);

// One line of the keyword file: three fields separated by white space, in this order.
struct KeywordRow {
    std::string table;
    std::string name;
    int32_t id;
};

// A file that cannot be opened gives no rows rather than an error; the row count asserted by the
// caller catches that.
std::vector<KeywordRow> TranscribedKeywords() {
    std::ifstream in(std::string(QZ_TEST_DATA_DIR) + "/zin/keywords.txt");
    std::vector<KeywordRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        KeywordRow row;
        fields >> row.table >> row.name >> row.id;
        rows.push_back(row);
    }
    return rows;
}

// The keys must match the table names used in the keyword file, as the test pairs rows with
// lookups by this text.
const std::map<std::string, Lookup> kLookups = {
    {"String", ZinLookupStringMember},   {"Array", ZinLookupArrayMember},       {"Math", ZinLookupMathMember},
    {"Date", ZinLookupDateMember},       {"Key", ZinLookupKeyMember},           {"Stage", ZinLookupStageMember},
    {"Sound", ZinLookupSoundMember},     {"Xml", ZinLookupXmlMember},           {"LoadVars", ZinLookupLoadVarsMember},
    {"TextFormat", ZinLookupTextFormatMember}, {"TextField", ZinLookupTextFieldMember},
    {"Reserved", ZinLookupReservedName}, {"MovieClip", ZinLookupMovieClipMember},
};

// Passes the length explicitly, so a name with an embedded NUL is looked up in full. The tests
// expect a miss to come out as id 0.
int32_t IdIn(Lookup lookup, const std::string& name) { return ZinKeywordId(lookup(name.data(), name.size())); }

TEST(ZinKeywords, EveryNameResolvesAndNothingElseDoes) {
    const std::vector<KeywordRow> rows = TranscribedKeywords();
    ASSERT_EQ(rows.size(), 317u);
    // The sets merge repeated names, so the 86 below counts distinct MovieClip names while the 317
    // above counts lines of the file.
    std::map<std::string, std::set<std::string>> names;
    for (const KeywordRow& row : rows) names[row.table].insert(row.name);
    ASSERT_EQ(names.size(), kLookups.size());
    ASSERT_EQ(names["MovieClip"].size(), 86u);

    // Candidates that must miss unless the table holds them: case variants, prefixes, extensions,
    // the runtime's other well-known names and every other table's names.
    std::set<std::string> others(std::begin(kZinWellKnownNameTexts), std::end(kZinWellKnownNameTexts));
    for (const KeywordRow& row : rows) {
        std::string upper = row.name, lower = row.name, flipped = row.name;
        for (char& c : upper) c = char(std::toupper(uint8_t(c)));
        for (char& c : lower) c = char(std::tolower(uint8_t(c)));
        // Swaps the case of the first character that is not an underscore, since an underscore has
        // no case to swap: "_x" becomes "_X" and "onLoad" becomes "OnLoad".
        const size_t first = flipped.find_first_not_of('_');
        if (first != std::string::npos) {
            const uint8_t c = uint8_t(flipped[first]);
            flipped[first] = char(std::isupper(c) ? std::tolower(c) : std::toupper(c));
        }
        // For "stop" this adds "stop", "STOP", "Stop", "sto", "stops" and "stop" with a trailing
        // NUL. The last one catches a lookup that compares as a C string and ignores the given
        // length.
        for (const std::string& candidate :
             {row.name, upper, lower, flipped, row.name.substr(0, row.name.size() - 1), row.name + "s", row.name + '\0'}) {
            others.insert(candidate);
        }
    }
    others.insert("");
    for (const auto& [table, lookup] : kLookups) {
        SCOPED_TRACE(table);
        for (const KeywordRow& row : rows) {
            if (row.table == table) {
                EXPECT_EQ(IdIn(lookup, row.name), row.id) << row.name;
            }
        }
        for (const std::string& candidate : others) {
            // A variant of one name can be a real name of the same table, and other tables may
            // share names, so candidates the table holds are left out here; the loop above has
            // already checked their ids.
            if (!names[table].count(candidate)) {
                EXPECT_EQ(IdIn(lookup, candidate), 0) << candidate;
            }
        }
    }
    // The member is spelled ESCAPED, and its shorter form must not match as a prefix.
    EXPECT_EQ(IdIn(ZinLookupKeyMember, "ESCAPED"), 8);
    EXPECT_EQ(IdIn(ZinLookupKeyMember, "ESCAPE"), 0);
}

// Maps a name to its MovieClip id and that id to an event bit. onKillFocus and onSetFocus look
// like the other handlers but carry no bit, the same answer as for ordinary members such as
// "stop".
TEST(ZinKeywords, ClipEventFlags) {
    const std::map<std::string, uint32_t> expected = {
        {"onLoad", 0x1},          {"onEnterFrame", 0x2},   {"onUnload", 0x4},        {"onMouseMove", 0x8},
        {"onMouseDown", 0x10},    {"onMouseUp", 0x20},     {"onKeyDown", 0x40},      {"onKeyUp", 0x80},
        {"onData", 0x100},        {"onPress", 0x400},      {"onRelease", 0x800},     {"onReleaseOutside", 0x1000},
        {"onRollOver", 0x2000},   {"onRollOut", 0x4000},   {"onDragOver", 0x8000},   {"onDragOut", 0x10000},
        {"onMouseWheel", 0x80000}, {"onKillFocus", 0},     {"onSetFocus", 0},        {"_x", 0},
        {"stop", 0},
    };
    for (const auto& [name, flag] : expected) {
        EXPECT_EQ(ZinClipEventFlag(IdIn(ZinLookupMovieClipMember, name)), flag) << name;
    }
}

class ZinMembersTest : public ZinRuntimeFixture {
protected:
    // Empties the execution stack by its current count, whatever the test left there, before the
    // base fixture takes the runtime down.
    void TearDown() override {
        gZinExecContext.PopN(gZinExecContext.mStack.mCount);
        ZinRuntimeFixture::TearDown();
    }

    // Without a receiver GetMember gets null, and the tests expect the built-in members to be
    // unavailable then.
    static ZinValue* Get(ZinValue* object, const char* name, bool withReceiver = true) {
        return object->GetMember(withReceiver ? object : nullptr, ZinString(name));
    }
    // Returns SetMember's own answer. In these tests 1 means that the object dealt with the name,
    // even if it then stored nothing, and 0 that it did not.
    static int Set(ZinValue* object, const char* name, ZinValue* value) {
        return object->SetMember(object, ZinString(name), value);
    }
    static ZinArray* Numbers(std::vector<int32_t> values) {
        std::vector<ZinValue*> items;
        for (int32_t v : values) items.push_back(ZinCreateInteger(v));
        return ZinNewArray(int32_t(items.size()), items.data());
    }
    static std::string Text(ZinValue* v) {
        ZinString s;
        ZinConvertText::ToString(v, s);
        return s.CStr();
    }
    // Elements joined by "," with undefined as "u", or "undefined" for a value that is no array.
    static std::string Elements(ZinValue* v) {
        // An empty array gives empty text, so it stays distinct from the "undefined" of a value
        // that is no array.
        if (!v->IsLiveType(kZinTypeArray)) return "undefined";
        auto* array = static_cast<ZinArray*>(v);
        std::string out;
        for (int32_t i = 0; i < array->Length(); ++i) {
            ZinValue* e = array->GetElement(i);
            out += (i ? "," : "") + (e == gZinUndefined ? std::string("u") : Text(e));
        }
        return out;
    }
    // EXPECT_TRUE does not end the test, so a wrong type must not reach the cast; INT32_MIN is
    // returned instead and makes the caller's comparison fail as well, unless it expects that very
    // number.
    static int32_t IntegerOf(ZinValue* v) {
        EXPECT_TRUE(v && v->IsLiveType(kZinTypeInteger));
        return v && v->IsLiveType(kZinTypeInteger) ? static_cast<ZinIntegerValue*>(v)->mValue : INT32_MIN;
    }
};

TEST_F(ZinMembersTest, MemberNativesAreSharedMadeOnceAndReleasedWithTheCaches) {
    std::vector<ZinArray*> arrays;
    for (int i = 0; i < 20; ++i) {
        arrays.push_back(Numbers({i}));
        // The reference keeps the arrays alive through the drains below, so they stay part of the
        // live count throughout.
        arrays.back()->AddRef();
    }
    const uint32_t before = gZinObjectPool->LiveCount();
    ZinValue* concat = Get(arrays[0], "concat");
    ASSERT_NE(concat, nullptr);
    EXPECT_TRUE(concat->IsLiveType(kZinTypeNativeFunction));
    EXPECT_EQ(concat->RootCount(), 1u);
    EXPECT_EQ(concat->RefCount(), 1u);
    // Sixty reads across twenty arrays must find the one native already made. Together with the
    // drains this shows that no read creates another and that the cache's root keeps it alive with
    // no script holding it.
    for (int round = 0; round < 3; ++round) {
        for (ZinArray* array : arrays) EXPECT_EQ(Get(array, "concat"), concat);
        ZinDrainPendingReleases();
    }
    EXPECT_EQ(gZinObjectPool->LiveCount(), before + 1);
    EXPECT_TRUE(concat->IsLive());
    // toString is join's native.
    EXPECT_EQ(Get(arrays[0], "toString"), Get(arrays[0], "join"));
    // String members of a String value and of a String object share one native too.
    ZinValue* text = ZinCreateString("abc");
    ZinValue* indexOf = Get(text, "indexOf");
    ASSERT_NE(indexOf, nullptr);
    EXPECT_EQ(indexOf, ZinCachedMemberNative(ZinNativeSlot::StringIndexOf));
    EXPECT_EQ(Get(ZinCreateString("other"), "indexOf"), indexOf);

    // The natives and strings made after `before` was taken must all go in the drain. What remains
    // is the loss of objects that `before` did include, 1 + 9 = 10.
    ZinReleaseGlobalCaches();
    ZinDrainPendingReleases();
    EXPECT_EQ(ZinCachedMemberNative(ZinNativeSlot::ArrayConcat), nullptr);
    EXPECT_EQ(ZinCachedMemberNative(ZinNativeSlot::StringIndexOf), nullptr);
    EXPECT_EQ(gZinRegisterClassNative, nullptr);
    // Both natives, registerClass's and the nine global natives made at set-up are gone.
    EXPECT_EQ(gZinObjectPool->LiveCount(), before - 10);
    // Released only after the last count, because `before` includes these arrays.
    for (ZinArray* array : arrays) array->Release();
}

TEST_F(ZinMembersTest, PlainObjectClasses) {
    // registerClass on every class that answers it, the same native each time, exact name only.
    ZinScriptObject* object = ZinCreateObject(4);
    ZinValue* native = ZinCreateNativeFunction(&ZinNativeReturnUndefined);
    ZinStringObject* wrapped = nullptr;
    {
        // Builds the String object by hand in pool memory. Its text is 6 bytes long but 5
        // characters, since the accented letter takes two bytes in UTF-8, so a length of 5 proves
        // that characters are counted.
        void* memory = gZinObjectPool->AllocObject(sizeof(ZinStringObject));
        wrapped = ZinConstructAt<ZinStringObject>(memory, ZinStringValue::Create("h\xC3\xA9llo"));
    }
    for (ZinValue* v : {static_cast<ZinValue*>(object), native, static_cast<ZinValue*>(gZinGlobalExtension),
                        static_cast<ZinValue*>(wrapped)}) {
        EXPECT_EQ(Get(v, "registerClass"), gZinRegisterClassNative) << v->TypeCode();
        EXPECT_EQ(Get(v, "registerclass"), nullptr);
    }
    // Arrays and the Math object do not answer registerClass at all, not even with a receiver.
    EXPECT_EQ(Get(Numbers({1}), "registerClass"), nullptr);
    EXPECT_EQ(gZinMathObject->GetMember(gZinMathObject, ZinString("registerClass")), nullptr);

    // A String object measures its wrapped text; `length` in its table is never seen.
    wrapped->mTable.Set(ZinString("length"), ZinCreateInteger(99));
    EXPECT_EQ(IntegerOf(Get(wrapped, "length")), 5);
    // The member table folds case, yet neither "Length" nor a read without a receiver finds the 99
    // stored above. An array behaves differently: there both reads fall through to its table.
    EXPECT_EQ(Get(wrapped, "Length"), nullptr);
    EXPECT_EQ(Get(wrapped, "length", false), nullptr);

    // A prototype answers its constructor link under the exact name only, none while it is empty.
    ZinPrototype* prototype = static_cast<ZinPrototype*>(gZinObjectPrototype);
    EXPECT_EQ(Get(prototype, "__constructor__"), nullptr);
    // The wrong case is not taken as the link, so 0 comes back and the link is left for the next
    // line to set.
    EXPECT_EQ(Set(prototype, "__Constructor__", native), 0);
    EXPECT_EQ(Set(prototype, "__constructor__", native), 1);
    EXPECT_EQ(Get(prototype, "__constructor__"), native);
    const std::vector<std::string> tags = QZTest::ReferenceTags(prototype);
    // back() on an empty vector is undefined, so the test has to stop here if there are no tags.
    // The constructor link is expected as the last reference the prototype reports.
    ASSERT_FALSE(tags.empty());
    EXPECT_EQ(tags.back(), "SuperConstructor/0");
    // Writing nullptr is how the link is cleared; it still counts as a handled write and returns
    // 1.
    EXPECT_EQ(Set(prototype, "__constructor__", nullptr), 1);
    EXPECT_EQ(Get(prototype, "__constructor__"), nullptr);
}

TEST_F(ZinMembersTest, GlobalWriteRules) {
    ZinValue* f = ZinCreateNativeFunction(&ZinNativeReturnUndefined);
    // A write to setInterval is stored in _global's table, but the read still yields the native.
    EXPECT_EQ(Set(gZinGlobalObject, "setInterval", f), 1);
    EXPECT_EQ(gZinGlobalObject->mTable.Get(ZinString("setInterval")), f);
    ZinValue* native = Get(gZinGlobalObject, "setInterval");
    ASSERT_NE(native, nullptr);
    EXPECT_NE(native, f);
    EXPECT_TRUE(native->IsLiveType(kZinTypeNativeFunction));
    EXPECT_EQ(native, ZinCachedMemberNative(ZinNativeSlot::GlobalSetInterval));

    // A name the GlobalExtension object installed: the write is dropped and both keep their values.
    ZinValue* installed = ZinCreateString("installed");
    ASSERT_TRUE(gZinGlobalExtension->mTable.Set(ZinString("service"), installed));
    // The answer is 1 although nothing is stored, so a caller cannot tell a dropped write from a
    // stored one by it.
    EXPECT_EQ(Set(gZinGlobalObject, "service", ZinCreateString("script")), 1);
    EXPECT_EQ(gZinGlobalObject->mTable.Get(ZinString("service")), nullptr);
    EXPECT_EQ(gZinGlobalExtension->mTable.Get(ZinString("service")), installed);
    EXPECT_EQ(Get(gZinGlobalObject, "service"), installed);

    // A name that is neither built in nor installed is stored and read back as usual. An absent
    // one reads as nullptr, not as gZinUndefined.
    EXPECT_EQ(Set(gZinGlobalObject, "score", ZinCreateInteger(3)), 1);
    EXPECT_EQ(IntegerOf(Get(gZinGlobalObject, "score")), 3);
    EXPECT_EQ(Get(gZinGlobalObject, "absent"), nullptr);
}

// The steps share one table, so each row's flags include what earlier rows left and the order
// matters. onEnterFrame sets 0x2 and onPress adds 0x400, giving 0x402. Removing "onenterframe"
// changes nothing because event names match by exact case; removing "onEnterFrame" then leaves
// 0x400, and removing onPress leaves 0.
TEST_F(ZinMembersTest, HandlerFlagsFollowEventMembers) {
    ZinScriptObject* object = ZinCreateObject(4);
    ZinPropertyTable* table = &object->mTable;
    ZinValue* f = ZinCreateNativeFunction(&ZinNativeReturnUndefined);
    struct Step {
        const char* name;
        int removing;
        uint32_t flags;
    };
    const Step steps[] = {
        {"onEnterFrame", 0, 0x2},  {"onPress", 0, 0x402},     {"onSetFocus", 0, 0x402}, {"onKillFocus", 0, 0x402},
        {"onenterframe", 1, 0x402}, {"_x", 0, 0x402},         {"onEnterFrame", 1, 0x400}, {"onPress", 1, 0},
        {"onMouseWheel", 0, 0x80000},
    };
    for (const Step& step : steps) {
        table->Set(ZinString(step.name), step.removing ? nullptr : f);
        ZinUpdateHandlerFlagsForMember(table, object, ZinString(step.name), step.removing);
        EXPECT_EQ(table->mHandlerFlags, step.flags) << step.name;
    }
}

TEST_F(ZinMembersTest, ArrayElementNames) {
    ZinArray* array = Numbers({});
    ZinValue* x = ZinCreateString("x");
    ZinValue* y = ZinCreateString("y");
    // Writing past the end grows the array: index 3 on an empty array gives length 4, with
    // undefined in the gap.
    EXPECT_EQ(Set(array, "3", x), 1);
    EXPECT_EQ(Elements(array), "u,u,u,x");
    // Leading zeros, white space and a plus sign are accepted when an index is read.
    EXPECT_EQ(Get(array, "03"), x);
    EXPECT_EQ(Get(array, " +3"), x);
    // Writes and reads treat trailing text differently. A write uses the leading number, so "3x"
    // replaces element 3, while a read of "3x" is not taken as an index.
    EXPECT_EQ(Set(array, "3x", y), 1);
    EXPECT_EQ(Get(array, "3"), y);
    EXPECT_EQ(Get(array, "3x"), nullptr);  // the member table
    EXPECT_EQ(Set(array, "0abc", x), 1);   // a leading "0" is element 0
    EXPECT_EQ(Elements(array), "x,u,u,y");

    // Negative and too large indexes store nothing but end the write.
    for (const char* name : {"-1", "1048576", "99999999999", "-99999999999"}) {
        EXPECT_EQ(Set(array, name, x), 1) << name;
        EXPECT_EQ(array->Length(), 4) << name;
    }
    // An index outside the array reads as gZinUndefined, whereas an unknown member name reads as
    // nullptr.
    EXPECT_EQ(Get(array, "-1"), gZinUndefined);
    EXPECT_EQ(Get(array, "4"), gZinUndefined);
    EXPECT_EQ(Get(array, "99999999999"), gZinUndefined);

    // Other names go to the member table, which the element names never touch.
    EXPECT_EQ(Set(array, "name", x), 0);
    EXPECT_EQ(Set(array, "", x), 0);
    array->mTable.Set(ZinString("name"), y);
    EXPECT_EQ(Get(array, "name"), y);
    array->mTable.Set(ZinString("length"), y);
    EXPECT_EQ(IntegerOf(Get(array, "length")), 4);
    EXPECT_EQ(Get(array, "length", false), y);
    EXPECT_EQ(Get(array, "3", false), nullptr);  // without a receiver only the table is read
    EXPECT_EQ(Get(array, "Length"), y);          // no built-in: the table (which folds case)
}

TEST_F(ZinMembersTest, SliceAndSplice) {
    // result is the returned value and after the receiver once the call is done, both in the form
    // Elements gives.
    struct Case {
        ZinNativeCallback native;
        std::vector<int32_t> array;
        std::vector<int32_t> arguments;
        const char* result;
        const char* after;
    };
    // A negative start counts from the end: -2 of 3 is index 1. Slice answers undefined for a
    // start still negative (-5 gives -2), one past the end, or an end before the start; equal
    // bounds give an empty array. Splice clamps instead: -9 becomes 0, and 9 becomes 3, so {9, 5,
    // 4} removes nothing and appends 4. A count beyond the end is cut to what is there, a missing
    // one means the rest, and a negative one changes nothing and gives undefined.
    const Case cases[] = {
        {ZinNativeArraySlice, {1, 2, 3}, {2, 1}, "undefined", "1,2,3"},
        {ZinNativeArraySlice, {1, 2, 3}, {-2}, "2,3", "1,2,3"},
        {ZinNativeArraySlice, {1, 2, 3}, {}, "1,2,3", "1,2,3"},
        {ZinNativeArraySlice, {1, 2, 3}, {1, 1}, "", "1,2,3"},
        {ZinNativeArraySlice, {1, 2, 3}, {1, 99}, "2,3", "1,2,3"},
        {ZinNativeArraySlice, {1, 2, 3}, {0, -1}, "1,2", "1,2,3"},
        {ZinNativeArraySlice, {1, 2, 3}, {-5}, "undefined", "1,2,3"},
        {ZinNativeArraySlice, {1, 2, 3}, {5}, "undefined", "1,2,3"},
        {ZinNativeArraySplice, {1, 2, 3}, {1}, "2,3", "1"},
        {ZinNativeArraySplice, {1, 2, 3}, {-1, 0, 9}, "", "1,2,9,3"},
        {ZinNativeArraySplice, {1, 2, 3}, {1, -1}, "undefined", "1,2,3"},
        {ZinNativeArraySplice, {1, 2, 3}, {}, "undefined", "1,2,3"},
        {ZinNativeArraySplice, {1, 2, 3, 4}, {1, 2, 7, 8, 9}, "2,3", "1,7,8,9,4"},
        {ZinNativeArraySplice, {1, 2, 3}, {-9, 1}, "1", "2,3"},
        {ZinNativeArraySplice, {1, 2, 3}, {9, 5, 4}, "", "1,2,3,4"},
        {ZinNativeArraySplice, {1, 2, 3}, {0, 99}, "1,2,3", ""},
    };
    for (const Case& c : cases) {
        ZinArray* array = Numbers(c.array);
        std::vector<ZinValue*> arguments;
        for (int32_t a : c.arguments) arguments.push_back(ZinCreateInteger(a));
        const std::string label = std::string(c.native == ZinNativeArraySlice ? "slice" : "splice") + " of " +
                                  Elements(array) + " with " + std::to_string(arguments.size()) + " arguments";
        // The call must come before the second check, which reads the same array to see what
        // splice changed and that slice changed nothing.
        EXPECT_EQ(Elements(ZinCallNative(c.native, array, arguments)), c.result) << label;
        EXPECT_EQ(Elements(array), c.after) << label;
    }
    // Not an array, or an argument that is not live.
    EXPECT_EQ(ZinCallNative(ZinNativeArraySlice, ZinCreateObject(0), {}), gZinUndefined);
    EXPECT_EQ(ZinCallNative(ZinNativeArraySplice, Numbers({1}), {gZinUndefined}), gZinUndefined);
    EXPECT_EQ(ZinCallNative(ZinNativeArraySplice, Numbers({1}), {ZinCreateInteger(0), gZinUndefined}), gZinUndefined);

    // Elements move with their references: the removed ones live on in the answer only.
    ZinValue* kept = ZinCreateString("kept");
    ZinValue* moved = ZinCreateString("moved");
    ZinValue* items[] = {kept, moved};
    ZinArray* array = ZinNewArray(2, items);
    ZinValue* removed = ZinCallNative(ZinNativeArraySplice, array, {ZinCreateInteger(1)});
    // One reference, now held by the answer in place of the array. A copy without a release would
    // show 2.
    EXPECT_EQ(moved->RefCount(), 1u);
    EXPECT_EQ(static_cast<ZinArray*>(removed)->GetElement(0), moved);
    EXPECT_EQ(kept->RefCount(), 1u);
}

TEST_F(ZinMembersTest, SplicePastTheElementLimitLeavesTheArray) {
    ZinArray* array = Numbers({});
    ZinValue* last = ZinCreateString("last");
    // Writing the highest index allowed brings the array to exactly 1 << 20 elements in one step.
    ASSERT_EQ(Set(array, "1048575", last), 1);
    ASSERT_EQ(array->Length(), 1 << 20);
    const std::vector<ZinValue*> insertOne = {ZinCreateInteger(0), ZinCreateInteger(0), ZinCreateInteger(9)};
    // Inserting one and removing none would make 1048577 elements, so the call is refused before
    // the array changes.
    EXPECT_EQ(ZinCallNative(ZinNativeArraySplice, array, insertOne), gZinUndefined);
    EXPECT_EQ(array->Length(), 1 << 20);
    EXPECT_EQ(array->GetElement(0), gZinUndefined);
    EXPECT_EQ(array->GetElement((1 << 20) - 1), last);
    // Replacing one element keeps the count: allowed.
    const std::vector<ZinValue*> replaceOne = {ZinCreateInteger(0), ZinCreateInteger(1), ZinCreateInteger(9)};
    EXPECT_EQ(Elements(ZinCallNative(ZinNativeArraySplice, array, replaceOne)), "u");
    EXPECT_EQ(Text(array->GetElement(0)), "9");
    EXPECT_EQ(array->GetElement((1 << 20) - 1), last);
}

TEST_F(ZinMembersTest, StringLengthAgainstPython) {
    const auto texts = QZTest::Utf8ReferenceTexts(11, 200);
    EXPECT_EQ(texts.size(), 200u);
    // Each text is measured twice, as a String value and as a String object wrapping that same
    // value; both must agree with the reference count.
    for (const auto& [text, count] : texts) {
        ZinStringValue* value = ZinStringValue::Create(text.c_str());
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(IntegerOf(Get(value, "length")), int32_t(count)) << text;
        void* memory = gZinObjectPool->AllocObject(sizeof(ZinStringObject));
        ZinStringObject* object = ZinConstructAt<ZinStringObject>(memory, value);
        EXPECT_EQ(IntegerOf(Get(object, "length")), int32_t(count)) << text;
        // Draining on each pass frees the values of that pass instead of letting 200 rounds pile
        // up in the pool.
        ZinDrainPendingReleases();
    }
    ZinValue* text = ZinCreateString("abc");
    EXPECT_EQ(Get(text, "length", false), nullptr);
    EXPECT_EQ(Get(text, "Length"), nullptr);
    EXPECT_EQ(Get(text, "charAt"), ZinMemberNative(ZinNativeSlot::StringCharAt));
    EXPECT_EQ(IntegerOf(Get(ZinCreateString(""), "length")), 0);
}

// The state whose next output is `output`: after SetState the generator regenerates, and its first
// word is state[397] ^ f(state[0], state[1]), which is state[397] when both are 0.
void ForceNextRandom(uint32_t output) {
    // Inverts y = x ^ (x >> shift) by repeated substitution. The top shift bits of y are already
    // those of x, and each pass settles at least shift more below them. For a shift of 11 three
    // passes are enough, so 32 covers any shift used here.
    auto unshiftRight = [](uint32_t y, int shift) {
        uint32_t x = y;
        for (int i = 0; i < 32; ++i) x = y ^ (x >> shift);
        return x;
    };
    // The same idea from the low end: the lowest shift bits are right at once and each pass
    // settles the next ones. The mask must be the one used in tempering.
    auto unshiftLeft = [](uint32_t y, int shift, uint32_t mask) {
        uint32_t x = y;
        for (int i = 0; i < 32; ++i) x = y ^ ((x << shift) & mask);
        return x;
    };
    // Mersenne Twister tempers a word with shifts of 11, 7, 15 and 18, so undoing it has to run in
    // the reverse order.
    uint32_t y = unshiftRight(output, 18);
    y = unshiftLeft(y, 15, 0xEFC60000u);
    y = unshiftLeft(y, 7, 0x9D2C5680u);
    y = unshiftRight(y, 11);
    static uint32_t state[624];
    std::memset(state, 0, sizeof(state));
    state[397] = y;
    ZinRandom::SetState(state);
}

TEST_F(ZinMembersTest, MathMembers) {
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        std::vector<ZinValue*> arguments;
        uint32_t type;  // kZinTypeNone for undefined
        // A double holds each int32 exactly; a float would round 2147483647 up to 2147483648,
        // which no longer fits the cast back to int32.
        double value;
    };
    ZinValue* minusFive = ZinCreateInteger(-5);
    // round takes halves away from zero, so -2.5 gives -3, and stops at the int32 limits. abs
    // keeps the argument's type, and INT32_MIN stays as it is because its positive has no int32.
    // min and max need two arguments, ignore a third, so max of 1, 2, 3 is 2, and pass over a NaN
    // in favour of the number. Text and booleans are converted, and gZinUndefined counts as 0 for
    // cos, while a missing argument gives undefined.
    const Case cases[] = {
        {"round", {ZinCreateFloat(2.5f)}, kZinTypeInteger, 3},
        {"round", {ZinCreateFloat(-2.5f)}, kZinTypeInteger, -3},
        {"round", {ZinCreateFloat(-0.4f)}, kZinTypeInteger, 0},
        {"round", {ZinCreateInteger(0)}, kZinTypeInteger, 0},
        {"round", {ZinCreateFloat(1e20f)}, kZinTypeInteger, 2147483647.0},
        {"round", {ZinCreateFloat(-1e20f)}, kZinTypeInteger, -2147483648.0},
        {"round", {ZinCreateString("7.5")}, kZinTypeInteger, 8},
        {"floor", {ZinCreateFloat(2.7f)}, kZinTypeFloat, 2},
        {"ceil", {ZinCreateFloat(2.1f)}, kZinTypeFloat, 3},
        {"abs", {minusFive}, kZinTypeInteger, 5},
        {"abs", {ZinCreateInteger(INT32_MIN)}, kZinTypeInteger, -2147483648.0},
        {"abs", {ZinCreateFloat(-0.0f)}, kZinTypeFloat, 0},
        {"abs", {ZinCreateFloat(-1.5f)}, kZinTypeFloat, 1.5f},
        {"min", {ZinCreateInteger(1)}, kZinTypeNone, 0},
        {"max", {ZinCreateInteger(1)}, kZinTypeNone, 0},
        {"max", {ZinCreateInteger(1), ZinCreateInteger(2), ZinCreateInteger(3)}, kZinTypeFloat, 2},
        {"min", {ZinCreateInteger(1), ZinGetBoolean(0)}, kZinTypeFloat, 0},
        {"min", {ZinCreateFloat(nan), ZinCreateInteger(4)}, kZinTypeFloat, 4},
        {"max", {ZinCreateFloat(nan), ZinCreateInteger(4)}, kZinTypeFloat, 4},
        {"sqrt", {ZinCreateInteger(-1)}, kZinTypeFloat, nan},
        {"sqrt", {ZinCreateInteger(16)}, kZinTypeFloat, 4},
        {"pow", {ZinCreateInteger(2), ZinCreateInteger(10)}, kZinTypeFloat, 1024},
        {"pow", {ZinCreateInteger(2)}, kZinTypeNone, 0},
        {"atan2", {ZinCreateInteger(1), ZinCreateInteger(-1)}, kZinTypeFloat, 2.3561945f},
        {"sin", {}, kZinTypeNone, 0},
        {"sin", {ZinCreateInteger(0)}, kZinTypeFloat, 0},
        {"cos", {gZinUndefined}, kZinTypeFloat, 1},
        {"tan", {ZinCreateInteger(0)}, kZinTypeFloat, 0},
        {"asin", {ZinGetBoolean(1)}, kZinTypeFloat, 1.5707964f},
        {"acos", {ZinCreateInteger(1)}, kZinTypeFloat, 0},
        {"atan", {ZinCreateInteger(1)}, kZinTypeFloat, 0.7853982f},
        {"exp", {ZinCreateInteger(0)}, kZinTypeFloat, 1},
        {"log", {ZinCreateInteger(1)}, kZinTypeFloat, 0},
    };
    for (const Case& c : cases) {
        ZinValue* native = Get(gZinMathObject, c.name);
        ASSERT_NE(native, nullptr) << c.name;
        ZinValue* result =
            ZinCallNative(static_cast<ZinNativeFunction*>(native)->mCallback, gZinMathObject, c.arguments);
        SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.arguments.size()) + " arguments");
        if (c.type == kZinTypeNone) {
            EXPECT_EQ(result, gZinUndefined);
            continue;
        }
        // Ends the test on a wrong type, since the casts below rely on it.
        ASSERT_TRUE(result->IsLiveType(c.type)) << result->TypeCode();
        if (c.type == kZinTypeInteger) {
            EXPECT_EQ(static_cast<ZinIntegerValue*>(result)->mValue, int32_t(c.value));
        } else if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(static_cast<ZinFloatValue*>(result)->mValue));
        } else {
            const float got = static_cast<ZinFloatValue*>(result)->mValue;
            EXPECT_FLOAT_EQ(got, float(c.value));
            // EXPECT_FLOAT_EQ takes -0 and 0 as equal, so the sign is tested separately; this is
            // what catches abs of -0.0 returning -0.0.
            EXPECT_FALSE(std::signbit(got) && c.value == 0);
        }
    }
    // PI is not answered by this object, names match by exact case, and the natives need a
    // receiver.
    EXPECT_EQ(Get(gZinMathObject, "PI"), nullptr);
    EXPECT_EQ(Get(gZinMathObject, "Sin"), nullptr);
    EXPECT_EQ(Get(gZinMathObject, "sin", false), nullptr);

    // random: generator outputs 0, 2^32 - 129 and 2^32 - 128.
    ZinNativeCallback random = static_cast<ZinNativeFunction*>(Get(gZinMathObject, "random"))->mCallback;
    // The expected values are the output rounded to float and divided by 2^32. Floats just below
    // 2^32 lie 256 apart, so 2^32 - 129 rounds down to 2^32 - 256 and gives 0.99999994, while 2^32
    // - 128 is halfway and rounds up to 2^32. The result can therefore be exactly 1.
    const std::pair<uint32_t, float> outputs[] = {
        {0u, 0.0f}, {0x80000000u, 0.5f}, {0xFFFFFF7Fu, 0.99999994f}, {0xFFFFFF80u, 1.0f}, {0xFFFFFFFFu, 1.0f}};
    for (const auto& [output, expected] : outputs) {
        // Each call advances the generator, so the state is forced again for each output.
        ForceNextRandom(output);
        ZinValue* result = ZinCallNative(random, gZinMathObject, {});
        ASSERT_TRUE(result->IsLiveType(kZinTypeFloat));
        // Compared exactly, because 0.99999994 and 1 are neighbouring floats and EXPECT_FLOAT_EQ
        // would accept one for the other.
        EXPECT_EQ(static_cast<ZinFloatValue*>(result)->mValue, expected) << output;
    }
}

// The single root is what keeps the Math object alive when pending releases are drained.
TEST_F(ZinMembersTest, MathIsOneObjectThatSurvivesDrains) {
    ASSERT_NE(gZinMathObject, nullptr);
    EXPECT_TRUE(gZinMathObject->IsLiveType(kZinTypeMath));
    EXPECT_EQ(gZinMathObject->RootCount(), 1u);
    ZinDrainPendingReleases();
    EXPECT_TRUE(gZinMathObject->IsLive());
}

}  // namespace
