#include <gtest/gtest.h>

#include <string>

#include "platform/uikit/View.h"
#include "store/catalogue/DMGBars.h"
#include "tests/store/CatalogueFixture.h"

namespace {

namespace UI = QZ::Platform::UI;
using QZTest::Catalogue::CatalogueRun;

// A finger on the category bar in the catalogue's window chooses the category under it.
TEST(CatalogueTouches, ATapOnTheCategoryBarChoosesItsCategory) {
    CatalogueRun run(0, "https://dmg.example");
    run.Start();
    QZ::Store::DMGCatBar& bar = *run.Screen()->catBar;
    ASSERT_TRUE(bar.GetWindow());
    EXPECT_EQ(bar.m_CurrCat, "you");
    ASSERT_TRUE(UI::Tap(bar));  // the middle: the third button
    EXPECT_EQ(bar.m_CurrCat, "hot");
    EXPECT_TRUE(run.Web()->Url().ends_with("&cat=hot"));
    UI::DragFrom(bar, {bar.ButtonWidth() / 2, bar.Bounds().MidY()}, 0, 0, 0);
    EXPECT_EQ(bar.m_CurrCat, "you");
}

// A page that cannot be fetched leaves the category bar in its place: the offline page lies above
// it, and a tap on a category asks for the page again. However often it fails, the page keeps to
// its frame and the bar stays uncovered.
TEST(CatalogueTouches, TheCategoryBarStaysOverTheOfflinePageAndLoadsThePageAgain) {
    CatalogueRun run(0, "https://localhost:1");
    run.Dmg().SetFetchesPages(true);
    run.Start();
    ASSERT_NE(run.Screen(), nullptr);
    const auto failed = [&] { return run.Screen()->mAlert && run.Screen()->mAlert->IsVisible(); };
    // Each page asked for fails in its turn, with its alert.
    for (const char* category : {"new", "hot", "new"}) {
        SCOPED_TRACE(category);
        ASSERT_TRUE(run.mLoop.RunUntil(failed, 10));
        ASSERT_TRUE(run.Screen()->showingLocalData);
        run.Screen()->mAlert->TapButton(0);
        ASSERT_NE(run.Screen()->catBar, nullptr);
        QZ::Store::DMGCatBar& bar = *run.Screen()->catBar;
        ASSERT_NE(run.Web(), nullptr);
        EXPECT_LE(run.Web()->Frame().MaxY(), bar.Frame().MinY());
        const int index = std::string(category) == "new" ? 1 : 2;
        const UI::Point at = bar.ConvertTo({(index + 0.5) * bar.ButtonWidth(), bar.Bounds().MidY()}, nullptr);
        UI::View* hit = UI::TouchAt(*run.Controller()->window, at);
        ASSERT_NE(hit, nullptr);
        EXPECT_TRUE(hit->IsDescendantOf(&bar)) << "the bar is covered by " << hit->ClassName();
        EXPECT_EQ(bar.m_CurrCat, category);
    }
    // The last category's page was asked for and failed in its turn.
    EXPECT_TRUE(run.mLoop.RunUntil(failed, 10));
}

}  // namespace
