#pragma once
// The web view stand-in: it keeps the last HTML and base URL, or the last URL, lists the page's
// links and text (libxml2's HTML parser, no network), asks its delegate before every navigation
// (a tapped link is type 0, anything else 5), and answers scripts from a hook (else the empty
// text). It never fetches or runs anything, so server HTML stays inert. The renderer draws the
// text with its links marked and tells the view where they are, so a tap there follows one.

#include <functional>
#include <string>
#include <vector>

#include "platform/uikit/View.h"

namespace QZ::Platform::UI {

class WebView;

enum class NavigationType { kLinkClicked = 0, kFormSubmitted = 1, kBackForward = 2, kReload = 3, kFormResubmitted = 4,
                            kOther = 5 };

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual bool ShouldStartLoad(WebView&, const std::string& /*url*/, NavigationType) { return true; }
    virtual void DidStartLoad(WebView&) {}
    virtual void DidFinishLoad(WebView&) {}
    virtual void DidFailLoad(WebView&, int /*code*/) {}
};

class WebView : public View {
public:
    struct Link {
        std::string mHref;  // as written
        std::string mUrl;   // absolute, against the base
        std::string mText;
        size_t mBegin = 0, mEnd = 0;  // its words in Text(), in bytes
    };
    // Where the last drawing put a link's words, in the view's coordinates (a link broken over
    // lines has one area per line).
    struct LinkArea {
        size_t mLink;
        Rect mRect;
    };
    static constexpr size_t kMaxHtmlBytes = 4u << 20;
    // The body's margin at its left and right, as a browser's default style gives it: the text
    // never starts at the view's edge.
    static constexpr double kBodyMargin = 8;

    using View::View;
    const char* ClassName() const override { return "WebView"; }
    void SetDelegate(WebViewDelegate* delegate) { mpDelegate = delegate; }
    // The colours the text and its links are drawn in (a page on a dark screen sets light ones).
    const Color& TextColor() const { return mTextColor; }
    void SetTextColor(const Color& color) { mTextColor = color; }
    const Color& LinkColor() const { return mLinkColor; }
    void SetLinkColor(const Color& color) { mLinkColor = color; }

    void LoadHtmlString(const std::string& html, const std::string& baseUrl);
    void LoadRequest(const std::string& url);
    const std::string& Html() const { return mHtml; }
    const std::string& BaseUrl() const { return mBase; }
    // The page's URL: the last request, or the base of the HTML.
    const std::string& Url() const { return mUrl; }
    const std::vector<Link>& Links() const { return mLinks; }
    // The body's text, white space collapsed; headings, paragraphs and other blocks end their
    // lines with "\n" (an empty line after a heading or paragraph), as a browser lays them out.
    const std::string& Text() const { return mText; }
    // The user's tap on a link: asks the delegate with type 0 and, when allowed, "navigates"
    // (the URL is kept, nothing is fetched). False when there is no such link or it was refused.
    bool TapLink(const std::string& text);
    // The user's tap at a point of the view: follows the link drawn there, as TapLink does.
    bool TapAt(Point point);
    // A touch that begins and ends on one link follows it.
    void TouchesBegan(const Touch& touch) override;
    void TouchesEnded(const Touch& touch) override;
    const Link* LinkAt(Point point) const;
    // The renderer tells where it drew the links.
    void SetLinkAreas(std::vector<LinkArea> areas) const;
    const std::vector<LinkArea>& LinkAreas() const { return mAreas; }
    // Counts the pages shown, so that a drawing is redone for each.
    uint64_t LoadGeneration() const { return mGeneration; }

    void SetScriptHook(std::function<std::string(const std::string&)> hook) { mScriptHook = std::move(hook); }
    std::string StringByEvaluatingJavaScript(const std::string& script) const;

    void DescribeProperties(std::string& out) const override;

private:
    void Parse();
    bool Follow(size_t link);
    // Asks the delegate, then "loads" the URL (nothing is fetched); false when refused.
    bool Navigate(const std::string& url, NavigationType type);

    WebViewDelegate* mpDelegate = nullptr;
    Color mTextColor{0.4, 0.4, 0.4, 1};
    Color mLinkColor{0, 0.25, 0.8, 1};
    std::string mHtml, mBase, mUrl, mText;
    std::vector<Link> mLinks;
    mutable std::vector<LinkArea> mAreas;  // from the last drawing
    uint64_t mGeneration = 0;
    const Link* mpPressed = nullptr;  // the link a touch began on
    std::function<std::string(const std::string&)> mScriptHook;
};

// A link's absolute URL against a base (either may be empty); the href itself when it cannot be
// resolved.
std::string ResolveUrl(const std::string& base, const std::string& href);

}  // namespace QZ::Platform::UI
