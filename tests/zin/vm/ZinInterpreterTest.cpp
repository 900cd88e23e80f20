#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/zin/display/ZinMovieHost.h"
#include "tests/zin/vm/ZinScriptFixture.h"
#include "tests/zin/vm/ZinVmFixture.h"
#include "tools/moviebuilder/MovieBuilder.h"
#include "zin/display/ZinMovie.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinInterpreter.h"
#include "zin/vm/ZinToString.h"

namespace MB = MovieBuilder;

namespace {

using QZTest::I;
using QZTest::S;

class ZinInterpreterTest : public ZinRuntimeFixture {
protected:
    void TearDown() override {
        Unload();
        gZinExecContext.PopN(gZinExecContext.mStack.mCount);
        if (gZinExecContext.mThrown) gZinExecContext.mThrown->Release();
        gZinExecContext.mThrown = nullptr;
        gZinExecContext.mConstants = nullptr;
        gZinExecContext.mConstantCount = 0;
        gZinExecContext.mSkipFlag = 0;
        gZinScriptVersion = 0;
        ZinRuntimeFixture::TearDown();
    }
    void Unload() {
        if (mMovie) ZinMovie::Detach(mMovie);
        mMovie = nullptr;
    }
    // Loads the block; false when the validator refuses it.
    bool Load(const MB::Code& code) {
        Unload();
        MB::Movie movie(10, 10, 33);
        movie.RootFrames().resize(1);
        movie.RootFrames()[0].DoAction(code);
        if (!movie.Build(&mRecord, &mConstants)) return false;
        mMovie = ZinMovie::Attach(mRecord.data(), mRecord.size(), mConstants.data(), mConstants.size(), 1, nullptr, nullptr);
        if (!mMovie) return false;
        const uint32_t list = mMovie->Word(mMovie->RootOffset() + 20);
        mBlock = mRecord.data() + mMovie->Word(mMovie->Word(mMovie->Word(list + 4)) + 4);
        mValues.clear();
        for (uint32_t k = 0; k < mMovie->ConstantCount(); ++k) mValues.push_back(mMovie->Constant(k));
        return true;
    }
    const uint8_t* Execute(int32_t length) {
        return gZinExecContext.Execute(mBlock, nullptr, length, nullptr, mRecord.data(), mValues.data(),
                                       uint32_t(mValues.size()));
    }
    // Runs a bounded block of the code's bytes and answers its result's text.
    std::string Result(const MB::Code& code, int32_t length = -100) {
        if (!Load(code)) return "<refused>";
        const int32_t depth = gZinExecContext.mStack.mCount;
        Execute(length == -100 ? int32_t(code.Bytes().size()) : length);
        if (gZinExecContext.mStack.mCount != depth + 1) return "<no result>";
        ZinValue* v = gZinExecContext.Peek(0);
        std::string text = Describe(v);
        gZinExecContext.Pop();
        return text;
    }
    static std::string Describe(ZinValue* v) {
        if (v == gZinUndefined) return "undefined";
        ZinString s;
        ZinConvertText::ToString(v, s);
        const char* kind = v->TypeCode() == kZinTypeInteger ? "i" : v->TypeCode() == kZinTypeFloat ? "f" : v->IsString() ? "s" : "";
        return std::string(kind) + s.CStr();
    }

    std::vector<uint8_t> mRecord, mConstants;
    std::vector<ZinValue*> mValues;
    const uint8_t* mBlock = nullptr;
    ZinMovie* mMovie = nullptr;
};

MB::Constant F(float f) { return MB::Constant::Float(f); }

MB::Code Binary(MB::Constant a, MB::Constant b, uint8_t op) {
    MB::Code c;
    c.Push({a, b}).Op(op).Op(0x3E);
    return c;
}

}  // namespace

TEST_F(ZinInterpreterTest, BlockResults) {
    MB::Code offEnd;
    offEnd.Push({I(5)}).Op(0x17);
    EXPECT_EQ(Result(offEnd), "undefined");  // ran off its end
    MB::Code ret;
    ret.Push({I(5)}).Op(0x3E).End();
    EXPECT_EQ(Result(ret), "i5");
    MB::Code end;
    end.End();
    EXPECT_EQ(Result(end), "undefined");
    MB::Code firstAboveBase;
    firstAboveBase.Push({I(5)}).End();
    EXPECT_EQ(Result(firstAboveBase), "i5");  // End's undefined lies above it
    MB::Code two;
    two.Push({I(1), I(2)}).Op(0x3E).End();
    EXPECT_EQ(Result(two), "i1");  // the lower of the two
    // Pop at the block base leaves the stack alone.
    gZinExecContext.Push(gZinTrue);
    MB::Code pop;
    pop.Op(0x17).Op(0x17).Push({I(3)}).Op(0x3E).End();
    EXPECT_EQ(Result(pop), "i3");
    EXPECT_EQ(gZinExecContext.Peek(0), gZinTrue);
    gZinExecContext.Pop();
    // Jump 0 falls through.
    MB::Code jump;
    jump.Word(0x99, 0).Push({I(7)}).Op(0x3E).End();
    EXPECT_EQ(Result(jump), "i7");
    // If on "0": no branch below version 7, a branch from 7 on.
    for (int version : {6, 7}) {
        gZinScriptVersion = version;
        MB::Code test;
        const int l = test.NewLabel();
        test.Push({S("0")}).Branch(0x9D, l).Push({I(1)}).Op(0x3E).Bind(l).Push({I(2)}).Op(0x3E).End();
        EXPECT_EQ(Result(test), version == 6 ? "i1" : "i2");
    }
    // An unbounded block trims to its base and drains.
    ASSERT_TRUE(Load(MB::Code().Push({I(1), I(2), I(3)}).End()));
    Execute(-2);
    EXPECT_EQ(gZinExecContext.mStack.mCount, 0);
}

TEST_F(ZinInterpreterTest, DiscardCallAndTheSkipFlag) {
    // [a, b, 2] pops three; [a, 1, _global] pops _global, 1 and a; [a, o] pops only o.
    const struct {
        std::vector<MB::Constant> values;
        bool global;
        int remaining;
    } cases[] = {{{S("a"), S("b"), I(2)}, false, 0}, {{S("a"), I(1)}, true, 0}, {{S("a"), S("o")}, false, 1}};
    for (const auto& c : cases) {
        MB::Code code;
        code.Push({S("keep")}).Push(c.values);
        if (c.global) code.Op(0x71);
        code.Raw32(0x77, 0).End();
        ASSERT_TRUE(Load(code));
        gZinExecContext.mBlockBase = 0;
        // Run without trimming: a bounded block keeps only the lowest value, so count what is left
        // through the result of a marker pushed last.
        const int32_t depth = gZinExecContext.mStack.mCount;
        ZinActionFrame frame{};
        frame.mImage = mRecord.data();
        frame.mMovieValues = mValues.data();
        frame.mMovieValueCount = uint32_t(mValues.size());
        frame.mCursor = mBlock;
        while (!frame.mStop) {
            const uint8_t op = *frame.mCursor++;
            kZinOpcodeTable[op](&gZinExecContext, &frame);
        }
        EXPECT_EQ(gZinExecContext.mStack.mCount - depth, 1 + c.remaining);
        gZinExecContext.PopN(gZinExecContext.mStack.mCount - depth);
    }
    // With the skip flag the opcode jumps by its operand, counted from the operand's first byte.
    gZinExecContext.mSkipFlag = 1;
    MB::Code skip;
    skip.Push({I(0)}).Raw32(0x77, 4 + 2).Byte(0xB5, 9).Push({I(8)}).Op(0x3E).End();  // over the PushInt8
    EXPECT_EQ(Result(skip), "i8");
}

