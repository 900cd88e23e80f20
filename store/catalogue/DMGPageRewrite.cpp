/*
 * Finds the images a catalogue page uses, names them by digest and turns the references into local
 * paths. CataloguePageImageSources parses the page into a tree and returns a comma-joined list,
 * which RewriteCataloguePage takes beside the page itself. The rewrite does not use the tree: it
 * finds background images by text search, then goes through the list, and edits the page as plain
 * text. Both routes test URLs with IsWebUrl and name them with CatalogueImageName.
 */
#include "store/catalogue/DMGPageRewrite.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <cctype>
#include <cstring>

#include "platform/foundation/value/Digest.h"
#include "platform/uikit/WebView.h"

namespace QZ::Store {

namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    // An empty `from` matches at every position, so the loop below would not end.
    if (from.empty()) return;
    // The search goes on after the inserted text: "&" becomes "&amp;", whose own "&" would
    // otherwise be found again without end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The HTML text carries a URL's "&" as "&amp;".
std::string AsInHtml(std::string url) {
    ReplaceAll(url, "&", "&amp;");
    return url;
}

bool IsQuote(char c) { return c == '\'' || c == '"'; }

// Collects the sources of the <img> elements under `node`, depth first (the document's order).
// The depth is bounded: the parser hands over a tree of any depth a page makes.
void CollectImages(xmlNodePtr node, const std::string& pageUrl, std::string& out, bool& first, int depth) {
    if (depth > 256) return;
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        if (node->name && xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>("img")) == 0) {
            std::string source;
            if (xmlChar* src = xmlGetProp(node, reinterpret_cast<const xmlChar*>("src"))) {
                // The attribute's text is copied before it is freed, as xmlGetProp hands over a
                // string the caller must release.
                const std::string written = reinterpret_cast<const char*>(src);
                xmlFree(src);
                source = written.empty() ? written : Platform::UI::ResolveUrl(pageUrl, written);
            }
            if (!first) out += ',';
            out += source;
            first = false;
        }
        // Siblings are handled by the loop, so the depth grows with nesting alone, not with the
        // number of elements.
        CollectImages(node->children, pageUrl, out, first, depth + 1);
    }
}

}  // namespace

std::string CatalogueImageName(const std::string& url) {
    std::string digest = Platform::Foundation::MD5HexString(url);
    // The cast matters because toupper is undefined for a negative char.
    for (char& c : digest) c = char(std::toupper(static_cast<unsigned char>(c)));
    return digest;
}

bool IsWebUrl(const std::string& url) {
    for (const char* prefix : {"http://", "https://"}) {
        const size_t length = std::strlen(prefix);
        if (url.size() < length) continue;
        bool same = true;
        for (size_t i = 0; i < length && same; ++i)
            same = std::tolower(static_cast<unsigned char>(url[i])) == prefix[i];
        if (same) return true;
    }
    return false;
}

std::string CataloguePageImageSources(const std::string& html, const std::string& pageUrl) {
    if (html.empty() || html.size() > Platform::UI::WebView::kMaxHtmlBytes) return {};
    htmlDocPtr document = htmlReadMemory(html.data(), int(html.size()), nullptr, "UTF-8",
                                         HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    if (!document) return {};
    std::string sources;
    bool first = true;
    // A document without a root element passes null here, which the walk's loop takes as nothing
    // to do.
    CollectImages(xmlDocGetRootElement(document), pageUrl, sources, first, 0);
    xmlFreeDoc(document);
    return sources;
}

std::string RewriteCataloguePage(std::string html, const std::string& imageSources,
                                 std::vector<CataloguePageImage>& images) {
    // Background images: each piece after a marker, up to its first ")".
    static const std::string kMarker = "background-image:url(";
    // The pieces are copied out before any replacement, because a replacement shifts the positions
    // the search relies on.
    std::vector<std::string> pieces;
    for (size_t at = html.find(kMarker); at != std::string::npos;) {
        const size_t start = at + kMarker.size();
        const size_t next = html.find(kMarker, start);
        std::string piece = html.substr(start, next == std::string::npos ? std::string::npos : next - start);
        const size_t close = piece.find(')');
        if (close != std::string::npos) piece.resize(close);
        pieces.push_back(std::move(piece));
        at = next;
    }
    for (const std::string& piece : pieces) {
        if (!IsWebUrl(!piece.empty() && IsQuote(piece.front()) ? piece.substr(1) : piece)) continue;
        const std::string name = CatalogueImageName(piece);
        images.push_back({piece, name});
        ReplaceAll(html, AsInHtml(piece), "'images/" + name + "'");
    }
    // Image elements, as the page's script reports their sources.
    size_t start = 0;
    // After the last entry `start` is one past the size, which ends the loop: "a,b" runs with 0
    // and 2, then stops at 4.
    while (start <= imageSources.size() && !imageSources.empty()) {
        const size_t comma = imageSources.find(',', start);
        const std::string url =
            imageSources.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        start = comma == std::string::npos ? imageSources.size() + 1 : comma + 1;
        // Empty entries, from images without a source, drop out here.
        if (!IsWebUrl(url)) continue;
        const std::string name = CatalogueImageName(url);
        images.push_back({url, name});
        // No quotes are added, unlike for backgrounds: those around the attribute's value stay in
        // the page.
        ReplaceAll(html, AsInHtml(url), "images/" + name);
    }
    return html;
}

}  // namespace QZ::Store
