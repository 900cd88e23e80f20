/*
 * Builds small action-code programs by hand, runs them on the fixture's root clip and compares the
 * lines they trace with expected lists. Operands are pushed in the order the opcodes take them
 * from the stack, so the order of values inside a Push is part of what is tested. What a script
 * can't show, such as reference counts, flags, prototypes and native records, is read afterwards
 * from the root's property table, where the scripts left their variables. Host callbacks and the
 * execution context are global, so tests that change them depend on their being put back. The last
 * test runs no script and calls two key natives directly with made-up event words.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/zin/display/ZinMovieHost.h"
#include "tests/zin/vm/ZinScriptFixture.h"
#include "zin/display/ZinDisplayHelpers.h"
#include "zin/vm/ZinArray.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinDateObject.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinInputObjects.h"
#include "zin/vm/ZinKeywords.h"
#include "zin/vm/ZinMembers.h"
#include "zin/vm/ZinToString.h"
#include "zin/vm/ZinVariables.h"

namespace {

using QZTest::I;
using QZTest::S;

MB::Constant ZinObjectOpcodeF(float f) { return MB::Constant::Float(f); }

// The two codes from 0xA5 up are emitted through Text, which puts their string in the action
// itself. The others go through Op and take their operands from the stack.
enum : uint8_t {
    kZinObjectOpcodeTrace = 0x26, kGetVariable = 0x1C, kZinObjectOpcodeSetVariable = 0x1D, kThrow = 0x2A, kDelete = 0x3A, kDelete2 = 0x3B,
    kReturn = 0x3E, kNewObject = 0x40, kZinObjectOpcodeInitArray = 0x42, kZinObjectOpcodeInitObject = 0x43, kEnumerate = 0x46, kZinObjectOpcodeGetMember = 0x4E,
    kZinObjectOpcodeSetMember = 0x4F, kNewMethod = 0x53, kInstanceOf = 0x54, kEnumerate2 = 0x55, kExtends = 0x69,
    kGetMemberInline = 0xA5, kSetMemberString = 0xA7, kZinObjectOpcodePop = 0x17
};

// Traced lines without their prefix.
std::vector<std::string> ZinObjectOpcodeLines(const std::string& text) { return QZTest::ZinTraceLines(text); }

// trace(name.member)
MB::Code TraceMember(MB::Code code, const std::string& name, const MB::Constant& member) {
    // GetVariable replaces the pushed name with its value, and GetMember then takes that object
    // and the member key. The builder comes in by value, so a caller has to assign the result back
    // (code = TraceMember(code, ...)) or the added actions are lost.
    code.Push({S(name)}).Op(kGetVariable).Push({member}).Op(kZinObjectOpcodeGetMember).Op(kZinObjectOpcodeTrace);
    return code;
}

// Adds to the script fixture a run that returns its traced lines, and a way to collect a throw
// that nothing caught.
class ZinObjectOpcodeTest : public ZinScriptFixture {
protected:
    // These callbacks are global and outlive a test. The ExternalCommand2 one writes through a
    // pointer to a vector local to its test, so leaving it installed would let a later test write
    // into a dead object.
    void TearDown() override {
        gZinHostCallbacks.ExternalCommand2 = nullptr;
        gZinHostCallbacks.GetHostVariable = nullptr;
        gZinHostCallbacks.GetDateTime = nullptr;
        ZinScriptFixture::TearDown();
    }
    std::vector<std::string> Trace(const MB::Code& code, ZinValue* on = nullptr) {
        return ZinObjectOpcodeLines(Run(code, on ? on : mRoot));
    }
    // The value a run left thrown (taken and cleared), as text; "-" for none.
    static std::string Escaped() {
        // The conversion has to come before the Release, which may free the value. Clearing
        // mThrown hands the reference over to this function and keeps one run's throw from being
        // seen by the next.
        ZinValue* thrown = gZinExecContext.mThrown;
        if (!thrown) return "-";
        gZinExecContext.mThrown = nullptr;
        ZinString s;
        ZinConvertText::ToString(thrown, s);
        thrown->Release();
        return s.CStr();
    }
};

TEST_F(ZinObjectOpcodeTest, MembersLiteralsDeletionAndExtern) {
    MB::Code code;
    // arr = [10, 20, 30] (pushed 30, 20, 10, then 3); e = []; o = {a: 1, b: 2}.
    code.Push({S("arr"), I(30), I(20), I(10), I(3)}).Op(kZinObjectOpcodeInitArray).Op(kZinObjectOpcodeSetVariable);
    // A count of 0 makes an empty array, with no elements taken from the stack. The variable name
    // was pushed first, so it is left under the new array for SetVariable.
    code.Push({S("e"), I(0)}).Op(kZinObjectOpcodeInitArray).Op(kZinObjectOpcodeSetVariable);
    code.Push({S("o"), S("a"), I(1), S("b"), I(2), I(2)}).Op(kZinObjectOpcodeInitObject).Op(kZinObjectOpcodeSetVariable);
    // Index 5 lies past the end of the three elements and traces as an empty line. Indexes 1 and 0
    // then give 20 and 10, which shows that the value pushed last became element 0.
    code = TraceMember(code, "arr", I(5));
    code = TraceMember(code, "arr", I(1));
    code = TraceMember(code, "arr", I(0));
    code = TraceMember(code, "arr", S("length"));
    // e[10] = "x" makes the length 11; e[-1] stores nothing.
    code.Push({S("e")}).Op(kGetVariable).Push({I(10), S("x")}).Op(kZinObjectOpcodeSetMember);
    code.Push({S("e")}).Op(kGetVariable).Push({I(-1), S("y")}).Op(kZinObjectOpcodeSetMember);
    code = TraceMember(code, "e", S("length"));
    code = TraceMember(code, "o", S("a"));
    // The object was given "b". Reading "B" still finds 2, because member names match without
    // regard to case.
    code = TraceMember(code, "o", S("B"));
    // Inline names and values; delete answers 1 whether or not anything went.
    code.Push({S("o")}).Op(kGetVariable).Push({S("c")}).Text(kSetMemberString, "inline");
    code.Push({S("o")}).Op(kGetVariable).Text(kGetMemberInline, "c").Op(kZinObjectOpcodeTrace);
    code.Push({S("o")}).Op(kGetVariable).Push({S("a")}).Op(kDelete).Op(kZinObjectOpcodeTrace);
    code = TraceMember(code, "o", S("a"));
    code.Push({S("o")}).Op(kGetVariable).Push({S("none")}).Op(kDelete).Op(kZinObjectOpcodeTrace);
    // Delete2 takes a bare name where Delete takes an object and a member name. It answers 1 too,
    // and the read of e that follows traces an empty line.
    code.Push({S("e")}).Op(kDelete2).Op(kZinObjectOpcodeTrace);
    code.Push({S("e")}).Op(kGetVariable).Op(kZinObjectOpcodeTrace);
    // Members of undefined read undefined; writes to a number do nothing.
    code.Push({S("nothing")}).Op(kGetVariable).Push({S("x")}).Op(kZinObjectOpcodeGetMember).Op(kZinObjectOpcodeTrace);
    code.Push({I(3), S("x"), I(1)}).Op(kZinObjectOpcodeSetMember);
    // The extern object: reads ask the host's variables, writes send a command.
    code.Push({S("extern")}).Op(kGetVariable).Push({S("setinputroot"), S("_root.menu")}).Op(kZinObjectOpcodeSetMember);
    code.Push({S("extern")}).Op(kGetVariable).Push({S("setinputroot"), I(0)}).Op(kZinObjectOpcodeSetMember);
    code = TraceMember(code, "extern", S("gPlatform"));
    code.End();

    // The callback is a plain function pointer, so its lambda can't capture. A static pointer
    // gives it a way to reach the local vector, and it is set anew before the run.
    static std::vector<std::string>* commands;
    std::vector<std::string> sent;
    commands = &sent;
    gZinHostCallbacks.ExternalCommand2 = [](const char* name, const char* text) {
        commands->push_back(std::string(name) + "=" + text);
    };
    gZinHostCallbacks.GetHostVariable = [](const char* name) -> ZinValue* {
        return ZinCreateString((std::string("host:") + name).c_str());
    };
    EXPECT_EQ(Trace(code), (std::vector<std::string>{"", "20", "10", "3", "11", "1", "2", "inline", "1", "", "1", "1",
                                                     "", "", "host:gPlatform"}));
    // The second write passes the integer 0 and the command receives the text "0": values are
    // turned into strings on their way to the host.
    EXPECT_EQ(sent, (std::vector<std::string>{"setinputroot=_root.menu", "setinputroot=0"}));
}

TEST_F(ZinObjectOpcodeTest, GenericObjectMembers) {
    // o = {}: "v" and "f" share their home slot, so one of them sits beside it.
    MB::Code code;
    code.Push({S("o"), I(0)}).Op(kZinObjectOpcodeInitObject).Op(kZinObjectOpcodeSetVariable);
    // Appends to the captured builder, so calls take effect in source order among the other
    // actions. The reassignments of code below keep the same object, which leaves this reference
    // valid.
    auto set = [&code](const char* name, const MB::Constant& value) {
        code.Push({S("o")}).Op(kGetVariable).Push({S(name), value}).Op(kZinObjectOpcodeSetMember);
    };
    set("v", I(1));
    set("f", I(2));
    set("V", I(3));
    // "V" wrote over "v", so v reads 3 and not 1. F finds the 2 stored under f, and w, which was
    // not set, traces an empty line.
    code = TraceMember(code, "o", S("v"));
    code = TraceMember(code, "o", S("F"));
    code = TraceMember(code, "o", S("w"));
    // A member named registerClass is read past: the native answers.
    set("registerClass", I(4));
    // Keeps what the read returned in the root variable rc, so that it can be compared with the
    // native by pointer after the run. The 4 stored just before must not come back.
    code.Push({S("rc"), S("o")}).Op(kGetVariable).Push({S("registerClass")}).Op(kZinObjectOpcodeGetMember).Op(kZinObjectOpcodeSetVariable);
    // o.f = function () { trace("called") }; o.f(); the same through the other case.
    code.Push({S("o")}).Op(kGetVariable).Push({S("f")}).DefineFunction2("", 0, {}, [](MB::Code& body) {
        body.Push({S("called")}).Op(kZinObjectOpcodeTrace);
    });
    code.Op(kZinObjectOpcodeSetMember);
    // CallMethod takes the method name, then the object, then the argument count, which is why the
    // 0 is pushed first. Pop drops the result the call leaves behind.
    code.Push({I(0), S("o")}).Op(kGetVariable).Push({S("f")}).Op(0x52).Op(kZinObjectOpcodePop);
    code.Push({I(0), S("o")}).Op(kGetVariable).Push({S("F")}).Op(0x52).Op(kZinObjectOpcodePop);
    // Handler members: a replaced value keeps the bit, undefined clears it.
    set("onPress", I(0));
    set("onRelease", I(0));
    set("onPress", I(1));
    set("onRelease", MB::Constant::Undefined());
    // A value whose count saturates on the way into the member becomes static, as any holder makes it.
    code.Push({S("o")}).Op(kGetVariable).Push({S("v"), S("big")}).Op(kGetVariable).Op(kZinObjectOpcodeSetMember);
    code.End();
    ZinValue* big = ZinCreateInteger(12345);
    mRoot->GetPropertyTable()->Set(ZinString("big"), big);
    big->SetRefCount(ZinHeader::kMaxRefCount - 1);  // the push takes it to the limit

    EXPECT_EQ(Trace(code), (std::vector<std::string>{"3", "2", "", "called", "called"}));
    ZinValue* o = ZinGetVariable(mRoot, "o");
    ASSERT_NE(o, nullptr);
    // Capacity minus one serves as the slot mask. Comparing the masked hashes checks that v and f
    // really collide, so a change of hash or table size fails here instead of quietly removing the
    // collision case from the test.
    const int32_t mask = o->GetPropertyTable()->Capacity() - 1;
    EXPECT_EQ(ZinString("v").Hash() & mask, ZinString("f").Hash() & mask);
    EXPECT_EQ(ZinGetVariable(mRoot, "rc"), gZinRegisterClassNative);
    // Goes from a member name to its keyword id and from there to the bit that stands for that
    // handler in mHandlerFlags.
    const auto flag = [](const char* name) {
        return ZinClipEventFlag(ZinKeywordId(ZinLookupMovieClipMember(name, std::strlen(name))));
    };
    // With a zero flag the next comparison would also hold for an object that records no handlers
    // at all, so a real bit is required first.
    ASSERT_NE(flag("onPress"), 0u);
    // onPress was written twice and still has its bit, while onRelease lost its bit when undefined
    // was stored. The whole mask is compared, so a stray bit from any other member would fail too.
    EXPECT_EQ(o->GetPropertyTable()->mHandlerFlags, flag("onPress"));
    EXPECT_TRUE(big->IsStatic());
    // Counted again (the root's member and o.v), so that the runtime gives it back.
    big->SetHeaderBits(ZinHeader::kStatic, false);
    big->SetRefCount(2);
}

TEST_F(ZinObjectOpcodeTest, ConstructionEnumerationWithAndClasses) {
    // An object with x and y whose prototype holds z.
    ZinScriptObject* proto = ZinCreateObject(4);
    proto->mTable.Set(ZinString("z"), ZinCreateInteger(3));
    ZinScriptObject* object = ZinCreateObject(4);
    object->mTable.Set(ZinString("x"), ZinCreateInteger(1));
    object->mTable.Set(ZinString("y"), ZinCreateInteger(2));
    object->mTable.SetProto(proto);
    mRoot->GetPropertyTable()->Set(ZinString("en"), object);
    std::vector<std::string> own;
    // Table order follows the hash and not the order of insertion, so the names are read from the
    // table itself. The expected list is built from them and needs no fixed order of x and y.
    for (ZinPropertySlot* s = object->mTable.First(); s; s = object->mTable.Next(s)) own.push_back(s->mName->mText);

    MB::Code code;
    // Enumerating by name pushes the end marker, the own names in table order, then the prototype's.
    code.Push({S("en")}).Op(kEnumerate2).Op(kZinObjectOpcodeTrace).Op(kZinObjectOpcodeTrace).Op(kZinObjectOpcodeTrace).Op(kZinObjectOpcodeTrace);
    // Enumerate takes the object from the stack where Enumerate2 takes its name. Both must push
    // the same four values.
    code.Push({S("en")}).Op(kGetVariable).Op(kEnumerate).Op(kZinObjectOpcodeTrace).Op(kZinObjectOpcodeTrace).Op(kZinObjectOpcodeTrace).Op(kZinObjectOpcodeTrace);
    // function Foo(v) { this.v = v; return 99; }  obj = new Foo(7)
    code.DefineFunction("Foo", {"v"}, [](MB::Code& body) {
        // The constructor returns 99, yet obj traces as [object Object] with v equal to 7: for a
        // new expression the made object counts and the returned value is dropped.
        body.Text(0xA4, "this").Push({S("v")}).Text(0xA4, "v").Op(kZinObjectOpcodeSetMember).Push({I(99)}).Op(kReturn);
    });
    code.Push({S("obj"), I(7), I(1), S("Foo")}).Op(kNewObject).Op(kZinObjectOpcodeSetVariable);
    code = TraceMember(code, "obj", S("v"));
    code.Push({S("obj")}).Op(kGetVariable).Op(kZinObjectOpcodeTrace);
    code.Push({S("obj")}).Op(kGetVariable).Push({S("Foo")}).Op(kGetVariable).Op(kInstanceOf).Op(kZinObjectOpcodeTrace);
    // Sub extends Super: a new Sub finds Super's prototype members; new through a member (NewMethod).
    code.DefineFunction("Super", {}, [](MB::Code&) {});
    code.DefineFunction("Sub", {}, [](MB::Code&) {});
    // Extends expects the subclass below the superclass on the stack.
    code.Push({S("Sub")}).Op(kGetVariable).Push({S("Super")}).Op(kGetVariable).Op(kExtends);
    // greet is added after the extends has run. Finding it on a new Sub therefore proves a lookup
    // along the prototype chain and not a copy of Super's members made by the extends.
    code.Push({S("Super")}).Op(kGetVariable).Push({S("prototype")}).Op(kZinObjectOpcodeGetMember).Push({S("greet"), S("hi")}).Op(kZinObjectOpcodeSetMember);
    code.Push({S("s"), I(0), S("Sub")}).Op(kNewObject).Op(kZinObjectOpcodeSetVariable);
    code = TraceMember(code, "s", S("greet"));
    code.Push({S("s")}).Op(kGetVariable).Push({S("Super")}).Op(kGetVariable).Op(kInstanceOf).Op(kZinObjectOpcodeTrace);
    code.Push({S("holder"), I(0), S("object")}).Op(kNewObject).Op(kZinObjectOpcodeSetVariable);
    code.Push({S("holder")}).Op(kGetVariable).Push({S("Make")}).Push({S("Sub")}).Op(kGetVariable).Op(kZinObjectOpcodeSetMember);
    // From the bottom up the stack holds the variable name, the argument count, the object and the
    // member name. NewMethod uses up the last three and leaves the new object above "m" for
    // SetVariable.
    code.Push({S("m"), I(0)}).Push({S("holder")}).Op(kGetVariable).Push({S("Make")}).Op(kNewMethod).Op(kZinObjectOpcodeSetVariable);
    code = TraceMember(code, "m", S("greet"));
    // Numbers against a number class are instances; objects against an unrelated class are not.
    code.Push({I(1), I(2)}).Op(kInstanceOf).Op(kZinObjectOpcodeTrace);
    code.Push({S("obj")}).Op(kGetVariable).Push({S("Super")}).Op(kGetVariable).Op(kInstanceOf).Op(kZinObjectOpcodeTrace);
    // A number is no class.
    code.Push({I(0), S("five")}).Op(kNewObject).Op(kZinObjectOpcodeTrace);
    // with (en) { trace(y) } and with an undefined value skips its body.
    code.Push({S("en")}).Op(kGetVariable).With([](MB::Code& body) { body.Text(0xA4, "y").Op(kZinObjectOpcodeTrace); });
    code.Push({S("nowhere")}).Op(kGetVariable).With([](MB::Code& body) { body.Push({S("skipped")}).Op(kZinObjectOpcodeTrace); });
    code.Push({S("end")}).Op(kZinObjectOpcodeTrace).End();

    // Each enumeration is traced from the top of the stack, so the names come out in reverse: z of
    // the prototype, the own names last to first, then the end marker as an empty line. The empty
    // line before "2" is the failed new on a number, and "skipped" is missing because its with
    // body did not run.
    std::vector<std::string> expected = {"z", own[1], own[0], "", "z", own[1], own[0], "", "7", "[object Object]",
                                         "true", "hi", "true", "hi", "true", "false", "", "2", "end"};
    EXPECT_EQ(Trace(code), expected);
}

// Runs one try block per row and checks three things: the lines traced, the throw that escaped,
// and that the operand stack is back at its former depth.
TEST_F(ZinObjectOpcodeTest, TryTable) {
    using Body = std::function<void(MB::Code&)>;
    auto thrower = [](const char* text) -> Body {
        return [text](MB::Code& b) { b.Push({S(text)}).Op(kThrow); };
    };
    auto tracer = [](const char* text) -> Body { return [text](MB::Code& b) { b.Push({S(text)}).Op(kZinObjectOpcodeTrace); }; };
    // Action 0xB9 with operand 1 pushes register 1, where the rows with flag 4 have put the caught
    // value.
    const Body traceRegister = [](MB::Code& b) { b.Byte(0xB9, 1).Op(kZinObjectOpcodeTrace); };
    const Body traceName = [](MB::Code& b) { b.Text(0xA4, "err").Op(kZinObjectOpcodeTrace); };
    // An absent body is given as nullptr and has its flag bit left out. A missing "after" in
    // traces means that a throw left the code before the line behind the try block was reached.
    struct Row {
        const char* what;
        uint8_t flags;  // 1 catch, 2 finally, 4 catch into register 1
        Body tryBody, catchBody, finallyBody;
        std::vector<std::string> traces;
        const char* escaped;
    };
    const Row rows[] = {
        {"catch into a register", 1 | 4, thrower("A"), traceRegister, nullptr, {"A", "after"}, "-"},
        {"catch into a name", 1, thrower("A"), traceName, nullptr, {"A", "after"}, "-"},
        {"nothing thrown", 1 | 2, tracer("T"), tracer("C"), tracer("F"), {"T", "F", "after"}, "-"},
        {"finally without catch", 2, thrower("A"), nullptr, tracer("F"), {"F"}, "A"},
        {"throw in catch, then finally", 1 | 2 | 4, thrower("A"), thrower("B"), tracer("F"), {"F"}, "B"},
        {"throw in finally replaces", 1 | 2 | 4, thrower("A"), traceRegister, thrower("C"), {"A"}, "C"},
        {"finally throws over an uncaught one", 2, thrower("A"), nullptr, thrower("C"), {}, "C"},
        {"return in try ends only the try", 2, [](MB::Code& b) { b.Push({I(5)}).Op(kReturn); }, nullptr,
         tracer("F"), {"F", "after"}, "-"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MB::Code code;
        // With flag 4 the caught value goes to register 1 and the name stays empty. Without it the
        // value is stored under err.
        code.Try(row.flags, 1, (row.flags & 4) ? "" : "err", row.tryBody, row.catchBody, row.finallyBody);
        code.Push({S("after")}).Op(kZinObjectOpcodeTrace).End();
        // Measured before the run, so the check below also covers rows that leave by a throw or a
        // return, such as the row that pushes 5 and returns from inside the try.
        const int32_t depth = gZinExecContext.mStack.mCount;
        EXPECT_EQ(Trace(code), row.traces);
        // Besides checking the row, this call clears the pending throw, without which the next row
        // would start with one.
        EXPECT_EQ(Escaped(), row.escaped);
        EXPECT_EQ(gZinExecContext.mStack.mCount, depth);
    }
    // A name caught in the block's clip stays there.
    ZinString caught;
    // Only the second row catches into a name. The third names err as well but throws nothing, and
    // the later ones use the register or have no catch, so the value is still that row's "A".
    ZinConvertText::ToString(mRoot->GetPropertyTable()->Get(ZinString("err")), caught);
    EXPECT_STREQ(caught.CStr(), "A");
}

TEST_F(ZinObjectOpcodeTest, BuiltInClasses) {
    // The host clock: 4 July 2012 09:05 local at UTC+2.
    gZinHostCallbacks.GetDateTime = [](ZinDateTime* r, int local) {
        *r = local ? ZinDateTime{0, 5, 9, 0, 4, 6, 2012, 0} : ZinDateTime{0, 5, 7, 0, 4, 6, 2012, 0};
    };
    MB::Code code;
    // name = new className(args...)
    auto make = [&code](const char* name, const char* className, std::vector<MB::Constant> args) {
        code.Push({S(name)});
        // The arguments are reversed so that the first one lies nearest the top, right under the
        // count. For ("p", "q") the stack gets q, p, 2 and the class name, and element 1 of the
        // array reads q.
        std::reverse(args.begin(), args.end());
        if (!args.empty()) code.Push(args);
        code.Push({I(int32_t(args.size())), S(className)}).Op(kNewObject).Op(kZinObjectOpcodeSetVariable);
    };
    make("a", "Array", {I(3)});
    code = TraceMember(code, "a", S("length"));
    code = TraceMember(code, "a", I(0));
    // A single negative number is no length. It becomes the only element, giving length 1 and
    // element 0 equal to -3, where Array(3) gave three empty places.
    make("a", "Array", {I(-3)});
    code = TraceMember(code, "a", S("length"));
    code = TraceMember(code, "a", I(0));
    // A float with a whole value counts as a length, so 2.0 makes two places. The 2.5 below is not
    // whole and becomes the single element, traced as 2.500000.
    make("a", "Array", {ZinObjectOpcodeF(2.0f)});
    code = TraceMember(code, "a", S("length"));
    make("a", "Array", {ZinObjectOpcodeF(2.5f)});
    code = TraceMember(code, "a", S("length"));
    code = TraceMember(code, "a", I(0));
    make("a", "array", {S("p"), S("q")});
    code = TraceMember(code, "a", I(1));
    // new date(2013): the year given, the rest the current local time.
    make("d", "date", {I(2013)});
    code.Push({S("d")}).Op(kGetVariable).Op(kZinObjectOpcodeTrace);
    // Months count from 0, so 6 is July. The +0200 in the traced text agrees with the host clock
    // above, which answers 9 hours for local time and 7 otherwise.
    make("d", "Date", {I(2012), I(6), I(4), I(9), I(5), I(0)});
    code.Push({S("d")}).Op(kGetVariable).Op(kZinObjectOpcodeTrace);
    // Without an argument the message is the word "Error". The 5 passed next becomes the message,
    // and tracing that error object prints the message too.
    make("err", "Error", {});
    code = TraceMember(code, "err", S("message"));
    make("err", "Error", {I(5)});
    code = TraceMember(code, "err", S("message"));
    code.Push({S("err")}).Op(kGetVariable).Op(kZinObjectOpcodeTrace);
    make("str", "String", {S("abc")});
    code = TraceMember(code, "str", S("length"));
    // Five arguments fill font, size, color, bold and italic. The color reads back in decimal
    // (0xFF0000 is 16711680), the 0 for italic reads as false, and underline, which was not
    // passed, traces an empty line.
    make("tf", "TextFormat", {S("Arial"), I(12), I(0xFF0000), MB::Constant::Boolean(true), I(0)});
    code = TraceMember(code, "tf", S("font"));
    code = TraceMember(code, "tf", S("size"));
    code = TraceMember(code, "tf", S("color"));
    code = TraceMember(code, "tf", S("bold"));
    code = TraceMember(code, "tf", S("italic"));
    code = TraceMember(code, "tf", S("underline"));
    make("plain", "Thing", {});
    code.Push({S("plain")}).Op(kGetVariable).Op(kZinObjectOpcodeTrace);
    code.End();
    // Thing is set after the code was built but before it runs, which is early enough because the
    // class name is looked up during the run. It is a plain object and no function, and new on it
    // still yields an object.
    mRoot->GetPropertyTable()->Set(ZinString("Thing"), ZinCreateObject(4));
    EXPECT_EQ(Trace(code),
              (std::vector<std::string>{"3", "", "1", "-3", "2", "1", "2.500000", "q", "Thu Jly 4 09:05:00 GMT+0200 2013",
                                        "Wed Jly 4 09:05:00 GMT+0200 2012", "Error", "5", "5", "3", "Arial", "12",
                                        "16711680", "true", "false", "", "[object Object]"}));

    // The made objects: their classes, prototypes and class names.
    auto member = [this](const char* name) { return mRoot->GetPropertyTable()->Get(ZinString(name)); };
    EXPECT_EQ(member("a")->TypeCode(), uint32_t(kZinTypeArray));
    EXPECT_EQ(member("d")->TypeCode(), uint32_t(kZinTypeDate));
    EXPECT_EQ(member("err")->TypeCode(), uint32_t(kZinTypeError));
    EXPECT_EQ(member("str")->TypeCode(), uint32_t(kZinTypeStringObject));
    EXPECT_EQ(member("tf")->TypeCode(), uint32_t(kZinTypeTextFormat));
    const ZinTextFormatRecord& format = static_cast<ZinTextFormatObject*>(member("tf"))->mRecord;
    // These fields are read from the native record because the traces above cover only font, size,
    // color, bold, italic and underline.
    EXPECT_EQ(format.mAlign, 3u);
    EXPECT_EQ(format.mWords[0], -1);
    EXPECT_EQ(format.mWide[0], 0x7FFFFFu);
    ZinValue* plain = member("plain");
    EXPECT_EQ(plain->TypeCode(), uint32_t(kZinTypeObject));
    // Checked first because the comparison below would also hold if both prototypes were null.
    EXPECT_NE(plain->GetPropertyTable()->Proto(), nullptr);
    EXPECT_EQ(plain->GetPropertyTable()->Proto(), member("Thing")->GetPropertyTable()->Prototype());
    // Masking with both flags checks two things at once: the class flag is set, and the super call
    // mark is not left on once construction is over.
    EXPECT_EQ(static_cast<ZinScriptObject*>(plain)->mFlags & (ZinObjectFlags::kClassFlag | ZinObjectFlags::kSuperCallMark),
              ZinObjectFlags::kClassFlag);
}

}  // namespace

namespace {

TEST_F(ZinObjectOpcodeTest, AnalogInfoObjects) {
    ZinAnimationTarget* target = ZinCurrentTarget();
    ASSERT_NE(target, nullptr);
    // The input entries store their values as 32-bit words, so this copies a float's bit pattern.
    // A cast would convert the number and turn 0.5 into 0.
    auto bits = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    };
    // The index is the state number that the event word carries. The stick entries sit at 3 and 5,
    // the trigger entry at 13, which is state 3 plus 10 as the trigger row below shows.
    target->mExtendedInput501[3] = {{bits(0.5f), bits(-0.25f)}, 3, 501};
    target->mExtendedInput502[5] = {{bits(0.75f), bits(1.0f)}, 5, 502};
    target->mExtendedInput502[13] = {{bits(0.125f), bits(0.375f)}, 13, 502};
    // Puts the word where the native looks for the current key event, calls it, and writes the
    // result's fields as text in a fixed order.
    auto describe = [](ZinNativeCallback native, uint32_t word) {
        gZinExecContext.mKeyEvent = int32_t(word);
        ZinValue* info = QZTest::ZinCallNative(native, gZinUndefined, {});
        std::string out;
        for (const char* name : {"controller", "fXAxisValue", "fYAxisValue", "fLeftTrigger", "fRightTrigger"}) {
            ZinValue* v = info->GetPropertyTable()->Get(ZinString(name));
            // A field that the native did not set is left out of the text. An expected
            // "controller=8 " therefore also states that there are no axis or trigger members.
            if (!v) continue;
            ZinString s;
            ZinConvertText::ToString(v, s);
            out += std::string(name) + "=" + s.CStr() + " ";
        }
        return out;
    };
    // Packs the code from bit 17 up and the state from bit 2 up, with bit 0 set. For example,
    // word(501, 3) is 65667072 + 12 + 1 = 65667085.
    auto word = [](uint32_t code, uint32_t state) { return code << 17 | state << 2 | 1; };
    struct Row {
        ZinNativeCallback native;
        uint32_t word;
        const char* expected;
    };
    // The controller number is the state minus 2, so state 3 gives 1 and state 200 gives 198.
    // States 10 and 200 and the code 200 yield the controller alone. A word of 0 still yields all
    // fields, with controller -2 from the stick native and 0 from the trigger native.
    const Row rows[] = {
        {ZinNativeKeyGetAnalogStickInfo, word(501, 3), "controller=1 fXAxisValue=0.500000 fYAxisValue=-0.250000 "},
        {ZinNativeKeyGetAnalogStickInfo, word(502, 5), "controller=3 fXAxisValue=0.750000 fYAxisValue=1 "},
        {ZinNativeKeyGetAnalogStickInfo, 0, "controller=-2 fXAxisValue=0 fYAxisValue=0 "},
        {ZinNativeKeyGetAnalogStickInfo, word(200, 3), "controller=1 "},
        {ZinNativeKeyGetAnalogStickInfo, word(501, 10), "controller=8 "},
        {ZinNativeKeyGetAnalogStickInfo, word(502, 200), "controller=198 "},
        {ZinNativeKeyGetAnalogTriggerInfo, word(502, 3), "controller=1 fLeftTrigger=0.125000 fRightTrigger=0.375000 "},
        {ZinNativeKeyGetAnalogTriggerInfo, 0, "controller=0 fLeftTrigger=0 fRightTrigger=0 "},
        {ZinNativeKeyGetAnalogTriggerInfo, word(502, 10), "controller=8 "},
    };
    for (const Row& row : rows) EXPECT_EQ(describe(row.native, row.word), row.expected) << std::hex << row.word;
    // The event word is global state, so it is reset to keep the last row's value from reaching
    // other tests.
    gZinExecContext.mKeyEvent = 0;
    // Both are Key members.
    EXPECT_EQ(gZinKeyObject->GetMember(gZinKeyObject, ZinString("getAnalogStickInfo")),
              ZinMemberNative(ZinNativeSlot::KeyGetAnalogStickInfo));
    EXPECT_NE(ZinMemberNative(ZinNativeSlot::KeyGetAnalogTriggerInfo), nullptr);
}

}  // namespace