TEST_F(ZinInterpreterTest, ArithmeticAndComparisons) {
    struct Case {
        int version;
        MB::Code code;
        const char* result;
    };
    std::vector<Case> cases;
    auto add = [&](int version, MB::Code code, const char* result) { cases.push_back({version, std::move(code), result}); };
    add(6, Binary(I(2147483647), I(1), 0x0A), "i-2147483648");
    add(6, Binary(I(1), F(0.5f), 0x0A), "f1.500000");
    add(6, Binary(I(1), I(0), 0x0D), "undefined");
    add(6, Binary(I(-7), I(3), 0x3F), "f-1");
    add(6, Binary(I(7), I(2), 0x0C), "i14");
    add(6, Binary(I(7), I(2), 0x0B), "i5");
    add(7, Binary(MB::Constant::Undefined(), I(1), 0x0A), "undefined");
    add(6, Binary(MB::Constant::Undefined(), I(1), 0x0A), "f1");
    add(6, Binary(S("a"), I(1), 0x47), "sa1");
    add(6, Binary(MB::Constant::Boolean(true), MB::Constant::Boolean(true), 0x47), "f2");
    add(6, Binary(MB::Constant::Boolean(true), I(1), 0x47), "i2");
    add(6, Binary(S("10"), S("9"), 0x48), "true");
    add(6, Binary(S("x"), I(1), 0x48), "undefined");
    add(6, Binary(I(1), I(32), 0x63), "i0");
    add(6, Binary(I(-8), I(40), 0x64), "i-1");
    add(6, Binary(I(6), I(3), 0x60), "i2");
    add(6, Binary(I(6), I(3), 0x61), "i7");
    add(6, Binary(I(6), I(3), 0x62), "i5");
    add(6, Binary(S("5"), I(5), 0x49), "true");
    add(6, Binary(S("5.0"), I(5), 0x49), "true");
    add(6, Binary(MB::Constant::Boolean(true), I(1), 0x49), "true");
    add(6, Binary(S("1"), MB::Constant::Boolean(true), 0x49), "false");
    add(6, Binary(S("A"), S("a"), 0x49), "false");
    add(6, Binary(S("A"), S("a"), 0x66), "true");
    add(7, Binary(MB::Constant::Undefined(), I(1), 0x13), "undefined");
    add(6, Binary(S("ab"), S("ab"), 0x13), "true");
    add(6, Binary(S("a"), I(1), 0x21), "sa1");
    add(6, MB::Code().Push({S("\xC3\xA9")}).Op(0x14).Op(0x3E), "i2");
    add(6, MB::Code().Push({S("h\xC3\xA9llo"), I(2), I(2)}).Op(0x15).Op(0x3E), "s\xC3\xA9l");
    add(6, MB::Code().Push({S("hello"), I(0), I(-1)}).Op(0x15).Op(0x3E), "shello");
    add(6, MB::Code().Push({S("3")}).Op(0x4A).Op(0x3E), "i3");
    add(6, MB::Code().Push({S("3.0")}).Op(0x4A).Op(0x3E), "f3");
    add(6, MB::Code().Push({S(" 3")}).Op(0x4A).Op(0x3E), "undefined");
    add(6, MB::Code().Push({S("3e5")}).Op(0x4A).Op(0x3E), "i3");
    add(6, MB::Code().Push({F(2.7f)}).Op(0x18).Op(0x3E), "i2");
    add(6, MB::Code().Push({I(4)}).Op(0x4B).Op(0x3E), "s4");
    add(6, MB::Code().Push({I(4)}).Op(0x50).Op(0x3E), "i5");
    add(6, MB::Code().Push({F(1.5f)}).Op(0x51).Op(0x3E), "f0.500000");
    add(6, MB::Code().Push({I(0)}).Op(0x30).Op(0x3E), "i0");
    add(6, MB::Code().Push({I(-5)}).Op(0x30).Op(0x3E), "i0");
    add(6, MB::Code().Op(0x59).Op(0x5A).Op(0x0A).Op(0x3E), "i1");
    add(6, MB::Code().PushFloat(1.25f).Op(0x3E), "f1.250000");
    add(6, MB::Code().Byte(0xB5, 0xFF).Short(0xB6, 0x8000).Raw32(0xB7, 7).Op(0x0A).Op(0x0A).Op(0x3E), "i-32762");
    for (auto& c : cases) {
        gZinScriptVersion = c.version;
        c.code.End();
        EXPECT_EQ(Result(c.code), c.result) << "case " << (&c - cases.data());
    }
    MB::Code random;
    random.Push({I(10)}).Op(0x30).Op(0x3E).End();
    for (int i = 0; i < 50; ++i) {
        const std::string r = Result(random);
        ASSERT_EQ(r[0], 'i');
        const int n = std::stoi(r.substr(1));
        EXPECT_TRUE(n >= 0 && n < 10);
    }
}

TEST_F(ZinInterpreterTest, TraceGoesToThePrintSlot) {
    QZTest::ZinCapturingPrint print;
    ASSERT_TRUE(Load(MB::Code().Push({S("hi %s %n")}).Op(0x26).End()));
    Execute(-2);
    EXPECT_EQ(print.Text(), "ZinTrace: hi %s %n\n");
}

TEST_F(ZinInterpreterTest, LimitsEndScripts) {
    QZTest::ZinCapturingLimitReporter reporter;
    // A loop that pushes forever ends when the value stack is full: the limit is thrown (pushed by
    // a table handler, and by the loop's own Push).
    for (const bool ownPush : {false, true}) {
        reporter.mReports.clear();
        MB::Code forever;
        const int top = forever.NewLabel();
        forever.Bind(top);
        if (ownPush) {
            forever.Push({I(1)});
        } else {
            forever.Op(0x5A);
        }
        forever.Branch(0x99, top).End();
        ASSERT_TRUE(Load(forever));
        Execute(-2);
        ASSERT_FALSE(reporter.mReports.empty());
        EXPECT_EQ(reporter.mReports.back().mId, kZinLimitStack);
        EXPECT_EQ(reporter.mReports.size(), 1u) << ownPush;  // the loop stops at the first
        ASSERT_NE(gZinExecContext.mThrown, nullptr);
        EXPECT_EQ(Describe(gZinExecContext.mThrown), "siStackSize");
        EXPECT_EQ(gZinExecContext.mStack.mCount, 0);  // trimmed to the base
        gZinExecContext.mThrown->Release();
        gZinExecContext.mThrown = nullptr;
    }
    // A script using register 300 is refused when it loads, with the limit reported.
    reporter.mReports.clear();
    EXPECT_FALSE(Load(MB::Code().Op(0x5A).Word(0x87, 300).End()));
    ASSERT_FALSE(reporter.mReports.empty());
    EXPECT_EQ(reporter.mReports.back().mId, kZinLimitRegisters);
    // An empty entry throws.
    mBlock = nullptr;
    const uint8_t bad[] = {0x01, 0x00};
    mValues.clear();
    gZinExecContext.Execute(bad, nullptr, -2, nullptr, bad, nullptr, 0);
    ASSERT_NE(gZinExecContext.mThrown, nullptr);
    EXPECT_EQ(Describe(gZinExecContext.mThrown), std::string("s") + kZinInvalidOpcodeText);
}

