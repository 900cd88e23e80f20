// A payment belongs to the screen that asked for it, worked by hand in the plain demo, whose game
// Store and Item shop sell the same products: the game's payment whose record was dropped is
// credited at the game server once the Item shop buys that product next, and the Item shop's Buy
// Now pays for its own item and installs it. Each check waits for what the window shows or what a
// fake server or the store simulator recorded.

#include <string>
#include <vector>

#include "tests/app/ByHand.h"

namespace QZByHand {
namespace {

// The Item shop's first item (the Bag of coins, as the game Store's first row): its button once
// bought (Install) and once installed.
inline constexpr long kPaidItemInstallBlue = 0x2874A6, kPaidItemInstalledGrey = 0x566573;
// The store simulator numbers its transactions in turn: the game's payment comes first.
constexpr const char* kGamePayment = "1000000001";
constexpr const char* kShopPayment = "1000000002";

class GamePaymentByHand : public GameScreensByHand {
protected:
    // The first purchase record is taken by the social server and never answered.
    void SetUp() override {
        StartDemo(WithFirstRoutes(DemoRoutes(), R"(
    {"path": "/drm/api/iphone/recordPurchase", "times": 1, "body": "{\"resultCode\": 0, \"granted\": true}", "stall": 600},)"));
    }
    // The social server's records of the transaction.
    size_t RecordsOf(const std::string& transaction) const {
        size_t count = 0;
        for (const Request& record : RequestsWith("/drm/api/iphone/recordPurchase")) {
            const size_t at = record.mLine.find("transactionId=");
            const size_t end = at == std::string::npos ? at : record.mLine.find('&', at);
            const std::string value = at == std::string::npos ? std::string() : record.mLine.substr(at, end - at);
            count += value.size() > transaction.size() && value.ends_with("-" + transaction);
        }
        return count;
    }
    // The game server's premium receipts of the transaction.
    size_t CreditsOf(const std::string& transaction) const {
        size_t count = 0;
        for (const Request& receipt : GameServerRequests("POST /tq/games/zorbmarquee/premium"))
            count += receipt.mBody.find("\"transactionID\":\"" + transaction + "\"") != std::string::npos;
        return count;
    }
};

TEST_F(GamePaymentByHand, TheGamesDroppedPaymentIsCreditedOnceAndTheItemShopBuysItsOwn) {
    // The game Store's first row buys a Bag of coins: the simulator takes the payment and its
    // record goes out, unanswered.
    const size_t listed = Printed("zorbmq: trace Item ");
    ASSERT_TRUE(ClickUntil(kStoreTab, [&] { return Printed("zorbmq: trace Item ") > listed; })) << Output();
    ASSERT_TRUE(ClickUntil(kStoreRow, [&] { return RecordsOf(kGamePayment) == 1; })) << Output();
    EXPECT_EQ(Printed("zorbmq: trace Buy Bag of coins\n"), 1u) << Output();

    // The window hidden and shown: the record is dropped, the payment left unfinished.
    HideAndShowTheWindow();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(NoneUnfinished()) << StoreState();
    EXPECT_EQ(CreditsOf(kGamePayment), 0u);
    // The game says that its purchase was not completed and that the payment is kept; OK closes it.
    std::optional<Point> kept;
    ASSERT_TRUE(WaitFor([&] { return (kept = AlertButton()).has_value(); })) << Output();
    ASSERT_TRUE(ClickUntil(*kept, [&] { return !AlertButton(); })) << Output();

    // The Item shop, from the Store screen; Buy Now on its first item, the same product.
    ASSERT_TRUE(ClickUntil(kItemShop, [&] { return Pixel(kTopBar) == kStoreBarBlue; })) << Output();
    ASSERT_TRUE(WaitFor([&] { return Pixel(kFirstBuyNow) == kBuyNowOrange; })) << "no item listed";
    ASSERT_TRUE(Click(kFirstBuyNow)) << Output();
    ASSERT_TRUE(WaitFor([&] { return Pixel(kFirstBuyNow) == kPaidItemInstallBlue; })) << Output();

    // Both payments recorded and finished: the game's a second time, the Item shop's own once.
    ASSERT_TRUE(WaitFor([&] { return RecordsOf(kGamePayment) == 2 && RecordsOf(kShopPayment) == 1 && NoneUnfinished(); }))
        << StoreState() << Output();
    EXPECT_EQ(Payments("com.qz.mtx.1"), 2u) << StoreState();
    // The game server credits the game's payment, once.
    ASSERT_TRUE(WaitFor([&] { return CreditsOf(kGamePayment) == 1; })) << FileText(Work("game.log"));

    // The game says so over the Item shop ("Item purchase complete"); its OK closes it.
    std::optional<Point> ok;
    ASSERT_TRUE(WaitFor([&] { return (ok = AlertButton()).has_value(); })) << Output();
    ASSERT_TRUE(ClickUntil(*ok, [&] { return !AlertButton(); })) << Output();

    // The Item shop installs its own item.
    ASSERT_TRUE(ClickUntil(kFirstBuyNow, [&] { return Pixel(kFirstBuyNow) == kPaidItemInstalledGrey; })) << Output();
    EXPECT_EQ(CreditsOf(kGamePayment), 1u);
    EXPECT_EQ(CreditsOf(kShopPayment), 0u);
    EXPECT_EQ(GameServerRequests("POST /tq/games/zorbmarquee/premium").size(), 1u);
    EXPECT_EQ(RecordsOf(kGamePayment), 2u);
    EXPECT_EQ(RecordsOf(kShopPayment), 1u);
}

}  // namespace
}  // namespace QZByHand
