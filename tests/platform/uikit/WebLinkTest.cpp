// Links of a web view followed from where the renderer drew them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "platform/uikit/Renderer.h"
#include "platform/uikit/WebView.h"

namespace {

using namespace QZ::Platform::UI;

struct Asking final : WebViewDelegate {
    std::vector<std::string> mAsked;
    bool ShouldStartLoad(WebView&, const std::string& url, NavigationType type) override {
        mAsked.push_back(std::to_string(int(type)) + " " + url);
        return type != NavigationType::kLinkClicked;  // the screens open links themselves
    }
};

struct Page {
    TextMetrics metrics;
    Renderer renderer{metrics};
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect::Make(0, 0, 200, 120));
    std::shared_ptr<WebView> web = std::make_shared<WebView>(Rect::Make(20, 10, 130, 100));
    Asking delegate;
    Page() {
        window->SetBackgroundColor(Color::White());
        window->AddSubview(web);
        web->SetDelegate(&delegate);
    }
    // Window pixels of the links' blue and of the plain text's grey.
    std::vector<Point> Pixels(bool blue) const {
        std::vector<Point> out;
        for (int y = 0; y < renderer.Height(); ++y)
            for (int x = 0; x < renderer.Width(); ++x) {
                const auto p = renderer.PixelAt(x, y);
                const bool isBlue = p[2] > 150 && p[0] < 90 && p[1] < 120;
                const bool isGrey = p[0] < 140 && p[0] == p[1] && p[1] == p[2];
                if (blue ? isBlue : isGrey) out.push_back({x + 0.5, y + 0.5});
            }
        return out;
    }
};

TEST(WebLinkTest, ATapWhereALinkIsDrawnFollowsItAndPlainTextDoesNot) {
    Page page;
    if (!page.metrics.IsReady()) GTEST_SKIP() << "no fonts";
    const std::string html =
        "<html><body>By signing up you accept the <a href='terms.html'>Terms of Service</a> and the "
        "<a href=\"https://privacy.example/p\">Privacy Policy</a>.</body></html>";
    page.web->LoadHtmlString(html, "https://docs.example/legal/");
    ASSERT_EQ(page.web->Links().size(), 2u);
    EXPECT_EQ(page.web->Text().substr(page.web->Links()[0].mBegin, 16), "Terms of Service");
    page.renderer.Render(*page.window);
    if (const char* folder = std::getenv("QZ_PNG_DIR")) page.renderer.WritePng(std::string(folder) + "/web-links.png");

    // Every drawn pixel of a link's words lies on that link; a tap there asks the delegate with
    // type 0 and the link's absolute address.
    const auto blue = page.Pixels(true);
    ASSERT_FALSE(blue.empty());
    std::set<std::string> hit;
    for (const Point& p : blue) {
        const Point inView{p.x - 20, p.y - 10};
        const WebView::Link* link = page.web->LinkAt(inView);
        ASSERT_NE(link, nullptr) << p.x << "," << p.y;
        hit.insert(link->mUrl);
    }
    EXPECT_EQ(hit, (std::set<std::string>{"https://docs.example/legal/terms.html", "https://privacy.example/p"}));
    const auto grey = page.Pixels(false);
    ASSERT_FALSE(grey.empty());
    for (const Point& p : grey) EXPECT_EQ(page.web->LinkAt({p.x - 20, p.y - 10}), nullptr) << p.x << "," << p.y;

    // Clicks through the window's touch path: on a link's words, beside them, and a press on one
    // link released on another.
    page.delegate.mAsked.clear();
    auto click = [&](Point from, Point to) {
        page.window->SendTouch(TouchPhase::kBegan, from);
        page.window->SendTouch(TouchPhase::kEnded, to);
    };
    click(blue.back(), blue.back());
    click(grey.front(), grey.front());
    click(blue.front(), blue.back());
    EXPECT_EQ(page.delegate.mAsked, (std::vector<std::string>{"0 https://privacy.example/p"}));

    // The same page shown again is drawn again, and its links still answer.
    page.web->LoadHtmlString(html, "https://docs.example/legal/");
    EXPECT_TRUE(page.web->LinkAreas().empty());
    page.renderer.Render(*page.window);
    EXPECT_NE(page.web->LinkAt({blue.front().x - 20, blue.front().y - 10}), nullptr);
}

