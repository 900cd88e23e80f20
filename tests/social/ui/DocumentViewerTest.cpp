// The document viewer: the done button, and what a tapped link in a server's document may do.
#include "social/data/KAPPA_StringManager.h"
#include "social/ui/HTMLDocumentViewController.h"

#include <gtest/gtest.h>

#include "tests/social/support/KappaUiServices.h"

namespace {

using namespace QZ::Social;
namespace UI = QZ::Platform::UI;

TEST(DocumentViewer, WebAndMailLinksLeaveTheApplicationOtherSchemesAreRefused) {
    QZTest::KappaUiServices s;
    auto window = std::make_shared<UI::Window>(UI::Rect::Make(0, 0, 320, 480));
    HTMLDocumentViewController viewer(s.social, s.application);
    ASSERT_TRUE(viewer.GetView()) << viewer.LoadError();
    EXPECT_TRUE(viewer.m_isVisible());
    EXPECT_EQ(viewer.m_btnDone->TitleForState(UI::ControlState::kNormal),
              s.social.sharedStringManager()->getStringWithKey(63));
    window->AddSubview(viewer.GetView());

    const std::string html = "<p>Terms of service</p><a href=\"https://example.com/terms\">Full terms</a>"
                             "<a href=\"HTTP://example.com/old\">Old terms</a><a href=\"mailto:help@example.com\">Write</a>"
                             "<a href=\"redirozo://friends\">Friends</a><a href=\"javascript:alert(1)\">Script</a>"
                             "<a href=\"file:///etc/passwd\">File</a><a href=\"terms.html\">Relative</a>";
    viewer.displayHTML(html);
    UI::WebView& web = *viewer.m_wbvWebView;
    EXPECT_EQ(web.Html(), html);
    EXPECT_EQ(web.BaseUrl(), "");
    EXPECT_EQ(web.BackgroundColor(), UI::Color::Clear());

    // Web pages and mail addresses open outside and the document stays.
    EXPECT_FALSE(web.TapLink("Full terms"));
    EXPECT_FALSE(web.TapLink("Old terms"));
    EXPECT_FALSE(web.TapLink("Write"));
    const std::vector<std::string> opened = {"https://example.com/terms", "http://example.com/old", "mailto:help@example.com"};
    EXPECT_EQ(s.application.OpenedUrls(), opened);
    // Anything else is neither opened nor loaded.
    for (const char* link : {"Friends", "Script", "File", "Relative"}) EXPECT_FALSE(web.TapLink(link)) << link;
    EXPECT_EQ(s.application.OpenedUrls(), opened);
    EXPECT_EQ(web.Html(), html);
    // A load the viewer starts itself is no tap.
    EXPECT_TRUE(viewer.ShouldStartLoad(web, "about:blank", UI::NavigationType::kOther));

    // Done takes the viewer away; an owner rotating afterwards sees it is not visible.
    viewer.m_btnDone->SendActions(UI::ControlEvent::kTouchUpInside);
    EXPECT_EQ(viewer.GetView()->Superview(), nullptr);
    EXPECT_FALSE(viewer.m_isVisible());
    viewer.ViewWillAppear(false);
    EXPECT_TRUE(viewer.m_isVisible());
    viewer.ViewWillDisappear(false);
    EXPECT_FALSE(viewer.m_isVisible());
}

TEST(DocumentViewer, UrlScheme) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://a.b/", "https"}, {"HtTp://a", "http"}, {"redirozo://x", "redirozo"}, {"a+b.c-d:rest", "a+b.c-d"},
        {"terms.html", ""},        {"/x:y", ""},         {"1http://x", ""},           {"", ""},
        {":x", ""},
    };
    for (const auto& [url, scheme] : cases) EXPECT_EQ(UrlScheme(url), scheme) << url;
}

}  // namespace
