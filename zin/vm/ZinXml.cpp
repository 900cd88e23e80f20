/*
 * Shows the nodes and documents of a host-supplied XML parser to script as objects. Each script
 * object holds a reference to one DOM node, and a member read turns the name into an id and builds
 * its answer from the node at that moment. Documents answer as nodes first and then with members
 * of their own; loading or parsing swaps the node they hold. gZinXmlParser may be null, in which
 * case documents simply stay without a node.
 */
#include "zin/vm/ZinXml.h"

#include <cstring>

#include "zin/vm/ZinArray.h"
#include "zin/vm/ZinCoreNatives.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinKeywords.h"
#include "zin/vm/ZinMembers.h"
#include "zin/vm/ZinRuntime.h"

ZinXmlParser* gZinXmlParser = nullptr;

namespace {

// The values must match the ids that ZinLookupXmlMember's keywords carry. Node members count from
// 1 and document members from 100; 0 stays free because GetMember reads it as no such member.
enum : int32_t {
    kAppendChild = 1, kAttributes, kChildNodes, kCloneNode, kFirstChild, kHasChildNodes, kInsertBefore, kLastChild,
    kNextSibling, kNodeName, kNodeType, kNodeValue, kParentNode, kPreviousSibling, kRemoveNode, kToString,
    kContentType = 100, kCreateElement, kCreateTextNode, kDocTypeDecl, kGetBytesTotal, kGetBytesLoaded, kIgnoreWhite,
    kLoad, kLoaded, kParseXml, kSend, kSendAndLoad, kStatus
};

// Children of one node at most; a longer list is cut.
constexpr int32_t kMaxChildren = 1 << 20;

// Null when there is no pool or the allocation fails, so callers have to test the result.
template <class T, class... Args>
T* NewInPool(Args... args) {
    void* memory = gZinObjectPool ? gZinObjectPool->AllocObject(sizeof(T)) : nullptr;
    return memory ? ZinConstructAt<T>(memory, args...) : nullptr;
}

// Makes a new script object at each call: reading firstChild twice gives two objects over the same
// DOM node.
ZinValue* NodeAnswer(ZinXmlDomNode* node) {
    if (!node) return gZinUndefined;
    ZinValue* v = ZinCreateXmlNode(node);
    return v ? v : gZinUndefined;
}

// A new String of the text, or "null" for none.
ZinValue* TextOrNull(bool present, const ZinString& text) {
    return present ? ZinStringAnswer(text) : ZinStringAnswer(ZinString("null"));
}

// The field is cleared before the release, so nothing that runs during the release finds the old
// node there, and a second call does nothing.
void DropNode(ZinXmlDomNode*& node) {
    ZinXmlDomNode* old = node;
    node = nullptr;
    if (old) old->Release();
}

// Copies the attributes as they are now. They go straight into the table because SetMember would
// write them back to the DOM node. The first empty name ends the list.
ZinValue* Attributes(ZinXmlDomNode* node) {
    ZinXmlAttributes* attributes = NewInPool<ZinXmlAttributes>(node);
    if (!attributes) return gZinUndefined;
    ZinString name, value;
    for (int32_t i = 0; node && node->Attribute(i, &name, &value); ++i) {
        if (name.IsEmpty()) break;
        attributes->mTable.Set(name, ZinStringAnswer(value));
    }
    return attributes;
}

// The array is a snapshot; children added to the node later do not appear in it.
ZinValue* ChildNodes(ZinXmlDomNode* node) {
    if (!node) return gZinUndefined;
    ZinArray* array = ZinNewArray(0, nullptr);
    if (!array) return gZinUndefined;
    for (int32_t i = 0; i < kMaxChildren; ++i) {
        ZinXmlDomNode* child = node->Child(i);
        if (!child) break;
        array->SetAt(i, NodeAnswer(child));
    }
    return array;
}

// Null means that the id is no node member, which lets a document go on to its own members. A
// missing node gives undefined, or the text "null" for the name and value.
ZinValue* NodeMember(ZinXmlDomNode* node, int32_t id) {
    ZinString text;
    switch (id) {
    case kAppendChild:
    case kCloneNode:
    case kInsertBefore:
    case kRemoveNode: return ZinMemberNative(ZinNativeSlot::XmlNodeNothing);
    case kHasChildNodes: return ZinMemberNative(ZinNativeSlot::XmlNodeHasChildNodes);
    case kToString: return ZinMemberNative(ZinNativeSlot::XmlNodeToString);
    case kAttributes: return Attributes(node);
    case kChildNodes: return ChildNodes(node);
    case kFirstChild: return NodeAnswer(node ? node->FirstChild() : nullptr);
    case kLastChild: return NodeAnswer(node ? node->LastChild() : nullptr);
    case kNextSibling: return NodeAnswer(node ? node->NextSibling() : nullptr);
    case kPreviousSibling: return NodeAnswer(node ? node->PreviousSibling() : nullptr);
    case kParentNode: return NodeAnswer(node ? node->ParentNode() : nullptr);
    // The text is passed by reference, so it is filled before TextOrNull looks at it, whichever
    // argument is evaluated first.
    case kNodeName: return TextOrNull(node && node->NodeName(&text), text);
    case kNodeValue: return TextOrNull(node && node->NodeValue(&text), text);
    case kNodeType: return node ? ZinIntegerAnswer(node->NodeType()) : gZinUndefined;
    default: return nullptr;
    }
}

ZinValue* DocumentMember(ZinXmlDomNode* document, int32_t id) {
    ZinString text;
    switch (id) {
    case kContentType: return TextOrNull(document && document->ContentType(&text), text);
    case kDocTypeDecl: return TextOrNull(document && document->DocTypeDecl(&text), text);
    case kIgnoreWhite: return document ? ZinGetBoolean(document->IgnoreWhite() ? 1 : 0) : gZinUndefined;
    case kLoaded: return document ? ZinGetBoolean(document->Loaded() ? 1 : 0) : gZinUndefined;
    case kStatus: return document ? ZinIntegerAnswer(document->Status()) : gZinUndefined;
    case kGetBytesTotal: return ZinMemberNative(ZinNativeSlot::XmlGetBytesTotal);
    case kGetBytesLoaded: return ZinMemberNative(ZinNativeSlot::XmlGetBytesLoaded);
    case kLoad: return ZinMemberNative(ZinNativeSlot::XmlLoad);
    case kParseXml: return ZinMemberNative(ZinNativeSlot::XmlParseXml);
    default: return nullptr;  // createElement, createTextNode, send and sendAndLoad answer nothing
    }
}

const ZinString* StringText(ZinValue* value) { return value && value->IsString() ? ZinStringOf(value) : nullptr; }

// Accepts document objects only; a plain node gives null.
ZinXmlNode* DocumentOf(ZinValue* self) {
    return self && self->IsLiveType(kZinTypeXml) ? static_cast<ZinXmlNode*>(self) : nullptr;
}

// The parser's document for the text replaces the object's; a parser giving none leaves it.
void ParseInto(ZinXmlNode* xml, const char* text) {
    ZinXmlDomNode* document = gZinXmlParser ? gZinXmlParser->Parse(text) : nullptr;
    if (!document) return;
    // The old document goes only now that a new one exists, so a failed parse keeps the previous
    // content.
    DropNode(xml->mNode);
    xml->mNode = document;  // the parser's reference moves in
    // This is the number getBytesTotal and getBytesLoaded report: "<a/>" counts 4.
    xml->mBytes = int32_t(std::strlen(text));
}

// The first argument's text when there is one and it is a string.
const ZinString* TextArgument(int32_t argumentCount) {
    return argumentCount >= 1 ? StringText(ZinGetArgument(0)) : nullptr;
}

}  // namespace

