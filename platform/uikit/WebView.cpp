#include "platform/uikit/WebView.h"

#include <curl/curl.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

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
        if (std::strcmp(name, "a") == 0) {
            xmlChar* href = xmlGetProp(node, reinterpret_cast<const xmlChar*>("href"));
            if (href) {
                std::string linkText;
                xmlChar* content = xmlNodeGetContent(node);
                if (content) AppendText(linkText, reinterpret_cast<const char*>(content));
                xmlFree(content);
                while (!linkText.empty() && linkText.back() == ' ') linkText.pop_back();
                if (!linkText.empty() && linkText.front() == ' ') linkText.erase(0, 1);
                const std::string written = reinterpret_cast<const char*>(href);
                links.push_back({written, ResolveUrl(base, written), linkText});
                xmlFree(href);
            }
        }
        Walk(node->children, text, links, base);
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

void WebView::LoadRequest(const std::string& url) {
    if (mpDelegate && !mpDelegate->ShouldStartLoad(*this, url, NavigationType::kOther)) return;
    if (mpDelegate) mpDelegate->DidStartLoad(*this);
    mHtml.clear();
    mBase.clear();
    mUrl = url;
    Parse();
    if (mpDelegate) mpDelegate->DidFinishLoad(*this);
}

bool WebView::TapLink(const std::string& text) {
    for (const Link& link : mLinks) {
        if (link.mText != text) continue;
        const std::string url = link.mUrl;  // the delegate may load something else meanwhile
        if (mpDelegate && !mpDelegate->ShouldStartLoad(*this, url, NavigationType::kLinkClicked)) return false;
        if (mpDelegate) mpDelegate->DidStartLoad(*this);
        mHtml.clear();
        mBase.clear();
        mUrl = url;
        Parse();
        if (mpDelegate) mpDelegate->DidFinishLoad(*this);
        return true;
    }
    return false;
}

std::string WebView::StringByEvaluatingJavaScript(const std::string& script) const {
    return mScriptHook ? mScriptHook(script) : std::string();
}

void WebView::Parse() {
    mLinks.clear();
    mText.clear();
    if (mHtml.empty()) return;
    htmlDocPtr document = htmlReadMemory(mHtml.data(), int(mHtml.size()), nullptr, "UTF-8",
                                         HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NOBLANKS);
    if (!document) return;
    Walk(xmlDocGetRootElement(document), mText, mLinks, mBase);
    xmlFreeDoc(document);
    while (!mText.empty() && mText.back() == ' ') mText.pop_back();
    if (!mText.empty() && mText.front() == ' ') mText.erase(0, 1);
}

void WebView::DescribeProperties(std::string& out) const {
    View::DescribeProperties(out);
    out += " url=" + mUrl + " links=" + std::to_string(mLinks.size());
}

}  // namespace QZ::Platform::UI
