// The games catalogue worked by hand in the demo: a page that could not be loaded leaves the
// category bar in its place, a category asks for the page again, and a product link of the page
// that came leaves through the desktop's opener with its "opened URL" line.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/app/ByHand.h"

namespace catalogue_by_hand {

using namespace QZByHand;

// The category bar along the window's foot (five buttons of 96 points): New and Hot.
constexpr QZByHand::Point kCatNew{144, 295}, kCatHot{240, 295};
// The page's links, light blue on its black page.
constexpr long kPageLink = 0x8CBFFF;
constexpr const char* kKickMania = "https://zorbmq.example/games/kick-mania?p=77&ft=true&cat=you";

// The catalogue's first two pages are cut short; the third is the demo's page of games.
class CatalogueFailureByHand : public GameScreensByHand {
protected:
    void SetUp() override {
        StartDemo(WithFirstRoutes(DemoRoutes(), R"(
    {"path": "/vantor-iphone-gameframe/moregames.jsp", "times": 2, "headers": {"Content-Type": "text/html"}, "body": "<html><body>games</body></html>", "cut": 5},)"));
    }
    size_t Pages(const std::string& category) const { return RequestsWith(std::string("&cat=") + category).size(); }
    // The failure's alert, closed by its button.
    void CloseFailure() {
        std::optional<QZByHand::Point> button;
        ASSERT_TRUE(WaitFor([&] { return (button = AlertButton()).has_value(); })) << "no failure told";
        ASSERT_TRUE(ClickUntil(*button, [&] { return !AlertButton(); })) << "the alert stayed";
    }
    // A point of each web link's line of the page (under the top bar, above the category bar), from
    // the top: the offline page has one link, the games page three.
    std::vector<QZByHand::Point> Links() const {
        const auto screen = mServer->Screen();
        std::vector<QZByHand::Point> links;
        int lastBlue = -100;
        for (int y = 45; y < 270; ++y) {
            std::optional<QZByHand::Point> blue;
            for (int x = 0; x < 480 && !blue; ++x)
                if (Near(QZTest::XwdPixel(screen, uint32_t(x), uint32_t(y)), kPageLink)) blue = QZByHand::Point{x, y};
            if (!blue) continue;
            // A line's letters and underline lie within a few rows; the next line is 30 below.
            if (y - lastBlue > 10) links.push_back({blue->x + 2, y + 4});
            lastBlue = y;
        }
        return links;
    }
};

TEST_F(CatalogueFailureByHand, TheCategoryBarStaysAfterAFailedPageAndLoadsItAgain) {
    ASSERT_TRUE(ClickUntil(kMoreGames, [&] { return AlertButton().has_value(); })) << Output();
    ASSERT_EQ(Pages("you"), 1u);
    CloseFailure();
    ASSERT_FALSE(HasFatalFailure());
    // New asks again; its page fails too, and the bar is still there for Hot.
    ASSERT_TRUE(ClickUntil(kCatNew, [&] { return Pages("new") > 0; })) << "the category bar did not take the click";
    CloseFailure();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(ClickUntil(kCatHot, [&] { return Pages("hot") > 0; })) << "the category bar did not take the click";
    // The page came: its first product link leaves through the desktop's opener, printed as the
    // game's own links are.
    std::vector<QZByHand::Point> links;
    ASSERT_TRUE(WaitFor([&] { return (links = Links()).size() == 3; })) << "no page of games shown";
    EXPECT_FALSE(AlertButton());
    ASSERT_TRUE(ClickUntil(links.front(), [&] { return !FileText(mDir / "opened.txt").empty(); })) << Output();
    EXPECT_EQ(FileText(mDir / "opened.txt"), std::string(kKickMania) + "\n");
    EXPECT_NE(Output().find(std::string("zorbmq: opened URL ") + kKickMania + "\n"), std::string::npos) << Output();
    ASSERT_TRUE(ClickUntil(kCatalogueBack, [&] { return Pixel(kPitch) == kPitchGreen; })) << Output();
    // The page that came after the failures is the one kept for a later look without a network.
    EXPECT_NE(FileText(Work("Caches/cachedPage")).find("kick-mania"), std::string::npos) << "the page was not cached";
}

}  // namespace catalogue_by_hand
