// The module's own store worked by hand in the plain demo: the Item shop opened from the game's
// Store tab, its first item bought by a double click and then installed. Each check waits for what
// the window shows, what the social server received or what the store simulator keeps in its
// state file.

#include "tests/app/ByHand.h"

namespace QZByHand {

namespace {

// The first item's button: Install once bought, Installed once installed.
inline constexpr long kStoreInstallBlue = 0x2874A6, kStoreInstalledGrey = 0x566573;

class StoreByHand : public GameScreensByHand {
protected:
    // The Item shop, opened from the Store tab, once its first item offers Buy Now.
    void OpenItemShop() {
        ASSERT_TRUE(ClickUntil(kStoreTab, [&] { return Pixel(kStoreRow) == kStoreRowPurple; })) << Output();
        ASSERT_TRUE(ClickUntil(kItemShop, [&] { return Pixel(kTopBar) == kStoreBarBlue; })) << Output();
        ASSERT_TRUE(WaitFor([&] { return Pixel(kFirstBuyNow) == kBuyNowOrange; })) << "no item listed";
    }
    // The store simulator's state file: its transactions still waiting to be finished (a payment
    // is finished once its record was answered), and every payment made for a product.
    std::string StoreState() const { return FileText(Work("Documents/StoreState.json")); }
    bool NoneUnfinished() const {
        const std::string state = StoreState();
        const size_t list = state.find("\"unfinished\"");
        const size_t open = list == std::string::npos ? list : state.find('[', list);
        const size_t next = open == std::string::npos ? open : state.find_first_not_of(" \t\r\n", open + 1);
        return next != std::string::npos && state[next] == ']';
    }
    size_t Payments(const std::string& product) const {
        const std::string state = StoreState(), quoted = "\"" + product + "\"";
        size_t count = 0;
        for (size_t at = 0; (at = state.find(quoted, at)) != std::string::npos; ++at) ++count;
        return count;
    }
    size_t Records() const { return RequestsWith("/drm/api/iphone/recordPurchase").size(); }
    // A double click on the first item's Buy Now, once: its second click must not buy again.
    bool DoubleClickBuyNow() {
        return Xdotool({"mousemove", std::to_string(kFirstBuyNow.x), std::to_string(kFirstBuyNow.y), "click", "--repeat", "2",
                        "--delay", "80", "1"});
    }
};

// One double click on Buy Now: one payment, one purchase record, and the item shows Install.
TEST_F(StoreByHand, ADoubleClickOnBuyNowBuysOnce) {
    OpenItemShop();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(DoubleClickBuyNow());
    ASSERT_TRUE(WaitFor([&] { return Pixel(kFirstBuyNow) == kStoreInstallBlue; })) << Output();
    // Every payment made has been recorded and finished.
    ASSERT_TRUE(WaitFor([&] { return Records() >= 1 && NoneUnfinished(); })) << StoreState();
    EXPECT_EQ(Records(), 1u);
    EXPECT_EQ(Payments("com.qz.mtx.1"), 1u) << StoreState();
}

// Install on a bought item that has nothing to download ends with the item installed, and the
// store's Exit leaves it.
TEST_F(StoreByHand, InstallOnABoughtItemEnds) {
    OpenItemShop();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Click(kFirstBuyNow));
    ASSERT_TRUE(WaitFor([&] { return Pixel(kFirstBuyNow) == kStoreInstallBlue; })) << Output();
    ASSERT_TRUE(Click(kFirstBuyNow));
    EXPECT_TRUE(WaitFor([&] { return Pixel(kFirstBuyNow) == kStoreInstalledGrey; })) << Output();
    ASSERT_TRUE(ClickUntil(kStoreExit, [&] { return Pixel(kStoreRow) == kStoreRowPurple; })) << Output();
}

}  // namespace

}  // namespace QZByHand
