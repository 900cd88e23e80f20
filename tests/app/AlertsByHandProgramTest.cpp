// Alerts of the program worked by hand: each is closed by a click on its button, after a click
// beside it did nothing, and the screen under it takes clicks again.
#include "tests/app/ByHand.h"

namespace {

using namespace QZByHand;

// An alert's button face as the view layer draws it (not pressed).
// The module's store: the category bar's My Stuff, and its top bar's Restore with a point of its
// face beside its title.
constexpr Point kMyStuff{30, 290}, kRestore{328, 22}, kRestoreFace{296, 10};
constexpr long kRestoreBlue = 0x1F618D;

class AlertsByHand : public GameScreensByHand {
protected:
    // With an alert up: a click on `beside` is taken and does nothing; a click on the alert's
    // button closes it.
    void CloseAlertAfterAClickBeside(Point beside) {
        std::optional<Point> button;
        ASSERT_TRUE(WaitFor([&] { return (button = AlertButton()).has_value(); })) << Output();
        ASSERT_TRUE(Click(beside)) << Output();
        ASSERT_TRUE(Click(*button)) << Output();
        ASSERT_TRUE(WaitFor([&] { return !AlertButton(); })) << "the alert stayed";
    }
};

class StoreAlertsByHand : public AlertsByHand {};

// The module's store: Restore with nothing to restore says so in an alert; Exit beside it does
// nothing, its Dismiss closes it, and Exit then leaves the store.
TEST_F(StoreAlertsByHand, RestoreFindingNothingIsToldInAnAlertClosedByItsButton) {
    ASSERT_TRUE(ClickUntil(kStoreTab, [&] { return Pixel(kStoreRow) == kStoreRowPurple; })) << Output();
    ASSERT_TRUE(ClickUntil(kItemShop, [&] { return Pixel(kTopBar) == kStoreBarBlue; })) << Output();
    ASSERT_TRUE(ClickUntil(kMyStuff, [&] { return Near(Pixel(kRestoreFace), kRestoreBlue); })) << Output();
    ASSERT_TRUE(ClickUntil(kRestore, [&] { return AlertButton().has_value(); })) << Output();
    CloseAlertAfterAClickBeside(kStoreExit);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Pixel(kTopBar), kStoreBarBlue) << "Exit was taken under the alert";
    ASSERT_TRUE(ClickUntil(kStoreExit, [&] { return Pixel(kStoreRow) == kStoreRowPurple; })) << Output();
}

// The catalogue's page load cut short: its alert shows over the offline page; the top bar's back
// button beside it does nothing, its OK closes it, and the back button then brings Home back.
class CatalogueAlertsByHand : public AlertsByHand {
protected:
    void SetUp() override {
        StartDemo(WithFirstRoutes(DemoRoutes(), R"(
    {"path": "/vantor-iphone-gameframe/moregames.jsp", "headers": {"Content-Type": "text/html"}, "body": "<html><body>games</body></html>", "cut": 5},)"));
    }
};

TEST_F(CatalogueAlertsByHand, FailedPageAlertShowsOverThePageAndClosesByItsButton) {
    ASSERT_TRUE(ClickUntil(kMoreGames, [&] { return AlertButton().has_value(); })) << Output();
    EXPECT_EQ(Pixel(kTopBar), kCatalogueBarBlue);
    CloseAlertAfterAClickBeside(kCatalogueBack);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Pixel(kTopBar), kCatalogueBarBlue) << "the back button was taken under the alert";
    ASSERT_TRUE(ClickUntil(kCatalogueBack, [&] { return Pixel(kPitch) == kPitchGreen; })) << Output();
}

}  // namespace
