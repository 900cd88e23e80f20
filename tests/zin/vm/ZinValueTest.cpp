/*
 * Follows script values through their life. A creator hands out a value with reference count 0 on
 * the pending-release list, AddRef and Release move the count, and ZinDrainPendingReleases puts
 * values still at 0 into the pool of their type. ZinPooledValueCount shows when that happened, and
 * a drained value can still be read because its memory stays with the pool. The list and the pools
 * are global, so several tests drain first to start from an empty list. The last test lets host
 * allocations fail while values are being made.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/zin/vm/ZinVmFixture.h"
#include "zin/vm/ZinRuntimeLock.h"

using ZinValueTest = ZinCoreFixture;

namespace {
uint32_t PendingCount() { return gZinPendingReleaseList->Count(); }
}  // namespace

TEST_F(ZinValueTest, HeaderOfANewValue) {
    // Set-up may leave values on the list; the count of 1 at the end must stand for the new
    // integer alone.
    ZinDrainPendingReleases();
    ZinValue* v = ZinCreateInteger(7);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->TypeCode(), kZinTypeInteger);
    EXPECT_TRUE(v->IsLiveType(kZinTypeInteger));
    EXPECT_TRUE(v->IsDeferrable());
    EXPECT_TRUE(v->IsPending());
    // A count of 0 does not mean dead: the pending list keeps the value until the next drain,
    // which gives the caller time to store it.
    EXPECT_EQ(v->RefCount(), 0u);
    EXPECT_EQ(v->RootCount(), 0u);
    EXPECT_FALSE(v->IsStatic());
    EXPECT_STREQ(v->GetTypeName(), "Integer");
    EXPECT_EQ(PendingCount(), 1u);
}

TEST_F(ZinValueTest, TypeNames) {
    const struct {
        uint32_t code;
        const char* name;
    } names[] = {{0, nullptr},       {1, "String"},    {3, "None"},     {5, "Boolean"},       {12, "CharacterInstHandle"},
                 {29, "Extension"},  {33, "String"},   {34, "Function"}, {36, "Function"}, {37, "None"},
                 {39, "ZinUtil"},    {40, nullptr},    {127, nullptr}};
    // Codes can share a name (1 and 33 are both String), so a name does not identify a code. Codes
    // without a name give null.
    for (const auto& n : names) {
        SCOPED_TRACE(n.code);
        if (n.name) {
            EXPECT_STREQ(ZinTypeCodeName(n.code), n.name);
        } else {
            EXPECT_EQ(ZinTypeCodeName(n.code), nullptr);
        }
    }
}

TEST_F(ZinValueTest, EdgeCases) {
    // Saturation: a count of 4095 plus one makes the value static; releases do nothing from then on.
    ZinValue* v = ZinCreateInteger(1);
    v->SetRefCount(4095);
    v->AddRef();
    EXPECT_TRUE(v->IsStatic());
    EXPECT_EQ(v->RefCount(), 4095u);
    // 5000 is more than 4095, so a count that still moved would reach 0 here and the drain below
    // would pool the value.
    for (int i = 0; i < 5000; ++i) v->Release();
    EXPECT_EQ(v->RefCount(), 4095u);
    ZinDrainPendingReleases();
    EXPECT_EQ(ZinPooledValueCount(kZinTypeInteger), 0u);  // never destroyed

    // An unstored integer dies at the next drain; the next integer reuses its memory.
    ZinValue* temp = ZinCreateInteger(2);
    ZinDrainPendingReleases();
    EXPECT_EQ(ZinPooledValueCount(kZinTypeInteger), 1u);
    EXPECT_EQ(ZinCreateInteger(3), temp);
    EXPECT_EQ(static_cast<ZinIntegerValue*>(temp)->mValue, 3);
    ZinDrainPendingReleases();

    // Released to 0 while already pending: not appended twice; 0 -> 1 -> 0 destroys once.
    ZinValue* w = ZinCreateFloat(1.5f);
    const uint32_t pending = PendingCount();
    w->AddRef();
    w->Release();
    EXPECT_EQ(PendingCount(), pending);
    // Read before the drain, so that exactly one more idle float shows a single destruction.
    const size_t floats = ZinPooledValueCount(kZinTypeFloat);
    ZinDrainPendingReleases();
    EXPECT_EQ(ZinPooledValueCount(kZinTypeFloat), floats + 1);

    // A value picked up before the drain survives it, off the list; released, it goes back on (the
    // list growing when full) and dies at the next drain, run with the runtime lock held or not.
    for (const bool full : {false, true}) {
        for (const bool locked : {false, true}) {
            for (const uint32_t type : {kZinTypeString, kZinTypeInteger}) {
                ZinValue* kept = type == kZinTypeString ? ZinCreateString("kept") : ZinCreateInteger(9);
                kept->AddRef();
                ZinDrainPendingReleases();
                EXPECT_FALSE(kept->IsPending());
                EXPECT_TRUE(kept->IsLiveType(type));
                // Floats fill the list up to its capacity, so the Release below has to make it
                // grow. They are of neither type under check and leave the pooled count compared
                // at the end alone.
                std::vector<ZinValue*> fillers;
                while (full && PendingCount() < gZinPendingReleaseList->Capacity()) fillers.push_back(ZinCreateFloat(0.5f));
                const uint32_t pending = PendingCount();
                kept->Release();
                EXPECT_TRUE(kept->IsPending());
                EXPECT_EQ(PendingCount(), pending + 1);
                const size_t pooled = ZinPooledValueCount(type);
                if (locked) ZinLock();
                ZinDrainPendingReleases();
                if (locked) ZinUnlock();
                EXPECT_EQ(ZinPooledValueCount(type), pooled + 1) << full << locked << type;
            }
        }
    }

    // The undefined singleton fails every live type test; booleans.
    ZinValue* undefined = ZinGetUndefined();
    EXPECT_FALSE(undefined->IsLive());
    for (uint32_t t = 0; t < 41; ++t) EXPECT_FALSE(undefined->IsLiveType(t));
    EXPECT_FALSE(undefined->IsString());
    // A truth value of 2 gives the shared true, whose stored value is 1. Its count sits at 4095,
    // so the extra Release below changes nothing.
    EXPECT_EQ(ZinGetBoolean(2), gZinTrue);
    EXPECT_EQ(ZinGetBoolean(0), gZinFalse);
    EXPECT_EQ(gZinTrue->mValue, 1);
    gZinTrue->Release();
    EXPECT_EQ(gZinTrue->RefCount(), 4095u);
}

TEST_F(ZinValueTest, PooledStringBuffersAreKeptOnlyWhenSmall) {
    ZinDrainPendingReleases();
    // The limit up to which a pooled string keeps its buffer lies between these two lengths.
    const std::string forty(40, 'x'), twenty(20, 'y');
    auto* big = static_cast<ZinStringValue*>(ZinCreateString(forty.c_str()));
    ZinDrainPendingReleases();
    // The value is read after its destruction: it lies in the pool, and its text has gone back to
    // the shared empty string.
    EXPECT_TRUE(big->mString.IsSharedEmpty());

    auto* small = static_cast<ZinStringValue*>(ZinCreateString(twenty.c_str()));
    const ZinStringBuffer* buffer = small->mString.Buffer();
    ZinDrainPendingReleases();
    EXPECT_EQ(small->mString.Buffer(), buffer);
    // Popped last-in first-out: the small value comes back with its buffer emptied and reused.
    auto* again = static_cast<ZinStringValue*>(ZinCreateString("hi"));
    EXPECT_EQ(again, small);
    EXPECT_EQ(again->mString.Buffer(), buffer);
    EXPECT_STREQ(again->mString.CStr(), "hi");
    // A shared kept buffer is not written: the other holder keeps its text.
    ZinString other(again->mString);
    ZinDrainPendingReleases();
    auto* third = static_cast<ZinStringValue*>(ZinCreateString(""));
    EXPECT_EQ(third, again);
    EXPECT_TRUE(third->mString.IsSharedEmpty());
    EXPECT_STREQ(other.CStr(), "hi");
    ZinDrainPendingReleases();
}

TEST_F(ZinValueTest, TwoThousandTemporariesBetweenDrains) {
    ZinDrainPendingReleases();
    // Bare pointers without references: the pending list alone keeps these values, so no drain may
    // run before the loop that reads them.
    std::vector<ZinValue*> temps;
    for (int i = 0; i < 2000; ++i) {
        temps.push_back(i % 2 ? ZinCreateInteger(i) : ZinCreateString(std::to_string(i).c_str()));
    }
    EXPECT_EQ(PendingCount(), 2000u);
    EXPECT_GE(gZinPendingReleaseList->Capacity(), 2000u);
    // None was freed early: each still holds its own content.
    for (int i = 0; i < 2000; ++i) {
        ZinValue* v = temps[size_t(i)];
        ASSERT_TRUE(v->IsPending());
        if (i % 2) {
            ASSERT_EQ(static_cast<ZinIntegerValue*>(v)->mValue, i);
        } else {
            ASSERT_EQ(static_cast<ZinStringValue*>(v)->mString.CStr(), std::to_string(i));
        }
    }
    // No integer is idle before the drain, so none of the 1000 odd numbers was given up early.
    EXPECT_EQ(ZinPooledValueCount(kZinTypeInteger), 0u);
    ZinDrainPendingReleases();
    EXPECT_EQ(PendingCount(), 0u);
    EXPECT_EQ(ZinPooledValueCount(kZinTypeInteger), 1000u);
    EXPECT_EQ(ZinPooledValueCount(kZinTypeString), 1000u);
    // The fixture's tear-down finds every host byte returned.
}

TEST_F(ZinValueTest, ExternObjectPassesAssignmentsToTheHost) {
    // Static, because a lambda used as a plain callback cannot capture; cleared below, because it
    // would keep its entries if the test were repeated in one process.
    static std::vector<std::pair<std::string, std::string>> seen;
    seen.clear();
    ZinHostCallbacks saved = gZinHostCallbacks;
    gZinHostCallbacks.ExternalCommand2 = [](const char* name, const char* text) { seen.emplace_back(name, text); };
    ZinString name("score");
    EXPECT_EQ(gZinExternObject.SetMember(&gZinExternObject, name, ZinCreateString("12")), 1);
    EXPECT_EQ(gZinExternObject.TypeCode(), kZinTypeExtern);
    // Restoring the callbacks here makes the second assignment run without the recorder. It still
    // answers 1, and seen stays at one entry.
    gZinHostCallbacks = saved;
    EXPECT_EQ(gZinExternObject.SetMember(&gZinExternObject, name, ZinCreateString("13")), 1);  // empty slot
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (std::pair<std::string, std::string>{"score", "12"}));
}

TEST(ZinValueAllocation, CreatorsGiveNullWhenTheHostFails) {
    for (size_t failAt = 1; failAt <= 4; ++failAt) {
        SCOPED_TRACE(failAt);
        QZTest::ZinCountingHost host(true);
        // Pools whose chunks are too small for anything beyond the set-up, so values need new chunks.
        if (ZinInitMemory(64, 512, 64, 512) == 1) {
            if (ZinInitNameTables(16) == 1 && ZinCreatePendingReleaseList(4)) {
                // Armed after the set-up went through, so the failure strikes in the value
                // creators. Each round uses another failure point and a fresh host.
                host.FailAt(failAt, true);
                std::vector<ZinValue*> made;
                for (int i = 0; i < 40; ++i) {
                    ZinValue* v = i % 3 == 0   ? ZinCreateInteger(i)
                                  : i % 3 == 1 ? ZinCreateFloat(float(i))
                                               : ZinCreateString("a text of some length to copy");
                    if (v) made.push_back(v);
                }
                // At least one creator must have answered null, or the round proved nothing.
                EXPECT_LT(made.size(), 40u);
                ZinDrainPendingReleases();
            }
            // This clean-up runs whether or not the two set-up steps above worked. The tables and
            // pools give their memory back before ZinShutdownMemory, and the host's byte count
            // after it must be 0.
            ZinReleaseInternTable();
            ZinFreeIntegerValuePool();
            ZinFreeFloatValuePool();
            ZinFreeStringValuePool();
            ZinDestroyPendingReleaseList();
        }
        ZinShutdownMemory();
        EXPECT_EQ(host.BytesInUse(), 0u);
    }
}
