// The game's own store worked by hand in the plain demo: a row buys its product through the
// platform store, the receipt goes to the game server, whose answer raises the premium coins; a
// double click buys once.

#include <string>
#include <vector>

#include "tests/app/ByHand.h"

namespace QZByHand {
namespace {

// The first row's premium answer of the demo's game server: 25 premium coins become 125.
constexpr Point kStorePremium{310, 34};
// The OK of a one-button alert in the window's middle.
constexpr Point kConfirmOk{240, 207};

class StoreRowsByHand : public GameScreensByHand {
protected:
    // The game server credits a purchase only once the test has seen what it waits for: the
    // purchase stays under way however late the double click's second click comes.
    std::string GameRoutes() const override { return DemoGameRoutes({{"/tq/games/zorbmarquee/premium", HeldUntil("credit")}}); }
    // The pixels of the store's premium coins.
    std::vector<long> PremiumPixels() const {
        const auto screen = mServer->Screen();
        std::vector<long> pixels;
        for (int y = kStorePremium.y - 10; y < kStorePremium.y + 10; ++y)
            for (int x = kStorePremium.x - 10; x < kStorePremium.x + 60; ++x)
                pixels.push_back(QZTest::XwdPixel(screen, uint32_t(x), uint32_t(y)));
        return pixels;
    }
};

TEST_F(StoreRowsByHand, ARowBuysOnceByADoubleClickAndRaisesThePremiumCoins) {
    const size_t listed = Printed("zorbmq: trace Item ");
    ASSERT_TRUE(ClickUntil(kStoreTab, [&] { return Printed("zorbmq: trace Item ") > listed; })) << Output();
    // The premium coins drawn and holding still.
    Settled(kStorePremium.x, kStorePremium.y - 10, kStorePremium.y + 10, {}, true);
    const std::vector<long> premiumBefore = PremiumPixels();

    // Both clicks of a double click reach the row; the second comes while the purchase is in
    // flight and buys nothing.
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(kStoreRow.x), std::to_string(kStoreRow.y), "click", "--repeat", "2",
                         "--delay", "150", "1"}));
    ASSERT_TRUE(WaitFor([&] { return Printed("zorbmq: trace Buy ignored\n") > 0; })) << Output();
    ASSERT_TRUE(QZTest::WriteFileText(Work("credit"), ""));
    ASSERT_TRUE(WaitFor([&] { return Printed("zorbmq: trace Premium 125\n") > 0; })) << Output();
    EXPECT_EQ(Printed("zorbmq: trace Buy Bag of coins\n"), 1u) << Output();
    EXPECT_EQ(Printed("zorbmq: trace Purchase ended\n"), 1u) << Output();

    // One receipt went to the game server, with the store's transaction.
    const auto receipts = GameServerRequests("POST /tq/games/zorbmarquee/premium");
    ASSERT_EQ(receipts.size(), 1u) << FileText(Work("game.log"));
    EXPECT_NE(receipts[0].mBody.find("\"transactionID\":\"1000000001\""), std::string::npos) << receipts[0].mBody;
    EXPECT_NE(receipts[0].mBody.find("\"sellid\":\"1\""), std::string::npos) << receipts[0].mBody;
    EXPECT_NE(receipts[0].mBody.find("\"receipt\":\"<"), std::string::npos) << receipts[0].mBody;

    // The store shows the new premium coins.
    EXPECT_TRUE(WaitFor([&] { return PremiumPixels() != premiumBefore; }));

    // The game server's answer confirmed the purchase: no receipt waits in Documents.
    EXPECT_TRUE(WaitFor([&] {
        return QZTest::RunShell("ls '" + Work("Documents") + "' | grep -q '^receipt-'").mExitCode != 0;
    }));

    // The glue's "Item purchase complete" stands upright over the store; a click on its OK closes
    // it, then the screen is left by its tab, and Home shows the coins.
    ASSERT_TRUE(WaitFor([&] { return Near(Pixel(kConfirmOk), kAlertButtonFace); })) << Output();
    ASSERT_TRUE(Click(kConfirmOk));
    ASSERT_TRUE(WaitFor([&] { return !Near(Pixel(kConfirmOk), kAlertButtonFace); })) << Output();
    ASSERT_TRUE(ClickUntil({60, 304}, [&] { return Pixel(kPitch) == kPitchGreen; })) << Output();
    EXPECT_EQ(GameServerRequests("POST /tq/games/zorbmarquee/premium").size(), 1u);
}

}  // namespace
}  // namespace QZByHand