// The object takes its own reference to the node, which ClearReferences gives back.
ZinXmlNode::ZinXmlNode(uint32_t typeCode, ZinXmlDomNode* node) : ZinScriptObject(typeCode, 8), mNode(node) {
    if (mNode) mNode->AddRef();
}

void ZinXmlNode::ClearReferences() { DropNode(mNode); }

ZinValue* ZinXmlNode::GetMember(ZinValue* receiver, const ZinString& name) {
    if (!receiver) return nullptr;
    const int32_t id = ZinKeywordId(ZinLookupXmlMember(name.CStr(), name.Length()));
    if (id == 0) return nullptr;
    if (TypeCode() == kZinTypeXmlNode) return NodeMember(mNode, id);
    // A document answers as a node first (read with the node's type), then by its own members.
    SetHeaderBits(ZinHeader::kTypeMask, false);
    SetHeaderBits(uintptr_t(kZinTypeXmlNode) << ZinHeader::kTypeShift, true);
    ZinValue* answer = NodeMember(mNode, id);
    // The document type has to be back before anything else uses this object, because DocumentOf
    // recognises a document by it.
    SetHeaderBits(ZinHeader::kTypeMask, false);
    SetHeaderBits(uintptr_t(kZinTypeXml) << ZinHeader::kTypeShift, true);
    // For a node id whose answer is not live, DocumentMember returns null, since it knows only the
    // ids from 100 up.
    if (answer && answer->IsLive()) return answer;
    return DocumentMember(mNode, id);
}

