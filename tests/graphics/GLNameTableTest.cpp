/*
 * Follows one name table through adding, lookup, removal, slot reuse and emptying. Each step
 * depends on the entries left by the one before, and a helper walks the table to show its order
 * after each change.
 */
#include "graphics/GLNameTable.h"

#include <gtest/gtest.h>

#include <vector>

using namespace QZ::Graphics;

namespace {

struct Record {
    int mId;
};

std::vector<uint32_t> Walk(GLNameTable<Record>& table) {
    std::vector<uint32_t> names;
    table.ForEach([&](uint32_t name, GLNameTable<Record>::Handle& handle) {
        names.push_back(name);
        EXPECT_NE(handle.mRecord, nullptr);
    });
    return names;
}

TEST(GLNameTable, NamesAreSlotsFoundDirectlyAndWalkedInCreationOrder) {
    GLNameTable<Record> table;
    // Zero translates to itself without being added, while any other name that was not handed out
    // gives kUnknownGLName.
    EXPECT_EQ(table.Translate(0), 0u);
    EXPECT_EQ(table.Translate(1), kUnknownGLName);
    const uint32_t a = table.Add(10, std::make_shared<Record>(Record{1}));
    const uint32_t b = table.Add(20, std::make_shared<Record>(Record{2}));
    const uint32_t c = table.Add(30, std::make_shared<Record>(Record{3}));
    // A handed-out name equal to either special value could not be told from no object or an
    // unknown one.
    for (uint32_t name : {a, b, c}) {
        EXPECT_NE(name, 0u);
        EXPECT_NE(name, kUnknownGLName);
    }
    EXPECT_EQ(table.Translate(b), 20u);
    EXPECT_EQ(table.Find(c)->mRecord->mId, 3);
    EXPECT_EQ(table.Find(c + 1), nullptr);
    EXPECT_EQ(table.Translate(c + 100), kUnknownGLName);
    EXPECT_EQ(Walk(table), (std::vector<uint32_t>{a, b, c}));

    // A deleted object's name is unknown; its slot serves the next object, which walks last.
    std::weak_ptr<Record> gone = table.Find(b)->mRecord;
    // The table holds the only shared reference to the record, so removal must free it at once and
    // expire the weak pointer.
    EXPECT_TRUE(table.Remove(b));
    EXPECT_TRUE(gone.expired());
    EXPECT_FALSE(table.Remove(b));
    EXPECT_EQ(table.Find(b), nullptr);
    EXPECT_EQ(table.Translate(b), kUnknownGLName);
    EXPECT_EQ(Walk(table), (std::vector<uint32_t>{a, c}));
    const uint32_t d = table.Add(40, std::make_shared<Record>(Record{4}));
    EXPECT_EQ(d, b);
    EXPECT_EQ(table.Translate(d), 40u);
    // d has the same number as b but walks after c, so the order follows creation and not the
    // names.
    EXPECT_EQ(Walk(table), (std::vector<uint32_t>{a, c, d}));
    EXPECT_EQ(table.Count(), 3u);

    // A walk may remove the object it visits.
    table.ForEach([&](uint32_t name, GLNameTable<Record>::Handle&) {
        // c stands between two live entries here, so its removal has to join a to d.
        if (name == c) table.Remove(name);
    });
    EXPECT_EQ(Walk(table), (std::vector<uint32_t>{a, d}));
    table.Remove(a);
    table.Remove(d);
    EXPECT_EQ(Walk(table), std::vector<uint32_t>{});
    EXPECT_EQ(table.Count(), 0u);
}

}  // namespace
