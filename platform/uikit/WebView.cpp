/*
 * Flattens HTML into plain text and a list of links, and turns taps on those links into
 * navigations the delegate may refuse. Each load goes through Parse, which empties the old page
 * and has Walk append text and record every link as a byte range of it. SetLinkAreas supplies the
 * rectangles that LinkAt searches, each naming its link by index. Areas and the pressed link refer
 * to mLinks, so they are reset whenever it is rebuilt.
 */
#include "platform/uikit/WebView.h"

#include <curl/curl.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstring>

namespace QZ::Platform::UI {

namespace {

// Collapses a run of blanks to one space, also across calls, because it looks at what `out`
// already ends with: "a " and then " b" give "a b". No blank is added at the start of the text or
// of a line.
void AppendText(std::string& out, const char* text) {
    for (const char* c = text; *c; ++c) {
        const bool blank = *c == ' ' || *c == '\n' || *c == '\t' || *c == '\r';
        if (blank) {
            if (!out.empty() && out.back() != ' ' && out.back() != '\n') out += ' ';
        } else {
            out += *c;
        }
    }
}

// How an element breaks the text around it: 0 it runs on, 1 it stands on lines of its own,
// 2 an empty line sets it apart (a heading or a paragraph). A table's row is a line, its cells
// blanks apart.
int BreakAround(const char* name) {
    // Lower case, as libxml2's HTML parser delivers element names; strcmp would miss any other
    // spelling.
    static const char* const kLines[] = {"address", "article", "aside", "body", "caption", "dd", "div", "dt", "figcaption",
                                         "figure", "footer", "form", "header", "li", "main", "nav", "section", "tr"};
    static const char* const kParagraphs[] = {"blockquote", "dl", "h1", "h2", "h3", "h4", "h5", "h6", "hr", "ol", "p", "pre", "table", "ul"};
    for (const char* paragraph : kParagraphs)
        if (std::strcmp(name, paragraph) == 0) return 2;
    for (const char* line : kLines)
        if (std::strcmp(name, line) == 0) return 1;
    return 0;
}

// Ends the text's last line (the blank closing it dropped), leaving `lines` line ends in a row;
// nothing at the start.
void BreakLines(std::string& out, int lines) {
    if (lines == 0) return;
    if (!out.empty() && out.back() == ' ') out.pop_back();
    if (out.empty()) return;
    // Line ends already there count, so neighbouring breaks merge: a closing and an opening
    // paragraph ask for 2 each, and the text gets two line ends, not four.
    int ends = 0;
    for (auto c = out.rbegin(); c != out.rend() && *c == '\n'; ++c) ++ends;
    for (; ends < lines; ++ends) out += '\n';
}

// Two bytes are enough here, since AppendText has turned tabs and returns into spaces.
bool IsBlankByte(char c) { return c == ' ' || c == '\n'; }

// Goes through siblings in the loop and children by recursion, so text and links come out in
// document order. A null node, as from an empty element, does nothing.
void Walk(xmlNodePtr node, std::string& text, std::vector<WebView::Link>& links, const std::string& base) {
    for (; node; node = node->next) {
        if (node->type == XML_TEXT_NODE && node->content) {
            AppendText(text, reinterpret_cast<const char*>(node->content));
            continue;
        }
        if (node->type != XML_ELEMENT_NODE) continue;
        const char* name = reinterpret_cast<const char*>(node->name);
        if (std::strcmp(name, "script") == 0 || std::strcmp(name, "style") == 0 || std::strcmp(name, "head") == 0) continue;
        if (std::strcmp(name, "br") == 0) {
            // Each break ends a line, so two in a row leave an empty one.
            if (!text.empty() && text.back() == ' ') text.pop_back();
            if (!text.empty()) text += '\n';
            continue;
        }
        const bool cell = std::strcmp(name, "td") == 0 || std::strcmp(name, "th") == 0;
        if (cell) AppendText(text, " ");
        const int lines = BreakAround(name);
        BreakLines(text, lines);
        // The value is a copy that must be freed with xmlFree. An anchor without href gives null
        // and is walked as ordinary text.
        xmlChar* href = std::strcmp(name, "a") == 0 ? xmlGetProp(node, reinterpret_cast<const xmlChar*>("href")) : nullptr;
        if (!href) {
            Walk(node->children, text, links, base);
            BreakLines(text, lines);
            if (cell) AppendText(text, " ");
            continue;
        }
        // Kept as an index, not a reference: the walk below may add links and move the vector's
        // storage.
        const size_t at = links.size();
        const std::string written = reinterpret_cast<const char*>(href);
        xmlFree(href);
        links.push_back({written, ResolveUrl(base, written), {}, 0, 0});
        size_t begin = text.size();
        Walk(node->children, text, links, base);
        size_t end = text.size();
        begin = std::min(begin, end);  // a block inside may have dropped the blank before it
        while (begin < end && IsBlankByte(text[begin])) ++begin;
        while (end > begin && IsBlankByte(text[end - 1])) --end;
        // The range leaves out blanks at both ends. After "Hi ", a link around a paragraph "x"
        // makes the text "Hi", two line ends, "x", two line ends; begin goes from 3 to 4, end from
        // 7 to 5, and the link's text is "x".
        links[at].mText = text.substr(begin, end - begin);
        links[at].mBegin = begin;
        links[at].mEnd = end;
    }
}

}  // namespace

// Returns the href as written when it can't be resolved, for instance a relative one with an empty
// base.
std::string ResolveUrl(const std::string& base, const std::string& href) {
    CURLU* url = curl_url();
    std::string out = href;
    if (url) {
        bool ok = true;
        if (!base.empty()) ok = curl_url_set(url, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK;
        // Setting a URL on a handle that already holds one resolves it against the first: with a
        // base path of /a/b.html, "c.html" becomes /a/c.html.
        if (ok && curl_url_set(url, CURLUPART_URL, href.c_str(), 0) == CURLUE_OK) {
            char* full = nullptr;
            if (curl_url_get(url, CURLUPART_URL, &full, 0) == CURLUE_OK && full) out = full;
            curl_free(full);
        }
        curl_url_cleanup(url);
    }
    return out;
}

void WebView::LoadHtmlString(const std::string& html, const std::string& baseUrl) {
    // Stands in for the page's address only; mBase stays empty, so links aren't resolved against
    // it.
    const std::string shown = baseUrl.empty() ? "about:blank" : baseUrl;
    // Asked before anything changes, so a refusal leaves the present page whole.
    if (mpDelegate && !mpDelegate->ShouldStartLoad(*this, shown, NavigationType::kOther)) return;
    if (mpDelegate) mpDelegate->DidStartLoad(*this);
    // HTML over the limit still replaces the old page, with an empty one, and the delegate hears
    // of a failure instead of a finish.
    mHtml = html.size() > kMaxHtmlBytes ? std::string() : html;
    mBase = baseUrl;
    mUrl = shown;
    Parse();
    if (mpDelegate) {
        if (html.size() > kMaxHtmlBytes) mpDelegate->DidFailLoad(*this, -1103);  // resource too large
        else mpDelegate->DidFinishLoad(*this);
    }
}

void WebView::LoadRequest(const std::string& url) { Navigate(url, NavigationType::kOther); }

// Keeps the address and leaves an empty page, with no text or links; false means the delegate
// refused and the old page stays.
bool WebView::Navigate(const std::string& url, NavigationType type) {
    if (mpDelegate && !mpDelegate->ShouldStartLoad(*this, url, type)) return false;
    if (mpDelegate) mpDelegate->DidStartLoad(*this);
    mHtml.clear();
    mBase.clear();
    mUrl = url;
    Parse();
    if (mpDelegate) mpDelegate->DidFinishLoad(*this);
    return true;
}

// The first link with exactly this text wins; false means no match or a refusal by the delegate.
bool WebView::TapLink(const std::string& text) {
    for (size_t i = 0; i < mLinks.size(); ++i)
        if (mLinks[i].mText == text) return Follow(i);
    return false;
}

bool WebView::Follow(size_t link) {
    const std::string url = mLinks[link].mUrl;  // the delegate may load something else meanwhile
    return Navigate(url, NavigationType::kLinkClicked);
}

void WebView::SetLinkAreas(std::vector<LinkArea> areas) const { mAreas = std::move(areas); }

// The result points into mLinks and is good only until the next Parse. An area whose index is past
// the list is passed over.
const WebView::Link* WebView::LinkAt(Point point) const {
    for (const LinkArea& area : mAreas)
        if (area.mLink < mLinks.size() && area.mRect.Contains(point)) return &mLinks[area.mLink];
    return nullptr;
}

bool WebView::TapAt(Point point) {
    const Link* link = LinkAt(point);
    return link && Follow(size_t(link - mLinks.data()));
}

void WebView::TouchesBegan(const Touch& touch) { mpPressed = LinkAt(touch.LocationIn(this)); }

void WebView::TouchesEnded(const Touch& touch) {
    const Link* pressed = mpPressed;
    mpPressed = nullptr;
    const Point point = touch.LocationIn(this);
    // Compares links, not areas, so a press and a release on two areas of one link still count as
    // a tap.
    if (pressed && LinkAt(point) == pressed) TapAt(point);
}

std::string WebView::StringByEvaluatingJavaScript(const std::string& script) const {
    return mScriptHook ? mScriptHook(script) : std::string();
}

void WebView::Parse() {
    // Counts every load, an empty page's too, since the return for empty HTML comes later.
    ++mGeneration;
    mpPressed = nullptr;
    mLinks.clear();
    mAreas.clear();
    mText.clear();
    if (mHtml.empty()) return;
    htmlDocPtr document = htmlReadMemory(mHtml.data(), int(mHtml.size()), nullptr, "UTF-8",
                                         HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NOBLANKS);
    if (!document) return;
    Walk(xmlDocGetRootElement(document), mText, mLinks, mBase);
    xmlFreeDoc(document);
    while (!mText.empty() && IsBlankByte(mText.back())) mText.pop_back();
    const size_t lead = !mText.empty() && mText.front() == ' ' ? 1 : 0;
    mText.erase(0, lead);
    for (Link& link : mLinks) {
        // Trimming may have cut the text shorter than a link's range. An empty link at 3 after "Hi
        // " ends up at 2 to 2 once the text is "Hi", so ranges stay inside the text with begin no
        // greater than end.
        link.mBegin = std::min(link.mBegin - std::min(link.mBegin, lead), mText.size());
        link.mEnd = std::max(link.mBegin, std::min(link.mEnd - std::min(link.mEnd, lead), mText.size()));
    }
}

void WebView::DescribeProperties(std::string& out) const {
    View::DescribeProperties(out);
    out += " url=" + mUrl + " links=" + std::to_string(mLinks.size());
}

}  // namespace QZ::Platform::UI
