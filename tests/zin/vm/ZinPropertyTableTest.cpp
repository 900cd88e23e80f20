/*
 * Exercises a case-insensitive hash table of named values, then the script objects and the class
 * registry that are built on it. A name hashes to a home slot and may sit only within a window of
 * slots around it. Removal leaves a tombstone there, and a new name that finds its window full
 * makes the table grow. Helpers pick names by home slot to force collisions, and one test checks
 * long random runs against a std::map with lower-cased keys. Freshly created values carry no
 * reference and wait on a pending-release list, so the tests drain that list near their end, once
 * tables have taken or dropped what they were given.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/zin/vm/ZinVmFixture.h"
#include "zin/vm/ZinObject.h"
#include "zin/vm/ZinPropertyTable.h"

using ZinPropertyTableTest = ZinCoreFixture;

namespace {

// Lower-cases ASCII letters only ('A' is 65, 'a' is 97), to give the reference map one key for
// every spelling the table treats as the same name.
std::string Fold(std::string s) {
    for (char& c : s) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
}

// A table record of its own, as the registry and extension objects keep one.
struct Table {
    // Init records the capacity; the slot array itself may still be null afterwards, which
    // WindowFull allows for.
    explicit Table(int32_t capacity) { table.Init(capacity); }
    ~Table() { table.Clear(); }
    ZinPropertyTable table;
};

ZinValue* Int(int32_t n) { return ZinCreateInteger(n); }
// Reads a missing value as -1, so the tests store only numbers from 0 up. The cast is unchecked:
// the value must be null or an integer.
int32_t ZinPropertyTableIntOf(ZinValue* v) { return v ? static_cast<ZinIntegerValue*>(v)->mValue : -1; }

// Names whose home slot in a table of `capacity` is `home`.
std::vector<std::string> NamesHomedAt(int32_t capacity, int32_t home, size_t count, const char* prefix = "n") {
    std::vector<std::string> names;
    for (int i = 0; names.size() < count; ++i) {
        const std::string n = prefix + std::to_string(i);
        if ((ZinHashName(n.c_str()) & (capacity - 1)) == uint32_t(home)) names.push_back(n);
    }
    return names;
}

// Tells whether a new name would find no room, which is the condition for growth. Call it before
// Set, since Set may fill the last free slot or replace the array.
bool WindowFull(ZinPropertyTable& t, const std::string& name) {
    if (!t.Slots()) return false;
    int32_t lo, hi;
    // Both bounds are inclusive, hence the <= in the loop.
    t.Window(ZinHashName(name.c_str()) & (t.Capacity() - 1), &lo, &hi);
    for (int32_t i = lo; i <= hi; ++i) {
        if (!t.Slots()[i].IsUsed()) return false;  // empty or tombstone
    }
    return true;
}

}  // namespace

TEST_F(ZinPropertyTableTest, EdgeCases) {
    Table t(8);
    ZinPropertyTable& table = t.table;
    // Case-insensitive names.
    table.Set(ZinString("Name"), Int(1));
    EXPECT_EQ(ZinPropertyTableIntOf(table.Get(ZinString("name"))), 1);
    table.Set(ZinString("NAME"), Int(2));
    EXPECT_EQ(ZinPropertyTableIntOf(table.Get(ZinString("Name"))), 2);
    // The second spelling replaced the value in place and added no second entry.
    EXPECT_EQ(table.Count(), 1u);

    // The two links.
    ZinScriptObject* proto = ZinCreateObject(8);
    table.Set(ZinString("__PROTO__"), proto);
    EXPECT_EQ(table.Get(ZinString("__proto__")), proto);
    EXPECT_EQ(table.Proto(), proto);
    // The table holds exactly one reference to its link.
    EXPECT_EQ(proto->RefCount(), 1u);
    // Links are reachable by name but are not counted as members, so the count is still the 1 of
    // "name".
    EXPECT_EQ(table.Count(), 1u);
    ZinScriptObject* prototype = ZinCreateObject(8);
    table.Set(ZinString("Prototype"), prototype);
    EXPECT_EQ(table.Get(ZinString("prototype")), prototype);
    table.Remove(ZinString("__proto__"));
    EXPECT_EQ(table.Proto(), nullptr);
    EXPECT_EQ(table.Get(ZinString("__proto__")), nullptr);

    // Null values and the empty name are ignored.
    table.Set(ZinString("absent"), nullptr);
    table.Set(ZinString(""), Int(3));
    table.Remove(ZinString(""));
    EXPECT_EQ(table.Count(), 1u);
    EXPECT_EQ(table.Get(ZinString("")), nullptr);

    // SetIfAbsent keeps an existing value.
    EXPECT_EQ(ZinPropertyTableIntOf(table.SetIfAbsent(ZinString("name"), Int(9))), 2);
    EXPECT_EQ(ZinPropertyTableIntOf(table.SetIfAbsent(ZinString("other"), Int(9))), 9);

    table.Clear();
    EXPECT_EQ(table.Slots(), nullptr);
    // Clear drops the slot array and the links but keeps the capacity.
    EXPECT_EQ(table.Capacity(), 8);
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_EQ(table.Prototype(), nullptr);
    ZinDrainPendingReleases();
}

TEST_F(ZinPropertyTableTest, TombstonesEmptySlotsAndGrowth) {
    // Capacity 16: the window is the whole table. Two names homed at one slot.
    Table t(16);
    ZinPropertyTable& table = t.table;
    const std::vector<std::string> names = NamesHomedAt(16, 5, 3);
    table.Set(ZinString(names[0].c_str()), Int(0));
    table.Set(ZinString(names[1].c_str()), Int(1));
    EXPECT_EQ(table.FindIndex(ZinString(names[0].c_str())), 5);
    // The second name finds its home slot 5 taken and moves on to 6.
    EXPECT_EQ(table.FindIndex(ZinString(names[1].c_str())), 6);
    table.Remove(ZinString(names[0].c_str()));
    // A tombstone is recognised by the address of the one shared empty buffer, not by comparing
    // text. It differs from a slot never used, so a lookup knows to go on past it.
    EXPECT_TRUE(table.Slots()[5].mName == ZinString::SharedEmptyBuffer());  // tombstone
    EXPECT_EQ(ZinPropertyTableIntOf(table.Get(ZinString(names[1].c_str()))), 1);               // found past it
    // Set again: the first empty slot in the window is taken, not the tombstone.
    table.Set(ZinString(names[0].c_str()), Int(7));
    // Slot 5 is the tombstone and 6 holds the other name, so 7 is the first slot never used.
    EXPECT_EQ(table.FindIndex(ZinString(names[0].c_str())), 7);

    // A full window without empty slots reuses the tombstone.
    Table small(8);
    // Eight names fit whatever their hashes are, so at this capacity too the window spans the
    // whole table.
    for (int i = 0; i < 8; ++i) small.table.Set(ZinString(("m" + std::to_string(i)).c_str()), Int(i));
    EXPECT_EQ(small.table.Capacity(), 8);
    const int32_t removed = small.table.FindIndex(ZinString("m3"));
    small.table.Remove(ZinString("M3"));
    small.table.Set(ZinString("fresh"), Int(42));
    EXPECT_EQ(small.table.Capacity(), 8);
    EXPECT_EQ(small.table.FindIndex(ZinString("fresh")), removed);
    // A ninth distinct name grows the table to 16; tombstones vanish.
    small.table.Remove(ZinString("m5"));
    small.table.Set(ZinString("m5"), Int(5));  // back into its tombstone
    small.table.Remove(ZinString("m6"));
    small.table.Set(ZinString("another"), Int(43));  // the tombstone of m6
    // Both tombstones have been filled again, so all eight slots are in use: m0, m1, m2, m4, m5,
    // m7, fresh and another. Only now does a new name force growth.
    small.table.Set(ZinString("ninth"), Int(44));
    EXPECT_EQ(small.table.Capacity(), 16);
    int tombstones = 0;
    for (int32_t i = 0; i < 16; ++i) {
        tombstones += small.table.Slots()[i].mName == ZinString::SharedEmptyBuffer();
    }
    EXPECT_EQ(tombstones, 0);
    EXPECT_EQ(small.table.Count(), 9u);
    for (const char* n : {"m0", "m1", "m2", "m4", "m5", "m7", "fresh", "another", "ninth"}) {
        EXPECT_NE(small.table.Get(ZinString(n)), nullptr) << n;
    }
    ZinDrainPendingReleases();
}

TEST_F(ZinPropertyTableTest, NamesHomedAtBothEnds) {
    for (int32_t capacity : {32, 64}) {
        SCOPED_TRACE(capacity);
        Table t(capacity);
        ZinPropertyTable& table = t.table;
        std::vector<std::string> all;
        // Homes at the first two and last two slots make the window meet the ends of the array.
        // Six names for each of the four homes give 24 entries, which must fit without growth even
        // at capacity 32.
        for (int32_t home : {0, 1, capacity - 2, capacity - 1}) {
            for (const std::string& n : NamesHomedAt(capacity, home, 6)) all.push_back(n);
        }
        for (size_t i = 0; i < all.size(); ++i) ASSERT_TRUE(table.Set(ZinString(all[i].c_str()), Int(int32_t(i))));
        EXPECT_EQ(table.Capacity(), capacity);
        // Removes indexes 0, 3, 6 up to 21. The 16 names left must still be found past the 8
        // tombstones.
        for (size_t i = 0; i < all.size(); i += 3) table.Remove(ZinString(all[i].c_str()));
        for (size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ(ZinPropertyTableIntOf(table.Get(ZinString(all[i].c_str()))), i % 3 ? int32_t(i) : -1) << all[i];
        }
        // Crowd one end until it grows; everything is found again.
        std::vector<std::string> crowd = NamesHomedAt(capacity, capacity - 1, 40, "crowd");
        // Values from 1000 up cannot be mistaken for the 0 to 23 of the first set.
        for (size_t i = 0; i < crowd.size(); ++i) ASSERT_TRUE(table.Set(ZinString(crowd[i].c_str()), Int(1000 + int32_t(i))));
        EXPECT_GT(table.Capacity(), capacity);
        for (size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ(ZinPropertyTableIntOf(table.Get(ZinString(all[i].c_str()))), i % 3 ? int32_t(i) : -1) << all[i];
        }
        for (size_t i = 0; i < crowd.size(); ++i) EXPECT_EQ(ZinPropertyTableIntOf(table.Get(ZinString(crowd[i].c_str()))), 1000 + int32_t(i));
        ZinDrainPendingReleases();
    }
}

TEST_F(ZinPropertyTableTest, RandomOperationsAgainstAFoldedMap) {
    // Names crowded into few home slots of small tables, accessed in random case.
    std::vector<std::string> names;
    for (int i = 0; names.size() < 120; ++i) {
        const std::string n = "p" + std::to_string(i) + "q";
        // At most 24 of 256 homes are used, so 120 names share a home with about four others on
        // average, even once the table has grown to 256 slots.
        if ((ZinHashName(n.c_str()) & 255) < 24) names.push_back(n);
    }
    // A fixed seed makes a failing step repeat on the next run.
    std::mt19937 rng(44);
    auto randomCase = [&](std::string s) {
        for (char& c : s) {
            if (rng() & 1) c = char(std::toupper(c));
        }
        return s;
    };
    Table t(8);
    ZinPropertyTable& table = t.table;
    std::map<std::string, int32_t> reference;
    for (int step = 0; step < 100000; ++step) {
        const std::string name = randomCase(names[rng() % names.size()]);
        const ZinString zname(name.c_str());
        // Half of the steps set, three in ten remove and two in ten look up.
        const unsigned op = rng() % 10;
        if (op < 5) {
            // Capacity, newness and fullness are all read before Set, because Set changes each of
            // them.
            const int32_t before = table.Capacity();
            const bool isNew = reference.find(Fold(name)) == reference.end();
            const bool full = isNew && WindowFull(table, name);
            ASSERT_TRUE(table.Set(zname, Int(step)));
            reference[Fold(name)] = step;
            // Checks both directions: a full window must grow the table for a new name, and
            // nothing else may, neither replacing a value nor adding while an empty slot or
            // tombstone is left.
            ASSERT_EQ(table.Capacity() != before, full) << "growth only on a full window, step " << step;
        } else if (op < 8) {
            table.Remove(zname);
            reference.erase(Fold(name));
        } else {
            auto it = reference.find(Fold(name));
            ASSERT_EQ(ZinPropertyTableIntOf(table.Get(zname)), it == reference.end() ? -1 : it->second) << step;
        }
        ASSERT_EQ(table.Count(), reference.size());
        // The full walk is costly, so it runs on every sixteenth step and on each of the last 99.
        if (step % 16 == 0 || step > 99900) {
            std::map<std::string, int32_t> seen;
            for (ZinPropertySlot* s = table.First(); s; s = table.Next(s)) {
                // emplace reports false for a key already present, which catches a name living in
                // two slots, for example after a Set that took a free slot without finding the
                // existing entry.
                ASSERT_TRUE(seen.emplace(Fold(s->mName->mText), ZinPropertyTableIntOf(s->mValue)).second) << "enumerated twice";
            }
            ASSERT_EQ(seen, reference) << step;
        }
        // Each Set creates a value, so replaced and removed ones are freed along the way instead
        // of piling up for 100000 steps.
        if (step % 256 == 0) ZinDrainPendingReleases();
    }
    ZinDrainPendingReleases();
}

TEST_F(ZinPropertyTableTest, FailedGrowthLeavesTheTableAsItWas) {
    Table t(8);
    ZinPropertyTable& table = t.table;
    for (int i = 0; i < 8; ++i) table.Set(ZinString(("k" + std::to_string(i)).c_str()), Int(i));
    std::vector<std::pair<std::string, int32_t>> before;
    for (ZinPropertySlot* s = table.First(); s; s = table.Next(s)) before.emplace_back(s->mName->mText, ZinPropertyTableIntOf(s->mValue));
    // Kept to show that the failed Set leaves the very same array in place, not an equal copy.
    ZinPropertySlot* slots = table.Slots();
    // The slot array of 16 is 256 bytes, a small block: use up the chunks' room while the host fails
    // (the blocks go back with the pool).
    mHost.FailAt(1, true);
    // Takes blocks of the size the grown array needs until the pool returns null; the limit of
    // 4096 only bounds the loop.
    for (int i = 0; i < 4096 && gZinMainPool->Alloc(256); ++i) {
    }
    ZinString ninth("ninth");
    ZinValue* v = Int(8);
    EXPECT_FALSE(table.Set(ninth, v));
    // Ends the forced failures before the checks, which allocate again.
    mHost.FailAt(0);
    EXPECT_EQ(table.Slots(), slots);
    EXPECT_EQ(table.Capacity(), 8);
    std::vector<std::pair<std::string, int32_t>> after;
    for (ZinPropertySlot* s = table.First(); s; s = table.Next(s)) after.emplace_back(s->mName->mText, ZinPropertyTableIntOf(s->mValue));
    EXPECT_EQ(after, before);
    // The refused value holds no reference from the table, so the drain below can free it.
    EXPECT_EQ(v->RefCount(), 0u);
    ZinDrainPendingReleases();
}

TEST_F(ZinPropertyTableTest, ObjectsAndReferences) {
    const struct {
        uint32_t requested, capacity;
    } rounding[] = {{0, 0}, {5, 8}, {8, 8}, {9, 16}, {1, 1}, {3, 4}};
    for (const auto& r : rounding) {
        ZinScriptObject* o = ZinCreateObject(r.requested);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->mTable.Capacity(), int32_t(r.capacity)) << r.requested;
        // A new object has no slot array yet, so one without members costs no slot memory.
        EXPECT_EQ(o->mTable.Slots(), nullptr);
        EXPECT_TRUE(o->IsLiveType(kZinTypeObject));
        EXPECT_EQ(o->mFlags, 0u);
    }
    ZinDrainPendingReleases();
    // Nothing took a reference to these objects, so the drain frees them all and leaves the pool
    // empty for the leak check at the end.
    EXPECT_EQ(gZinObjectPool->FirstLiveObject(), nullptr);

    // An object's members, links and the type name reached through __proto__.
    ZinScriptObject* base = ZinCreateObject(8);
    ZinScriptObject* obj = ZinCreateObject(8);
    // The test's own reference keeps the object alive through the drains and is given back by the
    // Release at the end.
    obj->AddRef();
    obj->mTable.Set(ZinString("__proto__"), base);
    obj->mTable.Set(ZinString("x"), Int(1));
    obj->mTable.Set(ZinString("self"), obj);  // a cycle through a member
    EXPECT_STREQ(obj->GetTypeName(), "Object");
    EXPECT_EQ(obj->IsObject(), 1);
    obj->SetFlag(1);
    EXPECT_EQ(obj->GetFlag(), 1);
    EXPECT_EQ(obj->mFlags, ZinObjectFlags::kClassFlag);
    base->mTable.Set(ZinString("inherited"), Int(2));
    EXPECT_TRUE(ZinPropertyTable::HasInheritedMember(obj, ZinString("INHERITED")));
    // Only what lies behind __proto__ counts here: x is the object's own member, and an integer
    // has no chain to search.
    EXPECT_FALSE(ZinPropertyTable::HasInheritedMember(obj, ZinString("x")));
    EXPECT_FALSE(ZinPropertyTable::HasInheritedMember(ZinCreateInteger(1), ZinString("x")));
    // A __proto__ cycle does not recurse without end.
    base->mTable.Set(ZinString("__proto__"), obj);
    EXPECT_STREQ(obj->GetTypeName(), "Object");
    // The two objects would otherwise hold each other through their links, and releasing obj would
    // free neither.
    base->mTable.Remove(ZinString("__proto__"));

    // Static, so that the lambda can use it without a capture.
    static std::vector<std::string> tags;
    tags.clear();
    {
        ZinReferenceVisitorScope scope([](ZinValue*, ZinValue** slot, const char* tag, int kind) {
            if (*slot) tags.push_back(std::string(tag) + ":" + std::to_string(kind));
        });
        obj->EnumerateReferences();
    }
    // Enumeration follows slot order, which depends on the hashes, so the tags are sorted before
    // comparing. Links are reported with kind 0 and members with kind 1.
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ(tags, (std::vector<std::string>{"__proto__:0", "self:1", "x:1"}));
    EXPECT_EQ(gZinReferenceVisitor, nullptr);

    // Nested package objects.
    ZinValue* pkg = ZinPropertyTable::GetOrCreateObject(ZinString("com"), obj);
    ASSERT_NE(pkg, nullptr);
    EXPECT_EQ(ZinPropertyTable::GetOrCreateObject(ZinString("COM"), obj), pkg);
    EXPECT_EQ(ZinPropertyTable::GetOrCreateObject(ZinString("x"), obj), nullptr);  // an integer is there

    // Breaking the cycle and releasing frees everything.
    obj->mTable.Remove(ZinString("self"));
    obj->Release();
    ZinDrainPendingReleases();
    EXPECT_EQ(gZinObjectPool->FirstLiveObject(), nullptr);
}

namespace {
// A constructor stand-in that records the class names it is given.
struct NameRecorder final : ZinValue {
    // The recorder lives on the stack. Its starting count of 1 stands for the test's hold, so a
    // registry that lets go brings it back to 1 and never to 0; Free does nothing because the
    // storage is not the pool's.
    NameRecorder() : ZinValue(kZinTypeFunction) { SetRefCount(1); }
    void SetName(const ZinString& name) override { names.push_back(name.CStr()); }
    void Free() override {}
    int IsCollectable() override { return 0; }
    void EnumerateReferences() override {}
    std::vector<std::string> names;
};
}  // namespace

TEST_F(ZinPropertyTableTest, ClassRegistry) {
    NameRecorder first, second;
    ZinValue* name = ZinCreateString("Button");
    ZinValue* number = ZinCreateInteger(4);
    // Refused calls: one argument, a name that is no string, and three arguments. None of them
    // creates the registry, which appears with the first successful registration.
    EXPECT_EQ(ZinRegisterClassWith(1, name, nullptr), gZinFalse);
    EXPECT_EQ(ZinRegisterClassWith(2, number, &first), gZinFalse);
    EXPECT_EQ(ZinRegisterClassWith(3, name, &first), gZinFalse);
    EXPECT_EQ(gZinClassRegistry, nullptr);

    EXPECT_EQ(ZinRegisterClassWith(2, name, &first), gZinTrue);
    ASSERT_NE(gZinClassRegistry, nullptr);
    EXPECT_EQ(gZinClassRegistry->Capacity(), 8);
    EXPECT_EQ(gZinClassRegistry->Get(ZinString("button")), &first);
    EXPECT_EQ(first.names, (std::vector<std::string>{"Button"}));
    EXPECT_EQ(ZinRegisterClassWith(2, name, &second), gZinTrue);  // replaces
    EXPECT_EQ(gZinClassRegistry->Get(ZinString("Button")), &second);
    // Back to the recorder's own 1: the registry released the constructor it replaced.
    EXPECT_EQ(first.RefCount(), 1u);
    EXPECT_EQ(second.names, (std::vector<std::string>{"Button"}));
    EXPECT_EQ(ZinRegisterClassWith(2, name, gZinUndefined), gZinTrue);  // removes
    EXPECT_EQ(gZinClassRegistry->Get(ZinString("Button")), nullptr);
    EXPECT_EQ(second.RefCount(), 1u);
    {
        // A String object names a class as its text does.
        ZinStringObject wrapped(static_cast<ZinStringValue*>(ZinCreateString("Slider")));
        EXPECT_EQ(ZinRegisterClassWith(2, &wrapped, &first), gZinTrue);
        EXPECT_EQ(gZinClassRegistry->Get(ZinString("Slider")), &first);
        EXPECT_EQ(first.names, (std::vector<std::string>{"Button", "Slider"}));
        // Removes the entry so that first is back to its own reference before the registry goes.
        EXPECT_EQ(ZinRegisterClassWith(2, &wrapped, gZinUndefined), gZinTrue);
        // New values start on the pending-release list: this one leaves it alive, with its scope.
        wrapped.AddRef();
        ZinDrainPendingReleases();
    }
    ZinReleaseClassRegistry();
    EXPECT_EQ(gZinClassRegistry, nullptr);
    ZinDrainPendingReleases();
}
