/*
 * Tests the Zin script VM's value conversions, core opcode handlers, class relations, arrays,
 * random generator and URL escaping. Handlers are reached in two ways: Run builds a one-frame
 * movie and steps through its bytes, or a test pushes values on gZinExecContext and calls a
 * handler directly. Both ways act on the same global stack, registers and gZinScriptVersion, so a
 * test sets the version first and pops what it leaves behind. Created values are mostly left to
 * ZinDrainPendingReleases; a test that keeps one across a drain needs a reference to it, from
 * AddRef, the stack or an array.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/zin/vm/ZinVmFixture.h"
#include "tools/moviebuilder/MovieBuilder.h"
#include "zin/display/ZinMovie.h"
#include "zin/vm/ZinArray.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinOpcodes.h"
#include "zin/vm/ZinPropertyTable.h"

namespace MB = MovieBuilder;

namespace {

// Adds a movie and a bytecode stepper to the runtime fixture, and puts the global execution
// context back to empty between tests.
class ZinOpcodeTest : public ZinRuntimeFixture {
protected:
    void TearDown() override {
        if (mMovie) ZinMovie::Detach(mMovie);
        // Empties the context by hand because it is global and would carry over to the next test.
        // This happens before the base TearDown, while the runtime that owns the values still
        // exists. The thrown value holds a reference of its own, so it is released before the
        // pointer is cleared.
        gZinExecContext.PopN(gZinExecContext.mStack.mCount);
        gZinExecContext.mConstants = nullptr;
        gZinExecContext.mConstantCount = 0;
        gZinExecContext.mBlockBase = 0;
        if (gZinExecContext.mThrown) gZinExecContext.mThrown->Release();
        gZinExecContext.mThrown = nullptr;
        gZinScriptVersion = 0;
        ZinRuntimeFixture::TearDown();
    }

    // Runs one block through the core handlers, as the interpreter loop will.
    void Run(MB::Code code) {
        MB::Movie movie(10, 10, 33);
        movie.RootFrames().resize(1);
        movie.RootFrames()[0].DoAction(std::move(code));
        if (mMovie) ZinMovie::Detach(mMovie);  // before its images go
        mMovie = nullptr;
        // Build fills the two member vectors and Attach receives raw pointers into them. They must
        // stay unchanged while the movie is attached, which is why they are members and why the
        // previous movie is detached first.
        ASSERT_TRUE(movie.Build(&mRecord, &mConstants));
        mMovie = ZinMovie::Attach(mRecord.data(), mRecord.size(), mConstants.data(), mConstants.size(), 1, nullptr, nullptr);
        ASSERT_NE(mMovie, nullptr);
        // Follows offsets stored in the record: each word read is the place of the next structure,
        // counted from the start of the record. The last one, at control + 4, is added to
        // mRecord.data() below to reach the first opcode byte.
        const uint32_t root = mMovie->RootOffset();
        const uint32_t list = mMovie->Word(root + 20);
        const uint32_t control = mMovie->Word(mMovie->Word(list + 4));
        std::vector<ZinValue*> values;
        for (uint32_t k = 0; k < mMovie->ConstantCount(); ++k) values.push_back(mMovie->Constant(k));
        // Kept in a member so that the array behind frame.mMovieValues lives on after this call.
        mValues = values;
        ZinActionFrame frame{};
        frame.mImage = mRecord.data();
        frame.mMovieValues = mValues.data();
        frame.mMovieValueCount = uint32_t(mValues.size());
        const uint8_t* p = mRecord.data() + mMovie->Word(control + 4);
        // The bound ends a block that would otherwise branch in circles; normally a handler ends
        // the loop by setting mStop.
        for (int steps = 0; steps < 10000; ++steps) {
            const uint8_t op = *p++;
            ZinOpcodeHandler handler = kZinCoreHandlers[op];
            // A failed ASSERT returns from Run only, so the calling test still goes on to its own
            // checks.
            ASSERT_NE(handler, nullptr) << "opcode " << int(op);
            // The handler starts with the cursor just past its opcode byte. It reads its operands
            // from there and leaves the cursor on the next opcode, so a branch is simply a moved
            // cursor.
            frame.mCursor = p;
            handler(&gZinExecContext, &frame);
            p = frame.mCursor;
            if (frame.mStop) break;
        }
    }

    // Counts down from the top: after pushing a and then b, Top(0) is b and Top(1) is a. With a
    // depth of 15, Top(14) is the first value pushed.
    ZinValue* Top(int i = 0) { return gZinExecContext.Peek(i); }
    int32_t Depth() const { return gZinExecContext.mStack.mCount; }

    std::vector<uint8_t> mRecord, mConstants;
    std::vector<ZinValue*> mValues;
    ZinMovie* mMovie = nullptr;
};

// INT_MIN stands for "not a live integer", so a wrong type shows up as a failed comparison instead
// of a bad cast.
int32_t IntOf(ZinValue* v) { return v->IsLiveType(kZinTypeInteger) ? static_cast<ZinIntegerValue*>(v)->mValue : INT_MIN; }
// Builds the text from pointer and length, so a string holding a zero byte keeps it; the check of
// chr(0) in StackOpcodes depends on this.
std::string ZinOpcodeTextOf(ZinValue* v) {
    const ZinString* s = ZinStringOf(v);
    return s ? std::string(s->CStr(), s->Length()) : "<not a string>";
}

// A tagged value made fresh for each comparison.
ZinValue* Make(const std::string& spec) {
    // Whole words are matched before first letters. Otherwise "false" would be taken as a float
    // and std::stof would throw on "alse". After a letter the rest is the value: "i-5" is the
    // integer -5, and "s" alone is the empty string.
    if (spec == "undefined") return gZinUndefined;
    if (spec == "true") return gZinTrue;
    if (spec == "false") return gZinFalse;
    if (spec[0] == 'i') return ZinCreateInteger(std::stoi(spec.substr(1)));
    if (spec[0] == 'f') return ZinCreateFloat(std::stof(spec.substr(1)));
    if (spec[0] == 's') return ZinCreateString(spec.substr(1).c_str());
    if (spec == "array") return ZinCreateArray(0, nullptr);
    if (spec == "dead") {  // a killed object: its live bit clear
        // Only the live bit goes; the rest of the header still describes an array. The conversions
        // must look at that bit: "dead" converts to 0 where "array" converts to 1.
        ZinValue* v = ZinCreateArray(0, nullptr);
        v->mHeader &= ~ZinHeader::kLive;
        return v;
    }
    return nullptr;
}

// Compares by identity with the shared values, so a handler that answers with a number such as 1
// instead of gZinTrue gives "?" and fails.
std::string Answer(ZinValue* v) {
    if (v == gZinTrue) return "true";
    if (v == gZinFalse) return "false";
    if (v == gZinUndefined) return "undefined";
    return "?";
}

}  // namespace

TEST_F(ZinOpcodeTest, Conversions) {
    // Text is read up to the first character that does not fit, so "42abc" is 42, but a leading
    // space or tab gives 0. Hex needs a lower-case "0x". Floats are cut toward zero (-3.99 gives
    // -3), and values out of range stop at INT_MAX or INT_MIN.
    const struct {
        const char* value;
        int32_t integer;
    } integers[] = {{"s0x1A", 26},        {"s0X1A", 0},     {"s0x", 0},          {"s 42abc", 0},    {"s42abc", 42},
                    {"s\t7", 0},          {"s+8", 8},       {"sabc", 0},         {"dead", 0},       {"f3.99", 3},
                    {"f-3.99", -3},       {"f1e12", INT_MAX}, {"f-1e12", INT_MIN}, {"true", 1},      {"undefined", 0},
                    {"array", 1},         {"s-17", -17},    {"s99999999999", INT_MAX}, {"i-5", -5}};
    for (const auto& c : integers) EXPECT_EQ(ZinToInteger(Make(c.value)), c.integer) << c.value;

    // The longest decimal prefix counts: "-2.5e1x" is -2.5 times 10, or -25, and "1e" is 1 because
    // the exponent has no digits. Hex, "inf", "nan" and leading spaces give 0, although strtof
    // would accept them. The long run of zeros checks that the digits after it are not lost.
    const struct {
        const char* value;
        float number;
    } numbers[] = {{"s12abc", 12.0f}, {"array", 1.0f}, {"undefined", 0.0f}, {"true", 1.0f}, {"i7", 7.0f}, {"s", 0.0f},
                   {"s-2.5e1x", -25.0f}, {"s.5", 0.5f}, {"s1e", 1.0f}, {"s0x10", 0.0f}, {"s0x1p3", 0.0f},
                   {"sinf", 0.0f}, {"snan", 0.0f}, {"s 3", 0.0f}, {"s.", 0.0f}, {"dead", 0.0f},
                   {"s0000000000000000000000000000000000000000000000000000000000000000000000002.5e0z", 2.5f}};
    for (const auto& c : numbers) EXPECT_EQ(ZinToNumber(Make(c.value)), c.number) << c.value;

    // Below version 7 a string is judged by its numeric value, hex included: "0x10" is true here
    // even though ZinToNumber makes it 0. From version 7 only emptiness matters, so "0" is true
    // and "" is false.
    const struct {
        int version;
        const char* value;
        bool truth;
    } truths[] = {{6, "s0x10", true}, {6, "s0x0", false}, {6, "s0", false}, {7, "s0", true},  {7, "s", false},
                  {6, "s0.5", true},  {6, "f0", false},   {6, "i0", false}, {6, "array", true}, {7, "undefined", false},
                  {6, "sinf", false}, {6, "snan", false}, {6, "s 1", false}, {6, "s1x", true}, {6, "dead", false}};
    for (const auto& c : truths) {
        gZinScriptVersion = c.version;
        EXPECT_EQ(ZinToBoolean(Make(c.value)), c.truth) << c.version << " " << c.value;
    }
    // These two convert numbers only: -2.7 is cut to -2, while the string "3" gives 0 instead of
    // being parsed as ZinToNumber would do.
    EXPECT_EQ(ZinIntegerIfNumber(Make("f-2.7")), -2);
    EXPECT_EQ(ZinFloatIfNumber(Make("s3")), 0.0f);
    ZinDrainPendingReleases();
}

TEST_F(ZinOpcodeTest, ComparisonsAtVersionsSixAndSeven) {
    // Operands are a, then b on top, and the result is a op b. 0x0E and 0x66 allow a small
    // difference, so 1 equals "1.0005"; 0x66 also compares types, so true is not 1. Two strings
    // under 0x67 are ordered as text, making "10" less than "9", but "10" against the integer 9 is
    // numeric. With one undefined operand, the ordering opcodes use 0 at version 6 and answer
    // undefined at version 7.
    const struct {
        int version;
        uint8_t opcode;
        const char* a;
        const char* b;
        const char* result;
    } cases[] = {
        {6, 0x0E, "f0.3", "f0.3000001", "true"},  {6, 0x0E, "i1", "s1.0005", "true"},  {6, 0x0E, "i1", "i2", "false"},
        {7, 0x0F, "undefined", "i3", "undefined"}, {6, 0x0F, "undefined", "i3", "true"}, {6, 0x0F, "s10", "s9", "false"},
        {6, 0x67, "sb", "sa", "true"},            {6, 0x67, "s10", "s9", "false"},     {6, 0x67, "s10", "i9", "true"},
        {6, 0x67, "f2.5", "i2", "true"},          {7, 0x67, "i1", "undefined", "undefined"},
        {6, 0x66, "sabc", "sABC", "true"},        {6, 0x66, "i1", "f1.0", "true"},     {6, 0x66, "true", "i1", "false"},
        {7, 0x66, "undefined", "undefined", "true"}, {7, 0x66, "i1", "undefined", "false"},
        {6, 0x66, "undefined", "undefined", "true"}, {6, 0x66, "f1.0004", "f1.0", "true"}, {6, 0x66, "sab", "sabc", "false"},
        {6, 0x10, "i2", "i0", "false"},           {6, 0x10, "f0.5", "s2", "true"},     {6, 0x11, "i0", "i4", "true"},
        {6, 0x11, "f0", "s0", "false"},           {7, 0x10, "undefined", "i1", "undefined"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.version << " 0x" << std::hex << int(c.opcode) << " " << c.a << " " << c.b);
        gZinScriptVersion = c.version;
        gZinExecContext.Push(Make(c.a));
        gZinExecContext.Push(Make(c.b));
        ZinActionFrame frame{};
        kZinCoreHandlers[c.opcode](&gZinExecContext, &frame);
        // Both operands must be gone and one result left. The ASSERT stops here because a leftover
        // value would shift the operands of the following cases.
        ASSERT_EQ(Depth(), 1);
        EXPECT_EQ(Answer(Top()), c.result);
        gZinExecContext.Pop();
    }
    gZinExecContext.Push(Make("i0"));
    // Not gets no frame, as it takes its operand from the stack alone.
    ZinOp::Not(&gZinExecContext, nullptr);
    EXPECT_EQ(Top(), gZinTrue);
    gZinExecContext.Pop();
    ZinDrainPendingReleases();
}

TEST_F(ZinOpcodeTest, PushesRegistersAndConstants) {
    MB::Code code;
    // Covers each way to push a value: literals, registers, the constant pool by byte or short
    // index, inline text and the fixed values. Register and Lookup entries inside a Push are
    // placeholders that must be resolved when the block runs, not when it is built.
    code.Push({MB::Constant::Integer(7)})
        .Word(0x87, 3)  // StoreRegister 3: 7 stays on top
        .Byte(0xB9, 3)  // PushRegisterByte 3
        .ConstantPool({MB::Constant::String("zero"), MB::Constant::String("one")})
        .Byte(0xA2, 1)
        .Short(0xA3, 0)
        .Push({MB::Constant::Register(3), MB::Constant::Lookup(0), MB::Constant::Lookup(5)})
        .Text(0xA1, "inline")
        .Op(0x58)
        .Op(0x56)
        .Op(0x71)
        .Op(0x73)
        .Op(0x74)
        .Op(0x75)
        .Op(0x76)
        .End();
    Run(code);
    // StoreRegister and ConstantPool push nothing and the Push with three entries adds three,
    // which makes 15. The checks below therefore go from Top(14), the first push, to Top(0), the
    // last.
    ASSERT_EQ(Depth(), 15);
    EXPECT_EQ(IntOf(Top(14)), 7);
    EXPECT_EQ(Top(13), Top(14));  // the same value object through register 3
    EXPECT_EQ(ZinRegisters::Get(3), Top(14));
    EXPECT_EQ(ZinOpcodeTextOf(Top(12)), "one");
    EXPECT_EQ(ZinOpcodeTextOf(Top(11)), "zero");
    EXPECT_EQ(Top(10), Top(14));        // Register(3): the register's value, not the placeholder
    EXPECT_EQ(ZinOpcodeTextOf(Top(9)), "zero");  // Lookup(0): constant-pool entry 0
    EXPECT_EQ(Top(8), gZinUndefined);   // Lookup(5): past the pool
    EXPECT_EQ(ZinOpcodeTextOf(Top(7)), "inline");
    EXPECT_EQ(ZinOpcodeTextOf(Top(6)), "_global");
    // Same buffer, not just same text: the opcode must share the well-known name instead of making
    // a copy.
    EXPECT_EQ(static_cast<ZinStringValue*>(Top(6))->mString.Buffer(), ZinWellKnownName(ZinWellKnownSlot("_global")).Buffer());
    EXPECT_EQ(ZinOpcodeTextOf(Top(5)), "this");
    EXPECT_EQ(Top(4), gZinGlobalObject);
    EXPECT_EQ(Top(3), gZinTrue);
    EXPECT_EQ(Top(2), gZinFalse);
    EXPECT_EQ(Top(1), gZinUndefined);
    EXPECT_EQ(Top(0), gZinUndefined);
}

TEST_F(ZinOpcodeTest, StackOpcodes) {
    // StackSwap, PushDuplicate, InitArray (n = 3 over x y z), DropArgumentsAndBranch, Throw.
    MB::Code code;
    // The swap turns a b into b a, and the duplicate gives b a a. 0x42 takes the count 3 and then
    // pops z, y, x, so element 0 is z. 0x77 finds the global object on top, then the count 2, then
    // q and p, and drops all four. Its offset of 0 carries on at the next opcode. That leaves b,
    // a, a and the array.
    code.Push({MB::Constant::String("a"), MB::Constant::String("b")})
        .Op(0x4D)
        .Op(0x4C)
        .Push({MB::Constant::String("x"), MB::Constant::String("y"), MB::Constant::String("z"), MB::Constant::Integer(3)})
        .Op(0x42)
        .Push({MB::Constant::String("p"), MB::Constant::String("q"), MB::Constant::Integer(2)})
        .Op(0x71)
        .Raw32(0x77, 0)
        .End();
    Run(code);
    ASSERT_EQ(Depth(), 4);
    EXPECT_EQ(ZinOpcodeTextOf(Top(3)), "b");
    EXPECT_EQ(ZinOpcodeTextOf(Top(2)), "a");
    EXPECT_EQ(ZinOpcodeTextOf(Top(1)), "a");
    ASSERT_TRUE(Top(0)->IsLiveType(kZinTypeArray));
    auto* array = static_cast<ZinArray*>(Top(0));
    ASSERT_EQ(array->Length(), 3);
    EXPECT_EQ(ZinOpcodeTextOf(array->GetElement(0)), "z");
    EXPECT_EQ(ZinOpcodeTextOf(array->GetElement(2)), "x");
    // The stack is the only holder: building the array must not leave an extra reference behind.
    EXPECT_EQ(array->RefCount(), 1u);

    // Run does not clear the stack, so it is emptied here for the depth check that follows.
    gZinExecContext.PopN(Depth());
    Run(MB::Code().Push({MB::Constant::Integer(9)}).Op(0x2A).End());
    // The thrown value moves from the stack into mThrown, where it stays until TearDown releases
    // it.
    ASSERT_NE(gZinExecContext.mThrown, nullptr);
    EXPECT_EQ(IntOf(gZinExecContext.mThrown), 9);
    EXPECT_EQ(Depth(), 0);

    // Typeof and chr.
    Run(MB::Code()
            .Push({MB::Constant::Integer(1)}).Op(0x44)
            .Push({MB::Constant::String("s")}).Op(0x44)
            .Op(0x76).Op(0x44)
            .Op(0x73).Op(0x44)
            .Op(0x71).Op(0x44)
            .Push({MB::Constant::Integer(0)}).Op(0x42).Op(0x44)
            .Push({MB::Constant::Integer(321)}).Op(0x33)
            .Push({MB::Constant::Integer(0)}).Op(0x33)
            .Op(0x76).Op(0x33)
            .End());
    // Six type names and three characters, the first at Top(8). The global object's type name is
    // empty while an array is "object". For chr, only the low byte counts: 321 - 256 = 65, which
    // is "A". Zero gives a string of one zero byte, and undefined stays undefined.
    ASSERT_EQ(Depth(), 9);
    const char* names[] = {"number", "string", "undefined", "boolean", "", "object"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ZinOpcodeTextOf(Top(8 - i)), names[i]) << i;
    EXPECT_EQ(ZinOpcodeTextOf(Top(2)), "A");
    EXPECT_EQ(ZinOpcodeTextOf(Top(1)), std::string(1, '\0'));
    EXPECT_EQ(Top(0), gZinUndefined);
}

TEST_F(ZinOpcodeTest, BranchesAndDrains) {
    // Set before Run because the branch handlers turn their condition into a boolean by the
    // current version.
    gZinScriptVersion = 6;
    MB::Code code;
    const int skip = code.NewLabel();
    const int done = code.NewLabel();
    code.Push({MB::Constant::String("0")})
        .Branch(0x9D, skip)  // "0" is false below version 7: no branch
        .Push({MB::Constant::Integer(1)})
        .Bind(skip)
        .Push({MB::Constant::Integer(0)})
        .Branch(0xB8, done)  // false: branches
        .Push({MB::Constant::Integer(2)})
        .Bind(done)
        .End();
    Run(code);
    // One value left shows that both branches popped their conditions and that the 2 was jumped
    // over.
    ASSERT_EQ(Depth(), 1);
    EXPECT_EQ(IntOf(Top()), 1);
    gZinExecContext.PopN(1);
    gZinScriptVersion = 7;
    // Run takes the code by value, so the first call used up a copy and the same block can run
    // again.
    Run(code);
    EXPECT_EQ(Depth(), 0);  // "0" is true from version 7: the 1 is skipped
}

TEST_F(ZinOpcodeTest, ClassRelations) {
    // A constructor C with prototype P; an object made by new C() has __proto__ P; P's __proto__ is
    // the Object prototype.
    ZinValue* c = ZinCreateNativeFunction(&ZinNativeReturnUndefined);
    c->AddRef();  // natives are not deferred: the test holds its own
    ZinValue* p = ZinCreateObject(8);
    // SetPrototype sets what a constructor gives to its instances; SetProto sets the link that the
    // search follows upward. From o the search meets p, which is c's prototype, and then the
    // Object prototype, so both checks below hold.
    c->GetPropertyTable()->SetPrototype(p);
    p->GetPropertyTable()->SetProto(gZinObjectPrototype);
    ZinValue* o = ZinCreateObject(8);
    o->GetPropertyTable()->SetProto(p);
    ZinValue* objectConstructor = gZinGlobalObject->mTable.Get(ZinString("Object"));
    EXPECT_TRUE(ZinInstanceOf(o, c));
    EXPECT_TRUE(ZinInstanceOf(o, objectConstructor));
    EXPECT_FALSE(ZinInstanceOf(o, gZinGlobalObject->mTable.Get(ZinString("Array"))));
    // Plain values have no chain to follow and are related when their types match: 5 and 6 are, 5
    // and "x" are not.
    EXPECT_TRUE(ZinInstanceOf(ZinCreateInteger(5), ZinCreateInteger(6)));
    EXPECT_FALSE(ZinInstanceOf(ZinCreateInteger(5), ZinCreateString("x")));
    // A __proto__ cycle ends the search.
    ZinValue* loop = ZinCreateObject(8);
    // Its own parent: a search that waited for a null link would never end.
    loop->GetPropertyTable()->SetProto(loop);
    EXPECT_FALSE(ZinInstanceOf(loop, c));
    loop->GetPropertyTable()->SetProto(nullptr);

    // InstanceOf and CastOp opcodes, and their short-stack rule.
    gZinExecContext.Push(o);
    gZinExecContext.Push(c);
    ZinOp::InstanceOf(&gZinExecContext, nullptr);
    EXPECT_EQ(Top(), gZinTrue);
    gZinExecContext.Pop();
    // CastOp takes its operands the other way round from InstanceOf: the constructor lies below
    // and the object on top. A cast that succeeds gives back the object itself.
    gZinExecContext.Push(c);
    gZinExecContext.Push(o);
    ZinOp::CastOp(&gZinExecContext, nullptr);
    EXPECT_EQ(Top(), o);
    gZinExecContext.Pop();
    // With one value where two are needed, CastOp takes that value away and leaves a single
    // undefined.
    gZinExecContext.Push(o);
    ZinOp::CastOp(&gZinExecContext, nullptr);
    ASSERT_EQ(Depth(), 1);
    EXPECT_EQ(Top(), gZinUndefined);
    gZinExecContext.Pop();

    // ImplementsOp: the constructor's interfaces are the interfaces' prototypes.
    ZinValue* i1 = ZinCreateNativeFunction(&ZinNativeReturnUndefined);
    i1->AddRef();
    // From the top down, ImplementsOp expects the constructor, the count and then that many
    // interfaces. The count is 2 here but one entry is undefined and gets skipped, so the list
    // ends up with one interface.
    gZinExecContext.Push(i1);
    gZinExecContext.Push(gZinUndefined);
    gZinExecContext.Push(ZinCreateInteger(2));
    gZinExecContext.Push(c);
    ZinOp::ImplementsOp(&gZinExecContext, nullptr);
    EXPECT_EQ(Depth(), 0);
    int32_t count = 0;
    ZinValue* list = ZinGetInterfaces(c, &count);
    ASSERT_EQ(count, 1);
    ASSERT_NE(list, nullptr);
    // The test never gave i1 a prototype, yet one must exist by now, since the list stores
    // prototypes and not constructors.
    ZinValue* i1Prototype = i1->GetPropertyTable()->Prototype();
    ASSERT_NE(i1Prototype, nullptr);
    EXPECT_EQ(static_cast<ZinArray*>(list)->GetElement(0), i1Prototype);
    EXPECT_TRUE(ZinImplementsInterface(c, i1Prototype));
    // The property gives back the very list that ZinGetInterfaces returned, not a copy.
    EXPECT_EQ(c->GetPropertyTable()->Get(ZinString("__INTERFACEs__")), list);

    // Extends with an undefined superclass pops both and changes nothing.
    gZinExecContext.Push(c);
    // The superclass is on top and the class below it.
    gZinExecContext.Push(gZinUndefined);
    ZinOp::Extends(&gZinExecContext, nullptr);
    EXPECT_EQ(Depth(), 0);
    // Break the cycles the constructors' tables hold before the fixture's sweep.
    c->ClearMembers();
    i1->ClearMembers();
    // These match the two AddRef calls above. They come after ClearMembers because a constructor
    // may be gone once its last reference is released.
    c->Release();
    i1->Release();
    ZinDrainPendingReleases();
}

TEST_F(ZinOpcodeTest, OperandsAndLimitsOutOfRange) {
    // Collects limit reports so that the checks below can count them and compare their ids.
    QZTest::ZinCapturingLimitReporter reporter;
    // Nothing on the stack: every handler reads undefined and nothing crashes.
    for (int op = 0; op < 0xBC; ++op) {
        ZinOpcodeHandler handler = kZinCoreHandlers[op];
        if (!handler || op == 0x88 || op == 0x96 || op == 0x87 || op == 0xA1 || op == 0x9D || op == 0xB8 ||
            op == 0x77 || op == 0xA2 || op == 0xA3 || op == 0xB9) {
            continue;  // these read operands (below)
        }
        // The zeroed frame has a null cursor, so a handler that fetches operand bytes would read
        // through null; that is why those opcodes are skipped above. Popping after each call gives
        // the next handler an empty stack again.
        ZinActionFrame frame{};
        handler(&gZinExecContext, &frame);
        gZinExecContext.PopN(Depth());
    }
    // A block base above the values: they are not reachable.
    gZinExecContext.Push(ZinCreateInteger(1));
    // One value and a base of 1 look like an empty stack to the handlers. The swap must do
    // nothing, and Throw must throw undefined and leave the value in place, so the depth stays 1.
    gZinExecContext.mBlockBase = 1;
    ZinOp::StackSwap(&gZinExecContext, nullptr);
    ZinOp::Throw(&gZinExecContext, nullptr);
    EXPECT_EQ(gZinExecContext.mThrown, gZinUndefined);
    EXPECT_EQ(Depth(), 1);
    gZinExecContext.mBlockBase = 0;
    gZinExecContext.Pop();
    gZinExecContext.mThrown = nullptr;

    // Register 300 and constant 999.
    reporter.mReports.clear();
    EXPECT_FALSE(ZinRegisters::Set(300, ZinCreateInteger(5)));
    EXPECT_EQ(ZinRegisters::Get(300), gZinUndefined);
    ASSERT_EQ(reporter.mReports.size(), 2u);
    EXPECT_EQ(reporter.mReports[0].mId, kZinLimitRegisters);
    Run(MB::Code().Push({MB::Constant::Integer(1)}).Op(0x4C).Short(0xA3, 999).End());
    EXPECT_EQ(Top(), gZinUndefined);
    gZinExecContext.PopN(Depth());

    // A full value stack reports descriptor 8; the values pushed meanwhile are dropped.
    reporter.mReports.clear();
    // 384 pushes fill the stack exactly, so the duplicate is the first value without room: the
    // depth stays at 384 and the last report names the stack.
    for (int i = 0; i < 384; ++i) gZinExecContext.Push(gZinTrue);
    ZinOp::PushDuplicate(&gZinExecContext, nullptr);
    EXPECT_EQ(Depth(), 384);
    ASSERT_FALSE(reporter.mReports.empty());
    EXPECT_EQ(reporter.mReports.back().mId, kZinLimitStack);
    gZinExecContext.PopN(Depth());
    ZinDrainPendingReleases();
}

TEST_F(ZinOpcodeTest, Arrays) {
    ZinArray* a = ZinNewArray(0, nullptr);
    a->AddRef();
    EXPECT_EQ(a->Capacity(), 0);
    EXPECT_EQ(a->mElements, nullptr);
    EXPECT_TRUE(a->SetAt(0, ZinCreateInteger(1)));
    // Storage appears with the first write, at 8 slots. Writing index 100 needs 101 slots and
    // gives 128, the next power of two, while the length becomes 101. The slots jumped over read
    // as undefined.
    EXPECT_EQ(a->Capacity(), 8);
    EXPECT_EQ(a->Length(), 1);
    EXPECT_TRUE(a->SetAt(100, ZinCreateInteger(2)));
    EXPECT_EQ(a->Capacity(), 128);
    EXPECT_EQ(a->Length(), 101);
    for (int i = 1; i < 100; ++i) ASSERT_EQ(a->GetElement(i), gZinUndefined);
    EXPECT_EQ(a->GetElement(-1), gZinUndefined);
    EXPECT_EQ(a->GetElement(101), gZinUndefined);
    // Far indexes are dropped without allocating.
    const size_t allocations = mHost.Allocations();
    EXPECT_FALSE(a->SetAt(2000000000, ZinCreateInteger(3)));
    EXPECT_FALSE(a->SetAt(kZinMaxArrayIndex + 1, ZinCreateInteger(3)));
    EXPECT_FALSE(a->SetAt(-1, ZinCreateInteger(3)));
    EXPECT_EQ(mHost.Allocations(), allocations);
    EXPECT_EQ(a->Length(), 101);
    a->Release();

    // pop and shift on an empty array.
    ZinArray* empty = ZinNewArray(0, nullptr);
    // The second argument of these natives is the argument count; the arguments themselves are
    // read from the stack.
    EXPECT_EQ(ZinNativeArrayPop(empty, 0), gZinUndefined);
    EXPECT_EQ(ZinNativeArrayShift(empty, 0), gZinUndefined);
    EXPECT_EQ(empty->Length(), 0);

    // reverse; concat of [1] with 2 and [3, [4]] gives [1, 2, 3, [4]].
    ZinValue* three[] = {ZinCreateInteger(1), ZinCreateInteger(2), ZinCreateInteger(3)};
    ZinArray* r = ZinNewArray(3, three);
    ZinNativeArrayReverse(r, 0);
    EXPECT_EQ(IntOf(r->GetElement(0)), 3);
    EXPECT_EQ(IntOf(r->GetElement(2)), 1);
    ZinValue* four[] = {ZinCreateInteger(4)};
    ZinValue* inner[] = {ZinCreateInteger(3), ZinNewArray(1, four)};
    ZinValue* one[] = {ZinCreateInteger(1)};
    ZinArray* first = ZinNewArray(1, one);
    ZinArray* second = ZinNewArray(2, inner);
    // Arguments are pushed last one first. The native reads them without popping, so the caller
    // removes them. Only one level is opened: [3, [4]] adds 3 and [4], and the inner array stays
    // an array.
    gZinExecContext.Push(second);
    gZinExecContext.Push(ZinCreateInteger(2));  // argument 0 on top
    ZinValue* joined = ZinNativeArrayConcat(first, 2);
    gZinExecContext.PopN(2);
    ASSERT_TRUE(joined->IsLiveType(kZinTypeArray));
    auto* j = static_cast<ZinArray*>(joined);
    ASSERT_EQ(j->Length(), 4);
    EXPECT_EQ(IntOf(j->GetElement(0)), 1);
    EXPECT_EQ(IntOf(j->GetElement(1)), 2);
    EXPECT_EQ(IntOf(j->GetElement(2)), 3);
    EXPECT_TRUE(j->GetElement(3)->IsLiveType(kZinTypeArray));
    EXPECT_EQ(j->mTable.Capacity(), 8);
    ZinDrainPendingReleases();

    // pop of an element held only by the array: freed once, after the caller lets go.
    ZinValue* holder[] = {ZinCreateObject(8)};
    ZinArray* owner = ZinNewArray(1, holder);
    owner->AddRef();
    // Clears what is pending first, so that the array is the element's only holder and the live
    // count taken below changes only through the element.
    ZinDrainPendingReleases();
    ZinValue* element = holder[0];
    EXPECT_EQ(element->RefCount(), 1u);
    const size_t live = gZinObjectPool->LiveCount();
    ZinValue* popped = ZinNativeArrayPop(owner, 0);
    EXPECT_EQ(popped, element);
    // Pushed before the drain on purpose: the array has let go, so without this reference the
    // drain would free the element. The live count stays the same across this drain and falls by
    // one after the Pop and the next drain.
    gZinExecContext.Push(popped);  // the caller's reference
    ZinDrainPendingReleases();
    EXPECT_TRUE(element->IsLiveType(kZinTypeObject));
    EXPECT_EQ(gZinObjectPool->LiveCount(), live);
    gZinExecContext.Pop();  // the caller lets go
    ZinDrainPendingReleases();
    EXPECT_EQ(gZinObjectPool->LiveCount(), live - 1);
    owner->Release();
    ZinDrainPendingReleases();
}

TEST_F(ZinOpcodeTest, RandomEqualsTheReferenceGenerator) {
    std::mt19937 seeder(123);
    uint32_t state[624];
    std::ostringstream words;
    // The same 624 words go to both generators: straight into ZinRandom, and as text for the
    // standard one.
    for (uint32_t& w : state) {
        w = seeder();
        words << w << ' ';
    }
    ZinRandom::SetState(state);
    std::mt19937 reference;
    // The number after the words is the position in the state. 624 means that the whole state is
    // used up, so the reference makes a new batch before its first output, just as ZinRandom must
    // after SetState.
    std::istringstream in(words.str() + "624");
    in >> reference;
    // A million outputs run through about 1,600 batches of 624, so the step that renews the state
    // is tested as well as the output step. FAIL leaves at the first difference.
    for (int i = 0; i < 1000000; ++i) {
        const uint32_t ours = ZinRandom::Next(), theirs = reference();
        if (ours != theirs) {
            FAIL() << "output " << i << ": " << ours << " != " << theirs;
        }
    }
}

TEST_F(ZinOpcodeTest, EscapeAgainstPythonsUnquote) {
    std::vector<std::string> inputs;
    // Starts at 0x10 because smaller bytes escape to a single hex digit, which a standard decoder
    // cannot read back; the line feed check below shows this. The random strings keep to the same
    // range.
    for (int b = 0x10; b <= 0xFF; ++b) inputs.push_back(std::string(1, char(b)));
    std::mt19937 rng(47);
    for (int i = 0; i < 40; ++i) {
        std::string s;
        for (size_t n = 1 + rng() % 30; n > 0; --n) s += char(0x10 + rng() % 0xF0);
        inputs.push_back(s);
    }
    // One run of the script decodes the 240 single bytes and the 40 random strings together. It
    // prints a line of hex for each argument in order, so the loop below reads the lines in step
    // with the inputs.
    std::vector<std::string> argv = {QZTest::Python(), QZTest::ToolPath("url_unquote.py")};
    for (const std::string& input : inputs) {
        ZinString s(input.c_str());
        ASSERT_TRUE(ZinEscape(s));
        argv.emplace_back(s.CStr());
    }
    const QZTest::CommandResult decoded = QZTest::RunCommand(argv);
    ASSERT_EQ(decoded.mExitCode, 0);
    std::istringstream lines(decoded.mOutput);
    for (const std::string& input : inputs) {
        std::string hex, expected;
        ASSERT_TRUE(std::getline(lines, hex));
        // The byte must be unsigned: from 0x80 up, a signed char would widen to a negative int and
        // print as more than two digits.
        for (unsigned char c : input) {
            char two[3];
            std::snprintf(two, sizeof(two), "%02x", c);
            expected += two;
        }
        EXPECT_EQ(hex, expected);
    }
    // The kept quirk: a line feed escapes as %A, and with a "1" after it decodes as 0xA1.
    ZinString lf("\n1");
    ZinEscape(lf);
    EXPECT_STREQ(lf.CStr(), "%A1");
    ZinUnescape(lf);
    EXPECT_EQ(std::string(lf.CStr()), "\xA1");
    const QZTest::CommandResult quirk = QZTest::RunCommand({QZTest::Python(), QZTest::ToolPath("url_unquote.py"), "%A1"});
    EXPECT_EQ(quirk.mOutput, "a1\n");

    // Malformed input has fixed results. In "%zq" the percent sign and the z vanish, and in "%4z"
    // the z ends the number and is used up, leaving byte 4. A lone "%" at the end stays but "x%4"
    // loses its tail, and "%00" adds nothing.
    const struct {
        const char* in;
        const char* out;
    } unescapes[] = {{"a%20b+c", "a b c"}, {"%41%42", "AB"}, {"%zq", "q"}, {"%4z", "\x04"}, {"end%", "end%"},
                     {"x%4", "x"},         {"%00y", "y"},    {"a b_c", "a b_c"}};
    for (const auto& u : unescapes) {
        ZinString s(u.in);
        ZinUnescape(s);
        EXPECT_EQ(std::string(s.CStr()), u.out) << u.in;
    }
    // Underscore is escaped too, so only part of the usual unreserved set passes through as it is.
    ZinString e("a b_c");
    ZinEscape(e);
    EXPECT_STREQ(e.CStr(), "a%20b%5Fc");

    ZinString text("a=1&b%20c=x%3Dy=z&noequals&last=");
    ZinString name, value;
    bool found = false;
    std::vector<std::string> pairs;
    // ZinSplitUrlPair returns where the next piece starts, even when it found no pair, so
    // "noequals" is passed over and the loop still ends.
    for (int32_t pos = 0; pos < int32_t(text.Length());) {
        pos = ZinSplitUrlPair(text, pos, &name, &value, &found);
        if (found) pairs.push_back(std::string(name.CStr()) + "|" + value.CStr());
    }
    // A piece is split at its last "=" and decoded afterwards: "b%20c=x%3Dy=z" becomes the name "b
    // c=x=y" and the value "z". "last=" counts as a pair with an empty value.
    EXPECT_EQ(pairs, (std::vector<std::string>{"a|1", "b c=x=y|z", "last|"}));
}