// The loader admits bytecode by its table of operand forms and the interpreter runs it by its own
// tables: an opcode one admits and the other cannot run would throw in a loaded movie.
TEST(ZinOpcodeTables, LoaderAndInterpreterAgreeOnEveryOpcode) {
    for (uint32_t op = 0; op <= 0xFF; ++op) {
        EXPECT_EQ(ZinMovie::AcceptsOpcode(op), ZinOpcodeRuns(op)) << std::hex << "opcode 0x" << op;
    }
}

TEST_F(ZinInterpreterTest, LoopTakesNoNewMemoryAfterItsFirstIteration) {
    // r1 = 0; while (r1 < n) r1 = r1 + 1; with n pushed as a constant.
    auto loop = [](int32_t n) {
        MB::Code code;
        const int top = code.NewLabel();
        const int done = code.NewLabel();
        code.Op(0x59).Word(0x87, 1).Op(0x17);
        code.Bind(top).Byte(0xB9, 1).Push({I(n)}).Op(0x0F).Branch(0xB8, done);
        code.Byte(0xB9, 1).Op(0x50).Word(0x87, 1).Op(0x17).Branch(0x99, top);
        code.Bind(done).Byte(0xB9, 1).Op(0x3E).End();
        return code;
    };
    EXPECT_EQ(Result(loop(1)), "i1");
    EXPECT_EQ(Result(loop(2)), "i2");  // warm: the free lists hold what an iteration needs
    const size_t allocations = mHost.Allocations();
    const size_t small = gZinMainPool->SmallBytes();
    EXPECT_EQ(Result(loop(100000)), "i100000");
    EXPECT_EQ(mHost.Allocations(), allocations);
    EXPECT_LE(gZinMainPool->SmallBytes(), small + 256);
}

TEST_F(ZinInterpreterTest, RandomBlocksEndAtTheirBase) {
    // Blocks of random opcodes with forward branches; the validator decides, and every accepted
    // block must end with the stack at its base and the object pool where it started.
    const uint8_t plain[] = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x17, 0x18,
                             0x21, 0x30, 0x3F, 0x42, 0x44, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x50, 0x51,
                             0x56, 0x58, 0x59, 0x5A, 0x60, 0x61, 0x62, 0x63, 0x64, 0x66, 0x67, 0x71, 0x73, 0x74,
                             0x75, 0x76, 0x2B, 0x54, 0x33, 0x2A, 0x01, 0xBB};
    std::mt19937 rng(49);
    QZTest::ZinCapturingLimitReporter quiet;
    const size_t liveObjects = gZinObjectPool->LiveCount();
    int ran = 0;
    for (int round = 0; round < 400; ++round) {
        MB::Code code;
        std::vector<int> labels;
        for (int n = 5 + int(rng() % 30); n > 0; --n) {
            switch (rng() % 6) {
            case 0: code.Push({I(int32_t(rng() % 7) - 3), S("x"), F(0.5f)}); break;
            case 1: {
                const int l = code.NewLabel();
                labels.push_back(l);
                code.Branch(rng() % 2 ? 0x9D : 0xB8, l);
                break;
            }
            case 2:
                if (!labels.empty()) {
                    code.Bind(labels.back());
                    labels.pop_back();
                }
                break;
            default: code.Op(plain[rng() % sizeof(plain)]); break;
            }
        }
        for (int l : labels) code.Bind(l);
        code.End();
        if (!Load(code)) continue;
        if (round % 2 && mConstants.size() > 32) {
            // Mutate what the block pushes (its constant image); branches stay as they were, so the
            // block still runs forward only. The validator decides again.
            Unload();
            for (int flips = 1 + int(rng() % 4); flips > 0; --flips) mConstants[32 + rng() % (mConstants.size() - 32)] ^= uint8_t(1u << (rng() % 8));
            mMovie = ZinMovie::Attach(mRecord.data(), mRecord.size(), mConstants.data(), mConstants.size(), 1, nullptr, nullptr);
            if (!mMovie) continue;
            mValues.clear();
            for (uint32_t k = 0; k < mMovie->ConstantCount(); ++k) mValues.push_back(mMovie->Constant(k));
        }
        const int32_t depth = gZinExecContext.mStack.mCount;
        Execute(-2);
        ++ran;
        EXPECT_EQ(gZinExecContext.mStack.mCount, depth);
        if (gZinExecContext.mThrown) {
            gZinExecContext.mThrown->Release();
            gZinExecContext.mThrown = nullptr;
        }
        Unload();
        ZinDrainPendingReleases();
        ASSERT_EQ(gZinObjectPool->LiveCount(), liveObjects) << round;
    }
    EXPECT_GT(ran, 150);
}

TEST_F(ZinInterpreterTest, ComparisonBranchesAndStoresThenPopsRunAsSeparateSteps) {
    // Less then BranchIfFalse, and StoreRegister then Pop, each as one step where the loop can,
    // must still stop at the block's end and at a with-block's end between the two.
    auto compareAndBranch = [](MB::Constant a, MB::Constant b) {
        MB::Code code;
        const int l = code.NewLabel();
        code.Push({a, b}).Op(0x0F).Branch(0xB8, l).Push({S("on")}).Op(0x3E).Bind(l).Push({S("branched")}).Op(0x3E).End();
        return code;
    };
    EXPECT_EQ(Result(compareAndBranch(I(1), I(2))), "son");
    EXPECT_EQ(Result(compareAndBranch(I(2), I(1))), "sbranched");
    EXPECT_EQ(Result(compareAndBranch(I(-5), I(-5))), "sbranched");
    EXPECT_EQ(Result(compareAndBranch(F(1.5f), I(2))), "son");

    // The block ends between the two: the comparison's answer is its result.
    MB::Code cut;
    cut.Push({I(1), I(2)}).Op(0x0F);
    const int32_t lessEnds = int32_t(cut.Bytes().size());
    const int l = cut.NewLabel();
    cut.Branch(0xB8, l).Push({S("on")}).Op(0x3E).Bind(l).Op(0x3E).End();
    EXPECT_EQ(Result(cut, lessEnds), "true");
    MB::Code stored;
    stored.Push({I(7)}).Word(0x87, 2);
    const int32_t storeEnds = int32_t(stored.Bytes().size());
    stored.Op(0x17).Push({S("popped")}).Op(0x3E).End();
    EXPECT_EQ(Result(stored, storeEnds), "i7");  // the Pop never ran
    EXPECT_EQ(Describe(ZinRegisters::Get(2)), "i7");

    // A register tested against a pushed constant (`r1 < k`, a loop's test) answers as the four
    // steps do, leaves the register's count as it was, and stops where the block ends between them.
    auto registerTest = [](MB::Constant k) {
        MB::Code code;
        const int l = code.NewLabel();
        code.Byte(0xB9, 1).Push({k}).Op(0x0F).Branch(0xB8, l).Push({S("on")}).Op(0x3E).Bind(l).Push({S("branched")}).Op(0x3E).End();
        return code;
    };
    struct RegisterCase {
        std::function<ZinValue*()> r1;
        MB::Constant k;
        const char* result;
    };
    auto integer = [](int32_t n) { return [n] { return static_cast<ZinValue*>(ZinIntegerValue::Create(n)); }; };
    const RegisterCase registerCases[] = {
        {integer(1), I(2), "son"},
        {integer(2), I(1), "sbranched"},
        {integer(-7), I(-7), "sbranched"},
        {[] { return static_cast<ZinValue*>(ZinFloatValue::Create(1.5f)); }, I(2), "son"},
        {integer(1), F(1.5f), "son"},
        {integer(3), S("4"), "son"},
    };
    for (const RegisterCase& k : registerCases) {
        ZinValue* r1 = k.r1();
        ZinRegisters::Set(1, r1);
        ZinDrainPendingReleases();
        EXPECT_EQ(Result(registerTest(k.k)), k.result) << Describe(r1);
        EXPECT_EQ(r1->RefCount(), 1u) << Describe(r1);
        EXPECT_FALSE(r1->IsPending()) << Describe(r1);
    }
    ZinRegisters::Set(1, ZinIntegerValue::Create(1));
    MB::Code test = registerTest(I(2));
    const int32_t pushEnds = int32_t(MB::Code().Byte(0xB9, 1).Push({I(2)}).Bytes().size());
    EXPECT_EQ(Result(test, pushEnds), "i1");  // a bounded block keeps its lowest value
    EXPECT_EQ(Result(registerTest(I(2)), pushEnds + 1), "true");
    ZinRegisters::Set(1, gZinUndefined);
    ZinDrainPendingReleases();
}

