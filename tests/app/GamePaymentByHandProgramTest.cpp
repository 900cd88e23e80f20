// A payment belongs to the screen that asked for it, worked by hand in the plain demo, whose game
// Store and Item shop sell the same products: the game's payment whose record was dropped is
// recorded again once the social server answers again and credited at the game server once, and
// the Item shop then shows that product as owned and installs it without another payment. Each check waits for what the window shows or what a
// fake server or the store simulator recorded.

#include <optional>
#include <string>
#include <vector>

#include "tests/app/ByHand.h"

namespace QZByHand {
namespace {

// The Item shop's first item (the Bag of coins, as the game Store's first row): its button once
// owned (Install) and once installed.
inline constexpr long kPaidItemInstallBlue = 0x2874A6, kPaidItemInstalledGrey = 0x566573;
// The store simulator numbers its transactions in turn: the game's payment comes first.
constexpr const char* kGamePayment = "1000000001";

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

TEST_F(GamePaymentByHand, TheGamesDroppedPaymentIsRecordedAgainCreditedOnceAndOwnedInTheItemShop) {
    // The game Store's first row buys a Bag of coins: the simulator takes the payment and its
    // record goes out, unanswered.
    const size_t listed = Printed("zorbmq: trace Item ");
    ASSERT_TRUE(ClickUntil(kStoreTab, [&] { return Printed("zorbmq: trace Item ") > listed; })) << Output();
    ASSERT_TRUE(ClickUntil(kStoreRow, [&] { return RecordsOf(kGamePayment) == 1; })) << Output();
    EXPECT_EQ(Printed("zorbmq: trace Buy Bag of coins\n"), 1u) << Output();

    // The window hidden and shown: the record is dropped, the payment kept unfinished and recorded
    // again once the social server answers again, for the game, which has it credited once.
    HideAndShowTheWindow();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitFor([&] { return RecordsOf(kGamePayment) == 2 && CreditsOf(kGamePayment) == 1 && NoneUnfinished(); }))
        << StoreState() << FileText(Work("game.log"));
    EXPECT_EQ(Payments("com.qz.mtx.1"), 1u) << StoreState();

    // The game's messages, each closed by its button as it shows: that the payment is kept (two
    // lines, its OK lower), then, the coins credited, that the purchase is complete (one line);
    // no other, and neither twice.
    std::vector<Point> told;
    ASSERT_TRUE(WaitFor([&] {
        if (const std::optional<Point> ok = AlertButton()) {
            if (!Click(*ok) || !WaitFor([&] { return !AlertButton() || AlertButton()->y != ok->y; })) return false;
            told.push_back(*ok);
        }
        return Printed("zorbmq: trace Premium 125\n") > 0 && told.size() >= 2 && !AlertButton();
    })) << Output();
    ASSERT_EQ(told.size(), 2u) << Output();
    EXPECT_GT(told[0].y, told[1].y) << "not the kept message, then the credited one";
    // The Item shop, from the Store screen: its first item, the product the game bought, shows as
    // owned (Install) and installs without another payment.
    ASSERT_TRUE(ClickUntil(kItemShop, [&] { return Pixel(kTopBar) == kStoreBarBlue; })) << Output();
    ASSERT_TRUE(WaitFor([&] { return Pixel(kFirstBuyNow) == kPaidItemInstallBlue; })) << Output();
    ASSERT_TRUE(ClickUntil(kFirstBuyNow, [&] { return Pixel(kFirstBuyNow) == kPaidItemInstalledGrey; })) << Output();
    EXPECT_EQ(Payments("com.qz.mtx.1"), 1u) << StoreState();
    // The game server credited the game's payment once.
    EXPECT_EQ(GameServerRequests("POST /tq/games/zorbmarquee/premium").size(), 1u);
    EXPECT_EQ(RecordsOf(kGamePayment), 2u);
}

}  // namespace
}  // namespace QZByHand