// Headings, paragraphs, list items and line breaks stand on lines of their own, as a browser
// shows them; inline elements run on. Each link keeps its words.
// A page keeps its body's side margins and draws in the view's colours: on a dark screen a page
// given light text and links reads light, and a tap on a link's drawn words still follows it.
TEST(WebLinkTest, APageKeepsItsMarginsAndItsViewsColours) {
    Page page;
    if (!page.metrics.IsReady()) GTEST_SKIP() << "no fonts";
    page.window->SetBackgroundColor(Color{0.12, 0.16, 0.22, 1});
    page.web->SetTextColor(Color{0.85, 0.85, 0.85, 1});
    page.web->SetLinkColor(Color{0.55, 0.75, 1, 1});
    page.web->LoadHtmlString("<html><body>Wrapping words wrapping words wrapping <a href='t.html'>Terms</a> "
                             "wrapping words wrapping words wrapping words</body></html>",
                             "https://docs.example/");
    page.renderer.Render(*page.window);
    if (const char* folder = std::getenv("QZ_PNG_DIR")) page.renderer.WritePng(std::string(folder) + "/web-margins.png");
    // The view is (20, 10) to (150, 110); its text's pixels, light grey or light blue.
    int left = 1000, right = -1, plain = 0, links = 0;
    for (int y = 10; y < 110; ++y)
        for (int x = 20; x < 150; ++x) {
            const auto p = page.renderer.PixelAt(x, y);
            if (p[0] < 0x60 && p[1] < 0x60 && p[2] < 0x80) continue;  // the background, or nearly
            left = std::min(left, x), right = std::max(right, x);
            plain += p[0] > 0xC0 && p[0] == p[1] && p[1] == p[2];
            links += p[2] > 0xF0 && p[0] > 0x80 && p[0] < 0xA0;
        }
    ASSERT_GE(right, 0) << "no text drawn";
    EXPECT_GE(left, 20 + int(WebView::kBodyMargin) - 1);
    EXPECT_LE(right, 150 - int(WebView::kBodyMargin));
    EXPECT_GT(plain, 50) << "the text in the view's light grey";
    EXPECT_GT(links, 10) << "the link in the view's light blue";
    // The link's words answer where they are drawn (areas in the view's own coordinates).
    ASSERT_FALSE(page.web->LinkAreas().empty());
    const Rect area = page.web->LinkAreas()[0].mRect;
    EXPECT_GE(area.origin.x, WebView::kBodyMargin - 1);
    bool linkDrawnThere = false;
    for (int y = int(area.MinY()); y < int(area.MaxY()); ++y)
        for (int x = int(area.MinX()); x < int(area.MaxX()); ++x) {
            const auto p = page.renderer.PixelAt(x + 20, y + 10);
            linkDrawnThere = linkDrawnThere || (p[2] > 0xF0 && p[0] > 0x80 && p[0] < 0xA0);
        }
    EXPECT_TRUE(linkDrawnThere);
    page.delegate.mAsked.clear();  // the page's own load
    page.window->SendTouch(TouchPhase::kBegan, {area.MidX() + 20, area.MidY() + 10});
    page.window->SendTouch(TouchPhase::kEnded, {area.MidX() + 20, area.MidY() + 10});
    EXPECT_EQ(page.delegate.mAsked, (std::vector<std::string>{"0 https://docs.example/t.html"}));
}

TEST(WebLinkTest, BlockElementsBreakTheTextAndLinksKeepTheirWords) {
    struct Case {
        const char* mHtml;
        const char* mText;
        std::vector<std::string> mLinks;
    };
    const std::vector<Case> cases = {
        {"<h1>Terms</h1><p>Read these <a href='https://t.example/'>terms</a>.</p>\n<p> Write to <a href='mailto:a@b.example'>us</a> </p>",
         "Terms\n\nRead these terms.\n\nWrite to us", {"terms", "us"}},
        {"<ul><li>One</li> <li><a href='https://o.example/'>Two</a></li></ul><div>after</div>", "One\nTwo\n\nafter", {"Two"}},
        {"a<br>b <br><br> c<br>", "a\nb\n\nc", {}},
        {"<p><span>runs</span> <b>on</b><i>and</i> on</p>", "runs onand on", {}},
        {"<div><div>deep</div></div><table><tr><td>cell</td><td><a href='/x'>link</a></td></tr></table>", "deep\n\ncell link", {"link"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mHtml);
        WebView web(Rect::Make(0, 0, 200, 200));
        web.LoadHtmlString(c.mHtml, "https://h.example/");
        EXPECT_EQ(web.Text(), c.mText);
        std::vector<std::string> words;
        for (const WebView::Link& link : web.Links()) {
            words.push_back(link.mText);
            EXPECT_EQ(web.Text().substr(link.mBegin, link.mEnd - link.mBegin), link.mText);
        }
        EXPECT_EQ(words, c.mLinks);
    }

    // Drawn, the heading's link and the paragraph's each begin a line at the view's left.
    Page page;
    if (!page.metrics.IsReady()) GTEST_SKIP() << "no fonts";
    page.web->LoadHtmlString("<h1><a href='https://t.example/'>Terms</a></h1><p><a href='https://r.example/'>Read</a> these</p>", "");
    page.renderer.Render(*page.window);
    if (const char* folder = std::getenv("QZ_PNG_DIR")) page.renderer.WritePng(std::string(folder) + "/web-blocks.png");
    std::vector<Rect> first;
    for (size_t link = 0; link < 2; ++link)
        for (const WebView::LinkArea& area : page.web->LinkAreas())
            if (area.mLink == link) {
                first.push_back(area.mRect);
                break;
            }
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].MinX(), first[1].MinX());
    EXPECT_GE(first[1].MinY(), first[0].MaxY());
}

}  // namespace