TEST_F(ZinInterpreterTest, ARegisterPushedWithANameStopsWhereTheBlockEnds) {
    // `r1.v` read as one step where it can: a bounded block that ends after the two pushes keeps
    // its lowest value, and the member read leaves every count as it was.
    ZinScriptObject* object = ZinCreateObject(4);
    ASSERT_NE(object, nullptr);
    ZinValue* five = ZinIntegerValue::Create(5);
    object->mTable.Set(ZinString("v"), five);
    ZinRegisters::Set(1, object);
    ZinDrainPendingReleases();
    MB::Code read;
    read.Byte(0xB9, 1).Push({S("v")});
    const int32_t pushesEnd = int32_t(read.Bytes().size());
    read.Op(0x4E).Op(0x3E).End();
    EXPECT_EQ(Result(read, pushesEnd), "[object Object]");
    EXPECT_EQ(Result(read, pushesEnd + 1), "i5");
    EXPECT_EQ(Result(read), "i5");
    ZinDrainPendingReleases();
    EXPECT_EQ(object->RefCount(), 1u);
    EXPECT_EQ(five->RefCount(), 1u);
    ZinRegisters::Set(1, gZinUndefined);
    ZinDrainPendingReleases();
}

TEST_F(ZinInterpreterTest, NumbersChangeOnlyWhereTheyAreStored) {
    // An Integer that only the stack or one register holds may take a result in place: a number
    // another holder sees must never change, and `r++;` must leave what its four opcodes leave.
    auto fresh = [](MB::Code& c, int32_t a, int32_t b) -> MB::Code& { return c.Push({I(a), I(b)}).Op(0x0A); };
    auto increment = [](MB::Code& c, uint8_t r, uint8_t op) -> MB::Code& {
        return c.Byte(0xB9, r).Op(op).Word(0x87, r).Op(0x17);
    };
    struct Case {
        const char* name;
        std::function<void(MB::Code&)> build;
        const char* result;
        const char* r1;
        const char* r2;
    };
    const Case cases[] = {
        {"r1++ held once", [&](MB::Code& c) { increment(fresh(c, 2, 3).Word(0x87, 1).Op(0x17), 1, 0x50).Byte(0xB9, 1); },
         "i6", "i6", "undefined"},
        {"r1-- held once", [&](MB::Code& c) { increment(fresh(c, 2, 3).Word(0x87, 1).Op(0x17), 1, 0x51).Byte(0xB9, 1); },
         "i4", "i4", "undefined"},
        {"r1++ shared with r2",
         [&](MB::Code& c) {
             fresh(c, 2, 3).Word(0x87, 1).Word(0x87, 2).Op(0x17);
             increment(c, 1, 0x50).Byte(0xB9, 2);
         },
         "i5", "i6", "i5"},
        {"r1++ of a Float", [&](MB::Code& c) { increment(c.Push({F(1.5f)}).Word(0x87, 1).Op(0x17), 1, 0x50).Byte(0xB9, 1); },
         "f2.500000", "f2.500000", "undefined"},
        {"r1++ into r2", [&](MB::Code& c) { fresh(c, 2, 3).Word(0x87, 1).Op(0x17).Byte(0xB9, 1).Op(0x50).Word(0x87, 2).Op(0x17).Byte(0xB9, 1); },
         "i5", "i5", "i6"},
        {"temporary doubled", [&](MB::Code& c) { fresh(c, 2, 3).Op(0x4C).Op(0x0A); }, "i10", "undefined", "undefined"},
        {"temporary times register",
         [&](MB::Code& c) { fresh(c, 2, 3).Word(0x87, 1).Op(0x17).Byte(0xB9, 1); fresh(c, 1, 1).Op(0x0C).Op(0x51); },
         "i9", "i5", "undefined"},
        {"register minus temporary",
         [&](MB::Code& c) { fresh(c, 2, 3).Word(0x87, 1).Op(0x17); fresh(c.Byte(0xB9, 1), 1, 1).Op(0x0B); }, "i3", "i5",
         "undefined"},
        {"constant plus one", [&](MB::Code& c) { c.Push({I(41)}).Op(0x50).Op(0x4C).Op(0x0A).Push({I(41)}).Op(0x0A); }, "i125",
         "undefined", "undefined"},
    };
    for (const Case& k : cases) {
        ZinRegisters::Set(1, gZinUndefined);
        ZinRegisters::Set(2, gZinUndefined);
        MB::Code code;
        k.build(code);
        code.Op(0x3E).End();
        EXPECT_EQ(Result(code), k.result) << k.name;
        EXPECT_EQ(Describe(ZinRegisters::Get(1)), k.r1) << k.name;
        EXPECT_EQ(Describe(ZinRegisters::Get(2)), k.r2) << k.name;
    }
    // The block ends before `r1++;`'s Pop: the stored number is the block's result.
    ZinRegisters::Set(1, gZinUndefined);
    MB::Code cut;
    fresh(cut, 2, 3).Word(0x87, 1).Op(0x17).Byte(0xB9, 1).Op(0x50).Word(0x87, 1);
    const int32_t storeEnds = int32_t(cut.Bytes().size());
    cut.Op(0x17).Push({S("popped")}).Op(0x3E).End();
    EXPECT_EQ(Result(cut, storeEnds), "i6");
    EXPECT_EQ(Describe(ZinRegisters::Get(1)), "i6");
    ZinRegisters::Set(1, gZinUndefined);
    ZinRegisters::Set(2, gZinUndefined);
}

