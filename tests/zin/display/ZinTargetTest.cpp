/*
 * Runs the runtime's listener sets, interval timers and action queue against deliberately tiny
 * tables, so that a few calls reach each limit. The fixture hands the small sizes to the runtime,
 * and its reporter collects the limit reports. The tests then compare member counts, return values
 * and reports after each step. Reference counts serve as the ownership check: an object held by
 * the test starts at one, so anything above that belongs to a table. The timer test also needs its
 * call log set before the first update.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/zin/vm/ZinVmFixture.h"
#include "zin/display/ZinAnimationTarget.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinToString.h"

using QZTest::ZinCallNative;

namespace {

// Small tables: three listeners, two timers, an action queue of four.
class ZinTargetTest : public ZinRuntimeFixture {
protected:
    // The pointer must stay valid after the return, so the parameters live in a static that is
    // built once from the defaults.
    const ZinInitParmsT* Parms() const override {
        static ZinInitParmsT parms = [] {
            ZinInitParmsT p = kZinDefaultInitParms;
            p.iListenerSetSize = 3;
            p.iMaxIntervalFunctions = 2;
            p.iActionPoolSize = 4;
            return p;
        }();
        return &parms;
    }
    void TearDown() override {
        // Values a test left on the execution stack are popped before the base class takes the
        // runtime down.
        gZinExecContext.PopN(gZinExecContext.mStack.mCount);
        ZinRuntimeFixture::TearDown();
    }
    ZinAnimationTarget* Target() { return ZinCurrentTarget(); }
    // An object held until the runtime shuts down.
    static ZinValue* Held() {
        // The one reference added here is the baseline for the later count checks: 1 means that no
        // table holds the object any more.
        ZinValue* o = ZinCreateObject(0);
        o->AddRef();
        return o;
    }

    // Each test gets a new fixture, so report indexes start at 0 in every test.
    QZTest::ZinCapturingLimitReporter mReports;
};

// Must point to a live vector before Counting runs, since Counting writes through it without a
// null check.
std::vector<std::string>* gZinTargetCalls = nullptr;

// Logs a call as the type code of this, a colon and the arguments as text, so one string
// comparison checks receiver, argument order and count.
ZinValue* Counting(ZinValue* self, int32_t argumentCount) {
    std::string call = std::to_string(self->TypeCode()) + ":";
    for (int32_t i = 0; i < argumentCount; ++i) {
        ZinString text;
        ZinConvertText::ToString(ZinGetArgument(i), text);
        call += std::string(" ") + text.CStr();
    }
    gZinTargetCalls->push_back(call);
    return gZinUndefined;
}

TEST_F(ZinTargetTest, ListenerSetsCountTheirMembersAndReportWhenFull) {
    ZinValue* a = Held();
    ZinValue* b = Held();
    ZinValue* c = Held();
    ZinValue* d = Held();
    ZinListenerSet& keys = Target()->mListenerSet;
    // Four adds fill only three places because the second a is not stored again; that is why no
    // limit is reported yet.
    for (ZinValue* v : {a, b, a, c}) ZinCallNative(ZinNativeKeyAddListener, gZinUndefined, {v});
    EXPECT_EQ(keys.mCount, 3);
    EXPECT_TRUE(mReports.mReports.empty());
    ZinCallNative(ZinNativeKeyAddListener, gZinUndefined, {d});
    EXPECT_EQ(keys.mCount, 3);
    EXPECT_FALSE(keys.Contains(d));
    ASSERT_EQ(mReports.mReports.size(), 1u);
    EXPECT_EQ(mReports.mReports[0].mId, kZinLimitListenerSet);
    EXPECT_EQ(mReports.mReports[0].mUsed, kZinLimitExceeded);
    // Two arguments, or a dead one, do nothing.
    EXPECT_EQ(ZinCallNative(ZinNativeKeyRemoveListener, gZinUndefined, {d}), gZinFalse);
    EXPECT_EQ(ZinCallNative(ZinNativeKeyRemoveListener, gZinUndefined, {b}), gZinTrue);
    ZinCallNative(ZinNativeKeyAddListener, gZinUndefined, {d, a});
    ZinCallNative(ZinNativeKeyAddListener, gZinUndefined, {gZinUndefined});
    EXPECT_EQ(keys.mCount, 2);
    // Removing b freed a place, so the d refused earlier now fits.
    ZinCallNative(ZinNativeKeyAddListener, gZinUndefined, {d});
    EXPECT_EQ(keys.mCount, 3);
    // The mouse has its own set.
    ZinCallNative(ZinNativeMouseAddListener, gZinUndefined, {a});
    EXPECT_EQ(Target()->mMouseListenerSet.mCount, 1);
    EXPECT_EQ(ZinCallNative(ZinNativeMouseRemoveListener, gZinUndefined, {a}), gZinTrue);
    EXPECT_EQ(ZinCallNative(ZinNativeMouseRemoveListener, gZinUndefined, {a}), gZinFalse);
    // The references the sets hold: one each.
    EXPECT_EQ(a->RefCount(), 2u);
    EXPECT_EQ(b->RefCount(), 1u);

    // The loader's sets take plain objects only and report no limit.
    void* memory = gZinObjectPool->AllocObject(sizeof(ZinMovieClipLoader));
    auto* loader = ZinConstructAt<ZinMovieClipLoader>(memory);
    loader->AddRef();
    ASSERT_TRUE(loader->Init());
    // The set again holds three: d is refused, this time without a report, and the repeated a adds
    // nothing.
    for (ZinValue* v : {a, b, c, d, a}) ZinCallNative(ZinNativeLoaderAddListener, loader, {v});
    ZinCallNative(ZinNativeLoaderAddListener, loader, {ZinCreateString("text")});
    EXPECT_EQ(loader->mListeners.mCount, 3);
    EXPECT_EQ(mReports.mReports.size(), 1u);
    ZinCallNative(ZinNativeLoaderRemoveListener, loader, {a});
    EXPECT_EQ(loader->mListeners.mCount, 2);
    // b is still in the loader's set here, so its count falls back to 1 only if destroying the
    // loader gives up the set's references.
    loader->Release();
    ZinDrainPendingReleases();
    EXPECT_EQ(b->RefCount(), 1u);
}

TEST_F(ZinTargetTest, TimersFireWhenDueWithTheirParameters) {
    std::vector<std::string> calls;
    gZinTargetCalls = &calls;
    ZinValue* native = ZinCreateNativeFunction(&Counting);
    ZinValue* context = Held();
    ZinValue* params[] = {ZinCreateInteger(1), ZinCreateString("two"), ZinCreateInteger(3)};
    ZinIntervalTimer* timer = Target()->StartTimer(native, context, 100, ZinNextTimerId(), params, 3);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->mId, 1);
    // Three steps add up to 99, one short of the interval of 100; the fourth reaches 132 and
    // fires.
    for (int step = 1; step <= 3; ++step) {
        Target()->UpdateIntervals(33);
        EXPECT_TRUE(calls.empty()) << step;
    }
    Target()->UpdateIntervals(33);
    EXPECT_EQ(calls, std::vector<std::string>{"19: 1 two 3"});
    // The overshoot is carried into the next interval: 100 - 132 + 100 = 68.
    EXPECT_FLOAT_EQ(timer->mRemaining, 68);
    EXPECT_EQ(gZinExecContext.mStack.mCount, 0);

    // A method the object did not have: cleared at its first due time, without a call.
    ZinIntervalTimer* missing = Target()->StartTimer(gZinUndefined, context, 50, ZinNextTimerId(), nullptr, 0);
    ASSERT_NE(missing, nullptr);
    Target()->UpdateIntervals(33);
    // 50 - 33 leaves 17, so the timer survives the first step and is cleared in the second.
    EXPECT_EQ(missing->mInUse, 1);
    Target()->UpdateIntervals(33);
    EXPECT_EQ(missing->mInUse, 0);
    EXPECT_EQ(missing->mId, 2);
    // The first timer has not fired again either: 68 - 66 leaves 2.
    EXPECT_EQ(calls.size(), 1u);

    // A full table reports descriptor 4; more than six parameters keep six and report descriptor 15.
    ZinValue* many[7];
    for (int i = 0; i < 7; ++i) many[i] = ZinCreateInteger(i);
    // This takes the place of the cleared timer, which fills the table of two again; the next
    // start therefore returns null.
    ZinIntervalTimer* second = Target()->StartTimer(native, gZinUndefined, 10, ZinNextTimerId(), many, 7);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->mParamCount, 6);
    EXPECT_EQ(Target()->StartTimer(native, gZinUndefined, 10, ZinNextTimerId(), nullptr, 0), nullptr);
    ASSERT_EQ(mReports.mReports.size(), 2u);
    EXPECT_EQ(mReports.mReports[0].mId, kZinLimitIntervalParams);
    EXPECT_EQ(mReports.mReports[1].mId, kZinLimitIntervalFunctions);
    EXPECT_EQ(gZinLimitDescriptors[kZinLimitIntervalFunctions].mUsed, kZinLimitExceeded);
    // The first timer is due again (68 - 99); the second, shorter than the step, fires on every
    // step, with undefined as this.
    calls.clear();
    Target()->UpdateIntervals(33);
    EXPECT_EQ(calls, (std::vector<std::string>{"19: 1 two 3", "3: 0 1 2 3 4 5"}));
    second->Stop();
    // The test took no reference of its own on the parameters, so 0 shows that Stop gave back the
    // timer's.
    EXPECT_EQ(many[0]->RefCount(), 0u);
}

TEST_F(ZinTargetTest, ActionQueueRing) {
    ZinAnimationPoolData& queue = Target()->mActions;
    ZinValue* self = Held();
    ZinValue* function = ZinCreateNativeFunction(&ZinNativeReturnUndefined);
    function->AddRef();
    const uint8_t blocks[4] = {1, 2, 3, 4};
    EXPECT_TRUE(queue.PushFunction(self, function, 0, 7));
    EXPECT_TRUE(queue.PushAction(&blocks[1], nullptr, 0));
    EXPECT_TRUE(queue.PushFunction(self, function, 2, 0));
    // With a pool size of 4 the ring takes three entries and refuses the fourth.
    EXPECT_FALSE(queue.PushAction(&blocks[3], nullptr, 0));
    ASSERT_EQ(mReports.mReports.size(), 1u);
    EXPECT_EQ(mReports.mReports[0].mId, kZinLimitActionPool);
    EXPECT_EQ(queue.Count(), 3);
    // One reference from the test and one from each of the two function entries; the refused push
    // left none behind.
    EXPECT_EQ(self->RefCount(), 3u);
    EXPECT_EQ(queue.At(0).mEvent, 7u);

    // Cleared after the head wrapped: every entry released once.
    queue.Clear();
    EXPECT_EQ(self->RefCount(), 1u);
    EXPECT_EQ(function->RefCount(), 1u);
    EXPECT_TRUE(queue.PushFunction(self, function, 1, 0));
    EXPECT_TRUE(queue.PushFunctionFront(self, function, 2, 0));  // head wraps to the last slot
    EXPECT_TRUE(queue.PushActionFront(&blocks[0], nullptr, 0));
    EXPECT_FALSE(queue.PushFunctionFront(self, function, 3, 0));
    // Front pushes come out in reverse order of pushing: the block pushed last is first, then the
    // call with 2 arguments, then the one with 1 from the back.
    EXPECT_EQ(queue.At(0).mBlock, &blocks[0]);
    EXPECT_EQ(queue.At(1).mArgumentCount, 2);
    EXPECT_EQ(queue.At(2).mArgumentCount, 1);
    EXPECT_EQ(self->RefCount(), 3u);
    std::vector<std::string> tags;
    {
        // The visitor lambda captures nothing, so it reaches the local vector through a static
        // pointer, set before the visit starts.
        static std::vector<std::string>* seen;
        seen = &tags;
        ZinReferenceVisitorScope scope([](ZinValue*, ZinValue**, const char* tag, int) { seen->push_back(tag); });
        queue.VisitReferences();
    }
    EXPECT_EQ(tags.size(), 5u);
    queue.Clear();
    EXPECT_EQ(self->RefCount(), 1u);
    EXPECT_EQ(function->RefCount(), 1u);
    EXPECT_EQ(queue.Count(), 0);
    // Gives back the reference taken at the start of the test, which kept the function alive
    // through both clears.
    function->Release();
}

}  // namespace
