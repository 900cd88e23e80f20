// A script method called on a generic object runs the same whether the object holds the function
// itself or its __proto__ does (the two take different routes through the method call): the same
// traces, the same this stack, method objects, call-name entry and register window seen from inside
// the body, the same reference counts and stacks after it, through arguments fewer or more than the
// parameters, preloads, a throw, nested calls, the call-stack limit and counts near saturation.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/zin/display/ZinMovieHost.h"
#include "tests/zin/vm/ZinScriptFixture.h"
#include "tools/moviebuilder/MovieBuilder.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinFunction.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinObject.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinToString.h"

namespace MB = MovieBuilder;

namespace {

using QZTest::I;
using QZTest::S;

enum : uint8_t {
    kPathsTrace = 0x26, kPathsSetVariable = 0x1D, kPathsThrow = 0x2A, kPathsCallFunction = 0x3D, kPathsInitObject = 0x43,
    kPathsGetMember = 0x4E, kPathsSetMember = 0x4F, kPathsCallMethod = 0x52, kPathsPop = 0x17, kPathsPushThis = 0x70, kPathsPushRegister = 0xB9,
};

class ZinMethodCallPathsTest : public ZinScriptFixture {};

// The object the running call is made on, and the block's clip, named in what the probe notes.
ZinValue* gPathsSelf = nullptr;
ZinValue* gPathsClip = nullptr;
std::string gPathsSeen;
int32_t gPathsSqueeze = 0;

std::string PathsRole(ZinValue* v) {
    if (!v) return "null";
    if (v == gPathsSelf) return "self";
    if (v == gPathsClip) return "clip";
    const char* type = v->GetTypeName();
    return type ? type : "?";
}

// A native method that notes what a call shows it from inside the body.
ZinValue* PathsProbe(ZinValue* self, int32_t n) {
    const ZinValueStack& methods = gZinExecContext.mMethodObjects;
    const ZinValueStack& thisStack = gZinExecContext.mThisStack;
    const ZinDebugCallFrame& top = gZinDebugCallFrames[gZinCallNameDepth - 1];
    const ZinDebugCallFrame& caller = gZinDebugCallFrames[gZinCallNameDepth - 2];
    auto* object = self->IsLiveType(kZinTypeObject) ? static_cast<ZinScriptObject*>(self) : nullptr;
    ZinValue* running = gZinExecContext.mCurrentFunction;
    gPathsSeen += "n " + std::to_string(n) + " this " + PathsRole(self) + " refs " + std::to_string(self->RefCount()) +
             (self->IsStatic() ? " static" : "") + " methods " + std::to_string(methods.mCount) + " top " +
             PathsRole(methods.mCount ? methods.mItems[methods.mCount - 1] : nullptr) + " mark " +
             std::to_string(object && (object->mFlags & ZinObjectFlags::kSuperCallMark) != 0) + " this stack " +
             std::to_string(thisStack.mCount) + " " + PathsRole(thisStack.mItems[thisStack.mCount - 1]) + " " +
             PathsRole(thisStack.mItems[thisStack.mCount - 2]) + " depth " + std::to_string(gZinCallNameDepth) + " " +
             top.mFunctionName + " caller " + (caller.mName ? caller.mName : "null") + " " +
             (caller.mFunctionName ? caller.mFunctionName : "null") + " " +
             (caller.TypeName() ? caller.TypeName() : "null") + " " + PathsRole(caller.mThis) + " running " +
             std::to_string(running ? running->RefCount() : 0) + (running && running->IsStatic() ? " static" : "") +
             " registers " + std::to_string(gZinRegisters.mUsed) + ";";
    return gZinUndefined;
}

// Leaves room on the this stack for gPathsSqueeze more entries.
ZinValue* PathsSqueeze(ZinValue*, int32_t) {
    gZinExecContext.mThisStack.mCapacity = gZinExecContext.mThisStack.mCount + gPathsSqueeze;
    return gZinUndefined;
}

using PathsBody = std::function<void(MB::Code&)>;

// The body notes what it sees through the probe, called with its two registers (or two names).
const PathsBody kPathsProbeRegisters = [](MB::Code& b) {
    b.Byte(kPathsPushRegister, 1).Op(kPathsTrace);
    b.Byte(kPathsPushRegister, 2).Byte(kPathsPushRegister, 1).Push({I(2)}).Op(kPathsPushThis).Push({S("probe")}).Op(kPathsCallMethod).Op(kPathsPop);
};

TEST_F(ZinMethodCallPathsTest, OwnAndInheritedMethodsAgree) {
    SetMember(mA, "probe", ZinCreateNativeFunction(PathsProbe));
    SetMember(mA, "squeeze", ZinCreateNativeFunction(PathsSqueeze));
    const std::vector<std::pair<uint32_t, std::string>> xy = {{1, "x"}, {2, "y"}};
    // A row's method is pushed where SetMember wants its value (after the holder and "m").
    using Define = std::function<void(MB::Code&)>;
    const auto windowed = [&](uint32_t flags, PathsBody body) -> Define {
        return [=](MB::Code& c) { c.DefineFunction2("", flags, xy, body); };
    };
    struct Row {
        const char* what;
        Define method;
        std::vector<int32_t> arguments;
        // On the object, before the call on it.
        std::function<void(ZinScriptObject*)> prepare;
        int32_t squeeze;  // room left on the this stack before the call, 0 for no limit
        bool inTry;
        bool completes;  // the block runs on after the call
    };
    const auto noClass = [](ZinScriptObject* o) { o->mFlags &= ~ZinObjectFlags::kClassFlag; };
    const auto nearSaturation = [](ZinScriptObject* o) {
        while (o->RefCount() < ZinHeader::kMaxRefCount - 2) o->AddRef();
    };
    const auto functionNearSaturation = [](ZinScriptObject* o) {
        ZinValue* m = o->mTable.Get(ZinString("m"));
        if (!m) m = o->mTable.Proto()->GetPropertyTable()->Get(ZinString("m"));
        while (m->RefCount() < ZinHeader::kMaxRefCount - 1) m->AddRef();
    };
    // The block's super (the __proto__ of its clip's __proto__) is the object.
    const auto blockSuper = [this](ZinScriptObject* o) {
        ZinScriptObject* holder = ZinCreateObject(4);
        holder->mTable.SetProto(o);
        SetMember(mA, "holder", holder);
        mA->GetPropertyTable()->SetProto(holder);
    };
    // The function's defining clip (b, for this call) is gone: the call rebinds it and answers
    // undefined without running it.
    const auto clipGone = [this](ZinScriptObject* o) {
        ZinValue* m = o->mTable.Get(ZinString("m"));
        if (!m) m = o->mTable.Proto()->GetPropertyTable()->Get(ZinString("m"));
        auto* function = static_cast<ZinFunction*>(m);
        mB->AddRef();
        ZinValue* old = function->mDefiningClip;
        function->mDefiningClip = mB;
        if (old) old->Release();
        mB->SetHeaderBits(ZinHeader::kLive, false);
    };
    const Row rows[] = {
        {"no arguments for two parameters", windowed(0, kPathsProbeRegisters), {}, nullptr, 0, false, true},
        {"as many arguments as parameters", windowed(0, kPathsProbeRegisters), {7, 8}, nullptr, 0, false, true},
        {"more arguments than parameters", windowed(0, kPathsProbeRegisters), {7, 8, 9, 10}, nullptr, 0, false, true},
        // (Not super: the super of a method its __proto__ holds is another object.)
        {"preloads this, _root and _global before the parameters",
         [](MB::Code& c) {
             c.DefineFunction2("", (0x01u | 0x40u | 0x100u) << 16, {{4, "x"}}, [](MB::Code& b) {
                 for (uint8_t r = 1; r <= 4; ++r) b.Byte(kPathsPushRegister, r).Op(kPathsTrace);
                 b.Byte(kPathsPushRegister, 4).Push({I(1)}).Byte(kPathsPushRegister, 1).Push({S("probe")});
                 b.Op(kPathsCallMethod).Op(kPathsPop);
             });
         },
         {5}, nullptr, 0, false, true},
        {"named parameters in an activation",
         [](MB::Code& c) {
             c.DefineFunction("", {"x", "y"}, [](MB::Code& b) {
                 b.Text(0xA4, "x").Op(kPathsTrace);
                 b.Text(0xA4, "y").Text(0xA4, "x").Push({I(2)}).Op(kPathsPushThis).Push({S("probe")}).Op(kPathsCallMethod).Op(kPathsPop);
             });
         },
         {3}, nullptr, 0, false, true},
        {"an empty body", windowed(0, nullptr), {1, 2}, nullptr, 0, false, true},
        {"a throw in the body",
         windowed(0, [](MB::Code& b) { b.Byte(kPathsPushRegister, 1).Op(kPathsThrow).Push({S("not reached")}).Op(kPathsTrace); }),
         {6, 7}, nullptr, 0, true, true},
        {"nested calls keep the caller's registers",
         windowed(0,
                  [](MB::Code& b) {
                      b.Byte(kPathsPushRegister, 2).Push({I(1)}).Op(kPathsPushThis).Push({S("inner")}).Op(kPathsCallMethod).Op(kPathsTrace);
                      b.Byte(kPathsPushRegister, 1).Op(kPathsTrace).Byte(kPathsPushRegister, 2).Op(kPathsTrace);
                  }),
         {11, 12}, nullptr, 0, false, true},
        {"not a class instance", windowed(0, kPathsProbeRegisters), {1, 2}, noClass, 0, false, true},
        {"the object near the largest count", windowed(0, kPathsProbeRegisters), {1, 2}, nearSaturation, 0, false, true},
        {"the function near the largest count", windowed(0, kPathsProbeRegisters), {1, 2}, functionNearSaturation, 0,
         false, true},
        {"the block's super is the object", windowed(0, kPathsProbeRegisters), {1, 2}, blockSuper, 0, false, true},
        {"a function whose clip is gone", windowed(0, kPathsProbeRegisters), {1, 2}, clipGone, 0, false, true},
        {"room on the this stack for the call", windowed(0, kPathsProbeRegisters), {1, 2}, nullptr, 3, false, true},
        {"no room on the this stack for the call", windowed(0, kPathsProbeRegisters), {1, 2}, nullptr, 1, false, false},
    };
    // The call's result traced, popped by the Pop after it, or popped by CallMethodPop; the object
    // read by name or from a register. The value below the call is traced after it, which shows the
    // result popped once.
    struct Form {
        const char* what;
        bool fromRegister;
        std::vector<uint8_t> ops;
    };
    const Form forms[] = {{"traced", false, {kPathsCallMethod, kPathsTrace}},
                          {"then popped", false, {kPathsCallMethod, kPathsPop}},
                          {"popped by CallMethodPop", false, {0x5D}},
                          {"from a register, traced", true, {kPathsCallMethod, kPathsTrace}},
                          {"from a register, then popped", true, {kPathsCallMethod, kPathsPop}},
                          {"from a register, popped by CallMethodPop", true, {0x5D}}};
    for (const Row& row : rows) {
    std::string popped[2][2];  // per object source, the popped forms' outcomes, which must agree
    for (const Form& form : forms) {
        SCOPED_TRACE(std::string(row.what) + ", " + form.what);
        // own: o holds m; inherited: its __proto__ p does. Each holds inner, which notes what it
        // sees and answers its argument.
        MB::Code define;
        for (const char* name : {"own", "inherited", "p"}) define.Push({S(name), I(0)}).Op(kPathsInitObject).Op(kPathsSetVariable);
        define.Text(0xA4, "inherited").Push({S("__proto__")}).Text(0xA4, "p").Op(kPathsSetMember);
        for (const char* holder : {"own", "p"}) {
            define.Text(0xA4, holder).Push({S("m")});
            row.method(define);
            define.Op(kPathsSetMember);
            define.Text(0xA4, holder).Push({S("inner")}).DefineFunction2("", 0, {{1, "v"}}, [](MB::Code& b) {
                b.Byte(kPathsPushRegister, 1).Push({I(1)}).Op(kPathsPushThis).Push({S("probe")}).Op(kPathsCallMethod).Op(kPathsPop);
                b.Push({S("inner ")}).Byte(kPathsPushRegister, 1).Op(0x21).Op(0x3E);
            }).Op(kPathsSetMember);
        }
        for (const char* holder : {"own", "inherited"}) define.Text(0xA4, holder).Push({S("probe")}).Text(0xA4, "probe").Op(kPathsSetMember);
        define.End();
        Run(define, mA);
        auto* own = static_cast<ZinScriptObject*>(mA->GetPropertyTable()->Get(ZinString("own")));
        auto* inherited = static_cast<ZinScriptObject*>(mA->GetPropertyTable()->Get(ZinString("inherited")));
        auto* p = static_cast<ZinScriptObject*>(mA->GetPropertyTable()->Get(ZinString("p")));
        ASSERT_TRUE(own && inherited && p);
        ASSERT_TRUE(ZinIsScriptFunction(own->mTable.Get(ZinString("m"))));
        ASSERT_TRUE(ZinIsScriptFunction(p->mTable.Get(ZinString("m"))));

        std::string traces[2], seen[2], after[2];
        const char* const names[] = {"own", "inherited"};
        for (int i = 0; i < 2; ++i) {
            auto* self = i == 0 ? own : inherited;
            ZinValue* method = i == 0 ? own->mTable.Get(ZinString("m")) : p->mTable.Get(ZinString("m"));
            if (row.prepare) row.prepare(self);
            gPathsSelf = self;
            gPathsClip = mA;
            gPathsSqueeze = row.squeeze;
            MB::Code call;
            if (row.squeeze) call.Push({I(0), S("squeeze")}).Op(kPathsCallFunction).Op(kPathsPop);
            if (form.fromRegister) call.Text(0xA4, names[i]).Word(0x87, 5).Op(kPathsPop);
            call.Push({S("below")});
            const auto callM = [&](MB::Code& c) {
                for (auto it = row.arguments.rbegin(); it != row.arguments.rend(); ++it) c.Push({I(*it)});
                c.Push({I(int32_t(row.arguments.size()))});
                if (form.fromRegister) {
                    c.Byte(kPathsPushRegister, 5);
                } else {
                    c.Text(0xA4, names[i]);
                }
                c.Push({S("m")});
                for (uint8_t op : form.ops) c.Op(op);
                c.Op(kPathsTrace);
            };
            if (row.inTry) {
                call.Try(1 | 4, 1, "", callM, [](MB::Code& c) { c.Push({S("caught")}).Op(kPathsTrace).Byte(kPathsPushRegister, 1).Op(kPathsTrace); },
                         nullptr);
            } else {
                callM(call);
            }
            call.Push({S("after")}).Op(kPathsTrace).End();
            const int32_t capacity = gZinExecContext.mThisStack.mCapacity;
            gPathsSeen.clear();
            traces[i] = Run(call, mA);
            gZinExecContext.mThisStack.mCapacity = capacity;
            mB->SetHeaderBits(ZinHeader::kLive, true);
            seen[i] = gPathsSeen;
            std::string thrown = "none";
            if (ZinValue* t = gZinExecContext.mThrown) {
                ZinString text;
                ZinConvertText::ToString(t, text);
                thrown = text.CStr();
                t->Release();
                gZinExecContext.mThrown = nullptr;
            }
            after[i] = "refs " + std::to_string(self->RefCount()) + (self->IsStatic() ? " static" : "") + " method " +
                       std::to_string(method->RefCount()) + (method->IsStatic() ? " static" : "") + " stack " +
                       std::to_string(gZinExecContext.mStack.mCount) + " this " +
                       std::to_string(gZinExecContext.mThisStack.mCount) + " methods " +
                       std::to_string(gZinExecContext.mMethodObjects.mCount) + " depth " +
                       std::to_string(gZinCallNameDepth) + " running " +
                       std::to_string(gZinExecContext.mCurrentFunction != nullptr) + " registers " +
                       std::to_string(gZinRegisters.mUsed) + " thrown " + thrown;
            if (form.fromRegister) ZinRegisters::Set(5, gZinUndefined);
        }
        EXPECT_EQ(traces[1], traces[0]);
        EXPECT_EQ(seen[1], seen[0]);
        EXPECT_EQ(after[1], after[0]);
        // Every call ran its body and gave its stacks back.
        EXPECT_EQ(traces[0].find("ZinTrace: after\n") != std::string::npos, row.completes) << traces[0];
        EXPECT_NE(after[0].find("stack 0 this 0 methods 0 depth 0 running 0"), std::string::npos) << after[0];
        if (row.completes && !row.inTry) {
            EXPECT_NE(traces[0].find(form.ops.size() == 2 && form.ops[1] == kPathsTrace ? "\nZinTrace: below\n"
                                                                                       : "ZinTrace: below\n"),
                      std::string::npos)
                << traces[0];
        }
        if (form.ops.back() != kPathsTrace) {
            const std::string outcome = traces[0] + "|" + seen[0] + "|" + after[0];
            std::string* outcomes = popped[form.fromRegister];
            (outcomes[0].empty() ? outcomes[0] : outcomes[1]) = outcome;
            if (!outcomes[1].empty()) {
                EXPECT_EQ(outcomes[1], outcomes[0]);
            }
        }
        gPathsSelf = gPathsClip = nullptr;
        mA->GetPropertyTable()->SetProto(nullptr);
    }
    }
}

}  // namespace