TEST_F(ZinInterpreterTest, AMemberSteppedByItsStatementAnswersAsItsSteps) {
    // `ra.na = rb.nb ± 1` compiled as `r.name++;` is (two register-and-name pushes, GetMember,
    // Increment or Decrement, SetMember) may run as one step: each row runs it as written and again
    // with a Push and Pop before the GetMember, which keeps its meaning but not its form, and both
    // must leave the same member, other holder and counts.
    // r1 = {v: 5 (alone), w: 7, s: "a", f: 1.5, m: 2147483647, rank: 5, onCount: 5}, its
    // __proto__ r3 = {p: 5}; r2 = r1.v's Integer when shared; r4 = "text".
    struct Case {
        const char* name;
        uint8_t ra;
        const char* na;
        uint8_t rb;
        const char* nb;
        uint8_t op;
        const char* member;  // ra.na afterwards
        bool shared;         // r2 holds r1.v's Integer too
        std::function<void(ZinScriptObject*)> tweak;
    };
    const Case cases[] = {
        {"own Integer, the member its only holder", 1, "v", 1, "v", 0x50, "i6", false, nullptr},
        {"own Integer decremented", 1, "v", 1, "v", 0x51, "i4", false, nullptr},
        {"own Integer another register holds", 1, "v", 1, "v", 0x50, "i6", true, nullptr},
        {"member of the prototype", 1, "p", 1, "p", 0x50, "i6", false, nullptr},
        {"no such member", 1, "x", 1, "x", 0x50, "f1", false, nullptr},
        {"string member", 1, "s", 1, "s", 0x50, "f1", false, nullptr},
        {"Float member", 1, "f", 1, "f", 0x50, "f2.500000", false, nullptr},
        {"largest Integer", 1, "m", 1, "m", 0x50, "i-2147483648", false, nullptr},
        {"name read by the general step", 1, "rank", 1, "rank", 0x50, "i6", false, nullptr},
        {"handler name", 1, "onCount", 1, "onCount", 0x51, "i4", false, nullptr},
        {"another register's member", 1, "v", 3, "p", 0x50, "i6", false, nullptr},
        {"another name", 1, "v", 1, "w", 0x50, "i8", false, nullptr},
        {"a string in the register", 4, "length", 4, "length", 0x50, "i4", false, nullptr},
        {"object near the largest count", 1, "v", 1, "v", 0x50, "i6", false,
         [](ZinScriptObject* o) { o->SetRefCount(ZinHeader::kMaxRefCount - 1); }},
        {"member at the largest count", 1, "v", 1, "v", 0x50, "i6", false,
         [](ZinScriptObject* o) { o->mTable.Get(ZinString("v"))->SetRefCount(ZinHeader::kMaxRefCount); }},
    };
    struct Outcome {
        std::string result, r2, member;
        uint32_t objectCount;
        bool objectStatic, oldStatic;
        bool sameInteger;  // the member still holds the Integer it held (not compared: unseen by scripts)
    };
    // With `cut`, the block ends before the SetMember.
    auto run = [&](const Case& k, bool split, bool cut = false) {
        for (uint8_t r = 1; r <= 4; ++r) ZinRegisters::Set(r, gZinUndefined);
        ZinDrainPendingReleases();
        MB::Code statement;
        statement.Byte(0xB9, k.ra).Push({S(k.na)}).Byte(0xB9, k.rb).Push({S(k.nb)});
        if (split) statement.Push({I(0)}).Op(0x17);
        statement.Op(0x4E).Op(k.op);
        const int32_t setAt = int32_t(statement.Bytes().size());
        statement.Op(0x4F);
        statement.Byte(0xB9, k.ra).Push({S(k.na)}).Op(0x4E).Op(0x3E).End();
        Outcome outcome{"<refused>", "", "", 0, false, false, false};
        if (!Load(statement)) return outcome;
        // Members named with the movie's own strings, as the movie's SetMember would name them.
        auto key = [this](const char* name) {
            for (ZinValue* v : mValues) {
                if (v && v->IsLiveType(kZinTypeString) && std::strcmp(static_cast<ZinStringValue*>(v)->mString.CStr(), name) == 0) {
                    return static_cast<ZinStringValue*>(v)->mString;
                }
            }
            return ZinString(name);
        };
        ZinScriptObject* proto = ZinCreateObject(4);
        ZinScriptObject* object = ZinCreateObject(16);
        proto->mTable.Set(key("p"), ZinIntegerValue::Create(5));
        ZinValue* five = ZinIntegerValue::Create(5);
        object->mTable.Set(key("v"), five);
        object->mTable.Set(key("w"), ZinIntegerValue::Create(7));
        object->mTable.Set(key("s"), ZinStringValue::Create("a"));
        object->mTable.Set(key("f"), ZinFloatValue::Create(1.5f));
        object->mTable.Set(key("m"), ZinIntegerValue::Create(INT32_MAX));
        object->mTable.Set(key("rank"), ZinIntegerValue::Create(5));
        object->mTable.Set(key("onCount"), ZinIntegerValue::Create(5));
        object->mTable.SetProto(proto);
        ZinRegisters::Set(1, object);
        ZinRegisters::Set(3, proto);
        if (k.shared) ZinRegisters::Set(2, five);
        ZinRegisters::Set(4, ZinStringValue::Create("text"));
        ZinDrainPendingReleases();
        ZinValue* old = object->mTable.Get(ZinString(k.na));
        if (k.tweak) k.tweak(object);
        const int32_t depth = gZinExecContext.mStack.mCount;
        Execute(cut ? setAt : int32_t(statement.Bytes().size()));
        outcome.result = gZinExecContext.mStack.mCount == depth + 1 ? Describe(gZinExecContext.Peek(0)) : "<no result>";
        gZinExecContext.PopN(gZinExecContext.mStack.mCount - depth);
        outcome.r2 = Describe(ZinRegisters::Get(2));
        if (ZinValue* member = object->mTable.Get(ZinString(k.na))) outcome.member = Describe(member);
        outcome.objectStatic = object->IsStatic();
        outcome.oldStatic = k.tweak && old->IsStatic();
        outcome.sameInteger = old && object->mTable.Get(ZinString(k.na)) == old;
        ZinDrainPendingReleases();
        outcome.objectCount = object->RefCount();
        // Counts set by hand go back before the registers let go.
        if (k.tweak) {
            object->SetHeaderBits(ZinHeader::kStatic, false);
            object->SetRefCount(1);
            if (outcome.oldStatic && !outcome.sameInteger) {
                // Made static by the reference past the maximum; nothing holds it now.
                old->SetHeaderBits(ZinHeader::kStatic, false);
                old->SetRefCount(1);
                ZinDrop(old);
            }
        }
        return outcome;
    };
    for (const Case& k : cases) {
        const Outcome fused = run(k, false);
        const Outcome steps = run(k, true);
        EXPECT_EQ(fused.result, k.member) << k.name;
        EXPECT_EQ(steps.result, k.member) << k.name;
        EXPECT_EQ(fused.r2, steps.r2) << k.name;
        EXPECT_EQ(fused.objectCount, steps.objectCount) << k.name;
        EXPECT_EQ(fused.objectStatic, steps.objectStatic) << k.name;
        EXPECT_EQ(fused.oldStatic, steps.oldStatic) << k.name;
        if (k.shared) {
            EXPECT_EQ(fused.r2, "i5") << k.name;
        }
    }
    // The statement runs as one step where it can: an Integer only the member holds takes the new
    // number in place there (the separate steps make a new one).
    EXPECT_TRUE(run(cases[0], false).sameInteger);
    EXPECT_FALSE(run(cases[0], true).sameInteger);
    // A block that ends before the SetMember leaves the member as it was, and every count as the
    // separate steps leave them.
    const Outcome cut = run(cases[0], false, true);
    EXPECT_EQ(cut.member, "i5");
    EXPECT_EQ(cut.objectCount, run(cases[0], true, true).objectCount);
    for (uint8_t r = 1; r <= 4; ++r) ZinRegisters::Set(r, gZinUndefined);
    ZinDrainPendingReleases();
}

