#pragma once
// Scripts' XML: `Xml` documents (type 25), `XmlNode` views (type 24) and `XmlAttributes` (type 26)
// over the document model that an XML parser service supplies. The runtime only calls the node
// interface below; without a service an Xml object has no document.

#include <cstdint>

#include "zin/vm/ZinObject.h"

// A node of the service's document model. Views hold a counted reference, and a node keeps its
// document alive; nodes handed out by the navigation calls are borrowed from their document.
class ZinXmlDomNode {
public:
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    // The index-th attribute (0 first); false past the last.
    virtual bool Attribute(int32_t index, ZinString* name, ZinString* value) = 0;
    virtual void SetAttribute(const char* name, const char* value) = 0;
    // The index-th child in document order, or null.
    virtual ZinXmlDomNode* Child(int32_t index) = 0;
    virtual ZinXmlDomNode* FirstChild() = 0;
    virtual ZinXmlDomNode* LastChild() = 0;
    virtual ZinXmlDomNode* NextSibling() = 0;
    virtual ZinXmlDomNode* PreviousSibling() = 0;
    virtual ZinXmlDomNode* ParentNode() = 0;
    // Name and value texts; false for none.
    virtual bool NodeName(ZinString* out) = 0;
    virtual void SetNodeName(const char* name) = 0;
    virtual int32_t NodeType() = 0;
    virtual bool NodeValue(ZinString* out) = 0;
    virtual void SetNodeValue(const char* value) = 0;
    // The node's markup; false when it produces none.
    virtual bool Text(ZinString* out) = 0;
    virtual bool HasChildNodes() = 0;
    // Of document nodes.
    virtual bool ContentType(ZinString* out) = 0;
    virtual bool DocTypeDecl(ZinString* out) = 0;
    virtual bool IgnoreWhite() = 0;
    virtual bool Loaded() = 0;
    virtual int32_t Status() = 0;

protected:
    ~ZinXmlDomNode() = default;
};

// The process-wide parser: a document node (one reference for the caller) or null.
class ZinXmlParser {
public:
    virtual ZinXmlDomNode* Parse(const char* text) = 0;

protected:
    ~ZinXmlParser() = default;
};
// None unless the host installs one (this game's does not).
extern ZinXmlParser* gZinXmlParser;

// XmlNode (24) and Xml (25): the node viewed, counted.
struct ZinXmlNode final : ZinScriptObject {
    ZinXmlNode(uint32_t typeCode, ZinXmlDomNode* node);
    ~ZinXmlNode() override { ClearReferences(); }
    ZinValue* GetMember(ZinValue* receiver, const ZinString& name) override;
    // Always handled: "NodeName" and "NodeValue" (any case) of a node take a String's text;
    // everything else is dropped.
    int SetMember(ZinValue* receiver, const ZinString& name, ZinValue* value) override;
    void ClearReferences() override;
    void Free() override { ZinDeleteFromPool(this, gZinObjectPool); }
    ZinXmlDomNode* mNode;
    void* mReserved = nullptr;
    int32_t mBytes = 0;  // a document's: the length of the text it was parsed from
};

// XmlAttributes (26): one String member per attribute; writes of Strings go to the node.
struct ZinXmlAttributes final : ZinScriptObject {
    explicit ZinXmlAttributes(ZinXmlDomNode* node);
    ~ZinXmlAttributes() override { ClearReferences(); }
    int SetMember(ZinValue* receiver, const ZinString& name, ZinValue* value) override;
    void ClearReferences() override;
    void Free() override { ZinDeleteFromPool(this, gZinObjectPool); }
    ZinXmlDomNode* mNode;
};

// A new Xml document from the source (a live String is parsed; otherwise the parser gets no text);
// null without memory.
ZinXmlNode* ZinCreateXml(ZinValue* source);
// A new XmlNode viewing the node; null without memory.
ZinXmlNode* ZinCreateXmlNode(ZinXmlDomNode* node);

// The document's natives: the byte counts of its text (0 without a document; a load is complete
// when it returns, so both agree), load (a name the host may see, its text from slot 16) and
// parseXml, each replacing the document when the parser gives one.
ZinValue* ZinNativeXmlGetBytesTotal(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeXmlGetBytesLoaded(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeXmlLoad(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeXmlParseXml(ZinValue* self, int32_t argumentCount);

ZinValue* ZinNativeXmlNodeToString(ZinValue* self, int32_t argumentCount);
ZinValue* ZinNativeXmlNodeHasChildNodes(ZinValue* self, int32_t argumentCount);
