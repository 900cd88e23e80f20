// The module's store and the games catalogue worked by hand in the plain demo: the Item shop's
// help page opened from My Stuff, and the catalogue's page while it loads.
#include "tests/app/ByHand.h"

namespace {

using namespace QZByHand;

// The Item shop: the category bar's My Stuff; the top bar's Restore, a point of its face beside
// its title, and Help; a point of the help page (light grey) away from its text. Back takes the
// place of Exit while the help page shows.
constexpr Point kHelpMyStuff{30, 290}, kHelpRestore{328, 22}, kHelpRestoreFace{296, 10}, kHelp{450, 22},
                kHelpPage{470, 300}, kHelpBack{30, 22};
constexpr long kHelpRestoreBlue = 0x1F618D, kHelpPageGrey = 0xEBEBEB;

class StoreHelpByHand : public GameScreensByHand {
protected:
    bool RestoreShown() const { return Near(Pixel(kHelpRestoreFace), kHelpRestoreBlue); }
};

// Help from My Stuff: the help page's top bar offers only Back, Restore stays away (a click where
// it stood starts nothing, so the Back after it is taken), and Back brings My Stuff with Restore.
TEST_F(StoreHelpByHand, HelpFromMyStuffKeepsRestoreAway) {
    ASSERT_TRUE(ClickUntil(kStoreTab, [&] { return Pixel(kStoreRow) == kStoreRowPurple; })) << Output();
    ASSERT_TRUE(ClickUntil(kItemShop, [&] { return Pixel(kTopBar) == kStoreBarBlue; })) << Output();
    ASSERT_TRUE(ClickUntil(kHelpMyStuff, [&] { return RestoreShown(); })) << Output();
    ASSERT_TRUE(ClickUntil(kHelp, [&] { return Near(Pixel(kHelpPage), kHelpPageGrey); })) << Output();
    // The store's ticks go on under the help page: Restore must not come back with them.
    ASSERT_TRUE(WaitFor([&] { return Near(Pixel(kHelpPage), kHelpPageGrey) && !RestoreShown(); })) << "Restore shows on the help page";
    ASSERT_TRUE(Click(kHelpRestore)) << Output();
    ASSERT_TRUE(ClickUntil(kHelpBack, [&] { return RestoreShown() && !Near(Pixel(kHelpPage), kHelpPageGrey); })) << Output();
}

// A demo whose social server answers one route of the test's own before the demo's.
class OwnRouteByHand : public GameScreensByHand {
protected:
    void StartDemoWithFirstRoute(const std::string& route) {
        StartDemo(WithFirstRoutes(DemoRoutes(), route));
    }
};

// The catalogue's page asked of a server that does not answer: the large white activity indicator
// turns in the middle of the black page while it loads, and the back button leaves.
class CatalogueLoadingByHand : public OwnRouteByHand {
protected:
    void SetUp() override {
        StartDemoWithFirstRoute(R"(
    {"path": "/vantor-iphone-gameframe/moregames.jsp", "headers": {"Content-Type": "text/html"}, "body": "<html><body>games</body></html>", "stall": 600},)");
    }
    // The indicator's wheel in the middle of the page (0, 45, 480, 224): grey to white points of
    // its spokes inside its 60-point square, whose corners show the page's black (no alert over it).
    bool WheelShown() const {
        const auto screen = mServer->Screen();
        const auto at = [&](int x, int y) { return QZTest::XwdPixel(screen, uint32_t(x), uint32_t(y)); };
        for (const Point corner : {Point{211, 128}, Point{268, 128}, Point{211, 185}, Point{268, 185}})
            if (!Near(at(corner.x, corner.y), 0x000000)) return false;
        size_t spokes = 0;
        for (int y = 127; y < 187; ++y) {
            for (int x = 210; x < 270; ++x) {
                const long pixel = at(x, y);
                const long r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
                if (r >= 0x80 && r == g && g == b) ++spokes;
            }
        }
        return spokes >= 100;
    }
};

TEST_F(CatalogueLoadingByHand, TheLoadingPageShowsItsIndicator) {
    ASSERT_TRUE(ClickUntil(kMoreGames, [&] { return Pixel(kTopBar) == kCatalogueBarBlue; })) << Output();
    ASSERT_TRUE(WaitFor([&] { return WheelShown(); })) << "no indicator on the loading page";
    EXPECT_TRUE(Near(Pixel({240, 80}), 0x000000)) << "the page beside it is not black";
    ASSERT_TRUE(ClickUntil(kCatalogueBack, [&] { return Pixel(kPitch) == kPitchGreen; })) << Output();
}

}  // namespace