TEST_F(ZinInterpreterTest, AMethodCallWithItsCountPushedAloneAnswersAsItsSteps) {
    // `r1.m(…)` compiled as its count pushed alone, then the register and the name, CallMethod and
    // a Pop or not, may run as one step: each row runs it as written and again with a Push and Pop
    // between the count and the register, which keeps its meaning but not its form, and both must
    // leave the same result, stack and counts. r1 holds {m: function (a) { return a; }} and r2 the
    // Integer 1. The block's result is the call's, or with the call's popped the End's undefined.
    struct Case {
        const char* name;
        std::vector<MB::Constant> arguments;
        MB::Constant count;
        bool popped;
        const char* result;  // null: only the two runs compared
        bool countAtMaximum = false;
        bool cut = false;  // the block ends before the CallMethod
    };
    const Case cases[] = {
        {"one argument, the result kept", {I(7)}, I(1), false, "i7"},
        {"one argument, the result popped", {I(7)}, I(1), true, "undefined"},
        {"no arguments", {}, I(0), false, "undefined"},
        {"two arguments for one parameter", {I(8), I(7)}, I(2), false, "i7"},
        {"the count at the largest count", {I(7)}, I(1), false, "i7", true},
        {"a Float count", {I(7)}, F(1.0f), false, "i7"},
        {"the count from a register", {I(9)}, MB::Constant::Register(2), false, "i9"},
        {"a count above the values on the stack", {I(7)}, I(3), false, nullptr},
        {"the block ends before the call", {I(7)}, I(1), false, "i7", false, true},
    };
    struct Outcome {
        std::string result;
        int32_t depth;
        uint32_t objectCount, countCount;
        bool countStatic;
    };
    auto run = [&](const Case& k, bool split) {
        ZinRegisters::Set(1, gZinUndefined);
        ZinRegisters::Set(2, gZinUndefined);
        ZinDrainPendingReleases();
        MB::Code code;
        code.Byte(0xB9, 1).Push({S("m")}).DefineFunction2("", 0, {{1, "a"}}, [](MB::Code& b) { b.Byte(0xB9, 1).Op(0x3E); });
        code.Op(0x4F);
        for (const MB::Constant& argument : k.arguments) code.Push({argument});
        code.Push({k.count});
        if (split) code.Push({S("split")}).Op(0x17);
        code.Byte(0xB9, 1).Push({S("m")});
        const int32_t callAt = int32_t(code.Bytes().size());
        code.Op(0x52);
        if (k.popped) code.Op(0x17);
        code.End();
        Outcome outcome{"<refused>", 0, 0, 0, false};
        if (!Load(code)) return outcome;
        ZinScriptObject* object = ZinCreateObject(8);
        ZinRegisters::Set(1, object);
        ZinRegisters::Set(2, ZinIntegerValue::Create(1));
        ZinValue* count = nullptr;
        for (ZinValue* v : mValues) {
            if (v && v->IsLiveType(kZinTypeInteger) && k.count.type == 7 &&
                static_cast<ZinIntegerValue*>(v)->mValue == int32_t(k.count.value) && !count) {
                count = v;
            }
        }
        const uint32_t countBefore = count ? count->RefCount() : 0;
        if (k.countAtMaximum) count->SetRefCount(ZinHeader::kMaxRefCount);
        const int32_t depth = gZinExecContext.mStack.mCount;
        Execute(k.cut ? callAt : int32_t(code.Bytes().size()));
        outcome.depth = gZinExecContext.mStack.mCount - depth;
        outcome.result = outcome.depth == 1 ? Describe(gZinExecContext.Peek(0)) : "<no result>";
        gZinExecContext.PopN(gZinExecContext.mStack.mCount - depth);
        ZinDrainPendingReleases();
        outcome.objectCount = object->RefCount();
        if (count) {
            outcome.countStatic = count->IsStatic();
            outcome.countCount = count->RefCount();
            count->SetHeaderBits(ZinHeader::kStatic, false);
            count->SetRefCount(countBefore);
        }
        return outcome;
    };
    for (const Case& k : cases) {
        const Outcome fused = run(k, false);
        const Outcome steps = run(k, true);
        if (k.result) {
            EXPECT_EQ(fused.result, k.result) << k.name;
        }
        EXPECT_EQ(fused.result, steps.result) << k.name;
        EXPECT_EQ(fused.depth, steps.depth) << k.name;
        EXPECT_EQ(fused.objectCount, steps.objectCount) << k.name;
        EXPECT_EQ(fused.countCount, steps.countCount) << k.name;
        EXPECT_EQ(fused.countStatic, steps.countStatic) << k.name;
        EXPECT_EQ(fused.countStatic, k.countAtMaximum) << k.name;
    }
    ZinRegisters::Set(1, gZinUndefined);
    ZinRegisters::Set(2, gZinUndefined);
    ZinDrainPendingReleases();
}

TEST_F(ZinInterpreterTest, AFreshIntegerIsHeldOnceByItsHolderAndWaitsForADrainAfterItsLast) {
    // A result no operand can carry (both are shared) and a pushed byte constant are new Integers:
    // the holder they reach keeps their only reference, and once it lets go they wait on the
    // pending-release list for the next drain rather than being freed at once.
    struct Case {
        const char* name;
        std::function<void(MB::Code&)> make;
        const char* r1;
    };
    const Case cases[] = {
        {"shared sum", [](MB::Code& c) { c.Byte(0xB9, 2).Byte(0xB9, 3).Op(0x0A); }, "i5"},
        {"shared product", [](MB::Code& c) { c.Byte(0xB9, 2).Byte(0xB9, 3).Op(0x0C); }, "i6"},
        {"shared plus one", [](MB::Code& c) { c.Byte(0xB9, 2).Op(0x50); }, "i3"},
        {"byte constant", [](MB::Code& c) { c.Byte(0xB5, 7); }, "i7"},
    };
    for (const Case& k : cases) {
        ZinRegisters::Set(2, ZinIntegerValue::Create(2));
        ZinRegisters::Set(3, ZinIntegerValue::Create(3));
        MB::Code code;
        k.make(code);
        code.Word(0x87, 1).Op(0x17).End();
        ASSERT_TRUE(Load(code));
        const int32_t depth = gZinExecContext.mStack.mCount;
        Execute(int32_t(code.Bytes().size()));
        gZinExecContext.PopN(gZinExecContext.mStack.mCount - depth);
        ZinValue* v = ZinRegisters::Get(1);
        EXPECT_EQ(Describe(v), k.r1) << k.name;
        EXPECT_EQ(v->RefCount(), 1u) << k.name;
        EXPECT_FALSE(v->IsPending()) << k.name;
        ZinRegisters::Set(1, gZinUndefined);
        EXPECT_TRUE(v->IsPending()) << k.name;
        EXPECT_EQ(Describe(v), k.r1) << k.name;
        ZinDrainPendingReleases();
    }
    ZinRegisters::Set(2, gZinUndefined);
    ZinRegisters::Set(3, gZinUndefined);
}

