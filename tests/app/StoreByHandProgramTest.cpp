// The module's own store worked by hand: the Item shop opened from the game's Store tab, its first
// item bought by a double click and then installed, the selected item bought by its Buy Now face,
// and purchases that outlive a Cancel or the program's background (the window hidden and shown
// again) while their record waits. Each check waits for what the window shows, what the social
// server received or what the store simulator keeps in its state file.

#include "tests/app/ByHand.h"

namespace QZByHand {

namespace {

// The first item's button: Install once bought, Installed once installed.
inline constexpr long kStoreInstallBlue = 0x2874A6, kStoreInstalledGrey = 0x566573;
// The selected (wide) third item: a point of its open panel and of its button, whose face swaps
// between its price and Buy Now; the third item's picture once its column is collapsed.
inline constexpr Point kSelectedPanel{250, 200}, kSelectedButton{252, 246}, kThirdItem{300, 120};
inline constexpr long kPanelPurple = 0x5B2C6F;

class StoreByHand : public GameScreensByHand {
protected:
    // The demo's answers, after a route of the suite's own when it has one.
    void SetUp() override {
        StartDemo(WithFirstRoutes(DemoRoutes(), FirstRoute()));
    }
    virtual std::string FirstRoute() const { return {}; }
    // The Item shop, opened from the Store tab, once its first item offers Buy Now.
    void OpenItemShop() {
        ASSERT_TRUE(ClickUntil(kStoreTab, [&] { return Pixel(kStoreRow) == kStoreRowPurple; })) << Output();
        ASSERT_TRUE(ClickUntil(kItemShop, [&] { return Pixel(kTopBar) == kStoreBarBlue; })) << Output();
        ASSERT_TRUE(WaitFor([&] { return Pixel(kFirstBuyNow) == kBuyNowOrange; })) << "no item listed";
    }
    size_t Records() const { return RequestsWith("/drm/api/iphone/recordPurchase").size(); }
    // The records of the item's purchases sent so far.
    size_t RecordsOf(int sellId) const {
        const std::vector<Request> records = RequestsWith("/drm/api/iphone/recordPurchase");
        return size_t(std::count_if(records.begin(), records.end(), [&](const Request& record) {
            return record.mLine.find("sellId=" + std::to_string(sellId) + "&") != std::string::npos;
        }));
    }
    // The one button of the alert on screen as a person sees it: its middle and the word on its
    // face (each point of a strip across the face's middle: face colour or not). The messages share
    // one frame, so only the word tells a result's Dismiss from the progress message's Cancel.
    struct AlertFace {
        Point mMiddle;
        std::vector<bool> mWord;
    };
    std::optional<AlertFace> ShownAlert() const {
        const auto screen = mServer->Screen();
        const std::optional<Point> middle = AlertButton(screen);
        if (!middle) return std::nullopt;
        AlertFace face{*middle, {}};
        for (int y = face.mMiddle.y - 9; y < face.mMiddle.y + 9; ++y)
            for (int x = face.mMiddle.x - 70; x < face.mMiddle.x + 70; ++x)
                face.mWord.push_back(Near(QZTest::XwdPixel(screen, uint32_t(std::clamp(x, 0, 479)), uint32_t(std::clamp(y, 0, 319))),
                                          kAlertButtonFace));
        return face;
    }
    // A message other than `shown`, the same in two looks in a row (a look may catch a frame half
    // drawn): its button stands elsewhere or bears another word.
    std::optional<AlertFace> ShownOtherThan(const AlertFace& shown) const {
        const std::optional<AlertFace> first = ShownAlert();
        if (!first || !OtherThan(*first, shown)) return std::nullopt;
        const std::optional<AlertFace> second = ShownAlert();
        if (!second || OtherThan(*second, *first)) return std::nullopt;
        return second;
    }
    static bool OtherThan(const AlertFace& face, const AlertFace& shown) {
        if (std::abs(face.mMiddle.x - shown.mMiddle.x) > 4 || std::abs(face.mMiddle.y - shown.mMiddle.y) > 4) return true;
        size_t differing = 0;
        for (size_t i = 0; i < face.mWord.size() && i < shown.mWord.size(); ++i) differing += face.mWord[i] != shown.mWord[i];
        return differing > 40;
    }
    // Buy Now on the first item, once "Purchasing item..." shows with its Cancel and the store
    // simulator has taken the payment: its button.
    AlertFace BuyFirstItemUntilPaid() {
        std::optional<AlertFace> cancel;
        EXPECT_TRUE(Click(kFirstBuyNow)) << Output();
        EXPECT_TRUE(WaitFor([&] { return !NoneUnfinished() && (cancel = ShownAlert()).has_value(); })) << StoreState();
        return cancel.value_or(AlertFace{});
    }
    // After the end of a purchase that waited for its record: the message that tells it (not the
    // progress message `progress`) is closed by its button, and Buy Now again records that same
    // payment once, without paying again.
    void EndToldThenBuyNowRecordsThatPayment(const AlertFace& progress) {
        std::optional<AlertFace> told;
        ASSERT_TRUE(WaitFor([&] { return (told = ShownOtherThan(progress)).has_value(); }))
            << "the purchase's end was not told";
        ASSERT_TRUE(Click(told->mMiddle)) << Output();
        ASSERT_TRUE(WaitFor([&] { return !AlertButton(); })) << "the message stayed";
        const size_t before = Records();
        ASSERT_TRUE(ClickUntil(kFirstBuyNow, [&] { return Pixel(kFirstBuyNow) == kStoreInstallBlue || AlertButton(); })) << Output();
        // Bought, or told otherwise: "Purchasing item..." shows again while the record waits.
        ASSERT_TRUE(WaitFor([&] {
            return Pixel(kFirstBuyNow) == kStoreInstallBlue || (told = ShownOtherThan(progress)).has_value();
        })) << Output();
        EXPECT_EQ(Pixel(kFirstBuyNow), kStoreInstallBlue) << "the second Buy Now did not buy";
        ASSERT_TRUE(WaitFor([&] { return NoneUnfinished(); })) << StoreState();
        EXPECT_EQ(Records(), before + 1);
        EXPECT_EQ(Payments("com.qz.mtx.1"), 1u) << StoreState();
    }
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

// The selected item's button swaps its price for Buy Now: a click on Buy Now buys that item (a
// click that found the price collapsed the column, which a click on the item opens again).
TEST_F(StoreByHand, BuyNowOnTheSelectedItemBuysIt) {
    OpenItemShop();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Until(
        [&] {
            if (!Near(Pixel(kSelectedPanel), kPanelPurple)) return Click(kThirdItem);
            WaitFor([&] { return Pixel(kSelectedButton) == kBuyNowOrange || !Near(Pixel(kSelectedPanel), kPanelPurple); });
            return Click(kSelectedButton);
        },
        [&] { return RecordsOf(3) > 0; }))
        << Output();
    ASSERT_TRUE(WaitFor([&] { return NoneUnfinished(); })) << StoreState();
    EXPECT_EQ(RecordsOf(3), 1u);
    EXPECT_EQ(Payments("com.qz.mtx.3"), 1u) << StoreState();
}

// The first purchase record is taken by the social server and never answered.
class StoreRecordWaitsByHand : public StoreByHand {
protected:
    std::string FirstRoute() const override {
        return R"(
    {"path": "/drm/api/iphone/recordPurchase", "times": 1, "body": "{\"resultCode\": 0, \"granted\": true}", "stall": 600},)";
    }
};

// The window hidden and shown while "Purchasing item..." waits for the record: the purchase's
// end is told, and Buy Now works again.
TEST_F(StoreRecordWaitsByHand, BackgroundWhilePurchasingTellsTheEndAndBuyNowWorksAgain) {
    OpenItemShop();
    ASSERT_FALSE(HasFatalFailure());
    const AlertFace progress = BuyFirstItemUntilPaid();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(WaitFor([&] { return Records() == 1; })) << Output();
    HideAndShowTheWindow();
    ASSERT_FALSE(HasFatalFailure());
    EndToldThenBuyNowRecordsThatPayment(progress);
}

// The social server holds back the answer of every telemetry upload that comes once the test
// asked it to (the body trickles, so the program's transfer limit never ends it) until the test
// releases them. The program's background asks for an upload that goes out with the foreground,
// and an upload holds the social queue while it is out: the test decides when the queue is held
// and for how long.
class StoreUploadWaitsByHand : public StoreByHand {
protected:
    std::string FirstRoute() const override {
        return R"(
    {"path": "/hand/holdUploads", "body": ""},
    {"path": "/hand/releaseUploads", "body": ""},
    {"path": "/tracking/api/core/logEvent", "method": "POST", "after": "/hand/holdUploads", "hold": "/hand/releaseUploads", "headers": {"Content-Type": "application/json"}, "body": "{\"resultCode\": 0}"},)";
    }
    size_t Uploads() const { return RequestsWith("/tracking/api/core/logEvent").size(); }
    // A request of the test's own to the social server.
    void AskServer(const std::string& path) {
        const std::string url = "https://localhost:" + FileText(Work("social.port")) + path;
        const auto asked = QZTest::RunCommand({"curl", "-sf", "--max-time", "60", "--cacert", QZ_DEMO_DIR "/certs/ca.pem", url});
        ASSERT_EQ(asked.mExitCode, 0) << url;
    }
    // The window hidden and shown, the server told to hold uploads while the program is in the
    // background (it sends none there): the upload the foreground sends is taken and held, and
    // with it the social queue (the foreground's sign-in and any record the next Buy Now makes
    // queue behind it).
    void HideAndShowHoldingTheQueue() {
        size_t uploads = 0;
        HideAndShowTheWindow(
            [&] {
                AskServer("/hand/holdUploads");
                uploads = Uploads();
            },
            [&] { return Uploads() > uploads; });
    }
    // The Item shop open, the queue held, Buy Now until the simulator took the payment, whose
    // record is still unsent (queued behind the held upload): the progress message's button.
    AlertFace BuyWithTheRecordQueued() {
        OpenItemShop();
        if (HasFatalFailure()) return {};
        HideAndShowHoldingTheQueue();
        if (HasFatalFailure()) return {};
        const AlertFace progress = BuyFirstItemUntilPaid();
        EXPECT_EQ(Records(), 0u) << "the record was not queued";
        return progress;
    }
};

