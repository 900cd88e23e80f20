// The Array, Key and XML natives as scripts reach them, traced on builder movies; sorts whose
// comparators lie, throw or change the array.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/zin/display/ZinMovieHost.h"
#include "tests/zin/vm/ZinLibXmlService.h"
#include "tests/zin/vm/ZinScriptFixture.h"
#include "zin/vm/ZinArray.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinInputObjects.h"
#include "zin/vm/ZinInterpreterNatives.h"
#include "zin/vm/ZinToString.h"
#include "zin/vm/ZinXml.h"

namespace {

using QZTest::I;
using QZTest::S;

using QZTest::ZinCallNative;


// Opcode bytes the scripts below use by name; the remaining opcodes are written as numbers where
// they are emitted.
enum : uint8_t { kTrace = 0x26, kSetVariable = 0x1D, kZinInterpreterNativesCallMethod = 0x52, kInitArray = 0x42, kPop = 0x17 };

// object.method(arguments...) with its result on the stack.
MB::Code& Method(MB::Code& code, const std::string& object, const std::string& method,
                 std::vector<MB::Constant> arguments) {
    // Arguments go on the stack last first, so that the first one lies nearest the top, under the
    // count. For push(1, 2) the values pushed are 2, 1 and the count 2, followed by the object and
    // the method name.
    std::vector<MB::Constant> pushed(arguments.rbegin(), arguments.rend());
    pushed.push_back(I(int32_t(arguments.size())));
    code.Push(pushed).Text(0xA4, object).Push({S(method)}).Op(kZinInterpreterNativesCallMethod);
    return code;
}

// name = [elements...] (the first element first).
MB::Code& Array(MB::Code& code, const std::string& name, std::vector<MB::Constant> elements) {
    // The name goes in first and waits at the bottom while the array is built above it, which
    // leaves name and array for kSetVariable. For n = [3, 10] the pushes are "n", 10, 3, 2.
    std::vector<MB::Constant> pushed{S(name)};
    pushed.insert(pushed.end(), elements.rbegin(), elements.rend());
    pushed.push_back(I(int32_t(elements.size())));
    code.Push(pushed).Op(kInitArray).Op(kSetVariable);
    return code;
}

class ZinInterpreterNativesTest : public ZinScriptFixture {
protected:
    // The key event and the file callback are globals, so they are cleared even when a test
    // stopped early.
    void TearDown() override {
        gZinExecContext.mKeyEvent = 0;
        gZinHostCallbacks.LoadTextFile = nullptr;
        ZinScriptFixture::TearDown();
    }
    // Runs the block on the root clip and splits its output into one string per trace. The same
    // code can be run again, as the key test does for each event word.
    std::vector<std::string> Trace(const MB::Code& code) { return QZTest::ZinTraceLines(Run(code, mRoot)); }
};

// Push and unshift answer the new length, and unshift keeps its arguments in order: 1, 2 before 0
// gives "1,2,0". Join uses a comma unless given a separator, and toString takes one as well.
TEST_F(ZinInterpreterNativesTest, PushUnshiftJoinAndToString) {
    MB::Code code;
    Array(code, "a", {I(0)});
    Method(code, "a", "push", {I(1), I(2)}).Op(kTrace);
    Method(code, "a", "join", {}).Op(kTrace);
    Array(code, "b", {I(0)});
    Method(code, "b", "unshift", {I(1), I(2)}).Op(kTrace);
    Method(code, "b", "join", {}).Op(kTrace);
    Array(code, "c", {I(1), I(2)});
    Method(code, "c", "toString", {S(";")}).Op(kTrace);
    Method(code, "c", "join", {S("")}).Op(kTrace);
    // Unshift onto an empty array, and with nothing to add.
    Array(code, "d", {});
    Method(code, "d", "unshift", {}).Op(kTrace);
    Method(code, "d", "unshift", {S("x")}).Op(kTrace);
    Method(code, "d", "join", {}).Op(kTrace);
    code.End();
    EXPECT_EQ(Trace(code), (std::vector<std::string>{"3", "0,1,2", "3", "1,2,0", "1;2", "12", "0", "1", "x"}));

    // An empty slot adds nothing between its separators.
    ZinValue* items[] = {ZinCreateInteger(1), gZinUndefined, ZinCreateInteger(3)};
    ZinArray* holes = ZinNewArray(3, items);
    // Null makes the slot empty, which is not the same as the undefined it held until now.
    holes->SetAt(1, nullptr);
    // Makes the array reachable by scripts on the root clip as h.
    SetMember(mRoot, "h", holes);
    MB::Code join;
    Method(join, "h", "join", {S("-")}).Op(kTrace).End();
    EXPECT_EQ(Trace(join), std::vector<std::string>{"1--3"});
    // Other receivers answer undefined.
    EXPECT_EQ(ZinCallNative(ZinNativeArrayPush, ZinCreateString("s"), {ZinCreateInteger(1)}), gZinUndefined);
    EXPECT_EQ(ZinCallNative(ZinNativeArrayJoin, mRoot, {}), gZinUndefined);
}

TEST_F(ZinInterpreterNativesTest, SortAndSortOn) {
    MB::Code code;
    Array(code, "a", {S("b"), S("a"), S("B")});
    Method(code, "a", "sort", {}).Op(kPop);
    Method(code, "a", "join", {}).Op(kTrace);
    // A comparator that orders numbers downwards, called with (first, second).
    Array(code, "n", {I(3), I(10), I(1), I(7)});
    // Returns y - x. Called with (3, 10) it answers 7, a positive number, which puts 10 ahead of
    // 3.
    code.DefineFunction("", {"x", "y"}, [](MB::Code& body) {
        body.Text(0xA4, "y").Text(0xA4, "x").Op(0x0B).Op(0x3E);
    });
    // Written out because Method takes constants as arguments, while here the argument is the
    // function already on the stack; its count of 1 goes on top of it.
    code.Push({I(1)}).Text(0xA4, "n").Push({S("sort")}).Op(kZinInterpreterNativesCallMethod).Op(kPop);
    Method(code, "n", "join", {}).Op(kTrace);
    // sortOn by a member of Objects: objects = [{k: "z"}, {k: "m"}].
    code.Push({S("objects"), S("k"), S("m"), I(1)}).Op(0x43).Push({S("k"), S("z"), I(1)}).Op(0x43);
    // The object pushed last becomes element 0, so the array starts as z, m and reading "m" from
    // objects[0].k proves that the sort moved it.
    code.Push({I(2)}).Op(kInitArray).Op(kSetVariable);
    Method(code, "objects", "sortOn", {S("k")}).Op(kPop);
    code.Push({S("objects")}).Op(0x1C).Push({S("0")}).Op(0x4E).Push({S("k")}).Op(0x4E).Op(kTrace);
    code.End();
    EXPECT_EQ(Trace(code), (std::vector<std::string>{"B,a,b", "10,7,3,1", "m"}));

    // Arrays by the element at the index the field names.
    ZinValue* rows[3];
    const char* keys[] = {"c", "a", "b"};
    // Each row is [i, key], so after sorting by element 1 the first elements show where the rows
    // went: a, b, c come from rows 1, 2, 0, hence "120".
    for (int i = 0; i < 3; ++i) {
        ZinValue* pair[] = {ZinCreateInteger(i), ZinCreateString(keys[i])};
        rows[i] = ZinNewArray(2, pair);
    }
    ZinArray* table = ZinNewArray(3, rows);
    table->AddRef();
    // Without a field name the call answers undefined.
    EXPECT_EQ(ZinCallNative(ZinNativeArraySortOn, table, {}), gZinUndefined);
    ZinCallNative(ZinNativeArraySortOn, table, {ZinCreateString("1")});
    std::string order;
    for (int i = 0; i < 3; ++i) order += std::to_string(ZinToInteger(static_cast<ZinArray*>(table->GetElement(i))->GetElement(0)));
    EXPECT_EQ(order, "120");
    table->Release();
}

// Comparators that answer at random, throw, or push and pop the array being sorted: every sort
// stays in bounds and keeps every element alive.
TEST_F(ZinInterpreterNativesTest, SortsWithHostileComparatorsStayClean) {
    MB::Code code;
    // lie: a pseudo-random answer; raise: throws every third call; grow: pushes and pops the array.
    code.Push({S("seed"), I(1)}).Op(kSetVariable);
    code.Push({S("lie")});
    // Sets seed to seed * 7 mod 13 and answers seed - 6. From 1 the seed runs 7, 10, 5, giving 1,
    // 4, -1, so the answers change sign whatever x and y are.
    code.DefineFunction("", {"x", "y"}, [](MB::Code& body) {
        body.Push({S("seed")}).Text(0xA4, "seed").Push({I(7)}).Op(0x0C).Push({I(13)}).Op(0x3F).Op(kSetVariable);
        body.Text(0xA4, "seed").Push({I(6)}).Op(0x0B).Op(0x3E);
    });
    code.Op(kSetVariable);
    code.Push({S("raise")});
    // Adds 1 to the seed it shares with lie and throws "boom" when the result divides by 3;
    // otherwise it skips to the label and answers -1.
    code.DefineFunction("", {"x", "y"}, [](MB::Code& body) {
        body.Push({S("seed")}).Text(0xA4, "seed").Push({I(1)}).Op(0x0A).Op(kSetVariable);
        const int fine = body.NewLabel();
        body.Text(0xA4, "seed").Push({I(3)}).Op(0x3F).Push({I(0)}).Op(0x49).Branch(0xB8, fine);
        body.Push({S("boom")}).Op(0x2A);
        body.Bind(fine).Push({I(-1)}).Op(0x3E);
    });
    code.Op(kSetVariable);
    code.Push({S("grow")});
    // The push and pop cancel out and the shift removes the first element, so every call leaves
    // the array one shorter while the sort is still working on it. It finds the array through the
    // variable victim.
    code.DefineFunction("", {"x", "y"}, [](MB::Code& body) {
        Method(body, "victim", "push", {S("extra")}).Op(kPop);
        Method(body, "victim", "pop", {}).Op(kPop);
        Method(body, "victim", "shift", {}).Op(kPop);
        body.Push({I(1)}).Op(0x3E);
    });
    code.Op(kSetVariable).End();
    // Running the block merely defines the three functions; the loop below fetches them from the
    // root clip's property table.
    Run(code, mRoot);

    const char* const comparators[] = {"lie", "raise", "grow"};
    for (int round = 0; round < 5000; ++round) {
        // Lengths run from 1 to 9, but since 3 divides 9 each comparator meets its own set: lie 1,
        // 4, 7, raise 2, 5, 8 and grow 3, 6, 9. Changing either modulus changes that pairing.
        const int count = 1 + round % 9;
        std::vector<ZinValue*> items;
        for (int i = 0; i < count; ++i) {
            // Every third element, starting with the first, is a string and the others are
            // integers from 0 to 22, so the comparators get mixed types.
            items.push_back(i % 3 ? ZinCreateInteger((round * 31 + i * 17) % 23) : ZinCreateString("s"));
        }
        ZinArray* victim = ZinNewArray(count, items.data());
        // Must come before the sort: grow looks the array up under this name.
        SetMember(mRoot, "victim", victim);
        ZinValue* function = mRoot->GetPropertyTable()->Get(ZinString(comparators[round % 3]));
        ASSERT_NE(function, nullptr);
        EXPECT_EQ(ZinCallNative(ZinNativeArraySort, victim, {function}), gZinUndefined);
        // A throw from raise stays in the context after the native returns. The reference is
        // released and the field cleared so the next round starts without it.
        if (gZinExecContext.mThrown) {
            gZinExecContext.mThrown->Release();
            gZinExecContext.mThrown = nullptr;
        }
        // The comparators ran: grow's shifts shortened the array, which the sort then left alone.
        if (round % 3 == 2 && count >= 2) {
            EXPECT_LT(victim->Length(), count);
        }
        // Lie leaves the array itself alone, so no element may be lost or added.
        if (round % 3 == 0) {
            EXPECT_EQ(victim->Length(), count);
        }
        for (int32_t i = 0; i < victim->Length(); ++i) EXPECT_NE(victim->GetElement(i), nullptr);
        // The stack must be empty after each sort, also when the comparator threw halfway.
        EXPECT_EQ(gZinExecContext.mStack.mCount, 0);
        // Released values wait on a list until drained; doing it each round keeps 5000 rounds from
        // piling them up.
        ZinDrainPendingReleases();
    }
}

TEST_F(ZinInterpreterNativesTest, KeyNativesReadTheEventWord) {
    // bits 0-1 kind (1 key down), 2-9 the input state byte, 17-31 the code.
    auto word = [](uint32_t code, uint32_t kind, uint32_t device) { return int32_t(code << 17 | device << 2 | kind); };
    // In these rows getController is the state byte minus 2, so 1 gives -1 and 3 gives 1. Code 97
    // reads as key 65 but keeps 97 for getAscii; code 14 reads as key 38, and getAscii gives 38 on
    // key down but 14 on key up. isDown needs a key-down word whose key matches.
    struct Case {
        int32_t word;
        std::vector<std::string> traces;  // getCode, getAscii, getController, isDown(65), isDown(38)
    } cases[] = {
        {word(97, 1, 1), {"65", "97", "-1", "true", "false"}},
        {word(14, 1, 2), {"38", "38", "0", "false", "true"}},
        {word(14, 2, 0), {"38", "14", "-2", "false", "false"}},  // key-up: nothing is down
        {word(300, 1, 3), {"300", "300", "1", "false", "false"}},
    };
    // Built once and run for every word; the natives read the event from the context, so changing
    // mKeyEvent is enough.
    MB::Code code;
    Method(code, "Key", "getCode", {}).Op(kTrace);
    Method(code, "Key", "getAscii", {}).Op(kTrace);
    Method(code, "Key", "getController", {}).Op(kTrace);
    Method(code, "Key", "isDown", {I(65)}).Op(kTrace);
    Method(code, "Key", "isDown", {I(38)}).Op(kTrace);
    code.End();
    for (const Case& c : cases) {
        gZinExecContext.mKeyEvent = c.word;
        EXPECT_EQ(Trace(code), c.traces) << c.word;
    }
    // The root clip is not the Key object, so the native answers undefined although an event word
    // is still set.
    EXPECT_EQ(ZinCallNative(ZinNativeKeyGetCode, mRoot, {}), gZinUndefined);
}

TEST_F(ZinInterpreterNativesTest, XmlLoadParseAndByteCounts) {
    // Declared first so that the XML service is in place for the whole run.
    QZTest::ZinXmlServiceScope service;
    // The host knows a single path and answers an empty string for others.
    gZinHostCallbacks.LoadTextFile = [](const char* path) -> ZinValue* {
        return ZinCreateString(std::string(path) == "data/menu.xml" ? "<menu><item/></menu>" : "");
    };
    MB::Code code;
    code.Push({S("x"), I(0), S("XML")}).Op(0x40).Op(kSetVariable);
    // Nothing has been parsed yet, so the total is 0.
    Method(code, "x", "getBytesTotal", {}).Op(kTrace);
    Method(code, "x", "parseXml", {S("<a><b/></a>")}).Op(kPop);
    code.Push({S("x")}).Op(0x1C).Push({S("firstChild")}).Op(0x4E).Push({S("nodeName")}).Op(0x4E).Op(kTrace);
    Method(code, "x", "getBytesLoaded", {}).Op(kTrace);
    Method(code, "x", "load", {S("data/menu.xml")}).Op(kPop);
    code.Push({S("x")}).Op(0x1C).Push({S("firstChild")}).Op(0x4E).Push({S("nodeName")}).Op(0x4E).Op(kTrace);
    Method(code, "x", "getBytesTotal", {}).Op(kTrace);
    // A path the host must not see, and a parse without a string, change nothing.
    Method(code, "x", "load", {S("../menu.xml")}).Op(kPop);
    // An Integer is not parsed; together with the refused path above it must leave the loaded menu
    // and its 20 bytes in place.
    Method(code, "x", "parseXml", {I(5)}).Op(kPop);
    Method(code, "x", "getBytesTotal", {}).Op(kTrace);
    code.End();
    // The byte counts are the lengths of the source texts: "<a><b/></a>" has 3+4+4 = 11 characters
    // and the menu text 6+7+7 = 20.
    EXPECT_EQ(Trace(code), (std::vector<std::string>{"0", "a", "11", "menu", "20", "20"}));
}

}  // namespace