class ZinInterpreterScriptTest : public ZinScriptFixture {};

TEST_F(ZinInterpreterScriptTest, WithBlockEndingBetweenPairedStepsStillEnds) {
    // o = {x: 5}; with (o) { <body> } <after>; trace(x): after the with-block, x is the clip's again.
    auto withThen = [](const std::function<void(MB::Code&)>& body, const std::function<void(MB::Code&)>& after) {
        MB::Code code;
        code.Push({S("x"), I(5), I(1)}).Op(0x43).With(body);
        after(code);
        code.Push({S("x")}).Op(0x1C).Op(0x26).End();
        return code;
    };
    const std::string outside = Run(MB::Code().Push({S("x")}).Op(0x1C).Op(0x26).End(), mA);
    EXPECT_EQ(Run(withThen([](MB::Code& b) { b.Push({S("x")}).Op(0x1C).Op(0x26); }, [](MB::Code&) {}), mA), "ZinTrace: 5\n" + outside);
    EXPECT_NE(outside, "5");
    EXPECT_EQ(Run(withThen([](MB::Code& b) { b.Push({I(1), I(2)}).Op(0x0F); },
                           [](MB::Code& c) {
                               const int next = c.NewLabel();
                               c.Branch(0xB8, next).Bind(next);
                           }),
                  mA),
              outside);
    EXPECT_EQ(Run(withThen([](MB::Code& b) { b.Push({I(3)}).Word(0x87, 2); }, [](MB::Code& c) { c.Op(0x17); }), mA),
              outside);
}

TEST_F(ZinInterpreterScriptTest, StoredThenPoppedValueKeepsOneCountInTheRegister) {
    Run(MB::Code().Push({S("x"), I(5), I(1)}).Op(0x43).Word(0x87, 2).Op(0x17).End(), mA);
    ZinDrainPendingReleases();
    ZinValue* object = ZinRegisters::Get(2);
    ASSERT_TRUE(object->IsLiveType(kZinTypeObject));
    EXPECT_EQ(object->RefCount(), 1u);
    ZinRegisters::Set(2, gZinUndefined);
}

TEST_F(ZinInterpreterScriptTest, AMembersReplacedIntegerGoesBackToItsFreeListOnlyWhenNothingElseHoldsIt) {
    // r2 = {}; r2.v = <a fresh Integer 2>; [r3 = r2.v;] then `r2.v = 5;` alone or with a value
    // below it on the stack: the replaced 2 returns to the free list once the statement's stack is
    // empty, unless r3 still holds it.
    struct Case {
        const char* name;
        bool shared;
        bool below;
    };
    const Case cases[] = {{"member only", false, false}, {"shared with r3", true, false}, {"value below", false, true}};
    for (const Case& k : cases) {
        MB::Code setUp;
        setUp.Push({I(0)}).Op(0x43).Word(0x87, 2).Op(0x17);
        setUp.Byte(0xB9, 2).Push({S("v"), I(1)}).Op(0x50).Op(0x4F);
        if (k.shared) setUp.Byte(0xB9, 2).Push({S("v")}).Op(0x4E).Word(0x87, 3).Op(0x17);
        Run(setUp.End(), mA);
        ZinDrainPendingReleases();
        const size_t pooled = ZinPooledValueCount(kZinTypeInteger);
        MB::Code replace;
        if (k.below) replace.Push({S("below")});
        replace.Byte(0xB9, 2).Push({S("v"), I(5)}).Op(0x4F);
        if (k.below) replace.Op(0x26);
        replace.Byte(0xB9, 2).Push({S("v")}).Op(0x4E).Op(0x26).End();
        EXPECT_EQ(Run(replace, mA), k.below ? "ZinTrace: below\nZinTrace: 5\n" : "ZinTrace: 5\n") << k.name;
        ZinDrainPendingReleases();
        EXPECT_EQ(ZinPooledValueCount(kZinTypeInteger), pooled + (k.shared ? 0 : 1)) << k.name;
        if (k.shared) {
            EXPECT_EQ(ZinRegisters::Get(3)->RefCount(), 1u) << k.name;
            EXPECT_EQ(static_cast<ZinIntegerValue*>(ZinRegisters::Get(3))->mValue, 2) << k.name;
        }
        ZinRegisters::Set(2, gZinUndefined);
        ZinRegisters::Set(3, gZinUndefined);
        ZinDrainPendingReleases();
    }
}

// With a step budget every way a script can run for ever ends, throwing: branches back by each
// branching opcode (the comparison and its branch taken as one step too), a recursion that catches
// the call-depth limit at every level (2^depth calls), and a loop that catches what its inner loop
// threw (a catch block is a block run, which throws again once the budget is spent).
TEST_F(ZinInterpreterScriptTest, ScriptStepBudgetEndsEndlessScripts) {
    struct Budget {
        Budget() { ZinSetScriptStepBudget(5000); }
        ~Budget() { ZinSetScriptStepBudget(-1); }
    };
    auto catching = [](const std::function<void(MB::Code&)>& body) {
        return [body](MB::Code& c) { c.Try(1, 0, "e", body, [](MB::Code&) {}, [](MB::Code&) {}); };
    };
    const struct {
        const char* mName;
        std::function<void(MB::Code&)> mBuild;
    } cases[] = {
        {"jump", [](MB::Code& c) { const int top = c.NewLabel(); c.Bind(top).Branch(0x99, top); }},
        {"if", [](MB::Code& c) { const int top = c.NewLabel(); c.Bind(top).Push({I(1)}).Branch(0x9D, top); }},
        {"less, branch if false",
         [](MB::Code& c) { const int top = c.NewLabel(); c.Bind(top).Push({I(2), I(1)}).Op(0x0F).Branch(0xB8, top); }},
        {"recursion",
         [&](MB::Code& c) {
             c.DefineFunction("f", {}, [&](MB::Code& body) {
                 for (int call = 0; call < 2; ++call) catching([](MB::Code& b) { b.Push({I(0), S("f")}).Op(0x3D).Op(0x17); })(body);
             });
             c.Push({I(0), S("f")}).Op(0x3D).Op(0x17);
         }},
        {"catching loop",
         [&](MB::Code& c) {
             const int top = c.NewLabel();
             c.Bind(top);
             catching([](MB::Code& b) { const int inner = b.NewLabel(); b.Bind(inner).Branch(0x99, inner); })(c);
             c.Branch(0x99, top);
         }},
    };
    for (const auto& one : cases) {
        const Budget budget;
        MB::Code code;
        one.mBuild(code);
        code.Push({S("after")}).Op(0x26).End();
        ASSERT_TRUE(code.Ok()) << one.mName << ": " << code.Error();
        const std::string traced = Run(code, mA);
        EXPECT_EQ(gZinScriptStepsLeft, -1) << one.mName;  // spent
        EXPECT_EQ(traced, "") << one.mName;
        ASSERT_NE(gZinExecContext.mThrown, nullptr) << one.mName;
        ZinString thrown;
        ZinConvertText::ToString(gZinExecContext.mThrown, thrown);
        EXPECT_STREQ(thrown.CStr(), kZinScriptStepsText) << one.mName;
        if (gZinExecContext.mThrown) gZinExecContext.mThrown->Release();
        gZinExecContext.mThrown = nullptr;
    }
}

