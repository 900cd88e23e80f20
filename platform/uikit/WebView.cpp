#include "platform/uikit/WebView.h"

#include <curl/curl.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstring>

namespace QZ::Platform::UI {

namespace {

void AppendText(std::string& out, const char* text) {
    for (const char* c = text; *c; ++c) {
        const bool blank = *c == ' ' || *c == '\n' || *c == '\t' || *c == '\r';
        if (blank) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += *c;
        }
    }
}

void Walk(xmlNodePtr node, std::string& text, std::vector<WebView::Link>& links, const std::string& base) {
    for (; node; node = node->next) {
        if (node->type == XML_TEXT_NODE && node->content) {
            AppendText(text, reinterpret_cast<const char*>(node->content));
            continue;
        }
        if (node->type != XML_ELEMENT_NODE) continue;
        const char* name = reinterpret_cast<const char*>(node->name);
        if (std::strcmp(name, "script") == 0 || std::strcmp(name, "style") == 0 || std::strcmp(name, "head") == 0) continue;
        xmlChar* href = std::strcmp(name, "a") == 0 ? xmlGetProp(node, reinterpret_cast<const xmlChar*>("href")) : nullptr;
        if (!href) {
            Walk(node->children, text, links, base);
            continue;
        }
        const size_t at = links.size();
        const std::string written = reinterpret_cast<const char*>(href);
        xmlFree(href);
        links.push_back({written, ResolveUrl(base, written), {}, 0, 0});
        size_t begin = text.size();
        Walk(node->children, text, links, base);
        size_t end = text.size();
        while (begin < end && text[begin] == ' ') ++begin;
        while (end > begin && text[end - 1] == ' ') --end;
        links[at].mText = text.substr(begin, end - begin);
        links[at].mBegin = begin;
        links[at].mEnd = end;
    }
}

}  // namespace

std::string ResolveUrl(const std::string& base, const std::string& href) {
    CURLU* url = curl_url();
    std::string out = href;
    if (url) {
        bool ok = true;
        if (!base.empty()) ok = curl_url_set(url, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK;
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
    const std::string shown = baseUrl.empty() ? "about:blank" : baseUrl;
    if (mpDelegate && !mpDelegate->ShouldStartLoad(*this, shown, NavigationType::kOther)) return;
    if (mpDelegate) mpDelegate->DidStartLoad(*this);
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
    if (pressed && LinkAt(point) == pressed) TapAt(point);
}

std::string WebView::StringByEvaluatingJavaScript(const std::string& script) const {
    return mScriptHook ? mScriptHook(script) : std::string();
}

void WebView::Parse() {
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
    while (!mText.empty() && mText.back() == ' ') mText.pop_back();
    const size_t lead = !mText.empty() && mText.front() == ' ' ? 1 : 0;
    mText.erase(0, lead);
    for (Link& link : mLinks) {
        link.mBegin = std::min(link.mBegin - std::min(link.mBegin, lead), mText.size());
        link.mEnd = std::max(link.mBegin, std::min(link.mEnd - std::min(link.mEnd, lead), mText.size()));
    }
}

void WebView::DescribeProperties(std::string& out) const {
    View::DescribeProperties(out);
    out += " url=" + mUrl + " links=" + std::to_string(mLinks.size());
}

}  // namespace QZ::Platform::UI