// Cancel on "Purchasing item..." while the record waits in the queue, then Buy Now again: the item
// is bought by that payment, recorded once, and never told as cancelled.
TEST_F(StoreUploadWaitsByHand, CancelWhileTheRecordIsQueuedThenBuyNowRecordsThatPaymentOnce) {
    const AlertFace cancel = BuyWithTheRecordQueued();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(Click(cancel.mMiddle)) << Output();
    ASSERT_TRUE(WaitFor([&] { return !AlertButton(); })) << "the message stayed";
    ASSERT_TRUE(ClickUntil(kFirstBuyNow, [&] { return Pixel(kFirstBuyNow) == kStoreInstallBlue || AlertButton(); })) << Output();
    // The upload still holds the queue: its answer lets the second record go.
    AskServer("/hand/releaseUploads");
    ASSERT_FALSE(HasFatalFailure());
    // Only "Purchasing item..." shows until the item is bought: no message of a failure.
    bool told = false;
    ASSERT_TRUE(WaitFor([&] {
        told = told || ShownOtherThan(cancel).has_value();
        return Pixel(kFirstBuyNow) == kStoreInstallBlue;
    })) << "the second Buy Now did not buy";
    EXPECT_FALSE(told) << "the second Buy Now was told as failed";
    ASSERT_TRUE(WaitFor([&] { return NoneUnfinished(); })) << StoreState();
    EXPECT_EQ(Records(), 1u);
    EXPECT_EQ(Payments("com.qz.mtx.1"), 1u) << StoreState();
}

// The window hidden and shown while the record waits in the queue: the purchase ends with a
// message, and Buy Now records that same payment once.
TEST_F(StoreUploadWaitsByHand, BackgroundWhileTheRecordIsQueuedThenBuyNowRecordsThatPaymentOnce) {
    const AlertFace progress = BuyWithTheRecordQueued();
    ASSERT_FALSE(HasFailure());
    HideAndShowHoldingTheQueue();
    ASSERT_FALSE(HasFatalFailure());
    // The foreground's own upload is held as well: let it and what queues behind it go.
    AskServer("/hand/releaseUploads");
    ASSERT_FALSE(HasFatalFailure());
    EndToldThenBuyNowRecordsThatPayment(progress);
}

}  // namespace

}  // namespace QZByHand