TEST_F(ZinInterpreterScriptTest, ACounterStepThenTheJumpBackTakesTheJumpsStep) {
    // A loop of `r1++;` and its jump back may run the two as one step: with a step budget it must
    // end, throwing, after as many rounds as with a Push and Pop between them.
    std::string counted[2];
    for (const bool split : {false, true}) {
        ZinSetScriptStepBudget(5000);
        MB::Code code;
        const int top = code.NewLabel();
        code.Push({I(1), I(-1)}).Op(0x0A).Word(0x87, 1).Op(0x17);  // a 0 that r1 alone holds
        code.Bind(top).Byte(0xB9, 1).Op(0x50).Word(0x87, 1).Op(0x17);
        if (split) code.Push({S("split")}).Op(0x17);
        code.Branch(0x99, top).Push({S("after")}).Op(0x26).End();
        EXPECT_EQ(Run(code, mA), "") << split;
        ZinSetScriptStepBudget(-1);
        ASSERT_NE(gZinExecContext.mThrown, nullptr) << split;
        ZinString thrown;
        ZinConvertText::ToString(gZinExecContext.mThrown, thrown);
        EXPECT_STREQ(thrown.CStr(), kZinScriptStepsText) << split;
        gZinExecContext.mThrown->Release();
        gZinExecContext.mThrown = nullptr;
        ZinString r1;
        ZinConvertText::ToString(ZinRegisters::Get(1), r1);
        counted[split] = r1.CStr();
        ZinRegisters::Set(1, gZinUndefined);
    }
    EXPECT_EQ(counted[0], counted[1]);
    EXPECT_GT(std::atoi(counted[0].c_str()), 4000) << counted[0];
}

TEST_F(ZinInterpreterScriptTest, ARegisterAndOneValuePushedTogetherAnswerAsTheirSteps) {
    // A register pushed with one value of the movie (`r.name` read, written or called) may run as
    // one step: every kind of register and name must answer as the separate steps do, and leave
    // the register's and the member's counts as they were.
    auto setMember = [](MB::Code& c, uint8_t r, MB::Constant name, MB::Constant value) -> MB::Code& {
        return c.Byte(0xB9, r).Push({name, value}).Op(0x4F);
    };
    auto prelude = [&](MB::Code& c) -> MB::Code& {
        // r2 = {w: 6}; r1 = {v: 5, "0": 9, __proto__: r2, f: function () { return this.v; }}; r3 = "v"
        c.Push({I(0)}).Op(0x43).Word(0x87, 2).Op(0x17);
        setMember(c, 2, S("w"), I(6));
        c.Push({I(0)}).Op(0x43).Word(0x87, 1).Op(0x17);
        setMember(c, 1, S("v"), I(5));
        setMember(c, 1, S("0"), I(9));
        c.Byte(0xB9, 1).Push({S("__proto__")}).Byte(0xB9, 2).Op(0x4F);
        c.Byte(0xB9, 1).Push({S("f")})
            .DefineFunction2("", 0, {}, [](MB::Code& body) { body.Push({S("this")}).Op(0x1C).Push({S("v")}).Op(0x4E).Op(0x3E); })
            .Op(0x4F);
        return c.Push({S("v")}).Word(0x87, 3).Op(0x17);
    };
    struct Case {
        const char* name;
        std::function<void(MB::Code&)> read;  // after the prelude; its result is the block's
        const char* result;  // traced
    };
    const Case cases[] = {
        {"own member", [](MB::Code& c) { c.Byte(0xB9, 1).Push({S("v")}).Op(0x4E); }, "5"},
        {"member of the prototype", [](MB::Code& c) { c.Byte(0xB9, 1).Push({S("w")}).Op(0x4E); }, "6"},
        {"no such member", [](MB::Code& c) { c.Byte(0xB9, 1).Push({S("x")}).Op(0x4E); }, ""},
        {"a number for the name", [](MB::Code& c) { c.Byte(0xB9, 1).Push({I(0)}).Op(0x4E); }, "9"},
        {"a register for the name", [](MB::Code& c) { c.Byte(0xB9, 1).Push({MB::Constant::Register(3)}).Op(0x4E); }, "5"},
        {"a string's length", [](MB::Code& c) { c.Byte(0xB9, 3).Push({S("length")}).Op(0x4E); }, "1"},
        {"an empty register", [](MB::Code& c) { c.Byte(0xB9, 9).Push({S("v")}).Op(0x4E); }, ""},
        {"written then read",
         [&](MB::Code& c) { setMember(c, 1, S("v"), I(8)).Byte(0xB9, 1).Push({S("v")}).Op(0x4E); }, "8"},
        {"a new member written then read",
         [&](MB::Code& c) { setMember(c, 1, S("n"), I(4)).Byte(0xB9, 1).Push({S("n")}).Op(0x4E); }, "4"},
        {"a method called", [](MB::Code& c) { c.Push({I(0)}).Byte(0xB9, 1).Push({S("f")}).Op(0x52); }, "5"},
        {"a member's member", [](MB::Code& c) { c.Byte(0xB9, 1).Push({S("__proto__")}).Op(0x4E).Push({S("w")}).Op(0x4E); }, "6"},
    };
    for (const Case& k : cases) {
        MB::Code code;
        k.read(prelude(code));
        code.Op(0x26).End();
        ZinValue* object = nullptr;
        uint32_t objectCount = 0, memberCount = 0;
        // Run once to make the registers, then again to compare the counts around the read.
        EXPECT_EQ(Run(code, mA), std::string("ZinTrace: ") + k.result + "\n") << k.name;
        object = ZinRegisters::Get(1);
        ASSERT_TRUE(object->IsLiveType(kZinTypeObject)) << k.name;
        ZinDrainPendingReleases();
        objectCount = object->RefCount();
        ZinValue* member = static_cast<ZinScriptObject*>(object)->mTable.Get(ZinString("v"));
        ASSERT_NE(member, nullptr) << k.name;
        memberCount = member->RefCount();
        MB::Code again;
        k.read(again);
        again.Op(0x26).End();
        EXPECT_EQ(Run(again, mA), std::string("ZinTrace: ") + k.result + "\n") << k.name;
        ZinDrainPendingReleases();
        EXPECT_EQ(object->RefCount(), objectCount) << k.name;
        if (std::strcmp(k.name, "written then read") != 0) {
            EXPECT_EQ(member->RefCount(), memberCount) << k.name;
        }
    }
    for (int r = 1; r <= 3; ++r) ZinRegisters::Set(r, gZinUndefined);
    ZinDrainPendingReleases();
}
