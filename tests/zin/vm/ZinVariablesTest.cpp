/*
 * Runs small scripts, assembled instruction by instruction with MovieBuilder, on a clip tree in
 * which the root _level0 holds a and a holds b. Run executes a block on a target and returns the
 * printed traces; the tests then read members, reference counts and the global execution context
 * directly. Blocks share that context, so its stacks must be back at 0 after a run, and a test
 * that pushes by hand pops by hand. Native probes cannot capture and report through globals. A
 * value that must outlast a drain needs a reference or an owner.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/zin/display/ZinMovieHost.h"
#include "tests/zin/vm/ZinScriptFixture.h"
#include "tools/moviebuilder/MovieBuilder.h"
#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinScriptCalls.h"
#include "zin/vm/ZinExtensionObject.h"
#include "zin/vm/ZinArray.h"
#include "zin/display/ZinDisplayList.h"
#include "zin/display/ZinMovie.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinFunction.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinToString.h"
#include "zin/vm/ZinVariables.h"

namespace MB = MovieBuilder;

namespace {

using QZTest::I;
using QZTest::S;


class ZinVariablesTest : public ZinScriptFixture {};

// The host callback is a plain function without a context, so it reaches the vector of LookupOrder
// through this global, which is good only while that test runs.
std::vector<std::string>* gUnresolved = nullptr;

TEST_F(ZinVariablesTest, LookupOrder) {
    // Local, member, reserved name, prototype chain, extension-global, _global, timeline root.
    ZinScriptObject* proto = ZinCreateObject(4);
    mB->GetPropertyTable()->SetProto(proto);
    SetMember(proto, "viaProto", ZinCreateString("prototype"));
    // Some names are planted both where the answer should come from and where it should not:
    // _global on the prototype must give way to the reserved name, and "both" is on the extension
    // object as well as in _global.
    SetMember(proto, "_global", ZinCreateString("hidden by the reserved name"));
    SetMember(mB, "member", ZinCreateString("member"));
    SetMember(mB, "shadowed", ZinCreateString("member, hidden by the local"));
    gZinGlobalExtension->mTable.Set(ZinString("ext"), ZinCreateString("extension"));
    gZinGlobalExtension->mTable.Set(ZinString("both"), ZinCreateString("extension before _global"));
    gZinGlobalObject->mTable.Set(ZinString("both"), ZinCreateString("_global"));
    gZinGlobalObject->mTable.Set(ZinString("glob"), ZinCreateString("_global"));
    SetMember(mRoot, "rootOnly", ZinCreateString("timeline root"));
    std::vector<std::string> unresolved;
    gUnresolved = &unresolved;
    gZinHostCallbacks.UnresolvedVariable = [](const char* name) { gUnresolved->push_back(name); };

    // A running function defined on b's timeline: its locals come first; a plain object target
    // falls back to the function's timeline root.
    ZinFunction* f = ZinCreateFunction(kZinTypeFunction, mB, mRoot, nullptr, nullptr);
    // The new function starts without a reference; this one keeps it until the Release at the end,
    // past the blocks run in between.
    f->AddRef();
    gZinExecContext.mCurrentFunction = f;
    // Makes the frame for f, whose table of locals is then reached through gZinCurrentActivation,
    // so this call comes before the local is set.
    ZinCreateFrameStackObject(f);
    gZinCurrentActivation->GetPropertyTable()->Set(ZinString("shadowed"), ZinCreateString("local"));
    // One name for each step of the search, in order. The reserved name prints as an object and
    // not as the text planted on the prototype.
    EXPECT_EQ(Run(TraceAll({"shadowed", "member", "_global", "viaProto", "ext", "both", "glob", "rootOnly"}), mB),
              "ZinTrace: local\nZinTrace: member\nZinTrace: [object Object]\nZinTrace: prototype\n"
              "ZinTrace: extension\nZinTrace: extension before _global\nZinTrace: _global\nZinTrace: \n");
    EXPECT_EQ(unresolved, std::vector<std::string>{"rootOnly"});  // a clip target does not look at the root
    ZinScriptObject* plain = ZinCreateObject(4);
    plain->AddRef();
    EXPECT_EQ(Run(TraceAll({"rootOnly", "nowhere"}), plain), "ZinTrace: timeline root\nZinTrace: \n");
    plain->Release();
    gZinExecContext.mCurrentFunction = nullptr;
    // After the function the member shows again.
    EXPECT_EQ(Run(TraceAll({"shadowed"}), mB), "ZinTrace: member, hidden by the local\n");
    f->Release();
}

TEST_F(ZinVariablesTest, NamesPathsAndLevels) {
    SetMember(mB, "c", ZinCreateString("c of b"));
    SetMember(mRoot, "v", ZinCreateString("v of the root"));
    // From b, a.b:c finds nothing because b has no child a, while /:v starts at the root and
    // _parent climbs to a. $abc comes back as its own text.
    EXPECT_EQ(Run(TraceAll({"$abc", "a.b:c", "/:v", "a.b.c", "_root.v", "a.b._name", "_parent._name"}), mB),
              "ZinTrace: $abc\nZinTrace: \nZinTrace: v of the root\nZinTrace: \n"
              "ZinTrace: v of the root\nZinTrace: \nZinTrace: a\n");
    // From the root's timeline the paths start there.
    EXPECT_EQ(Run(TraceAll({"a.b:c", "a.b.c", "a.b._name", "a.b."}), mRoot),
              "ZinTrace: c of b\nZinTrace: c of b\nZinTrace: b\nZinTrace: \n");

    // _level3 is made once, empty, and found again.
    ZinInstance* level3 = ZinGetLevel(3);
    ASSERT_NE(level3, nullptr);
    EXPECT_EQ(level3->Kind(), uint32_t(kZinInstEmpty));
    EXPECT_EQ(ZinGetLevel(3), level3);
    EXPECT_EQ(ZinResolveName(mB, ZinString("_level3"), nullptr, false), level3);
    EXPECT_EQ(ZinResolveName(mB, ZinString("_level0"), nullptr, false), mRoot);
    // The level prefix is case-sensitive, so this name is no level and resolves to null.
    EXPECT_EQ(ZinResolveName(mB, ZinString("_Level0"), nullptr, false), nullptr);

    // GetProperty 13 is the name; SetProperty writes through the clip's own member.
    MB::Code property;
    // Reads property 13 of a, writes 25 to its property 0 and reads that back, then asks for 99,
    // which traces an empty line. The last instruction pair traces the full path of the clip that
    // a.b names.
    property.Push({S("a"), MB::Constant::Integer(13)}).Op(0x22).Op(0x26);
    property.Push({S("a"), MB::Constant::Integer(0), MB::Constant::Integer(25)}).Op(0x23);
    property.Push({S("a"), MB::Constant::Integer(0)}).Op(0x22).Op(0x26);
    property.Push({S("a"), MB::Constant::Integer(99)}).Op(0x22).Op(0x26);
    property.Push({S("a.b")}).Op(0x45).Op(0x26).End();
    EXPECT_EQ(Run(property, mRoot), "ZinTrace: a\nZinTrace: 25\nZinTrace: \nZinTrace: _level0.a.b\n");
    EXPECT_EQ(mA->GetProperty(0), 25);
}

TEST_F(ZinVariablesTest, TargetsAndAssignments) {
    SetMember(mA, "x", ZinCreateString("x of a"));
    gZinGlobalObject->mTable.Set(ZinString("g"), ZinCreateString("global g"));
    // SetTarget ../x targets the parent of the block's clip; reading looks there first, then
    // from the block's clip with the globals.
    MB::Code code;
    // The three reads under ../x show the order: _name and x come from a, and g, which a lacks,
    // comes from the globals.
    code.Text(0x8B, "../x").Text(0xA4, "_name").Op(0x26).Text(0xA4, "x").Op(0x26).Text(0xA4, "g").Op(0x26);
    code.Text(0x8B, "").Text(0xA4, "_name").Op(0x26);
    code.Text(0x8B, "b").Text(0xA4, "_name").Op(0x26).Text(0x8B, "nowhere").Text(0xA4, "_name").Op(0x26).End();
    // A target that does not resolve, such as nowhere, leaves names to be read from the block's
    // own clip, b. In the next block, run on a, the path b leads to the child.
    EXPECT_EQ(Run(code, mB), "ZinTrace: a\nZinTrace: x of a\nZinTrace: global g\nZinTrace: b\nZinTrace: b\nZinTrace: b\n");
    EXPECT_EQ(Run(MB::Code().Text(0x8B, "b").Text(0xA4, "_name").Op(0x26).End(), mA), "ZinTrace: b\n");

    // Assignments: members of the block's clip, paths, properties, and event bits of plain objects.
    MB::Code set;
    // Four assignments: a plain name goes to the block's clip, b:m to its child, _x to the clip's
    // property 0 and not to its member table, and t takes its text from the instruction instead of
    // the stack.
    set.Push({S("n"), MB::Constant::Integer(5)}).Op(0x1D);
    set.Push({S("b:m"), S("deep")}).Op(0x1D);
    set.Push({S("_x"), MB::Constant::Integer(7)}).Op(0x1D);
    set.Push({S("t")}).Text(0xA6, "text").End();
    Run(set, mA);
    EXPECT_EQ(ZinToInteger(mA->GetPropertyTable()->Get(ZinString("n"))), 5);
    EXPECT_NE(mB->GetPropertyTable()->Get(ZinString("m")), nullptr);
    EXPECT_EQ(mA->GetProperty(0), 7);
    EXPECT_EQ(mA->GetPropertyTable()->Get(ZinString("_x")), nullptr);
    EXPECT_NE(mA->GetPropertyTable()->Get(ZinString("t")), nullptr);

    ZinScriptObject* plain = ZinCreateObject(4);
    plain->AddRef();
    ZinValue* handler = ZinCreateNativeFunction(&ZinNativeReturnUndefined);
    // Storing onPress on a plain object also sets bit 0x400 in its table's handler flags, and
    // storing null clears it again, so the bits follow the members.
    EXPECT_TRUE(ZinVariables::Set(&gZinExecContext, plain, nullptr, ZinString("onPress"), handler, true, false, false));
    EXPECT_EQ(plain->mTable.mHandlerFlags, 0x400u);
    EXPECT_TRUE(ZinVariables::Set(&gZinExecContext, plain, nullptr, ZinString("onPress"), nullptr, true, false, false));
    EXPECT_EQ(plain->mTable.mHandlerFlags, 0u);
    plain->Release();

    // The public entries read members directly.
    EXPECT_EQ(ZinSetVariable(mA, "pub", ZinCreateInteger(3)), 1);
    EXPECT_EQ(ZinToInteger(ZinGetVariable(mA, "pub")), 3);
    // A missing variable is null here, not the undefined singleton.
    EXPECT_EQ(ZinGetVariable(mA, "missing"), nullptr);
    // An unknown name answers 0, while null answers 1 and removes the mask.
    EXPECT_EQ(ZinSetInputMask("a"), 1);
    EXPECT_EQ(ZinCurrentTarget()->mInputMask, mA);
    EXPECT_EQ(ZinSetInputMask("nothing"), 0);
    EXPECT_EQ(ZinSetInputMask(nullptr), 1);
    EXPECT_EQ(ZinCurrentTarget()->mInputMask, nullptr);
}

TEST_F(ZinVariablesTest, ThisAndLocals) {
    // this: the scope when it tops the this stack; else a method object inheriting the top's class.
    ZinScriptObject* base = ZinCreateObject(4);
    ZinScriptObject* object = ZinCreateObject(4);
    object->mTable.SetProto(base);
    base->AddRef();
    object->AddRef();
    // Written straight into the stacks, which take no reference this way, so base and object are
    // held above and each count is taken down by hand below.
    gZinExecContext.mThisStack.mItems[gZinExecContext.mThisStack.mCount++] = base;
    gZinExecContext.mMethodObjects.mItems[gZinExecContext.mMethodObjects.mCount++] = object;
    EXPECT_EQ(ZinResolveName(mB, ZinString("this"), nullptr, false), object);
    // With the method object gone, the plain object whose prototype is base still answers itself,
    // and the clip gets the top of the this stack.
    --gZinExecContext.mMethodObjects.mCount;
    EXPECT_EQ(ZinResolveName(object, ZinString("this"), nullptr, false), object);
    EXPECT_EQ(ZinResolveName(mB, ZinString("this"), nullptr, false), base);
    --gZinExecContext.mThisStack.mCount;
    object->Release();
    base->Release();
    EXPECT_EQ(Run(MB::Code().Op(0x70).Text(0xA4, "_name").Op(0x26).End(), mB), "ZinTrace: b\n");

    // DefineLocal outside a function writes the clip; DefineLocal2 keeps a defined value.
    MB::Code locals;
    locals.Push({S("l"), MB::Constant::Integer(1)}).Op(0x3C);
    // l is declared again without a value and keeps its 1. k has no value at all: it traces an
    // empty line but still gets an entry in the clip's table, which the FindIndex below looks for.
    locals.Push({S("l")}).Op(0x41).Push({S("k")}).Op(0x41);
    locals.Text(0xA4, "l").Op(0x26).Text(0xA4, "k").Op(0x26).End();
    EXPECT_EQ(Run(locals, mB), "ZinTrace: 1\nZinTrace: \n");
    EXPECT_EQ(mB->GetPropertyTable()->FindIndex(ZinString("k")) >= 0, true);

    // In a function, `var _x = 5` and `var l = 2` make locals: the clip neither moves nor changes.
    MB::Code inFunction;
    inFunction.DefineFunction("f", {}, [](MB::Code& body) {
        // Inside the function _x is 5 and l is 2. After the call the block reads 0 and 1, the
        // clip's own _x and the earlier l, so neither local reached the clip.
        body.Push({S("_x"), MB::Constant::Integer(5)}).Op(0x3C).Push({S("l"), MB::Constant::Integer(2)}).Op(0x3C);
        body.Text(0xA4, "_x").Op(0x26).Text(0xA4, "l").Op(0x26);
    });
    inFunction.Push({MB::Constant::Integer(0), S("f")}).Op(0x3D).Op(0x17);
    inFunction.Text(0xA4, "_x").Op(0x26).Text(0xA4, "l").Op(0x26).End();
    EXPECT_EQ(Run(inFunction, mB), "ZinTrace: 5\nZinTrace: 2\nZinTrace: 0\nZinTrace: 1\n");
}



// Calls the variable `name` with the arguments (the first on top) and discards the result.
MB::Code& Call(MB::Code& code, const std::string& name, const std::vector<MB::Constant>& arguments) {
    // For f(1, 2, 3) the stack gets 3, 2, 1, then the count 3, and the name f on top. Dropping the
    // result at the end means that a call leaves nothing behind for the code after it.
    std::vector<MB::Constant> pushed(arguments.rbegin(), arguments.rend());
    pushed.push_back(I(int32_t(arguments.size())));
    pushed.push_back(S(name));
    return code.Push(pushed).Op(0x3D).Op(0x17);
}

TEST_F(ZinVariablesTest, CallsPassArgumentsAndKeepClosures) {
    MB::Code code;
    code.DefineFunction("f", {"a", "b"}, [](MB::Code& body) {
        body.Text(0xA4, "a").Op(0x26).Text(0xA4, "b").Op(0x26);
    });
    // The third argument has no parameter and is dropped; in the next call b has no argument and
    // traces an empty line.
    Call(code, "f", {I(1), I(2), I(3)});
    Call(code, "f", {I(9)});
    // An outer function returns an inner one that reads the outer's local after it returned.
    code.DefineFunction("outer", {}, [](MB::Code& body) {
        body.Push({S("v"), S("outer local")}).Op(0x3C);
        // The inner function is returned and stored in g. It finds v after outer has ended, so it
        // has to keep outer's locals reachable; the last read of v, outside both functions, finds
        // nothing.
        body.DefineFunction("", {}, [](MB::Code& inner) { inner.Text(0xA4, "v").Op(0x26); });
        body.Op(0x3E);
    });
    // The name g goes on the stack before the call, so the returned function lies above it and the
    // assignment can take both.
    code.Push({S("g"), I(0), S("outer")}).Op(0x3D).Op(0x1D);
    Call(code, "g", {});
    code.Text(0xA4, "v").Op(0x26).End();
    EXPECT_EQ(Run(code, mA), "ZinTrace: 1\nZinTrace: 2\nZinTrace: 9\nZinTrace: \nZinTrace: outer local\nZinTrace: \n");
    EXPECT_EQ(gZinExecContext.mStack.mCount, 0);
    EXPECT_EQ(gZinExecContext.mThisStack.mCount, 0);
}

TEST_F(ZinVariablesTest, DefineFunction2PreloadsAndWindows) {
    MB::Code code;
    code.Op(0xB9).Op(0x01);  // register 1 of the block's window before the call
    code.Op(0x17);
    // 0x41 asks for this and _root, which take registers 1 and 2; the parameter x names register 3
    // itself.
    code.DefineFunction2("p", 0x41u << 16, {{3, "x"}}, [](MB::Code& body) {
        body.Byte(0xB9, 1).Op(0x26);  // this
        body.Byte(0xB9, 2).Op(0x26);  // _root
        body.Byte(0xB9, 3).Op(0x26);  // the argument in its register
    });
    Call(code, "p", {S("arg")});
    // The block's own registers 1 and 3 are still empty after the call, so the function worked in
    // a window of its own. mUsed back at 0 shows that the windows were given up.
    code.Byte(0xB9, 1).Op(0x26).Byte(0xB9, 3).Op(0x26).End();
    EXPECT_EQ(Run(code, mB), "ZinTrace: _level0.a.b\nZinTrace: _level0\nZinTrace: arg\nZinTrace: \nZinTrace: \n");
    EXPECT_EQ(gZinRegisters.mUsed, 0);
}

TEST_F(ZinVariablesTest, DefineFunction2PreloadOrder) {
    // One register per set flag from register 1 up; the suppress bits take none; arguments is undefined.
    const struct {
        uint32_t flags;
        const char* traces;
    } cases[] = {
        {0x111, "ZinTrace: _level0.a.b\nZinTrace: \nZinTrace: [object Object]\n"},  // this, super, _global
        {0x100, "ZinTrace: [object Object]\nZinTrace: \nZinTrace: \n"},
        {0x02A | 0x004 | 0x080, "ZinTrace: \nZinTrace: _level0.a\nZinTrace: \n"},  // arguments, _parent
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        MB::Code code;
        // The flags sit in the upper half of the word. 0x111 gives this, super and _global
        // registers 1, 2 and 3, whereas 0x100 alone puts _global in register 1, so a register's
        // number depends on the lower flags that are set. In the third case arguments takes 1 and
        // _parent 2. Reading three registers each time shows the unused ones as empty lines.
        code.DefineFunction2("p", c.flags << 16, {}, [](MB::Code& body) {
            for (uint8_t r = 1; r <= 3; ++r) body.Byte(0xB9, r).Op(0x26);
        });
        Call(code, "p", {}).End();
        EXPECT_EQ(Run(code, mB), c.traces);
    }
}

TEST_F(ZinVariablesTest, MethodsCallApplyAndLocalsNamedLikeMethods) {
    MB::Code code;
    code.DefineFunction("show", {"a", "b"}, [](MB::Code& body) {
        body.Op(0x70).Op(0x26).Text(0xA4, "a").Op(0x26).Text(0xA4, "b").Op(0x26);
    });
    // show.call(b, 1): this = b, one argument.
    code.Push({I(1)}).Text(0xA4, "b").Push({I(2)}).Text(0xA4, "show").Push({S("call")}).Op(0x52).Op(0x17);
    // show.apply(b, [7, 8]).
    code.Push({I(8), I(7), I(2)}).Op(0x42).Text(0xA4, "b").Push({I(2)}).Text(0xA4, "show");
    // apply spreads the array over the parameters: the element pushed last, 7, comes first and
    // goes to a.
    code.Push({S("apply")}).Op(0x52).Op(0x17);
    code.End();
    // show.call passed a single argument after the this-object, so b is the empty third line.
    EXPECT_EQ(Run(code, mA),
              "ZinTrace: _level0.a.b\nZinTrace: 1\nZinTrace: \nZinTrace: _level0.a.b\nZinTrace: 7\nZinTrace: 8\n");

    // Inside a function a local named push is called with this = the object.
    MB::Code local;
    local.DefineFunction("run", {}, [](MB::Code& body) {
        body.Push({S("push")});
        body.DefineFunction("", {"x"}, [](MB::Code& push) { push.Op(0x70).Op(0x26).Text(0xA4, "x").Op(0x26); });
        body.Op(0x3C);  // a local named push
        // A method call takes from the stack the name, the object, the argument count and the
        // arguments, pushed here in the opposite order. b has no member push, so the function
        // found is the local one.
        body.Push({I(1), I(1)}).Text(0xA4, "b").Push({S("push")}).Op(0x52).Op(0x17);
    });
    Call(local, "run", {}).End();
    EXPECT_EQ(Run(local, mA), "ZinTrace: _level0.a.b\nZinTrace: 1\n");
}

TEST_F(ZinVariablesTest, PopHandsItsElementOver) {
    ZinValue* element = ZinCreateString("element");
    ZinValue* kept = ZinCreateString("kept");
    ZinValue* items[] = {kept, element};
    ZinArray* array = ZinNewArray(2, items);
    SetMember(mA, "arr", array);
    // The array is the one owner. pop has to pass this reference on: keeping it would leave the
    // count too high, and dropping it too early could free the string before the variable holds
    // it.
    ASSERT_EQ(element->RefCount(), 1u);
    MB::Code code;
    // The name popped is pushed first and stays under the call until the result is assigned to it.
    code.Push({S("popped"), I(0)}).Text(0xA4, "arr").Push({S("pop")}).Op(0x52).Op(0x1D).End();
    Run(code, mA);
    ZinDrainPendingReleases();
    EXPECT_EQ(mA->GetPropertyTable()->Get(ZinString("popped")), element);
    EXPECT_EQ(element->RefCount(), 1u);  // held by the variable only
    EXPECT_EQ(array->Length(), 1);
    // Gives up the popped element, which must not be touched after the drain; the string still in
    // the array keeps its single reference.
    SetMember(mA, "popped", nullptr);
    ZinDrainPendingReleases();
    EXPECT_EQ(kept->RefCount(), 1u);
}

TEST_F(ZinVariablesTest, ThrowsDeadClipsAndDepth) {
    // A throw in the callee without Try ends both blocks; the caller's stack goes back to its base.
    MB::Code code;
    code.DefineFunction("boom", {}, [](MB::Code& body) { body.Push({S("thrown")}).Op(0x2A); });
    // This string lies on the operand stack when the throw comes. A count of 0 afterwards shows
    // that it was taken off, and the empty trace shows that "after" was not reached.
    code.Push({S("below")});
    Call(code, "boom", {});
    code.Push({S("after")}).Op(0x26).End();
    EXPECT_EQ(Run(code, mA), "");
    ASSERT_NE(gZinExecContext.mThrown, nullptr);
    EXPECT_EQ(gZinExecContext.mStack.mCount, 0);
    // The context holds a reference to an uncaught value. The test gives it back and clears the
    // slot, so the later blocks start without a throw pending.
    gZinExecContext.mThrown->Release();
    gZinExecContext.mThrown = nullptr;

    // A function whose defining clip died answers undefined without running, bound to EmptyCIH.
    MB::Code define;
    define.DefineFunction("onB", {}, [](MB::Code& body) { body.Push({S("ran")}).Op(0x26); }).End();
    Run(define, mB);
    ZinValue* function = mB->GetPropertyTable()->Get(ZinString("onB"));
    ASSERT_NE(function, nullptr);
    // A member of the root holds the function too, so the call below can find it without going
    // through b.
    mRoot->GetPropertyTable()->Set(ZinString("held"), function);
    // Clearing the live bit makes b count as dead while it stays in the display list. The bit is
    // set again before the fixture takes the tree down.
    mB->SetHeaderBits(ZinHeader::kLive, false);
    MB::Code callHeld;
    Call(callHeld, "held", {}).End();
    EXPECT_EQ(Run(callHeld, mRoot), "");
    mB->SetHeaderBits(ZinHeader::kLive, true);
    // The rebinding done by the refused call lasts: b is live again, and the function still points
    // at EmptyCIH.
    EXPECT_EQ(static_cast<ZinFunction*>(function)->mDefiningClip, gZinEmptyCIH);

    // Unbounded recursion stops at the call-stack depth with descriptor 9 reported.
    QZTest::ZinCapturingLimitReporter reports;
    MB::Code deep;
    // down calls itself with no end condition, so it is the depth limit that stops it.
    deep.DefineFunction("down", {}, [](MB::Code& body) { Call(body, "down", {}); });
    Call(deep, "down", {});
    deep.End();
    Run(deep, mA);
    ASSERT_FALSE(reports.mReports.empty());
    EXPECT_EQ(reports.mReports[0].mId, kZinLimitCallStack);
    // Reaching the limit ends the script like an uncaught throw: a value is left in mThrown and
    // the calls are unwound, with both stacks back at 0.
    ASSERT_NE(gZinExecContext.mThrown, nullptr);
    gZinExecContext.mThrown->Release();
    gZinExecContext.mThrown = nullptr;
    EXPECT_EQ(gZinExecContext.mThisStack.mCount, 0);
    EXPECT_EQ(gZinExecContext.mStack.mCount, 0);
}

TEST_F(ZinVariablesTest, TimersCallScriptFunctionsOfLiveClipsOnly) {
    MB::Code define;
    define.DefineFunction("tick", {"n"}, [](MB::Code& body) {
        body.Op(0x70).Op(0x26).Text(0xA4, "n").Op(0x26);
    });
    define.End();
    Run(define, mB);
    ZinValue* tick = mB->GetPropertyTable()->Get(ZinString("tick"));
    ASSERT_NE(tick, nullptr);
    ZinValue* params[] = {ZinCreateInteger(4)};
    ZinAnimationTarget* target = ZinCurrentTarget();
    ZinIntervalTimer* timer = target->StartTimer(tick, gZinUndefined, 10, ZinNextTimerId(), params, 1);
    ASSERT_NE(timer, nullptr);
    {
        QZTest::ZinCapturingPrint print;
        // One update of 33 makes one call for a timer started with 10. The function sees its
        // defining clip as this and gets the stored parameter as n.
        target->UpdateIntervals(33);
        EXPECT_EQ(print.Text(), "ZinTrace: _level0.a.b\nZinTrace: 4\n");
    }
    // The defining clip is removed (held by the function): the timer is cleared, never called.
    ZinDisplayList::RemoveInstance(mA->mData->ChildList(), mB);
    {
        QZTest::ZinCapturingPrint print;
        target->UpdateIntervals(33);
        EXPECT_EQ(print.Text(), "");
    }
    EXPECT_EQ(timer->mInUse, 0);
}


// An extension object that takes its class name from the constructor and counts how often its
// natives are registered. The name is kept as a pointer, so the text must outlive the object, as
// the string literals used here do.
struct Service final : ZinExtensionObject {
    explicit Service(const char* name) : ZinExtensionObject(8), mName(name) {}
    const char* ClassName() override { return mName; }
    void RegisterNatives() override { ++mRegistered; }
    const char* mName;
    int mRegistered = 0;
};

TEST_F(ZinVariablesTest, NamedCallsExtensionsAndSearches) {
    // A named call from the host: arguments in order, the result's text in the buffer.
    MB::Code define;
    define.DefineFunction("join", {"a", "b"}, [](MB::Code& body) {
        body.Text(0xA4, "a").Text(0xA4, "b").Op(0x21).Op(0x3E);
    });
    define.End();
    Run(define, mRoot);
    char buffer[8];
    // The joined text is abcdefgh, eight characters; a buffer of 8 has room for seven and the
    // terminator. The call of a missing function after it empties the buffer instead of leaving
    // this text there.
    ZinCallNamedFunctionV("join", buffer, sizeof(buffer), nullptr, 2, ZinCreateString("ab"), ZinCreateString("cdefgh"));
    EXPECT_STREQ(buffer, "abcdefg");  // cut to the buffer
    ZinCallNamedFunctionV("a.b.missing", buffer, sizeof(buffer), nullptr, 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(gZinExecContext.mStack.mCount, 0);

    // Extension objects: a dotted name makes its packages in _global; a plain name goes on the
    // global extension object.
    auto* dotted = ZinConstructExtension<Service>(ZinAllocateObject(sizeof(Service)), "a.b.C");
    auto* plain = ZinConstructExtension<Service>(ZinAllocateObject(sizeof(Service)), "Plain");
    // Registering calls RegisterNatives once and then places the object by its class name. For
    // a.b.C that means an object a in _global, b as its member and C as a member of b; Plain can
    // be resolved from a clip like an ordinary variable.
    ZinRegisterExtensionObject(dotted);
    ZinRegisterExtensionObject(plain);
    EXPECT_EQ(dotted->mRegistered, 1);
    ZinValue* a = gZinGlobalObject->mTable.Get(ZinString("a"));
    ASSERT_NE(a, nullptr);
    ZinValue* b = a->GetPropertyTable()->Get(ZinString("b"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetPropertyTable()->Get(ZinString("C")), dotted);
    EXPECT_EQ(gZinGlobalExtension->mTable.Get(ZinString("Plain")), plain);
    EXPECT_EQ(ZinResolveName(mB, ZinString("Plain"), nullptr, false), plain);

    // Searches: 1.0005 matches 1, "1" does not; starts are clamped.
    ZinValue* items[] = {ZinCreateString("1"), ZinCreateFloat(1.0005f), ZinCreateInteger(7), ZinCreateInteger(1)};
    ZinArray* array = ZinNewArray(4, items);
    array->AddRef();
    ZinValue* one = ZinCreateInteger(1);
    // Index 0 is the string and fails; index 1 is 1.0005 and matches. With 99 the search starts at
    // the last index, 3, which holds 1. Backward from -5 it starts at 0 and sees just the string,
    // so the answer is -1.
    EXPECT_EQ(ZinArrayFind(array, 0, one, nullptr, false), 1);
    EXPECT_EQ(ZinArrayFind(array, 99, one, nullptr, false), 3);
    EXPECT_EQ(ZinArrayFind(array, -5, one, nullptr, true), -1);
    EXPECT_EQ(ZinArrayFind(array, 2, ZinCreateString("1"), nullptr, true), 0);
    EXPECT_EQ(ZinToInteger(QZTest::ZinCallNative(ZinNativeCountArray, gZinUndefined, {array, ZinCreateInteger(0), one})), 2);
    // A start given as the string "0" is refused with -1, although a numeric 0 would find index 1.
    EXPECT_EQ(ZinToInteger(QZTest::ZinCallNative(ZinNativeSearchArray, gZinUndefined, {array, ZinCreateString("0"), one})),
              -1);
    EXPECT_EQ(
        ZinToInteger(QZTest::ZinCallNative(ZinNativeReverseSearchArray, gZinUndefined, {array, ZinCreateInteger(9), one})),
        3);
    // Through a member.
    ZinScriptObject* record = ZinCreateObject(4);
    record->mTable.Set(ZinString("id"), ZinCreateInteger(5));
    ZinValue* records[] = {ZinCreateObject(0), record};
    ZinArray* list = ZinNewArray(2, records);
    // The first object has no id and is passed over.
    EXPECT_EQ(ZinArrayFind(list, 0, ZinCreateInteger(5), ZinCreateString("id"), false), 1);
    EXPECT_EQ(ZinSortOnCompare(records[1], records[1], "id"), 0);
    array->Release();

    // The sort comparator calls the script function with (x, y).
    MB::Code compare;
    compare.DefineFunction("cmp", {"x", "y"}, [](MB::Code& body) {
        body.Text(0xA4, "x").Text(0xA4, "y").Op(0x0B).Op(0x3E);
    });
    compare.End();
    Run(compare, mRoot);
    // The comparator takes its function from this global, so it has to be set before a compare.
    // cmp returns x - y, which makes 5 of 9 and 4; once the global is null the answer is 0, which
    // ranks the two as equal.
    gZinSortFunction = mRoot->GetPropertyTable()->Get(ZinString("cmp"));
    EXPECT_EQ(ZinSortCompareWithFunction(ZinCreateInteger(9), ZinCreateInteger(4)), 5);
    gZinSortFunction = nullptr;
    EXPECT_EQ(ZinSortCompareWithFunction(ZinCreateInteger(9), ZinCreateInteger(4)), 0);
}

// Raised by a native listener, which cannot capture a local of the test.
int gLoadInits = 0;

TEST_F(ZinVariablesTest, LoaderEventsReachTheirPendingTargets) {
    auto* loader = ZinConstructAt<ZinMovieClipLoader>(gZinObjectPool->AllocObject(sizeof(ZinMovieClipLoader)));
    loader->AddRef();
    ASSERT_TRUE(loader->Init());
    ZinScriptObject* listener = ZinCreateObject(4);
    // Counts just the calls with one argument that reads _level0.a, so a wrong target or a wrong
    // argument count shows as a missing call.
    listener->mTable.Set(ZinString("onLoadInit"), ZinCreateNativeFunction([](ZinValue*, int32_t n) -> ZinValue* {
                             ZinString path;
                             ZinConvertText::ToString(ZinGetArgument(0), path);
                             if (n == 1 && std::string(path.CStr()) == "_level0.a") ++gLoadInits;
                             return gZinUndefined;
                         }));
    QZTest::ZinCallNative(ZinNativeLoaderAddListener, loader, {listener});
    // An entry is the file name, a star and the target path. The second file name begins with the
    // text of the first and must not be taken for it.
    loader->mPending.Add(ZinCreateString("menu.zin*_level0.a"));
    loader->mPending.Add(ZinCreateString("menu.zinx*_level0.b"));
    gLoadInits = 0;
    ZinSendLoaderEvent(loader, "menu.zin", 1);  // no onLoadComplete member: called with undefined
    // The first of these two events delivers onLoadInit and takes its entry off the list, so the
    // second finds no target. The menu.zinx entry is the one left.
    ZinSendLoaderEvent(loader, "menu.zin", 2);
    ZinSendLoaderEvent(loader, "menu.zin", 2);
    EXPECT_EQ(gLoadInits, 1);
    EXPECT_EQ(loader->mPending.mCount, 1);
    loader->Release();
}


TEST_F(ZinVariablesTest, RunsTheRuntimeStarts) {
    MB::Movie movie(10, 10, 33);
    const int32_t shape = movie.AddShape({0, 0, 1, 1});
    const int32_t button = movie.AddButton(MB::Button{});
    const int32_t sprite = movie.AddSprite();
    movie.SpriteFrames(sprite).resize(2);
    movie.SpriteFrames(sprite)[1].DoAction(MB::Code().Push({S("frame 1")}).Op(0x26).End());
    const int32_t thrower = movie.AddSprite();
    movie.RootFrames().resize(1);
    movie.RootFrames()[0].DoInitAction(sprite, MB::Code().Push({S("init")}).Op(0x26).End());
    movie.RootFrames()[0].DoInitAction(thrower, MB::Code().Push({S("bad")}).Op(0x2A).End());
    std::vector<uint8_t> record, constants;
    ASSERT_TRUE(movie.Build(&record, &constants));
    // The movie is attached to the data of the two vectors, which stay alive and unchanged until
    // after Detach at the end.
    ZinMovie* other = ZinMovie::Attach(record.data(), record.size(), constants.data(), constants.size(), 1, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    // Puts a character of the second movie on a's timeline, so its clips live in the fixture's
    // tree while their definitions belong to the other movie.
    auto place = [&](int32_t character, int32_t depth, const char* name) {
        return Place(mA, depth, name, ZinCharacter{other, uint32_t(character)});
    };
    ZinInstance* focus = place(button, 10, "focus");
    ZinInstance* sibling = place(sprite, 11, "sib");
    place(shape, 12, "shp");
    ZinInstance* target = place(button, 13, "target");
    {
        QZTest::ZinCapturingPrint print;
        // Frame 1 has the action, frame 0 has none, and 7 lies past the sprite's two frames; the
        // last two print nothing.
        ZinRunFrameActions(sibling, 1);
        ZinRunFrameActions(sibling, 0);
        ZinRunFrameActions(sibling, 7);
        EXPECT_EQ(print.Text(), "ZinTrace: frame 1\n");
    }

    // Focus neighbours: paths to a sprite (taken) or a shape (ignored), functions answering a clip or nothing.
    ZinCurrentTarget()->mFocusButton = focus;
    focus->AddRef();
    SetMember(mA, "_right", ZinCreateString("sib"));
    SetMember(mA, "_left", ZinCreateString("shp"));
    MB::Code functions;
    // The member's name is pushed before the function is defined, so the assignment that follows
    // finds the name under the unnamed function.
    functions.Push({S("_down")}).DefineFunction("", {}, [](MB::Code& body) { body.Text(0xA4, "target").Op(0x3E); });
    functions.Op(0x1D);
    functions.Push({S("_up")}).DefineFunction("", {}, [](MB::Code& body) { body.Push({I(3)}).Op(0x3E); }).Op(0x1D).End();
    Run(functions, mA);
    ZinInstance* out = nullptr;
    // Codes 2, 1, 15 and 14 go with the members _right, _left, _down and _up. out is written by
    // each call: the ignored shape sets it back to null after the sprite. _up answers the number
    // 3, which is no clip, and that call returns 1 instead of 0. With true as the second argument
    // the sprite is not taken either.
    EXPECT_EQ(ZinFindFocusNeighbour(2, false, &out), 0);
    EXPECT_EQ(out, sibling);
    EXPECT_EQ(ZinFindFocusNeighbour(1, false, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ZinFindFocusNeighbour(15, false, &out), 0);
    EXPECT_EQ(out, target);
    EXPECT_EQ(ZinFindFocusNeighbour(14, false, &out), 1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ZinFindFocusNeighbour(2, true, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(gZinExecContext.mStack.mCount, 0);
    ZinCurrentTarget()->mFocusButton = nullptr;
    focus->Release();

    // Init actions run once; a throwing one ends only itself.
    {
        QZTest::ZinCapturingPrint print;
        // The second run for the same sprite prints nothing. The throw of the third stays inside
        // its own actions: mThrown is null afterwards, and a clip of that character can still be
        // placed.
        ZinRunInitActions(other, sibling, sprite);
        ZinRunInitActions(other, sibling, sprite);
        ZinRunInitActions(other, sibling, thrower);
        EXPECT_EQ(print.Text(), "ZinTrace: init\n");
    }
    EXPECT_EQ(gZinExecContext.mThrown, nullptr);
    EXPECT_NE(place(thrower, 14, "after"), nullptr);
    // What was built on the second movie goes before Detach: first the clips, then the references
    // in the new-instance list, whose entries may be null, then a's members with their functions,
    // and last the pending releases.
    ZinDisplayList::RemoveAll(mA->mData->ChildList(), false);
    for (int32_t i = 0; i < gZinNewInstanceCount; ++i) {
        if (ZinValue* clip = gZinNewInstances[i]) clip->Release();
    }
    gZinNewInstanceCount = 0;
    mA->GetPropertyTable()->Reset();
    ZinDrainPendingReleases();
    ZinMovie::Detach(other);
}


std::string gSeenCall;

TEST_F(ZinVariablesTest, BindAndCallNames) {
    MB::Code define;
    define.DefineFunction("handler", {}, [](MB::Code& body) { body.Op(0x70).Op(0x26); }).End();
    Run(define, mA);
    auto* handler = static_cast<ZinFunction*>(mA->GetPropertyTable()->Get(ZinString("handler")));
    ASSERT_NE(handler, nullptr);
    // Bind makes a second function that shares type, prototype and definition with the first,
    // while the defining clip and level root come from b.
    ZinFunction* bound = handler->Bind(mB);
    ASSERT_NE(bound, nullptr);
    bound->AddRef();
    EXPECT_EQ(bound->TypeCode(), handler->TypeCode());
    EXPECT_EQ(bound->mDefiningClip, mB);
    EXPECT_EQ(bound->mLevelRoot, mB->GetTimelineRoot());
    EXPECT_EQ(bound->mTable.Prototype(), handler->mTable.Prototype());
    EXPECT_EQ(bound->mDefinition, handler->mDefinition);
    SetMember(mRoot, "bound", bound);
    MB::Code call;
    Call(call, "bound", {}).End();
    // Binding does not fix this: called by name from the root's block, the function sees the root
    // as this, though its defining clip is b.
    EXPECT_EQ(Run(call, mRoot), "ZinTrace: _level0\n");
    bound->Release();

    // The call-name stack names the method and its this-object while the call runs.
    SetMember(mB, "probe", ZinCreateNativeFunction([](ZinValue*, int32_t) -> ZinValue* {
                  // The entry of the running call is at depth - 1, so this read is valid only
                  // inside a call, when the depth is at least 1.
                  const ZinDebugCallFrame& top = gZinDebugCallFrames[gZinCallNameDepth - 1];
                  gSeenCall = std::string(top.mName ? top.mName : "-") + " " + top.mFunctionName + " " +
                              (top.mThis ? top.mThis->GetTypeName() : "-");
                  return gZinUndefined;
              }));
    MB::Code method;
    method.Push({I(0)}).Text(0xA4, "b").Push({S("probe")}).Op(0x52).Op(0x17).End();
    Run(method, mA);
    EXPECT_EQ(gSeenCall, "<native> probe CharacterInstHandle");
    EXPECT_EQ(gZinCallNameDepth, 0);
    // Leaving the call lowers the depth and does not wipe the entry, so slot 0 still has its old
    // name.
    EXPECT_STREQ(gZinDebugCallFrames[0].mName, "<native>");
}


ZinValue* gSeenThis = nullptr;

TEST_F(ZinVariablesTest, CallsOnTheMovieClipPrototypeRunWithTheBlocksThis) {
    gZinMovieClipPrototype->mTable.Set(ZinString("m"), ZinCreateNativeFunction([](ZinValue* self, int32_t) -> ZinValue* {
        gSeenThis = self;
        return gZinUndefined;
    }));
    SetMember(mA, "mcp", gZinMovieClipPrototype);
    MB::Code code;
    // The object named in the call is the MovieClip prototype, yet the native gets a, the clip
    // running the block, as its this-object.
    code.Push({I(0)}).Text(0xA4, "mcp").Push({S("m")}).Op(0x52).Op(0x17).End();
    gSeenThis = nullptr;
    Run(code, mA);
    EXPECT_EQ(gSeenThis, mA);
    // The prototype is a global object, so the method is taken off again and cannot be seen by
    // code that runs later.
    gZinMovieClipPrototype->mTable.Set(ZinString("m"), nullptr);
}


std::string gMethodState;

// A native method that notes what a call shows it: its count, the this-object's references, the
// method objects, the this stack, the call-name entry and the running function's references.
ZinValue* ProbeMethodState(ZinValue* self, int32_t n) {
    // The mark is read from mFlags, so the probe may be called only on a ZinScriptObject.
    auto* object = static_cast<ZinScriptObject*>(self);
    const ZinDebugCallFrame& top = gZinDebugCallFrames[gZinCallNameDepth - 1];
    // Each call appends one entry closed by a semicolon, so several calls in one run can be
    // compared as a single string. "running" is 0 when the caller is a block outside a script
    // function.
    gMethodState += std::to_string(n) + " refs " + std::to_string(self->RefCount()) + " methods " +
                    std::to_string(gZinExecContext.mMethodObjects.mCount) + " mark " +
                    std::to_string((object->mFlags & ZinObjectFlags::kSuperCallMark) != 0) + " this " +
                    std::to_string(gZinExecContext.mThisStack.mCount) + " depth " +
                    std::to_string(gZinCallNameDepth) + " " + top.mName + " " + top.mFunctionName + " " +
                    top.TypeName() + " running " +
                    std::to_string(ZinIsScriptFunction(gZinExecContext.mCurrentFunction)
                                       ? gZinExecContext.mCurrentFunction->RefCount()
                                       : 0) +
                    ";";
    return gZinUndefined;
}

TEST_F(ZinVariablesTest, MethodCallsPassTheSuperObjectAndHoldTheirOperands) {
    // o -> p -> q by __proto__: a method held by a prototype gets that prototype's __proto__ as
    // super (q for p's, the Object prototype for q's); one held by o gets super resolved from o.
    SetMember(mA, "probe", ZinCreateNativeFunction(ProbeMethodState));
    MB::Code code;
    // Each object gets a tag with its own name, so that tracing the tag of super tells which
    // object super was.
    for (const char* name : {"q", "p", "o"}) {
        code.Push({S(name), I(0)}).Op(0x43).Op(0x1D);
        code.Text(0xA4, name).Push({S("tag"), S(name)}).Op(0x4F);
    }
    code.Text(0xA4, "p").Push({S("__proto__")}).Text(0xA4, "q").Op(0x4F);
    code.Text(0xA4, "o").Push({S("__proto__")}).Text(0xA4, "p").Op(0x4F);
    // 0x10 is the single flag set in these functions, so super lands in register 1.
    const auto traceSuper = [](MB::Code& body) { body.Byte(0xB9, 1).Push({S("tag")}).Op(0x4E).Op(0x26); };
    code.Text(0xA4, "p").Push({S("m")}).DefineFunction2("", 0x10u << 16, {}, traceSuper).Op(0x4F);
    code.Text(0xA4, "q").Push({S("deep")}).DefineFunction2("", 0x10u << 16, {}, traceSuper).Op(0x4F);
    code.Text(0xA4, "o").Push({S("own")}).DefineFunction2("", 0x10u << 16, {}, traceSuper).Op(0x4F);
    code.Text(0xA4, "o").Push({S("probe")}).Text(0xA4, "probe").Op(0x4F);
    code.Text(0xA4, "o").Push({S("nested")}).DefineFunction2("", 0, {}, [](MB::Code& body) {
        body.Push({I(3), I(1)}).Op(0x70).Push({S("probe")}).Op(0x52).Op(0x17);
    }).Op(0x4F);
    // m lies on p, so its super is q. deep lies on q and gets the Object prototype, which has no
    // tag and traces an empty line. own lies on o, whose super is reached through p and is again
    // q.
    for (const char* method : {"m", "deep", "own"}) code.Push({I(0)}).Text(0xA4, "o").Push({S(method)}).Op(0x52).Op(0x17);
    // A native method sees the object held by the call and pushed as the method object.
    code.Push({I(7), I(1)}).Text(0xA4, "o").Push({S("probe")}).Op(0x52).Op(0x17);
    code.Push({I(0)}).Text(0xA4, "o").Push({S("nested")}).Op(0x52).Op(0x17);
    // probe.call(o, 9): the first argument is the this-object.
    code.Push({I(9)}).Text(0xA4, "o").Push({I(2)}).Text(0xA4, "probe").Push({S("call")}).Op(0x52).Op(0x17);
    // An empty body leaves the undefined result in the arguments' place.
    code.Text(0xA4, "o").Push({S("empty")}).DefineFunction2("", 0, {}, nullptr).Op(0x4F);
    // "kept" lies under the argument 5. The first trace shows that the result's type is undefined,
    // and the next one has to print "kept", which proves that the 5 was taken off and one result
    // put in its place.
    code.Push({S("kept"), I(5), I(1)}).Text(0xA4, "o").Push({S("empty")}).Op(0x52).Op(0x44).Op(0x26);
    code.Op(0x26);
    code.End();
    gMethodState.clear();
    EXPECT_EQ(Run(code, mA), "ZinTrace: q\nZinTrace: \nZinTrace: q\nZinTrace: undefined\nZinTrace: kept\n");
    // The first call comes straight from the block. The second, made inside nested, sees one more
    // method object, two more this entries and one more call depth, along with references to the
    // running function. Through call the entry carries the name call instead of probe, and the
    // argument count is 1 because o was used up as the this-object.
    EXPECT_EQ(gMethodState, "1 refs 4 methods 1 mark 1 this 2 depth 1 <native> probe Object running 0;"
                            "1 refs 8 methods 2 mark 1 this 4 depth 2 <native> probe Object running 3;"
                            "1 refs 3 methods 1 mark 1 this 2 depth 1 <native> call Object running 0;");
    EXPECT_EQ(gZinExecContext.mMethodObjects.mCount, 0);
    EXPECT_EQ(gZinExecContext.mThisStack.mCount, 0);
    EXPECT_EQ(gZinCallNameDepth, 0);

    // o's __proto__ chain now loops (p and q): a method of o calls one of r, which is looked for on
    // that chain before it is pushed as the method object.
    MB::Code loop;
    // q now points back at p, so a walk that waits for the end of the chain would not stop. r is
    // on neither object, which forces the search all the way round.
    loop.Text(0xA4, "q").Push({S("__proto__")}).Text(0xA4, "p").Op(0x4F);
    loop.Push({S("r"), I(0)}).Op(0x43).Op(0x1D);
    loop.Text(0xA4, "r").Push({S("probe")}).Text(0xA4, "probe").Op(0x4F);
    loop.Text(0xA4, "o").Push({S("callR")}).DefineFunction("", {}, [](MB::Code& body) {
        body.Push({I(0)}).Text(0xA4, "r").Push({S("probe")}).Op(0x52).Op(0x17);
    }).Op(0x4F);
    loop.Push({I(0)}).Text(0xA4, "o").Push({S("callR")}).Op(0x52).Op(0x17).End();
    gMethodState.clear();
    Run(loop, mA);
    // Just the start of the text is compared: no arguments, 4 references and 2 method objects, one
    // for callR and one for probe.
    EXPECT_EQ(gMethodState.substr(0, 22), "0 refs 4 methods 2 mar");
    EXPECT_EQ(gZinExecContext.mMethodObjects.mCount, 0);
}

// The top of the method-object stack at each call of the probe, or null if the stack was empty.
std::vector<ZinValue*> gMethodTops;

TEST_F(ZinVariablesTest, ClipsAndTheBlocksSuperOnTheMethodObjectStack) {
    ZinValue* probe = ZinCreateNativeFunction([](ZinValue*, int32_t) -> ZinValue* {
        const auto& methods = gZinExecContext.mMethodObjects;
        gMethodTops.push_back(methods.mCount ? methods.mItems[methods.mCount - 1] : nullptr);
        return gZinUndefined;
    });
    probe->AddRef();
    // A clip whose class flag is set is the method object while its method runs.
    SetMember(mB, "probe", probe);
    mB->SetFlag(1);
    // mA's block sees super = q (the __proto__ of its plain __proto__ p); a call on q, with no method
    // object yet, puts the block's this there instead. The value is the block's: it still holds
    // after the block gives mA another __proto__.
    ZinScriptObject* p = ZinCreateObject(4);
    ZinScriptObject* q = ZinCreateObject(4);
    ZinScriptObject* other = ZinCreateObject(4);
    // The test holds these itself, because a block replaces a's prototype and all three are still
    // needed for the clean-up.
    for (ZinScriptObject* o : {p, q, other}) o->AddRef();
    p->mTable.SetProto(q);
    q->mFlags |= ZinObjectFlags::kClassFlag;
    SetMember(q, "probe", probe);
    SetMember(mA, "q", q);
    SetMember(mA, "other", other);
    mA->GetPropertyTable()->SetProto(p);
    MB::Code code;
    code.Push({I(0)}).Text(0xA4, "b").Push({S("probe")}).Op(0x52).Op(0x17);
    code.Push({I(0)}).Text(0xA4, "q").Push({S("probe")}).Op(0x52).Op(0x17);
    code.Op(0x70).Push({S("__proto__")}).Text(0xA4, "other").Op(0x4F);
    code.Push({I(0)}).Text(0xA4, "q").Push({S("probe")}).Op(0x52).Op(0x17).End();
    gMethodTops.clear();
    Run(code, mA);
    // First comes b itself, because of its class flag. Then a appears twice: the object called is
    // the block's super, q, so the block's this takes its place, also after __proto__ has become
    // other.
    EXPECT_EQ(gMethodTops, (std::vector<ZinValue*>{mB, mA, mA}));
    EXPECT_EQ(gZinExecContext.mMethodObjects.mCount, 0);
    mA->GetPropertyTable()->SetProto(nullptr);
    for (ZinScriptObject* o : {p, q, other}) {
        // Clearing the members gives up the references they hold, such as q's to the probe, before
        // the test drops its own.
        o->ClearMembers();
        o->Release();
    }
    probe->Release();
}

TEST_F(ZinVariablesTest, AnObjectsOwnScriptMethodRunsAsOneItsPrototypeHolds) {
    // One body as o's own member and as its __proto__'s: either call passes the same arguments,
    // this-object, method object and call-name entry, and leaves every reference and stack as it
    // found them.
    SetMember(mA, "probe", ZinCreateNativeFunction(ProbeMethodState));
    const auto body = [](MB::Code& b) {
        b.Byte(0xB9, 1).Op(0x26);
        // y is pushed first and x above it, so probe receives (x, y), with the method's own this
        // as the object.
        b.Byte(0xB9, 2).Byte(0xB9, 1).Push({I(2)}).Op(0x70).Push({S("probe")}).Op(0x52).Op(0x17);
    };
    MB::Code define;
    for (const char* name : {"p", "o"}) define.Push({S(name), I(0)}).Op(0x43).Op(0x1D);
    define.Text(0xA4, "o").Push({S("__proto__")}).Text(0xA4, "p").Op(0x4F);
    define.Text(0xA4, "o").Push({S("probe")}).Text(0xA4, "probe").Op(0x4F);
    define.Text(0xA4, "o").Push({S("own")}).DefineFunction2("", 0, {{1, "x"}, {2, "y"}}, body).Op(0x4F);
    define.Text(0xA4, "p").Push({S("inherited")}).DefineFunction2("", 0, {{1, "x"}, {2, "y"}}, body).Op(0x4F);
    define.End();
    Run(define, mA);
    ZinValue* o = mA->GetPropertyTable()->Get(ZinString("o"));
    ASSERT_NE(o, nullptr);
    ZinValue* own = o->GetPropertyTable()->Get(ZinString("own"));
    ZinValue* inherited = o->GetPropertyTable()->Proto()->GetPropertyTable()->Get(ZinString("inherited"));
    ASSERT_TRUE(ZinIsScriptFunction(own) && ZinIsScriptFunction(inherited));
    // Counts from before the calls: a reference taken and not given back by either way of calling
    // would show in the comparison at the end.
    const uint32_t refs[] = {o->RefCount(), own->RefCount(), inherited->RefCount()};

    std::string traces[2], states[2];
    const char* const methods[] = {"own", "inherited"};
    for (int i = 0; i < 2; ++i) {
        MB::Code call;
        // Arguments go on the stack last first, so x is 3 and y is 4. The result is traced instead
        // of dropped and makes the empty second line.
        call.Push({I(4), I(3), I(2)}).Text(0xA4, "o").Push({S(methods[i])}).Op(0x52).Op(0x26).End();
        // Emptied for each round, so that a state text describes one call and the two can be
        // compared.
        gMethodState.clear();
        traces[i] = Run(call, mA);
        states[i] = gMethodState;
    }
    EXPECT_EQ(traces[0], "ZinTrace: 3\nZinTrace: \n");
    EXPECT_EQ(traces[1], traces[0]);
    EXPECT_EQ(states[0], "2 refs 8 methods 2 mark 1 this 4 depth 2 <native> probe Object running 3;");
    EXPECT_EQ(states[1], states[0]);
    EXPECT_EQ(o->RefCount(), refs[0]);
    EXPECT_EQ(own->RefCount(), refs[1]);
    EXPECT_EQ(inherited->RefCount(), refs[2]);
    EXPECT_EQ(gZinExecContext.mMethodObjects.mCount, 0);
    EXPECT_EQ(gZinExecContext.mThisStack.mCount, 0);
    EXPECT_EQ(gZinCallNameDepth, 0);
    EXPECT_EQ(gZinExecContext.mCurrentFunction, nullptr);
}

TEST_F(ZinVariablesTest, PlayAndStopUnderSetTarget) {
    // The starting states are the opposite of those expected, so neither check can pass without
    // its instruction having worked.
    mA->SetPlaying(true);
    mB->SetPlaying(false);
    Run(MB::Code().Text(0x8B, "b").Op(0x06).Op(0x07).End(), mA);
    EXPECT_TRUE(mB->IsPlaying());   // Play went to the target
    EXPECT_FALSE(mA->IsPlaying());  // Stop to the running clip
    // A block of a plain object plays the clip SetTarget chose.
    mB->SetPlaying(false);
    ZinScriptObject* object = ZinCreateObject(4);
    object->AddRef();
    // The plain object offers the clip through a member, which is how SetTarget finds it by name.
    SetMember(object, "clip", mB);
    Run(MB::Code().Text(0x8B, "clip").Op(0x06).End(), object);
    EXPECT_TRUE(mB->IsPlaying());
    // Gives up the member's reference to b before the test's own hold on the object.
    object->ClearMembers();
    object->Release();
}

}  // namespace
