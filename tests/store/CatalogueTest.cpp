// The game catalogue on the web view stand-in, driven through the hooks the social core calls.
#include <gtest/gtest.h>

#include "platform/uikit/Renderer.h"
#include "store/catalogue/DMGBars.h"
#include "store/catalogue/DMGImageLoader.h"
#include "tests/social/support/ViewChecks.h"
#include "tests/store/CatalogueFixture.h"

namespace {

using namespace QZTest::Catalogue;
using QZ::Social::SocialEvent;
using Lines = std::vector<std::string>;

const char kProductPage[] =
    R"x(<html><body><a href="http://games.example/buy?p=11&amp;ft=0&amp;cat=hot&amp;sb=0">G1</a>)x"
    R"x(<a href="https://games.example/buy?p=22&amp;sb=2">G2</a><a href="https://games.example/buy?p=33&amp;ft=true">G3</a>)x"
    R"x(<a href="qz55://launch?p=44">G4</a><a href="javascript:back()">Back</a></body></html>)x";

// The decoded query of a URL, one "key=value" line a field, by Python's parse_qs.
Lines ParsedQuery(const std::string& url) {
    const auto result = QZTest::RunCommand(
        {QZTest::Python(), "-c",
         "import sys,urllib.parse as u\n"
         "for k,v in u.parse_qs(u.urlsplit(sys.argv[1]).query,keep_blank_values=True).items(): print(k+'='+'|'.join(v))",
         url});
    Lines lines;
    std::string line;
    for (char c : result.mOutput) {
        if (c != '\n') line += c;
        else lines.push_back(std::exchange(line, ""));
    }
    return lines;
}

TEST(Catalogue, EntryAddressAndBackLink) {
    for (int idiom : {0, 1}) {
        SCOPED_TRACE(idiom);
        CatalogueRun run(idiom, "https://dmg.example");
        run.mCore.mDeviceId = "dev id/1&x";
        ASSERT_EQ(run.Start(), 1);
        EXPECT_TRUE(run.Dmg().IsShown());
        ASSERT_NE(run.Web(), nullptr);
        EXPECT_EQ(run.Screen()->connectionType, "W");
        const std::string expected =
            "https://dmg.example/vantor-iphone-gameframe/moregames.jsp?gameid=12&gamelocale=en&country=GB"
            "&udid=dev%20id%2F1%26x&sellid=1001&width=320&height=480&deviceId=7" +
            std::string(idiom == 0 ? "&cat=you" : "");
        EXPECT_EQ(run.Web()->Url(), expected);
        Lines query = {"gameid=12", "gamelocale=en", "country=GB", "udid=dev id/1&x", "sellid=1001",
                       "width=320",  "height=480",    "deviceId=7"};
        if (idiom == 0) query.push_back("cat=you");
        EXPECT_EQ(ParsedQuery(run.Web()->Url()), query);
        EXPECT_EQ(run.mCore.mTracking, Lines{"track 30001 4=Main Screen 0=(null)"});
        EXPECT_EQ(run.mApp->KeyWindow(), run.Controller()->window.get());
        EXPECT_EQ(run.mCore.mListeners.count(3), 1u);
    // A new entry over the same controller keeps one set of bars and one page.
    run.mCore.mCatalogueHooks.ReenterDMG(8, 5, 1001, "1.1", 12);
    size_t views = 0;
    for (const auto& view : run.Screen()->GetView()->Subviews())
        views += view->ClassName() == std::string("WebView") || view->ClassName() == std::string("DMGNavBar");
    EXPECT_EQ(views, idiom == 0 ? 2u : 1u);
    EXPECT_TRUE(run.Web()->Url().find("&deviceId=8") != std::string::npos);

        // The page's back link closes the catalogue at once with the entry's request id.
        run.Web()->LoadHtmlString(kProductPage, "https://dmg.example/");
        ASSERT_TRUE(run.Web()->TapLink("Back") == false);
        EXPECT_FALSE(run.Dmg().IsShown());
        EXPECT_EQ(run.Controller(), nullptr);
        EXPECT_EQ(run.mGameEvents, Lines{"33 42"});
        EXPECT_EQ(run.mCore.mListeners.count(3), 0u);
        EXPECT_TRUE(run.mApp->Windows().empty());
        run.Turn();
        // With no controller, leaving again tells nobody.
        EXPECT_EQ(run.mCore.mCatalogueHooks.ExitDMG(), 0);
        EXPECT_EQ(run.mGameEvents.size(), 1u);
    }
}

TEST(Catalogue, ProductLinksOpenOnceAfterTelemetry) {
    CatalogueRun run(0, "https://dmg.example");
    run.Start();
    run.Web()->LoadHtmlString(kProductPage, "https://dmg.example/");
    run.mCore.mTracking.clear();
    run.mCore.TakeEvents();

    // Two taps within 3 s: only the second link opens, when the first timer fires.
    EXPECT_FALSE(run.Web()->TapLink("G1"));
    run.mLoop.Advance(1);
    EXPECT_FALSE(run.Web()->TapLink("G2"));
    EXPECT_TRUE(run.Controller()->openingBrowser);
    run.Screen()->backAction();  // ignored while a link is about to open
    EXPECT_TRUE(run.Dmg().IsShown());
    run.mLoop.Advance(2.5);
    EXPECT_EQ(run.mApp->OpenedUrls(), Lines{"https://games.example/buy?p=22&sb=2"});
    run.mLoop.Advance(5);
    EXPECT_EQ(run.mApp->OpenedUrls().size(), 1u);
    // The phone's category is the bar's, whatever the link says.
    EXPECT_EQ(run.mCore.mTracking, (Lines{"track 30002 12=11 13=you", "track 30018 12=22 15=2"}));
    EXPECT_EQ(run.mCore.TakeEvents(), (Lines{"post 3", "post 3"}));

    // The upload's end opens the link early; its timer then finds nothing to open.
    EXPECT_FALSE(run.Web()->TapLink("G3"));
    EXPECT_EQ(run.mCore.mTracking.back(), "track 30017 12=33 13=you");
    run.mCore.FinishTrackingPost();
    EXPECT_EQ(run.mApp->OpenedUrls().back(), "https://games.example/buy?p=33&ft=true");
    run.mLoop.Advance(4);
    EXPECT_EQ(run.mApp->OpenedUrls().size(), 2u);

    // A link to anything but the web is logged and never opened.
    EXPECT_FALSE(run.Web()->TapLink("G4"));
    run.mLoop.Advance(4);
    EXPECT_EQ(run.mApp->OpenedUrls().size(), 2u);
    EXPECT_EQ(run.mCore.mTracking.back(), "track 30002 12=44 13=you");

    // A page load of type "other" with a positive fragment is logged.
    run.Web()->LoadRequest("https://dmg.example/page#17");
    EXPECT_EQ(run.mCore.mTracking.back(), "track 30004 12=17 13=you");
}

TEST(Catalogue, TabletLinksKeepTheirCategoryAndRotateWithoutReload) {
    CatalogueRun run(1, "https://dmg.example");
    Lines scripts;
    run.Dmg().SetWebScriptHook([&scripts](const std::string& script) {
        scripts.push_back(script);
        return std::string();
    });
    run.Start();
    ASSERT_TRUE(run.Screen()->backBt);
    EXPECT_FALSE(run.Screen()->navBar || run.Screen()->catBar);
    run.Web()->LoadHtmlString(kProductPage, "https://dmg.example/");
    run.Web()->TapLink("G1");
    EXPECT_EQ(run.mCore.mTracking.back(), "track 30002 12=11 13=hot");

    UI::WebView* web = run.Web();
    const std::string url = web->Url();
    scripts.clear();
    ASSERT_TRUE(run.Screen()->RotateTo(3));
    EXPECT_EQ(run.Web(), web);
    EXPECT_EQ(web->Url(), url);
    EXPECT_EQ(scripts, Lines{"window.__defineGetter__('orientation',function(){return 90;});window.onorientationchange();"});
    EXPECT_EQ(web->Frame(), UI::Rect::Make(0, 0, 480, 320));

    // A phone refuses landscape.
    CatalogueRun phone(0, "https://dmg.example");
    phone.Start();
    EXPECT_FALSE(phone.Screen()->RotateTo(3));
    EXPECT_TRUE(phone.Screen()->RotateTo(2));
}

TEST(Catalogue, OfflineShowsTheStaticPageAndTheAlertsCloseWithoutOne) {
    CatalogueRun run(0, "https://dmg.example");
    run.SetNetwork(Network::kNone);
    run.Start("xx");  // a language the texts lack falls back to "en"
    EXPECT_EQ(run.Screen()->connectionType, "N");
    ASSERT_TRUE(run.Screen()->mAlert);
    EXPECT_EQ(run.Screen()->mAlert->Message(), "No network connection. Showing the last games page.");
    EXPECT_EQ(run.Screen()->mAlert->Title(), "");
    EXPECT_NE(run.Web()->Text().find("Connect to the network"), std::string::npos);
    EXPECT_EQ(run.Web()->BaseUrl(), "file://" + run.Bundle() + "/");
    EXPECT_EQ(run.Web()->Frame(), UI::Rect::Make(0, 45, 320, 434));
    EXPECT_FALSE(run.Screen()->catBar);
    // A tapped link is refused and alerted.
    run.Screen()->mAlert->TapButton(0);
    EXPECT_TRUE(run.Dmg().IsShown());
    run.Web()->LoadHtmlString(kProductPage, "https://dmg.example/");
    run.Web()->TapLink("G2");
    run.mLoop.Advance(4);
    EXPECT_TRUE(run.mApp->OpenedUrls().empty());
    EXPECT_TRUE(run.Controller()->alertPresent);

    // Without a static page the alert's dismissal leaves the catalogue.
    std::remove((run.Bundle() + "/dmg_offline.html").c_str());
    CatalogueRun bare(0, "https://dmg.example");
    std::remove((bare.Bundle() + "/dmg_offline.html").c_str());
    bare.SetNetwork(Network::kNone);
    bare.Start();
    EXPECT_TRUE(bare.Screen()->mustGoBack);
    bare.Screen()->mAlert->TapButton(0);
    EXPECT_FALSE(bare.Dmg().IsShown());
    EXPECT_EQ(bare.mGameEvents, Lines{"33 42"});

    // Cellular counts as a network.
    CatalogueRun cellular(0, "https://dmg.example");
    cellular.SetNetwork(Network::kCellular);
    cellular.Start();
    EXPECT_EQ(cellular.Screen()->connectionType, "G");
}

// The page reads on the catalogue's black: its words light, its links light blue, and none of
// them against the screen's left edge.
TEST(Catalogue, ThePagesTextReadsOnItsBlackPage) {
    CatalogueRun run(0, "https://dmg.example");
    run.SetNetwork(Network::kNone);
    run.Start();
    ASSERT_TRUE(run.Screen()->mAlert);
    run.Screen()->mAlert->TapButton(0);
    run.Web()->LoadHtmlString("<html><body><p>More games from the makers of the game you play.</p>"
                              "<p><a href='https://games.example/buy?p=11'>Kick Mania</a>: penalties.</p></body></html>",
                              "https://dmg.example/");
    UI::Renderer renderer(run.mApp->Text());
    ASSERT_TRUE(renderer.Render(*run.Controller()->window));
    const UI::Rect page = run.Web()->Frame();
    int light = 0, blue = 0, left = 1000;
    for (int y = int(page.MinY()); y < int(page.MaxY()); ++y)
        for (int x = int(page.MinX()); x < int(page.MaxX()); ++x) {
            const std::vector<uint8_t> p = renderer.PixelAt(x, y);
            if (p[0] < 0x30 && p[1] < 0x30 && p[2] < 0x30) continue;  // the black page
            left = std::min(left, x);
            light += p[0] > 0xC0 && p[0] == p[1] && p[1] == p[2];
            blue += p[2] > 0xF0 && p[0] > 0x80 && p[0] < 0xA0;
        }
    EXPECT_GT(light, 30) << "the words in light grey";
    EXPECT_GT(blue, 10) << "the links in light blue";
    EXPECT_GE(left, int(page.MinX() + UI::WebView::kBodyMargin) - 1);
}

TEST(CatalogueBars, CategoriesTitlesAndRendering) {
    CatalogueRun run(0, "https://dmg.example");
    run.Start();
    QZ::Store::DMGCatBar& bar = *run.Screen()->catBar;
    UI::WebView* web = run.Web();
    run.mCore.mTracking.clear();
    bar.touchesEnded({10, 20});  // the current category
    bar.touchesEnded({320, 20});  // x = W rounds to a sixth button
    EXPECT_EQ(run.Web(), web);
    EXPECT_TRUE(run.mCore.mTracking.empty());
    EXPECT_EQ(bar.m_CurrCat, "you");
    bar.touchesEnded({140, 20});
    EXPECT_EQ(bar.m_CurrCat, "hot");
    EXPECT_EQ(run.mCore.mTracking, Lines{"track 30005 13=hot 4=Main Screen"});
    EXPECT_TRUE(run.Web()->Url().ends_with("&cat=hot"));
    EXPECT_TRUE(bar.buttonHot->m_bButPressed);
    EXPECT_FALSE(bar.buttonYou->m_bButPressed || bar.buttonNew->m_bButPressed);
    EXPECT_EQ(bar.buttonHot->myTitleLabel->Text(), "Hot");

    // Rendered: the top bar, its back button and logo, the pressed and plain category images.
    UI::Renderer renderer(run.mApp->Text());
    ASSERT_TRUE(renderer.Render(*run.Controller()->window));
    ASSERT_TRUE(renderer.WritePng(run.mDir / "catalogue.png"));
    EXPECT_GT(QZTest::ReadFileBytes(run.mDir / "catalogue.png").size(), 100u);
    const auto expect = [&renderer](int x, int y, std::vector<uint8_t> rgb) {
        const std::vector<uint8_t> pixel = renderer.PixelAt(x, y);
        EXPECT_EQ(std::vector<uint8_t>(pixel.begin(), pixel.begin() + 3), rgb) << x << "," << y;
    };
    expect(300, 40, {0x1b, 0x4f, 0x72});   // topbar.png
    expect(8, 10, {0xd3, 0x54, 0x00});     // back_lo.png
    expect(143, 14, {0x1b, 0x4f, 0x72});   // qzlogo_dmg.png at (141, 12): the bar around its letters,
    expect(152, 15, {0xf4, 0xd0, 0x3f});   // its "Q", not a block
    // Titles fit; each category title lies under its icon.
    EXPECT_EQ(QZTest::CutTexts(*run.Controller()->window, run.mApp->Text()), Lines{});
    for (const auto* button : {bar.buttonYou.get(), bar.buttonNew.get(), bar.buttonHot.get(), bar.buttonAll.get(), bar.buttonSoon.get()})
        EXPECT_FALSE(QZTest::TextOverlaps(*button->myTitleLabel, *button->myImgView, run.mApp->Text()))
            << button->myTitleLabel->Text();
    expect(2, 478, {0x21, 0x2f, 0x3d});    // bottombar_dmg.png
    expect(146, 446, {0x28, 0xb4, 0x63});  // hot_hi.png at (146, 444.5)
    expect(18, 446, {0x5d, 0x6d, 0x7e});   // you_lo.png
    expect(10, 100, {0, 0, 0});            // the web view's black

    // Titles: one centred title with the logo after it in French, Italian and Spanish; German's
    // second label 5 points left.
    const auto labels = [](const QZ::Store::DMGNavBar& nav) {
        std::vector<const UI::Label*> found;
        for (const auto& view : nav.Subviews())
            if (const UI::Label* label = view->AsLabel()) found.push_back(label);
        return found;
    };
    for (const char* language : {"fr", "it", "es", "de", "en"}) {
        SCOPED_TRACE(language);
        CatalogueRun other(0, "https://dmg.example");
        other.Start(language);
        const QZ::Store::DMGNavBar& nav = *other.Screen()->navBar;
        const auto found = labels(nav);
        const std::string code = language;
        if (code == "fr" || code == "it" || code == "es") {
            ASSERT_EQ(found.size(), 1u);
            const UI::Rect title = found[0]->Frame();
            EXPECT_DOUBLE_EQ(title.origin.x, (320 - title.size.width) / 2);
            EXPECT_EQ(found[0]->Text().back(), ' ');
            bool logoAfter = false;
            for (const auto& view : nav.Subviews())
                if (view->Frame().size == UI::Size{38, 20}) logoAfter = view->Frame().origin.x == title.MaxX();
            EXPECT_TRUE(logoAfter);
        } else {
            ASSERT_EQ(found.size(), 2u);
            EXPECT_EQ(found[0]->Frame(), UI::Rect::Make(42, 14, 94, 20));
            EXPECT_EQ(found[1]->Frame().origin.x, code == "de" ? 179 : 184);
        }
    }
}

// The top bar's title and the category titles of every shipped language fit the bars.
TEST(CatalogueBars, EveryLanguageFits) {
    for (const std::string language : {"fr", "de", "it", "es", "ja", "ko", "zh"}) {
        SCOPED_TRACE(language);
        CatalogueRun run(0, "https://dmg.example");
        run.Start(language);
        ASSERT_NE(run.Controller(), nullptr);
        EXPECT_EQ(QZTest::CutTexts(*run.Controller()->window, run.mApp->Text()), Lines{});
    }
}

}  // namespace
