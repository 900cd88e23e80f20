#pragma once
// A document-model service for the runtime's Xml classes over libxml2, for tests: the program
// installs none. Documents are parsed without network access or entity expansion.

#include "zin/vm/ZinXml.h"

namespace QZTest {

class ZinLibXmlParser final : public ZinXmlParser {
public:
    ZinXmlDomNode* Parse(const char* text) override;
    // Documents still referenced (views keep theirs alive).
    static int LiveDocuments();
};

// Installs the parser for a scope.
class ZinXmlServiceScope {
public:
    ZinXmlServiceScope() : mPrevious(gZinXmlParser) { gZinXmlParser = &mParser; }
    ~ZinXmlServiceScope() { gZinXmlParser = mPrevious; }
    ZinXmlServiceScope(const ZinXmlServiceScope&) = delete;
    ZinXmlServiceScope& operator=(const ZinXmlServiceScope&) = delete;

private:
    ZinLibXmlParser mParser;
    ZinXmlParser* mPrevious;
};

}  // namespace QZTest
