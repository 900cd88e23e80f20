/*
 * Checks the text format object through its member interface: which names it knows, what each
 * setter accepts, and what a read gives before and after a write. One object is carried through a
 * table of writes, so a row's expected result can depend on the rows before it.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/zin/vm/ZinVmFixture.h"
#include "zin/display/ZinDisplayHelpers.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinToString.h"

namespace {

class ZinTextFormatTest : public ZinRuntimeFixture {
protected:
    ZinTextFormatObject* NewFormat() {
        return ZinConstructAt<ZinTextFormatObject>(gZinObjectPool->AllocObject(sizeof(ZinTextFormatObject)));
    }
    // Keeps two kinds of missing apart: "nothing" is a null result, for a name the object does not
    // answer, and "undefined" is a known member without a value.
    static std::string Read(ZinTextFormatObject* f, const char* name) {
        ZinValue* v = f->GetMember(f, ZinString(name));
        if (!v) return "nothing";
        if (v == gZinUndefined) return "undefined";
        ZinString s;
        ZinConvertText::ToString(v, s);
        return s.CStr();
    }
    // Passes on the setter's result, which is 1 when the name was handled, even if the value
    // changed nothing.
    static int Write(ZinTextFormatObject* f, const char* name, ZinValue* value) {
        return f->SetMember(f, ZinString(name), value);
    }
};

TEST_F(ZinTextFormatTest, SetterRulesAndUnsetReads) {
    ZinTextFormatObject* f = NewFormat();
    for (const char* name : {"align", "bold", "color", "font", "indent", "italic", "leading", "leftMargin",
                             "rightMargin", "size", "underline", "tracking"}) {
        EXPECT_EQ(Read(f, name), "undefined") << name;
    }
    // The capitalised "Bold" belongs here because these names are matched by exact letter case.
    for (const char* name : {"blockIndent", "bullet", "tabStops", "target", "url", "Bold"}) {
        EXPECT_EQ(Read(f, name), "nothing") << name;
    }
    // Each row: member, value written, what the member reads afterwards (in sequence).
    const struct {
        const char* name;
        ZinValue* value;
        const char* reads;
    } rows[] = {
        {"bold", gZinTrue, "true"},
        {"italic", ZinCreateString("yes"), "undefined"},  // other text: value cleared, set bit kept
        {"bold", ZinCreateString("yes"), "true"},         // other text: nothing
        {"bold", gZinFalse, "false"},
        {"italic", gZinTrue, "true"},
        {"italic", ZinCreateString("x"), "false"},
        {"underline", ZinCreateInteger(1), "true"},
        {"underline", ZinCreateInteger(1), "false"},
        {"underline", ZinCreateString("false"), "false"},
        {"underline", ZinCreateString("true"), "true"},
        {"align", ZinCreateString("center"), "center"},
        {"align", ZinCreateString("justify"), "center"},
        {"align", gZinTrue, "left"},
        {"align", ZinCreateString("right"), "right"},
        {"align", ZinCreateString("none"), "undefined"},
        {"align", ZinCreateString("left"), "left"},
        {"align", gZinFalse, "undefined"},
        {"color", ZinCreateInteger(0x12345678), "3430008"},  // 0x345678
        {"font", ZinCreateString("Arial"), "Arial"},
        {"size", ZinCreateString("12.5"), "12.500000"},
        {"indent", ZinCreateFloat(3.7f), "3"},
        {"leftMargin", ZinCreateInteger(4), "4"},
        {"rightMargin", ZinCreateInteger(5), "5"},
        {"leading", ZinCreateInteger(2), "2"},
        {"leading", gZinUndefined, "undefined"},
        {"tracking", ZinCreateInteger(-1), "-1"},
        {"url", ZinCreateString("http://x"), "nothing"},
        {"target", ZinCreateString("_blank"), "nothing"},
    };
    for (const auto& row : rows) {
        // Rows for url and target also expect 1: the write is accepted, though a later read finds
        // nothing.
        EXPECT_EQ(Write(f, row.name, row.value), 1) << row.name;
        EXPECT_EQ(Read(f, row.name), row.reads) << row.name;
    }
    EXPECT_EQ(Write(f, "unknown", gZinTrue), 0);
    // A null first argument is refused for writing and reading alike, even with a name the object
    // knows.
    EXPECT_EQ(f->SetMember(nullptr, ZinString("bold"), gZinTrue), 0);
    EXPECT_EQ(f->GetMember(nullptr, ZinString("bold")), nullptr);
    // Nothing reached the member table.
    EXPECT_EQ(f->mTable.Get(ZinString("url")), nullptr);
    // Two reads of align are two values.
    Write(f, "align", ZinCreateString("right"));
    // Callers therefore have to compare the text and not the pointers.
    EXPECT_NE(f->GetMember(f, ZinString("align")), f->GetMember(f, ZinString("align")));
}

}  // namespace
