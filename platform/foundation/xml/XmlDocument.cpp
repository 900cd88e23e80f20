/*
 * Parses XML with libxml2 into a tree that XmlDocument owns, and reads it through XmlNode, a bare
 * pointer into that tree. Texts that are too long, malformed or carry a DOCTYPE end in an error
 * instead of a document. The node methods answer an empty text, a zero count or a null node when
 * there is nothing to give, so lookups can be chained and checked once at the end. XPath queries
 * run against the whole document with a context made for each call.
 */
#include "platform/foundation/xml/XmlDocument.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <climits>

namespace QZ::Platform::Foundation {

namespace {

xmlNodePtr Node(void* node) { return static_cast<xmlNodePtr>(node); }

// Lives on Parse's stack and is reached from the callback through the parser's _private pointer.
struct ParseState {
    bool mbDoctype = false;
};

// A DOCTYPE stops the parse at once: its subset is never read.
void RefuseSubset(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    xmlParserCtxtPtr parser = static_cast<xmlParserCtxtPtr>(context);
    static_cast<ParseState*>(parser->_private)->mbDoctype = true;
    xmlStopParser(parser);
}

// libxml2's messages would go to standard error; the caller gets an error result instead.
void Quiet(void*, const char*, ...) {}

}  // namespace

bool XmlNode::IsElement() const { return mNode && Node(mNode)->type == XML_ELEMENT_NODE; }

std::string XmlNode::Name() const {
    if (!mNode || !Node(mNode)->name) return std::string();
    // libxml2 keeps a declared namespace prefix apart from the name, so <p:item> answers "item".
    return reinterpret_cast<const char*>(Node(mNode)->name);
}

std::string XmlNode::StringValue() const {
    if (!mNode) return std::string();
    // xmlNodeGetContent returns a new copy that the caller must free, so the text is copied into
    // out before xmlFree.
    xmlChar* text = xmlNodeGetContent(Node(mNode));
    std::string out = text ? reinterpret_cast<const char*>(text) : "";
    xmlFree(text);
    return out;
}

// Text and comments between the elements are not counted, here or in ChildAt, so indices from 0 to
// the count less one fit both.
size_t XmlNode::ChildCount() const {
    size_t count = 0;
    if (mNode && Node(mNode)->type == XML_ELEMENT_NODE)
        for (xmlNodePtr child = Node(mNode)->children; child; child = child->next) count += child->type == XML_ELEMENT_NODE;
    return count;
}

XmlNode XmlNode::ChildAt(size_t index) const {
    if (!mNode || Node(mNode)->type != XML_ELEMENT_NODE) return XmlNode();
    for (xmlNodePtr child = Node(mNode)->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        // The index goes down only on elements. In <a>x<b/><c/></a> with index 1 the text is
        // passed over, b brings the index to 0, and c is returned.
        if (index-- == 0) return XmlNode(child);
    }
    return XmlNode();
}

XmlNode XmlNode::FirstChild(std::string_view name) const {
    for (size_t i = 0, n = ChildCount(); i < n; ++i) {
        const XmlNode child = ChildAt(i);
        if (child.Name() == name) return child;
    }
    return XmlNode();
}

std::vector<XmlNode> XmlNode::ElementsForName(std::string_view name) const {
    std::vector<XmlNode> found;
    for (size_t i = 0, n = ChildCount(); i < n; ++i) {
        const XmlNode child = ChildAt(i);
        if (child.Name() == name) found.push_back(child);
    }
    return found;
}

std::string XmlNode::Attribute(const char* name) const {
    if (!IsElement()) return std::string();
    // Looks only at attributes in no namespace, so p:id is not found under "id".
    xmlChar* value = xmlGetNoNsProp(Node(mNode), reinterpret_cast<const xmlChar*>(name));
    std::string out = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return out;
}

XmlDocument::~XmlDocument() { xmlFreeDoc(static_cast<xmlDocPtr>(mDocument)); }

Result<std::shared_ptr<XmlDocument>> XmlDocument::Parse(std::string_view text) {
    using Out = Result<std::shared_ptr<XmlDocument>>;
    if (text.size() > kMaxXmlBytes) return Out::Fail("XML text too long");
    xmlParserCtxtPtr parser = xmlNewParserCtxt();
    if (!parser) return Out::Fail("XML parser unavailable");
    ParseState state;
    parser->_private = &state;
    // Has to be set before the read: libxml2 calls internalSubset once it has the DOCTYPE's name
    // and identifiers, before the declarations inside it.
    parser->sax->internalSubset = RefuseSubset;
    parser->sax->error = Quiet;
    parser->sax->warning = Quiet;
    parser->vctxt.error = Quiet;
    parser->vctxt.warning = Quiet;
    // Unlike the handlers above, this one is not tied to the parser and stays set after Parse
    // returns.
    xmlSetGenericErrorFunc(nullptr, Quiet);
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    xmlDocPtr document = xmlCtxtReadMemory(parser, text.data(), int(text.size()), nullptr, nullptr, options);
    // Read before the parser is freed; the document is a separate allocation and outlives it.
    const bool wellFormed = parser->wellFormed != 0;
    xmlFreeParserCtxt(parser);
    // Tested before well-formedness, as a parse stopped at the DOCTYPE would otherwise be reported
    // as malformed. xmlFreeDoc accepts null, so the document needs no check of its own.
    if (state.mbDoctype || (document && (document->intSubset || document->extSubset))) {
        xmlFreeDoc(document);
        return Out::Fail("XML with a DOCTYPE is refused");
    }
    if (!document || !wellFormed) {
        xmlFreeDoc(document);
        return Out::Fail("malformed XML");
    }
    Out result;
    // make_shared cannot reach the private constructor. From here on the shared pointer frees the
    // tree.
    result.value.reset(new XmlDocument(document));
    return result;
}

XmlNode XmlDocument::Root() const { return XmlNode(xmlDocGetRootElement(static_cast<xmlDocPtr>(mDocument))); }

Result<std::vector<XmlNode>> XmlDocument::NodesForXPath(const std::string& expression) const {
    using Out = Result<std::vector<XmlNode>>;
    xmlXPathContextPtr context = xmlXPathNewContext(static_cast<xmlDocPtr>(mDocument));
    if (!context) return Out::Fail("XPath unavailable");
    xmlXPathObjectPtr found = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), context);
    Out result;
    // An expression such as count(//a) yields a number and is an error. One that matches nothing
    // still yields a node set, and so an empty list without an error.
    if (!found || found->type != XPATH_NODESET) {
        result.error = "XPath expression selects no nodes: " + expression;
    } else if (found->nodesetval) {
        for (int i = 0; i < found->nodesetval->nodeNr; ++i) result.value.push_back(XmlNode(found->nodesetval->nodeTab[i]));
    }
    xmlXPathFreeObject(found);
    xmlXPathFreeContext(context);
    return result;
}

}  // namespace QZ::Platform::Foundation
