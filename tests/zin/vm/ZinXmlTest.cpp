/*
 * Checks the script-visible XML objects on a running runtime, with sources parsed by a
 * libxml2-backed service that is installed for as long as a scope object lives. Each test creates
 * an Xml value from a source string, walks from it by member name, and compares the text of what
 * it reaches. Members are read through Get, chained by Path and turned into comparable text by
 * Text. Values come back borrowed, so one that must outlive a drain of the pending releases needs
 * its own AddRef.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/zin/vm/ZinLibXmlService.h"
#include "tests/zin/vm/ZinVmFixture.h"
#include "zin/vm/ZinArray.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinMembers.h"
#include "zin/vm/ZinToString.h"
#include "zin/vm/ZinXml.h"

using QZTest::ZinCallNative;

namespace {

class ZinXmlTest : public ZinRuntimeFixture {
protected:
    // The runtime goes down first, since values still held by it can keep documents alive; the
    // count of live documents must be zero only after that.
    void TearDown() override {
        ZinRuntimeFixture::TearDown();
        EXPECT_EQ(QZTest::ZinLibXmlParser::LiveDocuments(), 0);
    }
    // As a script reads a member: the built-in answer, else the member table, else undefined.
    static ZinValue* Get(ZinValue* object, const char* name) {
        if (ZinValue* v = object->GetMember(object, ZinString(name))) return v;
        ZinPropertyTable* table = object->GetPropertyTable();
        ZinValue* member = table ? table->Get(ZinString(name)) : nullptr;
        return member ? member : gZinUndefined;
    }
    // Keeps a null pointer ("nothing") apart from the undefined singleton ("undefined"); other
    // values go through the runtime's own string conversion.
    static std::string Text(ZinValue* v) {
        if (!v) return "nothing";
        if (v == gZinUndefined) return "undefined";
        ZinString s;
        ZinConvertText::ToString(v, s);
        return s.CStr();
    }
    // Stops at the first step that yields no live value and returns that value's text, so a break
    // early in the chain reads the same as a missing last member.
    static std::string Path(ZinValue* from, std::initializer_list<const char*> steps) {
        ZinValue* v = from;
        for (const char* step : steps) {
            v = Get(v, step);
            if (!v || !v->IsLive()) return Text(v);
        }
        return Text(v);
    }
};

TEST_F(ZinXmlTest, DocumentsAndNodesOverLibxml2) {
    QZTest::ZinXmlServiceScope service;
    ZinXmlNode* xml = ZinCreateXml(ZinCreateString("<menu id=\"m1\" size=\"3\"><item>One</item><item/>tail</menu>"));
    ASSERT_NE(xml, nullptr);
    // Holds the document across the whole test; the Release near the end gives this reference
    // back.
    xml->AddRef();
    ASSERT_NE(xml->mNode, nullptr);
    EXPECT_EQ(Path(xml, {"firstChild", "nodeName"}), "menu");
    EXPECT_EQ(Path(xml, {"firstChild", "nodeType"}), "1");
    EXPECT_EQ(Path(xml, {"firstChild", "attributes", "id"}), "m1");
    EXPECT_EQ(Path(xml, {"firstChild", "attributes", "size"}), "3");
    EXPECT_EQ(Path(xml, {"firstChild", "firstChild", "firstChild", "nodeValue"}), "One");
    // A text node has no name: the String "null".
    EXPECT_EQ(Path(xml, {"firstChild", "firstChild", "firstChild", "nodeName"}), "null");
    // Text would give "null" for a null value as well as for the String, so the type is checked
    // separately.
    EXPECT_TRUE(Get(Get(Get(Get(xml, "firstChild"), "firstChild"), "firstChild"), "nodeName")->IsString());
    EXPECT_EQ(Path(xml, {"firstChild", "lastChild", "nodeValue"}), "tail");
    EXPECT_EQ(Path(xml, {"firstChild", "firstChild", "nextSibling", "previousSibling", "firstChild", "nodeValue"}), "One");
    EXPECT_EQ(Path(xml, {"firstChild", "firstChild", "parentNode", "nodeName"}), "menu");
    EXPECT_EQ(Path(xml, {"firstChild", "nextSibling"}), "undefined");
    EXPECT_EQ(Path(xml, {"nodeName"}), "null");

    ZinValue* menu = Get(xml, "firstChild");
    ZinValue* children = Get(menu, "childNodes");
    ASSERT_TRUE(children->IsLiveType(kZinTypeArray));
    // Two item elements and the trailing text "tail": text counts as a child.
    EXPECT_EQ(static_cast<ZinArray*>(children)->Length(), 3);
    ZinValue* empty = Get(Get(menu, "firstChild"), "nextSibling");  // <item/>
    // A childless element answers with an empty array, not undefined.
    ZinValue* none = Get(empty, "childNodes");
    ASSERT_TRUE(none->IsLiveType(kZinTypeArray));
    EXPECT_EQ(static_cast<ZinArray*>(none)->Length(), 0);
    EXPECT_EQ(Text(ZinCallNative(ZinNativeXmlNodeHasChildNodes, empty, {})), "false");
    EXPECT_EQ(Text(ZinCallNative(ZinNativeXmlNodeHasChildNodes, menu, {})), "true");
    EXPECT_EQ(Text(ZinCallNative(ZinNativeXmlNodeToString, Get(menu, "firstChild"), {})), "<item>One</item>");
    EXPECT_EQ(menu->GetMember(menu, ZinString("toString")), ZinMemberNative(ZinNativeSlot::XmlNodeToString));
    // A self that is not an XML node gives undefined.
    EXPECT_EQ(Text(ZinCallNative(ZinNativeXmlNodeToString, ZinCreateInteger(1), {})), "undefined");

    // Document members.
    EXPECT_EQ(Text(Get(xml, "loaded")), "true");
    EXPECT_EQ(Text(Get(xml, "status")), "0");
    EXPECT_EQ(Text(Get(xml, "contentType")), "null");
    // Asked directly because Get would turn the null, meaning no built-in answer, into undefined.
    EXPECT_EQ(xml->GetMember(xml, ZinString("createElement")), nullptr);
    EXPECT_EQ(xml->GetMember(xml, ZinString("send")), nullptr);
    EXPECT_EQ(xml->TypeCode(), uint32_t(kZinTypeXml));

    // Writes: node name and value take Strings only; documents and other names drop everything.
    EXPECT_EQ(menu->SetMember(menu, ZinString("NODENAME"), ZinCreateString("list")), 1);
    EXPECT_EQ(Path(xml, {"firstChild", "nodeName"}), "list");
    ZinValue* text = Get(Get(menu, "firstChild"), "firstChild");
    EXPECT_EQ(text->SetMember(text, ZinString("nodeValue"), ZinCreateInteger(5)), 1);
    EXPECT_EQ(Text(Get(text, "nodeValue")), "One");
    EXPECT_EQ(text->SetMember(text, ZinString("nodeValue"), ZinCreateString("Uno")), 1);
    EXPECT_EQ(Text(Get(text, "nodeValue")), "Uno");
    EXPECT_EQ(xml->SetMember(xml, ZinString("onLoad"), ZinCreateString("x")), 1);
    EXPECT_EQ(xml->mTable.Get(ZinString("onLoad")), nullptr);
    ZinValue* attributes = Get(menu, "attributes");
    // The Integer 4 is dropped and size stays "3"; the String "4" is taken.
    EXPECT_EQ(attributes->SetMember(attributes, ZinString("size"), ZinCreateInteger(4)), 1);
    EXPECT_EQ(Path(menu, {"attributes", "size"}), "3");
    EXPECT_EQ(attributes->SetMember(attributes, ZinString("size"), ZinCreateString("4")), 1);
    EXPECT_EQ(Path(menu, {"attributes", "size"}), "4");

    // A view keeps its document after the Xml object goes.
    menu->AddRef();
    // Only menu has a reference of its own now, so the other borrowed values must not be used
    // after the drain. The edited "Uno" is still readable through it.
    xml->Release();
    ZinDrainPendingReleases();
    EXPECT_EQ(QZTest::ZinLibXmlParser::LiveDocuments(), 1);
    EXPECT_EQ(Path(menu, {"firstChild", "firstChild", "nodeValue"}), "Uno");
    menu->Release();
    ZinDrainPendingReleases();
    EXPECT_EQ(QZTest::ZinLibXmlParser::LiveDocuments(), 0);
}

TEST_F(ZinXmlTest, MalformedSourcesAndNoService) {
    {
        QZTest::ZinXmlServiceScope service;
        // The b element is still open at the closing a tag, so parsing fails: the object exists,
        // but its mNode is null.
        ZinXmlNode* broken = ZinCreateXml(ZinCreateString("<a><b></a>"));
        ASSERT_NE(broken, nullptr);
        EXPECT_EQ(broken->mNode, nullptr);
        EXPECT_EQ(Text(Get(broken, "loaded")), "undefined");
        EXPECT_EQ(Text(Get(broken, "firstChild")), "undefined");
        EXPECT_EQ(Text(Get(broken, "childNodes")), "undefined");
        // No source, or one that is not a String: an empty document.
        ZinXmlNode* empty = ZinCreateXml(ZinCreateInteger(5));
        ASSERT_NE(empty->mNode, nullptr);
        EXPECT_EQ(Text(Get(empty, "firstChild")), "undefined");
        // Drains while the service is still installed, so these objects do not outlast its scope.
        ZinDrainPendingReleases();
    }
    // With no service installed, even a well-formed source leaves mNode null.
    ZinXmlNode* none = ZinCreateXml(ZinCreateString("<a/>"));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->mNode, nullptr);
    EXPECT_EQ(Text(Get(none, "nodeName")), "null");
    EXPECT_EQ(Text(Get(none, "status")), "undefined");
    ZinXmlNode* orphan = ZinCreateXmlNode(nullptr);
    EXPECT_EQ(Text(Get(orphan, "childNodes")), "undefined");
    EXPECT_EQ(Text(Get(orphan, "nodeType")), "undefined");
    EXPECT_EQ(Text(ZinCallNative(ZinNativeXmlNodeToString, orphan, {})), "null");
    // With a null first argument, even nodeName gets no answer.
    EXPECT_EQ(orphan->GetMember(nullptr, ZinString("nodeName")), nullptr);
}

}  // namespace