// Only nodeName and nodeValue of a plain node reach the DOM, in any letter case and with a string
// value. The result is 1 even when nothing was changed, and ZinVariables::Set then stops, so no
// such write lands in the object's own table.
int ZinXmlNode::SetMember(ZinValue*, const ZinString& name, ZinValue* value) {
    const ZinString* text = StringText(value);
    if (TypeCode() != kZinTypeXmlNode || !mNode || !text) return 1;
    if (ZinStrCaseCompare(name.CStr(), "NodeName") == 0) {
        mNode->SetNodeName(text->CStr());
    } else if (ZinStrCaseCompare(name.CStr(), "NodeValue") == 0) {
        mNode->SetNodeValue(text->CStr());
    }
    return 1;
}

ZinXmlAttributes::ZinXmlAttributes(ZinXmlDomNode* node) : ZinScriptObject(kZinTypeXmlAttributes, 8), mNode(node) {
    if (mNode) mNode->AddRef();
}

void ZinXmlAttributes::ClearReferences() { DropNode(mNode); }

// The string goes to the DOM node and not into this object's table; reading attributes from the
// node again builds an object that reflects the node.
int ZinXmlAttributes::SetMember(ZinValue*, const ZinString& name, ZinValue* value) {
    const ZinString* text = StringText(value);
    if (mNode && text) mNode->SetAttribute(name.CStr(), text->CStr());
    return 1;
}

// The object is built with a null node so that the constructor takes no reference, and the
// parser's own is then stored. Without a source string the parser is called with null and the byte
// count is not set here.
ZinXmlNode* ZinCreateXml(ZinValue* source) {
    ZinXmlNode* xml = NewInPool<ZinXmlNode>(uint32_t(kZinTypeXml), static_cast<ZinXmlDomNode*>(nullptr));
    if (!xml || !gZinXmlParser) return xml;
    const ZinString* text = source && source->IsLiveType(kZinTypeString) ? ZinStringOf(source) : nullptr;
    xml->mNode = gZinXmlParser->Parse(text ? text->CStr() : nullptr);  // the parser's reference moves in
    if (xml->mNode && text) xml->mBytes = int32_t(text->Length());
    return xml;
}

ZinXmlNode* ZinCreateXmlNode(ZinXmlDomNode* node) { return NewInPool<ZinXmlNode>(uint32_t(kZinTypeXmlNode), node); }

// A node that has no text to give answers the string "null", not undefined.
ZinValue* ZinNativeXmlNodeToString(ZinValue* self, int32_t) {
    if (!self || !self->IsLiveType(kZinTypeXmlNode)) return gZinUndefined;
    ZinXmlDomNode* node = static_cast<ZinXmlNode*>(self)->mNode;
    ZinString text;
    return TextOrNull(node && node->Text(&text), text);
}

ZinValue* ZinNativeXmlNodeHasChildNodes(ZinValue* self, int32_t) {
    if (!self || !self->IsLiveType(kZinTypeXmlNode)) return gZinFalse;
    ZinXmlDomNode* node = static_cast<ZinXmlNode*>(self)->mNode;
    return ZinGetBoolean(node && node->HasChildNodes() ? 1 : 0);
}

ZinValue* ZinNativeXmlGetBytesTotal(ZinValue* self, int32_t) {
    ZinXmlNode* xml = DocumentOf(self);
    if (!xml) return gZinUndefined;
    return ZinIntegerAnswer(xml->mNode ? xml->mBytes : 0);
}

// The text is parsed in one piece, so the loaded count equals the total.
ZinValue* ZinNativeXmlGetBytesLoaded(ZinValue* self, int32_t argumentCount) {
    return ZinNativeXmlGetBytesTotal(self, argumentCount);
}

// The host returns the text within this call, and the document is replaced before it ends. The
// name must pass ZinIsHostSafeName before the host sees it. Script gets undefined on success and
// failure alike, and a failed load keeps the old document.
ZinValue* ZinNativeXmlLoad(ZinValue* self, int32_t argumentCount) {
    ZinXmlNode* xml = DocumentOf(self);
    const ZinString* url = TextArgument(argumentCount);
    if (!xml || !url || !ZinIsHostSafeName(url->CStr()) || !gZinHostCallbacks.LoadTextFile) return gZinUndefined;
    ZinValue* text = gZinHostCallbacks.LoadTextFile(url->CStr());
    const ZinString* loaded = StringText(text);
    if (loaded) ParseInto(xml, loaded->CStr());
    return gZinUndefined;
}

ZinValue* ZinNativeXmlParseXml(ZinValue* self, int32_t argumentCount) {
    ZinXmlNode* xml = DocumentOf(self);
    const ZinString* text = TextArgument(argumentCount);
    if (xml && text) ParseInto(xml, text->CStr());
    return gZinUndefined;
}
