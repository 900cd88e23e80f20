#pragma once
// XML documents with XPath over libxml2, for the backend's XML answers. Parsing never touches
// the network, substitutes no entity and refuses any document with a DOCTYPE (so no entity is
// ever declared, let alone expanded); input is capped at kMaxXmlBytes.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/value/Result.h"

namespace QZ::Platform::Foundation {

class XmlDocument;

// A node of a document, valid while the document lives.
class XmlNode {
public:
    XmlNode() = default;
    bool IsNull() const { return mNode == nullptr; }
    bool IsElement() const;
    std::string Name() const;
    // The text of the node and all its descendants.
    std::string StringValue() const;
    // Element children only.
    size_t ChildCount() const;
    XmlNode ChildAt(size_t index) const;
    // The first element child of that name, or a null node.
    XmlNode FirstChild(std::string_view name) const;
    std::vector<XmlNode> ElementsForName(std::string_view name) const;
    // The attribute's text; empty when absent.
    std::string Attribute(const char* name) const;

private:
    friend class XmlDocument;
    explicit XmlNode(void* node) : mNode(node) {}
    void* mNode = nullptr;
};

class XmlDocument {
public:
    static constexpr size_t kMaxXmlBytes = 16u << 20;

    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    static Result<std::shared_ptr<XmlDocument>> Parse(std::string_view text);
    XmlNode Root() const;
    // The nodes an XPath expression selects, in document order; an error for a bad expression
    // or one that selects no node set.
    Result<std::vector<XmlNode>> NodesForXPath(const std::string& expression) const;

private:
    explicit XmlDocument(void* document) : mDocument(document) {}
    void* mDocument;
};

}  // namespace QZ::Platform::Foundation
