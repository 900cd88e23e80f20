#include <gtest/gtest.h>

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

}  // namespace
