/*
 * Puts the runtime's XML node interface on top of a libxml2 tree. Parse builds the tree and
 * returns the wrapper of its document node with one reference taken; the navigation methods make
 * further wrappers on demand through the owning document. References count on the document, so
 * holding one wrapper keeps the whole tree alive, and the last Release frees tree and wrappers
 * together. Navigation takes no reference itself, so a caller that keeps a node must call AddRef
 * on it.
 */
#include "tests/zin/vm/ZinLibXmlService.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <map>
#include <memory>

namespace QZTest {
namespace {

int gLiveDocuments = 0;

class Document;

// One wrapper per libxml2 node, owned by its document; references count on the document.
class Node final : public ZinXmlDomNode {
public:
    Node(Document* document, xmlNodePtr node) : mDocument(document), mNode(node) {}
    void AddRef() override;
    void Release() override;
    bool Attribute(int32_t index, ZinString* name, ZinString* value) override {
        if (mNode->type != XML_ELEMENT_NODE) return false;
        xmlAttrPtr a = mNode->properties;
        for (int32_t i = 0; a && i < index; ++i) a = a->next;
        if (!a) return false;
        name->AssignCString(reinterpret_cast<const char*>(a->name));
        // libxml2 stores an attribute's value as child nodes; this joins them into one string that
        // must be freed here. An attribute with no children yields null, which is answered as
        // empty text.
        xmlChar* text = xmlNodeListGetString(mNode->doc, a->children, 1);
        value->AssignCString(text ? reinterpret_cast<const char*>(text) : "");
        xmlFree(text);
        return true;
    }
    void SetAttribute(const char* name, const char* value) override {
        if (mNode->type == XML_ELEMENT_NODE) xmlSetProp(mNode, Chars(name), Chars(value));
    }
    ZinXmlDomNode* Child(int32_t index) override {
        xmlNodePtr c = mNode->children;
        for (int32_t i = 0; c && i < index; ++i) c = c->next;
        return Wrap(c);
    }
    ZinXmlDomNode* FirstChild() override { return Wrap(mNode->children); }
    ZinXmlDomNode* LastChild() override { return Wrap(mNode->last); }
    ZinXmlDomNode* NextSibling() override { return mNode->type == XML_DOCUMENT_NODE ? nullptr : Wrap(mNode->next); }
    ZinXmlDomNode* PreviousSibling() override { return mNode->type == XML_DOCUMENT_NODE ? nullptr : Wrap(mNode->prev); }
    ZinXmlDomNode* ParentNode() override { return mNode->type == XML_DOCUMENT_NODE ? nullptr : Wrap(mNode->parent); }
    bool NodeName(ZinString* out) override {
        if (mNode->type != XML_ELEMENT_NODE) return false;  // text and documents have no name
        return out->AssignCString(reinterpret_cast<const char*>(mNode->name));
    }
    void SetNodeName(const char* name) override {
        if (mNode->type == XML_ELEMENT_NODE) xmlNodeSetName(mNode, Chars(name));
    }
    int32_t NodeType() override { return int32_t(mNode->type); }
    bool NodeValue(ZinString* out) override {
        if (mNode->type != XML_TEXT_NODE && mNode->type != XML_CDATA_SECTION_NODE) return false;
        return out->AssignCString(mNode->content ? reinterpret_cast<const char*>(mNode->content) : "");
    }
    void SetNodeValue(const char* value) override {
        if (mNode->type == XML_TEXT_NODE) xmlNodeSetContent(mNode, Chars(value));
    }
    bool Text(ZinString* out) override {
        xmlBufferPtr buffer = xmlBufferCreate();
        if (!buffer) return false;
        bool any = false;
        if (mNode->type == XML_DOCUMENT_NODE) {
            // The dump stands left of the || so that each child is appended even after one has
            // succeeded. A document without children leaves any false, so out stays untouched.
            for (xmlNodePtr c = mNode->children; c; c = c->next) any = xmlNodeDump(buffer, mNode->doc, c, 0, 0) >= 0 || any;
        } else {
            any = xmlNodeDump(buffer, mNode->doc, mNode, 0, 0) >= 0;
        }
        if (any) out->AssignCString(reinterpret_cast<const char*>(xmlBufferContent(buffer)));
        xmlBufferFree(buffer);
        return any;
    }
    bool HasChildNodes() override { return mNode->children != nullptr; }
    bool ContentType(ZinString*) override { return false; }
    bool DocTypeDecl(ZinString*) override { return false; }
    bool IgnoreWhite() override { return false; }
    bool Loaded() override { return mNode->type == XML_DOCUMENT_NODE; }
    int32_t Status() override { return 0; }

private:
    static const xmlChar* Chars(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
    ZinXmlDomNode* Wrap(xmlNodePtr node);
    Document* mDocument;
    xmlNodePtr mNode;
};

class Document {
public:
    explicit Document(xmlDocPtr doc) : mDoc(doc) { ++gLiveDocuments; }
    ~Document() {
        mNodes.clear();
        xmlFreeDoc(mDoc);
        --gLiveDocuments;
    }
    Node* Wrap(xmlNodePtr node) {
        if (!node) return nullptr;
        // Keyed by node address, so visiting a node again yields the same wrapper pointer.
        std::unique_ptr<Node>& slot = mNodes[node];
        if (!slot) slot = std::make_unique<Node>(this, node);
        return slot.get();
    }
    xmlDocPtr mDoc;
    int mReferences = 0;
    std::map<xmlNodePtr, std::unique_ptr<Node>> mNodes;
};

void Node::AddRef() { ++mDocument->mReferences; }
void Node::Release() {
    // The document owns this wrapper too, so no member may be touched after the delete.
    if (--mDocument->mReferences == 0) delete mDocument;
}
ZinXmlDomNode* Node::Wrap(xmlNodePtr node) { return mDocument->Wrap(node); }

}  // namespace

ZinXmlDomNode* ZinLibXmlParser::Parse(const char* text) {
    const char* source = text ? text : "";
    // Null or empty text gives a document without children, since libxml2 rejects empty input.
    // Text that is not well formed gives nullptr, because no recovery option is set.
    xmlDocPtr doc = *source ? xmlReadMemory(source, int(std::strlen(source)), "zin.xml", nullptr,
                                            XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING)
                            : xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    if (!doc) return nullptr;
    auto* document = new Document(doc);
    // xmlDoc starts with the same fields as xmlNode, up to doc, so type, children and links can be
    // read through the cast. Later fields such as properties and content differ and need a type
    // check first.
    Node* root = document->Wrap(reinterpret_cast<xmlNodePtr>(doc));
    root->AddRef();
    return root;
}

int ZinLibXmlParser::LiveDocuments() { return gLiveDocuments; }

}  // namespace QZTest
